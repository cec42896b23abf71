// Crawler visits from server access logs: import, clear, the visit report and
// the detail view of the visits page.
#include "app/bot_visits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/calllog.h"
#include "app/service.h"
#include "app/text_table.h"
#include "base/hash.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "botlogs/botlogs.h"
#include "seo/links.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace app {

namespace {

// Hits written in one transaction of an import: enough that a batch costs
// little beside its rows, few enough that other writers wait only briefly
// (a fraction of a second).
constexpr size_t kImportBatchHits = 25000;
// The page cache of the import's connection while it writes a batch, in KiB.
constexpr int64_t kImportCacheKiB = 16384;

constexpr std::string_view kNoHitsMessage = "No GPTBot/ClaudeBot/Googlebot/\u2026 hits found in this file.";
constexpr std::string_view kNoDataMessage =
    "Import an access log (nginx/Apache Combined or Cloudflare JSON) to see which AI bots hit your pages.";

// Closes the descriptor on every way out of the import.
struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string baseName(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
  return path.empty() ? std::string(".") : std::string(path);
}

// The hits a view counts: those of complete imports (?1 is the property).
#define BOT_HITS_OF_COMPLETE_IMPORTS \
  " import_id NOT IN (SELECT id FROM bot_log_imports WHERE property_id = ?1 AND complete = 0) "

std::string rfc3339(const db::NullTime& t) { return t.Valid ? base::FormatRFC3339(t.Time) : std::string(); }

// The property's link rows per target with its trailing "/" cut, the key
// pages meet their inlinks by here; the few targets that differ only in
// trailing slashes are summed.
base::Result<std::unordered_map<std::string, int64_t>> botInlinksBySlashlessTarget(const base::Context& ctx,
                                                                                   db::DBTX* d, int64_t propertyID) {
  std::unordered_map<std::string, int64_t> out;
  TRY(seo::ForEachLinkTargetCount(ctx, d, propertyID, [&](std::string_view target, int64_t n) {
    while (target.ends_with('/')) target.remove_suffix(1);
    out[std::string(target)] += n;
  }));
  return out;
}

// The first n items of a stream by their ranks, smallest first, as sorting
// the whole stream would give them. Ranks are unique; an item is made only
// when it is kept, so a long stream costs no copies of what is dropped.
template <class T>
class FirstN {
 public:
  using Rank = std::pair<int64_t, int64_t>;
  explicit FirstN(size_t n) : n_(n) {}
  template <class Make>
  void offer(Rank rank, Make&& make) {
    if (n_ == 0 || (kept_.size() == n_ && !(rank < kept_.front().first))) return;
    if (kept_.size() == n_) {
      std::pop_heap(kept_.begin(), kept_.end(), byRank);
      kept_.pop_back();
    }
    kept_.emplace_back(rank, make());
    std::push_heap(kept_.begin(), kept_.end(), byRank);
  }
  std::vector<T> take() {
    std::sort_heap(kept_.begin(), kept_.end(), byRank);
    std::vector<T> out;
    out.reserve(kept_.size());
    for (auto& [rank, item] : kept_) out.push_back(std::move(item));
    kept_.clear();
    return out;
  }

