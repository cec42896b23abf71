// Sitemap discovery and coverage: a property's XML sitemaps are found from its
// robots.txt and the two well-known addresses, fetched breadth first through
// indexes, stored, and compared with the crawl by merge key.
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "app/calllog.h"
#include "app/service.h"
#include "app/sitefiles.h"
#include "app/text_table.h"
#include "base/in_runs.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "db/side_by_side.h"
#include "net/decode.h"
#include "net/http.h"
#include "settings/settings.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace app {

namespace {

constexpr std::string_view kSitemapAgent = "Quorvatel/1.0";
// The sitemaps protocol allows up to 50 MB uncompressed per file.
constexpr size_t kSitemapCap = 50 * 1024 * 1024;
// Bounds of one refresh. The protocol's own limits are 50,000 sitemaps per
// index and no index inside an index; real sites nest a little deeper and
// list far fewer, while these keep a hostile tree from growing the walk.
constexpr size_t kMaxSitemapFiles = 1000;
constexpr int kMaxSitemapDepth = 3;                  // levels of indexes below a seed
constexpr size_t kMaxSitemapBytes = size_t(128) << 20;  // read, after decompression
// Files fetched side by side: a slow file holds up only its own slot.
constexpr size_t kSitemapsAtOnce = 4;
using Clock = std::chrono::steady_clock;

// Reads up to cap bytes of a body, each chunk drawn from what a walk may
// still read in all (shared by the fetches side by side); cut is set when
// the body had more than cap, or the walk's bytes ran out first.
base::Result<std::string> readDrawing(http::Body& body, size_t cap, std::atomic<size_t>& left, bool& cut) {
  std::string out;
  char buf[65536];
  for (;;) {
    // One byte past the cap tells a file that was cut from one that ends there.
    size_t want = std::min(sizeof buf, cap + 1 - out.size());
    size_t have = left.load();
    size_t granted = 0;
    while (have > 0) {
      granted = std::min(have, want);
      if (left.compare_exchange_weak(have, have - granted)) break;
      granted = 0;
    }
    if (granted == 0) {
      // Nothing left to draw: cut, unless the body has ended right here.
      char probe;
      auto n = body.Read(&probe, 1);
      cut = n && *n > 0;
      return out;
    }
    auto n = body.Read(buf, granted);
    if (!n) {
      left += granted;
      return std::unexpected(n.error());
    }
    left += granted - *n;
    if (*n == 0) return out;
    out.append(buf, *n);
    if (out.size() > cap) {
      left += out.size() - cap;
      out.resize(cap);
      cut = true;
      return out;
    }
  }
}

// The merge keys of addresses, in their order (an empty one where an
// address has none), each a parse of its own made in runs side by side.
std::vector<std::string> mergeKeysOf(const std::vector<std::string>& addresses) {
  std::vector<std::string> keys(addresses.size());
  constexpr size_t kAddressesARun = 8192;
  base::InRuns(keys.size(), kAddressesARun, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) urls::MergeKeyInto(addresses[i], keys[i]);
  });
  return keys;
}

// The merge keys of a property's listed addresses, in the list's order.
base::Result<std::vector<std::string>> listedKeys(const db::Queries& q, const base::Context& ctx,
                                                  int64_t propertyID) {
  return mergeKeysOf(TRY(q.ListDistinctSitemapURLsByProperty(ctx, propertyID)));
}

// The merge keys of a property's listed addresses, each once, kept in
// arena: the standard set's node for every key cost the coverage views
// more than reading the addresses.
base::Result<TextTable<char>> sitemapKeyTable(const db::Queries& q, const base::Context& ctx, int64_t propertyID,
                                              TextArena& arena) {
  const std::vector<std::string> listed = TRY(listedKeys(q, ctx, propertyID));
  TextTable<char> keys(listed.size(), &arena);
  for (const std::string& k : listed)
    if (!k.empty()) keys.tryEmplace(k);
  return keys;
}

