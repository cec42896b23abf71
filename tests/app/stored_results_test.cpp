// Stored pages read back through the bound methods: the listings with their
// traffic figures and sort keys, the full-text search, the page lookups and
// the impact ranking, over a real database file; and the lists over pages
// stored by a real crawl of a loopback site.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "app/bound_service.h"
#include "app/page_figures.h"
#include "models/result.h"
#include "net/loopback.h"

namespace {

// Properties 7 and 8 exist in every test. Most rows go to 7; those under 8 are decoys that show up
// in a list or a total as soon as a query stops filtering by property.
class StoredResultsTest : public ::testing::Test {
 protected:
  // The vocabulary cache is set up before the service is built, which is why the service sits in
  // an optional instead of being a plain member. A fatal failure here makes GoogleTest skip the
  // test body, so tests may use the service without checking it again.
  void SetUp() override {
    testutil::UseVocabularyCache(dir);
    bound.emplace(dir);
    ASSERT_TRUE(bound->ok());
    ASSERT_TRUE(exec("INSERT INTO properties (id, uuid, name, url) VALUES (7, 'u7', 'Site', 'https://a.test/'), "
                     "(8, 'u8', 'Other', 'https://b.test/')"));
  }

  ::testing::AssertionResult exec(std::string_view sql, db::Args args = {}) {
    // Returned as an AssertionResult so that the caller's ASSERT_TRUE stops the test at its own
    // line and still prints the database's message.
    if (auto st = bound->pool->ExecContext(ctx, sql, args); !st)
      return ::testing::AssertionFailure() << st.error().message();
    return ::testing::AssertionSuccess();
  }

  // A page of property 7 at https://a.test + path.
  void store(const std::string& id, const std::string& path, const std::string& title, const std::string& text,
             const std::string& updated, int64_t property = 7) {
    // Status 200, 12 words and the short HTML body are the same for every page, and later checks
    // compare against them. The column for verification errors is not set, so a test that needs
    // findings has to update the row itself. A failed assertion returns from this helper only, not
    // from the calling test.
    ASSERT_TRUE(exec("INSERT INTO scrape_results (id, property_id, url, title, text, html, status_code, word_count, "
                     "updated_at) VALUES (?, ?, ?, ?, ?, '<p>body</p>', 200, 12, ?)",
                     {id, property, (property == 7 ? "https://a.test" : "https://b.test") + path, title, text,
                      updated}));
  }

  // The meaning of the two numbers depends on the source: clicks and impressions for "gsc",
  // sessions and page views for anything else. The path is joined on unchanged, so a test decides
  // whether the cached address ends in a slash. Rows go to property 7 only.
  void traffic(const std::string& path, std::string_view source, int64_t a, int64_t b) {
    if (source == "gsc")
      ASSERT_TRUE(exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) "
                       "VALUES (7, ?, 'gsc', ?, ?)",
                       {"https://a.test" + path, a, b}));
    else
      ASSERT_TRUE(exec("INSERT INTO analytics_page_cache (property_id, url, source, sessions, page_views) "
                       "VALUES (7, ?, 'ga4', ?, ?)",
                       {"https://a.test" + path, a, b}));
  }

  // Names the method by string and passes its arguments as the text of a JSON array, so the tests
  // cover argument decoding and result encoding together with the query.
  template <class T>
  T call(std::string_view method, std::string_view args) {
    return bound->CallAs<T>(method, args);
  }

  // Members are destroyed in reverse order, so the service goes first and its folder after it.
  // Keep the folder declared above the service.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::optional<testutil::BoundService> bound;
};

// Keeps the order of the rows, so comparing the outcome with a list of ids checks sorting as well
// as membership.
std::vector<std::string> ids(const models::PaginatedResults& r) {
  std::vector<std::string> out;
  for (const auto& p : r.Results) out.push_back(p.ID);
  return out;
}

