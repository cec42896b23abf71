// The property's first view after a crawl: figures at a glance, the status,
// severity, category and redirect breakdowns, the pages to fix first, the
// change alerts and the five pages losing the most Search Console clicks. While a crawl runs the page has
// its own crawl bar and reloads its figures every 8 seconds; when the crawl
// ends it reloads the figures, the alerts and the decaying pages.
import { categoryLabel } from '../../components/findings';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router-dom';
import { LayoutDashboard } from 'lucide-react';
import { on } from '../../bridge';
import type { Property } from '../../bridge/types';
import {
  GetChangeAlertsForProperty,
  GetPropertyDashboardMetrics,
  type ChangeAlertsReport,
  type DashboardMetrics,
} from '../../bridge/monitoring';
import { Card, StatCard, StatGrid } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { ExportButton } from '../../components/ExportButton';
import { ExportAnalyticsSectionCSV, ExportClientReport, ExportDashboardSummary } from '../../bridge/exports';
import { ListHighImpactResultsForProperty } from '../../bridge/api';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { DataFreshness } from '../../components/DataFreshness';
import { CrawlBar } from '../../layout/CrawlBar';
import { isForProperty } from '../../layout/crawlBar';
import { useProperty } from '../../layout/propertyContext';
import { ChangeAlertList } from '../monitoring/ChangeAlerts';
import { ContentDecayList, NoSearchConsole, hasSearchConsole } from '../monitoring/ContentDecay';
import { formatAverage, formatCount, plural } from '../monitoring/format';
import { BreakdownChart, colors, type Slice } from './charts';
import { PriorityFixList } from './PriorityFixes';
import './dashboard.css';

export const RELOAD_WHILE_CRAWLING_MS = 8000;

type Tone = 'good' | 'warn' | 'bad';
export const scoreTone = (score: number): Tone => (score >= 90 ? 'good' : score >= 70 ? 'warn' : 'bad');
export const gradeTone = (grade: string): Tone | undefined =>
  grade === '' ? undefined : grade.startsWith('A') ? 'good' : grade === 'B' || grade === 'C' ? 'warn' : 'bad';

export function statusSlices(m: DashboardMetrics): Slice[] {
  return [
    { name: '200', value: m.status_200_count, color: colors.good },
    { name: '3xx', value: m.status_3xx_count, color: colors.info },
    { name: '4xx', value: m.status_4xx_count, color: colors.warn },
    { name: '5xx', value: m.status_5xx_count, color: colors.bad },
    { name: 'No status', value: m.status_unknown_count, color: colors.muted },
  ];
}

export function severitySlices(m: DashboardMetrics): Slice[] {
  const s = m.issue_count_by_severity;
  return [
    { name: 'Errors', value: s.error ?? 0, color: colors.bad },
    { name: 'Warnings', value: s.warning ?? 0, color: colors.warn },
    { name: 'Suggestions', value: s.info ?? 0, color: colors.info },
  ];
}

// The categories with the most issues, most first, ties by name.
export function categorySlices(m: DashboardMetrics, top = 12): Slice[] {
  return Object.entries(m.issue_count_by_category)
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .slice(0, top)
    .map(([name, value]) => ({ name: categoryLabel(name), value, color: colors.primary }));
}

export function redirectSlices(m: DashboardMetrics): Slice[] {
  return [
    { name: 'None', value: m.redirect_0_count, color: colors.good },
    { name: '1', value: m.redirect_1_count, color: colors.info },
    { name: '2', value: m.redirect_2_count, color: colors.warn },
    { name: '3+', value: m.redirect_3plus_count, color: colors.bad },
  ];
}

