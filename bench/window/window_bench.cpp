// The crawl as the desktop window delivers its events: the real program's
// window (GTK 4, WebKitGTK, the front end embedded in the executable) on a
// fresh HOME and XDG folders in a temporary folder, in a process of its own.
// Once the page has loaded and made its first call (ListProperties, which the
// front end makes at start), the property is created and the crawl of the
// local PostgreSQL manual started by dispatching CreateProperty and
// StartCrawl through the registry, as the page's bridge does. The time runs
// from the StartCrawl call until the page has run the crawl:complete event's
// script (the completion of its evaluation, reported on the window's main
// loop). wget's spider runs after each crawl on the same server.
// The new property's page is opened first ("app:navigate", as the menu does)
// and the crawl started once the page listens for what it shows: page:0 its
// dashboard, which shows the crawl's progress (the crawl bar) but none of its
// page records, page:1 its Webpages page, where every record reaches the
// page and joins its list.
// stalled:1 stops the web process (SIGSTOP) for the crawl and lets it go
// when the service has sent crawl:complete or the window holds the crawl
// back, to show what the window holds for a page that cannot keep up;
// stalled:0 is the window as it runs.
//
// It needs a display; under a virtual one:
//   xvfb-run -a -s "-screen 0 1400x900x24" build/release/bench/window/bench_window
//
// Counters (as BM_BridgedDocSite's where they match):
//   stored_pages, page_links, stored_pages_per_second, wget_pages,
//   wget_pages_per_second, speed_ratio, post_crawl_s
//   sent_s                  from StartCrawl to crawl:complete leaving the
//                           service (handed to the window's Emit)
//   events, results         event scripts (crawl:result ones) the page ran
//                           during the crawl
//   max_in_flight           most events the page listens for handed to Emit
//                           and not yet run by the page at once: the window's
//                           queue (main loop plus web process) when the page
//                           lags
//   cpu_ms_per_page         our process's CPU time (all threads) per row,
//                           StartCrawl to the page running crawl:complete
//   web_cpu_ms_per_page     the web process's over the same span
//   start_rss_MiB           our process when StartCrawl was called
//   peak_rss_MiB            our process's peak up to crawl:complete
//   web_peak_rss_MiB        the web process's peak (page load included)
//   wget_peak_rss_MiB       wget's peak
//   stopped_processes       stalled: the web processes stopped
#include <benchmark/benchmark.h>
#include <glib.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "../scraper/docsite.h"
#include "app/events.h"
#include "app/export_service.h"
#include "app/program.h"
#include "app/service.h"
#include "base/json.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "settings/secret_store.h"
#include "shell/window.h"

namespace {

enum Figure {
  kFailed, kRows, kLinks, kCrawlSeconds, kSentSeconds, kEvents, kResults, kMaxInFlight, kCPUSeconds, kStartKiB,
  kPeakKiB, kWebPeakKiB, kPostCrawlSeconds, kStopped, kWebCPUSeconds,
};

// What the benchmark waits for, filled on the window's and the service's
// threads.
struct Progress {
  std::mutex mu;
  std::condition_variable cv;
  bool listed = false;           // the page called ListProperties
  std::chrono::steady_clock::time_point listedAt;
  bool counting = false;         // the crawl was started
  std::set<std::string, std::less<>> listening;  // the event names the page listens for
  double completeSent = 0, completeRan = 0;
  long emitted = 0, ran = 0, maxInFlight = 0, events = 0, results = 0;

  template <class F>
  bool WaitFor(F ready, int seconds) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(seconds), ready);
  }
};

