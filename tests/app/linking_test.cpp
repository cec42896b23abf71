// The internal-linking views over stored pages and link rows: the anchor
// report, hub pages, link opportunities, the link graph and the site trees.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/bound_service.h"
#include "app/linking.h"
#include "models/linking.h"
#include "net/loopback.h"
#include "seo/anchor_report.h"
#include "seo/links.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace {

// Both lists are one JSON array with a single object and no blanks round the brackets. Tests
// splice longer lists out of them with substr, dropping the first or last character, so a leading
// space or a second object here would break the lists made in GraphNodesAndEdges and the directory
// tree cases.
const std::string kWarn = R"([{"category":"meta","field":"title","message":"m","severity":"warning"}])";
const std::string kErr = R"([{"category":"meta","field":"h1","message":"m","severity":"error"}])";
// Builds the JSON by hand, with a comma before each object but the first: issues(2) gives two
// objects and one comma, and issues(0) gives "[]". The severity goes in unescaped, so it must hold
// no quote or backslash.
std::string issues(int n, const std::string& severity = "info") {
  std::string out = "[";
  for (int i = 0; i < n; ++i)
    out += std::string(i ? "," : "") + R"({"category":"c","field":"f","message":"m","severity":")" + severity + "\"}";
  return out + "]";
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and service, holding just property 1. Tests that store rows for another property insert that
// property first, while calls for property 2 elsewhere exercise a property that has no rows.
class Linking : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use the
  // pool of a service that did not start.
  void SetUp() override {
    ASSERT_TRUE(bound.ok());
    exec("INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u1', 'Site', 'https://example.com/')");
  }
  // ASSERT_TRUE needs a void function and leaves only this helper, not the calling test. A failed
  // statement is therefore reported together with its SQL, but the test runs on and may report
  // further failures that follow from the first.
  void exec(const std::string& sql, db::Args args = {}) {
    auto r = bound.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << r.error().message() << "\n" << sql;
  }
  // Tests fill this by position, so the order of the fields is part of every list below: id, url,
  // title, status, issues, updatedAt, entities. An empty title, issues or entities text is stored
  // as NULL, whereas a status of 0 is stored as the number 0.
  struct Page {
    std::string id, url, title;
    int status = 200;
    std::string issues;
    std::string updatedAt = "2026-01-01 00:00:00";
    std::string entities;
  };
  // Stores the pages in list order. Several tests give them out of address order on purpose, to
  // show that a view's order does not come from the order of insertion.
  void pages(const std::vector<Page>& list, int64_t property = 1) {
    for (const auto& p : list)
      exec("INSERT INTO scrape_results (id, property_id, url, title, status_code, seo_verification_errors, "
           "updated_at, extracted_entities) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
           {p.id, property, p.url, p.title.empty() ? db::Arg() : db::Arg(p.title), p.status,
            p.issues.empty() ? db::Arg() : db::Arg(p.issues), p.updatedAt,
            p.entities.empty() ? db::Arg() : db::Arg(p.entities)});
  }
  // Links as (from, to, anchor); page_links gets each distinct (from, to).
  void links(const std::vector<std::vector<std::string>>& list, int64_t property = 1) {
    // A link with two elements gets the anchor "x"; an empty anchor has to be written out as "".
    // The same pair under two anchors leaves one page_links row and two page_link_anchors rows,
    // which lets a test tell a count of targets from a count of anchors.
    for (const auto& l : list) {
      exec("INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)", {property, l[0], l[1]});
      exec("INSERT OR IGNORE INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES (?, ?, ?, ?)",
           {property, l[0], l[1], l.size() > 2 ? l[2] : std::string("x")});
    }
  }
  // Clicks and sessions go in as two rows that differ in source, so a view has to join both to
  // show a page's full traffic. The address is stored as given: tests pass a www or trailing-slash
  // form to check that it still reaches the stored page. Only property 1 can get traffic this way.
  void traffic(const std::string& url, int64_t clicks, int64_t sessions) {
    exec("INSERT INTO analytics_page_cache (property_id, url, source, clicks) VALUES (1, ?, 'gsc', ?)", {url, clicks});
    exec("INSERT INTO analytics_page_cache (property_id, url, source, sessions) VALUES (1, ?, 'ga4', ?)",
         {url, sessions});
  }
  // Returns the raw JSON answer, for tests that compare bytes. Since it returns a value it can't
  // use ASSERT: a failed call is recorded as a failure and yields an empty string, and the message
  // is only built in that case, when there is an error to read.
  std::string call(std::string_view method, std::string_view args) {
    auto got = bound.Call(method, args);
    EXPECT_TRUE(got) << method << ": " << got.error().message();
    return got ? *got : "";
  }
  // Goes through call() and then the JSON codec, so a test sees what a client would decode. A
  // decoding failure is recorded but not fatal, and out may then be partly filled or empty;
  // callers therefore ASSERT on sizes before they index.
  template <class T>
  T decode(std::string_view method, std::string_view args) {
    T out{};
    auto st = base::json::Unmarshal(call(method, args), out);
    EXPECT_TRUE(st) << st.error().message();
    return out;
  }

  // The order of these members matters: bound is built from dir, so dir has to be declared first.
  // Destruction runs the other way, so the service is gone before the directory object.
  testutil::TempDir dir;
  testutil::BoundService bound{dir};
  base::Context ctx = base::Context::Background();
};

// ---- anchor text report

