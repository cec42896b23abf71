// The two exports that read every stored page of a large property: the
// page records as JSON Lines (streamed, a page of 500 at a time) and the
// generated sitemap (above 50,000 addresses a zip of parts and an index),
// over real database files of 25,000 and 100,000 generated pages. Besides the
// wall time, each run reports how far the process's anonymous resident
// memory rose above its level before the export (sampled every millisecond
// while it runs; the database file's memory map is left out, its pages are
// the kernel's file cache) and the whole resident peak, so the two sizes side
// by side show whether memory follows the page or the property.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/export_service.h"
#include "app/service.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"
#include "counting_sink.h"
#include "memory_peak.h"

namespace {

using base::Context;

using benchapp::CountingSink;
using benchmem::AnonPeak;
using benchmem::resetPeak;
using benchmem::statusKiB;

class SaveInto : public app::SaveDialogHost {
 public:
  explicit SaveInto(std::string path) : path_(std::move(path)) {}
  base::Result<std::string> ShowSaveDialog(const app::FileDialog&) override { return path_; }

 private:
  std::string path_;
};

struct Store {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  db::Queries queries;
  std::unique_ptr<app::AppService> svc;
  std::unique_ptr<SaveInto> dialog;
  std::unique_ptr<app::DialogExports> exports;

  explicit Store(int pages) {
    std::string cache = dir.file("cache");
    std::filesystem::create_directories(cache + "/quorvatel");
    std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                               cache + "/quorvatel/schemaorg-all-https.jsonld");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    pool = *db::Open(dir.file("conf/quorvanel/quorvanel.db"));
    generate(pages);
    // A new pool, so the exports start with cold page caches as in a
    // program just started, not with the pages the generation left there.
    pool.reset();
    pool = *db::Open(dir.file("conf/quorvanel/quorvanel.db"));
    queries = std::move(*db::Prepare(Context::Background(), *pool));
    svc = app::NewAppService(nullptr, nullptr, &queries, pool);
    dialog = std::make_unique<SaveInto>(dir.file("sitemap-export"));
    exports = std::make_unique<app::DialogExports>(*svc, dialog.get(), nullptr, &queries, pool);
  }

  // Pages of about 6 KB each (HTML, text, findings), every tenth not indexable.
  void generate(int pages) {
    auto ctx = Context::Background();
    (void)pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'bench', 'https://example.com/')");
    (void)pool->ExecContext(ctx, "BEGIN");
    auto page = *pool->PrepareContext(
        ctx,
        "INSERT INTO scrape_results (id, property_id, url, title, description, html, text, status_code, "
        "redirect_count, canonical_url, x_robots_tag, seo_verification_errors, word_count, updated_at) "
        "VALUES (?, 1, ?, ?, 'A generated page', ?, ?, ?, 0, ?, ?, "
        "'[{\"category\":\"meta\",\"field\":\"f\",\"message\":\"Description is short\",\"severity\":\"warning\"}]', "
        "300, datetime('2026-01-01', ? || ' seconds'))");
    std::string text;
    while (text.size() < 2500) text += "lighthouse keeper signal coast tide ";
    for (int n = 0; n < pages; ++n) {
      std::string url = "https://example.com/section-" + std::to_string(n % 97) + "/page-" + std::to_string(n);
      auto st = page.ExecContext(
          ctx, {"id-" + std::to_string(n), url, "Page " + std::to_string(n), "<html><body><p>" + text + "</p></body></html>",
                text, int64_t(n % 10 == 3 ? 404 : 200), n % 10 == 5 ? url + "/other" : url,
                n % 10 == 7 ? std::string("noindex") : std::string(), int64_t(n)});
      if (!st) std::abort();
    }
    (void)pool->ExecContext(ctx, "COMMIT");
    (void)pool->ExecContext(ctx, "ANALYZE");
  }
};

// One database a size, made on first use and kept for the process.
Store& store(int pages) {
  static std::map<int, std::unique_ptr<Store>> stores;
  auto& s = stores[pages];
  if (!s) s = std::make_unique<Store>(pages);
  return *s;
}

void BM_ExportWebpagesJSONL(benchmark::State& state) {
  int pages = int(state.range(0));
  auto& s = store(pages);
  int64_t bytes = 0;
  resetPeak();
  AnonPeak anon;
  for (auto _ : state) {
    CountingSink sink;
    auto st = s.exports->ExportWriter().ExportWebpagesJSONLToWriter(Context::Background(), sink, 1);
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
    bytes = sink.bytes;
  }
  anon.stop();
  state.counters["anon_before_MiB"] = anon.beforeMiB();
  state.counters["anon_rise_MiB"] = anon.riseMiB();
  state.counters["peak_rss_MiB"] = double(statusKiB("VmHWM")) / 1024;
  state.counters["written_MiB"] = double(bytes) / (1024 * 1024);
  state.counters["pages_per_s"] = benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportWebpagesJSONL)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportGeneratedSitemap(benchmark::State& state) {
  int pages = int(state.range(0));
  auto& s = store(pages);
  std::string path;
  resetPeak();
  AnonPeak anon;
  for (auto _ : state) {
    auto got = s.exports->ExportGeneratedSitemap(1);
    if (!got) {
      state.SkipWithError(got.error().message().c_str());
      return;
    }
    path = *got;
  }
  anon.stop();
  state.counters["anon_before_MiB"] = anon.beforeMiB();
  state.counters["anon_rise_MiB"] = anon.riseMiB();
  state.counters["peak_rss_MiB"] = double(statusKiB("VmHWM")) / 1024;
  state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1024 * 1024);
}
BENCHMARK(BM_ExportGeneratedSitemap)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
