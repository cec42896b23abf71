// The named-query layer: the prepared statements of the program's fixed
// queries, the records they read and write, and the raw handle that
// hand-written queries use.
//
//   auto q = TRY(db::Prepare(ctx, *pool));        // once, at start-up
//   db::Property p = TRY(q.GetProperty(ctx, id)); // NoRow when missing
//   // a write transaction with named and hand-written queries:
//   TRY(db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
//     db::Queries qtx = q.WithTx(tx);
//     TRY(qtx.UpdatePropertyName(ctx, {.Name = "x", .ID = id}));
//     TRY(qtx.db->ExecContext(ctx, "DELETE FROM page_links WHERE property_id = ?", {id}));
//     return {};
//   }));
//
// Errors from the database come back unchanged; one-row queries report a
// missing row as base::ErrorKind::NoRow. A Queries is never changed after
// Prepare, so every thread may use it at once. The pool (or transaction) it
// was made on must outlive it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_time.h"
#include "db/scrape_columns.h"
#include "db/page_records.h"
#include "db/sql.h"
#include "db/types.h"

// The condition on an issue-list column c (a string literal) that a page's
// list says something: not NULL, blanks, "[]" or "null". It is the text of
// the partial indexes of those pages, so a statement using it can be served
// by them.
#define DB_HAS_LIST(c) c " IS NOT NULL AND TRIM(" c ") != '' AND " c " != '[]' AND " c " != 'null'"

