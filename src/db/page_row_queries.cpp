// The named queries over scrape_results: counts, single-page reads, paged
// lists, the join with the analytics cache, three single-column updates and
// the page store's upsert.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/issue_tallies.h"
#include "db/queries.h"

namespace db {

using base::Result;
using base::Status;

// DB_PAGE_FIELDS applies a macro to each field of a page, and the same list here builds the select
// columns, the scan targets, the member copies and the bound upsert values. That shared order is
// what ties a selected column to its member, since values are matched by position alone. A
// selector used for the SQL text therefore needs its counterpart in the scan: PAGE with PAGE,
// ISSUE with ISSUE, SR with ALL.
#define DB_SEL_ALL(col, M, T, P, I, U) #col ", "
#define DB_SEL_SR(col, M, T, P, I, U) "sr." #col ", "
// The field's flag is pasted onto DB_IF_ to choose whether its text is kept. The comma is inside
// the argument, so a dropped column takes its comma along, and the "updated_at" that follows in
// the statements closes the list without a stray one.
#define DB_SEL_PAGE(col, M, T, P, I, U) DB_IF_##P(#col ", ")
#define DB_SEL_ISSUE(col, M, T, P, I, U) DB_IF_##I(#col ", ")

// The analytics join's select list and sources; the statements add WHERE,
// ORDER BY and paging.
#define DB_ANALYTICS_COLUMNS                                                                         \
  "SELECT " DB_PAGE_FIELDS(DB_SEL_SR) "sr.updated_at,\n"                                            \
  "  ac_gsc.clicks AS gsc_clicks, ac_gsc.impressions AS gsc_impressions,\n"                        \
  "  ac_ga.sessions AS ga_sessions, ac_ga.page_views AS ga_page_views,\n"                          \
  "  ac_ga.bounce_rate AS ga_bounce_rate, ac_ga.avg_session_duration AS ga_avg_session_duration\n"
// The source test sits in ON, not in WHERE, so a page with no cached row stays in the result with
// NULL figures. Trimming both sides lets "/a" match a cached "/a/". The two joins are independent,
// so their matches multiply: a page with two 'gsc' rows and three 'ga4' rows comes out six times.
#define DB_ANALYTICS_CACHE_JOINS_WITH(by)                                                                  \
  "LEFT JOIN analytics_page_cache ac_gsc " by " ON sr.property_id = ac_gsc.property_id AND rtrim(sr.url, '/') = " \
  "rtrim(ac_gsc.url, '/') AND ac_gsc.source = 'gsc'\n"                                                     \
  "LEFT JOIN analytics_page_cache ac_ga " by " ON sr.property_id = ac_ga.property_id AND rtrim(sr.url, '/') = "   \
  "rtrim(ac_ga.url, '/') AND ac_ga.source = 'ga4'\n"
#define DB_ANALYTICS_CACHE_JOINS DB_ANALYTICS_CACHE_JOINS_WITH("")
// The same joins, each source's rows found by their address key: left to
// itself the planner may take the cache's primary key for one source and
// read every cached row of the property for each page.
#define DB_ANALYTICS_CACHE_JOINS_BY_KEY \
  DB_ANALYTICS_CACHE_JOINS_WITH("INDEXED BY idx_analytics_page_cache_property_source_key")
#define DB_ANALYTICS_JOIN DB_ANALYTICS_COLUMNS "FROM scrape_results sr\n" DB_ANALYTICS_CACHE_JOINS

// The severity is found by matching the stored JSON as text, so it depends on the list being
// written without spaces: "severity":"error" matches, while the same pair with a space after the
// colon does not. A page whose list holds other severities only is left out.
#define DB_SEO_ERRORS_CONDITION \
  DB_HAS_LIST("seo_verification_errors") " AND seo_verification_errors LIKE '%\"severity\":\"error\"%'"
// Unlike the SEO condition, this one does not look at severity: DB_HAS_LIST alone decides.
#define DB_SECURITY_CONDITION DB_HAS_LIST("security_verification_errors")

namespace sql {

const std::string_view CountScrapeResultsByProperty =
    "-- name: CountScrapeResultsByProperty :one\n"
    "SELECT COUNT(*) as count FROM scrape_results WHERE property_id = ?";

// Shares its condition macro with the paged list of the same pages, so the total and the list
// agree on which pages belong.
const std::string_view CountScrapeResultsWithSEOVerificationErrorsByProperty =
    "-- name: CountScrapeResultsWithSEOVerificationErrorsByProperty :one\n"
    "SELECT COUNT(*) as count FROM scrape_results\n"
    "WHERE property_id = ? AND " DB_SEO_ERRORS_CONDITION;

// Counted over the partial index without the list: the planner would take
// the one that holds the lists, whose entries run over into pages of their
// own, and read every list to count its pages. The condition is the index's,
// so no row is read either.
const std::string_view CountScrapeResultsWithSecurityVerificationErrorsByProperty =
    "-- name: CountScrapeResultsWithSecurityVerificationErrorsByProperty :one\n"
    "SELECT COUNT(*) as count FROM scrape_results INDEXED BY idx_scrape_results_property_security_updated\n"
    "WHERE property_id = ? AND " DB_SECURITY_CONDITION;

const std::string_view DeleteScrapeResultsByProperty =
    "-- name: DeleteScrapeResultsByProperty :exec\n"
    "DELETE FROM scrape_results WHERE property_id = ?";

const std::string_view GetOnPageRecommendationsCached =
    "-- name: GetOnPageRecommendationsCached :one\n"
    "SELECT on_page_recommendations FROM scrape_results WHERE id = ?";

// The columns are those whose P flag is set, followed by updated_at; readPageRow and
// GetScrapeResult scan in exactly this order.
const std::string_view GetScrapeResult =
    "-- name: GetScrapeResult :one\n"
    "SELECT " DB_PAGE_FIELDS(DB_SEL_PAGE) "updated_at\n"
    "FROM scrape_results WHERE id = ?";

const std::string_view GetScrapeResultWithAnalytics =
    "-- name: GetScrapeResultWithAnalytics :one\n" DB_ANALYTICS_JOIN "WHERE sr.id = ?";

const std::string_view ListScrapeResultsByProperty =
    "-- name: ListScrapeResultsByProperty :many\n"
    "SELECT " DB_PAGE_FIELDS(DB_SEL_PAGE) "updated_at\n"
    "FROM scrape_results WHERE property_id = ?\n"
    "ORDER BY updated_at DESC\n"
    "LIMIT ? OFFSET ?";

// LIMIT counts joined rows, not pages, so a page with several cached rows can be split between two
// windows. The hand-built path in Queries::ListScrapeResultsWithAnalyticsByProperty has to keep
// that way of counting.
const std::string_view ListScrapeResultsWithAnalyticsByProperty =
    "-- name: ListScrapeResultsWithAnalyticsByProperty :many\n" DB_ANALYTICS_JOIN
    "WHERE sr.property_id = ?\n"
    "ORDER BY sr.updated_at DESC\n"
    "LIMIT ? OFFSET ?";

// Reads the narrower ISSUE set of columns, which readIssueRow scans; the security list selects the
// same set and shares that reader.
const std::string_view ListScrapeResultsWithSEOVerificationErrorsByProperty =
    "-- name: ListScrapeResultsWithSEOVerificationErrorsByProperty :many\n"
    "SELECT " DB_PAGE_FIELDS(DB_SEL_ISSUE) "updated_at\n"
    "FROM scrape_results\n"
    "WHERE property_id = ? AND " DB_SEO_ERRORS_CONDITION "\n"
    "ORDER BY updated_at DESC\n"
    "LIMIT ? OFFSET ?";

const std::string_view ListScrapeResultsWithSecurityVerificationErrorsByProperty =
    "-- name: ListScrapeResultsWithSecurityVerificationErrorsByProperty :many\n"
    "SELECT " DB_PAGE_FIELDS(DB_SEL_ISSUE) "updated_at\n"
    "FROM scrape_results\n"
    "WHERE property_id = ? AND " DB_SECURITY_CONDITION "\n"
    "ORDER BY updated_at DESC\n"
    "LIMIT ? OFFSET ?";

const std::string_view UpdateEmbedding =
    "-- name: UpdateEmbedding :exec\n"
    "UPDATE scrape_results SET embedding = ? WHERE id = ?";

const std::string_view UpdateExtractedEntities =
    "-- name: UpdateExtractedEntities :exec\n"
    "UPDATE scrape_results SET extracted_entities = ? WHERE id = ?";

const std::string_view UpdateOnPageRecommendations =
    "-- name: UpdateOnPageRecommendations :exec\n"
    "UPDATE scrape_results SET on_page_recommendations = ? WHERE id = ?";

// Thirty-eight values are bound per row and updated_at is filled by the database. On a conflict
// the stored row keeps its id, and columns not named in the update, such as embedding and
// extracted_entities, keep their values. A NULL accessibility result or error list leaves the
// stored one in place, while on_page_recommendations is cleared because it was made for the
// earlier content. The layout matters too: upsertRowsSQL finds the tuple by the exact text "VALUES
// (" and the line break before "ON CONFLICT".
const std::string_view UpsertScrapeResult =
    "-- name: UpsertScrapeResult :exec\n"
    "INSERT INTO scrape_results (\n"
    "  id, property_id, url, title, description, html, readable_html, content_html, content_author,\n"
    "  content_language, content_date, content_sitename, text, open_graph_json, twitter_graph_json,\n"
    "  jsonld_json, jsonld_schema_errors, status_code, redirect_count, response_time_ms, redirect_chain,\n"
    "  seo_verification_errors, h1_count, canonical_url, word_count, image_count, internal_links_count,\n"
    "  external_links_count, x_robots_tag, security_headers, security_verification_errors, security_grade,\n"
    "  content_hash, accessibility_result, accessibility_verification_errors, custom_extractions,\n"
    "  hreflang_links, findings_summary, updated_at\n"
    ") VALUES (\n"
    "  ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,\n"
    "  CURRENT_TIMESTAMP\n"
    ")\n"
    "ON CONFLICT(property_id, url) DO UPDATE SET\n"
    "  title = excluded.title,\n"
    "  description = excluded.description,\n"
    "  html = excluded.html,\n"
    "  readable_html = excluded.readable_html,\n"
    "  content_html = excluded.content_html,\n"
    "  content_author = excluded.content_author,\n"
    "  content_language = excluded.content_language,\n"
    "  content_date = excluded.content_date,\n"
    "  content_sitename = excluded.content_sitename,\n"
    "  text = excluded.text,\n"
    "  open_graph_json = excluded.open_graph_json,\n"
    "  twitter_graph_json = excluded.twitter_graph_json,\n"
    "  jsonld_json = excluded.jsonld_json,\n"
    "  jsonld_schema_errors = excluded.jsonld_schema_errors,\n"
    "  status_code = excluded.status_code,\n"
    "  redirect_count = excluded.redirect_count,\n"
    "  response_time_ms = excluded.response_time_ms,\n"
    "  redirect_chain = excluded.redirect_chain,\n"
    "  seo_verification_errors = excluded.seo_verification_errors,\n"
    "  h1_count = excluded.h1_count,\n"
    "  canonical_url = excluded.canonical_url,\n"
    "  word_count = excluded.word_count,\n"
    "  image_count = excluded.image_count,\n"
    "  internal_links_count = excluded.internal_links_count,\n"
    "  external_links_count = excluded.external_links_count,\n"
    "  x_robots_tag = excluded.x_robots_tag,\n"
    "  security_headers = excluded.security_headers,\n"
    "  security_verification_errors = excluded.security_verification_errors,\n"
    "  security_grade = excluded.security_grade,\n"
    "  content_hash = excluded.content_hash,\n"
    "  accessibility_result = COALESCE(excluded.accessibility_result, scrape_results.accessibility_result),\n"
    "  accessibility_verification_errors = COALESCE(excluded.accessibility_verification_errors, "
    "scrape_results.accessibility_verification_errors),\n"
    "  custom_extractions = excluded.custom_extractions,\n"
    "  hreflang_links = excluded.hreflang_links,\n"
    "  findings_summary = excluded.findings_summary,\n"
    "  on_page_recommendations = NULL,\n"
    "  updated_at = CURRENT_TIMESTAMP";

}  // namespace sql

namespace {

// Each scan target carries its own trailing comma, so the caller must follow the expansion with at
// least one more argument; row.UpdatedAt serves as that one.
#define DB_SCAN_ALL(col, M, T, P, I, U) row.M,
#define DB_SCAN_PAGE(col, M, T, P, I, U) DB_IF_##P(row.M, )
#define DB_SCAN_ISSUE(col, M, T, P, I, U) DB_IF_##I(row.M, )

// Reads the current row only; ReadAll is given this function to turn the rows of a query into a
// list.
Result<GetScrapeResultRow> readPageRow(Rows& r) {
  GetScrapeResultRow row;
  TRY(r.Scan(DB_PAGE_FIELDS(DB_SCAN_PAGE) row.UpdatedAt));
  return row;
}

Result<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow> readIssueRow(Rows& r) {
  ListScrapeResultsWithSEOVerificationErrorsByPropertyRow row;
  TRY(r.Scan(DB_PAGE_FIELDS(DB_SCAN_ISSUE) row.UpdatedAt));
  return row;
}

// After updated_at come the two 'gsc' figures and then the four 'ga4' ones, in the order of
// DB_ANALYTICS_COLUMNS. Both the full joined statement and the windowed one start from that macro,
// so one reader fits both.
Result<GetScrapeResultWithAnalyticsRow> readAnalyticsRow(Rows& r) {
  GetScrapeResultWithAnalyticsRow row;
  TRY(r.Scan(DB_PAGE_FIELDS(DB_SCAN_ALL) row.UpdatedAt, row.GscClicks, row.GscImpressions, row.GaSessions,
             row.GaPageViews, row.GaBounceRate, row.GaAvgSessionDuration));
  return row;
}

Result<int64_t> scanCount(Row row) {
  int64_t n = 0;
  TRY(row.Scan(n));
  return n;
}

// Keeps the error and drops the execution result, so the number of rows touched is not reported:
// an update or delete that matches no row still ends in success.
Status done(Result<ExecResult> r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace

// These expand to whole statements with their own semicolons, which is why the DB_PAGE_FIELDS
// lines that use them have none.
#define DB_COPY_PAGE(col, M, T, P, I, U) DB_IF_##P(out.M = M;)
#define DB_COPY_ISSUE(col, M, T, P, I, U) DB_IF_##I(out.M = M;)
#define DB_MOVE_ISSUE(col, M, T, P, I, U) DB_IF_##I(out.M = std::move(M);)

// Members of ScrapeResult outside the PAGE set keep their default values, so a default there means
// "not read", not "empty in the database".
ScrapeResult GetScrapeResultRow::ToScrapeResult() const {
  ScrapeResult out;
  DB_PAGE_FIELDS(DB_COPY_PAGE)
  out.UpdatedAt = UpdatedAt;
  return out;
}

// Copies, so the row stays usable; the overload for temporaries below moves instead. In both, only
// the ISSUE fields and UpdatedAt are filled.
ScrapeResult ListScrapeResultsWithSEOVerificationErrorsByPropertyRow::ToScrapeResult() const& {
  ScrapeResult out;
  DB_PAGE_FIELDS(DB_COPY_ISSUE)
  out.UpdatedAt = UpdatedAt;
  return out;
}

// Chosen for an expiring row, as in std::move(row).ToScrapeResult(). It saves copying the strings
// and lists, but the row's moved members must not be relied on afterwards.
ScrapeResult ListScrapeResultsWithSEOVerificationErrorsByPropertyRow::ToScrapeResult() && {
  ScrapeResult out;
  DB_PAGE_FIELDS(DB_MOVE_ISSUE)
  out.UpdatedAt = UpdatedAt;
  return out;
}

Result<int64_t> Queries::CountScrapeResultsByProperty(const base::Context& ctx, int64_t propertyID) const {
  return scanCount(queryRow(ctx, countScrapeResultsByPropertyStmt, sql::CountScrapeResultsByProperty, {propertyID}));
}

Result<int64_t> Queries::CountScrapeResultsWithSEOVerificationErrorsByProperty(const base::Context& ctx,
                                                                              int64_t propertyID) const {
  return scanCount(queryRow(ctx, countScrapeResultsWithSEOVerificationErrorsByPropertyStmt,
                            sql::CountScrapeResultsWithSEOVerificationErrorsByProperty, {propertyID}));
}

Result<int64_t> Queries::CountScrapeResultsWithSecurityVerificationErrorsByProperty(const base::Context& ctx,
                                                                                   int64_t propertyID) const {
  return scanCount(queryRow(ctx, countScrapeResultsWithSecurityVerificationErrorsByPropertyStmt,
                            sql::CountScrapeResultsWithSecurityVerificationErrorsByProperty, {propertyID}));
}

// Removes the pages themselves; the statement names no other table, so cached analytics rows are
// not deleted by it.
Status Queries::DeleteScrapeResultsByProperty(const base::Context& ctx, int64_t propertyID) const {
  return done(exec(ctx, deleteScrapeResultsByPropertyStmt, sql::DeleteScrapeResultsByProperty, {propertyID}));
}

// The nullable type matters: the upsert sets this column to NULL whenever it overwrites a page, so
// a NULL here is an ordinary answer meaning nothing is cached, not a failure.
Result<NullString> Queries::GetOnPageRecommendationsCached(const base::Context& ctx, std::string_view id) const {
  NullString v;
  TRY(queryRow(ctx, getOnPageRecommendationsCachedStmt, sql::GetOnPageRecommendationsCached, {id}).Scan(v));
  return v;
}

Result<GetScrapeResultRow> Queries::GetScrapeResult(const base::Context& ctx, std::string_view id) const {
  GetScrapeResultRow row;
  TRY(queryRow(ctx, getScrapeResultStmt, sql::GetScrapeResult, {id}).Scan(DB_PAGE_FIELDS(DB_SCAN_PAGE) row.UpdatedAt));
  return row;
}

Result<GetScrapeResultWithAnalyticsRow> Queries::GetScrapeResultWithAnalytics(const base::Context& ctx,
                                                                              std::string_view id) const {
  // The scan list repeats that of readAnalyticsRow because it runs on a Row rather than on Rows; a
  // column added to the join must be added in both places.
  GetScrapeResultWithAnalyticsRow row;
  TRY(queryRow(ctx, getScrapeResultWithAnalyticsStmt, sql::GetScrapeResultWithAnalytics, {id})
          .Scan(DB_PAGE_FIELDS(DB_SCAN_ALL) row.UpdatedAt, row.GscClicks, row.GscImpressions, row.GaSessions,
                row.GaPageViews, row.GaBounceRate, row.GaAvgSessionDuration));
  return row;
}

// The three bound values follow the order of the question marks: property, limit, offset.
Result<std::vector<ListScrapeResultsByPropertyRow>> Queries::ListScrapeResultsByProperty(
    const base::Context& ctx, const ListScrapeResultsByPropertyParams& arg) const {
  return ReadAll<ListScrapeResultsByPropertyRow>(
      query(ctx, listScrapeResultsByPropertyStmt, sql::ListScrapeResultsByProperty,
            {arg.PropertyID, arg.Limit, arg.Offset}),
      readPageRow);
}

namespace {

// A page of the joined list larger than this is read by the one statement
// that joins every page: its rows are most of the cost then.
constexpr int64_t kJoinedWindowRows = 1000;

// The pages of a property that the joined list holds more than once (a
// source caching the address with and without its final slash, or several
// pages sharing an address key), by row id, with their rows in the list:
// the product of each source's cached rows under the key, one at least.
Result<std::unordered_map<int64_t, int64_t>> repeatedJoinedPages(DBTX& d, const base::Context& ctx,
                                                                 int64_t propertyID) {
  std::unordered_map<int64_t, int64_t> out;
  // Two cached addresses share a key only when one of them ends in "/": the
  // keys of those, from the cache's primary key without reading its rows,
  // are the only ones that can repeat. Then each such key's rows of both
  // sources, and its pages.
  std::vector<std::string> keys;
  {
    // The index name is the one SQLite itself gives to a table's first automatic index, so a
    // change to the table's key or unique constraints can alter what it refers to. SQLite rejects
    // a statement whose INDEXED BY index is missing or unusable. DISTINCT yields a key once even
    // if both sources end it in a slash.
    auto rows = TRY(d.QueryContext(ctx,
                                   "SELECT DISTINCT rtrim(url, '/') FROM analytics_page_cache INDEXED BY "
                                   "sqlite_autoindex_analytics_page_cache_1 WHERE property_id = ? AND source IN "
                                   "('gsc', 'ga4') AND substr(url, -1) = '/'",
                                   {propertyID}));
    while (TRY(rows.Next())) keys.emplace_back(rows.TextView(0));
  }
  // With no slash-ended cached address, no key can have two rows in one source, so every page
  // appears exactly once.
  if (keys.empty()) return out;
  // Both run once a key, on a site with many such keys thousands of times:
  // prepared once a connection, not for every run.
  const Stmt counts = TRY(d.PrepareContext(
      ctx,
      "SELECT COALESCE(SUM(source = 'gsc'), 0), COALESCE(SUM(source = 'ga4'), 0) FROM "
      "analytics_page_cache INDEXED BY idx_analytics_page_cache_property_source_key WHERE "
      "property_id = ? AND source IN ('gsc', 'ga4') AND rtrim(url, '/') = ?"));
  const Stmt pagesOf = TRY(d.PrepareContext(ctx,
                                            "SELECT rowid FROM scrape_results INDEXED BY "
                                            "idx_scrape_results_property_url_key WHERE property_id = ? AND "
                                            "rtrim(url, '/') = ?"));
  for (const std::string& key : keys) {
    int64_t gsc = 0, ga = 0;
    // SUM over no rows is NULL, which COALESCE turns into 0 so that both integers can be read.
    TRY(counts.QueryRowContext(ctx, {propertyID, key}).Scan(gsc, ga));
    // A source without rows still contributes one row of NULLs through the LEFT JOIN, hence the
    // floor of 1. Two 'gsc' rows and no 'ga4' row give 2 * 1 = 2; two and three give 6.
    const int64_t n = std::max<int64_t>(gsc, 1) * std::max<int64_t>(ga, 1);
    // A single slash-ended address per source repeats nothing. Pages missing from the map are
    // counted as one row by the caller, so they need no entry.
    if (n == 1) continue;
    auto pages = TRY(pagesOf.QueryContext(ctx, {propertyID, key}));
    while (TRY(pages.Next())) out[pages.Int64(0)] = n;
  }
  return out;
}

}  // namespace

// One page of the joined list (every page with each pair of its cached rows,
// newest first, pages of one time in storing order, a page's pairs in the
// order of the cached rows): the pages up to it are counted from the update
// index's row ids, knowing which pages have more than one row, and only the
// page's own rows are then read and joined. Joining every page before it
// cost a look-up of both sources for each.
Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> Queries::ListScrapeResultsWithAnalyticsByProperty(
    const base::Context& ctx, const ListScrapeResultsWithAnalyticsByPropertyParams& arg) const {
  // SQLite takes a negative LIMIT as no limit, which has no window end to count towards, so it
  // goes to the full statement as well.
  if (arg.Limit < 0 || arg.Limit > kJoinedWindowRows)
    return ReadAll<ListScrapeResultsWithAnalyticsByPropertyRow>(
        query(ctx, listScrapeResultsWithAnalyticsByPropertyStmt, sql::ListScrapeResultsWithAnalyticsByProperty,
              {arg.PropertyID, arg.Limit, arg.Offset}),
        readAnalyticsRow);
  std::vector<ListScrapeResultsWithAnalyticsByPropertyRow> out;
  if (arg.Limit == 0) return out;
  const auto repeated = TRY(repeatedJoinedPages(*db, ctx, arg.PropertyID));
  // As LIMIT and OFFSET count: a negative offset is none.
  const int64_t skip = std::max<int64_t>(arg.Offset, 0), end = skip + arg.Limit;
  std::vector<int64_t> shown;
  int64_t cut = 0;  // rows of the first shown page before the window
  {
    // This order must be the one the window is counted in, with rowid breaking ties between equal
    // times; otherwise successive windows could repeat or miss pages.
    auto rows = TRY(db->QueryContext(ctx,
                                     "SELECT rowid FROM scrape_results INDEXED BY idx_scrape_results_property_updated "
                                     "WHERE property_id = ? ORDER BY updated_at DESC, rowid",
                                     {arg.PropertyID}));
    // The number of joined rows that come before the current page.
    int64_t at = 0;
    // The test of at comes first, so no further row id is fetched once the window is full.
    while (at < end && TRY(rows.Next())) {
      const int64_t rowID = rows.Int64(0);
      const auto it = repeated.find(rowID);
      const int64_t n = it == repeated.end() ? 1 : it->second;
      // The page covers rows at to at + n - 1 and is needed once that range reaches skip. With
      // offset 3, limit 2 and pages of 1, 4 and 1 rows, the first ends before the window; the
      // second covers rows 1 to 4, so it is shown with cut = 3 - 1 = 2, and the loop stops at 5.
      if (at + n > skip) {
        if (shown.empty()) cut = skip - std::min(at, skip);
        shown.push_back(rowID);
      }
      at += n;
    }
  }
  if (shown.empty()) return out;
  // Each shown page supplies at least one row of the window, so there are at most 1000 pairs here
  // and 2000 bound values. The position is bound beside the row id because a join does not promise
  // to keep the order of VALUES.
  std::string text = "WITH page(pos, rid) AS (VALUES ";
  std::vector<Arg> args;
  for (size_t k = 0; k < shown.size(); ++k) {
    text += k ? ", (?, ?)" : "(?, ?)";
    args.emplace_back(static_cast<int64_t>(k));
    args.emplace_back(shown[k]);
  }
  // In SQLite, CROSS JOIN also fixes the nesting: the short page list is the outer loop and each
  // row is fetched by its rowid, instead of scrape_results being scanned. Sorting by the cached
  // rowids gives a page's pairs a fixed order, which cut relies on when a page is split across
  // windows.
  text += ")\n" DB_ANALYTICS_COLUMNS "FROM page CROSS JOIN scrape_results sr ON sr.rowid = page.rid\n"
          DB_ANALYTICS_CACHE_JOINS_BY_KEY "ORDER BY page.pos, ac_gsc.rowid, ac_ga.rowid";
  auto rows = TRY(db->QueryContext(ctx, text, args));
  int64_t seen = 0;
  while (TRY(rows.Next())) {
    // Passes over the rows of the first page that belong to earlier windows.
    if (seen++ < cut) continue;
    out.push_back(TRY(readAnalyticsRow(rows)));
    // The last page may have more pairs than the window has room for; they are left for the next
    // window.
    if (static_cast<int64_t>(out.size()) == arg.Limit) break;
  }
  return out;
}

Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>>
Queries::ListScrapeResultsWithSEOVerificationErrorsByProperty(
    const base::Context& ctx, const ListScrapeResultsWithSEOVerificationErrorsByPropertyParams& arg) const {
  return ReadAll<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>(
      query(ctx, listScrapeResultsWithSEOVerificationErrorsByPropertyStmt,
            sql::ListScrapeResultsWithSEOVerificationErrorsByProperty, {arg.PropertyID, arg.Limit, arg.Offset}),
      readIssueRow);
}

// readIssueRow returns the SEO list's row type, so the two row types must remain the same or
// convertible.
Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
Queries::ListScrapeResultsWithSecurityVerificationErrorsByProperty(
    const base::Context& ctx, const ListScrapeResultsWithSecurityVerificationErrorsByPropertyParams& arg) const {
  return ReadAll<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>(
      query(ctx, listScrapeResultsWithSecurityVerificationErrorsByPropertyStmt,
            sql::ListScrapeResultsWithSecurityVerificationErrorsByProperty, {arg.PropertyID, arg.Limit, arg.Offset}),
      readIssueRow);
}

// The new value is bound before the id, since SET precedes WHERE in the statement; the two updates
// that follow do the same.
Status Queries::UpdateEmbedding(const base::Context& ctx, const UpdateEmbeddingParams& arg) const {
  return done(exec(ctx, updateEmbeddingStmt, sql::UpdateEmbedding, {arg.Embedding, arg.ID}));
}

Status Queries::UpdateExtractedEntities(const base::Context& ctx, const UpdateExtractedEntitiesParams& arg) const {
  return done(exec(ctx, updateExtractedEntitiesStmt, sql::UpdateExtractedEntities, {arg.ExtractedEntities, arg.ID}));
}

Status Queries::UpdateOnPageRecommendations(const base::Context& ctx,
                                            const UpdateOnPageRecommendationsParams& arg) const {
  return done(exec(ctx, updateOnPageRecommendationsStmt, sql::UpdateOnPageRecommendations,
                   {arg.OnPageRecommendations, arg.ID}));
}

// The U flag picks the bound fields, and their order in DB_PAGE_FIELDS must equal the column order
// in the INSERT, because the placeholders carry no names.
#define DB_ARG_UPSERT(col, M, T, P, I, U) DB_IF_##U(Arg(arg.M), )

Status Queries::UpsertScrapeResult(const base::Context& ctx, const UpsertScrapeResultParams& arg) const {
  // FindingsSummary is added by hand as the last placeholder, just before CURRENT_TIMESTAMP.
  const std::vector<Arg> args{DB_PAGE_FIELDS(DB_ARG_UPSERT) Arg(arg.FindingsSummary)};
  TRY(done(exec(ctx, upsertScrapeResultStmt, sql::UpsertScrapeResult, args)));
  // Reached only if the page was stored, as TRY returns early on an error. The tallies are written
  // through the same db handle, from the parameters rather than from a read of the stored row.
  return WriteIssueTallies(ctx, *db, std::span(&arg, 1));
}

namespace {

// The upsert's text with its one VALUES tuple repeated n times.
std::string upsertRowsSQL(size_t n) {
  std::string_view one = sql::UpsertScrapeResult;
  constexpr std::string_view open = "VALUES (";
  constexpr std::string_view close = ")\nON CONFLICT";
  // from lands on the opening bracket and to just past the closing one, so the tuple includes
  // both. For n = 2 the text becomes "VALUES (...),(...)" followed by the unchanged conflict
  // clause. Both searches must succeed, as their results are not checked, and n must be at least 1
  // to give valid SQL.
  size_t from = one.find(open) + open.size() - 1;
  size_t to = one.find(close) + 1;
  std::string_view tuple = one.substr(from, to - from);
  std::string out(one.substr(0, from));
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ",";
    out += tuple;
  }
  out += one.substr(to);
  return out;
}

}  // namespace

Status Queries::UpsertScrapeResults(const base::Context& ctx, std::span<const UpsertScrapeResultParams> rows) const {
  // An empty batch would produce a VALUES clause without a tuple, so it ends here as a success.
  if (rows.empty()) return {};
  // The number of placeholders grows by 38 for each row, and SQLite limits how many one statement
  // may have. The whole batch is refused before anything is written; splitting it is up to the
  // caller.
  if (rows.size() > UpsertScrapeResultsMaxRows)
    return std::unexpected(base::Error("too many rows for one upsert"));
  std::vector<Arg> args;
  for (const auto& arg : rows) {
    // One row's values stay together and in column order, so the flat list lines up with the
    // repeated tuples.
    const Arg one[]{DB_PAGE_FIELDS(DB_ARG_UPSERT) Arg(arg.FindingsSummary)};
    args.insert(args.end(), std::begin(one), std::end(one));
  }
  // The text depends on the number of rows, so it is prepared for this call instead of using the
  // statement kept for the single-row upsert.
  Stmt st = TRY(db->PrepareContext(ctx, upsertRowsSQL(rows.size())));
  TRY(done(st.ExecContext(ctx, args)));
  return WriteIssueTallies(ctx, *db, rows);
}

}  // namespace db
