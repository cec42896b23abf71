// Indexation coverage and the priority fix list over a real database file: a
// loopback site crawled for real, sitemap rows, and a loopback vendor relay
// answering the Search Console and Analytics requests, with "today" fixed.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <mutex>

#include "app/bound_service.h"
#include "app/service.h"
#include "base/json.h"
#include "common/fake_vendor.h"
#include "common/google_answers.h"
#include "common/log_capture.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "results/results.h"
#include "settings/secret_store.h"
#include "urls/urls.h"

namespace {

using testvendor::Answer;
using testvendor::FakeVendor;
using testvendor::Seen;
using testvendor::ServerURLEnv;
using Json = base::json::Value;

using testgoogle::fixedToday;

struct Page {
  int status = 200;
  std::string html;
  std::string xRobots;
};

std::string indexedPage(const std::string& title, const std::string& body) {
  return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body + "</body></html>";
}

std::string gscRow(const std::vector<std::string>& keys, double clicks, double impressions, double position = 3) {
  return testgoogle::gscRow(keys, clicks, impressions, 0.1, position);
}
using testgoogle::gscRows;
using testgoogle::gscDimensions;

class Indexation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.ok());
    // Stored pages are read back with their JSON-LD checked again.
    testutil::UseVocabularyCache(dir);
    setenv("QUORVATEL_ACCOUNT_TOKEN", "acct-tok", 1);
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    s.svc->setClock(fixedToday);
    site.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard l(mu);
      auto it = pages.find(req.path);
      if (it == pages.end()) {
        res.status = 404;
        res.set_content(indexedPage("Not found", "gone"), "text/html");
        return;
      }
      res.status = it->second.status;
      if (!it->second.xRobots.empty()) res.set_header("X-Robots-Tag", it->second.xRobots);
      res.set_content(it->second.html, req.path.ends_with(".txt") ? "text/plain" : "text/html");
    });
    site.Start();
    std::string u = site.url("/");
    base = u.substr(0, u.size() - 1);
    vendor.handle("POST /api/proxy/gsc", [this](const Seen& seen) {
      auto env = base::json::Parse(seen.body);
      if (!env) return Answer{400, "bad"};
      std::string d = gscDimensions(*env);
      auto it = gsc.find(d);
      return it == gsc.end() ? Answer{200, "{}"} : Answer{200, it->second};
    });
    vendor.handle("POST /api/proxy/ga4", [this](const Seen&) { return Answer{200, ga4}; });
  }
  void TearDown() override {
    site.Stop();
    unsetenv("QUORVATEL_ACCOUNT_TOKEN");
    settings::SetSecretStore(nullptr);
  }
  void exec(const std::string& sql, db::Args args = {}) {
    auto r = s.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The crawled fixture site, its sitemap and the relay's figures.
  int64_t crawledProperty() {
    const std::string links = R"(<a href="/a">A</a><a href="/b">B</a><a href="/c">C</a><a href="/d">D</a>)"
                              R"(<a href="/noindex">N</a><a href="/broken">X</a>)";
    // Its findings are derived from the JSON-LD each time the page is read.
    const std::string productWithoutName =
        R"(<script type="application/ld+json">{"@context":"https://schema.org","@type":"Product"}</script>)";
    pages = {{"/", {200, indexedPage("Home", links)}},
             {"/a", {200, indexedPage("Alpha", "alpha <a href=\"/\">home</a>" + productWithoutName)}},
             {"/b", {200, indexedPage("Beta", "beta <a href=\"/\">home</a>")}},
             {"/c", {200, indexedPage("Gamma", "gamma <a href=\"/\">home</a>")}},
             {"/d", {200, indexedPage("Delta", "delta <a href=\"/\">home</a>")}},
             {"/noindex", {200, indexedPage("Hidden", "hidden <a href=\"/\">home</a>"), "NOINDEX, nofollow"}},
             {"/robots.txt", {200, "User-agent: *\nAllow: /\n"}}};
    // The relay answers from the start: the crawl's own follow-up work may
    // already ask, and Analytics answers are kept for a day.
    gsc["page"] = gscRows({gscRow({base + "/"}, 50, 500), gscRow({base + "/a"}, 0, 30), gscRow({"/c"}, 12, 80),
                           gscRow({base + "/noindex"}, 3, 9), gscRow({base + "/broken"}, 40, 400),
                           gscRow({base + "/never"}, 0, 20)});
    gsc["page,query"] = gscRows({gscRow({base + "/", "shoes"}, 30, 100, 2.5), gscRow({base + "/", "boots"}, 30, 90),
                                 gscRow({" /c ", " red "}, 5, 10), gscRow({base + "/c", "blue"}, 8, 10, 4)});
    // GA4 page report rows: path -> sessions, page views, duration, bounce rate.
    ga4 = testgoogle::ga4Report({{"/", {"100", "120", "30", "0.5"}}, {"/b", {"7", "9", "10", "0.2"}}});
    auto p = s.queries->CreateProperty(ctx, {.Uuid = "p1", .Name = "Site", .Url = base + "/"});
    EXPECT_TRUE(p) << p.error().message();
    EXPECT_TRUE(s.svc->UpdatePropertyIntegrations(p->ID, base + "/", "9"));
    EXPECT_TRUE(s.svc->StartCrawl(p->ID, base + "/"));
    s.svc->waitForBackgroundWork();

    exec("INSERT INTO sitemaps (id, property_id, url, type, source) VALUES (1, ?, ?, 'urlset', 'robots')", {p->ID, base + "/sitemap.xml"});
    for (const char* path : {"/", "/a", "/b/", "/d", "/noindex", "/never", "/ghost"})
      exec("INSERT INTO sitemap_urls (sitemap_id, url) VALUES (1, ?)", {base + path});

    return p->ID;
  }
  models::IndexationCoverageReport coverage(int64_t pid, int32_t limit, const std::string& start,
                                            const std::string& end, const std::string& category) {
    return s.CallAs<models::IndexationCoverageReport>(
        "GetIndexationCoverageForProperty",
        "[" + std::to_string(pid) + "," + std::to_string(limit) + "," + base::json::Quote(start) + "," +
            base::json::Quote(end) + "," + base::json::Quote(category) + "]");
  }
  std::vector<std::string> asked(const std::string& dimensions, const char* field) {
    std::vector<std::string> out;
    for (const auto& seen : vendor.seen())
      if (seen.path == "/api/proxy/gsc") {
        auto env = base::json::Parse(seen.body);
        if (env && gscDimensions(*env) == dimensions) out.push_back(env->find(field)->asString());
      }
    return out;
  }

  testutil::TempDir dir;
  testutil::BoundService s{dir};
  base::Context ctx = base::Context::Background();
  testnet::LoopbackServer site;
  std::mutex mu;
  std::map<std::string, Page> pages;
  std::string base;
  FakeVendor vendor;
  ServerURLEnv env{vendor.base()};
  std::map<std::string, std::string> gsc;  // dimensions -> answer
  std::string ga4 = R"({"rows":[]})";
};

