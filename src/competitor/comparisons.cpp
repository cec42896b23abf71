#include "competitor/comparisons.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "base/strings.h"
#include "dashboard/metrics.h"
#include "competitor/reads.h"
#include "db/side_by_side.h"
#include "models/result.h"
#include "pagespeed/cache.h"
#include "seo/anchor_report.h"
#include "seo/links.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace competitor {

namespace {

constexpr int32_t kAnchorReportLimit = 5000;

// A float figure in tenths (or hundredths), truncated toward zero; 0 for 0
// or below.
int64_t scaled(double v, double by) { return v <= 0 ? 0 : static_cast<int64_t>(v * by); }

}  // namespace

// ---- the compare-row rule ----------------------------------------------------------

CompetitorQualityCompareRow BuildIntCompareRows(int64_t yours, const std::vector<int64_t>& competitors,
                                                std::string metricKey, std::string metricLabel, bool lowerIsBetter,
                                                bool hasCompetitors) {
  CompetitorQualityCompareRow row{.MetricKey = std::move(metricKey),
                                  .MetricLabel = std::move(metricLabel),
                                  .YourValue = yours,
                                  .LowerIsBetter = lowerIsBetter};
  if (!hasCompetitors) {
    row.Gap = yours;
    row.Status = "no_competitors";
    return row;
  }
  int64_t best = 0;
  for (int64_t v : competitors) {
    if (lowerIsBetter) {
      if (best == 0 || (v > 0 && v < best)) best = v;
    } else {
      best = std::max(best, v);
    }
  }
  // A lower-is-better walk can take a negative first value; the best is
  // never below 0.
  best = std::max<int64_t>(best, 0);
  row.BestCompetitor = best;
  row.Gap = yours - best;
  if (lowerIsBetter) {
    if (row.Gap >= 1) row.Status = "trailing";
    else if (row.Gap == 0 && yours > 0 && best > 0) row.Status = "tied";
    else row.Status = "leading";
  } else {
    if (row.Gap < 0) row.Status = "trailing";
    else if (row.Gap == 0 && yours > 0) row.Status = "tied";
    else row.Status = "leading";
  }
  return row;
}

int64_t SecurityGradeScore(std::string_view grade) {
  static const std::unordered_map<std::string_view, int64_t> scores = {
      {"A+", 100}, {"A", 95}, {"A-", 90}, {"B+", 85}, {"B", 80}, {"B-", 75}, {"C+", 70},
      {"C", 65},   {"C-", 60}, {"D+", 55}, {"D", 50}, {"D-", 45}, {"F", 30}};
  auto it = scores.find(grade);
  return it == scores.end() ? 0 : it->second;
}

namespace {

struct QualityMetric {
  std::string_view key, label;
  bool lowerIsBetter;
  int64_t (*read)(const CompetitorSiteQualitySnapshot&);
};

constexpr QualityMetric kQualityMetrics[] = {
    {"pages_with_issues", "Pages with SEO issues", true, [](const auto& s) { return s.Metrics.PagesWithIssues; }},
    {"issue_errors", "Issue severity: errors", true, [](const auto& s) { return s.IssueSeverity.Errors; }},
    {"issue_warnings", "Issue severity: warnings", true, [](const auto& s) { return s.IssueSeverity.Warnings; }},
    {"issue_info", "Issue severity: suggestions", true, [](const auto& s) { return s.IssueSeverity.Info; }},
    {"optimization_score", "Optimization score", false,
     [](const auto& s) { return s.Metrics.ImprovementOpportunityScore; }},
    {"pages_with_improvements", "Pages with improvements", true,
     [](const auto& s) { return s.Metrics.PagesWithImprovements; }},
    {"broken_links", "Broken links (4xx/5xx)", true, [](const auto& s) { return s.FixSignals.BrokenLinks; }},
    {"orphan_pages", "Orphan pages", true, [](const auto& s) { return s.FixSignals.OrphanPages; }},
    {"duplicate_pages", "Duplicate content pages", true, [](const auto& s) { return s.Metrics.DuplicatePageCount; }},
    {"non200", "Non-200 responses", true, [](const auto& s) { return s.Metrics.Non200Count; }},
    {"total_pages", "Pages crawled", false, [](const auto& s) { return s.Metrics.TotalResults; }},
};

template <class Snapshot, class Read>
std::vector<int64_t> readAll(const std::vector<Snapshot>& sites, Read read) {
  std::vector<int64_t> out;
  out.reserve(sites.size());
  for (const auto& s : sites) out.push_back(read(s));
  return out;
}

}  // namespace

