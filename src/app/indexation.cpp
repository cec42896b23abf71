// Indexation coverage: every stored page and every sitemap address lined up
// with the cached Search Console and Analytics figures, each given a category
// and an index status label, sorted by traffic.

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <unordered_map>
#include <vector>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "db/side_by_side.h"
#include "results/results.h"
#include "searchconsole/searchconsole.h"
#include "urls/urls.h"

namespace app {

namespace {

// A stored page as the report first reads it: its address (in the report's
// one text buffer) and the time it was updated (an index into the times).
struct StoredPage {
  int64_t RowID = 0;
  uint32_t URLAt = 0, URLSize = 0;
  uint32_t Time = 0;
};

enum : uint8_t { kCrawlOnly, kWithTraffic, kInGsc, kNoGsc, kSitemapOnly };
constexpr std::string_view kCategoryNames[] = {"crawl_only", "with_traffic", "in_gsc", "no_gsc", "sitemap_only"};

// A row of the report before it is ranked: what the summary, the category
// filter and the ranking read. Only the rows kept are made whole.
struct Candidate {
  int64_t Traffic = 0;  // clicks + sessions
  int64_t Impressions = 0;
  const PageTrafficFigures* Figures = nullptr;
  const std::string* SitemapKey = nullptr;  // a sitemap address never crawled: its merge key
  const std::string* SitemapURL = nullptr;  // and the address as the sitemap lists it
  uint32_t Page = 0;                        // else the stored page
  bool InSitemap = false, InCrawl = false, HasGscData = false, WithTraffic = false;
  uint8_t Category = kCrawlOnly;
};

// The merge keys the figures or the sitemap know, each with what a page of
// that key is joined to. Open addressing over a table of hashes: every
// stored page is looked up, and most find nothing.
class KeySlots {
 public:
  struct Slot {
    std::string_view Key;
    const PageTrafficFigures* Figures = nullptr;
    bool Listed = false;   // in the sitemap
    bool Crawled = false;  // a stored page has the key
  };
  explicit KeySlots(size_t most) : mask_(std::bit_ceil(2 * most + 2) - 1), table_(mask_ + 1) {
    slots_.reserve(most);
  }
  // The slot of a key that must outlive the table.
  Slot& add(std::string_view key) {
    const size_t hash = std::hash<std::string_view>{}(key);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Entry& e = table_[i];
      if (e.Slot == 0) {
        slots_.push_back({.Key = key});
        e = {static_cast<uint32_t>(hash), static_cast<uint32_t>(slots_.size())};
        return slots_.back();
      }
      if (e.Hash == static_cast<uint32_t>(hash) && slots_[e.Slot - 1].Key == key) return slots_[e.Slot - 1];
    }
  }
  Slot* find(std::string_view key) {
    const size_t hash = std::hash<std::string_view>{}(key);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Entry& e = table_[i];
      if (e.Slot == 0) return nullptr;
      if (e.Hash == static_cast<uint32_t>(hash) && slots_[e.Slot - 1].Key == key) return &slots_[e.Slot - 1];
    }
  }

 private:
  struct Entry {
    uint32_t Hash = 0;
    uint32_t Slot = 0;  // 1 + the slot's index; 0 when free
  };
  size_t mask_;
  std::vector<Entry> table_;
  std::vector<Slot> slots_;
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

