// Internal linking: the anchor texts of the site's internal links (empty,
// generic and overused ones, and the pages behind each), the hub pages that
// most links point at, and the link opportunities between pages that share a
// topic.
import { useCallback, useMemo, useState } from 'react';
import * as Tabs from '@radix-ui/react-tabs';
import { Link2, Lightbulb, Network, Type } from 'lucide-react';
import {
  GetAnchorTextReportForProperty,
  GetHubPagesForProperty,
  GetLinkOpportunitiesForProperty,
  type AnchorTextReport,
  type AnchorTextRow,
  type HubPageRow,
  type LinkOpportunityRow,
} from '../../bridge/linking';
import { Badge, type Tone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { PageAddress } from './PageAddress';
import { anchorGroups, anchorIssueLabels, type AnchorGroup } from './anchors';
import './linking.css';

const issueTone = (t: string): Tone => (t === 'empty' ? 'bad' : t === 'generic' ? 'warn' : 'info');
const fmt = (n: number) => n.toLocaleString();

// The most hub pages and link opportunities the view lists.
const HUB_LIMIT = 50;
const OPPORTUNITY_LIMIT = 100;

type IssueFilter = 'all' | 'empty' | 'generic' | 'overused';

const groupColumns: Column<AnchorGroup>[] = [
  { key: 'text', header: 'Anchor text',
    render: (g) => (g.text ? <span className="anchor-text">“{g.text}”</span> : <span className="dim">(no text)</span>) },
  { key: 'issue', header: 'Issue', width: '110px', value: (g) => anchorIssueLabels[g.issue] ?? g.issue,
    render: (g) => <Badge tone={issueTone(g.issue)}>{anchorIssueLabels[g.issue] ?? g.issue}</Badge> },
  { key: 'total', header: 'Links', width: '80px', align: 'right', render: (g) => fmt(g.total) },
  { key: 'sources', header: 'Linking pages', width: '120px', align: 'right', render: (g) => fmt(g.sources) },
  { key: 'targets', header: 'Targets', width: '90px', align: 'right', render: (g) => fmt(g.targets) },
];

const linkColumns: Column<AnchorTextRow>[] = [
  { key: 'from_url', header: 'Linking page', render: (r) => <PageAddress url={r.from_url} resultID={r.from_result_id} /> },
  { key: 'to_url', header: 'Target', render: (r) => <PageAddress url={r.to_url} resultID={r.to_result_id} /> },
];

const hubColumns: Column<HubPageRow>[] = [
  { key: 'url', header: 'Page', value: (h) => `${h.url} ${h.title}`,
    render: (h) => <PageAddress url={h.url} resultID={h.result_id} title={h.title} /> },
  { key: 'inlinks', header: 'Inlinks', width: '80px', align: 'right', render: (h) => fmt(h.inlinks) },
  { key: 'outlinks', header: 'Outlinks', width: '90px', align: 'right', render: (h) => fmt(h.outlinks) },
  { key: 'gsc_clicks', header: 'GSC clicks', width: '100px', align: 'right', render: (h) => fmt(h.gsc_clicks) },
  { key: 'ga_sessions', header: 'GA sessions', width: '100px', align: 'right', render: (h) => fmt(h.ga_sessions) },
  { key: 'hub_score', header: 'Hub score', width: '160px', align: 'right' },
];

const opportunityColumns: Column<LinkOpportunityRow>[] = [
  { key: 'source_url', header: 'Add a link on', value: (o) => `${o.source_url} ${o.source_title ?? ''}`,
    render: (o) => <PageAddress url={o.source_url} resultID={o.source_result_id} title={o.source_title} /> },
  { key: 'target_url', header: 'Link to', value: (o) => `${o.target_url} ${o.target_title ?? ''}`,
    render: (o) => <PageAddress url={o.target_url} resultID={o.target_result_id} title={o.target_title} /> },
  { key: 'topic', header: 'Shared topic', width: '180px', render: (o) => <Badge tone="info">{o.topic}</Badge> },
  { key: 'source_clicks', header: 'Source clicks', width: '110px', align: 'right' },
  { key: 'target_clicks', header: 'Target clicks', width: '110px', align: 'right' },
];

function HubScore({ score, max }: { score: number; max: number }) {
  return (
    <span className="hub-score">
      <span className="hub-bar" aria-hidden>
        <span style={{ width: `${max > 0 ? Math.max(4, (score / max) * 100) : 0}%` }} />
      </span>
      {fmt(score)}
    </span>
  );
}

const noHeaderSort = { keys: [], sort: null, onSort: () => {} };

export function AnchorsView({ report }: { report: AnchorTextReport }) {
  const [filter, setFilter] = useState<IssueFilter>('all');
  const all = useMemo(() => anchorGroups(report), [report]);
  const groups = useMemo(() => all.filter((g) => filter === 'all' || g.issue === filter), [all, filter]);
  const counts: Record<IssueFilter, number> = {
    all: all.length,
    empty: all.filter((g) => g.issue === 'empty').length,
    generic: all.filter((g) => g.issue === 'generic').length,
    overused: all.filter((g) => g.issue === 'overused').length,
  };
  // Only the most used texts came: a header sort of those would pass for an
  // order of them all.
  const cut = report.group_count > all.length;
  const [picked, setPicked] = useState<string | null>(null);
  const selected = groups.find((g) => `${g.issue}|${g.text}` === picked) ?? null;
  const filters: { key: IssueFilter; label: string }[] = [
    { key: 'all', label: 'All flagged' },
    { key: 'empty', label: 'Empty' },
    { key: 'generic', label: 'Generic' },
    { key: 'overused', label: 'Overused' },
  ];
  return (
    <div className="stack">
      <div className="report-filters" role="group" aria-label="Anchor issue">
        {filters.map((f) => (
          <button key={f.key} type="button" className={`btn btn-small ${filter === f.key ? 'btn-primary' : ''}`}
            aria-pressed={filter === f.key} onClick={() => setFilter(f.key)}>
            {f.label} ({fmt(counts[f.key])})
          </button>
        ))}
      </div>
      {cut && (
        <p className="muted small">
          The {fmt(all.length)} most used of {fmt(report.group_count)} flagged anchor texts are listed, most links first.
        </p>
      )}
      <div className={selected ? 'anchor-split' : ''}>
        <DataTable
          sourceSort={cut ? noHeaderSort : undefined}
          initialSort={cut ? undefined : { key: 'total', dir: 'desc' }}
          rows={groups}
          columns={groupColumns}
          rowKey={(g) => `${g.issue}|${g.text}`}
          filterPlaceholder="Filter anchor texts…"
          onRowClick={(g) => setPicked(`${g.issue}|${g.text}`)}
          empty="No flagged anchors: every internal link has a descriptive text."
        />
        {selected && (
          <Card
            className="anchor-detail"
            title={selected.text ? `Pages behind “${selected.text}”` : 'Links without text'}
            actions={<button type="button" className="btn btn-small" onClick={() => setPicked(null)}>Close</button>}
          >
            <p className="muted small">
              {fmt(selected.total)} {selected.total === 1 ? 'link' : 'links'} from {fmt(selected.sources)}{' '}
              {selected.sources === 1 ? 'page' : 'pages'} to {fmt(selected.targets)} {selected.targets === 1 ? 'target' : 'targets'}
              {selected.links.length < selected.total ? `; the first ${fmt(selected.links.length)} are listed.` : '.'}
            </p>
            <DataTable rows={selected.links} columns={linkColumns} rowKey={(r, i) => `${r.from_url}|${r.to_url}|${i}`}
              filterPlaceholder="Filter links…" />
          </Card>
        )}
      </div>
    </div>
  );
}

export default function InternalLinking() {
  const property = useProperty();
  const id = property?.id ?? 0;
  const fetch = useCallback(async () => {
    const [anchors, hubs, opportunities] = await Promise.all([
      GetAnchorTextReportForProperty(id, 200),
      GetHubPagesForProperty(id, HUB_LIMIT),
      GetLinkOpportunitiesForProperty(id, OPPORTUNITY_LIMIT),
    ]);
    return { anchors, hubs, opportunities };
  }, [id]);
  const { data, error, refresh, placeholder } = useReport(fetch, 'internal linking', 'Could not load the internal linking reports');
  const [tab, setTab] = useState('anchors');

  const header = (
    <PageHeader icon={Link2} title="Internal linking" actions={data ? refresh : undefined}
      description="Anchor texts of the internal links, hub pages and pages that should link to each other." />
  );
  if (!property) return <div className="page">{header}</div>;
  if (placeholder) return <div className="page">{header}{placeholder}</div>;
  if (!data) return null;
  const { anchors, hubs, opportunities } = data;

  if (anchors.total_links === 0 && hubs.length === 0 && opportunities.length === 0)
    return (
      <div className="page">
        {header}
        <EmptyState icon={Link2} title="No internal links yet" action={refresh} dashed>
          Crawl the site to record the links between its pages. Their anchor texts, hub pages and link opportunities
          show up here.
        </EmptyState>
      </div>
    );

  const flagged = anchors.empty_count + anchors.generic_count + anchors.overused_count;
  const pct = (n: number) => (anchors.total_links > 0 ? `${Math.round((n / anchors.total_links) * 100)}% of links` : '');
  const maxScore = hubs.reduce((m, h) => Math.max(m, h.hub_score), 0);
  const hubCols = hubColumns.map((c) =>
    c.key === 'hub_score' ? { ...c, render: (h: HubPageRow) => <HubScore score={h.hub_score} max={maxScore} /> } : c,
  );

  return (
    <div className="page">
      {header}
      {error && <ErrorText>{error}</ErrorText>}
      <StatGrid>
        <StatCard label="Internal links" value={fmt(anchors.total_links)}
          hint={flagged ? `${fmt(flagged)} with an anchor issue` : 'no anchor issue'} />
        <StatCard label="Empty anchors" value={fmt(anchors.empty_count)} hint={pct(anchors.empty_count)}
          tone={anchors.empty_count ? 'bad' : 'good'} />
        <StatCard label="Generic anchors" value={fmt(anchors.generic_count)} hint={pct(anchors.generic_count)}
          tone={anchors.generic_count ? 'warn' : 'good'} />
        <StatCard label="Overused anchors" value={fmt(anchors.overused_count)}
          hint={[pct(anchors.overused_count), 'texts of up to 4 words used 8+ times, to one target or many'].filter(Boolean).join('; ')} />
        {/* Both lists are the first rows of longer ones (the client report
            asks for fewer): their figures say so. */}
        <StatCard label={hubs.length >= HUB_LIMIT ? `Top ${HUB_LIMIT} hub pages` : 'Hub pages'} value={fmt(hubs.length)}
          hint={hubs.length >= HUB_LIMIT ? 'the highest hub scores; more pages qualify' : 'pages with 2+ inlinks and a hub score of 10+'} />
        <StatCard label={opportunities.length >= OPPORTUNITY_LIMIT ? `First ${OPPORTUNITY_LIMIT} link opportunities` : 'Link opportunities'}
          value={fmt(opportunities.length)} />
      </StatGrid>
      <p className="muted small">
        Each figure counts the internal links of every crawled page, one per page, target and anchor text.
      </p>
      <Tabs.Root value={tab} onValueChange={setTab} className="report-tabs">
        <Tabs.List className="report-tab-list" aria-label="Internal linking">
          <Tabs.Trigger value="anchors" className="report-tab"><Type size={13} aria-hidden /> Anchor texts</Tabs.Trigger>
          <Tabs.Trigger value="hubs" className="report-tab"><Network size={13} aria-hidden /> Hub pages ({hubs.length >= HUB_LIMIT ? `top ${HUB_LIMIT}` : hubs.length})</Tabs.Trigger>
          <Tabs.Trigger value="opportunities" className="report-tab">
            <Lightbulb size={13} aria-hidden /> Link opportunities ({opportunities.length >= OPPORTUNITY_LIMIT ? `first ${OPPORTUNITY_LIMIT}` : opportunities.length})
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="anchors" className="report-tab-body">
          <AnchorsView report={anchors} />
        </Tabs.Content>
        <Tabs.Content value="hubs" className="report-tab-body">
          <p className="muted small">Hub score = GSC clicks + 10 × inlinks + GA sessions. Pages need at least two inlinks.</p>
          <DataTable rows={hubs} columns={hubCols} rowKey={(h) => h.url} filterPlaceholder="Filter pages…"
            initialSort={{ key: 'hub_score', dir: 'desc' }}
            empty="No hub pages: no page has two or more internal links pointing at it." />
        </Tabs.Content>
        <Tabs.Content value="opportunities" className="report-tab-body">
          <p className="muted small">Shares topic with higher-traffic page but no internal link.</p>
          <DataTable rows={opportunities} columns={opportunityColumns}
            rowKey={(o) => `${o.source_url}->${o.target_url}`} filterPlaceholder="Filter opportunities…"
            empty="No link opportunities: pages that share a topic already link to its most-clicked page." />
        </Tabs.Content>
      </Tabs.Root>
    </div>
  );
}
