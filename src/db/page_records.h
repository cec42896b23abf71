// The stored forms of pages and sitemaps: the full row of scrape_results and
// the narrower row records that the page queries read, their parameter
// records, and the sitemap rows. Plain values; their JSON keys are the column
// names. Included by db/queries.h, whose Queries methods read and write them.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/json_time.h"
#include "base/timeutil.h"
#include "db/types.h"

// The columns of scrape_results in the order the page records hold them,
// updated_at (always last) left out:
//   X(column, Member, Type, inPage, inIssueList, inUpsert)
// inPage: read by the single-page and plain list queries; inIssueList: read
// by the SEO and security issue lists; inUpsert: written by the page store.
#define DB_PAGE_FIELDS(X)                                                          \
  X(id, ID, std::string, 1, 1, 1)                                                  \
  X(property_id, PropertyID, int64_t, 1, 1, 1)                                     \
  X(url, Url, std::string, 1, 1, 1)                                                \
  X(title, Title, ::db::NullString, 1, 1, 1)                                       \
  X(description, Description, ::db::NullString, 1, 1, 1)                           \
  X(html, Html, ::db::NullString, 1, 1, 1)                                         \
  X(readable_html, ReadableHtml, ::db::NullString, 1, 1, 1)                        \
  X(content_html, ContentHtml, ::db::NullString, 1, 0, 1)                          \
  X(content_author, ContentAuthor, ::db::NullString, 1, 0, 1)                      \
  X(content_language, ContentLanguage, ::db::NullString, 1, 0, 1)                  \
  X(content_date, ContentDate, ::db::NullString, 1, 0, 1)                          \
  X(content_sitename, ContentSitename, ::db::NullString, 1, 0, 1)                  \
  X(text, Text, ::db::NullString, 1, 1, 1)                                         \
  X(open_graph_json, OpenGraphJson, ::db::NullString, 1, 1, 1)                     \
  X(twitter_graph_json, TwitterGraphJson, ::db::NullString, 1, 1, 1)               \
  X(jsonld_json, JsonldJson, ::db::NullString, 1, 1, 1)                            \
  X(jsonld_schema_errors, JsonldSchemaErrors, ::db::NullString, 1, 1, 1)           \
  X(status_code, StatusCode, ::db::NullInt64, 1, 1, 1)                             \
  X(redirect_count, RedirectCount, ::db::NullInt64, 1, 1, 1)                       \
  X(response_time_ms, ResponseTimeMs, ::db::NullInt64, 1, 1, 1)                    \
  X(redirect_chain, RedirectChain, ::db::NullString, 1, 0, 1)                      \
  X(seo_verification_errors, SeoVerificationErrors, ::db::NullString, 1, 1, 1)     \
  X(h1_count, H1Count, ::db::NullInt64, 1, 1, 1)                                   \
  X(canonical_url, CanonicalUrl, ::db::NullString, 1, 1, 1)                        \
  X(word_count, WordCount, ::db::NullInt64, 0, 0, 1)                               \
  X(image_count, ImageCount, ::db::NullInt64, 0, 0, 1)                             \
  X(internal_links_count, InternalLinksCount, ::db::NullInt64, 0, 0, 1)            \
  X(external_links_count, ExternalLinksCount, ::db::NullInt64, 0, 0, 1)            \
  X(x_robots_tag, XRobotsTag, ::db::NullString, 1, 0, 1)                           \
  X(security_headers, SecurityHeaders, ::db::NullString, 1, 1, 1)                  \
  X(security_verification_errors, SecurityVerificationErrors, ::db::NullString, 1, 1, 1) \
  X(security_grade, SecurityGrade, ::db::NullString, 1, 1, 1)                      \
  X(extracted_entities, ExtractedEntities, ::db::NullString, 1, 1, 0)              \
  X(content_hash, ContentHash, ::db::NullString, 1, 1, 1)                          \
  X(accessibility_result, AccessibilityResult, ::db::NullString, 1, 1, 1)          \
  X(accessibility_verification_errors, AccessibilityVerificationErrors, ::db::NullString, 1, 1, 1) \
  X(custom_extractions, CustomExtractions, ::db::NullString, 1, 1, 1)              \
  X(hreflang_links, HreflangLinks, ::db::NullString, 0, 0, 1)                      \
  X(on_page_recommendations, OnPageRecommendations, ::db::NullString, 0, 0, 0)     \
  X(fanout_coverage, FanoutCoverage, ::db::NullString, 0, 0, 0)                    \
  X(embedding, Embedding, ::db::NullString, 0, 0, 0)

