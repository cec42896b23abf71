// The search ranking registered on the pool's connections, against the
// full-text module's own bm25 on a real file.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "common/store_fixture.h"

namespace {

class SearchRankTest : public testutil::StoreTest {
 protected:
  void page(int64_t pid, const std::string& url, std::optional<std::string> title,
            std::optional<std::string> description, const std::string& text) {
    models::Result r;
    r.URL = url;
    if (title) r.Title = *title;
    if (description) r.Description = *description;
    r.Text = text;
    store(pid, r);
    if (!title) exec("UPDATE scrape_results SET title = NULL WHERE url = ?", {url});
    if (!description) exec("UPDATE scrape_results SET description = NULL WHERE url = ?", {url});
  }
};

// Every match's value, bit for bit, for queries of one and several words and
// phrases, on rows of different sizes over three columns, with words
// repeated within and across columns, a word in more than half the rows (its
// IDF clamped), empty and missing columns, rows removed and stored again,
// and the size record missing from the call (looked up as bm25 does).
TEST_F(SearchRankTest, GivesBm25sValueForEveryMatch) {
  const int64_t a = property("a"), b = property("b");
  const std::optional<std::string> none;
  const std::string words[] = {"keeper", "lamp keeper", "the lamp-keeper keeps the lamp lit", "tide and keeper",
                               "keeper keeper keeper lamp", "a long text about harbours, tides, ships and one keeper",
                               "lamp"};
  for (int n = 0; n < 40; ++n) {
    const std::string url = "https://site.example/" + std::to_string(n);
    page(n % 2 ? a : b, url, n % 5 == 0 ? none : std::optional<std::string>(n % 3 ? "Lamp" : "Keeper of lamps"),
         n % 4 == 0 ? none : std::optional<std::string>(n % 4 == 1 ? "" : "the keeper's tide table"),
         words[n % 7] + (n % 6 == 0 ? " lamp lamp" : ""));
  }
  exec("DELETE FROM scrape_results WHERE url IN ('https://site.example/3', 'https://site.example/10')");
  page(a, "https://site.example/7", std::string("Tide"), none, "keeper of the lamp keeper");
  // An index entry whose page is gone still counts in the table's figures.
  exec("INSERT INTO scrape_results_fts (rowid, title, description, text) VALUES (1000, 'lamp', '', 'lamp keeper')");

  const std::string queries[] = {
      results::PrepareFTSQuery("lamp"),           results::PrepareFTSQuery("keeper"),
      results::PrepareFTSQuery("lamp keeper"),    results::PrepareFTSQuery("lamp-keeper"),
      results::PrepareFTSQuery("tide lamp keeper"), results::PrepareFTSQuery("harbours"),
      results::PrepareFTSQuery("keeper keeper"),  "\"lamp keeper\"",
      "lamp OR tide",                             "lamp NOT tide",
      "title : lamp",                             "NEAR(lamp keeper, 2)",
      "lamp*",                                    results::PrepareFTSQuery("nowhere"),
  };
  for (const auto& match : queries) {
    SCOPED_TRACE(match);
    auto rows = pool_->QueryContext(ctx_,
                                    "SELECT f.rowid, bm25(scrape_results_fts), search_rank(scrape_results_fts, d.sz), "
                                    "search_rank(scrape_results_fts, NULL), search_rank(scrape_results_fts) "
                                    "FROM scrape_results_fts f LEFT JOIN scrape_results_fts_docsize d "
                                    "ON d.id = f.rowid WHERE scrape_results_fts MATCH ?",
                                    {match});
    ASSERT_TRUE(rows) << rows.error().message();
    int matched = 0;
    for (;;) {
      auto more = rows->Next();
      ASSERT_TRUE(more) << more.error().message();
      if (!*more) break;
      ++matched;
      const auto bm25 = std::bit_cast<uint64_t>(rows->Double(1));
      SCOPED_TRACE("row " + std::to_string(rows->Int64(0)) + " bm25 " + std::to_string(rows->Double(1)));
      EXPECT_EQ(std::bit_cast<uint64_t>(rows->Double(2)), bm25);
      EXPECT_EQ(std::bit_cast<uint64_t>(rows->Double(3)), bm25);
      EXPECT_EQ(std::bit_cast<uint64_t>(rows->Double(4)), bm25);
    }
    if (match != results::PrepareFTSQuery("nowhere")) {
      EXPECT_GT(matched, 0);
    }
  }
}

}  // namespace
