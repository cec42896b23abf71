// The action plan: the AI model's prioritised tasks for the property, in the
// sections it grouped them into (quick wins first), each task citing the
// screens and pages its figures come from. A plan is kept for a while, so
// opening the page again is instant; "Regenerate" asks the model anew.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { ExternalLink, FileText, LayoutPanelLeft, ListChecks, RefreshCw, Search, Sparkles } from 'lucide-react';
import { GetPropertyActionPlan, type ActionPlanItem, type ActionPlanSource, type PropertyActionPlan } from '../../bridge/assistant';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { OpenInBrowser } from '../../components/OpenInBrowser';
import { PageHeader } from '../../components/PageHeader';
import { PageLink } from '../../components/PageLink';
import { SettingsNotice, noAccountError } from '../../components/SettingsNotice';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { pageViewerPath } from '../../components/pageLinks';
import { useProperty } from '../../layout/propertyContext';
import { PriorityFixList } from '../dashboard/PriorityFixes';
import { ageText, matchesItem, planCounts, sectionTone } from './plan';
import './plan.css';

// The sidebar's name of each screen a source may point to.
const routeLabels: Record<string, string> = {
  verifications: 'Verifications',
  sitemaps: 'Sitemaps',
  robots: 'robots.txt',
  'search-console': 'Search Console',
  analytics: 'Analytics',
  linking: 'Internal linking',
  entities: 'Entities',
  competitors: 'Competitors',
  indexation: 'Indexation',
  'llm-txt': 'llms.txt',
  results: 'Webpages',
  graph: 'Site Graph',
  'in-search': 'In Search',
  schema: 'Schema & SERP',
  templates: 'Templates',
  monitoring: 'Monitoring',
};

function SourceLink({ propertyID, source }: { propertyID: number; source: ActionPlanSource }) {
  if (source.kind === 'app' && source.route) {
    return (
      <Link className="plan-source" to={`/property/${propertyID}/${source.route}`} title={`Open ${routeLabels[source.route] ?? source.route}`}>
        <LayoutPanelLeft size={12} aria-hidden />
        {source.label || routeLabels[source.route] || source.route}
      </Link>
    );
  }
  if (source.kind === 'page' && source.url) {
    if (source.result_id)
      return (
        <span className="plan-source plan-source-page">
          <Link to={pageViewerPath(propertyID, source.result_id)} title={`Open ${source.url} in the page viewer`}>
            <FileText size={12} aria-hidden />
            {source.label || source.url}
          </Link>
          <OpenInBrowser url={source.url} />
        </span>
      );
    return (
      <span className="plan-source plan-source-page" title="Not among the stored pages">
        <ExternalLink size={12} aria-hidden />
        <PageLink propertyID={propertyID} url={source.url} label={source.label || source.url} />
      </span>
    );
  }
  return null;
}

function PlanItem({ propertyID, item, index }: { propertyID: number; item: ActionPlanItem; index: number }) {
  return (
    <li className="plan-item">
      <span className="plan-item-number" aria-hidden>{index + 1}</span>
      <div className="plan-item-body">
        <div className="plan-item-title">{item.title}</div>
        {item.details && <p className="plan-item-details">{item.details}</p>}
        {item.sources.length > 0 && (
          <div className="plan-sources" aria-label="Sources">
            {item.sources.map((s, i) => (
              <SourceLink key={i} propertyID={propertyID} source={s} />
            ))}
          </div>
        )}
      </div>
    </li>
  );
}

