// Crawl control: one crawl at a time holds the cancel function; a replaced or
// stopped crawl's task runs on until its crawler returns, then does its
// post-crawl work. Each page the crawler hands over is stored with its links.
#include <sys/statvfs.h>

#include <fmt/format.h>

#include "app/calllog.h"
#include "app/service.h"
#include "app/text_table.h"
#include "base/log.h"
#include "base/strings.h"
#include "relay/relay.h"
#include "results/results.h"
#include "scraper/builder.h"
#include "seo/links.h"
#include "settings/settings.h"
#include "urls/mask.h"
#include "urls/urls.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <optional>
#include <span>
#include <unordered_map>

namespace app {

namespace {

// A built page's row and link rows, worked out on the builder thread that
// made the record; the store copies in the page texts and writes them.
struct PreparedRow : scraper::PreparedPage {
  std::string address;                // the stored address
  db::UpsertScrapeResultParams row;   // without the page texts
  std::string siteURL;                // the property address the links were worked out against
  std::optional<std::vector<seo::InternalLink>> links;
};

// The stored address of a record: normalised, or as given when that gives "".
std::string storedAddress(const std::string& url) {
  std::string normalized = urls::NormalizeURL(url);
  return normalized.empty() ? url : normalized;
}

// The link rows of a page, or none to leave its earlier rows as they were (an
// empty HTML, page or site address).
std::optional<std::vector<seo::InternalLink>> linkRows(const models::Result& r, const std::string& address,
                                                       const std::vector<seo::PageAnchor>* anchors,
                                                       const std::string& siteURL) {
  if (r.HTML.empty() || address.empty() || siteURL.empty()) return std::nullopt;
  return anchors ? seo::InternalLinksFromAnchors(*anchors, address, siteURL)
                 : seo::ExtractInternalLinksWithAnchors(r.HTML, address, siteURL);
}

std::unique_ptr<scraper::PreparedPage> prepareRow(int64_t propertyID, const models::Result& r,
                                                  const std::vector<seo::PageAnchor>* anchors,
                                                  const std::string& siteURL) {
  auto p = std::make_unique<PreparedRow>();
  p->address = storedAddress(r.URL);
  p->row = results::ResultToUpsertParamsWithoutTexts(propertyID, r, p->address);
  p->siteURL = siteURL;
  p->links = linkRows(r, p->address, anchors, siteURL);
  return p;
}

}  // namespace

void AppService::bindCrawl(binding::Binder<AppService>& b) {
  b.Add("StartCrawl", &AppService::StartCrawl);
  b.Add("StopCrawl", &AppService::StopCrawl);
  b.Add("GetCrawlStatus", &AppService::GetCrawlStatus);
  b.Add("CrawlSitemapOnlyURLs", &AppService::CrawlSitemapOnlyURLs);
  b.Add("GetInlinkCountsForProperty", &AppService::GetInlinkCountsForProperty);
  b.Add("GetPagesLinkingToURL", &AppService::GetPagesLinkingToURL);
  b.Add("GetPageLinksOut", &AppService::GetPageLinksOut);
  b.Add("GetPageExternalLinks", &AppService::GetPageExternalLinks);
}

base::Status AppService::StartCrawl(int64_t propertyID, const std::string& startURL) {
  // An address typed with a password (a property made by an older build) is
  // logged without it.
  auto parsed = urls::Parse(startURL);
  logCall("StartCrawl", {{"property_id", propertyID}, {"domain_url", parsed ? parsed->Redacted() : startURL}});
  replaceCrawl(propertyID, startURL, CrawlKind{});
  return base::Ok();
}

void AppService::StopCrawl() {
  logCall("StopCrawl");
  stopPostCrawlWork();
  int64_t stopped = 0;
  {
    std::lock_guard lock(crawlMu_);
    if (!crawlCancel_) return;
    // A stop ends the entity backlog of the crawl it stops, and no other:
    // earlier crawls' pages (of this property or another) are still
    // extracted, and so are those of a crawl that has ended and is doing its
    // later work. The crawl's task drops its queued rows once its crawler
    // has returned and stores nothing more.
    if (crawlerReturnedGen_ != crawlGen_) entityQueue_.EndBatch(crawlGen_);
    crawlCancelled_.try_emplace(crawlGen_, CrawlEnd::Stopped);
    crawlCancel_();
    crawlCancel_ = nullptr;
    stopped = crawlPropertyID_;
  }
  // A stop ends a run of competitor crawls too.
  dropCompetitorQueue("crawl stopped before it started");
  emit(events::kCrawlStopped, scraper::WithPropertyID("{}", stopped));
}

// What a screen opened during a crawl, or one that missed events, reads to
// show the crawl it would otherwise not know runs.
CrawlStatus AppService::GetCrawlStatus() {
  std::lock_guard lock(crawlMu_);
  if (!crawlCancel_ || crawlerReturnedGen_ == crawlGen_) return {};
  return {.Running = true, .PropertyID = crawlPropertyID_, .URL = crawlStartURL_};
}

base::Status AppService::CrawlSitemapOnlyURLs(int64_t propertyID) {
  logCall("CrawlSitemapOnlyURLs", {{"property_id", propertyID}});
  TRY(needDB());
  if (propertyID == 0) return base::Fail("invalid property id");
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  std::string startURL(base::TrimSpace(prop.Url));
  if (startURL.empty()) return base::Fail("property URL is empty");
  // Property addresses are stored as typed, and schemes are case-insensitive:
  // "HTTP://..." is an http address, not a host named "HTTP".
  size_t schemeEnd = 0;
  if (startURL.size() >= 7 && base::AsciiEqualFold(std::string_view(startURL).substr(0, 7), "http://")) schemeEnd = 4;
  else if (startURL.size() >= 8 && base::AsciiEqualFold(std::string_view(startURL).substr(0, 8), "https://")) schemeEnd = 5;
  if (schemeEnd == 0) startURL = "https://" + startURL;
  else startURL.replace(0, schemeEnd, base::AsciiLower(std::string_view(startURL).substr(0, schemeEnd)));
  std::vector<std::string> seeds = TRY(GetSitemapOnlyURLsForProperty(propertyID, 0));
  if (seeds.empty()) return base::Ok();
  replaceCrawl(propertyID, startURL, CrawlKind{.seedURLs = std::move(seeds)});
  return base::Ok();
}

void AppService::replaceCrawl(int64_t propertyID, const std::string& startURL, CrawlKind kind) {
  std::lock_guard lock(crawlMu_);
  replaceCrawlLocked(propertyID, startURL, std::move(kind));
}

void AppService::replaceCrawlLocked(int64_t propertyID, const std::string& startURL, CrawlKind kind) {
  base::Context crawlCtx = base::Context::Background();
  uint64_t gen;
  if (crawlCancel_) {  // replaced: no crawl:stopped
    crawlCancelled_.try_emplace(crawlGen_, CrawlEnd::Replaced);
    crawlCancel_();
    if (crawlerReturnedGen_ != crawlGen_) entityQueue_.EndBatch(crawlGen_);
  }
  auto [c, cancel] = rootCtx_.WithCancel();
  crawlCtx = c;
  crawlCancel_ = cancel;
  gen = ++crawlGen_;
  crawlPropertyID_ = propertyID;
  crawlStartURL_ = urls::MaskPassword(startURL);
  ++crawlTasksByProperty_[propertyID];
  startBackgroundTask([this, propertyID, startURL, kind = std::move(kind), crawlCtx, gen] {
    crawlTask(crawlCtx, gen, propertyID, startURL, kind);
  });
}

void AppService::startBackgroundTask(std::function<void()> fn) {
  {
    std::lock_guard tasks(tasksMu_);
    ++runningTasks_;
  }
  std::thread([this, fn = std::move(fn)] {
    fn();
    std::lock_guard l(tasksMu_);
    if (--runningTasks_ == 0) tasksDone_.notify_all();
  }).detach();
}

void AppService::waitForBackgroundWork() {
  {
    std::unique_lock lock(tasksMu_);
    tasksDone_.wait(lock, [&] { return runningTasks_ == 0; });
  }
  entityQueue_.Drain();
}

void AppService::crawlTask(const base::Context& crawlCtx, uint64_t gen, int64_t propertyID,
                           const std::string& startURL, const CrawlKind& kind) {
  struct ClearOwnCancel {
    AppService* s;
    uint64_t gen;
    int64_t propertyID;
    ~ClearOwnCancel() {
      std::lock_guard lock(s->crawlMu_);
      // A newer crawl's cancel function stays stored.
      if (s->crawlGen_ == gen) s->crawlCancel_ = nullptr;
      s->crawlCancelled_.erase(gen);  // a cancel during the post-crawl work
      if (auto it = s->crawlTasksByProperty_.find(propertyID); it != s->crawlTasksByProperty_.end() && --it->second <= 0)
        s->crawlTasksByProperty_.erase(it);
      s->crawlTaskEnded_.notify_all();
    }
  } clear{this, gen, propertyID};

  // A crawl begins the property's extraction round anew: the outcomes of
  // its earlier rounds go; pages still queued stay queued.
  if (db_)
    (void)db_->ExecContext(rootCtx_, "DELETE FROM entity_backlog WHERE property_id = ? AND state <> 'queued'",
                           {propertyID});

  base::json::Value start = base::json::Value::MakeObject();
  start.set("url", urls::MaskPassword(startURL));
  if (!kind.seedURLs.empty()) start.set("scope", "sitemap-only");
  start.set("property_id", base::json::Value(propertyID));
  emit(events::kCrawlStart, base::json::Marshal(start));

  std::vector<scraper::CrawlOption> opts = propertyCrawlOptions(crawlCtx, propertyID);
  if (auto ex = settings::GetPropertyExtractors(rootCtx_, db_.get(), propertyID); ex && !ex->empty()) {
    std::vector<scraper::ExtractorConfig> list;
    for (const auto& e : *ex) list.push_back({.Name = e.Name, .Type = e.Type, .Selector = e.Selector});
    opts.push_back(scraper::WithExtractors(std::move(list)));
  }
  if (!kind.seedURLs.empty()) opts.push_back(scraper::WithSeedURLs(kind.seedURLs));

  opts.push_back(scraper::WithBatchCallback([this, gen](int64_t id, std::span<const scraper::StoredPage> pages) {
    return upsertScrapeResults(id, pages, gen);
  }));
  // The store reads the property's address again for each batch and works
  // the links out anew should it have changed since.
  std::string siteURL;
  if (queries_)
    if (auto prop = queries_->GetProperty(ctx_, propertyID)) siteURL = prop->Url;
  opts.push_back(scraper::WithPagePreparer(
      [siteURL](int64_t id, const models::Result& r, const std::vector<seo::PageAnchor>* anchors) {
        return prepareRow(id, r, anchors, siteURL);
      }));
  scraper::ResultCallback perPage = [this, gen](int64_t id, const models::Result& page) {
    return upsertScrapeResult(id, page, gen);
  };
  runCrawler(crawlCtx, propertyID, startURL, perPage, std::move(opts));
  // How the crawl ended is settled when the crawler returns: a cancel that
  // comes during the post-crawl work does not undo a finished crawl.
  CrawlEnd end = CrawlEnd::Finished;
  bool closing = false;
  {
    std::lock_guard lock(crawlMu_);
    crawlerReturnedGen_ = std::max(crawlerReturnedGen_, gen);
    if (auto it = crawlCancelled_.find(gen); it != crawlCancelled_.end()) {
      end = it->second;
      crawlCancelled_.erase(it);
    } else if (crawlCtx.Err()) {
      end = CrawlEnd::Stopped;  // the service is shutting down
      closing = true;
    }
  }
  // A stopped or replaced crawl's pages are no longer to extract (its store
  // has written its last rows now that its crawler returned); they stay
  // counted as never read, so the figures say why they have no entities.
  // Closing the program is no stop: what is queued waits for the next start.
  if (end != CrawlEnd::Finished && !closing && db_) {
    auto dropped = db_->ExecContext(rootCtx_,
                                    "UPDATE entity_backlog SET state = 'stopped' WHERE crawl_run = ? AND state = 'queued'",
                                    {static_cast<int64_t>(gen)});
    if (dropped && dropped->RowsAffected > 0) emitEntityProgress(propertyID);
  }
  onCrawlComplete(propertyID, startURL, end);
  advanceCompetitorQueue(gen);
}

void AppService::runCrawler(const base::Context& crawlCtx, int64_t propertyID, const std::string& startURL,
                            const scraper::ResultCallback& perPage, std::vector<scraper::CrawlOption> opts) {
  if (crawlRunner_) return crawlRunner_(crawlCtx, propertyID, startURL, perPage, std::move(opts));
  if (scraper_) (void)scraper_->Crawl(crawlCtx, propertyID, startURL, perPage, opts);
}

void AppService::stopCrawlWork() {
  dropCompetitorQueue("crawl stopped before it started");
  stopPostCrawlWork();
  {
    std::lock_guard lock(crawlMu_);
    if (crawlCancel_) crawlCancel_();
    crawlCancel_ = nullptr;
  }
  {
    std::unique_lock lock(tasksMu_);
    tasksDone_.wait(lock, [&] { return runningTasks_ == 0; });
  }
  entityQueue_.Stop();
}

std::optional<uint64_t> AppService::databaseFreeBytes() {
  FreeSpaceProbe probe;
  std::string file;
  {
    std::lock_guard lock(diskMu_);
    probe = freeSpace_;
    file = databaseFile_;
  }
  if (probe) return probe();
  if (!db_) return std::nullopt;
  if (file.empty()) {
    // Asked once: the store is the crawl's slowest stage, and needs no query
    // of its own on every batch.
    if (!db_->QueryRowContext(ctx_, "SELECT file FROM pragma_database_list WHERE name = 'main'", {}).Scan(file) ||
        file.empty())
      return std::nullopt;  // a database in memory
    std::lock_guard lock(diskMu_);
    databaseFile_ = file;
  }
  struct statvfs fs{};
  if (::statvfs(file.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// An endless site (a calendar, a generator's bug) would fill the disk: before
// the store eats into the reserve, the crawl stops as a StopCrawl would, with
// what it stored kept, and says why on the crawl bar and in the log. The
// reserve leaves room for the work after the crawl and for SQLite's own log.
bool AppService::stopCrawlIfDiskFull(int64_t propertyID, uint64_t gen) {
  if (gen == 0) return false;
  {
    // Once a second is often enough: a crawl writes some megabytes in that
    // time, far less than the reserve.
    std::lock_guard lock(diskMu_);
    if (diskStoppedGen_ == gen) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextDiskCheck_) return false;
    nextDiskCheck_ = now + std::chrono::seconds(1);
  }
  const std::optional<uint64_t> free = databaseFreeBytes();
  if (!free || *free >= kDiskReserve) return false;
  {
    std::lock_guard disk(diskMu_);
    if (diskStoppedGen_ == gen) return true;
    diskStoppedGen_ = gen;
  }
  {
    std::lock_guard lock(crawlMu_);
    if (crawlGen_ != gen || !crawlCancel_) return true;  // replaced or stopped already
    if (crawlerReturnedGen_ != crawlGen_) entityQueue_.EndBatch(crawlGen_);
    crawlCancelled_.try_emplace(crawlGen_, CrawlEnd::Stopped);
    crawlCancel_();
    crawlCancel_ = nullptr;
  }
  const std::string msg = fmt::format(
      "Crawl stopped: the disk that holds the database has {} MiB free, less than the {} MiB kept free. "
      "The pages crawled so far are kept.",
      *free >> 20, kDiskReserve >> 20);
  base::Logf("crawl of property {} stopped: {} MiB free on the database's disk, under the {} MiB reserve", propertyID,
             *free >> 20, kDiskReserve >> 20);
  base::json::Value data = base::json::Value::MakeObject();
  data.set("msg", msg);
  data.set("reason", "disk_full");
  emit(events::kCrawlStopped, scraper::WithPropertyID(base::json::Marshal(data), propertyID));
  return true;
}

base::Status AppService::upsertScrapeResult(int64_t propertyID, models::Result page, uint64_t crawlGen) {
  scraper::StoredPage one{.result = &page};
  return std::move(upsertScrapeResults(propertyID, std::span(&one, 1), crawlGen).front());
}

std::vector<base::Status> AppService::upsertScrapeResults(int64_t propertyID,
                                                          std::span<const scraper::StoredPage> pages,
                                                          uint64_t crawlGen) {
  std::vector<base::Status> out(pages.size(), base::Ok());
  if (!queries_ || !db_) return out;
  // The batch in hand still goes in: the reserve has room for it.
  (void)stopCrawlIfDiskFull(propertyID, crawlGen);
  // The stored address of each page; the last record of an address in the
  // batch is the one that stays.
  std::vector<PreparedRow*> prepared;
  std::vector<std::string> addrs;
  std::unordered_map<std::string_view, size_t> last;
  prepared.reserve(pages.size());
  addrs.reserve(pages.size());
  for (const auto& p : pages) {
    auto* prep = dynamic_cast<PreparedRow*>(p.prepared);
    // A record's own id as property must match the one it was prepared for.
    if (prep && prep->row.PropertyID != propertyID) prep = nullptr;
    prepared.push_back(prep);
    addrs.push_back(prep ? prep->address : storedAddress(p.result->URL));
  }
  for (size_t i = 0; i < pages.size(); ++i) last[addrs[i]] = i;

  // A header-time record is no page: a stop or a failed body would leave it
  // where the page's complete row was. It is written only for a page that
  // has no row yet; a stored page waits for the complete record of a later
  // fetch.
  std::vector<bool> keepStored(pages.size(), false);
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i].provisional || last[addrs[i]] != i) continue;
    bool stored = false;
    auto found = db_->QueryRowContext(ctx_, "SELECT EXISTS (SELECT 1 FROM scrape_results WHERE property_id = ? AND url = ?)",
                                      {propertyID, addrs[i]})
                     .Scan(stored);
    // Unknown (a failed read): the earlier row is kept all the same.
    keepStored[i] = !found || stored;
  }

