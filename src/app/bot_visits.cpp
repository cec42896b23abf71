// Crawler visits from server access logs: import, clear, the visit report and
// the detail view of the visits page.
#include "app/bot_visits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "botlogs/botlogs.h"
#include "seo/links.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace app {

namespace {

// The page cache of the import's connection while it stores a log, in KiB.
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

std::string rfc3339(const db::NullTime& t) { return t.Valid ? base::FormatRFC3339(t.Time) : std::string(); }

// The property's link rows per target with its trailing "/" cut, the key
// pages meet their inlinks by here. The targets come grouped in index order
// and the few that differ only in trailing slashes are summed here, so the
// database sorts nothing.
base::Result<std::unordered_map<std::string, int64_t>> botInlinksBySlashlessTarget(const base::Context& ctx,
                                                                                   db::DBTX* d, int64_t propertyID) {
  std::unordered_map<std::string, int64_t> out;
  TRY(seo::ForEachLinkTargetCount(ctx, d, propertyID, [&out](std::string_view target, int64_t n) {
    while (target.ends_with('/')) target.remove_suffix(1);
    out[std::string(target)] += n;
  }));
  return out;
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

base::Result<BotLogImportResult> AppService::importBotAccessLogPath(int64_t propertyID, const std::string& propertyURL,
                                                                    const std::string& path) {
  BotLogImportResult out{.FileName = baseName(path)};
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return base::Fail("open " + path + ": " + std::strerror(errno));
  struct stat st {};
  int64_t totalBytes = ::fstat(file.fd, &st) == 0 ? int64_t(st.st_size) : 0;
  {
    botlogs::FdSource src(file.fd);
    out.FileHash = TRY(botlogs::FileHashSHA256(src));
  }

  int64_t existing = 0;
  auto found = db_->QueryRowContext(ctx_, "SELECT id FROM bot_log_imports WHERE property_id = ? AND file_hash = ?",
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

  // The hits go straight from the reader into one write transaction, so the
  // file is never held in memory and either all of it is stored or nothing.
  // The transaction begins with the first hit: a file without crawler lines
  // never takes the write lock and leaves no trace.
  //
  // The transaction's connection keeps a small page cache while it runs, so
  // the pages it writes go out to the write-ahead log as the cache fills
  // (they become visible only at the commit) instead of piling up in memory:
  // a log of any size is imported in about the same memory. The connection's
  // own cache size comes back before the transaction ends.
  std::unique_ptr<db::Tx> tx;
  db::Stmt insertHit;
  int64_t importID = 0;
  int64_t position = 0;
  int64_t savedCacheSize = 0;
  auto restoreCache = [&] {
    if (tx && savedCacheSize != 0)
      (void)tx->ExecContext(ctx_, "PRAGMA cache_size = " + std::to_string(savedCacheSize));
  };
  auto begin = [&]() -> base::Status {
    tx = TRY(db_->BeginTx(ctx_));
    if (tx->QueryRowContext(ctx_, "PRAGMA cache_size").Scan(savedCacheSize))
      (void)tx->ExecContext(ctx_, "PRAGMA cache_size = " + std::to_string(-kImportCacheKiB));
    else
      savedCacheSize = 0;
    auto ins = TRY(tx->ExecContext(
        ctx_, "INSERT INTO bot_log_imports (property_id, file_name, file_hash, hit_count, format_hint) VALUES (?, ?, ?, 0, '')",
        {propertyID, out.FileName, out.FileHash}));
    importID = ins.LastInsertId;
    insertHit = TRY(tx->PrepareContext(ctx_,
                                       "INSERT INTO bot_hits (property_id, import_id, ts, bot, path, url, status, "
                                       "response_ms, bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    return base::Ok();
  };
  auto store = [&](botlogs::Hit& h) -> base::Status {
    if (!tx) TRY(begin());
    std::optional<std::string> ts;
    if (h.TS) ts = base::FormatRFC3339(*h.TS);
    auto r = insertHit.ExecContext(ctx_, {propertyID, importID, ts, h.BotID, h.Path, h.URL, h.Status, h.ResponseMs,
                                          h.Bytes});
    if (!r) return base::FailWrap("insert hit " + std::to_string(position), r.error());
    ++position;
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

  botlogs::FdSource src(file.fd);
  botlogs::ParseStats stats;
  base::Status parsed = botlogs::ParseReader(src, propertyURL, stats, store, progress);
  if (!parsed) {
    if (tx) {
      restoreCache();
      (void)tx->Rollback();
    }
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
  auto finish = [&]() -> base::Status {
    (void)insertHit.Close();
    TRY(tx->ExecContext(ctx_, "UPDATE bot_log_imports SET hit_count = ?, format_hint = ? WHERE id = ?",
                        {out.HitCount, out.FormatHint, importID}));
    restoreCache();
    return tx->Commit();
  };
  if (auto done = finish(); !done) {
    restoreCache();
    (void)tx->Rollback();
    return std::unexpected(done.error());
  }
  progress(stats);
  out.Message = "Imported " + std::to_string(out.HitCount) + " bot hits from " + out.FileName + ".";
  return out;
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
  if (!db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM bot_hits WHERE property_id = ?", {propertyID}).Scan(r.TotalHits))
    r.TotalHits = 0;
  if (r.TotalHits == 0) {
    r.Message = std::string(kNoDataMessage);
    return r;
  }
  r.HasData = true;
  if (!db_->QueryRowContext(ctx_, "SELECT COUNT(DISTINCT url) FROM bot_hits WHERE property_id = ?", {propertyID})
           .Scan(r.UniqueURLs))
    r.UniqueURLs = 0;

  {
    db::NullString name, hint;
    db::NullInt64 hits;
    db::NullTime at;
    if (db_->QueryRowContext(ctx_,
                             "SELECT file_name, hit_count, imported_at, format_hint FROM bot_log_imports "
                             "WHERE property_id = ? ORDER BY imported_at DESC, id DESC LIMIT 1",
                             {propertyID})
            .Scan(name, hits, at, hint))
      r.LastImport = BotVisitImportInfo{.FileName = name.String,
                                        .HitCount = hits.Valid ? hits.Int64 : 0,
                                        .ImportedAt = rfc3339(at),
                                        .FormatHint = hint.String};
  }

  // Agents: one summary per known bot, in table order.
  std::unordered_map<std::string, BotVisitAgentSummary> groups;
  {
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT bot, COUNT(*), COUNT(DISTINCT url), "
                                      "SUM(CASE WHEN status BETWEEN 400 AND 499 THEN 1 ELSE 0 END), "
                                      "SUM(CASE WHEN status >= 500 THEN 1 ELSE 0 END) "
                                      "FROM bot_hits WHERE property_id = ? GROUP BY bot",
                                      {propertyID}));
    while (TRY(rows.Next())) {
      BotVisitAgentSummary s;
      TRY(rows.Scan(s.ID, s.HitCount, s.URLCount, s.Error4xx, s.Error5xx));
      groups[s.ID] = s;
    }
  }
  for (const auto& bot : botlogs::KnownBots) {
    BotVisitAgentSummary s;
    if (auto it = groups.find(std::string(bot.ID)); it != groups.end()) s = it->second;
    s.ID = bot.ID;
    s.Label = bot.Label;
    r.Agents.push_back(std::move(s));
  }

  {
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT url, MAX(path), COUNT(*) AS n, GROUP_CONCAT(DISTINCT bot) "
                                      "FROM bot_hits WHERE property_id = ? GROUP BY url ORDER BY n DESC LIMIT 40",
                                      {propertyID}));
    while (TRY(rows.Next())) {
      BotVisitURLRow row;
      db::NullString path, bots;
      TRY(rows.Scan(row.URL, path, row.HitCount, bots));
      row.Path = path.String;
      row.Bots = splitCSV(bots.String);
      r.TopPaths.push_back(std::move(row));
    }
  }
  {
    auto rows = TRY(db_->QueryContext(
        ctx_,
        "SELECT h.url, MAX(h.path), COUNT(*) AS n FROM bot_hits h "
        "WHERE h.property_id = ? AND h.bot = 'googlebot' AND NOT EXISTS ("
        "  SELECT 1 FROM bot_hits o WHERE o.property_id = h.property_id AND o.url = h.url "
        "  AND o.bot NOT IN ('googlebot', 'bingbot')) "
        "GROUP BY h.url ORDER BY n DESC LIMIT 50",
        {propertyID}));
    while (TRY(rows.Next())) {
      BotVisitURLRow row;
      db::NullString path;
      TRY(rows.Scan(row.URL, path, row.HitCount));
      row.Path = path.String;
      row.GooglebotHits = row.HitCount;
      r.GoogleOnly.push_back(std::move(row));
    }
  }

  std::unordered_set<std::string> aiSeen;
  {
    auto rows = TRY(db_->QueryContext(
        ctx_, "SELECT DISTINCT url FROM bot_hits WHERE property_id = ? AND bot NOT IN ('googlebot', 'bingbot')",
        {propertyID}));
    while (TRY(rows.Next())) aiSeen.insert(urls::MergeKey(rows.TextView(0)));
  }
  {
    // Inlinks are counted once over the property's links, by target with
    // trailing slashes removed, and met by the pages that may be listed;
    // pages with fewer than two inlinks are never listed. The most linked
    // come first, those with as many in order of that key, then as stored.
    const auto inlinks = TRY(botInlinksBySlashlessTarget(ctx_, db_.get(), propertyID));
    struct LinkedPage {
      std::string_view key;
      int64_t rowid = 0;
      std::string url;
      int64_t inlinks = 0;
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
      linked.push_back({.key = it->first, .rowid = rows.Int64(0), .url = std::string(url), .inlinks = it->second});
    }
    TRY(rows.Close());
    auto order = [](const LinkedPage& a, const LinkedPage& b) {
      if (a.inlinks != b.inlinks) return a.inlinks > b.inlinks;
      return a.key != b.key ? a.key < b.key : a.rowid < b.rowid;
    };
    const size_t read = std::min<size_t>(linked.size(), 500);
    std::partial_sort(linked.begin(), linked.begin() + static_cast<std::ptrdiff_t>(read), linked.end(), order);
    for (size_t i = 0; i < read && r.ValuableUnvisitedAI.size() < 40; ++i) {
      LinkedPage& page = linked[i];
      if (aiSeen.contains(urls::MergeKey(page.url))) continue;
      BotVisitURLRow row{.URL = std::move(page.url), .Inlinks = page.inlinks};
      auto path = parseURLPath(row.URL);
      row.Path = path ? *path : row.URL;
      r.ValuableUnvisitedAI.push_back(std::move(row));
    }
  }
  return r;
}

base::Result<BotVisitDetails> AppService::GetBotVisitDetails(int64_t propertyID, const std::string& bot) {
  logCall("GetBotVisitDetails", {{"property_id", propertyID}, {"bot", bot}});
  TRY(needDB());
  BotVisitDetails d{.Bot = bot};
  // Every query filters on the property and, when a bot is chosen, on it;
  // "?2 = ''" lets one text serve both.
  const std::string where = " WHERE property_id = ?1 AND (?2 = '' OR bot = ?2) ";
  db::NullString first, last;
  TRY(db_->QueryRowContext(ctx_, "SELECT COUNT(*), COUNT(DISTINCT url), MIN(ts), MAX(ts) FROM bot_hits" + where,
                           {propertyID, bot})
          .Scan(d.TotalHits, d.UniqueURLs, first, last));
  d.FirstSeen = first.String;
  d.LastSeen = last.String;

  {
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT substr(ts, 1, 10) AS day, bot, COUNT(*) FROM bot_hits" + where +
                                          "AND ts IS NOT NULL GROUP BY day, bot ORDER BY day, bot",
                                      {propertyID, bot}));
    while (TRY(rows.Next())) {
      BotVisitDay day;
      TRY(rows.Scan(day.Day, day.Bot, day.Hits));
      d.Days.push_back(std::move(day));
    }
  }
  {
    auto rows = TRY(db_->QueryContext(
        ctx_, "SELECT COALESCE(status, 0) AS s, COUNT(*) FROM bot_hits" + where + "GROUP BY s ORDER BY s",
        {propertyID, bot}));
    while (TRY(rows.Next())) {
      BotVisitStatusCount s;
      TRY(rows.Scan(s.Status, s.Hits));
      d.Statuses.push_back(s);
    }
  }

  // The crawl's pages by merge key, to tell which visited addresses the crawl
  // knows and which crawled pages no bot fetched.
  struct CrawledPage {
    std::string url, title, id;
  };
  std::unordered_map<std::string, CrawledPage> crawled;  // by merge key
  {
    auto rows = TRY(db_->QueryContext(
        ctx_, "SELECT url, COALESCE(title, ''), id FROM scrape_results WHERE property_id = ?1 ORDER BY url",
        {propertyID}));
    while (TRY(rows.Next()))
      crawled.emplace(urls::MergeKey(rows.TextView(0)), CrawledPage{rows.Text(0), rows.Text(1), rows.Text(2)});
  }
  d.CrawledPages = int64_t(crawled.size());

  // Every visited address once: hits, latest time and status, bots. The
  // statement streams; only the rows kept for the lists stay in memory.
  std::unordered_set<std::string> visitedKeys;
  auto byHits = [](const BotVisitPageRow& a, const BotVisitPageRow& b) {
    return a.Hits != b.Hits ? a.Hits > b.Hits : a.URL < b.URL;
  };
  {
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT url, MAX(path), COUNT(*) AS n, MAX(ts), "
                                      "(SELECT status FROM bot_hits l WHERE l.property_id = ?1 AND l.url = h.url "
                                      " AND (?2 = '' OR l.bot = ?2) ORDER BY l.ts DESC, l.id DESC LIMIT 1), "
                                      "GROUP_CONCAT(DISTINCT bot) FROM bot_hits h" +
                                          where + "GROUP BY url ORDER BY n DESC, url",
                                      {propertyID, bot}));
    constexpr size_t kList = 50;
    std::vector<BotVisitPageRow> least;  // a max-heap by byHits of the fewest-hit rows
    while (TRY(rows.Next())) {
      BotVisitPageRow row;
      db::NullString path, ts, bots;
      db::NullInt64 status;
      TRY(rows.Scan(row.URL, path, row.Hits, ts, status, bots));
      row.Path = path.String;
      row.LastSeen = ts.String;
      row.Status = status.Valid ? int(status.Int64) : 0;
      row.Bots = splitCSV(bots.String);
      std::string key = urls::MergeKey(row.URL);
      if (auto page = crawled.find(key); page != crawled.end()) {
        row.InCrawl = true;
        row.PageID = page->second.id;
      }
      visitedKeys.insert(std::move(key));
      if (d.MostCrawled.size() < kList) d.MostCrawled.push_back(row);
      if (!row.InCrawl) {
        ++d.NotInCrawlCount;
        if (d.NotInCrawl.size() < kList) d.NotInCrawl.push_back(row);
      }
      least.push_back(std::move(row));
      std::push_heap(least.begin(), least.end(), byHits);
      if (least.size() > kList) {
        std::pop_heap(least.begin(), least.end(), byHits);
        least.pop_back();
      }
    }
    std::sort(least.begin(), least.end(), [&](const auto& a, const auto& b) { return byHits(b, a); });
    d.LeastCrawled = std::move(least);
  }

