// A crawl that stores: the documentation site of crawl_bench.cpp crawled
// through the service's own crawl task (StartCrawl, the property's crawl
// options, the real crawler, upsertScrapeResult into a real SQLite file in a
// temporary folder, the link rows, the post-crawl work), in its own process.
// The only thing added to the task's path is a stopwatch around the per-page
// store callback, so the crawl's time splits into storing and the rest
// (fetching, building, checks, events).
//
//   build/release/bench/scraper/bench_scraper --benchmark_filter=StoreDocSite
//
// The database lives under $QV_TEST_TMP (default /tmp): point it at the disk
// a user's configuration folder is on for figures that match a desktop.
//
// Counters:
//   stored_pages, page_links         rows after the run
//   stored_pages_per_second          rows / time from the crawl's start to
//                                    its end (storing included)
//   fetch_build_ms_per_page          crawl time less store time, per row
//   store_ms_per_page                store time per row (each 200 page is
//                                    stored twice: the provisional record at
//                                    its headers, then the full one)
//   store_full_ms_per_page           the part of it spent on the full records
//                                    (row, link rows), the rest going to the
//                                    provisional ones
//   links_ms_per_page                the link rebuild alone, timed in a
//                                    second pass over the crawled pages
//   store_calls                      per-page callback calls
//   store_share                      store time / crawl time
//   post_crawl_s                     post-crawl work after the crawl returned
//   cpu_ms_per_page                  CPU time of the service's process (all
//                                    threads) per row, up to the end of the
//                                    post-crawl work
//   peak_rss_MiB, start_rss_MiB      the process running the service, up to
//                                    the same point
#include <benchmark/benchmark.h>

#include <condition_variable>

#include "app/service.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"
#include "docsite.h"
#include "seo/links.h"
#include "settings/secret_store.h"
#include "urls/urls.h"

