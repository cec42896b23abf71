// The client report's inputs over a real database file: the freshness facts
// of a property, and the whole page of a crawled loopback site with Search
// Console figures from a loopback relay and a cached action plan, parsed back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "app/client_report.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "common/fake_vendor.h"
#include "common/google_answers.h"
#include "common/testutil.h"
#include "app/bound_service.h"
#include "html/dom.h"
#include "html/selector.h"
#include "net/loopback.h"
#include "results/results.h"
#include "settings/secret_store.h"

namespace {

using namespace std::chrono_literals;
using testvendor::Answer;
using testvendor::Seen;
using Json = base::json::Value;

using testgoogle::fixedToday;

class ReportService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.ok());
    testutil::UseVocabularyCache(dir);
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    s.svc->setClock([this] { return clock; });
    exec("INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', 'https://e.test/')");
    relay.handle([this](const Seen& r) -> std::optional<Answer> {
      if (r.path == "/api/proxy/gsc" && gsc) return gsc(*base::json::Parse(r.body));
      return std::nullopt;
    });
  }
  void TearDown() override { settings::SetSecretStore(nullptr); }

  void exec(const std::string& sql, db::Args args = {}) {
    auto r = s.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  std::string ago(std::chrono::seconds d) const { return base::FormatSQLiteTime(clock - d); }
  void storedPage(const std::string& url, std::chrono::seconds age) {
    exec("INSERT INTO scrape_results (id, property_id, url, status_code, updated_at) VALUES (?, 1, ?, 200, ?)",
         {url, url, ago(age)});
  }
  void cacheRow(const std::string& url, const char* source, std::chrono::seconds age) {
    exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, sessions, updated_at) "
         "VALUES (1, ?, ?, 3, 4, ?)",
         {url, source, ago(age)});
  }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  testutil::BoundService s{dir};
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
  testvendor::EnvVar token{"QUORVATEL_ACCOUNT_TOKEN", "acct"};
  base::SysTime clock = fixedToday();
  std::function<Answer(const Json&)> gsc;
};

TEST_F(ReportService, FreshnessOfCrawlAndAnalytics) {
  // Nothing stored yet.
  auto c = s.svc->GetPropertyReportContext(1);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->PageCount, 0);
  EXPECT_EQ(c->LastCrawlAt, "");
  EXPECT_TRUE(c->StaleCrawl);
  EXPECT_FALSE(c->StaleAnalytics);
  // 28 days before yesterday, to yesterday.
  EXPECT_EQ(c->AnalyticsStartDate, "2026-11-16");
  EXPECT_EQ(c->AnalyticsEndDate, "2026-12-14");

  struct Case {
    const char* name;
    std::chrono::seconds crawlAge;
    bool gscConnected, gaConnected;
    std::optional<std::chrono::seconds> gscAge, gaAge;
    bool staleCrawl, staleAnalytics;
  };
  const Case cases[] = {
      {"crawled 6 days ago", 6 * 24h, false, false, {}, {}, false, false},
      {"crawled 8 days ago", 8 * 24h, false, false, {}, {}, true, false},
      {"Search Console 47 hours old", 1h, true, false, 47h, {}, false, false},
      {"Search Console 49 hours old", 1h, true, false, 49h, {}, false, true},
      {"connected, nothing cached", 1h, true, false, {}, {}, false, true},
      {"not connected, a year old", 1h, false, false, 365 * 24h, 365 * 24h, false, false},
      {"old Search Console, fresh Analytics", 1h, true, true, 30 * 24h, 2h, false, false},
      {"fresh Search Console, old Analytics", 1h, false, true, 2h, 30 * 24h, false, false},
      {"both old", 1h, true, true, 50h, 60h, false, true},
  };
  for (const auto& k : cases) {
    exec("DELETE FROM scrape_results");
    exec("DELETE FROM analytics_page_cache");
    exec("UPDATE properties SET gsc_site_url = ?, ga_property_id = ? WHERE id = 1",
         {k.gscConnected ? db::NullString("sc-domain:e.test") : db::NullString(),
          k.gaConnected ? db::NullString("123") : db::NullString("  ")});
    storedPage("https://e.test/old", k.crawlAge + 24h);
    storedPage("https://e.test/new", k.crawlAge);
    if (k.gscAge) cacheRow("https://e.test/new", "gsc", *k.gscAge);
    if (k.gaAge) cacheRow("https://e.test/new", "ga4", *k.gaAge);
    auto got = s.svc->GetPropertyReportContext(1);
    ASSERT_TRUE(got) << k.name;
    EXPECT_EQ(got->PageCount, 2) << k.name;
    EXPECT_EQ(got->LastCrawlAt, base::FormatRFC3339(clock - k.crawlAge)) << k.name;
    EXPECT_EQ(got->StaleCrawl, k.staleCrawl) << k.name;
    EXPECT_EQ(got->StaleAnalytics, k.staleAnalytics) << k.name;
    EXPECT_EQ(got->GscConnected, k.gscConnected) << k.name;
    EXPECT_EQ(got->GaConnected, k.gaConnected) << k.name;  // blank id: not connected
    EXPECT_EQ(got->LastGscSyncAt, k.gscAge ? base::FormatRFC3339(clock - *k.gscAge) : "") << k.name;
    EXPECT_EQ(got->LastGaSyncAt, k.gaAge ? base::FormatRFC3339(clock - *k.gaAge) : "") << k.name;
  }

  exec("INSERT INTO crawl_snapshots (property_id, label, created_at) VALUES (1, 'older', ?), (1, 'before <launch>', ?)",
       {ago(72h), ago(1h)});
  auto snap = s.svc->GetPropertyReportContext(1);
  EXPECT_EQ(snap->LatestSnapshotLabel, "before <launch>");
  EXPECT_EQ(snap->LatestSnapshotAt, base::FormatRFC3339(clock - 1h));

  // The front end reads the same record; empty times are left out.
  exec("DELETE FROM crawl_snapshots");
  exec("DELETE FROM analytics_page_cache");
  exec("UPDATE properties SET gsc_site_url = NULL, ga_property_id = NULL WHERE id = 1");
  auto json = s.Call("GetPropertyReportContext", "[1]");
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"property_id":1,"page_count":2,"last_crawl_at":")" + base::FormatRFC3339(clock - 1h) +
                       R"(","analytics_start_date":"2026-11-16","analytics_end_date":"2026-12-14",)"
                       R"("gsc_connected":false,"ga_connected":false,"stale_analytics":false,"stale_crawl":false})");

  auto missing = s.Call("GetPropertyReportContext", "[99]");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "sql: no rows in result set");
}

