#include "db/schema.h"

namespace db::schema {

namespace {

// Table definitions shared by the script and the start-up list.
#define PROPERTIES_TABLE                                  \
  "CREATE TABLE IF NOT EXISTS properties (\n"             \
  "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"             \
  "  uuid TEXT UNIQUE NOT NULL,\n"                        \
  "  name TEXT NOT NULL,\n"                               \
  "  url TEXT NOT NULL,\n"                                \
  "  icon TEXT NOT NULL DEFAULT 'Globe',\n"               \
  "  gsc_site_url TEXT,\n"                                \
  "  ga_property_id TEXT,\n"                              \
  "  created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP\n" \
  ")"

#define SCRAPE_RESULTS_TABLE                                       \
  "CREATE TABLE IF NOT EXISTS scrape_results (\n"                  \
  "  id TEXT PRIMARY KEY,\n"                                       \
  "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"    \
  "  url TEXT NOT NULL,\n"                                         \
  "  title TEXT,\n"                                                \
  "  description TEXT,\n"                                          \
  "  html TEXT,\n"                                                 \
  "  readable_html TEXT,\n"                                        \
  "  content_html TEXT,\n"                                         \
  "  content_author TEXT,\n"                                       \
  "  content_language TEXT,\n"                                     \
  "  content_date TEXT,\n"                                         \
  "  content_sitename TEXT,\n"                                     \
  "  text TEXT,\n"                                                 \
  "  open_graph_json TEXT,\n"                                      \
  "  twitter_graph_json TEXT,\n"                                   \
  "  jsonld_json TEXT,\n"                                          \
  "  jsonld_schema_errors TEXT,\n"                                 \
  "  status_code INTEGER,\n"                                       \
  "  redirect_count INTEGER,\n"                                    \
  "  response_time_ms INTEGER,\n"                                  \
  "  seo_verification_errors TEXT,\n"                              \
  "  h1_count INTEGER,\n"                                          \
  "  canonical_url TEXT,\n"                                        \
  "  word_count INTEGER,\n"                                        \
  "  image_count INTEGER,\n"                                       \
  "  internal_links_count INTEGER,\n"                              \
  "  external_links_count INTEGER,\n"                              \
  "  x_robots_tag TEXT,\n"                                         \
  "  redirect_chain TEXT,\n"                                       \
  "  security_headers TEXT,\n"                                     \
  "  security_verification_errors TEXT,\n"                         \
  "  security_grade TEXT,\n"                                       \
  "  content_hash TEXT,\n"                                         \
  "  extracted_entities TEXT,\n"                                   \
  "  on_page_recommendations TEXT,\n"                              \
  "  fanout_coverage TEXT,\n"                                      \
  "  embedding TEXT,\n"                                            \
  "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"    \
  "  UNIQUE (property_id, url)\n"                                  \
  ")"

#define APP_SETTINGS_TABLE                        \
  "CREATE TABLE IF NOT EXISTS app_settings (\n"   \
  "  key TEXT PRIMARY KEY,\n"                     \
  "  value_json TEXT NOT NULL DEFAULT '{}'\n"     \
  ")"

#define INTEGRATION_ACCOUNTS_TABLE                                 \
  "CREATE TABLE IF NOT EXISTS integration_accounts (\n"            \
  "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                      \
  "  provider TEXT NOT NULL,\n"                                    \
  "  account_email TEXT NOT NULL,\n"                               \
  "  scopes TEXT NOT NULL,\n"                                      \
  "  token_json TEXT NOT NULL,\n"                                  \
  "  created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"    \
  "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"    \
  "  UNIQUE (provider, account_email)\n"                           \
  ")"

#define ANALYTICS_PAGE_CACHE_TABLE                                  \
  "CREATE TABLE IF NOT EXISTS analytics_page_cache (\n"             \
  "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"     \
  "  url TEXT NOT NULL,\n"                                          \
  "  source TEXT NOT NULL,\n"                                       \
  "  clicks INTEGER DEFAULT 0,\n"                                   \
  "  impressions INTEGER DEFAULT 0,\n"                              \
  "  sessions INTEGER DEFAULT 0,\n"                                 \
  "  page_views INTEGER DEFAULT 0,\n"                               \
  "  bounce_rate REAL DEFAULT 0,\n"                                 \
  "  avg_session_duration REAL DEFAULT 0,\n"                        \
  "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"     \
  "  PRIMARY KEY (property_id, url, source)\n"                      \
  ")"

#define ANALYTICS_TIMESERIES_CACHE_TABLE                     \
  "CREATE TABLE IF NOT EXISTS analytics_timeseries_cache (\n" \
  "  property_id INTEGER NOT NULL,\n"                        \
  "  url TEXT NOT NULL,\n"                                   \
  "  date TEXT NOT NULL,\n"                                  \
  "  clicks INTEGER DEFAULT 0,\n"                            \
  "  impressions INTEGER DEFAULT 0,\n"                       \
  "  ctr REAL DEFAULT 0,\n"                                  \
  "  position REAL DEFAULT 0,\n"                             \
  "  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"       \
  "  PRIMARY KEY (property_id, url, date)\n"                 \
  ")"

// The window each cached daily series was fetched for, so the same request
// is served from the cache even when the figures end days before its end.
#define ANALYTICS_TIMESERIES_WINDOWS_TABLE                                    \
  "CREATE TABLE IF NOT EXISTS analytics_timeseries_windows (\n"              \
  "  property_id INTEGER NOT NULL,\n"                                        \
  "  url TEXT NOT NULL,\n"                                                   \
  "  start_date TEXT NOT NULL,\n"                                            \
  "  end_date TEXT NOT NULL,\n"                                              \
  "  first_date TEXT NOT NULL,\n"                                            \
  "  last_date TEXT NOT NULL,\n"                                             \
  "  fetched_at DATETIME NOT NULL,\n"                                        \
  "  PRIMARY KEY (property_id, url, start_date, end_date)\n"                 \
  ")"

#define GA_REPORT_CACHE_TABLE                                     \
  "CREATE TABLE IF NOT EXISTS ga_report_cache (\n"                \
  "  cache_key TEXT PRIMARY KEY,\n"                               \
  "  payload_json TEXT NOT NULL,\n"                               \
  "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP\n"    \
  ")"

#define DUCKDUCKGO_SEARCH_CACHE_TABLE                             \
  "CREATE TABLE IF NOT EXISTS duckduckgo_search_cache (\n"        \
  "  query TEXT PRIMARY KEY,\n"                                   \
  "  response_json TEXT NOT NULL,\n"                              \
  "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP\n"    \
  ")"

#define ACTION_PLAN_CACHE_TABLE                                   \
  "CREATE TABLE IF NOT EXISTS action_plan_cache (\n"              \
  "  property_id INTEGER PRIMARY KEY REFERENCES properties(id),\n" \
  "  plan_json TEXT NOT NULL,\n"                                  \
  "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP\n"    \
  ")"

#define IDX_INTEGRATION_ACCOUNTS_PROVIDER \
  "CREATE INDEX IF NOT EXISTS idx_integration_accounts_provider ON integration_accounts(provider)"
#define IDX_PROPERTIES_CREATED_AT \
  "CREATE INDEX IF NOT EXISTS idx_properties_created_at ON properties(created_at DESC)"
#define IDX_SR_PROPERTY_UPDATED \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_updated ON scrape_results(property_id, updated_at DESC)"
#define IDX_SR_PROPERTY_STATUS_URL \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_status_url ON scrape_results(property_id, status_code, url)"
#define IDX_SR_PROPERTY_REDIRECT_URL \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_redirect_url ON scrape_results(property_id, redirect_count, url)"
#define IDX_SR_PROPERTY_SEO_UPDATED                                                                        \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_seo_updated ON scrape_results(property_id, updated_at DESC) " \
  "WHERE seo_verification_errors IS NOT NULL AND TRIM(seo_verification_errors) != '' AND "                 \
  "seo_verification_errors != '[]' AND seo_verification_errors != 'null'"
#define IDX_SR_PROPERTY_SECURITY_UPDATED                                                                   \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_security_updated ON scrape_results(property_id, updated_at DESC) " \
  "WHERE security_verification_errors IS NOT NULL AND TRIM(security_verification_errors) != '' AND "       \
  "security_verification_errors != '[]' AND security_verification_errors != 'null'"
// The indexes below are made by the start-up list only, after the columns
// they cover have been added to an older file.
// The issue views count their matches by reading every listed page's issue
// list; with the list inside the index they never walk the page rows, whose
// bodies come before the issue columns.
#define IDX_SR_PROPERTY_SEO_ISSUES                                                                         \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_seo_issues "                                     \
  "ON scrape_results(property_id, updated_at DESC, seo_verification_errors) "                              \
  "WHERE seo_verification_errors IS NOT NULL AND TRIM(seo_verification_errors) != '' AND "                 \
  "seo_verification_errors != '[]' AND seo_verification_errors != 'null'"
#define IDX_SR_PROPERTY_SECURITY_ISSUES                                                                    \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_security_issues "                                \
  "ON scrape_results(property_id, updated_at DESC, security_verification_errors) "                         \
  "WHERE security_verification_errors IS NOT NULL AND TRIM(security_verification_errors) != '' AND "       \
  "security_verification_errors != '[]' AND security_verification_errors != 'null'"
#define IDX_SR_PROPERTY_ACCESSIBILITY_ISSUES                                                               \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_accessibility_issues "                           \
  "ON scrape_results(property_id, updated_at DESC, accessibility_verification_errors) "                    \
  "WHERE accessibility_verification_errors IS NOT NULL AND TRIM(accessibility_verification_errors) != '' " \
  "AND accessibility_verification_errors != '[]' AND accessibility_verification_errors != 'null'"
// The pages whose security list names an error, with the list: the header
// checks give warnings and notes, so this one is nearly always empty, and a
// list of security errors answers from it without reading the index above,
// whose entries (a kilobyte of findings each) spill onto a page apiece.
#define IDX_SR_PROPERTY_SECURITY_ERRORS                                                                    \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_security_errors "                                \
  "ON scrape_results(property_id, updated_at DESC, security_verification_errors) "                         \
  "WHERE security_verification_errors IS NOT NULL AND TRIM(security_verification_errors) != '' AND "       \
  "security_verification_errors != '[]' AND security_verification_errors != 'null' AND "                   \
  "instr(security_verification_errors, '\"error\"') > 0"
// Duplicate groups gather their members' addresses from the index alone.
#define IDX_SR_PROPERTY_CONTENT_HASH_URL \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_content_hash_url ON scrape_results(property_id, content_hash, url)"
// The page lists' row ids in update order with their addresses, so a page
// of a list can be chosen and joined to its cached traffic without reading
// the page rows.
#define IDX_SR_PROPERTY_UPDATED_URL \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_updated_url ON scrape_results(property_id, updated_at DESC, url)"
// Whether a row id belongs to a property, in one small index (the search's
// matches are checked against it).
#define IDX_SR_PROPERTY \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property ON scrape_results(property_id)"
// The dashboard's counts, sums, buckets and grades, read from the index
// alone.
#define IDX_SR_PROPERTY_FIGURES                                                                          \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_figures ON scrape_results(property_id, "        \
  "status_code, redirect_count, response_time_ms, word_count, image_count, internal_links_count, "       \
  "external_links_count, security_grade)"
// The generated sitemap's candidates, read from the index alone: the page
// rows hold their bodies before these columns, so reading them from the
// rows walks every page's bodies.
#define IDX_SR_PROPERTY_SITEMAP                                                                          \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_sitemap ON scrape_results(property_id, url, "   \
  "status_code, redirect_count, canonical_url, x_robots_tag, updated_at)"
// The pages that hold an accessibility scan, so the dashboard finds the few
// it has without walking every page row for a column after the bodies.
#define IDX_SR_PROPERTY_ACCESSIBILITY_SCAN                                                                 \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_accessibility_scan ON scrape_results(property_id) " \
  "WHERE accessibility_result IS NOT NULL AND accessibility_result NOT IN ('', 'null', '{}')"
// A page is found by its address without trailing slashes.
#define IDX_SR_PROPERTY_URL_KEY \
  "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_url_key ON scrape_results(property_id, rtrim(url, '/'))"
// Pages meet their cached traffic by address without trailing slashes; the
// joins look that key up here instead of comparing every cached row.
#define IDX_ANALYTICS_PAGE_CACHE_PROPERTY_SOURCE_KEY                                                     \
  "CREATE INDEX IF NOT EXISTS idx_analytics_page_cache_property_source_key "                             \
  "ON analytics_page_cache(property_id, source, rtrim(url, '/'))"
#define IDX_ANALYTICS_TIMESERIES_DATE \
  "CREATE INDEX IF NOT EXISTS idx_analytics_timeseries_date ON analytics_timeseries_cache(date)"
#define IDX_ANALYTICS_PAGE_CACHE_PROPERTY_SOURCE \
  "CREATE INDEX IF NOT EXISTS idx_analytics_page_cache_property_source ON analytics_page_cache(property_id, source)"
#define IDX_ANALYTICS_CACHE_UPDATED \
  "CREATE INDEX IF NOT EXISTS idx_analytics_cache_updated ON analytics_page_cache(updated_at)"
#define IDX_GA_REPORT_CACHE_UPDATED \
  "CREATE INDEX IF NOT EXISTS idx_ga_report_cache_updated ON ga_report_cache(updated_at)"
#define IDX_DUCKDUCKGO_SEARCH_CACHE_UPDATED \
  "CREATE INDEX IF NOT EXISTS idx_duckduckgo_search_cache_updated ON duckduckgo_search_cache(updated_at)"

}  // namespace

