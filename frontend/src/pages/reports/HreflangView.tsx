// The hreflang report: the clusters of pages that alternate-language links
// join, and the findings across them (languages that collide on one address,
// links not answered by a link back, targets that failed or were never
// crawled).
import { useExportFileName } from '../../layout/propertyContext';
import { useCallback, useMemo, useState } from 'react';
import { Languages } from 'lucide-react';
import { GetHreflangReport } from '../../bridge/api';
import { OpenInBrowser } from '../../components/OpenInBrowser';
import type { HreflangCluster, HreflangIssue } from '../../bridge/types';
import { Badge, type Tone } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { ExportButton } from '../../components/ExportButton';
import { csvText } from '../../components/exportFile';
import { useReport } from '../../components/useReport';
import { SaveVerificationsCSV } from '../../bridge/exports';

export const issueTypeLabels: Record<string, string> = {
  conflicting_lang: 'Conflicting languages',
  missing_return: 'Missing return link',
  uncrawlable_target: 'Broken target',
};

type IssueFilter = 'all' | 'conflicting_lang' | 'missing_return' | 'uncrawlable_target';

const filters: { key: IssueFilter; label: string }[] = [
  { key: 'all', label: 'All issues' },
  { key: 'conflicting_lang', label: 'Conflicts' },
  { key: 'missing_return', label: 'Missing return links' },
  { key: 'uncrawlable_target', label: 'Broken targets' },
];

const severityTone = (s: string): Tone => (s === 'error' ? 'bad' : s === 'warning' ? 'warn' : 'info');

function Address({ url }: { url: string }) {
  if (!url) return <span className="dim">—</span>;
  return (
    <span className="report-url">
      <span className="report-url-text">{url}</span>
      <OpenInBrowser url={url} />
    </span>
  );
}

const issueColumns: Column<HreflangIssue>[] = [
  { key: 'severity', header: 'Severity', width: '90px',
    render: (i) => <Badge tone={severityTone(i.severity)}>{i.severity}</Badge> },
  { key: 'type', header: 'Type', width: '170px', value: (i) => issueTypeLabels[i.type] ?? i.type },
  { key: 'source_url', header: 'Source', render: (i) => <Address url={i.source_url} /> },
  { key: 'target_url', header: 'Target', render: (i) => <Address url={i.target_url} /> },
  { key: 'lang', header: 'Language', width: '90px' },
  { key: 'message', header: 'Message' },
];

// The issues shown (those of the chosen type) in the table's columns.
export function hreflangIssuesCSV(issues: HreflangIssue[]): string {
  return csvText(
    ['Severity', 'Type', 'Source', 'Target', 'Language', 'Message'],
    issues.map((i) => [i.severity, issueTypeLabels[i.type] ?? i.type, i.source_url, i.target_url, i.lang, i.message]),
  );
}

const clusterColumns: Column<HreflangCluster>[] = [
  { key: 'size', header: 'Pages', width: '70px', align: 'right', value: (c) => c.urls.length },
  { key: 'langs', header: 'Languages', width: '220px', value: (c) => c.langs.join(' '),
    render: (c) =>
      c.langs.length ? (
        <span className="report-langs">
          {c.langs.map((l) => (
            <Badge key={l} tone="info">{l}</Badge>
          ))}
        </span>
      ) : (
        <span className="dim">none crawled</span>
      ) },
  { key: 'urls', header: 'Addresses', sortable: false, value: (c) => c.urls.join(' '),
    render: (c) => (
      <ul className="report-url-list">
        {c.urls.map((u) => (
          <li key={u}>
            <Address url={u} />
          </li>
        ))}
      </ul>
    ) },
];

export function HreflangView({ propertyID }: { propertyID: number }) {
  const fileName = useExportFileName(propertyID);
  const fetch = useCallback(() => GetHreflangReport(propertyID), [propertyID]);
  const { data: report, error, refresh, placeholder } = useReport(fetch, 'hreflang report', 'Could not load the hreflang report');
  const [filter, setFilter] = useState<IssueFilter>('all');

  const counts = useMemo(() => {
    const c: Record<IssueFilter, number> = { all: 0, conflicting_lang: 0, missing_return: 0, uncrawlable_target: 0 };
    for (const i of report?.issues ?? []) {
      c.all++;
      if (i.type in c) c[i.type as IssueFilter]++;
    }
    return c;
  }, [report]);
  const shownIssues = useMemo(
    () => (report?.issues ?? []).filter((i) => filter === 'all' || i.type === filter),
    [report, filter],
  );

  if (placeholder) return placeholder;
  if (!report) return null;

  if (report.clusters.length === 0 && report.issues.length === 0)
    return (
      <EmptyState icon={Languages} title="No hreflang annotations found" action={refresh} dashed>
        None of the crawled pages declares alternate-language versions. Pages with link rel="alternate" hreflang
        elements show up here after a crawl.
      </EmptyState>
    );

  const errors = report.issues.filter((i) => i.severity === 'error').length;
  const warnings = report.issues.filter((i) => i.severity === 'warning').length;
  const pagesInClusters = report.clusters.reduce((n, c) => n + c.urls.length, 0);

  return (
    <div className="stack">
      {error && <ErrorText>{error}</ErrorText>}
      <StatGrid>
        <StatCard label="Clusters" value={report.clusters.length} hint={`${pagesInClusters} addresses`} />
        <StatCard label="Errors" value={errors} tone={errors ? 'bad' : 'good'} />
        <StatCard label="Warnings" value={warnings} tone={warnings ? 'warn' : 'good'} />
        <StatCard label="Missing return links" value={counts.missing_return} />
        <StatCard label="Broken targets" value={counts.uncrawlable_target} />
        <StatCard label="Conflicts" value={counts.conflicting_lang} />
      </StatGrid>

      <Card
        title="Issues"
        actions={
          <>
            {shownIssues.length > 0 && (
              <ExportButton
                label="Export CSV"
                run={() => SaveVerificationsCSV(fileName('hreflang-issues', 'csv'), hreflangIssuesCSV(shownIssues))}
              />
            )}
            {refresh}
          </>
        }
      >
        <div className="report-filters" role="group" aria-label="Issue type">
          {filters.map((f) => (
            <button
              key={f.key}
              type="button"
              className={`btn btn-small ${filter === f.key ? 'btn-primary' : ''}`}
              aria-pressed={filter === f.key}
              onClick={() => setFilter(f.key)}
            >
              {f.label} ({counts[f.key]})
            </button>
          ))}
        </div>
        <DataTable
          rows={shownIssues}
          columns={issueColumns}
          rowKey={(i, n) => `${i.type}|${i.source_url}|${i.target_url}|${i.lang}|${n}`}
          filterPlaceholder="Filter issues…"
          empty={filter === 'all' ? 'No hreflang issues: every alternate link is answered.' : 'No issues of this type.'}
        />
      </Card>

      <Card title="Clusters">
        <DataTable
          rows={report.clusters}
          columns={clusterColumns}
          rowKey={(c) => c.urls.join('|')}
          filterPlaceholder="Filter clusters…"
          initialSort={{ key: 'size', dir: 'desc' }}
        />
      </Card>
    </div>
  );
}
