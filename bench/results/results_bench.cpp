// How many realistic pages per second the page store writes and reads back:
// 10,000 records of about 45 KB (HTML, readable HTML, text, JSON-LD, issue
// lists, headers) stored through the conversion and the retrying upsert, then
// read back in pages of 500 and turned into records again.
#include <benchmark/benchmark.h>

#include <random>

#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"
#include "results/results.h"

namespace {

using base::Context;
// Measures the page store in both directions on one shared database. BM_StorePages converts each
// record to parameters and upserts it; BM_ReadPages then lists the rows in batches and converts
// them back. The reading depends on the writing having run first in the same process: on its own
// it finds an empty table and reports zero pages.
constexpr int kPages = 10000;

models::Result samplePage(int n) {
  // The body and the HTML are built once and copied into each record. Pages differ only in the
  // number in their URL, title, description and OpenGraph URL.
  static const std::string body = [] {
    std::mt19937 rng(11);
    const char* words[] = {"audit", "search", "crawl", "index", "page", "content", "link", "title", "meta", "site"};
    std::string text;
    while (text.size() < 6000) {
      text += words[rng() % 10];
      text += ' ';
    }
    return text;
  }();
  static const std::string html = [] {
    std::string h = "<html><head><title>t</title></head><body>";
    // Stepping by 397 starts each paragraph elsewhere in the text: 0, 397, 794, and after wrapping
    // at 5,000, i = 13 starts at 161. The offset stays below 5,000, so 400 bytes are there to
    // take.
    for (size_t i = 0; h.size() < 30000; ++i) h += "<div class=\"c\"><p>" + body.substr((i * 397) % 5000, 400) + "</p></div>\n";
    return h + "</body></html>";
  }();
  models::Result r;
  r.URL = "https://example.com/p/" + std::to_string(n) + "/";
  r.Title = "Page " + std::to_string(n);
  r.Description = "A description of page " + std::to_string(n);
  r.HTML = html;
  r.ReadableHTML = html.substr(0, 8000);
  r.ContentHTML = html.substr(0, 6000);
  r.Text = body;
  r.JSONLD = *base::json::Parse(R"([{"@context":"https://schema.org","@type":"Article","headline":"x"}])");
  r.OpenGraph = {.Title = "og", .Description = "d", .Image = "https://example.com/i.png", .URL = r.URL};
  r.StatusCode = 200;
  r.ResponseTimeMs = 120;
  r.H1Count = 1;
  r.WordCount = 900;
  r.ImageCount = 4;
  r.InternalLinksCount = 30;
  r.ExternalLinksCount = 3;
  r.SEOVerificationErrors = {{.Category = "meta", .Field = "description", .Message = "too short", .Severity = "warning"},
                             {.Category = "h1", .Message = "missing", .Severity = "error"}};
  r.SecurityHeaders = {{"content-security-policy", "default-src 'self'"}, {"strict-transport-security", "max-age=1"}};
  r.SecurityVerificationErrors = {{.Category = "x-frame-options", .Message = "missing", .Severity = "warning"}};
  r.SecurityGrade = "B";
  // The same 64-character hash for every page, although the URLs differ.
  r.ContentHash = std::string(64, 'f');
  return r;
}

struct Store {
  // Declared first so that it is destroyed last, after the pool on the file inside it.
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  db::Queries q;
  Store() {
    pool = *db::Open(dir.file("bench/quorvanel.db"));
    q = *db::Prepare(Context::Background(), *pool);
    (void)q.CreateProperty(Context::Background(), {.Uuid = "u", .Name = "bench", .Url = "https://example.com", .Icon = "Globe"});
  }
};

Store& store() {
  static Store s;
  return s;
}

void BM_StorePages(benchmark::State& state) {
  auto& s = store();
  std::vector<models::Result> pages;
  // All records are made before the timing starts. At about 50 KB of strings each, they take
  // around 500 MB of memory.
  for (int i = 0; i < kPages; ++i) pages.push_back(samplePage(i));
  for (auto _ : state) {
    for (const auto& p : pages) {
      // The conversion sits inside the timed loop on purpose: the figure covers it together with
      // the upsert.
      auto params = results::ResultToUpsertParams(1, p);
      if (auto st = results::UpsertWithRetry(Context::Background(), s.q, params); !st) {
        state.SkipWithError(st.error().message().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.counters["pages_per_s"] = benchmark::Counter(double(state.iterations() * kPages), benchmark::Counter::kIsRate);
}
// One iteration only, as a second would send the same URLs again and no longer write to an empty
// table.
BENCHMARK(BM_StorePages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPages(benchmark::State& state) {
  auto& s = store();
  size_t read = 0;
  for (auto _ : state) {
    // Has no end condition, since the empty batch ends it: with 10,000 pages, offsets 0 to 9,500
    // return rows and the query at 10,000 returns none, 21 queries per iteration.
    for (int64_t off = 0;; off += 500) {
      auto rows = s.q.ListScrapeResultsWithAnalyticsByProperty(Context::Background(),
                                                               {.PropertyID = 1, .Limit = 500, .Offset = off});
      // Checked before the batch is used; returning here also leaves out the rates.
      if (!rows) {
        state.SkipWithError(rows.error().message().c_str());
        return;
      }
      if (rows->empty()) break;
      auto pages = results::RowsWithAnalyticsToResultsWithMode(*rows, "strict", {});
      read += pages.size();
      benchmark::DoNotOptimize(pages);
    }
  }
  state.SetItemsProcessed(int64_t(read));
  // The library divides this by the elapsed time, wall time here because of UseRealTime. After
  // three full iterations the count is 30,000.
  state.counters["pages_per_s"] = benchmark::Counter(double(read), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPages)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
