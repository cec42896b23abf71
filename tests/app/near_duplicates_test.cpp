// Near-duplicate groups and URL templates of a site crawled from loopback,
// through the bound methods as the front end calls them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

#include "app/bound_service.h"
#include "base/json.h"
#include "common/testutil.h"
#include "models/duplicates.h"
#include "models/templates.h"
#include "net/loopback.h"
#include "settings/secret_store.h"

namespace {

const std::string kManual = "/usr/share/doc/postgresql-doc-15/html/";

// A page of the manual with its links taken out, so that the crawl stays on
// the pages served.
std::string manualPage(const std::string& name) {
  std::string html = testutil::ReadFile(kManual + name);
  for (size_t at = 0; (at = html.find(" href=", at)) != std::string::npos; at += 6) html.replace(at, 6, " data-x=");
  return html;
}

// The page with its first paragraph after the synopsis taken out and a
// sentence of its own put in: what a site's second, slightly edited copy of
// an article looks like.
std::string editedCopy(std::string html) {
  auto start = html.find("<p>", html.find("Description"));
  auto end = html.find("</p>", start);
  EXPECT_NE(start, std::string::npos);
  html.replace(start, end + 4 - start, "<p>This copy was edited for the regional site and says less.</p>");
  return html;
}

class CrawledSite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kManual + "sql-insert.html")) GTEST_SKIP() << "postgresql-doc-15 is not installed";
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    ASSERT_TRUE(bound.ok());
  }
  void TearDown() override { settings::SetSecretStore(nullptr); }

  // Serves pages (path -> HTML) with an index at "/" linking them all, crawls
  // the site into property 1 and waits for the crawl and its follow-up work.
  void crawl(const std::vector<std::pair<std::string, std::string>>& pages) {
    std::string index = "<html><head><title>Index</title></head><body><h1>All pages</h1>";
    for (const auto& [path, html] : pages) {
      index += "<a href=\"" + path + "\">" + path + "</a> ";
      site.server().Get(path, [body = html](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/html");
      });
    }
    index += "</body></html>";
    site.server().Get("/", [index](const httplib::Request&, httplib::Response& res) {
      res.set_content(index, "text/html");
    });
    site.Start();
    base = site.url("");
    auto ctx = base::Context::Background();
    ASSERT_TRUE(bound.pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'Site', ?)",
                                        {base + "/"}));
    ASSERT_TRUE(bound.svc->StartCrawl(1, base + "/"));
    bound.svc->waitForBackgroundWork();
  }

  template <class T>
  T call(std::string_view method, const std::string& args) {
    auto got = bound.Call(method, args);
    EXPECT_TRUE(got) << got.error().message();
    T out{};
    if (got) EXPECT_TRUE(base::json::Unmarshal(*got, out)) << *got;
    return out;
  }

  testutil::TempDir dir;
  testutil::BoundService bound{dir};
  testnet::LoopbackServer site;
  std::string base;
};

TEST_F(CrawledSite, NearCopiesAndExactCopiesGroupedDistinctPagesApart) {
  std::string insert = manualPage("sql-insert.html");
  std::string select = manualPage("sql-select.html");
  crawl({
      {"/docs/sql-insert", insert},
      {"/docs/sql-insert-copy", insert},
      {"/docs/sql-insert-edited", editedCopy(insert)},
      {"/docs/sql-select", select},
      {"/docs/sql-select-mirror", select},
      {"/docs/sql-update", manualPage("sql-update.html")},
      {"/docs/tutorial-start", manualPage("tutorial-start.html")},
      {"/docs/datatype-numeric", manualPage("datatype-numeric.html")},
  });

  for (const char* mode : {"[1, \"jaccard\"]", "[1, \" JACCARD \"]", "[1, \"\"]", "[1, \"other\"]"}) {
    auto groups = call<std::vector<models::NearDuplicateGroup>>("GetNearDuplicateGroups", mode);
    for (auto& g : groups) std::sort(g.URLs.begin(), g.URLs.end());
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.URLs < b.URLs; });
    ASSERT_EQ(groups.size(), 2u) << mode << " " << base::json::Marshal(groups);
    EXPECT_EQ(groups[0].URLs, (std::vector<std::string>{base + "/docs/sql-insert", base + "/docs/sql-insert-copy",
                                                        base + "/docs/sql-insert-edited"}));
    // Two identical pages (1) and two pairs with the edited copy, below 1
    // but above the joining threshold.
    EXPECT_GT(groups[0].SimilarityScore, 0.55 * 2 / 3 + 1.0 / 3);
    EXPECT_LT(groups[0].SimilarityScore, 1);
    EXPECT_EQ(groups[1].URLs,
              (std::vector<std::string>{base + "/docs/sql-select", base + "/docs/sql-select-mirror"}));
    EXPECT_DOUBLE_EQ(groups[1].SimilarityScore, 1);
  }

  // A property without pages: JSON null.
  auto none = bound.Call("GetNearDuplicateGroups", "[2, \"jaccard\"]");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "null");
}