TEST_F(StoredResultsTest, ListingsJoinTrafficAndSortOnlyByKnownKeys) {
  store("p1", "/one", "One", "alpha", "2026-01-01 10:00:00");
  // The slash is on the page here and on the cache row for "/one/", so the join is tried with the
  // difference on either side.
  store("p2", "/two/", "Two", "beta", "2026-01-02 10:00:00");
  store("p3", "/three", "Three", "gamma", "2026-01-03 10:00:00");
  // The newest page of all, but of property 8: it would head the listings by time if the property
  // filter were lost.
  store("q1", "/x", "X", "alpha", "2026-01-09 10:00:00", 8);
  traffic("/one/", "gsc", 5, 100);  // joined with its trailing "/" cut
  traffic("/two", "gsc", 9, 50);
  traffic("/three", "ga4", 4, 70);

  // Page 0 and limit 0 become 1 and 50. With page size 2 the order p3, p2, p1 leaves p1 for page
  // 2. Sorting clicks downwards gives 9, 5, then p3, which has none. Sorting "ga_views" upwards
  // puts p1 and p2, without a figure, before p3 with 70, and the newer p2 leads that tie. The
  // direction is read in any letter case, and "up", which is no direction, sorts downwards.
  struct Case {
    std::string method, args;
    std::vector<std::string> pages;
    int32_t page, limit;
  } cases[] = {
      {"ListStoredResultsForProperty", "[7, 0, 0]", {"p3", "p2", "p1"}, 1, 50},
      {"ListStoredResultsWithAnalyticsForProperty", "[7, 2, 2]", {"p1"}, 2, 2},
      {"ListStoredResultsWithAnalyticsForPropertySorted", R"([7, 1, 10, "gsc_clicks", "desc"])", {"p2", "p1", "p3"}, 1, 10},
      {"ListStoredResultsWithAnalyticsForPropertySorted", R"([7, 1, 10, "gsc_impressions", "DESC"])", {"p1", "p2", "p3"}, 1, 10},
      {"ListStoredResultsWithAnalyticsForPropertySorted", R"([7, 1, 10, "ga_views", "Asc"])", {"p2", "p1", "p3"}, 1, 10},
      // Not a sort key: by update time in the asked direction.
      {"ListStoredResultsWithAnalyticsForPropertySorted", R"([7, 1, 10, "ga_sessions", "ASC"])", {"p1", "p2", "p3"}, 1, 10},
      {"ListStoredResultsWithAnalyticsForPropertySorted", R"([7, 1, 10, "title; DROP TABLE x", "up"])", {"p3", "p2", "p1"}, 1, 10},
      {"ListStoredResultsWithAnalyticsForPropertySorted", R"([7, 5, 10, "", "asc"])", {}, 5, 10},
  };
  for (const auto& c : cases) {
    auto got = call<models::PaginatedResults>(c.method, c.args);
    EXPECT_EQ(ids(got), c.pages) << c.method << c.args;
    // The total counts all matching pages, not the rows returned, so it stays 3 even on page 5,
    // which is empty.
    EXPECT_EQ(got.Total, 3) << c.method << c.args;
    EXPECT_EQ(got.Page, c.page) << c.method << c.args;
    EXPECT_EQ(got.Limit, c.limit) << c.method << c.args;
  }

  auto joined = call<models::PaginatedResults>("ListStoredResultsWithAnalyticsForProperty", "[7, 1, 10]");
  // This listing runs newest first, so index 2 is p1 and index 0 is p3.
  ASSERT_EQ(joined.Results.size(), 3u);
  EXPECT_EQ(joined.Results[2].GscClicks, 5);
  EXPECT_EQ(joined.Results[2].GscImpressions, 100);
  EXPECT_EQ(joined.Results[0].GaPageViews, 70);
  EXPECT_EQ(joined.Results[0].HTML, "<p>body</p>");  // this listing keeps the bodies
  EXPECT_EQ(joined.Results[0].WordCount, 12);
  auto sorted = call<models::PaginatedResults>("ListStoredResultsWithAnalyticsForPropertySorted",
                                               R"([7, 1, 1, "", "desc"])");
  // The sorted listing leaves the HTML out but still fills the word count, so a reader of its rows
  // cannot take an empty body for an empty page.
  ASSERT_EQ(sorted.Results.size(), 1u);
  EXPECT_EQ(sorted.Results[0].HTML, "");
  EXPECT_EQ(sorted.Results[0].WordCount, 12);
}

