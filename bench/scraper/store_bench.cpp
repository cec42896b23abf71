// Crawls that store: a site crawled through the service's own crawl task
// (StartCrawl, the property's crawl options, the real crawler, the batched
// store into a real SQLite file in a temporary folder, the link rows, the
// post-crawl work), in its own process, and in the same run wget's recursive
// spider over the same server, so the two speeds are compared.
//
//   build/release/bench/scraper/bench_scraper --benchmark_filter=Store
//
// BM_StoreDocSite crawls the documentation site of crawl_bench.cpp;
// BM_StoreGeneratedSite/N a generated shop of N product pages (see
// docsite::generatedPage) whose link chain makes the depth-first walk N pages
// deep: its peak resident size for 10,000 and for 100,000 pages shows how
// memory grows with the site.
//
// The database lives under $QV_TEST_TMP (default /tmp): point it at the disk
// a user's configuration folder is on for figures that match a desktop.
//
// Counters:
//   stored_pages, page_links         rows after the run
//   stored_pages_per_second          rows / time from crawl:start to
//                                    crawl:complete (every row stored by then)
//   wget_pages_per_second            HTML pages wget fetched / its wall time
//   speed_ratio                      stored_pages_per_second / wget's
//   results                          crawl:result events sent
//   post_crawl_s                     post-crawl work after crawl:complete
//   cpu_ms_per_page                  CPU time of the service's process (all
//                                    threads) per row, up to the end of the
//                                    post-crawl work
//   peak_rss_MiB, start_rss_MiB      the process running the service, up to
//                                    the same point
//   wget_peak_rss_MiB                wget's peak
#include <benchmark/benchmark.h>

#include <condition_variable>

#include "app/service.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"
#include "docsite.h"
#include "settings/secret_store.h"

namespace {

// Times the crawl from its start event to its complete event; the rest of
// the events are counted and dropped.
class CrawlClock : public app::EventEmitter {
 public:
  void Emit(std::string_view name, const std::string&) override {
    std::lock_guard lock(mu_);
    if (name == app::events::kCrawlStart) started_ = docsite::monotonicSeconds();
    if (name == "crawl:result") ++results_;
    if (name != app::events::kCrawlComplete) return;
    ended_ = docsite::monotonicSeconds();
    done_ = true;
    cv_.notify_all();
  }
  // The crawl's seconds once it completed.
  double Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    return ended_ - started_;
  }
  long results() {
    std::lock_guard lock(mu_);
    return results_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  double started_ = 0, ended_ = 0;
  long results_ = 0;
};

int64_t countRows(db::Pool& pool, const char* sql) {
  int64_t n = -1;
  (void)pool.QueryRowContext(base::Context::Background(), sql).Scan(n);
  return n;
}

enum Figure { kRows, kLinks, kCrawlSeconds, kResults, kPostCrawlSeconds, kFailed, kPeakKiB, kCPUSeconds };

// One stored crawl of the site from start, with property as the property's
// address, in a child process.
docsite::RunFigures storedCrawl(const std::string& start, const std::string& property) {
  return docsite::runInChild([&](double* figures) {
    figures[kFailed] = 1;
    rusage began{};
    getrusage(RUSAGE_SELF, &began);
    testutil::TempDir dir;
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.file("conf").c_str(), 1);
    setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    // Structured data is validated against the real vocabulary, never fetched.
    std::filesystem::create_directories(dir.file("cache/quorvatel"));
    std::error_code ec;
    std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                               dir.file("cache/quorvatel/schemaorg-all-https.jsonld"), ec);
    unsetenv("QUORVATEL_ACCOUNT_TOKEN");
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    auto pool = db::Open(dir.file("conf/quorvanel/quorvanel.db"));
    if (!pool) return;
    auto queries = db::Prepare(base::Context::Background(), **pool);
    if (!queries) return;
    if (!(*pool)->ExecContext(base::Context::Background(),
                              "INSERT INTO properties (uuid, name, url) VALUES ('bench', 'Site', ?)", {property}))
      return;
    auto clock = std::make_shared<CrawlClock>();
    {
      auto svc = app::NewAppService(nullptr, clock, &*queries, *pool);
      if (!svc->StartCrawl(1, start)) return;
      figures[kCrawlSeconds] = clock->Wait();
      double completed = docsite::monotonicSeconds();
      svc->waitForBackgroundWork();
      figures[kPostCrawlSeconds] = docsite::monotonicSeconds() - completed;
      figures[kResults] = static_cast<double>(clock->results());
      rusage ended{};
      getrusage(RUSAGE_SELF, &ended);
      figures[kCPUSeconds] = docsite::cpuSeconds(ended) - docsite::cpuSeconds(began);
      figures[kPeakKiB] = static_cast<double>(docsite::selfStatusKiB("VmHWM"));
    }
    figures[kRows] = static_cast<double>(countRows(**pool, "SELECT COUNT(*) FROM scrape_results"));
    figures[kLinks] = static_cast<double>(countRows(**pool, "SELECT COUNT(*) FROM page_links"));
    (void)queries->Close();
    (void)(*pool)->Close();
    settings::SetSecretStore(nullptr);
    figures[kFailed] = 0;
  });
}

void storeBeside(benchmark::State& state, docsite::Server& site, const std::string& start) {
  const std::string property = site.url("/");
  for (auto _ : state) {
    docsite::RunFigures run = storedCrawl(start, property);
    (void)site.Take();
    testutil::TempDir dir;
    int rc = 0;
    docsite::RunFigures wget =
        docsite::runCommand({"wget", "--spider", "-r", "-l", "inf", "-nd", "-q", "-e", "robots=off", start},
                            dir.path().string(), &rc);
    docsite::ServerStats wgetServed = site.Take();
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] <= 0 || !wget.ok || (rc != 0 && rc != 8)) {
      state.SkipWithError("a crawl did not run");
      return;
    }
    const double rows = run.figures[kRows];
    const double crawl = run.figures[kCrawlSeconds];
    const double wgetPages = static_cast<double>(wgetServed.wget.htmlPages);
    state.SetIterationTime(crawl);
    state.counters["stored_pages"] = rows;
    state.counters["page_links"] = run.figures[kLinks];
    state.counters["results"] = run.figures[kResults];
    state.counters["stored_pages_per_second"] = rows / crawl;
    state.counters["wget_pages"] = wgetPages;
    state.counters["wget_pages_per_second"] = wgetPages / wget.wallSeconds;
    state.counters["speed_ratio"] = (rows / crawl) / (wgetPages / wget.wallSeconds);
    state.counters["post_crawl_s"] = run.figures[kPostCrawlSeconds];
    state.counters["cpu_ms_per_page"] = 1000.0 * run.figures[kCPUSeconds] / rows;
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["start_rss_MiB"] = docsite::mib(run.startRSSKiB);
    state.counters["wget_peak_rss_MiB"] = docsite::mib(wget.peakRSSKiB);
  }
}

void BM_StoreDocSite(benchmark::State& state) {
  docsite::Server site;
  if (!docsite::startSite(state, site, true)) return;
  storeBeside(state, site, site.url("/index.html"));
}
BENCHMARK(BM_StoreDocSite)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_StoreGeneratedSite(benchmark::State& state) {
  if (std::system("command -v wget >/dev/null 2>&1") != 0) {
    state.SkipWithError("wget is not installed");
    return;
  }
  docsite::Server site(state.range(0));
  if (!site.Start()) {
    state.SkipWithError("the site server did not start");
    return;
  }
  storeBeside(state, site, site.url("/"));
}
BENCHMARK(BM_StoreGeneratedSite)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
