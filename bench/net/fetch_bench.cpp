// A crawl's fetch loop against a loopback site: 2,000 small pages fetched one
// after another through the crawl's client chain, beside the curl command
// line fetching the same list in one run. Reports requests per second and
// CPU time per request of each, and the ratio of the two CPU figures.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "net/loopback.h"
#include "scraper/chain.h"

namespace {

// Fetches the same list of loopback pages in two ways and compares their cost. Each iteration
// first runs the list through a new crawl client on the benchmark's own thread, then forks one
// curl process that reads the list from a temporary file. Wall and CPU time are summed separately
// for each side and divided by the number of requests at the end.
constexpr int kPages = 2000;

// Counts the calling thread only, which keeps the loopback server's threads out of the client's
// figure.
double threadCPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Covers only children that have been waited for, and accumulates over the whole run, so callers
// take a difference and read the second value after waitpid.
double childrenCPUSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

std::string page(int i) {
  std::string body = "<!doctype html><html><head><title>Page " + std::to_string(i) +
                     "</title></head><body><h1>Page</h1><p>";
  for (int k = 0; k < 20; ++k) body += "Some words of a small page. ";
  body += "</p><a href=\"/p/" + std::to_string(i + 1) + "\">next</a></body></html>";
  return body;
}

void BM_CrawlChainVersusCurl(benchmark::State& state) {
  testnet::LoopbackServer site;
  site.server().Get(R"(/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(page(std::stoi(req.matches[1])), "text/html; charset=utf-8");
  });
  site.Start();
  std::vector<std::string> urls;
  for (int i = 0; i < kPages; ++i) urls.push_back(site.url("/p/" + std::to_string(i)));

  // mkstemp writes the real name over the X characters, so this has to be a writable array.
  char listPath[] = "/tmp/qv-bench-urls-XXXXXX";
  int fd = mkstemp(listPath);
  {
    // The inner block closes the stream, which flushes the list to disk before curl reads it. Each
    // url line is paired with its own output line, so every body is discarded.
    std::ofstream out(listPath);
    for (const auto& u : urls) out << "url = \"" << u << "\"\noutput = \"/dev/null\"\n";
  }
  close(fd);

  double chainWall = 0, chainCPU = 0, curlWall = 0, curlCPU = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto encodings = std::make_shared<scraper::EncodingMap>();
    // A new client per iteration carries over no connections from the last one. It is built before
    // the clocks start.
    http::Client client = scraper::NewCrawlClient({.startHost = "127.0.0.1",
                                                   .scope = "registrable",
                                                   .encodings = encodings,
                                                   .redirects = std::make_shared<scraper::RedirectLog>()});
    auto t0 = std::chrono::steady_clock::now();
    double c0 = threadCPUSeconds();
    for (const auto& u : urls) {
      http::Request req;
      req.url = u;
      req.headers.Set("User-Agent", "Quorvatel/1.0");
      auto resp = client.Do(std::move(req));
      if (!resp) {
        state.SkipWithError(resp.error().message().c_str());
        break;
      }
      // Reading the body, up to 10 MiB, makes the transfer part of the measured work, as it is for
      // curl.
      auto body = resp->ReadBody(10 * 1024 * 1024);
      if (body) bytes += body->size();
      (void)encodings->Take(u);
    }
    chainCPU += threadCPUSeconds() - c0;
    chainWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // The same list with the curl command line, one process, connections reused.
    auto t1 = std::chrono::steady_clock::now();
    double k0 = childrenCPUSeconds();
    pid_t pid = fork();
    if (pid == 0) {
      execlp("curl", "curl", "-s", "--compressed", "-A", "Quorvatel/1.0", "-K", listPath, (char*)nullptr);
      // Reached only if curl could not be started. _exit skips the parent's exit handlers in the
      // child, and the status 127 is then reported as a failure below.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    curlCPU += childrenCPUSeconds() - k0;
    curlWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  unlink(listPath);

  // With 3 iterations n is 6,000, so 0.6 s of CPU time would show as 100 microseconds per request.
  double n = static_cast<double>(state.iterations()) * kPages;
  state.counters["chain_req_per_s"] = n / chainWall;
  state.counters["curl_req_per_s"] = n / curlWall;
  state.counters["chain_cpu_us_per_req"] = chainCPU / n * 1e6;
  state.counters["curl_cpu_us_per_req"] = curlCPU / n * 1e6;
  // Above 1 the chain uses more CPU time than curl, whose share includes starting the process.
  state.counters["cpu_ratio_chain_to_curl"] = chainCPU / curlCPU;
  state.counters["body_bytes_per_req"] = bytes / n;
}
BENCHMARK(BM_CrawlChainVersusCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