std::vector<CompetitorQualityCompareRow> BuildQualityCompareRows(
    const CompetitorSiteQualitySnapshot& yours, const std::vector<CompetitorSiteQualitySnapshot>& competitors) {
  std::vector<CompetitorQualityCompareRow> rows;
  const bool any = !competitors.empty();
  if (any) {
    auto grade = [](const CompetitorSiteQualitySnapshot& s) { return SecurityGradeScore(s.Metrics.AverageSecurityGrade); };
    rows.push_back(BuildIntCompareRows(grade(yours), readAll(competitors, grade), "security_grade",
                                       "Security grade (score)", false, true));
  }
  for (const QualityMetric& m : kQualityMetrics)
    rows.push_back(BuildIntCompareRows(m.read(yours), readAll(competitors, m.read), std::string(m.key),
                                       std::string(m.label), m.lowerIsBetter, any));
  return rows;
}

// ---- quality snapshots ---------------------------------------------------------

base::Result<IssueSeverityBreakdown> IssueSeverityCounts(const base::Context& ctx, const db::Queries& q,
                                                         int64_t propertyID) {
  if (!q.db) return base::Fail("app not initialised");
  // Every page's issue list, streamed; the condition is the one of the index
  // that holds the lists, so the page rows (and their bodies) are never read.
  // Empty lists, which add nothing, are left out by it.
  auto rows = TRY(q.db->QueryContext(
      ctx,
      "SELECT seo_verification_errors FROM scrape_results WHERE property_id = ? AND " DB_HAS_LIST(
          "seo_verification_errors"),
      {propertyID}));
  IssueSeverityBreakdown out;
  std::vector<models::VerificationIssue> issues;
  while (TRY(rows.Next())) {
    db::NullString text;
    TRY(rows.Scan(text));
    if (!text.Valid || base::TrimSpace(text.String).empty()) continue;
    issues.clear();
    if (!verification::DecodeIssueList(text.String, issues)) continue;
    for (const auto& issue : issues) {
      if (issue.Severity == "error") ++out.Errors;
      else if (issue.Severity == "warning") ++out.Warnings;
      else ++out.Info;
    }
  }
  return out;
}

namespace {

// What a quality snapshot reads beside the two link counts: the dashboard
// figures and, from the same pass over the issue lists, their severities.
struct QualityFigures {
  std::optional<base::Result<models::DashboardMetrics>> metrics;
  dashboard::SEOListSeverities listed;
};

// The rows read none of the page sums and buckets but the non-200 count,
// nor the accessibility tally or the categories; the reads that can fail the
// figures are made either way.
void readQualityFigures(const base::Context& ctx, const db::Queries& q, db::DBTX* d, int64_t propertyID,
                        bool rowsOnly, QualityFigures& f) {
  const dashboard::MetricsParts parts =
      rowsOnly ? dashboard::MetricsParts{.pageFigures = false, .accessibility = false, .categories = false}
               : dashboard::MetricsParts{};
  f.metrics = dashboard::GetMetrics(ctx, q, d, propertyID, &f.listed, parts);
}

// The snapshot of the figures read and the two link counts.
base::Result<CompetitorSiteQualitySnapshot> qualitySnapshot(const base::Context& ctx, const db::Queries& q,
                                                            db::DBTX* d, int64_t propertyID, std::string label,
                                                            std::string domain, QualityFigures& f, int64_t orphans,
                                                            int64_t broken) {
  CompetitorSiteQualitySnapshot s;
  if (propertyID == 0) return s;
  if (!*f.metrics) return std::unexpected(f.metrics->error());
  s.PropertyID = propertyID;
  s.Label = std::move(label);
  s.Domain = std::move(domain);
  s.CannibalizationClusters = -1;
  s.Metrics = std::move(**f.metrics);
  // The severity tally comes from the same pass over the issue lists as the
  // dashboard figures; without a raw handle those read no lists, and the
  // tally is read on its own.
  if (d) {
    s.IssueSeverity = {.Errors = f.listed.errors, .Warnings = f.listed.warnings, .Info = f.listed.others};
  } else {
    auto severity = IssueSeverityCounts(ctx, q, propertyID);
    if (!severity) return std::unexpected(severity.error());
    s.IssueSeverity = *severity;
  }
  s.FixSignals.OrphanPages = orphans;
  s.FixSignals.BrokenLinks = broken;
  s.FixSignals.PagesWithIssues = s.Metrics.PagesWithIssues;
  s.FixSignals.PagesWithSecurity = s.Metrics.PagesWithSecurityIssues;
  s.FixSignals.Non200Responses = s.Metrics.Non200Count;
  s.FixSignals.DuplicatePages = s.Metrics.DuplicatePageCount;
  return s;
}

}  // namespace

