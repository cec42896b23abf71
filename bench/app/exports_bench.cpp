// The two exports that read every stored page of a large property: the
// page records as JSON Lines (streamed, a page of 500 at a time) and the
// generated sitemap (above 50,000 addresses a zip of parts and an index),
// over a real database file of 100,000 generated pages. Besides the wall
// time, each run reports the process's peak resident size during the export
// (the peak is reset before it) next to the size before it and the bytes
// written, which shows whether memory follows the page or the property.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/export_service.h"
#include "app/service.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

using base::Context;

constexpr int kPages = 100000;

// Resident sizes of this process in KiB: the current one and the peak since
// the last reset.
int64_t statusKiB(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::atoll(line.c_str() + key.size() + 1);
  return 0;
}
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class SaveInto : public app::SaveDialogHost {
 public:
  explicit SaveInto(std::string path) : path_(std::move(path)) {}
  base::Result<std::string> ShowSaveDialog(const app::FileDialog&) override { return path_; }

 private:
  std::string path_;
};

// A sink that only counts.
class CountingSink : public exports::ByteSink {
 public:
  base::Status Write(std::string_view b) override {
    bytes += int64_t(b.size());
    return base::Ok();
  }
  int64_t bytes = 0;
};

struct Store {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  db::Queries queries;
  std::unique_ptr<app::AppService> svc;
  std::unique_ptr<SaveInto> dialog;
  std::unique_ptr<app::DialogExports> exports;

  Store() {
    std::string cache = dir.file("cache");
    std::filesystem::create_directories(cache + "/quorvatel");
    std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                               cache + "/quorvatel/schemaorg-all-https.jsonld");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    pool = *db::Open(dir.file("conf/quorvanel/quorvanel.db"));
    generate();
    queries = std::move(*db::Prepare(Context::Background(), *pool));
    svc = app::NewAppService(nullptr, nullptr, &queries, pool);
    dialog = std::make_unique<SaveInto>(dir.file("sitemaps.zip"));
    exports = std::make_unique<app::DialogExports>(*svc, dialog.get(), nullptr, &queries, pool);
  }

  // Pages of about 6 KB each (HTML, text, findings), every tenth not indexable.
  void generate() {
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
    for (int n = 0; n < kPages; ++n) {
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

Store& store() {
  static Store s;
  return s;
}

void BM_ExportWebpagesJSONL100k(benchmark::State& state) {
  auto& s = store();
  int64_t before = statusKiB("VmRSS:");
  int64_t bytes = 0;
  resetPeak();
  for (auto _ : state) {
    CountingSink sink;
    auto st = s.exports->ExportWriter().ExportWebpagesJSONLToWriter(Context::Background(), sink, 1);
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
    bytes = sink.bytes;
  }
  state.counters["rss_before_MiB"] = double(before) / 1024;
  state.counters["peak_rss_MiB"] = double(statusKiB("VmHWM:")) / 1024;
  state.counters["written_MiB"] = double(bytes) / (1024 * 1024);
  state.counters["pages_per_s"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportWebpagesJSONL100k)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportGeneratedSitemap100k(benchmark::State& state) {
  auto& s = store();
  int64_t before = statusKiB("VmRSS:");
  resetPeak();
  std::string path;
  for (auto _ : state) {
    auto got = s.exports->ExportGeneratedSitemap(1);
    if (!got) {
      state.SkipWithError(got.error().message().c_str());
      return;
    }
    path = *got;
  }
  state.counters["rss_before_MiB"] = double(before) / 1024;
  state.counters["peak_rss_MiB"] = double(statusKiB("VmHWM:")) / 1024;
  state.counters["zip_MiB"] = double(std::filesystem::file_size(path)) / (1024 * 1024);
}
BENCHMARK(BM_ExportGeneratedSitemap100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
