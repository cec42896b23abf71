// The read-side views of a large property, called through the bound methods
// as the front end calls them (the answer's JSON included), over two stores
// of the same kind: 10,000 and 100,000 generated pages, each made once per
// run by the service's own store code (page records upserted in one
// transaction, their link rows rebuilt by the page-link store), so the rows
// are the ones a crawl leaves. Each page has a title, a description, about
// 300 words, a 6 KB body, Product or Article JSON-LD, findings, 8 internal
// links (some to broken or redirected pages), hreflang links on a tenth,
// entities on a seventh and cached Search Console (a fifth) and Analytics (a
// tenth) figures. Beside it: a competitor's crawl of the same size saved on
// the property with a monitoring baseline and cached PageSpeed runs, two
// crawl snapshots around a recrawl, a sitemap listing a third of the pages,
// an imported bot log of two hits a page, a cached search-mention answer,
// cached Analytics reports and a page's daily Search Console series for one
// window, and a stored fan-out run.
//
//   build/release/bench/app/bench_app --benchmark_filter=BM_View
//       --benchmark_out=views.json --benchmark_out_format=json  (one line)
//   python3 bench/views_table.py views.json
//
// Each figure: one call, three repetitions, median reported. Counter:
// json_MiB (the answer's size). The database lives under $QV_TEST_TMP.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/export_service.h"
#include "bound_store.h"
#include "insearch/insearch.h"
#include "models/analytics.h"
#include "models/fanout.h"
#include "models/result.h"
#include "results/results.h"
#include "seo/links.h"
#include "settings/settings.h"

