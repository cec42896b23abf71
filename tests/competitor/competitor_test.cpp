/*
 * Checks how competitor addresses are reduced to domains, which crawl properties a changed list
 * leaves behind, and how a site's page counts are ranked against its competitors'. The gap tests
 * follow the data's path: pages are tallied per entity, schema type or URL pattern, the tallies
 * are paired with a domain, and the builders turn them into sorted rows. A gap is your count minus
 * the best competitor's, so negative numbers are deficits and come first. Two small helpers build
 * list entries and tallies; the tests share no state.
 */
#include <gtest/gtest.h>

#include "competitor/gaps.h"
#include "competitor/list.h"

namespace {

using namespace competitor;
using settings::PropertyCompetitor;

TEST(CompetitorDomain, Normalisation) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Example.COM", "example.com"},
      {"  https://www.Example.com/blog/post?x=1  ", "example.com"},
      {"http://www.example.com", "example.com"},
      {"https://http://example.com", "example.com"},  // each scheme test runs once, https first
      {"http://https://example.com", "https"},  // the host of "https://https://..." is "https:"
      {"example.com:8080", "example.com:8080"},  // no path: the port stays
      {"example.com:8080/shop", "example.com"},  // a path: port and path go
      {"https://[::1]:9000/x", "::1"},
      {"www.", ""},
      {"", ""},
      {"   ", ""},
      {"https://", ""},
      {"http://", ""},
      {"a b/c", "a b/c"},  // an address that does not parse stays as typed
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeCompetitorDomain(c.in), c.want) << c.in;
  EXPECT_EQ(CompetitorHomeURL("https://www.Rival.test/x"), "https://rival.test/");
}

TEST(CompetitorDomain, CrawlPropertyNames) {
  // The marker is "Competitor ", 11 bytes, plus a middle dot that takes two bytes in UTF-8. That
  // makes 13 bytes, and a name must go on after them.
  EXPECT_TRUE(IsCompetitorCrawlPropertyName("Competitor \xC2\xB7 rival.test"));
  EXPECT_TRUE(IsCompetitorCrawlPropertyName("  Competitor \xC2\xB7 x  "));
  EXPECT_FALSE(IsCompetitorCrawlPropertyName("  Competitor \xC2\xB7   "));  // trimmed to 13 bytes
  EXPECT_FALSE(IsCompetitorCrawlPropertyName("Competitor \xC2\xB7"));  // 13 bytes
  // The marker has to open the trimmed name; finding it further in is not enough.
  EXPECT_FALSE(IsCompetitorCrawlPropertyName("My Competitor \xC2\xB7 rival.test"));
  EXPECT_FALSE(IsCompetitorCrawlPropertyName("Competitor - rival.test"));
}

PropertyCompetitor entry(std::string domain, int64_t crawlID) {
  PropertyCompetitor c;
  c.Domain = std::move(domain);
  c.CrawlPropertyID = crawlID;
  return c;
}

TEST(CompetitorList, CrawlPropertiesOfRemovedEntries) {
  std::vector<PropertyCompetitor> previous = {entry("a.test", 5), entry("B.test", 6), entry("c.test", 0),
                                              entry("d.test", 5), entry("own.test", 1), entry("e.test", 7)};
  // b stays under another spelling; c has no crawl property; d repeats 5;
  // own points at the list's own property.
  std::vector<PropertyCompetitor> next = {entry("https://www.b.test/x", 6), entry("e.test", 7)};
  // The entries for 6 and 7 stay, which leaves 5, 0, 5 and 1 as candidates. 0 stands for no crawl
  // property, the second 5 is a repeat, and 1 is the list's own property passed as the first
  // argument, so just 5 remains.
  EXPECT_EQ(CrawlPropertyIDsRemoved(1, previous, next), (std::vector<int64_t>{5}));
  // An empty new list removes every entry, yet 0 and the own property 1 are still held back.
  EXPECT_EQ(CrawlPropertyIDsRemoved(1, previous, {}), (std::vector<int64_t>{5, 6, 7}));
}

TEST(CompetitorList, FindPropertyByAddress) {
  std::vector<db::Property> props(3);
  props[0].ID = 9;  // newest first
  props[0].Url = " HTTPS://Rival.test ";
  props[1].ID = 4;
  props[1].Url = "https://rival.test/";
  props[2].ID = 2;
  props[2].Url = "https://other.test/";
  // Properties 9 and 4 both match once blanks, letter case and one closing "/" are set aside; the
  // first in the vector wins, so the order of the input matters.
  EXPECT_EQ(FindPropertyIDByURL(props, "https://rival.test/"), 9);
  EXPECT_EQ(FindPropertyIDByURL(props, "https://other.test"), 2);
  EXPECT_EQ(FindPropertyIDByURL(props, "https://rival.test//"), 0);  // one "/" only
  // The scheme is part of the comparison, and 0 is the answer when nothing matches.
  EXPECT_EQ(FindPropertyIDByURL(props, "http://rival.test/"), 0);
}