namespace {

// Waits for the crawl's end; the rest of the events are dropped.
class CompletionWaiter : public app::EventEmitter {
 public:
  void Emit(std::string_view name, const std::string&) override {
    if (name != app::events::kCrawlComplete) return;
    std::lock_guard lock(mu_);
    done_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

int64_t countRows(db::Pool& pool, const char* sql) {
  int64_t n = -1;
  (void)pool.QueryRowContext(base::Context::Background(), sql).Scan(n);
  return n;
}

enum Figure { kRows, kLinks, kCrawlSeconds, kStoreSeconds, kStoreCalls, kPostCrawlSeconds, kFailed, kFullStoreSeconds, kLinkSeconds, kPeakKiB, kCPUSeconds };

void BM_StoreDocSite(benchmark::State& state) {
  docsite::Server site;
  if (!docsite::startSite(state, site, false)) return;
  const std::string start = site.url("/index.html");
  const std::string property = site.url("/");

  for (auto _ : state) {
    docsite::RunFigures run = docsite::runInChild([&](double* figures) {
      figures[kFailed] = 1;
      rusage began{};
      getrusage(RUSAGE_SELF, &began);
      testutil::TempDir dir;
      setenv("HOME", dir.path().c_str(), 1);
      setenv("XDG_CONFIG_HOME", dir.file("conf").c_str(), 1);
      setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
      unsetenv("QUORVATEL_ACCOUNT_TOKEN");
      settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
      auto pool = db::Open(dir.file("conf/quorvanel/quorvanel.db"));
      if (!pool) return;
      auto queries = db::Prepare(base::Context::Background(), **pool);
      if (!queries) return;
      if (!(*pool)->ExecContext(base::Context::Background(),
                                "INSERT INTO properties (uuid, name, url) VALUES ('bench', 'Manual', ?)", {property}))
        return;
      auto waiter = std::make_shared<CompletionWaiter>();
      {
        auto svc = app::NewAppService(nullptr, waiter, &*queries, *pool);
        double crawlStart = 0, crawlEnd = 0, storeSeconds = 0, fullStoreSeconds = 0;
        long storeCalls = 0;
        models::ResultWrapper crawled;
        // The crawl task's own runner with a stopwatch around its callback.
        svc->setCrawlRunner([&](const base::Context& ctx, int64_t id, const std::string& url,
                                const scraper::ResultCallback& perPage, std::vector<scraper::CrawlOption> opts) {
          scraper::ResultCallback timed = [&](int64_t pid, const models::Result& page) {
            double t0 = docsite::monotonicSeconds();
            base::Status st = perPage(pid, page);
            double took = docsite::monotonicSeconds() - t0;
            storeSeconds += took;
            if (!page.HTML.empty()) fullStoreSeconds += took;  // the provisional record has no HTML
            ++storeCalls;
            return st;
          };
          crawlStart = docsite::monotonicSeconds();
          crawled = svc->crawler()->Crawl(ctx, id, url, timed, opts);
          crawlEnd = docsite::monotonicSeconds();
        });
        if (!svc->StartCrawl(1, start)) return;
        waiter->Wait();
        svc->waitForBackgroundWork();
        double finished = docsite::monotonicSeconds();
        figures[kCrawlSeconds] = crawlEnd - crawlStart;
        figures[kStoreSeconds] = storeSeconds;
        figures[kFullStoreSeconds] = fullStoreSeconds;
        figures[kStoreCalls] = static_cast<double>(storeCalls);
        figures[kPostCrawlSeconds] = finished - crawlEnd;
        rusage ended{};
        getrusage(RUSAGE_SELF, &ended);
        figures[kCPUSeconds] = docsite::cpuSeconds(ended) - docsite::cpuSeconds(began);
        figures[kPeakKiB] = static_cast<double>(docsite::selfStatusKiB("VmHWM"));
        // The link rebuild of every page once more, as the store did it, to
        // tell its share of the store time.
        double linksStart = docsite::monotonicSeconds();
        if (crawled.Results)
          for (const auto& page : *crawled.Results)
            (void)seo::UpsertPageLinks(base::Context::Background(), pool->get(), 1, urls::NormalizeURL(page.URL),
                                       page.HTML, property);
        figures[kLinkSeconds] = docsite::monotonicSeconds() - linksStart;
      }
      figures[kRows] = static_cast<double>(countRows(**pool, "SELECT COUNT(*) FROM scrape_results"));
      figures[kLinks] = static_cast<double>(countRows(**pool, "SELECT COUNT(*) FROM page_links"));
      (void)queries->Close();
      (void)(*pool)->Close();
      settings::SetSecretStore(nullptr);
      figures[kFailed] = 0;
    });
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] <= 0) {
      state.SkipWithError("the crawl did not run");
      return;
    }
    const double rows = run.figures[kRows];
    const double crawl = run.figures[kCrawlSeconds];
    const double store = run.figures[kStoreSeconds];
    state.SetIterationTime(crawl);
    state.counters["stored_pages"] = rows;
    state.counters["page_links"] = run.figures[kLinks];
    state.counters["stored_pages_per_second"] = rows / crawl;
    state.counters["fetch_build_ms_per_page"] = 1000.0 * (crawl - store) / rows;
    state.counters["store_ms_per_page"] = 1000.0 * store / rows;
    state.counters["store_full_ms_per_page"] = 1000.0 * run.figures[kFullStoreSeconds] / rows;
    state.counters["links_ms_per_page"] = 1000.0 * run.figures[kLinkSeconds] / rows;
    state.counters["store_calls"] = run.figures[kStoreCalls];
    state.counters["store_share"] = store / crawl;
    state.counters["post_crawl_s"] = run.figures[kPostCrawlSeconds];
    state.counters["cpu_ms_per_page"] = 1000.0 * run.figures[kCPUSeconds] / rows;
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["start_rss_MiB"] = docsite::mib(run.startRSSKiB);
  }
}
BENCHMARK(BM_StoreDocSite)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