#define DB_IF_1(...) __VA_ARGS__
#define DB_IF_0(...)
#define DB_PF_MEMBER_ALL(col, M, T, P, I, U) T M{};
#define DB_PF_MEMBER_PAGE(col, M, T, P, I, U) DB_IF_##P(T M{};)
#define DB_PF_MEMBER_ISSUE(col, M, T, P, I, U) DB_IF_##I(T M{};)
#define DB_PF_MEMBER_UPSERT(col, M, T, P, I, U) DB_IF_##U(T M{};)
// JSON descriptions: DB_PF_REC names the record being described.
#define DB_PF_JSON_ALL(col, M, T, P, I, U) std::make_tuple(::base::json::field(#col, &DB_PF_REC::M)),
#define DB_PF_JSON_PAGE(col, M, T, P, I, U) DB_IF_##P(DB_PF_JSON_ALL(col, M, T, P, I, U))
#define DB_PF_JSON_ISSUE(col, M, T, P, I, U) DB_IF_##I(DB_PF_JSON_ALL(col, M, T, P, I, U))
#define DB_PF_JSON_UPSERT(col, M, T, P, I, U) DB_IF_##U(DB_PF_JSON_ALL(col, M, T, P, I, U))

namespace db {

// One stored page: every column of scrape_results. Every column but id,
// property_id, url and updated_at may be absent (NULL).
struct ScrapeResult {
  DB_PAGE_FIELDS(DB_PF_MEMBER_ALL)
  base::SysTime UpdatedAt{};
  bool operator==(const ScrapeResult&) const = default;
};

// The page columns: everything but the four counts, hreflang_links,
// on_page_recommendations, fanout_coverage and embedding.
struct GetScrapeResultRow {
  DB_PAGE_FIELDS(DB_PF_MEMBER_PAGE)
  base::SysTime UpdatedAt{};
  // The row as a full record; the columns it lacks are absent.
  ScrapeResult ToScrapeResult() const;
};
using ListScrapeResultsByPropertyRow = GetScrapeResultRow;

// The issue-list columns: the page columns without the main-content
// metadata family (content_html ... content_sitename), redirect_chain and
// x_robots_tag.
struct ListScrapeResultsWithSEOVerificationErrorsByPropertyRow {
  DB_PAGE_FIELDS(DB_PF_MEMBER_ISSUE)
  base::SysTime UpdatedAt{};
  ScrapeResult ToScrapeResult() const&;
  // The same, its texts moved out of the row.
  ScrapeResult ToScrapeResult() &&;
};
using ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow =
    ListScrapeResultsWithSEOVerificationErrorsByPropertyRow;

// Every column, then the page's cached Search Console and Analytics figures
// (NULL when the cache has no row for the page).
struct GetScrapeResultWithAnalyticsRow {
  DB_PAGE_FIELDS(DB_PF_MEMBER_ALL)
  base::SysTime UpdatedAt{};
  NullInt64 GscClicks;
  NullInt64 GscImpressions;
  NullInt64 GaSessions;
  NullInt64 GaPageViews;
  NullFloat64 GaBounceRate;
  NullFloat64 GaAvgSessionDuration;
  bool operator==(const GetScrapeResultWithAnalyticsRow&) const = default;
};
using ListScrapeResultsWithAnalyticsByPropertyRow = GetScrapeResultWithAnalyticsRow;

// The values the page store writes, in placeholder order.
struct UpsertScrapeResultParams {
  DB_PAGE_FIELDS(DB_PF_MEMBER_UPSERT)
  // The page's findings summary (results::FindingsSummary) of the values
  // above, read only by the views over a whole property. ResultToUpsertParams
  // sets it; whoever changes a list or the JSON-LD after that makes it again.
  NullString FindingsSummary{};
};

struct ListScrapeResultsByPropertyParams {
  int64_t PropertyID = 0;
  int64_t Limit = 0;
  int64_t Offset = 0;
};
using ListScrapeResultsWithAnalyticsByPropertyParams = ListScrapeResultsByPropertyParams;
using ListScrapeResultsWithSEOVerificationErrorsByPropertyParams = ListScrapeResultsByPropertyParams;
using ListScrapeResultsWithSecurityVerificationErrorsByPropertyParams = ListScrapeResultsByPropertyParams;

struct UpdateEmbeddingParams {
  NullString Embedding;
  std::string ID;
};
struct UpdateExtractedEntitiesParams {
  NullString ExtractedEntities;
  std::string ID;
};
struct UpdateOnPageRecommendationsParams {
  NullString OnPageRecommendations;
  std::string ID;
};

// ---- narrow page reads ----

struct PageSummaryRow {
  std::string Url;
  NullString Title;
  NullString Description;
};
JSON_RECORD(PageSummaryRow, JSON_FIELD(PageSummaryRow, Url, "url"), JSON_FIELD(PageSummaryRow, Title, "title"),
            JSON_FIELD(PageSummaryRow, Description, "description"))

// A page that holds entities: its row id, address and entity text.
struct ScrapeResultEntitiesRow {
  int64_t RowID = 0;
  std::string Url;
  NullString ExtractedEntities;
};

// The id and title of a page row.
struct PageHeadRow {
  int64_t RowID = 0;
  std::string ID;
  NullString Title;
};

// The address and stored entities of one page, for entity tallies.
struct EntityMentionRow {
  std::string Url;
  NullString ExtractedEntities;
};

struct ListUrlsAndErrorsByPropertyRow {
  std::string Url;
  NullString SeoVerificationErrors;
  NullString SecurityVerificationErrors;
  NullString JsonldJson;
};
JSON_RECORD(ListUrlsAndErrorsByPropertyRow, JSON_FIELD(ListUrlsAndErrorsByPropertyRow, Url, "url"),
            JSON_FIELD(ListUrlsAndErrorsByPropertyRow, SeoVerificationErrors, "seo_verification_errors"),
            JSON_FIELD(ListUrlsAndErrorsByPropertyRow, SecurityVerificationErrors, "security_verification_errors"),
            JSON_FIELD(ListUrlsAndErrorsByPropertyRow, JsonldJson, "jsonld_json"))

struct ListScrapeResultsWithSEOVerificationErrorsByPropertyAndCategoryParams {
  int64_t PropertyID = 0;
  std::string Category;
  int32_t Limit = 0;
  int32_t Offset = 0;
};

// ---- issue filters ----

struct ListScrapeResultsWithSEOVerificationIssuesParams {
  int64_t PropertyID = 0;
  std::string Category;
  std::string Severity;
  int32_t Limit = 0;
  int32_t Offset = 0;
};
struct ListScrapeResultsWithSecurityVerificationIssuesParams {
  int64_t PropertyID = 0;
  std::string Severity;
  int32_t Limit = 0;
  int32_t Offset = 0;
};
using ListScrapeResultsWithAccessibilityVerificationIssuesParams =
    ListScrapeResultsWithSecurityVerificationIssuesParams;

struct DuplicateContentGroupRow {
  std::string ContentHash;
  int64_t Count = 0;
  std::vector<std::string> URLs;
};

struct ScrapeResultJSONLDRow {
  std::string ID;
  std::string URL;
  NullString Title;
  NullString JsonldJSON;
};
JSON_RECORD(ScrapeResultJSONLDRow, JSON_FIELD(ScrapeResultJSONLDRow, ID, "id"),
            JSON_FIELD(ScrapeResultJSONLDRow, URL, "url"), JSON_FIELD(ScrapeResultJSONLDRow, Title, "title"),
            JSON_FIELD(ScrapeResultJSONLDRow, JsonldJSON, "jsonld_json"))

// ---- sitemaps ----

// One fetched sitemap of a property. Unique per (PropertyID, URL).
struct SitemapRow {
  int64_t ID = 0;
  int64_t PropertyID = 0;
  std::string URL;
  std::string Type;    // "urlset" or "index"
  std::string Source;  // "robots" or "default"
  int64_t StatusCode = 0;
  base::SysTime LastFetchedAt{};
  int64_t URLCount = 0;
  std::string RawXML;
  std::string Error;
  bool operator==(const SitemapRow&) const = default;
};
JSON_RECORD(SitemapRow, JSON_FIELD(SitemapRow, ID, "id"), JSON_FIELD(SitemapRow, PropertyID, "property_id"),
            JSON_FIELD(SitemapRow, URL, "url"), JSON_FIELD(SitemapRow, Type, "type"),
            JSON_FIELD(SitemapRow, Source, "source"), JSON_FIELD(SitemapRow, StatusCode, "status_code"),
            JSON_FIELD(SitemapRow, LastFetchedAt, "last_fetched_at"), JSON_FIELD(SitemapRow, URLCount, "url_count"),
            JSON_FIELD(SitemapRow, RawXML, "raw_xml"), JSON_FIELD(SitemapRow, Error, "error"))

// One address entry of a sitemap; absent lastmod and changefreq read as "",
// an absent priority as 0.
struct SitemapURL {
  int64_t SitemapID = 0;
  std::string URL;
  std::string LastMod;
  double Priority = 0;
  std::string ChangeFreq;
  bool operator==(const SitemapURL&) const = default;
};
JSON_RECORD(SitemapURL, JSON_FIELD(SitemapURL, SitemapID, "sitemap_id"), JSON_FIELD(SitemapURL, URL, "url"),
            JSON_FIELD(SitemapURL, LastMod, "lastmod"), JSON_FIELD(SitemapURL, Priority, "priority"),
            JSON_FIELD(SitemapURL, ChangeFreq, "changefreq"))

// ---- JSON descriptions of the page rows (keys: the column names) ----

#define DB_PF_REC JsonRec_
template <class JsonDeferred_ = void>
[[maybe_unused]] inline auto jsonFields(const ScrapeResult*) {
  using JsonRec_ = typename ::base::json::DeferredType<ScrapeResult, JsonDeferred_>::type;
  return std::tuple_cat(DB_PAGE_FIELDS(DB_PF_JSON_ALL) std::make_tuple(
      ::base::json::field("updated_at", &JsonRec_::UpdatedAt)));
}
#undef DB_PF_REC
[[maybe_unused]] inline constexpr std::string_view jsonTypeName(const ScrapeResult*) { return "ScrapeResult"; }

#define DB_PF_REC JsonRec_
template <class JsonDeferred_ = void>
[[maybe_unused]] inline auto jsonFields(const GetScrapeResultRow*) {
  using JsonRec_ = typename ::base::json::DeferredType<GetScrapeResultRow, JsonDeferred_>::type;
  return std::tuple_cat(DB_PAGE_FIELDS(DB_PF_JSON_PAGE) std::make_tuple(
      ::base::json::field("updated_at", &JsonRec_::UpdatedAt)));
}
#undef DB_PF_REC
[[maybe_unused]] inline constexpr std::string_view jsonTypeName(const GetScrapeResultRow*) {
  return "GetScrapeResultRow";
}

#define DB_PF_REC JsonRec_
template <class JsonDeferred_ = void>
[[maybe_unused]] inline auto jsonFields(const ListScrapeResultsWithSEOVerificationErrorsByPropertyRow*) {
  using JsonRec_ = typename ::base::json::DeferredType<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow, JsonDeferred_>::type;
  return std::tuple_cat(DB_PAGE_FIELDS(DB_PF_JSON_ISSUE) std::make_tuple(::base::json::field(
      "updated_at", &JsonRec_::UpdatedAt)));
}
#undef DB_PF_REC
[[maybe_unused]] inline constexpr std::string_view jsonTypeName(
    const ListScrapeResultsWithSEOVerificationErrorsByPropertyRow*) {
  return "ListScrapeResultsWithSEOVerificationErrorsByPropertyRow";
}

#define DB_PF_REC JsonRec_
template <class JsonDeferred_ = void>
[[maybe_unused]] inline auto jsonFields(const GetScrapeResultWithAnalyticsRow*) {
  using JsonRec_ = typename ::base::json::DeferredType<GetScrapeResultWithAnalyticsRow, JsonDeferred_>::type;
  using R = JsonRec_;
  return std::tuple_cat(DB_PAGE_FIELDS(DB_PF_JSON_ALL) std::make_tuple(
      ::base::json::field("updated_at", &R::UpdatedAt), ::base::json::field("gsc_clicks", &R::GscClicks),
      ::base::json::field("gsc_impressions", &R::GscImpressions), ::base::json::field("ga_sessions", &R::GaSessions),
      ::base::json::field("ga_page_views", &R::GaPageViews), ::base::json::field("ga_bounce_rate", &R::GaBounceRate),
      ::base::json::field("ga_avg_session_duration", &R::GaAvgSessionDuration)));
}
#undef DB_PF_REC
[[maybe_unused]] inline constexpr std::string_view jsonTypeName(const GetScrapeResultWithAnalyticsRow*) {
  return "GetScrapeResultWithAnalyticsRow";
}

#define DB_PF_REC JsonRec_
template <class JsonDeferred_ = void>
[[maybe_unused]] inline auto jsonFields(const UpsertScrapeResultParams*) {
  using JsonRec_ = typename ::base::json::DeferredType<UpsertScrapeResultParams, JsonDeferred_>::type;
  return std::tuple_cat(DB_PAGE_FIELDS(DB_PF_JSON_UPSERT) std::tuple<>());
}
#undef DB_PF_REC
[[maybe_unused]] inline constexpr std::string_view jsonTypeName(const UpsertScrapeResultParams*) {
  return "UpsertScrapeResultParams";
}

}  // namespace db
