// The records of the dashboard, the crawl snapshots and their comparison, and
// the change alerts, as they travel to the front end and into exports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// Figures of one property's stored pages, recomputed on every request.
struct DashboardMetrics {
  // Counts start at 0, so a property without stored pages gives a valid record. Code that divides
  // by this total has to handle that case itself.
  int64_t TotalResults = 0;
  int64_t PagesWithIssues = 0;
  int64_t PagesWithSecurityIssues = 0;
  int64_t PagesWithWarnings = 0;
  int64_t PagesWithSuggestions = 0;
  int64_t PagesWithImprovements = 0;
  int64_t ImprovementOpportunityScore = 0;
  int64_t AccessibilityUsabilityScore = 0;
  int64_t PagesWithAccessibilityUsabilityIssues = 0;
  // Tells a real score of 0 from one that could not be worked out. Check it before showing the
  // accessibility score or page count above; it is written even when false.
  bool AccessibilityUsabilityAvailable = false;
  // Absent (null) only when the issue lists could not be read at all.
  std::optional<std::map<std::string, int64_t>> IssueCountBySeverity;
  // A grade as text, so it cannot be averaged or compared as a number.
  std::string AverageSecurityGrade;
  int64_t Non200Count = 0;
  // Unlike the severity counts, this map cannot be absent: with no entries it is written as {},
  // and never as null.
  std::map<std::string, int64_t> IssueCountByCategory;
  int64_t TotalWords = 0;
  double AvgWordsPerPage = 0;
  int64_t TotalImages = 0;
  int64_t InternalLinksCount = 0;
  int64_t ExternalLinksCount = 0;
  // The mean may be fractional while the maximum is a whole number of hops; the response times
  // below are split in the same way, in milliseconds.
  double AvgRedirects = 0;
  int64_t MaxRedirects = 0;
  double AvgResponseTimeMs = 0;
  int64_t MaxResponseTimeMs = 0;
  int64_t Status200Count = 0;
  int64_t Status3xxCount = 0;
  int64_t Status4xxCount = 0;
  int64_t Status5xxCount = 0;
  int64_t StatusUnknownCount = 0;
  int64_t Redirect0Count = 0;
  int64_t Redirect1Count = 0;
  int64_t Redirect2Count = 0;
  // The open-ended last bucket: a page with 3 hops and one with 7 both land here, and MaxRedirects
  // shows how far it reaches.
  int64_t Redirect3PlusCount = 0;
  int64_t DuplicateGroupCount = 0;
  int64_t DuplicatePageCount = 0;
  // Compares every member, so a new field joins the comparison by itself. Averages are compared
  // exactly, without tolerance, and an absent severity map differs from a present but empty one.
  bool operator==(const DashboardMetrics&) const = default;
};
// A member missing from this list is not sent, so a new metric needs both a field above and an
// entry here. Nothing is omitted when zero. EmptyList on the two maps turns an empty map into {};
// for the severity counts, null stays reserved for the absent case.
JSON_RECORD(DashboardMetrics, JSON_FIELD(DashboardMetrics, TotalResults, "total_results"),
            JSON_FIELD(DashboardMetrics, PagesWithIssues, "pages_with_issues"),
            JSON_FIELD(DashboardMetrics, PagesWithSecurityIssues, "pages_with_security_issues"),
            JSON_FIELD(DashboardMetrics, PagesWithWarnings, "pages_with_warnings"),
            JSON_FIELD(DashboardMetrics, PagesWithSuggestions, "pages_with_suggestions"),
            JSON_FIELD(DashboardMetrics, PagesWithImprovements, "pages_with_improvements"),
            JSON_FIELD(DashboardMetrics, ImprovementOpportunityScore, "improvement_opportunity_score"),
            JSON_FIELD(DashboardMetrics, AccessibilityUsabilityScore, "accessibility_usability_score"),
            JSON_FIELD(DashboardMetrics, PagesWithAccessibilityUsabilityIssues,
                       "pages_with_accessibility_usability_issues"),
            JSON_FIELD(DashboardMetrics, AccessibilityUsabilityAvailable, "accessibility_usability_available"),
            JSON_FIELD(DashboardMetrics, IssueCountBySeverity, "issue_count_by_severity", base::json::EmptyList),
            JSON_FIELD(DashboardMetrics, AverageSecurityGrade, "average_security_grade"),
            JSON_FIELD(DashboardMetrics, Non200Count, "non_200_count"),
            JSON_FIELD(DashboardMetrics, IssueCountByCategory, "issue_count_by_category", base::json::EmptyList),
            JSON_FIELD(DashboardMetrics, TotalWords, "total_words"),
            JSON_FIELD(DashboardMetrics, AvgWordsPerPage, "avg_words_per_page"),
            JSON_FIELD(DashboardMetrics, TotalImages, "total_images"),
            JSON_FIELD(DashboardMetrics, InternalLinksCount, "internal_links_count"),
            JSON_FIELD(DashboardMetrics, ExternalLinksCount, "external_links_count"),
            JSON_FIELD(DashboardMetrics, AvgRedirects, "avg_redirects"),
            JSON_FIELD(DashboardMetrics, MaxRedirects, "max_redirects"),
            JSON_FIELD(DashboardMetrics, AvgResponseTimeMs, "avg_response_time_ms"),
            JSON_FIELD(DashboardMetrics, MaxResponseTimeMs, "max_response_time_ms"),
            JSON_FIELD(DashboardMetrics, Status200Count, "status_200_count"),
            JSON_FIELD(DashboardMetrics, Status3xxCount, "status_3xx_count"),
            JSON_FIELD(DashboardMetrics, Status4xxCount, "status_4xx_count"),
            JSON_FIELD(DashboardMetrics, Status5xxCount, "status_5xx_count"),
            JSON_FIELD(DashboardMetrics, StatusUnknownCount, "status_unknown_count"),
            JSON_FIELD(DashboardMetrics, Redirect0Count, "redirect_0_count"),
            JSON_FIELD(DashboardMetrics, Redirect1Count, "redirect_1_count"),
            JSON_FIELD(DashboardMetrics, Redirect2Count, "redirect_2_count"),
            JSON_FIELD(DashboardMetrics, Redirect3PlusCount, "redirect_3plus_count"),
            JSON_FIELD(DashboardMetrics, DuplicateGroupCount, "duplicate_group_count"),
            JSON_FIELD(DashboardMetrics, DuplicatePageCount, "duplicate_page_count"))