namespace db {

// ---- records ---------------------------------------------------------------

// One audited site.
struct Property {
  int64_t ID = 0;
  std::string Uuid;
  std::string Name;
  std::string Url;
  std::string Icon;
  NullString GscSiteUrl;
  NullString GaPropertyID;
  base::SysTime CreatedAt{};
};
JSON_RECORD(Property, JSON_FIELD(Property, ID, "id"), JSON_FIELD(Property, Uuid, "uuid"),
            JSON_FIELD(Property, Name, "name"), JSON_FIELD(Property, Url, "url"), JSON_FIELD(Property, Icon, "icon"),
            JSON_FIELD(Property, GscSiteUrl, "gsc_site_url"), JSON_FIELD(Property, GaPropertyID, "ga_property_id"),
            JSON_FIELD(Property, CreatedAt, "created_at"))

struct CreatePropertyParams {
  std::string Uuid;
  std::string Name;
  std::string Url;
  std::string Icon;
};
JSON_RECORD(CreatePropertyParams, JSON_FIELD(CreatePropertyParams, Uuid, "uuid"),
            JSON_FIELD(CreatePropertyParams, Name, "name"), JSON_FIELD(CreatePropertyParams, Url, "url"),
            JSON_FIELD(CreatePropertyParams, Icon, "icon"))

struct UpdatePropertyNameParams {
  std::string Name;
  int64_t ID = 0;
};
JSON_RECORD(UpdatePropertyNameParams, JSON_FIELD(UpdatePropertyNameParams, Name, "name"),
            JSON_FIELD(UpdatePropertyNameParams, ID, "id"))

struct UpdatePropertyIntegrationsParams {
  NullString GscSiteUrl;
  NullString GaPropertyID;
  int64_t ID = 0;
};
JSON_RECORD(UpdatePropertyIntegrationsParams, JSON_FIELD(UpdatePropertyIntegrationsParams, GscSiteUrl, "gsc_site_url"),
            JSON_FIELD(UpdatePropertyIntegrationsParams, GaPropertyID, "ga_property_id"),
            JSON_FIELD(UpdatePropertyIntegrationsParams, ID, "id"))

// One row of analytics_page_cache.
struct AnalyticsPageCache {
  int64_t PropertyID = 0;
  std::string Url;
  std::string Source;
  NullInt64 Clicks;
  NullInt64 Impressions;
  NullInt64 Sessions;
  NullInt64 PageViews;
  NullFloat64 BounceRate;
  NullFloat64 AvgSessionDuration;
  NullTime UpdatedAt;
};
JSON_RECORD(AnalyticsPageCache, JSON_FIELD(AnalyticsPageCache, PropertyID, "property_id"),
            JSON_FIELD(AnalyticsPageCache, Url, "url"), JSON_FIELD(AnalyticsPageCache, Source, "source"),
            JSON_FIELD(AnalyticsPageCache, Clicks, "clicks"), JSON_FIELD(AnalyticsPageCache, Impressions, "impressions"),
            JSON_FIELD(AnalyticsPageCache, Sessions, "sessions"), JSON_FIELD(AnalyticsPageCache, PageViews, "page_views"),
            JSON_FIELD(AnalyticsPageCache, BounceRate, "bounce_rate"),
            JSON_FIELD(AnalyticsPageCache, AvgSessionDuration, "avg_session_duration"),
            JSON_FIELD(AnalyticsPageCache, UpdatedAt, "updated_at"))

struct GetAnalyticsCacheParams {
  int64_t PropertyID = 0;
  std::string Source;
};
JSON_RECORD(GetAnalyticsCacheParams, JSON_FIELD(GetAnalyticsCacheParams, PropertyID, "property_id"),
            JSON_FIELD(GetAnalyticsCacheParams, Source, "source"))

struct UpsertAnalyticsCacheParams {
  int64_t PropertyID = 0;
  std::string Url;
  std::string Source;
  NullInt64 Clicks;
  NullInt64 Impressions;
  NullInt64 Sessions;
  NullInt64 PageViews;
  NullFloat64 BounceRate;
  NullFloat64 AvgSessionDuration;
};
JSON_RECORD(UpsertAnalyticsCacheParams, JSON_FIELD(UpsertAnalyticsCacheParams, PropertyID, "property_id"),
            JSON_FIELD(UpsertAnalyticsCacheParams, Url, "url"), JSON_FIELD(UpsertAnalyticsCacheParams, Source, "source"),
            JSON_FIELD(UpsertAnalyticsCacheParams, Clicks, "clicks"),
            JSON_FIELD(UpsertAnalyticsCacheParams, Impressions, "impressions"),
            JSON_FIELD(UpsertAnalyticsCacheParams, Sessions, "sessions"),
            JSON_FIELD(UpsertAnalyticsCacheParams, PageViews, "page_views"),
            JSON_FIELD(UpsertAnalyticsCacheParams, BounceRate, "bounce_rate"),
            JSON_FIELD(UpsertAnalyticsCacheParams, AvgSessionDuration, "avg_session_duration"))

struct GetAnalyticsTimeSeriesByUrlParams {
  int64_t PropertyID = 0;
  std::string Url;
  std::string Date;
};
JSON_RECORD(GetAnalyticsTimeSeriesByUrlParams, JSON_FIELD(GetAnalyticsTimeSeriesByUrlParams, PropertyID, "property_id"),
            JSON_FIELD(GetAnalyticsTimeSeriesByUrlParams, Url, "url"),
            JSON_FIELD(GetAnalyticsTimeSeriesByUrlParams, Date, "date"))

struct GetAnalyticsTimeSeriesByUrlRow {
  std::string Date;
  NullInt64 Clicks;
  NullInt64 Impressions;
  NullFloat64 Ctr;
  NullFloat64 Position;
};
JSON_RECORD(GetAnalyticsTimeSeriesByUrlRow, JSON_FIELD(GetAnalyticsTimeSeriesByUrlRow, Date, "date"),
            JSON_FIELD(GetAnalyticsTimeSeriesByUrlRow, Clicks, "clicks"),
            JSON_FIELD(GetAnalyticsTimeSeriesByUrlRow, Impressions, "impressions"),
            JSON_FIELD(GetAnalyticsTimeSeriesByUrlRow, Ctr, "ctr"),
            JSON_FIELD(GetAnalyticsTimeSeriesByUrlRow, Position, "position"))

struct UpsertAnalyticsTimeSeriesParams {
  int64_t PropertyID = 0;
  std::string Url;
  std::string Date;
  NullInt64 Clicks;
  NullInt64 Impressions;
  NullFloat64 Ctr;
  NullFloat64 Position;
};
JSON_RECORD(UpsertAnalyticsTimeSeriesParams, JSON_FIELD(UpsertAnalyticsTimeSeriesParams, PropertyID, "property_id"),
            JSON_FIELD(UpsertAnalyticsTimeSeriesParams, Url, "url"),
            JSON_FIELD(UpsertAnalyticsTimeSeriesParams, Date, "date"),
            JSON_FIELD(UpsertAnalyticsTimeSeriesParams, Clicks, "clicks"),
            JSON_FIELD(UpsertAnalyticsTimeSeriesParams, Impressions, "impressions"),
            JSON_FIELD(UpsertAnalyticsTimeSeriesParams, Ctr, "ctr"),
            JSON_FIELD(UpsertAnalyticsTimeSeriesParams, Position, "position"))

struct GetGAReportCacheRow {
  std::string PayloadJson;
  base::SysTime UpdatedAt{};
};
JSON_RECORD(GetGAReportCacheRow, JSON_FIELD(GetGAReportCacheRow, PayloadJson, "payload_json"),
            JSON_FIELD(GetGAReportCacheRow, UpdatedAt, "updated_at"))

struct UpsertGAReportCacheParams {
  std::string CacheKey;
  std::string PayloadJson;
};
JSON_RECORD(UpsertGAReportCacheParams, JSON_FIELD(UpsertGAReportCacheParams, CacheKey, "cache_key"),
            JSON_FIELD(UpsertGAReportCacheParams, PayloadJson, "payload_json"))

// Every scrape_results column, then the page's Search Console and Analytics
// figures.
struct GetScrapeResultsWithAnalyticsRow {
#define DB_ROW_MEMBER(col, Member, Type) Type Member{};
  DB_SCRAPE_RESULT_COLUMNS(DB_ROW_MEMBER)
#undef DB_ROW_MEMBER
  NullInt64 GscClicks;
  NullInt64 GscImpressions;
  NullInt64 GaSessions;
  NullInt64 GaPageViews;
};
#define DB_ROW_JSON(col, Member, Type) ::base::json::field(#col, &JsonRec_::Member),
template <class JsonDeferred_ = void>
[[maybe_unused]] inline auto jsonFields(const GetScrapeResultsWithAnalyticsRow*) {
  using JsonRec_ = typename ::base::json::DeferredType<GetScrapeResultsWithAnalyticsRow, JsonDeferred_>::type;
  return std::make_tuple(DB_SCRAPE_RESULT_COLUMNS(DB_ROW_JSON)
                             ::base::json::field("gsc_clicks", &JsonRec_::GscClicks),
                         ::base::json::field("gsc_impressions", &JsonRec_::GscImpressions),
                         ::base::json::field("ga_sessions", &JsonRec_::GaSessions),
                         ::base::json::field("ga_page_views", &JsonRec_::GaPageViews));
}
#undef DB_ROW_JSON
[[maybe_unused]] inline constexpr std::string_view jsonTypeName(const GetScrapeResultsWithAnalyticsRow*) {
  return "GetScrapeResultsWithAnalyticsRow";
}

// ---- the query layer -----------------------------------------------------------

class Queries {
 public:
  // Where statements without a prepared form run, and where hand-written
  // queries run: the pool, or the transaction of a WithTx copy.
  DBTX* db = nullptr;
  // Set only in a copy made by WithTx.
  Tx* tx = nullptr;

