// The second half of the Competitors page: quality, linking and PageSpeed
// comparisons, monitoring against a saved baseline, the competitor action
// plan and the chat over the competitor briefing. Each tab loads when it is
// first opened and again after a competitor crawl ends.
import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import * as Tabs from '@radix-ui/react-tabs';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { Activity, Bookmark, Gauge, Link2, ListChecks, MessageSquare, Send, ShieldCheck } from 'lucide-react';
import { RunPageSpeed } from '../../bridge/analytics';
import type { PropertyActionPlan } from '../../bridge/assistant';
import {
  ChatWithCompetitorContext,
  GetCompetitorActionPlan,
  GetCompetitorLinkingComparison,
  GetCompetitorMonitoringReport,
  GetCompetitorPageSpeedComparison,
  GetCompetitorQualityComparison,
  MergeCompetitorPlanIntoActionPlan,
  SaveCompetitorMonitoringBaseline,
  type CompetitorCompareRow,
  type CompetitorLinkingSiteSnapshot,
  type CompetitorMonitoringReport,
  type CompetitorPageSpeedComparisonReport,
  type CompetitorPageSpeedCompareRow,
  type CompetitorSiteQualitySnapshot,
} from '../../bridge/competitors';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { useConversation } from '../../components/useConversation';
import { compareLabel, compareTone, compareValueText, pageSpeedTargets, signed } from './competitors';

function StatusBadge({ status }: { status: string }) {
  return <Badge tone={compareTone(status)}>{compareLabel(status)}</Badge>;
}

// A report loaded on demand; reload() runs it again.
function useTabReport<T>(load: () => Promise<T>, active: boolean, refreshKey: number) {
  const [data, setData] = useState<T | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const reload = useCallback(async () => {
    setLoading(true);
    try {
      setData(await load());
      setError(null);
    } catch (e) {
      setError(errorMessage(e, 'Could not compute the comparison'));
    } finally {
      setLoading(false);
    }
  }, [load]);
  useEffect(() => {
    if (active) void reload();
  }, [active, reload, refreshKey]);
  return { data, error, loading, reload };
}

function compareColumns(): Column<CompetitorCompareRow>[] {
  return [
    { key: 'metric_label', header: 'Metric' },
    { key: 'your_value', header: 'Your site', align: 'right', render: (r) => compareValueText(r.your_value, r.metric_key) },
    {
      key: 'best_competitor',
      header: 'Best competitor',
      align: 'right',
      render: (r) => compareValueText(r.best_competitor, r.metric_key),
    },
    { key: 'gap', header: 'Gap', align: 'right', render: (r) => signed(r.gap) },
    { key: 'lower_is_better', header: 'Better', value: (r) => (r.lower_is_better ? 'lower' : 'higher') },
    { key: 'status', header: 'Status', render: (r) => <StatusBadge status={r.status} /> },
  ];
}

function Loading({ error }: { error: string | null }) {
  return error ? <ErrorText>{error}</ErrorText> : <Skeleton lines={5} />;
}

// A comparison's compare rows, then one row per site with its own figures.
// Without a competitor the rows would only set your figures against zeros:
// only your site's figures show.
export function CompareTab<S extends { property_id: number }>({ report, error, siteColumns }: {
  report: { your_site: S; competitors: S[]; compare_rows: CompetitorCompareRow[] } | null;
  error: string | null;
  siteColumns: Column<S>[];
}) {
  if (!report) return <Loading error={error} />;
  return (
    <>
      {error && <ErrorText>{error}</ErrorText>}
      {report.competitors.length === 0 ? (
        <p className="dim">No crawled competitor to compare with yet: crawl your competitors to see where they stand.</p>
      ) : (
        <DataTable rows={report.compare_rows} columns={compareColumns()} rowKey={(r) => r.metric_key} filterPlaceholder="Filter metrics…" />
      )}
      <DataTable rows={[report.your_site, ...report.competitors]} rowKey={(s) => `${s.property_id}`} columns={siteColumns} />
    </>
  );
}