TEST_F(Indexation, CoverageCategoriesLabelsSummaryAndFilters) {
  const int64_t pid = crawledProperty();
  auto all = coverage(pid, 300, "", "", "");

  struct Want {
    std::string category, status;
    bool inSitemap, inCrawl, gsc;
    int64_t clicks, sessions;
    std::string topQuery;
  };
  const std::map<std::string, Want> want = {
      {base, {"with_traffic", "In GSC", true, true, true, 50, 100, "shoes"}},  // stored without its lone "/"
      {base + "/a", {"in_gsc", "In GSC", true, true, true, 0, 0, ""}},
      {base + "/b", {"with_traffic", "No GSC data", true, true, false, 0, 7, ""}},
      {base + "/c", {"crawl_only", "In GSC", false, true, true, 12, 0, "blue"}},
      {base + "/d", {"no_gsc", "No GSC data", true, true, false, 0, 0, ""}},
      {base + "/noindex", {"with_traffic", "Noindex", true, true, true, 3, 0, ""}},
      {base + "/broken", {"crawl_only", "HTTP error", false, true, true, 40, 0, ""}},
      // Never crawled: the address as the sitemap lists it (its merge key
      // would be https without the port, another site).
      {base + "/never", {"sitemap_only", "In GSC (not crawled)", true, false, true, 0, 0, ""}},
      {base + "/ghost", {"sitemap_only", "Sitemap only", true, false, false, 0, 0, ""}},
  };
  ASSERT_EQ(all.Rows.size(), want.size());
  EXPECT_EQ(all.Total, 9);
  for (const auto& r : all.Rows) {
    auto w = want.find(r.URL);
    ASSERT_NE(w, want.end()) << r.URL;
    EXPECT_EQ(r.Category, w->second.category) << r.URL;
    EXPECT_EQ(r.IndexStatus, w->second.status) << r.URL;
    EXPECT_EQ(r.InSitemap, w->second.inSitemap) << r.URL;
    EXPECT_EQ(r.InCrawl, w->second.inCrawl) << r.URL;
    EXPECT_EQ(r.HasGscData, w->second.gsc) << r.URL;
    EXPECT_EQ(r.GscClicks, w->second.clicks) << r.URL;
    EXPECT_EQ(r.GaSessions, w->second.sessions) << r.URL;
    EXPECT_EQ(r.TopQuery, w->second.topQuery) << r.URL;
    EXPECT_EQ(r.ResultID.empty(), !r.InCrawl) << r.URL;
    if (!r.InCrawl) continue;
    // The count is the stored record's, its JSON-LD findings derived again.
    const models::Result page =
        s.CallAs<models::ScrapeResultWithPropertyID>("GetScrapeResult", "[" + base::json::Quote(r.ResultID) + "]").Result;
    EXPECT_EQ(r.IssueCount, static_cast<int64_t>(page.SEOVerificationErrors.size() +
                                                 page.SecurityVerificationErrors.size()))
        << r.URL;
    EXPECT_GT(r.IssueCount, 0) << r.URL;
    if (r.URL == base + "/a")
      EXPECT_TRUE(std::any_of(page.SEOVerificationErrors.begin(), page.SEOVerificationErrors.end(),
                              [](const auto& i) { return i.Category == "jsonld"; }));
  }
  // Traffic (clicks + sessions) first, then impressions.
  std::vector<std::string> head;
  for (size_t i = 0; i < 7; ++i) head.push_back(all.Rows[i].URL);
  EXPECT_EQ(head, (std::vector<std::string>{base, base + "/broken", base + "/c", base + "/b", base + "/noindex",
                                            base + "/a", base + "/never"}));
  EXPECT_EQ(all.Rows[0].TopQueryClicks, 30);  // equal clicks: the first row stays
  EXPECT_EQ(base::json::Marshal(all.Summary),
            R"({"crawled_total":7,"in_sitemap":7,"sitemap_only":2,"crawl_only":2,"gsc_with_data":6,)"
            R"("gsc_no_data":2,"with_traffic":5})");
  // A sitemap-only row writes its empty id and no status.
  auto ghost = base::json::Marshal(all.Rows.back());
  EXPECT_NE(ghost.find(R"("result_id":"")"), std::string::npos) << ghost;
  EXPECT_EQ(ghost.find("status_code"), std::string::npos) << ghost;

  struct Case {
    std::string category;
    std::vector<std::string> urls;  // in report order; empty: every row
  };
  const Case cases[] = {
      {"all", {}},
      {"unknown", {}},
      {"with_traffic", {base, base + "/broken", base + "/c", base + "/b", base + "/noindex"}},
      {"no_gsc", {base + "/b", base + "/d"}},
      {"crawl_only", {base + "/broken", base + "/c"}},
      {"sitemap_only", {base + "/never", base + "/ghost"}},
  };
  for (const auto& c : cases) {
    auto got = coverage(pid, 300, "", "", c.category);
    std::vector<std::string> urls;
    for (const auto& r : got.Rows) urls.push_back(r.URL);
    if (c.urls.empty()) {
      EXPECT_EQ(got.Total, 9) << c.category;
      EXPECT_EQ(urls.size(), 9u) << c.category;
    } else {
      EXPECT_EQ(urls, c.urls) << c.category;
      EXPECT_EQ(got.Total, static_cast<int64_t>(c.urls.size())) << c.category;
    }
    EXPECT_EQ(base::json::Marshal(got.Summary), base::json::Marshal(all.Summary)) << c.category;
  }
  // The limit cuts the rows, not the total.
  auto two = coverage(pid, 2, "", "", "with_traffic");
  EXPECT_EQ(two.Rows.size(), 2u);
  EXPECT_EQ(two.Total, 5);
}

