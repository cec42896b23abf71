// The reads that gather a whole property (and a competitor's crawl) into one
// answer or one file: the action plan's briefing up to the model's call, the
// linking and quality comparisons against a crawled competitor, the
// comparison of two crawl snapshots, and the client report, JSON Lines and
// dashboard summary exports. Two stores, 10,000 and 100,000 pages a site,
// each made once per run by the service's own store code (page records
// upserted in one transaction, link rows rebuilt by the page-link store) for
// your site and a competitor's crawl of the same size, with a sitemap, the
// competitor saved on the property and two snapshots taken around a change
// of titles and statuses.
//
//   build/release/bench/app/bench_app --benchmark_filter=BM_SiteReport
//
// With $QV_BENCH_STORES set, the stores are kept there (site-reports-*.db)
// and later runs start from a copy.
//
// One call a run, three runs, the median reported. Counters: json_MiB (the
// bound method's answer) or written_MiB (the export's bytes), and for the
// exports peak_rss_MiB (the process's resident peak, reset before the first
// run, which counts the pages of the mapped store file the export touches)
// and anon_rise_MiB (how far memory not backed by a file rose, sampled while
// the export runs). The model is a loopback relay answering a fixed plan;
// the briefing is all the plan's time besides.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/export_service.h"
#include "bound_store.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "models/result.h"
#include "results/results.h"
#include "seo/links.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "counting_sink.h"
#include "memory_peak.h"

