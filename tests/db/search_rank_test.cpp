// The search ranking registered on the pool's connections, against the
// full-text module's own bm25 and phrase iterator on a real file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cstdint>

#include "common/store_fixture.h"
#include "db/search_rank.h"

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

  // Rows of different sizes over the three columns, with words repeated
  // within and across columns, a word in more than half the rows (its IDF
  // clamped), empty and missing columns, rows removed and stored again, and
  // first a row with many instances of each word in every column.
  void storePages() {
    const int64_t a = property("a"), b = property("b");
    const std::optional<std::string> none;
    std::string many;
    for (int k = 0; k < 6; ++k) many += "lamp keeper tide lamp-keeper harbours ";
    page(a, "https://site.example/many", "Lamp keeper, lamp", "keeper lamp tide keeper", many);
    const std::string words[] = {"keeper", "lamp keeper", "the lamp-keeper keeps the lamp lit", "tide and keeper",
                                 "keeper keeper keeper lamp",
                                 "a long text about harbours, tides, ships and one keeper", "lamp"};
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
  }

  // One- and several-word searches as the app writes them, and the other
  // query forms of the full-text syntax.
  static std::vector<std::string> queries() {
    return {results::PrepareFTSQuery("lamp"),
            results::PrepareFTSQuery("keeper"),
            results::PrepareFTSQuery("lamp keeper"),
            results::PrepareFTSQuery("lamp-keeper"),
            results::PrepareFTSQuery("tide lamp keeper"),
            results::PrepareFTSQuery("harbours"),
            results::PrepareFTSQuery("keeper keeper"),
            "\"lamp keeper\"",
            "lamp OR tide",
            "lamp NOT tide",
            "title : lamp",
            "NEAR(lamp keeper, 2)",
            "lamp*"};
  }
};

// Every match's value, bit for bit, also with the size record missing from
// the call (looked up as bm25 does), and with the search's figures read
// before by another statement.
TEST_F(SearchRankTest, GivesBm25sValueForEveryMatch) {
  storePages();
  auto all = queries();
  all.push_back(results::PrepareFTSQuery("nowhere"));
  for (const auto& match : all) {
    SCOPED_TRACE(match);
    db::NullString figures;
    auto first = pool_->QueryContext(ctx_,
                                     "SELECT search_figures(scrape_results_fts) FROM scrape_results_fts "
                                     "WHERE scrape_results_fts MATCH ? LIMIT 1",
                                     {match});
    ASSERT_TRUE(first) << first.error().message();
    auto found = first->Next();
    ASSERT_TRUE(found) << found.error().message();
    if (*found) {
      ASSERT_TRUE(first->Scan(figures));
    }
    ASSERT_TRUE(first->Close());
    EXPECT_EQ(figures.Valid, match != all.back());
    auto rows = pool_->QueryContext(ctx_,
                                    "SELECT f.rowid, bm25(scrape_results_fts), search_rank(scrape_results_fts, d.sz), "
                                    "search_rank(scrape_results_fts, NULL), search_rank(scrape_results_fts), "
                                    "search_rank(scrape_results_fts, d.sz, ?) "
                                    "FROM scrape_results_fts f LEFT JOIN scrape_results_fts_docsize d "
                                    "ON d.id = f.rowid WHERE scrape_results_fts MATCH ?",
                                    {figures, match});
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
      EXPECT_EQ(std::bit_cast<uint64_t>(rows->Double(5)), bm25);
    }
    if (match != all.back()) {
      EXPECT_GT(matched, 0);
    }
  }
}

