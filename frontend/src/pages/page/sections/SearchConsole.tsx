// The page's Search Console figures for the chosen dates: clicks and
// impressions per day, the queries it ranks for, and Google's index
// inspection of the address.
import { useCallback, useEffect, useState } from 'react';
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import {
  GetPageAnalyticsTimeSeries,
  GetSearchConsoleQueriesForPage,
  GetSearchConsoleURLInspection,
  type SearchAnalyticsRow,
  type TimeSeriesRow,
  type URLInspectionResult,
} from '../../../bridge/google';
import { Badge, type Tone } from '../../../components/Badge';
import { StatCard, StatGrid } from '../../../components/Card';
import { DataTable, type Column } from '../../../components/DataTable';
import { ErrorText } from '../../../components/ErrorText';
import { ReconnectNotice } from '../../../components/ReconnectNotice';
import { Skeleton } from '../../../components/Skeleton';
import { DateWindowBar, useDateWindow } from '../../searchconsole/DateWindow';
import { settle, type Part } from '../../searchconsole/reportParts';
import { fmtInt, fmtPct, fmtPos, isReauth, totalsOf } from '../../searchconsole/scView';
import type { PageView } from '../sections';
import { Facts } from './FindingList';
import '../../searchconsole/searchconsole.css';

interface Loaded {
  series: Part<TimeSeriesRow[]>;
  queries: Part<SearchAnalyticsRow[]>;
  inspection: Part<URLInspectionResult>;
}

export const hasSearchConsole = (v: PageView) => v.gscSite !== '';

const queryColumns: Column<SearchAnalyticsRow>[] = [
  { key: 'query', header: 'Query', value: (r) => r.keys[0] ?? '' },
  { key: 'clicks', header: 'Clicks', align: 'right', width: '90px', value: (r) => r.clicks, render: (r) => fmtInt(r.clicks) },
  { key: 'impressions', header: 'Impressions', align: 'right', width: '110px', value: (r) => r.impressions, render: (r) => fmtInt(r.impressions) },
  { key: 'ctr', header: 'CTR', align: 'right', width: '80px', value: (r) => r.ctr, render: (r) => fmtPct(r.ctr) },
  { key: 'position', header: 'Position', align: 'right', width: '90px', value: (r) => r.position, render: (r) => fmtPos(r.position) },
];

const verdictTone = (v: string): Tone => (v === 'PASS' ? 'good' : v === 'FAIL' ? 'bad' : v === 'NEUTRAL' ? 'info' : 'neutral');

function Inspection({ r }: { r: URLInspectionResult }) {
  if (r.error) return isReauth(r.error) ? <ReconnectNotice /> : <ErrorText lead="URL inspection failed: ">{r.error}</ErrorText>;
  return (
    <Facts
      rows={[
        ['Verdict', r.verdict ? <Badge tone={verdictTone(r.verdict)}>{r.verdict}</Badge> : '—'],
        // Google's coverage state, else a reading of the verdict or indexing state.
        ['Index status', r.index_status],
        ['Indexing', r.indexing_state],
        ['Page fetch', r.page_fetch_state],
        ['Last crawled by Google', r.last_crawl_time],
      ]}
    />
  );
}

export function SearchConsoleSection({ view }: { view: PageView }) {
  const { propertyID, gscSite: site } = view;
  const url = view.page.URL;
  const dateWindow = useDateWindow();
  const { start, end } = dateWindow;
  const [data, setData] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    const [series, queries, inspection] = await Promise.all([
      settle(GetPageAnalyticsTimeSeries(propertyID, site, url, start, end)),
      settle(GetSearchConsoleQueriesForPage(propertyID, site, url, start, end).then((r) => r.rows)),
      settle(GetSearchConsoleURLInspection(propertyID, site, url)),
    ]);
    setData({ series, queries, inspection });
    setLoading(false);
  }, [propertyID, site, url, start, end]);
  useEffect(() => {
    void load();
  }, [load]);

  const dates = <DateWindowBar window={dateWindow} loading={loading} onRefresh={() => void load()} />;
  if (!data) return <div className="stack">{dates}<Skeleton lines={6} /></div>;

  const failures = [data.series, data.queries].filter((p): p is { ok: false; error: string } => !p.ok);
  if (failures.some((f) => isReauth(f.error))) return <div className="stack">{dates}<ReconnectNotice /></div>;

  const days = data.series.ok ? data.series.value : [];
  const totals = totalsOf(days.map((d) => ({ keys: [d.date], ...d })));
  return (
    <div className="stack">
      {dates}
      {failures.map((f, i) => <ErrorText key={i}>{f.error}</ErrorText>)}
      <StatGrid>
        <StatCard label="Clicks" value={fmtInt(totals.clicks)} />
        <StatCard label="Impressions" value={fmtInt(totals.impressions)} />
        <StatCard label="CTR" value={fmtPct(totals.ctr)} />
        <StatCard label="Average position" value={fmtPos(totals.position)} />
      </StatGrid>
      <h3 className="finding-group-title">Clicks and impressions per day</h3>
      {days.length === 0 ? (
        <p className="muted">Search Console has no data for this page between {start} and {end}.</p>
      ) : (
        <div className="sc-chart" role="img" aria-label="Clicks and impressions per day">
          <ResponsiveContainer width="100%" height={220}>
            <LineChart data={days} margin={{ top: 8, right: 16, bottom: 4, left: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" />
              <XAxis dataKey="date" fontSize={11} />
              <YAxis yAxisId="clicks" fontSize={11} allowDecimals={false} label={{ value: 'Clicks', angle: -90, position: 'insideLeft', fontSize: 11 }} />
              <YAxis yAxisId="impressions" orientation="right" fontSize={11} allowDecimals={false} label={{ value: 'Impressions', angle: 90, position: 'insideRight', fontSize: 11 }} />
              <Tooltip />
              <Legend />
              <Line yAxisId="clicks" type="monotone" dataKey="clicks" name="Clicks" stroke="var(--primary)" strokeWidth={2} dot={false} isAnimationActive={false} />
              <Line yAxisId="impressions" type="monotone" dataKey="impressions" name="Impressions" stroke="var(--warn)" strokeWidth={2} dot={false} isAnimationActive={false} />
            </LineChart>
          </ResponsiveContainer>
        </div>
      )}
      <h3 className="finding-group-title">Queries ({data.queries.ok ? data.queries.value.length : 0})</h3>
      {data.queries.ok && data.queries.value.length > 0 ? (
        <DataTable rows={data.queries.value} columns={queryColumns} rowKey={(r) => r.keys.join('|')} filterPlaceholder="Filter queries…"
          initialSort={{ key: 'clicks', dir: 'desc' }} />
      ) : (
        data.queries.ok && <p className="muted">No search queries led to this page in these dates.</p>
      )}
      <h3 className="finding-group-title">URL inspection</h3>
      {data.inspection.ok ? <Inspection r={data.inspection.value} /> : <ErrorText>{data.inspection.error}</ErrorText>}
    </div>
  );
}
