// Schema & SERP: how much of the site carries structured data, which types
// it declares on how many pages (and how many of those fail validation), the
// rich results those types point to, and the pages with the most findings,
// each opening in the page viewer.
import { useCallback, useMemo } from 'react';
import { useNavigate } from 'react-router-dom';
import { Braces } from 'lucide-react';
import { GetSchemaCoverageForProperty } from '../../bridge/api';
import type { SchemaCoverageRow, SchemaPageRow } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';

export const schemaShare = (withJSONLD: number, pages: number) => (pages < 1 ? 0 : Math.floor((100 * withJSONLD) / pages));

const PAGE_LIMIT = 500;

const errorsOf = (p: SchemaPageRow) => p.errors.filter((e) => e.severity === '' || e.severity === 'error').length;

const typeColumns: Column<SchemaCoverageRow>[] = [
  { key: 'schema_type', header: 'Type', width: '200px' },
  { key: 'page_count', header: 'Pages', width: '80px', align: 'right' },
  { key: 'error_count', header: 'Pages with errors', width: '140px', align: 'right',
    render: (r) => (r.error_count ? <Badge tone="bad">{r.error_count}</Badge> : <span className="dim">0</span>) },
  { key: 'rich_results', header: 'Rich results', value: (r) => r.rich_results.join(', '),
    render: (r) => (
      <span className="report-langs">
        {r.rich_results.map((h) => (
          <Badge key={h} tone="info">{h}</Badge>
        ))}
      </span>
    ) },
  { key: 'sample_url', header: 'Example page' },
];

const pageColumns: Column<SchemaPageRow>[] = [
  { key: 'url', header: 'Page', render: (p) => (
    <span>
      <span className="report-url-text">{p.url}</span>
      {p.title && <div className="dim">{p.title}</div>}
    </span>
  ) },
  { key: 'types', header: 'Types', width: '200px', value: (p) => p.types.join(', ') },
  { key: 'errors', header: 'Errors', width: '80px', align: 'right', value: errorsOf,
    render: (p) => (errorsOf(p) ? <Badge tone="bad">{errorsOf(p)}</Badge> : <span className="dim">0</span>) },
  { key: 'warnings', header: 'Warnings', width: '90px', align: 'right', value: (p) => p.errors.length - errorsOf(p) },
  { key: 'findings', header: 'Findings', sortable: false, value: (p) => p.errors.map((e) => e.message).join(' '),
    render: (p) =>
      p.errors.length ? (
        <ul className="report-url-list">
          {p.errors.slice(0, 5).map((e, i) => (
            <li key={i}>
              <Badge tone={e.severity === 'warning' ? 'warn' : 'bad'}>{e.severity || 'error'}</Badge> {e.message}
            </li>
          ))}
          {p.errors.length > 5 && <li className="dim">and {p.errors.length - 5} more</li>}
        </ul>
      ) : (
        <span className="dim">No findings</span>
      ) },
];

export function SchemaCoverageView({ propertyID }: { propertyID: number }) {
  const navigate = useNavigate();
  const fetch = useCallback(() => GetSchemaCoverageForProperty(propertyID, PAGE_LIMIT), [propertyID]);
  const { data: report, error, refresh, placeholder } = useReport(
    fetch,
    'schema coverage',
    'Could not load the structured-data report',
  );

  const hints = useMemo(() => {
    const pages = new Map<string, number>();
    for (const p of report?.pages ?? []) for (const h of p.rich_results) pages.set(h, (pages.get(h) ?? 0) + 1);
    return [...pages.entries()].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
  }, [report]);

  if (placeholder) return placeholder;
  if (!report) return null;
  if (report.total_with_jsonld === 0)
    return (
      <EmptyState icon={Braces} title="No structured data found" action={refresh} dashed>
        {report.total_pages
          ? `None of the ${report.total_pages} crawled pages declares a schema.org type in JSON-LD.`
          : 'Crawl the site to see its structured data here.'}
      </EmptyState>
    );

  const failing = report.pages.filter((p) => errorsOf(p) > 0).length;
  // Whole percent with the remainder dropped, as the client report writes it.
  const share = schemaShare(report.total_with_jsonld, report.total_pages);
  return (
    <div className="stack">
      {error && <ErrorText>{error}</ErrorText>}
      <StatGrid>
        <StatCard label="Pages with JSON-LD" value={report.total_with_jsonld} hint={`${share}% of ${report.total_pages.toLocaleString()} pages`} />
        <StatCard label="Schema types" value={report.rows.length} />
        <StatCard label="Pages with errors" value={failing} tone={failing ? 'bad' : 'good'} />
        <StatCard label="Rich-result kinds" value={hints.length} />
      </StatGrid>

      <Card title="Coverage by type" actions={refresh}>
        <DataTable rows={report.rows} columns={typeColumns} rowKey={(r) => r.schema_type} filterPlaceholder="Filter types…" />
      </Card>

      <Card title="Rich-result hints">
        <ul className="report-url-list">
          {hints.map(([h, n]) => (
            <li key={h}>
              <Badge tone="info">{h}</Badge> <span className="dim">{n} pages</span>
            </li>
          ))}
        </ul>
      </Card>

      <Card title="Pages">
        <DataTable
          rows={report.pages}
          columns={pageColumns}
          rowKey={(p) => p.result_id || p.url}
          filterPlaceholder="Filter pages…"
          onRowClick={(p) => p.result_id && navigate(`../page/${encodeURIComponent(p.result_id)}`, { relative: 'path' })}
          empty="No page declares a schema type."
        />
      </Card>
    </div>
  );
}

export default function SchemaCoverage() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader
        icon={Braces}
        title="Schema & SERP"
        description="Structured-data coverage, validation findings and rich-result eligibility."
      />
      {property && <SchemaCoverageView propertyID={property.id} />}
    </div>
  );
}