  // One prepared statement per named query, in name order. A statement that
  // is not prepared (not valid()) runs as plain SQL on db.
  Stmt countScrapeResultsByPropertyStmt;
  Stmt countScrapeResultsWithSEOVerificationErrorsByPropertyStmt;
  Stmt countScrapeResultsWithSecurityVerificationErrorsByPropertyStmt;
  Stmt createPropertyStmt;
  Stmt deleteOldAnalyticsTimeSeriesStmt;
  Stmt deletePropertyStmt;
  Stmt deleteScrapeResultsByPropertyStmt;
  Stmt getAnalyticsCacheStmt;
  Stmt getAnalyticsTimeSeriesByUrlStmt;
  Stmt getGAReportCacheStmt;
  Stmt getOnPageRecommendationsCachedStmt;
  Stmt getPropertyStmt;
  Stmt getScrapeResultStmt;
  Stmt getScrapeResultWithAnalyticsStmt;
  Stmt getScrapeResultsWithAnalyticsStmt;
  Stmt listPropertiesStmt;
  Stmt listScrapeResultsByPropertyStmt;
  Stmt listScrapeResultsWithAnalyticsByPropertyStmt;
  Stmt listScrapeResultsWithSEOVerificationErrorsByPropertyStmt;
  Stmt listScrapeResultsWithSecurityVerificationErrorsByPropertyStmt;
  Stmt updateEmbeddingStmt;
  Stmt updateExtractedEntitiesStmt;
  Stmt updateOnPageRecommendationsStmt;
  Stmt updatePropertyIntegrationsStmt;
  Stmt updatePropertyNameStmt;
  Stmt upsertAnalyticsCacheStmt;
  Stmt upsertAnalyticsTimeSeriesStmt;
  Stmt upsertGAReportCacheStmt;
  Stmt upsertScrapeResultStmt;