const std::string_view kScript =
    PROPERTIES_TABLE ";\n"
    SCRAPE_RESULTS_TABLE ";\n"
    APP_SETTINGS_TABLE ";\n"
    INTEGRATION_ACCOUNTS_TABLE ";\n"
    IDX_INTEGRATION_ACCOUNTS_PROVIDER ";\n"
    IDX_PROPERTIES_CREATED_AT ";\n"
    IDX_SR_PROPERTY_UPDATED ";\n"
    IDX_SR_PROPERTY_STATUS_URL ";\n"
    IDX_SR_PROPERTY_REDIRECT_URL ";\n"
    IDX_SR_PROPERTY_SEO_UPDATED ";\n"
    IDX_SR_PROPERTY_SECURITY_UPDATED ";\n"
    ANALYTICS_PAGE_CACHE_TABLE ";\n"
    ANALYTICS_TIMESERIES_CACHE_TABLE ";\n"
    ANALYTICS_TIMESERIES_WINDOWS_TABLE ";\n"
    IDX_ANALYTICS_TIMESERIES_DATE ";\n"
    IDX_ANALYTICS_PAGE_CACHE_PROPERTY_SOURCE ";\n"
    IDX_ANALYTICS_CACHE_UPDATED ";\n"
    GA_REPORT_CACHE_TABLE ";\n"
    IDX_GA_REPORT_CACHE_UPDATED ";\n"
    DUCKDUCKGO_SEARCH_CACHE_TABLE ";\n"
    IDX_DUCKDUCKGO_SEARCH_CACHE_UPDATED ";\n"
    ACTION_PLAN_CACHE_TABLE ";\n";

