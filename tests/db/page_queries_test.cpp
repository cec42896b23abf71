// The hand-written page reads, the issue filters and the page-row counts on
// a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "common/store_fixture.h"
#include "db/page_select.h"
#include "db/whole_property.h"

namespace {

using base::ErrorKind;

class PageQueriesTest : public testutil::StoreTest {
 protected:
  std::string page(int64_t pid, const std::string& url, const std::string& title = "", const std::string& text = "",
                   int64_t status = 200, int64_t redirects = 0) {
    models::Result r;
    r.URL = url;
    r.Title = title;
    r.Text = text;
    r.HTML = "<html>" + text + "</html>";
    r.StatusCode = status;
    r.RedirectCount = redirects;
    return store(pid, r);
  }
  void setColumn(const std::string& id, const std::string& column, db::Arg value) {
    exec("UPDATE scrape_results SET " + column + " = ? WHERE id = ?", {value, id});
  }
  int64_t count(const std::string& sql) {
    int64_t n = -1;
    auto st = pool_->QueryRowContext(ctx_, sql).Scan(n);
    EXPECT_TRUE(st) << st.error().message();
    return n;
  }
  static std::vector<std::string> urls(const std::vector<db::ScrapeResult>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.Url);
    return out;
  }
};

TEST_F(PageQueriesTest, FullTextSearchFindsWordsAcrossFieldsAndProperties) {
  auto a = property("a"), b = property("b");
  models::Result r;
  r.URL = "https://example.com/one";
  r.Title = "Alpha guide";
  r.Description = "about gamma";
  r.Text = "beta appears in the body";
  r.HTML = "<p>big page</p>";
  store(a, r);
  page(a, "https://example.com/two", "Alpha only");
  page(b, "https://other.com/x", "alpha beta", "");

  auto q = results::PrepareFTSQuery("alpha   beta");
  auto all = q_.SearchScrapeResults(ctx_, q, 10, 0);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(*q_.CountSearchScrapeResults(ctx_, q), 2);
  auto inA = q_.SearchScrapeResultsByProperty(ctx_, q, a, 10, 0);
  ASSERT_TRUE(inA);
  ASSERT_EQ(urls(*inA), std::vector<std::string>{"https://example.com/one"});
  EXPECT_FALSE((*inA)[0].Html.Valid);  // list rows never carry the page
  EXPECT_FALSE((*inA)[0].Text.Valid);
  EXPECT_EQ((*inA)[0].Title.String, "Alpha guide");
  EXPECT_EQ(*q_.CountSearchScrapeResultsByProperty(ctx_, results::PrepareFTSQuery("gamma"), a), 1);
  EXPECT_EQ(*q_.CountSearchScrapeResultsByProperty(ctx_, results::PrepareFTSQuery("alpha"), a), 2);

  // Quoting keeps FTS syntax in the user's text inert.
  for (std::string typed : {"alpha OR", "\"alpha", "NEAR(alpha", "alpha*", "-beta"}) {
    auto n = q_.CountSearchScrapeResults(ctx_, results::PrepareFTSQuery(typed));
    EXPECT_TRUE(n) << typed << ": " << n.error().message();
  }

  // The unlinked search leaves out pages linking to the target as written.
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
       {a, "https://example.com/two", "https://example.com/target"});
  auto alpha = results::PrepareFTSQuery("alpha");
  auto unlinked = q_.SearchScrapeResultsByPropertyUnlinkedTo(ctx_, alpha, a, "https://example.com/target", 10, 0);
  ASSERT_TRUE(unlinked);
  EXPECT_EQ(urls(*unlinked), std::vector<std::string>{"https://example.com/one"});
  EXPECT_EQ(*q_.CountSearchScrapeResultsByPropertyUnlinkedTo(ctx_, alpha, a, "https://example.com/target/"), 2);
}

