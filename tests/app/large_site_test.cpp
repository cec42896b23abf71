// Views over a property with more stored pages than any view reads at once:
// their totals and counts must cover every stored page, whatever the number
// of rows they show. A real database file filled by direct inserts in one
// transaction (a crawl of this size would take minutes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bound_service.h"
#include "base/json.h"
#include "common/testutil.h"
#include "competitor/comparisons.h"
#include "db/whole_property.h"
#include "settings/settings.h"

namespace {

using Json = base::json::Value;

// 50,000 blog pages (the newest) and 10 shop pages (the oldest). Only the
// shop pages carry JSON-LD, an error finding and Search Console clicks, so a
// view reading the newest or the smallest addresses only never meets them.
// Two old blog pages link to the first shop page (one with an empty anchor),
// the second shop page answers with a noindex header, and every shop page
// names one person.
constexpr int kBlogPages = 50000;
constexpr int kShopPages = 10;
constexpr int kPages = kBlogPages + kShopPages;

class LargeSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new testutil::TempDir();
    testutil::UseVocabularyCache(*dir);
    s = new testutil::BoundService(*dir);
    ASSERT_TRUE(s->ok());
    auto ctx = base::Context::Background();
    auto run = [&](const std::string& sql, db::Args args = {}) {
      auto r = s->pool->ExecContext(ctx, sql, args);
      ASSERT_TRUE(r) << sql << ": " << r.error().message();
    };
    run("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u1', 'big', 'https://big.example/')");
    run("INSERT INTO sitemaps (id, property_id, url, type, source) VALUES (1, 1, 'https://big.example/sitemap.xml', "
        "'urlset', 'robots')");
    auto tx = s->pool->BeginTx(ctx);
    ASSERT_TRUE(tx) << tx.error().message();
    auto page = (*tx)->PrepareContext(
        ctx,
        "INSERT INTO scrape_results (id, property_id, url, title, html, status_code, jsonld_json, "
        "seo_verification_errors, security_verification_errors, updated_at) "
        "VALUES (?, 1, ?, ?, '<html></html>', 200, ?, ?, '[]', datetime('2026-01-01', ? || ' seconds'))");
    ASSERT_TRUE(page) << page.error().message();
    auto listed = (*tx)->PrepareContext(ctx, "INSERT INTO sitemap_urls (sitemap_id, url) VALUES (1, ?)");
    ASSERT_TRUE(listed) << listed.error().message();
    auto clicks = (*tx)->PrepareContext(
        ctx, "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) VALUES (1, ?, 'gsc', 5, 50)");
    ASSERT_TRUE(clicks) << clicks.error().message();
    const std::string warning = R"({"category":"meta","field":"description","message":"short","severity":"warning"})";
    const std::string error = R"({"category":"h1","field":"h1","message":"missing","severity":"error"})";
    for (int n = 0; n < kPages; ++n) {
      const bool shop = n < kShopPages;
      std::string url = shop ? "https://big.example/shop/item-" + std::to_string(n)
                             : "https://big.example/blog/post-" + std::to_string(n);
      std::string jsonld = shop ? R"([{"@context":"https://schema.org","@type":"Product","name":"Item"}])" : "";
      std::string issues = "[" + warning + (shop ? "," + error : "") + "]";
      auto r = page->ExecContext(ctx, {"id-" + std::to_string(n), url, "Page " + std::to_string(n), jsonld, issues,
                                       std::to_string(n)});
      ASSERT_TRUE(r) << r.error().message();
      ASSERT_TRUE(listed->ExecContext(ctx, {url}));
      if (shop) {
        ASSERT_TRUE(clicks->ExecContext(ctx, {url}));
      }
    }
    auto done = (*tx)->Commit();
    ASSERT_TRUE(done) << done.error().message();
    run("INSERT INTO page_links (property_id, from_url, to_url) VALUES "
        "(1, 'https://big.example/blog/post-100', 'https://big.example/shop/item-0'), "
        "(1, 'https://big.example/blog/post-101', 'https://big.example/shop/item-0')");
    run("INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES "
        "(1, 'https://big.example/blog/post-100', 'https://big.example/shop/item-0', '')");
    run("UPDATE scrape_results SET x_robots_tag = 'noindex, follow' WHERE id = 'id-1'");
    run("UPDATE scrape_results SET extracted_entities = '{\"people\":[\"Ada Lovelace\"]}' "
        "WHERE url LIKE 'https://big.example/shop/%'");
  }
  static void TearDownTestSuite() {
    delete s;
    delete dir;
  }

  static Json call(std::string_view name, std::string_view args) {
    auto got = s->Call(name, args);
    EXPECT_TRUE(got) << name << ": " << (got ? "" : got.error().message());
    if (!got) return Json();
    auto v = base::json::Parse(*got);
    EXPECT_TRUE(v);
    return v ? *v : Json();
  }
  static int64_t num(const Json& v, std::string_view key) {
    const Json* f = v.find(key);
    return f ? static_cast<int64_t>(f->asDouble()) : -1;
  }

  static inline testutil::TempDir* dir = nullptr;
  static inline testutil::BoundService* s = nullptr;
};

