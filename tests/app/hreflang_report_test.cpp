/*
 * Calls the bound GetHreflangReport method on a temporary database and compares its whole JSON
 * text, so the order of keys and addresses is checked too. A second case binds a service built
 * without a database and expects an error instead of a report.
 */
#include <gtest/gtest.h>

#include "app/bound_service.h"

namespace {

using testutil::CallBound;

TEST(HreflangReportMethod, ReportOfTheStoredPagesAsJSON) {
  testutil::TempDir dir;
  testutil::BoundService bound(dir);
  ASSERT_TRUE(bound.ok());
  auto ctx = base::Context::Background();
  auto& pool = bound.pool;

  ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (7, 'u', 'n', 'https://a/')"));
  ASSERT_TRUE(pool->ExecContext(
      ctx,
      "INSERT INTO scrape_results (id, property_id, url, status_code, html) VALUES "
      "('1', 7, 'https://a/en', 200, '<link rel=alternate hreflang=de href=/de>'), "
      "('2', 7, 'https://a/de', 404, NULL)"));

  auto got = bound.Call("GetHreflangReport", "[7]");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got,
            R"({"clusters":[{"urls":["https://a/de","https://a/en"],"langs":["de"]}],)"
            R"("issues":[{"type":"uncrawlable_target","source_url":"https://a/en","target_url":"https://a/de",)"
            R"("lang":"de","message":"Hreflang target is not crawlable (HTTP 404): https://a/de","severity":"error"}]})");

  // No property 8 exists: this is a success whose empty lists are written as null, not [].
  auto none = bound.Call("GetHreflangReport", "[8]");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, R"({"clusters":null,"issues":null})");
}

TEST(HreflangReportMethod, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  auto got = CallBound(reg, "GetHreflangReport", "[1]");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "database not available");
}

}  // namespace
