// Records as the back end sends them. Keys are the wire keys.

// A nullable text column: {"String": "...", "Valid": true} or invalid.
export interface NullString {
  String: string;
  Valid: boolean;
}

// A property that holds a competitor's crawl, named "Competitor · <domain>"
// when the competitor was crawled: it belongs to the competitor comparison,
// not among the user's own properties.
export const isCompetitorCrawl = (p: { name: string }) => p.name.trim().startsWith('Competitor \u00b7 ');

export interface Property {
  id: number;
  uuid: string;
  name: string;
  url: string;
  icon: string;
  gsc_site_url: NullString;
  ga_property_id: NullString;
  created_at: string;
}

export interface VerificationIssue {
  category: string;
  field?: string;
  message: string;
  severity: 'error' | 'warning' | 'info' | string;
}

// One crawled page. Only the fields the shell reads are spelled out; the page
// views add theirs as they need them.
export interface Result {
  ID: string;
  URL: string;
  Title: string;
  Description: string;
  status_code?: number;
  redirect_count?: number;
  response_time_ms?: number;
  word_count?: number;
  gsc_clicks?: number;
  gsc_impressions?: number;
  ga_page_views?: number;
  redirect_chain: string[];
  seo_verification_errors: VerificationIssue[];
  security_verification_errors: VerificationIssue[];
  accessibility_verification_errors: VerificationIssue[];
  hreflang_links: unknown[];
  webmcp_tools: unknown[];
  [key: string]: unknown;
}

export interface ScrapeResultWithPropertyID {
  result: Result;
  property_id: number;
  in_sitemap: boolean;
  sitemap_sources: string[];
}

export interface AppUpdateInfo {
  current_version: string;
  latest_version: string;
  update_available: boolean;
  release_notes?: string;
  download_url?: string;
  published_at?: string;
  error?: string;
}

// The site-wide hreflang report of a property.
export type HreflangIssueType = 'conflicting_lang' | 'missing_return' | 'uncrawlable_target';

export interface HreflangIssue {
  type: HreflangIssueType | string;
  source_url: string;
  target_url: string;
  lang: string;
  message: string;
  severity: 'error' | 'warning' | string;
}

export interface HreflangCluster {
  urls: string[];
  langs: string[];
}

export interface HreflangReport {
  clusters: HreflangCluster[];
  issues: HreflangIssue[];
}

// Structured-data coverage of a property.
export interface SchemaError {
  type: string;
  field: string;
  message: string;
  severity: 'warning' | '' | string; // "" is an error
}

export interface SchemaCoverageRow {
  schema_type: string;
  page_count: number;
  error_count: number;
  rich_results: string[];
  sample_url: string;
}

export interface SchemaPageRow {
  url: string;
  title: string;
  result_id: string;
  types: string[];
  errors: SchemaError[];
  rich_results: string[];
  has_jsonld: boolean;
}

export interface SchemaCoverageReport {
  total_with_jsonld: number;
  total_pages: number;
  rows: SchemaCoverageRow[];
  pages: SchemaPageRow[];
}

// Settings (application and property).
export type Integrations = Record<string, Record<string, string>>;
export interface ProxySettings {
  enabled: boolean;
  list_url: string;
}
export interface CrawlFormAuth {
  login_url: string;
  username: string;
  password: string;
  username_selector: string;
  password_selector: string;
  submit_selector: string;
}
export interface PropertyCrawlConfig {
  user_agent: string;
  headers: Record<string, string> | null;
  js_rendering: boolean;
  browser_path: string;
  scope: string;
  cookie_header?: string;
  form_auth?: CrawlFormAuth | null;
  jsonld_validation_mode?: string;
}
export interface PropertyExtractor {
  name: string;
  type: string;
  selector: string;
}

// Sitemaps, their coverage by the crawl, and the redirect checker.
export interface SitemapSummary {
  url: string;
  type: string;
  source: string;
  status_code: number;
  last_fetched_at: string;
  url_count: number;
  error: string;
}
export interface SitemapURLEntry {
  url: string;
  lastmod: string;
  priority: number;
  changefreq: string;
}
export interface SitemapCoverage {
  covered: number;
  sitemap_only: number;
  crawl_only: number;
}
export interface RedirectCheckItem {
  url: string;
  expected_final_url: string;
}
export interface RedirectCheckResult {
  url: string;
  status_code: number;
  final_url: string;
  error: string;
  expected_final_url: string;
  match: boolean;
}

// robots.txt and llms.txt of a property.
export interface RobotsTestResult {
  url: string;
  user_agent: string;
  allowed: boolean;
  path: string; // "" when the back end left it out
  matched_disallow: string;
  message: string;
  has_robots_txt: boolean;
}
export interface PropertyLlmTxt {
  url: string;
  text: string;
}
// One page of a stored page's internal links, as the link store keeps them:
// each target once, with the text of its first link; total counts targets.
export interface PageLinkOut {
  url: string;
  anchor_text: string;
}
export interface PageLinksOut {
  links: PageLinkOut[];
  total: number;
  page: number;
  limit: number;
}
// One page of a stored page's external links, read from its stored HTML:
// each target once, with the text and rel of its first link and how many
// links lead to it; total counts targets.
export interface PageExternalLink {
  url: string;
  anchor_text: string;
  nofollow: boolean;
  sponsored: boolean;
  ugc: boolean;
  count: number;
}
export interface PageExternalLinks {
  links: PageExternalLink[];
  total: number;
  page: number;
  limit: number;
}
// One page of a stored-page list.
export interface PaginatedResults {
  results: Result[];
  total: number;
  page: number;
  limit: number;
}

// Pages whose words overlap, with the mean similarity (0..1) of every pair.
export interface NearDuplicateGroup {
  urls: string[];
  similarity_score: number;
}
// Near-duplicate comparison modes: shared words, or meaning (embeddings).
export type NearDuplicateMode = 'jaccard' | 'semantic';

// Stored addresses grouped by the page template that made them.
export interface UrlTemplate {
  pattern: string;
  page_count: number;
  total_issues: number;
  example_urls: string[];
}
// Pages sharing one content hash; kind "host_variant" when they are one page
// under several spellings of its address, else "duplicate".
export interface DuplicateContentGroup {
  content_hash: string;
  count: number;
  urls: string[];
  kind: string;
}
export interface PaginatedDuplicateGroups {
  groups: DuplicateContentGroup[];
  total: number;
  page: number;
  limit: number;
}

// Entities
export interface ExtractedEntities {
  people: string[];
  places: string[];
  organizations: string[];
  events: string[];
  summary?: string;
}
export type EntityType = 'people' | 'places' | 'organizations' | 'events';
export interface EntityPageRef {
  id: string;
  url: string;
  title: string;
}
export interface EntitySummary {
  name: string;
  type: string;
  count: number;
  page_refs: EntityPageRef[];
  page_count: number; // every page that names it; page_refs lists the first few
}
export interface PaginatedEntities {
  entities: EntitySummary[];
  total: number;
  page: number;
  limit: number;
}
export interface TopicCoverageRow {
  topic: string;
  pages: string[];
  total_clicks: number;
  total_impressions: number;
  total_sessions: number;
}