  // Closes every prepared statement; the error is the last close failure
  // ("error closing <field>: <text>"). Close only the Queries that Prepare
  // made, never a WithTx copy.
  base::Status Close();
  // A copy whose statements and hand-written queries run inside tx.
  Queries WithTx(Tx& t) const;

  // The one way the named queries reach the database: with a prepared
  // statement, run it (inside tx when set); without one, run sql on db.
  base::Result<ExecResult> exec(const base::Context& ctx, const Stmt& stmt, std::string_view sql, Args args) const;
  base::Result<Rows> query(const base::Context& ctx, const Stmt& stmt, std::string_view sql, Args args) const;
  Row queryRow(const base::Context& ctx, const Stmt& stmt, std::string_view sql, Args args) const;

  // ---- properties ----
  base::Result<Property> CreateProperty(const base::Context& ctx, const CreatePropertyParams& arg) const;
  base::Result<Property> GetProperty(const base::Context& ctx, int64_t id) const;
  // Newest first; an empty table gives an empty list.
  base::Result<std::vector<Property>> ListProperties(const base::Context& ctx) const;
  base::Status UpdatePropertyName(const base::Context& ctx, const UpdatePropertyNameParams& arg) const;
  base::Status UpdatePropertyIntegrations(const base::Context& ctx, const UpdatePropertyIntegrationsParams& arg) const;
  base::Status DeleteProperty(const base::Context& ctx, int64_t id) const;

  // ---- analytics caches ----
  base::Status UpsertAnalyticsCache(const base::Context& ctx, const UpsertAnalyticsCacheParams& arg) const;
  base::Result<std::vector<AnalyticsPageCache>> GetAnalyticsCache(const base::Context& ctx,
                                                                  const GetAnalyticsCacheParams& arg) const;
  base::Status UpsertAnalyticsTimeSeries(const base::Context& ctx, const UpsertAnalyticsTimeSeriesParams& arg) const;
  base::Result<std::vector<GetAnalyticsTimeSeriesByUrlRow>> GetAnalyticsTimeSeriesByUrl(
      const base::Context& ctx, const GetAnalyticsTimeSeriesByUrlParams& arg) const;
  base::Status DeleteOldAnalyticsTimeSeries(const base::Context& ctx, std::string_view date) const;
  base::Status UpsertGAReportCache(const base::Context& ctx, const UpsertGAReportCacheParams& arg) const;
  base::Result<GetGAReportCacheRow> GetGAReportCache(const base::Context& ctx, std::string_view cacheKey) const;

