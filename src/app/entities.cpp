// Entities of stored pages: extraction on demand and on the crawl road, the
// property's entity list and its topic coverage.
#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "ai/gemini.h"
#include "app/service.h"
#include "base/in_runs.h"
#include "base/log.h"
#include "base/strings.h"
#include "db/schema.h"
#include "entities/entities.h"
#include "relay/relay.h"

namespace app {

namespace {

constexpr int kTopicPageLimit = 100000;
constexpr size_t kMaxPageRefs = 20;

// The four lists of a page's entities with their type names, in this order.
template <class F>
void forEachEntityList(const models::ExtractedEntities& e, F&& f) {
  f("people", e.People);
  f("places", e.Places);
  f("organizations", e.Organizations);
  f("events", e.Events);
}

// Orders the whole entity list by the asked column: "name", "type", "count"
// or "pages", a leading "-" for descending; anything else keeps the list's
// own order, most mentions first. Ties go by name, then type, ascending, so
// that a page boundary falls in the same place on every call.
void sortEntities(std::vector<models::EntitySummary>& list, std::string_view sort) {
  const bool desc = sort.starts_with('-');
  if (desc) sort.remove_prefix(1);
  auto byName = [](const models::EntitySummary& a, const models::EntitySummary& b) {
    return std::tie(a.Name, a.Type) < std::tie(b.Name, b.Type);
  };
  // Each key is made once, not once per comparison.
  auto ordered = [&](auto key) {
    using Key = decltype(key(list.front()));
    std::vector<std::pair<Key, size_t>> keys;
    keys.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(key(list[i]), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return desc ? b.first < a.first : a.first < b.first;
      return byName(list[a.second], list[b.second]);
    });
    std::vector<models::EntitySummary> out;
    out.reserve(list.size());
    for (auto& k : keys) out.push_back(std::move(list[k.second]));
    list = std::move(out);
  };
  if (list.empty()) return;
  if (sort == "name")
    ordered([](const models::EntitySummary& e) { return base::ToLower(e.Name); });
  else if (sort == "type")
    ordered([](const models::EntitySummary& e) { return e.Type; });
  else if (sort == "count")
    ordered([](const models::EntitySummary& e) { return e.Count; });
  else if (sort == "pages")
    ordered([](const models::EntitySummary& e) { return e.PageCount; });
  else
    std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      if (a.Count != b.Count) return a.Count > b.Count;
      return byName(a, b);
    });
}

}  // namespace

void AppService::bindEntities(binding::Binder<AppService>& b) {
  b.Add("ExtractEntitiesForArticle", &AppService::ExtractEntitiesForArticle);
  b.Add("SaveExtractedEntities", &AppService::SaveExtractedEntities);
  b.Add("GetPropertyEntities", &AppService::GetPropertyEntities);
  b.Add("GetTopicCoverageForProperty", &AppService::GetTopicCoverageForProperty);
  b.Add("GetEntityExtractionStatus", &AppService::GetEntityExtractionStatus);
}

base::Result<models::ExtractedEntities> AppService::ExtractEntitiesForArticle(const std::string& resultID) {
  TRY(needDB());
  db::GetScrapeResultRow row = TRY(queries_->GetScrapeResult(ctx_, resultID));
  std::string joined = row.Title.String + "\n" + row.Description.String + "\n" + row.Text.String;
  std::string_view text = base::TrimSpace(joined);
  if (text.empty()) return base::Fail("no text content to extract from for article " + resultID);
  std::string token = TRY(relay::AccountToken(ctx_));
  return entities::Extract(ctx_, text, token);
}

base::Status AppService::SaveExtractedEntities(const std::string& resultID,
                                               const std::optional<models::ExtractedEntities>& found) {
  TRY(needDB());
  db::NullString stored;
  if (found) stored = db::NullString(base::json::Marshal(*found));
  return queries_->UpdateExtractedEntities(ctx_, {.ExtractedEntities = stored, .ID = resultID});
}

