// A database file under $QV_TEST_TMP with the service bound over it, for the
// benchmarks that call bound methods as the front end does. A failed step
// leaves its error text in `error`.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/service.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace benchapp {

struct BoundStore {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  std::optional<db::Queries> queries;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
  std::string error;

  // Opens (or, in a process that wrote it first, opens again) the database
  // file and binds a service over it.
  bool open() {
    auto p = db::Open(dir.file("quorvanel.db"));
    if (!p) return error = p.error().message(), false;
    pool = *p;
    auto q = db::Prepare(base::Context::Background(), *pool);
    if (!q) return error = q.error().message(), false;
    queries.emplace(std::move(*q));
    svc = app::NewAppService(nullptr, nullptr, &*queries, pool);
    svc->Bind(reg);
    return true;
  }
  bool exec(const std::string& sql, db::Args args = {}) {
    auto r = pool->ExecContext(base::Context::Background(), sql, args);
    if (!r) error = r.error().message();
    return bool(r);
  }
  ~BoundStore() {
    svc.reset();
    if (queries) (void)queries->Close();
    if (pool) (void)pool->Close();
  }
};

// With $QV_BENCH_STORES set to a folder, a store built once is kept there
// (the database file and the values the arguments name, as name<TAB>value
// lines) and later runs start from a copy of it: building a 100,000-page
// store takes far longer than timing what reads it. Remove the folder's files
// after changing what the fixture or the store code writes.
inline std::string keptStore(const std::string& name, int pages, const char* what) {
  const char* dir = std::getenv("QV_BENCH_STORES");
  if (!dir || !*dir) return "";
  return std::string(dir) + "/" + name + "-" + std::to_string(pages) + what;
}

// Writes the file's pages out and drops them from the kernel's file cache.
inline void dropFromFileCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  (void)::fdatasync(fd);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

inline bool restoreKept(BoundStore& s, const std::string& name, int pages, std::map<std::string, std::string>& vars) {
  const std::string db = keptStore(name, pages, ".db"), kept = keptStore(name, pages, ".vars");
  if (db.empty() || !std::filesystem::exists(db) || !std::filesystem::exists(kept)) return false;
  std::filesystem::copy_file(db, s.dir.file("quorvanel.db"), std::filesystem::copy_options::overwrite_existing);
  // Only the copy is read from here on: the kept file leaves the kernel's
  // file cache, which would otherwise hold both (twice the size of the large
  // stores) and give up the copy's pages while the views read them.
  dropFromFileCache(db);
  // With $QV_BENCH_COLD set the copy leaves the kernel's file cache before it
  // is opened, so the first call of a run reads the file from the disk; its
  // value is how many seconds the disk is left to finish writing the copy
  // first (reads queued behind those writes wait for them).
  if (const char* cold = std::getenv("QV_BENCH_COLD")) {
    ::sync();
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(cold)));
    dropFromFileCache(s.dir.file("quorvanel.db"));
  }
  std::ifstream in(kept);
  for (std::string key, value; std::getline(in, key, '\t') && std::getline(in, value);) vars[key] = value;
  return true;
}

inline void keepStore(BoundStore& s, const std::string& name, int pages, const std::map<std::string, std::string>& vars) {
  const std::string db = keptStore(name, pages, ".db"), kept = keptStore(name, pages, ".vars");
  if (db.empty()) return;
  // The file alone is whole only once the log is copied into it: a reader
  // still open on another connection makes the checkpoint stop short (busy,
  // yet no error), and a copy then misses the pages the log held.
  // The service's own background work after the store was built (the entity
  // backlog among it) can hold such a reader for a while, so the checkpoint
  // is asked again until it goes through, for at most a minute.
  int64_t busy = 1, logged = -1, copied = -2;
  for (int attempt = 0;; ++attempt) {
    if (s.pool->QueryRowContext(base::Context::Background(), "PRAGMA wal_checkpoint(TRUNCATE)", {})
            .Scan(busy, logged, copied) &&
        busy == 0 && logged == copied)
      break;
    if (attempt == 600) {
      s.error = "the log could not be copied into the file; the store is not kept";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::filesystem::create_directories(std::filesystem::path(db).parent_path());
  std::filesystem::copy_file(s.dir.file("quorvanel.db"), db + ".part", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(db + ".part", db);
  std::ofstream out(kept);
  for (const auto& [key, value] : vars) out << key << '\t' << value << '\n';
}

}  // namespace benchapp
