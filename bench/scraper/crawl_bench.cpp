// The plain HTTP crawl end to end over a real documentation site (the
// PostgreSQL manual, about 1,170 HTML pages, served from loopback): every
// page fetched, built into its record with every check, handed on as the
// crawl's events would carry it, nothing stored. In the same run wget's
// recursive spider walks the same server, and the two speeds are compared.
// Separately, the page builder alone over the site's files, CPU time per page.
//
//   make build-release
//   build/release/bench/scraper/bench_scraper --benchmark_filter=DocSite
//
// Counters of BM_CrawlDocSite:
//   pages, pages_per_second          HTML pages the server answered the crawl
//   cpu_ms_per_page                  the crawl process's CPU time per page
//   peak_rss_MiB, start_rss_MiB      the crawl process's resident peak, and
//                                    what it started from (see docsite.h)
//   wget_pages, wget_pages_per_second, wget_requests, wget_heads,
//   wget_cpu_ms_per_page, wget_peak_rss_MiB, wget_start_rss_MiB
//   speed_ratio                      pages_per_second / wget_pages_per_second
// Counters of BM_BuildDocSitePages: pages, cpu_ms_per_page (builder only).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "base/hash.h"
#include "base/json.h"
#include "common/testutil.h"
#include "docsite.h"
#include "scraper/builder.h"
#include "scraper/crawl.h"

