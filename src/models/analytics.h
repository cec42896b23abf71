// Google Analytics 4 figures and PageSpeed Insights results as the front end,
// the report cache and the analyses receive them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "models/linking.h"

namespace models {

// A map that travels as {} even when empty.
template <class T>
struct MapAsObject {
  // An ordered map, so iterating it visits keys in sorted order whatever order they were filled
  // in.
  std::map<std::string, T> map;
};

// Site-wide totals of one window. NeedsGoogleReconnect replaces a failure
// when the relay asks for a new Google sign-in.
struct AnalyticsReport {
  // Text here, unlike the int64_t PropertyID of CrawlSnapshot; the two must not be mixed up.
  std::string PropertyID;
  std::string StartDate;
  std::string EndDate;
  // Zero is also the default, so check NeedsGoogleReconnect before reading zeros as a site without
  // visits.
  int64_t TotalSessions = 0;
  int64_t TotalPageViews = 0;
  double AverageSessionDuration = 0;  // seconds
  double BounceRate = 0;              // a fraction between 0 and 1
  bool NeedsGoogleReconnect = false;
};
// The quoted names are what the front end and the report cache know. Renaming one leaves cached
// reports with the old key. Zero totals are still written; only needs_google_reconnect is left
// out, when false, so a reader must take its absence as false.
JSON_RECORD(AnalyticsReport, JSON_FIELD(AnalyticsReport, PropertyID, "property_id"),
            JSON_FIELD(AnalyticsReport, StartDate, "start_date"), JSON_FIELD(AnalyticsReport, EndDate, "end_date"),
            JSON_FIELD(AnalyticsReport, TotalSessions, "total_sessions"),
            JSON_FIELD(AnalyticsReport, TotalPageViews, "total_page_views"),
            JSON_FIELD(AnalyticsReport, AverageSessionDuration, "average_session_duration"),
            JSON_FIELD(AnalyticsReport, BounceRate, "bounce_rate"),
            JSON_FIELD(AnalyticsReport, NeedsGoogleReconnect, "needs_google_reconnect", base::json::OmitEmpty))

struct AnalyticsPageStats {
  // The record does not name its page: the path is the key in AnalyticsPageMap, so an entry taken
  // out of the map has to carry its key along.
  int64_t Sessions = 0;
  int64_t PageViews = 0;
  double AverageSessionDuration = 0;
  double BounceRate = 0;
};
// No field is omitted when empty, so a page with no visits still travels with all its figures as
// zeros.
JSON_RECORD(AnalyticsPageStats, JSON_FIELD(AnalyticsPageStats, Sessions, "sessions"),
            JSON_FIELD(AnalyticsPageStats, PageViews, "page_views"),
            JSON_FIELD(AnalyticsPageStats, AverageSessionDuration, "average_session_duration"),
            JSON_FIELD(AnalyticsPageStats, BounceRate, "bounce_rate"))

// Normalised page path -> its figures.
using AnalyticsPageMap = MapAsObject<AnalyticsPageStats>;
// Session source -> sessions.
using AnalyticsSourceMap = MapAsObject<int64_t>;

// One value of some dimension with its sessions. The row does not say which dimension it belongs
// to, so whoever holds a list of these has to keep track of that.
struct AnalyticsDimensionRow {
  std::string Value;
  int64_t Sessions = 0;
};
JSON_RECORD(AnalyticsDimensionRow, JSON_FIELD(AnalyticsDimensionRow, Value, "value"),
            JSON_FIELD(AnalyticsDimensionRow, Sessions, "sessions"))

struct AnalyticsDailyRow {
  // Year first and zero-padded, so plain text order is date order: "20240131" sorts before
  // "20240201". It has no dashes and must be reshaped before a parser that expects 2024-01-31 can
  // read it.
  std::string Date;  // as the API gives it: YYYYMMDD
  int64_t Sessions = 0;
  int64_t PageViews = 0;
};
JSON_RECORD(AnalyticsDailyRow, JSON_FIELD(AnalyticsDailyRow, Date, "date"),
            JSON_FIELD(AnalyticsDailyRow, Sessions, "sessions"), JSON_FIELD(AnalyticsDailyRow, PageViews, "page_views"))

struct AnalyticsLandingPageRow {
  std::string Path;
  int64_t Sessions = 0;
  double BounceRate = 0;
};
JSON_RECORD(AnalyticsLandingPageRow, JSON_FIELD(AnalyticsLandingPageRow, Path, "path"),
            JSON_FIELD(AnalyticsLandingPageRow, Sessions, "sessions"),
            JSON_FIELD(AnalyticsLandingPageRow, BounceRate, "bounce_rate"))

// A GA4 property an account can see; ID is its resource name.
struct AnalyticsProperty {
  // A GA4 resource name has the form properties/1234, so this is not a bare number and must not be
  // parsed as one.
  std::string ID;
  std::string DisplayName;
};
JSON_RECORD(AnalyticsProperty, JSON_FIELD(AnalyticsProperty, ID, "id"),
            JSON_FIELD(AnalyticsProperty, DisplayName, "display_name"))

// One PageSpeed Insights run of an address for one strategy: the Lighthouse
// scores (0 to 1) and display texts, and the address's field data.
struct PageSpeedResult {
  std::string ID;
  // A record holds one strategy only, so the mobile and desktop results of one address are two
  // records.
  std::string Strategy;
  // Scores are fractions: one that Lighthouse shows as 92 is 0.92 here. Zero is also the default,
  // so a run that failed looks like one that scored nothing unless RuntimeError is read too.
  double Performance = 0;
  double Accessibility = 0;
  double BestPractices = 0;
  double SEO = 0;
  // Lab timings as formatted for people, for instance "1.8 s". They are not fit for sorting or
  // comparing with thresholds; the Crux numbers below are field data and measure something else.
  std::string FCP;
  std::string LCP;
  std::string SpeedIndex;
  std::string TBT;
  std::string CLS;
  std::string FetchTime;
  // Its key is written even when the text is empty, so test the text and not the presence of the
  // key.
  std::string RuntimeError;
  std::string CoreWebVitalsAssessment;
  // Field data in whole milliseconds, except CruxCLS, which has no unit and needs its fraction. A
  // zero is left out of the JSON, and since 0 is a possible layout shift, a missing crux_cls alone
  // does not prove that no data existed.
  int64_t CruxLCPMs = 0;
  int64_t CruxINPMs = 0;
  double CruxCLS = 0;
  int64_t CruxFCPMs = 0;
  int64_t CruxTTFBMs = 0;
  // JSON kept as text: it travels as a string inside the record, so a reader has to parse it a
  // second time.
  std::string CruxJSON;
};
// Keys up to runtime_error are always present. Those from core_web_vitals_assessment on appear
// only when they hold something, so an address without field data gives a shorter object.
JSON_RECORD(PageSpeedResult, JSON_FIELD(PageSpeedResult, ID, "id"), JSON_FIELD(PageSpeedResult, Strategy, "strategy"),
            JSON_FIELD(PageSpeedResult, Performance, "performance"),
            JSON_FIELD(PageSpeedResult, Accessibility, "accessibility"),
            JSON_FIELD(PageSpeedResult, BestPractices, "best_practices"), JSON_FIELD(PageSpeedResult, SEO, "seo"),
            JSON_FIELD(PageSpeedResult, FCP, "fcp"), JSON_FIELD(PageSpeedResult, LCP, "lcp"),
            JSON_FIELD(PageSpeedResult, SpeedIndex, "speed_index"), JSON_FIELD(PageSpeedResult, TBT, "tbt"),
            JSON_FIELD(PageSpeedResult, CLS, "cls"), JSON_FIELD(PageSpeedResult, FetchTime, "fetch_time"),
            JSON_FIELD(PageSpeedResult, RuntimeError, "runtime_error"),
            JSON_FIELD(PageSpeedResult, CoreWebVitalsAssessment, "core_web_vitals_assessment",
                       base::json::OmitEmpty),
            JSON_FIELD(PageSpeedResult, CruxLCPMs, "crux_lcp_ms", base::json::OmitEmpty),
            JSON_FIELD(PageSpeedResult, CruxINPMs, "crux_inp_ms", base::json::OmitEmpty),
            JSON_FIELD(PageSpeedResult, CruxCLS, "crux_cls", base::json::OmitEmpty),
            JSON_FIELD(PageSpeedResult, CruxFCPMs, "crux_fcp_ms", base::json::OmitEmpty),
            JSON_FIELD(PageSpeedResult, CruxTTFBMs, "crux_ttfb_ms", base::json::OmitEmpty),
            JSON_FIELD(PageSpeedResult, CruxJSON, "crux_json", base::json::OmitEmpty))

// The figures of one URL template: pages, issues, traffic, mobile Core Web
// Vitals and JSON-LD coverage.
struct TemplateAnalyticsRow {
  std::string Pattern;
  int64_t PageCount = 0;
  int64_t TotalIssues = 0;
  int64_t TotalSessions = 0;
  int64_t TotalPageViews = 0;
  int64_t TotalClicks = 0;
  int64_t TotalImpressions = 0;
  // Weighting keeps a quiet page from counting as much as a busy one. Two pages with 100 sessions
  // at 0.2 and 300 sessions at 0.6 give (20 + 180) / 400 = 0.5, where a plain mean would give 0.4.
  double AvgBounceRate = 0;          // session-weighted
  double AvgSessionDurationSec = 0;  // session-weighted
  int64_t WorstLCPMs = 0;
  int64_t MedianLCPMs = 0;
  // A percentage, unlike the fraction in AvgBounceRate. Read it together with PagesWithCWVData, as
  // a high share may rest on very few pages.
  double CwvPassPct = 0;
  int64_t PagesWithCWVData = 0;
  // Signed. Zero is omitted from the JSON, so this key alone cannot tell no change from nothing to
  // compare with.
  int64_t IssuesDelta = 0;
  std::string SnapshotLabel;
  int64_t PagesWithJSONLD = 0;
  int64_t SchemaErrorCount = 0;
  double SchemaCoveragePct = 0;
  std::vector<std::string> TopSchemaTypes;
};
// Keys up to avg_session_duration_sec are always written; from worst_lcp_ms on, zeros and empty
// values are dropped. Readers need a default for each of those, including a missing
// top_schema_types list.
JSON_RECORD(TemplateAnalyticsRow, JSON_FIELD(TemplateAnalyticsRow, Pattern, "pattern"),
            JSON_FIELD(TemplateAnalyticsRow, PageCount, "page_count"),
            JSON_FIELD(TemplateAnalyticsRow, TotalIssues, "total_issues"),
            JSON_FIELD(TemplateAnalyticsRow, TotalSessions, "total_sessions"),
            JSON_FIELD(TemplateAnalyticsRow, TotalPageViews, "total_page_views"),
            JSON_FIELD(TemplateAnalyticsRow, TotalClicks, "total_clicks"),
            JSON_FIELD(TemplateAnalyticsRow, TotalImpressions, "total_impressions"),
            JSON_FIELD(TemplateAnalyticsRow, AvgBounceRate, "avg_bounce_rate"),
            JSON_FIELD(TemplateAnalyticsRow, AvgSessionDurationSec, "avg_session_duration_sec"),
            JSON_FIELD(TemplateAnalyticsRow, WorstLCPMs, "worst_lcp_ms", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, MedianLCPMs, "median_lcp_ms", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, CwvPassPct, "cwv_pass_pct", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, PagesWithCWVData, "pages_with_cwv_data", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, IssuesDelta, "issues_delta", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, SnapshotLabel, "snapshot_label", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, PagesWithJSONLD, "pages_with_jsonld", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, SchemaErrorCount, "schema_error_count", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, SchemaCoveragePct, "schema_coverage_pct", base::json::OmitEmpty),
            JSON_FIELD(TemplateAnalyticsRow, TopSchemaTypes, "top_schema_types", base::json::OmitEmpty))

}  // namespace models

// Stands outside namespace models because a specialisation has to be declared in a namespace that
// encloses base::json. It must also come before anything that makes the compiler instantiate the
// codec for such a map, so a record with a MapAsObject field belongs below it.
template <class T>
struct base::json::Codec<models::MapAsObject<T>> {
  // The caller's flags are ignored and EmptyList is passed every time. That is what makes an empty
  // map {} instead of null, without each field having to ask for it.
  static void write(Writer& w, const models::MapAsObject<T>& v, unsigned) {
    Codec<std::map<std::string, T>>::write(w, v.map, EmptyList);
  }
  // Reads straight into the inner map, so the JSON has no extra "map" level and a malformed value
  // is handled as for a plain map.
  static void read(const Value& v, models::MapAsObject<T>& out, Decoder& d) {
    Codec<std::map<std::string, T>>::read(v, out.map, d);
  }
  // Looks through the wrapper, so a MapAsObject without entries counts as empty even though write
  // would give {}.
  static bool empty(const models::MapAsObject<T>& v) { return v.map.empty(); }
  // Gives the inner map's name, so the wrapper does not show up as a type of its own.
  static std::string goName() { return Codec<std::map<std::string, T>>::goName(); }
};
