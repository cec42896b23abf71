// Template figures over a real database file: pages keyed across scheme and
// www variants, traffic from the page cache, mobile samples from the
// PageSpeed cache, the latest snapshot and the JSON-LD of the pages.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/service.h"
#include "app/bound_service.h"
#include "base/json.h"
#include "common/testutil.h"
#include "results/results.h"
#include "schema/coverage.h"

namespace {

// Tests store pages and cache rows under addresses of their choice, then read the template rows
// through the service. What they compare is mostly how different addresses of one page are merged.
class TemplateAnalytics : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.ok()); }

  // The counter is static, so each property made in this process gets its own uuid. The helper
  // returns a value and therefore cannot use ASSERT; on failure it records the error and returns
  // 0.
  int64_t property(const std::string& url) {
    static int n = 0;
    auto p = s.queries->CreateProperty(ctx, {.Uuid = "t" + std::to_string(++n), .Name = "Shop", .Url = url});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  // Goes through the same conversion and upsert functions the results code offers, so derived
  // columns are filled as well. The plain issues are "meta" errors; findings that need another
  // category or severity come in through the last parameter.
  void page(int64_t propertyID, const std::string& url, int seoIssues = 0, const std::string& jsonld = "",
            std::vector<models::VerificationIssue> extra = {}) {
    models::Result r;
    r.URL = url;
    r.Title = url;
    r.StatusCode = 200;
    for (int i = 0; i < seoIssues; ++i) r.SEOVerificationErrors.push_back({"meta", "title", "Title too short", "error"});
    for (auto& x : extra) r.SEOVerificationErrors.push_back(x);
    auto params = results::ResultToUpsertParams(propertyID, r);
    // The converted result had no JSON-LD, so its findings summary was made without the block. The
    // summary is rebuilt after the block is set, or the two columns would disagree.
    if (!jsonld.empty()) {
      params.JsonldJson = db::NullString(jsonld);
      params.FindingsSummary = db::NullString(results::EncodeFindingsSummary(results::SummarizeFindings(params)));
    }
    auto st = results::UpsertWithRetry(ctx, *s.queries, params);
    ASSERT_TRUE(st) << st.error().message();
  }
  void exec(const std::string& sql, db::Args args = {}) {
    auto r = s.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  void ga4(int64_t propertyID, const std::string& url, int64_t sessions, double bounce, double duration, int64_t views = 0) {
    // The page views are the last parameter but the second figure in the statement, so the values
    // are reordered here.
    exec("INSERT INTO analytics_page_cache (property_id, url, source, sessions, page_views, bounce_rate, "
         "avg_session_duration) VALUES (?, ?, 'ga4', ?, ?, ?, ?)",
         {propertyID, url, sessions, views, bounce, duration});
  }
  // Empty dates are passed for the range. An error is recorded and an empty list returned, so
  // callers check the size before they index.
  std::vector<models::TemplateAnalyticsRow> rows(int64_t propertyID) {
    auto got = s.svc->GetTemplateAnalyticsForProperty(propertyID, "", "");
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<models::TemplateAnalyticsRow>{};
  }
  // Returns a pointer into the caller's list, which must stay alive and unchanged while the
  // pointer is used. The null case has already recorded a failure, but callers still have to stop
  // before reading through it.
  const models::TemplateAnalyticsRow* find(const std::vector<models::TemplateAnalyticsRow>& list, const std::string& p) {
    for (const auto& r : list)
      if (r.Pattern == p) return &r;
    ADD_FAILURE() << "no template " << p;
    return nullptr;
  }

  // The service is built from the folder, so the folder must be declared first; it is then also
  // destroyed last.
  testutil::TempDir dir;
  testutil::BoundService s{dir};
  base::Context ctx = base::Context::Background();
};

TEST_F(TemplateAnalytics, NoPagesOrOnlyTheRootGiveNull) {
  int64_t p = property("https://shop.example");
  // An empty list is encoded as null, not as [], and callers of the bound method see the same.
  EXPECT_EQ(base::json::Marshal(rows(p)), "null");
  // The root page belongs to no template, so storing it alone changes nothing.
  page(p, "https://shop.example/");
  auto out = s.Call("GetTemplateAnalyticsForProperty", fmt::format(R"([{}, "2026-11-01", ""])", p));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "null");
  // An unknown property is an error with a message, unlike a known one without pages.
  EXPECT_EQ(s.Call("GetTemplateAnalyticsForProperty", R"([999, "", ""])").error().message().empty(), false);
}