TEST_F(Indexation, CoverageDateWindowAndFailures) {
  const int64_t pid = crawledProperty();
  struct Case {
    std::string start, end, wantStart, wantEnd;
  };
  const Case cases[] = {
      {"", "", "2026-11-16", "2026-12-14"},
      {"2026-10-01", "  ", "2026-11-16", "2026-12-14"},  // one blank end: the default for both
      {"2026-10-01", "2026-10-31", "2026-10-01", "2026-10-31"},
  };
  for (const auto& c : cases) {
    vendor.clearSeen();
    coverage(pid, 300, c.start, c.end, "");
    EXPECT_EQ(asked("page,query", "startDate"), std::vector<std::string>{c.wantStart}) << c.start;
    EXPECT_EQ(asked("page,query", "endDate"), std::vector<std::string>{c.wantEnd}) << c.start;
    EXPECT_EQ(asked("page", "startDate"), std::vector<std::string>{c.wantStart}) << c.start;
  }

  // The relay failing leaves the figures and queries empty, not the report.
  vendor.handle("POST /api/proxy/gsc", [](const Seen&) { return Answer{503, "down"}; });
  exec("DELETE FROM analytics_page_cache");
  auto bare = coverage(pid, 300, "", "", "");
  EXPECT_EQ(bare.Total, 9);
  for (const auto& r : bare.Rows) EXPECT_TRUE(r.TopQuery.empty()) << r.URL;

  testutil::LogCapture log;
  auto missing = s.Call("GetIndexationCoverageForProperty", R"([987654, 0, "", "", "all"])");
  EXPECT_FALSE(missing);
  EXPECT_TRUE(log.contains(
      R"(app_call method=GetIndexationCoverageForProperty fields={"category":"all","limit":0,"property_id":987654})"));
}

