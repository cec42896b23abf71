// The Search Console page of a property: totals and the daily trend for the
// chosen dates, then the queries, pages, devices, countries, cannibalisation
// clusters and keyword coverage of that window. Pages open in the page
// viewer.
import { ExportButton } from '../../components/ExportButton';
import { ExportAnalyticsSectionCSV, ExportSearchConsoleCSV } from '../../bridge/exports';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import * as Tabs from '@radix-ui/react-tabs';
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { ExternalLink, RefreshCw, SearchCheck } from 'lucide-react';
import { openExternal } from '../../bridge';
import { GetScrapeResultIDByPropertyAndURL } from '../../bridge/api';
import {
  GetKeywordCoverageReport,
  GetSearchConsoleCannibalizationClusters,
  GetSearchConsoleCountries,
  GetSearchConsoleDailyTrend,
  GetSearchConsoleDevices,
  GetSearchConsolePageAnalytics,
  GetSearchConsoleSearchAnalytics,
  type CannibalizationCluster,
  type KeywordCoverageReport,
  type KeywordCoverageRow,
  type SearchAnalyticsResponse,
  type SearchAnalyticsRow,
} from '../../bridge/google';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { ReconnectNotice } from '../../components/ReconnectNotice';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import { defaultWindow, fmtInt, fmtPct, fmtPos, isReauth, totalsOf } from './scView';
import '../reports/reports.css';
import './searchconsole.css';

interface Loaded {
  trend: SearchAnalyticsResponse;
  queries: SearchAnalyticsResponse;
  pages: SearchAnalyticsResponse;
  devices: SearchAnalyticsResponse;
  countries: SearchAnalyticsResponse;
  clusters: CannibalizationCluster[];
  coverage: KeywordCoverageReport;
}
type Part<T> = { ok: true; value: T } | { ok: false; error: string };

async function settle<T>(p: Promise<T>): Promise<Part<T>> {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, error: errorMessage(e, 'Request failed') };
  }
}

const metricColumns: Column<SearchAnalyticsRow>[] = [
  { key: 'clicks', header: 'Clicks', align: 'right', value: (r) => r.clicks, render: (r) => fmtInt(r.clicks) },
  { key: 'impressions', header: 'Impressions', align: 'right', value: (r) => r.impressions, render: (r) => fmtInt(r.impressions) },
  { key: 'ctr', header: 'CTR', align: 'right', value: (r) => r.ctr, render: (r) => fmtPct(r.ctr) },
  { key: 'position', header: 'Position', align: 'right', value: (r) => r.position, render: (r) => fmtPos(r.position) },
];
const keyColumn = (header: string, width?: string): Column<SearchAnalyticsRow> => ({
  key: 'key', header, width, value: (r) => r.keys[0] ?? '',
});

function Yes({ on }: { on: boolean }) {
  return on ? <span className="cov-yes" aria-label="yes">✓</span> : <span className="cov-no" aria-label="no">✗</span>;
}