// The whole page of a crawled loopback site.
std::string rowsOf(const std::vector<std::pair<std::string, double>>& pages) {
  std::string out = R"({"rows":[)";
  for (size_t i = 0; i < pages.size(); ++i)
    out += (i ? "," : "") + std::string(R"({"keys":[")") + pages[i].first + R"("],"clicks":)" +
           std::to_string(pages[i].second) + R"(,"impressions":1000,"ctr":0.1,"position":3})";
  return out + "]}";
}

TEST_F(ReportService, PageOfACrawledSite) {
  auto html = [](const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
  };
  testnet::LoopbackServer site;
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Home & <Garden>", R"(<a href="/a">a</a> <a href="/gone">gone</a>)"), "text/html");
  });
  site.server().Get("/a", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Page A", R"(<p>Short.</p><a href="/">home</a>)"), "text/html");
  });
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  exec("UPDATE properties SET url = ?, name = 'Site <&> Co', gsc_site_url = ? WHERE id = 1", {base + "/", base + "/"});
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  s.svc->waitForBackgroundWork();

  // Search Console: page A lost half its clicks over the last 28 days.
  gsc = [&](const Json& env) {
    const auto* start = env.find("startDate");
    const bool current = start && start->asString() == "2026-11-17";
    return Answer{200, rowsOf({{base + "/a", current ? 40 : 80}, {base + "/", 5}})};
  };
  // A plan generated earlier today, kept in the table.
  exec("INSERT INTO action_plan_cache (property_id, plan_json, updated_at) VALUES (1, ?, ?)",
       {R"({"property_id":1,"summary":"Fix the broken link.","sections":[{"title":"Links","items":[)"
        R"({"title":"Repair /gone","sources":[{"kind":"page","url":")" + base + R"(/gone"},)"
        R"j({"kind":"page","url":"javascript:alert(1)","label":"bad"}]}]}]})j",
        base::FormatSQLiteTime(clock - 1h)});

  auto in = s.svc->clientReportInputsFor(ctx, 1, "html");
  ASSERT_TRUE(in) << in.error().message();
  const std::string page = s.svc->buildClientReportHTML(*in);
  site.Stop();
  auto doc = html::Parse(page);
  ASSERT_TRUE(doc);
  auto root = doc->root();
  auto texts = [&](std::string_view sel) {
    std::vector<std::string> out;
    for (auto* n : html::QueryAll(root, sel)) out.push_back(html::Text(n));
    return out;
  };

  EXPECT_EQ(html::Text(html::QueryFirst(root, "title")), "SEO Audit Report \u2013 Site <&> Co");
  EXPECT_EQ(html::Text(html::QueryFirst(root, ".header .url")), base + "/");
  EXPECT_EQ(html::Text(html::QueryFirst(root, ".header .date")), "Generated on 15 December 2026");
  // The crawl stored its pages at the real time, not at the test's clock.
  const std::string crawled = in->extras.ReportContext.LastCrawlAt.substr(0, 10);
  ASSERT_EQ(crawled.size(), 10u);
  // The crawl's own snapshot, labelled with its local time, ends the line.
  EXPECT_TRUE(base::HasPrefix(html::Text(html::QueryFirst(root, ".header-content > div:last-child")),
                              "Last crawl: " + crawled + " \u00b7 Search Console connected \u00b7 Analytics window: "
                              "2026-11-16 \u2192 2026-12-14 \u00b7 Snapshot: "));
  // No page has JSON-LD: the structured-data section says so.
  EXPECT_EQ(base::Join(texts(".section-title"), " | "),
            "\U0001F4CBExecutive Summary | \U0001F48ASite Health Overview | \U0001F4CAKey Metrics | "
            "\u2728Optimization Overview | \U0001F916AI-Generated Action Plan | \u26A1Fix This Week | "
            "\U0001F4C9Content Decay | \U0001F3AFHigh-Impact Pages | \U0001F9E9Schema & SERP Readiness | "
            "\U0001F5FA\uFE0FIndexation & Sitemap Coverage | \u26A0\uFE0FIssues by Category | "
            "\U0001F310HTTP Status Distribution | \U0001F517Broken Pages | \U0001F3D7\uFE0FTemplate Health | "
            "\u2705Recommendations");
  EXPECT_EQ(texts(".page > div > p[style*='letter-spacing:0.08em']"),
            (std::vector<std::string>{"Priority actions", "Growth opportunities", "Technical detail",
                                      "Recommendations"}));
  // Three pages, the gone one the only non-200: the ring, the legend and the
  // figures agree with the dashboard.
  auto metrics = s.svc->GetPropertyDashboardMetrics(1).value();
  EXPECT_EQ(metrics.TotalResults, 3);
  EXPECT_EQ(metrics.Non200Count, 1);
  EXPECT_EQ(html::Text(html::QueryFirst(root, ".hero-stat .value")), "3");
  // Every page has an error, one of them is gone: no green, two thirds
  // amber and the rest red.
  EXPECT_EQ(metrics.PagesWithIssues, 3);
  EXPECT_EQ(html::Text(html::QueryFirst(root, ".ring-chart-label .pct")), "0%");
  std::vector<std::string> dashes;
  for (auto* c : html::QueryAll(root, ".ring-chart circle[stroke-dasharray]"))
    dashes.push_back(std::string(c->AttrOr("stroke-dasharray")) + " @" + std::string(c->AttrOr("stroke-dashoffset")));
  EXPECT_EQ(dashes, (std::vector<std::string>{"0.0 339.3 @0", "226.2 113.1 @-0.0", "113.1 226.2 @-226.2"}));
  // The decaying page and its clicks at risk, also in the traffic cards.
  EXPECT_TRUE(base::Contains(page, "Approximately 40 GSC clicks are at risk")) << page;
  EXPECT_EQ(texts(".metrics-grid[style*='margin-bottom:20px'] .metric-card .label").at(0), "GSC clicks (cached)");
  // The cached plan, with its page source linked and the other scheme shown as text.
  EXPECT_EQ(html::Text(html::QueryFirst(root, "h4")), "Repair /gone");
  auto chips = html::QueryAll(root, "h4 ~ div > a");
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0]->AttrOr("href"), base + "/gone");
  // Every link of the page is a web address.
  for (auto* a : html::QueryAll(root, "a[href]")) {
    std::string href(a->AttrOr("href"));
    EXPECT_TRUE(base::HasPrefix(href, "http://") || base::HasPrefix(href, "https://")) << href;
  }
  EXPECT_EQ(html::QueryAll(root, "script").size(), 0u);

  // The priority fix list: both pages with traffic first, then the broken
  // one, each with its labels; the summary counts them.
  auto section = [&](std::string_view title) -> html::Node* {
    for (auto* t : html::QueryAll(root, ".section-title"))
      if (base::HasSuffix(html::Text(t), title)) return t->parent();
    return nullptr;
  };
  auto cells = [](html::Node* sec) {
    std::vector<std::vector<std::string>> out;
    for (auto* tr : html::QueryAll(sec, "tbody tr")) {
      out.emplace_back();
      for (auto* td : html::QueryAll(tr, "td")) out.back().push_back(html::Text(td));
    }
    return out;
  };
  auto* fixes = section("Fix This Week");
  ASSERT_NE(fixes, nullptr);
  auto fixRows = cells(fixes);
  ASSERT_EQ(fixRows.size(), 3u);
  EXPECT_EQ(fixRows[0][0], "Page A" + base + "/aHigh impact: 40 GSC clicks \u00b7 Missing meta description");
  EXPECT_EQ(fixRows[2], (std::vector<std::string>{base + "/gone" + base + "/gone12 issue(s) on page", "Broken",
                                                  "Technical", "Restore page or add redirect", "\u2014", "0", "12"}));
  EXPECT_EQ(fixRows[0][1] + "," + fixRows[1][1], "High impact,High impact");
  const auto bullets = texts("li");
  EXPECT_TRUE(std::ranges::count(bullets, "3 high-priority fixes were identified \u2014 start with traffic-bearing "
                                          "URLs that have technical or content issues."));
  EXPECT_EQ(texts(".metric-card").at(3), "Priority fixes3");
  // No sitemap: every crawled address is crawl-only, in the summary, the
  // section's cards and its notable URLs.
  EXPECT_TRUE(std::ranges::count(bullets, "Indexation review flagged 0 sitemap-only and 3 crawl-only URLs when "
                                          "cross-checking crawl, sitemap, and Search Console."));
  auto* ix = section("Indexation & Sitemap Coverage");
  ASSERT_NE(ix, nullptr);
  std::vector<std::string> cards;
  for (auto* c : html::QueryAll(ix, ".metric-card")) cards.push_back(html::Text(c));
  EXPECT_EQ(cards, (std::vector<std::string>{"Crawled URLs3", "In sitemap0", "Sitemap only0", "Crawl only3",
                                             "GSC with data2"}));
  auto ixRows = cells(ix);
  ASSERT_EQ(ixRows.size(), 3u);
  for (const auto& r : ixRows) EXPECT_EQ(r[1] + r[3] + r[4], "Crawl only\u2014Crawl") << r[0];
}

