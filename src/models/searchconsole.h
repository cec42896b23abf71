// Search Console figures as the front end and the analyses receive them:
// search analytics rows, URL Inspection verdicts, cannibalisation clusters,
// a page's daily series, and the keyword coverage and content decay reports
// built on top of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// One row of a search analytics answer: one key per requested dimension, in
// the order of the dimensions; the four figures as Google gives them.
struct SearchAnalyticsRow {
  std::vector<std::string> Keys;
  double Clicks = 0;
  double Impressions = 0;
  double CTR = 0;  // a fraction between 0 and 1
  double Position = 0;
};
JSON_RECORD(SearchAnalyticsRow, JSON_FIELD(SearchAnalyticsRow, Keys, "keys"),
            JSON_FIELD(SearchAnalyticsRow, Clicks, "clicks"),
            JSON_FIELD(SearchAnalyticsRow, Impressions, "impressions"), JSON_FIELD(SearchAnalyticsRow, CTR, "ctr"),
            JSON_FIELD(SearchAnalyticsRow, Position, "position"))

// Rows in Google's order; no rows travel as null. NeedsGoogleReconnect is set
// only where a view turns a re-authorisation into a flag.
struct SearchAnalyticsResponse {
  std::string SiteURL;
  std::vector<SearchAnalyticsRow> Rows;
  bool NeedsGoogleReconnect = false;
};
JSON_RECORD(SearchAnalyticsResponse, JSON_FIELD(SearchAnalyticsResponse, SiteURL, "site_url"),
            JSON_FIELD(SearchAnalyticsResponse, Rows, "rows"),
            JSON_FIELD(SearchAnalyticsResponse, NeedsGoogleReconnect, "needs_google_reconnect",
                       base::json::OmitEmpty))

// The URL Inspection verdict of one address; Error holds the failure text
// when the call failed (the other fields then empty).
struct URLInspectionResult {
  std::string IndexStatus;
  std::string CoverageState;
  std::string IndexingState;
  std::string LastCrawlTime;
  std::string PageFetchState;
  std::string Verdict;
  std::string Error;
};
JSON_RECORD(URLInspectionResult, JSON_FIELD(URLInspectionResult, IndexStatus, "index_status"),
            JSON_FIELD(URLInspectionResult, CoverageState, "coverage_state"),
            JSON_FIELD(URLInspectionResult, IndexingState, "indexing_state"),
            JSON_FIELD(URLInspectionResult, LastCrawlTime, "last_crawl_time"),
            JSON_FIELD(URLInspectionResult, PageFetchState, "page_fetch_state"),
            JSON_FIELD(URLInspectionResult, Verdict, "verdict"), JSON_FIELD(URLInspectionResult, Error, "error"))

struct CannibalizationPage {
  std::string URL;
  int64_t Clicks = 0;
  int64_t Impressions = 0;
  double Position = 0;
};
JSON_RECORD(CannibalizationPage, JSON_FIELD(CannibalizationPage, URL, "url"),
            JSON_FIELD(CannibalizationPage, Clicks, "clicks"),
            JSON_FIELD(CannibalizationPage, Impressions, "impressions"),
            JSON_FIELD(CannibalizationPage, Position, "position"))

// One query that two or more pages rank for.
struct CannibalizationCluster {
  std::string Query;
  std::vector<CannibalizationPage> Pages;
};
JSON_RECORD(CannibalizationCluster, JSON_FIELD(CannibalizationCluster, Query, "query"),
            JSON_FIELD(CannibalizationCluster, Pages, "pages"))

struct TimeSeriesRow {
  std::string Date;  // YYYY-MM-DD
  int64_t Clicks = 0;
  int64_t Impressions = 0;
  double CTR = 0;
  double Position = 0;
};
JSON_RECORD(TimeSeriesRow, JSON_FIELD(TimeSeriesRow, Date, "date"), JSON_FIELD(TimeSeriesRow, Clicks, "clicks"),
            JSON_FIELD(TimeSeriesRow, Impressions, "impressions"), JSON_FIELD(TimeSeriesRow, CTR, "ctr"),
            JSON_FIELD(TimeSeriesRow, Position, "position"))

// No rows travel as null.
struct TimeSeriesResponse {
  std::vector<TimeSeriesRow> Rows;
};
JSON_RECORD(TimeSeriesResponse, JSON_FIELD(TimeSeriesResponse, Rows, "rows"))

// ---- keyword coverage

