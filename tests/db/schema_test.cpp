// What the file's keys, cascades and full-text triggers do once it is open.
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "db/open.h"

namespace {

using base::Context;

// Checks the rules the database enforces by itself once Open has set up the file: cascades,
// refused deletes, unique keys and a full-text index that follows the page table. SetUp gives each
// test a fresh file with properties 1 and 2, which the SQL names by number. Tests write through
// run and read a single number through count. A statement that is meant to fail goes straight to
// the pool, because run turns an error into a test failure.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = db::Open(dir_.file("q/quorvanel.db"));
    ASSERT_TRUE(p) << p.error().message();
    pool_ = *p;
    run("INSERT INTO properties (uuid, name, url) VALUES ('u1', 'one', 'https://a/'), ('u2', 'two', 'https://b/')");
  }

  // Takes several statements separated by semicolons, which the callers rely on. The ASSERT leaves
  // just this function, so the test goes on after a failure, and the SQL in the message shows
  // which step broke.
  void run(const std::string& sql) {
    auto r = pool_->ExecContext(ctx_, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // n starts at -1 so that a failed read cannot pass for a count of 0.
  int64_t count(const std::string& sql) {
    int64_t n = -1;
    auto st = pool_->QueryRowContext(ctx_, sql).Scan(n);
    EXPECT_TRUE(st) << st.error().message();
    return n;
  }

  // Declared before pool_ and so destroyed after it: the fixture lets go of the database before
  // its directory goes away.
  testutil::TempDir dir_;
  Context ctx_ = Context::Background();
  std::shared_ptr<db::Pool> pool_;
};

TEST_F(SchemaTest, DeletingAParentRemovesItsCascadedRows) {
  struct Case {
    const char* setup;
    const char* del;
    const char* left;
  };
  // Each setup stores a parent with its children, del removes the parent alone, and left counts
  // the whole child table, which was empty before the case.
  const Case cases[] = {
      {"INSERT INTO sitemaps (id, property_id, url, type, source) VALUES (1, 1, 'https://a/s.xml', 'urlset', 'robots');"
       "INSERT INTO sitemap_urls (sitemap_id, url) VALUES (1, 'https://a/x'), (1, 'https://a/y')",
       "DELETE FROM sitemaps WHERE id = 1", "SELECT COUNT(*) FROM sitemap_urls"},
      {"INSERT INTO crawl_snapshots (id, property_id) VALUES (1, 1);"
       "INSERT INTO scrape_result_snapshots (snapshot_id, url) VALUES (1, 'https://a/x')",
       "DELETE FROM crawl_snapshots WHERE id = 1", "SELECT COUNT(*) FROM scrape_result_snapshots"},
      {"INSERT INTO bot_log_imports (id, property_id, file_hash) VALUES (1, 1, 'h');"
       "INSERT INTO bot_hits (property_id, import_id, bot, path, url) VALUES (1, 1, 'Googlebot', '/', 'https://a/')",
       "DELETE FROM bot_log_imports WHERE id = 1", "SELECT COUNT(*) FROM bot_hits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.del);
    run(c.setup);
    run(c.del);
    EXPECT_EQ(count(c.left), 0);
  }
  run("INSERT INTO crawl_snapshots (id, property_id) VALUES (2, 1);"
      "INSERT INTO scrape_result_snapshots (snapshot_id, url) VALUES (2, 'https://a/x')");
  // The insert leaves out issue_count, so the 0 comes from the column's default. A missing row
  // would give -1.
  EXPECT_EQ(count("SELECT issue_count FROM scrape_result_snapshots"), 0);
}

// Here the references to a property do not cascade: one row in any of these four tables is enough
// to block the delete.
TEST_F(SchemaTest, PropertyWithReferringRowsCannotBeDeleted) {
  const char* referring[] = {
      "INSERT INTO bot_hits (property_id, bot, path, url) VALUES (1, 'b', '/', 'https://a/')",
      "INSERT INTO bot_log_imports (property_id, file_hash) VALUES (1, 'h')",
      "INSERT INTO fanout_runs (property_id, seed_key, seed_question, payload_json) VALUES (1, 'k', 'q', '{}')",
      "INSERT INTO fanout_seeds (property_id, seeds_json) VALUES (1, '[]')",
  };
  for (const char* insert : referring) {
    SCOPED_TRACE(insert);
    run(insert);
    auto del = pool_->ExecContext(ctx_, "DELETE FROM properties WHERE id = 1");
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error().message(), "FOREIGN KEY constraint failed");
    // Empties all four tables, so the next case is blocked by its own insert and not by a
    // leftover.
    run("DELETE FROM bot_hits; DELETE FROM bot_log_imports; DELETE FROM fanout_runs; DELETE FROM fanout_seeds");
  }
  // The same delete now succeeds, which shows that the referring rows alone stood in its way.
  run("DELETE FROM properties WHERE id = 1");
  // Property 1 existed a moment ago, but the key looks at the present rows, so a new reference to
  // it is refused.
  auto orphan = pool_->ExecContext(ctx_, "INSERT INTO crawl_snapshots (property_id) VALUES (1)");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "FOREIGN KEY constraint failed");
}