TEST_F(Linking, AnchorReportCountsClassesAndNamesBothEnds) {
  // Page B is stored under its www address while the link below names it without www, so finding
  // its id takes more than an exact comparison of addresses.
  pages({{"pa", "https://example.com/a", "A"}, {"pb", "https://www.example.com/b", "B"}});
  std::vector<std::vector<std::string>> rows = {
      {"https://example.com/a", "https://example.com/b", "Click here"},
      {"https://example.com/a", "https://example.com/gone", ""},
      {"https://example.com/a", "https://example.com/c", "Pricing"},
      {"https://example.com/zz", "https://example.com/a", "A good long descriptive anchor"},
  };
  // "pricing" in lower case eight times: used apart from "Pricing" (once), so
  // only the lower-case text is overused.
  for (int i = 0; i < 8; ++i) rows.push_back({"https://example.com/p" + std::to_string(i), "https://example.com/c", "pricing"});
  links(rows);

  // Arguments travel as a JSON array, here the property id and the limit on listed texts. A limit
  // of 0 lists every flagged text.
  auto r = decode<models::AnchorTextReport>("GetAnchorTextReportForProperty", "[1, 0]");
  // Four links written out plus the eight of the loop. The single "Pricing" and the long
  // descriptive anchor are counted here but belong to none of the three flagged classes.
  EXPECT_EQ(r.TotalLinks, 12);
  EXPECT_EQ(r.EmptyCount, 1);
  EXPECT_EQ(r.GenericCount, 1);
  EXPECT_EQ(r.OverusedCount, 8);
  // The most used flagged text first, then by text.
  EXPECT_EQ(r.GroupCount, 3);
  // The empty text and "Click here" have one link each, so the tie falls to the text, and "" sorts
  // before any other string.
  ASSERT_EQ(r.Groups.size(), 3u);
  EXPECT_EQ(r.Groups[0], (models::AnchorTextGroup{.AnchorText = "pricing", .IssueType = "overused", .Links = 8,
                                                  .LinkingPages = 8, .Targets = 1}));
  EXPECT_EQ(r.Groups[1].IssueType, "empty");
  EXPECT_EQ(r.Groups[2].AnchorText, "Click here");
  // Each listed text's links in (from_url, to_url) order, the texts in list
  // order; the www variant of /b finds its stored page.
  ASSERT_EQ(r.Rows.size(), 10u);
  // Rows 0 to 7 are the "pricing" links from p0 to p7, row 8 is the empty anchor and row 9 is
  // "Click here": 8 + 1 + 1 = 10.
  EXPECT_EQ(r.Rows[0].FromURL, "https://example.com/p0");
  EXPECT_EQ(r.Rows[0].FromResultID, "");
  EXPECT_EQ(r.Rows[8].IssueType, "empty");
  // /gone is linked to but was never stored, so there is no id to give. The link is reported all
  // the same.
  EXPECT_EQ(r.Rows[8].ToResultID, "");
  EXPECT_EQ(r.Rows[9], (models::AnchorTextRow{.FromURL = "https://example.com/a",
                                              .ToURL = "https://example.com/b",
                                              .FromResultID = "pa",
                                              .ToResultID = "pb",
                                              .AnchorText = "Click here",
                                              .IssueType = "generic"}));

  // A page unknown to the store leaves its id key out of the JSON.
  std::string json = call("GetAnchorTextReportForProperty", "[1, 0]");
  EXPECT_NE(json.find(R"("from_url":"https://example.com/a","to_url":"https://example.com/b","from_result_id":"pa")"),
            std::string::npos);
  // Neither /p0 nor /c is stored, so anchor_text has to follow to_url directly. That one substring
  // shows that both id keys are left out, not written as empty strings.
  EXPECT_NE(json.find(R"("from_url":"https://example.com/p0","to_url":"https://example.com/c","anchor_text")"),
            std::string::npos);
  // With nothing to report, rows is null but groups is an empty list. The comparison is on the
  // full text because a client can tell the two apart.
  EXPECT_EQ(call("GetAnchorTextReportForProperty", "[2, 50]"),
            R"({"total_links":0,"empty_count":0,"generic_count":0,"overused_count":0,"rows":null,"groups":[],)"
            R"("group_count":0})");
}

// Read in ranges side by side, the anchor report and the targets' counts are
// the one walk's: texts and targets met in several ranges, a text's first
// links running across a range's end, pages linking from outside the stored
// ones, targets that differ in a trailing slash.
TEST_F(Linking, LinkReadsInRangesAreTheWholeWalks) {
  // The rows add up to 40 pages with 3 links each plus 3 extra, 123 links. The distinct targets
  // are the home page, 7 of the t kind, 40 of the u kind, and /p120 with and without its slash: 1
  // + 7 + 40 + 2 = 50.
  std::vector<Page> stored;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 40; ++i) {
    // Starting at 100 keeps each number three digits long, so byte order and number order agree:
    // p100 to p139. With plain 0 to 39, p10 would sort before p2.
    const std::string from = "https://example.com/p" + std::to_string(100 + i);
    stored.push_back({"id" + std::to_string(i), from});
    rows.push_back({from, "https://example.com/", "Home"});
    // These links spread three ways at once: 7 targets, an empty anchor on every third page and
    // "read more" on the others. Both texts and targets thus recur far apart in address order, so
    // partial counts from different ranges have to be added up.
    rows.push_back({from, "https://example.com/t" + std::to_string(i % 7), i % 3 ? "read more" : ""});
    rows.push_back({from, "https://example.com/u" + std::to_string(i), "Item " + std::to_string(i % 5)});
  }
  rows.push_back({"https://example.com/zz-unstored", "https://example.com/t1", "read more"});
  rows.push_back({"https://example.com/zz-unstored", "https://example.com/p120/", "x"});
  rows.push_back({"https://example.com/p101", "https://example.com/p120", "x"});
  pages(stored);
  links(rows);
  // The last argument is the size of a range, and 0 gives the single walk that serves as the
  // reference for the partitioned reads below.
  auto whole = seo::AnchorTextReportForProperty(ctx, bound.pool.get(), 1, 0, 0);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->TotalLinks, 123);
  using Counts = std::vector<std::pair<std::string, int64_t>>;
  using Read = base::Status (*)(const base::Context&, db::DBTX*, int64_t,
                                const std::function<void(std::string_view, int64_t)>&, int64_t);
  // Runs either counting function through one collector. Results go into a vector in the order of
  // the callbacks, so comparing two of them checks the order and any repeated address as well as
  // the figures. emplace_back copies the view into a string, so the list doesn't depend on the
  // view after the callback returns.
  auto counts = [&](Read read, int64_t perRange) {
    Counts out;
    auto st = read(ctx, bound.pool.get(), 1, [&](std::string_view a, int64_t n) { out.emplace_back(a, n); }, perRange);
    EXPECT_TRUE(st) << st.error().message();
    return out;
  };
  auto targets = [&](int64_t perRange) { return counts(&seo::ForEachLinkTargetCount, perRange); };
  auto outlinks = [&](int64_t perRange) { return counts(&seo::ForEachOutlinkCount, perRange); };
  const Counts wholeTargets = targets(0), wholeOutlinks = outlinks(0);
  // The 40 stored pages plus the unstored one that links out. Its address sorts after all the p
  // addresses, so it lies beyond the last stored page and would be lost if the ranges ended there.
  ASSERT_EQ(wholeOutlinks.size(), 41u);
  EXPECT_EQ(wholeOutlinks.back(), (Counts::value_type{"https://example.com/zz-unstored", 2}));
  ASSERT_EQ(wholeTargets.size(), 50u);
  EXPECT_EQ(wholeTargets.front(), (Counts::value_type{"https://example.com/", 40}));
  // 40 is a multiple of 1 and of 20 but not of 7, so the sizes cover the smallest range, an even
  // split and an uneven one.
  for (int64_t perRange : {1, 7, 20}) {
    auto parted = seo::AnchorTextReportForProperty(ctx, bound.pool.get(), 1, 0, perRange);
    ASSERT_TRUE(parted) << parted.error().message();
    // Comparing the marshalled text covers the whole report at once: totals, groups, rows and
    // their order.
    EXPECT_EQ(base::json::Marshal(*parted), base::json::Marshal(*whole)) << perRange;
    EXPECT_EQ(targets(perRange), wholeTargets) << perRange;
    EXPECT_EQ(outlinks(perRange), wholeOutlinks) << perRange;
  }
}

// A site whose every page links home as "Home", with empty anchors only on
// pages late in address order: each figure counts all links of the
// property, whatever the limit, so the app and the client report agree.
TEST_F(Linking, AnchorFiguresCoverTheWholeProperty) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 1000; ++i) {
    char from[64];
    // Zero padding makes byte order follow the number, which the check on p0019 below depends on:
    // it is the twentieth address only because p0002 sorts before p0010.
    snprintf(from, sizeof from, "https://example.com/p%04d", i);
    rows.push_back({from, i % 2 ? "https://example.com/" : "https://example.com/index", "Home"});
    rows.push_back({from, "https://example.com/about", "About our company and its long history"});
  }
  // The z addresses sort after all the p addresses, so a report that stopped reading early would
  // miss every empty anchor and show an EmptyCount of 0.
  for (int i = 0; i < 8; ++i) rows.push_back({"https://example.com/z" + std::to_string(i), "https://example.com/", ""});
  links(rows);
  // The same totals are expected for no limit, for a limit above the number of flagged texts and
  // for one below it. SCOPED_TRACE adds the limit to any failure message in the loop.
  for (const char* limit : {"[1, 0]", "[1, 100]", "[1, 1]"}) {
    SCOPED_TRACE(limit);
    auto r = decode<models::AnchorTextReport>("GetAnchorTextReportForProperty", limit);
    // 1000 pages with two links each, plus the 8 late ones. The "About our company" text is used
    // just as often as "Home", yet only "Home" counts as overused and gets a group.
    EXPECT_EQ(r.TotalLinks, 2008);
    EXPECT_EQ(r.OverusedCount, 1000);
    EXPECT_EQ(r.EmptyCount, 8);
    EXPECT_EQ(r.GenericCount, 0);
    // The number of flagged texts found, not of those listed: it stays 2 under "[1, 1]", where
    // just one group comes back.
    EXPECT_EQ(r.GroupCount, 2);
    ASSERT_FALSE(r.Groups.empty());
    EXPECT_EQ(r.Groups[0], (models::AnchorTextGroup{.AnchorText = "Home", .IssueType = "overused", .Links = 1000,
                                                    .LinkingPages = 1000, .Targets = 2}));
  }
  auto one = decode<models::AnchorTextReport>("GetAnchorTextReportForProperty", "[1, 1]");
  ASSERT_EQ(one.Groups.size(), 1u);
  ASSERT_EQ(one.Rows.size(), 20u);  // the first links of the one listed text
  EXPECT_EQ(one.Rows.back().FromURL, "https://example.com/p0019");
  auto both = decode<models::AnchorTextReport>("GetAnchorTextReportForProperty", "[1, 0]");
  ASSERT_EQ(both.Groups.size(), 2u);
  EXPECT_EQ(both.Groups[1], (models::AnchorTextGroup{.AnchorText = "", .IssueType = "empty", .Links = 8,
                                                     .LinkingPages = 8, .Targets = 1}));
  // Each listed text brings at most 20 of its links: 20 of the 1000 for "Home" and all 8 for the
  // empty anchor.
  EXPECT_EQ(both.Rows.size(), 28u);
}