TEST_F(LargeSite, IndexationCoverageNeverReportsACrawledPageAsNotCrawled) {
  Json report = call("GetIndexationCoverageForProperty", R"([1, 300, "2026-01-01", "2026-01-28", ""])");
  const Json* summary = report.find("summary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(num(*summary, "crawled_total"), kPages);
  EXPECT_EQ(num(*summary, "in_sitemap"), kPages);
  EXPECT_EQ(num(*summary, "sitemap_only"), 0);
  EXPECT_EQ(num(report, "total"), kPages);
  // The rows shown stay capped; the pages with clicks lead them.
  ASSERT_EQ(report.find("rows")->size(), 300u);
  const Json& first = report.find("rows")->array().front();
  EXPECT_EQ(first.find("category")->asString(), "with_traffic");
  EXPECT_EQ(first.find("index_status")->asString(), "In GSC");

  Json onlyMissing = call("GetIndexationCoverageForProperty", R"([1, 300, "2026-01-01", "2026-01-28", "sitemap_only"])");
  EXPECT_EQ(num(onlyMissing, "total"), 0);
}

TEST_F(LargeSite, UrlTemplatesCountEveryStoredPage) {
  Json templates = call("GetUrlTemplatesForProperty", "[1]");
  ASSERT_TRUE(templates.isArray());
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates.array()[0].find("pattern")->asString(), "/blog/:slug");
  EXPECT_EQ(num(templates.array()[0], "page_count"), kBlogPages);
  EXPECT_EQ(templates.array()[1].find("pattern")->asString(), "/shop/:slug");
  EXPECT_EQ(num(templates.array()[1], "page_count"), kShopPages);
  EXPECT_EQ(num(templates.array()[1], "total_issues"), 2 * kShopPages);
}

TEST_F(LargeSite, SchemaCoverageTotalsCoverEveryStoredPage) {
  Json report = call("GetSchemaCoverageForProperty", "[1, 5]");
  EXPECT_EQ(num(report, "total_pages"), kPages);
  EXPECT_EQ(num(report, "total_with_jsonld"), kShopPages);
  ASSERT_EQ(report.find("rows")->size(), 1u);
  EXPECT_EQ(report.find("rows")->array()[0].find("schema_type")->asString(), "Product");
  EXPECT_EQ(num(report.find("rows")->array()[0], "page_count"), kShopPages);
  EXPECT_EQ(report.find("pages")->size(), 5u);  // the page rows stay capped
}

TEST_F(LargeSite, HighImpactRanksEveryPageWithTraffic) {
  Json list = call("ListHighImpactResultsForProperty", "[1, 1, 4]");
  EXPECT_EQ(num(list, "total"), kShopPages);
  ASSERT_EQ(list.find("results")->size(), 4u);
  for (const Json& r : list.find("results")->array())
    EXPECT_TRUE(r.find("URL")->asString().starts_with("https://big.example/shop/")) << r.find("URL")->asString();
}

TEST_F(LargeSite, SeverityTallyCountsEveryStoredPage) {
  auto got = competitor::IssueSeverityCounts(base::Context::Background(), *s->queries, 1);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Errors, kShopPages);
  EXPECT_EQ(got->Warnings, kPages);
  EXPECT_EQ(got->Info, 0);
}

TEST_F(LargeSite, HubPagesRankEveryPage) {
  Json hubs = call("GetHubPagesForProperty", "[1, 10]");
  ASSERT_TRUE(hubs.isArray());
  ASSERT_EQ(hubs.size(), 1u);
  const Json& hub = hubs.array()[0];
  EXPECT_EQ(hub.find("url")->asString(), "https://big.example/shop/item-0");
  EXPECT_EQ(hub.find("result_id")->asString(), "id-0");
  EXPECT_EQ(num(hub, "inlinks"), 2);
  EXPECT_EQ(num(hub, "hub_score"), 2 * 10 + 5);
}