// Figures read before the table changed are refused rather than ranked
// with; figures of a search with other phrases are passed over.
TEST_F(SearchRankTest, FiguresStandInOnlyForTheSameSearchOnTheSameTable) {
  storePages();
  auto figuresOf = [&](const std::string& match) {
    std::string out;
    EXPECT_TRUE(pool_->QueryRowContext(ctx_,
                                       "SELECT search_figures(scrape_results_fts) FROM scrape_results_fts "
                                       "WHERE scrape_results_fts MATCH ? LIMIT 1",
                                       {match})
                    .Scan(out));
    return out;
  };
  // The first rank and bm25's, or the statement's error.
  auto rank = [&](const std::string& match, const std::string& figures) -> std::string {
    auto rows = pool_->QueryContext(ctx_,
                                    "SELECT bm25(scrape_results_fts), search_rank(scrape_results_fts, d.sz, ?) "
                                    "FROM scrape_results_fts f LEFT JOIN scrape_results_fts_docsize d "
                                    "ON d.id = f.rowid WHERE scrape_results_fts MATCH ?",
                                    {figures, match});
    if (!rows) return rows.error().message();
    std::string out;
    for (;;) {
      auto more = rows->Next();
      if (!more) return more.error().message();
      if (!*more) return out;
      out += std::bit_cast<uint64_t>(rows->Double(0)) == std::bit_cast<uint64_t>(rows->Double(1)) ? "=" : "!";
    }
  };
  const std::string lampKeeper = results::PrepareFTSQuery("lamp keeper"), lamp = results::PrepareFTSQuery("lamp");
  const std::string old = figuresOf(lampKeeper);
  EXPECT_EQ(rank(lampKeeper, figuresOf(lamp)).find_first_not_of('='), std::string::npos);
  EXPECT_EQ(rank(lampKeeper, "not figures").find_first_not_of('='), std::string::npos);
  // A page stored, then one removed: the table's rows are as before, its
  // tokens are not.
  page(property("c"), "https://site.example/new", std::string("Lamp"), std::nullopt, "keeper and lamp");
  exec("DELETE FROM scrape_results WHERE url = 'https://site.example/0'");
  EXPECT_NE(rank(lampKeeper, old).find("changed"), std::string::npos) << rank(lampKeeper, old);
  EXPECT_EQ(rank(lampKeeper, figuresOf(lampKeeper)).find_first_not_of('='), std::string::npos);
}

// Each phrase's instances in each match: read from the position list, as
// many as the iterator steps through.
TEST_F(SearchRankTest, CountsAPhrasesInstancesAsItsIteratorStepsThem) {
  storePages();
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dir_.file("s/quorvanel.db").c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT fts5(?1)", -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  ASSERT_NE(api, nullptr);
  // instances_both(t): "stepped/read" summed over the row's phrases.
  auto both = [](const Fts5ExtensionApi* x, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    int64_t stepped = 0, read = 0;
    for (int i = 0; i < x->xPhraseCount(fts); ++i) {
      Fts5PhraseIter it;
      int column = 0, offset = 0;
      if (x->xPhraseFirst(fts, i, &it, &column, &offset) != SQLITE_OK) return sqlite3_result_error(ctx, "first", -1);
      if (column < 0) continue;
      read += 1 + db::PhraseInstancesLeft(it);
      for (; column >= 0; x->xPhraseNext(fts, &it, &column, &offset)) ++stepped;
    }
    const std::string out = std::to_string(stepped) + "/" + std::to_string(read);
    sqlite3_result_text(ctx, out.c_str(), -1, SQLITE_TRANSIENT);
  };
  ASSERT_EQ(api->xCreateFunction(api, "instances_both", nullptr, both, nullptr), SQLITE_OK);
  int64_t counted = 0;
  for (const auto& match : queries()) {
    SCOPED_TRACE(match);
    ASSERT_EQ(sqlite3_prepare_v2(h,
                                 "SELECT rowid, instances_both(scrape_results_fts) FROM scrape_results_fts "
                                 "WHERE scrape_results_fts MATCH ?",
                                 -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const std::string got = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      const auto slash = got.find('/');
      EXPECT_EQ(got.substr(slash + 1), got.substr(0, slash)) << "row " << sqlite3_column_int64(st, 0);
      counted += std::stoll(got.substr(0, slash));
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(h);
    sqlite3_finalize(st);
  }
  EXPECT_GT(counted, 0);
  sqlite3_close(h);
}

}  // namespace
