// Crawls that store: a site crawled through the service's own crawl task
// (StartCrawl, the property's crawl options, the real crawler, the batched
// store into a real SQLite file in a temporary folder, the link rows, the
// post-crawl work), in its own process, and in the same run wget's recursive
// spider over the same server, so the two speeds are compared.
//
//   build/release/bench/scraper/bench_scraper --benchmark_filter=Store
//
// BM_StoreDocSite crawls the documentation site of crawl_bench.cpp;
// BM_BridgedDocSite/listening:1 the same as the front end starts it: the
// service behind the dev bridge, StartCrawl called over loopback HTTP, and
// the front end's stand-in reading the event stream in a process of its own
// (every crawl:result carries its whole page record); listening:0 the same
// with no stream open;
// BM_StoreGeneratedSite/N a generated shop of N product pages (see
// docsite::generatedPage) whose link chain makes the depth-first walk N pages
// deep: its peak resident size for 10,000 and for 100,000 pages shows how
// memory grows with the site;
// BM_StoreLargePages/pages:N/KiB:K the same shop, N pages deep, each padded
// to K KiB (read up to the 10 MiB body cap), for the peak of the pages in
// flight;
// BM_StoreHostilePages/shape:S a plain page beside pages whose cost lies in
// what they build (JSON-LD findings, attributes, foreign content);
// BM_StoreCostlyParsePages/shape:S/stop:B pages the tree builder once spent
// minutes on (a tag the page ends inside, markup the nesting model did not
// follow), crawled whole or stopped while one is built.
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
//   results                          crawl:result events sent (received,
//                                    with a stream open)
//   sent_s                           bridged: from the StartCrawl call to
//                                    crawl:complete leaving the service; the
//                                    crawl's time is until the client got it
//   events, event_MiB                bridged with a stream: events and bytes
//                                    the client read
//   post_crawl_s                     post-crawl work after crawl:complete
//   cpu_ms_per_page                  CPU time of the service's process (all
//                                    threads) per row, up to the end of the
//                                    post-crawl work
//   peak_rss_MiB, start_rss_MiB      the process running the service, up to
//                                    the same point
//   peak_anon_MiB                    large pages: its anonymous resident peak
//                                    (sampled), without the database's
//                                    memory map that peak_rss_MiB counts
//   wget_peak_rss_MiB                wget's peak
//   wrote_KiB_per_page               bytes the service's process handed to
//                                    write calls while its store was open
//                                    (log, checkpoints, the last checkpoint
//                                    at close), per row
//   disk_KiB_per_page                the same as sent towards the disk
//                                    (/proc/self/io write_bytes)
//   file_KiB_per_page                the database file it left, per row
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <httplib.h>

#include "app/service.h"
#include "bind/registry.h"
#include "common/hostile_site.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"
#include "devserver/server.h"
#include "docsite.h"
#include "settings/secret_store.h"