// The one-pass search page against the ranked lists and counts it replaces:
// many pages share a text (so their ranks tie), the properties' pages are
// stored interleaved (so each property's row id span holds the others'
// pages), one property has none, some pages link to the target, and the
// windows reach past the ties, across page boundaries and beyond the last
// match.
TEST_F(PageQueriesTest, SearchPageKeepsTheRankedListsOrderTiesAndCounts) {
  const int64_t props[] = {property("a"), property("b"), property("c"), property("empty")};
  const std::string texts[] = {"lamp keeper", "lamp keeper lamp", "keeper of the lamp and the tide",
                               "tide", "lamp lamp lamp keeper keeper"};
  const std::string target = "https://a.example/target";
  for (int n = 0; n < 90; ++n) {
    const int64_t pid = props[n % 3];
    const std::string url = "https://p" + std::to_string(n % 3) + ".example/" + std::to_string(n);
    page(pid, url, n % 7 == 0 ? "Lamp" : "", texts[(n / 3) % 5]);
    if (n % 4 == 0) exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)", {pid, url, target});
  }
  // A page stored again keeps its row; one removed leaves the index too.
  page(props[0], "https://p0.example/3", "", "lamp keeper keeper");
  int64_t removed = 0;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT rowid FROM scrape_results WHERE url = ?",
                                     {std::string("https://p1.example/4")})
                  .Scan(removed));
  exec("DELETE FROM scrape_results WHERE url = ?", {std::string("https://p1.example/4")});
  // An index entry left behind by a page no longer stored, inside the span of
  // stored row ids, matches but is no page.
  exec("INSERT INTO scrape_results_fts (rowid, title, description, text) VALUES (?, 'Lamp', '', 'lamp keeper tide')",
       {removed});
  // Links that do not make a page link to the target: from its address with
  // a trailing slash, from its address in another property, and to the
  // target with a trailing slash.
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
       {props[0], std::string("https://p0.example/6/"), target});
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
       {props[1], std::string("https://p0.example/21"), target});
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
       {props[0], std::string("https://p0.example/15"), target + "/"});

  struct Case {
    std::string words;
    std::optional<int> prop;
    bool unlinked;
    int32_t limit, offset;
  };
  const Case cases[] = {
      {"lamp", std::nullopt, false, 10, 0},  {"lamp", std::nullopt, false, 7, 13},
      {"lamp keeper", std::nullopt, false, 50, 0}, {"keeper", std::nullopt, false, 4, 80},
      {"lamp", 0, false, 5, 0},              {"lamp keeper", 1, false, 6, 12},
      {"tide", 2, false, 50, 0},             {"keeper", 0, false, 3, 27},
      {"lamp", 0, true, 4, 0},               {"lamp keeper", 0, true, 5, 5},
      {"tide", 1, true, 50, 0},              {"keeper", 2, true, 3, 40},
      {"nothing", std::nullopt, false, 10, 0}, {"lamp", 1, false, 10, 100},
      {"lamp", 3, false, 10, 0},             {"lamp", 3, true, 10, 0},
  };
  // The matches ranked in one span, and side by side in spans of one and
  // of seven row ids, so that ties and deep windows cross their edges.
  for (const size_t pagesPerSpan : {size_t{4096}, size_t{1}, size_t{7}})
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words + " property " + (c.prop ? std::to_string(*c.prop) : "all") +
                 (c.unlinked ? " unlinked" : "") + " window " + std::to_string(c.offset) + "+" +
                 std::to_string(c.limit) + " spans of " + std::to_string(pagesPerSpan));
    const auto match = results::PrepareFTSQuery(c.words);
    std::optional<int64_t> pid;
    if (c.prop) pid = props[*c.prop];
    base::Result<std::vector<db::ScrapeResult>> old;
    base::Result<int64_t> oldTotal;
    if (c.unlinked) {
      old = q_.SearchScrapeResultsByPropertyUnlinkedTo(ctx_, match, *pid, target, c.limit, c.offset);
      oldTotal = q_.CountSearchScrapeResultsByPropertyUnlinkedTo(ctx_, match, *pid, target);
    } else if (pid) {
      old = q_.SearchScrapeResultsByProperty(ctx_, match, *pid, c.limit, c.offset);
      oldTotal = q_.CountSearchScrapeResultsByProperty(ctx_, match, *pid);
    } else {
      old = q_.SearchScrapeResults(ctx_, match, c.limit, c.offset);
      oldTotal = q_.CountSearchScrapeResults(ctx_, match);
    }
    ASSERT_TRUE(old && oldTotal);
    auto got = db::SearchScrapeResultsPage(q_, ctx_, match, pid,
                                           c.unlinked ? std::optional<std::string_view>(target) : std::nullopt,
                                           c.limit, c.offset, pagesPerSpan);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Total, *oldTotal);
    EXPECT_EQ(urls(got->Rows), urls(*old));
    ASSERT_EQ(got->Rows.size(), old->size());
    for (size_t k = 0; k < old->size(); ++k) {
      EXPECT_EQ(got->Rows[k].ID, (*old)[k].ID);
      EXPECT_EQ(got->Rows[k].Title.String, (*old)[k].Title.String);
      EXPECT_FALSE(got->Rows[k].Html.Valid);
      EXPECT_FALSE(got->Rows[k].Text.Valid);
    }
  }
}

TEST_F(PageQueriesTest, BrokenRedirectAndOrphanListsOrderAsDocumented) {
  auto a = property();
  page(a, "https://example.com/c", "", "", 404);
  page(a, "https://example.com/a", "", "", 500);
  page(a, "https://example.com/b", "", "", 404, 2);
  page(a, "https://example.com/none", "", "", 0, 1);
  page(a, "https://example.com/ok", "", "", 200, 2);
  page(a, "https://example.com", "", "", 200);

  auto broken = q_.ListBrokenLinksByProperty(ctx_, a, 10, 0);
  ASSERT_TRUE(broken);
  EXPECT_EQ(urls(*broken), (std::vector<std::string>{"https://example.com/none", "https://example.com/b",
                                                       "https://example.com/c", "https://example.com/a"}));
  EXPECT_EQ(*q_.CountBrokenLinksByProperty(ctx_, a), 4);
  EXPECT_EQ(q_.ListBrokenLinksByProperty(ctx_, a, 2, 1)->size(), 2u);
  EXPECT_TRUE(q_.ListBrokenLinksByProperty(ctx_, a, 0, 0)->empty());

  auto redirects = q_.ListRedirectsByProperty(ctx_, a, 10, 0);
  ASSERT_TRUE(redirects);
  EXPECT_EQ(urls(*redirects), (std::vector<std::string>{"https://example.com/b", "https://example.com/ok",
                                                          "https://example.com/none"}));
  EXPECT_EQ(*q_.CountRedirectsByProperty(ctx_, a), 3);

  // Without links every page is an orphan, the start page included.
  EXPECT_EQ(*q_.CountOrphanPagesByProperty(ctx_, a), 6);
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, 'x', 'https://example.com/a'), "
       "(?, 'x', 'https://example.com/b/'), (?, 'x', 'http://example.com/c'), (999, 'x', 'https://example.com/ok')",
       {a, a, a});
  auto orphans = q_.ListOrphanPagesByProperty(ctx_, a, 10, 0);
  ASSERT_TRUE(orphans);
  EXPECT_EQ(urls(*orphans), (std::vector<std::string>{"https://example.com", "https://example.com/b",
                                                        "https://example.com/c", "https://example.com/none",
                                                        "https://example.com/ok"}));
  EXPECT_EQ(*q_.CountOrphanPagesByProperty(ctx_, a), 5);
}

