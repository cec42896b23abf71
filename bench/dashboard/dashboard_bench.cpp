// The dashboard's figures and a comparison of two crawl snapshots over a
// property of 100,000 stored pages in a real database file.
#include <benchmark/benchmark.h>

#include <random>

#include "app/service.h"
#include "common/testutil.h"
#include "dashboard/metrics.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

using base::Context;

// Times four operations of the application service and its queries over one seeded property: the
// metrics, a comparison of two snapshots, taking a snapshot, and change alerts. The first
// benchmark to call fixture() pays for the seeding, before its timed loop, and the others reuse
// the same database. Seeding commits the pages, takes snapshot A, changes rows and then takes
// snapshot B; that order is what gives the comparison differences to find. Snapshots taken while
// timing go into the same database, so later benchmarks run on top of them.
constexpr int kPages = 100000;

// Pages of realistic shape for these queries: HTML ahead of the issue columns
// in each row (so a scan walks past it), a few findings per page, a share of
// non-200 pages, redirects, grades and shared content hashes.
struct Fixture {
  // Members are destroyed in reverse order, so the service goes before the queries it points to,
  // and the directory goes last, after the pool on its database file.
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  db::Queries queries;
  std::unique_ptr<app::AppService> svc;
  int64_t snapshotA = 0, snapshotB = 0;

  Fixture() {
    const Context ctx = Context::Background();
    pool = *db::Open(dir.file("bench/quorvanel.db"));
    queries = *db::Prepare(ctx, *pool);
    (void)pool->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u', 'bench', 'https://example.com/')");
    std::mt19937 rng(11);
    // The loop below appends a 77-byte line until 6,000 is reached, so each page carries 78 lines,
    // 6,006 bytes of HTML.
    std::string html;
    while (html.size() < 6000) html += "<div class=\"c\"><p>Crawled content of a page, words and more words.</p></div>\n";
    std::string text;
    while (text.size() < 1500) text += "audit search crawl index page content link title meta site ";
    const char* grades[] = {"A+", "A", "B", "C", "D", "F"};
    const char* categories[] = {"title", "meta", "headings", "images", "canonical", "links", "accessibility", "mobile"};
    const char* severities[] = {"error", "warning", "info"};
    // All the rows go into one transaction, which spares a commit per row. TRY leaves the lambda
    // at the first failure, and the error comes out in st.
    auto st = db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
      auto insert = TRY(tx.PrepareContext(
          ctx,
          "INSERT INTO scrape_results (id, property_id, url, title, description, html, text, status_code, "
          "redirect_count, response_time_ms, redirect_chain, seo_verification_errors, security_verification_errors, "
          "security_grade, content_hash, word_count, image_count, internal_links_count, external_links_count, "
          "accessibility_result) VALUES (?, 1, ?, ?, 'A description', ?, ?, ?, ?, ?, '[]', ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
      for (int i = 0; i < kPages; ++i) {
        std::string issues = "[";
        // n is 0 to 4. With n = 0 the loop is skipped and the column holds an empty array, "[]";
        // the comma goes in front of every finding but the first.
        for (int k = 0, n = static_cast<int>(rng() % 5); k < n; ++k) {
          if (k) issues += ",";
          issues += std::string(R"({"category":")") + categories[rng() % 8] + R"(","message":"A finding","severity":")" +
                    severities[rng() % 3] + R"("})";
        }
        issues += "]";
        // The second draw happens only when the first misses, so about 5% of pages are 404, 3.8%
        // (0.95 / 25) are 301 and the rest are 200.
        int status = rng() % 20 == 0 ? 404 : rng() % 25 == 0 ? 301 : 200;
        // The 17 values must follow the order of the question marks; property_id, description and
        // redirect_chain are literals in the SQL. The hash number wraps at 90,000, so page 90,000
        // shares "hash-0" with page 0, which gives 10,000 pairs of pages with equal content.
        TRY(insert.ExecContext(ctx, {"page-" + std::to_string(i), "https://example.com/p/" + std::to_string(i),
                                     "Title " + std::to_string(i), html, text, status, static_cast<int64_t>(rng() % 3),
                                     static_cast<int64_t>(50 + rng() % 900), issues,
                                     R"([{"category":"headers","message":"Missing header","severity":"warning"}])",
                                     grades[rng() % 6], "hash-" + std::to_string(i % 90000), 300 + rng() % 900,
                                     rng() % 20, rng() % 80, rng() % 10,
                                     rng() % 2 ? std::string(R"({"violations":[]})") : std::string("{}")}));
      }
      return {};
    });
    // A partly filled table would make every figure meaningless, so a failed seeding stops the run
    // here.
    if (!st) throw std::runtime_error(st.error().message());
    svc = app::NewAppService(nullptr, nullptr, &queries, pool);
    snapshotA = svc->insertCrawlSnapshot(1, "before")->ID;
    // Between the two pictures: new titles, new breaks and new pages.
    (void)pool->ExecContext(ctx, "UPDATE scrape_results SET title = title || ' (new)' WHERE rowid % 50 = 0");
    (void)pool->ExecContext(ctx, "UPDATE scrape_results SET status_code = 404 WHERE rowid % 97 = 0");
    (void)pool->ExecContext(ctx, "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) "
                                 "SELECT 1, url, 'gsc', rowid % 40, rowid % 400 FROM scrape_results WHERE rowid % 3 = 0");
    // Must come after the updates above, or both snapshots would hold the same picture.
    snapshotB = svc->insertCrawlSnapshot(1, "after")->ID;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DashboardMetrics(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto m = dashboard::GetMetrics(Context::Background(), f.queries, f.pool.get(), 1);
    // Guards against timing a wrong answer: the total has to match the number of seeded pages.
    if (!m || m->TotalResults != kPages) state.SkipWithError("metrics failed");
    benchmark::DoNotOptimize(m);
  }
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_DashboardMetrics)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_CompareSnapshots(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto r = f.svc->CompareCrawlSnapshots(1, f.snapshotA, f.snapshotB);
    if (!r) state.SkipWithError("comparison failed");
    benchmark::DoNotOptimize(r);
    // Decoding the JSON answer only checks that it has one item per page, so the clock is stopped
    // for it.
    state.PauseTiming();
    models::CompareResult got;
    if (r && (!base::json::Unmarshal(r->text, got) || got.Items.size() != static_cast<size_t>(kPages)))
      state.SkipWithError("comparison failed");
    state.ResumeTiming();
  }
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_CompareSnapshots)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TakeSnapshot(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Each pass stores one more snapshot of the whole property, three over the repetitions.
    auto s = f.svc->insertCrawlSnapshot(1, "bench");
    if (!s) state.SkipWithError(s.error().message().c_str());
  }
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_TakeSnapshot)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ChangeAlerts(benchmark::State& state) {
  auto& f = fixture();
  // Runs before the loop and so outside the timing, once per repetition; the alerts are then asked
  // for with a baseline just captured.
  f.svc->captureMonitorBaseline(1);
  for (auto _ : state) {
    auto r = f.svc->GetChangeAlertsForProperty(1);
    if (!r) state.SkipWithError(r.error().message().c_str());
  }
}
BENCHMARK(BM_ChangeAlerts)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
