// Your site set against its crawled competitors, metric by metric: crawl
// quality, internal linking, cached PageSpeed scores, and the changes since a
// saved monitoring baseline.
//
// The integer comparisons share one rule (BuildIntCompareRows). The best
// competitor value is the largest competitor value when higher is better,
// and the smallest value above 0 when lower is better (0 when none is above
// 0). The gap is your value minus the best. The status is "no_competitors"
// without competitors; with lower is better "trailing" for a gap of 1 or
// more, "tied" for gap 0 with both values above 0, else "leading"; with higher
// is better "trailing" for a negative gap, "tied" for gap 0 with your value
// above 0, else "leading". A compare row is never "missing".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "db/queries.h"
#include "models/analytics.h"
#include "models/dashboard.h"
#include "settings/records.h"

namespace competitor {

// ---- quality ---------------------------------------------------------------------

struct IssueSeverityBreakdown {
  int64_t Errors = 0;
  int64_t Warnings = 0;
  int64_t Info = 0;
  bool operator==(const IssueSeverityBreakdown&) const = default;
};
JSON_RECORD(IssueSeverityBreakdown, JSON_FIELD(IssueSeverityBreakdown, Errors, "errors"),
            JSON_FIELD(IssueSeverityBreakdown, Warnings, "warnings"), JSON_FIELD(IssueSeverityBreakdown, Info, "info"))

struct CompetitorFixSignals {
  int64_t BrokenLinks = 0;
  int64_t OrphanPages = 0;
  int64_t PagesWithIssues = 0;
  int64_t PagesWithSecurity = 0;
  int64_t Non200Responses = 0;
  int64_t DuplicatePages = 0;
  bool operator==(const CompetitorFixSignals&) const = default;
};
JSON_RECORD(CompetitorFixSignals, JSON_FIELD(CompetitorFixSignals, BrokenLinks, "broken_links"),
            JSON_FIELD(CompetitorFixSignals, OrphanPages, "orphan_pages"),
            JSON_FIELD(CompetitorFixSignals, PagesWithIssues, "pages_with_issues"),
            JSON_FIELD(CompetitorFixSignals, PagesWithSecurity, "pages_with_security_issues"),
            JSON_FIELD(CompetitorFixSignals, Non200Responses, "non200_responses"),
            JSON_FIELD(CompetitorFixSignals, DuplicatePages, "duplicate_pages"))

struct CompetitorSiteQualitySnapshot {
  int64_t PropertyID = 0;
  std::string Label;
  std::string Domain;
  models::DashboardMetrics Metrics;
  IssueSeverityBreakdown IssueSeverity;
  CompetitorFixSignals FixSignals;
  int64_t CannibalizationClusters = 0;  // -1: not computed
};
JSON_RECORD(CompetitorSiteQualitySnapshot, JSON_FIELD(CompetitorSiteQualitySnapshot, PropertyID, "property_id"),
            JSON_FIELD(CompetitorSiteQualitySnapshot, Label, "label"),
            JSON_FIELD(CompetitorSiteQualitySnapshot, Domain, "domain", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorSiteQualitySnapshot, Metrics, "metrics"),
            JSON_FIELD(CompetitorSiteQualitySnapshot, IssueSeverity, "issue_severity"),
            JSON_FIELD(CompetitorSiteQualitySnapshot, FixSignals, "fix_signals"),
            JSON_FIELD(CompetitorSiteQualitySnapshot, CannibalizationClusters, "cannibalization_clusters"))

struct CompetitorQualityCompareRow {
  std::string MetricKey;
  std::string MetricLabel;
  int64_t YourValue = 0;
  int64_t BestCompetitor = 0;
  int64_t Gap = 0;
  bool LowerIsBetter = false;
  std::string Status;
  bool operator==(const CompetitorQualityCompareRow&) const = default;
};
JSON_RECORD(CompetitorQualityCompareRow, JSON_FIELD(CompetitorQualityCompareRow, MetricKey, "metric_key"),
            JSON_FIELD(CompetitorQualityCompareRow, MetricLabel, "metric_label"),
            JSON_FIELD(CompetitorQualityCompareRow, YourValue, "your_value"),
            JSON_FIELD(CompetitorQualityCompareRow, BestCompetitor, "best_competitor"),
            JSON_FIELD(CompetitorQualityCompareRow, Gap, "gap"),
            JSON_FIELD(CompetitorQualityCompareRow, LowerIsBetter, "lower_is_better"),
            JSON_FIELD(CompetitorQualityCompareRow, Status, "status"))
// The linking rows are the same record.
using CompetitorLinkingCompareRow = CompetitorQualityCompareRow;

struct CompetitorQualityComparisonReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  CompetitorSiteQualitySnapshot YourSite;
  std::vector<CompetitorSiteQualitySnapshot> Competitors;
  std::vector<CompetitorQualityCompareRow> CompareRows;
  std::string CannibalizationNote;
};
JSON_RECORD(CompetitorQualityComparisonReport,
            JSON_FIELD(CompetitorQualityComparisonReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorQualityComparisonReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorQualityComparisonReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorQualityComparisonReport, YourSite, "your_site"),
            JSON_FIELD(CompetitorQualityComparisonReport, Competitors, "competitors", ::base::json::EmptyList),
            JSON_FIELD(CompetitorQualityComparisonReport, CompareRows, "compare_rows", ::base::json::EmptyList),
            JSON_FIELD(CompetitorQualityComparisonReport, CannibalizationNote, "cannibalization_note",
                       ::base::json::OmitEmpty))

