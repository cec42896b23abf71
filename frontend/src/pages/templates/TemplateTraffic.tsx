// Each URL template's traffic and performance: Analytics sessions and views,
// Search Console clicks and impressions of its pages over the last 28 days,
// session-weighted bounce rate and duration, mobile Core Web Vitals of its
// pages with PageSpeed data, the change of its findings since the latest
// snapshot, and its JSON-LD coverage.
import { ExportButton } from '../../components/ExportButton';
import { ExportAnalyticsSectionCSV } from '../../bridge/exports';
import { useCallback, useMemo } from 'react';
import { GetTemplateAnalyticsForProperty, type TemplateAnalyticsRow } from '../../bridge/analytics';
import { Card } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { useReport } from '../../components/useReport';
import { fmtDuration, fmtMs, rate } from '../analytics/analyticsView';
import { fmtInt, fmtPct } from '../searchconsole/scView';
import { Pattern } from './Templates';
import '../analytics/analytics.css';

const dash = <span className="dim">—</span>;

export function TemplateTraffic({ propertyID }: { propertyID: number }) {
  // Blank dates: the last 28 days up to today.
  const fetch = useCallback(() => GetTemplateAnalyticsForProperty(propertyID, '', ''), [propertyID]);
  const { data, refresh, placeholder } = useReport(fetch, 'template analytics', 'Could not load the template traffic');
  const snapshot = data?.find((r) => r.snapshot_label)?.snapshot_label;

  const columns = useMemo<Column<TemplateAnalyticsRow>[]>(
    () => [
      { key: 'pattern', header: 'Template', render: (t) => <span style={{ whiteSpace: 'nowrap' }}><Pattern pattern={t.pattern} /></span> },
      { key: 'page_count', header: 'Pages', align: 'right' },
      { key: 'total_sessions', header: 'Sessions', align: 'right', render: (t) => fmtInt(t.total_sessions) },
      { key: 'total_page_views', header: 'Views', align: 'right', render: (t) => fmtInt(t.total_page_views) },
      { key: 'total_clicks', header: 'Clicks', align: 'right', render: (t) => fmtInt(t.total_clicks) },
      { key: 'total_impressions', header: 'Impressions', align: 'right', render: (t) => fmtInt(t.total_impressions) },
      { key: 'avg_bounce_rate', header: 'Bounce rate', align: 'right',
        render: (t) => (t.total_sessions ? fmtPct(t.avg_bounce_rate) : dash) },
      { key: 'avg_session_duration_sec', header: 'Avg. session', align: 'right',
        render: (t) => (t.total_sessions ? fmtDuration(t.avg_session_duration_sec) : dash) },
      { key: 'median_lcp_ms', header: 'Median LCP', align: 'right', value: (t) => t.median_lcp_ms ?? null,
        render: (t) => (t.median_lcp_ms ? (
          <span className={`rating-${rate('lcp', t.median_lcp_ms)}`} title={`worst ${fmtMs(t.worst_lcp_ms ?? 0)}, ${t.pages_with_cwv_data} pages with field data`}>
            {fmtMs(t.median_lcp_ms)}
          </span>
        ) : dash) },
      { key: 'cwv_pass_pct', header: 'CWV pass', align: 'right', value: (t) => (t.pages_with_cwv_data ? t.cwv_pass_pct ?? 0 : null),
        render: (t) => (t.pages_with_cwv_data ? `${Math.round(t.cwv_pass_pct ?? 0)}%` : dash) },
      { key: 'issues_delta', header: 'Findings Δ', align: 'right', value: (t) => t.issues_delta ?? 0,
        render: (t) => {
          const d = t.issues_delta ?? 0;
          if (!t.snapshot_label) return dash;
          return <span className={d > 0 ? 'rating-bad' : d < 0 ? 'rating-good' : 'dim'}>{d > 0 ? `+${d}` : d}</span>;
        } },
      { key: 'schema_coverage_pct', header: 'JSON-LD', align: 'right', value: (t) => t.schema_coverage_pct ?? 0,
        render: (t) => (t.pages_with_jsonld ? `${Math.round(t.schema_coverage_pct ?? 0)}%` : dash) },
      { key: 'top_schema_types', header: 'Top types', sortable: false, value: (t) => (t.top_schema_types ?? []).join(', '),
        render: (t) => ((t.top_schema_types ?? []).length ? (t.top_schema_types ?? []).join(', ') : dash) },
    ],
    [],
  );

  return (
    <Card
      title="Traffic and performance by template"
      actions={
        <>
          <ExportButton label="Export CSV" run={() => ExportAnalyticsSectionCSV(propertyID, 'templates', '', '')} />
          {refresh}
        </>
      }
    >
      {placeholder ?? (
        <>
          <p className="muted">
            Last 28 days.{snapshot ? ` Findings Δ compares with the snapshot “${snapshot}”.` : ''}
          </p>
          <DataTable rows={data ?? []} columns={columns} rowKey={(t) => t.pattern} filterPlaceholder="Filter templates…"
            initialSort={{ key: 'total_sessions', dir: 'desc' }} empty="No templates yet." />
        </>
      )}
    </Card>
  );
}
