// A crawl with entity extraction on, against a loopback model that takes a
// second to answer each page, beside the same crawl with extraction off: a
// generated site of 1,000 article pages served from loopback, stored into a
// real database file through the service's crawl task. crawl_s is the time
// from StartCrawl to crawl:complete (what the user waits for), entities_s the
// time until every page's entities are stored as well.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "app/events.h"
#include "bound_store.h"
#include "common/env_var.h"
#include "common/fake_gemini.h"
#include "net/loopback.h"

namespace {

constexpr int kPages = 1000;
constexpr auto kModelDelay = std::chrono::seconds(1);

// Signals the end of a crawl.
class EndOfCrawl : public app::EventEmitter {
 public:
  void Emit(std::string_view name, const std::string&) override {
    if (name != "crawl:complete" && name != "crawl:stopped") return;
    std::lock_guard l(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return ended_; });
    ended_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// The site: an index linking every article; each article names a person.
void serveSite(httplib::Server& srv) {
  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    std::string links;
    for (int i = 0; i < kPages; ++i) links += "<a href=\"/a" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
    res.set_content("<html><head><title>Index</title></head><body>" + links + "</body></html>", "text/html");
  });
  srv.Get(R"(/a(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    std::string who = "Person " + std::string(req.matches[1]);
    res.set_content("<html><head><title>" + who + "</title></head><body><article><h1>" + who + "</h1><p>" + who +
                        " wrote the first program for an engine that was never built, in notes that ran longer than "
                        "the paper they described.</p><p>The notes were read for a century by everyone who writes "
                        "programs today.</p></article></body></html>",
                    "text/html");
  });
}

// The vendor relay's model: every answer takes kModelDelay.
void serveModel(httplib::Server& srv, std::atomic<int>& asked) {
  srv.Post(".*", [&asked](const httplib::Request&, httplib::Response& res) {
    ++asked;
    std::this_thread::sleep_for(kModelDelay);  // the model's own time
    res.set_content(testvendor::GenerateAnswer(R"({"people":["Someone"],"summary":"About someone."})"),
                    "application/json");
  });
}

void BM_CrawlWithEntityExtraction(benchmark::State& state) {
  const bool extract = state.range(0) != 0;
  testnet::LoopbackServer site, model;
  serveSite(site.server());
  std::atomic<int> asked = 0;
  serveModel(model.server(), asked);
  // Enough server threads that the model's wait is the only limit.
  model.server().new_task_queue = [] { return new httplib::ThreadPool(16); };
  site.Start();
  model.Start();
  testutil::EnvVar relay("QUORVATEL_SERVER_URL", "http://127.0.0.1:" + std::to_string(model.port()));
  testutil::EnvVar token("QUORVATEL_ACCOUNT_TOKEN", extract ? std::optional<std::string>("bench") : std::nullopt);
  const std::string start = "http://127.0.0.1:" + std::to_string(site.port()) + "/";

  double crawlSeconds = 0, entitySeconds = 0;
  int64_t stored = 0, withEntities = 0;
  for (auto _ : state) {
    state.PauseTiming();
    benchapp::BoundStore store;
    auto ended = std::make_shared<EndOfCrawl>();
    if (!store.open()) {
      state.SkipWithError(store.error.c_str());
      return;
    }
    store.svc = app::NewAppService(nullptr, ended, &*store.queries, store.pool);
    store.exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'bench', ?)", {start});
    asked = 0;
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    (void)store.svc->StartCrawl(1, start);
    ended->wait();
    auto t1 = std::chrono::steady_clock::now();
    store.svc->waitForBackgroundWork();
    auto t2 = std::chrono::steady_clock::now();

    state.PauseTiming();
    crawlSeconds = std::chrono::duration<double>(t1 - t0).count();
    entitySeconds = std::chrono::duration<double>(t2 - t0).count();
    (void)store.pool->QueryRowContext(base::Context::Background(), "SELECT COUNT(*) FROM scrape_results").Scan(stored);
    (void)store.pool
        ->QueryRowContext(base::Context::Background(),
                          "SELECT COUNT(*) FROM scrape_results WHERE extracted_entities IS NOT NULL")
        .Scan(withEntities);
    state.ResumeTiming();
  }
  state.counters["crawl_s"] = crawlSeconds;
  state.counters["entities_s"] = entitySeconds;
  state.counters["pages"] = static_cast<double>(stored);
  state.counters["with_entities"] = static_cast<double>(withEntities);
  state.counters["model_calls"] = asked.load();
  site.Stop();
  model.Stop();
}
BENCHMARK(BM_CrawlWithEntityExtraction)->ArgName("extract")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