// The lists sorted by a cached figure: pages and their cache rows paired as
// the joined sort pairs them (an address cached with and without a trailing
// slash is two pairs, a cache row without the figure sorts as a page without
// one), ties in update order and then by address, whatever order the rows
// were stored in. The reference is the joined sort itself, paged.
TEST_F(StoredResultsTest, ListsSortedByACachedFigureMatchTheJoinedSort) {
  // Stored in reverse address order, so that row order and address order
  // differ among pages of the same time.
  const char* const paths[] = {"/z", "/y/", "/x", "/w", "/v", "/u", "/t", "/s", "/r", "/q", "/p"};
  // The counter gives the id and the time: numbers 0, 3, 6 and 9 ("/z", "/w", "/t", "/q") get the
  // older day and the rest the newer one. Both days therefore hold several pages, and ties have to
  // be settled by time and by address.
  int n = 0;
  for (const char* path : paths) {
    store("p" + std::to_string(n), path, "T", "x", n % 3 ? "2026-01-02 10:00:00" : "2026-01-01 10:00:00");
    ++n;
  }
  store("o1", "/z", "T", "x", "2026-01-03 10:00:00", 8);
  // "/z", "/y/" and "/w" tie on clicks and on impressions. The newer "/y/" comes first, then "/w"
  // before "/z" by address, although "/z" was stored earlier.
  traffic("/z", "gsc", 5, 40);
  traffic("/y", "gsc", 5, 40);    // the page is stored with a trailing slash
  // The two rows of "/x" rank differently by key: the one with the slash leads on clicks (9
  // against 2), the other on impressions (70 against 10). The page appears once for each.
  traffic("/x", "gsc", 2, 70);
  traffic("/x/", "gsc", 9, 10);   // a second row of the same page
  traffic("/w", "gsc", 5, 40);
  // A cached zero is not the same as no figure: in ascending order the pages without one come
  // first and this row after them.
  traffic("/t/", "gsc", 0, 0);
  traffic("/s", "ga4", 4, 8);
  traffic("/s/", "ga4", 1, 2);    // two Analytics rows of one page
  traffic("/w", "ga4", 4, 8);
  traffic("/q", "ga4", 3, 8);
  // The rows of "/r" exist but hold NULL, so they must sort among the pages that have no cache row
  // at all. The 99 clicks belong to property 8 and must not reach page "/z" of property 7.
  ASSERT_TRUE(exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions, page_views) "
                   "VALUES (7, 'https://a.test/r', 'gsc', NULL, NULL, NULL), (7, 'https://a.test/r', 'ga4', NULL, "
                   "NULL, NULL), (8, 'https://b.test/z', 'gsc', 99, 99, 0)"));

  // Ties the key a caller passes to the cache column and source it sorts by. The other source
  // plays no part in the order and is joined only after the page has been cut.
  struct Sorted {
    std::string key, column, source, other;
  } keys[] = {{"gsc_clicks", "clicks", "gsc", "ga4"},
              {"gsc_impressions", "impressions", "gsc", "ga4"},
              {"ga_views", "page_views", "ga4", "gsc"}};
  // Builds the join condition for one alias. Trailing slashes are cut on both sides, and the
  // source belongs to the condition, not to a WHERE, so that the left join keeps pages without a
  // cache row.
  auto match = [](const std::string& alias, const std::string& source) {
    return "sr.property_id = " + alias + ".property_id AND rtrim(sr.url, '/') = rtrim(" + alias +
           ".url, '/') AND " + alias + ".source = '" + source + "'";
  };
  // Eleven pages make twelve pairs under each key, since one page has two rows in the sorted
  // source. Size 3 thus fills pages 1 to 4, while 5 and 6 lie past the end and must be empty; size
  // 50 takes everything at once.
  for (const auto& k : keys)
    for (const char* dir : {"ASC", "DESC"})
      for (int32_t limit : {3, 50})
        for (int32_t page = 1; page <= (limit == 3 ? 6 : 1); ++page) {
          // Time, address and the cache row's rowid follow the figure, so no two pairs are left in
          // an undefined order and the lists can be compared row by row.
          std::string order = "ORDER BY s." + k.column + " " + dir + ", sr.updated_at DESC, sr.url, s.rowid";
          // Alias s is the source sorted by and o the other one, so which of them holds the clicks
          // changes with the key. For "ga_views" the clicks come from o and the sessions from s.
          const std::string g = k.source == "gsc" ? "s" : "o", a = k.source == "gsc" ? "o" : "s";
          // The inner query sorts and cuts the pairs, the outer one joins the other source to that
          // page. A page with two rows there comes out twice, so a page of size 3 can hold four
          // rows, as the one with "/s" does under a click sort. The order is repeated outside
          // because a join does not promise to keep the order of a subquery. Missing figures
          // become 0 to match the plain integers of the result.
          std::string sql = "SELECT sr.id, coalesce(" + g + ".clicks, 0), coalesce(" + g +
                            ".impressions, 0), coalesce(" + a + ".sessions, 0), coalesce(" + a +
                            ".page_views, 0) FROM (SELECT sr.rowid AS rid, s.rowid AS cid FROM scrape_results sr "
                            "LEFT JOIN analytics_page_cache s ON " +
                            match("s", k.source) + " WHERE sr.property_id = 7 " + order +
                            " LIMIT ? OFFSET ?) page JOIN scrape_results sr ON sr.rowid = page.rid "
                            "LEFT JOIN analytics_page_cache s ON s.rowid = page.cid "
                            "LEFT JOIN analytics_page_cache o ON " +
                            match("o", k.other) + " " + order + ", o.rowid";
          using Row = std::tuple<std::string, int64_t, int64_t, int64_t, int64_t>;
          std::vector<Row> want, got;
          auto rows = bound->pool->QueryContext(ctx, sql, {limit, (page - 1) * limit});
          ASSERT_TRUE(rows) << rows.error().message();
          while (rows->Next().value_or(false)) {
            Row r;
            ASSERT_TRUE(rows->Scan(std::get<0>(r), std::get<1>(r), std::get<2>(r), std::get<3>(r), std::get<4>(r)));
            want.push_back(r);
          }
          const std::string args = "[7, " + std::to_string(page) + ", " + std::to_string(limit) + ", \"" + k.key +
                                   "\", \"" + dir + "\"]";
          auto listed = call<models::PaginatedResults>("ListStoredResultsWithAnalyticsForPropertySorted", args);
          for (const auto& r : listed.Results) got.emplace_back(r.ID, r.GscClicks, r.GscImpressions, r.GaSessions, r.GaPageViews);
          EXPECT_EQ(got, want) << args;
          // Counts the pages of the property, not the twelve pairs or the extra rows that the
          // joins add.
          EXPECT_EQ(listed.Total, 11) << args;
        }
}