TEST_F(ReportService, IssueDeltaCountsEveryStoredListAgainstTheNewestSnapshot) {
  exec("UPDATE properties SET url = 'http://127.0.0.1:1/' WHERE id = 1");
  const std::string two = R"([{"category":"meta","message":"m","severity":"error"},{"category":"h1","message":"m"}])";
  const std::string one = R"( [{"category":"headers","message":"m","severity":"warning"}] )";
  struct Lists {
    std::optional<std::string> seo, security;
  };
  const std::vector<Lists> pages = {{two, one}, {"[]", std::nullopt}, {"null", "  "}, {"not json", "\n"}, {one, "[]"}};
  for (size_t i = 0; i < pages.size(); ++i)
    exec("INSERT INTO scrape_results (id, property_id, url, seo_verification_errors, security_verification_errors) "
         "VALUES (?, 1, ?, ?, ?)",
         {"p" + std::to_string(i), "https://e.test/" + std::to_string(i), pages[i].seo, pages[i].security});
  EXPECT_EQ(s.svc->gatherClientReportExtras(1).IssueDelta, 0);  // no snapshot

  exec("INSERT INTO crawl_snapshots (id, property_id, label, created_at) VALUES (7, 1, 'old', ?), (8, 1, 'new', ?)",
       {ago(48h), ago(1h)});
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, issue_count) VALUES (7, 'https://e.test/0', 50), "
       "(8, 'https://e.test/0', 6), (8, 'https://e.test/1', 4)");
  // Now 2 + 1 + 1 findings, before 6 + 4.
  EXPECT_EQ(s.svc->gatherClientReportExtras(1).IssueDelta, -6);
}