// A page that uses one text for several targets, with links of another text
// between them in address order, is one linking page of it; a target many
// pages share is one target.
TEST_F(Linking, AnchorSpreadCountsEachPageAndTargetOnce) {
  // In address order each page's links read Home, Read, Home. Counting a new linking page whenever
  // the text changes would give 8 for "Home", and adding up targets per page would also give 8;
  // the right figures are 4 pages and 2 targets.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 4; ++i) {
    const std::string from = "https://example.com/p" + std::to_string(i);
    rows.push_back({from, "https://example.com/", "Home"});
    rows.push_back({from, "https://example.com/b", "Read"});
    rows.push_back({from, "https://example.com/index", "Home"});
  }
  links(rows);
  auto r = decode<models::AnchorTextReport>("GetAnchorTextReportForProperty", "[1, 0]");
  EXPECT_EQ(r.TotalLinks, 12);
  // "Read" is used four times and isn't flagged, while "Home" with eight uses is.
  ASSERT_EQ(r.Groups.size(), 1u);
  EXPECT_EQ(r.Groups[0], (models::AnchorTextGroup{.AnchorText = "Home", .IssueType = "overused", .Links = 8,
                                                  .LinkingPages = 4, .Targets = 2}));
  ASSERT_EQ(r.Rows.size(), 8u);
  // Both "Home" links of p0 come before the first of p1, although the "Read" link lies between
  // them in the walk: a text's rows skip over links of other texts.
  EXPECT_EQ(r.Rows[1].FromURL, "https://example.com/p0");
  EXPECT_EQ(r.Rows[1].ToURL, "https://example.com/index");
  EXPECT_EQ(r.Rows[2].FromURL, "https://example.com/p1");
}

// ---- hub pages

TEST_F(Linking, HubPagesScoreInlinksAndTraffic) {
  pages({{"home", "https://example.com", "Home", 200, "", "2026-01-05 00:00:00"},
         {"docs", "https://example.com/docs", "Docs", 200, "", "2026-01-04 00:00:00"},
         {"docs-www", "https://www.example.com/docs", "Docs (www)", 200, "", "2026-01-03 00:00:00"},
         {"one", "https://example.com/one", "One", 200, "", "2026-01-02 00:00:00"},
         {"sold", "https://example.com/sold", "", 200, "", "2026-01-01 00:00:00"}});
  // The three links to /docs differ in scheme, host prefix and trailing slash and count as 3
  // inlinks. /contact is no stored page but still counts as an outlink of /docs.
  links({{"https://example.com/a", "https://example.com"},
         {"https://example.com/b", "https://example.com/"},
         {"https://example.com/a", "http://www.example.com/docs"},
         {"https://example.com/b", "https://example.com/docs/"},
         {"https://example.com/c", "https://example.com/docs"},
         {"https://example.com/docs", "https://example.com/contact"},
         {"https://example.com/docs", "https://example.com/one"},
         {"https://example.com/a", "https://example.com/sold"},
         {"https://example.com/b", "https://example.com/sold"}});
  // Each inlink is worth 10, and clicks and sessions are added as they are. The address has a
  // trailing slash that the stored page lacks, so the traffic too is matched by merge key.
  traffic("https://example.com/sold/", 25, 5);  // 25 + 20 + 5 = 50

  auto rows = decode<std::vector<models::HubPageRow>>("GetHubPagesForProperty", "[1, 0]");
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& r : rows) got.push_back({r.ResultID, r.HubScore});
  // Both stored variants of /docs carry the same figures; /one (1 inlink) is
  // no hub.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (std::pair<std::string, int64_t>{"sold", 50}));
  EXPECT_EQ(got[3], (std::pair<std::string, int64_t>{"home", 20}));
  // The two /docs rows tie at 30, so the test accepts either order between them and checks only
  // what they share.
  for (int i : {1, 2}) {
    EXPECT_EQ(rows[i].HubScore, 30);
    EXPECT_EQ(rows[i].Inlinks, 3);
    EXPECT_EQ(rows[i].Outlinks, 2) << rows[i].URL;  // the merge key of /docs has two targets
  }
  EXPECT_EQ(rows[0].GscClicks, 25);
  EXPECT_EQ(rows[0].GaSessions, 5);
  EXPECT_EQ(rows[0].Title, "");

  // The limit applies after sorting: the page with 50 comes first, then one of the two with 30,
  // and home with 20 drops out.
  auto two = decode<std::vector<models::HubPageRow>>("GetHubPagesForProperty", "[1, 2]");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].HubScore, 30);
  std::string json = call("GetHubPagesForProperty", "[1, 1]");
  EXPECT_EQ(json, R"([{"url":"https://example.com/sold","title":"","result_id":"sold","inlinks":2,"outlinks":0,)"
                  R"("gsc_clicks":25,"ga_sessions":5,"hub_score":50}])");
  // No hubs gives an empty list, unlike the link opportunities, where an empty result is written
  // as null.
  EXPECT_EQ(call("GetHubPagesForProperty", "[2, 10]"), "[]");
}

// The outlinks shown are counted for the shown pages only: they must be what
// the count over every linking page gives, where several linking addresses
// share a page's merge key (the last in address order counts, not the sum),
// a target repeats under other anchors, or a page links nowhere.
TEST_F(Linking, HubOutlinksAreTheCountOverEveryLinkingPage) {
  pages({{"docs", "https://example.com/docs", "Docs"},
         {"lone", "https://example.com/lone", "Lone"},
         {"shop", "https://shop.example.com/", "Shop"}});
  // Four linking addresses share the merge key of /docs except that the www one appears in several
  // rows; its distinct targets are x, y and z. Going by the last address gives 3, whereas adding
  // up the forms would give 1 + 2 + 3 = 6 and counting anchors would give 4 for the www form
  // alone.
  std::vector<std::vector<std::string>> rows = {
      {"http://example.com/docs", "https://example.com/x"},
      {"https://example.com/docs", "https://example.com/x"},
      {"https://example.com/docs", "https://example.com/y"},
      {"https://www.example.com/docs/", "https://example.com/x", "one"},
      {"https://www.example.com/docs/", "https://example.com/x", "two"},
      {"https://www.example.com/docs/", "https://example.com/y"},
      {"https://www.example.com/docs/", "https://example.com/z"},
      {"https://shop.example.com", "https://example.com/docs"},
      {"https://SHOP.example.com/", "https://example.com/lone", "a"},
      {"https://SHOP.example.com/", "https://example.com/lone", "b"},
  };
  // Two inlinks each, so all three pages are hubs.
  for (const char* to : {"https://example.com/docs", "https://example.com/lone", "https://shop.example.com/"})
    for (const char* from : {"https://example.com/p1", "https://example.com/p2"}) rows.push_back({from, to});
  links(rows);

  // The reference count covers every linking page and is keyed by merge key, not by stored
  // address, which is why countOf converts the address before looking it up.
  std::map<std::string, int64_t> every;
  ASSERT_TRUE(seo::CountOutlinks(ctx, bound.pool.get(), 1, every));
  auto hubs = decode<std::vector<models::HubPageRow>>("GetHubPagesForProperty", "[1, 0]");
  ASSERT_EQ(hubs.size(), 3u);
  std::map<std::string, int64_t> shown;
  for (const auto& h : hubs) shown[h.ResultID] = h.Outlinks;
  // Uses find so that a page without outgoing links yields 0 without adding a key to the map.
  // /lone takes this path.
  auto countOf = [&](const std::string& url) {
    auto it = every.find(urls::MergeKey(url));
    return it == every.end() ? int64_t{0} : it->second;
  };
  EXPECT_EQ(shown, (std::map<std::string, int64_t>{{"docs", countOf("https://example.com/docs")},
                                                   {"lone", countOf("https://example.com/lone")},
                                                   {"shop", countOf("https://shop.example.com/")}}));
  EXPECT_EQ(shown["docs"], 3);  // the www variant sorts last
  EXPECT_EQ(shown["lone"], 0);
}

