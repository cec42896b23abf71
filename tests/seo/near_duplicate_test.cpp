/*
 * Checks the grouping of pages whose words largely agree, from the bottom up. tokenize turns text
 * into a set of words, jaccard gives the overlap of two sets, and GroupNearDuplicatePages links
 * pages that are alike enough and scores each group by the mean over its pairs. The last tests run
 * the same grouping on pages stored in scrape_results, where the property and a limit on the
 * number of pages come in.
 */
#include "seo/near_duplicate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/store_fixture.h"
#include "seo/print.h"

namespace {

using models::NearDuplicateGroup;
using seo::NearDuplicatePage;
using seo::TokenSet;

// Words w<first>..w<last>, blank-separated.
std::string words(int first, int last) {
  // The blank after the last word lets callers join several results without gluing words together.
  std::string out;
  for (int i = first; i <= last; i++) out += "w" + std::to_string(i) + " ";
  return out;
}

// Title and description stay null, so the words of the page come from its text alone.
NearDuplicatePage page(std::string url, std::string text) {
  return {std::move(url), db::NullString(), db::NullString(), db::NullString(std::move(text))};
}

TEST(Tokenize, TokensOfText) {
  std::string ones;  // 499 one-letter matches: only the next match still counts
  for (int i = 0; i < 499; i++) ones += "x ";
  struct Case {
    std::string text;
    // Limits the matches looked at, not the tokens kept: one-letter pieces are dropped from the
    // set but use up the limit. In the case with 499 of them, "ab" is match 500 and "cd" comes too
    // late.
    size_t max;
    TokenSet want;
  } cases[] = {
      {"Hello, WORLD! hello-world 42", 500, {"42", "hello", "world"}},
      // Accented letters end a token; one-character pieces are dropped.
      {"Café résumé naïve", 500, {"caf", "na", "sum", "ve"}},
      // Non-ASCII runes that lower-case into ASCII take part (Kelvin sign).
      {"\u212Aelvin", 500, {"kelvin"}},
      // Invalid UTF-8 and control bytes separate tokens like any other rune.
      {std::string("ab\xff\xfe" "cd\x01" "ef"), 500, {"ab", "cd", "ef"}},
      {"a b c 1 2", 500, {}},
      {"", 500, {}},
      {ones + "ab cd ef", 500, {"ab"}},
      {"one two three four", 2, {"one", "two"}},
  };
  // The message is cut to 40 bytes because one case is about a thousand long.
  for (const auto& c : cases) EXPECT_EQ(seo::tokenize(c.text, c.max), c.want) << c.text.substr(0, 40);
}

TEST(Jaccard, OverlapOfTwoSets) {
  // The value is shared words over distinct words of both sets: ab, cd, ef against cd, ef, gh
  // share 2 of 4, hence 0.5. Two empty sets count as equal, where the plain division would be 0 /
  // 0.
  struct Case {
    TokenSet a, b;
    double want;
  } cases[] = {
      {{}, {}, 1},
      {{}, {"ab"}, 0},
      {{"ab", "cd"}, {"ab", "cd"}, 1},
      {{"ab", "cd", "ef"}, {"cd", "ef", "gh"}, 0.5},
      {{"ab"}, {"cd"}, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(seo::jaccard(c.a, c.b), c.want);
}

TEST(NearDuplicateGroups, NearCopiesGroupedDistinctPagesApart) {
  // A-B and B-C at 0.6, A-C at 0.3: one group of three whose score is the
  // mean of all three pairs, the one below the threshold too.
  std::string abc = words(1, 6), ab = words(7, 9), bc = words(10, 15), c = words(16, 20);
  // Page a has 9 words, b 15 and c 17. a and b share 9 of 15, b and c 12 of 20, a and c 6 of 20.
  // So c joins a through b, although the two are not alike enough themselves.
  std::vector<NearDuplicatePage> pages = {
      page("https://s/a", abc + ab),
      page("https://s/distinct", words(100, 140)),
      page("https://s/b", abc + ab + bc),
      page("https://s/c", abc + bc + c),
  };
  auto groups = seo::GroupNearDuplicatePages(pages);
  ASSERT_EQ(groups.size(), 1u);
  // URLs keep the input order, with the unrelated page between a and b left out.
  EXPECT_EQ(groups[0].URLs, (std::vector<std::string>{"https://s/a", "https://s/b", "https://s/c"}));
  // (0.6 + 0.6 + 0.3) / 3.
  EXPECT_DOUBLE_EQ(groups[0].SimilarityScore, 0.5);
}

TEST(NearDuplicateGroups, WordsComeFromTitleDescriptionAndText) {
  auto full = [](std::string url, std::optional<std::string> t, std::optional<std::string> d,
                 std::optional<std::string> x) {
    // An absent value becomes a null column, which must add no words, as with the title of page 2.
    auto n = [](std::optional<std::string> s) { return s ? db::NullString(*s) : db::NullString(); };
    return NearDuplicatePage{std::move(url), n(t), n(d), n(x)};
  };
  std::vector<NearDuplicatePage> pages = {
      // The same words, spread differently over the three columns: a title
      // ending where the description starts never glues two words together.
      full("https://s/1", "Install guide", "for the server", "Read this first"),
      full("https://s/2", std::nullopt, "install GUIDE", "for the server. Read this first!"),
      // Only the title differs from page 1: 6 of 10 words shared.
      full("https://s/3", "Upgrade notes", "for the server", "Read this first"),
  };
  auto groups = seo::GroupNearDuplicatePages(pages);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].URLs, (std::vector<std::string>{"https://s/1", "https://s/2", "https://s/3"}));
  // 1-2: 1; 1-3 and 2-3: 0.6.
  EXPECT_DOUBLE_EQ(groups[0].SimilarityScore, (1 + 0.6 + 0.6) / 3);
}

// Null columns, single letters and accented letters all leave an empty word set, and two empty
// sets have an overlap of 1. Against a page with words the overlap is 0, so that one stays out.
TEST(NearDuplicateGroups, PagesWithoutWordsAreAllAlike) {
  std::vector<NearDuplicatePage> pages = {
      {"https://s/null", {}, {}, {}},
      page("https://s/letters", "a b c d e"),
      page("https://s/accents", "é ü ß ø"),
      page("https://s/words", words(1, 20)),
  };
  auto groups = seo::GroupNearDuplicatePages(pages);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].URLs,
            (std::vector<std::string>{"https://s/null", "https://s/letters", "https://s/accents"}));
  EXPECT_DOUBLE_EQ(groups[0].SimilarityScore, 1);
}