// Counted in ranges of addresses side by side, every page but the one linked
// to is an orphan, as the orphan list counts them.
TEST_F(LargeSite, OrphanCountTakesEveryPage) {
  db::Queries q;
  q.db = s->pool.get();
  auto n = q.CountOrphanPagesByProperty(base::Context::Background(), 1);
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, kPages - 1);
  EXPECT_EQ(num(call("ListOrphanPagesForProperty", "[1, 1, 1]"), "total"), kPages - 1);
  // The list, read in ranges side by side, pages as the one statement over
  // every address does, across the ranges' bounds and at the end.
  constexpr int kLimit = 7;
  for (int64_t offset : {int64_t{0}, int64_t{kPages / 4 - 3}, int64_t{kPages / 2 - 3}, int64_t{3 * kPages / 4 - 3},
                         int64_t{kPages - 5}}) {
    auto want = q.ListOrphanPagesByProperty(base::Context::Background(), 1, kLimit, offset);
    ASSERT_TRUE(want) << want.error().message();
    auto got = db::ListOrphanPagesWindowByProperty(q, base::Context::Background(), 1, kLimit, offset);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Total, kPages - 1);
    ASSERT_EQ(got->Rows.size(), want->size()) << offset;
    for (size_t i = 0; i < want->size(); ++i) EXPECT_EQ(got->Rows[i].Url, (*want)[i].Url) << offset << " " << i;
  }
}

TEST_F(LargeSite, AnchorRowsCarryTheIdsOfOldPages) {
  Json report = call("GetAnchorTextReportForProperty", "[1, 10]");
  EXPECT_EQ(num(report, "total_links"), 1);
  ASSERT_EQ(report.find("rows")->size(), 1u);
  const Json& row = report.find("rows")->array()[0];
  EXPECT_EQ(row.find("issue_type")->asString(), "empty");
  ASSERT_NE(row.find("from_result_id"), nullptr);
  EXPECT_EQ(row.find("from_result_id")->asString(), "id-100");
  ASSERT_NE(row.find("to_result_id"), nullptr);
  EXPECT_EQ(row.find("to_result_id")->asString(), "id-0");
}

// The baseline lists the noindex page however old it is; with a baseline
// that did not know it, the page's new noindex raises the alert.
TEST_F(LargeSite, ChangeAlertsSeeANoindexOnAnyPage) {
  auto ctx = base::Context::Background();
  ASSERT_TRUE(settings::SetPropertyMonitorBaseline(ctx, s->pool.get(), 1, {.CapturedAt = "2026-01-01T00:00:00Z"}));
  Json report = call("GetChangeAlertsForProperty", "[1]");
  ASSERT_EQ(report.find("alerts")->size(), 1u);
  const Json& alert = report.find("alerts")->array()[0];
  ASSERT_EQ(alert.find("title")->asString(), "New noindex on traffic page");
  EXPECT_EQ(alert.find("url")->asString(), "https://big.example/shop/item-1");
  EXPECT_EQ(alert.find("result_id")->asString(), "id-1");

  s->svc->captureMonitorBaseline(1);
  auto b = settings::GetPropertyMonitorBaseline(ctx, s->pool.get(), 1);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->NoindexURLs, std::vector<std::string>{"https://big.example/shop/item-1"});
  report = call("GetChangeAlertsForProperty", "[1]");
  ASSERT_EQ(report.find("alerts")->size(), 1u);
  EXPECT_EQ(report.find("alerts")->array()[0].find("title")->asString(), "No critical changes");
}

