#include <gtest/gtest.h>

#include "app/service.h"
#include "bind/registry.h"
#include "common/testutil.h"
#include "db/open.h"

namespace {

binding::Outcome call(const binding::Registry& r, std::string_view name, std::string_view argsJSON) {
  return r.Call(binding::MethodID(name), base::json::Parse(argsJSON).value());
}

TEST(HreflangReportMethod, ReportOfTheStoredPagesAsJSON) {
  testutil::TempDir dir;
  auto pool = db::Open(dir.file("conf/quorvanel/quorvanel.db"));
  ASSERT_TRUE(pool) << pool.error().message();
  auto ctx = base::Context::Background();
  auto queries = db::Prepare(ctx, **pool);
  ASSERT_TRUE(queries) << queries.error().message();
  auto svc = app::NewAppService(nullptr, nullptr, &*queries, *pool);
  binding::Registry reg;
  svc->Bind(reg);

  ASSERT_TRUE((*pool)->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (7, 'u', 'n', 'https://a/')"));
  ASSERT_TRUE((*pool)->ExecContext(
      ctx,
      "INSERT INTO scrape_results (id, property_id, url, status_code, html) VALUES "
      "('1', 7, 'https://a/en', 200, '<link rel=alternate hreflang=de href=/de>'), "
      "('2', 7, 'https://a/de', 404, NULL)"));

  auto got = call(reg, "GetHreflangReport", "[7]");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got,
            R"({"clusters":[{"urls":["https://a/de","https://a/en"],"langs":["de"]}],)"
            R"("issues":[{"type":"uncrawlable_target","source_url":"https://a/en","target_url":"https://a/de",)"
            R"("lang":"de","message":"Hreflang target is not crawlable (HTTP 404): https://a/de","severity":"error"}]})");

  auto none = call(reg, "GetHreflangReport", "[8]");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, R"({"clusters":null,"issues":null})");

  svc.reset();
  (void)queries->Close();
  (void)(*pool)->Close();
}

TEST(HreflangReportMethod, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  auto got = call(reg, "GetHreflangReport", "[1]");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "database not available");
}

}  // namespace