// One compare row by the shared rule; hasCompetitors false gives
// "no_competitors" with best 0 and gap = yours.
CompetitorQualityCompareRow BuildIntCompareRows(int64_t yours, const std::vector<int64_t>& competitors,
                                                std::string metricKey, std::string metricLabel, bool lowerIsBetter,
                                                bool hasCompetitors);

// "A+" 100 down to "F" 30; any other text (the empty one too) 0.
int64_t SecurityGradeScore(std::string_view grade);

// The security-grade row (only with competitors), then the eleven metric
// rows in their fixed order.
std::vector<CompetitorQualityCompareRow> BuildQualityCompareRows(
    const CompetitorSiteQualitySnapshot& yours, const std::vector<CompetitorSiteQualitySnapshot>& competitors);

// On-page issues (not pages) by severity over every stored page:
// "error", "warning", and everything else as info. A page whose stored list
// does not decode adds nothing.
base::Result<IssueSeverityBreakdown> IssueSeverityCounts(const base::Context& ctx, const db::Queries& q,
                                                         int64_t propertyID);

// Property id 0: the empty snapshot and no error. Failing dashboard figures
// or severity counts: the empty snapshot and that error. Failing broken-link
// or orphan counts count 0. With rowsOnly the dashboard figures are only
// those the compare rows read (BuildQualityCompareRows gives the same rows,
// and the snapshot fails when the whole one would): for a caller that keeps
// the rows alone.
base::Result<CompetitorSiteQualitySnapshot> BuildSiteQualitySnapshot(const base::Context& ctx, const db::Queries& q,
                                                                     db::DBTX* d, int64_t propertyID,
                                                                     std::string label, std::string domain,
                                                                     bool rowsOnly = false);

// ---- linking ---------------------------------------------------------------------

struct CompetitorLinkingSiteSnapshot {
  int64_t PropertyID = 0;
  std::string Label;
  std::string Domain;
  int64_t TotalPages = 0;
  int64_t OrphanPages = 0;
  int64_t BrokenLinks = 0;
  double AvgInlinks = 0;
  int64_t HubPageCount = 0;
  double GenericAnchorPct = 0;
  int64_t PagesWithInlinks = 0;
  bool operator==(const CompetitorLinkingSiteSnapshot&) const = default;
};
JSON_RECORD(CompetitorLinkingSiteSnapshot, JSON_FIELD(CompetitorLinkingSiteSnapshot, PropertyID, "property_id"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, Label, "label"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, Domain, "domain", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, TotalPages, "total_pages"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, OrphanPages, "orphan_pages"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, BrokenLinks, "broken_links"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, AvgInlinks, "avg_inlinks"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, HubPageCount, "hub_page_count"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, GenericAnchorPct, "generic_anchor_pct"),
            JSON_FIELD(CompetitorLinkingSiteSnapshot, PagesWithInlinks, "pages_with_inlinks"))

struct CompetitorLinkingComparisonReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  CompetitorLinkingSiteSnapshot YourSite;
  std::vector<CompetitorLinkingSiteSnapshot> Competitors;
  std::vector<CompetitorLinkingCompareRow> CompareRows;
};
JSON_RECORD(CompetitorLinkingComparisonReport,
            JSON_FIELD(CompetitorLinkingComparisonReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorLinkingComparisonReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorLinkingComparisonReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorLinkingComparisonReport, YourSite, "your_site"),
            JSON_FIELD(CompetitorLinkingComparisonReport, Competitors, "competitors", ::base::json::EmptyList),
            JSON_FIELD(CompetitorLinkingComparisonReport, CompareRows, "compare_rows", ::base::json::EmptyList))

// Targets with 5 or more inlinks are hub pages.
inline constexpr int64_t kHubPageInlinks = 5;