TEST(NearDuplicateGroups, OnlyTheFirst500MatchesTakePart) {
  std::string head;
  // These are 500 tokens of two or more characters, so the head uses up the whole limit and the
  // differing tails are not read.
  for (int i = 0; i < 500; i++) head += "t" + std::to_string(i) + " ";
  std::vector<NearDuplicatePage> pages = {
      page("https://s/1", head + words(1, 400)),
      page("https://s/2", head + words(1000, 1400)),
  };
  auto groups = seo::GroupNearDuplicatePages(pages);
  ASSERT_EQ(groups.size(), 1u);
  // With the tails included, the pages would share 500 of 1301 words and the score would be well
  // below 1.
  EXPECT_DOUBLE_EQ(groups[0].SimilarityScore, 1);

  // A group needs at least two pages.
  EXPECT_TRUE(seo::GroupNearDuplicatePages({pages[0]}).empty());
  EXPECT_TRUE(seo::GroupNearDuplicatePages({}).empty());
}

// Adds two properties to the store fixture, so that tests can show that pages of one do not reach
// the groups of the other.
class StoredNearDuplicates : public testutil::StoreTest {
 protected:
  void SetUp() override {
    // The base class must be set up first: the calls to property() need its database.
    StoreTest::SetUp();
    site_ = property("site");
    other_ = property("other");
  }
  void store(int64_t property, const std::string& url, std::optional<std::string> title,
             std::optional<std::string> text) {
    // The id is built from address and property, so one address can be stored for both properties
    // without a clash.
    exec("INSERT INTO scrape_results (id, property_id, url, title, text) VALUES (?, ?, ?, ?, ?)",
         {url + "#" + std::to_string(property), property, url, title, text});
  }
  std::vector<NearDuplicateGroup> groups(int64_t property) {
    auto g = seo::ComputeNearDuplicateGroups(ctx_, pool_.get(), property);
    EXPECT_TRUE(g) << g.error().message();
    // The failure is already reported above; the empty list merely lets the test go on.
    return g ? *g : std::vector<NearDuplicateGroup>{};
  }

  int64_t site_ = 0, other_ = 0;
};

TEST_F(StoredNearDuplicates, GroupsThePropertysOwnPages) {
  EXPECT_TRUE(groups(site_).empty());
  store(site_, "https://s/one", "Title", words(1, 30));
  // A single stored page has nothing to be compared with.
  EXPECT_TRUE(groups(site_).empty());

  store(site_, "https://s/copy", "Title", words(1, 30));
  store(site_, "https://s/other", "Else", words(200, 230));
  // Another property's copy never joins.
  store(other_, "https://s/third", "Title", words(1, 30));
  auto g = groups(site_);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].URLs, (std::vector<std::string>{"https://s/one", "https://s/copy"}));
  EXPECT_DOUBLE_EQ(g[0].SimilarityScore, 1);
}

TEST_F(StoredNearDuplicates, AtMost300PagesTakePart) {
  // One transaction around the thousand inserts saves a commit for each row.
  exec("BEGIN");
  for (int i = 0; i < 1000; i++) store(site_, "https://s/p" + std::to_string(i), "Same", "same words here");
  exec("COMMIT");
  auto g = groups(site_);
  ASSERT_EQ(g.size(), 1u);
  // The pages are identical, so the size of the group equals the number of pages that took part.
  EXPECT_EQ(g[0].URLs.size(), 300u);
}

TEST_F(StoredNearDuplicates, NoDatabaseAndFailingQuery) {
  // Without a database the result is an empty list and no error, unlike a query that fails.
  auto none = seo::ComputeNearDuplicateGroups(ctx_, nullptr, 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  exec("DROP TABLE scrape_results");
  auto failed = seo::ComputeNearDuplicateGroups(ctx_, pool_.get(), site_);
  ASSERT_FALSE(failed);
  // Looks for the table name only, as the rest of the message is worded by the database.
  EXPECT_NE(failed.error().message().find("scrape_results"), std::string::npos) << failed.error().message();
}

}  // namespace