namespace {

double threadCPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_CrawlDocSite(benchmark::State& state) {
  docsite::Server site;
  if (!docsite::startSite(state, site, true)) return;
  const std::string start = site.url("/index.html");

  for (auto _ : state) {
    (void)site.Take();
    docsite::RunFigures ours = docsite::runInChild([&](double* figures) {
      auto s = scraper::New(base::Context::Background(), nullptr);
      auto w = s->Crawl(base::Context::Background(), 1, start, nullptr, {});
      figures[0] = w.Results ? static_cast<double>(w.Results->size()) : -1;
    });
    docsite::ServerStats oursServed = site.Take();

    testutil::TempDir dir;
    int rc = 0;
    docsite::RunFigures wget =
        docsite::runCommand({"wget", "--spider", "-r", "-l", "inf", "-nd", "-q", "-e", "robots=off", start},
                            dir.path().string(), &rc);
    docsite::ServerStats wgetServed = site.Take();
    // wget exits 8 when it met a broken link; anything else is a failed run.
    if (!ours.ok || !wget.ok || (rc != 0 && rc != 8) || ours.figures[0] < 0) {
      state.SkipWithError("a crawl failed");
      return;
    }

    const double pages = static_cast<double>(oursServed.ours.htmlPages);
    const double wgetPages = static_cast<double>(wgetServed.wget.htmlPages);
    state.SetIterationTime(ours.wallSeconds);
    state.counters["records"] = ours.figures[0];
    state.counters["pages"] = pages;
    state.counters["pages_per_second"] = pages / ours.wallSeconds;
    state.counters["cpu_ms_per_page"] = 1000.0 * ours.cpuSeconds / std::max(pages, 1.0);
    state.counters["peak_rss_MiB"] = docsite::mib(ours.peakRSSKiB);
    state.counters["start_rss_MiB"] = docsite::mib(ours.startRSSKiB);
    state.counters["wget_pages"] = wgetPages;
    state.counters["wget_requests"] = static_cast<double>(wgetServed.wget.requests);
    state.counters["wget_heads"] = static_cast<double>(wgetServed.wget.heads);
    state.counters["wget_pages_per_second"] = wgetPages / wget.wallSeconds;
    state.counters["wget_cpu_ms_per_page"] = 1000.0 * wget.cpuSeconds / std::max(wgetPages, 1.0);
    state.counters["wget_peak_rss_MiB"] = docsite::mib(wget.peakRSSKiB);
    state.counters["wget_start_rss_MiB"] = docsite::mib(wget.startRSSKiB);
    state.counters["speed_ratio"] = (pages / ours.wallSeconds) / (wgetPages / wget.wallSeconds);
  }
}
BENCHMARK(BM_CrawlDocSite)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// The builder over every HTML file of the site, as the crawl calls it for a
// 200 answer; the files are read into memory before the clock starts.
void BM_BuildDocSitePages(benchmark::State& state) {
  if (std::string why = docsite::missingPrerequisite(false); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::vector<std::pair<std::string, std::string>> pages;  // address, HTML
  for (const auto& e : std::filesystem::directory_iterator(docsite::kDocDir))
    if (e.path().extension() == ".html")
      pages.emplace_back("http://localhost/" + e.path().filename().string(), testutil::ReadFile(e.path()));
  std::sort(pages.begin(), pages.end());

  size_t built = 0, failed = 0;
  double cpu = 0;
  for (auto _ : state) {
    double t0 = threadCPUSeconds();
    for (const auto& [url, html] : pages) {
      scraper::ResponseFacts facts;
      facts.statusCode = 200;
      facts.redirectChain = {url};
      auto out = scraper::BuildResultFromHTML(html, url, "localhost", {}, facts);
      if (out)
        ++built;
      else
        ++failed;
      benchmark::DoNotOptimize(out);
    }
    cpu += threadCPUSeconds() - t0;
  }
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["cpu_ms_per_page"] = 1000.0 * cpu / static_cast<double>(std::max<size_t>(built + failed, 1));
  pages.clear();
  pages.shrink_to_fit();
  malloc_trim(0);  // later forked runs should not start from this heap
}
BENCHMARK(BM_BuildDocSitePages)->Unit(benchmark::kMillisecond)->Iterations(2);

// The builder alone over the densest page the body cap keeps: 10 MiB of
// `<p>bomb</p>` (about 950,000 paragraphs), the shape a compressed bomb
// leaves. Run it under heaptrack to see which step holds the tree.
void BM_BuildDensePage(benchmark::State& state) {
  std::string html = "<!doctype html><html><head><title>Bomb</title></head><body>";
  while (html.size() < (size_t(10) << 20)) html += "<p>bomb</p>";
  const std::string url = "http://localhost/bomb";
  for (auto _ : state) {
    scraper::ResponseFacts facts;
    facts.statusCode = 200;
    facts.redirectChain = {url};
    auto out = scraper::BuildResultFromHTML(html, url, "localhost", {}, facts);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BuildDensePage)->Unit(benchmark::kSecond)->Iterations(1);

// With QV_RECORD_DIGESTS=<file>: the builder's full record (its crawl:result
// JSON) for every HTML file of the installed documentation, one SHA-256 per
// file, written to <file>. Two builds' files compare a change to the builder
// that must not change a byte of what it produces:
//   QV_RECORD_DIGESTS=/tmp/a bench_scraper --benchmark_filter=RecordDigests
void BM_RecordDigests(benchmark::State& state) {
  const char* target = std::getenv("QV_RECORD_DIGESTS");
  if (!target || !*target) {
    state.SkipWithError("QV_RECORD_DIGESTS is not set");
    return;
  }
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/doc", ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto ext = it->path().extension();
    if (ext == ".html" || ext == ".htm") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const auto& f : files) {
      std::string url = "http://localhost/" + f.lexically_relative("/usr/share/doc").string();
      scraper::ResponseFacts facts;
      facts.statusCode = 200;
      facts.redirectChain = {url};
      auto built = scraper::BuildResultFromHTML(testutil::ReadFile(f), url, "localhost", {}, facts);
      std::string json = built ? base::json::Marshal(built->result) : "failed: " + built.error().message();
      out += base::SHA256Hex(json) + "  " + f.string() + "\n";
    }
  }
  std::ofstream(target) << out;
  state.counters["pages"] = static_cast<double>(files.size());
}
BENCHMARK(BM_RecordDigests)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