TEST_F(StoredResultsTest, SearchMatchesEveryWordAsAPhrase) {
  store("p1", "/one", "Red apples", "fresh red apples from the orchard", "2026-01-01 10:00:00");
  store("p2", "/two", "Green apples", "green apples, said \"quote\" here", "2026-01-02 10:00:00");
  store("p3", "/three", "Pears", "nothing of the kind", "2026-01-03 10:00:00");
  store("q1", "/x", "Apples elsewhere", "apples", "2026-01-04 10:00:00", 8);
  // p1 links to the orchard page as written; p2 only to its variant with a slash.
  ASSERT_TRUE(exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES "
                   "(7, 'https://a.test/one', 'https://a.test/orchard'), (7, 'https://a.test/two', 'https://a.test/orchard/'), "
                   "(8, 'https://b.test/x', 'https://a.test/orchard')"));

  // Words are split at any run of spaces and all must occur, so "red apples" drops p2. A quotation
  // mark in the input is searched as text and must not break the query. Page 3 of size 1 is empty
  // while the total stays 2. The link target is trimmed but its final slash counts: without it p1
  // is the linked page and p2 remains, with it the reverse.
  struct Case {
    std::string method, args;
    std::vector<std::string> pages;  // sorted
    int64_t total;
    int32_t page, limit;
  } cases[] = {
      {"SearchScrapeResultsForProperty", R"([7, "apples", 0, 0])", {"p1", "p2"}, 2, 1, 50},
      {"SearchScrapeResultsForProperty", R"([7, "  red   apples ", 1, 10])", {"p1"}, 1, 1, 10},
      {"SearchScrapeResultsForProperty", R"([7, "apples \"quote\"", 1, 10])", {"p2"}, 1, 1, 10},
      {"SearchScrapeResultsForProperty", R"([7, "apples", 3, 1])", {}, 2, 3, 1},
      {"SearchScrapeResultsForProperty", R"([7, "   ", 0, 0])", {}, 0, 0, 0},  // blank: echoed as passed
      {"SearchScrapeResults", R"(["apples", 1, 10])", {"p1", "p2", "q1"}, 3, 1, 10},
      {"SearchScrapeResults", R"(["", -3, 7])", {}, 0, -3, 7},
      {"SearchUnlinkedMentions", R"([7, "apples", " https://a.test/orchard ", 0, 0])", {"p2"}, 1, 1, 50},
      {"SearchUnlinkedMentions", R"([7, "apples", "https://a.test/orchard/", 1, 10])", {"p1"}, 1, 1, 10},
      {"SearchUnlinkedMentions", R"([7, "apples", "https://a.test/elsewhere", 1, 10])", {"p1", "p2"}, 2, 1, 10},
      {"SearchUnlinkedMentions", R"([8, "apples", "https://a.test/orchard", 1, 10])", {}, 0, 1, 10},
      {"SearchUnlinkedMentions", R"([7, "apples", "  ", 2, 5])", {}, 0, 2, 5},  // blank target: echoed as passed
      {"SearchUnlinkedMentions", R"([7, " ", "https://a.test/orchard", 2, 5])", {}, 0, 2, 5},
  };
  for (const auto& c : cases) {
    auto got = call<models::PaginatedResults>(c.method, c.args);
    // Sorted here because this test is about which pages match; their ranking is checked by the
    // next one.
    auto found = ids(got);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.pages) << c.method << c.args;
    EXPECT_EQ(got.Total, c.total) << c.method << c.args;
    EXPECT_EQ(got.Page, c.page) << c.method << c.args;
    EXPECT_EQ(got.Limit, c.limit) << c.method << c.args;
  }
  // The word occurs only in the text of p1, so the search reads the body even though the row comes
  // back without it.
  auto hit = call<models::PaginatedResults>("SearchScrapeResultsForProperty", R"([7, "orchard", 1, 10])");
  ASSERT_EQ(hit.Results.size(), 1u);
  EXPECT_EQ(hit.Results[0].Title, "Red apples");
  EXPECT_EQ(hit.Results[0].Text, "");  // search rows carry no bodies
}

// Each page of matches is the next stretch of the ranking, best first,
// whichever pages it skips (another property's, linked ones).
TEST_F(StoredResultsTest, SearchPagesFollowTheRanking) {
  store("r1", "/r1", "Lamp", "lamp lamp lamp lamp", "2026-01-01 10:00:00");
  store("r2", "/r2", "Notes", "the lamp and wick and oil and glass", "2026-01-02 10:00:00");
  // Stored amid the property's pages: its best match lies among theirs.
  store("o1", "/o1", "Lamp lamp lamp", "lamp lamp lamp lamp lamp", "2026-01-05 10:00:00", 8);
  // This page links to the wick address, so the unlinked search has to leave it out from the
  // middle of the ranking: page 2 must then be r2, not an empty page.
  store("r3", "/r3", "Lamp", "lamp lamp", "2026-01-03 10:00:00");
  store("r4", "/r4", "Log", "one lamp among many other words of the keeper's long log", "2026-01-04 10:00:00");
  ASSERT_TRUE(exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES "
                   "(7, 'https://a.test/r3', 'https://a.test/wick')"));
  // Lists the expected ids best first. The same query runs once with all rows on one page and once
  // in pages of one row.
  struct Case {
    std::string method, args;  // $p: the page number
    std::vector<std::string> ranked;
  } cases[] = {
      {"SearchScrapeResultsForProperty", R"([7, "lamp", $p, 1])", {"r1", "r3", "r2", "r4"}},
      {"SearchScrapeResults", R"(["lamp", $p, 1])", {"o1", "r1", "r3", "r2", "r4"}},
      {"SearchUnlinkedMentions", R"([7, "lamp", "https://a.test/wick", $p, 1])", {"r1", "r2", "r4"}},
  };
  for (const auto& c : cases) {
    std::string all = c.args;
    // Swaps page and limit together, so [7, "lamp", $p, 1] turns into [7, "lamp", 1, 10], which is
    // large enough for every case.
    all.replace(all.find("$p, 1"), 5, "1, 10");
    const std::vector<std::string> whole = ids(call<models::PaginatedResults>(c.method, all));
    std::vector<std::string> paged;
    // Goes one page past the end. That page has to add nothing, yet still report the full total.
    for (size_t p = 1; p <= c.ranked.size() + 1; ++p) {
      std::string args = c.args;
      args.replace(args.find("$p"), 2, std::to_string(p));
      auto got = call<models::PaginatedResults>(c.method, args);
      EXPECT_EQ(got.Total, static_cast<int64_t>(c.ranked.size())) << c.method << args;
      for (auto& id : ids(got)) paged.push_back(id);
    }
    // Both lists are held against the expected order: the first shows that the ranking is right,
    // the second that paging neither repeats nor loses a match.
    EXPECT_EQ(whole, c.ranked) << c.method;
    EXPECT_EQ(paged, c.ranked) << c.method;
  }
}

TEST_F(StoredResultsTest, OnePageByIdAndByAddress) {
  store("p1", "/docs/", "Docs", "text", "2026-01-01 10:00:00");
  traffic("/docs", "gsc", 3, 30);
  // A breadcrumb without the last item: an error in the strict mode only.
  ASSERT_TRUE(exec(R"(UPDATE scrape_results SET jsonld_json = '[{"@context":"https://schema.org",)"
                   R"("@type":"BreadcrumbList","itemListElement":[{"@type":"ListItem","position":1,"name":"Here"}]}]')"));
  // The sitemap with the lower id has the later address, so the expected list below shows the
  // sources ordered by address and not by id.
  ASSERT_TRUE(exec("INSERT INTO sitemaps (id, property_id, url, type, source) VALUES (1, 7, 'https://a.test/sitemap-b.xml', 'urlset', 'robots'), "
                   "(2, 7, 'https://a.test/sitemap-a.xml', 'urlset', 'robots'), (3, 7, 'https://a.test/other.xml', 'urlset', 'robots')"));
  // The first two entries name the page with a www host and with http, and both count as its
  // sitemaps. The third names another page and must not be listed.
  ASSERT_TRUE(exec("INSERT INTO sitemap_urls (sitemap_id, url) VALUES (1, 'https://www.a.test/docs'), "
                   "(2, 'http://a.test/docs/'), (3, 'https://a.test/else')"));

  auto page = call<models::ScrapeResultWithPropertyID>("GetScrapeResult", R"(["p1"])");
  EXPECT_EQ(page.PropertyID, 7);
  EXPECT_EQ(page.Result.URL, "https://a.test/docs/");
  EXPECT_EQ(page.Result.HTML, "<p>body</p>");
  EXPECT_EQ(page.Result.GscClicks, 3);
  EXPECT_TRUE(page.InSitemap);
  EXPECT_EQ(page.SitemapSources,
            (std::vector<std::string>{"https://a.test/sitemap-a.xml", "https://a.test/sitemap-b.xml"}));
  // No findings are stored for this page, so those counted here come from checking the stored
  // JSON-LD while the page is read.
  auto jsonldFindings = [](const models::Result& r) {
    return std::count_if(r.SEOVerificationErrors.begin(), r.SEOVerificationErrors.end(),
                         [](const auto& i) { return i.Category == "jsonld"; });
  };
  EXPECT_GT(jsonldFindings(page.Result), 0);
  // Only the setting changes between the two reads, not the page, so the mode must be looked up on
  // each read. The space and the capitals in the value must not keep the page in strict mode.
  ASSERT_TRUE(exec(R"(INSERT INTO app_settings (key, value_json) VALUES )"
                   R"(('property_crawl_config:7', '{"jsonld_validation_mode":" GOOGLE"}'))"));
  EXPECT_EQ(jsonldFindings(call<models::ScrapeResultWithPropertyID>("GetScrapeResult", R"(["p1"])").Result), 0);

  // A missing page is an error of its own kind, not an empty result, and callers can test for that
  // kind.
  auto missing = bound->Call("GetScrapeResult", R"(["no-such-page"])");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NoRow)) << missing.error().message();

  // The page is stored with one trailing slash and is found with none, one or two. The answer is
  // JSON, hence the quotes around the id.
  for (std::string url : {"https://a.test/docs", "https://a.test/docs/", "https://a.test/docs//"}) {
    auto id = bound->Call("GetScrapeResultIDByPropertyAndURL", "[7, \"" + url + "\"]");
    ASSERT_TRUE(id) << url;
    EXPECT_EQ(*id, R"("p1")") << url;
  }
  // The address exists, but under property 7, so asking for it in property 8 finds no row.
  auto other = bound->Call("GetScrapeResultIDByPropertyAndURL", R"([8, "https://a.test/docs"])");
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is(base::ErrorKind::NoRow));
}