namespace {

// Times the crawl from its start event to its complete event; the events
// go on to next when there is one, else they are counted and dropped.
class CrawlClock : public app::EventEmitter {
 public:
  explicit CrawlClock(std::shared_ptr<app::EventEmitter> next = nullptr) : next_(std::move(next)) {}
  void Emit(std::string_view name, const std::string& data) override {
    if (next_) next_->Emit(name, data);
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
  // When crawl:complete was sent, on the monotonic clock.
  double completedAt() {
    std::lock_guard lock(mu_);
    return ended_;
  }
  long results() {
    std::lock_guard lock(mu_);
    return results_;
  }

 private:
  std::shared_ptr<app::EventEmitter> next_;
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

enum Figure {
  kRows, kLinks, kCrawlSeconds, kResults, kPostCrawlSeconds, kFailed, kPeakKiB, kCPUSeconds,
  // Crawls through the bridge only:
  kSentSeconds, kEvents, kEventMiB,
  // Stored crawls: the peak of the anonymous resident size.
  kPeakAnonKiB,
  // Bytes handed to write calls and bytes sent to the disk while the store
  // was open (its last checkpoint included), and the file it left.
  kWroteBytes, kDiskBytes, kFileBytes,
  // Stopped crawls: from the StopCrawl until the crawl and its later work
  // have ended.
  kStopSeconds,
};

// This process's write figures so far: bytes handed to write calls
// ("wchar") and bytes it sent towards the disk ("write_bytes").
std::pair<double, double> writtenSoFar() {
  std::ifstream in("/proc/self/io");
  double wchar = 0, disk = 0;
  for (std::string key; in >> key;) {
    double value = 0;
    in >> value;
    if (key == "wchar:") wchar = value;
    if (key == "write_bytes:") disk = value;
  }
  return {wchar, disk};
}

// A run's configuration folders under a temporary folder (HOME and XDG set to
// it, the real vocabulary in its cache so structured data is validated and
// never fetched) and its database with one property at property (id 1).
struct RunStore {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  std::optional<db::Queries> queries;

  bool Open(const std::string& property) {
    docsite::useFreshHome(dir.path());
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    auto p = db::Open(dir.file("conf/quorvanel/quorvanel.db"));
    if (!p) return false;
    pool = *p;
    auto q = db::Prepare(base::Context::Background(), *pool);
    if (!q) return false;
    queries.emplace(std::move(*q));
    return static_cast<bool>(pool->ExecContext(base::Context::Background(),
                                               "INSERT INTO properties (uuid, name, url) VALUES ('bench', 'Site', ?)",
                                               {property}));
  }
  // The rows the crawl left, once the service is gone, and what the store
  // wrote since began.
  void Count(double* figures, std::pair<double, double> began) {
    figures[kRows] = static_cast<double>(countRows(*pool, "SELECT COUNT(*) FROM scrape_results"));
    figures[kLinks] = static_cast<double>(countRows(*pool, "SELECT COUNT(*) FROM page_links"));
    (void)queries->Close();
    (void)pool->Close();
    settings::SetSecretStore(nullptr);
    auto [wrote, disk] = writtenSoFar();
    figures[kWroteBytes] = wrote - began.first;
    figures[kDiskBytes] = disk - began.second;
    std::error_code ec;
    figures[kFileBytes] = static_cast<double>(std::filesystem::file_size(dir.file("conf/quorvanel/quorvanel.db"), ec));
  }
};

// The service's CPU time and peak since began, once the crawl is complete.
void measureService(const rusage& began, double* figures) {
  rusage ended{};
  getrusage(RUSAGE_SELF, &ended);
  figures[kCPUSeconds] = docsite::cpuSeconds(ended) - docsite::cpuSeconds(began);
  figures[kPeakKiB] = static_cast<double>(docsite::selfStatusKiB("VmHWM"));
}

// One stored crawl of the site from start, with property as the property's
// address, in a child process.
docsite::RunFigures storedCrawl(const std::string& start, const std::string& property) {
  return docsite::runInChild([&](double* figures) {
    figures[kFailed] = 1;
    rusage began{};
    getrusage(RUSAGE_SELF, &began);
    RunStore store;
    const auto wroteBefore = writtenSoFar();
    if (!store.Open(property)) return;
    docsite::AnonPeak anon;
    auto clock = std::make_shared<CrawlClock>();
    {
      auto svc = app::NewAppService(nullptr, clock, &*store.queries, store.pool);
      if (!svc->StartCrawl(1, start)) return;
      figures[kCrawlSeconds] = clock->Wait();
      double completed = docsite::monotonicSeconds();
      svc->waitForBackgroundWork();
      figures[kPostCrawlSeconds] = docsite::monotonicSeconds() - completed;
      figures[kResults] = static_cast<double>(clock->results());
      measureService(began, figures);
      figures[kPeakAnonKiB] = static_cast<double>(anon.Stop());
    }
    store.Count(figures, wroteBefore);
    figures[kFailed] = 0;
  });
}

// What the front end's stand-in heard on the event stream.
struct Heard {
  bool ok = false;          // crawl:complete arrived
  double completedAt = 0;   // when, on the monotonic clock
  double events = 0, results = 0, bytes = 0;
};

// A client of the bridge's event stream in a process of its own, as the
// front end in a browser is: it reads every frame and notes each event's
// name. It reads the bridge's port from portFd, writes one byte to replyFd
// once the stream is open, and a Heard when crawl:complete has arrived.
pid_t startListener(int portFd, int replyFd) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int port = 0;
  if (!docsite::readAll(portFd, &port, sizeof port)) ::_exit(1);
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(std::chrono::seconds(120));
  Heard heard;
  bool open = false;
  std::string pending;
  (void)c.Get("/api/events", {{"Authorization", "Bearer bench"}}, [&](const char* data, size_t n) {
    if (!open) {
      open = true;
      char ready = 'r';
      (void)docsite::writeAll(replyFd, &ready, 1);
    }
    heard.bytes += static_cast<double>(n);
    pending.append(data, n);
    size_t from = 0;
    for (size_t end; (end = pending.find("\n\n", from)) != std::string::npos; from = end + 2) {
      std::string_view frame(pending.data() + from, end - from);
      if (!frame.starts_with("event: ")) continue;  // the opening comment, keep-alives
      std::string_view name = frame.substr(7, frame.find('\n') - 7);
      ++heard.events;
      if (name == app::events::kCrawlResult) ++heard.results;
      if (name == app::events::kCrawlComplete) {
        heard.completedAt = docsite::monotonicSeconds();
        heard.ok = true;
      }
    }
    pending.erase(0, from);
    return !heard.ok;
  });
  (void)docsite::writeAll(replyFd, &heard, sizeof heard);
  ::_exit(0);
}

// One stored crawl of the site from start as the front end starts it: the
// service behind the dev bridge in a child process, StartCrawl called over
// loopback HTTP, and with listening a client reading the event stream in a
// process of its own. The crawl's time runs from the call to crawl:complete
// as the client received it (as the bridge sent it without a client).
docsite::RunFigures bridgedCrawl(const std::string& start, const std::string& property, bool listening) {
  int toListener[2], fromListener[2];
  if (::pipe(toListener) != 0) return {};
  if (::pipe(fromListener) != 0) return {};
  pid_t listener = listening ? startListener(toListener[0], fromListener[1]) : -1;
  docsite::RunFigures run = docsite::runInChild([&](double* figures) {
    figures[kFailed] = 1;
    rusage began{};
    getrusage(RUSAGE_SELF, &began);
    RunStore store;
    const auto wroteBefore = writtenSoFar();
    if (!store.Open(property)) return;
    binding::Registry registry;
    devserver::Server server(registry, "bench");
    auto clock = std::make_shared<CrawlClock>(server.Emitter());
    {
      auto svc = app::NewAppService(nullptr, clock, &*store.queries, store.pool);
      // No call may reach the service while it is torn down.
      struct StopFirst {
        devserver::Server& s;
        ~StopFirst() { s.Stop(); }
      } stopFirst{server};
      svc->Bind(registry);
      auto port = server.Start(0);
      if (!port) return;
      char ready = 0;
      if (listening && (!docsite::writeAll(toListener[1], &*port, sizeof *port) ||
                        !docsite::readAll(fromListener[0], &ready, 1)))
        return;
      const std::string call = "{\"id\":" + std::to_string(binding::MethodID("StartCrawl")) + ",\"args\":[1," +
                               base::json::Quote(start) + "]}";
      httplib::Client c("127.0.0.1", *port);
      const double called = docsite::monotonicSeconds();
      auto res = c.Post("/api/call", {{"Authorization", "Bearer bench"}}, call, "application/json");
      if (!res || res->status != 200 || res->body.find("\"error\"") != std::string::npos) return;
      (void)clock->Wait();
      figures[kSentSeconds] = clock->completedAt() - called;
      figures[kCrawlSeconds] = figures[kSentSeconds];
      figures[kResults] = static_cast<double>(clock->results());
      if (listening) {
        Heard heard;
        if (!docsite::readAll(fromListener[0], &heard, sizeof heard) || !heard.ok) return;
        figures[kCrawlSeconds] = heard.completedAt - called;
        figures[kResults] = heard.results;
        figures[kEvents] = heard.events;
        figures[kEventMiB] = heard.bytes / (1 << 20);
      }
      measureService(began, figures);
      server.Stop();
      svc->waitForBackgroundWork();
      figures[kPostCrawlSeconds] = docsite::monotonicSeconds() - clock->completedAt();
    }
    store.Count(figures, wroteBefore);
    figures[kFailed] = 0;
  });
  for (int fd : {toListener[0], toListener[1], fromListener[0], fromListener[1]}) ::close(fd);
  if (listener > 0) {
    // Gone already after a run that went well; stuck waiting after one that failed.
    ::kill(listener, SIGKILL);
    ::waitpid(listener, nullptr, 0);
  }
  return run;
}

// Runs crawl (one of the runs above) and then wget's spider on the same
// server, and reports the two side by side.
void storeBeside(benchmark::State& state, docsite::Server& site, const std::string& start,
                 const std::function<docsite::RunFigures()>& runCrawl) {
  for (auto _ : state) {
    docsite::RunFigures run = runCrawl();
    docsite::WgetRun wget = docsite::wgetSpider(site, start);
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] <= 0 || !wget.ok) {
      state.SkipWithError("a crawl did not run");
      return;
    }
    const double rows = run.figures[kRows];
    const double crawl = run.figures[kCrawlSeconds];
    state.SetIterationTime(crawl);
    state.counters["stored_pages"] = rows;
    state.counters["page_links"] = run.figures[kLinks];
    state.counters["results"] = run.figures[kResults];
    state.counters["stored_pages_per_second"] = rows / crawl;
    state.counters["wget_pages"] = static_cast<double>(wget.served.wget.htmlPages);
    state.counters["wget_pages_per_second"] = wget.pagesPerSecond();
    state.counters["speed_ratio"] = (rows / crawl) / wget.pagesPerSecond();
    state.counters["post_crawl_s"] = run.figures[kPostCrawlSeconds];
    state.counters["cpu_ms_per_page"] = 1000.0 * run.figures[kCPUSeconds] / rows;
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["start_rss_MiB"] = docsite::mib(run.startRSSKiB);
    state.counters["wget_peak_rss_MiB"] = docsite::mib(wget.run.peakRSSKiB);
    state.counters["wrote_KiB_per_page"] = run.figures[kWroteBytes] / 1024 / rows;
    state.counters["disk_KiB_per_page"] = run.figures[kDiskBytes] / 1024 / rows;
    state.counters["file_KiB_per_page"] = run.figures[kFileBytes] / 1024 / rows;
    if (run.figures[kSentSeconds] > 0) state.counters["sent_s"] = run.figures[kSentSeconds];
    if (run.figures[kEvents] > 0) {
      state.counters["events"] = run.figures[kEvents];
      state.counters["event_MiB"] = run.figures[kEventMiB];
    }
  }
}