// The orphan window looks the addresses up among the link targets and takes
// its window and count in C++; it must give the rows and the count of the
// two statements that look each page up, where byte order, prefixes,
// trailing slashes, repeated targets, other properties' links and windows
// at and past the end could tell them apart.
TEST_F(PageQueriesTest, OrphanWindowMatchesTheLookUpPerPage) {
  auto a = property("a"), b = property("b");
  const std::vector<std::string> addresses = {
      "https://example.com",     "https://example.com/",    "https://example.com/a",  "https://example.com/a/",
      "https://example.com/a-b", "https://example.com/a/b", "https://example.com/B",  "https://example.com/\xC3\xA9t\xC3\xA9",
      "https://example.com/z",   "https://example.com/~",   "https://example.com/a?x=1"};
  for (const auto& u : addresses) page(a, u);
  page(b, "https://example.com/a");
  page(b, "https://example.com/z");
  const std::vector<std::pair<int64_t, std::string>> links = {
      {a, "https://example.com/"},      {a, "https://example.com/a"},  {a, "https://example.com/a"},
      {a, "https://example.com/a-"},    {a, "https://example.com/\xC3\xA9t\xC3\xA9"},
      {a, "https://example.com/zz"},    {a, "https://example.com/0"},  {a, "https://example.com/~"},
      {b, "https://example.com/z"},     {b, "https://example.com/B"},  {a, "https://example.com/a/b/"}};
  int n = 0;
  for (const auto& [pid, to] : links)
    exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
         {pid, "https://example.com/from" + std::to_string(n++), to});
  int64_t empty = property("c");
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, 'x', 'https://example.com/a')", {empty});

  struct Case {
    int64_t property;
    int32_t limit, offset;
  } cases[] = {{a, 50, 0}, {a, 3, 0},  {a, 3, 3},   {a, 3, 6}, {a, 1, 7}, {a, 5, 8},  {a, 5, 100},
               {a, 0, 0},  {a, -1, 2}, {a, 2, -3}, {b, 50, 0}, {b, 1, 1}, {empty, 10, 0}, {999, 10, 0}};
  for (const auto& c : cases) {
    auto rows = q_.ListOrphanPagesByProperty(ctx_, c.property, c.limit, c.offset);
    auto total = q_.CountOrphanPagesByProperty(ctx_, c.property);
    ASSERT_TRUE(rows && total);
    auto got = db::ListOrphanPagesWindowByProperty(q_, ctx_, c.property, c.limit, c.offset);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->Total, *total) << c.property << " " << c.limit << " " << c.offset;
    EXPECT_EQ(urls(got->Rows), urls(*rows)) << c.property << " " << c.limit << " " << c.offset;
    EXPECT_EQ(got->Rows, *rows) << c.property << " " << c.limit << " " << c.offset;
  }
  // The fixture holds orphans before, between and after the targets.
  EXPECT_EQ(*q_.CountOrphanPagesByProperty(ctx_, a), 7);
}

// The orphan count walks the addresses in their order; every page still
// counts as the plain look-up per page counts it: an empty address (the
// least there is), one stored as a BLOB (a link's text target is another
// value), one given as a number (kept as its text) and linked pages.
TEST_F(PageQueriesTest, OrphanCountInAddressOrderCountsEveryPage) {
  auto a = property("a");
  for (const char* u : {"", "https://example.com/", "https://example.com/x", "https://example.com/linked"}) page(a, u);
  exec("INSERT INTO scrape_results (id, property_id, url) VALUES ('blob', ?, CAST('https://example.com/b' AS BLOB)), "
       "('blob-linked', ?, CAST('https://example.com/bl' AS BLOB)), ('number', ?, 42)",
       {a, a, a});
  for (const char* to : {"https://example.com/linked", "https://example.com/b", "42"})
    exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, 'x', ?)", {a, std::string(to)});
  exec("INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, 'x', CAST('https://example.com/bl' AS BLOB))",
       {a});
  int64_t perPage = -1;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_,
                                     "SELECT COUNT(*) FROM scrape_results WHERE property_id = ? AND NOT EXISTS "
                                     "(SELECT 1 FROM page_links pl WHERE pl.property_id = scrape_results.property_id "
                                     "AND pl.to_url = scrape_results.url)",
                                     {a})
                  .Scan(perPage));
  EXPECT_EQ(perPage, 4);  // "", "https://example.com/", ".../x" and the unlinked BLOB
  EXPECT_EQ(*q_.CountOrphanPagesByProperty(ctx_, a), perPage);
}

