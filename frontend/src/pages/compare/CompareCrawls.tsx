// Compare crawls: the property's snapshots (one after every crawl, more on
// request), and two of them compared page by page with the older as A and
// the newer as B.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Camera, GitCompare } from 'lucide-react';
import {
  CompareCrawlSnapshots,
  CreateCrawlSnapshot,
  ListCrawlSnapshots,
  type CompareDiffItem,
  type CompareResult,
  type CrawlSnapshot,
} from '../../bridge/monitoring';
import { Badge, statusTone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { formatCount, formatTime } from '../monitoring/format';
import { countItems, itemsFor, olderFirst, snapshotLabel, statusChanged, type View } from './compare';
import './compare.css';

// Rows drawn at once; the sort and the filter take them all.
export const ROW_CAP = 2000;

const snapshotColumns: Column<CrawlSnapshot>[] = [
  { key: 'label', header: 'Label', render: (s) => s.label || <span className="dim">(no label)</span> },
  { key: 'created_at', header: 'Taken', width: '170px', render: (s) => formatTime(s.created_at) },
  { key: 'id', header: 'Id', width: '70px', align: 'right' },
];

const status = (n: number) => (n ? <Badge tone={statusTone(n)}>{n}</Badge> : <span className="dim">—</span>);

function change(i: CompareDiffItem) {
  const tags = [];
  if (i.in_a_only) tags.push(<Badge key="a" tone="warn">Only in A</Badge>);
  if (i.in_b_only) tags.push(<Badge key="b" tone="info">New in B</Badge>);
  if (i.new_broken_in_b) tags.push(<Badge key="x" tone="bad">New broken</Badge>);
  if (i.title_changed) tags.push(<Badge key="t" tone="warn">Title changed</Badge>);
  if (i.title_removed) tags.push(<Badge key="tr" tone="bad">Title removed</Badge>);
  if (i.description_removed) tags.push(<Badge key="dr" tone="warn">Description removed</Badge>);
  if (i.h1_removed) tags.push(<Badge key="hr" tone="warn">H1 removed</Badge>);
  if (statusChanged(i) && !i.new_broken_in_b) tags.push(<Badge key="s" tone="info">Status changed</Badge>);
  if (i.traffic_loss) tags.push(<Badge key="l" tone="bad">Traffic at risk</Badge>);
  return tags.length ? <span className="compare-tags">{tags}</span> : <span className="dim">Unchanged</span>;
}

const itemColumns: Column<CompareDiffItem>[] = [
  { key: 'url', header: 'Page', render: (i) => <span className="report-url-text">{i.url}</span> },
  { key: 'change', header: 'Change', width: '210px', sortable: false, render: change,
    value: (i) => [i.in_a_only && 'only in a', i.in_b_only && 'new in b', i.new_broken_in_b && 'new broken', i.title_changed && 'title changed', i.title_removed && 'title removed', i.description_removed && 'description removed', i.h1_removed && 'h1 removed', i.traffic_loss && 'traffic'].filter(Boolean).join(' ') },
  { key: 'status_code_a', header: 'Status A', width: '90px', align: 'center', render: (i) => status(i.status_code_a) },
  { key: 'status_code_b', header: 'Status B', width: '90px', align: 'center', render: (i) => status(i.status_code_b) },
  { key: 'title', header: 'Title A → B', value: (i) => `${i.title_a} ${i.title_b}`,
    render: (i) =>
      i.title_a === i.title_b ? (
        i.title_a || <span className="dim">—</span>
      ) : (
        <span className="compare-title">
          <del>{i.title_a || '—'}</del> <ins>{i.title_b || '—'}</ins>
        </span>
      ) },
  { key: 'gsc_clicks', header: 'Clicks', width: '80px', align: 'right', render: (i) => (i.gsc_clicks ? formatCount(i.gsc_clicks) : <span className="dim">0</span>) },
];

function ComparisonResult({ result }: { result: CompareResult }) {
  const counts = useMemo(() => countItems(result.items), [result]);
  const [view, setView] = useState<View>('changed');
  const rows = useMemo(() => itemsFor(result.items, view), [result, view]);
  const views: [View, string, number][] = [
    ['changed', 'Changed', counts.changed],
    ['broken', 'New broken', counts.newBroken],
    ['titles', 'Title changed', counts.titleChanged],
    ['lost', 'Title, description or H1 removed', counts.lostContent],
    ['added', 'New in B', counts.onlyB],
    ['removed', 'Only in A', counts.onlyA],
    ['traffic', 'Traffic at risk', counts.trafficLoss],
    ['all', 'All pages', counts.pages],
  ];
  return (
    <div className="stack">
      <p className="muted">
        A: <strong>{result.snapshot_a_label || '(no label)'}</strong> → B: <strong>{result.snapshot_b_label || '(no label)'}</strong>
      </p>
      <StatGrid>
        <StatCard label="Pages compared" value={formatCount(counts.pages)} />
        <StatCard label="Changed pages" value={formatCount(counts.changed)} tone={counts.changed ? 'warn' : 'good'} />
        <StatCard label="New broken" value={formatCount(counts.newBroken)} tone={counts.newBroken ? 'bad' : 'good'} />
        <StatCard label="Titles changed" value={formatCount(counts.titleChanged)} tone={counts.titleChanged ? 'warn' : 'good'} />
        <StatCard label="Title, description or H1 removed" value={formatCount(counts.lostContent)} tone={counts.lostContent ? 'bad' : 'good'} />
        <StatCard label="New in B" value={formatCount(counts.onlyB)} />
        <StatCard label="Only in A" value={formatCount(counts.onlyA)} />
        <StatCard label="Traffic at risk" value={formatCount(counts.trafficLoss)} tone={counts.trafficLoss ? 'bad' : 'good'} hint="broken, retitled or stripped pages with clicks" />
      </StatGrid>
      <div className="chip-row" role="group" aria-label="Show">
        {views.map(([v, label, n]) => (
          <button key={v} type="button" className={`chip ${view === v ? 'active' : ''}`} aria-pressed={view === v} onClick={() => setView(v)}>
            {label} ({formatCount(n)})
          </button>
        ))}
      </div>
      {rows.length > ROW_CAP && (
        <p className="muted small">Showing the first {formatCount(ROW_CAP)} of {formatCount(rows.length)} pages in the table's order; filter to narrow them.</p>
      )}
      <DataTable
        rows={rows}
        drawLimit={ROW_CAP}
        columns={itemColumns}
        rowKey={(i) => i.url}
        filterPlaceholder="Filter pages…"
        empty={view === 'changed' ? 'No page changed between the two snapshots.' : 'No pages of this kind.'}
      />
    </div>
  );
}

export function CompareCrawlsView({ propertyID }: { propertyID: number }) {
  const fetch = useCallback(() => ListCrawlSnapshots(propertyID), [propertyID]);
  const { data: snapshots, error, refresh, placeholder } = useReport(fetch, 'crawl snapshots', 'Failed to load snapshots');
  const [label, setLabel] = useState('');
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const [pickA, setPickA] = useState<number | null>(null);
  const [pickB, setPickB] = useState<number | null>(null);
  const [result, setResult] = useState<CompareResult | null>(null);
  const [comparing, setComparing] = useState(false);
  const [compareError, setCompareError] = useState<string | null>(null);
  const [list, setList] = useState<CrawlSnapshot[]>([]);

  useEffect(() => {
    if (!snapshots) return;
    setList(snapshots);
    // The newest two by default: the last crawl against the one before it.
    setPickB((b) => (b !== null && snapshots.some((s) => s.id === b) ? b : snapshots[0]?.id ?? null));
    setPickA((a) => (a !== null && snapshots.some((s) => s.id === a) ? a : snapshots[1]?.id ?? snapshots[0]?.id ?? null));
  }, [snapshots]);

  const create = async () => {
    setCreating(true);
    setCreateError(null);
    try {
      const made = await CreateCrawlSnapshot(propertyID, snapshotLabel(label));
      setLabel('');
      setList((l) => [made, ...l]);
      setPickA(pickB ?? made.id);
      setPickB(made.id);
    } catch (e) {
      console.error('create snapshot', e);
      setCreateError(errorMessage(e, 'Failed to create snapshot'));
    } finally {
      setCreating(false);
    }
  };

  const compare = async () => {
    const x = list.find((s) => s.id === pickA), y = list.find((s) => s.id === pickB);
    if (!x || !y) return;
    const [a, b] = olderFirst(x, y);
    setComparing(true);
    setCompareError(null);
    try {
      setResult(await CompareCrawlSnapshots(propertyID, a.id, b.id));
    } catch (e) {
      console.error('compare snapshots', e);
      setCompareError(errorMessage(e, 'Failed to compare snapshots'));
    } finally {
      setComparing(false);
    }
  };

  const option = (s: CrawlSnapshot) => (
    <option key={s.id} value={s.id}>
      {s.label && s.label !== formatTime(s.created_at)
        ? `${s.label} · ${formatTime(s.created_at)}`
        : `${s.label || formatTime(s.created_at)} · #${s.id}`}
    </option>
  );

  return (
    <div className="stack">
      <Card title="Snapshots" actions={refresh}>
        <div className="stack">
          <form
            className="compare-create"
            onSubmit={(e) => {
              e.preventDefault();
              void create();
            }}
          >
            <input className="input" value={label} onChange={(e) => setLabel(e.target.value)} placeholder="Snapshot label" aria-label="Snapshot label" />
            <button type="submit" className="btn btn-primary" disabled={creating}>
              <Camera size={14} aria-hidden /> {creating ? 'Creating…' : 'Create snapshot'}
            </button>
          </form>
          {createError && <ErrorText>{createError}</ErrorText>}
          {placeholder ??
            (list.length === 0 ? (
              <EmptyState icon={Camera} title="No snapshots yet" dashed>
                A snapshot is taken after every crawl; you can also take one now.
              </EmptyState>
            ) : (
              <>
                {error && <ErrorText>{error}</ErrorText>}
                <DataTable rows={list} columns={snapshotColumns} rowKey={(s) => String(s.id)} filterPlaceholder="Filter snapshots…" />
              </>
            ))}
        </div>
      </Card>

      {list.length > 0 && (
        <Card title="Compare">
          <div className="stack">
            <div className="compare-picks">
              <label className="field">
                <span className="field-label">Snapshot A</span>
                <select className="input" value={pickA ?? ''} onChange={(e) => setPickA(Number(e.target.value))} aria-label="Snapshot A">
                  {list.map(option)}
                </select>
              </label>
              <label className="field">
                <span className="field-label">Snapshot B</span>
                <select className="input" value={pickB ?? ''} onChange={(e) => setPickB(Number(e.target.value))} aria-label="Snapshot B">
                  {list.map(option)}
                </select>
              </label>
              <button type="button" className="btn btn-primary" onClick={() => void compare()} disabled={comparing || pickA === null || pickB === null}>
                <GitCompare size={14} aria-hidden /> {comparing ? 'Comparing…' : 'Compare'}
              </button>
            </div>
            <p className="muted small">The older of the two is shown as A, the newer as B.</p>
            {compareError && <ErrorText>{compareError}</ErrorText>}
            {result && <ComparisonResult result={result} />}
          </div>
        </Card>
      )}
    </div>
  );
}

export default function CompareCrawls() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader icon={GitCompare} title="Compare crawls" description="Snapshots of the crawled pages and what changed between two of them." help={help.compare} />
      {property && <CompareCrawlsView propertyID={property.id} />}
    </div>
  );
}
