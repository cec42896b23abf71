// The pages to fix first: pages ranked by impact, broken pages, orphan pages
// and the leading page of each query several pages share, each with why now,
// the kind of fix and the effort it takes. The dashboard lists 50; the action
// plan shows the same list beside its tasks.
import { useCallback, useEffect, useMemo } from 'react';
import { Link } from 'react-router-dom';
import { Wrench } from 'lucide-react';
import { GetPriorityFixList, type PriorityFixItem } from '../../bridge/google';
import { Badge, type Tone } from '../../components/Badge';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { PageLink } from '../../components/PageLink';
import { pageViewerPath } from '../../components/pageLinks';
import { useReport } from '../../components/useReport';
import { formatCount } from '../monitoring/format';
import './priority.css';

export const DASHBOARD_PRIORITY_FIXES = 50;

export const reasonLabels: Record<string, string> = {
  high_impact: 'High impact',
  broken: 'Broken',
  orphan: 'Orphan',
  cannibalization: 'Cannibalisation',
};
const reasonTones: Record<string, Tone> = { high_impact: 'bad', broken: 'bad', orphan: 'warn', cannibalization: 'info' };

export const fixCategoryLabels: Record<string, string> = {
  technical: 'Technical',
  internal_links: 'Internal links',
  consolidation: 'Consolidation',
  content: 'Content',
};

function PageCell({ item, propertyID }: { item: PriorityFixItem; propertyID: number }) {
  const label = item.title || item.url;
  return (
    <div className="priority-page">
      {item.result_id ? (
        <Link to={pageViewerPath(propertyID, item.result_id)}>{label}</Link>
      ) : (
        <PageLink propertyID={propertyID} url={item.url} label={label} />
      )}
      {item.title && <span className="muted small">{item.url}</span>}
      {item.why_now && <span className="priority-why small">{item.why_now}</span>}
    </div>
  );
}

type Ranked = PriorityFixItem & { rank: number };

function columnsFor(propertyID: number): Column<Ranked>[] {
  return [
    { key: 'rank', header: '#', width: '40px', align: 'right', value: (r) => r.rank, render: (r) => r.rank },
    { key: 'page', header: 'Page', value: (r) => `${r.title} ${r.url} ${r.why_now ?? ''}`, render: (r) => <PageCell item={r} propertyID={propertyID} /> },
    { key: 'reason', header: 'Reason', width: '130px', value: (r) => reasonLabels[r.reason] ?? r.reason,
      render: (r) => <Badge tone={reasonTones[r.reason] ?? 'neutral'}>{reasonLabels[r.reason] ?? r.reason}</Badge> },
    { key: 'fix_category', header: 'Fix', width: '120px', value: (r) => fixCategoryLabels[r.fix_category ?? ''] ?? r.fix_category ?? '' },
    { key: 'effort_hint', header: 'Effort', value: (r) => r.effort_hint ?? '' },
    { key: 'gsc_clicks', header: 'Clicks', align: 'right', width: '80px', value: (r) => r.gsc_clicks ?? 0,
      render: (r) => (r.gsc_clicks ? formatCount(r.gsc_clicks) : '—') },
    { key: 'top_query', header: 'Top query', value: (r) => r.top_query ?? '', render: (r) => r.top_query || '—' },
  ];
}

// reloadKey makes the list load again (the dashboard bumps it when a crawl ends).
export function PriorityFixList({ propertyID, limit = DASHBOARD_PRIORITY_FIXES, reloadKey = 0, onLoaded }: {
  propertyID: number;
  limit?: number;
  reloadKey?: number;
  // Called after each answer: the list refreshes the traffic figures it
  // ranks by, so what says how fresh they are is read again then.
  onLoaded?: () => void;
}) {
  const fetch = useCallback(
    async (): Promise<Ranked[]> => (await GetPriorityFixList(propertyID, limit)).map((it, i) => ({ ...it, rank: i + 1 })),
    // reloadKey only asks for a fresh answer
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [propertyID, limit, reloadKey],
  );
  const { data, placeholder } = useReport<Ranked[]>(fetch, 'priority fixes', 'Failed to load the priority fixes');
  useEffect(() => {
    if (data) onLoaded?.();
  }, [data, onLoaded]);
  const columns = useMemo(() => columnsFor(propertyID), [propertyID]);
  if (placeholder) return <>{placeholder}</>;
  if (!data) return null;
  if (data.length === 0)
    return (
      <EmptyState icon={Wrench} title="Nothing to fix first" dashed>
        No page with issues and traffic, no broken or orphan page, and no query split across pages.
      </EmptyState>
    );
  return <DataTable rows={data} columns={columns} rowKey={(r) => r.url} filterPlaceholder="Filter fixes…" />;
}