// One frozen picture of a property's pages.
struct CrawlSnapshot {
  int64_t ID = 0;
  int64_t PropertyID = 0;
  // As text it is compared character by character, so two spellings of the same instant, such as
  // one with Z and one with an offset, count as different.
  std::string CreatedAt;  // RFC 3339
  std::string Label;
  bool operator==(const CrawlSnapshot&) const = default;
};
// All keys are always written, so a snapshot without a label has an empty "label" and not a
// missing one.
JSON_RECORD(CrawlSnapshot, JSON_FIELD(CrawlSnapshot, ID, "id"), JSON_FIELD(CrawlSnapshot, PropertyID, "property_id"),
            JSON_FIELD(CrawlSnapshot, CreatedAt, "created_at"), JSON_FIELD(CrawlSnapshot, Label, "label"))

// One page address of a comparison of two snapshots.
struct CompareDiffItem {
  // The address is what pairs the two sides: a page that moved to another address shows up as two
  // items, one for each side.
  std::string URL;
  // At most one of these two can be true. Both false means the address is in both snapshots, and
  // only then does comparing the A and B fields say anything about a change.
  bool InAOnly = false;
  bool InBOnly = false;
  // No HTTP status is 0, so 0 stands for no known status and should not be shown as a code.
  int64_t StatusCodeA = 0;
  int64_t StatusCodeB = 0;
  std::string TitleA, TitleB, DescriptionA, DescriptionB;
  // The comparison has a direction, from A to B. There is no matching flag for A, so swapping the
  // snapshots gives a different result and not a mirror image.
  bool NewBrokenInB = false;
  std::string RedirectChainA, RedirectChainB;
  // A title going from "Shoes" to "Boots" sets this one. Going from "Shoes" to blank leaves it
  // false and sets TitleRemoved, so a reader looking for any title change has to check both.
  bool TitleChanged = false;
  // A title, description or main heading that B lost while A had one: a
  // change the title comparison above, which ignores a blank B, would miss.
  bool TitleRemoved = false;
  // There is no flag for a description that was merely reworded; compare DescriptionA with
  // DescriptionB for that.
  bool DescriptionRemoved = false;
  // The heading texts themselves are not carried, so this flag is all a reader learns about the
  // main heading.
  bool H1Removed = false;
  int64_t GscClicks = 0;
  int64_t GscImpressions = 0;
  bool TrafficLoss = false;
  bool operator==(const CompareDiffItem&) const = default;
};
// Keys up to redirect_chain_b are always present. From title_changed on they are written only when
// true or above zero, which keeps long lists of unchanged pages small; a reader takes a missing
// flag as false and a missing count as 0.
JSON_RECORD(CompareDiffItem, JSON_FIELD(CompareDiffItem, URL, "url"),
            JSON_FIELD(CompareDiffItem, InAOnly, "in_a_only"), JSON_FIELD(CompareDiffItem, InBOnly, "in_b_only"),
            JSON_FIELD(CompareDiffItem, StatusCodeA, "status_code_a"),
            JSON_FIELD(CompareDiffItem, StatusCodeB, "status_code_b"),
            JSON_FIELD(CompareDiffItem, TitleA, "title_a"), JSON_FIELD(CompareDiffItem, TitleB, "title_b"),
            JSON_FIELD(CompareDiffItem, DescriptionA, "description_a"),
            JSON_FIELD(CompareDiffItem, DescriptionB, "description_b"),
            JSON_FIELD(CompareDiffItem, NewBrokenInB, "new_broken_in_b"),
            JSON_FIELD(CompareDiffItem, RedirectChainA, "redirect_chain_a"),
            JSON_FIELD(CompareDiffItem, RedirectChainB, "redirect_chain_b"),
            JSON_FIELD(CompareDiffItem, TitleChanged, "title_changed", base::json::OmitEmpty),
            JSON_FIELD(CompareDiffItem, TitleRemoved, "title_removed", base::json::OmitEmpty),
            JSON_FIELD(CompareDiffItem, DescriptionRemoved, "description_removed", base::json::OmitEmpty),
            JSON_FIELD(CompareDiffItem, H1Removed, "h1_removed", base::json::OmitEmpty),
            JSON_FIELD(CompareDiffItem, GscClicks, "gsc_clicks", base::json::OmitEmpty),
            JSON_FIELD(CompareDiffItem, GscImpressions, "gsc_impressions", base::json::OmitEmpty),
            JSON_FIELD(CompareDiffItem, TrafficLoss, "traffic_loss", base::json::OmitEmpty))