TEST_F(PageQueriesTest, TrafficSortedListUsesOnlyFixedSortPieces) {
  auto a = property();
  auto low = page(a, "https://example.com/low");
  auto high = page(a, "https://example.com/high");
  auto none = page(a, "https://example.com/none");
  exec("UPDATE scrape_results SET updated_at = '2020-01-01 00:00:00' WHERE id = ?", {low});
  exec("UPDATE scrape_results SET updated_at = '2021-01-01 00:00:00' WHERE id = ?", {high});
  exec("UPDATE scrape_results SET updated_at = '2022-01-01 00:00:00' WHERE id = ?", {none});
  ASSERT_TRUE(q_.UpsertAnalyticsCache(
      ctx_, {.PropertyID = a, .Url = "https://example.com/low/", .Source = "gsc", .Clicks = db::NullInt64(1)}));
  ASSERT_TRUE(q_.UpsertAnalyticsCache(
      ctx_, {.PropertyID = a, .Url = "https://example.com/high", .Source = "gsc", .Clicks = db::NullInt64(9)}));
  ASSERT_TRUE(q_.UpsertAnalyticsCache(
      ctx_, {.PropertyID = a, .Url = "https://example.com/high", .Source = "ga4", .PageViews = db::NullInt64(5)}));

  auto order = [&](std::string_view key, std::string_view dir) {
    auto rows = q_.ListScrapeResultsWithAnalyticsByPropertySorted(ctx_, a, 10, 0, key, dir);
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    for (const auto& r : *rows) out.push_back(r.Url.substr(20));
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(order("gsc_clicks", "desc"), (V{"high", "low", "none"}));
  EXPECT_EQ(order("gsc_clicks", "ASC"), (V{"none", "low", "high"}));
  EXPECT_EQ(order("ga_views", "asc"), (V{"none", "low", "high"}));  // equal NULLs: newest first
  EXPECT_EQ(order("GSC_CLICKS", "asc"), (V{"low", "high", "none"}));
  EXPECT_EQ(order("ga_sessions", "desc"), (V{"none", "high", "low"}));
  EXPECT_EQ(order("sr.url; DROP TABLE scrape_results", "asc; --"), (V{"none", "high", "low"}));

  auto rows = q_.ListScrapeResultsWithAnalyticsByPropertySorted(ctx_, a, 1, 0, "gsc_clicks", "desc");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].GscClicks, db::NullInt64(9));
  EXPECT_EQ((*rows)[0].GaPageViews, db::NullInt64(5));
  EXPECT_FALSE((*rows)[0].Html.Valid);
  EXPECT_EQ((*rows)[0].StatusCode, db::NullInt64(200));
}

TEST_F(PageQueriesTest, AnalyticsJoinMatchesBothSlashFormsAndLookupsCutSlashes) {
  auto a = property();
  auto id = page(a, "https://example.com/p");
  ASSERT_TRUE(q_.UpsertAnalyticsCache(
      ctx_, {.PropertyID = a, .Url = "https://example.com/p", .Source = "gsc", .Clicks = db::NullInt64(1)}));
  auto one = q_.ListScrapeResultsWithAnalyticsByProperty(ctx_, {.PropertyID = a, .Limit = 10});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  ASSERT_TRUE(q_.UpsertAnalyticsCache(
      ctx_, {.PropertyID = a, .Url = "https://example.com/p/", .Source = "gsc", .Clicks = db::NullInt64(2)}));
  EXPECT_EQ(q_.ListScrapeResultsWithAnalyticsByProperty(ctx_, {.PropertyID = a, .Limit = 10})->size(), 2u);
  auto single = q_.GetScrapeResultWithAnalytics(ctx_, id);
  ASSERT_TRUE(single) << single.error().message();
  EXPECT_TRUE(single->GscClicks.Valid);
  EXPECT_TRUE(q_.GetScrapeResultWithAnalytics(ctx_, "missing").error().is(ErrorKind::NoRow));

  EXPECT_EQ(*q_.GetScrapeResultIDByPropertyAndURL(ctx_, a, "https://example.com/p//"), id);
  EXPECT_TRUE(q_.GetScrapeResultIDByPropertyAndURL(ctx_, a, "https://example.com/q").error().is(ErrorKind::NoRow));
  // Both slash forms stored: the one stored last is found, whichever was
  // stored first.
  const auto b = property("slashes");
  for (const auto& [first, second] : {std::pair{"https://example.com/s", "https://example.com/s/"},
                                      std::pair{"https://example.com/t/", "https://example.com/t"}}) {
    const std::string older = page(b, first), newer = page(b, second);
    setColumn(older, "updated_at", "2026-01-01 00:00:00");
    setColumn(newer, "updated_at", "2026-02-01 00:00:00");
    EXPECT_EQ(*q_.GetScrapeResultIDByPropertyAndURL(ctx_, b, first), newer) << first;
    setColumn(older, "updated_at", "2026-03-01 00:00:00");
    EXPECT_EQ(*q_.GetScrapeResultIDByPropertyAndURL(ctx_, b, second), older) << first;
  }
  EXPECT_TRUE(q_.GetScrapeResult(ctx_, "missing").error().is(ErrorKind::NoRow));

  auto summaries = q_.ListPageSummariesByProperty(ctx_, a, "https://example.com/elsewhere");
  ASSERT_TRUE(summaries);
  EXPECT_EQ(summaries->size(), 1u);
  EXPECT_TRUE(q_.ListPageSummariesByProperty(ctx_, a, "https://example.com/p")->empty());
}

