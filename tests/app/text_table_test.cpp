// The text-keyed hash table and the traffic figures read into one, against
// an ordered map fed the same keys and the figures as the caches hold them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/bound_service.h"
#include "app/page_figures.h"
#include "app/text_table.h"

namespace {

// Keys that probe the table's edges: the empty text, prefixes of one another,
// texts that differ in their last byte or only past the first eight, long
// ones and bytes of every value, many enough to make it grow several times.
std::vector<std::string> awkwardKeys() {
  std::vector<std::string> keys = {"", "a", "ab", "abcdefgh", "abcdefghi", "abcdefgH", std::string(1, '\0'),
                                   std::string(2, '\0'), std::string(300, 'x'), std::string(301, 'x')};
  for (int i = 0; i < 256; ++i) keys.push_back(std::string("k") + static_cast<char>(i));
  for (int i = 0; i < 5000; ++i) keys.push_back("https://example.com/p/" + std::to_string(i * 7919 % 5003));
  return keys;
}

TEST(TextTable, HoldsWhatAnOrderedMapHolds) {
  app::TextArena arena;
  app::TextTable<int64_t> table(0, &arena);
  std::map<std::string, int64_t> want;
  int64_t n = 0;
  for (const std::string& key : awkwardKeys()) {
    // A key made for this call only: the table keeps its own copy.
    std::string passing = key;
    auto [value, made] = table.tryEmplace(passing);
    EXPECT_EQ(made, !want.contains(key)) << key;
    *value += ++n;
    want[key] += n;
    passing.assign(passing.size(), '?');
  }
  EXPECT_EQ(table.size(), want.size());
  for (const auto& [key, value] : want) {
    const int64_t* got = table.find(key);
    ASSERT_NE(got, nullptr) << key;
    EXPECT_EQ(*got, value) << key;
  }
  for (std::string missing : {"abcdefg", "abcdefghij", "k", "https://example.com/p/5003", "?"})
    EXPECT_FALSE(table.contains(missing)) << missing;
  EXPECT_EQ(app::TextTable<int>().find(""), nullptr);
}

class TrafficFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bound.ok());
    for (int64_t id : {1, 2, 3})
      ASSERT_TRUE(bound.pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (?, ?, 'n', ?)",
                                          {id, "u" + std::to_string(id), "https://example.com/"}));
  }
  void cache(int64_t property, const std::string& url, const std::string& source, db::Arg first, db::Arg second) {
    const bool ga = source == "ga4";
    auto r = bound.pool->ExecContext(
        ctx,
        std::string("INSERT INTO analytics_page_cache (property_id, url, source, ") +
            (ga ? "sessions, page_views" : "clicks, impressions") + ") VALUES (?, ?, ?, ?, ?)",
        {property, url, source, first, second});
    ASSERT_TRUE(r) << r.error().message();
  }
  testutil::TempDir dir;
  testutil::BoundService bound{dir};
  base::Context ctx = base::Context::Background();
};

// The variants of one address meet under its merge key with the largest
// value of each figure; NULL and values below 0 add nothing; blank
// addresses, other sources and other properties are left out.
TEST_F(TrafficFigures, LargestFigureOfEachSourcePerMergeKey) {
  cache(1, "https://example.com/a", "gsc", 5, 100);
  cache(1, "http://www.example.com/a/", "gsc", 9, db::Arg());
  cache(1, "https://EXAMPLE.com:443/a", "gsc", -4, 40);
  cache(1, "https://example.com/a", "ga4", 3, 7);
  cache(1, "https://example.com/b", "ga4", db::Arg(), -2);
  cache(1, "", "gsc", 50, 50);
  cache(1, "https://example.com/c", "bing", 8, 8);
  cache(2, "https://example.com/a", "gsc", 70, 70);

  app::TrafficFigureTable figures(ctx, *bound.pool, 1);
  EXPECT_EQ(figures.size(), 2u);
  struct Want {
    std::string key;
    app::PageTrafficFigures f;
  };
  for (const Want& w : std::vector<Want>{
           {"https://example.com/a", {.GscClicks = 9, .GscImpressions = 100, .GaSessions = 3, .GaPageViews = 7}},
           {"https://example.com/b", {}}}) {
    const app::PageTrafficFigures* got = figures.find(w.key);
    ASSERT_NE(got, nullptr) << w.key;
    EXPECT_EQ(got->GscClicks, w.f.GscClicks) << w.key;
    EXPECT_EQ(got->GscImpressions, w.f.GscImpressions) << w.key;
    EXPECT_EQ(got->GaSessions, w.f.GaSessions) << w.key;
    EXPECT_EQ(got->GaPageViews, w.f.GaPageViews) << w.key;
  }
  EXPECT_EQ(figures.find("https://example.com/c"), nullptr);
  EXPECT_EQ(figures.find(""), nullptr);
  EXPECT_TRUE(app::TrafficFigureTable(ctx, *bound.pool, 3).empty());
}

}  // namespace