 private:
  static bool byRank(const std::pair<Rank, T>& a, const std::pair<Rank, T>& b) { return a.first < b.first; }
  size_t n_;
  std::vector<std::pair<Rank, T>> kept_;  // a heap with the last of them on top
};

// The first n characters of a text as SQL's substr() counts them: a byte
// from 0xC0 up takes the continuation bytes after it along.
std::string_view leadingChars(std::string_view text, size_t n) {
  size_t at = 0;
  for (size_t chars = 0; chars < n && at < text.size(); ++chars) {
    if (static_cast<unsigned char>(text[at++]) >= 0xC0)
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

// One hit as the pass over them reads it.
struct HitRow {
  std::string_view bot, path;
  std::optional<std::string_view> ts;
  std::optional<int64_t> status;
  int64_t id = 0;
};

// One visited address as the pass gathers it from its hits. Texts are
// compared as SQL compares them (bytes, then length), as its MAX() would.
struct AddressHits {
  int64_t seq = 0;  // the address's place in address order
  std::string url;
  std::string maxPath;
  int64_t hits = 0;
  bool hasTS = false;
  std::string lastTS;
  // The latest hit by time, then by id, hits without a time before all others.
  bool latestHasTS = false;
  std::string latestTS;
  int64_t latestID = 0;
  std::optional<int64_t> latestStatus;
  std::vector<std::string> bots;  // each once, in byte order
  int64_t googlebotHits = 0;
  std::string googlebotMaxPath;
  bool aiHit = false;  // fetched by a bot other than Googlebot and Bingbot

  // The bots as a comma-joined list read back.
  std::vector<std::string> botList() const { return splitCSV(base::Join(bots, ",")); }
};

bool searchEngineBot(std::string_view bot) { return bot == "googlebot" || bot == "bingbot"; }

// Reads the property's hits (one bot's, or every bot's for an empty one) in
// address order from the address index, once: each hit goes to eachHit and
// each address, when its last hit was read, to eachAddress (its record is
// reused for the next one). Every figure the visit views show comes from
// this one pass.
base::Status forEachAddressHits(const base::Context& ctx, db::DBTX& d, int64_t propertyID, const std::string& bot,
                                const std::function<void(const HitRow&)>& eachHit,
                                const std::function<void(const AddressHits&)>& eachAddress) {
  auto rows = TRY(d.QueryContext(ctx,
                                 "SELECT url, bot, path, status, ts, id FROM bot_hits "
                                 "WHERE property_id = ?1 AND (?2 = '' OR bot = ?2) AND" BOT_HITS_OF_COMPLETE_IMPORTS
                                 "ORDER BY url",
                                 {propertyID, bot}));
  AddressHits cur;
  cur.seq = -1;
  while (TRY(rows.Next())) {
    std::string_view url = rows.TextView(0);
    if (cur.seq < 0 || url != cur.url) {
      if (cur.seq >= 0) eachAddress(cur);
      ++cur.seq;
      cur.url.assign(url);
      cur.hits = cur.googlebotHits = 0;
      cur.hasTS = cur.latestHasTS = cur.aiHit = false;
      cur.bots.clear();
    }
    HitRow h{.bot = rows.TextView(1), .path = rows.TextView(2), .id = rows.Int64(5)};
    if (!rows.IsNull(3)) h.status = rows.Int64(3);
    if (!rows.IsNull(4)) h.ts = rows.TextView(4);
    eachHit(h);

    const bool firstHit = cur.hits++ == 0;
    if (firstHit || h.path > cur.maxPath) cur.maxPath.assign(h.path);
    if (h.ts && (!cur.hasTS || *h.ts > cur.lastTS)) {
      cur.lastTS.assign(*h.ts);
      cur.hasTS = true;
    }
    const bool later = firstHit || (h.ts ? !cur.latestHasTS || *h.ts > cur.latestTS ||
                                               (*h.ts == cur.latestTS && h.id > cur.latestID)
                                         : !cur.latestHasTS && h.id > cur.latestID);
    if (later) {
      cur.latestHasTS = h.ts.has_value();
      if (h.ts) cur.latestTS.assign(*h.ts);
      cur.latestID = h.id;
      cur.latestStatus = h.status;
    }
    if (std::find(cur.bots.begin(), cur.bots.end(), h.bot) == cur.bots.end()) {
      cur.bots.emplace_back(h.bot);
      std::sort(cur.bots.begin(), cur.bots.end());
    }
    if (h.bot == "googlebot" && (cur.googlebotHits++ == 0 || h.path > cur.googlebotMaxPath))
      cur.googlebotMaxPath.assign(h.path);
    if (!searchEngineBot(h.bot)) cur.aiHit = true;
  }
  if (cur.seq >= 0) eachAddress(cur);
  return base::Ok();
}

}  // namespace

std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (const std::string& part : base::Split(text, ",")) {
    std::string_view t = base::TrimSpace(part);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

base::Result<std::string> parseURLPath(std::string_view address) {
  urls::URL u = TRY(urls::Parse(address));
  return u.Path.empty() ? std::string("/") : u.Path;
}

void AppService::bindBotVisits(binding::Binder<AppService>& b) {
  b.Add("ImportBotAccessLog", &AppService::ImportBotAccessLog);
  b.Add("ImportBotAccessLogPath", &AppService::ImportBotAccessLogPath);
  b.Add("CancelBotAccessLogImport", &AppService::CancelBotAccessLogImport);
  b.Add("ClearBotAccessLogs", &AppService::ClearBotAccessLogs);
  b.Add("GetBotVisitReport", &AppService::GetBotVisitReport);
  b.Add("GetBotVisitDetails", &AppService::GetBotVisitDetails);
  b.Add("GetAIBotAccessReport", &AppService::GetAIBotAccessReport);
}

base::Result<BotLogImportResult> AppService::ImportBotAccessLog(int64_t propertyID) {
  logCall("ImportBotAccessLog", {{"property_id", propertyID}});
  TRY(needDB());
  db::Property p = TRY(queries_->GetProperty(ctx_, propertyID));
  if (!app_) return base::Fail("import requires the desktop app");
  FileDialog d{.title = "Import access log (AI / search bots)",
               .filters = {{"Log files (*.log;*.txt;*.json;*.jsonl)", {"*.log", "*.txt", "*.json", "*.jsonl"}},
                           {"All files", {"*"}}}};
  std::optional<std::string> path = app_->OpenFileDialog(d);
  if (!path || path->empty()) return BotLogImportResult{.Message = "Import cancelled."};
  return importBotAccessLogPath(propertyID, p.Url, *path);
}

base::Result<BotLogImportResult> AppService::ImportBotAccessLogPath(int64_t propertyID, const std::string& path) {
  logCall("ImportBotAccessLogPath", {{"property_id", propertyID}, {"path", path}});
  TRY(needDB());
  db::Property p = TRY(queries_->GetProperty(ctx_, propertyID));
  return importBotAccessLogPath(propertyID, p.Url, path);
}

base::Status AppService::CancelBotAccessLogImport() {
  logCall("CancelBotAccessLogImport");
  std::map<uint64_t, std::function<void()>> running;
  {
    std::lock_guard lock(importMu_);
    running = importCancels_;
  }
  for (auto& [key, cancel] : running) cancel();
  return base::Ok();
}

base::Result<BotLogImportResult> AppService::importBotAccessLogPath(int64_t propertyID, const std::string& propertyURL,
                                                                    const std::string& path) {
  BotLogImportResult out{.FileName = baseName(path)};
  // The system sees a path only up to its first NUL: a path holding one
  // would name another file than the one asked for.
  if (path.find('\0') != std::string::npos) return base::Fail("open: the path holds a NUL byte", base::ErrorKind::Invalid);
  // Opened without waiting (a FIFO with no writer would hold the open for
  // good) and read only when it is a regular file: a device or a FIFO never
  // ends.
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return base::Fail("open " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return base::Fail("stat " + path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return base::Fail("open " + path + ": not a regular file", base::ErrorKind::Invalid);
  if (int flags = ::fcntl(file.fd, F_GETFL); flags >= 0) (void)::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
  const int64_t totalBytes = int64_t(st.st_size);

  // The import's own context: CancelBotAccessLogImport ends it, and so does
  // the service's close.
  auto [ctx, cancel] = stopCtx_.WithCancel();
  uint64_t key;
  {
    std::lock_guard lock(importMu_);
    key = ++importGen_;
    importCancels_[key] = cancel;
  }
  struct Forget {
    AppService* s;
    uint64_t key;
    ~Forget() {
      std::lock_guard lock(s->importMu_);
      s->importCancels_.erase(key);
    }
  } forget{this, key};
  const BotLogImportResult cancelled{.Message = "Import cancelled."};

  // The digest first, in a read of its own that touches no table: a file
  // already imported is refused before a line of it is parsed.
  botlogs::FdSource fd(file.fd);
  botlogs::CancellableSource src(fd, ctx);
  {
    auto digest = botlogs::FileHashSHA256(src);
    if (!digest) {
      if (ctx.Err()) return cancelled;
      return std::unexpected(digest.error());
    }
    out.FileHash = std::move(*digest);
  }
  // Only a complete import counts: one still being written (or one a crash
  // cut short) is not yet, or no longer, an import of this file.
  int64_t existing = 0;
  auto found = db_->QueryRowContext(ctx_,
                                    "SELECT id FROM bot_log_imports WHERE property_id = ? AND file_hash = ? "
                                    "AND complete = 1",
                                    {propertyID, out.FileHash})
                   .Scan(existing);
  if (found) {
    out.Duplicate = true;
    out.Message = "This file was already imported for this property.";
    (void)db_->QueryRowContext(ctx_, "SELECT COALESCE(hit_count, 0) FROM bot_log_imports WHERE id = ?", {existing})
        .Scan(out.HitCount);
    return out;
  }
  if (!found.error().is(base::ErrorKind::NoRow)) return std::unexpected(found.error());
  if (::lseek(file.fd, 0, SEEK_SET) < 0) return base::Fail("seek " + path + ": " + std::strerror(errno));

  // The hits go to the store in batches, each in a short write transaction
  // of its own, so other writers get their turn during a long import. They
  // hang under an import row marked incomplete, which no view counts and
  // which a cancel, a failure or the next start removes with its hits: the
  // import shows all of a file or nothing of it. The first batch is written
  // only once it is full (or the file ends), so a file without crawler lines
  // leaves no trace.
  //
  // Each batch's connection keeps a small page cache while it writes, so the
  // pages it writes go out to the write-ahead log as the cache fills instead
  // of piling up in memory; the connection's own size comes back before the
  // transaction ends.
  int64_t importID = 0;
  int64_t position = 0;
  int64_t firstHitID = 0, lastHitID = 0;
  std::vector<botlogs::Hit> batch;
  batch.reserve(kImportBatchHits);
  db::Stmt insertHit = TRY(db_->PrepareContext(ctx_,
                                               "INSERT INTO bot_hits (property_id, import_id, ts, bot, path, url, "
                                               "status, response_ms, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  std::vector<size_t> order;
  auto flush = [&]() -> base::Status {
    if (batch.empty()) return base::Ok();
    order.resize(batch.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // A batch goes in in address order (a page's hits in file order), so the
    // indexes that begin with the address, or with the bot and then the
    // address, take it in runs along their pages instead of one page at
    // random per hit: a 1.3-million-line log went in in less than half the
    // time.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return batch[a].URL < batch[b].URL; });
    TRY(db::InTx(*db_, ctx, [&](db::Tx& tx) -> base::Status {
      int64_t savedCacheSize = 0;
      if (tx.QueryRowContext(ctx, "PRAGMA cache_size").Scan(savedCacheSize))
        (void)tx.ExecContext(ctx, "PRAGMA cache_size = " + std::to_string(-kImportCacheKiB));
      else
        savedCacheSize = 0;
      struct RestoreCache {
        db::Tx& tx;
        int64_t size;
        ~RestoreCache() {
          if (size != 0) (void)tx.ExecContext(base::Context::Background(), "PRAGMA cache_size = " + std::to_string(size));
        }
      } restore{tx, savedCacheSize};
      if (importID == 0) {
        auto ins = TRY(tx.ExecContext(ctx,
                                      "INSERT INTO bot_log_imports (property_id, file_name, file_hash, hit_count, "
                                      "format_hint, complete) VALUES (?, ?, ?, 0, '', 0)",
                                      {propertyID, out.FileName, out.FileHash}));
        importID = ins.LastInsertId;
      }
      db::Stmt insert = tx.StmtContext(ctx, insertHit);
      for (size_t i : order) {
        const botlogs::Hit& h = batch[i];
        std::optional<std::string> ts;
        if (h.TS) ts = base::FormatRFC3339(*h.TS);
        auto r = insert.ExecContext(ctx, {propertyID, importID, ts, h.BotID, h.Path, h.URL, h.Status, h.ResponseMs,
                                          h.Bytes});
        if (!r) return base::FailWrap("insert hit " + std::to_string(position + int64_t(i)), r.error());
        if (firstHitID == 0) firstHitID = r->LastInsertId;
        lastHitID = r->LastInsertId;
      }
      return base::Ok();
    }));
    position += static_cast<int64_t>(batch.size());
    batch.clear();
    return base::Ok();
  };
  // A cancel or a failure removes the import at once. A close leaves it to
  // the next start: removing many hits takes time the closing process does
  // not have, and an incomplete import is counted by no view meanwhile.
  auto undo = [&] {
    if (!stopCtx_.Err()) dropBotLogImport(importID, firstHitID, lastHitID);
  };
  auto store = [&](botlogs::Hit& h) -> base::Status {
    batch.push_back(std::move(h));
    if (batch.size() >= kImportBatchHits) TRY(flush());
    return base::Ok();
  };
  std::string progressPrefix = "{\"property_id\":" + std::to_string(propertyID) +
                               ",\"file_name\":" + base::json::Quote(out.FileName) +
                               ",\"total_bytes\":" + std::to_string(totalBytes);
  auto progress = [&](const botlogs::ParseStats& s) {
    emit("botlogs:import_progress", progressPrefix + ",\"bytes_read\":" + std::to_string(s.bytesRead) +
                                        ",\"lines_read\":" + std::to_string(s.linesRead) +
                                        ",\"hits\":" + std::to_string(s.hits) + "}");
  };

  botlogs::ParseStats stats;
  base::Status parsed = botlogs::ParseReader(src, propertyURL, stats, store, progress);
  if (parsed) parsed = flush();
  // The import is complete once its row says so, in the same step that
  // gives it its figures.
  if (parsed && importID != 0) {
    auto done = db_->ExecContext(ctx,
                                 "UPDATE bot_log_imports SET hit_count = ?, format_hint = ?, complete = 1 WHERE id = ?",
                                 {stats.hits, stats.formatHint, importID});
    if (!done) parsed = std::unexpected(done.error());
  }
  if (!parsed) {
    undo();
    if (ctx.Err()) return cancelled;
    return std::unexpected(parsed.error());
  }
  out.LinesRead = stats.linesRead;
  out.Skipped = stats.skipped;
  out.FormatHint = stats.formatHint;
  out.HitCount = stats.hits;
  if (out.HitCount == 0) {
    out.Message = std::string(kNoHitsMessage);
    return out;
  }
  progress(stats);
  out.Message = "Imported " + std::to_string(out.HitCount) + " bot hits from " + out.FileName + ".";
  return out;
}

void AppService::dropBotLogImport(int64_t importID, int64_t firstHitID, int64_t lastHitID) {
  if (importID == 0 || !db_) return;
  // The hits go in short steps of their own (they are not counted anyway),
  // by the range of ids this import gave them, so other writers get their
  // turn; then the row, with any hit left over.
  constexpr int64_t kStep = 20000;
  for (int64_t from = firstHitID; firstHitID != 0 && from <= lastHitID; from += kStep)
    if (!db_->ExecContext(rootCtx_, "DELETE FROM bot_hits WHERE id >= ? AND id < ? AND import_id = ?",
                          {from, std::min(from + kStep, lastHitID + 1), importID}))
      break;
  (void)db_->ExecContext(rootCtx_, "DELETE FROM bot_log_imports WHERE id = ?", {importID});
}

void AppService::dropUnfinishedBotLogImports() {
  // An import the program did not live to finish leaves its row marked
  // incomplete (or, from an earlier build, a placeholder digest); its hits go
  // with it.
  if (db_)
    (void)db_->ExecContext(ctx_,
                           "DELETE FROM bot_log_imports WHERE complete = 0 OR file_hash LIKE 'importing:%'");
}

base::Status AppService::ClearBotAccessLogs(int64_t propertyID) {
  logCall("ClearBotAccessLogs", {{"property_id", propertyID}});
  TRY(needDB());
  TRY(db_->ExecContext(ctx_, "DELETE FROM bot_hits WHERE property_id = ?", {propertyID}));
  TRY(db_->ExecContext(ctx_, "DELETE FROM bot_log_imports WHERE property_id = ?", {propertyID}));
  return base::Ok();
}

base::Result<BotVisitReport> AppService::GetBotVisitReport(int64_t propertyID) {
  logCall("GetBotVisitReport", {{"property_id", propertyID}});
  BotVisitReport r;
  TRY(needDB());
  bool any = false;
  if (!db_->QueryRowContext(ctx_, "SELECT EXISTS (SELECT 1 FROM bot_hits WHERE property_id = ?1 AND" BOT_HITS_OF_COMPLETE_IMPORTS ")", {propertyID})
           .Scan(any))
    any = false;
  if (!any) {
    r.Message = std::string(kNoDataMessage);
    return r;
  }
  r.HasData = true;

  {
    db::NullString name, hint;
    db::NullInt64 hits;
    db::NullTime at;
    if (db_->QueryRowContext(ctx_,
                             "SELECT file_name, hit_count, imported_at, format_hint FROM bot_log_imports "
                             "WHERE property_id = ? AND complete = 1 ORDER BY imported_at DESC, id DESC LIMIT 1",
                             {propertyID})
            .Scan(name, hits, at, hint))
      r.LastImport = BotVisitImportInfo{.FileName = name.String,
                                        .HitCount = hits.Valid ? hits.Int64 : 0,
                                        .ImportedAt = rfc3339(at),
                                        .FormatHint = hint.String};
  }

  // The linked pages that may be listed as valuable and unvisited by AI
  // crawlers. Inlinks are counted once over the property's links, by target
  // with trailing slashes removed, and met by the pages that answered 200
  // (or nothing); pages with fewer than two inlinks are never listed. The
  // most linked come first, those with as many in order of that key, then as
  // stored. Of them the first 500 are read, and listed unless an AI crawler
  // fetched them (by merge key).
  struct Candidate {
    std::string url;
    int64_t inlinks = 0;
  };
  // The candidates come from the links and the pages, the rest from the hits:
  // the two reads share nothing, so the candidates are read on a thread of
  // their own (on a connection of its own) while this one reads the hits.
  auto readCandidates = [this, propertyID]() -> base::Result<std::vector<Candidate>> {
    const auto inlinks = TRY(botInlinksBySlashlessTarget(ctx_, db_.get(), propertyID));
    std::vector<Candidate> candidates;
    struct LinkedPage {
      std::string_view key;  // the address without its trailing slashes
      int64_t rowid = 0;
      int64_t inlinks = 0;
      size_t slashes = 0;  // the trailing slashes cut from the address
    };
    std::vector<LinkedPage> linked;
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT rowid, url FROM scrape_results WHERE property_id = ?1 "
                                      "AND (status_code = 200 OR status_code IS NULL)",
                                      {propertyID}));
    std::string key;
    while (TRY(rows.Next())) {
      std::string_view url = rows.TextView(1);
      key.assign(url);
      while (key.ends_with('/')) key.pop_back();
      auto it = inlinks.find(key);
      if (it == inlinks.end() || it->second < 2) continue;
      linked.push_back(
          {.key = it->first, .rowid = rows.Int64(0), .inlinks = it->second, .slashes = url.size() - key.size()});
    }
    TRY(rows.Close());
    auto order = [](const LinkedPage& a, const LinkedPage& b) {
      if (a.inlinks != b.inlinks) return a.inlinks > b.inlinks;
      return a.key != b.key ? a.key < b.key : a.rowid < b.rowid;
    };
    const size_t read = std::min<size_t>(linked.size(), 500);
    std::partial_sort(linked.begin(), linked.begin() + static_cast<std::ptrdiff_t>(read), linked.end(), order);
    for (size_t i = 0; i < read; ++i) {
      std::string url(linked[i].key);
      url.append(linked[i].slashes, '/');
      candidates.push_back({.url = std::move(url), .inlinks = linked[i].inlinks});
    }
    return candidates;
  };
  auto candidatesRead = std::async(std::launch::async, readCandidates);
  // The merge keys of the addresses an AI crawler fetched, to strike those
  // candidates off once both reads are done.
  std::unordered_set<std::string> aiSeenKeys;

  // One pass over the hits in address order gives the totals, each bot's
  // figures and the address lists. The lists keep the addresses with most
  // hits, those with as many in address order.
  FirstN<BotVisitURLRow> top(40), googleOnly(50);
  std::unordered_map<std::string, BotVisitAgentSummary> groups;
  TRY(forEachAddressHits(
      ctx_, *db_, propertyID, "",
      [&](const HitRow& h) {
        ++r.TotalHits;
        BotVisitAgentSummary& g = groups[std::string(h.bot)];
        ++g.HitCount;
        if (h.status && *h.status >= 400 && *h.status <= 499) ++g.Error4xx;
        if (h.status && *h.status >= 500) ++g.Error5xx;
      },
      [&](const AddressHits& a) {
        ++r.UniqueURLs;
        for (const std::string& b : a.bots) ++groups[b].URLCount;
        if (a.aiHit) aiSeenKeys.insert(urls::MergeKey(a.url));
        if (a.googlebotHits > 0 && !a.aiHit)
          googleOnly.offer({-a.googlebotHits, a.seq}, [&] {
            return BotVisitURLRow{
                .URL = a.url, .Path = a.googlebotMaxPath, .HitCount = a.googlebotHits, .GooglebotHits = a.googlebotHits};
          });
        top.offer({-a.hits, a.seq},
                  [&] { return BotVisitURLRow{.URL = a.url, .Path = a.maxPath, .HitCount = a.hits, .Bots = a.botList()}; });
      }));

  // Agents: one summary per known bot, in table order.
  for (const auto& bot : botlogs::KnownBots) {
    BotVisitAgentSummary s;
    if (auto it = groups.find(std::string(bot.ID)); it != groups.end()) s = it->second;
    s.ID = bot.ID;
    s.Label = bot.Label;
    r.Agents.push_back(std::move(s));
  }
  r.TopPaths = top.take();
  r.GoogleOnly = googleOnly.take();
  std::vector<Candidate> candidates = TRY(candidatesRead.get());
  for (Candidate& page : candidates) {
    if (r.ValuableUnvisitedAI.size() >= 40) break;
    if (aiSeenKeys.contains(urls::MergeKey(page.url))) continue;
    BotVisitURLRow row{.URL = std::move(page.url), .Inlinks = page.inlinks};
    auto path = parseURLPath(row.URL);
    row.Path = path ? *path : row.URL;
    r.ValuableUnvisitedAI.push_back(std::move(row));
  }
  return r;
}

base::Result<BotVisitDetails> AppService::GetBotVisitDetails(int64_t propertyID, const std::string& bot) {
  logCall("GetBotVisitDetails", {{"property_id", propertyID}, {"bot", bot}});
  TRY(needDB());
  BotVisitDetails d{.Bot = bot};

  int64_t pages = 0, visitedAddresses = 0;
  if (!db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM scrape_results WHERE property_id = ?", {propertyID})
           .Scan(pages))
    pages = 0;
  // Counted by walking an index in address order, which needs no sort of
  // its own as a DISTINCT count would.
  const base::Status counted = bot.empty() ? db_->QueryRowContext(ctx_,
                                                     "SELECT COUNT(*) FROM (SELECT 1 FROM bot_hits "
                                                     "WHERE property_id = ?1 AND" BOT_HITS_OF_COMPLETE_IMPORTS
                                                     "GROUP BY url)",
                                                     {propertyID})
                                    .Scan(visitedAddresses)
                              : db_->QueryRowContext(ctx_,
                                                     "SELECT COUNT(*) FROM (SELECT 1 FROM bot_hits "
                                                     "WHERE property_id = ?1 AND bot = ?2 AND"
                                                     BOT_HITS_OF_COMPLETE_IMPORTS "GROUP BY url)",
                                                     {propertyID, bot})
                                    .Scan(visitedAddresses);
  if (!counted) visitedAddresses = 0;

  // The inlinks are wanted only for the crawled pages no bot fetched. With
  // fewer fetched addresses than crawled pages some page surely is one, so
  // they are read at once, on a thread and connection of their own, while
  // this one reads the pages and the hits; otherwise only once such a page
  // turns up.
  auto [linksCtx, cancelLinks] = ctx_.WithCancel();
  std::future<base::Result<std::unordered_map<std::string, int64_t>>> inlinksRead;
  // Ends the read on every way out before the future waits for it.
  struct CancelOnExit {
    base::Context::CancelFunc cancel;
    ~CancelOnExit() {
      if (cancel) cancel();
    }
  } cancelOnExit;
  if (visitedAddresses < pages) {
    inlinksRead = std::async(std::launch::async, [this, ctx = linksCtx, propertyID] {
      return botInlinksBySlashlessTarget(ctx, db_.get(), propertyID);
    });
    cancelOnExit.cancel = cancelLinks;
  }

  // The crawl's pages by merge key, to tell which visited addresses the crawl
  // knows and which crawled pages no bot fetched; of pages sharing a key the
  // first in address order stands. Only the addresses and row numbers are
  // read, from the narrow address index: the ids and titles are read by row
  // number for the few rows shown.
  struct CrawledPage {
    std::string_view url;  // kept in crawledTexts
    int64_t rowid = 0;
    bool visited = false;
  };
  TextArena crawledTexts;
  std::vector<CrawledPage> crawled;
  TextTable<size_t> crawledByKey(size_t(std::max<int64_t>(pages, 0)), &crawledTexts);
  {
    crawled.reserve(size_t(std::max<int64_t>(pages, 0)));
    auto rows = TRY(db_->QueryContext(
        ctx_, "SELECT rowid, url FROM scrape_results WHERE property_id = ?1 ORDER BY url", {propertyID}));
    std::string url;
    int64_t rowid = 0;
    while (TRY(rows.Next())) {
      TRY(rows.Scan(rowid, url));
      auto [at, made] = crawledByKey.tryEmplace(urls::MergeKey(url));
      if (!made) continue;
      *at = crawled.size();
      crawled.push_back({.url = crawledTexts.keep(url), .rowid = rowid});
    }
  }
  auto crawledPage = [&](std::string_view address) -> CrawledPage* {
    const size_t* at = crawledByKey.find(urls::MergeKey(address));
    return at ? &crawled[*at] : nullptr;
  };
  d.CrawledPages = int64_t(crawled.size());

  // One pass over the hits (the chosen bot's, or all) in address order: the
  // totals, the hits by day and bot and by status, and every visited address
  // once with its hits, latest time and status and its bots. Only the rows
  // kept for the lists are made; they are ordered by hits, then by address
  // (the order the pass reads them in), the least crawled the other way.
  std::optional<std::string> first, last;
  std::map<std::pair<std::string, std::string>, int64_t> days;  // by day, then bot
  std::map<int64_t, int64_t> statuses;
  constexpr size_t kList = 50;
  // A kept row and the crawled page it is (whose id is read once the lists
  // are settled).
  struct KeptRow {
    BotVisitPageRow row;
    const CrawledPage* page = nullptr;
  };
  FirstN<KeptRow> most(kList), notInCrawl(kList), least(kList);
  TRY(forEachAddressHits(
      ctx_, *db_, propertyID, bot,
      [&](const HitRow& h) {
        ++d.TotalHits;
        ++statuses[h.status.value_or(0)];
        if (!h.ts) return;
        if (!first || *h.ts < *first) first.emplace(*h.ts);
        if (!last || *h.ts > *last) last.emplace(*h.ts);
        ++days[{std::string(leadingChars(*h.ts, 10)), std::string(h.bot)}];
      },
      [&](const AddressHits& a) {
        ++d.UniqueURLs;
        CrawledPage* page = crawledPage(a.url);
        if (page) page->visited = true;
        auto row = [&] {
          return KeptRow{.row = BotVisitPageRow{.URL = a.url,
                                                .Path = a.maxPath,
                                                .Hits = a.hits,
                                                .LastSeen = a.hasTS ? a.lastTS : std::string(),
                                                .Status = int(a.latestStatus.value_or(0)),
                                                .Bots = a.botList(),
                                                .InCrawl = page != nullptr},
                         .page = page};
        };
        if (!page) {
          ++d.NotInCrawlCount;
          notInCrawl.offer({-a.hits, a.seq}, row);
        }
        most.offer({-a.hits, a.seq}, row);
        least.offer({a.hits, -a.seq}, row);
      }));
  d.FirstSeen = first.value_or("");
  d.LastSeen = last.value_or("");
  for (auto& [key, hits] : days) d.Days.push_back({.Day = key.first, .Bot = key.second, .Hits = hits});
  for (auto [status, hits] : statuses) d.Statuses.push_back({.Status = int(status), .Hits = hits});

  // A shown page's id and title, by its row number. A page removed since its
  // address was read keeps neither.
  auto shownPage = TRY(db_->PrepareContext(ctx_, "SELECT id, COALESCE(title, '') FROM scrape_results WHERE rowid = ?"));
  auto readShown = [&](const CrawledPage& page, std::string& id, std::string* title) -> base::Status {
    auto rows = TRY(shownPage.QueryContext(ctx_, {page.rowid}));
    if (!TRY(rows.Next())) return base::Ok();
    id = rows.Text(0);
    if (title) *title = rows.Text(1);
    return base::Ok();
  };
  auto takeRows = [&](FirstN<KeptRow>& kept, std::vector<BotVisitPageRow>& into) -> base::Status {
    for (KeptRow& k : kept.take()) {
      if (k.page) TRY(readShown(*k.page, k.row.PageID, nullptr));
      into.push_back(std::move(k.row));
    }
    return base::Ok();
  };
  TRY(takeRows(most, d.MostCrawled));
  TRY(takeRows(notInCrawl, d.NotInCrawl));
  TRY(takeRows(least, d.LeastCrawled));

  {
    // The pages no bot fetched, those with the most internal links first:
    // the ones a crawler should have found. The links are counted only when
    // there is such a page.
    constexpr size_t kList = 100;
    struct Unvisited {
      const CrawledPage* page;
      int64_t inlinks = 0;
    };
    std::vector<Unvisited> unvisited;
    for (const CrawledPage& page : crawled)
      if (!page.visited) unvisited.push_back({.page = &page});
    d.NeverVisitedCount = int64_t(unvisited.size());
    if (!unvisited.empty()) {
      std::unordered_map<std::string, int64_t> inlinks =
          inlinksRead.valid() ? TRY(inlinksRead.get()) : TRY(botInlinksBySlashlessTarget(ctx_, db_.get(), propertyID));
      std::string trimmed;
      for (Unvisited& u : unvisited) {
        trimmed.assign(u.page->url);
        while (trimmed.ends_with('/')) trimmed.pop_back();
        if (auto it = inlinks.find(trimmed); it != inlinks.end()) u.inlinks = it->second;
      }
    }
    // Addresses are unique within a property, so the order is total.
    auto order = [](const Unvisited& a, const Unvisited& b) {
      return a.inlinks != b.inlinks ? a.inlinks > b.inlinks : a.page->url < b.page->url;
    };
    const size_t shown = std::min(unvisited.size(), kList);
    std::partial_sort(unvisited.begin(), unvisited.begin() + static_cast<std::ptrdiff_t>(shown), unvisited.end(),
                      order);
    for (size_t i = 0; i < shown; ++i) {
      BotUnvisitedPage page{.URL = std::string(unvisited[i].page->url), .Inlinks = unvisited[i].inlinks};
      TRY(readShown(*unvisited[i].page, page.PageID, &page.Title));
      d.NeverVisited.push_back(std::move(page));
    }
  }
  return d;
}

}  // namespace app
