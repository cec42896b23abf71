// The client report's inputs: the freshness of a property's data (also
// bound for the front end's report pages), the optional extras gathered one
// after another, and the page rendered from them.
#include "app/client_report.h"

#include <chrono>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "app/calllog.h"
#include "app/page_figures.h"
#include "app/priority_fix.h"
#include "app/service.h"
#include "dashboard/metrics.h"
#include "db/whole_property.h"
#include "base/strings.h"
#include "urls/urls.h"

namespace app {

using namespace std::chrono_literals;

void AppService::bindClientReport(binding::Binder<AppService>& b) {
  b.Add("GetPropertyReportContext", &AppService::GetPropertyReportContext);
}

base::Result<models::PropertyReportContext> AppService::GetPropertyReportContext(int64_t propertyID) {
  models::PropertyReportContext c{.PropertyID = propertyID};
  if (!db_ || !queries_) return c;
  auto prop = queries_->GetProperty(ctx_, propertyID);
  if (!prop) return std::unexpected(prop.error());
  c.GscConnected = prop->GscSiteUrl.Valid && !base::TrimSpace(prop->GscSiteUrl.String).empty();
  c.GaConnected = prop->GaPropertyID.Valid && !base::TrimSpace(prop->GaPropertyID.String).empty();
  const base::SysTime now = this->now();
  std::tie(c.AnalyticsStartDate, c.AnalyticsEndDate) = defaultAnalyticsDateRange(now);

  if (!db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM scrape_results WHERE property_id = ?", {propertyID})
           .Scan(c.PageCount))
    c.PageCount = 0;

  // The newest value of a time column, when it reads as a time.
  auto newest = [&](std::string_view sql, db::Args args) -> std::optional<base::SysTime> {
    db::NullTime t;
    if (!db_->QueryRowContext(ctx_, sql, std::move(args)).Scan(t) || !validReportTime(t)) return std::nullopt;
    return t.Time;
  };
  auto crawled = newest(
      "SELECT updated_at FROM scrape_results WHERE property_id = ? ORDER BY updated_at DESC LIMIT 1", {propertyID});
  if (!crawled) {
    c.StaleCrawl = true;
  } else {
    c.LastCrawlAt = formatReportTimeRFC3339(*crawled);
    c.StaleCrawl = now - *crawled > 168h;
  }
  constexpr std::string_view kSynced =
      "SELECT updated_at FROM analytics_page_cache WHERE property_id = ? AND source = ? ORDER BY updated_at DESC "
      "LIMIT 1";
  auto gsc = newest(kSynced, {propertyID, "gsc"});
  auto ga = newest(kSynced, {propertyID, "ga4"});
  if (gsc) c.LastGscSyncAt = formatReportTimeRFC3339(*gsc);
  if (ga) c.LastGaSyncAt = formatReportTimeRFC3339(*ga);
  if (c.GscConnected || c.GaConnected) {
    if (!gsc && !ga) {
      c.StaleAnalytics = true;
    } else {
      base::SysTime latest = ga && (!gsc || *ga > *gsc) ? *ga : *gsc;
      c.StaleAnalytics = now - latest > 48h;
    }
  }

  db::NullTime created;
  db::NullString label;
  if (db_->QueryRowContext(
             ctx_, "SELECT created_at, label FROM crawl_snapshots WHERE property_id = ? ORDER BY created_at DESC LIMIT 1",
             {propertyID})
          .Scan(created, label)) {
    if (validReportTime(created)) c.LatestSnapshotAt = formatReportTimeRFC3339(created.Time);
    if (label.Valid) c.LatestSnapshotLabel = label.String;
  }
  return c;
}

namespace {

// Every stored page's SEO and security findings, counted as stored. The
// lists come from the indexes that hold them (a page outside them has an
// empty list), so the page rows and their bodies are not read. The pages'
// findings summaries are not used: a malformed list counts none here, while
// its summary may count the entries decoded before the fault.
// seoIssues: the SEO lists' count when the dashboard figures' pass over the
// same lists gave it, so that only the security lists are read.
base::Result<int64_t> clientReportStoredIssueTotal(const base::Context& ctx, db::DBTX& d, int64_t propertyID,
                                                   std::optional<int64_t> seoIssues) {
  int64_t total = seoIssues.value_or(0);
  std::vector<std::string_view> columns{"security_verification_errors"};
  if (!seoIssues) columns.insert(columns.begin(), "seo_verification_errors");
  for (std::string_view column : columns) {
    auto rows = TRY(d.QueryContext(ctx,
                                   fmt::format("SELECT {0} FROM scrape_results WHERE property_id = ? AND {0} IS NOT "
                                               "NULL AND TRIM({0}) != '' AND {0} != '[]' AND {0} != 'null'",
                                               column),
                                   {propertyID}));
    while (TRY(rows.Next())) total += countVerificationErrors(rows.TextView(0));
  }
  return total;
}

// The snapshot's findings by the merge key of their addresses, an address
// counted once (the last row of a key wins, as in the snapshot's map of
// counts by address), without building that ordered map.
std::unordered_map<std::string, int64_t> snapshotIssuesByKey(const base::Context& ctx, db::DBTX& d,
                                                             int64_t snapshotID) {
  std::unordered_map<std::string, int64_t> byKey;
  forEachSnapshotIssueCount(ctx, d, snapshotID,
                            [&](const std::string& url, int64_t n) { byKey[urls::MergeKey(url)] = n; });
  return byKey;
}

}  // namespace

clientReportExtras AppService::gatherClientReportExtras(int64_t propertyID, priorityFixReads reads,
                                                        std::optional<int64_t> seoIssues) {
  clientReportExtras x;
  // The newest snapshot's counts give both the fix list's changes and the
  // issue delta: they are read once, for both, and let go once the list is
  // made.
  const std::optional<SnapshotMeta> snap = queries_ ? latestSnapshotMeta(propertyID) : std::nullopt;
  int64_t snapshotIssues = 0;
  {
    std::unordered_map<std::string, int64_t> byKey;
    if (snap) byKey = snapshotIssuesByKey(ctx_, *db_, snap->ID);
    for (const auto& [key, n] : byKey) snapshotIssues += n;
    reads.snapshotRead = true;
    reads.snapshotByKey = snap && snap->ID != 0 ? &byKey : nullptr;
    logCall("GetPriorityFixList", {{"property_id", propertyID}, {"limit", int64_t{12}}});
    x.PriorityFixes = priorityFixList(propertyID, 12, reads);
  }
  if (auto r = GetContentDecayForProperty(propertyID, 20.0, 10)) x.ContentDecay = std::move(*r);
  if (auto r = GetChangeAlertsForProperty(propertyID)) x.ChangeAlerts = std::move(*r);
  if (auto r = GetPropertyReportContext(propertyID)) x.ReportContext = std::move(*r);
  if (auto r = GetLinkOpportunitiesForProperty(propertyID, 100)) x.LinkOpportunities = std::move(*r);
  if (auto r = GetHubPagesForProperty(propertyID, 6)) x.HubPages = std::move(r->items);
  if (auto r = GetAnchorTextReportForProperty(propertyID, 100)) x.AnchorText = std::move(*r);
  if (auto r = GetSchemaCoverageForProperty(propertyID, 30)) x.SchemaCoverage = std::move(*r);
  x.NeedsGoogleReconnect = x.ContentDecay.NeedsGoogleReconnect;
  if (auto r = ListDuplicateContentGroupsForProperty(propertyID, 1, 8)) x.DuplicateGroups = std::move(r->Groups);
  if (auto r = GetSitemapCoverageForProperty(propertyID)) x.SitemapCoverage = std::move(*r);
  {
    auto [start, end] = defaultAnalyticsDateRange(now());
    if (auto r = GetIndexationCoverageForProperty(propertyID, 200, start, end, "")) {
      x.Indexation = std::move(*r);
      x.IndexationHighlights = indexationHighlightRows(x.Indexation.Rows, 8);
    }
  }
  if (auto r = GetPropertyLlmTxt(propertyID); r && !base::TrimSpace(r->URL).empty()) {
    x.HasLlmsTxt = true;
    x.LlmsTxtURL = r->URL;
  }
  if (queries_) {
    auto sum = [&](const char* source, db::NullInt64 db::AnalyticsPageCache::*field) {
      int64_t total = 0;
      if (auto rows = queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = source}))
        for (const auto& row : *rows) total += (row.*field).Valid ? (row.*field).Int64 : 0;
      return total;
    };
    x.CachedGscClicks = sum("gsc", &db::AnalyticsPageCache::Clicks);
    x.CachedGaSessions = sum("ga4", &db::AnalyticsPageCache::Sessions);
  }
  if (snap) x.IssueDelta = clientReportStoredIssueTotal(ctx_, *db_, propertyID, seoIssues).value_or(0) - snapshotIssues;
  return x;
}

