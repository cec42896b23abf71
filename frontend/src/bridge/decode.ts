// Turns JSON values from the back end into records: lists the back end left
// out (or sent as null) become empty lists, nullable texts become invalid
// NullStrings, so views never test for absence.
import type {
  HreflangCluster,
  HreflangIssue,
  HreflangReport,
  NullString,
  Property,
  Result,
  SchemaCoverageReport,
  SchemaError,
  ScrapeResultWithPropertyID,
} from './types';
import type { RedirectCheckResult, SitemapCoverage, SitemapSummary, SitemapURLEntry } from './types';
import type { PaginatedResults, PropertyLlmTxt, RobotsTestResult } from './types';
import type { NearDuplicateGroup, UrlTemplate } from './types';
import type { DuplicateContentGroup, PaginatedDuplicateGroups } from './types';
import type { EntitySummary, ExtractedEntities, PaginatedEntities, TopicCoverageRow } from './types';

type Obj = Record<string, unknown>;

function obj(v: unknown): Obj {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Obj) : {};
}

// A copy of v with each named key holding a list (an empty one when absent).
export function withLists<T>(v: unknown, keys: readonly string[]): T {
  const out: Obj = { ...obj(v) };
  for (const k of keys) if (!Array.isArray(out[k])) out[k] = [];
  return out as T;
}

// A list of records, each decoded by one; null or absent gives [].
export function listOf<T>(v: unknown, one: (x: unknown) => T): T[] {
  return Array.isArray(v) ? v.map(one) : [];
}

export function nullString(v: unknown): NullString {
  const o = obj(v);
  return { String: typeof o.String === 'string' ? o.String : '', Valid: o.Valid === true };
}

export function decodeProperty(v: unknown): Property {
  const o = obj(v);
  return {
    id: typeof o.id === 'number' ? o.id : 0,
    uuid: String(o.uuid ?? ''),
    name: String(o.name ?? ''),
    url: String(o.url ?? ''),
    icon: String(o.icon ?? ''),
    gsc_site_url: nullString(o.gsc_site_url),
    ga_property_id: nullString(o.ga_property_id),
    created_at: String(o.created_at ?? ''),
  };
}

const resultLists = [
  'redirect_chain',
  'seo_verification_errors',
  'security_verification_errors',
  'accessibility_verification_errors',
  'hreflang_links',
  'webmcp_tools',
] as const;

export function decodeResult(v: unknown): Result {
  const r = withLists<Result>(v, resultLists);
  for (const k of ['ID', 'URL', 'Title', 'Description'] as const) if (typeof r[k] !== 'string') r[k] = '';
  return r;
}