TEST_F(Indexation, PriorityFixListSourcesOnceEachWithDeltaAndSplitQuery) {
  const int64_t pid = crawledProperty();
  // Two queries shared by several pages: the first names the home page under
  // another form of its address (already listed), the second leads with /d.
  const std::string other = urls::MergeKey(base);  // https, no port
  gsc["query,page"] = gscRows({gscRow({"red", other + "/"}, 4, 10), gscRow({"red", base + "/c"}, 1, 10),
                               gscRow({"winter", base + "/d"}, 0, 5), gscRow({"winter", base + "/a"}, 0, 5)});

  auto first = s.CallAs<std::vector<models::PriorityFixItem>>("GetPriorityFixList", "[" + std::to_string(pid) + ", 0]");
  ASSERT_FALSE(first.empty());
  std::map<std::string, models::PriorityFixItem> byURL;
  for (const auto& it : first) {
    EXPECT_TRUE(byURL.emplace(urls::MergeKey(it.URL), it).second) << "listed twice: " << it.URL;
    EXPECT_EQ(it.NewIssuesDelta, 0) << it.URL;  // the crawl's own snapshot holds the same counts
  }
  ASSERT_TRUE(byURL.contains(urls::MergeKey(base + "/broken")));
  const auto& broken = byURL[urls::MergeKey(base + "/broken")];
  EXPECT_EQ(broken.Reason, "high_impact");  // ranked by impact before it is listed as broken
  EXPECT_EQ(broken.StatusCode, 404);
  EXPECT_EQ(broken.GscClicks, 40);
  EXPECT_EQ(broken.IndexStatus, "HTTP error");

  const auto& split = first.back();
  EXPECT_EQ(split.URL, base + "/d");
  EXPECT_EQ(split.Reason, "cannibalization");
  EXPECT_FALSE(split.ResultID.empty());
  EXPECT_EQ(split.FixCategory, "consolidation");
  EXPECT_EQ(split.EffortHint, "Consolidate or differentiate targeting");
  EXPECT_EQ(split.WhyNow, "query split across multiple URLs");
  EXPECT_EQ(split.IndexStatus, "No GSC data");
  EXPECT_EQ(asked("query,page", "startDate"), std::vector<std::string>{"2026-11-15"});
  EXPECT_EQ(asked("query,page", "endDate"), std::vector<std::string>{"2026-12-15"});

  const auto& home = byURL[urls::MergeKey(base + "/")];
  EXPECT_EQ(home.Reason, "high_impact");
  EXPECT_EQ(home.TopQuery, "shoes");
  EXPECT_DOUBLE_EQ(home.TopQueryPosition, 2.5);
  EXPECT_EQ(home.GaSessions, 100);
  ASSERT_GT(home.IssueCount, 0);

  // The latest snapshot knew the home page with two issues fewer.
  exec("UPDATE scrape_result_snapshots SET issue_count = ? WHERE url = ? AND snapshot_id = "
       "(SELECT MAX(id) FROM crawl_snapshots)",
       {home.IssueCount - 2, home.URL});
  auto again = s.CallAs<std::vector<models::PriorityFixItem>>("GetPriorityFixList", "[" + std::to_string(pid) + ", 0]");
  for (const auto& it : again)
    if (it.URL == home.URL) {
      EXPECT_EQ(it.NewIssuesDelta, 2);
      EXPECT_EQ(it.WhyNow, "High impact: 50 GSC clicks · +2 issue(s) since last snapshot · " + it.PrimaryIssue);
    }

  // A limit stops the list as soon as it is full.
  testutil::LogCapture log;
  auto two = s.CallAs<std::vector<models::PriorityFixItem>>("GetPriorityFixList", "[" + std::to_string(pid) + ", 2]");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].URL, first[0].URL);
  EXPECT_EQ(two[1].URL, first[1].URL);
  EXPECT_TRUE(log.contains(R"(app_call method=GetPriorityFixList fields={"limit":2,"property_id":)" +
                           std::to_string(pid) + "}"));

  // Nothing to list travels as null; an unknown property is no error.
  EXPECT_EQ(*s.Call("GetPriorityFixList", "[987654, 0]"), "null");
}