void BM_StoreDocSite(benchmark::State& state) {
  docsite::Server site;
  if (!docsite::startSite(state, site, true)) return;
  storeBeside(state, site, site.url("/index.html"), [&] { return storedCrawl(site.url("/index.html"), site.url("/")); });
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
  storeBeside(state, site, site.url("/"), [&] { return storedCrawl(site.url("/"), site.url("/")); });
}
BENCHMARK(BM_StoreGeneratedSite)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// Large pages: the generated shop with every page padded to range(1) KiB,
// range(0) pages deep, crawled and stored as above (no wget beside it). The
// resident peak shows whether the pages in flight are bounded by their
// bytes: pages over the 10 MiB body cap are read up to the cap.
void BM_StoreLargePages(benchmark::State& state) {
  docsite::Server site(state.range(0), static_cast<size_t>(state.range(1)) << 10);
  if (!site.Start()) {
    state.SkipWithError("the site server did not start");
    return;
  }
  for (auto _ : state) {
    docsite::RunFigures run = storedCrawl(site.url("/"), site.url("/"));
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] <= 0) {
      state.SkipWithError("the crawl did not run");
      return;
    }
    state.SetIterationTime(run.figures[kCrawlSeconds]);
    state.counters["stored_pages"] = run.figures[kRows];
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["peak_anon_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakAnonKiB]));
    state.counters["start_rss_MiB"] = docsite::mib(run.startRSSKiB);
  }
}
BENCHMARK(BM_StoreLargePages)
    ->ArgNames({"pages", "KiB"})
    ->Args({300, 2048})
    ->Args({100, 4096})
    ->Args({50, 8192})
    ->Args({8, 51200})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