// The merge keys of the property's crawled addresses (an empty one left
// out), read in place from the page addresses' index, each key made in one
// buffer. A large property is read in ranges of addresses side by side, each
// range's keys kept in a part of its own.
struct CrawledKeys {
  TextArena texts;
  std::vector<std::string_view> keys;
};
base::Result<std::vector<CrawledKeys>> crawledKeyParts(const db::Queries& q, const base::Context& ctx,
                                                       int64_t propertyID) {
  constexpr int64_t kRangePages = 10000;
  constexpr size_t kMaxRanges = 4;
  const std::vector<db::AddressRange> ranges = TRY(db::PropertyRanges(ctx, q.db, propertyID, kRangePages, kMaxRanges));
  std::vector<CrawledKeys> parts(ranges.size());
  TRY(db::ReadRangesSideBySide(ranges, [&](size_t i, const db::AddressRange& range) -> base::Status {
    std::vector<db::Arg> args;
    const std::string sql = db::WithAddressRange("SELECT url FROM scrape_results WHERE property_id = ?", "url", range,
                                                 propertyID, args);
    auto rows = TRY(q.db->QueryContext(ctx, sql + " ORDER BY url", args));
    CrawledKeys& part = parts[i];
    std::string key;
    while (TRY(rows.Next())) {
      urls::MergeKeyInto(rows.TextView(0), key);
      if (!key.empty()) part.keys.push_back(part.texts.keep(key));
    }
    return base::Ok();
  }));
  return parts;
}

// The crawled keys, each once, tabled once their number is known: a table
// grown from empty would be rebuilt a dozen times on the way to a hundred
// thousand.
base::Result<TextTable<char>> crawledKeyTable(const db::Queries& q, const base::Context& ctx, int64_t propertyID,
                                              TextArena& arena) {
  const std::vector<CrawledKeys> parts = TRY(crawledKeyParts(q, ctx, propertyID));
  size_t total = 0;
  for (const CrawledKeys& part : parts) total += part.keys.size();
  TextTable<char> keys(total, &arena);
  for (const CrawledKeys& part : parts)
    for (std::string_view k : part.keys) keys.tryEmplace(k);
  return keys;
}

// The three coverage counts of the listed and the crawled keys (empty ones
// are no key). The keys are split by their hash into shares tabled side by
// side: a key falls in one share on both sides, and each share's tables are
// a fraction of the whole, small enough to stay near the processor.
std::map<std::string, int64_t> coverageCounts(const std::vector<std::string>& listed,
                                              const std::vector<CrawledKeys>& crawled) {
  constexpr size_t kShares = 16;
  auto shareOf = [](std::string_view k) { return static_cast<size_t>(base::textTableHash(k) >> 60); };
  // Each side's keys by share, the shares worked out side by side.
  std::vector<std::string_view> all;
  all.reserve(listed.size());
  for (const std::string& k : listed) all.emplace_back(k);
  const size_t listedCount = all.size();
  for (const CrawledKeys& part : crawled) all.insert(all.end(), part.keys.begin(), part.keys.end());
  std::vector<uint8_t> share(all.size());
  constexpr size_t kKeysARun = 16384;
  base::InRuns(all.size(), kKeysARun, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) share[i] = static_cast<uint8_t>(shareOf(all[i]));
  });
  std::vector<std::array<int64_t, 3>> counts(kShares, {0, 0, 0});  // covered, crawl-only, listed
  base::InRuns(kShares, 1, [&](size_t from, size_t to) {
    for (size_t s = from; s < to; ++s) {
      TextTable<char> listedHere(listedCount / kShares + 16), crawledHere(all.size() / kShares + 16);
      for (size_t i = 0; i < listedCount; ++i)
        if (share[i] == s && !all[i].empty() && listedHere.tryEmplace(all[i]).second) ++counts[s][2];
      for (size_t i = listedCount; i < all.size(); ++i)
        if (share[i] == s && crawledHere.tryEmplace(all[i]).second) ++counts[s][listedHere.contains(all[i]) ? 0 : 1];
    }
  });
  int64_t covered = 0, crawlOnly = 0, listedKeys = 0;
  for (const auto& [c, o, l] : counts) {
    covered += c;
    crawlOnly += o;
    listedKeys += l;
  }
  return {{"covered", covered}, {"crawl_only", crawlOnly}, {"sitemap_only", listedKeys - covered}};
}

