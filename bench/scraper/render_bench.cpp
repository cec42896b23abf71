// Rendering throughput of the headless pool at its default two pages at once
// over a loopback site of 200 script-built pages, and the browser's peak
// resident memory (all processes descended from this one) while it renders.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "common/process_memory.h"
#include "net/loopback.h"
#include "scraper/headless.h"

namespace {

constexpr int kPages = 200;

long descendantsRssKiB() { return static_cast<long>(testutil::DescendantsResidentBytes() >> 10); }

void BM_RenderPages(benchmark::State& state) {
  testnet::LoopbackServer site;
  site.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    std::ostringstream body;
    body << "<!doctype html><html lang=en><head><title>Page " << n
         << "</title><meta name=viewport content='width=device-width'></head><body><main id=app></main><script>"
            "const m = document.getElementById('app'); for (let i = 0; i < 40; i++) { const p = "
            "document.createElement('p'); p.textContent = 'Paragraph ' + i + ' of page "
         << n << "'; m.appendChild(p); }</script><a href='/p/" << (n + 1) << "'>next</a></body></html>";
    res.set_content(body.str(), "text/html");
  });
  site.Start();

  for (auto _ : state) {
    scraper::HeadlessOptions opts;  // the crawl's defaults: two pages at once, 1 s after load
    opts.MobileUsability = true;
    opts.Scope = "registrable";
    scraper::headlessPool pool(opts);
    auto ctx = base::Context::Background();
    std::atomic<int> next{0}, failed{0};
    std::atomic<long> peak{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
      while (!done.load()) {
        long now = descendantsRssKiB();
        if (now > peak.load()) peak.store(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
      workers.emplace_back([&] {
        for (int i; (i = next.fetch_add(1)) < kPages;)
          if (!pool.FetchURL(ctx, site.url("/p/" + std::to_string(i)), "127.0.0.1")) failed.fetch_add(1);
      });
    for (auto& t : workers) t.join();
    done.store(true);
    sampler.join();
    (void)pool.close();
    state.counters["failed"] = failed.load();
    state.counters["browser_peak_rss_MiB"] = static_cast<double>(peak.load()) / 1024.0;
  }
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPages)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