// The findings may be counted from the pages' kept summaries: every page
// given the summary the page store writes gives the lists' count, so does one
// page without it again (the lists are read then), and a snapshot naming one
// page in several spellings counts it once, by the last row of its key.
TEST_F(ReportService, IssueDeltaFromKeptSummariesAndMergedSnapshotAddresses) {
  exec("UPDATE properties SET url = 'http://127.0.0.1:1/' WHERE id = 1");
  const std::string two = R"([{"category":"meta","message":"m","severity":"error"},{"category":"h1","message":"m"}])";
  const std::string one = R"( [{"category":"headers","message":"m","severity":"warning"}] )";
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> pages = {
      {two, one}, {"[]", std::nullopt}, {"null", "  "}, {"not json", "\n"}, {one, "[]"}, {R"([{"category":"x"}, 5])", one}};
  for (size_t i = 0; i < pages.size(); ++i)
    exec("INSERT INTO scrape_results (id, property_id, url, seo_verification_errors, security_verification_errors) "
         "VALUES (?, 1, ?, ?, ?)",
         {"p" + std::to_string(i), "https://e.test/" + std::to_string(i), pages[i].first, pages[i].second});
  exec("INSERT INTO crawl_snapshots (id, property_id, label, created_at) VALUES (8, 1, 'new', ?)", {ago(1h)});
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, issue_count) VALUES (8, 'https://e.test/0', 6), "
       "(8, 'https://e.test/1', 4), (8, 'https://www.e.test/0/', 9), (8, 'HTTPS://e.test/0/', 1), "
       "(8, 'https://e.test/2', NULL)");
  const int64_t listsWay = s.svc->gatherClientReportExtras(1).IssueDelta;
  // 2 + 1 + 1 + 1 findings now; before, /1 once and /0 once (as its last row).
  int64_t before = 0;
  for (const auto& [url, n] : s.svc->snapshotIssueCountsByURL(8)) before += n;
  EXPECT_EQ(listsWay, 5 - before);

  std::vector<std::pair<int64_t, std::string>> summaries;
  {
    auto rows = s.pool->QueryContext(ctx, "SELECT rowid, seo_verification_errors, security_verification_errors "
                                          "FROM scrape_results");
    ASSERT_TRUE(rows);
    while (rows->Next().value_or(false)) {
      int64_t rowid = 0;
      db::UpsertScrapeResultParams stored;
      ASSERT_TRUE(rows->Scan(rowid, stored.SeoVerificationErrors, stored.SecurityVerificationErrors));
      summaries.emplace_back(rowid, results::EncodeFindingsSummary(results::SummarizeFindings(stored)));
    }
  }
  for (const auto& [rowid, text] : summaries)
    exec("UPDATE scrape_results SET findings_summary = ? WHERE rowid = ?", {text, rowid});
  EXPECT_EQ(s.svc->gatherClientReportExtras(1).IssueDelta, listsWay);
  exec("UPDATE scrape_results SET findings_summary = NULL WHERE id = 'p0'");
  EXPECT_EQ(s.svc->gatherClientReportExtras(1).IssueDelta, listsWay);
}