  {
    // The pages no bot fetched, those with the most internal links first:
    // the ones a crawler should have found.
    constexpr size_t kList = 100;
    std::unordered_map<std::string, int64_t> inlinks = TRY(botInlinksBySlashlessTarget(ctx_, db_.get(), propertyID));
    for (const auto& [key, page] : crawled) {
      if (visitedKeys.contains(key)) continue;
      ++d.NeverVisitedCount;
      std::string_view trimmed = page.url;
      while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
      auto it = inlinks.find(std::string(trimmed));
      d.NeverVisited.push_back(
          {.URL = page.url, .Title = page.title, .Inlinks = it == inlinks.end() ? 0 : it->second, .PageID = page.id});
    }
    auto order = [](const BotUnvisitedPage& a, const BotUnvisitedPage& b) {
      return a.Inlinks != b.Inlinks ? a.Inlinks > b.Inlinks : a.URL < b.URL;
    };
    if (d.NeverVisited.size() > kList) {
      std::partial_sort(d.NeverVisited.begin(), d.NeverVisited.begin() + kList, d.NeverVisited.end(), order);
      d.NeverVisited.resize(kList);
    } else {
      std::sort(d.NeverVisited.begin(), d.NeverVisited.end(), order);
    }
  }
  return d;
}

}  // namespace app