namespace {

using Store = benchapp::BoundStore;

const char* const kSiteWords[] = {"harbour", "keeper", "lamp", "signal", "coast", "tide", "beacon", "rock",
                                  "audit",   "search", "crawl", "index", "title", "link", "page", "shore"};

std::string siteURL(const std::string& host, int n) {
  if (n == 0) return "https://" + host + "/";
  switch (n % 3) {
    case 0: return "https://" + host + "/shop/" + std::to_string(n % 60) + "/item-" + std::to_string(n);
    case 1: return "https://" + host + "/journal/" + std::to_string(n) + "-notes";
    default: return "https://" + host + "/help/" + kSiteWords[n % 16] + "/" + std::to_string(n);
  }
}

// A page of about 5 KB with findings in several categories, entities, a
// JSON-LD block; a 404 in 40, a redirect in 25, a shared body in 30.
models::Result sitePage(const std::string& host, int n, int salt) {
  models::Result r;
  r.URL = siteURL(host, n);
  std::string text;
  for (int w = 0; w < 260 + n % 160; ++w) (text += kSiteWords[(n * 31 + w * 7 + salt) % 16]) += ' ';
  r.Title = n % 40 == 9 ? "Common title" : std::string(kSiteWords[n % 16]) + " page " + std::to_string(n);
  r.Description = "About " + std::string(kSiteWords[(n / 5) % 16]);
  r.Text = text;
  r.HTML = "<html><head><title>" + r.Title + "</title></head><body><main><p>" + text + "</p><p>" + text +
           "</p></main></body></html>";
  r.StatusCode = n % 40 == 13 ? 404 : 200;
  if (n % 25 == 4) r.RedirectCount = 1, r.RedirectChain = {r.URL + "/old"};
  r.ResponseTimeMs = 50 + (n * 13) % 700;
  r.WordCount = 260 + n % 160;
  r.H1Count = n % 6 ? 1 : 0;
  r.InternalLinksCount = 6;
  r.CanonicalURL = r.URL;
  r.ContentHash = n % 30 == 1 ? "same-" + std::to_string(n / 300) : host + "-" + std::to_string(n);
  r.SecurityGrade = n % 4 ? "B" : "C";
  r.JSONLD = base::json::Parse(n % 3 == 0 ? R"([{"@context":"https://schema.org","@type":"Product","name":"P"}])"
                                          : R"([{"@context":"https://schema.org","@type":"Article","headline":"H"}])")
                 .value();
  r.ExtractedEntities = models::ExtractedEntities{.People = {"Person " + std::to_string((n * 7 + salt) % 900)},
                                                  .Places = {"Place " + std::to_string(n % (80 + salt))},
                                                  .Organizations = {"Org " + std::to_string((n + salt) % 150)},
                                                  .Summary = "A page."};
  using models::VerificationIssue;
  r.SEOVerificationErrors.push_back({"meta", "description", "Description is short", models::kSeverityWarning});
  if (n % 6 == 0) r.SEOVerificationErrors.push_back({"headings", "h1", "Missing H1", models::kSeverityError});
  if (n % 4 == 1) r.SEOVerificationErrors.push_back({"images", "img", "Image without alt", models::kSeverityInfo});
  if (n % 9 == 2) r.SEOVerificationErrors.push_back({"content", "text", "Thin content", models::kSeverityWarning});
  if (n % 11 == 5) r.SEOVerificationErrors.push_back({"links", "a", "Link without text", models::kSeverityInfo});
  r.SecurityVerificationErrors.push_back({"headers", "content-security-policy", "Missing header",
                                          n % 5 ? models::kSeverityWarning : models::kSeverityError});
  return r;
}

// Six links a page: home, two neighbours, a far page, a broken and a
// redirected one; the last 1 % of pages get none from anyone (orphans).
std::vector<seo::InternalLink> sitePageLinks(const std::string& host, int n, int pages) {
  const int linked = pages - pages / 100;
  std::vector<seo::InternalLink> out;
  auto add = [&](int to, std::string anchor) { out.push_back({siteURL(host, to % linked), std::move(anchor)}); };
  add(0, "Home");
  add(n + 1, std::string(kSiteWords[(n + 1) % 16]) + " notes");
  add(n + 2, n % 7 ? "click here" : "next");
  add(static_cast<int>((int64_t(n) * 7907) % linked), "read more");
  add(13 + 40 * ((n / 40) % (linked / 40)), "broken");
  add(4 + 25 * ((n / 25) % (linked / 25)), kSiteWords[n % 16]);
  return out;
}

bool storeSite(Store& s, int64_t id, const std::string& host, int pages, int salt, base::Context& ctx) {
  auto st = db::InTx(*s.pool, ctx, [&](db::Tx& tx) -> base::Status {
    db::Queries q = s.queries->WithTx(tx);
    for (int n = 0; n < pages; ++n) {
      models::Result r = sitePage(host, n, salt);
      TRY(q.UpsertScrapeResult(ctx, results::ResultToUpsertParams(id, r)));
      TRY(seo::ReplacePageLinks(ctx, tx, id, r.URL, sitePageLinks(host, n, pages)));
    }
    return base::Ok();
  });
  if (!st) s.error = st.error().message();
  return bool(st);
}

struct Site {
  Store s;
  std::unique_ptr<app::DialogExports> exports;
  int64_t snapshotA = 0, snapshotB = 0;
};

// The vendor relay on loopback, answering every model call with a fixed
// plan, for the whole process: the plan and the client report (which reads
// the plan) never leave the machine.
void offlineRelay() {
  static testvendor::FakeVendor relay;
  static testvendor::ServerURLEnv relayURL{relay.base()};
  static testvendor::EnvVar token{"QUORVATEL_ACCOUNT_TOKEN", "bench"};
  relay.handle([](const testvendor::Seen&) -> std::optional<testvendor::Answer> {
    return testvendor::Answer{200, testvendor::GenerateAnswer(R"({"summary":"Plan."})")};
  });
  settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
}

std::unique_ptr<Site> makeSite(int pages, std::string& why) {
  offlineRelay();
  auto site = std::make_unique<Site>();
  Store& s = site->s;
  std::map<std::string, std::string> vars;
  const bool kept = benchapp::restoreKept(s, "site-reports", pages, vars);
  std::string cache = s.dir.file("cache");
  std::filesystem::create_directories(cache + "/quorvatel");
  std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                             cache + "/quorvatel/schemaorg-all-https.jsonld",
                             std::filesystem::copy_options::skip_existing);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  if (!s.open()) return why = s.error, nullptr;
  if (kept) {
    site->snapshotA = std::atoll(vars["snapshotA"].c_str());
    site->snapshotB = std::atoll(vars["snapshotB"].c_str());
    site->exports = std::make_unique<app::DialogExports>(*s.svc, nullptr, nullptr, &*s.queries, s.pool);
    return site;
  }
  auto ctx = base::Context::Background();
  if (!s.exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u1', 'Harbour site', 'https://mine.example/'), "
              "(2, 'u2', 'Competitor \xC2\xB7 rival.example', 'https://rival.example/')") ||
      !storeSite(s, 1, "mine.example", pages, 0, ctx) || !storeSite(s, 2, "rival.example", pages, 5, ctx) ||
      !s.exec("INSERT INTO app_settings (key, value_json) VALUES ('property_competitors:1', "
              "'[{\"domain\":\"rival.example\",\"source\":\"manual\",\"crawl_property_id\":2}]')") ||
      !s.exec("INSERT INTO sitemaps (id, property_id, url, type, source) VALUES "
              "(1, 1, 'https://mine.example/sitemap.xml', 'urlset', 'robots')") ||
      !s.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
              "INSERT INTO sitemap_urls (sitemap_id, url) SELECT 1, 'https://mine.example/journal/' || (i * 3 + 1) || "
              "CASE WHEN i % 10 = 0 THEN '-gone' ELSE '-notes' END FROM n",
              {int64_t{pages / 3 - 1}}))
    return why = s.error, nullptr;
  // Two snapshots around a recrawl that changed a fiftieth of the titles and
  // broke a hundredth of the pages.
  auto a = s.svc->CreateCrawlSnapshot(1, "before");
  if (!a) return why = a.error().message(), nullptr;
  if (!s.exec("UPDATE scrape_results SET title = title || ' (new)' WHERE property_id = 1 AND rowid % 50 = 0") ||
      !s.exec("UPDATE scrape_results SET status_code = 500 WHERE property_id = 1 AND rowid % 100 = 7"))
    return why = s.error, nullptr;
  auto b = s.svc->CreateCrawlSnapshot(1, "after");
  if (!b) return why = b.error().message(), nullptr;
  site->snapshotA = a->ID;
  site->snapshotB = b->ID;
  // Not analyzed: the program never runs ANALYZE on a user's file, so the
  // plans timed here are the ones a user's views get.
  benchapp::keepStore(s, "site-reports", pages,
                      {{"snapshotA", std::to_string(a->ID)}, {"snapshotB", std::to_string(b->ID)}});
  site->exports = std::make_unique<app::DialogExports>(*s.svc, nullptr, nullptr, &*s.queries, s.pool);
  return site;
}