TEST_F(TemplateAnalytics, FiguresPerTemplate) {
  int64_t p = property("https://shop.example");
  page(p, "https://shop.example/");
  for (int i = 1; i <= 4; ++i) page(p, fmt::format("https://shop.example/products/{}", i), 1);
  // The same page under another scheme and a www host: one page, both
  // pages' findings.
  page(p, "http://www.shop.example/products/1", 2);
  page(p, "https://shop.example/blog/alpha",  0,
       R"({"@context":"https://schema.org","@type":["Product","Offer"],"name":"A"})",
       {{"jsonld", "offers", "Missing price", "warning"}, {"jsonld", "brand", "Consider a brand", "info"}});
  page(p, "https://shop.example/blog/beta");
  page(p, "https://shop.example/blog/gamma");

  ga4(p, "https://shop.example/products/1", 100, 0.4, 30, 150);
  ga4(p, "https://shop.example/products/2", 300, 0.2, 60, 320);
  ga4(p, "https://shop.example/products/3", 0, 0.9, 999);  // no sessions: no weight
  exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) VALUES "
       "(?, 'https://shop.example/blog/beta', 'gsc', 12, 340)", {p});
  // Mobile field data for two product pages, one passing; desktop ignored.
  exec("INSERT INTO pagespeed_cache (url, strategy, crux_lcp_ms, core_web_vitals_assessment) VALUES "
       "('https://shop.example/products/1', 'mobile', 1800, 'PASS'), "
       "('https://shop.example/products/2', 'mobile', 3200, 'FAIL'), "
       "('https://shop.example/products/3', 'desktop', 900, 'PASS')");

  // Two rows for the products and the blog; the root page adds none.
  auto out = rows(p);
  ASSERT_EQ(out.size(), 2u);
  // More sessions first.
  EXPECT_EQ(out[0].Pattern, "/products/:id");
  const auto* prod = find(out, "/products/:id");
  ASSERT_TRUE(prod);
  EXPECT_EQ(prod->PageCount, 4);
  EXPECT_EQ(prod->TotalIssues, 6);  // 4 pages x 1, and 2 on the variant
  // 100 + 300 + 0 sessions. The third page has a bounce rate of 0.9 and a duration of 999, which
  // would show in both averages if they were not weighted by sessions.
  EXPECT_EQ(prod->TotalSessions, 400);
  EXPECT_EQ(prod->TotalPageViews, 470);
  EXPECT_DOUBLE_EQ(prod->AvgBounceRate, 0.25);           // (100 x 0.4 + 300 x 0.2) / 400
  EXPECT_DOUBLE_EQ(prod->AvgSessionDurationSec, 52.5);   // (3000 + 18000) / 400
  EXPECT_EQ(prod->PagesWithCWVData, 2);
  EXPECT_EQ(prod->WorstLCPMs, 3200);
  // With two samples the median is their mean, (1800 + 3200) / 2. The desktop value of 900 would
  // pull it down to 1800 if it were counted.
  EXPECT_EQ(prod->MedianLCPMs, 2500);
  EXPECT_DOUBLE_EQ(prod->CwvPassPct, 50);
  EXPECT_EQ(prod->PagesWithJSONLD, 0);

  const auto* blog = find(out, "/blog/:slug");
  ASSERT_TRUE(blog);
  EXPECT_EQ(blog->TotalClicks, 12);
  EXPECT_EQ(blog->TotalImpressions, 340);
  EXPECT_EQ(blog->PagesWithJSONLD, 1);
  // One of three blog pages has a block.
  EXPECT_NEAR(blog->SchemaCoveragePct, 100.0 / 3, 1e-9);
  // Both types occur once and come out by name, although the block lists Product first.
  EXPECT_EQ(blog->TopSchemaTypes, (std::vector<std::string>{"Offer", "Product"}));
  // The validator's findings for the block plus the one stored non-info
  // JSON-LD finding.
  auto block = base::json::Parse(R"({"@context":"https://schema.org","@type":["Product","Offer"],"name":"A"})");
  // The expected number is taken from the validator itself, so a change to its rules does not
  // break this test. The 1 is the stored warning; the info finding is left out.
  EXPECT_EQ(blog->SchemaErrorCount, static_cast<int64_t>(schema::ValidateJSONLDErrors(*block, "strict").size()) + 1);
  // No snapshot yet: no delta and no label in any row.
  EXPECT_EQ(base::json::Marshal(out).find("issues_delta"), std::string::npos);
  EXPECT_EQ(base::json::Marshal(out).find("snapshot_label"), std::string::npos);
}