export default function SearchConsole() {
  const property = useProperty();
  const navigate = useNavigate();
  const initial = useMemo(() => defaultWindow(new Date()), []);
  const [start, setStart] = useState(initial.start);
  const [end, setEnd] = useState(initial.end);
  const [data, setData] = useState<{ [K in keyof Loaded]: Part<Loaded[K]> } | null>(null);
  const [loading, setLoading] = useState(false);
  const [openError, setOpenError] = useState('');
  const site = property?.gsc_site_url.Valid ? property.gsc_site_url.String : '';
  const pid = property?.id ?? 0;

  const load = useCallback(async () => {
    if (!pid || !site) return;
    setLoading(true);
    const args = [pid, site, start, end] as const;
    const [trend, queries, pages, devices, countries, clusters, coverage] = await Promise.all([
      settle(GetSearchConsoleDailyTrend(...args)),
      settle(GetSearchConsoleSearchAnalytics(...args)),
      settle(GetSearchConsolePageAnalytics(...args)),
      settle(GetSearchConsoleDevices(...args)),
      settle(GetSearchConsoleCountries(...args)),
      settle(GetSearchConsoleCannibalizationClusters(...args)),
      settle(GetKeywordCoverageReport(pid, start, end)),
    ]);
    setData({ trend, queries, pages, devices, countries, clusters, coverage });
    setLoading(false);
  }, [pid, site, start, end]);
  useEffect(() => {
    void load();
  }, [load]);

  const openPage = async (url: string, id?: string) => {
    setOpenError('');
    try {
      const pageID = id || (await GetScrapeResultIDByPropertyAndURL(pid, url));
      if (pageID) navigate(`/property/${pid}/page/${pageID}`);
    } catch {
      setOpenError(`${url} has not been crawled yet, so it has no page view.`);
    }
  };

  if (!property) return null;
  const header = (
    <PageHeader icon={SearchCheck} title="Search Console" help={help['search-console']}
      description={site ? <>Clicks, impressions and rankings from Google Search Console for <strong>{site}</strong>.</> : 'Search Console reports for this property.'}
      actions={
        <div className="sc-dates">
          <label>From <input type="date" value={start} max={end} onChange={(e) => e.target.value && setStart(e.target.value)} /></label>
          <label>To <input type="date" value={end} min={start} onChange={(e) => e.target.value && setEnd(e.target.value)} /></label>
          <button type="button" className="btn btn-small" onClick={() => void load()} disabled={loading}>
            <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
          </button>
          {site && <ExportButton label="Export CSV" run={() => ExportSearchConsoleCSV(pid, start, end)} />}
          {site && <ExportButton label="Export cannibalisation CSV" run={() => ExportAnalyticsSectionCSV(pid, 'cannibalization', start, end)} />}
        </div>
      } />
  );
  if (!site)
    return (
      <div className="page stack">
        {header}
        <EmptyState icon={SearchCheck} title="No Search Console site" dashed
          action={<button type="button" className="btn" onClick={() => navigate(`/property/${pid}/settings`)}>Open property settings</button>}>
          Pick a Search Console site in the property's Integrations settings.
        </EmptyState>
      </div>
    );
  if (!data)
    return (
      <div className="page stack">
        {header}
        <Skeleton lines={8} />
      </div>
    );

  const parts = Object.values(data) as Part<unknown>[];
  const reauth =
    (data.queries.ok && data.queries.value.needs_google_reconnect) ||
    parts.some((p) => !p.ok && isReauth(p.error));
  const trendRows = data.trend.ok ? data.trend.value.rows : [];
  const totals = totalsOf(trendRows);
  const chart = trendRows
    .map((r) => ({ date: r.keys[0] ?? '', clicks: r.clicks, impressions: r.impressions }))
    .sort((a, b) => a.date.localeCompare(b.date));

  const failed = (p: Part<unknown>) => (!p.ok && !isReauth(p.error) ? <ErrorText>{p.error}</ErrorText> : null);
  const rowsOf = (p: Part<SearchAnalyticsResponse>) => (p.ok ? p.value.rows : []);
  const urlCell = (url: string, id?: string) => (
    <span className="report-url">
      <button type="button" className="link-button report-url-text" onClick={() => void openPage(url, id)}>{url}</button>
      <button type="button" className="icon-button" aria-label={`Open ${url} in the browser`} onClick={() => openExternal(url)}>
        <ExternalLink size={12} />
      </button>
    </span>
  );

  const pageColumns: Column<SearchAnalyticsRow>[] = [
    { ...keyColumn('Page', '45%'), render: (r) => urlCell(r.keys[0] ?? '') },
    ...metricColumns,
  ];
  const coverage = data.coverage.ok ? data.coverage.value : null;
  const coverageColumns: Column<KeywordCoverageRow>[] = [
    { key: 'query', header: 'Query', width: '24%' },
    { key: 'impressions', header: 'Impressions', align: 'right', render: (r) => fmtInt(r.impressions) },
    { key: 'clicks', header: 'Clicks', align: 'right', render: (r) => fmtInt(r.clicks) },
    { key: 'position', header: 'Position', align: 'right', render: (r) => fmtPos(r.position) },
    { key: 'in_title', header: 'In title', align: 'center', value: (r) => (r.in_title ? 1 : 0), render: (r) => <Yes on={r.in_title} /> },
    { key: 'in_meta', header: 'In description', align: 'center', value: (r) => (r.in_meta ? 1 : 0), render: (r) => <Yes on={r.in_meta} /> },
    { key: 'in_body', header: 'In body', align: 'center', value: (r) => (r.in_body ? 1 : 0), render: (r) => <Yes on={r.in_body} /> },
    { key: 'gap_score', header: 'Gap score', align: 'right', render: (r) => fmtInt(r.gap_score) },
    { key: 'best_page_url', header: 'Best page', value: (r) => r.best_page_url ?? '',
      render: (r) => (r.best_page_url ? urlCell(r.best_page_url, r.best_page_id) : <span className="muted">—</span>) },
  ];

  return (
    <div className="page stack">
      {header}
      {reauth && <ReconnectNotice />}
      {openError && <ErrorText>{openError}</ErrorText>}
      <StatGrid>
        <StatCard label="Clicks" value={fmtInt(totals.clicks)} hint={`${start} – ${end}`} />
        <StatCard label="Impressions" value={fmtInt(totals.impressions)} />
        <StatCard label="Average CTR" value={fmtPct(totals.ctr)} />
        <StatCard label="Average position" value={fmtPos(totals.position)} />
      </StatGrid>
      <Card title="Daily trend">
        {failed(data.trend)}
        {chart.length === 0 ? (
          <p className="muted">No Search Console data for these dates.</p>
        ) : (
          <div className="sc-chart" aria-label="Clicks and impressions per day">
            <ResponsiveContainer width="100%" height={240}>
              <LineChart data={chart} margin={{ top: 8, right: 12, bottom: 0, left: 0 }}>
                <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" />
                <XAxis dataKey="date" tick={{ fontSize: 11 }} minTickGap={24} />
                <YAxis yAxisId="clicks" tick={{ fontSize: 11 }} allowDecimals={false}
                  label={{ value: 'Clicks', angle: -90, position: 'insideLeft', fontSize: 11 }} />
                <YAxis yAxisId="impressions" orientation="right" tick={{ fontSize: 11 }} allowDecimals={false}
                  label={{ value: 'Impressions', angle: 90, position: 'insideRight', fontSize: 11 }} />
                <Tooltip />
                <Legend />
                <Line yAxisId="clicks" type="monotone" dataKey="clicks" name="Clicks" stroke="var(--primary)" dot={false} strokeWidth={2} isAnimationActive={false} />
                <Line yAxisId="impressions" type="monotone" dataKey="impressions" name="Impressions" stroke="var(--warn)" dot={false} strokeWidth={2} isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          </div>
        )}
      </Card>
      <Tabs.Root defaultValue="queries" className="report-tabs">
        <Tabs.List className="report-tab-list" aria-label="Search Console reports">
          <Tabs.Trigger value="queries" className="report-tab">Queries</Tabs.Trigger>
          <Tabs.Trigger value="pages" className="report-tab">Pages</Tabs.Trigger>
          <Tabs.Trigger value="devices" className="report-tab">Devices</Tabs.Trigger>
          <Tabs.Trigger value="countries" className="report-tab">Countries</Tabs.Trigger>
          <Tabs.Trigger value="cannibalization" className="report-tab">
            Cannibalisation {data.clusters.ok && data.clusters.value.length > 0 && <Badge tone="warn">{data.clusters.value.length}</Badge>}
          </Tabs.Trigger>
          <Tabs.Trigger value="coverage" className="report-tab">
            Keyword coverage {coverage && coverage.gap_count > 0 && <Badge tone="warn">{coverage.gap_count}</Badge>}
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="queries">
          {failed(data.queries)}
          <DataTable rows={rowsOf(data.queries)} columns={[keyColumn('Query', '45%'), ...metricColumns]}
            rowKey={(r, i) => `${r.keys[0]}-${i}`} filterPlaceholder="Filter queries…" initialSort={{ key: 'clicks', dir: 'desc' }}
            empty="No queries for these dates." />
        </Tabs.Content>
        <Tabs.Content value="pages">
          {failed(data.pages)}
          <DataTable rows={rowsOf(data.pages)} columns={pageColumns} rowKey={(r, i) => `${r.keys[0]}-${i}`}
            filterPlaceholder="Filter pages…" initialSort={{ key: 'clicks', dir: 'desc' }} empty="No pages for these dates." />
        </Tabs.Content>
        <Tabs.Content value="devices">
          {failed(data.devices)}
          <DataTable rows={rowsOf(data.devices)} columns={[keyColumn('Device'), ...metricColumns]} rowKey={(r, i) => `${r.keys[0]}-${i}`}
            initialSort={{ key: 'clicks', dir: 'desc' }} empty="No device figures for these dates." />
        </Tabs.Content>
        <Tabs.Content value="countries">
          {failed(data.countries)}
          <DataTable rows={rowsOf(data.countries)} columns={[{ ...keyColumn('Country'), render: (r) => (r.keys[0] ?? '').toUpperCase() }, ...metricColumns]}
            rowKey={(r, i) => `${r.keys[0]}-${i}`} initialSort={{ key: 'clicks', dir: 'desc' }} empty="No country figures for these dates." />
        </Tabs.Content>
        <Tabs.Content value="cannibalization">
          {failed(data.clusters)}
          <p className="muted">Queries for which two or more of the site's pages rank: they compete with each other.</p>
          <DataTable
            rows={(data.clusters.ok ? data.clusters.value : []).flatMap((c) => c.pages.map((p, i) => ({ ...p, query: c.query, first: i === 0, count: c.pages.length })))}
            columns={[
              { key: 'query', header: 'Query', width: '22%', render: (r) => (r.first ? <><strong>{r.query}</strong> <span className="muted">({r.count} pages)</span></> : <span className="muted">{r.query}</span>) },
              { key: 'url', header: 'Page', width: '40%', render: (r) => urlCell(r.url) },
              { key: 'clicks', header: 'Clicks', align: 'right', render: (r) => fmtInt(r.clicks) },
              { key: 'impressions', header: 'Impressions', align: 'right', render: (r) => fmtInt(r.impressions) },
              { key: 'position', header: 'Position', align: 'right', render: (r) => fmtPos(r.position) },
            ]}
            rowKey={(r, i) => `${r.query}-${r.url}-${i}`} filterPlaceholder="Filter queries or pages…"
            empty="No query is shared by two or more pages." />
        </Tabs.Content>
        <Tabs.Content value="coverage">
          {failed(data.coverage)}
          {coverage && (
            <div className="stack">
              <StatGrid>
                <StatCard label="Queries checked" value={coverage.queries_checked} />
                <StatCard label="With gaps" value={coverage.gap_count} tone={coverage.gap_count > 0 ? 'warn' : 'good'} />
              </StatGrid>
              {coverage.message && <p className="muted">{coverage.message}</p>}
              <DataTable rows={coverage.rows} columns={coverageColumns} rowKey={(r, i) => `${r.query}-${i}`}
                filterPlaceholder="Filter queries…" empty="No queries to check." />
            </div>
          )}
        </Tabs.Content>
      </Tabs.Root>
    </div>
  );
}
