// The SEO issue list over stored pages in a real database file, called by
// name with JSON arguments as the front end calls it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/bound_service.h"
#include "models/result.h"

namespace {

std::string issue(std::string_view category, std::string_view severity, std::string_view field = "f") {
  return R"({"category":")" + std::string(category) + R"(","field":")" + std::string(field) +
         R"(","message":"m","severity":")" + std::string(severity) + R"("})";
}

class IssueListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The JSON-LD re-validation reads the vocabulary from the cache folder,
    // never from the network.
    std::string cache = dir.file("cache");
    std::filesystem::create_directories(cache + "/quorvatel");
    std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                               cache + "/quorvatel/schemaorg-all-https.jsonld");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    bound.emplace(dir);
    ASSERT_TRUE(bound->ok());
    auto& pool = *bound->pool;
    ASSERT_TRUE(pool.ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES "
                                      "(7, 'u7', 'Site', 'https://a.test/'), (8, 'u8', 'Other', 'https://b.test/')"));
    struct Page {
      std::string id;
      int64_t property;
      std::string seo, updated;
    } pages[] = {
        {"p1", 7, "[" + issue("robots", "warning") + "," + issue("meta", "error") + "]", "2026-01-05 10:00:00"},
        {"p2", 7, "[" + issue("robots", "warning") + "]", "2026-01-04 10:00:00"},
        {"p3", 7, "[" + issue("meta", "error") + "," + issue("meta", "") + "," + issue("meta", "info") + "]",
         "2026-01-03 10:00:00"},
        {"p4", 7, "[]", "2026-01-06 10:00:00"},
        {"p5", 8, "[" + issue("robots", "warning") + "]", "2026-01-07 10:00:00"},
    };
    for (const auto& p : pages)
      ASSERT_TRUE(pool.ExecContext(ctx,
                                   "INSERT INTO scrape_results (id, property_id, url, title, seo_verification_errors, "
                                   "html, updated_at) VALUES (?, ?, ?, ?, ?, '<p>body</p>', ?)",
                                   {p.id, p.property, "https://a.test/" + p.id, "Title " + p.id, p.seo, p.updated}));
  }

  models::PaginatedResults list(std::string_view args) {
    auto got = bound->Call("ListResultsWithSEOVerificationErrorsForProperty", args);
    EXPECT_TRUE(got) << args << ": " << got.error().message();
    models::PaginatedResults out;
    if (got) {
      EXPECT_TRUE(base::json::Unmarshal(*got, out)) << *got;
    }
    return out;
  }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::optional<testutil::BoundService> bound;
};

// "id:category/severity ..." of a listed page.
std::string findings(const models::Result& r) {
  std::string s = r.ID + ":";
  for (const auto& i : r.SEOVerificationErrors) s += " " + i.Category + "/" + i.Severity;
  return s;
}

TEST_F(IssueListTest, PagesOfMatchingPagesWithTheirMatchingFindings) {
  struct Case {
    std::string args;
    std::vector<std::string> pages;
    int64_t total;
    int32_t page, limit;
  } cases[] = {
      {R"([7, 1, 25, "robots", "warning"])", {"p1: robots/warning", "p2: robots/warning"}, 2, 1, 25},
      {R"([7, 0, 0, "robots", "warning"])", {"p1: robots/warning", "p2: robots/warning"}, 2, 1, 50},
      {R"([7, 2, 1, "robots", "warning"])", {"p2: robots/warning"}, 2, 2, 1},
      {R"([7, 3, 1, "robots", "warning"])", {}, 2, 3, 1},
      {R"([7, 2147483647, 50, "robots", "warning"])", {}, 2, 2147483647, 50},
      // The error word also keeps findings without a severity.
      {R"([7, 1, 25, "", "error"])", {"p1: meta/error", "p3: meta/error meta/"}, 2, 1, 25},
      {R"([7, -4, 25, "meta", "improvements"])", {"p3: meta/info"}, 1, 1, 25},
      {R"([7, 1, 25, "", "all"])",
       {"p1: robots/warning meta/error", "p2: robots/warning", "p3: meta/error meta/ meta/info"}, 3, 1, 25},
      {R"([8, 1, 25, "robots", "warning"])", {"p5: robots/warning"}, 1, 1, 25},
      {R"([9, 1, 25, "robots", "warning"])", {}, 0, 1, 25},
  };
  for (const auto& c : cases) {
    auto got = list(c.args);
    std::vector<std::string> pages;
    for (const auto& r : got.Results) pages.push_back(findings(r));
    EXPECT_EQ(pages, c.pages) << c.args;
    EXPECT_EQ(got.Total, c.total) << c.args;
    EXPECT_EQ(got.Page, c.page) << c.args;
    EXPECT_EQ(got.Limit, c.limit) << c.args;
  }
  // The listed records carry the page's own fields, without its bodies.
  auto first = list(R"([7, 1, 1, "robots", "warning"])");
  ASSERT_EQ(first.Results.size(), 1u);
  EXPECT_EQ(first.Results[0].URL, "https://a.test/p1");
  EXPECT_EQ(first.Results[0].Title, "Title p1");
  EXPECT_EQ(first.Results[0].HTML, "");
}

TEST_F(IssueListTest, JSONLDFindingsFollowThePropertysMode) {
  // A breadcrumb whose last element has no item: an error in the strict
  // mode only. The stored finding is re-derived on every read.
  ASSERT_TRUE(bound->pool->ExecContext(
      ctx,
      R"(UPDATE scrape_results SET seo_verification_errors = ?, jsonld_json = '[{"@context":"https://schema.org",)"
      R"("@type":"BreadcrumbList","itemListElement":[{"@type":"ListItem","position":1,"name":"Here"}]}]' WHERE id = 'p2')",
      {"[" + issue("jsonld", "error", "itemListElement[0].item") + "]"}));
  auto strict = list(R"([7, 1, 25, "jsonld", "error"])");
  ASSERT_EQ(strict.Results.size(), 1u);
  ASSERT_EQ(strict.Results[0].SEOVerificationErrors.size(), 1u);
  EXPECT_EQ(strict.Results[0].SEOVerificationErrors[0].Field, "itemListElement[0].item");

  ASSERT_TRUE(bound->pool->ExecContext(ctx, R"(INSERT INTO app_settings (key, value_json) VALUES )"
                                            R"(('property_crawl_config:7', '{"jsonld_validation_mode":"google"}'))"));
  auto google = list(R"([7, 1, 25, "jsonld", "error"])");
  ASSERT_EQ(google.Results.size(), 1u);  // listed by what is stored
  EXPECT_TRUE(google.Results[0].SEOVerificationErrors.empty());
}

TEST(IssueListMethod, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  auto got = testutil::CallBound(reg, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 25, "robots", "warning"])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "app not initialised");
}

}  // namespace