base::Result<CompetitorSiteQualitySnapshot> BuildSiteQualitySnapshot(const base::Context& ctx, const db::Queries& q,
                                                                     db::DBTX* d, int64_t propertyID,
                                                                     std::string label, std::string domain,
                                                                     bool rowsOnly) {
  if (propertyID == 0) return CompetitorSiteQualitySnapshot{};
  // The dashboard figures and the two link counts are reads of their own.
  QualityFigures f;
  int64_t orphans = 0, broken = 0;
  db::RunSideBySide(
      {[&] { readQualityFigures(ctx, q, d, propertyID, rowsOnly, f); },
       [&] { orphans = q.CountOrphanPagesByProperty(ctx, propertyID).value_or(0); },
       [&] { broken = q.CountBrokenLinksByProperty(ctx, propertyID).value_or(0); }},
      competitor::ReadsAtOnce(q.db));
  return qualitySnapshot(ctx, q, d, propertyID, std::move(label), std::move(domain), f, orphans, broken);
}

// ---- linking --------------------------------------------------------------------

namespace {

// The share of generic texts among the links the anchor report reads (its
// first rows in link order), as that report counts them: whether a text is
// generic does not depend on how often it is used, so the report's tally of
// every text's uses is not needed. A failed read gives 0, as a failed
// report does.
double genericAnchorPct(const base::Context& ctx, db::DBTX& d, int64_t propertyID) {
  auto rows = d.QueryContext(ctx,
                             "SELECT from_url, to_url, anchor_text FROM page_link_anchors WHERE property_id = ? "
                             "ORDER BY from_url, to_url LIMIT ?",
                             {propertyID, static_cast<int64_t>(kAnchorReportLimit) * 3});
  if (!rows) return 0;
  int64_t total = 0, generic = 0;
  std::string from, to, text;
  for (;;) {
    auto more = rows->Next();
    if (!more) return 0;
    if (!*more) break;
    if (!rows->Scan(from, to, text)) continue;
    ++total;
    generic += seo::ClassifyAnchorIssue(seo::normalizeAnchorText(text), 0) == "generic";
  }
  return total >= 1 ? static_cast<double>(generic) / static_cast<double>(total) * 100 : 0;
}

// The link targets of a property with their link counts and merge keys, as
// one GROUP BY over the targets' index gives them, read in ranges of that
// index as tasks of their own (one range when they run one at a time). The ranges split at page addresses (most targets are
// pages), in address order; the first range takes everything below its end,
// the last everything from its start, so each target is in exactly one.
// A range that fails keeps the rows it read before the error.
struct LinkTargetRange {
  std::vector<std::string> targets;
  std::vector<int64_t> counts;
  std::vector<std::string> keys;  // urls::MergeKey of each target
  base::Status st = base::Ok();
};

std::vector<LinkTargetRange> linkTargetCounts(const base::Context& ctx, db::DBTX& d, int64_t propertyID,
                                              const std::vector<std::string>& sortedAddresses, size_t readsAtOnce) {
  constexpr size_t kAddressesPerRange = 4096;
  const size_t ranges = std::clamp<size_t>(sortedAddresses.size() / kAddressesPerRange, 1, std::min<size_t>(readsAtOnce, 4));
  std::vector<std::string> bounds;  // ranges - 1 ascending split points
  for (size_t i = 1; i < ranges; ++i) bounds.push_back(sortedAddresses[i * sortedAddresses.size() / ranges]);
  std::vector<LinkTargetRange> out(ranges);
  std::vector<std::function<void()>> tasks;
  for (size_t r = 0; r < ranges; ++r)
    tasks.push_back([&, r] {
      std::string sql = "SELECT to_url, COUNT(*) FROM page_links WHERE property_id = ?";
      std::vector<db::Arg> args{propertyID};
      if (r > 0) {
        sql += " AND to_url >= ?";
        args.push_back(bounds[r - 1]);
      }
      if (r + 1 < ranges) {
        sql += " AND to_url < ?";
        args.push_back(bounds[r]);
      }
      sql += " GROUP BY to_url";
      LinkTargetRange& range = out[r];
      range.st = [&]() -> base::Status {
        auto rows = TRY(d.QueryContext(ctx, sql, args));
        while (TRY(rows.Next())) {
          range.targets.emplace_back(rows.TextView(0));
          range.counts.push_back(rows.Int64(1));
          range.keys.push_back(urls::MergeKey(range.targets.back()));
        }
        return base::Ok();
      }();
    });
  db::RunSideBySide(tasks, readsAtOnce);
  return out;
}

}  // namespace