TEST_F(StoredResultsTest, HighImpactPagesRankedAndPagedInMemory) {
  // Asked before anything is stored: no rows and a total of 0, not an error.
  auto none = call<models::PaginatedResults>("ListHighImpactResultsForProperty", "[7, 1, 10]");
  EXPECT_TRUE(none.Results.empty());
  EXPECT_EQ(none.Total, 0);

  for (int i = 1; i <= 14; ++i) {
    std::string path = "/p" + std::to_string(i);
    store("p" + std::to_string(i), path, "T", "x", "2026-01-01 10:00:00");
    // Two pages have traffic but no finding; the others have both, more
    // clicks ranking higher.
    if (i <= 12)
      ASSERT_TRUE(exec("UPDATE scrape_results SET seo_verification_errors = "
                       R"('[{"category":"meta","field":"title","message":"m","severity":"error"}]' WHERE id = ?)",
                       {"p" + std::to_string(i)}));
    // Clicks grow with the number, so p13 and p14 have the most traffic of all. They have no
    // finding and must still be absent, which leaves p12 in first place and a total of 12.
    traffic(path, "gsc", i * 10, 0);
  }
  // Page 2 of size 10 holds the last two of the twelve and page 3 none. In the last case the
  // offset, about 4.6e18, does not fit in 32 bits, and the answer must be an empty page, not one
  // from a wrapped offset.
  struct Case {
    std::string args;
    std::vector<std::string> pages;
  } cases[] = {
      {"[7, 1, 3]", {"p12", "p11", "p10"}},
      {"[7, 2, 10]", {"p2", "p1"}},
      {"[7, 3, 10]", {}},
      {"[7, 2147483647, 2147483647]", {}},
  };
  for (const auto& c : cases) {
    auto got = call<models::PaginatedResults>("ListHighImpactResultsForProperty", c.args);
    EXPECT_EQ(ids(got), c.pages) << c.args;
    EXPECT_EQ(got.Total, 12) << c.args;
  }
}