// Rows of equal traffic and impressions keep the order a sort of every row
// read newest first, equal times in storing order, gives them: the pages
// are stored in an order unlike their addresses', their times in runs of
// text, whole, fractional and unprintable-as-stored numbers, and cut by the
// limit in the middle of a run of ties.
TEST(IndexationTies, RankedLikeEveryRowSortedInUpdateOrder) {
  testutil::TempDir dir;
  testutil::UseVocabularyCache(dir);
  testutil::BoundService s{dir};
  ASSERT_TRUE(s.ok());
  auto ctx = base::Context::Background();
  auto p = s.queries->CreateProperty(ctx, {.Uuid = "ties", .Name = "Ties", .Url = "https://ties.example/"});
  ASSERT_TRUE(p) << p.error().message();
  auto exec = [&](const std::string& sql) {
    auto r = s.pool->ExecContext(ctx, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  };
  const int kPages = 60;
  const char* const times[] = {"'2026-12-01 10:00:00'", "'2026-11-30 09:00:00'", "1700000000", "12.5",
                               "0.1 + 0.2"};
  for (int k = 0; k < kPages; ++k) {
    const int n = (k * 37) % kPages;  // stored out of address order
    models::Result r;
    r.URL = "https://ties.example/p" + std::to_string(n);
    r.Title = "Page " + std::to_string(n);
    r.StatusCode = 200;
    auto params = results::ResultToUpsertParams(p->ID, r);
    auto st = results::UpsertWithRetry(ctx, *s.queries, params);
    ASSERT_TRUE(st) << st.error().message();
    exec("UPDATE scrape_results SET updated_at = " + std::string(times[n % 5]) + " WHERE url = '" + r.URL + "'");
    // Few distinct figures: long runs of ties; some pages have none.
    if (n % 4 != 3)
      exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) VALUES (" +
           std::to_string(p->ID) + ", '" + r.URL + "', 'gsc', " + std::to_string(n % 3) + ", " +
           std::to_string(n % 2) + ")");
  }

  // The old way: every page newest first, equal times by rowid, sorted on
  // the two keys alone.
  struct Row {
    std::string url, title, id;
    int64_t traffic, impressions;
  };
  std::vector<Row> rows;
  auto listed = s.pool->QueryContext(
      ctx,
      "SELECT r.url, r.title, r.id, COALESCE(a.clicks, 0), COALESCE(a.impressions, 0) FROM scrape_results r "
      "LEFT JOIN analytics_page_cache a ON a.property_id = r.property_id AND a.url = r.url "
      "WHERE r.property_id = ? ORDER BY r.updated_at DESC, r.rowid",
      {p->ID});
  ASSERT_TRUE(listed);
  while (listed->Next().value_or(false)) {
    Row r;
    ASSERT_TRUE(listed->Scan(r.url, r.title, r.id, r.traffic, r.impressions));
    rows.push_back(std::move(r));
  }
  ASSERT_EQ(rows.size(), static_cast<size_t>(kPages));
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.traffic != b.traffic) return a.traffic > b.traffic;
    return a.impressions > b.impressions;
  });

  for (int limit : {kPages, 23}) {
    auto got = s.CallAs<models::IndexationCoverageReport>(
        "GetIndexationCoverageForProperty",
        "[" + std::to_string(p->ID) + ", " + std::to_string(limit) + R"(, "2026-01-01", "2026-01-28", ""])");
    EXPECT_EQ(got.Total, kPages);
    ASSERT_EQ(got.Rows.size(), static_cast<size_t>(limit));
    for (int i = 0; i < limit; ++i) {
      const auto& g = got.Rows[i];
      EXPECT_EQ(g.URL, rows[i].url) << "limit " << limit << ", row " << i;
      EXPECT_EQ(g.Title, rows[i].title) << g.URL;
      EXPECT_EQ(g.ResultID, rows[i].id) << g.URL;
      EXPECT_EQ(g.GscClicks, rows[i].traffic) << g.URL;
    }
  }
}

}  // namespace
