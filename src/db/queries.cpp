/*
 * Runs the property, analytics-cache and traffic-joined page queries by pairing each SQL text with
 * a prepared-statement member of Queries. A single table ties name, text and member together;
 * Prepare walks it to fill the statements and Close walks it to release them. Each query method
 * here passes its statement, its text and its arguments to exec, query or queryRow, which choose
 * between the prepared form and plain SQL, inside or outside a transaction. Results are read by
 * position, so the column order in a SELECT or RETURNING list and the order of the Scan arguments
 * must change together. The same holds for the question marks and the argument lists.
 */
#include "db/queries.h"

#include <fmt/format.h>

namespace db {

using base::Error;
using base::Fail;
using base::Result;
using base::Status;

namespace sql {

// RETURNING hands back the stored row, including the id and the columns the insert does not set,
// so no second query is needed. The column order is the one GetProperty and ListProperties also
// use.
const std::string_view CreateProperty =
    "-- name: CreateProperty :one\n"
    "INSERT INTO properties (uuid, name, url, icon) VALUES (?, ?, ?, ?)\n"
    "RETURNING id, uuid, name, url, icon, gsc_site_url, ga_property_id, created_at";

// The comparison is strict: rows dated exactly on the given date are kept.
const std::string_view DeleteOldAnalyticsTimeSeries =
    "-- name: DeleteOldAnalyticsTimeSeries :exec\n"
    "DELETE FROM analytics_timeseries_cache WHERE date < ?";

const std::string_view DeleteProperty =
    "-- name: DeleteProperty :exec\n"
    "DELETE FROM properties WHERE id = ?";

const std::string_view GetAnalyticsCache =
    "-- name: GetAnalyticsCache :many\n"
    "SELECT property_id, url, source, clicks, impressions, sessions, page_views, bounce_rate, "
    "avg_session_duration, updated_at\n"
    "FROM analytics_page_cache\n"
    "WHERE property_id = ? AND source = ?";

const std::string_view GetAnalyticsTimeSeriesByUrl =
    "-- name: GetAnalyticsTimeSeriesByUrl :many\n"
    "SELECT date, clicks, impressions, ctr, position\n"
    "FROM analytics_timeseries_cache\n"
    "WHERE property_id = ? AND rtrim(url, '/') = rtrim(?, '/') AND date >= ?\n"
    "ORDER BY date ASC";

// No age limit is applied here; updated_at is returned so that the caller can judge how fresh the
// payload is.
const std::string_view GetGAReportCache =
    "-- name: GetGAReportCache :one\n"
    "SELECT payload_json, updated_at FROM ga_report_cache WHERE cache_key = ?";

const std::string_view GetProperty =
    "-- name: GetProperty :one\n"
    "SELECT id, uuid, name, url, icon, gsc_site_url, ga_property_id, created_at FROM properties\n"
    "WHERE id = ? LIMIT 1";

// Each column expands to a piece such as "sr.url, " with its own trailing comma, which is why the
// analytics columns can follow the list directly.
#define DB_SELECT_COLUMN(col, Member, Type) "sr." #col ", "
// The source tests sit in the ON clauses, not in WHERE, so a page without cached figures still
// appears, with NULLs in their place. Each matching pair of cache rows gives one result row: if
// "/a" and "/a/" are both cached for gsc and one ga4 row matches, the page is returned twice.
const std::string_view GetScrapeResultsWithAnalytics =
    "-- name: GetScrapeResultsWithAnalytics :many\n"
    "SELECT " DB_SCRAPE_RESULT_COLUMNS(DB_SELECT_COLUMN)
    "gsc.clicks AS gsc_clicks, gsc.impressions AS gsc_impressions, "
    "ga.sessions AS ga_sessions, ga.page_views AS ga_page_views\n"
    "FROM scrape_results sr\n"
    "LEFT JOIN analytics_page_cache gsc ON gsc.property_id = sr.property_id AND gsc.source = 'gsc' "
    "AND rtrim(gsc.url, '/') = rtrim(sr.url, '/')\n"
    "LEFT JOIN analytics_page_cache ga ON ga.property_id = sr.property_id AND ga.source = 'ga4' "
    "AND rtrim(ga.url, '/') = rtrim(sr.url, '/')\n"
    "WHERE sr.property_id = ?\n"
    "ORDER BY sr.updated_at DESC";
#undef DB_SELECT_COLUMN

const std::string_view ListProperties =
    "-- name: ListProperties :many\n"
    "SELECT id, uuid, name, url, icon, gsc_site_url, ga_property_id, created_at FROM properties\n"
    "ORDER BY created_at DESC";

// Both columns are written on every call, so a caller changing one must pass the current value of
// the other; a NULL clears the column.
const std::string_view UpdatePropertyIntegrations =
    "-- name: UpdatePropertyIntegrations :exec\n"
    "UPDATE properties SET gsc_site_url = ?, ga_property_id = ? WHERE id = ?";

const std::string_view UpdatePropertyName =
    "-- name: UpdatePropertyName :exec\n"
    "UPDATE properties SET name = ? WHERE id = ?";

// The conflict target needs a unique index or key on exactly these three columns. On a repeat,
// "excluded" names the row that was to be inserted, so a new NULL overwrites an older figure
// instead of keeping it. The address is matched as stored here, without the slash trimming the
// reading queries do.
const std::string_view UpsertAnalyticsCache =
    "-- name: UpsertAnalyticsCache :exec\n"
    "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, sessions, page_views, "
    "bounce_rate, avg_session_duration, updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(property_id, url, source) DO UPDATE SET\n"
    "  clicks = excluded.clicks,\n"
    "  impressions = excluded.impressions,\n"
    "  sessions = excluded.sessions,\n"
    "  page_views = excluded.page_views,\n"
    "  bounce_rate = excluded.bounce_rate,\n"
    "  avg_session_duration = excluded.avg_session_duration,\n"
    "  updated_at = CURRENT_TIMESTAMP";

// Holds one row per property, address and day; storing the same day again replaces its figures, so
// a repeated import does not add them up.
const std::string_view UpsertAnalyticsTimeSeries =
    "-- name: UpsertAnalyticsTimeSeries :exec\n"
    "INSERT INTO analytics_timeseries_cache (property_id, url, date, clicks, impressions, ctr, position, updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(property_id, url, date) DO UPDATE SET\n"
    "  clicks = excluded.clicks,\n"
    "  impressions = excluded.impressions,\n"
    "  ctr = excluded.ctr,\n"
    "  position = excluded.position,\n"
    "  updated_at = CURRENT_TIMESTAMP";

// updated_at is set in the update branch too, since otherwise a rewritten payload would keep the
// time of its first insert.
const std::string_view UpsertGAReportCache =
    "-- name: UpsertGAReportCache :exec\n"
    "INSERT INTO ga_report_cache (cache_key, payload_json, updated_at)\n"
    "VALUES (?, ?, CURRENT_TIMESTAMP)\n"
    "ON CONFLICT(cache_key) DO UPDATE SET payload_json = excluded.payload_json, updated_at = CURRENT_TIMESTAMP";

}  // namespace sql

namespace {

// One row of the table that drives Prepare and Close. The query name appears in prepare errors,
// the field name in close errors.
struct NamedQuery {
  std::string_view name;
  // A pointer, not a copy: some texts are defined outside this file, and taking their address does
  // not depend on them being initialized before the table.
  const std::string_view* text;
  // A pointer to member, so one constant table serves whichever Queries object it is applied to.
  Stmt Queries::*field;
  std::string_view fieldName;
};

// DB_Q(GetProperty, getPropertyStmt) becomes {"GetProperty", &sql::GetProperty,
// &Queries::getPropertyStmt, "getPropertyStmt"}, so the strings cannot drift from the identifiers.
#define DB_Q(Name, field) {#Name, &sql::Name, &Queries::field, #field}
// A new named query needs an entry here as well as its member and text. A statement left out is
// never prepared by Prepare, and its calls run as plain SQL without any error to show it.
const NamedQuery kNamedQueries[] = {
    DB_Q(CountScrapeResultsByProperty, countScrapeResultsByPropertyStmt),
    DB_Q(CountScrapeResultsWithSEOVerificationErrorsByProperty,
         countScrapeResultsWithSEOVerificationErrorsByPropertyStmt),
    DB_Q(CountScrapeResultsWithSecurityVerificationErrorsByProperty,
         countScrapeResultsWithSecurityVerificationErrorsByPropertyStmt),
    DB_Q(CreateProperty, createPropertyStmt),
    DB_Q(DeleteOldAnalyticsTimeSeries, deleteOldAnalyticsTimeSeriesStmt),
    DB_Q(DeleteProperty, deletePropertyStmt),
    DB_Q(DeleteScrapeResultsByProperty, deleteScrapeResultsByPropertyStmt),
    DB_Q(GetAnalyticsCache, getAnalyticsCacheStmt),
    DB_Q(GetAnalyticsTimeSeriesByUrl, getAnalyticsTimeSeriesByUrlStmt),
    DB_Q(GetGAReportCache, getGAReportCacheStmt),
    DB_Q(GetOnPageRecommendationsCached, getOnPageRecommendationsCachedStmt),
    DB_Q(GetProperty, getPropertyStmt),
    DB_Q(GetScrapeResult, getScrapeResultStmt),
    DB_Q(GetScrapeResultWithAnalytics, getScrapeResultWithAnalyticsStmt),
    DB_Q(GetScrapeResultsWithAnalytics, getScrapeResultsWithAnalyticsStmt),
    DB_Q(ListProperties, listPropertiesStmt),
    DB_Q(ListScrapeResultsByProperty, listScrapeResultsByPropertyStmt),
    DB_Q(ListScrapeResultsWithAnalyticsByProperty, listScrapeResultsWithAnalyticsByPropertyStmt),
    DB_Q(ListScrapeResultsWithSEOVerificationErrorsByProperty,
         listScrapeResultsWithSEOVerificationErrorsByPropertyStmt),
    DB_Q(ListScrapeResultsWithSecurityVerificationErrorsByProperty,
         listScrapeResultsWithSecurityVerificationErrorsByPropertyStmt),
    DB_Q(UpdateEmbedding, updateEmbeddingStmt),
    DB_Q(UpdateExtractedEntities, updateExtractedEntitiesStmt),
    DB_Q(UpdateOnPageRecommendations, updateOnPageRecommendationsStmt),
    DB_Q(UpdatePropertyIntegrations, updatePropertyIntegrationsStmt),
    DB_Q(UpdatePropertyName, updatePropertyNameStmt),
    DB_Q(UpsertAnalyticsCache, upsertAnalyticsCacheStmt),
    DB_Q(UpsertAnalyticsTimeSeries, upsertAnalyticsTimeSeriesStmt),
    DB_Q(UpsertGAReportCache, upsertGAReportCacheStmt),
    DB_Q(UpsertScrapeResult, upsertScrapeResultStmt),
};
#undef DB_Q

// The argument order mirrors the column list of ListProperties; CreateProperty and GetProperty
// repeat the same order in their own Scan calls.
Status scanProperty(Rows& r, Property& p) {
  return r.Scan(p.ID, p.Uuid, p.Name, p.Url, p.Icon, p.GscSiteUrl, p.GaPropertyID, p.CreatedAt);
}

// Row reader in the shape ReadAll takes; a failed scan is returned as the error in place of a
// record.
Result<Property> readProperty(Rows& r) {
  Property p;
  TRY(scanProperty(r, p));
  return p;
}

// Reduces an exec result to success or failure. The ExecResult is dropped, so an update or delete
// that matched no row looks the same as one that did.
Status done(Result<ExecResult> r) {
  if (!r) return Fail(r.error());
  return {};
}

}  // namespace

// Stops at the first query that fails and returns no Queries at all, so a mistake in one SQL text
// shows up here and not at its first use.
Result<Queries> Prepare(const base::Context& ctx, DBTX& d) {
  Queries q;
  q.db = &d;
  for (const auto& nq : kNamedQueries) {
    // An entry with an empty text keeps its default statement, and later calls take the plain SQL
    // path.
    if (nq.text->empty()) continue;
    auto st = d.PrepareContext(ctx, *nq.text);
    // Only the message is extended; kind and code are carried over so that callers can still
    // branch on them.
    if (!st) return Fail(Error(fmt::format("error preparing query {}: {}", nq.name, st.error().message()),
                               st.error().kind(), st.error().code()));
    q.*(nq.field) = std::move(*st);
  }
  return q;
}

// Goes on after a failure so that one bad statement does not leave the rest open; a later failure
// replaces an earlier one in the result.
Status Queries::Close() {
  Status result;
  for (const auto& nq : kNamedQueries) {
    Stmt& st = this->*(nq.field);
    // Statements that were never prepared have nothing to close.
    if (!st.valid()) continue;
    if (auto r = st.Close(); !r)
      result = Fail(Error(fmt::format("error closing {}: {}", nq.fieldName, r.error().message()), r.error().kind(),
                          r.error().code()));
  }
  return result;
}

// Both pointers must be set: tx rebinds prepared statements to the transaction, while db carries
// plain SQL, including hand-written queries. With only one of them set, part of the work would run
// outside the transaction.
Queries Queries::WithTx(Tx& t) const {
  Queries copy = *this;
  copy.db = &t;
  copy.tx = &t;
  return copy;
}

// Chooses the route for statements that return no rows. A valid statement ignores text, so the two
// must always be the pair for the same query.
Result<ExecResult> Queries::exec(const base::Context& ctx, const Stmt& stmt, std::string_view text, Args args) const {
  if (stmt.valid()) {
    // The statement was prepared on the handle given to Prepare, so it is bound to the transaction
    // before it runs.
    if (tx) return tx->StmtContext(ctx, stmt).ExecContext(ctx, args);
    return stmt.ExecContext(ctx, args);
  }
  // In a WithTx copy db is the transaction itself, so this fallback stays inside it too.
  return db->ExecContext(ctx, text, args);
}

// Makes the same three-way choice as exec, for statements whose rows are to be read.
Result<Rows> Queries::query(const base::Context& ctx, const Stmt& stmt, std::string_view text, Args args) const {
  if (stmt.valid()) {
    if (tx) return tx->StmtContext(ctx, stmt).QueryContext(ctx, args);
    return stmt.QueryContext(ctx, args);
  }
  return db->QueryContext(ctx, text, args);
}

// Returns no Result of its own: a failed query is wrapped in the Row, and callers meet the error
// when they call Scan.
Row Queries::queryRow(const base::Context& ctx, const Stmt& stmt, std::string_view text, Args args) const {
  return Row(query(ctx, stmt, text, args));
}

// ---- properties ----

Result<Property> Queries::CreateProperty(const base::Context& ctx, const CreatePropertyParams& arg) const {
  Property p;
  // An INSERT, yet it goes through queryRow because RETURNING produces a row to read.
  TRY(queryRow(ctx, createPropertyStmt, sql::CreateProperty, {arg.Uuid, arg.Name, arg.Url, arg.Icon})
          .Scan(p.ID, p.Uuid, p.Name, p.Url, p.Icon, p.GscSiteUrl, p.GaPropertyID, p.CreatedAt));
  return p;
}

Result<Property> Queries::GetProperty(const base::Context& ctx, int64_t id) const {
  Property p;
  TRY(queryRow(ctx, getPropertyStmt, sql::GetProperty, {id})
          .Scan(p.ID, p.Uuid, p.Name, p.Url, p.Icon, p.GscSiteUrl, p.GaPropertyID, p.CreatedAt));
  return p;
}

Result<std::vector<Property>> Queries::ListProperties(const base::Context& ctx) const {
  return ReadAll<Property>(query(ctx, listPropertiesStmt, sql::ListProperties, {}), readProperty);
}

Status Queries::UpdatePropertyName(const base::Context& ctx, const UpdatePropertyNameParams& arg) const {
  // The arguments follow the question marks in the text, name first and id last, not the usual
  // id-first order.
  return done(exec(ctx, updatePropertyNameStmt, sql::UpdatePropertyName, {arg.Name, arg.ID}));
}

Status Queries::UpdatePropertyIntegrations(const base::Context& ctx,
                                           const UpdatePropertyIntegrationsParams& arg) const {
  return done(
      exec(ctx, updatePropertyIntegrationsStmt, sql::UpdatePropertyIntegrations, {arg.GscSiteUrl, arg.GaPropertyID, arg.ID}));
}

Status Queries::DeleteProperty(const base::Context& ctx, int64_t id) const {
  return done(exec(ctx, deletePropertyStmt, sql::DeleteProperty, {id}));
}

// ---- analytics caches ----

Status Queries::UpsertAnalyticsCache(const base::Context& ctx, const UpsertAnalyticsCacheParams& arg) const {
  return done(exec(ctx, upsertAnalyticsCacheStmt, sql::UpsertAnalyticsCache,
                   {arg.PropertyID, arg.Url, arg.Source, arg.Clicks, arg.Impressions, arg.Sessions, arg.PageViews,
                    arg.BounceRate, arg.AvgSessionDuration}));
}

Result<std::vector<AnalyticsPageCache>> Queries::GetAnalyticsCache(const base::Context& ctx,
                                                                   const GetAnalyticsCacheParams& arg) const {
  // The query has no ORDER BY, so callers must not rely on the order of the list.
  return ReadAll<AnalyticsPageCache>(
      query(ctx, getAnalyticsCacheStmt, sql::GetAnalyticsCache, {arg.PropertyID, arg.Source}),
      [](Rows& r) -> Result<AnalyticsPageCache> {
        AnalyticsPageCache c;
        TRY(r.Scan(c.PropertyID, c.Url, c.Source, c.Clicks, c.Impressions, c.Sessions, c.PageViews, c.BounceRate,
                   c.AvgSessionDuration, c.UpdatedAt));
        return c;
      });
}

Status Queries::UpsertAnalyticsTimeSeries(const base::Context& ctx, const UpsertAnalyticsTimeSeriesParams& arg) const {
  // Seven values are bound; the eighth column, updated_at, is filled by the SQL itself.
  return done(exec(ctx, upsertAnalyticsTimeSeriesStmt, sql::UpsertAnalyticsTimeSeries,
                   {arg.PropertyID, arg.Url, arg.Date, arg.Clicks, arg.Impressions, arg.Ctr, arg.Position}));
}

Result<std::vector<GetAnalyticsTimeSeriesByUrlRow>> Queries::GetAnalyticsTimeSeriesByUrl(
    const base::Context& ctx, const GetAnalyticsTimeSeriesByUrlParams& arg) const {
  return ReadAll<GetAnalyticsTimeSeriesByUrlRow>(
      query(ctx, getAnalyticsTimeSeriesByUrlStmt, sql::GetAnalyticsTimeSeriesByUrl, {arg.PropertyID, arg.Url, arg.Date}),
      [](Rows& r) -> Result<GetAnalyticsTimeSeriesByUrlRow> {
        GetAnalyticsTimeSeriesByUrlRow row;
        TRY(r.Scan(row.Date, row.Clicks, row.Impressions, row.Ctr, row.Position));
        return row;
      });
}

Status Queries::DeleteOldAnalyticsTimeSeries(const base::Context& ctx, std::string_view date) const {
  return done(exec(ctx, deleteOldAnalyticsTimeSeriesStmt, sql::DeleteOldAnalyticsTimeSeries, {date}));
}

Status Queries::UpsertGAReportCache(const base::Context& ctx, const UpsertGAReportCacheParams& arg) const {
  return done(exec(ctx, upsertGAReportCacheStmt, sql::UpsertGAReportCache, {arg.CacheKey, arg.PayloadJson}));
}

Result<GetGAReportCacheRow> Queries::GetGAReportCache(const base::Context& ctx, std::string_view cacheKey) const {
  GetGAReportCacheRow row;
  TRY(queryRow(ctx, getGAReportCacheStmt, sql::GetGAReportCache, {cacheKey}).Scan(row.PayloadJson, row.UpdatedAt));
  return row;
}

// ---- pages with their traffic figures ----

Result<std::vector<GetScrapeResultsWithAnalyticsRow>> Queries::GetScrapeResultsWithAnalytics(const base::Context& ctx,
                                                                                            int64_t propertyID) const {
  return ReadAll<GetScrapeResultsWithAnalyticsRow>(
      query(ctx, getScrapeResultsWithAnalyticsStmt, sql::GetScrapeResultsWithAnalytics, {propertyID}),
      [](Rows& r) -> Result<GetScrapeResultsWithAnalyticsRow> {
        GetScrapeResultsWithAnalyticsRow row;
// Expands the same column list that built the SELECT, so a column added there is selected and
// scanned at the same position. The trailing comma again lets the four traffic figures follow
// directly.
#define DB_SCAN_MEMBER(col, Member, Type) row.Member,
        TRY(r.Scan(DB_SCRAPE_RESULT_COLUMNS(DB_SCAN_MEMBER) row.GscClicks, row.GscImpressions, row.GaSessions,
                   row.GaPageViews));
#undef DB_SCAN_MEMBER
        return row;
      });
}

}  // namespace db