export function decodeScrapeResultWithPropertyID(v: unknown): ScrapeResultWithPropertyID {
  const o = withLists<Obj>(v, ['sitemap_sources']);
  return {
    result: decodeResult(o.result),
    property_id: typeof o.property_id === 'number' ? o.property_id : 0,
    in_sitemap: o.in_sitemap === true,
    sitemap_sources: o.sitemap_sources as string[],
  };
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

// Lists sent as null become empty; keys left out when empty become "".
export function decodeHreflangReport(v: unknown): HreflangReport {
  const o = obj(v);
  return {
    clusters: listOf(o.clusters, (c): HreflangCluster => {
      const co = obj(c);
      return { urls: listOf(co.urls, text), langs: listOf(co.langs, text) };
    }),
    issues: listOf(o.issues, (i): HreflangIssue => {
      const io = obj(i);
      return {
        type: text(io.type),
        source_url: text(io.source_url),
        target_url: text(io.target_url),
        lang: text(io.lang),
        message: text(io.message),
        severity: text(io.severity),
      };
    }),
  };
}

const num = (v: unknown): number => (typeof v === 'number' ? v : 0);

// Lists sent as null or left out become empty; texts left out become "".
export function decodeSchemaCoverageReport(v: unknown): SchemaCoverageReport {
  const o = obj(v);
  return {
    total_with_jsonld: num(o.total_with_jsonld),
    total_pages: num(o.total_pages),
    rows: listOf(o.rows, (r) => {
      const ro = obj(r);
      return {
        schema_type: text(ro.schema_type),
        page_count: num(ro.page_count),
        error_count: num(ro.error_count),
        rich_results: listOf(ro.rich_results, text),
        sample_url: text(ro.sample_url),
      };
    }),
    pages: listOf(o.pages, (p) => {
      const po = obj(p);
      return {
        url: text(po.url),
        title: text(po.title),
        result_id: text(po.result_id),
        types: listOf(po.types, text),
        errors: listOf(po.errors, (e): SchemaError => {
          const eo = obj(e);
          return { type: text(eo.type), field: text(eo.field), message: text(eo.message), severity: text(eo.severity) };
        }),
        rich_results: listOf(po.rich_results, text),
        has_jsonld: po.has_jsonld === true,
      };
    }),
  };
}

// Sitemaps and the redirect checker: keys the back end leaves out when empty
// become "" or 0.
export function decodeSitemapSummary(v: unknown): SitemapSummary {
  const o = obj(v);
  return {
    url: text(o.url),
    type: text(o.type),
    source: text(o.source),
    status_code: num(o.status_code),
    last_fetched_at: text(o.last_fetched_at),
    url_count: num(o.url_count),
    error: text(o.error),
  };
}

export function decodeSitemapURLEntry(v: unknown): SitemapURLEntry {
  const o = obj(v);
  return { url: text(o.url), lastmod: text(o.lastmod), priority: num(o.priority), changefreq: text(o.changefreq) };
}

export function decodeSitemapCoverage(v: unknown): SitemapCoverage {
  const o = obj(v);
  return { covered: num(o.covered), sitemap_only: num(o.sitemap_only), crawl_only: num(o.crawl_only) };
}

export function decodeRedirectCheckResult(v: unknown): RedirectCheckResult {
  const o = obj(v);
  return {
    url: text(o.url),
    status_code: num(o.status_code),
    final_url: text(o.final_url),
    error: text(o.error),
    expected_final_url: text(o.expected_final_url),
    match: o.match === true,
  };
}

// robots.txt and llms.txt: keys left out when empty become "" (or false).
export function decodeRobotsTestResult(v: unknown): RobotsTestResult {
  const o = obj(v);
  return {
    url: text(o.url),
    user_agent: text(o.user_agent),
    allowed: o.allowed === true,
    path: text(o.path),
    matched_disallow: text(o.matched_disallow),
    message: text(o.message),
    has_robots_txt: o.has_robots_txt === true,
  };
}

export function decodePropertyLlmTxt(v: unknown): PropertyLlmTxt {
  const o = obj(v);
  return { url: text(o.url), text: text(o.text) };
}

export function decodePaginatedResults(v: unknown): PaginatedResults {
  const o = obj(v);
  return { results: listOf(o.results, decodeResult), total: num(o.total), page: num(o.page), limit: num(o.limit) };
}

export function decodeNearDuplicateGroup(v: unknown): NearDuplicateGroup {
  const o = obj(v);
  return { urls: listOf(o.urls, text), similarity_score: num(o.similarity_score) };
}

export function decodeUrlTemplate(v: unknown): UrlTemplate {
  const o = obj(v);
  return {
    pattern: text(o.pattern),
    page_count: num(o.page_count),
    total_issues: num(o.total_issues),
    example_urls: listOf(o.example_urls, text),
  };
}
export function decodePaginatedDuplicateGroups(v: unknown): PaginatedDuplicateGroups {
  const o = obj(v);
  return {
    groups: listOf(o.groups, (g): DuplicateContentGroup => {
      const go = obj(g);
      return { content_hash: text(go.content_hash), count: num(go.count), urls: listOf(go.urls, text), kind: text(go.kind) };
    }),
    total: num(o.total),
    page: num(o.page),
    limit: num(o.limit),
  };
}

// A map of counts; anything but a number counts 0.
export function decodeCounts(v: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [k, x] of Object.entries(obj(v))) out[k] = num(x);
  return out;
}

// Entities
const entityLists = ['people', 'places', 'organizations', 'events'] as const;
export function decodeExtractedEntities(v: unknown): ExtractedEntities {
  const o = withLists<ExtractedEntities>(v, entityLists);
  for (const k of entityLists) o[k] = o[k].filter((x): x is string => typeof x === 'string');
  return o;
}
export function decodePaginatedEntities(v: unknown): PaginatedEntities {
  const o = obj(v);
  return {
    entities: listOf(o.entities, (e) => {
      const s = withLists<EntitySummary>(e, ['page_refs']);
      return { ...s, page_count: typeof s.page_count === 'number' ? s.page_count : new Set(s.page_refs.map((r) => r.id)).size };
    }),
    total: typeof o.total === 'number' ? o.total : 0,
    page: typeof o.page === 'number' ? o.page : 1,
    limit: typeof o.limit === 'number' ? o.limit : 50,
  };
}
export function decodeTopicCoverageRow(v: unknown): TopicCoverageRow {
  return withLists<TopicCoverageRow>(v, ['pages']);
}