// The report's fix list takes its first pages from the report's own
// high-impact and broken lists, its changes from the snapshot the issue
// delta reads and its SEO findings from the dashboard figures: it is the
// list the bound method gives, and the delta the one read on its own. The
// broken list holds spellings of one address, so that its first rows add
// fewer pages than the fix list wants and the orphans come next.
TEST_F(ReportService, ReportReadsOnceWhatItsPartsReadAgain) {
  exec("UPDATE properties SET url = 'http://127.0.0.1:1/' WHERE id = 1");
  const std::string error = R"([{"category":"meta","message":"m","severity":"error"}])";
  const std::string blanks = " \n" + error + " ";
  int n = 0;
  auto page = [&](const std::string& url, std::optional<int64_t> status, const std::optional<std::string>& seo) {
    const std::string id = "p" + std::to_string(n++);
    exec("INSERT INTO scrape_results (id, property_id, url, status_code, seo_verification_errors, "
         "security_verification_errors, updated_at) VALUES (?, 1, ?, ?, ?, ?, ?)",
         {id, url, status ? db::NullInt64(*status) : db::NullInt64(), seo, n % 3 ? std::optional<std::string>(error)
                                                                                   : std::nullopt,
          ago(std::chrono::hours(n))});
  };
  // Pages with traffic, two of them broken as well.
  for (int i = 0; i < 4; ++i) {
    const std::string url = "https://e.test/traffic-" + std::to_string(i);
    page(url, i < 2 ? 404 : 200, i % 2 ? blanks : error);
    exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, sessions, updated_at) "
         "VALUES (1, ?, 'gsc', ?, 0, ?)",
         {url, int64_t{100 - i}, ago(1h)});
  }
  // Broken pages, each stored in three spellings of its address.
  for (int i = 0; i < 9; ++i)
    for (const char* host : {"https://e.test/", "http://www.e.test/", "https://E.test/"})
      page(std::string(host) + "gone-" + std::to_string(i), i % 2 ? 500 : 404, "not json");
  for (int i = 0; i < 10; ++i) page("https://e.test/fine-" + std::to_string(i), 200, std::nullopt);
  exec("INSERT INTO crawl_snapshots (id, property_id, label, created_at) VALUES (3, 1, 'before', ?)", {ago(2h)});
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, issue_count) VALUES (3, 'https://e.test/traffic-0', "
       "9), (3, 'http://www.e.test/gone-0/', 7), (3, 'https://e.test/gone-0', 2), (3, 'https://e.test/fine-3', 5)");

  auto in = s.svc->clientReportInputsFor(ctx, 1, "html");
  ASSERT_TRUE(in) << in.error().message();
  auto alone = s.svc->GetPriorityFixList(1, 12);
  ASSERT_TRUE(alone) << alone.error().message();
  EXPECT_EQ(base::json::Marshal(in->extras.PriorityFixes), base::json::Marshal(*alone));
  std::vector<std::string> reasons;
  for (const auto& item : *alone) reasons.push_back(item.Reason);
  // The first twelve broken rows are five addresses; the next rows, which
  // the report's longer list holds, would have taken the orphans' place.
  EXPECT_EQ(base::Join(reasons, ","), "high_impact,high_impact,high_impact,high_impact,broken,broken,broken,broken,"
                                      "broken,orphan,orphan,orphan");
  EXPECT_EQ(in->extras.IssueDelta, s.svc->gatherClientReportExtras(1).IssueDelta);
  EXPECT_NE(in->extras.IssueDelta, 0);
  EXPECT_EQ(in->highImpact.size(), 4u);
  EXPECT_EQ(in->broken.size(), 20u);
}

