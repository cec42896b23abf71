// Records and client functions of the competitor views: the saved list,
// competitor crawls, AI suggestions, the gap reports and the summary. Lists
// the back end sends as null arrive here as empty lists.
import { call } from './index';
import { listOf, withLists } from './decode';
import { decodeActionPlan, type ChatMessage } from './assistant';

export type CrawlStatus = '' | 'pending' | 'crawling' | 'error' | 'complete';

export interface PropertyCompetitor {
  domain: string;
  name?: string;
  reason?: string;
  source: string;
  added_at?: string;
  selected?: boolean;
  crawl_property_id?: number;
  crawl_status?: CrawlStatus | string;
  last_crawl_error?: string;
}

export interface CompetitorCrawlStatus {
  domain: string;
  crawl_property_id: number;
  property_name: string;
  status: 'started' | 'error' | string;
  message?: string;
}

export interface CompetitorSuggestion {
  domain: string;
  name?: string;
  reason: string;
  overlap?: string;
  content_type?: string;
}

export interface DiscoverCompetitorsResult {
  property_id: number;
  property_name: string;
  property_url: string;
  property_summary?: string;
  suggestions: CompetitorSuggestion[];
}

export type GapStatus = 'missing' | 'trailing' | 'tied' | 'leading' | string;

interface GapRowBase {
  your_page_count: number;
  max_competitor: number;
  gap: number;
  status: GapStatus;
  competitor_counts: Record<string, number>;
}
export interface CompetitorEntityGapRow extends GapRowBase {
  entity_name: string;
  entity_key?: string;
  category: string;
}
export interface CompetitorSchemaGapRow extends GapRowBase {
  schema_type: string;
  best_competitor_domain?: string;
}
export interface CompetitorTemplateGapRow extends GapRowBase {
  pattern: string;
  best_competitor_domain?: string;
  example_urls: string[];
}

export interface CompetitorGapSummary {
  entities_compared: number;
  leading_on_your_site: number;
  trailing_entities: number;
  shared_entities: number;
  competitor_only_entities: number;
  your_site_only_entities: number;
}

export interface CompetitorSiteSnapshot {
  domain: string;
  name?: string;
  crawl_property_id?: number;
  total_pages: number;
  pages_with_entities: number;
  entity_count: number;
}

interface GapReport<Row> {
  property_id: number;
  property_name: string;
  generated_at: string;
  rows: Row[];
  summary: CompetitorGapSummary;
}
export interface CompetitorEntityGapReport extends GapReport<CompetitorEntityGapRow> {
  your_total_pages: number;
  your_pages_with_entities: number;
  competitors: CompetitorSiteSnapshot[];
}
export type CompetitorTemplateGapReport = GapReport<CompetitorTemplateGapRow>;
export interface CompetitorSchemaGapReport extends GapReport<CompetitorSchemaGapRow> {
  your_jsonld_coverage_pct: number;
  best_jsonld_coverage_pct: number;
}

export interface CompetitorDashboardSummary {
  property_id: number;
  saved_count: number;
  crawled_count: number; // competitors whose crawl holds pages to compare
  failed_count?: number; // competitors whose crawl found no page
  trailing_entities: number;
  quality_trailing_metrics: number;
  template_gaps: number;
  schema_gaps: number;
  ready: boolean;
  summary_line?: string;
}

function gapRow<R>(v: unknown, lists: string[] = []): R {
  const o = withLists<Record<string, unknown>>(v, lists);
  if (!o.competitor_counts || typeof o.competitor_counts !== 'object') o.competitor_counts = {};
  return o as R;
}

function gapReport<R, Row>(v: unknown, row: (x: unknown) => Row, lists: string[] = []): R {
  const o = withLists<Record<string, unknown>>(v, ['rows', ...lists]);
  o.rows = listOf(o.rows, row);
  return o as R;
}

export const GetPropertyCompetitors = async (propertyID: number): Promise<PropertyCompetitor[]> =>
  listOf(await call('GetPropertyCompetitors', propertyID), (v) => v as PropertyCompetitor);
export const SavePropertyCompetitors = (propertyID: number, list: PropertyCompetitor[]) =>
  call<void>('SavePropertyCompetitors', propertyID, list);
export const PrepareCompetitorCrawls = async (propertyID: number): Promise<CompetitorCrawlStatus[]> =>
  listOf(await call('PrepareCompetitorCrawls', propertyID), (v) => v as CompetitorCrawlStatus);
export const PrepareCompetitorCrawlForDomain = (propertyID: number, domain: string) =>
  call<CompetitorCrawlStatus>('PrepareCompetitorCrawlForDomain', propertyID, domain);
export const DiscoverPropertyCompetitors = async (propertyID: number): Promise<DiscoverCompetitorsResult> =>
  withLists<DiscoverCompetitorsResult>(await call('DiscoverPropertyCompetitors', propertyID), ['suggestions']);
export const GetCompetitorEntityGapAnalysis = async (propertyID: number): Promise<CompetitorEntityGapReport> =>
  gapReport(await call('GetCompetitorEntityGapAnalysis', propertyID), (r) => gapRow<CompetitorEntityGapRow>(r), [
    'competitors',
  ]);
export const GetCompetitorSchemaGap = async (propertyID: number): Promise<CompetitorSchemaGapReport> =>
  gapReport(await call('GetCompetitorSchemaGap', propertyID), (r) => gapRow<CompetitorSchemaGapRow>(r));
