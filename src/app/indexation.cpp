// Indexation coverage: every stored page and every sitemap address lined up
// with the cached Search Console and Analytics figures, each given a category
// and an index status label, sorted by traffic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "results/results.h"
#include "searchconsole/searchconsole.h"
#include "urls/urls.h"

namespace app {

namespace {

// A text of a stored page kept in the report's one buffer.
struct TextSpan {
  uint32_t At = 0, Size = 0;
  bool Valid = false;
};

// A stored page as the report read it.
struct StoredPage {
  int64_t RowID = 0;
  TextSpan ID, URL, Title, XRobotsTag, Summary;
  db::NullInt64 Status;
};

enum : uint8_t { kCrawlOnly, kWithTraffic, kInGsc, kNoGsc, kSitemapOnly };
constexpr std::string_view kCategoryNames[] = {"crawl_only", "with_traffic", "in_gsc", "no_gsc", "sitemap_only"};

// A row of the report before it is ranked: what the summary, the category
// filter and the ranking read. Only the rows kept are made whole.
struct Candidate {
  int64_t Traffic = 0;  // clicks + sessions
  int64_t Impressions = 0;
  const PageTrafficFigures* Figures = nullptr;
  const std::string* SitemapKey = nullptr;  // a sitemap address never crawled
  uint32_t Page = 0;                        // else the stored page
  bool InSitemap = false, InCrawl = false, HasGscData = false, WithTraffic = false;
  uint8_t Category = kCrawlOnly;
};

}  // namespace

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