TEST_F(ReportService, PropertyWithoutDataOrGoogle) {
  // A site that refuses connections: no llms.txt.
  exec("UPDATE properties SET url = 'http://127.0.0.1:1/' WHERE id = 1");
  auto in = s.svc->clientReportInputsFor(ctx, 1, "html");
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_FALSE(in->extras.HasLlmsTxt);
  auto doc = html::Parse(s.svc->buildClientReportHTML(*in));
  std::vector<std::string> titles;
  for (auto* n : html::QueryAll(doc->root(), ".section-title")) titles.push_back(html::Text(n));
  // The sitemap coverage is computed (all zeros), so its section shows the
  // three zero cards and nothing else does.
  EXPECT_EQ(titles, (std::vector<std::string>{"\U0001F4CBExecutive Summary", "\U0001F48ASite Health Overview",
                                              "\U0001F5FA\uFE0FIndexation & Sitemap Coverage"}));
  std::vector<std::string> cards;
  for (auto* c : html::QueryAll(doc->root(), ".metric-card")) cards.push_back(html::Text(c));
  EXPECT_EQ(cards, (std::vector<std::string>{"Covered0", "Sitemap only0", "Crawl only0"}));
  EXPECT_EQ(html::QueryAll(doc->root(), ".ring-chart").size(), 0u);
  EXPECT_EQ(html::Text(html::QueryFirst(doc->root(), "li")),
            "No llms.txt file was found on the root domain \u2014 consider publishing one so AI crawlers understand "
            "your site.");
  // The relay answers neither Search Console nor the model: no decay, no
  // plan, no other figures.
  EXPECT_EQ(html::QueryAll(doc->root(), ".metrics-grid").size(), 1u);

  struct {
    const char* format;
    const char* error;
  } formats[] = {{"HTML", "only html format is supported"}, {" html", "only html format is supported"},
                 {"pdf", "only html format is supported"}};
  for (const auto& f : formats) {
    auto bad = s.svc->clientReportInputsFor(ctx, 1, f.format);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), f.error);
  }
  auto missing = s.svc->clientReportInputsFor(ctx, 42, "html");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "get property: sql: no rows in result set");
}

}  // namespace
