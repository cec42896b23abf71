// The Competitors page: the saved competitor list (typed in or taken from AI
// suggestions), their crawls with live status, the summary at a glance and
// the entity, schema and URL-template gaps against the crawled competitors.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Play, Plus, RefreshCw, Sparkles, Trash2, Users } from 'lucide-react';
import { on } from '../../bridge';
import {
  DiscoverPropertyCompetitors,
  GetCompetitorDashboardSummary,
  GetCompetitorEntityGapAnalysis,
  GetCompetitorSchemaGap,
  GetCompetitorTemplateGap,
  GetPropertyCompetitors,
  PrepareCompetitorCrawlForDomain,
  PrepareCompetitorCrawls,
  SavePropertyCompetitors,
  type CompetitorEntityGapReport,
  type CompetitorSchemaGapReport,
  type CompetitorSuggestion,
  type CompetitorTemplateGapReport,
  type CompetitorDashboardSummary,
  type DiscoverCompetitorsResult,
  type PropertyCompetitor,
} from '../../bridge/competitors';
import { SaveCompetitorReportExport } from '../../bridge/exports';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ExportButton } from '../../components/ExportButton';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { useNewest } from '../../components/useNewest';
import { useProperty } from '../../layout/propertyContext';
import { crawlStatusView, gapColumns, gapTone, normalizeDomain, statusLabel } from './competitors';
import { typeLabel } from '../entities/entities';
import { CompetitorTabs } from './CompetitorTabs';
import './competitors.css';

interface Reports {
  summary: CompetitorDashboardSummary | null;
  entities: CompetitorEntityGapReport | null;
  schema: CompetitorSchemaGapReport | null;
  templates: CompetitorTemplateGapReport | null;
}

function CrawlState({ c }: { c: PropertyCompetitor }) {
  const v = crawlStatusView(c);
  return (
    <span className="competitor-state">
      <Badge tone={v.tone}>{v.label}</Badge>
      {c.last_crawl_error && <span className="competitor-error">{c.last_crawl_error}</span>}
    </span>
  );
}

