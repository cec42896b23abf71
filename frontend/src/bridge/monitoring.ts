// The dashboard's figures, crawl snapshots and their comparison, and the
// change alerts: records, decoders and one client function per method.
import { call } from './index';

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {});
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const countMap = (v: unknown): Record<string, number> =>
  Object.fromEntries(Object.entries(obj(v)).map(([k, n]) => [k, num(n)]));

export interface DashboardMetrics {
  total_results: number;
  pages_with_issues: number;
  pages_with_security_issues: number;
  pages_with_warnings: number;
  pages_with_suggestions: number;
  pages_with_improvements: number;
  improvement_opportunity_score: number;
  accessibility_usability_score: number;
  pages_with_accessibility_usability_issues: number;
  accessibility_usability_available: boolean;
  issue_count_by_severity: Record<string, number>;
  average_security_grade: string;
  non_200_count: number;
  issue_count_by_category: Record<string, number>;
  total_words: number;
  avg_words_per_page: number;
  total_images: number;
  internal_links_count: number;
  external_links_count: number;
  avg_redirects: number;
  max_redirects: number;
  avg_response_time_ms: number;
  max_response_time_ms: number;
  status_200_count: number;
  status_3xx_count: number;
  status_4xx_count: number;
  status_5xx_count: number;
  status_unknown_count: number;
  redirect_0_count: number;
  redirect_1_count: number;
  redirect_2_count: number;
  redirect_3plus_count: number;
  duplicate_group_count: number;
  duplicate_page_count: number;
}

const metricNumbers = [
  'total_results', 'pages_with_issues', 'pages_with_security_issues', 'pages_with_warnings',
  'pages_with_suggestions', 'pages_with_improvements', 'improvement_opportunity_score',
  'accessibility_usability_score', 'pages_with_accessibility_usability_issues', 'non_200_count', 'total_words',
  'avg_words_per_page', 'total_images', 'internal_links_count', 'external_links_count', 'avg_redirects',
  'max_redirects', 'avg_response_time_ms', 'max_response_time_ms', 'status_200_count', 'status_3xx_count',
  'status_4xx_count', 'status_5xx_count', 'status_unknown_count', 'redirect_0_count', 'redirect_1_count',
  'redirect_2_count', 'redirect_3plus_count', 'duplicate_group_count', 'duplicate_page_count',
] as const;

export function decodeDashboardMetrics(v: unknown): DashboardMetrics {
  const o = obj(v);
  const out = Object.fromEntries(metricNumbers.map((k) => [k, num(o[k])])) as unknown as DashboardMetrics;
  out.accessibility_usability_available = o.accessibility_usability_available === true;
  out.issue_count_by_severity = { error: 0, warning: 0, info: 0, ...countMap(o.issue_count_by_severity) };
  out.issue_count_by_category = countMap(o.issue_count_by_category);
  out.average_security_grade = str(o.average_security_grade);
  return out;
}

export interface CrawlSnapshot {
  id: number;
  property_id: number;
  created_at: string;
  label: string;
}

export const decodeCrawlSnapshot = (v: unknown): CrawlSnapshot => {
  const o = obj(v);
  return { id: num(o.id), property_id: num(o.property_id), created_at: str(o.created_at), label: str(o.label) };
};

export interface CompareDiffItem {
  url: string;
  in_a_only: boolean;
  in_b_only: boolean;
  status_code_a: number;
  status_code_b: number;
  title_a: string;
  title_b: string;
  description_a: string;
  description_b: string;
  new_broken_in_b: boolean;
  redirect_chain_a: string;
  redirect_chain_b: string;
  title_changed: boolean;
  title_removed: boolean;
  description_removed: boolean;
  h1_removed: boolean;
  gsc_clicks: number;
  gsc_impressions: number;
  traffic_loss: boolean;
}

export interface CompareResult {
  snapshot_a_label: string;
  snapshot_b_label: string;
  items: CompareDiffItem[];
}

export function decodeCompareResult(v: unknown): CompareResult {
  const o = obj(v);
  const items = Array.isArray(o.items) ? o.items : [];
  return {
    snapshot_a_label: str(o.snapshot_a_label),
    snapshot_b_label: str(o.snapshot_b_label),
    items: items.map((x) => {
      const i = obj(x);
      return {
        url: str(i.url),
        in_a_only: i.in_a_only === true,
        in_b_only: i.in_b_only === true,
        status_code_a: num(i.status_code_a),
        status_code_b: num(i.status_code_b),
        title_a: str(i.title_a),
        title_b: str(i.title_b),
        description_a: str(i.description_a),
        description_b: str(i.description_b),
        new_broken_in_b: i.new_broken_in_b === true,
        redirect_chain_a: str(i.redirect_chain_a),
        redirect_chain_b: str(i.redirect_chain_b),
        title_changed: i.title_changed === true,
        title_removed: i.title_removed === true,
        description_removed: i.description_removed === true,
        h1_removed: i.h1_removed === true,
        gsc_clicks: num(i.gsc_clicks),
        gsc_impressions: num(i.gsc_impressions),
        traffic_loss: i.traffic_loss === true,
      };
    }),
  };
}

export interface ChangeAlert {
  severity: 'critical' | 'warning' | 'info' | string;
  category: string;
  title: string;
  message: string;
  url: string;
  result_id: string;
}

export interface ChangeAlertsReport {
  alerts: ChangeAlert[];
  baseline_at: string;
  checked_at: string;
}

export function decodeChangeAlertsReport(v: unknown): ChangeAlertsReport {
  const o = obj(v);
  const alerts = Array.isArray(o.alerts) ? o.alerts : [];
  return {
    alerts: alerts.map((x) => {
      const a = obj(x);
      return {
        severity: str(a.severity),
        category: str(a.category),
        title: str(a.title),
        message: str(a.message),
        url: str(a.url),
        result_id: str(a.result_id),
      };
    }),
    baseline_at: str(o.baseline_at),
    checked_at: str(o.checked_at),
  };
}

export const GetPropertyDashboardMetrics = async (propertyID: number) =>
  decodeDashboardMetrics(await call('GetPropertyDashboardMetrics', propertyID));
export const CreateCrawlSnapshot = async (propertyID: number, label: string) =>
  decodeCrawlSnapshot(await call('CreateCrawlSnapshot', propertyID, label));
export const ListCrawlSnapshots = async (propertyID: number) => {
  const v = await call('ListCrawlSnapshots', propertyID);
  return Array.isArray(v) ? v.map(decodeCrawlSnapshot) : [];
};
export const CompareCrawlSnapshots = async (propertyID: number, a: number, b: number) =>
  decodeCompareResult(await call('CompareCrawlSnapshots', propertyID, a, b));
export const GetChangeAlertsForProperty = async (propertyID: number) =>
  decodeChangeAlertsReport(await call('GetChangeAlertsForProperty', propertyID));