TEST_F(SchemaTest, PageIdIsUniqueAcrossPropertiesAndAddressPerProperty) {
  run("INSERT INTO scrape_results (id, property_id, url) VALUES ('p', 1, 'https://a/')");
  // Property and address both differ from the stored row, so the repeated id alone is at fault:
  // page ids are shared by all properties.
  auto sameId = pool_->ExecContext(ctx_, "INSERT INTO scrape_results (id, property_id, url) VALUES ('p', 2, 'https://b/')");
  ASSERT_FALSE(sameId);
  EXPECT_EQ(sameId.error().message(), "UNIQUE constraint failed: scrape_results.id");
  // The id is new this time, and the conflict comes from the pair of property and address.
  auto sameUrl = pool_->ExecContext(ctx_, "INSERT INTO scrape_results (id, property_id, url) VALUES ('q', 1, 'https://a/')");
  ASSERT_FALSE(sameUrl);
  EXPECT_EQ(sameUrl.error().message(), "UNIQUE constraint failed: scrape_results.property_id, scrape_results.url");
  // The same address is accepted under property 2. The id 'q' is still free because the insert
  // before this one failed.
  run("INSERT INTO scrape_results (id, property_id, url) VALUES ('q', 2, 'https://a/')");
}

TEST_F(SchemaTest, FullTextIndexFollowsEveryInsertUpdateAndDelete) {
  // The word is pasted between single quotes in the SQL and read as a full-text query, so pass
  // plain words without quotes.
  auto hits = [&](const char* word) {
    return count(std::string("SELECT COUNT(*) FROM scrape_results_fts WHERE scrape_results_fts MATCH '") + word + "'");
  };
  run("INSERT INTO scrape_results (id, property_id, url, title, description, text) "
      "VALUES ('p', 1, 'https://a/', 'Giraffe', 'tall', 'savanna')");
  // The three words sit in title, description and text, so together they show that all three
  // columns are indexed. The match ignores case, since the title was stored as 'Giraffe'.
  EXPECT_EQ(hits("giraffe"), 1);
  EXPECT_EQ(hits("tall"), 1);
  EXPECT_EQ(hits("savanna"), 1);
  run("UPDATE scrape_results SET title = 'Okapi' WHERE id = 'p'");
  // The old title has to leave the index as the new one enters, or searches would still find the
  // page by a word it no longer has.
  EXPECT_EQ(hits("giraffe"), 0);
  EXPECT_EQ(hits("okapi"), 1);
  // Updating another column re-indexes the row without losing it.
  run("UPDATE scrape_results SET embedding = '[1]' WHERE id = 'p'");
  EXPECT_EQ(hits("okapi"), 1);
  run("DELETE FROM scrape_results WHERE id = 'p'");
  EXPECT_EQ(hits("okapi"), 0);
  // The word from the text column must go as well, not just the title's.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results_fts WHERE scrape_results_fts MATCH 'savanna'"), 0);
}

}  // namespace