// A page of the traffic-joined list, chosen by counting the pages before it,
// against the one statement that joins every page (its ties made explicit:
// pages of one time in storing order, a page's pairs in cached row order):
// pages stored out of address order at shared times, a page cached under
// both slash forms by both sources (four rows), two pages sharing a cached
// key, another property's rows under the same keys, and windows that start
// and end inside a page's rows, at the end and past it.
TEST_F(PageQueriesTest, TrafficJoinedPagesMatchTheJoinOfEveryPage) {
  auto a = property("a"), b = property("b");
  const char* const paths[] = {"/z", "/m/", "/m", "/k", "/x", "/c", "/y", "/b/", "/q", "/a"};
  int n = 0;
  for (const char* path : paths) {
    auto id = page(a, std::string("https://example.com") + path);
    exec("UPDATE scrape_results SET updated_at = ? WHERE id = ?",
         {n % 4 == 3 ? "2026-01-03 10:00:00" : n % 2 ? "2026-01-02 10:00:00" : "2026-01-01 10:00:00", id});
    ++n;
  }
  page(b, "https://example.com/x");
  auto cache = [&](int64_t pid, const std::string& path, const char* source, int64_t figure) {
    exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks, page_views) VALUES (?, ?, ?, ?, ?)",
         {pid, "https://example.com" + path, source, figure, figure * 10});
  };
  cache(a, "/x", "gsc", 1);
  cache(a, "/x/", "gsc", 2);
  cache(a, "/x//", "ga4", 3);
  cache(a, "/x", "ga4", 4);
  cache(a, "/m/", "gsc", 5);  // the pages /m and /m/ share it
  cache(a, "/q/", "ga4", 6);
  cache(a, "/c", "gsc", 7);
  cache(b, "/x/", "gsc", 8);
  cache(b, "/c/", "gsc", 9);

  auto joined = [&](int64_t pid, int64_t limit, int64_t offset) {
    std::vector<std::tuple<std::string, int64_t, int64_t>> out;
    auto rows = pool_->QueryContext(
        ctx_,
        "SELECT sr.id, coalesce(ac_gsc.clicks, -1), coalesce(ac_ga.page_views, -1) FROM scrape_results sr "
        "LEFT JOIN analytics_page_cache ac_gsc ON sr.property_id = ac_gsc.property_id AND rtrim(sr.url, '/') = "
        "rtrim(ac_gsc.url, '/') AND ac_gsc.source = 'gsc' "
        "LEFT JOIN analytics_page_cache ac_ga ON sr.property_id = ac_ga.property_id AND rtrim(sr.url, '/') = "
        "rtrim(ac_ga.url, '/') AND ac_ga.source = 'ga4' WHERE sr.property_id = ? "
        "ORDER BY sr.updated_at DESC, sr.rowid, ac_gsc.rowid, ac_ga.rowid LIMIT ? OFFSET ?",
        {pid, limit, offset});
    EXPECT_TRUE(rows) << rows.error().message();
    while (rows && rows->Next().value_or(false)) {
      std::tuple<std::string, int64_t, int64_t> r;
      EXPECT_TRUE(rows->Scan(std::get<0>(r), std::get<1>(r), std::get<2>(r)));
      out.push_back(r);
    }
    return out;
  };
  auto all = q_.ListScrapeResultsWithAnalyticsByProperty(ctx_, {.PropertyID = a, .Limit = -1, .Offset = 0});
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), joined(a, -1, 0).size());
  ASSERT_GT(all->size(), 10u);  // the page cached four times is there four times
  struct Case {
    int64_t property, limit, offset;
  } cases[] = {{a, 50, 0}, {a, 3, 0}, {a, 3, 1}, {a, 2, 5}, {a, 1, 6}, {a, 4, 7}, {a, 5, 9}, {a, 1, 13},
               {a, 5, 14}, {a, 2, 100}, {a, 0, 0}, {a, 3, -4}, {b, 10, 0}, {999, 10, 0}};
  for (const auto& c : cases) {
    auto got = q_.ListScrapeResultsWithAnalyticsByProperty(ctx_, {.PropertyID = c.property, .Limit = int32_t(c.limit),
                                                                  .Offset = int32_t(c.offset)});
    ASSERT_TRUE(got) << got.error().message();
    std::vector<std::tuple<std::string, int64_t, int64_t>> ids;
    for (const auto& r : *got)
      ids.emplace_back(r.ID, r.GscClicks.Valid ? r.GscClicks.Int64 : -1, r.GaPageViews.Valid ? r.GaPageViews.Int64 : -1);
    EXPECT_EQ(ids, joined(c.property, c.limit, c.offset)) << c.property << " " << c.limit << " " << c.offset;
    if (c.property != a) continue;
    // The rows themselves are the whole join's, column for column.
    const size_t from = std::min<size_t>(std::max<int64_t>(c.offset, 0), all->size());
    const size_t to = std::min<size_t>(all->size(), from + c.limit);
    EXPECT_TRUE(std::equal(got->begin(), got->end(), all->begin() + from, all->begin() + to) &&
                got->size() == to - from)
        << c.limit << " " << c.offset;
  }
}