// The real window, counting what it hands on: Emit is where the service's
// events enter the window's queue.
class CountingWindow : public shell::Application {
 public:
  CountingWindow(binding::Registry& registry, Progress& p) : Application(shell::Options{}, registry), p_(p) {
    SetEventRunHook([this](std::string_view name) {
      std::lock_guard lock(p_.mu);
      ++p_.ran;
      if (!p_.counting) return;
      ++p_.events;
      if (name == app::events::kCrawlResult) ++p_.results;
      if (name == app::events::kCrawlComplete) {
        p_.completeRan = docsite::monotonicSeconds();
        p_.cv.notify_all();
      }
    });
    SetListenHook([this](std::string_view name, bool listening) {
      {
        std::lock_guard lock(p_.mu);
        if (listening) p_.listening.emplace(name);
        else p_.listening.erase(std::string(name));
      }
      p_.cv.notify_all();
    });
  }
  void Emit(std::string_view name, const std::string& data) override {
    {
      // Only the events the page listens for are sent; the rest never wait.
      std::lock_guard lock(p_.mu);
      if (p_.listening.contains(name)) {
        ++p_.emitted;
        p_.maxInFlight = std::max(p_.maxInFlight, p_.emitted - p_.ran);
        if (p_.counting && name == app::events::kCrawlComplete) {
          p_.completeSent = docsite::monotonicSeconds();
          p_.cv.notify_all();
        }
      }
    }
    Application::Emit(name, data);
  }

 private:
  Progress& p_;
};

// Stands in for the service's ListProperties in the registry, to note the
// page's first call.
struct ListWatch {
  app::AppService* svc;
  Progress* p;
  base::Result<std::vector<db::Property>> ListProperties() {
    {
      std::lock_guard lock(p->mu);
      if (!p->listed) p->listedAt = std::chrono::steady_clock::now();
      p->listed = true;
    }
    p->cv.notify_all();
    return svc->ListProperties();
  }
};

// A call as the page's bridge makes it: dispatched by id, the answer awaited.
binding::Outcome call(binding::Registry& registry, std::string_view method, base::json::Value args) {
  std::promise<binding::Outcome> answer;
  auto got = answer.get_future();
  registry.Dispatch(binding::MethodID(method), std::move(args),
                    [&answer](binding::Outcome o) { answer.set_value(std::move(o)); });
  return got.get();
}

// The web processes among this process's descendants (they may sit under a
// sandbox launcher).
std::vector<pid_t> webProcesses() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::string name, line;
    pid_t ancestor = pid;
    bool ours = false;
    for (int depth = 0; depth < 4 && ancestor > 1 && !ours; ++depth) {
      std::ifstream stat("/proc/" + std::to_string(ancestor) + "/stat");
      std::getline(stat, line);
      size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) break;
      if (depth == 0) name = line.substr(open + 1, close - open - 1);
      ancestor = std::atoi(line.c_str() + close + 4);  // ") S <ppid>"
      ours = ancestor == self;
    }
    if (ours && name.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
  }
  return found;
}

// CPU seconds (user and system) the web processes have used so far.
double webProcessCPUSeconds() {
  double ticks = 0;
  for (pid_t pid : webProcesses()) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));  // from the state, field 3
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long webProcessPeakKiB() {
  long peak = 0;
  for (pid_t pid : webProcesses()) peak = std::max(peak, docsite::statusKiB(std::to_string(pid), "VmHWM"));
  return peak;
}