// A competitor of one page, with the same person and schema type as the
// shop pages: both gap reports count the shop pages, the oldest of the site.
TEST_F(LargeSite, CompetitorGapsCountEveryStoredPage) {
  auto ctx = base::Context::Background();
  auto run = [&](const std::string& sql) {
    auto r = s->pool->ExecContext(ctx, sql, {});
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  };
  run("INSERT INTO properties (id, uuid, name, url) VALUES (2, 'u2', 'rival', 'https://rival.example/')");
  run("INSERT INTO scrape_results (id, property_id, url, title, html, status_code, jsonld_json, extracted_entities) "
      "VALUES ('rival-1', 2, 'https://rival.example/p', 'P', '', 200, "
      "'[{\"@context\":\"https://schema.org\",\"@type\":\"Product\",\"name\":\"P\"}]', "
      "'{\"people\":[\"Ada Lovelace\"]}')");
  settings::PropertyCompetitor rival;
  rival.Domain = "rival.example";
  rival.CrawlPropertyID = 2;
  rival.CrawlStatus = "complete";
  ASSERT_TRUE(settings::SetPropertyCompetitors(ctx, s->pool.get(), 1, {rival}));

  Json entities = call("GetCompetitorEntityGapAnalysis", "[1]");
  EXPECT_EQ(num(entities, "your_total_pages"), kPages);
  EXPECT_EQ(num(entities, "your_pages_with_entities"), kShopPages);
  ASSERT_EQ(entities.find("rows")->size(), 1u);
  const Json& person = entities.find("rows")->array()[0];
  EXPECT_EQ(person.find("entity_name")->asString(), "Ada Lovelace");
  EXPECT_EQ(num(person, "your_page_count"), kShopPages);
  EXPECT_EQ(person.find("status")->asString(), "leading");

  Json schemas = call("GetCompetitorSchemaGap", "[1]");
  ASSERT_EQ(schemas.find("rows")->size(), 1u);
  const Json& product = schemas.find("rows")->array()[0];
  EXPECT_EQ(product.find("schema_type")->asString(), "Product");
  EXPECT_EQ(num(product, "your_page_count"), kShopPages);
  EXPECT_EQ(num(product, "max_competitor"), 1);
  EXPECT_DOUBLE_EQ(schemas.find("your_jsonld_coverage_pct")->asDouble(), 100.0 * kShopPages / kPages);
  EXPECT_DOUBLE_EQ(schemas.find("best_jsonld_coverage_pct")->asDouble(), 100.0);
}

// The comparison reads both snapshots in ranges of addresses side by side:
// every address must come once, A's in address order and then B's own.
TEST_F(LargeSite, SnapshotComparisonPairsEveryAddressOnce) {
  auto ctx = base::Context::Background();
  auto run = [&](const std::string& sql, db::Args args = {}) {
    auto r = s->pool->ExecContext(ctx, sql, args);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? r->LastInsertId : 0;
  };
  const int64_t before = num(call("CreateCrawlSnapshot", R"([1, "before"])"), "id");
  ASSERT_GT(before, 0);
  // The second: a page in every thousand retitled, another gone, and two
  // addresses that sort before and after every page.
  const int64_t after = run("INSERT INTO crawl_snapshots (property_id, label) VALUES (1, 'after')");
  run("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code, title, description, redirect_chain, "
      "h1_missing, issue_count) SELECT ?, url, status_code, CASE WHEN CAST(substr(title, 6) AS INTEGER) % 1000 = 1 "
      "THEN title || ' (new)' ELSE title END, description, redirect_chain, h1_missing, issue_count "
      "FROM scrape_result_snapshots WHERE snapshot_id = ? AND CAST(substr(title, 6) AS INTEGER) % 1000 != 2",
      {after, before});
  run("INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code, title) VALUES "
      "(?, 'https://big.example/', 200, 'Home'), (?, 'https://big.example/zzz', 200, 'Last')",
      {after, after});

  Json got = call("CompareCrawlSnapshots", "[1, " + std::to_string(before) + ", " + std::to_string(after) + "]");
  const Json* items = got.find("items");
  ASSERT_TRUE(items && items->isArray());
  const auto& list = items->array();
  ASSERT_EQ(list.size(), static_cast<size_t>(kPages + 2));
  int retitled = 0, gone = 0;
  for (int i = 0; i < kPages; ++i) {
    const Json& it = list[i];
    if (i > 0) EXPECT_LT(list[i - 1].find("url")->asString(), it.find("url")->asString()) << i;
    if (const Json* f = it.find("title_changed"); f && f->asBool()) ++retitled;
    if (it.find("in_a_only")->asBool()) ++gone;
  }
  const int thousands = (kPages + 999) / 1000;
  EXPECT_EQ(retitled, thousands);
  EXPECT_EQ(gone, thousands);
  EXPECT_EQ(list[kPages].find("url")->asString(), "https://big.example/");
  EXPECT_EQ(list[kPages + 1].find("url")->asString(), "https://big.example/zzz");
  EXPECT_TRUE(list[kPages + 1].find("in_b_only")->asBool());
  run("DELETE FROM crawl_snapshots WHERE id IN (?, ?)", {before, after});
}

}  // namespace