namespace {

using Store = benchapp::BoundStore;
using models::VerificationIssue;

const char* const kWords[] = {"audit",   "search", "crawl", "index", "lighthouse", "content", "link",   "title",
                              "harbour", "keeper", "lamp",  "signal", "coast",     "tide",    "beacon", "rock"};

// The one window every dated view is asked for: four weeks well in the past,
// so a cached series that reaches its end serves it.
constexpr const char* kViewsStart = "2026-11-01";
constexpr const char* kViewsEnd = "2026-11-28";
constexpr const char* kViewsGA = "123456";

std::string pagePath(int n) {
  if (n == 0) return "/";
  switch (n % 4) {
    case 0: return "/product/item-" + std::to_string(n);
    case 1: return "/blog/post-" + std::to_string(n);
    case 2: return "/docs/s" + std::to_string(n % 40) + "/page-" + std::to_string(n);
    default: return "/category/" + std::string(kWords[n % 16]) + "/" + std::to_string(n);
  }
}

std::string pageURL(int n, const std::string& host = "big.example") { return "https://" + host + pagePath(n); }

models::Result pageRecord(int n, int pages, const std::string& host) {
  models::Result r;
  r.URL = pageURL(n, host);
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
  r.CanonicalURL = n % 10 == 5 ? pageURL((n + 1) % pages, host) : r.URL;
  if (n % 30 == 11) r.XRobotsTag = "noindex";
  r.ContentHash = n % 25 == 0 ? "dup-" + std::to_string(n / 250) : "h-" + std::to_string(n);
  r.SecurityGrade = n % 3 ? "B" : "C";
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
  if (n % 7 == 4)
    r.AccessibilityVerificationErrors.push_back(
        {"accessibility", "color-contrast", "Text contrast too low", models::kSeverityError});
  if (n % 10 == 1)
    r.HreflangLinks = {{"en", r.URL}, {"de", pageURL((n + 2) % pages, host)}, {"x-default", pageURL(0, host)}};
  if (n % 7 == 2)
    r.ExtractedEntities = models::ExtractedEntities{
        .People = {std::string("Keeper ") + kWords[n % 16], "Ada Beacon"},
        .Places = {std::string(kWords[(n / 7) % 16]) + " Point"},
        .Organizations = {n % 2 ? "Harbour Board" : "Coast Guild"},
        .Events = n % 3 ? std::vector<std::string>{} : std::vector<std::string>{"Lamp Festival"},
    };
  return r;
}

// Eight links a page: the home page, the page's neighbours, a far page, a
// broken and a redirected one.
std::vector<seo::InternalLink> pageLinks(int n, int pages, const std::string& host) {
  std::vector<seo::InternalLink> out;
  auto add = [&](int to, std::string anchor) { out.push_back({pageURL(to % pages, host), std::move(anchor)}); };
  add(0, "Home");
  for (int k = 1; k <= 4; ++k) add(n + k, std::string(kWords[(n + k) % 16]) + " guide");
  add(static_cast<int>((static_cast<int64_t>(n) * 7919) % pages), "read more");
  add(7 + 50 * ((n / 50) % (pages / 50)), "broken page");
  add(3 + 20 * ((n / 20) % (pages / 20)), kWords[n % 16]);
  return out;
}

// A store with the values the calls' arguments name: the page looked at,
// its stored id, the two snapshots.
struct ViewStore {
  Store s;
  std::unique_ptr<app::DialogExports> exports;  // the sitemap preview is bound here
  std::map<std::string, std::string> vars;
};

base::Status storeViewsSite(Store& s, db::Tx& tx, int64_t id, const std::string& host, int pages,
                            const base::Context& ctx) {
  db::Queries q = s.queries->WithTx(tx);
  for (int n = 0; n < pages; ++n) {
    models::Result r = pageRecord(n, pages, host);
    db::UpsertScrapeResultParams row = results::ResultToUpsertParams(id, r);
    TRY(q.UpsertScrapeResult(ctx, row));
    TRY(seo::ReplacePageLinks(ctx, tx, id, r.URL, pageLinks(n, pages, host)));
    // Entities are stored apart from the record, as the extraction does.
    if (r.ExtractedEntities)
      TRY(q.UpdateExtractedEntities(
          ctx, {.ExtractedEntities = db::NullString(base::json::Marshal(*r.ExtractedEntities)), .ID = row.ID}));
  }
  return base::Ok();
}

// The cached Google answers the Analytics page and the page viewer's panels
// read back for the window: site totals, a page map of every other page, and
// short dimension lists.
base::Status cacheViewsAnalytics(db::Tx& tx, int pages, const std::string& shownPath, const base::Context& ctx) {
  auto put = TRY(tx.PrepareContext(ctx, "INSERT INTO ga_report_cache (cache_key, payload_json) VALUES (?, ?)"));
  const std::string window = std::string(kViewsStart) + "|" + kViewsEnd;
  const std::string res = std::string("properties/") + kViewsGA;
  auto key = [&](const std::string& kind) { return kind + "|" + res + "|" + window; };
  auto pageKey = [&](const std::string& kind) { return kind + "|" + res + "|" + shownPath + "|" + window; };

  TRY(put.ExecContext(ctx, {key("report"), base::json::Marshal(models::AnalyticsReport{
                                                .PropertyID = res, .StartDate = kViewsStart, .EndDate = kViewsEnd,
                                                .TotalSessions = 5 * int64_t(pages), .TotalPageViews = 9 * int64_t(pages),
                                                .AverageSessionDuration = 61.5, .BounceRate = 0.42})}));
  models::AnalyticsPageMap byPage;
  for (int n = 0; n < pages; n += 2)
    byPage.map[pagePath(n)] = {.Sessions = n % 300, .PageViews = n % 800, .AverageSessionDuration = 40, .BounceRate = 0.5};
  TRY(put.ExecContext(ctx, {key("page_report"), base::json::Marshal(byPage)}));
  models::AnalyticsSourceMap sources;
  for (int k = 0; k < 16; ++k) sources.map[std::string(kWords[k]) + ".example"] = 1000 - 50 * k;
  TRY(put.ExecContext(ctx, {key("top_sources"), base::json::Marshal(sources)}));
  models::JSONList<models::AnalyticsDimensionRow> dims;
  for (int k = 0; k < 20; ++k) dims.items.push_back({.Value = kWords[k % 16] + std::to_string(k), .Sessions = 900 - 40 * k});
  for (const char* kind : {"countries", "cities", "devices", "new_vs_returning", "browsers", "os", "channels",
                           "demographics_age", "demographics_gender"})
    TRY(put.ExecContext(ctx, {key(kind), base::json::Marshal(dims)}));
  for (const char* kind : {"countries_page", "cities_page", "demographics_age_page", "demographics_gender_page"})
    TRY(put.ExecContext(ctx, {pageKey(kind), base::json::Marshal(dims)}));
  models::JSONList<models::AnalyticsDailyRow> days;
  for (int d = 1; d <= 28; ++d)
    days.items.push_back({.Date = "2026-11-" + std::string(d < 10 ? "0" : "") + std::to_string(d),
                          .Sessions = 100 + d, .PageViews = 300 + d});
  TRY(put.ExecContext(ctx, {key("daily_trend"), base::json::Marshal(days)}));
  models::JSONList<models::AnalyticsLandingPageRow> landing;
  for (int n = 0; n < 100 && n < pages; ++n) landing.items.push_back({.Path = pagePath(n), .Sessions = 500 - n, .BounceRate = 0.4});
  TRY(put.ExecContext(ctx, {key("landing_pages"), base::json::Marshal(landing)}));
  return base::Ok();
}

// A daily Search Console series for the window on every fiftieth page (the
// shown page among them), with the window it was fetched for.
base::Status cacheViewsSeries(db::Tx& tx, int pages, int shown, const base::Context& ctx) {
  auto day = TRY(tx.PrepareContext(ctx,
                                   "INSERT INTO analytics_timeseries_cache (property_id, url, date, clicks, impressions, "
                                   "ctr, position) VALUES (1, ?, ?, ?, ?, 0.05, 7.5)"));
  auto window = TRY(tx.PrepareContext(ctx,
                                      "INSERT INTO analytics_timeseries_windows (property_id, url, start_date, end_date, "
                                      "first_date, last_date, fetched_at) VALUES (1, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"));
  for (int n = shown % 50; n < pages; n += 50) {
    const std::string url = pageURL(n);
    for (int d = 1; d <= 28; ++d)
      TRY(day.ExecContext(ctx, {url, "2026-11-" + std::string(d < 10 ? "0" : "") + std::to_string(d), int64_t(d % 9),
                                int64_t(40 + d)}));
    TRY(window.ExecContext(ctx, {url, kViewsStart, kViewsEnd, kViewsStart, kViewsEnd}));
  }
  return base::Ok();
}

// Two hits a page in the combined log format, Googlebot and one of the AI
// crawlers in turn, imported by the service as a user's file would be.
std::string writeViewsBotLog(Store& s, int pages) {
  const char* const agents[] = {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
                                "Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)",
                                "Mozilla/5.0 (compatible; ClaudeBot/1.0; +claudebot@anthropic.com)",
                                "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)"};
  std::string path = s.dir.file("access.log");
  std::ofstream out(path);
  for (int k = 0; k < 2 * pages; ++k) {
    const int n = (k * 7) % pages;
    const int day = 1 + k % 28;
    out << "203.0.113." << k % 250 << " - - [" << (day < 10 ? "0" : "") << day << "/Nov/2026:" << 10 + k % 12
        << ":15:0" << k % 10 << " +0000] \"GET " << pagePath(n) << " HTTP/1.1\" " << (n % 50 == 7 ? 404 : 200) << ' '
        << 5000 + n % 3000 << " \"-\" \"" << agents[k % 4] << "\"\n";
  }
  return path;
}

std::unique_ptr<ViewStore> makeStore(int pages, std::string& why) {
  auto vs = std::make_unique<ViewStore>();
  Store* s = &vs->s;
  const bool kept = benchapp::restoreKept(vs->s, "views", pages, vs->vars);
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
  if (kept) {
    vs->exports = std::make_unique<app::DialogExports>(*s->svc, nullptr, nullptr, &*s->queries, s->pool);
    vs->exports->Bind(s->reg);
    return vs;
  }
  if (!s->exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'Large site', 'https://big.example/'), "
               "(2, 'u2', 'Competitor \xC2\xB7 rival.example', 'https://rival.example/')"))
    return why = s->error, nullptr;
  const int shown = pages / 2 + 1;
  vs->vars["$page"] = pageURL(shown);
  vs->vars["$path"] = pagePath(shown);
  vs->vars["$start"] = kViewsStart;
  vs->vars["$end"] = kViewsEnd;
  vs->vars["$ga"] = kViewsGA;
  // Deep pages: the middle of a list of every page, of a twentieth of them
  // and of the duplicate groups (a 250th, twenty to a page).
  vs->vars["$deepAll"] = std::to_string(pages / 100);
  vs->vars["$deepTwentieth"] = std::to_string(std::max(1, pages / 2000));
  vs->vars["$deepGroups"] = std::to_string(std::max(1, pages / 10000));
  auto st = db::InTx(*s->pool, ctx, [&](db::Tx& tx) -> base::Status {
    TRY(storeViewsSite(*s, tx, 1, "big.example", pages, ctx));
    TRY(storeViewsSite(*s, tx, 2, "rival.example", pages, ctx));
    auto cache = TRY(tx.PrepareContext(
        ctx, "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, sessions, page_views) "
             "VALUES (1, ?, ?, ?, ?, ?, ?)"));
    for (int n = 0; n < pages; n += 5) {
      TRY(cache.ExecContext(ctx, {pageURL(n), "gsc", int64_t(n % 700), int64_t(n % 9000), int64_t(0), int64_t(0)}));
      if (n % 10 == 0)
        TRY(cache.ExecContext(ctx, {pageURL(n), "ga4", int64_t(0), int64_t(0), int64_t(n % 300), int64_t(n % 800)}));
    }
    TRY(cacheViewsAnalytics(tx, pages, pagePath(shown), ctx));
    TRY(cacheViewsSeries(tx, pages, shown, ctx));
    // The competitor saved with its crawl, and the cached PageSpeed runs of
    // both home pages.
    TRY(tx.ExecContext(ctx,
                       "INSERT INTO app_settings (key, value_json) VALUES ('property_competitors:1', "
                       "'[{\"domain\":\"rival.example\",\"source\":\"manual\",\"crawl_property_id\":2}]')"));
    TRY(tx.ExecContext(ctx,
                       "INSERT INTO pagespeed_cache (url, strategy, performance, accessibility, best_practices, seo, "
                       "lcp, cls, fetch_time) SELECT u, s, 0.8, 0.9, 0.95, 1, '2.1 s', '0.05', '2026-11-20T10:00:00Z' "
                       "FROM (SELECT 'https://big.example/' AS u UNION ALL SELECT 'https://rival.example/') "
                       "CROSS JOIN (SELECT 'mobile' AS s UNION ALL SELECT 'desktop')"));
    // A sitemap listing every third page, a tenth of them under an address
    // the crawl never found, with the body it was read from.
    std::vector<std::string> locs;
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
    for (int n = 0; n < pages; n += 3) {
      locs.push_back(n % 30 == 0 && n ? pageURL(n) + "-gone" : pageURL(n));
      xml += "<url><loc>" + locs.back() + "</loc></url>";
    }
    xml += "</urlset>";
    TRY(tx.ExecContext(ctx,
                       "INSERT INTO sitemaps (id, property_id, url, type, source, status_code, last_fetched_at, "
                       "url_count, raw_xml, error) VALUES (1, 1, 'https://big.example/sitemap.xml', 'urlset', "
                       "'robots', 200, CURRENT_TIMESTAMP, ?, ?, '')",
                       {int64_t(locs.size()), xml}));
    auto listed = TRY(tx.PrepareContext(ctx, "INSERT INTO sitemap_urls (sitemap_id, url) VALUES (1, ?)"));
    for (const auto& loc : locs) TRY(listed.ExecContext(ctx, {loc}));
    // A search-mention answer cached under the property's query, and a
    // stored fan-out run with its seeds.
    auto target = TRY(insearch::sanitizeURLForSearch("https://big.example/"));
    std::vector<insearch::WebResult> found;
    for (int k = 0; k < 40; ++k)
      found.push_back({.Title = "Mention " + std::to_string(k), .URL = "https://news" + std::to_string(k) + ".example/big",
                       .Snippet = "big.example was mentioned", .Source = k % 2 ? "bing" : "duckduckgo"});
    TRY(tx.ExecContext(ctx, "INSERT INTO duckduckgo_search_cache (query, response_json) VALUES (?, ?)",
                       {insearch::MentionQuery(target), insearch::EncodeAnswer(insearch::MentionQuery(target), found, false)}));
    models::FanOutReport fan{.SeedQuestion = "how do lighthouse keepers work"};
    for (int k = 0; k < 12; ++k)
      fan.Queries.push_back({.Query = std::string("lighthouse ") + kWords[k], .Intent = "informational",
                             .TargetURL = pageURL(k + 1), .InTitle = k % 2 == 0, .LexicalScore = 10.0 * (k % 10)});
    TRY(tx.ExecContext(ctx,
                       "INSERT INTO fanout_runs (property_id, seed_key, seed_question, payload_json) VALUES (1, ?, ?, ?)",
                       {"lighthouse", fan.SeedQuestion, base::json::Marshal(fan)}));
    TRY(tx.ExecContext(ctx, "INSERT INTO fanout_seeds (property_id, seeds_json) VALUES (1, ?)",
                       {std::string(R"(["how do lighthouse keepers work","what is a harbour signal"])")}));
    // The robots.txt kept from the last fetch, which the bot access view
    // reads instead of fetching it again.
    for (int64_t property : {1, 2})
      TRY(settings::SetPropertyRobots(ctx, &tx, property,
                                      "User-agent: *\nDisallow: /category/\n\nUser-agent: GPTBot\nDisallow: /docs/\n",
                                      base::Now()));
    return base::Ok();
  });
  if (!st) return why = st.error().message(), nullptr;
  vs->exports = std::make_unique<app::DialogExports>(*s->svc, nullptr, nullptr, &*s->queries, s->pool);
  vs->exports->Bind(s->reg);
  auto imported = s->svc->ImportBotAccessLogPath(1, writeViewsBotLog(*s, pages));
  if (!imported) return why = imported.error().message(), nullptr;
  auto baseline = s->svc->SaveCompetitorMonitoringBaseline(1);
  if (!baseline) return why = baseline.error().message(), nullptr;
  // Two snapshots around a recrawl that changed a fiftieth of the titles and
  // broke a hundredth of the pages.
  auto a = s->svc->CreateCrawlSnapshot(1, "before");
  if (!a) return why = a.error().message(), nullptr;
  if (!s->exec("UPDATE scrape_results SET title = title || ' (new)' WHERE property_id = 1 AND rowid % 50 = 0") ||
      !s->exec("UPDATE scrape_results SET status_code = 500 WHERE property_id = 1 AND rowid % 100 = 7"))
    return why = s->error, nullptr;
  auto b = s->svc->CreateCrawlSnapshot(1, "after");
  if (!b) return why = b.error().message(), nullptr;
  vs->vars["$snapA"] = std::to_string(a->ID);
  vs->vars["$snapB"] = std::to_string(b->ID);
  auto id = s->svc->GetScrapeResultIDByPropertyAndURL(1, vs->vars["$page"]);
  if (!id) return why = id.error().message(), nullptr;
  vs->vars["$id"] = *id;
  // Not analyzed: the program never runs ANALYZE on a user's file, so the
  // plans timed here are the ones a user's views get.
  benchapp::keepStore(vs->s, "views", pages, vs->vars);
  return vs;
}

