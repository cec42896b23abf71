// The link graph and the site trees, answered through the bound methods as
// the front end calls them (the JSON text included), over two stores:
//
//   DocSite:   the PostgreSQL manual that Debian's postgresql-doc-15 installs
//              (about 1,170 pages): every file stored as a page and its real
//              links rebuilt by the page-link store, as a crawl leaves them.
//   Generated: 100,000 pages in 100 sections of 1,000, each page linking to
//              its section, the home page and 8 neighbours (about 1,000,000
//              link rows), with a finding on every page.
//
//   build/release/bench/app/bench_app
//
// The database lives under $QV_TEST_TMP (default /tmp). Counters: nodes,
// edges (rows of the answer), json_MiB (the answer's size).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bound_store.h"
#include "seo/links.h"

namespace {

constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";

using Store = benchapp::BoundStore;

const char* kFinding = R"([{"category":"meta","field":"description","message":"Missing meta description","severity":"warning"}])";

std::unique_ptr<Store> docSiteStore(std::string& why) {
  if (!std::filesystem::exists(std::string(kDocDir) + "/index.html")) {
    why = "postgresql-doc-15 is not installed";
    return nullptr;
  }
  auto s = std::make_unique<Store>();
  if (!s->open()) return why = s->error, nullptr;
  const std::string site = "http://127.0.0.1:8080/";
  s->exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'PostgreSQL manual', ?)", {site + "index.html"});
  auto ctx = base::Context::Background();
  int i = 0;
  for (const auto& e : std::filesystem::directory_iterator(kDocDir)) {
    if (e.path().extension() != ".html") continue;
    std::ifstream in(e.path());
    std::stringstream body;
    body << in.rdbuf();
    std::string url = site + e.path().filename().string();
    s->exec("INSERT INTO scrape_results (id, property_id, url, title, status_code, seo_verification_errors) "
            "VALUES (?, 1, ?, ?, 200, ?)",
            {"p" + std::to_string(i++), url, e.path().stem().string(), i % 3 ? kFinding : "[]"});
    if (!seo::UpsertPageLinks(ctx, s->pool.get(), 1, url, body.str(), site)) return why = "link rebuild failed", nullptr;
  }
  return s;
}

std::unique_ptr<Store> generatedStore(std::string& why) {
  auto s = std::make_unique<Store>();
  if (!s->open()) return why = s->error, nullptr;
  bool ok = s->exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'Large site', 'https://big.example/')") &&
            s->exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
                    "INSERT INTO scrape_results (id, property_id, url, title, status_code, seo_verification_errors) "
                    "SELECT 'p' || i, 1, CASE WHEN i = 0 THEN 'https://big.example' ELSE "
                    "'https://big.example/s' || (i / 1000) || '/page-' || i END, 'Page ' || i, "
                    "CASE WHEN i % 97 = 0 THEN 404 ELSE 200 END, ? FROM n",
                    {kFinding}) &&
            s->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99999), "
                    "k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 9) "
                    "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) "
                    "SELECT 1, 'https://big.example/s' || (i / 1000) || '/page-' || i, CASE "
                    "WHEN j = 0 THEN 'https://big.example' "
                    "WHEN j = 1 THEN 'https://big.example/s' || (i / 1000) || '/page-' || ((i / 1000) * 1000 + 1) "
                    "ELSE 'https://big.example/s' || (((i + j * 37) % 99999 + 1) / 1000) || '/page-' || ((i + j * 37) % 99999 + 1) END "
                    "FROM n, k") &&
            // The home page links to the first page of every section.
            s->exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
                    "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) "
                    "SELECT 1, 'https://big.example', 'https://big.example/s' || i || '/page-' || (i * 1000 + 1) FROM n");
  if (!ok) return why = s->error, nullptr;
  return s;
}

Store* docSite(benchmark::State& state) {
  static std::string why;
  static std::unique_ptr<Store> s = docSiteStore(why);
  if (!s) state.SkipWithError(why.c_str());
  return s.get();
}

Store* generated(benchmark::State& state) {
  static std::string why;
  static std::unique_ptr<Store> s = generatedStore(why);
  if (!s) state.SkipWithError(why.c_str());
  return s.get();
}

void callMethod(benchmark::State& state, Store* s, const char* method) {
  if (!s) return;
  size_t bytes = 0;
  const base::json::Value args = base::json::Parse("[1]").value();
  for (auto _ : state) {
    auto got = s->reg.Call(binding::MethodID(method), args);
    if (!got) {
      state.SkipWithError(got.error().message().c_str());
      return;
    }
    bytes = got->size();
    benchmark::DoNotOptimize(got->data());
  }
  state.counters["json_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// The side panel's list of pages linking to a section page of the large site.
void BM_Generated_PagesLinkingTo(benchmark::State& state) {
  Store* s = generated(state);
  if (!s) return;
  const base::json::Value args = base::json::Parse(R"([1, "https://big.example/s5/page-5001/"])").value();
  size_t n = 0;
  for (auto _ : state) {
    auto got = s->reg.Call(binding::MethodID("GetPagesLinkingToURL"), args);
    if (!got) return state.SkipWithError(got.error().message().c_str());
    n = got->size();
  }
  state.counters["json_MiB"] = static_cast<double>(n) / (1 << 20);
}

void BM_DocSite_Graph(benchmark::State& state) { callMethod(state, docSite(state), "GetSiteLinkGraph"); }
void BM_DocSite_DirectoryTree(benchmark::State& state) { callMethod(state, docSite(state), "GetSiteDirectoryTree"); }
void BM_DocSite_CrawlTree(benchmark::State& state) { callMethod(state, docSite(state), "GetSiteCrawlTree"); }
void BM_Generated_Graph(benchmark::State& state) { callMethod(state, generated(state), "GetSiteLinkGraph"); }
void BM_Generated_DirectoryTree(benchmark::State& state) { callMethod(state, generated(state), "GetSiteDirectoryTree"); }
void BM_Generated_CrawlTree(benchmark::State& state) { callMethod(state, generated(state), "GetSiteCrawlTree"); }

BENCHMARK(BM_DocSite_Graph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocSite_DirectoryTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocSite_CrawlTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generated_Graph)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Generated_DirectoryTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Generated_CrawlTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Generated_PagesLinkingTo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
