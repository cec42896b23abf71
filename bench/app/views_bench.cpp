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
// Every call runs over two shapes of site (the second argument): 0, the
// pages above; 1, a shop and magazine (shop_site.h: paginated listings,
// product variants and print copies, posts in two languages with hreflang
// both ways and one-way, redirect chains, links robots.txt disallows,
// invalid JSON-LD on an eighth of the pages, a sitemap index of 5,000-address
// sitemaps), with the same cached answers beside it. The exports that read
// every page (BM_View_Export*) also report how far anonymous memory rose.
//
//   build/release/bench/app/bench_app --benchmark_filter=BM_View
//       --benchmark_out=views.json --benchmark_out_format=json  (one line;
//       one shape alone: --benchmark_filter='BM_View.*/1/')
//   python3 bench/views_table.py views.json
//
// Each figure: one call, three repetitions, median reported. Counter:
// json_MiB (the answer's size). The database lives under $QV_TEST_TMP.
// With $QV_BENCH_DIGESTS set, every answer's size and SHA-256 go to stderr
// ("digest <method> <arguments> <shape> <bytes> <sha256>..."), to show that
// two builds answer alike. With $QV_BENCH_COLD set, a kept store's copy is
// dropped from the kernel's file cache before it is opened and every call's
// time goes to stderr ("call <method> <arguments> <pages> <shape> <ms>"):
// the first call of a run is the one on a cold file, one view to a run.
// The calls and their arguments are listed in view_calls.h;
// views_bridge_bench.cpp times the same calls through the dev bridge.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/export_service.h"
#include "base/hash.h"
#include "bound_store.h"
#include "counting_sink.h"
#include "memory_peak.h"
#include "insearch/insearch.h"
#include "models/analytics.h"
#include "models/fanout.h"
#include "models/result.h"
#include "results/results.h"
#include "seo/links.h"
#include "settings/settings.h"
#include "shop_site.h"
#include "view_calls.h"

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

// The sitemap of the first shape: one file listing every third page, a
// tenth of them under an address the crawl never found.
base::Status storeFirstSitemap(db::Tx& tx, int pages, const base::Context& ctx) {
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
  return base::Ok();
}

// The shop's sitemap: an index naming sitemaps of 5,000 addresses each.
base::Status storeShopSitemaps(db::Tx& tx, int pages, const base::Context& ctx) {
  const std::vector<std::string> locs = shopsite::SitemapAddresses(pages, "big.example");
  const size_t files = (locs.size() + shopsite::kPerSitemap - 1) / shopsite::kPerSitemap;
  auto sitemap = TRY(tx.PrepareContext(ctx,
                                       "INSERT INTO sitemaps (id, property_id, url, type, source, status_code, "
                                       "last_fetched_at, url_count, raw_xml, error) VALUES (?, 1, ?, ?, 'robots', 200, "
                                       "CURRENT_TIMESTAMP, ?, ?, '')"));
  auto listed = TRY(tx.PrepareContext(ctx, "INSERT INTO sitemap_urls (sitemap_id, url) VALUES (?, ?)"));
  std::string index = R"(<?xml version="1.0" encoding="UTF-8"?><sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (size_t f = 0; f < files; ++f)
    index += "<sitemap><loc>https://big.example/sitemaps/pages-" + std::to_string(f + 1) + ".xml</loc></sitemap>";
  index += "</sitemapindex>";
  TRY(sitemap.ExecContext(ctx, {int64_t(1), std::string("https://big.example/sitemap.xml"), std::string("index"),
                                int64_t(0), index}));
  for (size_t f = 0; f < files; ++f) {
    const int64_t id = int64_t(f) + 2;
    const size_t from = f * shopsite::kPerSitemap, to = std::min(locs.size(), from + shopsite::kPerSitemap);
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
    for (size_t i = from; i < to; ++i) xml += "<url><loc>" + locs[i] + "</loc></url>";
    xml += "</urlset>";
    TRY(sitemap.ExecContext(ctx, {id, "https://big.example/sitemaps/pages-" + std::to_string(f + 1) + ".xml",
                                  std::string("urlset"), int64_t(to - from), xml}));
    for (size_t i = from; i < to; ++i) TRY(listed.ExecContext(ctx, {id, locs[i]}));
  }
  return base::Ok();
}