export function ActionPlanView({ propertyID }: { propertyID: number }) {
  const [plan, setPlan] = useState<PropertyActionPlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<'load' | 'refresh' | null>('load');
  const [filter, setFilter] = useState('');
  const [, setTick] = useState(0);

  const load = useCallback(
    async (force: boolean) => {
      setBusy(force ? 'refresh' : 'load');
      setError(null);
      try {
        setPlan(await GetPropertyActionPlan(propertyID, force));
      } catch (e) {
        console.error('action plan', e);
        setError(errorMessage(e, 'Could not generate the action plan'));
      } finally {
        setBusy(null);
      }
    },
    [propertyID],
  );

  useEffect(() => {
    setPlan(null);
    void load(false);
  }, [load]);

  // Keeps "generated 3 minutes ago" current.
  useEffect(() => {
    const t = setInterval(() => setTick((n) => n + 1), 30_000);
    return () => clearInterval(t);
  }, []);

  const counts = useMemo(() => (plan ? planCounts(plan) : null), [plan]);
  const sections = useMemo(
    () =>
      (plan?.sections ?? [])
        .map((s) => ({ ...s, items: s.items.filter((i) => matchesItem(i, filter)) }))
        .filter((s) => s.items.length > 0 || filter === ''),
    [plan, filter],
  );

  const needsAccount = error === noAccountError;
  const regenerate = (
    <button type="button" className="btn btn-small" onClick={() => void load(true)} disabled={busy !== null}>
      <RefreshCw size={14} className={busy === 'refresh' ? 'spin' : ''} aria-hidden /> Regenerate
    </button>
  );

  let body;
  if (busy && !plan) {
    body = (
      <Card>
        <div className="plan-writing" role="status">
          <Sparkles size={16} className="pulse" aria-hidden /> Writing the action plan from the crawl data… this can take
          a minute.
        </div>
        <Skeleton lines={6} />
      </Card>
    );
  } else if (error && !plan) {
    body = needsAccount ? (
      <SettingsNotice title="The AI assistant needs your vendor account">
        Add your account token in the application settings to generate action plans.
      </SettingsNotice>
    ) : (
      <div className="stack">
        <ErrorText lead="Could not generate the action plan: ">{error}</ErrorText>
        <div>{regenerate}</div>
      </div>
    );
  } else if (plan && counts) {
    body = (
      <div className="stack">
        {error && <ErrorText lead="Could not regenerate the action plan: ">{error}</ErrorText>}
        {busy === 'refresh' && (
          <div className="plan-writing" role="status">
            <Sparkles size={16} className="pulse" aria-hidden /> Writing a new plan… the current one stays until it is ready.
          </div>
        )}
        <StatGrid>
          <StatCard label="Tasks" value={counts.items} hint={`in ${counts.sections} sections`} />
          <StatCard label="Quick wins" value={counts.quickWins} tone={counts.quickWins ? 'good' : undefined} />
          <StatCard label="Pages cited" value={counts.pages} hint={`${counts.storedPages} in the page viewer`} />
          <StatCard label="Screens cited" value={counts.screens} />
        </StatGrid>
        {plan.summary && (
          <Card title="Summary">
            <p className="plan-summary">{plan.summary}</p>
          </Card>
        )}
        {counts.items > 0 && (
          <div className="table-toolbar">
            <label className="filter-box">
              <Search size={14} aria-hidden />
              <input
                placeholder="Filter tasks"
                aria-label="Filter tasks"
                value={filter}
                onChange={(e) => setFilter(e.target.value)}
              />
            </label>
          </div>
        )}
        {sections.length === 0 ? (
          <EmptyState icon={ListChecks} title={counts.items ? 'No task matches the filter' : 'The plan has no tasks'} />
        ) : (
          sections.map((s, i) => (
            <Card
              key={i}
              className="plan-section"
              title={
                <span className="plan-section-title">
                  <Badge tone={sectionTone(s.title, i)}>{i + 1}</Badge> {s.title || 'Tasks'}
                </span>
              }
              actions={<span className="table-count">{s.items.length} {s.items.length === 1 ? 'task' : 'tasks'}</span>}
            >
              {s.items.length === 0 ? (
                <p className="muted">No tasks in this section.</p>
              ) : (
                <ol className="plan-items">
                  {s.items.map((item, j) => (
                    <PlanItem key={j} propertyID={propertyID} item={item} index={j} />
                  ))}
                </ol>
              )}
            </Card>
          ))
        )}
      </div>
    );
  }

  const generated = plan?.generated_at ? new Date(plan.generated_at) : null;
  return (
    <div className="page plan-page">
      <PageHeader
        icon={ListChecks}
        title="Action plan"
        description="Prioritised tasks for this site, written by the AI assistant from the crawl, Search Console, Analytics and competitor data."
        help={help.plan}
        actions={
          <>
            {generated && !Number.isNaN(generated.getTime()) && (
              <span className="plan-generated" title={generated.toLocaleString()}>
                Generated {ageText(generated, new Date())}
              </span>
            )}
            {plan && regenerate}
          </>
        }
      />
      {body}
      <Card title="Priority fixes" className="plan-fixes">
        <PriorityFixList propertyID={propertyID} />
      </Card>
    </div>
  );
}

export default function ActionPlan() {
  const property = useProperty();
  if (!property) return null;
  return <ActionPlanView propertyID={property.id} />;
}
