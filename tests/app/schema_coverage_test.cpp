#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/bound_service.h"

namespace {

using testutil::CallBound;

TEST(SchemaCoverageMethod, ReportOfTheStoredPagesInThePropertysMode) {
  testutil::TempDir dir;
  // The vocabulary comes from the cache folder, never from the network.
  std::string cache = dir.file("cache");
  std::filesystem::create_directories(cache + "/quorvatel");
  std::filesystem::copy_file(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorg-all-https.jsonld",
                             cache + "/quorvatel/schemaorg-all-https.jsonld");
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  testutil::BoundService bound(dir);
  ASSERT_TRUE(bound.ok());
  auto ctx = base::Context::Background();
  auto& pool = bound.pool;
  auto& svc = bound.svc;

  ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (7, 'u', 'n', 'https://a/')"));
  ASSERT_TRUE(pool->ExecContext(
      ctx,
      R"(INSERT INTO scrape_results (id, property_id, url, title, jsonld_json) VALUES
      ('1', 7, 'https://a/x', 'X', '[{"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[{"@type":"ListItem","position":1,"name":"Here"}]}]'),
      ('2', 7, 'https://a/y', NULL, NULL))"));

  EXPECT_EQ(svc->jsonldValidationMode(7), "strict");
  auto got = bound.Call("GetSchemaCoverageForProperty", "[7, 0]");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got,
            R"({"total_with_jsonld":1,"total_pages":2,"rows":[{"schema_type":"BreadcrumbList","page_count":1,)"
            R"("error_count":1,"rich_results":["Breadcrumb rich result"],"sample_url":"https://a/x"}],)"
            R"("pages":[{"url":"https://a/x","title":"X","result_id":"1","types":["BreadcrumbList"],"errors":[)"
            R"({"type":"BreadcrumbList","field":"itemListElement[0].item","message":"Item 0: BreadcrumbList item 0 )"
            R"(missing 'item' property"}],"rich_results":["Breadcrumb rich result"],"has_jsonld":true}]})");

  // In the google mode the last breadcrumb may stand without its item.
  ASSERT_TRUE(pool->ExecContext(
      ctx, R"(INSERT INTO app_settings (key, value_json) VALUES ('property_crawl_config:7', '{"jsonld_validation_mode":" GOOGLE "}'))"));
  EXPECT_EQ(svc->jsonldValidationMode(7), "google");
  EXPECT_EQ(svc->jsonldValidationMode(0), "strict");
  got = bound.Call("GetSchemaCoverageForProperty", "[7, 5]");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_NE(got->find(R"("error_count":0)"), std::string::npos) << *got;

  auto none = bound.Call("GetSchemaCoverageForProperty", "[8, 0]");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, R"({"total_with_jsonld":0,"total_pages":0,"rows":null})");
}

TEST(SchemaCoverageMethod, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  auto got = CallBound(reg, "GetSchemaCoverageForProperty", "[1, 0]");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "app not initialised");
  EXPECT_EQ(svc->jsonldValidationMode(1), "strict");
}

}  // namespace