function MetricCards({ m }: { m: DashboardMetrics }) {
  const non200 = m.non_200_count;
  return (
    <StatGrid>
      <StatCard label="Pages crawled" value={formatCount(m.total_results)} hint={`${formatCount(m.status_200_count)} with status 200`} />
      <StatCard label="SEO score" value={m.improvement_opportunity_score} tone={scoreTone(m.improvement_opportunity_score)} hint="out of 100" />
      <StatCard
        label="Accessibility score"
        value={m.accessibility_usability_available ? m.accessibility_usability_score : '—'}
        tone={m.accessibility_usability_available ? scoreTone(m.accessibility_usability_score) : undefined}
        hint={m.accessibility_usability_available ? plural(m.pages_with_accessibility_usability_issues, 'page') + ' with findings' : 'No page was scanned'}
      />
      <StatCard label="Security grade" value={m.average_security_grade || '—'} tone={gradeTone(m.average_security_grade)} hint={`${formatCount(m.pages_with_security_issues)} pages with findings`} />
      <StatCard label="Pages with errors" value={formatCount(m.pages_with_issues)} tone={m.pages_with_issues ? 'bad' : 'good'} />
      <StatCard label="Pages with warnings" value={formatCount(m.pages_with_warnings)} tone={m.pages_with_warnings ? 'warn' : 'good'} hint={`${formatCount(m.pages_with_suggestions)} with suggestions`} />
      <StatCard label="Non-200 pages" value={formatCount(non200)} tone={non200 ? 'warn' : 'good'} hint={`${formatCount(m.status_4xx_count)} 4xx · ${formatCount(m.status_5xx_count)} 5xx`} />
      <StatCard label="Words" value={formatCount(m.total_words)} hint={`${formatAverage(m.avg_words_per_page)} per page`} />
      {/* A page that answered in under 1 ms is stored without a time and is
          not in the average, which the label says. */}
      <StatCard label="Avg response (pages of 1 ms or more)" value={`${formatAverage(m.avg_response_time_ms)} ms`}
        hint={`slowest ${formatCount(m.max_response_time_ms)} ms; pages under 1 ms count as untimed`} />
      <StatCard label="Duplicate content" value={plural(m.duplicate_group_count, 'group')} tone={m.duplicate_group_count ? 'warn' : 'good'} hint={`${formatCount(m.duplicate_page_count)} pages`} />
      <StatCard label="Links" value={formatCount(m.internal_links_count)}
        hint={`internal links on the pages, self-links included · ${formatCount(m.external_links_count)} external`} />
      <StatCard label="Images" value={formatCount(m.total_images)} hint="across all pages" />
    </StatGrid>
  );
}