  auto prop = queries_->GetProperty(ctx_, propertyID);
  std::vector<size_t> which;
  std::vector<db::UpsertScrapeResultParams> params;
  std::vector<std::optional<std::vector<seo::InternalLink>>> links;
  for (size_t i = 0; i < pages.size(); ++i) {
    const scraper::StoredPage& p = pages[i];
    if (p.provisional && last[addrs[i]] != i) continue;  // replaced before it was written
    if (keepStored[i]) continue;
    const models::Result& r = *p.result;
    PreparedRow* prep = prepared[i];
    which.push_back(i);
    // The prepared row and links are taken, not copied: each record has its
    // own, and nothing reads them after this call.
    if (prep) {
      params.push_back(std::move(prep->row));
      results::SetPageTexts(params.back(), r);
    } else {
      params.push_back(results::ResultToUpsertParams(propertyID, r, addrs[i]));
    }
    // The link rows, worked out before the transaction so it stays short. A
    // failed property read leaves the page's earlier rows as they were.
    std::optional<std::vector<seo::InternalLink>> l;
    if (prop)
      l = prep && prep->siteURL == prop->Url ? std::move(prep->links) : linkRows(r, addrs[i], p.anchors, prop->Url);
    links.push_back(std::move(l));
  }
  // The pages to extract entities from: those with extracted HTML (known
  // without copying it out), when there is an account token to ask the model
  // with. Their backlog rows go in with the page rows, so the store alone
  // says what is still to extract.
  std::vector<bool> extract(which.size(), false);
  std::optional<bool> haveToken;
  for (size_t k = 0; k < which.size() && crawlGen != 0; ++k) {
    const models::Result& r = *pages[which[k]].result;
    if (base::TrimSpace(r.ContentHTML).empty() && base::TrimSpace(r.ReadableHTML).empty()) continue;
    if (!haveToken) {
      auto token = relay::AccountToken(ctx_);
      haveToken = token && !token->empty();
    }
    extract[k] = *haveToken;
  }
  auto stored = results::UpsertBatchWithRetry(ctx_, *db_, *queries_, params, [&](std::span<const size_t> rows,
                                                                               db::Tx& tx) {
    auto run = [&](const char* sql) {
      auto st = tx.PrepareContext(ctx_, sql);
      return st && st->ExecContext(ctx_);
    };
    if (std::any_of(rows.begin(), rows.end(), [&](size_t k) { return extract[k]; })) {
      auto queue = tx.PrepareContext(ctx_,
                                     "INSERT INTO entity_backlog (page_id, property_id, crawl_run) VALUES (?, ?, ?) "
                                     "ON CONFLICT(page_id) DO UPDATE SET property_id = excluded.property_id, "
                                     "crawl_run = excluded.crawl_run, state = 'queued', attempts = 0, last_error = NULL");
      for (size_t k : rows)
        if (extract[k] && queue)
          (void)queue->ExecContext(ctx_, {params[k].ID, propertyID, static_cast<int64_t>(crawlGen)});
    }
    // A page's link rows come from the address its row is stored under.
    auto rebuild = [&](size_t k) {
      return static_cast<bool>(seo::ReplacePageLinks(ctx_, tx, propertyID, params[k].Url, *links[k]));
    };
    std::vector<size_t> rebuilt;
    for (size_t k : rows)
      if (links[k]) rebuilt.push_back(k);
    if (rebuilt.empty()) return;
    // The batch's link rows go under one savepoint: the full-text index
    // writes out the terms it holds at every savepoint, so a savepoint per
    // page would make it write (and later merge) a segment per page.
    bool whole = run("SAVEPOINT batch_links");
    if (whole && std::all_of(rebuilt.begin(), rebuilt.end(), rebuild)) {
      (void)run("RELEASE batch_links");
      return;
    }
    if (whole) (void)run("ROLLBACK TO batch_links");
    // A failed link rebuild keeps the page's old link rows and the row
    // itself: page by page again, each under a savepoint of its own.
    for (size_t k : rebuilt) {
      if (!run("SAVEPOINT page_links")) continue;
      if (!rebuild(k)) (void)run("ROLLBACK TO page_links");
      (void)run("RELEASE page_links");
    }
    if (whole) (void)run("RELEASE batch_links");
  });
  for (size_t k = 0; k < which.size(); ++k) {
    out[which[k]] = stored[k];
    if (!stored[k]) continue;
    // Only the id waits: the page is read back when its turn comes, so the
    // store never waits for the model.
    if (extract[k]) entityQueue_.Push(crawlGen, params[k].ID);
  }
  return out;
}