TEST_F(CrawledSite, TemplatesOfTheCrawledAddressesAndPageLookup) {
  std::vector<std::pair<std::string, std::string>> pages;
  auto html = [](const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; };
  for (int i = 1; i <= 7; i++) pages.push_back({"/products/" + std::to_string(i), html("product")});
  for (const char* slug : {"hello", "world", "again"}) pages.push_back({std::string("/blog/") + slug, html("post")});
  pages.push_back({"/about", html("about")});
  crawl(pages);
  auto ctx = base::Context::Background();
  // Two findings on one product, one on a post, and a list that is not one;
  // nothing on the others.
  ASSERT_TRUE(bound.pool->ExecContext(
      ctx, "UPDATE scrape_results SET seo_verification_errors = NULL, security_verification_errors = '[]'"));
  ASSERT_TRUE(bound.pool->ExecContext(
      ctx, "UPDATE scrape_results SET seo_verification_errors = ?, security_verification_errors = ? WHERE url = ?",
      {R"([{"category":"meta","field":"title","message":"m","severity":"warning"}])",
       R"([{"category":"headers","field":"csp","message":"m","severity":"error"}])", base + "/products/3"}));
  ASSERT_TRUE(bound.pool->ExecContext(ctx, "UPDATE scrape_results SET seo_verification_errors = ? WHERE url = ?",
                                      {R"([{"category":"h1","field":"h1","message":"m","severity":"info"}])",
                                       base + "/blog/world"}));
  ASSERT_TRUE(bound.pool->ExecContext(ctx, "UPDATE scrape_results SET seo_verification_errors = '{oops' WHERE url = ?",
                                      {base + "/about"}));

  auto got = bound.Call("GetUrlTemplatesForProperty", "[1]");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, base::json::Marshal(std::vector<models::UrlTemplate>{
                      {"/products/:id", 7, 2,
                       {base + "/products/1", base + "/products/2", base + "/products/3", base + "/products/4",
                        base + "/products/5"}},
                      {"/blog/:slug", 3, 1, {base + "/blog/again", base + "/blog/hello", base + "/blog/world"}},
                      {"/about", 1, 0, {base + "/about"}},
                  }));
  auto none = bound.Call("GetUrlTemplatesForProperty", "[2]");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "null");

  // Every example opens in the page viewer by its address, with or without a
  // trailing slash.
  auto id = call<std::string>("GetScrapeResultIDByPropertyAndURL", "[1, \"" + base + "/blog/hello/\"]");
  EXPECT_EQ(id, call<std::string>("GetScrapeResultIDByPropertyAndURL", "[1, \"" + base + "/blog/hello\"]"));
  EXPECT_FALSE(id.empty());
  auto missing = bound.Call("GetScrapeResultIDByPropertyAndURL", "[1, \"" + base + "/nowhere\"]");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "sql: no rows in result set");
}

TEST(UrlTemplatesMethod, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  for (const char* method : {"GetUrlTemplatesForProperty"}) {
    auto got = testutil::CallBound(reg, method, "[1]");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "app not initialised");
  }
  auto groups = testutil::CallBound(reg, "GetNearDuplicateGroups", "[1, \"jaccard\"]");
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, "null");
}

}  // namespace
