#include "db/open.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>

#include "db/issue_tallies.h"
#include "db/schema.h"

namespace db {

using base::Error;
using base::Fail;
using base::Result;
using base::Status;

int64_t envInt(const char* name, int64_t def) {
  const char* v = std::getenv(name);
  if (!v || !*v) return def;
  // Like Go's strconv.Atoi: an optional sign, then decimal digits only.
  std::string_view s(v);
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return def;
  for (char ch : s)
    if (ch < '0' || ch > '9') return def;
  int64_t n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (r.ec != std::errc() || negative) return def;
  return n > 0 ? n : def;
}

int64_t connLimitForCPUs(int64_t cpus) { return std::clamp<int64_t>(cpus, 4, 8); }

int64_t defaultMaxOpenConns() {
  int64_t n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  return connLimitForCPUs(n);
}

std::string sqliteURI(std::string_view absPath) {
  std::string out = "file:";
  for (char ch : absPath) {
    if (ch == '?' || ch == '#' || ch == '%') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(ch));
    } else {
      out += ch;
    }
  }
  return out;
}

// The memory map asked for when the environment names none: more than SQLite
// allows, so that the whole file is mapped up to the library's own ceiling.
constexpr int64_t kDefaultMmapSizeBytes = int64_t{16} << 30;

std::vector<std::string> connectionPragmas(int64_t cacheSizeKB, int64_t mmapSizeBytes) {
  return {
      "PRAGMA busy_timeout = 5000",
      fmt::format("PRAGMA cache_size = {}", -cacheSizeKB),
      "PRAGMA foreign_keys = ON",
      "PRAGMA journal_mode = WAL",
      fmt::format("PRAGMA mmap_size = {}", mmapSizeBytes),
      "PRAGMA synchronous = NORMAL",
      "PRAGMA temp_store = MEMORY",
  };
}

Result<bool> ftsTableExists(DBTX& d) {
  int64_t n = 0;
  TRY(d.QueryRowContext(base::Context::Background(),
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'scrape_results_fts'")
          .Scan(n));
  return n > 0;
}

Result<int64_t> userVersion(DBTX& d) {
  int64_t v = 0;
  TRY(d.QueryRowContext(base::Context::Background(), "PRAGMA user_version").Scan(v));
  return v;
}

Status ensureScrapeResultsFTS(DBTX& d) {
  auto ctx = base::Context::Background();
  bool exists = TRY(ftsTableExists(d));
  int64_t version = TRY(userVersion(d));
  if (exists && version > 0) return {};
  const std::string_view steps[] = {
      "DROP TRIGGER IF EXISTS scrape_results_fts_insert",
      "DROP TRIGGER IF EXISTS scrape_results_fts_delete",
      "DROP TRIGGER IF EXISTS scrape_results_fts_update",
      "DROP TABLE IF EXISTS scrape_results_fts",
      schema::kFTSTable,
      schema::kFTSInsertTrigger,
      schema::kFTSDeleteTrigger,
      schema::kFTSUpdateTrigger,
  };
  for (auto sql : steps) TRY(d.ExecContext(ctx, sql));
  // The marker is set only once the index holds every stored page: a failed
  // rebuild is reported and retried at the next start.
  TRY(d.ExecContext(ctx, "INSERT INTO scrape_results_fts(scrape_results_fts) VALUES('rebuild')"));
  TRY(d.ExecContext(ctx, fmt::format("PRAGMA user_version = {}", 1)));
  return {};
}

void migrateIntegrationAccounts(DBTX& d) {
  auto ctx = base::Context::Background();
  (void)d.ExecContext(ctx,
                      "DELETE FROM integration_accounts WHERE id NOT IN ("
                      "SELECT MIN(id) FROM integration_accounts GROUP BY provider, account_email)");
  (void)d.ExecContext(ctx,
                      "CREATE UNIQUE INDEX IF NOT EXISTS idx_integration_accounts_provider_email "
                      "ON integration_accounts(provider, account_email)");
}

namespace {

Status makeFolder(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  TRY(makeFolder(dir.parent_path() == dir ? std::filesystem::path() : dir.parent_path()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return Fail(Error(fmt::format("mkdir {}: {}", dir.string(), reason)));
  }
  if (!std::filesystem::is_directory(dir, ec))
    return Fail(Error(fmt::format("mkdir {}: not a directory", dir.string())));
  return {};
}

// Brings the scrape_results and properties tables of an older file up to the
// columns the schema script's indexes name. A new file has no such tables yet
// and skips this; the start-up list later runs the same statements again.
Status addMissingColumns(DBTX& d) {
  auto ctx = base::Context::Background();
  int64_t tables = 0;
  TRY(d.QueryRowContext(ctx, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'scrape_results'")
          .Scan(tables));
  if (tables == 0) return {};
  for (auto sql : schema::AddColumnStatements()) (void)d.ExecContext(ctx, sql);
  return {};
}

}  // namespace

Result<std::shared_ptr<Pool>> Open(const std::string& path) {
  std::filesystem::path p(path);
  TRY(makeFolder(p.parent_path()));
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return Fail(Error(ec.message()));

  int64_t maxConns = envInt("MORV_DB_MAX_OPEN_CONNS", defaultMaxOpenConns());
  int64_t cacheKB = envInt("MORV_DB_CACHE_SIZE_KB", 262144);
  // The whole file mapped where SQLite allows it (it lowers the size to its
  // own ceiling, 2 GiB in Debian's build): a page row holds its bodies before
  // its small columns, so any read of those columns walks the bodies, and
  // beyond the map every such page goes through the connection's cache.
  // The map is the kernel's file cache, not memory of the program.
  int64_t mmapBytes = envInt("MORV_DB_MMAP_SIZE_BYTES", kDefaultMmapSizeBytes);

  PoolOptions opts;
  opts.maxOpen = static_cast<int>(std::min<int64_t>(maxConns, 1 << 20));
  opts.pragmas = connectionPragmas(cacheKB, mmapBytes);
  auto pool = Pool::Create(sqliteURI(abs.string()), std::move(opts));

  auto ctx = base::Context::Background();
  auto fail = [&](const Error& e) {
    (void)pool->Close();
    return Fail(e);
  };
  if (auto st = addMissingColumns(*pool); !st) return fail(st.error());
  if (auto r = pool->ExecContext(ctx, schema::kScript); !r) return fail(r.error());
  if (auto st = ensureScrapeResultsFTS(*pool); !st) return fail(st.error());
  for (auto sql : schema::StartupStatements()) (void)pool->ExecContext(ctx, sql);
  migrateIntegrationAccounts(*pool);
  // Left undone (busy, say), the views read those pages the long way.
  (void)FillIssueTallies(*pool);
  (void)pool->ExecContext(ctx, "PRAGMA optimize");
  return pool;
}

}  // namespace db