// A body still in gzip form (a .xml.gz file served as it is), opened up to cap
// bytes; cut is set when more was there.
std::string gunzipIfCompressed(std::string body, size_t cap, bool& cut) {
  if (body.size() < 2 || static_cast<unsigned char>(body[0]) != 0x1f || static_cast<unsigned char>(body[1]) != 0x8b)
    return body;
  auto gz = http::NewGzipBody(std::make_unique<http::StringBody>(body));
  if (!gz) return body;
  auto plain = http::ReadAll(**gz, cap + 1);
  if (!plain) return body;
  if (plain->size() > cap) {
    plain->resize(cap);
    cut = true;
  }
  return std::move(*plain);
}

// What a sitemap cut at a read cap says, beside the entries read before the
// cut: a user must not take the count for the whole file.
std::string cutSitemapError(size_t cap, const ParsedSitemap& parsed) {
  const size_t n = parsed.Type == "index" ? parsed.Children.size() : parsed.Entries.size();
  const std::string what = parsed.Type == "index" ? (n == 1 ? "child sitemap" : "child sitemaps")
                                                  : (n == 1 ? "address" : "addresses");
  return fmt::format("sitemap cut at {:.1f} MiB read: only the {} {} before the cut are kept",
                     static_cast<double>(cap) / double(1 << 20), n, what);
}

// The form in which the walk compares sitemap addresses, so that one file is
// fetched once however its address is spelt (an index that names itself with
// another port spelling, dot segments or a numeric form of its IP address is
// not fetched again).
std::string sitemapKey(std::string_view address) { return urls::ResourceKey(address); }

// Deletes the property's sitemaps, with their entries, but for those whose
// ids are in keep.
base::Status forgetOtherSitemaps(db::Pool& pool, const base::Context& ctx, int64_t propertyID,
                                 const std::vector<int64_t>& keep) {
  const std::set<int64_t> kept(keep.begin(), keep.end());
  return db::InTx(pool, ctx, [&](db::Tx& tx) -> base::Status {
    auto ids = TRY(db::QueryAll<int64_t>(tx, ctx, "SELECT id FROM sitemaps WHERE property_id = ?", {propertyID},
                                         [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); }));
    for (int64_t id : ids) {
      if (kept.contains(id)) continue;
      TRY(tx.ExecContext(ctx, "DELETE FROM sitemap_urls WHERE sitemap_id = ?", {id}));
      TRY(tx.ExecContext(ctx, "DELETE FROM sitemaps WHERE id = ?", {id}));
    }
    return {};
  });
}

}  // namespace

std::vector<SitemapSeed> sitemapDiscoverySeeds(std::string_view scheme, std::string_view host,
                                               std::string_view robotsText) {
  std::vector<SitemapSeed> seeds;
  std::set<std::string, std::less<>> taken;
  auto add = [&](std::string url, std::string_view source) {
    if (url.empty() || taken.contains(url)) return;
    taken.insert(url);
    seeds.push_back({std::move(url), std::string(source)});
  };
  size_t start = 0;
  while (start <= robotsText.size()) {
    size_t end = robotsText.find('\n', start);
    if (end == std::string_view::npos) end = robotsText.size();
    std::string_view line = base::TrimSpace(robotsText.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.size() >= 8 && base::AsciiEqualFold(line.substr(0, 8), "sitemap:"))
      add(std::string(base::TrimSpace(line.substr(8))), "robots");
  }
  std::string root = std::string(scheme.empty() ? "https" : scheme) + "://" + std::string(host);
  add(root + "/sitemap.xml", "default");
  add(root + "/sitemap_index.xml", "default");
  return seeds;
}

