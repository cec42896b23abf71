// The sitemap tables on a real file.
#include <gtest/gtest.h>

#include "common/store_fixture.h"

namespace {

// Exercises the sitemap queries from storing a sitemap and its entries to finding which sitemaps
// list a page. UpsertSitemap returns the id that ReplaceSitemapURLs needs, so a sitemap must be
// stored before its entries. Reads and deletes go by property and sitemap address instead. The
// sitemap helper builds a filled row to store, and entries reads the stored addresses back in the
// order the query gives them.
class SitemapQueriesTest : public testutil::StoreTest {
 protected:
  // The fetch time is fixed and in whole seconds, so a row read back can be compared for equality
  // with the one written. ID is left out because the database assigns it.
  db::SitemapRow sitemap(int64_t pid, const std::string& url, int64_t count = 0) {
    return {.PropertyID = pid,
            .URL = url,
            .Type = "urlset",
            .Source = "robots",
            .StatusCode = 200,
            .LastFetchedAt = *base::ParseRFC3339("2024-05-06T07:08:09Z"),
            .URLCount = count,
            .RawXML = "<urlset/>",
            .Error = ""};
  }
  std::vector<std::string> entries(int64_t pid, const std::string& sitemapURL) {
    auto list = q_.ListSitemapURLsBySitemapURL(ctx_, pid, sitemapURL);
    EXPECT_TRUE(list) << list.error().message();
    std::vector<std::string> out;
    for (const auto& u : *list) out.push_back(u.URL);
    return out;
  }
};

TEST_F(SitemapQueriesTest, UpsertKeepsItsIdAndListsReadBack) {
  auto a = property();
  auto first = q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/sitemap.xml", 1));
  ASSERT_TRUE(first) << first.error().message();
  // Same property and address, so this meets the stored row. The count, type and error differ to
  // show that they are overwritten.
  auto again = sitemap(a, "https://example.com/sitemap.xml", 5);
  again.Type = "index";
  again.Error = "later";
  auto second = q_.UpsertSitemap(ctx_, again);
  ASSERT_TRUE(second);
  // The id must survive the upsert because entries refer to it. Deleting and inserting the row
  // again would cascade to them.
  EXPECT_EQ(*first, *second);
  ASSERT_TRUE(q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/a.xml")));

  auto list = q_.ListSitemapsByProperty(ctx_, a);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  // The list is ordered by address: a.xml comes first although it was stored last.
  EXPECT_EQ((*list)[0].URL, "https://example.com/a.xml");
  // The helper leaves ID unset, so it is filled in before the whole row is compared.
  again.ID = *first;
  EXPECT_EQ((*list)[1], again);

  auto orphan = q_.UpsertSitemap(ctx_, sitemap(999, "https://x/s.xml"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "FOREIGN KEY constraint failed");
}

// Only the keys, the address and the kind are required of a row; every
// other column may be NULL and reads as empty.
TEST_F(SitemapQueriesTest, NullColumnsReadAsEmpty) {
  auto a = property();
  ASSERT_TRUE(q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/b.xml", 3)));
  // Raw SQL is used because the row built by the helper has a value for each of these columns.
  exec("INSERT INTO sitemaps (property_id, url, type, source, status_code, last_fetched_at, url_count, raw_xml, error) "
       "VALUES (?, 'https://example.com/a.xml', 'urlset', 'default', NULL, NULL, NULL, NULL, NULL)",
       {a});
  auto list = q_.ListSitemapsByProperty(ctx_, a);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  // a.xml sorts before b.xml, so the row with the NULLs comes first.
  const db::SitemapRow& bare = (*list)[0];
  EXPECT_EQ(bare.URL, "https://example.com/a.xml");
  EXPECT_EQ(bare.StatusCode, 0);
  // A NULL time reads as the default SysTime, so a caller can test for that value to spot a
  // sitemap with no recorded fetch.
  EXPECT_EQ(bare.LastFetchedAt, base::SysTime{});
  EXPECT_EQ(bare.URLCount, 0);
  EXPECT_EQ(bare.RawXML, "");
  EXPECT_EQ(bare.Error, "");
  // The filled row after the bare one still reads its own values.
  EXPECT_EQ((*list)[1].URLCount, 3);
}

TEST_F(SitemapQueriesTest, ReplaceWithRepeatsLosesNothing) {
  auto a = property();
  int64_t id = *q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/s.xml"));
  // This entry must be gone after the next call, which replaces the whole set and does not add to
  // it.
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, id, {{.URL = "https://example.com/old"}}));
  // The input is out of order, holds /b twice and gives a SitemapID that is not this sitemap's.
  std::vector<db::SitemapURL> urls{
      {.SitemapID = 77, .URL = "https://example.com/b", .LastMod = "2024-01-01", .Priority = 0.5, .ChangeFreq = "daily"},
      {.URL = "https://example.com/a"},
      {.URL = "https://example.com/b", .LastMod = "2030-01-01"},
      {.URL = "https://example.com/c"},
  };
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, id, urls));
  // Four entries go in and three come out, sorted by address. The repeat of /b is dropped without
  // failing the call.
  EXPECT_EQ(entries(a, "https://example.com/s.xml"),
            (std::vector<std::string>{"https://example.com/a", "https://example.com/b", "https://example.com/c"}));
  auto list = *q_.ListSitemapURLsBySitemapURL(ctx_, a, "https://example.com/s.xml");
  EXPECT_EQ(list[0], (db::SitemapURL{.SitemapID = id, .URL = "https://example.com/a"}));
  // The first /b wins, so LastMod is 2024-01-01 and not 2030-01-01. SitemapID is the id passed to
  // the call, not the 77 in the entry.
  EXPECT_EQ(list[1], (db::SitemapURL{.SitemapID = id,
                                     .URL = "https://example.com/b",
                                     .LastMod = "2024-01-01",
                                     .Priority = 0.5,
                                     .ChangeFreq = "daily"}));