// Once the tables have statistics, the joins of many pages with their
// cached figures may be run through a filter of the cached keys; every page
// with a figure above 0 must still be ranked with its own figures, an
// address cached with a trailing slash among them, and pages of equal
// score and time keep the address order.
TEST_F(StoredResultsTest, HighImpactRanksEveryCachedPageOfALargerSite) {
  constexpr int kPages = 300;
  for (int n = 0; n < kPages; ++n) {
    char path[16];
    // Padded to three digits so that address order as text equals number order; unpadded, "/p10"
    // would sort before "/p5".
    std::snprintf(path, sizeof path, "/p%03d", n);
    store("p" + std::to_string(n), path, "T", "x", n % 2 ? "2026-01-02 10:00:00" : "2026-01-01 10:00:00");
    // The same paths under property 8, so a join or filter that mixes up the properties has plenty
    // of rows to go wrong on.
    store("q" + std::to_string(n), path, "T", "x", "2026-01-01 10:00:00", 8);
    ASSERT_TRUE(exec("UPDATE scrape_results SET seo_verification_errors = "
                     R"('[{"category":"meta","field":"title","message":"m","severity":"warning"}]' WHERE id = ?)",
                     {"p" + std::to_string(n)}));
    // Every fifth page gets clicks, rising by one for each twenty pages: 1 for numbers 0 to 15, up
    // to 15 for 280 to 295. Number 10 is cached with a slash. Every tenth page gets three sessions
    // as well, so equal visits arise from different mixes.
    if (n % 5 == 0) traffic(n == 10 ? std::string(path) + "/" : path, "gsc", n / 20 + 1, 0);
    if (n % 10 == 0) traffic(path, "ga4", 3, 0);
  }
  // Has to follow the inserts, as the statistics describe the rows present when it runs.
  ASSERT_TRUE(exec("ANALYZE"));
  auto got = call<models::PaginatedResults>("ListHighImpactResultsForProperty", "[7, 1, 100]");
  // One page in five has traffic, and each of those has a finding, so 60 pages are ranked.
  ASSERT_EQ(got.Total, kPages / 5);
  ASSERT_EQ(got.Results.size(), static_cast<size_t>(kPages / 5));
  std::vector<std::pair<double, std::string>> want;
  for (int n = 0; n < kPages; n += 5) {
    // Clicks weigh 1.5, sessions 1; the one finding weighs the same on
    // every page, so the visits order the pages.
    const double visits = 1.5 * (n / 20 + 1) + (n % 10 == 0 ? 3 : 0);
    char url[32];
    std::snprintf(url, sizeof url, "https://a.test/p%03d", n);
    // Newer pages (odd numbers) come first among equal visits, then by address.
    want.push_back({-visits - (n % 2 ? 0.001 : 0), url});
  }
  // Visits are negated so that an ascending sort puts the highest first. They are multiples of
  // 1.5, so the 0.001 for newer pages can only settle a tie. Numbers 45, 55, 0 and 10 all come to
  // 4.5: the odd 45 and 55 lead, then 0 and 10 by address.
  std::stable_sort(want.begin(), want.end());
  for (size_t k = 0; k < want.size(); ++k) {
    const auto& r = got.Results[k];
    EXPECT_EQ(r.URL, want[k].second) << k;
  }
  for (const auto& r : got.Results) {
    const int n = std::stoi(r.URL.substr(16));
    EXPECT_EQ(r.GscClicks, n / 20 + 1) << r.URL;
  }
  // The page list joins the same cached figures to every page.
  for (const char* args : {R"([7, 1, 300, "", "desc"])", R"([7, 1, 300, "gsc_clicks", "desc"])"}) {
    auto listed = call<models::PaginatedResults>("ListStoredResultsWithAnalyticsForPropertySorted", args);
    ASSERT_EQ(listed.Results.size(), static_cast<size_t>(kPages)) << args;
    for (const auto& r : listed.Results) {
      const int n = std::stoi(r.URL.substr(16));
      // Pages without a cache row are listed too, with 0 clicks; the list drops nothing, unlike
      // the ranking above.
      EXPECT_EQ(r.GscClicks, n % 5 ? 0 : n / 20 + 1) << args << " " << r.URL;
    }
  }
}