const std::vector<std::string_view>& StartupStatements() {
  static const std::vector<std::string_view> list = {
      "ALTER TABLE scrape_results ADD COLUMN readable_html TEXT",
      "ALTER TABLE scrape_results ADD COLUMN jsonld_schema_errors TEXT",
      "ALTER TABLE scrape_results ADD COLUMN status_code INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN redirect_count INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN response_time_ms INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN seo_verification_errors TEXT",
      "ALTER TABLE scrape_results ADD COLUMN h1_count INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN canonical_url TEXT",
      "ALTER TABLE scrape_results ADD COLUMN extracted_entities TEXT",
      "ALTER TABLE scrape_results ADD COLUMN on_page_recommendations TEXT",
      "ALTER TABLE scrape_results ADD COLUMN word_count INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN image_count INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN internal_links_count INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN external_links_count INTEGER",
      "ALTER TABLE scrape_results ADD COLUMN x_robots_tag TEXT",
      "ALTER TABLE scrape_results ADD COLUMN redirect_chain TEXT",
      "ALTER TABLE scrape_results ADD COLUMN security_verification_errors TEXT",
      "ALTER TABLE scrape_results ADD COLUMN security_grade TEXT",
      "ALTER TABLE properties ADD COLUMN gsc_site_url TEXT",
      "ALTER TABLE properties ADD COLUMN ga_property_id TEXT",
      "ALTER TABLE scrape_results ADD COLUMN security_headers TEXT",
      ANALYTICS_PAGE_CACHE_TABLE,
      IDX_ANALYTICS_CACHE_UPDATED,
      APP_SETTINGS_TABLE,
      IDX_PROPERTIES_CREATED_AT,
      IDX_SR_PROPERTY_UPDATED,
      IDX_SR_PROPERTY_STATUS_URL,
      IDX_SR_PROPERTY_REDIRECT_URL,
      IDX_SR_PROPERTY_SEO_UPDATED,
      IDX_SR_PROPERTY_SECURITY_UPDATED,
      ANALYTICS_TIMESERIES_CACHE_TABLE,
      ANALYTICS_TIMESERIES_WINDOWS_TABLE,
      IDX_ANALYTICS_TIMESERIES_DATE,
      IDX_ANALYTICS_PAGE_CACHE_PROPERTY_SOURCE,
      GA_REPORT_CACHE_TABLE,
      IDX_GA_REPORT_CACHE_UPDATED,
      "CREATE TABLE IF NOT EXISTS pagespeed_cache (\n"
      "  url TEXT NOT NULL,\n"
      "  strategy TEXT NOT NULL,\n"
      "  performance REAL DEFAULT 0,\n"
      "  accessibility REAL DEFAULT 0,\n"
      "  best_practices REAL DEFAULT 0,\n"
      "  seo REAL DEFAULT 0,\n"
      "  fcp TEXT,\n"
      "  lcp TEXT,\n"
      "  speed_index TEXT,\n"
      "  tbt TEXT,\n"
      "  cls TEXT,\n"
      "  fetch_time TEXT,\n"
      "  runtime_error TEXT,\n"
      "  core_web_vitals_assessment TEXT,\n"
      "  crux_lcp_ms INTEGER DEFAULT 0,\n"
      "  crux_inp_ms INTEGER DEFAULT 0,\n"
      "  crux_cls REAL DEFAULT 0,\n"
      "  crux_fcp_ms INTEGER DEFAULT 0,\n"
      "  crux_ttfb_ms INTEGER DEFAULT 0,\n"
      "  crux_json TEXT,\n"
      "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "  PRIMARY KEY (url, strategy)\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_pagespeed_cache_updated ON pagespeed_cache(updated_at)",
      "CREATE TABLE IF NOT EXISTS sitemaps (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"
      "  url TEXT NOT NULL,\n"
      "  type TEXT NOT NULL,\n"
      "  source TEXT NOT NULL,\n"
      "  status_code INTEGER,\n"
      "  last_fetched_at DATETIME,\n"
      "  url_count INTEGER DEFAULT 0,\n"
      "  raw_xml TEXT,\n"
      "  error TEXT,\n"
      "  UNIQUE (property_id, url)\n"
      ")",
      "CREATE TABLE IF NOT EXISTS sitemap_urls (\n"
      "  sitemap_id INTEGER NOT NULL REFERENCES sitemaps(id) ON DELETE CASCADE,\n"
      "  url TEXT NOT NULL,\n"
      "  lastmod TEXT,\n"
      "  priority REAL,\n"
      "  changefreq TEXT,\n"
      "  PRIMARY KEY (sitemap_id, url)\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_sitemaps_property ON sitemaps(property_id)",
      "CREATE INDEX IF NOT EXISTS idx_sitemap_urls_url ON sitemap_urls(url)",
      "CREATE TABLE IF NOT EXISTS page_links (\n"
      "  property_id INTEGER NOT NULL,\n"
      "  from_url TEXT NOT NULL,\n"
      "  to_url TEXT NOT NULL,\n"
      "  PRIMARY KEY (property_id, from_url, to_url)\n"
      ")",
      // The pages linking to an address are read from this index alone, in
      // address order for each target. It replaces an index of the target
      // without the source, which had to visit a link row for every source.
      "CREATE INDEX IF NOT EXISTS idx_page_links_to_from ON page_links(property_id, to_url, from_url)",
      "DROP INDEX IF EXISTS idx_page_links_to",
      "ALTER TABLE scrape_results ADD COLUMN content_hash TEXT",
      DUCKDUCKGO_SEARCH_CACHE_TABLE,
      IDX_DUCKDUCKGO_SEARCH_CACHE_UPDATED,
      INTEGRATION_ACCOUNTS_TABLE,
      IDX_INTEGRATION_ACCOUNTS_PROVIDER,
      "ALTER TABLE scrape_results ADD COLUMN accessibility_result TEXT",
      "ALTER TABLE scrape_results ADD COLUMN accessibility_verification_errors TEXT",
      "ALTER TABLE scrape_results ADD COLUMN custom_extractions TEXT",
      "CREATE TABLE IF NOT EXISTS crawl_snapshots (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"
      "  created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "  label TEXT\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_crawl_snapshots_property ON crawl_snapshots(property_id)",
      "CREATE TABLE IF NOT EXISTS scrape_result_snapshots (\n"
      "  snapshot_id INTEGER NOT NULL REFERENCES crawl_snapshots(id) ON DELETE CASCADE,\n"
      "  url TEXT NOT NULL,\n"
      "  status_code INTEGER,\n"
      "  title TEXT,\n"
      "  description TEXT,\n"
      "  redirect_chain TEXT,\n"
      "  PRIMARY KEY (snapshot_id, url)\n"
      ")",
      ACTION_PLAN_CACHE_TABLE,
      "CREATE TABLE IF NOT EXISTS competitor_plan_cache (\n"
      "  property_id INTEGER PRIMARY KEY REFERENCES properties(id),\n"
      "  plan_json TEXT NOT NULL,\n"
      "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
      ")",
      "ALTER TABLE scrape_results ADD COLUMN embedding TEXT",
      "ALTER TABLE scrape_result_snapshots ADD COLUMN issue_count INTEGER DEFAULT 0",
      "CREATE TABLE IF NOT EXISTS page_link_anchors (\n"
      "  property_id INTEGER NOT NULL,\n"
      "  from_url TEXT NOT NULL,\n"
      "  to_url TEXT NOT NULL,\n"
      "  anchor_text TEXT NOT NULL DEFAULT '',\n"
      "  PRIMARY KEY (property_id, from_url, to_url, anchor_text)\n"
      ")",
      "ALTER TABLE scrape_results ADD COLUMN hreflang_links TEXT",
      "CREATE TABLE IF NOT EXISTS bot_log_imports (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"
      "  file_name TEXT,\n"
      "  file_hash TEXT NOT NULL,\n"
      "  hit_count INTEGER DEFAULT 0,\n"
      "  format_hint TEXT,\n"
      "  imported_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "  UNIQUE (property_id, file_hash)\n"
      ")",
      "CREATE TABLE IF NOT EXISTS bot_hits (\n"
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
      "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"
      "  import_id INTEGER REFERENCES bot_log_imports(id) ON DELETE CASCADE,\n"
      "  ts TEXT,\n"
      "  bot TEXT NOT NULL,\n"
      "  path TEXT NOT NULL,\n"
      "  url TEXT NOT NULL,\n"
      "  status INTEGER,\n"
      "  response_ms INTEGER,\n"
      "  bytes INTEGER\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_bot_hits_property_bot ON bot_hits(property_id, bot)",
      "CREATE INDEX IF NOT EXISTS idx_bot_hits_property_url ON bot_hits(property_id, url)",
      "ALTER TABLE scrape_results ADD COLUMN fanout_coverage TEXT",
      "CREATE TABLE IF NOT EXISTS fanout_runs (\n"
      "  property_id INTEGER NOT NULL REFERENCES properties(id),\n"
      "  seed_key TEXT NOT NULL,\n"
      "  seed_question TEXT NOT NULL,\n"
      "  payload_json TEXT NOT NULL,\n"
      "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "  PRIMARY KEY (property_id, seed_key)\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_fanout_runs_property_updated ON fanout_runs(property_id, updated_at DESC)",
      "CREATE TABLE IF NOT EXISTS fanout_seeds (\n"
      "  property_id INTEGER PRIMARY KEY REFERENCES properties(id),\n"
      "  seeds_json TEXT NOT NULL,\n"
      "  updated_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
      ")",
      "ALTER TABLE scrape_results ADD COLUMN content_html TEXT",
      "ALTER TABLE scrape_results ADD COLUMN content_author TEXT",
      "ALTER TABLE scrape_results ADD COLUMN content_language TEXT",
      "ALTER TABLE scrape_results ADD COLUMN content_date TEXT",
      "ALTER TABLE scrape_results ADD COLUMN content_sitename TEXT",
      IDX_SR_PROPERTY_SEO_ISSUES,
      IDX_SR_PROPERTY_SECURITY_ISSUES,
      IDX_SR_PROPERTY_SECURITY_ERRORS,
      IDX_SR_PROPERTY_ACCESSIBILITY_ISSUES,
      IDX_SR_PROPERTY_CONTENT_HASH_URL,
      IDX_SR_PROPERTY_URL_KEY,
      IDX_SR_PROPERTY_UPDATED_URL,
      IDX_SR_PROPERTY,
      IDX_SR_PROPERTY_FIGURES,
      IDX_SR_PROPERTY_SITEMAP,
      IDX_SR_PROPERTY_ACCESSIBILITY_SCAN,
      IDX_ANALYTICS_PAGE_CACHE_PROPERTY_SOURCE_KEY,
      // The anchor report counts every text's uses in one ordered pass over
      // this index instead of sorting all of a property's link rows.
      "CREATE INDEX IF NOT EXISTS idx_page_link_anchors_property_text ON page_link_anchors(property_id, anchor_text)",
      // Topic coverage reads the few pages with entities, newest first,
      // without walking the rows of all the others.
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_entities "
      "ON scrape_results(property_id, updated_at DESC, url) WHERE " DB_SR_HAS_ENTITIES("extracted_entities"),
      // The entity tallies of the competitor reports read the pages' entity
      // texts from this one, without walking the rows' bodies to reach them.
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_entities_text "
      "ON scrape_results(property_id, updated_at DESC, url, extracted_entities) WHERE " DB_SR_HAS_ENTITIES(
          "extracted_entities"),
      // The hreflang report reads every page's address, status and stored
      // alternate links from this index, and finds the few bodies it must
      // parse in the next one, instead of walking and searching every body.
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_hreflang "
      "ON scrape_results(property_id, url, status_code, hreflang_links)",
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_html_hreflang ON scrape_results(property_id) "
      "WHERE " DB_SR_HTML_NAMES_HREFLANG,
      // The URL templates, the figures per template and the crawl
      // snapshot's copy of the pages read every page's address, figures,
      // issue lists and JSON-LD in address order from here: the page rows
      // hold their bodies before those columns. An address is unique within
      // its property, so the columns after it only decide what a reader
      // finds first in an entry: the JSON-LD, the longest, comes last. It
      // replaces an index of the same columns without the description and
      // the redirect chain.
      "DROP INDEX IF EXISTS idx_scrape_results_property_url_findings",
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_url_columns ON scrape_results(property_id, url, "
      "status_code, title, description, redirect_chain, seo_verification_errors, security_verification_errors, id, "
      "word_count, internal_links_count, external_links_count, jsonld_json)",
      // An access log is written in batches under its import row, which says
      // when it is complete: until then no view counts its hits.
      "ALTER TABLE bot_log_imports ADD COLUMN complete INTEGER NOT NULL DEFAULT 1",
      // The bot visit report and details group a property's hits by address
      // and by bot, counting addresses, statuses and days: these hold every
      // column those passes read, the hit's import included, so none of them
      // visits the hit rows. They replace the same indexes without it.
      "DROP INDEX IF EXISTS idx_bot_hits_property_url_bot",
      "DROP INDEX IF EXISTS idx_bot_hits_property_bot_url",
      "CREATE INDEX IF NOT EXISTS idx_bot_hits_property_url_bot_import "
      "ON bot_hits(property_id, url, bot, path, status, ts, import_id)",
      "CREATE INDEX IF NOT EXISTS idx_bot_hits_property_bot_url_import "
      "ON bot_hits(property_id, bot, url, status, ts, path, import_id)",
      // Each page's findings summed up as it is stored, for the views that
      // read every page's findings.
      "ALTER TABLE scrape_results ADD COLUMN findings_summary TEXT",
      // A list or the JSON-LD changed by anything but the page store (which
      // writes a new summary and a new time) leaves no stale summary behind.
      "CREATE TRIGGER IF NOT EXISTS scrape_results_findings_summary_stale AFTER UPDATE OF "
      "seo_verification_errors, security_verification_errors, jsonld_json, jsonld_schema_errors ON scrape_results "
      "WHEN new.findings_summary IS old.findings_summary AND new.updated_at IS old.updated_at BEGIN "
      "UPDATE scrape_results SET findings_summary = NULL WHERE rowid = new.rowid; END",
      // The summary keeps the redirect count and response time too.
      "CREATE TRIGGER IF NOT EXISTS scrape_results_findings_summary_figures_stale AFTER UPDATE OF "
      "redirect_count, response_time_ms ON scrape_results "
      "WHEN new.findings_summary IS old.findings_summary AND new.updated_at IS old.updated_at BEGIN "
      "UPDATE scrape_results SET findings_summary = NULL WHERE rowid = new.rowid; END",
      // The views over every page read the summaries from these indexes, in
      // address order and in update order, without walking the page rows.
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_url_summary "
      "ON scrape_results(property_id, url, findings_summary)",
      "CREATE INDEX IF NOT EXISTS idx_scrape_results_property_updated_summary "
      "ON scrape_results(property_id, updated_at DESC, url, id, title, status_code, x_robots_tag, findings_summary)",
      // A page's cached daily series is looked up by its address without
      // trailing slashes, in date order, instead of comparing every day of
      // every page of the property.
      "CREATE INDEX IF NOT EXISTS idx_analytics_timeseries_property_url_key "
      "ON analytics_timeseries_cache(property_id, rtrim(url, '/'), date)",
      // The pages a crawl stored for entity extraction and how each came
      // out ('queued', 'found', 'none', 'failed', or 'stopped' when the
      // crawl was stopped before they were read): the backlog outlives a
      // restart, and a property's rows since its last crawl began are the
      // progress of its extraction. A page's row goes with the page.
      "CREATE TABLE IF NOT EXISTS entity_backlog (\n"
      "  page_id TEXT PRIMARY KEY REFERENCES scrape_results(id) ON DELETE CASCADE,\n"
      "  property_id INTEGER NOT NULL,\n"
      "  crawl_run INTEGER NOT NULL,\n"
      "  state TEXT NOT NULL DEFAULT 'queued',\n"
      "  attempts INTEGER NOT NULL DEFAULT 0,\n"
      "  last_error TEXT\n"
      ")",
      "CREATE INDEX IF NOT EXISTS idx_entity_backlog_property_state ON entity_backlog(property_id, state)",
      "CREATE INDEX IF NOT EXISTS idx_entity_backlog_run_state ON entity_backlog(crawl_run, state)",
      // A snapshot keeps whether each page's findings said it has no main
      // heading, so that a comparison can tell a page that lost its heading.
      "ALTER TABLE scrape_result_snapshots ADD COLUMN h1_missing INTEGER",
      // Indexes of earlier builds whose every read a key or an index above
      // serves as well, each being the first columns of the one named after
      // it (their reads need no order the longer one lacks): every stored
      // page, link row and snapshot row wrote an entry to each for nothing.
      "DROP INDEX IF EXISTS idx_scrape_results_property_content_hash",  // ..._content_hash_url
      "DROP INDEX IF EXISTS idx_page_links_from",                       // the primary key
      "DROP INDEX IF EXISTS idx_page_link_anchors_from",                // the primary key
      "DROP INDEX IF EXISTS idx_scrape_result_snapshots_url",           // the primary key, the same columns
      "DROP INDEX IF EXISTS idx_analytics_page_cache_property_url",     // the primary key
      "DROP INDEX IF EXISTS idx_analytics_timeseries_property_url",     // the primary key
      // No read looks a link's anchors up by its target (the target index
      // of page_links serves those), yet every link wrote an entry here.
      "DROP INDEX IF EXISTS idx_page_link_anchors_to",
      // Each page's findings tallied as the page is stored, for the views
      // that weigh every page's lists by these alone: how many entries its
      // SEO list holds and the worst severity's rank (0 none, 1 info, 2
      // warning, 3 error), and the severity words its security list holds
      // (db/issue_tallies.h). A tally is only ever the one of the page's
      // current lists: any other write of a list or of the page's property,
      // a page stored over a reused row id or a page removed takes its tally
      // away, and a page without one is read the long way (the store writes
      // the tally again after its upsert).
      "CREATE TABLE IF NOT EXISTS page_issue_tallies (\n"
      "  property_id INTEGER NOT NULL,\n"
      "  page_rowid INTEGER NOT NULL,\n"
      "  seo_issues INTEGER NOT NULL,\n"
      "  seo_worst INTEGER NOT NULL,\n"
      "  security_flags INTEGER,\n"
      "  PRIMARY KEY (property_id, page_rowid)\n"
      ") WITHOUT ROWID",
      "CREATE TRIGGER IF NOT EXISTS scrape_results_issue_tally_insert AFTER INSERT ON scrape_results BEGIN "
      "DELETE FROM page_issue_tallies WHERE property_id = new.property_id AND page_rowid = new.rowid; END",
      "CREATE TRIGGER IF NOT EXISTS scrape_results_issue_tally_update AFTER UPDATE OF "
      "seo_verification_errors, security_verification_errors, property_id ON scrape_results BEGIN "
      "DELETE FROM page_issue_tallies WHERE property_id = old.property_id AND page_rowid = old.rowid; END",
      "CREATE TRIGGER IF NOT EXISTS scrape_results_issue_tally_delete AFTER DELETE ON scrape_results BEGIN "
      "DELETE FROM page_issue_tallies WHERE property_id = old.property_id AND page_rowid = old.rowid; END",
  };
  return list;
}

std::vector<std::string_view> AddColumnStatements() {
  std::vector<std::string_view> out;
  for (auto s : StartupStatements())
    if (s.starts_with("ALTER TABLE ")) out.push_back(s);
  return out;
}

const std::string_view kFTSTable =
    "CREATE VIRTUAL TABLE scrape_results_fts USING fts5(title, description, text, "
    "content='scrape_results', content_rowid='rowid')";

const std::string_view kFTSInsertTrigger =
    "CREATE TRIGGER scrape_results_fts_insert AFTER INSERT ON scrape_results BEGIN\n"
    "  INSERT INTO scrape_results_fts(rowid, title, description, text) VALUES (new.rowid, new.title, new.description, new.text);\n"
    "END";

const std::string_view kFTSDeleteTrigger =
    "CREATE TRIGGER scrape_results_fts_delete AFTER DELETE ON scrape_results BEGIN\n"
    "  INSERT INTO scrape_results_fts(scrape_results_fts, rowid, title, description, text) "
    "VALUES ('delete', old.rowid, old.title, old.description, old.text);\n"
    "END";

const std::string_view kFTSUpdateTrigger =
    "CREATE TRIGGER scrape_results_fts_update AFTER UPDATE ON scrape_results BEGIN\n"
    "  INSERT INTO scrape_results_fts(scrape_results_fts, rowid, title, description, text) "
    "VALUES ('delete', old.rowid, old.title, old.description, old.text);\n"
    "  INSERT INTO scrape_results_fts(rowid, title, description, text) VALUES (new.rowid, new.title, new.description, new.text);\n"
    "END";

}  // namespace db::schema