const qualitySiteColumns: Column<CompetitorSiteQualitySnapshot>[] = [
  { key: 'label', header: 'Site' },
  { key: 'pages', header: 'Pages', align: 'right', value: (s) => s.metrics.total_results },
  { key: 'errors', header: 'Errors', align: 'right', value: (s) => s.issue_severity.errors },
  { key: 'warnings', header: 'Warnings', align: 'right', value: (s) => s.issue_severity.warnings },
  { key: 'broken', header: 'Broken', align: 'right', value: (s) => s.fix_signals.broken_links },
  { key: 'orphans', header: 'Orphans', align: 'right', value: (s) => s.fix_signals.orphan_pages },
  { key: 'grade', header: 'Security grade', value: (s) => s.metrics.average_security_grade || '—' },
];

const linkingSiteColumns: Column<CompetitorLinkingSiteSnapshot>[] = [
  { key: 'label', header: 'Site' },
  { key: 'total_pages', header: 'Pages', align: 'right' },
  { key: 'avg_inlinks', header: 'Avg inlinks', align: 'right', render: (s) => s.avg_inlinks.toFixed(1) },
  { key: 'hub_page_count', header: 'Hub pages (5+ inlinks)', align: 'right' },
  { key: 'pages_with_inlinks', header: 'Pages with inlinks', align: 'right' },
  { key: 'generic_anchor_pct', header: 'Generic anchors', align: 'right', render: (s) => `${s.generic_anchor_pct.toFixed(1)}%` },
];

function PageSpeedTab({ report, error, reload }: {
  report: CompetitorPageSpeedComparisonReport | null;
  error: string | null;
  reload: () => Promise<void>;
}) {
  const [running, setRunning] = useState<string | null>(null);
  const [runErrors, setRunErrors] = useState<string[]>([]);
  if (!report) return <Loading error={error} />;
  const sites = [report.your_site, ...report.competitors];
  const runAll = async () => {
    const failed: string[] = [];
    for (const url of pageSpeedTargets(sites))
      for (const strategy of ['mobile', 'desktop']) {
        setRunning(`${url} (${strategy})`);
        try {
          await RunPageSpeed(url, strategy);
        } catch (e) {
          failed.push(`${url} (${strategy}): ${errorMessage(e, 'PageSpeed run failed')}`);
        }
      }
    setRunning(null);
    setRunErrors(failed);
    await reload();
  };
  const score = (v: number | undefined) => (v === undefined ? '—' : String(Math.trunc(v * 100)));
  const columns: Column<CompetitorPageSpeedCompareRow>[] = [
    { key: 'metric_label', header: 'Metric' },
    { key: 'your_score', header: 'Your site', align: 'right' },
    { key: 'best_competitor', header: 'Best competitor', align: 'right' },
    { key: 'gap', header: 'Gap', align: 'right', render: (r) => signed(r.gap) },
    { key: 'status', header: 'Status', render: (r) => <StatusBadge status={r.status} /> },
  ];
  return (
    <>
      <div className="competitor-tab-actions">
        <button type="button" className="btn btn-primary" disabled={running !== null} onClick={() => void runAll()}>
          <Gauge size={14} aria-hidden /> Run PageSpeed (all sites)
        </button>
        {running && <span className="dim">Running {running}…</span>}
      </div>
      {report.summary_note && <p className="dim">{report.summary_note}</p>}
      {runErrors.map((e) => (
        <ErrorText key={e}>{e}</ErrorText>
      ))}
      {error && <ErrorText>{error}</ErrorText>}
      <DataTable rows={report.compare_rows} columns={columns} rowKey={(r) => r.metric_key} />
      <DataTable
        rows={sites}
        rowKey={(s) => `${s.property_id}`}
        columns={[
          { key: 'label', header: 'Site' },
          { key: 'page_url', header: 'Home page' },
          { key: 'mobile', header: 'Mobile', align: 'right', value: (s) => score(s.mobile.result?.performance) },
          { key: 'desktop', header: 'Desktop', align: 'right', value: (s) => score(s.desktop.result?.performance) },
          { key: 'fetched', header: 'Fetched', value: (s) => s.mobile.fetched_at || s.desktop.fetched_at || 'not cached' },
        ]}
      />
    </>
  );
}