base::Result<CompetitorLinkingSiteSnapshot> BuildLinkingSnapshot(const base::Context& ctx, db::DBTX* d,
                                                                 const db::Queries& q, int64_t propertyID,
                                                                 std::string label, std::string domain,
                                                                 std::optional<std::vector<std::string>>* addressesOut) {
  CompetitorLinkingSiteSnapshot s;
  if (propertyID == 0) return s;
  if (!q.db) return base::Fail("app not initialised");
  // Of the site's quality figures only three are shown here, and each is a
  // count of its own: the whole quality snapshot (the dashboard figures and
  // every page's issue list) would cost most of the call for nothing. The
  // page count failing fails the snapshot as the dashboard figures would;
  // the other two count 0 on failure as they do there.
  auto pages = q.CountScrapeResultsByProperty(ctx, propertyID);
  if (!pages) return std::unexpected(pages.error());
  s.PropertyID = propertyID;
  s.Label = std::move(label);
  s.Domain = std::move(domain);

  // The link targets come in address order, and so do the pages' addresses:
  // a page no target equals is an orphan, found in the same walk (the
  // orphan count's one look-up per page is left for a walk that fails).
  std::vector<std::string> addresses;
  bool walked = false;
  size_t next = 0;
  int64_t orphans = 0;
  int64_t total = 0;
  base::Status st = base::Ok();
  auto walk = [&] {
    if (auto rows = q.db->QueryContext(ctx, "SELECT url FROM scrape_results WHERE property_id = ? ORDER BY url",
                                       {propertyID})) {
      walked = true;
      for (;;) {
        auto more = rows->Next();
        if (!more) walked = false;
        if (!more || !*more) break;
        addresses.emplace_back(rows->TextView(0));
      }
    }
    if (!d) return;
    std::unordered_map<std::string, int64_t> inlinks;
    // In the targets' order, up to the first failed read: what was read
    // before an error still counts.
    static const std::vector<std::string> none;
    for (LinkTargetRange& range : linkTargetCounts(ctx, *d, propertyID, walked ? addresses : none, competitor::ReadsAtOnce(d))) {
      for (size_t i = 0; i < range.targets.size(); ++i) {
        const std::string_view target = range.targets[i];
        for (; next < addresses.size() && std::string_view(addresses[next]) < target; ++next) ++orphans;
        if (next < addresses.size() && addresses[next] == target) ++next;
        inlinks[std::move(range.keys[i])] += range.counts[i];
        total += range.counts[i];
      }
      if (!range.st) {
        st = range.st;
        break;
      }
    }
    for (const auto& [target, n] : inlinks) {
      s.PagesWithInlinks += n > 0;
      s.HubPageCount += n >= kHubPageInlinks;
    }
  };
  // The walk, the anchors and the broken-link count are reads of their own.
  // The walk and the anchors both read d: on one connection (a transaction)
  // they take turns, as a connection serves one thread at a time.
  db::RunSideBySide({walk, [&] { if (d) s.GenericAnchorPct = genericAnchorPct(ctx, *d, propertyID); },
                     [&] { s.BrokenLinks = q.CountBrokenLinksByProperty(ctx, propertyID).value_or(0); }},
                    competitor::ReadsAtOnce(q.db));
  if (*pages > 0) s.AvgInlinks = static_cast<double>(total) / static_cast<double>(*pages);
  s.TotalPages = *pages;
  s.OrphanPages = walked && st && d ? orphans + static_cast<int64_t>(addresses.size() - next)
                                    : q.CountOrphanPagesByProperty(ctx, propertyID).value_or(0);
  if (walked && addressesOut) *addressesOut = std::move(addresses);
  return s;
}

