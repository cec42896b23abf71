// Indexation: every crawled page and every sitemap address side by side with
// its Search Console and Analytics figures, the category counts at a glance,
// a category filter and the report's date window.
import { useCallback, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { ScanSearch } from 'lucide-react';
import {
  GetIndexationCoverageForProperty,
  type IndexationCoverageReport,
  type IndexationCoverageRow,
} from '../../bridge/google';
import type { Property } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { Card } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { PageHeader } from '../../components/PageHeader';
import { pageViewerPath } from '../../components/pageLinks';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { BreakdownChart } from '../dashboard/charts';
import { formatCount } from '../monitoring/format';
import {
  INDEXATION_LIMIT,
  categoryArg,
  categoryLabels,
  defaultWindow,
  indexStatusTone,
  indexationFilters,
  summarySlices,
} from './indexation';
import './indexation.css';

const num = (n: number | undefined) => (n ? formatCount(n) : '—');
const noHeaderSort = { keys: [], sort: null, onSort: () => {} };

function columnsFor(propertyID: number): Column<IndexationCoverageRow>[] {
  return [
    { key: 'page', header: 'Page', value: (r) => `${r.title} ${r.url}`,
      render: (r) => (
        <div className="indexation-page">
          {r.result_id ? <Link to={pageViewerPath(propertyID, r.result_id)}>{r.title || r.url}</Link> : <span>{r.url}</span>}
          {r.result_id && r.title && <span className="muted small">{r.url}</span>}
        </div>
      ) },
    { key: 'index_status', header: 'Index status', width: '150px',
      render: (r) => <Badge tone={indexStatusTone(r.index_status)}>{r.index_status}</Badge> },
    { key: 'category', header: 'Category', width: '130px', value: (r) => categoryLabels[r.category] ?? r.category },
    { key: 'status_code', header: 'HTTP', align: 'right', width: '64px', value: (r) => r.status_code ?? null },
    { key: 'gsc_clicks', header: 'Clicks', align: 'right', width: '80px', value: (r) => r.gsc_clicks ?? 0, render: (r) => num(r.gsc_clicks) },
    { key: 'gsc_impressions', header: 'Impressions', align: 'right', width: '100px', value: (r) => r.gsc_impressions ?? 0, render: (r) => num(r.gsc_impressions) },
    { key: 'ga_sessions', header: 'Sessions', align: 'right', width: '84px', value: (r) => r.ga_sessions ?? 0, render: (r) => num(r.ga_sessions) },
    { key: 'top_query', header: 'Top query', value: (r) => r.top_query ?? '',
      render: (r) => (r.top_query ? <span>{r.top_query} <span className="muted small">({formatCount(r.top_query_clicks ?? 0)})</span></span> : '—') },
    { key: 'issue_count', header: 'Issues', align: 'right', width: '70px', value: (r) => r.issue_count ?? 0, render: (r) => num(r.issue_count) },
  ];
}

export function IndexationView({ property }: { property: Property }) {
  const id = property.id;
  const initial = useMemo(() => defaultWindow(), []);
  const [start, setStart] = useState(initial.start);
  const [end, setEnd] = useState(initial.end);
  const [filter, setFilter] = useState('all');
  const fetch = useCallback(
    () => GetIndexationCoverageForProperty(id, INDEXATION_LIMIT, start, end, categoryArg(filter)),
    [id, start, end, filter],
  );
  const { data, placeholder, refresh } = useReport<IndexationCoverageReport>(fetch, 'indexation coverage', 'Failed to load indexation coverage');
  const columns = useMemo(() => columnsFor(id), [id]);

  const controls = (
    <div className="indexation-controls">
      <label>
        Show{' '}
        <select value={filter} onChange={(e) => setFilter(e.target.value)} aria-label="Category">
          {indexationFilters.map((f) => <option key={f.value} value={f.value}>{f.label}</option>)}
        </select>
      </label>
      <label>
        From <input type="date" value={start} onChange={(e) => setStart(e.target.value)} aria-label="Start date" />
      </label>
      <label>
        to <input type="date" value={end} onChange={(e) => setEnd(e.target.value)} aria-label="End date" />
      </label>
      {refresh}
    </div>
  );

  // A list cut at the limit holds the pages with the most traffic: a header
  // sort of those alone would pass for an order of all pages, so none is
  // offered then.
  const cut = data ? data.total > data.rows.length : false;
  let body;
  if (placeholder) body = placeholder;
  else if (data)
    body = (
      <>
        <Card title="Coverage at a glance">
          <BreakdownChart data={summarySlices(data.summary)} label="Pages by indexation category" />
        </Card>
        <Card title="Pages">
          <p className="muted small">
            {cut
              ? `The ${formatCount(data.rows.length)} pages with the most traffic of ${formatCount(data.total)} are shown, most traffic first; pick a category to see others.`
              : `${formatCount(data.total)} ${data.total === 1 ? 'page' : 'pages'}`}
          </p>
          {data.rows.length === 0 ? (
            <EmptyState icon={ScanSearch} title="No pages in this category" dashed>
              Crawl the site or pick another category.
            </EmptyState>
          ) : (
            <DataTable rows={data.rows} columns={columns} rowKey={(r) => r.url} filterPlaceholder="Filter pages…"
              sourceSort={cut ? noHeaderSort : undefined} />
          )}
        </Card>
      </>
    );

  return (
    <div className="page">
      <PageHeader icon={ScanSearch} title="Indexation" description="Crawled pages, sitemap addresses and Search Console data side by side." actions={controls} />
      {body}
    </div>
  );
}

export default function Indexation() {
  const property = useProperty();
  if (!property) return null;
  return <IndexationView property={property} />;
}
