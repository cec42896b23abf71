// The page lists of a large property: a real database file holding 100,000
// generated pages (with their links, findings, redirects, broken pages and
// duplicate groups), read through the bound methods as the front end calls
// them, JSON encoding included. Each figure is one call's wall time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/service.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

using base::Context;

constexpr int kPages = 100000;
constexpr int kLinksPerPage = 8;

// Joins the parts without JSON escaping, so category, severity and message must hold no quotes,
// backslashes or control characters.
std::string issue(std::string_view category, std::string_view severity, std::string_view message) {
  return R"({"category":")" + std::string(category) + R"(","field":"f","message":")" + std::string(message) +
         R"(","severity":")" + std::string(severity) + R"("})";
}

// The store, generated once for every benchmark of the run.
struct Store {
  // Members are destroyed in reverse order: the registry and service go before the queries and
  // pool they were given, and the directory holding the database file goes last.
  testutil::TempDir dir;
  std::shared_ptr<db::Pool> pool;
  db::Queries queries;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;

  Store() {
    std::string cache = dir.file("cache");
    std::filesystem::create_directories(cache + "/quorvatel");
    std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                               cache + "/quorvatel/schemaorg-all-https.jsonld");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    pool = *db::Open(dir.file("conf/quorvanel/quorvanel.db"));
    generate();
    // Prepared after generate(), so the statements come once the rows and the ANALYZE statistics
    // are in place.
    queries = std::move(*db::Prepare(Context::Background(), *pool));
    // The service is given the address of the queries member, so a Store must stay where it was
    // built; store() keeps it in a static.
    svc = app::NewAppService(nullptr, nullptr, &queries, pool);
    svc->Bind(reg);
  }

  void generate() {
    auto ctx = Context::Background();
    (void)pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'bench', 'https://example.com/')");
    (void)pool->ExecContext(ctx, "BEGIN");
    // The last placeholder is n, added as seconds to a fixed start, so no two pages share an
    // updated_at. h1_count is fixed at 1 even for pages given a "Missing H1" finding: the findings
    // are stored text, not derived from the other columns.
    auto page = *pool->PrepareContext(
        ctx,
        "INSERT INTO scrape_results (id, property_id, url, title, description, html, text, jsonld_json, status_code, "
        "redirect_count, redirect_chain, response_time_ms, seo_verification_errors, security_verification_errors, "
        "accessibility_verification_errors, h1_count, word_count, content_hash, security_grade, updated_at) "
        "VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, 'B', datetime('2026-01-01', ? || ' seconds'))");
    auto link = *pool->PrepareContext(
        ctx, "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) VALUES (1, ?, ?)");
    // The fixed seed gives the same texts in each run, which keeps timings comparable between
    // runs.
    std::mt19937 rng(11);
    const char* words[] = {"audit", "search", "crawl", "index", "lighthouse", "content", "link", "title", "harbour",
                           "keeper", "lamp", "signal", "coast", "tide", "rock", "beacon"};
    auto url = [](int n) { return "https://example.com/section-" + std::to_string(n % 97) + "/page-" + std::to_string(n); };
    for (int n = 0; n < kPages; ++n) {
      // Filled word by word until it reaches 1,500 characters; the longest word with its space is
      // 11, so a text ends between 1,500 and 1,510.
      std::string text;
      while (text.size() < 1500) text += std::string(words[rng() % 16]) + ' ';
      // Each page has the meta warning; multiples of 3 add an error (33,334 pages) and multiples
      // of 5 an info (20,000), so page 15 has all three.
      std::string seo = "[" + issue("meta", "warning", "Description is short");
      if (n % 3 == 0) seo += "," + issue("h1", "error", "Missing H1");
      if (n % 5 == 0) seo += "," + issue("images", "info", "Image without alt");
      seo += "]";
      std::string security = "[" + issue("headers", n % 4 ? "warning" : "error", "Missing header") + "]";
      std::string a11y = n % 7 ? "[]" : "[" + issue("accessibility", "error", "Contrast") + "]";
      // Broken pages have numbers ending in 7 and redirected ones in 3, so none is both: 2,000
      // broken, 5,000 redirected.
      bool broken = n % 50 == 7;
      bool redirected = n % 20 == 3;
      std::string jsonld = n % 5 ? "" :
          R"([{"@context":"https://schema.org","@type":"Article","headline":"H","author":{"@type":"Person","name":"A"}}])";
      // Every 40th page shares a hash with nine others: 0, 40, ... 360 all get dup-0, and 400
      // starts dup-1. That makes 250 groups of ten.
      std::string hash = n % 40 == 0 ? "dup-" + std::to_string(n / 400) : "h-" + std::to_string(n);
      auto st = page.ExecContext(
          ctx, {"id-" + std::to_string(n), url(n), "Page " + std::to_string(n) + " about " + words[n % 16],
                "A generated page", "<html><body><p>" + text.substr(0, 600) + "</p></body></html>", text,
                jsonld.empty() ? db::Arg() : db::Arg(jsonld), broken ? int64_t(404) : int64_t(200),
                redirected ? int64_t(1) : int64_t(0), redirected ? "[\"" + url(n) + "-old\"]" : std::string("[]"),
                int64_t(80 + n % 400), seo, security, a11y, int64_t(300 + n % 900), hash, int64_t(n)});
      // A failed insert ends the process, since timings over a partly filled store would mislead.
      if (!st) std::abort();
      // Every page links forward to a few others; the first thousand are
      // never linked to, so they are orphans.
      for (int k = 1; k <= kLinksPerPage; ++k) {
        // Page 0 with k = 1 gives 104729 % 99000 = 5729, hence page 6729. Each step of k moves the
        // target by 5,729, so a page's eight targets differ; 7919 shares no factor with 99,000, so
        // each page from 1000 up is linked to. Changing kPages or the factors can break both.
        int to = 1000 + static_cast<int>((static_cast<int64_t>(n) * 7919 + k * 104729) % (kPages - 1000));
        if (!link.ExecContext(ctx, {url(n), url(to)})) std::abort();
      }
    }
    // Search Console figures for a fifth of the pages and Analytics figures
    // for a tenth, some cached under the address with a trailing slash, as
    // the reports give them.
    auto cache = *pool->PrepareContext(
        ctx, "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, sessions, page_views) "
             "VALUES (1, ?, ?, ?, ?, ?, ?)");
    for (int n = 0; n < kPages; n += 5) {
      // Multiples of 3 get the slash: page 15 is cached with it, page 5 without. Both sources
      // below use the same form for a page.
      std::string u = url(n) + (n % 3 ? "" : "/");
      if (!cache.ExecContext(ctx, {u, "gsc", int64_t(n % 700), int64_t(n % 9000), int64_t(0), int64_t(0)}))
        std::abort();
      if (n % 10 == 0 && !cache.ExecContext(ctx, {u, "ga4", int64_t(0), int64_t(0), int64_t(n % 300), int64_t(n % 800)}))
        std::abort();
    }
    (void)pool->ExecContext(ctx, "COMMIT");
    (void)pool->ExecContext(ctx, "ANALYZE");
  }

  void call(benchmark::State& state, std::string_view method, std::string_view args) {
    // Parsing the arguments and finding the method id happen before the loop, so they are not
    // timed.
    auto parsed = base::json::Parse(args).value();
    auto id = binding::MethodID(method);
    for (auto _ : state) {
      auto got = reg.Call(id, parsed);
      if (!got) {
        // The library allows leaving the loop early only after the run is marked as skipped.
        state.SkipWithError(got.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(got->size());
    }
  }
};

Store& store() {
  // Built on the first call, which each benchmark makes before its timed loop, so generating the
  // pages is not counted in a figure.
  static Store s;
  return s;
}

#define PAGE_BENCH(name, method, args)                                                        \
  void name(benchmark::State& state) { store().call(state, method, args); }                   \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

PAGE_BENCH(BM_WebpagesFirstPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1, 50, "", "desc"])");
PAGE_BENCH(BM_WebpagesPage1000, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1000, 50, "", "desc"])");
// Only the 20,000 pages divisible by 5 have a gsc row, with clicks of n % 700, so many tie.
PAGE_BENCH(BM_WebpagesByClicks, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1, 50, "gsc_clicks", "desc"])");
PAGE_BENCH(BM_WebpagesByViewsAsc, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 20, 50, "ga_views", "asc"])");
PAGE_BENCH(BM_SearchCommonWords, "SearchScrapeResultsForProperty", R"([1, "lighthouse keeper", 1, 50])");
// "page" is in every title, but the number 4242 stands as a whole word in just one.
PAGE_BENCH(BM_SearchRareWord, "SearchScrapeResultsForProperty", R"([1, "page 4242", 1, 50])");
PAGE_BENCH(BM_SEOErrorsAll, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "", "error"])");
PAGE_BENCH(BM_SEOErrorsByCategory, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "images", "all"])");
PAGE_BENCH(BM_SecurityErrors, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, 1, 50, "error"])");
PAGE_BENCH(BM_AccessibilityErrors, "ListResultsWithAccessibilityVerificationErrorsForProperty", R"([1, 1, 50, "error"])");
PAGE_BENCH(BM_BrokenLinks, "ListBrokenLinksForProperty", R"([1, 1, 50])");
PAGE_BENCH(BM_Redirects, "ListRedirectsForProperty", R"([1, 1, 50])");
// The expected orphans are pages 0 to 999, which generate() never picks as link targets.
PAGE_BENCH(BM_OrphanPages, "ListOrphanPagesForProperty", R"([1, 1, 50])");
PAGE_BENCH(BM_DuplicateGroups, "ListDuplicateContentGroupsForProperty", R"([1, 1, 20])");
PAGE_BENCH(BM_GetScrapeResult, "GetScrapeResult", R"(["id-54321"])");
// 54321 % 97 is 1, hence section-1. The page is stored without the trailing slash given here, so
// an exact string match would not find it.
PAGE_BENCH(BM_PageIDByURL, "GetScrapeResultIDByPropertyAndURL", R"([1, "https://example.com/section-1/page-54321/"])");

}  // namespace