TEST_F(TemplateAnalytics, JsonLdCoverageCountsEachPageOnceAcrossVariants) {
  int64_t p = property("https://shop.example");
  const std::string product = R"({"@context":"https://schema.org","@type":"Product","name":"A"})";
  // Two pages; the first stored under three addresses, each with its block.
  for (const char* url : {"https://shop.example/items/1", "http://shop.example/items/1", "https://www.shop.example/items/1"})
    page(p, url, 0, product);
  page(p, "https://shop.example/items/2");
  auto out = rows(p);
  const auto* items = find(out, "/items/:id");
  ASSERT_TRUE(items);
  // Four rows are stored but they make two pages, so coverage is 1 of 2. Counting addresses would
  // give 3 of 4, or 75.
  EXPECT_EQ(items->PageCount, 2);
  EXPECT_EQ(items->PagesWithJSONLD, 1);
  EXPECT_DOUBLE_EQ(items->SchemaCoveragePct, 50);
  EXPECT_EQ(items->TopSchemaTypes, (std::vector<std::string>{"Product"}));
}

TEST_F(TemplateAnalytics, PassShareFromPageSpeedCategories) {
  int64_t p = property("https://shop.example");
  for (int i = 1; i <= 4; ++i) page(p, fmt::format("https://shop.example/products/{}", i));
  // The categories PageSpeed gives its field data; the fourth page has none.
  exec("INSERT INTO pagespeed_cache (url, strategy, crux_lcp_ms, core_web_vitals_assessment) VALUES "
       "('https://shop.example/products/1', 'mobile', 1700, 'FAST'), "
       "('https://shop.example/products/2', 'mobile', 2900, 'AVERAGE'), "
       "('https://shop.example/products/3', 'mobile', 4600, 'SLOW')");
  auto out = rows(p);
  const auto* prod = find(out, "/products/:id");
  ASSERT_TRUE(prod);
  // The share is taken over the three pages that have field data, not over all four. Only FAST
  // passes, which gives a third, and the median is the middle value of 1700, 2900 and 4600.
  EXPECT_EQ(prod->PagesWithCWVData, 3);
  EXPECT_NEAR(prod->CwvPassPct, 100.0 / 3, 1e-9);
  EXPECT_EQ(prod->MedianLCPMs, 2900);
}

TEST_F(TemplateAnalytics, SnapshotDeltaAndTies) {
  int64_t p = property("https://shop.example");
  for (int i = 1; i <= 3; ++i) page(p, fmt::format("https://shop.example/products/{}", i), 2);
  for (const char* slug : {"alpha", "beta", "gamma", "delta"}) page(p, std::string("https://shop.example/blog/") + slug);
  exec("INSERT INTO crawl_snapshots (id, property_id, label, created_at) VALUES (41, ?, 'before', '2026-12-01 10:00:00'), "
       "(42, ?, 'last week', '2026-12-08 10:00:00')", {p, p});
  // The first address differs from the stored page in scheme and host, so it is matched through
  // the page's key. The 50 issues belong to the older snapshot and must not enter the difference.
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, issue_count) VALUES "
       "(42, 'http://www.shop.example/products/1', 1), (42, 'https://shop.example/products/2', 1), "
       "(41, 'https://shop.example/products/3', 50)");
  auto out = rows(p);
  ASSERT_EQ(out.size(), 2u);
  // Equal sessions: more pages first.
  EXPECT_EQ(out[0].Pattern, "/blog/:slug");
  EXPECT_EQ(out[0].SnapshotLabel, "last week");
  // The blog has no issues now and no rows in the snapshot, so the difference is 0, yet its row
  // still carries the label.
  EXPECT_EQ(out[0].IssuesDelta, 0);
  // Three pages with 2 issues each now, against 1 + 1 in the latest snapshot.
  EXPECT_EQ(out[1].IssuesDelta, 6 - 2);
}