TEST(GapRule, Status) {
  struct Case {
    int64_t yours, best;
    std::string want;
  } cases[] = {
      {0, 3, "missing"}, {2, 3, "trailing"}, {3, 3, "tied"}, {4, 3, "leading"}, {3, 0, "leading"}, {0, 0, "leading"},
  };
  for (const auto& c : cases) EXPECT_EQ(GapStatus(c.yours, c.best), c.want) << c.yours << " vs " << c.best;
}

EntityTally tally(std::initializer_list<std::pair<std::string, int>> names, const std::string& site) {
  EntityTally t;
  for (const auto& [name, pages] : names)
    for (int i = 0; i < pages; ++i) addEntities(t, "people", {name}, site + "/p" + std::to_string(i));
  return t;
}

TEST(GapRows, EntityRowsSortedByDeficitThenBestThenName) {
  EntityTally yours = tally({{"Shared", 2}, {"Only Mine", 3}, {"Tied", 2}}, "https://me.test");
  std::vector<EntityPair> pairs = {
      {"a.test", tally({{"Shared", 5}, {"Theirs", 4}, {"Tied", 2}, {"beta", 1}, {"Beta2", 1}}, "https://a.test")},
      {"b.test", tally({{"Theirs", 6}, {"shared", 1}}, "https://b.test")},
  };
  auto rows = BuildEntityGapRows(yours, pairs);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.EntityName);
  // Theirs -6, Shared -3, Beta2 -1, beta -1 (upper case first), Tied 0, Only Mine +3.
  EXPECT_EQ(order, (std::vector<std::string>{"Theirs", "Shared", "Beta2", "beta", "Tied", "Only Mine"}));
  EXPECT_EQ(rows[0].Status, "missing");
  EXPECT_EQ(rows[0].YourPageCount, 0);
  EXPECT_EQ(rows[0].MaxCompetitor, 6);
  EXPECT_EQ(rows[0].Gap, -6);
  EXPECT_EQ(rows[0].EntityKey, "theirs");
  EXPECT_EQ(rows[0].CompetitorCounts, (std::map<std::string, int64_t>{{"a.test", 4}, {"b.test", 6}}));
  EXPECT_EQ(rows[1].Status, "trailing");
  // b.test spells the name "shared", but both spellings fall under one key, so its single page
  // lands in the same row.
  EXPECT_EQ(rows[1].CompetitorCounts, (std::map<std::string, int64_t>{{"a.test", 5}, {"b.test", 1}}));
  EXPECT_EQ(rows[4].Status, "tied");
  EXPECT_EQ(rows[5].Status, "leading");
  EXPECT_EQ(rows[5].Gap, 3);
  // A competitor without the entity gets no entry in the map, not an entry of 0.
  EXPECT_TRUE(rows[5].CompetitorCounts.empty());
}

TEST(GapRows, EmptyDomainPairReplacesYourCountAndNoPairsLeadEverywhere) {
  EntityTally yours = tally({{"X", 1}}, "https://me.test");
  auto rows = BuildEntityGapRows(yours, {{"", tally({{"X", 4}}, "https://me.test")}});
  ASSERT_EQ(rows.size(), 1u);
  // The pair with the empty domain stands for your own site: its 4 replaces the 1 from the first
  // argument and is not taken as a competitor's count, so the best stays 0.
  EXPECT_EQ(rows[0].YourPageCount, 4);
  EXPECT_EQ(rows[0].Status, "leading");
  EXPECT_EQ(rows[0].MaxCompetitor, 0);
}

TEST(GapRows, CutAtTwoHundredAfterSorting) {
  SchemaTally yours;
  std::vector<SchemaPair> pairs(1);
  pairs[0].Domain = "a.test";
  for (int i = 0; i < 250; ++i) {
    yours["T" + std::to_string(1000 + i)] = 1;
    // Gaps are 1 - i % 5, from +1 down to -3, with fifty types at each. "Gone" makes 251 rows; the
    // cut to 200 keeps it, the 150 other deficits and 49 of the 50 ties.
    pairs[0].Types["T" + std::to_string(1000 + i)] = i % 5;
  }
  pairs[0].Types["Gone"] = 50;  // the largest deficit
  auto rows = BuildSchemaGapRows(yours, pairs);
  ASSERT_EQ(rows.size(), kMaxGapRows);
  EXPECT_EQ(rows[0].SchemaType, "Gone");
  EXPECT_EQ(rows[0].Status, "missing");
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto &a = rows[i - 1], &b = rows[i];
    // Smaller gap first, then larger best count, then name. The last comparison is strict, so a
    // type listed twice in a row would fail too.
    EXPECT_TRUE(a.Gap < b.Gap || (a.Gap == b.Gap && (a.MaxCompetitor > b.MaxCompetitor ||
                                                     (a.MaxCompetitor == b.MaxCompetitor && a.SchemaType < b.SchemaType))));
  }
}