void AppService::bindSitemaps(binding::Binder<AppService>& b) {
  b.Add("RefreshPropertySitemaps", &AppService::RefreshPropertySitemaps);
  b.Add("GetPropertySitemaps", &AppService::GetPropertySitemaps);
  b.Add("GetSitemapURLs", &AppService::GetSitemapURLs);
  b.Add("GetSitemapCoverageForProperty", &AppService::GetSitemapCoverageForProperty);
  b.Add("GetSitemapOnlyURLsForProperty", &AppService::GetSitemapOnlyURLsForProperty);
  b.Add("GetCrawlOnlyURLsForProperty", &AppService::GetCrawlOnlyURLsForProperty);
}

base::Status AppService::RefreshPropertySitemaps(int64_t propertyID) {
  logCall("RefreshPropertySitemaps", {{"property_id", propertyID}});
  base::Status st;
  runStoppable(propertyID, [&](const base::Context& ctx) { st = refreshSitemaps(ctx, propertyID); });
  return st;
}

base::Status AppService::refreshSitemaps(const base::Context& parent, int64_t propertyID,
                                        std::optional<std::chrono::steady_clock::time_point> fetchUntil) {
  TRY(needDB());
  SiteRoot root = TRY(propertySiteRoot(ctx_, *queries_, propertyID));

  // One walk per property at a time: a refresh asked for while one runs
  // (each replaced crawl asks for one) waits for it instead of walking again.
  {
    std::unique_lock lock(sitemapMu_);
    if (sitemapWalks_.contains(propertyID)) {
      lock.unlock();
      // Registered unlocked: it runs at once when the context is done already.
      uint64_t wake = parent.OnDone([this] {
        std::lock_guard l(sitemapMu_);
        sitemapDone_.notify_all();
      });
      lock.lock();
      sitemapDone_.wait(lock, [&] { return !sitemapWalks_.contains(propertyID) || parent.Done(); });
      lock.unlock();
      parent.RemoveOnDone(wake);
      return base::Ok();
    }
    sitemapWalks_.insert(propertyID);
  }
  struct EndWalk {
    AppService* s;
    int64_t id;
    ~EndWalk() {
      std::lock_guard l(s->sitemapMu_);
      s->sitemapWalks_.erase(id);
      s->sitemapDone_.notify_all();
    }
  } endWalk{this, propertyID};

  std::string robotsText;
  if (auto stored = settings::GetPropertyRobotsFromStore(ctx_, db_.get(), propertyID)) robotsText = stored->Content;

  // A hostile site can answer with an endless tree of indexes, with small
  // compressed files that each open into the largest allowed body, or with
  // files sent a byte at a time: the walk is bounded in files, depth and
  // bytes, and its fetches run a few at a time, all within one fetch limit of
  // waiting on the site (the time spent storing what came is not counted).
  const std::chrono::milliseconds limit = siteFileLimit_.load();
  const auto budget = fetchUntil ? *fetchUntil - Clock::now() : Clock::duration(limit);
  Clock::duration waited{0};
  const base::SysTime fetchedAt = std::chrono::floor<std::chrono::seconds>(base::Now());
  http::Client client;
  client.timeout = limit;
  struct Queued {
    SitemapSeed seed;
    int depth = 0;
  };
  std::deque<Queued> queue;
  for (auto& s : sitemapDiscoverySeeds(root.scheme, root.host, robotsText)) queue.push_back({std::move(s), 0});
  std::unordered_set<std::string> taken;  // by sitemapKey
  std::vector<int64_t> stored;            // the sitemaps this walk wrote
  auto forget = [&](const std::string& url) { (void)queries_->DeleteSitemapByPropertyURL(ctx_, propertyID, url); };
  size_t fetched = 0, bytes = 0;
  // What the walk may still read, drawn on by the fetches side by side.
  std::atomic<size_t> bytesLeft{kMaxSitemapBytes};
  std::string stopped;
  bool outOfTime = false, end = false;

  while (!queue.empty() && !end) {
    // The next files of the queue, in its order.
    std::vector<Queued> round;
    while (!queue.empty() && round.size() < kSitemapsAtOnce) {
      Queued item = std::move(queue.front());
      queue.pop_front();
      if (item.seed.URL.empty()) continue;
      std::string key = sitemapKey(item.seed.URL);
      if (taken.contains(key)) continue;
      if (fetched >= kMaxSitemapFiles || bytesLeft.load() == 0) {
        stopped = fetched >= kMaxSitemapFiles ? fmt::format("after {} sitemaps", kMaxSitemapFiles)
                                              : fmt::format("after {} MiB", kMaxSitemapBytes >> 20);
        end = true;
        break;
      }
      taken.insert(std::move(key));
      ++fetched;
      round.push_back(std::move(item));
    }
    if (round.empty() || parent.Done()) break;
    const Clock::duration left = budget - waited;
    if (left <= Clock::duration::zero()) {
      outOfTime = true;
      break;
    }
    auto [ctx, cancel] = parent.WithTimeout(left);
    struct Fetched {
      bool sent = false;  // an answer came
      int status = 0;
      bool read = false;  // its body was read
      bool cut = false;
      std::string body;
    };
    std::vector<Fetched> got(round.size());
    const auto started = Clock::now();
    {
      std::vector<std::jthread> fetches;
      for (size_t i = 0; i < round.size(); ++i)
        fetches.emplace_back([&, i] {
          http::Request req;
          req.url = round[i].seed.URL;
          req.ctx = ctx;
          req.headers.Set("User-Agent", kSitemapAgent);
          auto resp = client.Do(std::move(req));
          if (!resp) return;
          got[i].sent = true;
          got[i].status = resp->status;
          if (resp->status < 200 || resp->status > 299) {
            (void)resp->body->Close();
            return;
          }
          auto body = readDrawing(*resp->body, kSitemapCap, bytesLeft, got[i].cut);
          (void)resp->body->Close();
          if (!body) return;
          got[i].body = std::move(*body);
          got[i].read = true;
        });
    }
    waited += Clock::now() - started;
    const bool cutShort = ctx.Done();  // the walk's time ran out, or a stop
    cancel();

    for (size_t i = 0; i < round.size(); ++i) {
      Queued& item = round[i];
      SitemapSeed& seed = item.seed;
      Fetched& f = got[i];
      // A walk that was stopped leaves what it has not read as it was.
      if (!f.read && cutShort && !(f.sent && (f.status < 200 || f.status > 299))) {
        if (!parent.Done()) outOfTime = true;
        continue;
      }
      if (!f.read) {
        forget(seed.URL);
        continue;
      }
      bool cut = f.cut;
      // A file still in gzip form opens within what the walk may still read.
      const size_t raw = f.body.size();
      std::string text = gunzipIfCompressed(std::move(f.body), std::min(kSitemapCap, raw + bytesLeft.load()), cut);
      if (text.size() > raw) {
        const size_t more = text.size() - raw;
        size_t have = bytesLeft.load();
        while (!bytesLeft.compare_exchange_weak(have, have - std::min(have, more))) {
        }
      }
      bytes += text.size();
      ParsedSitemap parsed = parseSitemapXML(text, cut);
      std::string error = cut ? cutSitemapError(text.size(), parsed) : std::string();
      auto id = queries_->UpsertSitemap(ctx_, db::SitemapRow{.PropertyID = propertyID,
                                                            .URL = seed.URL,
                                                            .Type = parsed.Type,
                                                            .Source = seed.Source,
                                                            .StatusCode = f.status,
                                                            .LastFetchedAt = fetchedAt,
                                                            .URLCount = static_cast<int64_t>(parsed.Entries.size()),
                                                            .RawXML = std::move(text),
                                                            .Error = std::move(error)});
      if (id && *id != 0) stored.push_back(*id);
      // A sitemap that no longer parses keeps the entries of its last good fetch.
      if (id && *id != 0 && !parsed.Entries.empty()) (void)queries_->ReplaceSitemapURLs(ctx_, *id, parsed.Entries);
      if (item.depth >= kMaxSitemapDepth) {
        if (!parsed.Children.empty() && stopped.empty())
          stopped = fmt::format("at {} levels of indexes", kMaxSitemapDepth);
        continue;
      }
      // The queue holds no more than the files still allowed, so an index of
      // thousands of children costs no more memory than the bound.
      for (auto& child : parsed.Children) {
        if (fetched + queue.size() >= kMaxSitemapFiles) {
          if (stopped.empty()) stopped = fmt::format("after {} sitemaps", kMaxSitemapFiles);
          break;
        }
        if (!child.empty() && !taken.contains(sitemapKey(child)))
          queue.push_back({{std::move(child), seed.Source}, item.depth + 1});
      }
    }
  }
  // What this walk found replaces what earlier walks stored, so a site that
  // names other sitemaps at every walk does not pile them up. A walk that
  // was stopped, or ran out of time, leaves the rest as it was.
  if (!parent.Done() && !outOfTime) (void)forgetOtherSitemaps(*db_, ctx_, propertyID, stored);
  if (parent.Done()) stopped = "on request";
  else if (outOfTime) stopped = fmt::format("after {} s of fetching", std::chrono::duration_cast<std::chrono::seconds>(budget).count());
  if (!stopped.empty())
    base::Logf("sitemaps of property {}: discovery stopped {} ({} fetched, {} bytes)", propertyID, stopped, fetched,
               bytes);
  return base::Ok();
}

