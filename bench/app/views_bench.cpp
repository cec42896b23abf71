// The read-side views of a large property, called through the bound methods
// as the front end calls them (the answer's JSON included), over two stores
// of the same kind: 10,000 and 100,000 generated pages, each made once per
// run by the service's own store code (page records upserted in one
// transaction, their link rows rebuilt by the page-link store), so the rows
// are the ones a crawl leaves. Each page has a title, a description, about
// 300 words, a 6 KB body, Product or Article JSON-LD, findings, 8 internal
// links (some to broken or redirected pages), hreflang links on a tenth and
// cached Search Console (a fifth) and Analytics (a tenth) figures.
//
//   build/release/bench/app/bench_app --benchmark_filter=BM_View
//
// Each figure: one call, three repetitions, median reported. Counter:
// json_MiB (the answer's size). The database lives under $QV_TEST_TMP.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bound_store.h"
#include "models/result.h"
#include "results/results.h"
#include "seo/links.h"

namespace {

using Store = benchapp::BoundStore;
using models::VerificationIssue;

const char* const kWords[] = {"audit",   "search", "crawl", "index", "lighthouse", "content", "link",   "title",
                              "harbour", "keeper", "lamp",  "signal", "coast",     "tide",    "beacon", "rock"};

std::string pageURL(int n) {
  if (n == 0) return "https://big.example/";
  switch (n % 4) {
    case 0: return "https://big.example/product/item-" + std::to_string(n);
    case 1: return "https://big.example/blog/post-" + std::to_string(n);
    case 2: return "https://big.example/docs/s" + std::to_string(n % 40) + "/page-" + std::to_string(n);
    default: return "https://big.example/category/" + std::string(kWords[n % 16]) + "/" + std::to_string(n);
  }
}

models::Result pageRecord(int n, int pages) {
  models::Result r;
  r.URL = pageURL(n);
  uint32_t h = static_cast<uint32_t>(n) * 2654435761u;
  std::string text;
  for (int w = 0; w < 300 + n % 200; ++w) {
    text += kWords[(h >> (w % 24)) % 16 ^ (w % 16)];
    text += ' ';
  }
  r.Title = n % 50 == 3 ? "Shared title" : "Page " + std::to_string(n) + " about " + kWords[n % 16];
  r.Description = "A generated page about " + std::string(kWords[(n / 7) % 16]) + " and " + kWords[(n / 3) % 16];
  r.Text = text;
  r.HTML = "<html><head><title>" + r.Title + "</title></head><body><h1>" + r.Title + "</h1><p>" + text +
           "</p><p>" + text.substr(0, std::min<size_t>(text.size(), 3500)) + "</p></body></html>";
  r.StatusCode = n % 50 == 7 ? 404 : 200;
  if (n % 20 == 3) {
    r.RedirectCount = 1;
    r.RedirectChain = {r.URL + "-old"};
  }
  r.ResponseTimeMs = 80 + n % 400;
  r.H1Count = 1;
  r.WordCount = 300 + n % 200;
  r.InternalLinksCount = 8;
  r.CanonicalURL = n % 10 == 5 ? pageURL((n + 1) % pages) : r.URL;
  if (n % 30 == 11) r.XRobotsTag = "noindex";
  r.ContentHash = n % 25 == 0 ? "dup-" + std::to_string(n / 250) : "h-" + std::to_string(n);
  r.SecurityGrade = n % 3 ? "B" : "C";
  std::string type = n % 4 == 0 ? "Product" : "Article";
  r.JSONLD = base::json::Parse(n % 4 == 0
                                   ? R"([{"@context":"https://schema.org","@type":"Product","name":"Item","offers":{"@type":"Offer","price":"9.99","priceCurrency":"EUR"}}])"
                                   : R"([{"@context":"https://schema.org","@type":"Article","headline":"H","author":{"@type":"Person","name":"A"}}])")
                 .value();
  r.SEOVerificationErrors.push_back({"meta", "description", "Description is short", models::kSeverityWarning});
  if (n % 3 == 0) r.SEOVerificationErrors.push_back({"h1", "h1", "Missing H1", models::kSeverityError});
  if (n % 5 == 0) r.SEOVerificationErrors.push_back({"images", "img", "Image without alt", models::kSeverityInfo});
  if (n % 30 == 11) r.SEOVerificationErrors.push_back({"robots", "x-robots-tag", "Page is noindex", models::kSeverityWarning});
  r.SecurityVerificationErrors.push_back(
      {"headers", "strict-transport-security", "Missing header", n % 4 ? models::kSeverityWarning : models::kSeverityError});
  if (n % 10 == 1)
    r.HreflangLinks = {{"en", r.URL}, {"de", pageURL((n + 2) % pages)}, {"x-default", pageURL(0)}};
  return r;
}

// Eight links a page: the home page, the page's neighbours, a far page, a
// broken and a redirected one.
std::vector<seo::InternalLink> pageLinks(int n, int pages) {
  std::vector<seo::InternalLink> out;
  auto add = [&](int to, std::string anchor) { out.push_back({pageURL(to % pages), std::move(anchor)}); };
  add(0, "Home");
  for (int k = 1; k <= 4; ++k) add(n + k, std::string(kWords[(n + k) % 16]) + " guide");
  add(static_cast<int>((static_cast<int64_t>(n) * 7919) % pages), "read more");
  add(7 + 50 * ((n / 50) % (pages / 50)), "broken page");
  add(3 + 20 * ((n / 20) % (pages / 20)), kWords[n % 16]);
  return out;
}

std::unique_ptr<Store> makeStore(int pages, std::string& why) {
  auto s = std::make_unique<Store>();
  // Stored JSON-LD is checked again as it is read: against a copy of the
  // real vocabulary, never the network.
  std::string cache = s->dir.file("cache");
  std::filesystem::create_directories(cache + "/quorvatel");
  std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                             cache + "/quorvatel/schemaorg-all-https.jsonld",
                             std::filesystem::copy_options::skip_existing);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  if (!s->open()) return why = s->error, nullptr;
  auto ctx = base::Context::Background();
  if (!s->exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'Large site', 'https://big.example/')"))
    return why = s->error, nullptr;
  auto st = db::InTx(*s->pool, ctx, [&](db::Tx& tx) -> base::Status {
    db::Queries q = s->queries->WithTx(tx);
    for (int n = 0; n < pages; ++n) {
      models::Result r = pageRecord(n, pages);
      TRY(q.UpsertScrapeResult(ctx, results::ResultToUpsertParams(1, r)));
      TRY(seo::ReplacePageLinks(ctx, tx, 1, r.URL, pageLinks(n, pages)));
    }
    auto cache = TRY(tx.PrepareContext(
        ctx, "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, sessions, page_views) "
             "VALUES (1, ?, ?, ?, ?, ?, ?)"));
    for (int n = 0; n < pages; n += 5) {
      TRY(cache.ExecContext(ctx, {pageURL(n), "gsc", int64_t(n % 700), int64_t(n % 9000), int64_t(0), int64_t(0)}));
      if (n % 10 == 0)
        TRY(cache.ExecContext(ctx, {pageURL(n), "ga4", int64_t(0), int64_t(0), int64_t(n % 300), int64_t(n % 800)}));
    }
    return base::Ok();
  });
  if (!st) return why = st.error().message(), nullptr;
  (void)s->exec("ANALYZE");
  return s;
}

Store* store(benchmark::State& state, int pages) {
  static std::map<int, std::unique_ptr<Store>> stores;
  static std::map<int, std::string> why;
  auto it = stores.find(pages);
  if (it == stores.end()) it = stores.emplace(pages, makeStore(pages, why[pages])).first;
  if (!it->second) state.SkipWithError(why[pages].c_str());
  return it->second.get();
}

void callView(benchmark::State& state, const char* method, const char* args) {
  Store* s = store(state, static_cast<int>(state.range(0)));
  if (!s) return;
  const base::json::Value parsed = base::json::Parse(args).value();
  const auto id = binding::MethodID(method);
  size_t bytes = 0;
  for (auto _ : state) {
    auto got = s->reg.Call(id, parsed);
    if (!got) return state.SkipWithError(got.error().message().c_str());
    bytes = got->size();
    benchmark::DoNotOptimize(got->data());
  }
  state.counters["json_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

#define VIEW(name, method, args)                                                        \
  void BM_View_##name(benchmark::State& state) { callView(state, method, args); }     \
  BENCHMARK(BM_View_##name)                                                             \
      ->Arg(10000)                                                                      \
      ->Arg(100000)                                                                     \
      ->Unit(benchmark::kMillisecond)                                                   \
      ->UseRealTime()                                                                   \
      ->Iterations(1)                                                                   \
      ->Repetitions(3)                                                                  \
      ->ReportAggregatesOnly(true)

VIEW(Hreflang, "GetHreflangReport", "[1]");
VIEW(TopicCoverage, "GetTopicCoverageForProperty", "[1]");
VIEW(CrawlTree, "GetSiteCrawlTree", "[1]");
VIEW(LinkGraph, "GetSiteLinkGraph", "[1]");
VIEW(InlinkCounts, "GetInlinkCountsForProperty", "[1]");
VIEW(AnchorText, "GetAnchorTextReportForProperty", "[1, 100]");
VIEW(DirectoryTree, "GetSiteDirectoryTree", "[1]");
VIEW(DashboardMetrics, "GetPropertyDashboardMetrics", "[1]");
VIEW(SEOErrorsRobots, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "robots", "all"])");
VIEW(SEOErrorsFirstPage, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "", "all"])");
VIEW(TemplateAnalytics, "GetTemplateAnalyticsForProperty", R"([1, "2026-01-01", "2026-01-28"])");
VIEW(HubPages, "GetHubPagesForProperty", "[1, 50]");
VIEW(IndexationCoverage, "GetIndexationCoverageForProperty", R"([1, 300, "2026-01-01", "2026-01-28", ""])");
VIEW(UrlTemplates, "GetUrlTemplatesForProperty", "[1]");
VIEW(SchemaCoverage, "GetSchemaCoverageForProperty", "[1, 100]");
VIEW(HighImpact, "ListHighImpactResultsForProperty", "[1, 1, 50]");
VIEW(StoredFirstPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1, 50, "", "desc"])");
VIEW(StoredDeepPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1000, 50, "", "desc"])");

}  // namespace