// What a store is built from: the two site shapes, each stored for the
// property and its competitor with the same cached answers beside them.
struct Shape {
  const char* name;
  std::string (*path)(int n);
  models::Result (*record)(int n, int pages, const std::string& host);
  std::vector<seo::InternalLink> (*links)(int n, int pages, const std::string& host);
  int (*status)(int n);
  base::Status (*sitemaps)(db::Tx& tx, int pages, const base::Context& ctx);
  const char* robots;
  const char* sitemapShown;  // the sitemap whose addresses are listed
  const char* searchWords;   // words many pages hold
  int shownKind;             // the page looked at: pages / 2 plus this
};

const Shape kShapes[] = {
    {"docs", pagePath, pageRecord, pageLinks, [](int n) { return n % 50 == 7 ? 404 : 200; }, storeFirstSitemap,
     "User-agent: *\nDisallow: /category/\n\nUser-agent: GPTBot\nDisallow: /docs/\n",
     "https://big.example/sitemap.xml", "lighthouse keeper", 1},
    {"shop", shopsite::Path, shopsite::Record, shopsite::Links, shopsite::Status, storeShopSitemaps, shopsite::kRobots,
     "https://big.example/sitemaps/pages-1.xml", "walnut linen", 4},
};

std::string shapeURL(const Shape& shape, int n, const std::string& host = "big.example") {
  return "https://" + host + shape.path(n);
}

// A store with the values the calls' arguments name: the page looked at,
// its stored id, the two snapshots.
struct ViewStore {
  Store s;
  std::unique_ptr<app::DialogExports> exports;  // the sitemap preview is bound here
  std::map<std::string, std::string> vars;
};