base::Result<std::vector<SitemapSummary>> AppService::GetPropertySitemaps(int64_t propertyID) {
  logCall("GetPropertySitemaps", {{"property_id", propertyID}});
  if (!queries_) return base::Fail("app not initialised");
  auto rows = TRY(queries_->ListSitemapsByProperty(ctx_, propertyID));
  std::vector<SitemapSummary> out;
  out.reserve(rows.size());
  for (auto& r : rows)
    out.push_back(SitemapSummary{
        .URL = std::move(r.URL),
        .Type = std::move(r.Type),
        .Source = std::move(r.Source),
        .StatusCode = static_cast<int>(r.StatusCode),
        .LastFetchedAt = r.LastFetchedAt == base::SysTime{} ? std::string() : base::FormatRFC3339(r.LastFetchedAt),
        .URLCount = r.URLCount,
        .Error = std::move(r.Error)});
  return out;
}

base::Result<std::vector<SitemapURLEntry>> AppService::GetSitemapURLs(int64_t propertyID,
                                                                     const std::string& sitemapURL) {
  logCall("GetSitemapURLs", {{"property_id", propertyID}, {"sitemap_url", loggedAddress(sitemapURL)}});
  if (!queries_) return base::Fail("app not initialised");
  auto rows = TRY(queries_->ListSitemapURLsBySitemapURL(ctx_, propertyID, sitemapURL));
  std::vector<SitemapURLEntry> out;
  out.reserve(rows.size());
  for (auto& r : rows)
    out.push_back({.URL = std::move(r.URL), .LastMod = std::move(r.LastMod), .Priority = r.Priority,
                   .ChangeFreq = std::move(r.ChangeFreq)});
  return out;
}