// Property id 0: the empty snapshot. The page count's error gives the empty
// snapshot and that error; failing broken-link, orphan, inlink or anchor
// reads only lower the figures they feed. The three figures it shares with
// the quality snapshot are the same counts.
// addresses, when given, receives the site's page addresses in address
// order when the snapshot read them all (else it is left as it was).
base::Result<CompetitorLinkingSiteSnapshot> BuildLinkingSnapshot(const base::Context& ctx, db::DBTX* d,
                                                                 const db::Queries& q, int64_t propertyID,
                                                                 std::string label, std::string domain,
                                                                 std::optional<std::vector<std::string>>* addresses = nullptr);

// Both snapshots of one site, each as its own builder gives it (the quality
// one with rowsOnly as there), for a caller that shows both: the counts the
// two share are read once.
struct SiteQualityAndLinking {
  base::Result<CompetitorSiteQualitySnapshot> quality;
  base::Result<CompetitorLinkingSiteSnapshot> linking;
  // The page addresses the linking snapshot read, in address order, when it
  // read them all.
  std::optional<std::vector<std::string>> addresses;
};
SiteQualityAndLinking BuildQualityAndLinkingSnapshots(const base::Context& ctx, const db::Queries& q, db::DBTX* d,
                                                      int64_t propertyID, const std::string& label,
                                                      const std::string& domain, bool rowsOnly);

// The five linking rows; the two float figures in tenths, truncated.
std::vector<CompetitorLinkingCompareRow> BuildLinkingCompareRows(
    const CompetitorLinkingSiteSnapshot& yours, const std::vector<CompetitorLinkingSiteSnapshot>& competitors);

// ---- PageSpeed -------------------------------------------------------------------

struct CompetitorPageSpeedStrategySnapshot {
  std::string Strategy;
  bool HasData = false;
  std::string PageURL;
  std::optional<models::PageSpeedResult> Result;
  std::string FetchedAt;
};
JSON_RECORD(CompetitorPageSpeedStrategySnapshot,
            JSON_FIELD(CompetitorPageSpeedStrategySnapshot, Strategy, "strategy"),
            JSON_FIELD(CompetitorPageSpeedStrategySnapshot, HasData, "has_data"),
            JSON_FIELD(CompetitorPageSpeedStrategySnapshot, PageURL, "page_url", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorPageSpeedStrategySnapshot, Result, "result", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorPageSpeedStrategySnapshot, FetchedAt, "fetched_at", ::base::json::OmitEmpty))

struct CompetitorPageSpeedSiteSnapshot {
  int64_t PropertyID = 0;
  std::string Label;
  std::string Domain;
  std::string PageURL;
  CompetitorPageSpeedStrategySnapshot Mobile;
  CompetitorPageSpeedStrategySnapshot Desktop;
};
JSON_RECORD(CompetitorPageSpeedSiteSnapshot, JSON_FIELD(CompetitorPageSpeedSiteSnapshot, PropertyID, "property_id"),
            JSON_FIELD(CompetitorPageSpeedSiteSnapshot, Label, "label"),
            JSON_FIELD(CompetitorPageSpeedSiteSnapshot, Domain, "domain", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorPageSpeedSiteSnapshot, PageURL, "page_url"),
            JSON_FIELD(CompetitorPageSpeedSiteSnapshot, Mobile, "mobile"),
            JSON_FIELD(CompetitorPageSpeedSiteSnapshot, Desktop, "desktop"))

struct CompetitorPageSpeedCompareRow {
  std::string MetricKey;
  std::string MetricLabel;
  std::string Strategy;
  int64_t YourScore = 0;
  int64_t BestCompetitor = 0;
  int64_t Gap = 0;
  std::string Status;
  bool LowerIsBetter = false;
  bool operator==(const CompetitorPageSpeedCompareRow&) const = default;
};
JSON_RECORD(CompetitorPageSpeedCompareRow, JSON_FIELD(CompetitorPageSpeedCompareRow, MetricKey, "metric_key"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, MetricLabel, "metric_label"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, Strategy, "strategy"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, YourScore, "your_score"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, BestCompetitor, "best_competitor"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, Gap, "gap"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, Status, "status"),
            JSON_FIELD(CompetitorPageSpeedCompareRow, LowerIsBetter, "lower_is_better", ::base::json::OmitEmpty))

struct CompetitorPageSpeedComparisonReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  CompetitorPageSpeedSiteSnapshot YourSite;
  std::vector<CompetitorPageSpeedSiteSnapshot> Competitors;
  std::vector<CompetitorPageSpeedCompareRow> CompareRows;
  std::string SummaryNote;
};
JSON_RECORD(CompetitorPageSpeedComparisonReport,
            JSON_FIELD(CompetitorPageSpeedComparisonReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorPageSpeedComparisonReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorPageSpeedComparisonReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorPageSpeedComparisonReport, YourSite, "your_site"),
            JSON_FIELD(CompetitorPageSpeedComparisonReport, Competitors, "competitors", ::base::json::EmptyList),
            JSON_FIELD(CompetitorPageSpeedComparisonReport, CompareRows, "compare_rows", ::base::json::EmptyList),
            JSON_FIELD(CompetitorPageSpeedComparisonReport, SummaryNote, "summary_note", ::base::json::OmitEmpty))

inline constexpr std::string_view kPageSpeedNoteCached =
    "Comparisons use cached PageSpeed runs (mobile + desktop per homepage). Run PageSpeed from the Competitors "
    "\xE2\x86\x92 PageSpeed tab or use cached results from the Dashboard.";
inline constexpr std::string_view kPageSpeedNoteNone =
    "No cached PageSpeed yet. Open Competitors \xE2\x86\x92 PageSpeed and use Run PageSpeed (all sites), or run "
    "mobile + desktop on each homepage from here.";

// The trimmed address with "https://" in front when it has no http(s)
// scheme, ending in exactly the one "/" it gets; empty stays empty.
std::string PageURLForProperty(const db::Property& p);

// The cached run of (address, strategy), whatever its age; none when the
// address is blank, there is no handle or no row. Strategies other than
// "desktop" read as "mobile".
base::Result<std::optional<models::PageSpeedResult>> LoadCachedPageSpeed(const base::Context& ctx, db::DBTX* d,
                                                                         std::string_view pageURL,
                                                                         std::string_view strategy);

// The four score rows; scores are the category score times 100, truncated.
std::vector<CompetitorPageSpeedCompareRow> BuildPageSpeedCompareRows(
    const CompetitorPageSpeedSiteSnapshot& yours, const std::vector<CompetitorPageSpeedSiteSnapshot>& competitors);

// ---- monitoring ------------------------------------------------------------------

using settings::CompetitorMonitoringSiteSnapshot;
using settings::CompetitorMonitoringSnapshot;

struct CompetitorMonitoringChange {
  std::string Domain;
  std::string Name;
  std::string Metric;
  int64_t Previous = 0;
  int64_t Current = 0;
  int64_t Delta = 0;
  std::string Description;
  bool operator==(const CompetitorMonitoringChange&) const = default;
};
JSON_RECORD(CompetitorMonitoringChange, JSON_FIELD(CompetitorMonitoringChange, Domain, "domain"),
            JSON_FIELD(CompetitorMonitoringChange, Name, "name", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorMonitoringChange, Metric, "metric"),
            JSON_FIELD(CompetitorMonitoringChange, Previous, "previous"),
            JSON_FIELD(CompetitorMonitoringChange, Current, "current"),
            JSON_FIELD(CompetitorMonitoringChange, Delta, "delta"),
            JSON_FIELD(CompetitorMonitoringChange, Description, "description", ::base::json::OmitEmpty))

struct CompetitorMonitoringReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  bool HasBaseline = false;
  std::string BaselineCapturedAt;
  std::string GeneratedAt;
  // None without a baseline (written null), an empty list when nothing changed.
  std::optional<std::vector<CompetitorMonitoringChange>> Changes;
  int64_t YourPageDelta = 0;
};
JSON_RECORD(CompetitorMonitoringReport, JSON_FIELD(CompetitorMonitoringReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorMonitoringReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorMonitoringReport, HasBaseline, "has_baseline"),
            JSON_FIELD(CompetitorMonitoringReport, BaselineCapturedAt, "baseline_captured_at", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorMonitoringReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorMonitoringReport, Changes, "changes", ::base::json::EmptyList),
            JSON_FIELD(CompetitorMonitoringReport, YourPageDelta, "your_page_delta"))

inline constexpr size_t kMaxMonitoringChanges = 100;

// Appends a change "<metric> changed from <previous> to <current>" when the
// values differ.
void appendMetricChange(std::vector<CompetitorMonitoringChange>& out, const std::string& domain,
                        const std::string& name, const std::string& metric, int64_t previous, int64_t current);

// The differences between baseline and current state by domain, largest
// absolute delta first (then domain), at most 100; none without a baseline.
// Competitors gone since the baseline give nothing; new ones one
// "new_competitor" change with their page count.
std::optional<std::vector<CompetitorMonitoringChange>> BuildMonitoringChanges(
    const std::optional<CompetitorMonitoringSnapshot>& baseline, const CompetitorMonitoringSnapshot& current);

}  // namespace competitor