base::Status storeViewsSite(Store& s, const Shape& shape, db::Tx& tx, int64_t id, const std::string& host, int pages,
                            const base::Context& ctx) {
  db::Queries q = s.queries->WithTx(tx);
  for (int n = 0; n < pages; ++n) {
    models::Result r = shape.record(n, pages, host);
    db::UpsertScrapeResultParams row = results::ResultToUpsertParams(id, r);
    TRY(q.UpsertScrapeResult(ctx, row));
    TRY(seo::ReplacePageLinks(ctx, tx, id, r.URL, shape.links(n, pages, host)));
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
base::Status cacheViewsAnalytics(db::Tx& tx, const Shape& shape, int pages, const std::string& shownPath,
                                 const base::Context& ctx) {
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
    byPage.map[shape.path(n)] = {.Sessions = n % 300, .PageViews = n % 800, .AverageSessionDuration = 40, .BounceRate = 0.5};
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
  for (int n = 0; n < 100 && n < pages; ++n) landing.items.push_back({.Path = shape.path(n), .Sessions = 500 - n, .BounceRate = 0.4});
  TRY(put.ExecContext(ctx, {key("landing_pages"), base::json::Marshal(landing)}));
  return base::Ok();
}

// A daily Search Console series for the window on every fiftieth page (the
// shown page among them), with the window it was fetched for.
base::Status cacheViewsSeries(db::Tx& tx, const Shape& shape, int pages, int shown, const base::Context& ctx) {
  auto day = TRY(tx.PrepareContext(ctx,
                                   "INSERT INTO analytics_timeseries_cache (property_id, url, date, clicks, impressions, "
                                   "ctr, position) VALUES (1, ?, ?, ?, ?, 0.05, 7.5)"));
  auto window = TRY(tx.PrepareContext(ctx,
                                      "INSERT INTO analytics_timeseries_windows (property_id, url, start_date, end_date, "
                                      "first_date, last_date, fetched_at) VALUES (1, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"));
  for (int n = shown % 50; n < pages; n += 50) {
    const std::string url = shapeURL(shape, n);
    for (int d = 1; d <= 28; ++d)
      TRY(day.ExecContext(ctx, {url, "2026-11-" + std::string(d < 10 ? "0" : "") + std::to_string(d), int64_t(d % 9),
                                int64_t(40 + d)}));
    TRY(window.ExecContext(ctx, {url, kViewsStart, kViewsEnd, kViewsStart, kViewsEnd}));
  }
  return base::Ok();
}

// Two hits a page in the combined log format, Googlebot and one of the AI
// crawlers in turn, imported by the service as a user's file would be.
std::string writeViewsBotLog(Store& s, const Shape& shape, int pages) {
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
        << ":15:0" << k % 10 << " +0000] \"GET " << shape.path(n) << " HTTP/1.1\" " << shape.status(n) << ' '
        << 5000 + n % 3000 << " \"-\" \"" << agents[k % 4] << "\"\n";
  }
  return path;
}

// Bytes this process has handed to write calls so far (SQLite's page and
// log writes among them).
int64_t writtenBytes() {
  std::ifstream in("/proc/self/io");
  for (std::string key; in >> key;) {
    int64_t value = 0;
    in >> value;
    if (key == "wchar:") return value;
  }
  return 0;
}

// The name a shape's stores are kept under ($QV_BENCH_STORES).
std::string keptName(const Shape& shape) {
  return &shape == &kShapes[0] ? "views" : std::string("views-") + shape.name;
}

// The values the calls' arguments name that no kept store holds.
void shapeVars(const Shape& shape, std::map<std::string, std::string>& vars) {
  vars.try_emplace("$sitemap", shape.sitemapShown);
  vars.try_emplace("$words", shape.searchWords);
}

std::unique_ptr<ViewStore> makeStore(int pages, const Shape& shape, std::string& why) {
  auto vs = std::make_unique<ViewStore>();
  Store* s = &vs->s;
  const std::string keptName = ::keptName(shape);
  const bool kept = benchapp::restoreKept(vs->s, keptName, pages, vs->vars);
  // Not kept by earlier runs.
  shapeVars(shape, vs->vars);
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
  const int64_t writtenBefore = writtenBytes();
  const int shown = pages / 2 + shape.shownKind;
  vs->vars["$page"] = shapeURL(shape, shown);
  vs->vars["$path"] = shape.path(shown);
  vs->vars["$sitemap"] = shape.sitemapShown;
  vs->vars["$words"] = shape.searchWords;
  vs->vars["$start"] = kViewsStart;
  vs->vars["$end"] = kViewsEnd;
  vs->vars["$ga"] = kViewsGA;
  // Deep pages: the middle of a list of every page, of a twentieth of them
  // and of the duplicate groups (a 250th, twenty to a page).
  vs->vars["$deepAll"] = std::to_string(pages / 100);
  vs->vars["$deepTwentieth"] = std::to_string(std::max(1, pages / 2000));
  vs->vars["$deepGroups"] = std::to_string(std::max(1, pages / 10000));
  auto st = db::InTx(*s->pool, ctx, [&](db::Tx& tx) -> base::Status {
    TRY(storeViewsSite(*s, shape, tx, 1, "big.example", pages, ctx));
    TRY(storeViewsSite(*s, shape, tx, 2, "rival.example", pages, ctx));
    auto cache = TRY(tx.PrepareContext(
        ctx, "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, sessions, page_views) "
             "VALUES (1, ?, ?, ?, ?, ?, ?)"));
    for (int n = 0; n < pages; n += 5) {
      TRY(cache.ExecContext(ctx, {shapeURL(shape, n), "gsc", int64_t(n % 700), int64_t(n % 9000), int64_t(0), int64_t(0)}));
      if (n % 10 == 0)
        TRY(cache.ExecContext(ctx, {shapeURL(shape, n), "ga4", int64_t(0), int64_t(0), int64_t(n % 300), int64_t(n % 800)}));
    }
    TRY(cacheViewsAnalytics(tx, shape, pages, shape.path(shown), ctx));
    TRY(cacheViewsSeries(tx, shape, pages, shown, ctx));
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
    TRY(shape.sitemaps(tx, pages, ctx));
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
      TRY(settings::SetPropertyRobots(ctx, &tx, property, shape.robots, base::Now()));
    return base::Ok();
  });
  if (!st) return why = st.error().message(), nullptr;
  vs->exports = std::make_unique<app::DialogExports>(*s->svc, nullptr, nullptr, &*s->queries, s->pool);
  vs->exports->Bind(s->reg);
  auto imported = s->svc->ImportBotAccessLogPath(1, writeViewsBotLog(*s, shape, pages));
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
  // What building the store cost on disk, the log copied into the file:
  // both properties' pages, their links and everything beside them.
  int64_t busy = 0, logged = 0, copied = 0;
  if (!s->pool->QueryRowContext(ctx, "PRAGMA wal_checkpoint(TRUNCATE)", {}).Scan(busy, logged, copied))
    return why = "checkpoint failed", nullptr;
  vs->vars["$written"] = std::to_string(writtenBytes() - writtenBefore);
  // Not analyzed: the program never runs ANALYZE on a user's file, so the
  // plans timed here are the ones a user's views get.
  benchapp::keepStore(vs->s, keptName, pages, vs->vars);
  if (!s->error.empty()) std::fprintf(stderr, "%s store of %d pages: %s\n", shape.name, pages, s->error.c_str());
  return vs;
}

// The store of the benchmark's arguments: pages, then the shape.
ViewStore* store(benchmark::State& state) {
  static std::map<std::pair<int, int>, std::unique_ptr<ViewStore>> stores;
  static std::map<std::pair<int, int>, std::string> why;
  const std::pair<int, int> key{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  auto it = stores.find(key);
  if (it == stores.end()) it = stores.emplace(key, makeStore(key.first, kShapes[key.second], why[key])).first;
  if (!it->second) state.SkipWithError(why[key].c_str());
  return it->second.get();
}

void callView(benchmark::State& state, const char* kind, const char* method, const char* args) {
  ViewStore* vs = store(state);
  if (!vs) return;
  // What the table is made from: the bound it is held to, the call, the
  // site's shape.
  state.SetLabel(std::string(kind) + "\t" + method + "\t" + args + "\t" + kShapes[state.range(1)].name);
  const std::string filled = benchapp::ViewArgs(vs->vars, args);
  auto parsed = base::json::Parse(filled);
  if (!parsed) return state.SkipWithError(("arguments: " + filled).c_str());
  const auto id = binding::MethodID(method);
  size_t bytes = 0;
  // Digests are taken outside the timing.
  const bool digest = std::getenv("QV_BENCH_DIGESTS") != nullptr;
  std::string digests;
  // With $QV_BENCH_COLD set (see bound_store.h) each call's time goes to
  // stderr too: the first call of a run is the one on a cold file cache,
  // which the median of the repetitions hides.
  const bool eachCall = std::getenv("QV_BENCH_COLD") != nullptr;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto got = vs->s.reg.Call(id, *parsed);
    if (!got) return state.SkipWithError(got.error().message().c_str());
    bytes = got->size();
    benchmark::DoNotOptimize(got->data());
    if (eachCall)
      std::fprintf(stderr, "call %s %s %d %s %.1f ms\n", method, filled.c_str(), static_cast<int>(state.range(0)),
                   kShapes[state.range(1)].name,
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (digest) {
      state.PauseTiming();
      digests += base::SHA256Hex(benchapp::WithoutGeneratedAt(*got)) + " ";
      state.ResumeTiming();
    }
  }
  if (digest)
    std::fprintf(stderr, "digest %s %s %s %zu %s\n", method, filled.c_str(), kShapes[state.range(1)].name, bytes,
                 digests.c_str());
  state.counters["json_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// How many times each figure is taken: three, or $QV_BENCH_REPEATS on a
// machine whose speed drifts between calls (the table takes the median).
int viewRepeats() {
  const char* v = std::getenv("QV_BENCH_REPEATS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 3;
}

// The fastest of a figure's runs, the one least moved by the machine's
// other work: the table takes its growth from it.
double fastestRun(const std::vector<double>& runs) {
  return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
}

// Every figure: both sizes of both shapes, one call, repeated.
#define VIEW_RUNS(bench)                       \
  BENCHMARK(bench)                             \
      ->ArgsProduct({{10000, 100000}, {0, 1}}) \
      ->Unit(benchmark::kMillisecond)          \
      ->UseRealTime()                          \
      ->Iterations(1)                          \
      ->Repetitions(viewRepeats())             \
      ->ComputeStatistics("min", fastestRun)   \
      ->ReportAggregatesOnly(true)
// VIEW: a view or report a page opens; LIST: a paged list.
#define VIEW_OF(kind, name, method, args)                                                  \
  void BM_View_##name(benchmark::State& state) { callView(state, kind, method, args); }  \
  VIEW_RUNS(BM_View_##name)
#define VIEW(name, method, args) VIEW_OF("view", name, method, args)
#define LIST(name, method, args) VIEW_OF("list", name, method, args)

// ---- paged lists, views and reports a page opens, one page, competitors
// (view_calls.h)
#define LIST_CALL(name, method, args) LIST(name, method, args);
#define VIEW_CALL(name, method, args) VIEW(name, method, args);
QV_VIEW_READS(LIST_CALL, VIEW_CALL)
#undef LIST_CALL
#undef VIEW_CALL

// ---- exports that read every page: the time, the bytes written and how far
// anonymous memory rose above its level before (flat at both sizes is the
// aim)
// kind "export": within 3 s; "export-2s": within 2 s.
template <class Run>
void exportView(benchmark::State& state, const char* kind, const char* name, Run run) {
  ViewStore* vs = store(state);
  if (!vs) return;
  state.SetLabel(std::string(kind) + "\t" + name + "\t\t" + kShapes[state.range(1)].name);
  benchmem::AnonPeak anon;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto got = run(*vs);
    if (!got) return state.SkipWithError(got.error().message().c_str());
    bytes = *got;
  }
  anon.stop();
  state.counters["json_MiB"] = double(bytes) / (1 << 20);
  state.counters["anon_rise_MiB"] = anon.riseMiB();
}

base::Result<int64_t> toSink(ViewStore& vs, const std::function<base::Status(app::ExportService&, exports::ByteSink&)>& fn) {
  benchapp::CountingSink sink;
  auto writer = vs.exports->ExportWriter();
  TRY(fn(writer, sink));
  return sink.bytes;
}

#define EXPORT_OF(kind, name, body)                                                            \
  void BM_View_Export##name(benchmark::State& state) { exportView(state, kind, #name, body); } \
  VIEW_RUNS(BM_View_Export##name)

EXPORT_OF("export", ClientReport, [](ViewStore& vs) {
  return toSink(vs, [](auto& w, auto& sink) {
    return w.ExportClientReportToWriter(base::Context::Background(), sink, 1, "html");
  });
});
EXPORT_OF("export", WebpagesJSONL, [](ViewStore& vs) {
  return toSink(vs, [](auto& w, auto& sink) { return w.ExportWebpagesJSONLToWriter(base::Context::Background(), sink, 1); });
});
EXPORT_OF("export-2s", CompetitorReport, [](ViewStore& vs) -> base::Result<int64_t> {
  auto got = TRY(vs.s.reg.Call(binding::MethodID("ExportCompetitorReport"), base::json::Parse("[1]").value()));
  return int64_t(got.size());
});

// The Verifications page's CSV: every page of the SEO list with its
// findings, read as the front end reads it, kExportWindow pages a call
// until a short window.
constexpr int kExportWindow = 5000;
EXPORT_OF("export", VerificationsCSVWalk, [](ViewStore& vs) -> base::Result<int64_t> {
  int64_t bytes = 0;
  int64_t total = -1;
  for (int page = 1; total < 0 || int64_t(page - 1) * kExportWindow < total; ++page) {
    auto got = TRY(vs.s.reg.Call(binding::MethodID("ListResultsWithSEOVerificationErrorsForProperty"),
                                 base::json::Parse("[1, " + std::to_string(page) + ", " +
                                                   std::to_string(kExportWindow) + R"(, "", "all"])")
                                     .value()));
    bytes += int64_t(got.size());
    // The total stands after the results: read it, not the whole answer.
    const size_t at = got.rfind("\"total\":");
    if (at == std::string::npos) return base::Fail("the list's answer has no total");
    total = std::atoll(got.c_str() + at + 8);
  }
  return bytes;
});

// The database file's size and the bytes written to build it, a page of
// either property (the same store code a crawl's pages go through).
void BM_View_StoreFile(benchmark::State& state) {
  ViewStore* vs = store(state);
  if (!vs) return;
  state.SetLabel(std::string("store\tStoreFile\t\t") + kShapes[state.range(1)].name);
  for (auto _ : state) benchmark::DoNotOptimize(vs);
  const double pagesStored = 2.0 * double(state.range(0));
  state.counters["file_MiB"] = double(std::filesystem::file_size(vs->s.dir.file("quorvanel.db"))) / (1 << 20);
  auto written = vs->vars.find("$written");
  if (written != vs->vars.end())
    state.counters["written_KiB_per_page"] = double(std::stoll(written->second)) / 1024 / pagesStored;
}
BENCHMARK(BM_View_StoreFile)->ArgsProduct({{10000, 100000}, {0, 1}})->Iterations(1);

// ---- the property and its settings, then the Analytics page (view_calls.h)
#define VIEW_CALL(name, method, args) VIEW(name, method, args);
QV_VIEW_SETTINGS(VIEW_CALL)
#undef VIEW_CALL

}  // namespace

namespace benchviews {

const char* ShapeName(int shape) { return kShapes[shape].name; }

bool KeptStore(int pages, int shape, std::string& file, std::map<std::string, std::string>& vars, std::string& why) {
  const Shape& sh = kShapes[shape];
  file = benchapp::keptStore(keptName(sh), pages, ".db");
  const std::string kept = benchapp::keptStore(keptName(sh), pages, ".vars");
  if (file.empty()) return why = "set QV_BENCH_STORES to the folder the stores are kept in", false;
  if (!std::filesystem::exists(file) || !std::filesystem::exists(kept)) {
    // Built by the service's own store code, kept, and closed again.
    auto vs = makeStore(pages, sh, why);
    if (!vs) return false;
    const std::string error = vs->s.error;
    vs.reset();
    if (!std::filesystem::exists(file)) return why = error.empty() ? "the store was not kept" : error, false;
  }
  std::ifstream in(kept);
  for (std::string key, value; std::getline(in, key, '\t') && std::getline(in, value);) vars[key] = value;
  shapeVars(sh, vars);
  return true;
}

}  // namespace benchviews