// ---- link opportunities

TEST_F(Linking, OpportunitiesPointAtTheMostClickedPageOfATopic) {
  pages({
      // Same title, in other letter case: one topic "pricing guide".
      {"p1", "https://example.com/pricing", "Pricing Guide"},
      {"p2", "https://example.com/blog/pricing", "pricing guide "},
      {"p3", "https://example.com/old-pricing", "PRICING GUIDE"},
      // Shared entity; /b already links to /a (with a trailing slash).
      {"e1", "https://example.com/a", "Alpha", 200, "", "2026-01-01 00:00:00",
       R"({"people":["Ada Lovelace"],"places":[],"organizations":["xy"],"events":[]})"},
      {"e2", "https://example.com/b", "Beta", 200, "", "2026-01-01 00:00:00",
       R"({"people":["ada lovelace"],"organizations":["xy"]})"},
      // A two-byte topic ("xy") is ignored even though both pages share it.
  });
  // Within the topic "pricing guide" the first page leads with 90 clicks, so it is the target and
  // the other two are the sources. The third has no traffic at all and still counts as a source.
  traffic("https://example.com/pricing", 90, 3);
  traffic("https://example.com/blog/pricing", 10, 1);
  traffic("https://example.com/a", 50, 0);
  // The direction of a link matters. /b already links to /a, which removes that pair, even though
  // both ends are written with a slash the stored pages lack. /pricing links to /blog/pricing, but
  // that doesn't stop the suggestion the other way round.
  links({{"https://example.com/b/", "https://example.com/a/", "alpha"},
         {"https://example.com/pricing", "https://example.com/blog/pricing", "more"}});

  auto rows = decode<std::vector<models::LinkOpportunityRow>>("GetLinkOpportunitiesForProperty", "[1, 0]");
  ASSERT_EQ(rows.size(), 2u);
  // Sorting by source fixes the indexes used below, so the test makes no claim about the order in
  // which the service returns the rows.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.SourceURL < b.SourceURL; });
  EXPECT_EQ(rows[0].SourceURL, "https://example.com/blog/pricing");
  EXPECT_EQ(rows[0].TargetURL, "https://example.com/pricing");
  // The topic is shown trimmed and in lower case, while SourceTitle below keeps the title as it
  // was stored.
  EXPECT_EQ(rows[0].Topic, "pricing guide");
  EXPECT_EQ(rows[0].SourceClicks, 10);
  EXPECT_EQ(rows[0].SourceSessions, 1);
  EXPECT_EQ(rows[0].TargetClicks, 90);
  EXPECT_EQ(rows[0].TargetSessions, 3);
  EXPECT_EQ(rows[0].TargetResultID, "p1");
  EXPECT_EQ(rows[0].Reason, "Shares topic with higher-traffic page but no internal link");
  EXPECT_EQ(rows[1].SourceURL, "https://example.com/old-pricing");
  EXPECT_EQ(rows[1].SourceTitle, "PRICING GUIDE");

  auto one = decode<std::vector<models::LinkOpportunityRow>>("GetLinkOpportunitiesForProperty", "[1, 1]");
  EXPECT_EQ(one.size(), 1u);
  // A property without opportunities gives null, not an empty list.
  EXPECT_EQ(call("GetLinkOpportunitiesForProperty", "[2, 0]"), "null");
}

TEST(LinkingTopics, EntitiesInOrderThenTheTitle) {
  // The topics keep a fixed order, people, places, organizations, events and then the trimmed
  // title. The second call shows that missing entities are accepted and that a title of blanks
  // adds no topic.
  models::ExtractedEntities e{.People = {"Ada"}, .Places = {"Paris"}, .Organizations = {"ACM"}, .Events = {"Expo"}};
  EXPECT_EQ(app::collectTopics(e, "  Title \n"), (std::vector<std::string>{"Ada", "Paris", "ACM", "Expo", "Title"}));
  EXPECT_EQ(app::collectTopics(std::nullopt, " "), (std::vector<std::string>{}));
}

// ---- site link graph

TEST_F(Linking, GraphNodesAndEdges) {
  // Joins an info object to the warning by cutting the opening bracket off kWarn. The worst
  // severity comes second, so taking the first issue's severity would give the wrong answer.
  const std::string infoThenWarning =
      R"([{"category":"c","field":"f","message":"m","severity":"info"},)" + kWarn.substr(1);
  pages({{"b", "https://example.com/b", "B", 404, infoThenWarning},
         {"a", "https://example.com/a", "", 0, kErr},
         {"c", "https://example.com/c", "C", 200, "[]"}});
  // A page linking to itself and a link to an address that isn't stored both have to stay in the
  // graph as edges; neither adds a node.
  links({{"https://example.com/a", "https://example.com/a"},
         {"https://example.com/a", "https://example.com/b"},
         {"https://example.com/b", "https://example.com/nowhere"}});
  traffic("https://www.example.com/c/", 7, 3);

  auto g = decode<models::SiteLinkGraph>("GetSiteLinkGraph", "[1]");
  // The pages were stored as b, a, c, and the nodes are expected in address order. The status of 0
  // on /a passes through as it is.
  ASSERT_EQ(g.Nodes.size(), 3u);
  EXPECT_EQ(g.Nodes[0].URL, "https://example.com/a");
  EXPECT_EQ(g.Nodes[0].WorstIssueSeverity, "error");
  EXPECT_EQ(g.Nodes[1].IssueCount, 2);
  EXPECT_EQ(g.Nodes[1].WorstIssueSeverity, "warning");
  EXPECT_EQ(g.Nodes[1].StatusCode, 404);
  EXPECT_EQ(g.Nodes[2].GscClicks, 7);
  EXPECT_EQ(g.Nodes[2].GaSessions, 3);
  // The three targets differ, so sorting by target gives a single possible order and the
  // comparison does not rest on the order of the answer.
  std::sort(g.Edges.begin(), g.Edges.end(), [](const auto& x, const auto& y) { return x.To < y.To; });
  EXPECT_EQ(g.Edges, (std::vector<models::SiteGraphEdge>{{"https://example.com/a", "https://example.com/a"},
                                                          {"https://example.com/a", "https://example.com/b"},
                                                          {"https://example.com/b", "https://example.com/nowhere"}}));
  std::string json = call("GetSiteLinkGraph", "[1]");
  // The page has no issues, so the key for the worst severity is absent between issue_count and
  // word_count.
  EXPECT_NE(json.find(R"({"id":"c","url":"https://example.com/c","title":"C","status_code":200,"issue_count":0,)"
                      R"("word_count":0,"internal_links_count":0,"external_links_count":0,"gsc_clicks":7,"ga_sessions":3})"),
            std::string::npos)
      << json;
  EXPECT_EQ(call("GetSiteLinkGraph", "[2]"), R"({"nodes":[],"edges":[]})");
}

