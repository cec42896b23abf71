// Google Analytics 4 reports, the GA4 property list, PageSpeed runs and the
// template figures: records as the back end sends them and one client
// function per bound method. Lists and maps the back end sends as null
// arrive here empty.
import { call } from './index';

export interface AnalyticsReport {
  property_id: string;
  start_date: string;
  end_date: string;
  total_sessions: number;
  total_page_views: number;
  average_session_duration: number; // seconds
  bounce_rate: number; // fraction
  needs_google_reconnect?: boolean;
}
export interface AnalyticsPageStats {
  sessions: number;
  page_views: number;
  average_session_duration: number;
  bounce_rate: number;
}
export interface AnalyticsDimensionRow {
  value: string;
  sessions: number;
}
export interface AnalyticsDailyRow {
  date: string; // YYYYMMDD
  sessions: number;
  page_views: number;
}
export interface AnalyticsLandingPageRow {
  path: string;
  sessions: number;
  bounce_rate: number;
}
export interface AnalyticsProperty {
  id: string;
  display_name: string;
}
export interface PageSpeedResult {
  id: string;
  strategy: 'mobile' | 'desktop';
  performance: number;
  accessibility: number;
  best_practices: number;
  seo: number;
  fcp: string;
  lcp: string;
  speed_index: string;
  tbt: string;
  cls: string;
  fetch_time: string;
  runtime_error: string;
  core_web_vitals_assessment?: string;
  crux_lcp_ms?: number;
  crux_inp_ms?: number;
  crux_cls?: number;
  crux_fcp_ms?: number;
  crux_ttfb_ms?: number;
  crux_json?: string;
}
export interface TemplateAnalyticsRow {
  pattern: string;
  page_count: number;
  total_issues: number;
  total_sessions: number;
  total_page_views: number;
  total_clicks: number;
  total_impressions: number;
  avg_bounce_rate: number;
  avg_session_duration_sec: number;
  worst_lcp_ms?: number;
  median_lcp_ms?: number;
  cwv_pass_pct?: number;
  pages_with_cwv_data?: number;
  issues_delta?: number;
  snapshot_label?: string;
  pages_with_jsonld?: number;
  schema_error_count?: number;
  schema_coverage_pct?: number;
  top_schema_types?: string[];
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const map = <T>(v: unknown): Record<string, T> =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, T>) : {};

type Window = [propertyID: number, gaID: string, start: string, end: string];
type PageWindow = [propertyID: number, gaID: string, pagePath: string, start: string, end: string];

export const GetAnalyticsReport = (...a: Window) => call<AnalyticsReport>('GetAnalyticsReport', ...a);
export const GetAnalyticsPageReport = async (...a: Window) =>
  map<AnalyticsPageStats>(await call('GetAnalyticsPageReport', ...a));
export const GetAnalyticsTopSources = async (...a: Window) => map<number>(await call('GetAnalyticsTopSources', ...a));
const rows = (name: string) => async (...a: Window) => list<AnalyticsDimensionRow>(await call(name, ...a));
const pageRows = (name: string) => async (...a: PageWindow) => list<AnalyticsDimensionRow>(await call(name, ...a));
export const GetAnalyticsTopCountries = rows('GetAnalyticsTopCountries');
export const GetAnalyticsTopCities = rows('GetAnalyticsTopCities');
export const GetAnalyticsDevices = rows('GetAnalyticsDevices');
export const GetAnalyticsNewVsReturning = rows('GetAnalyticsNewVsReturning');
export const GetAnalyticsBrowsers = rows('GetAnalyticsBrowsers');
export const GetAnalyticsOS = rows('GetAnalyticsOS');
export const GetAnalyticsChannels = rows('GetAnalyticsChannels');
export const GetAnalyticsDemographicsAge = rows('GetAnalyticsDemographicsAge');
export const GetAnalyticsDemographicsGender = rows('GetAnalyticsDemographicsGender');
export const GetAnalyticsDailyTrend = async (...a: Window) => list<AnalyticsDailyRow>(await call('GetAnalyticsDailyTrend', ...a));
export const GetAnalyticsLandingPages = async (...a: Window) =>
  list<AnalyticsLandingPageRow>(await call('GetAnalyticsLandingPages', ...a));
export const GetAnalyticsTopCountriesForPage = pageRows('GetAnalyticsTopCountriesForPage');
export const GetAnalyticsTopCitiesForPage = pageRows('GetAnalyticsTopCitiesForPage');
export const GetAnalyticsDemographicsAgeForPage = pageRows('GetAnalyticsDemographicsAgeForPage');
export const GetAnalyticsDemographicsGenderForPage = pageRows('GetAnalyticsDemographicsGenderForPage');
export const GetAnalyticsSourcesForPage = pageRows('GetAnalyticsSourcesForPage');
export const GetAnalyticsBrowsersForPage = pageRows('GetAnalyticsBrowsersForPage');
export const GetAnalyticsDevicesForPage = pageRows('GetAnalyticsDevicesForPage');
export const GetAnalyticsProperties = async (accountID: number) =>
  list<AnalyticsProperty>(await call('GetAnalyticsProperties', accountID));

export const RunPageSpeed = (url: string, strategy: string) => call<PageSpeedResult>('RunPageSpeed', url, strategy);
export const RunPageSpeedRefresh = (url: string, strategy: string) =>
  call<PageSpeedResult>('RunPageSpeedRefresh', url, strategy);

export const GetTemplateAnalyticsForProperty = async (propertyID: number, start: string, end: string) =>
  list<TemplateAnalyticsRow>(await call('GetTemplateAnalyticsForProperty', propertyID, start, end)).map((r) => ({
    ...r,
    top_schema_types: list<string>(r.top_schema_types),
  }));
