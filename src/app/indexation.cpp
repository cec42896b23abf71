// Indexation coverage: every stored page and every sitemap address lined up
// with the cached Search Console and Analytics figures, each given a category
// and an index status label, sorted by traffic.

#include <algorithm>
#include <cmath>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "results/results.h"
#include "searchconsole/searchconsole.h"
#include "urls/urls.h"

namespace app {

void AppService::bindIndexation(binding::Binder<AppService>& b) {
  b.Add("GetIndexationCoverageForProperty", &AppService::GetIndexationCoverageForProperty);
  b.Add("GetPriorityFixList", &AppService::GetPriorityFixList);
}

std::map<std::string, topQueryEntry> AppService::topQueriesByPageURL(int64_t propertyID, const std::string& site,
                                                                     const std::string& start,
                                                                     const std::string& end) {
  std::map<std::string, topQueryEntry> out;
  auto params = gscCallParamsForProperty(propertyID);
  if (!params) return out;
  auto got = searchconsole::QuerySearchAnalytics(ctx_, params->token, params->email, site, 5000, "", start, end,
                                                 {"page", "query"});
  if (!got.status) return out;
  std::string base;
  if (queries_)
    if (auto prop = queries_->GetProperty(ctx_, propertyID)) base = std::string(base::TrimSpace(prop->Url));
  for (const auto& row : got.response.Rows) {
    if (row.Keys.size() < 2) continue;
    std::string page(base::TrimSpace(row.Keys[0]));
    if (!base::Contains(page, "://")) page = fullURLFromBaseAndPath(base, page);
    topQueryEntry e{.Query = std::string(base::TrimSpace(row.Keys[1])),
                    .Clicks = static_cast<int64_t>(std::trunc(row.Clicks)),
                    .Position = row.Position};
    // On equal clicks the first row seen stays.
    auto [at, fresh] = out.try_emplace(urls::MergeKey(page), e);
    if (!fresh && e.Clicks > at->second.Clicks) at->second = std::move(e);
  }
  return out;
}

base::Result<models::IndexationCoverageReport> AppService::GetIndexationCoverageForProperty(
    int64_t propertyID, int32_t limit, const std::string& start, const std::string& end, const std::string& category) {
  logCall("GetIndexationCoverageForProperty",
          {{"property_id", propertyID}, {"limit", static_cast<int64_t>(limit)}, {"category", category}});
  const std::string wanted = category == "all" ? std::string() : category;
  TRY(needDB());
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));

  std::string from = start, to = end;
  if (base::TrimSpace(from).empty() || base::TrimSpace(to).empty()) std::tie(from, to) = defaultAnalyticsDateRange(now());
  ensureAnalyticsCacheForProperty(propertyID, from, to);

  const auto sitemap = TRY(sitemapURLSet(propertyID));
  const auto figures = priorityFixMetricsByURL(propertyID);
  std::map<std::string, topQueryEntry> topQueries;
  if (prop.GscSiteUrl.Valid && !base::TrimSpace(prop.GscSiteUrl.String).empty())
    topQueries = topQueriesByPageURL(propertyID, prop.GscSiteUrl.String, from, to);

  // Figures, has-data and top query of one merge key, shared by both kinds
  // of row.
  auto fill = [&](models::IndexationCoverageRow& r, const std::string& key) {
    if (auto f = figures.find(key); f != figures.end()) {
      r.GscClicks = f->second.GscClicks;
      r.GscImpressions = f->second.GscImpressions;
      r.GaSessions = f->second.GaSessions;
      r.GaPageViews = f->second.GaPageViews;
    }
    r.HasGscData = r.GscClicks > 0 || r.GscImpressions > 0;
    if (auto q = topQueries.find(key); q != topQueries.end()) {
      r.TopQuery = q->second.Query;
      r.TopQueryClicks = q->second.Clicks;
    }
  };

  // Every stored page, most recently updated first, in one pass over only
  // the columns the rows and their issue counts need: a page left unread
  // would come out as not crawled, and the bodies and figures of the full
  // page record are never used here.
  std::vector<models::IndexationCoverageRow> all;
  int64_t pageCount = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  all.reserve(sitemap.size() + static_cast<size_t>(std::max<int64_t>(pageCount, 0)));
  std::unordered_set<std::string> crawled;
  crawled.reserve(static_cast<size_t>(std::max<int64_t>(pageCount, 0)));
  int64_t stored = 0;
  // A page's issue count comes from its findings summary, read with the
  // page's other columns from an index in update order (named: the planner
  // would rather walk the page rows in the order of the narrower one); a page without a
  // current summary has its lists and JSON-LD read too, its JSON-LD
  // findings refreshed.
  auto rows = TRY(db_->QueryContext(ctx_,
                                    "SELECT rowid, id, url, title, status_code, x_robots_tag, findings_summary "
                                    "FROM scrape_results INDEXED BY idx_scrape_results_property_updated_summary "
                                    "WHERE property_id = ? ORDER BY updated_at DESC, rowid",
                                    {propertyID}));
  const results::JSONLDValidator validate = jsonldValidator();
  results::CurrentStamp stamp;
  db::ScrapeResult row;
  db::NullString summaryText;
  int64_t rowid = 0;
  while (TRY(rows.Next())) {
    TRY(rows.Scan(rowid, row.ID, row.Url, row.Title, row.StatusCode, row.XRobotsTag, summaryText));
    ++stored;
    std::string url(base::TrimSpace(row.Url));
    if (url.empty()) continue;
    int64_t issues = 0;
    if (auto summary = results::ReadFindingsSummary(summaryText, stamp)) {
      issues = summary->KeptSEOIssues + summary->SecurityIssues + (summary->HasJSONLD ? summary->Findings("") : 0);
    } else {
      TRY(db_->QueryRowContext(ctx_,
                               "SELECT jsonld_json, jsonld_schema_errors, seo_verification_errors, "
                               "security_verification_errors FROM scrape_results WHERE rowid = ?",
                               {rowid})
              .Scan(row.JsonldJson, row.JsonldSchemaErrors, row.SeoVerificationErrors, row.SecurityVerificationErrors));
      models::Result page = results::rowToResult("", row, validate);
      issues = static_cast<int64_t>(page.SEOVerificationErrors.size() + page.SecurityVerificationErrors.size());
    }
    const int64_t status = row.StatusCode.Valid ? row.StatusCode.Int64 : 0;
    const std::string robots = row.XRobotsTag.Valid ? row.XRobotsTag.String : std::string();
    std::string key = urls::MergeKey(url);
    crawled.insert(key);
    models::IndexationCoverageRow r{.URL = std::move(url),
                                    .Title = row.Title.Valid ? std::move(row.Title.String) : std::string(),
                                    .ResultID = std::move(row.ID),
                                    .StatusCode = status,
                                    .InSitemap = sitemap.contains(key),
                                    .InCrawl = true};
    fill(r, key);
    r.IssueCount = issues;
    r.IndexStatus = indexStatusLabel(robots, status, r.HasGscData, true, r.InSitemap);
    const bool traffic = r.GscClicks > 0 || r.GaSessions > 0;
    r.Category = !r.InSitemap ? "crawl_only" : traffic ? "with_traffic" : r.HasGscData ? "in_gsc" : "no_gsc";
    all.push_back(std::move(r));
  }
  for (const auto& key : sitemap) {
    if (crawled.contains(key)) continue;
    models::IndexationCoverageRow r{.URL = key, .InSitemap = true, .InCrawl = false, .Category = "sitemap_only"};
    fill(r, key);
    r.IndexStatus = indexStatusLabel("", 0, r.HasGscData, false, true);
    all.push_back(std::move(r));
  }
  std::sort(all.begin(), all.end(), [](const models::IndexationCoverageRow& a, const models::IndexationCoverageRow& b) {
    int64_t ta = a.GscClicks + a.GaSessions, tb = b.GscClicks + b.GaSessions;
    if (ta != tb) return ta > tb;
    return a.GscImpressions > b.GscImpressions;
  });

  models::IndexationCoverageReport report;
  auto& s = report.Summary;
  s.CrawledTotal = stored;
  for (const auto& r : all) {
    s.InSitemap += r.InSitemap;
    s.CrawlOnly += r.InCrawl && !r.InSitemap;
    s.SitemapOnly += r.InSitemap && !r.InCrawl;
    s.GscWithData += r.HasGscData;
    s.GscNoData += r.InCrawl && !r.HasGscData;
    s.WithTraffic += r.GscClicks > 0 || r.GaSessions > 0;
  }
  report.Rows = filterIndexationRows(std::move(all), wanted);
  report.Total = static_cast<int64_t>(report.Rows.size());
  const size_t keep = limit < 1 ? 200 : static_cast<size_t>(limit);
  if (report.Rows.size() > keep) report.Rows.resize(keep);
  return report;
}

}  // namespace app