// The tables beside the pages name a page under any of its addresses: the
// snapshot in address order (an upper-case host reads only through the
// page's key), the traffic and field data under variants. Each figure lands
// on the one merged page, whichever address it came under.
TEST_F(TemplateAnalytics, VariantsMeetInSnapshotTrafficAndFieldData) {
  int64_t p = property("https://shop.example");
  // Stored twice under different addresses, so the merged page has 1 + 2 issues.
  page(p, "https://shop.example/items/1", 1);
  page(p, "http://www.shop.example/items/1", 2);
  page(p, "https://shop.example/items/2");
  page(p, "https://shop.example/items/3");
  page(p, "https://shop.example/news/a", 4);
  page(p, "https://shop.example/news/b");
  page(p, "https://shop.example/news/c");
  exec("INSERT INTO crawl_snapshots (id, property_id, label, created_at) VALUES (7, ?, 'then', '2026-12-01 10:00:00')",
       {p});
  // Read as (snapshot, address) orders them: the www variant, the upper-case
  // host, then the page itself, whose count is the last read for its page.
  exec("INSERT INTO scrape_result_snapshots (snapshot_id, url, issue_count) VALUES "
       "(7, 'https://shop.example/items/1', 5), (7, 'http://www.shop.example/items/1', 7), "
       "(7, 'https://SHOP.example/items/2', 4), (7, 'https://shop.example/items/9', 100), "
       "(7, 'https://shop.example/news/a', 1)");
  ga4(p, "http://www.shop.example/items/1", 10, 0.5, 20);
  ga4(p, "https://shop.example/items/2/", 20, 0.25, 40);
  ga4(p, "https://shop.example/items/2", 30, 0, 10);
  // Traffic for an address with no stored page: these 1000 sessions must not reach any template.
  ga4(p, "https://shop.example/gone", 1000, 1, 1);
  exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) VALUES "
       "(?, 'https://www.shop.example/news/b', 'gsc', 3, 30), (?, 'https://shop.example/news/b/', 'gsc', 4, 40)",
       {p, p});
  exec("INSERT INTO pagespeed_cache (url, strategy, crux_lcp_ms, core_web_vitals_assessment) VALUES "
       "('http://shop.example/items/3', 'mobile', 2000, 'FAST'), ('https://shop.example/items/9', 'mobile', 9000, 'SLOW'), "
       "('https://www.shop.example/items/1', 'mobile', 2600, 'AVERAGE')");

  auto out = rows(p);
  ASSERT_EQ(out.size(), 2u);
  // Both templates have three pages, so the sessions decide: 60 against none.
  EXPECT_EQ(out[0].Pattern, "/items/:id");
  const auto& items = out[0];
  EXPECT_EQ(items.PageCount, 3);
  EXPECT_EQ(items.TotalIssues, 3);
  // For the first page the last count read, 5, replaces the 7 of its www variant instead of adding
  // to it. The second page brings 4 through the upper-case host. The 100 of "/items/9" is ignored
  // because no such page is stored, so the result is -6.
  EXPECT_EQ(items.IssuesDelta, 3 - (5 + 4));
  EXPECT_EQ(items.SnapshotLabel, "then");
  // Unlike the snapshot counts, traffic under several addresses adds up: 10 for the first page, 20
  // + 30 for the second.
  EXPECT_EQ(items.TotalSessions, 60);
  // The 30 sessions with a rate of 0 add nothing above the line but do count below it.
  EXPECT_DOUBLE_EQ(items.AvgBounceRate, (10 * 0.5 + 20 * 0.25) / 60);
  EXPECT_EQ(items.PagesWithCWVData, 2);
  // The slowest stored page, not the 9000 of "/items/9". One of the two samples passes.
  EXPECT_EQ(items.WorstLCPMs, 2600);
  EXPECT_DOUBLE_EQ(items.CwvPassPct, 50);
  const auto* news = find(out, "/news/:slug");
  ASSERT_TRUE(news);
  EXPECT_EQ(news->PageCount, 3);
  EXPECT_EQ(news->IssuesDelta, 4 - 1);
  // 3 + 4 clicks and 30 + 40 impressions, from the www address and the one with a slash.
  EXPECT_EQ(news->TotalClicks, 7);
  EXPECT_EQ(news->TotalImpressions, 70);
  EXPECT_EQ(news->PagesWithCWVData, 0);
}

}  // namespace
