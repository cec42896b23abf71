// The crawler-visits view: what the imported access logs say about each
// crawler's visits (hits per day, answers, most and least fetched pages) set
// against the crawl (visited addresses the crawl never found, crawled pages no
// crawler fetched).
import { useCallback, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { Bot, Upload } from 'lucide-react';
import { Bar, BarChart, CartesianGrid, Cell, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import {
  GetBotVisitDetails,
  type BotUnvisitedPage,
  type BotVisitDetails,
  type BotVisitPageRow,
} from '../../bridge/botvisits';
import { Badge, statusTone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { PageHeader } from '../../components/PageHeader';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { useLogImport } from '../robots/BotCards';
import { botColour, botLabel, knownBots, pivotDays } from './bots';
import './botvisits.css';

const statusColour: Record<string, string> = {
  good: 'var(--good)', info: 'var(--primary)', warn: 'var(--warn)', bad: 'var(--destructive)', neutral: 'var(--muted-fg)',
};

function day(ts?: string) {
  return ts ? ts.slice(0, 10) : '—';
}

function pageColumns(propertyID: number): Column<BotVisitPageRow>[] {
  return [
    {
      key: 'path', header: 'Page', value: (r) => r.path || r.url,
      render: (r) => (
        <span className="visit-url" title={r.url}>
          {r.page_id ? <Link to={`/property/${propertyID}/page/${r.page_id}`}>{r.path || r.url}</Link> : r.path || r.url}
        </span>
      ),
    },
    { key: 'hits', header: 'Hits', align: 'right', render: (r) => r.hits.toLocaleString() },
    { key: 'status', header: 'Latest status', align: 'center',
      render: (r) => (r.status ? <Badge tone={statusTone(r.status)}>{r.status}</Badge> : <span className="muted">—</span>) },
    { key: 'last_seen', header: 'Last seen', render: (r) => day(r.last_seen) },
    { key: 'bots', header: 'Crawlers', value: (r) => r.bots.join(' '), sortable: false,
      render: (r) => <span className="visit-bots">{r.bots.map((b) => <Badge key={b}>{botLabel(b)}</Badge>)}</span> },
    { key: 'in_crawl', header: 'In crawl', align: 'center', value: (r) => (r.in_crawl ? 'yes' : 'no'),
      render: (r) => (r.in_crawl ? <Badge tone="good">yes</Badge> : <Badge tone="warn">no</Badge>) },
  ];
}

function unvisitedColumns(propertyID: number): Column<BotUnvisitedPage>[] {
  return [
    { key: 'url', header: 'Page', render: (r) => (
      <span className="visit-url">
        <Link to={`/property/${propertyID}/page/${r.page_id}`}>{r.title || r.url}</Link>
        {r.title && <span className="muted small">{r.url}</span>}
      </span>
    ) },
    { key: 'inlinks', header: 'Inlinks', align: 'right' },
  ];
}

function VisitsChart({ data }: { data: BotVisitDetails }) {
  const { rows, bots } = useMemo(() => pivotDays(data.days), [data.days]);
  if (rows.length === 0) return <p className="muted">No visit in these logs carries a time.</p>;
  return (
    <div className="visit-chart" data-testid="visits-chart">
      <ResponsiveContainer width="100%" height={260}>
        <LineChart data={rows} margin={{ top: 8, right: 16, bottom: 0, left: 0 }}>
          <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" />
          <XAxis dataKey="day" tick={{ fontSize: 11 }} label={{ value: 'Day (UTC)', position: 'insideBottomRight', offset: -2, fontSize: 11 }} />
          <YAxis allowDecimals={false} tick={{ fontSize: 11 }} label={{ value: 'Hits', angle: -90, position: 'insideLeft', fontSize: 11 }} />
          <Tooltip />
          <Legend />
          {bots.map((b) => (
            <Line key={b} type="monotone" dataKey={b} name={botLabel(b)} stroke={botColour(b)} strokeWidth={2}
              dot={rows.length < 40} isAnimationActive={false} />
          ))}
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}

function StatusChart({ data }: { data: BotVisitDetails }) {
  const rows = data.statuses.map((s) => ({ status: s.status ? String(s.status) : 'none', hits: s.hits, tone: statusTone(s.status || 200) }));
  if (rows.length === 0) return <p className="muted">No answers recorded.</p>;
  return (
    <div className="visit-chart" data-testid="status-chart">
      <ResponsiveContainer width="100%" height={220}>
        <BarChart data={rows} margin={{ top: 8, right: 16, bottom: 0, left: 0 }}>
          <CartesianGrid strokeDasharray="3 3" stroke="var(--border)" />
          <XAxis dataKey="status" tick={{ fontSize: 11 }} label={{ value: 'HTTP status', position: 'insideBottomRight', offset: -2, fontSize: 11 }} />
          <YAxis allowDecimals={false} tick={{ fontSize: 11 }} />
          <Tooltip />
          <Bar dataKey="hits" name="Hits" isAnimationActive={false}>
            {rows.map((r) => <Cell key={r.status} fill={statusColour[r.tone]} />)}
          </Bar>
        </BarChart>
      </ResponsiveContainer>
    </div>
  );
}

export function VisitsView({ propertyID }: { propertyID: number }) {
  const [bot, setBot] = useState('');
  const [imports, setImports] = useState(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const fetch = useCallback(() => GetBotVisitDetails(propertyID, bot), [propertyID, bot, imports]);
  const { data, refresh, placeholder, loading } = useReport(fetch, 'crawler visits', 'Failed to load crawler visits');
  const importer = useLogImport(propertyID, () => setImports((n) => n + 1));
  const columns = useMemo(() => pageColumns(propertyID), [propertyID]);
  const unvisited = useMemo(() => unvisitedColumns(propertyID), [propertyID]);

  const importButton = (
    <button type="button" className="btn btn-primary btn-small" onClick={() => void importer.run()}
      disabled={importer.busy}>
      <Upload size={14} aria-hidden /> Import log
    </button>
  );
  const toolbar = (
    <div className="visit-toolbar">
      <label className="field visit-bot">
        <span className="field-label">Crawler</span>
        <select value={bot} onChange={(e) => setBot(e.target.value)} aria-label="Crawler">
          <option value="">All crawlers</option>
          {knownBots.map((b) => <option key={b.id} value={b.id}>{b.label}</option>)}
        </select>
      </label>
      {importButton}
      {refresh}
    </div>
  );

  if (!data) return <div className="stack">{toolbar}{placeholder}</div>;
  const pct = data.crawled_pages > 0 ? Math.round((data.never_visited_count / data.crawled_pages) * 100) : 0;
  return (
    <div className={`stack ${loading ? 'loading' : ''}`}>
      {toolbar}
      {importer.view}
      {data.total_hits === 0 ? (
        <EmptyState icon={Bot} title={bot ? `No ${botLabel(bot)} visits in the imported logs` : 'No crawler visits imported yet'} dashed
          action={bot ? undefined : importButton}>
          Import an access log (nginx/Apache Combined or Cloudflare JSON) to see which crawlers fetched your pages.
        </EmptyState>
      ) : (
        <>
          <StatGrid>
            <StatCard label="Hits" value={data.total_hits.toLocaleString()} hint={`${day(data.first_seen)} to ${day(data.last_seen)}`} />
            <StatCard label="URLs fetched" value={data.unique_urls.toLocaleString()} />
            <StatCard label="Fetched, not in the crawl" value={data.not_in_crawl_count.toLocaleString()}
              tone={data.not_in_crawl_count > 0 ? 'warn' : undefined} />
            <StatCard label="Crawled pages never fetched" value={data.never_visited_count.toLocaleString()}
              hint={`${pct}% of ${data.crawled_pages.toLocaleString()} crawled pages`} tone={pct > 50 ? 'bad' : pct > 0 ? 'warn' : 'good'} />
          </StatGrid>
          <Card title="Visits per day"><VisitsChart data={data} /></Card>
          <Card title="Status codes"><StatusChart data={data} /></Card>
          <Card title="Most crawled pages">
            <DataTable rows={data.most_crawled} columns={columns} rowKey={(r) => r.url} />
          </Card>
          <Card title="Least crawled pages">
            <DataTable rows={data.least_crawled} columns={columns} rowKey={(r) => r.url} />
          </Card>
          <Card title="Fetched but not in the crawl">
            <p className="muted small">
              {data.not_in_crawl_count.toLocaleString()} addresses crawlers fetched that the crawl did not store: old
              addresses, parameters, or pages no internal link leads to. The 50 most fetched:
            </p>
            <DataTable rows={data.not_in_crawl} columns={columns} rowKey={(r) => r.url}
              empty={<p className="muted">Every fetched address is a crawled page.</p>} />
          </Card>
          <Card title="Crawled pages crawlers never fetched">
            <p className="muted small">
              {data.never_visited_count.toLocaleString()} of {data.crawled_pages.toLocaleString()} crawled pages have no
              visit{bot ? ` from ${botLabel(bot)}` : ''} in the imported logs; those with the most inlinks first.
            </p>
            <DataTable rows={data.never_visited} columns={unvisited} rowKey={(r) => r.url}
              empty={<p className="muted">Every crawled page was fetched.</p>} />
          </Card>
        </>
      )}
    </div>
  );
}

export default function BotVisits() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader icon={Bot} title="Crawler visits"
        description="Search and AI crawler visits from imported access logs, set against the crawl." />
      {property && <VisitsView propertyID={property.id} />}
    </div>
  );
}