base::Result<base::json::RawMessage> AppService::GetInlinkCountsForProperty(int64_t propertyID) {
  // The rows pointing at each target summed under its merge key, the object
  // written straight from the sums: a record and a map node for each of a
  // large site's hundred thousand targets cost more than reading the rows.
  struct Sum {
    std::string_view key;
    int64_t rows = 0;
  };
  std::vector<Sum> sums;
  TextArena arena;
  TextTable<uint32_t> slotOf(0, &arena);
  std::string key;
  TRY(seo::ForEachLinkTargetCount(ctx_, db_.get(), propertyID, [&](std::string_view target, int64_t n) {
    urls::MergeKeyInto(target, key);
    auto [slot, fresh] = slotOf.tryEmplace(key);
    if (fresh) {
      *slot = static_cast<uint32_t>(sums.size());
      sums.push_back({.key = arena.keep(key)});
    }
    sums[*slot].rows += n;
  }));
  // The targets come in address order, which their keys mostly keep; the
  // object's members go in byte order of the keys, as a map's do.
  auto byKey = [](const Sum& a, const Sum& b) { return a.key < b.key; };
  if (!std::is_sorted(sums.begin(), sums.end(), byKey)) std::sort(sums.begin(), sums.end(), byKey);
  base::json::RawMessage out;
  out.text.reserve(sums.size() * 48 + 2);
  out.text.push_back('{');
  char digits[24];
  for (const Sum& s : sums) {
    if (out.text.size() > 1) out.text.push_back(',');
    base::json::AppendQuoted(out.text, s.key);
    out.text.push_back(':');
    out.text.append(digits, std::to_chars(digits, digits + sizeof digits, s.rows).ptr);
  }
  out.text.push_back('}');
  return out;
}