  // ---- pages with their traffic figures ----
  base::Result<std::vector<GetScrapeResultsWithAnalyticsRow>> GetScrapeResultsWithAnalytics(
      const base::Context& ctx, int64_t propertyID) const;

  // ---- page rows (named queries) ----
  // A page "has SEO errors" when its stored SEO list is present, not blank,
  // not "[]" or "null", and holds an issue with "severity":"error" (compact
  // JSON); it "has security findings" on the first four tests alone.
  base::Result<int64_t> CountScrapeResultsByProperty(const base::Context& ctx, int64_t propertyID) const;
  base::Result<int64_t> CountScrapeResultsWithSEOVerificationErrorsByProperty(const base::Context& ctx,
                                                                             int64_t propertyID) const;
  base::Result<int64_t> CountScrapeResultsWithSecurityVerificationErrorsByProperty(const base::Context& ctx,
                                                                                  int64_t propertyID) const;
  base::Status DeleteScrapeResultsByProperty(const base::Context& ctx, int64_t propertyID) const;
  base::Result<NullString> GetOnPageRecommendationsCached(const base::Context& ctx, std::string_view id) const;
  // A missing page is base::ErrorKind::NoRow.
  base::Result<GetScrapeResultRow> GetScrapeResult(const base::Context& ctx, std::string_view id) const;
  // The page joined with its cache rows (one result row per matching cache
  // row); the first is returned.
  base::Result<GetScrapeResultWithAnalyticsRow> GetScrapeResultWithAnalytics(const base::Context& ctx,
                                                                             std::string_view id) const;
  // Newest updated_at first.
  base::Result<std::vector<ListScrapeResultsByPropertyRow>> ListScrapeResultsByProperty(
      const base::Context& ctx, const ListScrapeResultsByPropertyParams& arg) const;
  base::Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> ListScrapeResultsWithAnalyticsByProperty(
      const base::Context& ctx, const ListScrapeResultsWithAnalyticsByPropertyParams& arg) const;
  base::Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>>
  ListScrapeResultsWithSEOVerificationErrorsByProperty(
      const base::Context& ctx, const ListScrapeResultsWithSEOVerificationErrorsByPropertyParams& arg) const;
  base::Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
  ListScrapeResultsWithSecurityVerificationErrorsByProperty(
      const base::Context& ctx, const ListScrapeResultsWithSecurityVerificationErrorsByPropertyParams& arg) const;
  // An unknown id changes nothing and is no error.
  base::Status UpdateEmbedding(const base::Context& ctx, const UpdateEmbeddingParams& arg) const;
  base::Status UpdateExtractedEntities(const base::Context& ctx, const UpdateExtractedEntitiesParams& arg) const;
  base::Status UpdateOnPageRecommendations(const base::Context& ctx,
                                           const UpdateOnPageRecommendationsParams& arg) const;
  // Inserts the page, or on (property_id, url) updates every written column
  // but id, keeping the stored accessibility values when the new ones are
  // NULL and clearing on_page_recommendations. extracted_entities,
  // fanout_coverage and embedding are never touched, and the row keeps its
  // first id. Errors are SQLite's, unchanged (busy ones included).
  base::Status UpsertScrapeResult(const base::Context& ctx, const UpsertScrapeResultParams& arg) const;
  // UpsertScrapeResult for several rows in one statement, in order (a later
  // row of the same property and address updates the earlier one). The
  // statement fails whole on any row's error. One statement lets the
  // full-text triggers gather every row's terms before they are written out.
  // Rows beyond UpsertScrapeResultsMaxRows need more than one call (a
  // crawl stores up to 128 pages a batch).
  static constexpr size_t UpsertScrapeResultsMaxRows = 128;
  base::Status UpsertScrapeResults(const base::Context& ctx, std::span<const UpsertScrapeResultParams> rows) const;

