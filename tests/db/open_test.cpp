// Opening real database files: new, reopened, damaged and older ones.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/testutil.h"
#include "db/open.h"
#include "db/schema.h"

namespace {

using base::Context;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value means the variable is unset for the scope, which differs from setting it to an
  // empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the change, because the pointer getenv returns
    // may no longer hold it after setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Puts back what the constructor found. A variable that did not exist is removed again rather
  // than left empty, which is why old_ is an optional.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Kept as a pointer, not a copy, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Collects the first column of each row as text, in the order the query gives. A failed query is
// recorded as a test failure and yields an empty list, so the calling test runs on.
std::vector<std::string> strings(db::DBTX& d, const std::string& sql) {
  auto r = db::QueryAll<std::string>(d, Context::Background(), sql, {},
                                     [](db::Rows& rows) -> base::Result<std::string> { return rows.Text(0); });
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : std::vector<std::string>{};
}

// Column names in table order, since cid is the column's position. The table name is pasted
// between quotes, so it must not contain one.
std::vector<std::string> columns(db::DBTX& d, const std::string& table) {
  return strings(d, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// Every schema object with its definition, to compare two states of a file.
std::vector<std::string> schemaDump(db::DBTX& d) {
  return strings(d, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master ORDER BY type, name");
}

int64_t count(db::DBTX& d, const std::string& sql) {
  // No COUNT(*) gives -1, so a scan that fails without writing n is not mistaken for zero rows.
  int64_t n = -1;
  auto st = d.QueryRowContext(Context::Background(), sql).Scan(n);
  EXPECT_TRUE(st) << st.error().message();
  return n;
}

// The word goes unescaped into the MATCH string, so pass one plain word: a quote would end the SQL
// literal, and full-text operators would be read as such.
int64_t ftsHits(db::DBTX& d, const std::string& word) {
  return count(d, "SELECT COUNT(*) FROM scrape_results_fts WHERE scrape_results_fts MATCH '" + word + "'");
}

// A plain pool for setting a file up the way a test needs it.
std::shared_ptr<db::Pool> rawPool(const std::string& path) {
  return db::Pool::Create(db::sqliteURI(path), db::PoolOptions{.maxOpen = 1, .pragmas = {}});
}

// Builds a database file from a fixture's SQL. The ASSERT needs a void function and ends only this
// helper, so after a failed load the calling test still continues.
void loadFixture(const std::string& path, const std::string& fixture) {
  // SQLite creates a missing file but not the folders above it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto raw = rawPool(path);
  auto r = raw->ExecContext(Context::Background(), testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/db/" + fixture));
  ASSERT_TRUE(r) << r.error().message();
  raw->Close();
}

// Tables that must be present. Others may exist beside them: a full-text table, for one, brings
// shadow tables of its own.
const std::set<std::string> kTables = {
    "properties",          "scrape_results",          "app_settings",         "integration_accounts",
    "analytics_page_cache", "analytics_timeseries_cache", "ga_report_cache",   "duckduckgo_search_cache",
    "action_plan_cache",   "pagespeed_cache",         "sitemaps",             "sitemap_urls",
    "page_links",          "crawl_snapshots",         "scrape_result_snapshots", "competitor_plan_cache",
    "page_link_anchors",   "bot_log_imports",         "bot_hits",             "fanout_runs",
    "fanout_seeds",        "scrape_results_fts",      "analytics_timeseries_windows",
};

// Indexes that must be present. The check goes one way, so the automatic indexes SQLite makes for
// keys do not upset it, and an index that should be gone needs a check of its own.
const std::set<std::string> kIndexes = {
    "idx_properties_created_at",
    "idx_scrape_results_property_updated",
    "idx_scrape_results_property_status_url",
    "idx_scrape_results_property_redirect_url",
    "idx_scrape_results_property_seo_updated",
    "idx_scrape_results_property_security_updated",
    "idx_scrape_results_property_seo_issues",
    "idx_scrape_results_property_security_issues",
    "idx_scrape_results_property_security_errors",
    "idx_scrape_results_property_accessibility_issues",
    "idx_scrape_results_property_content_hash_url",
    "idx_scrape_results_property_url_key",
    "idx_scrape_results_property_updated_url",
    "idx_scrape_results_property",
    "idx_scrape_results_property_figures",
    "idx_scrape_results_property_sitemap",
    "idx_scrape_results_property_entities",
    "idx_scrape_results_property_entities_text",
    "idx_scrape_results_property_hreflang",
    "idx_scrape_results_property_html_hreflang",
    "idx_scrape_results_property_url_columns",
    "idx_integration_accounts_provider",
    "idx_integration_accounts_provider_email",
    "idx_analytics_page_cache_property_source",
    "idx_analytics_page_cache_property_source_key",
    "idx_analytics_cache_updated",
    "idx_analytics_timeseries_date",
    "idx_analytics_timeseries_property_url_key",
    "idx_ga_report_cache_updated",
    "idx_pagespeed_cache_updated",
    "idx_duckduckgo_search_cache_updated",
    "idx_sitemaps_property",
    "idx_sitemap_urls_url",
    "idx_page_links_to_from",
    "idx_page_link_anchors_property_text",
    "idx_crawl_snapshots_property",
    "idx_bot_hits_property_bot",
    "idx_bot_hits_property_url",
    "idx_bot_hits_property_url_bot_import",
    "idx_bot_hits_property_bot_url_import",
    "idx_fanout_runs_property_updated",
};

// Shared by the tests for new, repaired and upgraded files, so all of them must end at the same
// schema. Tables and indexes are checked for presence only, triggers as an exact list.
void expectCurrentSchema(db::DBTX& d) {
  auto tables = strings(d, "SELECT name FROM sqlite_master WHERE type = 'table'");
  std::set<std::string> haveTables(tables.begin(), tables.end());
  for (const auto& t : kTables) EXPECT_TRUE(haveTables.contains(t)) << "table " << t;
  auto indexes = strings(d, "SELECT name FROM sqlite_master WHERE type = 'index'");
  std::set<std::string> haveIndexes(indexes.begin(), indexes.end());
  for (const auto& i : kIndexes) EXPECT_TRUE(haveIndexes.contains(i)) << "index " << i;
  // Compared whole and in name order, so a trigger added to the schema must be added here at its
  // sorted place: "..._summary_figures_stale" comes before "..._summary_stale" because f sorts
  // before s.
  auto triggers = strings(d, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
  EXPECT_EQ(triggers, (std::vector<std::string>{"scrape_results_findings_summary_figures_stale",
                                                "scrape_results_findings_summary_stale", "scrape_results_fts_delete",
                                                "scrape_results_fts_insert", "scrape_results_fts_update",
                                                "scrape_results_issue_tally_delete", "scrape_results_issue_tally_insert",
                                                "scrape_results_issue_tally_update"}));
  // The marker for a full-text index that has been built; the tests below reset it to 0 to force a
  // rebuild.
  EXPECT_EQ(count(d, "PRAGMA user_version"), 1);
}

TEST(Open, FirstOpenCreatesFolderSchemaAndIndex) {
  testutil::TempDir dir;
  // Neither config nor quorvanel exists yet, so both levels have to be created.
  std::string path = dir.file("config/quorvanel/quorvanel.db");
  auto pool = db::Open(path);
  ASSERT_TRUE(pool) << pool.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("config/quorvanel").c_str(), &st), 0);
  // The mask drops the file type bits. A folder made with mode 0777 under a umask of 022 would
  // show 0755 here, so the test fails if the folder is open to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(path));
  expectCurrentSchema(**pool);

  auto cols = columns(**pool, "scrape_results");
  // Asserted rather than expected, because the next check steps back six from the end and needs
  // that many columns.
  ASSERT_EQ(cols.size(), 43u);
  EXPECT_EQ(std::vector<std::string>(cols.end() - 6, cols.end()),
            (std::vector<std::string>{"updated_at", "accessibility_result", "accessibility_verification_errors",
                                      "custom_extractions", "hreflang_links", "findings_summary"}));
  // SQLite reports a default as the text of its expression, hence the string "0"; a column without
  // a default would give NULL.
  EXPECT_EQ(strings(**pool, "SELECT dflt_value FROM pragma_table_info('scrape_result_snapshots') "
                            "WHERE name = 'issue_count'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM scrape_results_fts"), 0);
  EXPECT_EQ(strings(**pool, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  (*pool)->Close();
}

TEST(Open, SecondOpenChangesNothing) {
  testutil::TempDir dir;
  std::string path = dir.file("q/quorvanel.db");
  auto first = db::Open(path);
  ASSERT_TRUE(first);
  // Taken before the pool closes, and includes the SQL of each object, so a changed definition
  // shows up as well as an added or missing name.
  auto before = schemaDump(**first);
  (*first)->Close();
  auto second = db::Open(path);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(schemaDump(**second), before);
  EXPECT_EQ(count(**second, "PRAGMA user_version"), 1);
}

// Pages stored while the index was not kept up to date are found after the
// next open, whether the marker or the table was missing.
TEST(Open, StaleOrMissingFullTextIndexIsRebuiltFromStoredRows) {
  // In both cases the insert trigger is gone before the page is stored, so its text reaches
  // scrape_results but not the index. Only a rebuild from the stored rows can make the word
  // findable.
  struct Case {
    const char* name;
    const char* damage;
  };
  // The first case keeps the table and clears the marker; the second keeps the marker at 1 and
  // removes the table. The triggers sit on scrape_results and would survive the DROP TABLE, and
  // the insert trigger would then make the page insert fail, so they are dropped too.
  const Case cases[] = {
      {"marker reset", "DROP TRIGGER scrape_results_fts_insert; PRAGMA user_version = 0"},
      {"table missing",
       "DROP TRIGGER scrape_results_fts_insert; DROP TRIGGER scrape_results_fts_delete; "
       "DROP TRIGGER scrape_results_fts_update; DROP TABLE scrape_results_fts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    std::string path = dir.file("q/quorvanel.db");
    {
      auto pool = db::Open(path);
      ASSERT_TRUE(pool);
      auto ctx = Context::Background();
      // The first property in a new file, which the page stored below refers to as property 1.
      ASSERT_TRUE((*pool)->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u', 'n', 'https://a/')"));
      ASSERT_TRUE((*pool)->ExecContext(ctx, c.damage));
      // Must follow the damage: stored earlier, the page would already have been indexed by the
      // trigger.
      ASSERT_TRUE((*pool)->ExecContext(
          ctx, "INSERT INTO scrape_results (id, property_id, url, title, text) VALUES ('p', 1, 'https://a/', 'T', 'zebra')"));
      (*pool)->Close();
    }
    auto pool = db::Open(path);
    ASSERT_TRUE(pool) << pool.error().message();
    // Also shows that the dropped triggers are back and the marker is 1 again.
    expectCurrentSchema(**pool);
    EXPECT_EQ(ftsHits(**pool, "zebra"), 1);
  }
}

TEST(Open, FailedIndexRebuildIsReportedAndLeavesTheMarkerUnset) {
  testutil::TempDir dir;
  std::string path = dir.file("q/quorvanel.db");
  loadFixture(path, "no_text_column.sql");
  auto pool = db::Open(path);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(), "SQL logic error");  // SQLite's own text for the failed rebuild
  // Opened raw, since db::Open would attempt the rebuild again instead of showing what the failed
  // one left.
  auto raw = rawPool(path);
  // With the marker still 0, a later open does not take the index for a finished one.
  EXPECT_EQ(count(*raw, "PRAGMA user_version"), 0);
}

TEST(Open, OlderFileGainsColumnsIndexesAndLosesDuplicateAccounts) {
  testutil::TempDir dir;
  std::string path = dir.file("q/quorvanel.db");
  loadFixture(path, "older_schema.sql");
  auto pool = db::Open(path);
  ASSERT_TRUE(pool) << pool.error().message();
  expectCurrentSchema(**pool);

  auto cols = columns(**pool, "scrape_results");
  std::set<std::string> have(cols.begin(), cols.end());
  // Looked up by name, not position, unlike the check on a new file.
  for (const char* c : {"status_code", "redirect_count", "content_hash", "seo_verification_errors",
                        "security_verification_errors", "hreflang_links", "content_html", "embedding"})
    EXPECT_TRUE(have.contains(c)) << c;
  // One hit proves two things: the stored row survived, and the added column is NULL for it.
  EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM scrape_results WHERE id = 'p-1' AND hreflang_links IS NULL"), 1);
  auto props = columns(**pool, "properties");
  EXPECT_NE(std::find(props.begin(), props.end(), "gsc_site_url"), props.end());
  // The row came with the fixture, so the hit shows that the upgrade indexed pages stored before
  // it.
  EXPECT_EQ(ftsHits(**pool, "aardvark"), 1);

  // The link target index that held no sources gives way to one that does,
  // over the rows already stored.
  EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_page_links_to'"), 0);
  // INDEXED BY makes the statement fail if the named index is missing or cannot serve it, so this
  // tests the index as well as the rows. There is no ORDER BY; the order comes from the index.
  EXPECT_EQ(strings(**pool, "SELECT from_url FROM page_links INDEXED BY idx_page_links_to_from "
                            "WHERE property_id = 1 AND to_url = 'https://old.example/'"),
            (std::vector<std::string>{"https://old.example/a", "https://old.example/b"}));

  // One row per provider and address remains: the oldest.
  EXPECT_EQ(strings(**pool, "SELECT id || ' ' || account_email FROM integration_accounts ORDER BY id"),
            (std::vector<std::string>{"1 a@example.com", "4 b@example.com"}));
  // Removing duplicates is not enough: a second row for the same provider and address must now be
  // refused.
  auto dup = (*pool)->ExecContext(Context::Background(),
                                  "INSERT INTO integration_accounts (provider, account_email, scopes, token_json) "
                                  "VALUES ('google', 'a@example.com', 's', '{}')");
  EXPECT_FALSE(dup);
}

// Indexes an earlier build made, which the keys and indexes of this one serve
// as well, go when such a file is opened; the rows they covered stay, and
// the reads they served find the same rows.
TEST(Open, IndexesOthersServeAsWellGoFromAnOlderFile) {
  // Every entry must start with exactly "CREATE INDEX " and have " ON " after the name, because
  // the loop further down cuts the name out by position.
  const std::vector<std::string> dropped = {
      "CREATE INDEX idx_scrape_results_property_content_hash ON scrape_results(property_id, content_hash)",
      "CREATE INDEX idx_page_links_from ON page_links(property_id, from_url)",
      "CREATE INDEX idx_page_link_anchors_from ON page_link_anchors(property_id, from_url)",
      "CREATE INDEX idx_scrape_result_snapshots_url ON scrape_result_snapshots(snapshot_id, url)",
      "CREATE INDEX idx_analytics_page_cache_property_url ON analytics_page_cache(property_id, url)",
      "CREATE INDEX idx_analytics_timeseries_property_url ON analytics_timeseries_cache(property_id, url)",
      "CREATE INDEX idx_page_link_anchors_to ON page_link_anchors(property_id, to_url)",
  };
  testutil::TempDir dir;
  std::string path = dir.file("q/quorvanel.db");
  auto ctx = Context::Background();
  {
    auto pool = db::Open(path);
    ASSERT_TRUE(pool) << pool.error().message();
    // Without IF NOT EXISTS, each statement fails if the index is already there, so this also
    // shows that a new file has none of them.
    for (const auto& sql : dropped) ASSERT_TRUE((*pool)->ExecContext(ctx, sql)) << sql;
    // The property and snapshot 7 go in before the rows that refer to them.
    for (const char* sql : {
             "INSERT INTO properties (id, uuid, name, url) VALUES (1, 'u', 'n', 'https://a.example/')",
             "INSERT INTO scrape_results (id, property_id, url, title, text, content_hash) VALUES "
             "('p1', 1, 'https://a.example/x', 'X', 'walrus', 'h'), ('p2', 1, 'https://a.example/y', 'Y', 'otter', 'h')",
             "INSERT INTO page_links (property_id, from_url, to_url) VALUES (1, 'https://a.example/x', "
             "'https://a.example/y'), (1, 'https://a.example/x', 'https://a.example/z')",
             "INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES "
             "(1, 'https://a.example/x', 'https://a.example/y', 'why')",
             "INSERT INTO crawl_snapshots (id, property_id) VALUES (7, 1)",
             "INSERT INTO scrape_result_snapshots (snapshot_id, url, status_code) VALUES (7, 'https://a.example/x', 200)",
             "INSERT INTO analytics_page_cache (property_id, url, source, clicks) VALUES (1, 'https://a.example/x', "
             "'gsc', 5)",
             "INSERT INTO analytics_timeseries_cache (property_id, url, date, clicks) VALUES (1, "
             "'https://a.example/x', '2026-01-02', 3)",
         })
      ASSERT_TRUE((*pool)->ExecContext(ctx, sql)) << sql;
    (*pool)->Close();
  }
  auto pool = db::Open(path);
  ASSERT_TRUE(pool) << pool.error().message();
  expectCurrentSchema(**pool);
  for (const auto& sql : dropped) {
    // "CREATE INDEX " is 13 characters long. For idx_page_links_from, " ON " is found at 32, and
    // 32 - 13 = 19 is the length of the name.
    const std::string name = sql.substr(13, sql.find(" ON ") - 13);
    EXPECT_EQ(count(**pool, "SELECT COUNT(*) FROM sqlite_master WHERE name = '" + name + "'"), 0) << name;
  }
  // From here, one read for each dropped index, in the order of the list, filtering on the columns
  // that index covered.
  EXPECT_EQ(strings(**pool, "SELECT url FROM scrape_results WHERE property_id = 1 AND content_hash = 'h' ORDER BY url"),
            (std::vector<std::string>{"https://a.example/x", "https://a.example/y"}));
  // No ORDER BY is needed: the two links were inserted in address order, so both a table scan and
  // an index on the address give y before z.
  EXPECT_EQ(strings(**pool, "SELECT to_url FROM page_links WHERE property_id = 1 AND from_url = 'https://a.example/x'"),
            (std::vector<std::string>{"https://a.example/y", "https://a.example/z"}));
  EXPECT_EQ(strings(**pool, "SELECT anchor_text FROM page_link_anchors WHERE property_id = 1 AND "
                            "from_url = 'https://a.example/x'"),
            std::vector<std::string>{"why"});
  EXPECT_EQ(count(**pool, "SELECT status_code FROM scrape_result_snapshots WHERE snapshot_id = 7 AND "
                          "url = 'https://a.example/x'"),
            200);
  EXPECT_EQ(count(**pool, "SELECT clicks FROM analytics_page_cache WHERE property_id = 1 AND url = 'https://a.example/x'"),
            5);
  EXPECT_EQ(count(**pool, "SELECT clicks FROM analytics_timeseries_cache WHERE property_id = 1 AND "
                          "url = 'https://a.example/x'"),
            3);
  EXPECT_EQ(strings(**pool, "SELECT from_url FROM page_link_anchors WHERE property_id = 1 AND "
                            "to_url = 'https://a.example/y'"),
            std::vector<std::string>{"https://a.example/x"});
  EXPECT_EQ(ftsHits(**pool, "walrus"), 1);
}

// In an SQLite URI, ? starts the parameters, # starts a fragment and %41 stands for A. Unless the
// path is escaped, the name would be cut off at "we" or decoded to another one.
TEST(Open, AnyFolderNameOpensTheFileItNames) {
  testutil::TempDir dir;
  std::string path = dir.file("we?ird#name%41 x/quorvanel.db");
  auto pool = db::Open(path);
  ASSERT_TRUE(pool) << pool.error().message();
  (*pool)->Close();
  EXPECT_TRUE(std::filesystem::exists(path));
  // Exactly one entry in the temporary folder means no second file or folder appeared under a
  // shortened or decoded name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Open, FolderThatCannotBeCreatedFailsBeforeOpening) {
  testutil::TempDir dir;
  // A regular file takes the place of the parent folder, so creating the folder has to fail.
  testutil::WriteFile(dir.path() / "blocked", "a file, not a folder");
  auto pool = db::Open(dir.file("blocked/quorvanel.db"));
  ASSERT_FALSE(pool);
  EXPECT_NE(pool.error().message().find("not a directory"), std::string::npos) << pool.error().message();
}

// The fallback 9 equals none of the accepted values, so a result of 9 always means the text was
// refused. The whole text must be a number: "5x" and " 5" are refused though strtoll would read 5
// from them, and twenty nines exceed int64_t.
TEST(Open, EnvIntTakesOnlyPositiveDecimalIntegers) {
  struct Case {
    const char* value;  // nullptr: unset
    int64_t want;
  };
  const Case cases[] = {
      {nullptr, 9}, {"0", 9}, {"-1", 9}, {"x", 9}, {"", 9}, {"64", 64}, {"+5", 5},
      {"5x", 9},    {" 5", 9}, {"99999999999999999999", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Restored at the end of each round, so no case sees the value of the one before.
    ScopedEnv env("QV_TEST_ENV_INT", c.value);
    EXPECT_EQ(db::envInt("QV_TEST_ENV_INT", 9), c.want);
  }
}

// Each block opens a file of its own, and its variables are declared before the pool, so they stay
// set until the pool is gone.
TEST(Open, SizingComesFromTheEnvironment) {
  testutil::TempDir dir;
  {
    ScopedEnv env("MORV_DB_MAX_OPEN_CONNS", "64");
    auto pool = db::Open(dir.file("a/quorvanel.db"));
    ASSERT_TRUE(pool);
    EXPECT_EQ((*pool)->maxOpen(), 64);
  }
  {
    // Unset, the map covers far more than the page cache: reads of a page's
    // small columns walk its bodies, which must not all go through the cache.
    ScopedEnv mmap("MORV_DB_MMAP_SIZE_BYTES", nullptr);
    // The variable is removed explicitly, so a value set on the machine running the test has no
    // effect.
    auto pool = db::Open(dir.file("d/quorvanel.db"));
    ASSERT_TRUE(pool);
    // 2047 << 20 is 2146435072 bytes. SQLite's usual upper limit for the map is 2147418112, just
    // short of 2 GiB, so asking for a full 2 GiB here would fail.
    EXPECT_GE(count(**pool, "PRAGMA mmap_size"), int64_t{2047} << 20);
  }
  {
    ScopedEnv cache("MORV_DB_CACHE_SIZE_KB", "1024");
    ScopedEnv mmap("MORV_DB_MMAP_SIZE_BYTES", "8192");
    auto pool = db::Open(dir.file("c/quorvanel.db"));
    ASSERT_TRUE(pool);
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so 1024 KB appears as
    // -1024.
    EXPECT_EQ(count(**pool, "PRAGMA cache_size"), -1024);
    EXPECT_EQ(count(**pool, "PRAGMA mmap_size"), 8192);
  }
  {
    ScopedEnv env("MORV_DB_MAX_OPEN_CONNS", "0");
    auto pool = db::Open(dir.file("b/quorvanel.db"));
    ASSERT_TRUE(pool);
    // Zero is not taken as a limit but falls back to the default, compared through the function
    // rather than a fixed number.
    EXPECT_EQ((*pool)->maxOpen(), db::defaultMaxOpenConns());
  }
  // The limit follows the processor count, held between 4 and 8: 2 gives 4, 6 stays 6, 16 gives 8.
  const std::pair<int64_t, int64_t> byCPUs[] = {{1, 4}, {2, 4}, {4, 4}, {6, 6}, {8, 8}, {16, 8}};
  for (auto [cpus, limit] : byCPUs) EXPECT_EQ(db::connLimitForCPUs(cpus), limit) << cpus << " processors";
}

}  // namespace