// Pages whose title, meta description, main heading and one link's text
// each hold range(1) MiB of words (a page of four times that), range(0)
// pages in a chain, each linking to the next by that text: stored as above.
// The file's size shows what the store copies of those texts.
void BM_StoreMegabyteTexts(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  std::string words;
  while (words.size() < (size_t(state.range(1)) << 20)) words += "lighthouse keeper lamp wick ";
  httplib::Server server;
  server.Get(R"(/words/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    const std::string next = n + 1 < pages ? "<a href='/words/" + std::to_string(n + 1) + "'>" + words + "</a>" : "";
    testnet::SendAsIs(res,
                      "<!doctype html><html><head><title>" + words + "</title><meta name=\"description\" content=\"" +
                          words + "\"></head><body><h1>" + words + "</h1>" + next + "</body></html>",
                      "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  for (auto _ : state) {
    docsite::RunFigures run = storedCrawl(origin + "/words/0", origin + "/");
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] != pages) {
      state.SkipWithError("the crawl did not store every page");
      break;
    }
    state.SetIterationTime(run.figures[kCrawlSeconds]);
    state.counters["stored_pages"] = run.figures[kRows];
    state.counters["s_per_page"] = run.figures[kCrawlSeconds] / pages;
    state.counters["cpu_s"] = run.figures[kCPUSeconds];
    state.counters["file_MiB"] = run.figures[kFileBytes] / double(1 << 20);
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
  }
  server.stop();
  serving.join();
}
BENCHMARK(BM_StoreMegabyteTexts)
    ->ArgNames({"pages", "MiB"})
    ->Args({61, 1})
    ->Args({20, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

// Serves routes on loopback, crawls and stores the site from its home page
// (as above), and reports the crawl's time, CPU and peaks, with more counters
// from more.
void storeServedSite(benchmark::State& state, const std::function<void(httplib::Server&)>& routes,
                     const std::function<void(const docsite::RunFigures&)>& more = nullptr) {
  httplib::Server server;
  routes(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  for (auto _ : state) {
    docsite::RunFigures run = storedCrawl(origin + "/", origin + "/");
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] <= 0) {
      state.SkipWithError("the crawl did not run");
      break;
    }
    state.SetIterationTime(run.figures[kCrawlSeconds]);
    state.counters["stored_pages"] = run.figures[kRows];
    state.counters["post_crawl_s"] = run.figures[kPostCrawlSeconds];
    state.counters["cpu_s"] = run.figures[kCPUSeconds];
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["peak_anon_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakAnonKiB]));
    if (more) more(run);
  }
  server.stop();
  serving.join();
}

// Pages whose cost lies in what they build rather than in their size: a
// plain home page linking to one page of a shape (shape:1 to 4), or to one
// of each (shape:5); shape:0 is the home page alone. Stored as above; the
// crawl's time bounds the time to each page's row.
//   1  JSON-LD: one item with a 100 KB @id and 3,000 unknown properties
//   2  JSON-LD: 3,000,000 empty items (6 MB)
//   3  one tag with 160,000 distinct attributes (1.5 MB)
//   4  65,000 units of MathML, SVG through annotation-xml, HTML through
//      foreignObject, and a formatting element before text (3.1 MB)
void BM_StoreHostilePages(benchmark::State& state) {
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"/ld-properties", hostile::JSONLDPage(hostile::UnknownPropertiesJSONLD(100000, 3000))},
      {"/ld-empty", hostile::JSONLDPage(hostile::EmptyItemsJSONLD(3000000))},
      {"/attributes", hostile::Page("Attributes", hostile::ManyAttributes(160000))},
      {"/foreign", hostile::Page("Foreign", hostile::ForeignNesting(65000))},
  };
  const long shape = state.range(0);
  std::string links;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shape == long(i) + 1 || shape == long(shapes.size()) + 1) links += "<a href='" + shapes[i].first + "'>x</a>";
  const std::string home = hostile::Page("Home", "<p>A plain page.</p>" + links);
  // Sent as they are: the server would otherwise compress each page on the
  // fly at Brotli's slowest setting, and time itself rather than the crawl.
  storeServedSite(state, [&](httplib::Server& server) {
    server.Get("/", [&](const httplib::Request&, httplib::Response& res) { testnet::SendAsIs(res, home, "text/html"); });
    for (const auto& [path, body] : shapes)
      server.Get(path,
                 [&body](const httplib::Request&, httplib::Response& res) { testnet::SendAsIs(res, body, "text/html"); });
  });
}
BENCHMARK(BM_StoreHostilePages)->ArgName("shape")->DenseRange(0, 5)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// A page of 1 GiB of paragraphs sent compressed (gzip, coding:0, 1 MB on
// the wire; Brotli, coding:1), linked from a plain home page: only what the
// 10 MiB body cap keeps may be opened, built and stored. Counters as above,
// and file_MiB, the database file it left.
void BM_StoreCompressedBomb(benchmark::State& state) {
  const std::string unit = [] {
    std::string u;
    while (u.size() < (size_t(1) << 20)) u += "<p>bomb</p>";
    return u;
  }();
  const std::string head = "<!doctype html><html><head><title>Bomb</title></head><body>";
  const bool brotli = state.range(0) == 1;
  const std::string bomb = brotli ? testnet::BrotliRepeated(head, unit, size_t(1) << 30)
                                  : testnet::GzipRepeated(head, unit, size_t(1) << 30);
  const std::string home = hostile::Page("Home", "<p>A plain page.</p><a href='/bomb'>x</a>");
  storeServedSite(
      state,
      [&](httplib::Server& server) {
        server.Get("/", [&](const httplib::Request&, httplib::Response& res) { testnet::SendAsIs(res, home, "text/html"); });
        server.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
          res.set_header("Content-Encoding", brotli ? "br" : "gzip");
          testnet::SendAsIs(res, bomb, "text/html");
        });
      },
      [&](const docsite::RunFigures& run) {
        state.counters["wire_KiB"] = static_cast<double>(bomb.size() >> 10);
        state.counters["file_MiB"] = run.figures[kFileBytes] / (1 << 20);
      });
}
BENCHMARK(BM_StoreCompressedBomb)->ArgName("coding")->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// Sites without end, crawled through the service and stopped once the site
// has served range(1) pages:
//   shape:0  a calendar: every day links to the next day and the one
//            before, and to 20 help pages (the walk goes one day deeper a
//            page, the addresses waiting stay few);
//   shape:1  a tree: every page links to 200 addresses not yet named (the
//            walk goes one page deeper a page and 199 addresses a page wait:
//            a million after some 5,000 pages).
// The service's anonymous resident size (RssAnon, without the database's
// memory map) is sampled as the crawl goes; anon_at_N_MiB is that size when
// N pages (shape 0) or N waiting addresses (shape 1, in thousands) were
// reached, peak_anon_MiB the peak up to the stop.
void BM_EndlessSite(benchmark::State& state) {
  const bool tree = state.range(0) == 1;
  const long pages = state.range(1);
  // The site is served from this process and crawled from a child: the
  // counts live in memory both see.
  struct Counts {
    std::atomic<long> named{1}, served{0};
  };
  void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    return;
  }
  Counts& counts = *new (shared) Counts();
  std::atomic<long>& named = counts.named;
  std::atomic<long>& served = counts.served;
  std::mutex mu;
  httplib::Server server;
  // Headers and body go out in two writes: without this, each small page
  // waits for the crawler's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.Get("/cal", [&](const httplib::Request& req, httplib::Response& res) {
    const long d = req.has_param("d") ? std::stol(req.get_param_value("d")) : 0;
    std::string body = "<a href='/cal?d=" + std::to_string(d + 1) + "'>next</a><a href='/cal?d=" + std::to_string(d - 1) +
                       "'>back</a>";
    for (int i = 0; i < 20; ++i) body += "<a href='/help/" + std::to_string(i) + "'>help</a>";
    ++served;
    testnet::SendAsIs(res, hostile::Page("Day " + std::to_string(d), body + "<p>" + std::string(2000, 'e') + "</p>"),
                      "text/html");
  });
  server.Get(R"(/help/\d+)", [&](const httplib::Request&, httplib::Response& res) {
    testnet::SendAsIs(res, hostile::Page("Help", "<p>help</p>"), "text/html");
  });
  server.Get(R"(/tree/\d+)", [&](const httplib::Request&, httplib::Response& res) {
    std::string body;
    {
      std::lock_guard lock(mu);
      ++served;
      for (int i = 0; i < 200; ++i) body += "<a href='/tree/" + std::to_string(++named) + "'>x</a>";
    }
    testnet::SendAsIs(res, hostile::Page("Tree", body), "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::string start = origin + (tree ? "/tree/1" : "/cal?d=0");
  // The points at which the resident size is noted.
  const std::vector<long> marks = tree ? std::vector<long>{100000, 250000, 500000, 1000000}
                                       : std::vector<long>{pages / 8, pages / 4, pages / 2, pages};
  for (auto _ : state) {
    docsite::RunFigures run = docsite::runInChild([&](double* figures) {
      figures[kFailed] = 1;
      // SQLite's page cache (256 MiB a connection by default) fills as the
      // file grows and would hide what the crawl itself holds: it is kept
      // small here.
      ::setenv("MORV_DB_CACHE_SIZE_KB", "8192", 1);
      RunStore store;
      if (!store.Open(origin + "/")) return;
      auto clock = std::make_shared<CrawlClock>();
      {
        auto svc = app::NewAppService(nullptr, clock, &*store.queries, store.pool);
        const double t0 = docsite::monotonicSeconds();
        if (!svc->StartCrawl(1, start)) return;
        size_t next = 0;
        long peak = 0;
        for (;;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          const long fetched = served.load(), waiting = named.load() - fetched;
          // The anonymous part: the database's memory map, which the
          // resident size also counts, grows with the file, not the crawl.
          const long rss = docsite::selfStatusKiB("RssAnon");
          peak = std::max(peak, rss);
          const long at = tree ? waiting : fetched;
          while (next < marks.size() && at >= marks[next]) figures[kWroteBytes + next++] = rss;
          if (fetched >= pages || docsite::monotonicSeconds() - t0 > 600) break;
        }
        figures[kCrawlSeconds] = docsite::monotonicSeconds() - t0;
        svc->StopCrawl();
        svc->waitForBackgroundWork();
        figures[kPeakKiB] = static_cast<double>(peak);
        figures[kLinks] = static_cast<double>(tree ? named.load() - served.load() : served.load());
      }
      double counted[16] = {};
      store.Count(counted, {0, 0});
      figures[kRows] = counted[kRows];
      figures[kFailed] = 0;
    });
    if (!run.ok || run.figures[kFailed] != 0) {
      state.SkipWithError("the crawl did not run");
      break;
    }
    state.SetIterationTime(run.figures[kCrawlSeconds]);
    state.counters["stored_pages"] = run.figures[kRows];
    state.counters[tree ? "waiting_at_stop" : "served_at_stop"] = run.figures[kLinks];
    state.counters["peak_anon_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["pages_per_second"] = run.figures[kRows] / run.figures[kCrawlSeconds];
    for (size_t i = 0; i < marks.size(); ++i)
      if (run.figures[kWroteBytes + i] > 0)
        state.counters["anon_at_" + std::to_string(tree ? marks[i] / 1000 : marks[i]) + "_MiB"] =
            docsite::mib(static_cast<long>(run.figures[kWroteBytes + i]));
  }
  server.stop();
  serving.join();
  ::munmap(shared, sizeof(Counts));
}
BENCHMARK(BM_EndlessSite)
    ->ArgNames({"shape", "pages"})
    ->Args({0, 40000})
    ->Args({1, 5100})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

// Pages the tree builder once spent minutes on, no larger than two
// megabytes: a plain home page linking to one page of a shape, crawled and
// stored (stop:0), or stopped (stop:1) a moment after that page's request
// went out, while it is read and built: stop_s is from the StopCrawl until
// the crawl and the work after it have ended.
//   1  a tag the page ends inside, with 160,000 attributes (1.5 MB)
//   2  a frameset after a template, then <div><b>x to 720 KB
//   3  <svg><colgroup><title><select><textarea><template> to 2 MB
void BM_StoreCostlyParsePages(benchmark::State& state) {
  std::string unclosed = "<!doctype html><title>Unclosed</title><p>before</p><div";
  for (int i = 0; i < 160000; ++i) unclosed += " a" + std::to_string(i) + "=1";
  std::string frameset = "<!doctype html><title>Frameset</title><template></template><p><frameset>";
  while (frameset.size() < 720000) frameset += "<div><b>x";
  std::string columns = "<!doctype html><title>Columns</title>";
  while (columns.size() < 2000000) columns += "<svg><colgroup><title><select><textarea><template>";
  const std::string* shapes[] = {&unclosed, &frameset, &columns};
  const std::string& body = *shapes[state.range(0) - 1];
  const bool stop = state.range(1) != 0;
  const std::string home = hostile::Page("Home", "<p>A plain page.</p><a href='/costly'>costly</a>");
  httplib::Server server;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) { testnet::SendAsIs(res, home, "text/html"); });
  server.Get("/costly", [&](const httplib::Request&, httplib::Response& res) { testnet::SendAsIs(res, body, "text/html"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  for (auto _ : state) {
    docsite::RunFigures run;
    if (!stop) {
      run = storedCrawl(origin + "/", origin + "/");
    } else {
      run = docsite::runInChild([&](double* figures) {
        figures[kFailed] = 1;
        rusage began{};
        getrusage(RUSAGE_SELF, &began);
        RunStore store;
        const auto wroteBefore = writtenSoFar();
        if (!store.Open(origin + "/")) return;
        docsite::AnonPeak anon;
        // Waits for the costly page's request.
        struct Asked : app::EventEmitter {
          std::mutex mu;
          std::condition_variable cv;
          bool asked = false;
          void Emit(std::string_view name, const std::string& data) override {
            if (name != "crawl:progress" || data.find("/costly") == std::string::npos ||
                data.find("\"request\"") == std::string::npos)
              return;
            std::lock_guard lock(mu);
            asked = true;
            cv.notify_all();
          }
        };
        auto asked = std::make_shared<Asked>();
        {
          auto svc = app::NewAppService(nullptr, asked, &*store.queries, store.pool);
          const double started = docsite::monotonicSeconds();
          if (!svc->StartCrawl(1, origin + "/")) return;
          {
            std::unique_lock lock(asked->mu);
            asked->cv.wait(lock, [&] { return asked->asked; });
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the page is read and being built
          const double stopped = docsite::monotonicSeconds();
          svc->StopCrawl();
          svc->waitForBackgroundWork();
          figures[kStopSeconds] = docsite::monotonicSeconds() - stopped;
          figures[kCrawlSeconds] = docsite::monotonicSeconds() - started;
          measureService(began, figures);
          figures[kPeakAnonKiB] = static_cast<double>(anon.Stop());
        }
        store.Count(figures, wroteBefore);
        figures[kFailed] = 0;
      });
    }
    if (!run.ok || run.figures[kFailed] != 0) {
      state.SkipWithError("the crawl did not run");
      break;
    }
    state.SetIterationTime(run.figures[kCrawlSeconds]);
    state.counters["stored_pages"] = run.figures[kRows];
    state.counters["cpu_s"] = run.figures[kCPUSeconds];
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    if (stop) state.counters["stop_s"] = run.figures[kStopSeconds];
  }
  server.stop();
  serving.join();
}
BENCHMARK(BM_StoreCostlyParsePages)
    ->ArgNames({"shape", "stop"})
    ->ArgsProduct({{1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

// The documentation site crawled as the front end starts it, through the dev
// bridge, with the front end's event stream open (listening:1) or no stream
// (listening:0).
void BM_BridgedDocSite(benchmark::State& state) {
  docsite::Server site;
  if (!docsite::startSite(state, site, true)) return;
  const bool listening = state.range(0) != 0;
  storeBeside(state, site, site.url("/index.html"),
              [&] { return bridgedCrawl(site.url("/index.html"), site.url("/"), listening); });
}
BENCHMARK(BM_BridgedDocSite)->ArgName("listening")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace
