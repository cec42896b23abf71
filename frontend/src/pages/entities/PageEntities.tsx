// The page viewer's entities panel: the people, places, organisations and
// events stored for the page, and a way to ask the AI for them again on
// demand (the answer is shown, not stored). The viewer's section is its frame.
import { useState } from 'react';
import { Sparkles } from 'lucide-react';
import { ExtractEntitiesForArticle } from '../../bridge/api';
import type { ExtractedEntities } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { ErrorText } from '../../components/ErrorText';
import { errorMessage } from '../../components/errors';
import { entityTypes } from './entities';
import './entities.css';

export function PageEntities({ pageID, stored }: { pageID: string; stored?: ExtractedEntities | null }) {
  const [found, setFound] = useState<ExtractedEntities | null>(stored ?? null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const extract = async () => {
    setBusy(true);
    setError(null);
    try {
      setFound(await ExtractEntitiesForArticle(pageID));
    } catch (e) {
      setError(errorMessage(e, 'Could not extract the entities'));
    } finally {
      setBusy(false);
    }
  };

  const total = found ? entityTypes.reduce((n, t) => n + found[t.key].length, 0) : 0;
  return (
    <div className="stack">
      <div>
        <button type="button" className="btn btn-small" onClick={() => void extract()} disabled={busy}>
          <Sparkles size={14} aria-hidden className={busy ? 'spin' : ''} /> {busy ? 'Extracting…' : found ? 'Extract again' : 'Extract entities'}
        </button>
      </div>
      {error && <ErrorText>{error}</ErrorText>}
      {!found ? (
        <p className="muted">Ask the AI which people, places, organisations and events this page names.</p>
      ) : (
        <div className="page-entities" data-testid="page-entities">
          {found.summary && <p className="page-entities-summary">{found.summary}</p>}
          {total === 0 && <p className="muted">No named entities on this page.</p>}
          {entityTypes
            .filter((t) => found[t.key].length > 0)
            .map((t) => (
              <div key={t.key} className="page-entities-row">
                <span className="page-entities-label">{t.label}</span>
                <span className="page-entities-chips">
                  {found[t.key].map((n, i) => (
                    <Badge key={`${n}-${i}`} tone="info">{n}</Badge>
                  ))}
                </span>
              </div>
            ))}
        </div>
      )}
    </div>
  );
}