base::Result<std::unordered_map<std::string, std::string>> AppService::sitemapURLSet(int64_t propertyID) const {
  if (!queries_) return base::Fail("app not initialised");
  std::vector<std::string> addresses = TRY(queries_->ListDistinctSitemapURLsByProperty(ctx_, propertyID));
  std::vector<std::string> keys = mergeKeysOf(addresses);
  std::unordered_map<std::string, std::string> out;
  out.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    if (!keys[i].empty()) out.try_emplace(std::move(keys[i]), std::move(addresses[i]));
  return out;
}

base::Result<std::map<std::string, int64_t>> AppService::GetSitemapCoverageForProperty(int64_t propertyID) {
  logCall("GetSitemapCoverageForProperty", {{"property_id", propertyID}});
  if (!queries_) return base::Fail("app not initialised");
  std::map<std::string, int64_t> out{{"covered", 0}, {"sitemap_only", 0}, {"crawl_only", 0}};
  if (propertyID == 0) return out;
  // The crawled keys are read on connections of their own while the listed
  // ones are read here. Each crawled key counts once: covered when listed,
  // crawl-only when not; the listed keys no crawled one took are the
  // sitemap-only ones.
  base::Result<std::vector<CrawledKeys>> crawled = std::vector<CrawledKeys>();
  std::jthread crawledKeys([&] { crawled = crawledKeyParts(*queries_, ctx_, propertyID); });
  auto listed = listedKeys(*queries_, ctx_, propertyID);
  crawledKeys.join();
  const std::vector<std::string> keys = TRY(std::move(listed));
  const std::vector<CrawledKeys> parts = TRY(std::move(crawled));
  return coverageCounts(keys, parts);
}

