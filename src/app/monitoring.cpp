// The monitoring baseline taken after every crawl, and the change alerts that
// compare the property's stored state with it. Both read only stored data.
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/calllog.h"
#include "app/service.h"
#include "base/hash.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "settings/settings.h"
#include "urls/urls.h"

namespace app {

namespace {

constexpr size_t kBaselineTopPages = 50;

bool hasNoindex(const db::NullString& xRobots) {
  return xRobots.Valid && base::ToLower(xRobots.String).find("noindex") != std::string::npos;
}

// A stored page as the change alerts see it: its address, whether it is
// noindex, and its row, so its id is read only for a page that raises an
// alert.
struct AlertPage {
  int64_t rowid = 0;
  std::string url;
  bool noindex = false;
};

// Merge key -> every stored page of the property, read from the indexes
// alone (no page row is opened). Newest first, and a later entry replaces an
// earlier one: of two variants of one page the less recently updated wins.
base::Result<std::map<std::string, AlertPage>> alertPagesByKey(const base::Context& ctx, db::DBTX& d,
                                                               int64_t propertyID) {
  std::map<std::string, AlertPage> out;
  auto rows = TRY(d.QueryContext(ctx,
                                 "SELECT rowid, url, x_robots_tag FROM scrape_results WHERE property_id = ? "
                                 "ORDER BY updated_at DESC, url, rowid",
                                 {propertyID}));
  while (TRY(rows.Next())) {
    AlertPage p;
    db::NullString xRobots;
    TRY(rows.Scan(p.rowid, p.url, xRobots));
    p.noindex = hasNoindex(xRobots);
    std::string key = urls::MergeKey(p.url);
    out[std::move(key)] = std::move(p);
  }
  return out;
}

std::string alertPageResultID(const base::Context& ctx, db::DBTX& d, int64_t rowid) {
  std::string id;
  if (!d.QueryRowContext(ctx, "SELECT id FROM scrape_results WHERE rowid = ?", {rowid}).Scan(id)) return "";
  return id;
}

int64_t sitemapURLTotal(const base::Context& ctx, db::DBTX& d, int64_t propertyID) {
  int64_t n = 0;
  if (!d.QueryRowContext(ctx, "SELECT COALESCE(SUM(url_count), 0) FROM sitemaps WHERE property_id = ?", {propertyID})
           .Scan(n))
    return 0;
  return n;
}

std::string format(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

models::ChangeAlert noBaselineAlert() {
  return {.Severity = "info",
          .Category = "baseline",
          .Title = "No baseline yet",
          .Message = "Run a crawl to capture a baseline — change alerts compare against the last completed crawl."};
}

}  // namespace

std::string hashText(std::string_view text) { return base::SHA256Hex(text).substr(0, 16); }

void AppService::bindMonitoring(binding::Binder<AppService>& b) {
  b.Add("GetChangeAlertsForProperty", &AppService::GetChangeAlertsForProperty);
}

// Every stored page's address, title, id, status and X-Robots-Tag value,
// newest first: only these columns, so the rows stay small however large the
// pages are. Every page, because a noindex found on one page of many must
// raise its alert whatever its place by update time.
std::vector<AppService::MonitorPageRow> AppService::monitorPages(int64_t propertyID) {
  if (!db_) return {};
  auto rows = db::QueryAll<MonitorPageRow>(
      *db_, ctx_,
      "SELECT url, title, id, status_code, x_robots_tag FROM scrape_results WHERE property_id = ? "
      "ORDER BY updated_at DESC",
      {propertyID}, [](db::Rows& r) -> base::Result<MonitorPageRow> {
        MonitorPageRow row;
        TRY(r.Scan(row.url, row.title, row.id, row.status, row.xRobots));
        return row;
      });
  return rows ? std::move(*rows) : std::vector<MonitorPageRow>{};
}

std::map<std::string, AppService::ScrapeMeta> AppService::scrapeMetaByURLKey(int64_t propertyID) {
  std::map<std::string, ScrapeMeta> out;
  for (auto& row : monitorPages(propertyID)) {
    out[urls::MergeKey(row.url)] = ScrapeMeta{.url = row.url,
                                              .title = row.title.String,
                                              .resultID = row.id,
                                              .noindex = hasNoindex(row.xRobots),
                                              .status = row.status.Int64};
  }
  return out;
}

void AppService::captureMonitorBaseline(int64_t propertyID) {
  if (!db_) return;
  settings::MonitorBaseline b;
  b.CapturedAt = base::FormatRFC3339(base::Now());
  if (auto robots = settings::GetPropertyRobotsFromStore(ctx_, db_.get(), propertyID))
    b.RobotsHash = hashText(robots->Content);
  b.SitemapURLCount = sitemapURLTotal(ctx_, *db_, propertyID);
  for (const auto& row : monitorPages(propertyID))
    if (hasNoindex(row.xRobots)) b.NoindexURLs.push_back(row.url);

  auto samples = pagespeedSamplesByURL();
  std::vector<db::AnalyticsPageCache> gsc;
  if (queries_) {
    if (auto rows = queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = "gsc"}))
      gsc = std::move(*rows);
  }
  std::sort(gsc.begin(), gsc.end(),
            [](const auto& x, const auto& y) { return x.Clicks.Int64 > y.Clicks.Int64; });
  // Pages without a usable sample still take one of the places.
  for (size_t i = 0; i < gsc.size() && i < kBaselineTopPages; ++i) {
    std::string key = urls::MergeKey(gsc[i].Url);
    auto s = samples.find(key);
    if (s == samples.end() || s->second.LCPMs <= 0) continue;
    b.PageCWV[key] = settings::CWVRef{.LCPMs = s->second.LCPMs, .Pass = s->second.Pass};
  }
  (void)settings::SetPropertyMonitorBaseline(ctx_, db_.get(), propertyID, std::move(b));
}