Site* site(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Site>> sites;
  static std::map<int, std::string> why;
  const int pages = static_cast<int>(state.range(0));
  auto it = sites.find(pages);
  if (it == sites.end()) it = sites.emplace(pages, makeSite(pages, why[pages])).first;
  if (!it->second) state.SkipWithError(why[pages].c_str());
  return it->second.get();
}

void callBound(benchmark::State& state, const char* method, const std::string& args) {
  Site* x = site(state);
  if (!x) return;
  const base::json::Value parsed = base::json::Parse(args).value();
  const auto id = binding::MethodID(method);
  size_t bytes = 0;
  for (auto _ : state) {
    auto got = x->s.reg.Call(id, parsed);
    if (!got) return state.SkipWithError(got.error().message().c_str());
    bytes = got->size();
    benchmark::DoNotOptimize(got->data());
  }
  state.counters["json_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

#define SITE_REPORT(name, body)                                             \
  void BM_SiteReport_##name(benchmark::State& state) { body; }             \
  BENCHMARK(BM_SiteReport_##name)                                           \
      ->Arg(10000)                                                          \
      ->Arg(100000)                                                         \
      ->Unit(benchmark::kMillisecond)                                       \
      ->UseRealTime()                                                       \
      ->Iterations(1)                                                       \
      ->Repetitions(3)                                                      \
      ->ReportAggregatesOnly(true)

// The plan asked afresh each run: everything but the relay's answer is the
// briefing (and the small plan it checks against it).
void actionPlan(benchmark::State& state) { callBound(state, "GetPropertyActionPlan", "[1, true]"); }
SITE_REPORT(ActionPlan, actionPlan(state));
SITE_REPORT(CompetitorLinking, callBound(state, "GetCompetitorLinkingComparison", "[1]"));
SITE_REPORT(CompetitorQuality, callBound(state, "GetCompetitorQualityComparison", "[1]"));
SITE_REPORT(CompareSnapshots, {
  Site* x = site(state);
  if (x)
    callBound(state, "CompareCrawlSnapshots",
              "[1, " + std::to_string(x->snapshotA) + ", " + std::to_string(x->snapshotB) + "]");
});

// ---- exports

template <class Export>
void exportRun(benchmark::State& state, Export run) {
  Site* x = site(state);
  if (!x) return;
  benchmem::AnonPeak anon;
  benchmem::resetPeak();
  const int64_t before = benchmem::statusKiB("VmRSS");
  int64_t bytes = 0;
  for (auto _ : state) {
    benchapp::CountingSink sink;
    auto writer = x->exports->ExportWriter();
    auto st = run(writer, sink);
    if (!st) return state.SkipWithError(st.error().message().c_str());
    bytes = sink.bytes;
  }
  anon.stop();
  state.counters["written_MiB"] = double(bytes) / (1 << 20);
  state.counters["rss_before_MiB"] = double(before) / 1024;
  state.counters["peak_rss_MiB"] = double(benchmem::statusKiB("VmHWM")) / 1024;
  state.counters["anon_before_MiB"] = anon.beforeMiB();
  state.counters["anon_rise_MiB"] = anon.riseMiB();
}

auto bg() { return base::Context::Background(); }

SITE_REPORT(ExportClientReport, exportRun(state, [](auto& w, auto& sink) {
              return w.ExportClientReportToWriter(bg(), sink, 1, "html");
            }));
SITE_REPORT(ExportJSONL, exportRun(state, [](auto& w, auto& sink) {
              return w.ExportWebpagesJSONLToWriter(bg(), sink, 1);
            }));
SITE_REPORT(ExportDashboardSummary, exportRun(state, [](auto& w, auto& sink) {
              return w.ExportDashboardSummaryToWriter(bg(), sink, 1);
            }));

}  // namespace