// The graph's answer is written from the rows, not through the records: it
// must be byte for byte what the records' own codec writes for the same
// graph, escapes, left-out keys and empty texts included.
TEST_F(Linking, GraphAnswerIsWhatTheRecordsWrite) {
  // The title mixes quotes, angle brackets, an ampersand, an accented letter and U+2028. The
  // expected text further down escapes all of these except the accented letter, which stays as
  // plain UTF-8.
  pages({{"q", "https://example.com/s?a=1&b=<2>", "\"Lamps\" <b> & caf\xc3\xa9 \xe2\x80\xa8", 301, kWarn},
         {"n", "https://example.com/none", "", 0, ""},
         {"e", "https://example.com/e", "E", 200, "not a list"}});
  links({{"https://example.com/s?a=1&b=<2>", "https://example.com/e"},
         {"https://example.com/e", "https://example.com/s?a=1&b=<2>"},
         {"https://example.com/e", "https://example.com/e"},
         {"https://example.com/none", "mailto:\"x\"@example.com"}});
  traffic("https://example.com/e", 2, 0);

  std::string json = call("GetSiteLinkGraph", "[1]");
  // Decodes the answer and encodes it again: equal bytes mean the direct writer and the codec
  // agree on escapes, key order and omitted keys. This works only for text that survives decoding
  // unchanged, so invalid UTF-8 is covered by the two tests after this one.
  models::SiteLinkGraph g;
  ASSERT_TRUE(base::json::Unmarshal(json, g)) << json;
  ASSERT_EQ(g.Nodes.size(), 3u);
  ASSERT_EQ(g.Edges.size(), 4u);
  EXPECT_EQ(json, base::json::Marshal(g));
  EXPECT_NE(json.find(R"("title":"\"Lamps\" \u003cb\u003e \u0026 café \u2028")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"({"from":"https://example.com/none","to":"mailto:\"x\"@example.com"})"), std::string::npos)
      << json;
  EXPECT_EQ(g.Nodes[0].GscClicks, 2);  // /e sorts first
  // The issue list of /e is "not a list", which isn't valid JSON. It counts as no issues and
  // doesn't make the call fail.
  EXPECT_EQ(g.Nodes[0].IssueCount, 0);
}

// The graph's hand-written records against the records' codec, on texts the
// store can hold but a decoded answer cannot show: invalid UTF-8, control
// bytes, line separators, empty texts, and figures that are no whole number.
TEST(SiteGraphRecords, WrittenAsTheCodecWritesThem) {
  // The last text holds a stray byte, a sequence cut short, a lone continuation byte and an
  // overlong form: four different ways in which UTF-8 can be invalid, each of which the two
  // writers have to treat alike.
  const std::vector<std::string> texts = {
      "",
      "https://example.com/plain",
      "https://example.com/s?a=1&b=<2>",
      "\"quoted\" \\ back\tslash\n\r\b\f\x01\x1f",
      "caf\xc3\xa9 \xe2\x80\xa8 \xe2\x80\xa9 \xf0\x9f\x92\xa1",
      "bad \xff byte, cut \xe2\x80, lone \x80 and overlong \xc0\xaf",
  };
  // Includes values that are awkward to print: a negative zero, a number beyond the range where a
  // double holds every whole number, and very large and very small ones for which a writer may
  // switch to exponents.
  const std::vector<double> figures = {0, 7, -3, 0.5, 1e21, 123456789012345678.0, -0.0, 1e-7};
  size_t at = 0;
  for (const std::string& text : texts) {
    for (double figure : figures) {
      // This running number, from 1 to 48, picks the other fields. The remainders shift the texts
      // and figures against each other and switch the status and the severity between empty and
      // filled, so keys that may be left out are seen both ways.
      ++at;
      models::SiteGraphNode n{.ID = text,
                              .URL = texts[at % texts.size()],
                              .Title = texts[(at + 1) % texts.size()],
                              .StatusCode = at % 2 ? 404 : 0,
                              .IssueCount = static_cast<int64_t>(at),
                              .WorstIssueSeverity = at % 3 ? "" : text,
                              .WordCount = -static_cast<int64_t>(at),
                              .InternalLinksCount = INT64_MAX,
                              .ExternalLinksCount = INT64_MIN,
                              .GscClicks = figure,
                              .GaSessions = figures[at % figures.size()]};
      std::string got;
      app::appendSiteGraphNode(got, n);
      EXPECT_EQ(got, base::json::Marshal(n)) << text << " " << figure;
    }
    for (const std::string& to : texts) {
      // appendSiteGraphEdge takes its ends in different states: the source as raw text, the target
      // already quoted and escaped. Passing a raw target would write it without quotes.
      std::string quoted, got;
      base::json::AppendQuoted(quoted, to);
      app::appendSiteGraphEdge(got, text, quoted);
      EXPECT_EQ(got, base::json::Marshal(models::SiteGraphEdge{text, to})) << text << " -> " << to;
    }
  }
}

// Rows whose texts a decoded answer cannot show as stored (invalid UTF-8),
// a page with no links and a property with pages but no links at all: the
// answer is what the codec writes for the records read the plain way.
TEST_F(Linking, GraphAnswerMatchesTheRecordsReadFromTheRows) {
  // The stored id, address and title contain bytes that aren't valid UTF-8. Decoding the answer
  // could change them, so the expected records are read from the database instead.
  pages({{"x\xff", "https://example.com/\xe2\x80", "T\xc0\xaf\x01", 200, kErr},
         {"p", "https://example.com/p", "P", 200, ""},
         {"lonely", "https://example.com/lonely", "", 0, ""}});
  links({{"https://example.com/\xe2\x80", "https://example.com/p"},
         {"https://example.com/\xe2\x80", "https://example.com/\xe2\x80"},
         {"https://example.com/p", "https://example.com/q\xff"},
         {"https://example.com/p", "https://example.com/\xe2\x80"}});
  traffic("https://example.com/p", 4, 9);
  // The second property has one page and no links, so the form of an empty edge list is compared
  // as well.
  exec("INSERT INTO properties (id, uuid, name, url) VALUES (2, 'u2', 'n', 'https://example.com/')");
  pages({{"only", "https://example.com/only", "O"}}, 2);

  for (int64_t property : {1, 2}) {
    models::SiteLinkGraph want;
    auto nodes = bound.pool->QueryContext(
        ctx, "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), COALESCE(seo_verification_errors,'') "
             "FROM scrape_results WHERE property_id = ? ORDER BY url",
        {property});
    ASSERT_TRUE(nodes);
    while (*nodes->Next()) {
      models::SiteGraphNode n;
      std::string list;
      ASSERT_TRUE(nodes->Scan(n.ID, n.URL, n.Title, n.StatusCode, list));
      auto parsed = verification::ParseIssues(list);
      n.IssueCount = static_cast<int64_t>(parsed.size());
      n.WorstIssueSeverity = verification::WorstSeverity(parsed);
      // The comma joins both assignments into one statement, so both depend on the condition. The
      // figures repeat the traffic call above, since this query doesn't read the cache table.
      if (n.ID == "p") n.GscClicks = 4, n.GaSessions = 9;
      want.Nodes.push_back(std::move(n));
    }
    // Neither query order nor sorting is imposed here, yet the comparison below is on bytes. The
    // answer's edges therefore have to come in the order in which this plain query returns them.
    auto edges = bound.pool->QueryContext(ctx, "SELECT from_url, to_url FROM page_links WHERE property_id = ?",
                                          {property});
    ASSERT_TRUE(edges);
    while (*edges->Next()) want.Edges.push_back({edges->Text(0), edges->Text(1)});
    EXPECT_EQ(call("GetSiteLinkGraph", "[" + std::to_string(property) + "]"), base::json::Marshal(want))
        << property;
  }
}

// The graph's nodes and the directory tree's pages come from several
// indexes joined by row: each page must get its own title, figures and
// issue tally whatever kind of list it holds (none, blanks, the empty
// forms, a list that is no JSON, lists of each severity), with update
// order, row order and address order all different.
TEST_F(Linking, SiteViewsGiveEachPageItsOwnRow) {
  // nullptr stands for NULL in the column, as opposed to an empty text. Only the last two entries
  // hold a real issue; the eight before them all have to give a count of 0 and no severity.
  const char* lists[] = {nullptr, "", "   ", "[]", " [] ", "null", "not json", "[ ]", kErr.c_str(), kWarn.c_str()};
  // The different divisors leave title, status and word count NULL on different rows: titles on 0,
  // 3, 6 and 9, statuses on 0, 4 and 8, word counts on 0 and 5. The day is 1 + (i * 7) % 9, so
  // rows 0 to 3 get days 1, 8, 6 and 4. A value taken from a neighbouring row would show up.
  for (size_t i = 0; i < std::size(lists); ++i) {
    const std::string n = std::to_string(i);
    // Addresses in reverse of the rows, update times in neither order.
    exec("INSERT INTO scrape_results (id, property_id, url, title, status_code, seo_verification_errors, updated_at, "
         "word_count, internal_links_count, external_links_count) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?)",
         {"id" + n, "https://example.com/p" + std::to_string(std::size(lists) - i), i % 3 ? db::Arg("T" + n) : db::Arg(),
          i % 4 ? db::Arg(int64_t(200 + i)) : db::Arg(), lists[i] ? db::Arg(std::string(lists[i])) : db::Arg(),
          "2026-01-0" + std::to_string(1 + (i * 7) % 9) + " 00:00:00", i % 5 ? db::Arg(int64_t(100 * i)) : db::Arg(),
          int64_t(i), int64_t(2 * i)});
  }
  // NOT INDEXED makes SQLite read the table itself and not a secondary index, so the expected
  // values don't depend on the joining of indexes that this test is meant to check.
  auto rows = bound.pool->QueryContext(
      ctx,
      "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), COALESCE(word_count,0), "
      "COALESCE(internal_links_count,0), COALESCE(external_links_count,0), COALESCE(seo_verification_errors,'') "
      "FROM scrape_results NOT INDEXED WHERE property_id = 1 ORDER BY url",
      {});
  ASSERT_TRUE(rows);
  models::SiteLinkGraph want;
  std::map<std::string, std::string> wantTree;
  while (*rows->Next()) {
    models::SiteGraphNode n;
    ASSERT_TRUE(rows->Scan(n.ID, n.URL, n.Title, n.StatusCode, n.WordCount, n.InternalLinksCount, n.ExternalLinksCount));
    // Column 7 is the issue list, the one selected column that the Scan above leaves out. It is
    // read as a view and tallied while the row is still current.
    const auto tally = verification::TallyIssues(rows->TextView(7));
    n.IssueCount = tally.Count;
    n.WorstIssueSeverity = tally.Worst;
    wantTree[n.ID] = n.Title + " i=" + std::to_string(n.IssueCount) + " w=" + n.WorstIssueSeverity +
                     " s=" + std::to_string(n.StatusCode);
    want.Nodes.push_back(std::move(n));
  }
  ASSERT_EQ(want.Nodes.size(), std::size(lists));
  EXPECT_EQ(call("GetSiteLinkGraph", "[1]"), base::json::Marshal(want));

  // Every address has one path segment, so all ten pages are direct children of the root and a
  // single loop over them sees the whole tree. Keying by id leaves the order of the children out
  // of the comparison.
  auto tree = decode<models::SiteDirectoryTree>("GetSiteDirectoryTree", "[1]");
  std::map<std::string, std::string> gotTree;
  for (const auto& c : tree.Root.Children)
    gotTree[c.ID] = c.Title + " i=" + std::to_string(c.IssueCount) + " w=" + c.WorstIssueSeverity +
                    " s=" + std::to_string(c.StatusCode);
  EXPECT_EQ(gotTree, wantTree);
}

// The inlink counts are written straight from the counted map: the answer
// must be what the object of the same members writes (keys sorted by
// bytes, variants of one address summed under one key, escapes as written).
TEST_F(Linking, InlinkCountsAnswerIsTheObjectOfTheCounts) {
  links({{"https://example.com/a", "https://example.com/b"},
         {"https://example.com/c", "https://example.com/b/"},
         {"https://example.com/c", "http://WWW.example.com/b"},
         {"https://example.com/a", "https://example.com/caf\xc3\xa9?x=<1>&y=\"2\""},
         {"https://example.com/a", "https://example.com/\xff"},
         {"https://example.com/a", "relative/path"},
         {"https://example.com/b", "https://example.com/A"}});
  std::map<std::string, int64_t> counts;
  ASSERT_TRUE(seo::ComputeInlinkCounts(ctx, bound.pool.get(), 1, counts));
  // The three links to /b use three forms of the address and two of them come from the same page.
  // Each stored link counts, so the result is 3 and not the 2 distinct linking pages.
  EXPECT_EQ(counts["https://example.com/b"], 3);
  // The map iterates in byte order of its keys, so the object built here has its members in the
  // order the answer is expected to have.
  base::json::Value::Object members;
  for (const auto& [key, n] : counts) members.emplace_back(key, base::json::Value(n));
  EXPECT_EQ(call("GetInlinkCountsForProperty", "[1]"), base::json::Write(base::json::Value::MakeObject(members)));
  EXPECT_EQ(call("GetInlinkCountsForProperty", "[2]"), "{}");
}

// ---- site trees

TEST(SiteTreeHelpers, SeverityOrderSegmentsAndLabels) {
  // Severities are compared without regard to case, but the winner is returned as it was spelled.
  // An unknown word such as "notice" does not beat "info", and on a tie the first argument is
  // kept.
  EXPECT_EQ(app::worseSeverity("warning", "ERROR"), "ERROR");
  EXPECT_EQ(app::worseSeverity("info", "notice"), "info");
  EXPECT_EQ(app::worseSeverity("Warning", "warning"), "Warning");
  // Empty segments and single dots are dropped, whereas ".." stays as an ordinary segment: the
  // path is split, not resolved.
  EXPECT_EQ(app::pathSegments("/a/./b//c/"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(app::pathSegments("/a/../b"), (std::vector<std::string>{"a", "..", "b"}));
  EXPECT_EQ(app::pathSegments("///"), (std::vector<std::string>{}));
  // The label is the host with its port. A text without a scheme comes back unchanged.
  EXPECT_EQ(app::seedLabel("https://example.com:8443/start"), "example.com:8443");
  EXPECT_EQ(app::seedLabel("example.com"), "example.com");
}

// Prints one line per node, indented two spaces a level, with the id only where a page is
// attached. One string comparison thus checks the nesting, the order of the children and the
// rolled-up figures. It recurses once per level, and it is used here on small trees only.
std::string show(const models::SiteTreeNode& n, int depth = 0) {
  std::string out = std::string(depth * 2, ' ') + n.Label + " " + n.Path + " i=" + std::to_string(n.IssueCount) +
                    " w=" + n.WorstIssueSeverity + " s=" + std::to_string(n.StatusCode) + (n.ID.empty() ? "" : " #" + n.ID) +
                    "\n";
  for (const auto& c : n.Children) out += show(c, depth + 1);
  return out;
}

TEST_F(Linking, DirectoryTreeRollsFindingsUpIntoPagelessFolders) {
  // In the first case /blog has its own page and keeps its own 2 issues, not 2 + 3 + 4. In the
  // second, /docs has no page and takes 2 + 1 = 3, the severity error and the status 404. In the
  // third, /a/b stays at status 0, because the 200 below it is no error to pass up.
  struct Case {
    const char* name;
    std::vector<Page> pages;
    // Where several children have an error status, the expected one is the first in order: /x
    // takes 410 from gone, ahead of the 404 from missing, and the root takes 404 from docs, ahead
    // of the 410 from x.
    std::string want;
  } cases[] = {
      {"pages of their own are not summed",
       {{"r", "https://example.com", "Home", 200, issues(1)},
        {"bl", "https://example.com/blog", "", 200, issues(2)},
        {"ba", "https://example.com/blog/a", "", 200, issues(3)},
        {"bb", "https://example.com/blog/b", "", 200, issues(4, "warning")}},
       "Home / i=1 w=info s=200 #r\n"
       "  blog /blog i=2 w=info s=200 #bl\n"
       "    a /blog/a i=3 w=info s=200 #ba\n"
       "    b /blog/b i=4 w=warning s=200 #bb\n"},
      {"page-less folders take sums, the worst severity and an error status",
       {{"a", "https://example.com/docs/a", "A", 200, kWarn.substr(0, kWarn.size() - 1) + "," + kWarn.substr(1)},
        {"b", "https://example.com/docs/b", "B", 404, kErr},
        {"g", "https://example.com/x/gone/p", "", 410, ""},
        {"m", "https://example.com/x/missing/p", "", 404, ""}},
       "example.com / i=3 w=error s=404\n"
       "  docs /docs i=3 w=error s=404\n"
       "    a /docs/a i=2 w=warning s=200 #a\n"
       "    b /docs/b i=1 w=error s=404 #b\n"
       "  x /x i=0 w= s=410\n"
       "    gone /x/gone i=0 w= s=410\n"
       "      p /x/gone/p i=0 w= s=410 #g\n"
       "    missing /x/missing i=0 w= s=404\n"
       "      p /x/missing/p i=0 w= s=404 #m\n"},
      {"query and sub-domain variants share a node; odd segments are dropped",
       {{"q0", "https://example.com/a", "", 200, ""},
        {"q1", "https://example.com/a?x=1", "", 301, ""},
        {"s", "https://blog.example.com/a/./b//c", "", 200, ""}},
       "blog.example.com / i=0 w= s=0\n"
       "  a /a i=0 w= s=301 #q1\n"
       "    b /a/b i=0 w= s=0\n"
       "      c /a/b/c i=0 w= s=200 #s\n"},
  };
  int64_t property = 10;
  for (const auto& c : cases) {
    // Each case gets a property of its own, from 11 on, so the pages of one case can't appear in
    // the tree of the next.
    ++property;
    exec("INSERT INTO properties (id, uuid, name, url) VALUES (?, ?, 'n', 'https://example.com/')",
         {property, "u" + std::to_string(property)});
    pages(c.pages, property);
    auto t = decode<models::SiteDirectoryTree>("GetSiteDirectoryTree", "[" + std::to_string(property) + "]");
    EXPECT_EQ(show(t.Root), c.want) << c.name;
    // Written straight from the rows: byte for byte what the records' codec writes.
    EXPECT_EQ(call("GetSiteDirectoryTree", "[" + std::to_string(property) + "]"), base::json::Marshal(t)) << c.name;
  }
  // A property with no pages, here not even a stored one, gives a bare root and no error.
  EXPECT_EQ(call("GetSiteDirectoryTree", "[99]"), R"({"root":{"path":"/","label":"/"}})");
}

// How often text occurs in s.
size_t occurrences(const std::string& s, const std::string& text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
  return n;
}

TEST_F(Linking, DeepAddressesMakeABoundedAnswer) {
  // A stored 404 at an address of 30,000 segments beside an ordinary page.
  std::string deep = "https://example.com/deep";
  // The loop adds 29,999 segments to /deep, which makes 30,000.
  for (int i = 1; i < 30000; ++i) deep += "/a";
  pages({{"deep", deep, "", 404}, {"ab", "https://example.com/a/b", "AB"}});
  std::string got = call("GetSiteDirectoryTree", "[1]");
  // The first 999 segments are folders of their own; the rest is one node
  // that holds the page. No path is longer than 1024 bytes.
  EXPECT_EQ(occurrences(got, R"("path":)"), 1u + 2u + 1000u);
  // Rebuilds the label of the node that closes the deep branch. 30,000 segments less the 999
  // folders leave 29,001, joined by slashes: one "a" here and 29,000 more from the loop.
  std::string rest = "a";
  for (int i = 999; i < 29999; ++i) rest += "/a";
  EXPECT_NE(got.find(R"("label":")" + rest + R"(","url":")" + deep + R"(","status_code":404)"), std::string::npos);
  // With a node for each segment and full paths, the answer would grow with the square of the
  // depth: about 900 MB for 30,000 segments of two bytes. The limits on nodes and path length keep
  // it under 2 MiB.
  EXPECT_LT(got.size(), size_t{2} << 20);
  EXPECT_NE(got.find(R"({"id":"ab","path":"/a/b","label":"b","url":"https://example.com/a/b","title":"AB")"), std::string::npos);

  // A chain of 5,000 links, each page reached only from the one before.
  std::vector<Page> chain;
  std::vector<std::vector<std::string>> hops;
  // Page i is linked only from page i - 1, so losing a single hop would lose the rest of the
  // chain.
  for (int i = 0; i < 5000; ++i) {
    std::string url = i ? "https://example.com/p" + std::to_string(i) : "https://example.com/";
    chain.push_back({"c" + std::to_string(i), url, "P" + std::to_string(i)});
    if (i) hops.push_back({chain[i - 1].url, url});
  }
  exec("INSERT INTO properties (id, uuid, name, url) VALUES (2, 'u2', 'n', 'https://example.com/')");
  pages(chain, 2);
  links(hops, 2);
  std::string tree = call("GetSiteCrawlTree", "[2]");
  // Every node but the last has one child, so 5,000 nodes have 4,999 non-empty lists. The chain
  // just fills the tree, and truncated stays false.
  EXPECT_EQ(occurrences(tree, R"("children":[{)"), 4999u);
  EXPECT_NE(tree.find(R"({"id":"c4999","path":"/p4999","label":"P4999")"), std::string::npos);
  EXPECT_TRUE(tree.ends_with(R"("truncated":false})"));
}

TEST_F(Linking, CrawlTreeWalksLinksBreadthFirst) {
  pages({{"home", "https://example.com", "Home"},
         {"a", "https://example.com/a", "", 200, kErr},
         {"b", "https://example.com/b", "B"}});
  // The link to /b is stored before the one to /a, but /a is expected first among the children.
  // The last link starts at a page nothing links to, so neither of its ends may appear in the
  // tree.
  links({{"https://example.com", "https://example.com/b"},
         {"https://example.com", "https://example.com/a/"},
         {"https://example.com", "https://example.com"},
         {"https://example.com/a", "https://example.com/b"},  // b stays under the home page
         {"https://example.com/a", "https://example.com"},    // a cycle back to the start
         {"https://example.com/b", "https://example.com/b/deep?x=1"},
         {"https://example.com/orphan", "https://example.com/hidden"}});
  // Walking level by level puts /b under the home page, at distance 1; following /a to its end
  // first would hang it there. /b/deep isn't stored, so it has status 0 and its path serves as its
  // label, without the query.
  auto t = decode<models::SiteCrawlTree>("GetSiteCrawlTree", "[1]");
  EXPECT_FALSE(t.Truncated);
  EXPECT_EQ(show(t.Root),
            "Home / i=0 w= s=200 #home\n"
            "  /a /a i=1 w=error s=200 #a\n"
            "  B /b i=0 w= s=200 #b\n"
            "    /b/deep /b/deep i=0 w= s=0\n");

  // A start address that is no stored page: its host names the root.
  exec("INSERT INTO properties (id, uuid, name, url) VALUES (2, 'u2', 'n', ' https://other.example:8080/start ')");
  EXPECT_EQ(call("GetSiteCrawlTree", "[2]"),
            R"({"root":{"path":"/start","label":"other.example:8080","url":"https://other.example:8080/start",)"
            R"("title":"other.example:8080"},"truncated":false})");
  // Blanks round a start address are trimmed, as the property above shows, so an address of blanks
  // only counts as missing and gives an error of its own. The unknown property 42 fails too, and
  // the test leaves its message open.
  exec("INSERT INTO properties (id, uuid, name, url) VALUES (3, 'u3', 'n', '  ')");
  auto blank = bound.Call("GetSiteCrawlTree", "[3]");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "property has no seed URL");
  EXPECT_FALSE(bound.Call("GetSiteCrawlTree", "[42]"));
}

// Two stored forms of one address: the page later in address order stands
// for both, and the links of both forms are followed in the order they were
// stored, a target reached from either counted once.
TEST_F(Linking, CrawlTreeJoinsTheFormsOfAnAddress) {
  pages({{"home", "https://example.com/", "Home"},
         {"a-bare", "https://example.com/a", "Bare"},
         {"a-slash", "https://example.com/a/", "Slash"},
         {"c", "https://example.com/c#top", "C"}});
  // Both forms of /a lead to /c, which has to appear once. The last link goes from /a/ to the same
  // address with a fragment, so it is a link to itself and adds no child. /c is found although it
  // was stored with a fragment.
  links({{"https://example.com/", "https://example.com/a"},
         {"https://example.com/a/", "https://example.com/c"},
         {"https://example.com/a", "https://example.com/b"},
         {"https://example.com/a", "https://example.com/c/"},
         {"https://example.com/a/", "https://example.com/a#self"}});
  EXPECT_EQ(show(decode<models::SiteCrawlTree>("GetSiteCrawlTree", "[1]").Root),
            "Home / i=0 w= s=200 #home\n"
            "  Slash /a/ i=0 w= s=200 #a-slash\n"
            "    /b /b i=0 w= s=0\n"
            "    C /c i=0 w= s=200 #c\n");
}

TEST_F(Linking, CrawlTreeStopsAtItsNodeCap) {
  // Page i hangs under the home page up to 100 and under page i / 100 after that, in whole
  // numbers: p250 under p2, p5999 under p59. The tree thus has three levels. Exactly 5,000
  // reachable addresses fit and aren't marked as truncated; with 6,000 the tree keeps 5,000 and is
  // marked.
  struct Case {
    int reachable;  // start address included
    size_t wantNodes;
    bool wantTruncated;
  } cases[] = {{5000, 5000, false}, {6000, 5000, true}};
  int64_t property = 20;
  for (const auto& c : cases) {
    ++property;
    exec("INSERT INTO properties (id, uuid, name, url) VALUES (?, ?, 'n', 'https://example.com/')",
         {property, "u" + std::to_string(property)});
    // The start links to a hub page of 99 children, each of which links on,
    // so the walk spans several levels.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
         "INSERT INTO page_links (property_id, from_url, to_url) "
         "SELECT ?, CASE WHEN i <= 100 THEN 'https://example.com' ELSE 'https://example.com/p' || (i / 100) END, "
         "'https://example.com/p' || i FROM n",
         {c.reachable - 1, property});
    auto t = decode<models::SiteCrawlTree>("GetSiteCrawlTree", "[" + std::to_string(property) + "]");
    size_t count = 0;
    // Counts the nodes with a stack of its own, with no recursion. The pointers go into t, which
    // must not be changed while they are in use.
    std::vector<const models::SiteTreeNode*> stack{&t.Root};
    while (!stack.empty()) {
      const auto* n = stack.back();
      stack.pop_back();
      ++count;
      for (const auto& k : n->Children) stack.push_back(&k);
    }
    EXPECT_EQ(count, c.wantNodes) << c.reachable;
    EXPECT_EQ(t.Truncated, c.wantTruncated) << c.reachable;
  }
}

TEST_F(Linking, CrawlTreeOfALongChainOfPages) {
  // "Next page" links only: the tree is as deep as the cap.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5200) "
       "INSERT INTO page_links (property_id, from_url, to_url) "
       "SELECT 1, CASE WHEN i = 1 THEN 'https://example.com' ELSE 'https://example.com/p' || (i - 1) END, "
       "'https://example.com/p' || i FROM n");
  // The chain offers 5,201 addresses with the start. Node 5,000 is p4999, so p5000 must not appear
  // even as a link target. The checks search the raw text, which leaves the codec out of a tree
  // this deep.
  auto got = bound.Call("GetSiteCrawlTree", "[1]");
  ASSERT_TRUE(got) << got.error().message();
  // The last node of the chain closes the 5000 levels of lists above it.
  EXPECT_NE(got->find(R"({"path":"/p4999","label":"/p4999","url":"https://example.com/p4999"}]})"), std::string::npos);
  EXPECT_EQ(got->find("p5000"), std::string::npos);
  EXPECT_TRUE(got->ends_with(R"("truncated":true})"));
}

TEST(LinkingWithoutDatabase, TheViewsSayWhatIsMissing) {
  // Built without a database, so the service is bound to a registry by hand here; the fixture's
  // BoundService comes with a pool.
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  for (const char* m : {"GetSiteLinkGraph", "GetSiteDirectoryTree", "GetSiteCrawlTree"}) {
    auto got = testutil::CallBound(reg, m, "[1]");
    ASSERT_FALSE(got) << m;
    EXPECT_EQ(got.error().message(), "database not available") << m;
  }
  // The anchor report differs from the three views above: without a database it succeeds and gives
  // the same text as for a property without links.
  auto anchors = testutil::CallBound(reg, "GetAnchorTextReportForProperty", "[1, 10]");
  ASSERT_TRUE(anchors);
  EXPECT_EQ(*anchors, R"({"total_links":0,"empty_count":0,"generic_count":0,"overused_count":0,"rows":null,)"
                     R"("groups":[],"group_count":0})");
}

// ---- the links of a real crawl

TEST(LinkingAfterACrawl, ViewsOfALoopbackSite) {
  testutil::TempDir dir;
  testutil::BoundService bound(dir);
  ASSERT_TRUE(bound.ok());
  auto html = [](const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
  };
  // The six links carry two generic anchors, "Read more" and "here", and one empty one: the link
  // round the logo has neither text nor alt text. /guide is linked both with and without its
  // slash, and both have to end up as one page.
  std::map<std::string, std::string> files = {
      {"/", html("Home", R"(<a href="/guide/">Read more</a><a href="/guide/install">Install guide</a>)")},
      {"/guide", html("Guide", R"(<a href="/">here</a><a href="/guide/install">Install guide</a>)")},
      {"/guide/install", html("Install", R"(<a href="/"><img src="/logo.png"></a><a href="/guide">Guide</a>)")},
  };
  // Declared after files because the /guide/ handler holds a reference to that map. The map
  // therefore outlives the server.
  testnet::LoopbackServer site;
  for (const auto& [path, body] : files)
    site.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/html");
    });
  site.server().Get("/guide/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(files["/guide"], "text/html");
  });
  // The address is put together after the start, once the server has its port; the handlers were
  // all registered before it.
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  auto ctx = base::Context::Background();
  ASSERT_TRUE(bound.pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'n', ?)",
                                      {base + "/"}));
  ASSERT_TRUE(bound.svc->StartCrawl(1, base + "/"));
  // The crawl runs in the background, so StartCrawl succeeding says only that it began. The wait
  // has to come before the server stops and before any view is read.
  bound.svc->waitForBackgroundWork();
  site.Stop();

  auto call = [&](std::string_view m, std::string_view a) {
    auto got = bound.Call(m, a);
    EXPECT_TRUE(got) << m << ": " << got.error().message();
    return got ? *got : std::string();
  };
  models::AnchorTextReport anchors;
  ASSERT_TRUE(base::json::Unmarshal(call("GetAnchorTextReportForProperty", "[1, 200]"), anchors));
  EXPECT_EQ(anchors.TotalLinks, 6);
  EXPECT_EQ(anchors.EmptyCount, 1);
  EXPECT_EQ(anchors.GenericCount, 2);
  // All three pages were crawled, so both ends of every link have to resolve to a stored page,
  // including the link written as /guide/.
  for (const auto& r : anchors.Rows) {
    EXPECT_FALSE(r.FromResultID.empty()) << r.FromURL;
    EXPECT_FALSE(r.ToResultID.empty()) << r.ToURL;
  }

  models::SiteLinkGraph g;
  ASSERT_TRUE(base::json::Unmarshal(call("GetSiteLinkGraph", "[1]"), g));
  EXPECT_EQ(g.Nodes.size(), 3u);
  EXPECT_EQ(g.Edges.size(), 6u);
  // Compares addresses as plain text, without merge keys: a link stored as /guide/ beside a page
  // stored as /guide would fail here. The comma makes both tests run for each node.
  for (const auto& e : g.Edges) {
    bool fromNode = false, toNode = false;
    for (const auto& n : g.Nodes) fromNode |= n.URL == e.From, toNode |= n.URL == e.To;
    EXPECT_TRUE(fromNode && toNode) << e.From << " -> " << e.To;  // edges meet nodes by exact address
  }

  models::SiteCrawlTree crawl;
  ASSERT_TRUE(base::json::Unmarshal(call("GetSiteCrawlTree", "[1]"), crawl));
  EXPECT_EQ(crawl.Root.Label, "Home");
  // Both pages are linked from the home page, so the crawl tree shows them side by side. The
  // directory tree below nests the install page under guide instead, since it goes by path, and
  // labels the folder by its segment and not by its title.
  ASSERT_EQ(crawl.Root.Children.size(), 2u);
  EXPECT_EQ(crawl.Root.Children[0].Label, "Guide");
  EXPECT_EQ(crawl.Root.Children[1].Label, "Install");

  models::SiteDirectoryTree dirs;
  ASSERT_TRUE(base::json::Unmarshal(call("GetSiteDirectoryTree", "[1]"), dirs));
  EXPECT_EQ(dirs.Root.Label, "Home");
  ASSERT_EQ(dirs.Root.Children.size(), 1u);
  EXPECT_EQ(dirs.Root.Children[0].Label, "guide");
  ASSERT_EQ(dirs.Root.Children[0].Children.size(), 1u);
  EXPECT_EQ(dirs.Root.Children[0].Children[0].Path, "/guide/install");

  auto hubs = call("GetHubPagesForProperty", "[1, 50]");
  // The crawl began at the address with a closing slash, but the home page is expected under the
  // address without one.
  EXPECT_NE(hubs.find(R"("url":")" + base + R"(","title":"Home")"), std::string::npos) << hubs;
}

}  // namespace
