// Indexation coverage (crawl, sitemaps and Search Console/Analytics side by
// side, page by page) and the priority fix list the dashboard shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// Counted over every row, before the category filter.
struct IndexationCoverageSummary {
  // The zero initialisers matter here: the counters are built up from nothing, and without them a
  // locally declared summary would start with indeterminate values.
  int64_t CrawledTotal = 0;
  int64_t InSitemap = 0;
  int64_t SitemapOnly = 0;
  int64_t CrawlOnly = 0;
  int64_t GscWithData = 0;
  int64_t GscNoData = 0;
  int64_t WithTraffic = 0;
};
// No key here carries OmitEmpty, so a count of 0 is still written and the front end can read all
// the totals without checking whether they are present.
JSON_RECORD(IndexationCoverageSummary, JSON_FIELD(IndexationCoverageSummary, CrawledTotal, "crawled_total"),
            JSON_FIELD(IndexationCoverageSummary, InSitemap, "in_sitemap"),
            JSON_FIELD(IndexationCoverageSummary, SitemapOnly, "sitemap_only"),
            JSON_FIELD(IndexationCoverageSummary, CrawlOnly, "crawl_only"),
            JSON_FIELD(IndexationCoverageSummary, GscWithData, "gsc_with_data"),
            JSON_FIELD(IndexationCoverageSummary, GscNoData, "gsc_no_data"),
            JSON_FIELD(IndexationCoverageSummary, WithTraffic, "with_traffic"))

// One crawled page or one sitemap address never crawled (then URL is its
// merge key and the page fields are empty).
struct IndexationCoverageRow {
  std::string URL;
  std::string Title;
  std::string ResultID;
  // Stays 0 for a sitemap address that was never crawled. OmitEmpty then drops status_code from
  // the JSON, so a reader must take a missing key as "no response known".
  int64_t StatusCode = 0;
  bool InSitemap = false;
  // Read together with InSitemap: a sitemap address never crawled has InSitemap true and InCrawl
  // false, and a crawled page that no sitemap lists has the reverse. A row with both false would
  // match neither kind of row described above.
  bool InCrawl = false;
  // Needed beside the figures because zero clicks and zero impressions are dropped from the JSON.
  // A page with data but 0 clicks sends has_gsc_data true and no gsc_clicks, while a page without
  // data sends false.
  bool HasGscData = false;
  int64_t GscClicks = 0;
  int64_t GscImpressions = 0;
  int64_t GaSessions = 0;
  int64_t GaPageViews = 0;
  std::string TopQuery;
  int64_t TopQueryClicks = 0;
  std::string IndexStatus;
  // "crawl_only", "with_traffic", "in_gsc", "no_gsc" or "sitemap_only".
  std::string Category;
  int64_t IssueCount = 0;
};
// The flags, url, title, result_id, index_status and category are written even when empty, so a
// row for an uncrawled address still has title and result_id as "". A member added to the struct
// but not listed here compiles and silently stays out of the JSON.
JSON_RECORD(IndexationCoverageRow, JSON_FIELD(IndexationCoverageRow, URL, "url"),
            JSON_FIELD(IndexationCoverageRow, Title, "title"), JSON_FIELD(IndexationCoverageRow, ResultID, "result_id"),
            JSON_FIELD(IndexationCoverageRow, StatusCode, "status_code", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, InSitemap, "in_sitemap"),
            JSON_FIELD(IndexationCoverageRow, InCrawl, "in_crawl"),
            JSON_FIELD(IndexationCoverageRow, HasGscData, "has_gsc_data"),
            JSON_FIELD(IndexationCoverageRow, GscClicks, "gsc_clicks", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, GscImpressions, "gsc_impressions", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, GaSessions, "ga_sessions", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, GaPageViews, "ga_page_views", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, TopQuery, "top_query", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, TopQueryClicks, "top_query_clicks", base::json::OmitEmpty),
            JSON_FIELD(IndexationCoverageRow, IndexStatus, "index_status"),
            JSON_FIELD(IndexationCoverageRow, Category, "category"),
            JSON_FIELD(IndexationCoverageRow, IssueCount, "issue_count", base::json::OmitEmpty))

// Rows sorted by traffic; Total counts the rows the filter kept before the
// limit. Rows always travel as a list.
struct IndexationCoverageReport {
  // Describes the whole set of rows, so its counts can exceed both Total and the length of Rows
  // once a category is chosen.
  IndexationCoverageSummary Summary;
  std::vector<IndexationCoverageRow> Rows;
  // Not the length of Rows: if the filter keeps 120 rows and the limit is 50, Rows holds 50 and
  // Total is 120.
  int64_t Total = 0;
};
// EmptyList makes an empty Rows travel as [] instead of null, so the front end can loop over it
// unchecked.
JSON_RECORD(IndexationCoverageReport, JSON_FIELD(IndexationCoverageReport, Summary, "summary"),
            JSON_FIELD(IndexationCoverageReport, Rows, "rows", base::json::EmptyList),
            JSON_FIELD(IndexationCoverageReport, Total, "total"))

// One page to fix first, with why and how much work it is.
struct PriorityFixItem {
  std::string URL;
  std::string Title;
  std::string ResultID;
  // "high_impact", "broken", "orphan" or "cannibalization".
  std::string Reason;
  int64_t IssueCount = 0;
  int64_t StatusCode = 0;
  // Unlike a coverage row, this record has no HasGscData flag, so a missing gsc_clicks key may
  // mean either zero clicks or no data.
  int64_t GscClicks = 0;
  int64_t GscImpressions = 0;
  int64_t GaSessions = 0;
  int64_t GaPageViews = 0;
  std::string TopQuery;
  int64_t TopQueryClicks = 0;
  // Search Console positions start at 1, so 0 means that no position is known and leaving the key
  // out loses nothing.
  double TopQueryPosition = 0;
  std::string IndexStatus;
  std::string WhyNow;
  // "technical", "internal_links", "consolidation" or "content".
  std::string FixCategory;
  std::string EffortHint;
  // A delta of 0 is left out of the JSON, so a reader cannot tell "no change" from "not set".
  int64_t NewIssuesDelta = 0;
  std::string PrimaryIssue;
};
// Only url, title, result_id and reason are sure to be present. Here index_status is dropped when
// empty, though the coverage row above writes it regardless.
JSON_RECORD(PriorityFixItem, JSON_FIELD(PriorityFixItem, URL, "url"), JSON_FIELD(PriorityFixItem, Title, "title"),
            JSON_FIELD(PriorityFixItem, ResultID, "result_id"), JSON_FIELD(PriorityFixItem, Reason, "reason"),
            JSON_FIELD(PriorityFixItem, IssueCount, "issue_count", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, StatusCode, "status_code", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, GscClicks, "gsc_clicks", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, GscImpressions, "gsc_impressions", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, GaSessions, "ga_sessions", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, GaPageViews, "ga_page_views", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, TopQuery, "top_query", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, TopQueryClicks, "top_query_clicks", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, TopQueryPosition, "top_query_position", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, IndexStatus, "index_status", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, WhyNow, "why_now", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, FixCategory, "fix_category", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, EffortHint, "effort_hint", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, NewIssuesDelta, "new_issues_delta", base::json::OmitEmpty),
            JSON_FIELD(PriorityFixItem, PrimaryIssue, "primary_issue", base::json::OmitEmpty))

}  // namespace models