TEST_F(PageQueriesTest, NarrowLookups) {
  auto a = property();
  auto p1 = page(a, "https://example.com/1");
  auto p2 = page(a, "https://example.com/2");
  auto p3 = page(a, "https://example.com/3");
  setColumn(p1, "extracted_entities", "{\"people\":[\"Ann\"]}");
  setColumn(p2, "extracted_entities", "  ");
  setColumn(p3, "extracted_entities", "null");
  auto ents = q_.ListScrapeResultsWithEntitiesByProperty(ctx_, a);
  ASSERT_TRUE(ents);
  ASSERT_EQ(ents->size(), 1u);
  EXPECT_EQ((*ents)[0].Url, "https://example.com/1");
  // A row id with no row is left out.
  auto heads = q_.ListPageHeadsByRowIDs(ctx_, {int64_t{1} << 40, (*ents)[0].RowID});
  ASSERT_TRUE(heads);
  ASSERT_EQ(heads->size(), 1u);
  EXPECT_EQ((*heads)[0].ID, p1);

  auto distinct = q_.ListDistinctScrapedURLsByProperty(ctx_, a);
  ASSERT_TRUE(distinct);
  EXPECT_EQ(distinct->size(), 3u);
  auto errs = q_.ListUrlsAndErrorsByProperty(ctx_, a, 2);
  ASSERT_TRUE(errs);
  ASSERT_EQ(errs->size(), 2u);
  EXPECT_EQ((*errs)[0].Url, "https://example.com/1");
  EXPECT_EQ((*errs)[0].JsonldJson.String, "null");
}

TEST_F(PageQueriesTest, NamedIssueCountsFollowTheStoredListForms) {
  auto a = property();
  struct Case {
    std::string seo, security;
    bool seoCounted, securityCounted;
  } cases[] = {
      {"null", "null", false, false},
      {"[]", "[]", false, false},
      {"", "", false, false},
      {"   ", "  ", false, false},
      {R"([{"category":"meta","message":"m","severity":"warning"}])",
       R"([{"category":"csp","message":"m","severity":"info"}])", false, true},
      {R"([{"category":"meta","message":"m","severity":"error"}])", "null", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto id = page(a, "https://example.com/" + std::to_string(n++));
    setColumn(id, "seo_verification_errors", c.seo);
    setColumn(id, "security_verification_errors", c.security);
  }
  EXPECT_EQ(*q_.CountScrapeResultsWithSEOVerificationErrorsByProperty(ctx_, a), 1);
  EXPECT_EQ(*q_.CountScrapeResultsWithSecurityVerificationErrorsByProperty(ctx_, a), 1);
  auto seo = q_.ListScrapeResultsWithSEOVerificationErrorsByProperty(ctx_, {.PropertyID = a, .Limit = 10});
  ASSERT_TRUE(seo);
  ASSERT_EQ(seo->size(), 1u);
  EXPECT_EQ((*seo)[0].Url, "https://example.com/5");
  EXPECT_TRUE((*seo)[0].Html.Valid);
  auto sec = q_.ListScrapeResultsWithSecurityVerificationErrorsByProperty(ctx_, {.PropertyID = a, .Limit = 10});
  ASSERT_TRUE(sec);
  ASSERT_EQ(sec->size(), 1u);
  auto full = (*sec)[0].ToScrapeResult();
  EXPECT_EQ(full.Url, "https://example.com/4");
  EXPECT_FALSE(full.ContentHtml.Valid);
  EXPECT_FALSE(full.RedirectChain.Valid);  // not an issue-list column

  ASSERT_TRUE(q_.DeleteScrapeResultsByProperty(ctx_, a));
  EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, a), 0);
}

TEST(JsonIssuesWhere, BuildsTheConditionFromFixedPieces) {
  const std::string base =
      "sr.seo_verification_errors IS NOT NULL AND TRIM(sr.seo_verification_errors) != '' AND "
      "sr.seo_verification_errors != '[]' AND sr.seo_verification_errors != 'null'";
  EXPECT_EQ(db::jsonIssuesWhere("sr.seo_verification_errors", " ", "all"), base);
  EXPECT_EQ(db::jsonIssuesWhere("sr.seo_verification_errors", "meta", " Improvements "),
            base + " AND (instr(sr.seo_verification_errors, '\"warning\"') > 0 OR "
                   "instr(sr.seo_verification_errors, '\"info\"') > 0) AND instr(sr.seo_verification_errors, ?) > 0 "
                   "AND EXISTS (SELECT 1 FROM json_each(sr.seo_verification_errors) AS je WHERE "
                   "json_extract(je.value, '$.severity') IN ('warning', 'info') AND "
                   "json_extract(je.value, '$.category') = ?)");
  EXPECT_EQ(db::jsonIssuesWhere("sr.seo_verification_errors", "", "warnings"),
            base + " AND instr(sr.seo_verification_errors, '\"error\"') > 0 AND EXISTS (SELECT 1 FROM "
                   "json_each(sr.seo_verification_errors) AS je WHERE json_extract(je.value, '$.severity') = 'error')");
  EXPECT_EQ(db::jsonIssuesWhere("sr.seo_verification_errors", "meta'; --", "all"),
            base + " AND EXISTS (SELECT 1 FROM json_each(sr.seo_verification_errors) AS je WHERE "
                   "json_extract(je.value, '$.category') = ?)");
}