  // Every stored page, most recently updated first, by its address alone:
  // a page left unread would come out as not crawled. Its other columns are
  // read only for the rows the report keeps. Pages updated at the same time
  // come in storing order: the index gives them in address order, so each
  // such run is put in rowid order here rather than by a sort in the
  // database.
  std::string text;
  std::vector<StoredPage> pages;
  std::vector<std::string> times;
  int64_t stored = 0;
  // The pages, the listed addresses and the traffic figures are three reads
  // of their own, read side by side.
  auto readPages = [&]() -> base::Status {
    // From the narrowest index in update order (named: the planner would
    // rather walk the one without the address).
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT rowid, url, updated_at FROM scrape_results "
                                      "INDEXED BY idx_scrape_results_property_updated_url "
                                      "WHERE property_id = ? ORDER BY updated_at DESC",
                                      {propertyID}));
    // The time of the current run as SQLite compares it: its text and its
    // number (two REAL values may print alike).
    double runNumber = 0;
    size_t runStart = 0;
    auto closeRun = [&] {
      std::sort(pages.begin() + static_cast<std::ptrdiff_t>(runStart), pages.end(),
                [](const StoredPage& a, const StoredPage& b) { return a.RowID < b.RowID; });
      runStart = pages.size();
    };
    while (TRY(rows.Next())) {
      ++stored;
      int64_t rowid = 0;
      TRY(rows.scanColumn(0, rowid));
      // The address is a text: a NULL one fails as a scan of it would.
      if (rows.IsNull(1)) {
        std::string url;
        TRY(rows.scanColumn(1, url));
      }
      const double number = rows.Double(2);
      if (std::string_view at = rows.TextView(2); times.empty() || at != times.back() || number != runNumber) {
        closeRun();
        times.emplace_back(at);
        runNumber = number;
      }
      std::string_view url = rows.TextView(1);
      if (base::TrimSpace(url).empty()) continue;
      pages.push_back({.RowID = rowid,
                       .URLAt = static_cast<uint32_t>(text.size()),
                       .URLSize = static_cast<uint32_t>(url.size()),
                       .Time = static_cast<uint32_t>(times.size() - 1)});
      text += url;
    }
    closeRun();
    return base::Ok();
  };
  base::Status pagesRead = base::Ok();
  base::Result<std::unordered_map<std::string, std::string>> sitemapRead = std::unordered_map<std::string, std::string>{};
  std::map<std::string, PageTrafficFigures> figures;
  db::RunSideBySide({[&] { pagesRead = readPages(); }, [&] { sitemapRead = sitemapURLSet(propertyID); },
                     [&] { figures = priorityFixMetricsByURL(propertyID); }},
                    db::ReadsAtOnce(db_.get()));
  const std::unordered_map<std::string, std::string> sitemap = TRY(std::move(sitemapRead));
  std::map<std::string, topQueryEntry> topQueries;
  if (prop.GscSiteUrl.Valid && !base::TrimSpace(prop.GscSiteUrl.String).empty())
    topQueries = topQueriesByPageURL(propertyID, prop.GscSiteUrl.String, from, to);
  TRY(pagesRead);
  auto urlOf = [&text](const StoredPage& p) { return std::string_view(text).substr(p.URLAt, p.URLSize); };

  KeySlots slots(figures.size() + sitemap.size());
  for (const auto& [key, f] : figures) slots.add(key).Figures = &f;
  for (const auto& [key, address] : sitemap) slots.add(key).Listed = true;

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
    KeySlots::Slot* slot = slots.find(urls::MergeKey(base::TrimSpace(urlOf(pages[i]))));
    if (slot) slot->Crawled = true;
    const bool inSitemap = slot && slot->Listed;
    Candidate c = rank({.Page = i, .InSitemap = inSitemap, .InCrawl = true}, slot ? slot->Figures : nullptr);
    c.Category = !inSitemap ? kCrawlOnly : c.WithTraffic ? kWithTraffic : c.HasGscData ? kInGsc : kNoGsc;
    candidates.push_back(c);
  }
  for (const auto& [key, address] : sitemap) {
    const KeySlots::Slot* slot = slots.find(key);
    if (slot->Crawled) continue;
    candidates.push_back(rank({.SitemapKey = &key, .SitemapURL = &address, .InSitemap = true, .InCrawl = false,
                               .Category = kSitemapOnly},
                              slot->Figures));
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

  // The columns of a kept page, from the covering index it was listed in
  // the order of; a page stored again since (or whose time reads back
  // otherwise) is read from its row.
  const db::Stmt listed = TRY(db_->PrepareContext(
      ctx_,
      "SELECT id, title, status_code, x_robots_tag, findings_summary FROM scrape_results "
      "INDEXED BY idx_scrape_results_property_updated_summary "
      "WHERE property_id = ? AND updated_at = ? AND url = ? AND rowid = ?"));
  struct PageColumns {
    std::string ID;
    db::NullString Title, XRobotsTag, Summary;
    db::NullInt64 Status;
  };
  auto columnsOf = [&](const StoredPage& p) -> base::Result<PageColumns> {
    PageColumns c;
    auto st = listed.QueryRowContext(ctx_, {propertyID, times[p.Time], urlOf(p), p.RowID})
                  .Scan(c.ID, c.Title, c.Status, c.XRobotsTag, c.Summary);
    if (!st && st.error().kind() == base::ErrorKind::NoRow)
      st = db_->QueryRowContext(ctx_,
                                "SELECT id, title, status_code, x_robots_tag, findings_summary FROM scrape_results "
                                "WHERE rowid = ?",
                                {p.RowID})
               .Scan(c.ID, c.Title, c.Status, c.XRobotsTag, c.Summary);
    TRY(st);
    return c;
  };
  // A page's issue count comes from its findings summary; a page without a
  // current summary has its lists and JSON-LD read, its JSON-LD findings
  // refreshed.
  const results::JSONLDValidator validate = jsonldValidator();
  results::CurrentStamp stamp;
  auto issueCount = [&](const StoredPage& p, const PageColumns& c) -> base::Result<int64_t> {
    if (auto summary = results::ReadFindingsSummary(c.Summary, stamp))
      return summary->KeptSEOIssues + summary->SecurityIssues + (summary->HasJSONLD ? summary->Findings("") : 0);
    db::ScrapeResult row;
    row.ID = c.ID;
    row.Url = std::string(urlOf(p));
    row.Title = c.Title;
    row.StatusCode = c.Status;
    row.XRobotsTag = c.XRobotsTag;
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
    std::string key, robots;
    if (c.InCrawl) {
      const StoredPage& p = pages[c.Page];
      PageColumns columns = TRY(columnsOf(p));
      r.URL = std::string(base::TrimSpace(urlOf(p)));
      key = urls::MergeKey(r.URL);
      if (columns.Title.Valid) r.Title = std::move(columns.Title.String);
      r.StatusCode = columns.Status.Valid ? columns.Status.Int64 : 0;
      r.IssueCount = TRY(issueCount(p, columns));
      r.ResultID = std::move(columns.ID);
      if (columns.XRobotsTag.Valid) robots = std::move(columns.XRobotsTag.String);
    } else {
      // The address as the sitemap lists it: its merge key has lost the
      // scheme and the port, and leads to another site.
      key = *c.SitemapKey;
      r.URL = *c.SitemapURL;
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
    r.IndexStatus = c.InCrawl ? indexStatusLabel(robots, r.StatusCode, r.HasGscData, true, r.InSitemap)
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