// The benchmark's side of a run, on a thread of its own while the window's
// loop runs on the main thread: wait for the page, create the property,
// crawl, and end the program the way the desktop would.
// With stall the web process is stopped for the crawl and let go once the
// service has sent crawl:complete, or once the window holds the crawl back:
// the page as far behind as it can be.
// The property's dashboard, or with webpages its Webpages page, is opened
// first.
void drive(binding::Registry& registry, app::AppService& svc, CountingWindow& window, std::shared_ptr<db::Pool> pool,
           Progress& p, const std::string& site, const std::string& start, bool webpages, bool stall,
           double* figures) {
  if (!p.WaitFor([&] { return p.listed; }, 120)) return;
  auto created = call(registry, "CreateProperty", base::json::Value::MakeArray({base::json::Value("Site"), base::json::Value(site)}));
  if (!created) return;
  auto property = base::json::Parse(*created);
  const auto* id = property && property->isObject() ? property->find("id") : nullptr;
  if (!id || !id->isNumber()) return;
  const std::string page = "/property/" + std::string(id->numberText()) + (webpages ? "/results" : "");
  window.Emit(app::events::kNavigate, base::json::Quote(page));
  const std::string_view awaited = webpages ? app::events::kCrawlResult : app::events::kCrawlComplete;
  if (!p.WaitFor([&] { return p.listening.contains(awaited); }, 60)) return;
  // The start splash hides the application for its first 2.5 s (the page
  // is neither laid out nor painted under it) and tells no one when it goes:
  // the crawl starts once it has gone, so the page is drawn as a user sees it.
  std::chrono::steady_clock::time_point shown;
  {
    std::lock_guard lock(p.mu);
    shown = p.listedAt + std::chrono::milliseconds(3000);
  }
  std::this_thread::sleep_until(shown);
  rusage began{};
  getrusage(RUSAGE_SELF, &began);
  figures[kStartKiB] = static_cast<double>(docsite::selfStatusKiB("VmRSS"));
  const double webCPU = webProcessCPUSeconds();
  {
    std::lock_guard lock(p.mu);
    p.counting = true;
  }
  std::vector<pid_t> stopped = stall ? webProcesses() : std::vector<pid_t>{};
  for (pid_t pid : stopped) ::kill(pid, SIGSTOP);
  figures[kStopped] = static_cast<double>(stopped.size());
  const double called = docsite::monotonicSeconds();
  auto started = call(registry, "StartCrawl", base::json::Value::MakeArray({*id, base::json::Value(start)}));
  if (!started) return;
  if (stall) {
    // Let the page go once the service has sent crawl:complete, or once the
    // crawl has emitted nothing for a second: held back by the page's budget.
    bool sent = false, held = false;
    for (int waited = 0; !sent && !held && waited < 600; ++waited) {
      long before = 0;
      {
        std::lock_guard lock(p.mu);
        before = p.emitted;
      }
      sent = p.WaitFor([&] { return p.completeSent > 0; }, 1);
      std::lock_guard lock(p.mu);
      held = !sent && p.emitted == before;
    }
    for (pid_t pid : stopped) ::kill(pid, SIGCONT);
    if (!sent && !held) return;
  }
  if (!p.WaitFor([&] { return p.completeRan > 0; }, 600)) return;
  rusage ended{};
  getrusage(RUSAGE_SELF, &ended);
  figures[kPeakKiB] = static_cast<double>(docsite::selfStatusKiB("VmHWM"));
  figures[kWebPeakKiB] = static_cast<double>(webProcessPeakKiB());
  figures[kWebCPUSeconds] = webProcessCPUSeconds() - webCPU;
  figures[kCPUSeconds] = docsite::cpuSeconds(ended) - docsite::cpuSeconds(began);
  {
    std::lock_guard lock(p.mu);
    figures[kCrawlSeconds] = p.completeRan - called;
    figures[kSentSeconds] = p.completeSent - called;
    figures[kEvents] = static_cast<double>(p.events);
    figures[kResults] = static_cast<double>(p.results);
    figures[kMaxInFlight] = static_cast<double>(p.maxInFlight);
  }
  svc.waitForBackgroundWork();
  figures[kPostCrawlSeconds] = docsite::monotonicSeconds() - p.completeRan;
  int64_t rows = -1, links = -1;
  (void)pool->QueryRowContext(base::Context::Background(), "SELECT COUNT(*) FROM scrape_results").Scan(rows);
  (void)pool->QueryRowContext(base::Context::Background(), "SELECT COUNT(*) FROM page_links").Scan(links);
  figures[kRows] = static_cast<double>(rows);
  figures[kLinks] = static_cast<double>(links);
  figures[kFailed] = 0;
}