SiteQualityAndLinking BuildQualityAndLinkingSnapshots(const base::Context& ctx, const db::Queries& q, db::DBTX* d,
                                                      int64_t propertyID, const std::string& label,
                                                      const std::string& domain, bool rowsOnly) {
  if (propertyID == 0) return {CompetitorSiteQualitySnapshot{}, CompetitorLinkingSiteSnapshot{}};
  // The linking snapshot counts the orphan and broken pages the quality
  // snapshot shows (its walk finds the orphans as it goes), so both are
  // taken from it; the dashboard figures are a read of their own.
  QualityFigures f;
  std::optional<base::Result<CompetitorLinkingSiteSnapshot>> linking;
  std::optional<std::vector<std::string>> addresses;
  db::RunSideBySide({[&] { readQualityFigures(ctx, q, d, propertyID, rowsOnly, f); },
                     [&] { linking = BuildLinkingSnapshot(ctx, d, q, propertyID, label, domain, &addresses); }},
                    competitor::ReadsAtOnce(q.db));
  int64_t orphans = 0, broken = 0;
  if (*linking) {
    orphans = (*linking)->OrphanPages;
    broken = (*linking)->BrokenLinks;
  } else {
    orphans = q.CountOrphanPagesByProperty(ctx, propertyID).value_or(0);
    broken = q.CountBrokenLinksByProperty(ctx, propertyID).value_or(0);
  }
  return {qualitySnapshot(ctx, q, d, propertyID, label, domain, f, orphans, broken), std::move(*linking),
          std::move(addresses)};
}

namespace {

struct LinkingMetric {
  std::string_view key, label;
  bool lowerIsBetter;
  int64_t (*read)(const CompetitorLinkingSiteSnapshot&);
};

constexpr LinkingMetric kLinkingMetrics[] = {
    {"orphan_pages", "Orphan pages", true, [](const auto& s) { return s.OrphanPages; }},
    {"broken_links", "Broken internal links", true, [](const auto& s) { return s.BrokenLinks; }},
    {"avg_inlinks", "Avg inlinks per page (\xC3\x97"
                    "10)",
     false, [](const auto& s) { return scaled(s.AvgInlinks, 10); }},
    {"hub_pages", "Hub pages (5+ inlinks)", false, [](const auto& s) { return s.HubPageCount; }},
    {"generic_anchors", "Generic anchor % (\xC3\x97"
                        "10)",
     true, [](const auto& s) { return scaled(s.GenericAnchorPct, 10); }},
};

}  // namespace

std::vector<CompetitorLinkingCompareRow> BuildLinkingCompareRows(
    const CompetitorLinkingSiteSnapshot& yours, const std::vector<CompetitorLinkingSiteSnapshot>& competitors) {
  std::vector<CompetitorLinkingCompareRow> rows;
  for (const LinkingMetric& m : kLinkingMetrics)
    rows.push_back(BuildIntCompareRows(m.read(yours), readAll(competitors, m.read), std::string(m.key),
                                       std::string(m.label), m.lowerIsBetter, !competitors.empty()));
  return rows;
}

// ---- PageSpeed ------------------------------------------------------------------

std::string PageURLForProperty(const db::Property& p) {
  std::string u(base::TrimSpace(p.Url));
  if (u.empty()) return u;
  if (!u.starts_with("http://") && !u.starts_with("https://")) u = "https://" + u;
  if (u.ends_with('/')) u.pop_back();
  return u + "/";
}

base::Result<std::optional<models::PageSpeedResult>> LoadCachedPageSpeed(const base::Context& ctx, db::DBTX* d,
                                                                         std::string_view pageURL,
                                                                         std::string_view strategy) {
  const std::string address(base::TrimSpace(pageURL));
  std::string s(base::TrimSpace(base::ToLower(strategy)));
  if (s != "desktop") s = "mobile";
  if (address.empty() || !d) return std::optional<models::PageSpeedResult>{};
  auto run = TRY(pagespeed::ReadCachedRun(ctx, *d, address, s));
  if (!run) return std::optional<models::PageSpeedResult>{};
  models::PageSpeedResult r = std::move(run->result);
  r.CruxJSON.clear();  // the field data stands in its own figures
  return std::optional<models::PageSpeedResult>(std::move(r));
}