function MonitoringTab({ report, error, reload, propertyID }: {
  report: CompetitorMonitoringReport | null;
  error: string | null;
  reload: () => Promise<void>;
  propertyID: number;
}) {
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const save = async () => {
    setSaving(true);
    setSaveError(null);
    try {
      await SaveCompetitorMonitoringBaseline(propertyID);
      await reload();
    } catch (e) {
      setSaveError(errorMessage(e, 'Could not save the baseline'));
    } finally {
      setSaving(false);
    }
  };
  return (
    <>
      <div className="competitor-tab-actions">
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          <Bookmark size={14} aria-hidden /> Save baseline
        </button>
        {report?.baseline_captured_at && <span className="dim">Baseline from {report.baseline_captured_at}</span>}
      </div>
      {saveError && <ErrorText>{saveError}</ErrorText>}
      {!report ? (
        <Loading error={error} />
      ) : !report.has_baseline ? (
        <EmptyState icon={Activity} title="No baseline yet">
          Save a baseline now; after the competitors are crawled again, this tab lists what changed.
        </EmptyState>
      ) : (
        <>
          <StatGrid>
            <StatCard label="Your pages since baseline" value={signed(report.your_page_delta)} />
            <StatCard label="Changes" value={(report.changes ?? []).length} />
          </StatGrid>
          <DataTable
            rows={report.changes ?? []}
            rowKey={(c) => `${c.domain}:${c.metric}`}
            empty={<p className="dim">Nothing changed since the baseline.</p>}
            columns={[
              { key: 'domain', header: 'Competitor', value: (c) => c.name || c.domain },
              { key: 'metric', header: 'Metric' },
              { key: 'previous', header: 'Before', align: 'right' },
              { key: 'current', header: 'Now', align: 'right' },
              { key: 'delta', header: 'Change', align: 'right', render: (c) => signed(c.delta) },
            ]}
          />
        </>
      )}
    </>
  );
}

