import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Plus, Settings } from 'lucide-react';
import { ListProperties } from '../../bridge/api';
import { isCompetitorCrawl, type Property } from '../../bridge/types';
import { ErrorText } from '../../components/ErrorText';
import { PropertyIcon } from '../../components/PropertyIcon';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { ThemeToggle } from '../../layout/theme';

type State = { kind: 'loading' } | { kind: 'failed'; message: string } | { kind: 'ready'; properties: Property[] };

export function PropertyList() {
  const [state, setState] = useState<State>({ kind: 'loading' });
  const navigate = useNavigate();

  const load = useCallback(() => {
    setState({ kind: 'loading' });
    ListProperties()
      .then((properties) => setState({ kind: 'ready', properties }))
      .catch((e) => {
        console.error('list properties:', e);
        setState({ kind: 'failed', message: errorMessage(e, 'Failed to load properties') });
      });
  }, []);
  useEffect(load, [load]);

  const settingsButton = (
    <button type="button" className="icon-button settings-corner" onClick={() => navigate('/settings')} aria-label="Open settings" title="Open settings">
      <Settings size={18} />
    </button>
  );

  return (
    <div className="standalone-page">
      <div className="standalone-top">
        <ThemeToggle />
      </div>
      <div className="standalone-body">
        {state.kind === 'loading' && <Skeleton lines={4} height={56} />}
        {state.kind === 'failed' && (
          <div className="stack">
            <ErrorText>{state.message}</ErrorText>
            <div>
              <button type="button" className="btn" onClick={load}>
                Retry
              </button>
            </div>
          </div>
        )}
        {state.kind === 'ready' && <Ready properties={state.properties} />}
      </div>
      {settingsButton}
    </div>
  );
}

function Ready({ properties: all }: { properties: Property[] }) {
  const navigate = useNavigate();
  const properties = all.filter((p) => !isCompetitorCrawl(p));
  const crawls = all.length - properties.length;
  const empty = properties.length === 0;
  return (
    <div className="stack">
      <div>
        <h1 className="page-title">Properties</h1>
        <p className="page-description">Choose a property to open, or add a new one.</p>
      </div>
      {empty && (
        <div>
          <h2 className="section-title">Add your first property</h2>
          <p className="page-description">Add a URL</p>
        </div>
      )}
      {empty && <div className="empty-state dashed">No properties yet. Click "Add a new property" to add a URL.</div>}
      <div>
        <button type="button" className="btn btn-primary" onClick={() => navigate('/add-property')}>
          <Plus size={14} /> Add a new property
        </button>
      </div>
      {!empty && (
        <>
          <div className="muted small">
            {properties.length.toLocaleString()} {properties.length === 1 ? 'property' : 'properties'}
            {crawls > 0 &&
              ` · ${crawls.toLocaleString()} competitor ${crawls === 1 ? 'crawl' : 'crawls'}, opened from the Competitors page of the property they compete with`}
          </div>
          <ul className="property-grid">
            {properties.map((p) => (
              <li key={p.id}>
                <button type="button" className="property-card" onClick={() => navigate(`/property/${p.id}`)}>
                  <span className="property-card-icon">
                    <PropertyIcon icon={p.icon} size={22} />
                  </span>
                  <span className="property-card-text">
                    <span className="property-card-name">{p.name}</span>
                    <span className="property-card-url">{p.url}</span>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