  // ---- page search and listing (hand-written; run on db) ----
  // Full-text search over title, description and text; match is a prepared
  // FTS5 query (results::PrepareFTSQuery). Lists come best match first and
  // never carry html, readable_html or text.
  base::Result<std::vector<ScrapeResult>> SearchScrapeResults(const base::Context& ctx, std::string_view match,
                                                              int32_t limit, int32_t offset) const;
  base::Result<int64_t> CountSearchScrapeResults(const base::Context& ctx, std::string_view match) const;
  base::Result<std::vector<ScrapeResult>> SearchScrapeResultsByProperty(const base::Context& ctx,
                                                                        std::string_view match, int64_t propertyID,
                                                                        int32_t limit, int32_t offset) const;
  base::Result<int64_t> CountSearchScrapeResultsByProperty(const base::Context& ctx, std::string_view match,
                                                           int64_t propertyID) const;
  // Matching pages with no stored link to target (exact text).
  base::Result<std::vector<ScrapeResult>> SearchScrapeResultsByPropertyUnlinkedTo(
      const base::Context& ctx, std::string_view match, int64_t propertyID, std::string_view target, int32_t limit,
      int32_t offset) const;
  base::Result<int64_t> CountSearchScrapeResultsByPropertyUnlinkedTo(const base::Context& ctx,
                                                                     std::string_view match, int64_t propertyID,
                                                                     std::string_view target) const;
  // Status 400 and above or none; by status, then address.
  base::Result<std::vector<ScrapeResult>> ListBrokenLinksByProperty(const base::Context& ctx, int64_t propertyID,
                                                                    int32_t limit, int32_t offset) const;
  base::Result<int64_t> CountBrokenLinksByProperty(const base::Context& ctx, int64_t propertyID) const;
  // At least one redirect; most redirects first, then address.
  base::Result<std::vector<ScrapeResult>> ListRedirectsByProperty(const base::Context& ctx, int64_t propertyID,
                                                                  int32_t limit, int32_t offset) const;
  base::Result<int64_t> CountRedirectsByProperty(const base::Context& ctx, int64_t propertyID) const;
  // Pages that no stored link of the property targets (exact text); by address.
  base::Result<std::vector<ScrapeResult>> ListOrphanPagesByProperty(const base::Context& ctx, int64_t propertyID,
                                                                    int32_t limit, int32_t offset) const;
  base::Result<int64_t> CountOrphanPagesByProperty(const base::Context& ctx, int64_t propertyID) const;
  // Content hashes (not blank) shared by more than one page of the property,
  // largest group first, with their members' addresses.
  base::Result<int64_t> CountDuplicateContentGroupsByProperty(const base::Context& ctx, int64_t propertyID) const;
  base::Result<std::vector<DuplicateContentGroupRow>> ListDuplicateContentGroupsByProperty(
      const base::Context& ctx, int64_t propertyID, int32_t limit, int32_t offset) const;
  base::Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>>
  ListScrapeResultsWithSEOVerificationErrorsByPropertyAndCategory(
      const base::Context& ctx, const ListScrapeResultsWithSEOVerificationErrorsByPropertyAndCategoryParams& arg) const;
  base::Result<int64_t> CountScrapeResultsWithSEOVerificationErrorsByPropertyAndCategory(
      const base::Context& ctx, int64_t propertyID, std::string_view category) const;
  base::Result<std::vector<ListUrlsAndErrorsByPropertyRow>> ListUrlsAndErrorsByProperty(const base::Context& ctx,
                                                                                        int64_t propertyID,
                                                                                        int32_t limit) const;
  // Empty addresses dropped; no order.
  base::Result<std::vector<std::string>> ListDistinctScrapedURLsByProperty(const base::Context& ctx,
                                                                           int64_t propertyID) const;
  // The property's pages that hold entities, in storing (row id) order.
  base::Result<std::vector<ScrapeResultEntitiesRow>> ListScrapeResultsWithEntitiesByProperty(
      const base::Context& ctx, int64_t propertyID) const;
  // The ids and titles of these page rows, in the row ids' order; a row id
  // with no row is left out.
  base::Result<std::vector<PageHeadRow>> ListPageHeadsByRowIDs(const base::Context& ctx,
                                                               const std::vector<int64_t>& rowIDs) const;
  // The property's pages that hold entities, newest update first and ties in
  // storing order (the order of ListScrapeResultsByProperty), with only their
  // address and entities; read from the index of such pages.
  base::Result<std::vector<EntityMentionRow>> ListEntityMentionsByProperty(const base::Context& ctx,
                                                                          int64_t propertyID) const;
  // Every page of the property but the one at exclude; by address.
  base::Result<std::vector<PageSummaryRow>> ListPageSummariesByProperty(const base::Context& ctx,
                                                                        int64_t propertyID,
                                                                        std::string_view exclude) const;
  // The id of a page whose address equals url once trailing "/" are cut from
  // both; base::ErrorKind::NoRow when none.
  base::Result<std::string> GetScrapeResultIDByPropertyAndURL(const base::Context& ctx, int64_t propertyID,
                                                              std::string_view url) const;
  // Pages with their traffic figures, ordered by sortKey ("gsc_clicks",
  // "gsc_impressions", "ga_views"; anything else: updated_at) in direction
  // ("asc" in any case, else descending). Main-content columns, html,
  // readable_html and text are not read.
  base::Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> ListScrapeResultsWithAnalyticsByPropertySorted(
      const base::Context& ctx, int64_t propertyID, int64_t limit, int64_t offset, std::string_view sortKey,
      std::string_view direction) const;