base::Result<clientReportInputs> AppService::clientReportInputsFor(const base::Context& ctx, int64_t propertyID,
                                                                  const std::string& format) {
  if (format != "html") return base::Fail("only html format is supported");
  clientReportInputs in;
  // The dashboard's figures, whose pass over the SEO lists also counts the
  // issues the report's issue delta starts from.
  dashboard::SEOListSeverities listed;
  if (auto st = needDB(); !st) return std::unexpected(base::Wrap("get metrics", st.error()));
  auto metrics = dashboard::GetMetrics(ctx_, *queries_, db_.get(), propertyID, &listed);
  if (!metrics) return std::unexpected(base::Wrap("get metrics", metrics.error()));
  in.metrics = std::move(*metrics);
  auto prop = queries_->GetProperty(ctx, propertyID);
  if (!prop) return std::unexpected(base::Wrap("get property", prop.error()));
  in.name = prop->Name;
  in.address = prop->Url;
  // The fix list takes its first pages of both lists from these.
  priorityFixPages highImpact{.limit = 100}, broken{.limit = 20};
  if (auto r = ListHighImpactResultsForProperty(propertyID, 1, highImpact.limit)) highImpact.rows = std::move(r->Results);
  if (auto r = ListBrokenLinksForProperty(propertyID, 1, broken.limit)) broken.rows = std::move(r->Results);
  if (auto r = GetUrlTemplatesForProperty(propertyID)) in.templates = std::move(*r);
  // A plan made afresh here starts from the figures just read.
  if (auto r = actionPlanWithMetrics(propertyID, false, &in.metrics)) in.plan = std::move(*r);
  in.extras = gatherClientReportExtras(propertyID, {.highImpact = &highImpact, .broken = &broken}, listed.entries);
  if (highImpact.rows) in.highImpact = std::move(*highImpact.rows);
  if (broken.rows) in.broken = std::move(*broken.rows);
  return in;
}

std::string AppService::buildClientReportHTML(clientReportInputs in) {
  in.reportDate = reportDisplayDate(now());
  return renderClientReportHTML(in);
}

}  // namespace app