ViewStore* store(benchmark::State& state, int pages) {
  static std::map<int, std::unique_ptr<ViewStore>> stores;
  static std::map<int, std::string> why;
  auto it = stores.find(pages);
  if (it == stores.end()) it = stores.emplace(pages, makeStore(pages, why[pages])).first;
  if (!it->second) state.SkipWithError(why[pages].c_str());
  return it->second.get();
}

// The arguments as the front end sends them, with $names standing for the
// store's own values (the page looked at, its id, the snapshots).
std::string viewArgs(const ViewStore& vs, std::string args) {
  for (const auto& [name, value] : vs.vars)
    for (size_t at = args.find(name); at != std::string::npos; at = args.find(name, at + value.size()))
      args.replace(at, name.size(), value);
  return args;
}

void callView(benchmark::State& state, const char* kind, const char* method, const char* args) {
  ViewStore* vs = store(state, static_cast<int>(state.range(0)));
  if (!vs) return;
  // What the table is made from: the bound it is held to, the call.
  state.SetLabel(std::string(kind) + "\t" + method + "\t" + args);
  const std::string filled = viewArgs(*vs, args);
  auto parsed = base::json::Parse(filled);
  if (!parsed) return state.SkipWithError(("arguments: " + filled).c_str());
  const auto id = binding::MethodID(method);
  size_t bytes = 0;
  for (auto _ : state) {
    auto got = vs->s.reg.Call(id, *parsed);
    if (!got) return state.SkipWithError(got.error().message().c_str());
    bytes = got->size();
    benchmark::DoNotOptimize(got->data());
  }
  state.counters["json_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// VIEW: a view or report a page opens; LIST: a paged list.
#define VIEW_OF(kind, name, method, args)                                                  \
  void BM_View_##name(benchmark::State& state) { callView(state, kind, method, args); }  \
  BENCHMARK(BM_View_##name)                                                             \
      ->Arg(10000)                                                                      \
      ->Arg(100000)                                                                     \
      ->Unit(benchmark::kMillisecond)                                                   \
      ->UseRealTime()                                                                   \
      ->Iterations(1)                                                                   \
      ->Repetitions(3)                                                                  \
      ->ReportAggregatesOnly(true)
#define VIEW(name, method, args) VIEW_OF("view", name, method, args)
#define LIST(name, method, args) VIEW_OF("list", name, method, args)

// ---- paged lists: the first page and one deep in the list
LIST(StoredFirstPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1, 50, "", "desc"])");
LIST(StoredDeepPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, $deepAll, 50, "", "desc"])");
LIST(StoredByClicks, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, $deepAll, 50, "gsc_clicks", "asc"])");
LIST(StoredPlainFirst, "ListStoredResultsForProperty", "[1, 1, 50]");
LIST(StoredPlainDeep, "ListStoredResultsForProperty", "[1, $deepAll, 50]");
LIST(StoredAnalyticsFirst, "ListStoredResultsWithAnalyticsForProperty", "[1, 1, 50]");
LIST(StoredAnalyticsDeep, "ListStoredResultsWithAnalyticsForProperty", "[1, $deepAll, 50]");
LIST(SearchFirstPage, "SearchScrapeResultsForProperty", R"([1, "lighthouse keeper", 1, 50])");
LIST(SearchDeepPage, "SearchScrapeResultsForProperty", R"([1, "lighthouse keeper", $deepAll, 50])");
LIST(SearchAllProperties, "SearchScrapeResults", R"(["lighthouse keeper", 1, 50])");
LIST(SEOErrorsFirstPage, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "", "all"])");
LIST(SEOErrorsDeepPage, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, $deepAll, 50, "", "all"])");
LIST(SEOErrorsErrorsOnly, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "", "error"])");
LIST(SEOErrorsImages, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, $deepTwentieth, 50, "images", "all"])");
LIST(SEOErrorsRobots, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 25, "robots", "warning"])");
LIST(SecurityErrorsFirst, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, 1, 50, "all"])");
LIST(SecurityErrorsDeep, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, $deepAll, 50, "all"])");
LIST(AccessibilityErrors, "ListResultsWithAccessibilityVerificationErrorsForProperty", R"([1, 1, 50, "all"])");
LIST(BrokenLinksFirst, "ListBrokenLinksForProperty", "[1, 1, 50]");
LIST(BrokenLinksDeep, "ListBrokenLinksForProperty", "[1, $deepTwentieth, 50]");
LIST(RedirectsFirst, "ListRedirectsForProperty", "[1, 1, 50]");
LIST(RedirectsDeep, "ListRedirectsForProperty", "[1, $deepTwentieth, 50]");
LIST(OrphanPages, "ListOrphanPagesForProperty", "[1, 1, 50]");
LIST(DuplicateGroupsFirst, "ListDuplicateContentGroupsForProperty", "[1, 1, 20]");
LIST(DuplicateGroupsDeep, "ListDuplicateContentGroupsForProperty", "[1, $deepGroups, 20]");
LIST(HighImpactFirst, "ListHighImpactResultsForProperty", "[1, 1, 50]");
LIST(HighImpactDeep, "ListHighImpactResultsForProperty", "[1, $deepTwentieth, 50]");
LIST(UnlinkedMentionsFirst, "SearchUnlinkedMentions", R"([1, "lighthouse keeper", "$page", 1, 50])");
LIST(UnlinkedMentionsDeep, "SearchUnlinkedMentions", R"([1, "lighthouse keeper", "$page", $deepAll, 50])");
LIST(EntityCounts, "GetPropertyEntities", R"([1, "", "people", 1, 1, ""])");
LIST(EntitiesFirst, "GetPropertyEntities", R"([1, "", "", 1, 50, ""])");
LIST(EntitiesSearch, "GetPropertyEntities", R"([1, "keeper", "", 1, 50, ""])");
LIST(SitemapURLs, "GetSitemapURLs", R"([1, "https://big.example/sitemap.xml"])");
LIST(CrawlOnlyURLs, "GetCrawlOnlyURLsForProperty", "[1, 500]");
LIST(SitemapOnlyURLs, "GetSitemapOnlyURLsForProperty", "[1, 500]");

// ---- views and reports a page opens
VIEW(DashboardMetrics, "GetPropertyDashboardMetrics", "[1]");
VIEW(ChangeAlerts, "GetChangeAlertsForProperty", "[1]");
VIEW(PriorityFixes, "GetPriorityFixList", "[1, 50]");
VIEW(ReportContext, "GetPropertyReportContext", "[1]");
VIEW(Hreflang, "GetHreflangReport", "[1]");
VIEW(TopicCoverage, "GetTopicCoverageForProperty", "[1]");
VIEW(CrawlTree, "GetSiteCrawlTree", "[1]");
VIEW(DirectoryTree, "GetSiteDirectoryTree", "[1]");
VIEW(LinkGraph, "GetSiteLinkGraph", "[1]");
VIEW(InlinkCounts, "GetInlinkCountsForProperty", "[1]");
VIEW(AnchorText, "GetAnchorTextReportForProperty", "[1, 200]");
VIEW(HubPages, "GetHubPagesForProperty", "[1, 50]");
VIEW(LinkOpportunities, "GetLinkOpportunitiesForProperty", "[1, 100]");
VIEW(PagesLinkingToPage, "GetPagesLinkingToURL", R"([1, "$page"])");
VIEW(PagesLinkingToHome, "GetPagesLinkingToURL", R"([1, "https://big.example/"])");
VIEW(TemplateAnalytics, "GetTemplateAnalyticsForProperty", R"([1, "", ""])");
VIEW(UrlTemplates, "GetUrlTemplatesForProperty", "[1]");
VIEW(SchemaCoverage, "GetSchemaCoverageForProperty", "[1, 500]");
VIEW(IndexationCoverage, "GetIndexationCoverageForProperty", R"([1, 300, "$start", "$end", ""])");
VIEW(NearDuplicates, "GetNearDuplicateGroups", R"([1, "jaccard"])");
VIEW(SitemapCoverage, "GetSitemapCoverageForProperty", "[1]");
VIEW(GeneratedSitemapCount, "PreviewGeneratedSitemapCount", "[1]");
VIEW(PropertySitemaps, "GetPropertySitemaps", "[1]");
VIEW(CrawlSnapshots, "ListCrawlSnapshots", "[1]");
VIEW(CompareSnapshots, "CompareCrawlSnapshots", "[1, $snapA, $snapB]");
VIEW(BotVisitReport, "GetBotVisitReport", "[1]");
VIEW(AIBotAccess, "GetAIBotAccessReport", "[1]");
VIEW(BotVisitDetailsAll, "GetBotVisitDetails", R"([1, ""])");
VIEW(BotVisitDetailsOne, "GetBotVisitDetails", R"([1, "gptbot"])");
VIEW(InSearchResults, "GetInSearchResults", "[1, false]");
VIEW(InSearchBrowserURLs, "GetInSearchBrowserURLs", "[1]");
VIEW(LastFanOut, "GetLastFanOutReport", "[1]");
VIEW(CachedFanOutSeeds, "GetCachedFanOutSeeds", "[1]");

// ---- one page
VIEW(ScrapeResult, "GetScrapeResult", R"(["$id"])");
VIEW(ScrapeResultID, "GetScrapeResultIDByPropertyAndURL", R"([1, "$page"])");
VIEW(PageSeries, "GetPageAnalyticsTimeSeries", R"([1, "sc-domain:big.example", "$page", "$start", "$end"])");
VIEW(PageCountries, "GetAnalyticsTopCountriesForPage", R"([1, "$ga", "$path", "$start", "$end"])");
VIEW(PageCities, "GetAnalyticsTopCitiesForPage", R"([1, "$ga", "$path", "$start", "$end"])");
VIEW(PageAge, "GetAnalyticsDemographicsAgeForPage", R"([1, "$ga", "$path", "$start", "$end"])");
VIEW(PageGender, "GetAnalyticsDemographicsGenderForPage", R"([1, "$ga", "$path", "$start", "$end"])");

// ---- competitors
VIEW(Competitors, "GetPropertyCompetitors", "[1]");
VIEW(CompetitorSummary, "GetCompetitorDashboardSummary", "[1]");
VIEW(CompetitorEntityGap, "GetCompetitorEntityGapAnalysis", "[1]");
VIEW(CompetitorSchemaGap, "GetCompetitorSchemaGap", "[1]");
VIEW(CompetitorTemplateGap, "GetCompetitorTemplateGap", "[1]");
VIEW(CompetitorLinking, "GetCompetitorLinkingComparison", "[1]");
VIEW(CompetitorQuality, "GetCompetitorQualityComparison", "[1]");
VIEW(CompetitorPageSpeed, "GetCompetitorPageSpeedComparison", "[1]");
VIEW(CompetitorMonitoring, "GetCompetitorMonitoringReport", "[1]");

// ---- the property and its settings
VIEW(Property, "GetProperty", "[1]");
VIEW(Properties, "ListProperties", "[]");
VIEW(CrawlConfig, "GetPropertyCrawlConfig", "[1]");
VIEW(Extractors, "GetPropertyExtractors", "[1]");
VIEW(GoogleConnection, "GetPropertyGoogleConnection", "[1]");
VIEW(Integrations, "GetIntegrations", "[]");
VIEW(ProxySettings, "GetProxySettings", "[]");

// ---- the Analytics page, served from the cached answers. Last: the page
// report writes its figures back as the page cache rows the crawl views join.
#define ANALYTICS_VIEW(name, method) VIEW(name, method, R"([1, "$ga", "$start", "$end"])")
ANALYTICS_VIEW(AnalyticsReport, "GetAnalyticsReport");
ANALYTICS_VIEW(AnalyticsPageReport, "GetAnalyticsPageReport");
ANALYTICS_VIEW(AnalyticsDailyTrend, "GetAnalyticsDailyTrend");
ANALYTICS_VIEW(AnalyticsChannels, "GetAnalyticsChannels");
ANALYTICS_VIEW(AnalyticsSources, "GetAnalyticsTopSources");
ANALYTICS_VIEW(AnalyticsCountries, "GetAnalyticsTopCountries");
ANALYTICS_VIEW(AnalyticsCities, "GetAnalyticsTopCities");
ANALYTICS_VIEW(AnalyticsDevices, "GetAnalyticsDevices");
ANALYTICS_VIEW(AnalyticsBrowsers, "GetAnalyticsBrowsers");
ANALYTICS_VIEW(AnalyticsOS, "GetAnalyticsOS");
ANALYTICS_VIEW(AnalyticsNewVsReturning, "GetAnalyticsNewVsReturning");
ANALYTICS_VIEW(AnalyticsAge, "GetAnalyticsDemographicsAge");
ANALYTICS_VIEW(AnalyticsGender, "GetAnalyticsDemographicsGender");
ANALYTICS_VIEW(AnalyticsLanding, "GetAnalyticsLandingPages");
#undef ANALYTICS_VIEW

}  // namespace