function PlanTab({ propertyID, crawled, active }: { propertyID: number; crawled: number; active: boolean }) {
  const [plan, setPlan] = useState<PropertyActionPlan | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [merged, setMerged] = useState(false);
  const load = useCallback(
    async (force: boolean) => {
      setBusy(force ? 'Generating the plan…' : 'Loading the plan…');
      setError(null);
      try {
        setPlan(await GetCompetitorActionPlan(propertyID, force));
      } catch (e) {
        setError(errorMessage(e, 'Could not generate the competitor plan'));
      } finally {
        setBusy(null);
      }
    },
    [propertyID],
  );
  // Asked for by itself only when there is something to compare.
  useEffect(() => {
    if (active && crawled > 0 && plan === null) void load(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, crawled, load]);
  const merge = async () => {
    setBusy('Sending to the main action plan…');
    setError(null);
    try {
      await MergeCompetitorPlanIntoActionPlan(propertyID);
      setMerged(true);
    } catch (e) {
      setError(errorMessage(e, 'Could not merge the plan'));
    } finally {
      setBusy(null);
    }
  };
  return (
    <>
      <div className="competitor-tab-actions">
        <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={() => void load(true)}>
          <ListChecks size={14} aria-hidden /> {plan ? 'Regenerate' : 'Generate plan'}
        </button>
        <button type="button" className="btn" disabled={busy !== null || !plan} onClick={() => void merge()}>
          Send to main action plan
        </button>
        {busy && <span className="dim">{busy}</span>}
        {merged && (
          <span className="competitor-merged">
            Added to the <Link to={`/property/${propertyID}/plan`}>main action plan</Link>.
          </span>
        )}
      </div>
      {error && <ErrorText>{error}</ErrorText>}
      {!plan ? (
        crawled === 0 ? (
          <EmptyState icon={ListChecks} title="Nothing to plan yet">
            Crawl at least one competitor, then generate a catch-up plan.
          </EmptyState>
        ) : (
          busy && <Skeleton lines={6} />
        )
      ) : (
        <div className="competitor-plan">
          {plan.summary && <p>{plan.summary}</p>}
          {plan.sections.map((s, i) => (
            <section key={i} className="competitor-plan-section">
              <h3>{s.title}</h3>
              <ol>
                {s.items.map((it, j) => (
                  <li key={j}>
                    <strong>{it.title}</strong>
                    {it.details && <p className="dim">{it.details}</p>}
                  </li>
                ))}
              </ol>
            </section>
          ))}
        </div>
      )}
    </>
  );
}

function ChatTab({ propertyID }: { propertyID: number }) {
  const { messages, draft, setDraft, pending, error, ask } = useConversation((question, history) =>
    ChatWithCompetitorContext(propertyID, question, history),
  );
  return (
    <div className="competitor-chat">
      <div className="competitor-chat-log" aria-live="polite">
        {messages.map((m, i) => (
          <div key={i} className={`competitor-chat-message competitor-chat-${m.role}`}>
            {m.role === 'assistant' ? <Markdown remarkPlugins={[remarkGfm]}>{m.content}</Markdown> : <p>{m.content}</p>}
          </div>
        ))}
        {pending && <div className="competitor-chat-message competitor-chat-user"><p>{pending}</p></div>}
        {pending && <p className="dim" role="status">Reading the competitor comparison…</p>}
        {error && <ErrorText>{error}</ErrorText>}
      </div>
      <form
        className="competitor-chat-input"
        onSubmit={(e) => {
          e.preventDefault();
          void ask(draft);
        }}
      >
        <textarea
          aria-label="Question about your competitors"
          placeholder="Ask how your site compares with its competitors"
          rows={2}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
        />
        <button type="submit" className="btn btn-primary" disabled={pending !== null || draft.trim() === ''}>
          <Send size={14} aria-hidden /> Send
        </button>
      </form>
    </div>
  );
}

export function CompetitorTabs({ propertyID, crawled, refreshKey }: { propertyID: number; crawled: number; refreshKey: number }) {
  const [tab, setTab] = useState('quality');
  const quality = useTabReport(
    useCallback(() => GetCompetitorQualityComparison(propertyID), [propertyID]),
    tab === 'quality',
    refreshKey,
  );
  const linking = useTabReport(
    useCallback(() => GetCompetitorLinkingComparison(propertyID), [propertyID]),
    tab === 'linking',
    refreshKey,
  );
  const pagespeed = useTabReport(
    useCallback(() => GetCompetitorPageSpeedComparison(propertyID), [propertyID]),
    tab === 'pagespeed',
    refreshKey,
  );
  const monitoring = useTabReport(
    useCallback(() => GetCompetitorMonitoringReport(propertyID), [propertyID]),
    tab === 'monitoring',
    refreshKey,
  );
  return (
    <Card title="Comparisons">
      <Tabs.Root value={tab} onValueChange={setTab} className="report-tabs">
        <Tabs.List className="report-tab-list" aria-label="Competitor comparisons">
          <Tabs.Trigger value="quality" className="report-tab"><ShieldCheck size={13} aria-hidden /> Quality</Tabs.Trigger>
          <Tabs.Trigger value="linking" className="report-tab"><Link2 size={13} aria-hidden /> Linking</Tabs.Trigger>
          <Tabs.Trigger value="pagespeed" className="report-tab"><Gauge size={13} aria-hidden /> PageSpeed</Tabs.Trigger>
          <Tabs.Trigger value="monitoring" className="report-tab"><Activity size={13} aria-hidden /> Monitoring</Tabs.Trigger>
          <Tabs.Trigger value="plan" className="report-tab"><ListChecks size={13} aria-hidden /> Plan</Tabs.Trigger>
          <Tabs.Trigger value="chat" className="report-tab"><MessageSquare size={13} aria-hidden /> Chat</Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="quality" className="report-tab-body">
          <CompareTab report={quality.data} error={quality.error} siteColumns={qualitySiteColumns} />
        </Tabs.Content>
        <Tabs.Content value="linking" className="report-tab-body">
          <CompareTab report={linking.data} error={linking.error} siteColumns={linkingSiteColumns} />
        </Tabs.Content>
        <Tabs.Content value="pagespeed" className="report-tab-body">
          <PageSpeedTab report={pagespeed.data} error={pagespeed.error} reload={pagespeed.reload} />
        </Tabs.Content>
        <Tabs.Content value="monitoring" className="report-tab-body">
          <MonitoringTab report={monitoring.data} error={monitoring.error} reload={monitoring.reload} propertyID={propertyID} />
        </Tabs.Content>
        <Tabs.Content value="plan" className="report-tab-body">
          <PlanTab propertyID={propertyID} crawled={crawled} active={tab === 'plan'} />
        </Tabs.Content>
        <Tabs.Content value="chat" className="report-tab-body" forceMount hidden={tab !== 'chat'}>
          <ChatTab propertyID={propertyID} />
        </Tabs.Content>
      </Tabs.Root>
    </Card>
  );
}
