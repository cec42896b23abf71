// Rendering throughput of the headless pool at its default two pages at once
// over a loopback site of 200 script-built pages, and the browser's peak
// resident memory (all processes descended from this one) while it renders.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <thread>

#include "common/process_memory.h"
#include "net/loopback.h"
#include "base/json.h"
#include "scraper/crawl.h"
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

// A generated site for rendered crawls: page n is built by its script and
// links to pages 4n+1 to 4n+4, so a breadth-first walk meets them in order.
void serveGeneratedSite(testnet::LoopbackServer& site, int pages) {
  auto handler = [pages](int n, httplib::Response& res) {
    std::ostringstream body;
    body << "<!doctype html><html lang=en><head><title>Page " << n
         << "</title><meta name=viewport content='width=device-width'><meta name=description content='Page " << n
         << " of the generated site, made by its script.'></head><body><main id=app></main><img src='/i.png'>"
            "<script>const m = document.getElementById('app'); const h = document.createElement('h1'); "
            "h.textContent = 'Page "
         << n
         << "'; m.appendChild(h); for (let i = 0; i < 30; i++) { const p = document.createElement('p'); "
            "p.textContent = 'Paragraph ' + i + ' of a page whose text the script writes.'; m.appendChild(p); }"
            "</script><nav>";
    for (int c = 4 * n + 1; c <= 4 * n + 4 && c < pages; ++c) body << "<a href='/p/" << c << "'>page " << c << "</a> ";
    body << "<a href='/'>home</a></nav></body></html>";
    res.set_content(body.str(), "text/html");
  };
  site.server().Get("/", [handler](const httplib::Request&, httplib::Response& res) { handler(0, res); });
  site.server().Get(R"(/p/(\d+))", [handler, pages](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n >= pages) {
      res.status = 404;
      return;
    }
    handler(n, res);
  });
}

// The browser both the program and the script start: the one the program
// finds on PATH first.
std::string benchBrowser() {
  for (const char* p : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"})
    if (access(p, X_OK) == 0) return p;
  return "chromium";
}

long selfRssKiB() {
  std::ifstream f("/proc/self/statm");
  long size = 0, resident = 0;
  f >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct RenderedRun {
  double seconds = 0;
  int64_t pages = 0;
  long peakTreeKiB = 0, peakSelfKiB = 0;
  std::vector<std::pair<int64_t, std::pair<long, long>>> samples;  // pages stored, (self, tree) KiB
};

RenderedRun renderedCrawl(const std::string& start, int tabs, std::chrono::milliseconds wait) {
  auto opts = std::make_shared<scraper::HeadlessOptions>();
  opts->BrowserPath = benchBrowser();
  opts->MobileUsability = true;
  opts->MaxConcurrency = tabs;
  opts->WaitAfterLoad = wait;
  std::atomic<int64_t> stored{0};
  auto batch = [&](int64_t, std::span<const scraper::StoredPage> pages) {
    stored += static_cast<int64_t>(pages.size());
    return std::vector<base::Status>(pages.size());
  };
  RenderedRun run;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread sampler([&] {
    std::unique_lock lock(mu);
    int64_t nextMark = 1000;
    while (!done) {
      long self = selfRssKiB(), tree = static_cast<long>(testutil::DescendantsResidentBytes() >> 10);
      run.peakSelfKiB = std::max(run.peakSelfKiB, self);
      run.peakTreeKiB = std::max(run.peakTreeKiB, tree);
      while (stored.load() >= nextMark) {
        run.samples.push_back({nextMark, {self, tree}});
        nextMark += 1000;
      }
      cv.wait_for(lock, std::chrono::milliseconds(500));
    }
  });
  auto s = scraper::New(base::Context::Background(), nullptr);
  auto began = std::chrono::steady_clock::now();
  (void)s->Crawl(base::Context::Background(), 1, start, nullptr,
                 {scraper::WithJSRendering(opts), scraper::WithBatchCallback(batch)});
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  sampler.join();
  run.pages = stored.load();
  return run;
}

// The rendered crawl at its defaults (two tabs, the 1-second wait, the
// phone viewport, axe-core and the WebMCP capture) beside a plain
// playwright-core script doing the same work with two tabs, on the same
// generated site in the same run.
void BM_RenderedCrawlBesideScript(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  testnet::LoopbackServer site;
  serveGeneratedSite(site, pages);
  site.Start();
  for (auto _ : state) {
    RenderedRun program = renderedCrawl(site.url("/"), 2, std::chrono::milliseconds(1000));
    std::string cmd = std::string("node ") + QV_SOURCE_DIR + "/bench/scraper/render_script.mjs " + site.url("/") +
                      " " + std::to_string(pages) + " 2 " + benchBrowser();
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    double scriptSeconds = 0, scriptPages = 0;
    if (auto v = base::json::Parse(out); v && v->isObject()) {
      scriptSeconds = v->find("seconds")->asDouble();
      scriptPages = v->find("pages")->asDouble();
    }
    state.counters["pages"] = static_cast<double>(program.pages);
    state.counters["program_s_per_page"] = program.seconds / std::max<int64_t>(program.pages, 1);
    state.counters["script_pages"] = scriptPages;
    state.counters["script_s_per_page"] = scriptSeconds / std::max(scriptPages, 1.0);
    // One tab's time a page less the fixed wait after load.
    state.counters["beyond_wait_ms"] = program.seconds * 2 / std::max<int64_t>(program.pages, 1) * 1000 - 1000;
    state.counters["browser_peak_MiB"] = static_cast<double>(program.peakTreeKiB) / 1024.0;
  }
}
BENCHMARK(BM_RenderedCrawlBesideScript)->Arg(112)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Memory over a long rendered crawl: the program's and the browser's
// resident sizes at every thousand pages stored. More tabs than the default
// so the run ends within the hour; the per-page work is the same.
void BM_RenderedCrawlMemory(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int tabs = static_cast<int>(state.range(1));
  testnet::LoopbackServer site;
  serveGeneratedSite(site, pages);
  site.Start();
  for (auto _ : state) {
    RenderedRun run = renderedCrawl(site.url("/"), tabs, std::chrono::milliseconds(1000));
    state.counters["pages"] = static_cast<double>(run.pages);
    state.counters["s_per_page"] = run.seconds / std::max<int64_t>(run.pages, 1);
    state.counters["self_peak_MiB"] = static_cast<double>(run.peakSelfKiB) / 1024.0;
    state.counters["browser_peak_MiB"] = static_cast<double>(run.peakTreeKiB) / 1024.0;
    for (const auto& [at, rss] : run.samples) {
      state.counters["self_MiB_at_" + std::to_string(at / 1000) + "k"] = static_cast<double>(rss.first) / 1024.0;
      state.counters["browser_MiB_at_" + std::to_string(at / 1000) + "k"] = static_cast<double>(rss.second) / 1024.0;
    }
  }
}
BENCHMARK(BM_RenderedCrawlMemory)->Args({10000, 12})->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