export function DashboardView({ property }: { property: Property }) {
  const id = property.id;
  const [metrics, setMetrics] = useState<DashboardMetrics | null>(null);
  const [metricsError, setMetricsError] = useState<string | null>(null);
  const [alerts, setAlerts] = useState<ChangeAlertsReport | null>(null);
  const [alertsError, setAlertsError] = useState<string | null>(null);
  const [crawlsEnded, setCrawlsEnded] = useState(0);
  // Bumped when the priority fixes or the metrics have come: both refresh the
  // traffic caches first, and the freshness line must say what they used.
  const [refreshed, setRefreshed] = useState(0);
  const bumpRefreshed = useCallback(() => setRefreshed((n) => n + 1), []);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);

  const loadMetrics = useCallback(async () => {
    try {
      setMetrics(await GetPropertyDashboardMetrics(id));
      setMetricsError(null);
      bumpRefreshed();
    } catch (e) {
      console.error('dashboard metrics', e);
      setMetricsError(errorMessage(e, 'Failed to load dashboard metrics'));
    }
  }, [id, bumpRefreshed]);
  const loadAlerts = useCallback(async () => {
    try {
      setAlerts(await GetChangeAlertsForProperty(id));
      setAlertsError(null);
    } catch (e) {
      console.error('change alerts', e);
      setAlertsError(errorMessage(e, 'Failed to load change alerts'));
    }
  }, [id]);

  useEffect(() => {
    setMetrics(null);
    setAlerts(null);
    void loadMetrics();
    void loadAlerts();
  }, [loadMetrics, loadAlerts]);

  useEffect(() => {
    const stopTimer = () => {
      if (timer.current) clearInterval(timer.current);
      timer.current = null;
    };
    const ended = () => {
      stopTimer();
      void loadMetrics();
      void loadAlerts();
      setCrawlsEnded((n) => n + 1);
    };
    const offs = [
      on('crawl:start', (ev) => {
        if (!isForProperty(ev.data, property.id)) return;
        stopTimer();
        timer.current = setInterval(() => void loadMetrics(), RELOAD_WHILE_CRAWLING_MS);
      }),
      on('crawl:complete', (ev) => isForProperty(ev.data, property.id) && ended()),
      on('crawl:stopped', (ev) => isForProperty(ev.data, property.id) && ended()),
      // The snapshot is taken in the work after the crawl, a while after the
      // crawl's own end: the freshness line and the alerts are read again
      // once that work is done.
      on('crawl:work_done', (ev) => {
        if (!isForProperty(ev.data, property.id)) return;
        void loadAlerts();
        setCrawlsEnded((n) => n + 1);
      }),
    ];
    return () => {
      stopTimer();
      offs.forEach((off) => off());
    };
  }, [property.id, loadMetrics, loadAlerts]);

  let body;
  if (!metrics) body = metricsError ? <ErrorText>{metricsError}</ErrorText> : <Skeleton lines={8} />;
  else if (metrics.total_results === 0)
    body = (
      <EmptyState icon={LayoutDashboard} title="No pages crawled yet" dashed>
        {property.url ? 'Start a crawl to see the site’s figures here.' : 'Add the site’s address in its settings to crawl it.'}
      </EmptyState>
    );
  else {
    const categories = categorySlices(metrics);
    body = (
      <>
        {metricsError && <ErrorText>{metricsError}</ErrorText>}
        <MetricCards m={metrics} />
        <div className="dashboard-charts">
          <Card title="Status codes">
            <BreakdownChart data={statusSlices(metrics)} label="Pages by status code" />
          </Card>
          <Card title="SEO issues by severity">
            <BreakdownChart data={severitySlices(metrics)} label="SEO issues by severity" />
          </Card>
          <Card title="Redirects per page">
            <BreakdownChart data={redirectSlices(metrics)} label="Pages by number of redirects" />
          </Card>
          <Card title="SEO issue categories" className="dashboard-wide">
            {categories.length ? (
              <BreakdownChart data={categories} label="Issues by category" horizontal />
            ) : (
              <p className="muted">No issues found.</p>
            )}
          </Card>
        </div>
      </>
    );
  }

  return (
    <div className="page">
      <PageHeader
        icon={LayoutDashboard}
        title="Dashboard"
        description={property.url}
        help={help.dashboard}
        actions={
          <>
            <ExportButton label="Export client report" run={() => ExportClientReport(property.id)} />
            <ExportButton label="Export summary" run={() => ExportDashboardSummary(property.id)} />
            <ExportButton label="Export high-impact CSV" run={() => ExportAnalyticsSectionCSV(property.id, 'high-impact', '', '')}
              rows={async () => (await ListHighImpactResultsForProperty(property.id, 1, 1)).total} />
            {property.url ? <div className="dashboard-crawl"><CrawlBar property={property} /></div> : null}
          </>
        }
      />
      <DataFreshness propertyID={id} reloadKey={crawlsEnded + refreshed} />
      {body}
      {metrics && metrics.total_results > 0 && (
        <Card title="Priority fixes">
          <PriorityFixList propertyID={id} reloadKey={crawlsEnded} onLoaded={bumpRefreshed} />
        </Card>
      )}
      <Card title="Change alerts">
        {alerts ? (
          <>
            {alertsError && <ErrorText>{alertsError}</ErrorText>}
            <ChangeAlertList report={alerts} propertyID={id} />
          </>
        ) : alertsError ? (
          <ErrorText>{alertsError}</ErrorText>
        ) : (
          <Skeleton lines={2} />
        )}
      </Card>
      <Card title="Content decay" actions={hasSearchConsole(property) ? <Link to={`/property/${id}/monitoring`} className="btn btn-small">All decaying pages</Link> : undefined}>
        {hasSearchConsole(property) ? (
          <ContentDecayList property={property} limit={5} minDrop={20} compact reloadKey={crawlsEnded} />
        ) : (
          <NoSearchConsole propertyID={id} />
        )}
      </Card>
    </div>
  );
}

export default function Dashboard() {
  const property = useProperty();
  if (!property) return null;
  return <DashboardView property={property} />;
}
