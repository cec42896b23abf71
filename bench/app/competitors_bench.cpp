// The three competitor gap reports (entities, schema types, URL templates)
// through the bound methods as the front end calls them (the answer's JSON
// included), for a property and two crawled competitors of 20,000 stored
// pages each. Every page carries a 9 KB HTML body, its extracted entities
// (four names out of a few thousand per site), one JSON-LD block and a
// finding, as a crawl leaves them.
//
//   build/release/bench/app/bench_app --benchmark_filter=Gap
//
// Counters: rows (of the answer), peak_MiB (the growth of the process's peak
// resident size during the runs: the high-water mark is reset to the current
// size before the first run). Memory a report frees stays resident for the
// next one, so each report's peak is its own only when it runs alone (one
// --benchmark_filter per report). The database lives under $QV_TEST_TMP.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>

#include "app/service.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

constexpr int kPagesPerSite = 20000;

long procStatus(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}
long resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return procStatus("VmRSS:");
}

struct Store {
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  std::optional<db::Queries> queries;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
  std::string error;

  bool exec(const std::string& sql, db::Args args = {}) {
    auto r = pool->ExecContext(base::Context::Background(), sql, args);
    if (!r) error = r.error().message();
    return bool(r);
  }
  bool open() {
    auto p = db::Open(dir.file("quorvanel.db"));
    if (!p) return error = p.error().message(), false;
    pool = *p;
    auto q = db::Prepare(base::Context::Background(), *pool);
    if (!q) return error = q.error().message(), false;
    queries.emplace(std::move(*q));
    svc = app::NewAppService(nullptr, nullptr, &*queries, pool);
    svc->Bind(reg);
    return true;
  }
  // Site id (1 is yours) with its pages; names and types shift per site so
  // the sites share some keys and not others.
  bool site(int id, const std::string& host) {
    return exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO scrape_results (id, property_id, url, title, status_code, html, extracted_entities, jsonld_json, "
        "seo_verification_errors, updated_at) "
        "SELECT ?2 || '-' || i, ?2, 'https://' || ?3 || CASE i % 3 WHEN 0 THEN '/blog/' || i || '-post' "
        "WHEN 1 THEN '/shop/' || (i % 50) || '/' || i ELSE '/guides/2026/' || i END, 'Page ' || i, 200, "
        "'<html><body>' || replace(hex(zeroblob(3000)), '00', 'ab ') || '</body></html>', "
        "'{\"people\":[\"Person ' || ((i * 7 + ?2 * 100) % 3000) || '\",\"Person ' || ((i + ?2 * 50) % 1500) || "
        "'\"],\"places\":[\"Place ' || (i % (200 + ?2 * 20)) || '\"],\"organizations\":[\"Org ' || ((i + ?2) % 400) || "
        "'\"],\"events\":[],\"summary\":\"A page.\"}', "
        "'{\"@context\":\"https://schema.org\",\"@type\":\"' || CASE (i + ?2) % 5 WHEN 0 THEN 'Article' "
        "WHEN 1 THEN 'Product' WHEN 2 THEN 'FAQPage' WHEN 3 THEN 'Type' || ?2 ELSE 'BreadcrumbList' END || "
        "'\",\"author\":{\"@type\":\"Person\",\"name\":\"A\"}}', "
        "'[{\"category\":\"meta\",\"field\":\"description\",\"message\":\"Missing meta description\",\"severity\":\"warning\"}]', "
        "datetime('2026-01-01', '+' || i || ' seconds') FROM n",
        {int64_t{kPagesPerSite - 1}, int64_t{id}, host});
  }
  ~Store() {
    svc.reset();
    if (queries) (void)queries->Close();
    if (pool) (void)pool->Close();
  }
};

// Your site and two competitors with their pages and the saved list.
bool fill(Store& st) {
  return st.open() &&
         st.exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u1', 'Your site', 'https://mine.example/'), "
                 "(2, 'u2', 'Competitor \xC2\xB7 a.example', 'https://a.example/'), "
                 "(3, 'u3', 'Competitor \xC2\xB7 b.example', 'https://b.example/')") &&
         st.site(1, "mine.example") && st.site(2, "a.example") && st.site(3, "b.example") &&
         st.exec("INSERT INTO app_settings (key, value_json) VALUES ('property_competitors:1', "
                 "'[{\"domain\":\"a.example\",\"source\":\"manual\",\"crawl_property_id\":2},"
                 "{\"domain\":\"b.example\",\"source\":\"manual\",\"crawl_property_id\":3}]')");
}

// The pages are written by a child process, so the memory that writing them
// took is not resident here to hide what a report needs.
Store* store(benchmark::State& state) {
  static std::string why;
  static std::unique_ptr<Store> s = [&]() -> std::unique_ptr<Store> {
    auto st = std::make_unique<Store>();
    pid_t child = fork();
    if (child == 0) _exit(fill(*st) ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || status != 0) return why = "writing the pages failed", nullptr;
    if (!st->open()) return why = st->error, nullptr;
    return st;
  }();
  if (!s) state.SkipWithError(why.c_str());
  return s.get();
}

void runReport(benchmark::State& state, const char* method) {
  Store* s = store(state);
  if (!s) return;
  auto id = binding::MethodID(method);
  auto args = base::json::Parse("[1]").value();
  size_t rows = 0;
  long start = resetPeak();
  for (auto _ : state) {
    auto out = s->reg.Call(id, args);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      return;
    }
    rows = base::json::Parse(*out)->find("rows")->array().size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_MiB"] = static_cast<double>(procStatus("VmHWM:") - start) / 1024.0;
}

void BM_EntityGapReport(benchmark::State& state) { runReport(state, "GetCompetitorEntityGapAnalysis"); }
void BM_SchemaGapReport(benchmark::State& state) { runReport(state, "GetCompetitorSchemaGap"); }
void BM_TemplateGapReport(benchmark::State& state) { runReport(state, "GetCompetitorTemplateGap"); }

}  // namespace

BENCHMARK(BM_EntityGapReport)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SchemaGapReport)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TemplateGapReport)->Unit(benchmark::kMillisecond)->MinTime(2);