// Only a JSON array has a length to count. A NULL column, blank text, a lone object and text that
// does not parse all give 0 without failing. Severity makes no difference: the "info" entry counts
// like the error.
TEST(CountVerificationErrors, CountsStoredLists) {
  struct Case {
    db::NullString column;
    int want;
  } cases[] = {
      {{}, 0},
      {{"", true}, 0},
      {{"  ", true}, 0},
      {{"[ ]", true}, 0},
      {{"null", true}, 0},
      {{R"({"category":"meta"})", true}, 0},
      {{"not json", true}, 0},
      {{R"([{"category":"meta","severity":"error"},{"category":"links","severity":"info"}])", true}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(app::countVerificationErrors(c.column), c.want) << c.column.String;
}

// A small site crawled for real: the lists read what the crawl stored.
TEST_F(StoredResultsTest, ListsOverACrawledLoopbackSite) {
  // Declared ahead of the server because the handlers hold it by reference and must not outlive
  // it.
  auto html = [](const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
  };
  testnet::LoopbackServer site;
  httplib::Server& srv = site.server();
  // Links to one page that exists, one that redirects and one without a handler, which the server
  // answers with 404. Each of the lists checked below depends on one of these links.
  srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Home", R"(<p>Welcome to the lighthouse keepers guild.</p>)"
                                 R"(<a href="/guide">Guide</a><a href="/old">Old</a><a href="/missing">Gone</a>)"),
                    "text/html");
  });
  srv.Get("/guide", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Guide", R"(<p>How to trim a lighthouse lamp wick.</p><a href="/">Home</a>)"), "text/html");
  });
  srv.Get("/old", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/guide", 301); });
  srv.Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("User-agent: *\nAllow: /\n", "text/plain");
  });
  site.Start();
  // The address needs the port of the running server, so the property, created with a fixed
  // address, is pointed at the site only now.
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(exec("UPDATE properties SET url = ? WHERE id = 7", {base + "/"}));
  // The crawl goes on in the background after this call returns. Waiting for it must come before
  // the server stops and before any list is read, or the results would be incomplete.
  ASSERT_TRUE(bound->svc->StartCrawl(7, base + "/"));
  bound->svc->waitForBackgroundWork();
  site.Stop();

  auto all = call<models::PaginatedResults>("ListStoredResultsWithAnalyticsForPropertySorted",
                                            R"([7, 1, 50, "", "desc"])");
  // A lower bound only, so the test does not depend on how many rows the redirecting address adds.
  ASSERT_GE(all.Total, 3);

  auto broken = call<models::PaginatedResults>("ListBrokenLinksForProperty", "[7, 1, 50]");
  // Exactly one entry: the redirecting link is not counted as broken.
  ASSERT_EQ(broken.Results.size(), 1u);
  EXPECT_EQ(broken.Results[0].URL, base + "/missing");
  EXPECT_EQ(broken.Results[0].StatusCode, 404);

  auto redirects = call<models::PaginatedResults>("ListRedirectsForProperty", "[7, 1, 50]");
  ASSERT_EQ(redirects.Results.size(), 1u);
  EXPECT_EQ(redirects.Results[0].RedirectCount, 1);

  auto orphans = call<models::PaginatedResults>("ListOrphanPagesForProperty", "[7, 1, 50]");
  for (const auto& p : orphans.Results) EXPECT_NE(p.URL, base + "/guide") << "linked from the home page";

  // Exactly one hit: the guide, reached both directly and through the redirect, must not be found
  // twice.
  auto found = call<models::PaginatedResults>("SearchScrapeResultsForProperty", R"([7, "lamp wick", 1, 10])");
  ASSERT_EQ(found.Results.size(), 1u);
  EXPECT_EQ(found.Results[0].URL, base + "/guide");

  // Asked with a trailing slash the crawl never saw. The id comes back as quoted JSON and so can
  // go straight into the argument array of the next call.
  auto id = bound->Call("GetScrapeResultIDByPropertyAndURL", "[7, \"" + base + "/guide/\"]");
  ASSERT_TRUE(id);
  auto page = call<models::ScrapeResultWithPropertyID>("GetScrapeResult", "[" + *id + "]");
  EXPECT_EQ(page.Result.Title, "Guide");
  EXPECT_EQ(page.PropertyID, 7);
  EXPECT_FALSE(page.InSitemap);
}

}  // namespace