base::Result<std::vector<std::string>> AppService::GetSitemapOnlyURLsForProperty(int64_t propertyID, int32_t limit) {
  logCall("GetSitemapOnlyURLsForProperty", {{"property_id", propertyID}, {"limit", limit}});
  if (!queries_) return base::Fail("app not initialised");
  std::vector<std::string> out;
  if (propertyID == 0) return out;
  // The crawled addresses' keys are made on a connection of their own while
  // the listed ones are read and keyed here; the walk's order does not
  // matter, and ORDER BY url has the addresses read in place from their own
  // index, the narrowest that holds them, each key made in one buffer.
  TextArena arena;
  base::Result<TextTable<char>> crawled = TextTable<char>();
  std::jthread crawledKeys([&] { crawled = crawledKeyTable(*queries_, ctx_, propertyID, arena); });
  // The listed addresses by key (the first of a key kept), in the map's own
  // order for the sample.
  auto listed = queries_->ListDistinctSitemapURLsByProperty(ctx_, propertyID);
  std::unordered_map<std::string, std::string> byKey;
  if (listed) {
    std::vector<std::string> keys = mergeKeysOf(*listed);
    for (size_t i = 0; i < keys.size(); ++i)
      if (!keys[i].empty()) byKey.try_emplace(std::move(keys[i]), std::move((*listed)[i]));
  }
  crawledKeys.join();
  if (!listed) return std::unexpected(listed.error());
  const TextTable<char> crawledKeySet = TRY(std::move(crawled));
  for (auto& [k, a] : byKey) {
    if (limit > 0 && out.size() >= static_cast<size_t>(limit)) break;
    if (!crawledKeySet.contains(k)) out.push_back(std::move(a));
  }
  return out;
}

base::Result<std::vector<std::string>> AppService::GetCrawlOnlyURLsForProperty(int64_t propertyID, int32_t limit) {
  logCall("GetCrawlOnlyURLsForProperty", {{"property_id", propertyID}, {"limit", limit}});
  if (!queries_) return base::Fail("app not initialised");
  std::vector<std::string> out;
  if (propertyID == 0) return out;
  TextArena arena;
  TextTable<char> sitemap = TRY(sitemapKeyTable(*queries_, ctx_, propertyID, arena));
  if (limit <= 0) limit = 100;
  // The crawled addresses in the order the distinct list gives them, read
  // only until the sample is full: a page's address is never NULL, so no
  // row past that point could have failed the list.
  auto rows = TRY(db_->QueryContext(ctx_, "SELECT DISTINCT url FROM scrape_results WHERE property_id = ?",
                                    {propertyID}));
  std::string a;
  while (out.size() < static_cast<size_t>(limit) && TRY(rows.Next())) {
    TRY(rows.Scan(a));
    if (!a.empty() && !sitemap.contains(urls::MergeKey(a))) out.push_back(std::move(a));
  }
  return out;
}

}  // namespace app
