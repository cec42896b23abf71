// URL templates: the crawled addresses grouped by the page template that made
// them (/blog/:slug, /products/:id), with how many pages each template holds,
// how many findings its pages carry and example pages that open in the page
// viewer.
import { useCallback, useMemo } from 'react';
import { LayoutTemplate } from 'lucide-react';
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { GetUrlTemplatesForProperty } from '../../bridge/api';
import type { UrlTemplate } from '../../bridge/types';
import { Badge } from '../../components/Badge';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { DataTable, type Column } from '../../components/DataTable';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { PageLink } from '../../components/PageLink';
import { useReport } from '../../components/useReport';
import { useProperty } from '../../layout/propertyContext';
import { TemplateTraffic } from './TemplateTraffic';
import './templates.css';

// Templates drawn in the chart, largest first.
const CHART_TEMPLATES = 12;

const placeholderHelp: Record<string, string> = {
  ':id': 'numbers or hexadecimal ids',
  ':date': 'dates written YYYY-MM-DD',
  ':slug': 'words',
};

// The pattern with its placeholders marked, segment by segment.
export function Pattern({ pattern }: { pattern: string }) {
  const segments = pattern.split('/').slice(1);
  return (
    <code className="template-pattern">
      {segments.map((s, i) => (
        <span key={i}>
          /
          {s in placeholderHelp ? (
            <span className="template-placeholder" title={`Varies: ${placeholderHelp[s]}`}>{s}</span>
          ) : (
            s
          )}
        </span>
      ))}
    </code>
  );
}

export const issuesPerPage = (t: UrlTemplate) => (t.page_count ? t.total_issues / t.page_count : 0);

export function TemplatesView({ propertyID }: { propertyID: number }) {
  const fetch = useCallback(() => GetUrlTemplatesForProperty(propertyID), [propertyID]);
  const { data: templates, error, refresh, placeholder } = useReport(
    fetch,
    'URL templates',
    'Could not load the URL templates',
  );

  const columns = useMemo<Column<UrlTemplate>[]>(
    () => [
      { key: 'pattern', header: 'Template', render: (t) => <Pattern pattern={t.pattern} /> },
      { key: 'page_count', header: 'Pages', width: '80px', align: 'right' },
      { key: 'total_issues', header: 'Findings', width: '90px', align: 'right',
        render: (t) => (t.total_issues ? <Badge tone="warn">{t.total_issues}</Badge> : <span className="dim">0</span>) },
      { key: 'per_page', header: 'Per page', width: '90px', align: 'right', value: issuesPerPage,
        render: (t) => issuesPerPage(t).toFixed(1) },
      { key: 'example_urls', header: 'Example pages', sortable: false, value: (t) => t.example_urls.join(' '),
        render: (t) => (
          <ul className="report-url-list">
            {t.example_urls.map((u) => (
              <li key={u}>
                <PageLink propertyID={propertyID} url={u} />
              </li>
            ))}
            {t.page_count > t.example_urls.length && (
              <li className="dim">and {t.page_count - t.example_urls.length} more</li>
            )}
          </ul>
        ) },
    ],
    [propertyID],
  );

  if (placeholder) return placeholder;
  if (!templates) return null;
  if (templates.length === 0)
    return (
      <EmptyState icon={LayoutTemplate} title="No URL templates yet" action={refresh} dashed>
        Crawl the site to see its addresses grouped by template here. The home page belongs to no template.
      </EmptyState>
    );

  const pages = templates.reduce((n, t) => n + t.page_count, 0);
  const findings = templates.reduce((n, t) => n + t.total_issues, 0);
  const dynamic = templates.filter((t) => t.pattern.includes('/:')).length;
  const worst = [...templates].sort((a, b) => issuesPerPage(b) - issuesPerPage(a))[0];
  const chart = templates.slice(0, CHART_TEMPLATES).map((t) => ({ pattern: t.pattern, pages: t.page_count }));

  return (
    <div className="stack">
      {error && <ErrorText>{error}</ErrorText>}
      <StatGrid>
        <StatCard label="Templates" value={templates.length} hint={`${dynamic} with placeholders`} />
        <StatCard label="Pages in templates" value={pages} />
        <StatCard label="Findings" value={findings} tone={findings ? 'warn' : 'good'} hint="SEO and security findings of the pages" />
        <StatCard label="Most findings per page" value={issuesPerPage(worst).toFixed(1)} hint={worst.pattern} />
      </StatGrid>

      <Card title="Largest templates by pages">
        <div className="template-chart" role="img" aria-label="Pages of the largest templates">
          <ResponsiveContainer width="100%" height={Math.max(120, chart.length * 30 + 40)}>
            <BarChart data={chart} layout="vertical" margin={{ left: 8, right: 16, top: 4, bottom: 4 }}>
              <CartesianGrid strokeDasharray="3 3" horizontal={false} />
              <XAxis type="number" allowDecimals={false} fontSize={11} />
              <YAxis type="category" dataKey="pattern" width={220} fontSize={11} interval={0} />
              <Tooltip />
              <Bar dataKey="pages" name="Pages" fill="#6366f1" />
            </BarChart>
          </ResponsiveContainer>
        </div>
      </Card>

      <Card title="Templates" actions={refresh}>
        <DataTable
          rows={templates}
          columns={columns}
          rowKey={(t) => t.pattern}
          filterPlaceholder="Filter templates…"
          initialSort={{ key: 'page_count', dir: 'desc' }}
        />
      </Card>

      <TemplateTraffic propertyID={propertyID} />
    </div>
  );
}

export default function Templates() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader
        icon={LayoutTemplate}
        title="Templates"
        description="Crawled addresses grouped by URL template, with page and finding counts."
      />
      {property && <TemplatesView propertyID={property.id} />}
    </div>
  );
}