struct KeywordCoverageRow {
  std::string Query;
  double Clicks = 0;
  double Impressions = 0;
  double CTR = 0;
  double Position = 0;
  bool InTitle = false;
  bool InMeta = false;
  bool InBody = false;
  std::string BestPageURL;
  std::string BestPageID;
  double GapScore = 0;
};
JSON_RECORD(KeywordCoverageRow, JSON_FIELD(KeywordCoverageRow, Query, "query"),
            JSON_FIELD(KeywordCoverageRow, Clicks, "clicks"),
            JSON_FIELD(KeywordCoverageRow, Impressions, "impressions"), JSON_FIELD(KeywordCoverageRow, CTR, "ctr"),
            JSON_FIELD(KeywordCoverageRow, Position, "position"), JSON_FIELD(KeywordCoverageRow, InTitle, "in_title"),
            JSON_FIELD(KeywordCoverageRow, InMeta, "in_meta"), JSON_FIELD(KeywordCoverageRow, InBody, "in_body"),
            JSON_FIELD(KeywordCoverageRow, BestPageURL, "best_page_url", base::json::OmitEmpty),
            JSON_FIELD(KeywordCoverageRow, BestPageID, "best_page_id", base::json::OmitEmpty),
            JSON_FIELD(KeywordCoverageRow, GapScore, "gap_score"))

// Rows travel as [] even when empty; Message explains a report that could
// not be built.
struct KeywordCoverageReport {
  std::string StartDate;
  std::string EndDate;
  int64_t QueriesChecked = 0;
  int64_t GapCount = 0;
  std::vector<KeywordCoverageRow> Rows;
  std::string Message;
};
JSON_RECORD(KeywordCoverageReport, JSON_FIELD(KeywordCoverageReport, StartDate, "start_date"),
            JSON_FIELD(KeywordCoverageReport, EndDate, "end_date"),
            JSON_FIELD(KeywordCoverageReport, QueriesChecked, "queries_checked"),
            JSON_FIELD(KeywordCoverageReport, GapCount, "gap_count"),
            JSON_FIELD(KeywordCoverageReport, Rows, "rows", base::json::EmptyList),
            JSON_FIELD(KeywordCoverageReport, Message, "message", base::json::OmitEmpty))

// ---- content decay

struct ContentDecayRow {
  std::string URL;
  std::string Title;
  std::string ResultID;
  int64_t PriorClicks = 0;
  int64_t CurrentClicks = 0;
  double ClicksChangePct = 0;
  int64_t PriorImpressions = 0;
  int64_t CurrentImpressions = 0;
  double ImpressionsChangePct = 0;
  int64_t ClicksAtRisk = 0;
  std::string LikelyCause;
};
JSON_RECORD(ContentDecayRow, JSON_FIELD(ContentDecayRow, URL, "url"), JSON_FIELD(ContentDecayRow, Title, "title"),
            JSON_FIELD(ContentDecayRow, ResultID, "result_id", base::json::OmitEmpty),
            JSON_FIELD(ContentDecayRow, PriorClicks, "prior_clicks"),
            JSON_FIELD(ContentDecayRow, CurrentClicks, "current_clicks"),
            JSON_FIELD(ContentDecayRow, ClicksChangePct, "clicks_change_pct"),
            JSON_FIELD(ContentDecayRow, PriorImpressions, "prior_impressions"),
            JSON_FIELD(ContentDecayRow, CurrentImpressions, "current_impressions"),
            JSON_FIELD(ContentDecayRow, ImpressionsChangePct, "impressions_change_pct"),
            JSON_FIELD(ContentDecayRow, ClicksAtRisk, "clicks_at_risk"),
            JSON_FIELD(ContentDecayRow, LikelyCause, "likely_cause", base::json::OmitEmpty))

// Rows travel as null when nothing decayed; Total counts every decaying page
// before the limit.
struct ContentDecayReport {
  std::string CurrentStart;
  std::string CurrentEnd;
  std::string PriorStart;
  std::string PriorEnd;
  std::vector<ContentDecayRow> Rows;
  int64_t Total = 0;
  bool NeedsGoogleReconnect = false;
};
JSON_RECORD(ContentDecayReport, JSON_FIELD(ContentDecayReport, CurrentStart, "current_start"),
            JSON_FIELD(ContentDecayReport, CurrentEnd, "current_end"),
            JSON_FIELD(ContentDecayReport, PriorStart, "prior_start"),
            JSON_FIELD(ContentDecayReport, PriorEnd, "prior_end"), JSON_FIELD(ContentDecayReport, Rows, "rows"),
            JSON_FIELD(ContentDecayReport, Total, "total"),
            JSON_FIELD(ContentDecayReport, NeedsGoogleReconnect, "needs_google_reconnect", base::json::OmitEmpty))

}  // namespace models