  // ---- issue filters ----
  // severity: "all", "info", "warning", "improvement(s)" (warning or info),
  // anything else errors; a non-blank category (bound as given) must hold on
  // the same issue. Newest updated_at first.
  base::Result<int64_t> CountScrapeResultsWithSEOVerificationIssuesByProperty(const base::Context& ctx,
                                                                             int64_t propertyID,
                                                                             std::string_view category,
                                                                             std::string_view severity) const;
  base::Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>>
  ListScrapeResultsWithSEOVerificationIssuesByProperty(const base::Context& ctx,
                                                       const ListScrapeResultsWithSEOVerificationIssuesParams& arg) const;
  base::Result<int64_t> CountScrapeResultsWithSecurityVerificationIssuesByProperty(const base::Context& ctx,
                                                                                  int64_t propertyID,
                                                                                  std::string_view severity) const;
  base::Result<int64_t> CountScrapeResultsWithAccessibilityVerificationIssuesByProperty(
      const base::Context& ctx, int64_t propertyID, std::string_view severity) const;
  // These rows never carry the stored accessibility result.
  base::Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
  ListScrapeResultsWithSecurityVerificationIssuesByProperty(
      const base::Context& ctx, const ListScrapeResultsWithSecurityVerificationIssuesParams& arg) const;
  base::Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
  ListScrapeResultsWithAccessibilityVerificationIssuesByProperty(
      const base::Context& ctx, const ListScrapeResultsWithAccessibilityVerificationIssuesParams& arg) const;
  // Newest first; a limit of 0 or less reads at most 10000 pages.
  base::Result<std::vector<ScrapeResultJSONLDRow>> ListScrapeResultJSONLDByProperty(const base::Context& ctx,
                                                                                    int64_t propertyID,
                                                                                    int64_t limit,
                                                                                    int64_t offset) const;