// One run of the program's window in a child process, its folders under a
// temporary folder (the real vocabulary in its cache, so structured data is
// validated and never fetched; secrets in memory, as no keyring runs under a
// virtual display).
docsite::RunFigures windowCrawl(const std::string& site, const std::string& start, bool webpages, bool stall) {
  return docsite::runInChild([&](double* figures) {
    shell::PrepareRendering();  // as main does, while this is the child's only thread
    figures[kFailed] = 1;
    testutil::TempDir dir;
    docsite::useFreshHome(dir.path());
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());

    // As main.cpp builds the program. Nothing is torn down at the end: the
    // child ends as the program does, with its background work finished.
    auto program = app::OpenProgram();
    if (!program) return;
    auto* registry = new binding::Registry;
    Progress progress;
    auto* window = new CountingWindow(*registry, progress);
    auto service = app::NewAppService(window, nullptr, &program->queries, program->db);
    service->Bind(*registry);
    auto* exports = new app::DialogExports(*service, window, window, &program->queries, program->db);
    exports->Bind(*registry);
    ListWatch watch{service.get(), &progress};
    registry->Add("ListProperties", &watch, &ListWatch::ListProperties);
    (void)service->ServiceStartup(base::Context::Background());

    std::thread driver([&] {
      drive(*registry, *service, *window, program->db, progress, site, start, webpages, stall, figures);
      ::kill(::getpid(), SIGTERM);  // closes the window, as the desktop's request would
    });
    int status = window->Run();
    driver.join();
    if (status != 0) figures[kFailed] = 1;
    (void)program.release();
    (void)service.release();
    std::fflush(nullptr);
  });
}

void BM_WindowDocSite(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("no display: run under xvfb-run -a -s \"-screen 0 1400x900x24\"");
    return;
  }
  docsite::Server site;
  if (!docsite::startSite(state, site, true)) return;
  const std::string start = site.url("/index.html");
  for (auto _ : state) {
    docsite::RunFigures run = windowCrawl(site.url("/"), start, state.range(0) != 0, state.range(1) != 0);
    docsite::WgetRun wget = docsite::wgetSpider(site, start);
    if (!run.ok || run.figures[kFailed] != 0 || run.figures[kRows] <= 0 || !wget.ok) {
      state.SkipWithError("a crawl did not run");
      return;
    }
    const double pagesPerSecond = run.figures[kRows] / run.figures[kCrawlSeconds];
    state.SetIterationTime(run.figures[kCrawlSeconds]);
    state.counters["stored_pages"] = run.figures[kRows];
    state.counters["stored_pages_per_second"] = pagesPerSecond;
    state.counters["wget_pages"] = static_cast<double>(wget.served.wget.htmlPages);
    state.counters["wget_pages_per_second"] = wget.pagesPerSecond();
    state.counters["speed_ratio"] = pagesPerSecond / wget.pagesPerSecond();
    state.counters["page_links"] = run.figures[kLinks];
    state.counters["events"] = run.figures[kEvents];
    state.counters["results"] = run.figures[kResults];
    state.counters["sent_s"] = run.figures[kSentSeconds];
    state.counters["post_crawl_s"] = run.figures[kPostCrawlSeconds];
    state.counters["max_in_flight"] = run.figures[kMaxInFlight];
    state.counters["cpu_ms_per_page"] = 1000.0 * run.figures[kCPUSeconds] / run.figures[kRows];
    state.counters["web_cpu_ms_per_page"] = 1000.0 * run.figures[kWebCPUSeconds] / run.figures[kRows];
    state.counters["start_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kStartKiB]));
    state.counters["peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kPeakKiB]));
    state.counters["web_peak_rss_MiB"] = docsite::mib(static_cast<long>(run.figures[kWebPeakKiB]));
    state.counters["wget_peak_rss_MiB"] = docsite::mib(wget.run.peakRSSKiB);
    if (state.range(1) != 0) state.counters["stopped_processes"] = run.figures[kStopped];
  }
}
// A stopped dashboard would hold little back: it listens for no page
// records.
BENCHMARK(BM_WindowDocSite)
    ->ArgNames({"page", "stalled"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