void AppService::extractEntitiesForPage(uint64_t run, const std::string& pageID) {
  if (!db_ || !queries_) return;
  const int64_t runID = static_cast<int64_t>(run);
  // The page's backlog row says whether it is still to extract for this run:
  // a stop, a later crawl that queued it again or the page's deletion takes
  // it out of this run's hands.
  auto stillQueued = [&](int64_t& propertyID) {
    return static_cast<bool>(
        db_->QueryRowContext(ctx_,
                             "SELECT property_id FROM entity_backlog WHERE page_id = ? AND crawl_run = ? AND "
                             "state = 'queued'",
                             {pageID, runID})
            .Scan(propertyID));
  };
  int64_t propertyID = 0;
  if (!stillQueued(propertyID)) return;
  auto settle = [&](std::string_view state, int attempts, const std::string& error) {
    (void)db_->ExecContext(ctx_,
                           "UPDATE entity_backlog SET state = ?, attempts = ?, last_error = ? WHERE page_id = ? AND "
                           "crawl_run = ?",
                           {std::string(state), int64_t{attempts},
                            error.empty() ? db::NullString() : db::NullString(error), pageID, runID});
    emitEntityProgress(propertyID);
  };
  // Nothing to ask about (the token went, the page went or holds no main
  // content now): the page leaves the backlog without a word.
  auto drop = [&] {
    (void)db_->ExecContext(ctx_, "DELETE FROM entity_backlog WHERE page_id = ? AND crawl_run = ?", {pageID, runID});
  };
  auto token = relay::AccountToken(ctx_);
  if (!token || token->empty()) return drop();
  db::NullString contentHTML, readableHTML;
  if (!db_->QueryRowContext(ctx_, "SELECT content_html, readable_html FROM scrape_results WHERE id = ?", {pageID})
           .Scan(contentHTML, readableHTML))
    return drop();
  models::Result stored;
  stored.ContentHTML = std::move(contentHTML.String);
  stored.ReadableHTML = std::move(readableHTML.String);
  std::string html = stored.BestExtractedHTML();
  if (html.empty()) return drop();
  // A call that fails for a passing reason (no connection, a time-out, 429,
  // 5xx) is tried again after a pause that doubles each time; a page that
  // keeps failing, or fails for any other reason, is marked failed. Closing
  // the program ends the call and leaves the page queued for the next start.
  constexpr int kAttempts = 5;
  base::Result<models::ExtractedEntities> found = base::Fail("not asked");
  int attempts = 0;
  for (;;) {
    ++attempts;
    found = entities::Extract(stopCtx_, html, *token);
    if (found || stopCtx_.Err()) break;
    if (!ai::IsPassingFailure(found.error()) || attempts == kAttempts) break;
    if (!stopCtx_.SleepFor(entityRetryPause_ * (1 << (attempts - 1)))) return;
    if (!stillQueued(propertyID)) return;
  }
  if (!found) {
    if (stopCtx_.Err()) return;
    base::Logf("extract entities for {}: {}", pageID, found.error().message());
    return settle("failed", attempts, found.error().message());
  }
  // A file kept busy past the busy time-out (by another program) is tried
  // again a few times before the save is given up and reported.
  base::Status st;
  for (int attempt = 0; attempt < 5; ++attempt) {
    st = SaveExtractedEntities(pageID, *found);
    if (st || !st.error().is(base::ErrorKind::Busy)) break;
    if (!ctx_.SleepFor(std::chrono::milliseconds(250) * (1 << attempt))) break;
  }
  if (!st) {
    base::Logf("save extracted entities for {}: {}", pageID, st.error().message());
    return settle("failed", attempts, st.error().message());
  }
  bool any = !found->People.empty() || !found->Places.empty() || !found->Organizations.empty() ||
             !found->Events.empty();
  settle(any ? "found" : "none", attempts, "");
}

void AppService::resumeEntityBacklog() {
  if (!db_) return;
  struct Queued {
    int64_t run;
    std::string pageID;
  };
  auto rows = db::QueryAll<Queued>(*db_, ctx_,
                                   "SELECT crawl_run, page_id FROM entity_backlog WHERE state = 'queued' ORDER BY rowid",
                                   {}, [](db::Rows& r) -> base::Result<Queued> {
                                     return Queued{r.Int64(0), r.Text(1)};
                                   });
  int64_t lastRun = 0;
  (void)db_->QueryRowContext(ctx_, "SELECT COALESCE(MAX(crawl_run), 0) FROM entity_backlog").Scan(lastRun);
  {
    // Later crawls number their runs after every run the store still names.
    std::lock_guard lock(crawlMu_);
    crawlGen_ = std::max<uint64_t>(crawlGen_, static_cast<uint64_t>(std::max<int64_t>(lastRun, 0)));
  }
  if (!rows) return;
  for (auto& q : *rows)
    if (q.run > 0) entityQueue_.Push(static_cast<uint64_t>(q.run), std::move(q.pageID));
}

base::Result<EntityExtractionStatus> AppService::GetEntityExtractionStatus(int64_t propertyID) {
  TRY(needDB());
  EntityExtractionStatus out{.PropertyID = propertyID};
  auto rows = TRY(db_->QueryContext(ctx_, "SELECT state, COUNT(*) FROM entity_backlog WHERE property_id = ? GROUP BY state",
                                    {propertyID}));
  while (TRY(rows.Next())) {
    std::string_view state = rows.TextView(0);
    int64_t n = rows.Int64(1);
    out.Total += n;
    if (state == "queued") out.Queued += n;
    else if (state == "found") out.Found += n;
    else if (state == "none") out.None += n;
    else if (state == "failed") out.Failed += n;
    else if (state == "stopped") out.Stopped += n;
  }
  // The queue is read in the order its pages were stored, crawl by crawl:
  // another property's pages of an earlier crawl go first.
  if (out.Queued > 0)
    TRY(db_->QueryRowContext(ctx_,
                             "SELECT COUNT(*) FROM entity_backlog WHERE state = 'queued' AND property_id <> ?1 AND "
                             "crawl_run < (SELECT MIN(crawl_run) FROM entity_backlog WHERE property_id = ?1 AND "
                             "state = 'queued')",
                             {propertyID})
            .Scan(out.Ahead));
  return out;
}

void AppService::emitEntityProgress(int64_t propertyID) {
  if (!emitter_) return;
  if (auto st = GetEntityExtractionStatus(propertyID)) emit(events::kEntitiesProgress, base::json::Marshal(*st));
}

namespace {

// The ids and titles of the entities' pages, read by row id. Until then a
// reference's ID holds the page's place in rows (its address is there
// already); a page gone since the entities were read is left out.
base::Status fillPageRefs(std::vector<models::EntitySummary>& entities, const std::vector<db::ScrapeResultEntitiesRow>& rows,
                          const db::Queries& q, const base::Context& ctx) {
  auto rowOf = [&](const models::EntityPageRef& ref) { return rows[std::stoull(ref.ID)].RowID; };
  std::vector<int64_t> wanted;
  std::unordered_set<int64_t> seen;
  for (const auto& e : entities)
    for (const auto& ref : e.PageRefs)
      if (const int64_t id = rowOf(ref); seen.insert(id).second) wanted.push_back(id);
  std::unordered_map<int64_t, db::PageHeadRow> heads;
  for (auto& h : TRY(q.ListPageHeadsByRowIDs(ctx, wanted))) heads.emplace(h.RowID, std::move(h));
  for (auto& e : entities)
    std::erase_if(e.PageRefs, [&](models::EntityPageRef& ref) {
      auto head = heads.find(rowOf(ref));
      if (head == heads.end()) return true;
      ref.ID = head->second.ID;
      ref.Title = head->second.Title.String;
      return false;
    });
  return base::Ok();
}

}  // namespace

