// Throughput of the on-page rules and the per-page hreflang walk, which run
// on every crawled page, over real documentation pages: the HTML manual that
// Debian's postgresql-doc-15 package installs (about 1,100 pages of varied
// size, from short index pages to long reference chapters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testutil.h"
#include "html/dom.h"
#include "seo/hreflang.h"
#include "seo/verify.h"

namespace {

constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";
constexpr size_t kPages = 1000;

// Page records filled as the crawler would: address, markup, title, body
// text and the h1 count.
const std::vector<models::Result>& pages() {
  static const std::vector<models::Result> list = [] {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kDocDir, ec))
      if (e.path().extension() == ".html") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.size() > kPages) files.resize(kPages);
    std::vector<models::Result> out;
    for (const auto& f : files) {
      models::Result r;
      r.URL = "https://www.postgresql.org/docs/15/" + f.filename().string();
      r.HTML = testutil::ReadFile(f);
      r.StatusCode = 200;
      if (auto doc = html::Parse(r.HTML)) {
        auto titles = html::ElementsByTag(doc->root(), "title");
        r.Title = html::Text(titles.empty() ? nullptr : titles.front());
        r.Text = html::Text(doc->body());
        r.H1Count = static_cast<int64_t>(html::ElementsByTag(doc->root(), "h1").size());
      }
      out.push_back(std::move(r));
    }
    return out;
  }();
  return list;
}

void run(benchmark::State& state, void (*each)(const models::Result&)) {
  const auto& list = pages();
  if (list.size() < kPages) {
    state.SkipWithError("install postgresql-doc-15 (scripts/setup) for the documentation pages");
    return;
  }
  int64_t bytes = 0;
  for (const auto& r : list) bytes += static_cast<int64_t>(r.HTML.size());
  for (auto _ : state)
    for (const auto& r : list) each(r);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(list.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Verify(benchmark::State& state) {
  run(state, [](const models::Result& r) { benchmark::DoNotOptimize(seo::Verify(r)); });
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond);

void BM_HreflangPerPage(benchmark::State& state) {
  run(state, [](const models::Result& r) {
    benchmark::DoNotOptimize(seo::VerifyHreflang(r.HTML, r.URL));
    benchmark::DoNotOptimize(seo::ExtractHreflang(r.HTML, r.URL));
  });
}
BENCHMARK(BM_HreflangPerPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
