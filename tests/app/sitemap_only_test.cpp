// The sitemap-only sample against the listed and crawled address lists it
// is taken from, on a real database file.
#include <gtest/gtest.h>

#include <unordered_map>

#include "app/bound_service.h"
#include "urls/urls.h"

namespace {

// The sample as the two distinct address lists give it: every listed
// address under its merge key (the first one of a key kept), less the keys
// of the crawled addresses, in the map's order.
std::vector<std::string> sampleFromLists(const db::Queries& q, const base::Context& ctx, int64_t property,
                                         int32_t limit) {
  auto listed = q.ListDistinctSitemapURLsByProperty(ctx, property);
  auto crawled = q.ListDistinctScrapedURLsByProperty(ctx, property);
  EXPECT_TRUE(listed && crawled);
  std::unordered_map<std::string, std::string> byKey;
  for (auto& a : *listed)
    if (std::string k = urls::MergeKey(a); !k.empty()) byKey.try_emplace(std::move(k), std::move(a));
  for (const auto& a : *crawled) byKey.erase(urls::MergeKey(a));
  std::vector<std::string> out;
  for (auto& [k, a] : byKey) {
    if (limit > 0 && out.size() >= static_cast<size_t>(limit)) break;
    out.push_back(a);
  }
  return out;
}

// Crawled addresses that name a listed one in another spelling (scheme,
// www, host case, spaces around it), repeats, empty addresses, another
// property's pages and a crawl that covers every listed address.
TEST(SitemapOnlySample, MatchesTheListedLessTheCrawledKeys) {
  testutil::TempDir dir;
  testutil::BoundService bound(dir);
  ASSERT_TRUE(bound.ok());
  auto ctx = base::Context::Background();
  auto exec = [&](const std::string& sql, db::Args args = {}) {
    auto r = bound.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << r.error().message();
  };
  exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u1', 'A', 'https://a.test/'), "
       "(2, 'u2', 'B', 'https://b.test/'), (3, 'u3', 'C', 'https://c.test/')");
  exec("INSERT INTO sitemaps (id, property_id, url, type, source) VALUES "
       "(1, 1, 'https://a.test/s1.xml', 'urlset', 'robots'), (2, 1, 'https://a.test/s2.xml', 'urlset', 'robots'), "
       "(3, 3, 'https://c.test/s.xml', 'urlset', 'default')");
  int n = 0;
  auto list = [&](int64_t sitemap, const std::string& url) {
    exec("INSERT INTO sitemap_urls (sitemap_id, url) VALUES (?, ?)", {sitemap, url});
    ++n;
  };
  for (int k = 0; k < 60; ++k) list(1 + k % 2, "https://a.test/p" + std::to_string(k));
  for (const char* u : {"https://A.test/Case", "http://www.a.test/www", "https://a.test/p0", "https://a.test/",
                        " https://a.test/spaced "})
    list(2, u);
  list(3, "https://c.test/one");
  auto crawl = [&](int64_t property, const std::string& url) {
    exec("INSERT INTO scrape_results (id, property_id, url) VALUES (?, ?, ?)",
         {"r" + std::to_string(n++), property, url});
  };
  for (int k = 0; k < 60; k += 3) crawl(1, "https://a.test/p" + std::to_string(k));
  for (const char* u : {"https://a.test/case", "https://a.test/www", "http://a.test/p7", "https://www.a.test/p8",
                        "", "https://a.test/spaced", "https://a.test/only-crawled", "HTTPS://A.TEST/p10"})
    crawl(1, u);
  crawl(2, "https://a.test/p11");
  crawl(3, "https://c.test/one");

  for (int64_t property : {1, 2, 3, 4})
    for (int32_t limit : {0, 1, 5, 40, 500}) {
      auto got = bound.svc->GetSitemapOnlyURLsForProperty(property, limit);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, sampleFromLists(*bound.queries, ctx, property, limit)) << property << " " << limit;
    }
  // Some listed addresses are taken by the crawl and some are left.
  auto all = bound.svc->GetSitemapOnlyURLsForProperty(1, 0);
  ASSERT_TRUE(all);
  EXPECT_GT(all->size(), 20u);
  EXPECT_LT(all->size(), 60u);
  EXPECT_TRUE(bound.svc->GetSitemapOnlyURLsForProperty(3, 0)->empty());
}

}  // namespace
