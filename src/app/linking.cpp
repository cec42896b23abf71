// Internal-linking views: the anchor text report with the stored-result ids
// of both ends, hub pages and link opportunities.
#include <algorithm>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/calllog.h"
#include "app/page_figures.h"
#include "app/text_table.h"
#include "app/service.h"
#include "base/strings.h"
#include "seo/anchor_report.h"
#include "seo/links.h"
#include "urls/urls.h"

namespace app {

namespace {

// Link opportunities read the newest pages only: each one's entities are
// decoded and grouped by topic, and the answer is a capped list of
// suggestions, not a figure over the site.
constexpr int64_t kLinkingPageLimit = 5000;
constexpr std::string_view kOpportunityReason = "Shares topic with higher-traffic page but no internal link";

std::string_view rtrimSlash(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// One page while opportunities are computed; shared by every topic it has.
struct pageInfo {
  std::string url;
  std::string resultID;
  std::string title;
  int64_t clicks = 0;
  int64_t sessions = 0;
};

// The linked targets of one page, every address with its trailing slashes
// cut. Rows whose from_url is the page address followed by any run of "/"
// belong to the page; the from_url index finds them within the bounds of
// seo::SlashRunBoundsOf.
class LinkedTargets {
 public:
  LinkedTargets(const base::Context& ctx, db::DBTX* d, int64_t propertyID) : ctx_(ctx), d_(d), propertyID_(propertyID) {}

  bool links(const std::string& fromURL, const std::string& toURL) {
    std::string from(rtrimSlash(fromURL));
    auto it = cache_.find(from);
    if (it == cache_.end()) it = cache_.emplace(from, load(from)).first;
    return it->second.contains(std::string(rtrimSlash(toURL)));
  }

 private:
  std::unordered_set<std::string> load(const std::string& from) {
    std::unordered_set<std::string> out;
    // A failed read counts as no existing link, so the pair is suggested.
    seo::SlashRunBounds b = seo::SlashRunBoundsOf(from);
    auto rows = d_->QueryContext(ctx_,
                                 "SELECT rtrim(to_url, '/') FROM page_link_anchors WHERE property_id = ?1 "
                                 "AND from_url IN (?2, ?3) UNION SELECT rtrim(to_url, '/') FROM page_link_anchors "
                                 "WHERE property_id = ?1 AND from_url >= ?4 AND from_url < ?5 "
                                 "AND rtrim(from_url, '/') = ?2",
                                 {propertyID_, b.Bare, b.Slash, b.From, b.To});
    if (!rows) return out;
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      out.insert(rows->Text(0));
    }
    return out;
  }

  const base::Context& ctx_;
  db::DBTX* d_;
  int64_t propertyID_;
  std::unordered_map<std::string, std::unordered_set<std::string>> cache_;
};

}  // namespace

std::vector<std::string> collectTopics(const std::optional<models::ExtractedEntities>& entities,
                                       std::string_view title) {
  std::vector<std::string> out;
  if (entities) {
    for (const auto* list : {&entities->People, &entities->Places, &entities->Organizations, &entities->Events})
      out.insert(out.end(), list->begin(), list->end());
  }
  std::string_view t = base::TrimSpace(title);
  if (!t.empty()) out.emplace_back(t);
  return out;
}

void AppService::bindLinking(binding::Binder<AppService>& b) {
  b.Add("GetAnchorTextReportForProperty", &AppService::GetAnchorTextReportForProperty);
  b.Add("GetHubPagesForProperty", &AppService::GetHubPagesForProperty);
  b.Add("GetLinkOpportunitiesForProperty", &AppService::GetLinkOpportunitiesForProperty);
}

std::map<std::string, std::string> AppService::urlResultIDMap(int64_t propertyID,
                                                               const std::unordered_set<std::string>& keys) const {
  std::map<std::string, std::string> out;
  if (!db_ || keys.empty()) return out;
  // Every page's address, from the index that holds it with the row number
  // in update order, so the page rows themselves are read only for the few
  // keys asked for. Newest first, and a later entry replaces an earlier one:
  // of two stored variants of one page the less recently updated one wins.
  auto rows = db_->QueryContext(
      ctx_,
      "SELECT rowid, url FROM scrape_results WHERE property_id = ? ORDER BY updated_at DESC, url, rowid",
      {propertyID});
  if (!rows) return {};
  std::unordered_map<std::string, int64_t> rowByKey;
  while (true) {
    auto more = rows->Next();
    if (!more) return {};
    if (!*more) break;
    std::string key = urls::MergeKey(rows->TextView(1));
    if (keys.contains(key)) rowByKey[std::move(key)] = rows->Int64(0);
  }
  for (auto& [key, rowid] : rowByKey) {
    auto id = db_->QueryContext(ctx_, "SELECT id FROM scrape_results WHERE rowid = ?", {rowid});
    if (!id) return {};
    auto found = id->Next();
    if (!found) return {};
    if (*found) out.emplace(key, id->Text(0));
  }
  return out;
}

base::Result<models::AnchorTextReport> AppService::GetAnchorTextReportForProperty(int64_t propertyID, int32_t limit) {
  logCall("GetAnchorTextReportForProperty", {{"property_id", propertyID}, {"limit", limit}});
  auto report = TRY(seo::AnchorTextReportForProperty(ctx_, db_.get(), propertyID, limit));
  if (report.Rows.empty()) return report;
  std::unordered_set<std::string> wanted;
  for (const auto& row : report.Rows) {
    wanted.insert(urls::MergeKey(row.FromURL));
    wanted.insert(urls::MergeKey(row.ToURL));
  }
  auto ids = urlResultIDMap(propertyID, wanted);
  auto idOf = [&](const std::string& address) -> std::string {
    auto it = ids.find(urls::MergeKey(address));
    return it == ids.end() ? std::string() : it->second;
  };
  for (auto& row : report.Rows) {
    row.FromResultID = idOf(row.FromURL);
    row.ToResultID = idOf(row.ToURL);
  }
  return report;
}

base::Result<models::JSONList<models::HubPageRow>> AppService::GetHubPagesForProperty(int64_t propertyID,
                                                                                       int32_t limit) {
  logCall("GetHubPagesForProperty", {{"property_id", propertyID}, {"limit", limit}});
  TRY(needDB());
  ensureAnalyticsCacheForProperty(propertyID, "", "");
  // Each linking page's distinct targets by merge key (pages sharing a key
  // are not summed: the last in address order counts), counted on a
  // connection of their own while the pages are ranked.
  TextArena outKeys;
  TextTable<int64_t> outlinks(0, &outKeys);
  std::jthread outlinkCounter([&] {
    std::string key;
    (void)seo::ForEachOutlinkCount(ctx_, db_.get(), propertyID, [&](std::string_view from, int64_t targets) {
      key = urls::MergeKey(from);
      outlinks[key] = targets;
    });
  });
  auto outlinkOf = [&](std::string_view key) {
    const int64_t* n = outlinks.find(key);
    return n ? *n : 0;
  };
  // The rows pointing at each address, the variants of one address summed
  // under its merge key, in a hash table: every page looks itself up.
  TextArena keys;
  TextTable<int64_t> inlinks(0, &keys);
  (void)seo::ForEachLinkTargetCount(ctx_, db_.get(), propertyID, [&](std::string_view target, int64_t n) {
    std::string key = urls::MergeKey(target);
    inlinks[key] += n;
  });
  const TrafficFigureTable figures(ctx_, *db_, propertyID);

  // Every page takes part in the ranking, so the best hubs of a large site
  // are found wherever they sort by update time; only the rows shown are
  // capped. Newest first, as ties keep that order. The addresses come from
  // the index that holds them with the row number, so the page rows are read
  // only for the rows shown.
  auto rows = TRY(db_->QueryContext(ctx_,
                                    "SELECT rowid, url FROM scrape_results WHERE property_id = ? "
                                    "ORDER BY updated_at DESC, url, rowid",
                                    {propertyID}));
  // A candidate holds figures only: its address and texts are read for the
  // rows shown, so ranking a large site copies no strings.
  struct HubCandidate {
    int64_t rowid = 0;
    int64_t inlinks = 0;
    PageTrafficFigures figures;
    int64_t score = 0;
  };
  std::vector<HubCandidate> ranked;
  while (TRY(rows.Next())) {
    std::string key = urls::MergeKey(rows.TextView(1));
    const int64_t* in = inlinks.find(key);
    if (!in || *in < 2) continue;
    PageTrafficFigures f;
    if (const PageTrafficFigures* got = figures.find(key)) f = *got;
    int64_t score = f.GscClicks + 10 * *in + f.GaSessions;
    if (score < 10) continue;
    ranked.push_back({.rowid = rows.Int64(0), .inlinks = *in, .figures = f, .score = score});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (limit < 1) limit = 50;
  if (ranked.size() > static_cast<size_t>(limit)) ranked.resize(limit);

  struct ShownPage {
    std::string url, title, id, key;
    const HubCandidate* candidate;
  };
  std::vector<ShownPage> shown;
  for (const auto& c : ranked) {
    auto page = TRY(db_->QueryContext(
        ctx_, "SELECT id, COALESCE(title, ''), url FROM scrape_results WHERE rowid = ?", {c.rowid}));
    // A page removed since the scan above is left out.
    if (!TRY(page.Next())) continue;
    shown.push_back({.url = page.Text(2),
                     .title = page.Text(1),
                     .id = page.Text(0),
                     .key = urls::MergeKey(page.TextView(2)),
                     .candidate = &c});
  }
  outlinkCounter.join();
  models::JSONList<models::HubPageRow> out;
  for (ShownPage& p : shown) {
    const HubCandidate& c = *p.candidate;
    out.items.push_back({.URL = std::move(p.url),
                         .Title = std::move(p.title),
                         .ResultID = std::move(p.id),
                         .Inlinks = c.inlinks,
                         .Outlinks = outlinkOf(p.key),
                         .GscClicks = c.figures.GscClicks,
                         .GaSessions = c.figures.GaSessions,
                         .HubScore = c.score});
  }
  return out;
}

base::Result<std::vector<models::LinkOpportunityRow>> AppService::GetLinkOpportunitiesForProperty(int64_t propertyID,
                                                                                                   int32_t limit) {
  logCall("GetLinkOpportunitiesForProperty", {{"property_id", propertyID}, {"limit", limit}});
  TRY(needDB());
  ensureAnalyticsCacheForProperty(propertyID, "", "");
  if (limit < 1) limit = 100;

  // The pages with the cached figures joined as the stored-result listing
  // joins them, reading only the columns the topics need.
  auto rows = TRY(db_->QueryContext(
      ctx_,
      "SELECT sr.id, sr.url, sr.title, sr.extracted_entities, ac_gsc.clicks, ac_ga.sessions\n"
      "FROM scrape_results sr\n"
      "LEFT JOIN analytics_page_cache ac_gsc ON sr.property_id = ac_gsc.property_id AND rtrim(sr.url, '/') = "
      "rtrim(ac_gsc.url, '/') AND ac_gsc.source = 'gsc'\n"
      "LEFT JOIN analytics_page_cache ac_ga ON sr.property_id = ac_ga.property_id AND rtrim(sr.url, '/') = "
      "rtrim(ac_ga.url, '/') AND ac_ga.source = 'ga4'\n"
      "WHERE sr.property_id = ?\n"
      "ORDER BY sr.updated_at DESC\n"
      "LIMIT ?",
      {propertyID, kLinkingPageLimit}));
  std::vector<std::unique_ptr<pageInfo>> pages;
  std::map<std::string, std::vector<const pageInfo*>> topics;
  while (TRY(rows.Next())) {
    std::string id, url;
    db::NullString title, entitiesJSON;
    db::NullInt64 clicks, sessions;
    TRY(rows.Scan(id, url, title, entitiesJSON, clicks, sessions));
    std::optional<models::ExtractedEntities> entities;
    std::string_view e = base::TrimSpace(entitiesJSON.String);
    if (entitiesJSON.Valid && !e.empty() && e != "null" && e != "{}" && e != "[]") {
      entities.emplace();
      (void)base::json::Unmarshal(e, *entities);
    }
    auto info = std::make_unique<pageInfo>(pageInfo{.url = std::move(url),
                                                    .resultID = std::move(id),
                                                    .title = title.String,
                                                    .clicks = clicks.Valid ? clicks.Int64 : 0,
                                                    .sessions = sessions.Valid ? sessions.Int64 : 0});
    for (const std::string& topic : collectTopics(entities, info->title)) {
      std::string key = base::ToLower(base::TrimSpace(topic));
      if (key.size() >= 3) topics[key].push_back(info.get());
    }
    pages.push_back(std::move(info));
  }
  (void)rows.Close();

  std::vector<models::LinkOpportunityRow> out;
  std::unordered_set<std::string> seenPairs;
  LinkedTargets linked(ctx_, db_.get(), propertyID);
  for (auto& [topic, list] : topics) {
    if (list.size() < 2) continue;
    std::stable_sort(list.begin(), list.end(), [](const pageInfo* a, const pageInfo* b) { return a->clicks > b->clicks; });
    const pageInfo* target = list.front();
    for (const pageInfo* p : list) {
      if (p->url == target->url) continue;
      if (linked.links(p->url, target->url)) continue;
      std::string pair = urls::MergeKey(p->url) + "->" + urls::MergeKey(target->url);
      if (!seenPairs.insert(std::move(pair)).second) continue;
      out.push_back({.SourceURL = p->url,
                     .TargetURL = target->url,
                     .SourceTitle = p->title,
                     .TargetTitle = target->title,
                     .SourceResultID = p->resultID,
                     .TargetResultID = target->resultID,
                     .SourceClicks = p->clicks,
                     .SourceSessions = p->sessions,
                     .Topic = topic,
                     .Reason = std::string(kOpportunityReason),
                     .TargetClicks = target->clicks,
                     .TargetSessions = target->sessions});
      if (out.size() >= static_cast<size_t>(limit)) return out;
    }
  }
  return out;
}

}  // namespace app