function Suggestions({ result, saved, onAccept, onClose }: {
  result: DiscoverCompetitorsResult;
  saved: Set<string>;
  onAccept: (picked: CompetitorSuggestion[]) => void;
  onClose: () => void;
}) {
  const fresh = result.suggestions.filter((s) => !saved.has(normalizeDomain(s.domain)));
  const [picked, setPicked] = useState<Set<string>>(() => new Set(fresh.map((s) => s.domain)));
  const toggle = (d: string) =>
    setPicked((p) => {
      const n = new Set(p);
      if (n.has(d)) n.delete(d);
      else n.add(d);
      return n;
    });
  return (
    <Card
      title="AI suggestions"
      actions={
        <>
          <button type="button" className="btn btn-small" onClick={onClose}>
            Dismiss
          </button>
          <button
            type="button"
            className="btn btn-small btn-primary"
            disabled={picked.size === 0}
            onClick={() => onAccept(fresh.filter((s) => picked.has(s.domain)))}
          >
            <Plus size={14} aria-hidden /> Add selected ({picked.size})
          </button>
        </>
      }
    >
      {result.property_summary && <p className="competitor-summary-text">{result.property_summary}</p>}
      {fresh.length === 0 ? (
        <p className="dim">Every suggested site is already in your list.</p>
      ) : (
        <ul className="suggestion-list">
          {fresh.map((s) => (
            <li key={s.domain}>
              <label>
                <input type="checkbox" checked={picked.has(s.domain)} onChange={() => toggle(s.domain)} />
                <span className="suggestion-main">
                  <strong>{s.name || s.domain}</strong> <span className="dim">{s.domain}</span>
                  {s.content_type && <Badge tone="info">{s.content_type}</Badge>}
                </span>
              </label>
              <div className="suggestion-reason">{s.reason}</div>
              {s.overlap && <div className="dim">Overlap: {s.overlap}</div>}
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

export default function Competitors() {
  const property = useProperty();
  const id = property?.id ?? 0;
  const [list, setList] = useState<PropertyCompetitor[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [domain, setDomain] = useState('');
  const [name, setName] = useState('');
  const [confirmRemove, setConfirmRemove] = useState<string | null>(null);
  const [discovering, setDiscovering] = useState(false);
  const [discovered, setDiscovered] = useState<DiscoverCompetitorsResult | null>(null);
  const [reports, setReports] = useState<Reports>({ summary: null, entities: null, schema: null, templates: null });
  const [reportsError, setReportsError] = useState<string | null>(null);
  const [reportsLoading, setReportsLoading] = useState(true);
  const [refreshKey, setRefreshKey] = useState(0);

  const listTicket = useNewest();
  const reportsTicket = useNewest();

  const loadList = useCallback(async () => {
    if (!id) return;
    const newest = listTicket();
    try {
      const rows = await GetPropertyCompetitors(id);
      if (!newest()) return;
      setList(rows);
      setListError(null);
    } catch (e) {
      if (newest()) setListError(errorMessage(e, 'Could not load the competitor list'));
    }
  }, [id, listTicket]);

  const loadReports = useCallback(async () => {
    if (!id) return;
    const newest = reportsTicket();
    setReportsLoading(true);
    try {
      const [summary, entities, schema, templates] = await Promise.all([
        GetCompetitorDashboardSummary(id),
        GetCompetitorEntityGapAnalysis(id),
        GetCompetitorSchemaGap(id),
        GetCompetitorTemplateGap(id),
      ]);
      if (!newest()) return;
      setReports({ summary, entities, schema, templates });
      setReportsError(null);
    } catch (e) {
      if (newest()) setReportsError(errorMessage(e, 'Could not compute the gap reports'));
    } finally {
      if (newest()) setReportsLoading(false);
    }
  }, [id, reportsTicket]);

  useEffect(() => {
    void loadList();
    void loadReports();
  }, [loadList, loadReports]);

  // A competitor's crawl ended: its state and the reports change. A crawl
  // starting may be the next competitor of the queue.
  useEffect(() => {
    const offDone = on('competitors:crawl_complete', () => {
      void loadList();
      void loadReports();
      setRefreshKey((k) => k + 1);
    });
    const offStart = on('crawl:start', () => void loadList());
    return () => {
      offDone();
      offStart();
    };
  }, [loadList, loadReports]);

  const save = async (next: PropertyCompetitor[]) => {
    setBusy(true);
    setActionError(null);
    try {
      await SavePropertyCompetitors(id, next);
    } catch (e) {
      setActionError(errorMessage(e, 'Could not save the competitor list'));
    } finally {
      await loadList();
      void loadReports();
      setBusy(false);
    }
  };

  const saved = useMemo(() => new Set((list ?? []).map((c) => c.domain)), [list]);
  const typed = normalizeDomain(domain);
  const duplicate = typed !== '' && saved.has(typed);

  const add = async () => {
    if (!typed || duplicate) return;
    const entry: PropertyCompetitor = { domain: typed, source: 'manual', selected: true };
    if (name.trim()) entry.name = name.trim();
    await save([...(list ?? []), entry]);
    setDomain('');
    setName('');
  };

  const remove = async (d: string) => {
    setConfirmRemove(null);
    await save((list ?? []).filter((c) => c.domain !== d));
  };

  const accept = async (picked: CompetitorSuggestion[]) => {
    const added = picked.map<PropertyCompetitor>((s) => ({
      domain: s.domain,
      name: s.name,
      reason: s.reason,
      source: 'gemini',
      selected: true,
    }));
    setDiscovered(null);
    await save([...(list ?? []), ...added]);
  };

  const discover = async () => {
    setDiscovering(true);
    setActionError(null);
    try {
      setDiscovered(await DiscoverPropertyCompetitors(id));
    } catch (e) {
      setActionError(errorMessage(e, 'Could not get AI suggestions'));
    } finally {
      setDiscovering(false);
    }
  };

  const crawl = async (d?: string) => {
    setBusy(true);
    setActionError(null);
    try {
      if (d) await PrepareCompetitorCrawlForDomain(id, d);
      else {
        const statuses = await PrepareCompetitorCrawls(id);
        const failed = statuses.filter((s) => s.status === 'error');
        if (failed.length > 0)
          setActionError(failed.map((s) => `${s.domain || 'Entry'}: ${s.message ?? 'error'}`).join('; '));
      }
    } catch (e) {
      setActionError(errorMessage(e, 'Could not start the crawl'));
    } finally {
      await loadList();
      setBusy(false);
    }
  };

  if (!property) return <ErrorText>Could not read this property.</ErrorText>;

  const columns: Column<PropertyCompetitor>[] = [
    {
      key: 'domain',
      header: 'Competitor',
      render: (c) => (
        <div className="competitor-name">
          <strong>{c.name || c.domain}</strong>
          {c.name && <span className="dim">{c.domain}</span>}
          {c.reason && <span className="competitor-reason">{c.reason}</span>}
        </div>
      ),
    },
    {
      key: 'source',
      header: 'Source',
      render: (c) => <Badge tone={c.source === 'gemini' ? 'info' : 'neutral'}>{c.source === 'gemini' ? 'AI' : 'Manual'}</Badge>,
    },
    { key: 'crawl_status', header: 'Crawl', value: (c) => statusLabel(c), render: (c) => <CrawlState c={c} /> },
    {
      key: 'actions',
      header: '',
      sortable: false,
      align: 'right',
      value: () => '',
      render: (c) => (
        <span className="row-actions">
          <button type="button" className="btn btn-small" disabled={busy} onClick={() => void crawl(c.domain)}>
            <Play size={14} aria-hidden /> Crawl
          </button>
          {confirmRemove === c.domain ? (
            <button type="button" className="btn btn-small btn-danger" onClick={() => void remove(c.domain)}>
              Remove with its crawl data
            </button>
          ) : (
            <button type="button" className="btn btn-small" aria-label={`Remove ${c.domain}`} onClick={() => setConfirmRemove(c.domain)}>
              <Trash2 size={14} aria-hidden />
            </button>
          )}
        </span>
      ),
    },
  ];

  const { summary, entities, schema, templates } = reports;
  const empty = list !== null && list.length === 0;

  return (
    <div className="page competitors-page">
      <PageHeader
        icon={Users}
        title="Competitors"
        description="Sites that compete with this one, crawled like your own and compared by entities, schema types and URL templates."
        actions={
          <>
            <button type="button" className="btn" disabled={discovering} onClick={() => void discover()}>
              <Sparkles size={14} aria-hidden className={discovering ? 'spin' : ''} />{' '}
              {discovering ? 'Asking the AI…' : 'Suggest with AI'}
            </button>
            <button type="button" className="btn btn-primary" disabled={busy || empty || list === null} onClick={() => void crawl()}>
              <Play size={14} aria-hidden /> Crawl all
            </button>
            <ExportButton label="Export report" disabled={!summary?.crawled_count} run={() => SaveCompetitorReportExport(id)} />
          </>
        }
      />
      {actionError && <ErrorText>{actionError}</ErrorText>}

      {summary && (
        <StatGrid>
          <StatCard label="Saved competitors" value={summary.saved_count} />
          <StatCard label="Crawled" value={summary.crawled_count} tone={summary.failed_count ? 'bad' : undefined}
            hint={summary.failed_count ? `${summary.failed_count.toLocaleString()} failed: no page could be crawled` : summary.ready ? undefined : 'crawl them to compare'} />
          <StatCard label="Trailing entities" value={summary.trailing_entities} tone={summary.trailing_entities > 0 ? 'warn' : undefined} />
          <StatCard label="Template gaps" value={summary.template_gaps} tone={summary.template_gaps > 0 ? 'warn' : undefined} />
          <StatCard label="Schema gaps" value={summary.schema_gaps} tone={summary.schema_gaps > 0 ? 'warn' : undefined} />
        </StatGrid>
      )}
      {summary?.summary_line && <p className="competitor-summary-line">{summary.summary_line}</p>}

      {discovered && (
        <Suggestions result={discovered} saved={saved} onAccept={(p) => void accept(p)} onClose={() => setDiscovered(null)} />
      )}

      <Card title="Competitor list">
        <form
          className="competitor-add"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <input
            aria-label="Competitor domain"
            placeholder="competitor.com or https://competitor.com/"
            value={domain}
            onChange={(e) => setDomain(e.target.value)}
          />
          <input aria-label="Display name" placeholder="Name (optional)" value={name} onChange={(e) => setName(e.target.value)} />
          <button type="submit" className="btn btn-primary" disabled={busy || !typed || duplicate}>
            <Plus size={14} aria-hidden /> Add competitor
          </button>
          {duplicate && <span className="dim">{typed} is already in the list</span>}
        </form>
        {listError ? (
          <ErrorText>{listError}</ErrorText>
        ) : list === null ? (
          <Skeleton lines={3} />
        ) : empty ? (
          <EmptyState icon={Users} title="No competitors yet">
            Add a competitor&apos;s domain above, or let the AI suggest sites that compete with this one.
          </EmptyState>
        ) : (
          <DataTable rows={list} columns={columns} rowKey={(c) => c.domain} filterPlaceholder="Filter competitors…" />
        )}
      </Card>

      <GapReports
        loading={reportsLoading}
        error={reportsError}
        entities={entities}
        schema={schema}
        templates={templates}
        refresh={() => void loadReports()}
      />

      <CompetitorTabs propertyID={id} crawled={summary?.crawled_count ?? 0} refreshKey={refreshKey} />
    </div>
  );
}

export function GapReports({ loading, error, entities, schema, templates, refresh }: {
  loading: boolean;
  error: string | null;
  entities: CompetitorEntityGapReport | null;
  schema: CompetitorSchemaGapReport | null;
  templates: CompetitorTemplateGapReport | null;
  refresh: () => void;
}) {
  // The competitors compared: crawled, with pages stored. One whose crawl
  // stored nothing (it failed, or has not got far) adds nothing to compare.
  const domains = useMemo(
    () =>
      (entities?.competitors ?? [])
        .filter((c) => c.crawl_property_id && c.total_pages > 0)
        .map((c) => ({ domain: c.domain, label: c.name || c.domain })),
    [entities],
  );
  const refreshButton = (
    <button type="button" className="btn btn-small" onClick={refresh} disabled={loading}>
      <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
    </button>
  );
  if (error && !entities) return <Card title="Gaps" actions={refreshButton}><ErrorText>{error}</ErrorText></Card>;
  if (!entities || !schema || !templates) return <Card title="Gaps"><Skeleton lines={6} /></Card>;
  // Without a competitor to set them against, the rows would only restate
  // your own counts as leads.
  const noneCrawled = domains.length === 0;
  const waiting = (
    <EmptyState icon={Users} title="Nothing to compare yet">
      Crawl your competitors to see where they cover more than you.
    </EmptyState>
  );
  const legend = (
    <span className="gap-legend">
      {(['missing', 'trailing', 'tied', 'leading'] as const).map((s) => (
        <Badge key={s} tone={gapTone(s)}>{s}</Badge>
      ))}
    </span>
  );
  return (
    <>
      <Card title={`Entity gaps (${entities.rows.length})`} actions={<>{legend}{refreshButton}</>}>
        <p className="dim gap-caption">
          Your site: {entities.your_pages_with_entities} of {entities.your_total_pages} pages read for entities
          {entities.competitors.map((c) => (
            <span key={c.domain}>
              {' · '}
              {c.name || c.domain}:{' '}
              {!c.crawl_property_id
                ? 'not crawled'
                : c.total_pages === 0
                  ? 'no page crawled'
                  : `${c.pages_with_entities} of ${c.total_pages} pages read, ${c.entity_count} entities`}
            </span>
          ))}
        </p>
        {noneCrawled ? (
          waiting
        ) : (
          <DataTable
            rows={entities.rows}
            columns={gapColumns<CompetitorEntityGapReport['rows'][number]>(domains, {
              key: 'entity_name',
              header: 'Entity',
              extra: [{ key: 'category', header: 'Type', value: (r) => typeLabel(r.category) }],
            })}
            rowKey={(r) => r.entity_key ?? r.entity_name}
            filterPlaceholder="Filter entities…"
            empty={<p className="dim">No page of any site has entities yet.</p>}
          />
        )}
      </Card>
      <Card title={`Schema type gaps (${schema.rows.length})`}>
        <StatGrid>
          <StatCard label="Your JSON-LD coverage" value={`${schema.your_jsonld_coverage_pct.toFixed(1)}%`} />
          <StatCard
            label="Best competitor coverage"
            value={`${schema.best_jsonld_coverage_pct.toFixed(1)}%`}
            tone={schema.best_jsonld_coverage_pct > schema.your_jsonld_coverage_pct ? 'warn' : undefined}
          />
        </StatGrid>
        {noneCrawled ? (
          waiting
        ) : (
          <DataTable
            rows={schema.rows}
            columns={gapColumns(domains, { key: 'schema_type', header: 'Schema type', best: true })}
            rowKey={(r) => r.schema_type}
            filterPlaceholder="Filter types…"
            empty={<p className="dim">No page of any site declares a schema.org type.</p>}
          />
        )}
      </Card>
      <Card title={`URL template gaps (${templates.rows.length})`}>
        {noneCrawled ? (
          waiting
        ) : (
          <DataTable
            rows={templates.rows}
            columns={gapColumns(domains, { key: 'pattern', header: 'Template', best: true, examples: true })}
            rowKey={(r) => r.pattern}
            filterPlaceholder="Filter templates…"
            empty={<p className="dim">No stored pages to group into templates.</p>}
          />
        )}
      </Card>
    </>
  );
}