TEST_F(PageQueriesTest, IssueFiltersCountAndListBySeverityAndCategory) {
  auto a = property();
  auto issue = [](const std::string& cat, const std::string& sev) {
    return R"({"category":")" + cat + R"(","message":"m","severity":")" + sev + R"("})";
  };
  struct Page {
    std::string seo;
  } pages[] = {
      {"[" + issue("meta", "error") + "," + issue("h1", "warning") + "]"},
      {"[" + issue("meta", "info") + "]"},
      {"[ ]"},
      {"null"},
      {"[" + issue("h1", "error") + "]"},
  };
  int n = 0;
  std::vector<std::string> ids;
  for (const auto& p : pages) {
    auto id = page(a, "https://example.com/" + std::to_string(n));
    setColumn(id, "seo_verification_errors", p.seo);
    setColumn(id, "security_verification_errors", p.seo);
    setColumn(id, "accessibility_verification_errors", p.seo);
    exec("UPDATE scrape_results SET updated_at = ? WHERE id = ?",
         {"2020-01-0" + std::to_string(n + 1) + " 00:00:00", id});
    ids.push_back(id);
    ++n;
  }
  struct Case {
    std::string category, severity;
    int64_t count;
  } cases[] = {
      {"", "", 2},           {"", "errors", 2},    {"", " Improvements ", 2}, {"", "all", 4},
      {"meta", "warning", 0}, {"h1", "warning", 1}, {"meta", "error", 1},     {" meta", "error", 0},
      {"meta", "all", 2},    {"", "info", 1},      {"", "bogus", 2},
  };
  for (const auto& c : cases) {
    auto got = q_.CountScrapeResultsWithSEOVerificationIssuesByProperty(ctx_, a, c.category, c.severity);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.count) << "'" << c.category << "' '" << c.severity << "'";
  }
  EXPECT_EQ(*q_.CountScrapeResultsWithSecurityVerificationIssuesByProperty(ctx_, a, "improvement"), 2);
  EXPECT_EQ(*q_.CountScrapeResultsWithAccessibilityVerificationIssuesByProperty(ctx_, a, "ALL"), 4);

  auto list = q_.ListScrapeResultsWithSEOVerificationIssuesByProperty(
      ctx_, {.PropertyID = a, .Category = "meta", .Severity = "all", .Limit = 10, .Offset = 0});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].ID, ids[1]);  // newest first
  EXPECT_EQ((*list)[1].ID, ids[0]);
  EXPECT_FALSE((*list)[0].Html.Valid);
  auto sec = q_.ListScrapeResultsWithAccessibilityVerificationIssuesByProperty(
      ctx_, {.PropertyID = a, .Severity = "error", .Limit = 1, .Offset = 1});
  ASSERT_TRUE(sec);
  ASSERT_EQ(sec->size(), 1u);
  EXPECT_EQ((*sec)[0].ID, ids[0]);
  EXPECT_FALSE((*sec)[0].AccessibilityResult.Valid);
  EXPECT_TRUE((*sec)[0].AccessibilityVerificationErrors.Valid);
  EXPECT_EQ(q_.ListScrapeResultsWithSecurityVerificationIssuesByProperty(
                   ctx_, {.PropertyID = a, .Severity = "all", .Limit = 10, .Offset = 0})
                ->size(),
            4u);

  auto cat = q_.ListScrapeResultsWithSEOVerificationErrorsByPropertyAndCategory(
      ctx_, {.PropertyID = a, .Category = "h1", .Limit = 10, .Offset = 0});
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->size(), 2u);
  EXPECT_EQ(*q_.CountScrapeResultsWithSEOVerificationErrorsByPropertyAndCategory(ctx_, a, "meta"), 2);

  // The JSON-LD list: newest first, limit 0 meaning the default cap.
  auto jl = q_.ListScrapeResultJSONLDByProperty(ctx_, a, 0, 0);
  ASSERT_TRUE(jl);
  EXPECT_EQ(jl->size(), 5u);
  EXPECT_EQ((*jl)[0].ID, ids[4]);
  auto paged = q_.ListScrapeResultJSONLDByProperty(ctx_, a, 2, 2);
  ASSERT_TRUE(paged);
  ASSERT_EQ(paged->size(), 2u);
  EXPECT_EQ((*paged)[0].ID, ids[2]);
}

}  // namespace

namespace {

// Each page's kept tally, as "url count rank", in address order.
std::vector<std::string> talliesOf(db::DBTX& d, int64_t propertyID) {
  auto r = db::QueryAll<std::string>(
      d, base::Context::Background(),
      "SELECT sr.url || ' ' || t.seo_issues || ' ' || t.seo_worst FROM page_issue_tallies t "
      "JOIN scrape_results sr ON sr.rowid = t.page_rowid WHERE t.property_id = ? ORDER BY sr.url",
      {propertyID}, [](db::Rows& rows) -> base::Result<std::string> { return rows.Text(0); });
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::vector<std::string>{};
}

}  // namespace