  // Every stored page, most recently updated first, in one pass over only
  // the columns the rows and their issue counts need: a page left unread
  // would come out as not crawled, and the bodies and figures of the full
  // page record are never used here. The texts are kept end to end in one
  // buffer, the summaries unread: only the rows the report keeps are made
  // whole, their issue counts taken from their findings summaries.
  std::string text;
  std::vector<StoredPage> pages;
  int64_t stored = 0;
  {
    // From an index in update order (named: the planner would rather walk
    // the page rows in the order of the narrower one). Pages updated at the
    // same time come in storing order: the index gives them in address
    // order, so each such run is put in rowid order here rather than by a
    // sort of every row in the database.
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT rowid, id, url, title, status_code, x_robots_tag, findings_summary, "
                                      "updated_at FROM scrape_results "
                                      "INDEXED BY idx_scrape_results_property_updated_summary "
                                      "WHERE property_id = ? ORDER BY updated_at DESC",
                                      {propertyID}));
    // The columns are texts: a NULL id or address fails as a scan of them
    // would.
    auto keep = [&](int column) {
      if (rows.IsNull(column)) return TextSpan{};
      std::string_view v = rows.TextView(column);
      TextSpan span{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(v.size()), true};
      text += v;
      return span;
    };
    int64_t rowid = 0;
    std::string id, url;
    db::NullInt64 status;
    // The time of the current run, as SQLite compares it: its text and its
    // number (two REAL values may print alike).
    std::string runTime;
    double runNumber = 0;
    size_t runStart = 0;
    auto closeRun = [&] {
      std::sort(pages.begin() + runStart, pages.end(),
                [](const StoredPage& a, const StoredPage& b) { return a.RowID < b.RowID; });
      runStart = pages.size();
    };
    while (TRY(rows.Next())) {
      if (rows.IsNull(1) || rows.IsNull(2)) TRY(rows.Scan(rowid, id, url));
      TRY(rows.Scan(rowid));
      TRY(rows.scanColumn(4, status));
      ++stored;
      const double number = rows.Double(7);
      if (std::string_view at = rows.TextView(7); at != runTime || number != runNumber || stored == 1) {
        closeRun();
        runTime.assign(at);
        runNumber = number;
      }
      StoredPage page{.RowID = rowid, .ID = keep(1), .URL = keep(2)};
      if (base::TrimSpace(std::string_view(text).substr(page.URL.At, page.URL.Size)).empty()) {
        text.resize(page.ID.At);
        continue;
      }
      page.Title = keep(3);
      page.XRobotsTag = keep(5);
      page.Summary = keep(6);
      page.Status = status;
      pages.push_back(page);
    }
    closeRun();
  }
  auto view = [&text](TextSpan span) { return std::string_view(text).substr(span.At, span.Size); };

  // Each merge key the figures or the sitemap know, looked up once per page.
  struct Slot {
    const PageTrafficFigures* figures = nullptr;
    bool listed = false;   // in the sitemap
    bool crawled = false;  // a stored page has it
  };
  std::unordered_map<std::string_view, Slot> slots;
  slots.reserve(figures.size() + sitemap.size());
  for (const auto& [key, f] : figures) slots[key].figures = &f;
  for (const auto& key : sitemap) slots[key].listed = true;

  // The rows as ranked: traffic (clicks + sessions), then impressions. Only
  // these two keys are compared, so sorting these in place of the whole rows
  // puts ties in the same order.
  std::vector<Candidate> candidates;
  candidates.reserve(pages.size() + sitemap.size());
  auto rank = [](Candidate c, const PageTrafficFigures* f) {
    c.Figures = f;
    if (f) {
      c.Traffic = f->GscClicks + f->GaSessions;
      c.Impressions = f->GscImpressions;
      c.HasGscData = f->GscClicks > 0 || f->GscImpressions > 0;
      c.WithTraffic = f->GscClicks > 0 || f->GaSessions > 0;
    }
    return c;
  };
  for (uint32_t i = 0; i < pages.size(); ++i) {
    const std::string key = urls::MergeKey(base::TrimSpace(view(pages[i].URL)));
    Slot* slot = nullptr;
    if (auto it = slots.find(key); it != slots.end()) slot = &it->second;
    if (slot) slot->crawled = true;
    const bool inSitemap = slot && slot->listed;
    Candidate c = rank({.Page = i, .InSitemap = inSitemap, .InCrawl = true}, slot ? slot->figures : nullptr);
    c.Category = !inSitemap ? kCrawlOnly : c.WithTraffic ? kWithTraffic : c.HasGscData ? kInGsc : kNoGsc;
    candidates.push_back(c);
  }
  for (const auto& key : sitemap) {
    const Slot& slot = slots.find(key)->second;
    if (slot.crawled) continue;
    candidates.push_back(
        rank({.SitemapKey = &key, .InSitemap = true, .InCrawl = false, .Category = kSitemapOnly}, slot.figures));
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.Traffic != b.Traffic) return a.Traffic > b.Traffic;
    return a.Impressions > b.Impressions;
  });

  models::IndexationCoverageReport report;
  auto& s = report.Summary;
  s.CrawledTotal = stored;
  for (const Candidate& c : candidates) {
    s.InSitemap += c.InSitemap;
    s.CrawlOnly += c.InCrawl && !c.InSitemap;
    s.SitemapOnly += c.InSitemap && !c.InCrawl;
    s.GscWithData += c.HasGscData;
    s.GscNoData += c.InCrawl && !c.HasGscData;
    s.WithTraffic += c.WithTraffic;
  }

  // A page's issue count comes from its findings summary; a page without a
  // current summary has its lists and JSON-LD read, its JSON-LD findings
  // refreshed.
  const results::JSONLDValidator validate = jsonldValidator();
  results::CurrentStamp stamp;
  auto issueCount = [&](const StoredPage& p) -> base::Result<int64_t> {
    const db::NullString summaryText(std::string(view(p.Summary)), p.Summary.Valid);
    if (auto summary = results::ReadFindingsSummary(summaryText, stamp))
      return summary->KeptSEOIssues + summary->SecurityIssues + (summary->HasJSONLD ? summary->Findings("") : 0);
    db::ScrapeResult row;
    row.ID = std::string(view(p.ID));
    row.Url = std::string(view(p.URL));
    if (p.Title.Valid) row.Title = db::NullString(std::string(view(p.Title)));
    row.StatusCode = p.Status;
    if (p.XRobotsTag.Valid) row.XRobotsTag = db::NullString(std::string(view(p.XRobotsTag)));
    TRY(db_->QueryRowContext(ctx_,
                             "SELECT jsonld_json, jsonld_schema_errors, seo_verification_errors, "
                             "security_verification_errors FROM scrape_results WHERE rowid = ?",
                             {p.RowID})
            .Scan(row.JsonldJson, row.JsonldSchemaErrors, row.SeoVerificationErrors, row.SecurityVerificationErrors));
    models::Result page = results::rowToResult("", row, validate);
    return static_cast<int64_t>(page.SEOVerificationErrors.size() + page.SecurityVerificationErrors.size());
  };

  // The row of a candidate, made whole.
  auto whole = [&](const Candidate& c) -> base::Result<models::IndexationCoverageRow> {
    models::IndexationCoverageRow r{.InSitemap = c.InSitemap, .InCrawl = c.InCrawl,
                                    .Category = std::string(kCategoryNames[c.Category])};
    std::string key;
    if (c.InCrawl) {
      const StoredPage& p = pages[c.Page];
      r.URL = std::string(base::TrimSpace(view(p.URL)));
      key = urls::MergeKey(r.URL);
      r.Title = std::string(view(p.Title));
      r.ResultID = std::string(view(p.ID));
      r.StatusCode = p.Status.Valid ? p.Status.Int64 : 0;
      r.IssueCount = TRY(issueCount(p));
    } else {
      r.URL = key = *c.SitemapKey;
    }
    if (c.Figures) {
      r.GscClicks = c.Figures->GscClicks;
      r.GscImpressions = c.Figures->GscImpressions;
      r.GaSessions = c.Figures->GaSessions;
      r.GaPageViews = c.Figures->GaPageViews;
    }
    r.HasGscData = c.HasGscData;
    if (auto q = topQueries.find(key); q != topQueries.end()) {
      r.TopQuery = q->second.Query;
      r.TopQueryClicks = q->second.Clicks;
    }
    r.IndexStatus = c.InCrawl ? indexStatusLabel(view(pages[c.Page].XRobotsTag), r.StatusCode, r.HasGscData, true,
                                                 r.InSitemap)
                              : indexStatusLabel("", 0, r.HasGscData, false, true);
    return r;
  };

  const IndexationRowFilter wanted = indexationRowFilter(category == "all" ? std::string_view() : category);
  const size_t keep = limit < 1 ? 200 : static_cast<size_t>(limit);
  // What the filter reads of a row.
  models::IndexationCoverageRow probe;
  for (const Candidate& c : candidates) {
    if (wanted) {
      probe.Category = kCategoryNames[c.Category];
      probe.InCrawl = c.InCrawl;
      probe.HasGscData = c.HasGscData;
      probe.GscClicks = c.Figures ? c.Figures->GscClicks : 0;
      probe.GaSessions = c.Figures ? c.Figures->GaSessions : 0;
      if (!wanted(probe)) continue;
    }
    ++report.Total;
    if (report.Rows.size() < keep) report.Rows.push_back(TRY(whole(c)));
  }
  return report;
}

}  // namespace app