export const GetCompetitorTemplateGap = async (propertyID: number): Promise<CompetitorTemplateGapReport> =>
  gapReport(await call('GetCompetitorTemplateGap', propertyID), (r) =>
    gapRow<CompetitorTemplateGapRow>(r, ['example_urls']),
  );
export const GetCompetitorDashboardSummary = (propertyID: number) =>
  call<CompetitorDashboardSummary>('GetCompetitorDashboardSummary', propertyID);

// ---- comparisons, monitoring, plan and chat ----------------------------------

export type CompareStatus = 'trailing' | 'tied' | 'leading' | 'missing' | 'no_competitors' | string;

// One metric of your site against the best competitor. Quality and linking
// rows share this shape.
export interface CompetitorCompareRow {
  metric_key: string;
  metric_label: string;
  your_value: number;
  best_competitor: number;
  gap: number;
  lower_is_better: boolean;
  status: CompareStatus;
}

export interface CompetitorSiteQualitySnapshot {
  property_id: number;
  label: string;
  domain?: string;
  metrics: { total_results: number; pages_with_issues: number; average_security_grade?: string };
  issue_severity: { errors: number; warnings: number; info: number };
  fix_signals: {
    broken_links: number;
    orphan_pages: number;
    pages_with_issues: number;
    pages_with_security_issues: number;
    non200_responses: number;
    duplicate_pages: number;
  };
  cannibalization_clusters: number;
}

export interface CompetitorQualityComparisonReport {
  property_id: number;
  property_name: string;
  generated_at: string;
  your_site: CompetitorSiteQualitySnapshot;
  competitors: CompetitorSiteQualitySnapshot[];
  compare_rows: CompetitorCompareRow[];
}

export interface CompetitorLinkingSiteSnapshot {
  property_id: number;
  label: string;
  domain?: string;
  total_pages: number;
  orphan_pages: number;
  broken_links: number;
  avg_inlinks: number;
  hub_page_count: number;
  generic_anchor_pct: number;
  pages_with_inlinks: number;
}

export interface CompetitorLinkingComparisonReport {
  property_id: number;
  property_name: string;
  generated_at: string;
  your_site: CompetitorLinkingSiteSnapshot;
  competitors: CompetitorLinkingSiteSnapshot[];
  compare_rows: CompetitorCompareRow[];
}

export interface CompetitorPageSpeedStrategySnapshot {
  strategy: string;
  has_data: boolean;
  page_url?: string;
  result?: { performance: number; accessibility: number; best_practices: number; seo: number };
  fetched_at?: string;
}

export interface CompetitorPageSpeedSiteSnapshot {
  property_id: number;
  label: string;
  domain?: string;
  page_url: string;
  mobile: CompetitorPageSpeedStrategySnapshot;
  desktop: CompetitorPageSpeedStrategySnapshot;
}

export interface CompetitorPageSpeedCompareRow {
  metric_key: string;
  metric_label: string;
  strategy: string;
  your_score: number;
  best_competitor: number;
  gap: number;
  status: CompareStatus;
}

export interface CompetitorPageSpeedComparisonReport {
  property_id: number;
  property_name: string;
  generated_at: string;
  your_site: CompetitorPageSpeedSiteSnapshot;
  competitors: CompetitorPageSpeedSiteSnapshot[];
  compare_rows: CompetitorPageSpeedCompareRow[];
  summary_note?: string;
}

export interface CompetitorMonitoringSnapshot {
  property_id: number;
  captured_at: string;
  your_pages: number;
  competitors: { domain: string; name?: string; page_count: number }[];
}

export interface CompetitorMonitoringChange {
  domain: string;
  name?: string;
  metric: string;
  previous: number;
  current: number;
  delta: number;
  description?: string;
}

export interface CompetitorMonitoringReport {
  property_id: number;
  property_name: string;
  has_baseline: boolean;
  baseline_captured_at?: string;
  generated_at: string;
  // null without a baseline, [] when nothing changed since it.
  changes: CompetitorMonitoringChange[] | null;
  your_page_delta: number;
}

export const GetCompetitorQualityComparison = async (propertyID: number) =>
  withLists<CompetitorQualityComparisonReport>(await call('GetCompetitorQualityComparison', propertyID), [
    'competitors',
    'compare_rows',
  ]);
export const GetCompetitorLinkingComparison = async (propertyID: number) =>
  withLists<CompetitorLinkingComparisonReport>(await call('GetCompetitorLinkingComparison', propertyID), [
    'competitors',
    'compare_rows',
  ]);
export const GetCompetitorPageSpeedComparison = async (propertyID: number) =>
  withLists<CompetitorPageSpeedComparisonReport>(await call('GetCompetitorPageSpeedComparison', propertyID), [
    'competitors',
    'compare_rows',
  ]);
export const SaveCompetitorMonitoringBaseline = (propertyID: number) =>
  call<CompetitorMonitoringSnapshot>('SaveCompetitorMonitoringBaseline', propertyID);
export const GetCompetitorMonitoringReport = (propertyID: number) =>
  call<CompetitorMonitoringReport>('GetCompetitorMonitoringReport', propertyID);
export const GetCompetitorActionPlan = async (propertyID: number, forceRefresh: boolean) =>
  decodeActionPlan(await call('GetCompetitorActionPlan', propertyID, forceRefresh));
export const MergeCompetitorPlanIntoActionPlan = async (propertyID: number) =>
  decodeActionPlan(await call('MergeCompetitorPlanIntoActionPlan', propertyID));
export const ChatWithCompetitorContext = (propertyID: number, question: string, history: ChatMessage[]) =>
  call<string>('ChatWithCompetitorContext', propertyID, question, history);