TEST(GapRows, SchemaAndTemplateBestDomainOnTieIsEarlierCompetitor) {
  std::vector<SchemaPair> pairs = {{"a.test", {{"Article", 3}}}, {"b.test", {{"Article", 3}, {"FAQPage", 2}}}};
  auto rows = BuildSchemaGapRows({{"Article", 1}, {"Event", 2}}, pairs);
  ASSERT_EQ(rows.size(), 3u);
  // Both -2: the larger best count first.
  EXPECT_EQ(rows[0].SchemaType, "Article");
  // Both competitors have 3 pages; a later one must have more to take over as best.
  EXPECT_EQ(rows[0].BestCompetitorDomain, "a.test");
  EXPECT_EQ(rows[0].CompetitorCounts, (std::map<std::string, int64_t>{{"a.test", 3}, {"b.test", 3}}));
  EXPECT_EQ(rows[1].SchemaType, "FAQPage");
  EXPECT_EQ(rows[1].BestCompetitorDomain, "b.test");
  EXPECT_EQ(rows[2].SchemaType, "Event");
  EXPECT_EQ(rows[2].BestCompetitorDomain, "");

  auto tpl = [](std::string pattern, int64_t n, std::vector<std::string> examples = {}) {
    models::UrlTemplate t;
    t.Pattern = std::move(pattern);
    t.PageCount = n;
    t.ExampleURLs = std::move(examples);
    return t;
  };
  std::vector<TemplatePair> tpairs = {
      {"a.test", {tpl("/blog/:slug", 4, {"https://a.test/blog/x"}), tpl("/shop/:id", 2)}},
      {"b.test", {tpl("/blog/:slug", 4, {"https://b.test/blog/y"}), tpl("/shop/:id", 9, {"https://b.test/shop/1"})}},
  };
  // The gaps are 0 - 9 = -9 for "/shop/:id", 1 - 4 = -3 for "/blog/:slug" and 1 - 0 = +1 for "/".
  // The empty pattern gives no row, whatever its page count.
  auto trows = BuildTemplateGapRows({tpl("/blog/:slug", 1), tpl("/", 1, {"https://me.test/"}), tpl("", 7)}, tpairs);
  ASSERT_EQ(trows.size(), 3u);
  EXPECT_EQ(trows[0].Pattern, "/shop/:id");
  EXPECT_EQ(trows[0].BestCompetitorDomain, "b.test");
  EXPECT_EQ(trows[0].ExampleURLs, (std::vector<std::string>{"https://b.test/shop/1"}));
  EXPECT_EQ(trows[1].Pattern, "/blog/:slug");
  EXPECT_EQ(trows[1].BestCompetitorDomain, "a.test");
  EXPECT_EQ(trows[1].ExampleURLs, (std::vector<std::string>{"https://a.test/blog/x"}));  // yours had none
  EXPECT_EQ(trows[2].Pattern, "/");
  EXPECT_EQ(trows[2].ExampleURLs, (std::vector<std::string>{"https://me.test/"}));
}

TEST(Tallies, EntitiesByTrimmedLowerCasedNameOncePerPage) {
  EntityTally t;
  models::ExtractedEntities e;
  e.People = {" Ada Lovelace ", "", "  "};
  e.Places = {"ada lovelace", "Paris"};
  EXPECT_TRUE(addPageEntities(t, " https://s.test/1 ", e));
  EXPECT_TRUE(addPageEntities(t, "https://s.test/2", models::ExtractedEntities{.Places = {"PARIS"}}));
  EXPECT_TRUE(addPageEntities(t, "  ", e));                // counts, adds nothing
  EXPECT_TRUE(addPageEntities(t, "https://s.test/3", models::ExtractedEntities{}));  // empty record counts
  EXPECT_FALSE(addPageEntities(t, "https://s.test/4", std::nullopt));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t["ada lovelace"].Name, "Ada Lovelace");
  EXPECT_EQ(t["ada lovelace"].Category, "people");
  // The place "ada lovelace" has the same key on the same page, so it adds no page, and the name
  // and category seen first stay.
  EXPECT_EQ(t["ada lovelace"].Pages, 1);
  EXPECT_EQ(t["paris"].Name, "Paris");
  EXPECT_EQ(t["paris"].Pages, 2);
}

TEST(Tallies, SchemaTypesOncePerPageMalformedCountsAsRead) {
  SchemaTypeCounter c;
  // Article occurs twice on this page, at the top and under "mentions", but counts once; Person is
  // found in the nested object.
  c.add(R"({"@type":"Article","author":{"@type":"Person"},"mentions":{"@type":"Article"}})");
  c.add(R"({"@graph":[{"@type":["Product","Thing"]}]})");
  c.add("{not json");
  c.add("   ");
  c.add(std::nullopt);
  // Malformed, blank and absent texts all count as rows read, while only the two pages that
  // yielded a type count in pagesWithTypes.
  EXPECT_EQ(c.rowsRead, 5);
  EXPECT_EQ(c.pagesWithTypes, 2);
  EXPECT_EQ(c.tally, (SchemaTally{{"Article", 1}, {"Person", 1}, {"Product", 1}, {"Thing", 1}}));
}

}  // namespace