  // ---- sitemaps ----
  // Inserts or rewrites the (property, url) row; returns its id, which a
  // rewrite keeps. arg.ID is not used.
  base::Result<int64_t> UpsertSitemap(const base::Context& ctx, const SitemapRow& arg) const;
  // Makes the sitemap's entries exactly urls (in one transaction; an address
  // listed more than once is stored once, with its first entry's values).
  // Sitemap id 0 does nothing. The entries' own SitemapID is ignored.
  base::Status ReplaceSitemapURLs(const base::Context& ctx, int64_t sitemapID,
                                  const std::vector<SitemapURL>& urls) const;
  // Deletes the property's sitemap at the trimmed address with its entries;
  // property 0, a blank address or an unknown sitemap do nothing.
  base::Status DeleteSitemapByPropertyURL(const base::Context& ctx, int64_t propertyID,
                                          std::string_view sitemapURL) const;
  // By address.
  base::Result<std::vector<SitemapRow>> ListSitemapsByProperty(const base::Context& ctx, int64_t propertyID) const;
  // The entries of the property's sitemap at exactly that address, by entry address.
  base::Result<std::vector<SitemapURL>> ListSitemapURLsBySitemapURL(const base::Context& ctx, int64_t propertyID,
                                                                    std::string_view sitemapURL) const;
  // Every distinct entry address over the property's sitemaps; empty ones
  // dropped, no order.
  base::Result<std::vector<std::string>> ListDistinctSitemapURLsByProperty(const base::Context& ctx,
                                                                           int64_t propertyID) const;
  // The addresses of the property's sitemaps that list the page (compared by
  // urls::MergeKey), each once, in byte order.
  base::Result<std::vector<std::string>> ListSitemapSourcesForURL(const base::Context& ctx, int64_t propertyID,
                                                                  std::string_view pageURL) const;
};

// Prepares every named query on d. The error names the failing query:
// "error preparing query GetProperty: <text>".
base::Result<Queries> Prepare(const base::Context& ctx, DBTX& d);

// The named query texts. Each begins with its "-- name: <Name> :<kind>" line.
namespace sql {
extern const std::string_view CreateProperty;
extern const std::string_view DeleteOldAnalyticsTimeSeries;
extern const std::string_view DeleteProperty;
extern const std::string_view GetAnalyticsCache;
extern const std::string_view GetAnalyticsTimeSeriesByUrl;
extern const std::string_view GetGAReportCache;
extern const std::string_view GetProperty;
extern const std::string_view GetScrapeResultsWithAnalytics;
extern const std::string_view ListProperties;
extern const std::string_view UpdatePropertyIntegrations;
extern const std::string_view UpdatePropertyName;
extern const std::string_view UpsertAnalyticsCache;
extern const std::string_view UpsertAnalyticsTimeSeries;
extern const std::string_view UpsertGAReportCache;
}  // namespace sql

// The page-row queries' texts.
namespace sql {
extern const std::string_view CountScrapeResultsByProperty;
extern const std::string_view CountScrapeResultsWithSEOVerificationErrorsByProperty;
extern const std::string_view CountScrapeResultsWithSecurityVerificationErrorsByProperty;
extern const std::string_view DeleteScrapeResultsByProperty;
extern const std::string_view GetOnPageRecommendationsCached;
extern const std::string_view GetScrapeResult;
extern const std::string_view GetScrapeResultWithAnalytics;
extern const std::string_view ListScrapeResultsByProperty;
extern const std::string_view ListScrapeResultsWithAnalyticsByProperty;
extern const std::string_view ListScrapeResultsWithSEOVerificationErrorsByProperty;
extern const std::string_view ListScrapeResultsWithSecurityVerificationErrorsByProperty;
extern const std::string_view UpdateEmbedding;
extern const std::string_view UpdateExtractedEntities;
extern const std::string_view UpdateOnPageRecommendations;
extern const std::string_view UpsertScrapeResult;
}  // namespace sql

}  // namespace db