base::Result<models::PaginatedEntities> AppService::GetPropertyEntities(int64_t propertyID, const std::string& search,
                                                                       const std::string& entityType, int32_t page,
                                                                       int32_t limit, const std::string& sort) {
  if (!queries_ || !db_) return base::Fail("app not initialised");
  models::PaginatedEntities out{.Page = page, .Limit = limit};
  if (propertyID == 0) return out;
  auto rows = queries_->ListScrapeResultsWithEntitiesByProperty(ctx_, propertyID);
  if (!rows) return std::unexpected(rows.error());
  // Each page's entities are a parse of their own, made in runs side by side.
  std::vector<std::optional<models::ExtractedEntities>> parsed(rows->size());
  constexpr size_t kPagesARun = 2048;
  base::InRuns(rows->size(), kPagesARun, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const auto& r = (*rows)[i];
      if (!r.ExtractedEntities.Valid || r.ExtractedEntities.String.empty()) continue;
      models::ExtractedEntities found;
      if (base::json::Unmarshal(r.ExtractedEntities.String, found)) parsed[i] = std::move(found);
    }
  });

  struct entityBucket {
    std::string displayName, entityType;
    int64_t count = 0;
    std::vector<size_t> pageRefs;  // the first pages naming it, as places in rows
    int64_t pageCount = 0;
    size_t lastPage = SIZE_MAX;  // the page that counted last, so a page counts once
  };
  std::unordered_map<std::string, entityBucket> buckets;
  for (size_t at = 0; at < rows->size(); ++at) {
    if (!parsed[at]) continue;
    forEachEntityList(*parsed[at], [&](const char* type, const std::vector<std::string>& names) {
      for (const std::string& raw : names) {
        std::string_view name = base::TrimSpace(raw);
        if (name.empty()) continue;
        auto [it, fresh] = buckets.try_emplace(base::ToLower(name) + "|" + type);
        entityBucket& b = it->second;
        if (fresh) b.displayName = std::string(name), b.entityType = type;
        ++b.count;
        if (b.lastPage != at) b.lastPage = at, ++b.pageCount;
        if (b.pageRefs.size() < kMaxPageRefs) b.pageRefs.push_back(at);
      }
    });
  }

  const std::string wantSearch = base::ToLower(base::TrimSpace(search));
  const std::string wantType = base::ToLower(base::TrimSpace(entityType));
  std::vector<models::EntitySummary> kept;
  for (auto& [key, b] : buckets) {
    if (!wantType.empty() && b.entityType != wantType) continue;
    if (!wantSearch.empty() && !base::Contains(base::ToLower(b.displayName), wantSearch)) continue;
    // The pages are named by their place in rows until the window is known:
    // only the shown entities' pages have their ids and titles read.
    std::vector<models::EntityPageRef> refs;
    refs.reserve(b.pageRefs.size());
    for (size_t at : b.pageRefs) refs.push_back({.ID = std::to_string(at), .URL = (*rows)[at].Url});
    kept.push_back({std::move(b.displayName), std::move(b.entityType), b.count, std::move(refs), b.pageCount});
  }
  sortEntities(kept, sort);

  if (limit < 1) limit = 50;
  if (page < 1) page = 1;
  const int64_t offset = (static_cast<int64_t>(page) - 1) * limit;
  out.Total = static_cast<int64_t>(kept.size());
  out.Page = page;
  out.Limit = limit;
  if (offset < out.Total) {
    auto first = kept.begin() + offset;
    auto last = kept.begin() + std::min<int64_t>(out.Total, offset + limit);
    out.Entities.assign(std::make_move_iterator(first), std::make_move_iterator(last));
    TRY(fillPageRefs(out.Entities, *rows, *queries_, ctx_));
  }
  return out;
}

base::Result<models::JSONList<models::TopicCoverageRow>> AppService::GetTopicCoverageForProperty(int64_t propertyID) {
  TRY(needDB());
  refreshAnalyticsCacheForTopics(propertyID);
  const std::vector<topicPage> pages = TRY(topicPagesOfProperty(propertyID));

  struct agg {
    std::string displayTopic;
    std::vector<const std::string*> pages;  // in the pages' order; sorted and made unique at the end
    int64_t totalClicks = 0, totalImpressions = 0, totalSessions = 0;
  };
  std::unordered_map<std::string, agg> topics;
  for (const topicPage& p : pages) {
    if (!p.ExtractedEntities) continue;
    std::vector<const std::string*> names;
    forEachEntityList(*p.ExtractedEntities, [&](const char*, const std::vector<std::string>& list) {
      for (const auto& n : list) names.push_back(&n);
    });
    if (names.empty()) continue;
    if (p.GscClicks == 0 && p.GscImpressions == 0 && p.GaSessions == 0) continue;
    if (p.URL.empty()) continue;
    // A page brings its traffic to a topic once, however often it names it.
    std::unordered_set<std::string> named;
    for (const std::string* raw : names) {
      std::string_view name = base::TrimSpace(*raw);
      if (name.empty()) continue;
      std::string key = base::ToLower(name);
      if (!named.insert(key).second) continue;
      auto [it, fresh] = topics.try_emplace(std::move(key));
      agg& a = it->second;
      if (fresh) a.displayTopic = std::string(name);
      a.totalClicks += p.GscClicks;
      a.totalImpressions += p.GscImpressions;
      a.totalSessions += p.GaSessions;
      a.pages.push_back(&p.URL);
    }
  }

  models::JSONList<models::TopicCoverageRow> coverage;
  std::vector<models::TopicCoverageRow>& out = coverage.items;
  out.reserve(topics.size());
  for (auto& [key, a] : topics) {
    if (a.pages.empty()) continue;
    // A topic's addresses in order, each once (two rows of one page, as the
    // figures' join can give, name it once).
    std::sort(a.pages.begin(), a.pages.end(), [](const std::string* x, const std::string* y) { return *x < *y; });
    a.pages.erase(std::unique(a.pages.begin(), a.pages.end(),
                              [](const std::string* x, const std::string* y) { return *x == *y; }),
                  a.pages.end());
    std::vector<std::string> urls;
    urls.reserve(a.pages.size());
    for (const std::string* u : a.pages) urls.push_back(*u);
    out.push_back({std::move(a.displayTopic), std::move(urls), a.totalClicks, a.totalImpressions, a.totalSessions});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.TotalClicks != b.TotalClicks) return a.TotalClicks > b.TotalClicks;
    if (a.TotalSessions != b.TotalSessions) return a.TotalSessions > b.TotalSessions;
    if (a.TotalImpressions != b.TotalImpressions) return a.TotalImpressions > b.TotalImpressions;
    return a.Topic < b.Topic;
  });
  return coverage;
}

