#include "seo/hreflang_store.h"

#include <gtest/gtest.h>

#include "common/testutil.h"
#include "db/open.h"
#include "seo/hreflang.h"
#include "seo/print.h"

namespace {

using models::HreflangCluster;
using models::HreflangIssue;

class StoredHreflang : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = db::Open(dir_.file("quorvanel/quorvanel.db"));
    ASSERT_TRUE(p) << p.error().message();
    pool_ = *p;
    for (const char* name : {"site", "other"})
      ASSERT_TRUE(pool_->ExecContext(ctx_, "INSERT INTO properties (uuid, name, url) VALUES (?, ?, ?)",
                                     {name, name, "https://example.com/"}));
  }
  void TearDown() override {
    if (pool_) pool_->Close();
  }

  void store(int64_t property, std::string url, std::optional<int64_t> status, std::optional<std::string> links,
             std::optional<std::string> html) {
    auto r = pool_->ExecContext(
        ctx_,
        "INSERT INTO scrape_results (id, property_id, url, status_code, hreflang_links, html) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {url + std::to_string(property), property, url, status, links, html});
    ASSERT_TRUE(r) << r.error().message();
  }

  testutil::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(StoredHreflang, ReadsStoredLinksAndFallsBackToTheMarkup) {
  const std::string en = "https://example.com/en";
  const std::string fr = "https://example.com/fr";
  store(1, en, 200, R"([{"lang":"en","href":"https://example.com/en/"},{"lang":"fr","href":"https://example.com/fr"}])",
        std::nullopt);
  // Broken stored JSON: the links come from the page's markup.
  store(1, fr, 200, "[{broken", testutil::ReadFile(QV_FIXTURES_DIR "/seo/alternates-fr.html"));
  // No status stored, and linked from nowhere: its own link makes a cluster and a finding.
  store(1, "https://example.com/de", std::nullopt, "null", "<link rel=alternate hreflang=de href=/de>");
  // Another property's page must not count.
  store(2, "https://example.com/it", 404, R"([{"lang":"it","href":"https://example.com/en"}])", std::nullopt);

  auto report = seo::ComputeHreflangReport(ctx_, pool_.get(), 1);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->Issues, (std::vector<HreflangIssue>{
                                {"uncrawlable_target", "https://example.com/de", "https://example.com/de", "de",
                                 "Hreflang target has no HTTP status: https://example.com/de", "warning"},
                            }));
  std::vector<HreflangCluster> clusters = report->Clusters;
  std::sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a.URLs < b.URLs; });
  EXPECT_EQ(clusters, (std::vector<HreflangCluster>{
                          {{"https://example.com/de"}, {"de"}},
                          {{en, fr}, {"en", "fr"}},
                      }));

  auto empty = seo::ComputeHreflangReport(ctx_, pool_.get(), 99);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, models::HreflangReport{});
}

// A large property is read in ranges of addresses side by side; the report
// must not depend on where the ranges fall: pairs across ranges, a target
// that conflicts across ranges, links to pages that failed or were never
// crawled, a markup fallback, and pages stored out of address order.
TEST_F(StoredHreflang, RangesGiveTheSameReport) {
  auto page = [](int n) { return "https://example.com/p" + std::to_string(n); };
  std::vector<seo::HreflangPageData> stored;  // as read, in the order stored
  for (int i = 0; i < 40; ++i) {
    const int n = (i * 17) % 40;  // stored out of address order
    std::string links = "[";
    links += R"({"lang":"en","href":")" + page(n) + R"("},)";
    links += R"({"lang":"de","href":")" + page(n ^ 1) + R"("})";
    if (n % 5 == 0) links += R"(,{"lang":"fr","href":")" + page(n + 100) + R"("})";  // never crawled
    if (n % 7 == 0) links += R"(,{"lang":"it","href":")" + page(1) + R"("})";        // conflicts on p1
    links += "]";
    const std::optional<int64_t> status = n % 9 == 0 ? std::optional<int64_t>(404) : std::optional<int64_t>(200);
    const std::optional<std::string> markup =
        n == 21 ? std::optional<std::string>("<link rel=alternate hreflang=es href=/p3>") : std::nullopt;
    const std::optional<std::string> list = n == 21 ? std::nullopt : std::optional<std::string>(links);
    store(1, page(n), status, list, markup);
    stored.push_back(seo::hreflangPageFromRow(page(n), status, list, markup));
  }
  const models::HreflangReport want = seo::BuildHreflangReport(stored);
  ASSERT_FALSE(want.Issues.empty());
  ASSERT_GT(want.Clusters.size(), 1u);
  auto whole = seo::ComputeHreflangReport(ctx_, pool_.get(), 1);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(*whole, want);
  for (int64_t perRange : {1, 7, 20}) {
    auto parts = seo::ComputeHreflangReport(ctx_, pool_.get(), 1, perRange);
    ASSERT_TRUE(parts) << parts.error().message();
    EXPECT_EQ(*parts, want) << perRange;
  }
}

TEST_F(StoredHreflang, Errors) {
  auto none = seo::ComputeHreflangReport(ctx_, nullptr, 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "database not available");

  store(1, "https://example.com/en", 200, std::nullopt, std::nullopt);
  auto [cancelled, cancel] = ctx_.WithCancel();
  cancel();
  auto r = seo::ComputeHreflangReport(cancelled, pool_.get(), 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(base::ErrorKind::Canceled)) << r.error().message();
}

}  // namespace