namespace {

struct PageSpeedMetric {
  std::string_view strategy, key, label;
  double models::PageSpeedResult::*score;
};

constexpr PageSpeedMetric kPageSpeedMetrics[] = {
    {"mobile", "performance", "Performance (mobile)", &models::PageSpeedResult::Performance},
    {"desktop", "performance_desktop", "Performance (desktop)", &models::PageSpeedResult::Performance},
    {"mobile", "accessibility", "Accessibility (mobile)", &models::PageSpeedResult::Accessibility},
    {"mobile", "seo", "SEO (mobile)", &models::PageSpeedResult::SEO},
};

int64_t pageSpeedScore(const CompetitorPageSpeedSiteSnapshot& site, const PageSpeedMetric& m) {
  const CompetitorPageSpeedStrategySnapshot& s = m.strategy == "desktop" ? site.Desktop : site.Mobile;
  if (!s.HasData || !s.Result) return 0;
  return scaled((*s.Result).*m.score, 100);
}

}  // namespace

std::vector<CompetitorPageSpeedCompareRow> BuildPageSpeedCompareRows(
    const CompetitorPageSpeedSiteSnapshot& yours, const std::vector<CompetitorPageSpeedSiteSnapshot>& competitors) {
  std::vector<CompetitorPageSpeedCompareRow> rows;
  for (const PageSpeedMetric& m : kPageSpeedMetrics) {
    CompetitorPageSpeedCompareRow row{.MetricKey = std::string(m.key),
                                      .MetricLabel = std::string(m.label),
                                      .Strategy = std::string(m.strategy),
                                      .YourScore = pageSpeedScore(yours, m)};
    for (const auto& c : competitors) row.BestCompetitor = std::max(row.BestCompetitor, pageSpeedScore(c, m));
    row.Gap = row.YourScore - row.BestCompetitor;
    if (competitors.empty()) row.Status = "no_competitors";
    else if (row.YourScore == 0 && row.BestCompetitor > 0) row.Status = "missing";
    else if (row.Gap < 0) row.Status = "trailing";
    else if (row.Gap == 0 && row.YourScore > 0 && row.BestCompetitor > 0) row.Status = "tied";
    else row.Status = "leading";
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- monitoring -------------------------------------------------------------------

void appendMetricChange(std::vector<CompetitorMonitoringChange>& out, const std::string& domain,
                        const std::string& name, const std::string& metric, int64_t previous, int64_t current) {
  if (previous == current) return;
  out.push_back({.Domain = domain,
                 .Name = name,
                 .Metric = metric,
                 .Previous = previous,
                 .Current = current,
                 .Delta = current - previous,
                 .Description = fmt::format("{} changed from {} to {}", metric, previous, current)});
}

std::optional<std::vector<CompetitorMonitoringChange>> BuildMonitoringChanges(
    const std::optional<CompetitorMonitoringSnapshot>& baseline, const CompetitorMonitoringSnapshot& current) {
  if (!baseline) return std::nullopt;
  std::unordered_map<std::string, const CompetitorMonitoringSiteSnapshot*> before;
  for (const auto& s : baseline->Competitors) before[s.Domain] = &s;  // a repeated domain: the later entry
  std::vector<CompetitorMonitoringChange> out;
  for (const auto& now : current.Competitors) {
    auto it = before.find(now.Domain);
    if (it == before.end()) {
      out.push_back({.Domain = now.Domain,
                     .Name = now.Name,
                     .Metric = "new_competitor",
                     .Previous = 0,
                     .Current = now.PageCount,
                     .Delta = now.PageCount,
                     .Description = fmt::format("{} appeared in monitoring baseline comparison",
                                                now.Name.empty() ? now.Domain : now.Name)});
      continue;
    }
    const CompetitorMonitoringSiteSnapshot& was = *it->second;
    appendMetricChange(out, now.Domain, now.Name, "pages", was.PageCount, now.PageCount);
    appendMetricChange(out, now.Domain, now.Name, "entities", was.EntityCount, now.EntityCount);
    appendMetricChange(out, now.Domain, now.Name, "pages_with_issues", was.PagesWithIssues, now.PagesWithIssues);
    appendMetricChange(out, now.Domain, now.Name, "orphan_pages", was.OrphanPages, now.OrphanPages);
    appendMetricChange(out, now.Domain, now.Name, "broken_links", was.BrokenLinks, now.BrokenLinks);
  }
  std::sort(out.begin(), out.end(), [](const CompetitorMonitoringChange& a, const CompetitorMonitoringChange& b) {
    const int64_t x = std::llabs(a.Delta), y = std::llabs(b.Delta);
    if (x != y) return x > y;
    return a.Domain < b.Domain;
  });
  if (out.size() > kMaxMonitoringChanges) out.resize(kMaxMonitoringChanges);
  return out;
}

}  // namespace competitor