// The newest kTopicPageLimit pages of the property (newest first, ties by
// address) that hold an entity list, with their cached figures. Only the
// entity column and the figures are read, from the index of the pages with
// entities: the rest of a page row holds its bodies, and most pages of a
// property have no entities at all.
base::Result<std::vector<AppService::topicPage>> AppService::topicPagesOfProperty(int64_t propertyID) const {
  // The oldest page still among the newest kTopicPageLimit; none when the
  // property has no more pages than that. Only its row number leaves SQLite:
  // its time read back through the row scanner is RFC 3339 text, which never
  // compares equal to (or in order with) the stored text.
  int64_t cutRow = 0;
  bool capped = false;
  {
    auto cut = TRY(db_->QueryContext(ctx_,
                                     "SELECT rowid FROM scrape_results WHERE property_id = ? "
                                     "ORDER BY updated_at DESC, url LIMIT 1 OFFSET ?",
                                     {propertyID, int64_t(kTopicPageLimit - 1)}));
    if (TRY(cut.Next())) {
      TRY(cut.Scan(cutRow));
      capped = true;
    }
  }
  std::string sql =
      "SELECT sr.url, sr.extracted_entities, ac_gsc.clicks, ac_gsc.impressions, ac_ga.sessions\n"
      "FROM scrape_results sr\n"
      "LEFT JOIN analytics_page_cache ac_gsc ON sr.property_id = ac_gsc.property_id "
      "AND rtrim(sr.url, '/') = rtrim(ac_gsc.url, '/') AND ac_gsc.source = 'gsc'\n"
      "LEFT JOIN analytics_page_cache ac_ga ON sr.property_id = ac_ga.property_id "
      "AND rtrim(sr.url, '/') = rtrim(ac_ga.url, '/') AND ac_ga.source = 'ga4'\n"
      "WHERE sr.property_id = ? AND " DB_SR_HAS_ENTITIES("sr.extracted_entities");
  std::vector<db::Arg> args{propertyID};
  if (capped) {
    sql +=
        " AND (sr.updated_at > (SELECT updated_at FROM scrape_results WHERE rowid = ?2)"
        " OR (sr.updated_at = (SELECT updated_at FROM scrape_results WHERE rowid = ?2)"
        " AND sr.url <= (SELECT url FROM scrape_results WHERE rowid = ?2)))";
    args.push_back(cutRow);
  }
  sql += "\nORDER BY sr.updated_at DESC, sr.url";
  auto rows = TRY(db_->QueryContext(ctx_, sql, db::Args(args)));
  std::vector<topicPage> out;
  std::vector<db::NullString> entities;
  while (TRY(rows.Next())) {
    topicPage& p = out.emplace_back();
    db::NullInt64 clicks, impressions, sessions;
    TRY(rows.Scan(p.URL, entities.emplace_back(), clicks, impressions, sessions));
    p.GscClicks = clicks.Int64;
    p.GscImpressions = impressions.Int64;
    p.GaSessions = sessions.Int64;
  }
  // Each page's entities are a parse of their own, made in runs side by side.
  constexpr size_t kPagesARun = 2048;
  base::InRuns(out.size(), kPagesARun, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out[i].ExtractedEntities = results::parseExtractedEntities(entities[i]);
  });
  return out;
}

// The view's traffic is the cached Search Console and Analytics page figures
// of the last 28 days, refreshed first as the other traffic views do.
// Nothing here can fail the view.
void AppService::refreshAnalyticsCacheForTopics(int64_t propertyID) {
  ensureAnalyticsCacheForProperty(propertyID, "", "");
}

}  // namespace app
