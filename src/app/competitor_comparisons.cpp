// Your site against its crawled competitors: quality, internal linking and
// cached PageSpeed scores, the monitoring baseline and its changes, and the
// standalone HTML report. Everything is recomputed per call from stored data;
// the sites' snapshots are read site by site and kept in saved-list order, and a competitor
// whose figures cannot be read is left out (or counts zeros) without failing
// the call.
#include <mutex>

#include "competitor/list.h"
#include "app/calllog.h"
#include "app/competitor_sites.h"
#include "app/menu.h"
#include "app/service.h"
#include "competitor/reads.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "dashboard/metrics.h"
#include "settings/settings.h"

namespace app {

using namespace competitor;

base::Result<CompetitorQualityComparisonReport> compareSiteQuality(const base::Context& ctx, const db::Queries& q,
                                                                   db::Pool* d, int64_t propertyID, bool rowsOnly) {
  auto list = settings::GetPropertyCompetitors(ctx, d, propertyID);
  auto sites = TRY(buildSiteSnapshots<CompetitorSiteQualitySnapshot>(
      d, propertyID, list, [&](int64_t site, std::string label, std::string domain) {
        return BuildSiteQualitySnapshot(ctx, q, d, site, std::move(label), std::move(domain), rowsOnly);
      }));
  CompetitorQualityComparisonReport r;
  r.YourSite = std::move(sites.yours);
  r.Competitors = std::move(sites.competitors);
  r.CompareRows = BuildQualityCompareRows(r.YourSite, r.Competitors);
  return r;
}

base::Result<CompetitorQualityComparisonReport> AppService::GetCompetitorQualityComparison(int64_t propertyID) {
  logCall("GetCompetitorQualityComparison", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  CompetitorQualityComparisonReport r = TRY(compareSiteQuality(ctx_, *queries_, db_.get(), propertyID));
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.GeneratedAt = base::FormatRFC3339(now());
  return r;
}

base::Result<CompetitorLinkingComparisonReport> AppService::GetCompetitorLinkingComparison(int64_t propertyID) {
  logCall("GetCompetitorLinkingComparison", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  auto list = settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID);
  auto sites = TRY(buildSiteSnapshots<CompetitorLinkingSiteSnapshot>(
      db_.get(), propertyID, list, [&](int64_t site, std::string label, std::string domain) {
        return BuildLinkingSnapshot(ctx_, db_.get(), *queries_, site, std::move(label), std::move(domain));
      }));
  CompetitorLinkingComparisonReport r;
  r.YourSite = std::move(sites.yours);
  r.Competitors = std::move(sites.competitors);
  r.CompareRows = BuildLinkingCompareRows(r.YourSite, r.Competitors);
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.GeneratedAt = base::FormatRFC3339(now());
  return r;
}

namespace {

// The cached runs of a property's home page; a property that cannot be read
// keeps only its id, label and domain.
CompetitorPageSpeedSiteSnapshot pageSpeedSite(const base::Context& ctx, const db::Queries& q, db::DBTX* d,
                                              int64_t propertyID, std::string label, std::string domain) {
  CompetitorPageSpeedSiteSnapshot s{.PropertyID = propertyID, .Label = std::move(label), .Domain = std::move(domain)};
  auto prop = q.GetProperty(ctx, propertyID);
  if (!prop) return s;
  s.PageURL = PageURLForProperty(*prop);
  for (auto [strategy, out] : {std::pair{"mobile", &s.Mobile}, std::pair{"desktop", &s.Desktop}}) {
    out->Strategy = strategy;
    out->PageURL = s.PageURL;
    auto cached = LoadCachedPageSpeed(ctx, d, s.PageURL, strategy);
    if (!cached || !*cached) continue;
    out->HasData = true;
    out->FetchedAt = (*cached)->FetchTime;
    out->Result = std::move(**cached);
  }
  return s;
}

bool hasPageSpeedData(const CompetitorPageSpeedSiteSnapshot& s) { return s.Mobile.HasData || s.Desktop.HasData; }

}  // namespace

base::Result<CompetitorPageSpeedComparisonReport> AppService::GetCompetitorPageSpeedComparison(int64_t propertyID) {
  logCall("GetCompetitorPageSpeedComparison", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  CompetitorPageSpeedComparisonReport r;
  std::string yourLabel(base::TrimSpace(prop.Name));
  r.YourSite = pageSpeedSite(ctx_, *queries_, db_.get(), propertyID, yourLabel.empty() ? "Your site" : prop.Name, "");
  for (const auto& c : list)
    if (competitor::HasCrawlData(c))
      r.Competitors.push_back(
          pageSpeedSite(ctx_, *queries_, db_.get(), c.CrawlPropertyID, competitorLabel(c), c.Domain));
  r.CompareRows = BuildPageSpeedCompareRows(r.YourSite, r.Competitors);
  bool any = hasPageSpeedData(r.YourSite);
  for (const auto& c : r.Competitors) any = any || hasPageSpeedData(c);
  r.SummaryNote = std::string(any ? kPageSpeedNoteCached : kPageSpeedNoteNone);
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.GeneratedAt = base::FormatRFC3339(now());
  return r;
}

// ---- monitoring --------------------------------------------------------------------

base::Result<settings::CompetitorMonitoringSnapshot> AppService::buildCompetitorMonitoringSnapshot(
    int64_t propertyID) {
  settings::CompetitorMonitoringSnapshot s;
  s.YourPages = queries_->CountScrapeResultsByProperty(ctx_, propertyID).value_or(0);
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  for (const auto& c : list) {
    if (!competitor::HasCrawlData(c)) continue;
    const int64_t site = c.CrawlPropertyID;
    // Of the site's quality figures the snapshot keeps three counts, each a
    // query of its own: the whole quality snapshot (every dashboard figure,
    // every page's issue list decoded) would cost most of the call for
    // nothing. As there, a failing count of pages with issues leaves all
    // three 0, and a failing orphan or broken-link count counts 0. The
    // counts are read one after another: they are quick on a connection
    // that has read them before, and each read on a connection of its own
    // would first map every page it touches.
    int64_t pagesWithIssues = 0, orphans = 0, broken = 0;
    if (auto n = dashboard::CountPagesWithSEOErrors(ctx_, *db_, site)) {
      pagesWithIssues = *n;
      orphans = queries_->CountOrphanPagesByProperty(ctx_, site).value_or(0);
      broken = queries_->CountBrokenLinksByProperty(ctx_, site).value_or(0);
    }
    s.Competitors.push_back({.Domain = c.Domain,
                             .Name = c.Name,
                             .CrawlPropertyID = site,
                             .PageCount = queries_->CountScrapeResultsByProperty(ctx_, site).value_or(0),
                             .EntityCount = competitorEntityCount(site).value_or(0),
                             .PagesWithIssues = pagesWithIssues,
                             .OrphanPages = orphans,
                             .BrokenLinks = broken});
  }
  s.PropertyID = propertyID;
  s.CapturedAt = base::FormatRFC3339(now());
  return s;
}

base::Result<settings::CompetitorMonitoringSnapshot> AppService::SaveCompetitorMonitoringBaseline(int64_t propertyID) {
  logCall("SaveCompetitorMonitoringBaseline", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  settings::CompetitorMonitoringSnapshot s = TRY(buildCompetitorMonitoringSnapshot(propertyID));
  TRY(settings::SetCompetitorMonitoringSnapshot(ctx_, db_.get(), s));
  return s;
}

base::Result<CompetitorMonitoringReport> AppService::GetCompetitorMonitoringReport(int64_t propertyID) {
  logCall("GetCompetitorMonitoringReport", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  std::optional<settings::CompetitorMonitoringSnapshot> baseline =
      TRY(settings::GetCompetitorMonitoringSnapshot(ctx_, db_.get(), propertyID));
  settings::CompetitorMonitoringSnapshot current = TRY(buildCompetitorMonitoringSnapshot(propertyID));
  CompetitorMonitoringReport r;
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.HasBaseline = baseline.has_value();
  if (baseline) {
    r.BaselineCapturedAt = baseline->CapturedAt;
    r.YourPageDelta = current.YourPages - baseline->YourPages;
  }
  r.GeneratedAt = current.CapturedAt;
  r.Changes = BuildMonitoringChanges(baseline, current);
  return r;
}

// ---- the HTML report -------------------------------------------------------------

namespace {

// A comparison report of one kind of snapshot out of the sites' pairs: none
// when your site's failed; a competitor whose snapshot failed is left out.
template <class Report, class Snapshot, class Rows>
void fillComparison(Report& r, SiteSnapshots<SiteQualityAndLinking>& sites,
                    base::Result<Snapshot> SiteQualityAndLinking::*part, Rows rows, int64_t propertyID,
                    const db::Property& prop, const std::string& generatedAt) {
  if (!(sites.yours.*part)) return;
  r.YourSite = std::move(*(sites.yours.*part));
  for (auto& c : sites.competitors)
    if (c.*part) r.Competitors.push_back(std::move(*(c.*part)));
  r.CompareRows = rows(r.YourSite, r.Competitors);
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.GeneratedAt = generatedAt;
}

}  // namespace

base::Result<CompetitorExportReport> AppService::buildCompetitorExportReport(int64_t propertyID) {
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  // The five reports, each as its bound method gives it and each named in the
  // call log in its order, are built as tasks from one read of the saved
  // list: the quality and linking snapshots of a site are built together
  // (they share two counts), and of the quality report only its rows are
  // shown, so its snapshots hold only what the rows read. A report that fails
  // is its empty value: its section goes, its counts are 0.
  for (const char* method : {"GetCompetitorEntityGapAnalysis", "GetCompetitorQualityComparison",
                             "GetCompetitorTemplateGap", "GetCompetitorSchemaGap", "GetCompetitorLinkingComparison"})
    logCall(method, {{"property_id", propertyID}});
  CompetitorEntityGapReport entities;
  CompetitorQualityComparisonReport quality;
  CompetitorTemplateGapReport templates;
  CompetitorSchemaGapReport schema;
  CompetitorLinkingComparisonReport linking;
  if (auto list = settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID)) {
    // The sites' snapshots first: the linking one reads each site's
    // addresses, which the template gaps are then made from.
    SiteAddresses addresses;
    std::mutex addressesMu;
    std::optional<base::Result<SiteSnapshots<SiteQualityAndLinking>>> sites =
        buildSiteSnapshots<SiteQualityAndLinking>(
            db_.get(), propertyID, list, [&](int64_t site, std::string label, std::string domain) {
              SiteQualityAndLinking both =
                  BuildQualityAndLinkingSnapshots(ctx_, *queries_, db_.get(), site, label, domain, true);
              if (both.addresses) {
                std::lock_guard<std::mutex> lock(addressesMu);
                addresses[site] = std::move(*both.addresses);
              }
              return base::Result<SiteQualityAndLinking>(std::move(both));
            });
    std::optional<GapReports> gaps = readGapReports(ctx_, *db_, *queries_, propertyID, prop, *list, &addresses);
    entities = std::move(gaps->entities).value_or(CompetitorEntityGapReport{});
    templates = std::move(gaps->templates).value_or(CompetitorTemplateGapReport{});
    schema = std::move(gaps->schema).value_or(CompetitorSchemaGapReport{});
    if (sites && *sites) {
      SiteSnapshots<SiteQualityAndLinking>& s = **sites;
      const std::string at = base::FormatRFC3339(now());
      fillComparison(quality, s, &SiteQualityAndLinking::quality, BuildQualityCompareRows, propertyID, prop, at);
      fillComparison(linking, s, &SiteQualityAndLinking::linking, BuildLinkingCompareRows, propertyID, prop, at);
    }
  }
  CompetitorExportReport r = BuildExportReport(prop.Name, prop.Url, entities, quality, templates, schema, linking,
                                               ExportLinks{.siteURL = std::string(kVendorSiteURL)});
  r.PropertyID = propertyID;
  return r;
}

base::Result<CompetitorExportReport> AppService::ExportCompetitorReport(int64_t propertyID) {
  logCall("ExportCompetitorReport", {{"property_id", propertyID}});
  return buildCompetitorExportReport(propertyID);
}

}  // namespace app