base::Result<models::ChangeAlertsReport> AppService::GetChangeAlertsForProperty(int64_t propertyID) {
  logCall("GetChangeAlertsForProperty", {{"property_id", propertyID}});
  models::ChangeAlertsReport report{.CheckedAt = base::FormatRFC3339(base::Now())};
  settings::MonitorBaseline baseline = TRY(settings::GetPropertyMonitorBaseline(ctx_, db_.get(), propertyID));
  if (baseline.CapturedAt.empty()) {
    report.Alerts.push_back(noBaselineAlert());
    return report;
  }
  report.BaselineAt = baseline.CapturedAt;
  auto& alerts = report.Alerts;

  if (auto robots = settings::GetPropertyRobotsFromStore(ctx_, db_.get(), propertyID);
      robots && !baseline.RobotsHash.empty() && hashText(robots->Content) != baseline.RobotsHash) {
    alerts.push_back({.Severity = "warning",
                      .Category = "robots",
                      .Title = "robots.txt changed",
                      .Message = "robots.txt content differs from the last crawl baseline. Review disallow rules and "
                                 "sitemap directives."});
  }

  int64_t current = db_ ? sitemapURLTotal(ctx_, *db_, propertyID) : 0;
  if (baseline.SitemapURLCount > 0 && current > 0) {
    double drop = static_cast<double>(baseline.SitemapURLCount - current) /
                  static_cast<double>(baseline.SitemapURLCount) * 100;
    if (drop >= 5) {
      alerts.push_back({.Severity = "warning",
                        .Category = "sitemap",
                        .Title = "Sitemap URL count dropped",
                        .Message = format("Sitemap URLs fell from %lld to %lld (%.0f%%). URLs may have been removed "
                                          "or sitemaps failed to refresh.",
                                          static_cast<long long>(baseline.SitemapURLCount),
                                          static_cast<long long>(current), drop)});
    }
  }

  std::set<std::string> knownNoindex;
  for (const auto& u : baseline.NoindexURLs) knownNoindex.insert(urls::MergeKey(u));
  std::map<std::string, AlertPage> pages;
  if (db_) pages = TRY(alertPagesByKey(ctx_, *db_, propertyID));
  std::map<std::string, int64_t> clicks;
  // Merge key -> the first address Search Console gave under it, for a page
  // no crawl stored.
  std::map<std::string, std::string> gscAddresses;
  if (queries_) {
    if (auto rows = queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = "gsc"}))
      for (const auto& r : *rows) {
        std::string key = urls::MergeKey(r.Url);
        clicks[key] = r.Clicks.Int64;
        gscAddresses.try_emplace(std::move(key), r.Url);
      }
  }
  for (const auto& [key, page] : pages) {
    if (!page.noindex || knownNoindex.contains(key)) continue;
    auto c = clicks.find(key);
    if (c == clicks.end() || c->second <= 4) continue;
    alerts.push_back({.Severity = "critical",
                      .Category = "noindex",
                      .Title = "New noindex on traffic page",
                      .Message = format("Page gained a noindex directive but had %lld GSC clicks in cache.",
                                        static_cast<long long>(c->second)),
                      .URL = page.url,
                      .ResultID = alertPageResultID(ctx_, *db_, page.rowid)});
  }

  auto samples = pagespeedSamplesByURL();
  for (const auto& [key, ref] : baseline.PageCWV) {
    auto s = samples.find(key);
    if (s == samples.end() || s->second.LCPMs <= 0 || ref.LCPMs <= 0) continue;
    // A page no crawl stored is shown at its address as Search Console gave
    // it: its merge key has lost the scheme and the port, and leads to
    // another site.
    std::string url = key, id;
    if (auto p = pages.find(key); p != pages.end()) {
      url = p->second.url;
      id = alertPageResultID(ctx_, *db_, p->second.rowid);
    } else if (auto a = gscAddresses.find(key); a != gscAddresses.end() && base::Contains(a->second, "://")) {
      url = a->second;
    }
    auto before = static_cast<long long>(ref.LCPMs), now = static_cast<long long>(s->second.LCPMs);
    if (ref.Pass && !s->second.Pass) {
      alerts.push_back({.Severity = "warning",
                        .Category = "cwv",
                        .Title = "Core Web Vitals regressed",
                        .Message = format("Mobile CWV went from pass to fail (LCP %lldms → %lldms).", before, now),
                        .URL = url,
                        .ResultID = id});
    } else if (static_cast<double>(now - before) / static_cast<double>(before) >= 0.25) {
      alerts.push_back({.Severity = "warning",
                        .Category = "cwv",
                        .Title = "LCP slowed significantly",
                        .Message = format("Mobile LCP increased from %lldms to %lldms (≥25%% slower).", before, now),
                        .URL = url,
                        .ResultID = id});
    }
  }

  if (alerts.empty()) {
    alerts.push_back({.Severity = "info",
                      .Category = "ok",
                      .Title = "No critical changes",
                      .Message = "Nothing unusual compared to the last crawl baseline."});
  }
  return report;
}

}  // namespace app