  // Inside a caller's transaction the replacement joins it.
  ASSERT_TRUE(db::InTx(*pool_, ctx_, [&](db::Tx& tx) -> base::Status {
    // SQLite does not allow a BEGIN inside an open transaction, so a replacement that started its
    // own here would fail.
    return q_.WithTx(tx).ReplaceSitemapURLs(ctx_, id, {{.URL = "https://example.com/t"}});
  }));
  EXPECT_EQ(entries(a, "https://example.com/s.xml"), std::vector<std::string>{"https://example.com/t"});

  // An unknown sitemap fails on its first entry with the database error.
  auto bad = q_.ReplaceSitemapURLs(ctx_, 999, {{.URL = "https://example.com/x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "FOREIGN KEY constraint failed");

  // With no entries to insert, the foreign key never comes into play: id 0 succeeds, and the entry
  // of the real sitemap stays.
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, 0, {}));
  EXPECT_EQ(entries(a, "https://example.com/s.xml").size(), 1u);
  // An empty list for a stored sitemap clears its entries and is not taken as nothing to do.
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, id, {}));
  EXPECT_TRUE(entries(a, "https://example.com/s.xml").empty());
}

TEST_F(SitemapQueriesTest, DeleteTrimsTheAddressAndIgnoresUnknownOnes) {
  auto a = property();
  int64_t id = *q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/s.xml"));
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, id, {{.URL = "https://example.com/a"}}));
  // This delete and the next two match nothing, for an unknown address, property 0 and a blank
  // address. All three succeed and leave the sitemap in place.
  ASSERT_TRUE(q_.DeleteSitemapByPropertyURL(ctx_, a, "https://example.com/never.xml"));
  ASSERT_TRUE(q_.DeleteSitemapByPropertyURL(ctx_, 0, "https://example.com/s.xml"));
  ASSERT_TRUE(q_.DeleteSitemapByPropertyURL(ctx_, a, "   "));
  EXPECT_EQ(q_.ListSitemapsByProperty(ctx_, a)->size(), 1u);
  // The spaces in front and the newline at the end are trimmed before the address is compared.
  ASSERT_TRUE(q_.DeleteSitemapByPropertyURL(ctx_, a, "  https://example.com/s.xml\n"));
  EXPECT_TRUE(q_.ListSitemapsByProperty(ctx_, a)->empty());
  int64_t left = -1;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM sitemap_urls").Scan(left));
  // The sitemap's entry went with it, through the cascade from sitemaps to sitemap_urls.
  EXPECT_EQ(left, 0);
}

// A page is looked up by a normalised form of its address, so different spellings of one page find
// the same sitemaps.
TEST_F(SitemapQueriesTest, SourcesOfAPageMatchByMergeKey) {
  auto a = property("a"), b = property("b");
  int64_t s1 = *q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/z.xml"));
  int64_t s2 = *q_.UpsertSitemap(ctx_, sitemap(a, "https://example.com/a.xml"));
  int64_t s3 = *q_.UpsertSitemap(ctx_, sitemap(b, "https://example.com/b.xml"));
  // Both entries stand for the same page, as host case, the default port 443 and the trailing
  // slash do not count. z.xml must still be named once.
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, s1, {{.URL = "https://example.com/page"}, {.URL = "https://EXAMPLE.com:443/page/"}}));
  // The empty address is stored too, so the blank lookup below shows that it does not match such
  // an entry.
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, s2, {{.URL = "https://example.com/page"}, {.URL = ""}}));
  // Property b lists the same page, but its b.xml must not turn up in the results for a.
  ASSERT_TRUE(q_.ReplaceSitemapURLs(ctx_, s3, {{.URL = "https://example.com/page"}}));

  auto sources = q_.ListSitemapSourcesForURL(ctx_, a, "http://www.example.com/page");
  ASSERT_TRUE(sources) << sources.error().message();
  // Sorted by address, so a.xml comes before z.xml although z.xml was stored first.
  EXPECT_EQ(*sources, (std::vector<std::string>{"https://example.com/a.xml", "https://example.com/z.xml"}));
  EXPECT_TRUE(q_.ListSitemapSourcesForURL(ctx_, a, "https://example.com/other")->empty());
  EXPECT_TRUE(q_.ListSitemapSourcesForURL(ctx_, 0, "https://example.com/page")->empty());
  EXPECT_TRUE(q_.ListSitemapSourcesForURL(ctx_, a, "  ")->empty());

  // Distinct here means the exact text: the two spellings stay apart, the one found in both
  // sitemaps appears once, and the empty entry is left out.
  auto distinct = q_.ListDistinctSitemapURLsByProperty(ctx_, a);
  ASSERT_TRUE(distinct);
  // Sorted here so that the check does not depend on the query's order. In byte order the capital
  // E comes before the small e.
  std::sort(distinct->begin(), distinct->end());
  EXPECT_EQ(*distinct, (std::vector<std::string>{"https://EXAMPLE.com:443/page/", "https://example.com/page"}));
}

}  // namespace