// The tally kept beside a page follows its SEO list through every write: the
// page store writes it (alone and in batches), any other write of the list or
// the page's removal takes it away, and opening the file tallies again every
// page without one, a file of an earlier build's among them.
TEST_F(PageQueriesTest, IssueTalliesFollowTheStoredList) {
  auto a = property("a"), b = property("b");
  auto pageWith = [](const std::string& url, std::vector<std::string> severities) {
    models::Result r;
    r.URL = url;
    r.StatusCode = 200;
    for (const auto& s : severities)
      r.SEOVerificationErrors.push_back({.Category = "meta", .Field = "title", .Message = "m", .Severity = s});
    return r;
  };
  store(a, pageWith("https://example.com/1", {"warning", "error", "info"}));
  store(a, pageWith("https://example.com/2", {}));
  store(a, pageWith("https://example.com/3", {"info"}));
  store(b, pageWith("https://example.com/1", {"warning"}));
  EXPECT_EQ(talliesOf(*pool_, a), (std::vector<std::string>{"https://example.com/1 3 3", "https://example.com/2 0 0",
                                                             "https://example.com/3 1 1"}));
  EXPECT_EQ(talliesOf(*pool_, b), (std::vector<std::string>{"https://example.com/1 1 2"}));

  // Stored again, in one batch: the new lists' tallies.
  std::vector<db::UpsertScrapeResultParams> batch{
      results::ResultToUpsertParams(a, pageWith("https://example.com/1", {"info", "info"})),
      results::ResultToUpsertParams(a, pageWith("https://example.com/4", {"warning"}))};
  for (const auto& st : results::UpsertBatchWithRetry(ctx_, *pool_, q_, batch, nullptr))
    ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(talliesOf(*pool_, a),
            (std::vector<std::string>{"https://example.com/1 2 1", "https://example.com/2 0 0",
                                      "https://example.com/3 1 1", "https://example.com/4 1 2"}));

  // A list written by anything else loses its tally; a removed page takes its
  // own away.
  exec("UPDATE scrape_results SET seo_verification_errors = ? WHERE property_id = ? AND url = ?",
       {std::string(R"([{"category":"meta","message":"m","severity":"error"}])"), a,
        std::string("https://example.com/3")});
  exec("DELETE FROM scrape_results WHERE property_id = ? AND url = ?", {a, std::string("https://example.com/4")});
  EXPECT_EQ(talliesOf(*pool_, a),
            (std::vector<std::string>{"https://example.com/1 2 1", "https://example.com/2 0 0"}));

  // Opened again: the page without a tally has its list's. A file of a build
  // that kept none gains them all, the same.
  const std::vector<std::string> whole{"https://example.com/1 2 1", "https://example.com/2 0 0",
                                       "https://example.com/3 1 3"};
  reopen();
  EXPECT_EQ(talliesOf(*pool_, a), whole);
  for (const char* sql : {"DROP TRIGGER scrape_results_issue_tally_insert", "DROP TRIGGER scrape_results_issue_tally_update",
                          "DROP TRIGGER scrape_results_issue_tally_delete", "DROP TABLE page_issue_tallies"})
    exec(sql);
  reopen();
  EXPECT_EQ(talliesOf(*pool_, a), whole);
  EXPECT_EQ(talliesOf(*pool_, b), (std::vector<std::string>{"https://example.com/1 1 2"}));
}

// The security counts by severity taken from the kept flags are the filter's
// own, for lists the page store wrote and for lists whose text a search for
// the word and SQLite's reading of the entries disagree on (those pages are
// checked against the filter): the same with the flags as without them.
TEST_F(PageQueriesTest, SecurityCountsFromKeptFlagsAreTheFiltersOwn) {
  auto a = property();
  auto pageWith = [](const std::string& url, std::vector<std::string> severities) {
    models::Result r;
    r.URL = url;
    for (const auto& s : severities)
      r.SecurityVerificationErrors.push_back({.Category = "csp", .Field = "h", .Message = "m", .Severity = s});
    return r;
  };
  store(a, pageWith("https://example.com/w", {"warning"}));
  store(a, pageWith("https://example.com/ie", {"info", "error"}));
  store(a, pageWith("https://example.com/none", {}));
  // Written by hand: a word in a message only, a severity spelt with an
  // escape, blanks.
  const std::string odd[] = {R"([{"category":"csp","message":"warning","severity":"info"}])",
                             R"([{"category":"csp","message":"m","severity":"warn\u0069ng"}])", "  "};
  for (size_t i = 0; i < std::size(odd); ++i) {
    auto id = page(a, "https://example.com/odd" + std::to_string(i));
    setColumn(id, "security_verification_errors", odd[i]);
  }
  reopen();  // the hand-written pages' tallies
  ASSERT_EQ(count("SELECT COUNT(*) FROM page_issue_tallies WHERE property_id = " + std::to_string(a)), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_issue_tallies WHERE security_flags IS NULL"), 2);
  struct Case {
    const char* severity;
    int64_t want;
  } cases[] = {{"warning", 1}, {"info", 2}, {"error", 1}, {"improvements", 3}, {"all", 4}};
  for (const auto& c : cases) {
    auto kept = q_.CountScrapeResultsWithSecurityVerificationIssuesByProperty(ctx_, a, c.severity);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(*kept, c.want) << c.severity;
  }
  exec("DELETE FROM page_issue_tallies");
  for (const auto& c : cases)
    EXPECT_EQ(*q_.CountScrapeResultsWithSecurityVerificationIssuesByProperty(ctx_, a, c.severity), c.want)
        << c.severity << " without the flags";
}