base::Result<std::vector<std::string>> AppService::GetPagesLinkingToURL(int64_t propertyID, const std::string& url) {
  return seo::PagesLinkingToURL(ctx_, db_.get(), propertyID, url);
}

namespace {

// Paged as the other lists are, and no page longer than a few hundred links:
// a page can link to a hundred thousand.
void boundLinksPage(int32_t& page, int32_t& limit) {
  if (page <= 0) page = 1;
  if (limit <= 0) limit = 50;
  limit = std::min(limit, AppService::kMaxPageLinksOut);
}

}  // namespace

base::Result<models::PageLinksOut> AppService::GetPageLinksOut(int64_t propertyID, const std::string& url, int32_t page,
                                                               int32_t limit) {
  boundLinksPage(page, limit);
  return seo::PageLinksFrom(ctx_, db_.get(), propertyID, url, page, limit);
}

base::Result<models::PageExternalLinks> AppService::GetPageExternalLinks(int64_t propertyID, const std::string& url,
                                                                         int32_t page, int32_t limit) {
  // The link store keeps internal links only, so these are read from the
  // stored HTML, with the scan the crawl uses for links (linear in the
  // markup, which the body cap bounds).
  boundLinksPage(page, limit);
  models::PageExternalLinks none{.Page = page, .Limit = limit};
  if (!db_) return none;
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  auto site = urls::ParseLenient(base::TrimSpace(prop.Url));
  if (!site) return none;
  auto rows = TRY(db_->QueryContext(ctx_, "SELECT html FROM scrape_results WHERE property_id = ? AND url = ? LIMIT 1",
                                    {propertyID, url}));
  if (!TRY(rows.Next())) return none;
  return scraper::ExternalLinksOf(rows.TextView(0), url, site->Hostname(), page, limit);
}

}  // namespace app