struct CompareResult {
  std::string SnapshotALabel;
  std::string SnapshotBLabel;
  // The field has no EmptyList flag, so an empty list travels as null and the front end must check
  // for that before looping over it.
  std::vector<CompareDiffItem> Items;  // null when both snapshots are empty
  // Lists are compared item by item in order, so the same items in another order make two results
  // unequal.
  bool operator==(const CompareResult&) const = default;
};
JSON_RECORD(CompareResult, JSON_FIELD(CompareResult, SnapshotALabel, "snapshot_a_label"),
            JSON_FIELD(CompareResult, SnapshotBLabel, "snapshot_b_label"), JSON_FIELD(CompareResult, Items, "items"))

// One change since the last crawl's baseline.
struct ChangeAlert {
  // Plain text that the type does not check: a misspelled or capitalised value would compile and
  // travel, yet match none of the three.
  std::string Severity;  // "critical", "warning" or "info"
  std::string Category;
  std::string Title;
  std::string Message;
  // Empty when the alert has no page to point at. This key and result_id are then left out, so a
  // reader must not build a link without checking.
  std::string URL;
  std::string ResultID;
  bool operator==(const ChangeAlert&) const = default;
};
JSON_RECORD(ChangeAlert, JSON_FIELD(ChangeAlert, Severity, "severity"), JSON_FIELD(ChangeAlert, Category, "category"),
            JSON_FIELD(ChangeAlert, Title, "title"), JSON_FIELD(ChangeAlert, Message, "message"),
            JSON_FIELD(ChangeAlert, URL, "url", base::json::OmitEmpty),
            JSON_FIELD(ChangeAlert, ResultID, "result_id", base::json::OmitEmpty))

struct ChangeAlertsReport {
  // Because there is always an entry, a list that is not empty does not mean something changed;
  // look at the severity and category of the entries.
  std::vector<ChangeAlert> Alerts;  // never empty
  // Empty, and left out of the JSON, when there is no baseline time to give. CheckedAt is always
  // written.
  std::string BaselineAt;
  std::string CheckedAt;
  bool NeedsGoogleReconnect = false;
  // Includes CheckedAt, so two checks with the same alerts but different times are unequal;
  // compare Alerts alone to ask whether the findings differ.
  bool operator==(const ChangeAlertsReport&) const = default;
};
// Alerts carries no EmptyList flag and relies on the list having an entry; an empty one would be
// written as null.
JSON_RECORD(ChangeAlertsReport, JSON_FIELD(ChangeAlertsReport, Alerts, "alerts"),
            JSON_FIELD(ChangeAlertsReport, BaselineAt, "baseline_at", base::json::OmitEmpty),
            JSON_FIELD(ChangeAlertsReport, CheckedAt, "checked_at"),
            JSON_FIELD(ChangeAlertsReport, NeedsGoogleReconnect, "needs_google_reconnect", base::json::OmitEmpty))

}  // namespace models
