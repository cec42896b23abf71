// Google accounts and Search Console: records as the back end sends them and
// one client function per bound method. Lists the back end sends as null
// arrive here as empty lists.
import { call } from './index';

export interface GoogleAccount {
  ID: number;
  Provider: string;
  AccountEmail: string;
  Scopes: string[];
  CreatedAt: string;
  UpdatedAt: string;
}

export interface SearchAnalyticsRow {
  keys: string[];
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
}
export interface SearchAnalyticsResponse {
  site_url: string;
  rows: SearchAnalyticsRow[];
  needs_google_reconnect?: boolean;
}
export interface CannibalizationPage {
  url: string;
  clicks: number;
  impressions: number;
  position: number;
}
export interface CannibalizationCluster {
  query: string;
  pages: CannibalizationPage[];
}
export interface TimeSeriesRow {
  date: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
}
export interface URLInspectionResult {
  index_status: string;
  coverage_state: string;
  indexing_state: string;
  last_crawl_time: string;
  page_fetch_state: string;
  verdict: string;
  error: string;
}
export interface KeywordCoverageRow {
  query: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
  in_title: boolean;
  in_meta: boolean;
  in_body: boolean;
  best_page_url?: string;
  best_page_id?: string;
  gap_score: number;
}
export interface KeywordCoverageReport {
  start_date: string;
  end_date: string;
  queries_checked: number;
  gap_count: number;
  rows: KeywordCoverageRow[];
  message?: string;
}
export interface ContentDecayRow {
  url: string;
  title: string;
  result_id?: string;
  prior_clicks: number;
  current_clicks: number;
  clicks_change_pct: number;
  prior_impressions: number;
  current_impressions: number;
  impressions_change_pct: number;
  clicks_at_risk: number;
  likely_cause?: string;
}
export interface ContentDecayReport {
  current_start: string;
  current_end: string;
  prior_start: string;
  prior_end: string;
  rows: ContentDecayRow[];
  total: number;
  needs_google_reconnect?: boolean;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export function decodeAnalytics(v: unknown): SearchAnalyticsResponse {
  const o = obj(v);
  return {
    site_url: String(o.site_url ?? ''),
    rows: list<SearchAnalyticsRow>(o.rows).map((r) => ({ ...r, keys: list<string>(obj(r).keys) })),
    needs_google_reconnect: o.needs_google_reconnect === true,
  };
}

// Accounts
export const StartGoogleOAuth = (provider: string) => call<void>('StartGoogleOAuth', provider);
export const ListGoogleIntegrationAccounts = async (): Promise<GoogleAccount[]> =>
  list<GoogleAccount>(await call('ListGoogleIntegrationAccounts')).map((a) => ({ ...a, Scopes: list<string>(a.Scopes) }));
export const RemoveGoogleIntegrationAccount = (id: number) => call<void>('RemoveGoogleIntegrationAccount', id);
export const GetPropertyGoogleConnection = async (propertyID: number): Promise<number> =>
  Number((await call<number | null>('GetPropertyGoogleConnection', propertyID)) ?? 0);
export const SetPropertyGoogleConnection = (propertyID: number, accountID: number) =>
  call<void>('SetPropertyGoogleConnection', propertyID, accountID);
export const GetSearchConsoleSites = async (accountID: number): Promise<string[]> =>
  list<string>(await call('GetSearchConsoleSites', accountID));

// Search Console reports of a property
type Window = [propertyID: number, siteURL: string, start: string, end: string];
const report = (name: string) => async (...args: Window) => decodeAnalytics(await call(name, ...args));
export const GetSearchConsoleSearchAnalytics = report('GetSearchConsoleSearchAnalytics');
export const GetSearchConsoleDailyTrend = report('GetSearchConsoleDailyTrend');
export const GetSearchConsoleDevices = report('GetSearchConsoleDevices');
export const GetSearchConsoleCountries = report('GetSearchConsoleCountries');
export const GetSearchConsolePageAnalytics = report('GetSearchConsolePageAnalytics');
export const GetSearchConsoleCannibalizationClusters = async (...args: Window): Promise<CannibalizationCluster[]> =>
  list<CannibalizationCluster>(await call('GetSearchConsoleCannibalizationClusters', ...args)).map((c) => ({
    ...c,
    pages: list<CannibalizationPage>(c.pages),
  }));
export const GetSearchConsoleURLInspection = (propertyID: number, siteURL: string, url: string) =>
  call<URLInspectionResult>('GetSearchConsoleURLInspection', propertyID, siteURL, url);
export const GetPageAnalyticsTimeSeries = async (
  propertyID: number, siteURL: string, pageURL: string, start: string, end: string,
): Promise<TimeSeriesRow[]> =>
  list<TimeSeriesRow>(obj(await call('GetPageAnalyticsTimeSeries', propertyID, siteURL, pageURL, start, end)).rows);
export const GetSearchConsoleQueriesForPage = async (
  propertyID: number, siteURL: string, pageURL: string, start: string, end: string,
): Promise<SearchAnalyticsResponse> =>
  decodeAnalytics(await call('GetSearchConsoleQueriesForPage', propertyID, siteURL, pageURL, start, end));

// Analyses
export const GetKeywordCoverageReport = async (propertyID: number, start: string, end: string): Promise<KeywordCoverageReport> => {
  const o = obj(await call('GetKeywordCoverageReport', propertyID, start, end));
  return { ...(o as unknown as KeywordCoverageReport), rows: list<KeywordCoverageRow>(o.rows) };
};
export const GetContentDecayForProperty = async (propertyID: number, minDropPct: number, limit: number): Promise<ContentDecayReport> => {
  const o = obj(await call('GetContentDecayForProperty', propertyID, minDropPct, limit));
  return { ...(o as unknown as ContentDecayReport), rows: list<ContentDecayRow>(o.rows) };
};

// Indexation coverage: crawl, sitemaps and Search Console/Analytics per page.
export type IndexationCategory = 'crawl_only' | 'with_traffic' | 'in_gsc' | 'no_gsc' | 'sitemap_only';
export interface IndexationCoverageSummary {
  crawled_total: number;
  in_sitemap: number;
  sitemap_only: number;
  crawl_only: number;
  gsc_with_data: number;
  gsc_no_data: number;
  with_traffic: number;
}
export interface IndexationCoverageRow {
  url: string;
  title: string;
  result_id: string;
  status_code?: number;
  in_sitemap: boolean;
  in_crawl: boolean;
  has_gsc_data: boolean;
  gsc_clicks?: number;
  gsc_impressions?: number;
  ga_sessions?: number;
  ga_page_views?: number;
  top_query?: string;
  top_query_clicks?: number;
  index_status: string;
  category: IndexationCategory;
  issue_count?: number;
}
export interface IndexationCoverageReport {
  summary: IndexationCoverageSummary;
  rows: IndexationCoverageRow[];
  total: number;
}
export const GetIndexationCoverageForProperty = async (
  propertyID: number, limit: number, start: string, end: string, category: string,
): Promise<IndexationCoverageReport> => {
  const o = obj(await call('GetIndexationCoverageForProperty', propertyID, limit, start, end, category));
  return { ...(o as unknown as IndexationCoverageReport), summary: obj(o.summary) as unknown as IndexationCoverageSummary, rows: list<IndexationCoverageRow>(o.rows) };
};

// The priority fix list: pages to fix first, most urgent first.
export interface PriorityFixItem {
  url: string;
  title: string;
  result_id: string;
  reason: 'high_impact' | 'broken' | 'orphan' | 'cannibalization' | string;
  issue_count?: number;
  status_code?: number;
  gsc_clicks?: number;
  gsc_impressions?: number;
  ga_sessions?: number;
  ga_page_views?: number;
  top_query?: string;
  top_query_clicks?: number;
  top_query_position?: number;
  index_status?: string;
  why_now?: string;
  fix_category?: 'technical' | 'internal_links' | 'consolidation' | 'content' | string;
  effort_hint?: string;
  new_issues_delta?: number;
  primary_issue?: string;
}
export const GetPriorityFixList = async (propertyID: number, limit: number): Promise<PriorityFixItem[]> =>
  list<PriorityFixItem>(await call('GetPriorityFixList', propertyID, limit));
