// The named queries over properties and the analytics caches, on a real file.
#include <gtest/gtest.h>

#include "common/store_fixture.h"
#include "db/open.h"
#include "db/queries.h"

namespace {

using base::Context;
using base::ErrorKind;

// Drives the named queries against a real SQLite file and checks what they store, return and
// refuse. Most tests write through q_ and read back through q_ or a plain count, with raw SQL
// where a row must be set or cleared directly. The create helper adds the property that analytics
// cache rows must refer to by foreign key. The transaction test binds a copy of the queries to a
// transaction, while q_ stays on the pool. The last test does without the fixture, because it
// needs a file with no schema and a set of statements it can close.
class QueriesTest : public testutil::StoreTest {
 protected:
  // A failed insert is recorded with EXPECT, since gtest's ASSERT macros need a void function, and
  // the caller goes on with a default Property. The name is built from the uuid, so "u-tx" becomes
  // "Site u-tx", which the rollback test compares against.
  db::Property create(const std::string& uuid, const std::string& url = "https://example.com/") {
    auto p = q_.CreateProperty(ctx_, {.Uuid = uuid, .Name = "Site " + uuid, .Url = url, .Icon = "Globe"});
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : db::Property{};
  }
};

// Starts on an empty store, so the ids 1 and 2 used below follow from the order of the two create
// calls.
TEST_F(QueriesTest, PropertiesCreateGetListRenameAndLink) {
  auto empty = q_.ListProperties(ctx_);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // An empty list marshals as null and not as [], so a reader of this JSON has to accept both null
  // and an array.
  EXPECT_EQ(base::json::Marshal(*empty), "null");

  auto a = create("u-a");
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.Icon, "Globe");
  EXPECT_FALSE(a.GscSiteUrl.Valid);
  EXPECT_FALSE(a.GaPropertyID.Valid);
  // CreatedAt is filled in without being passed. The minute of slack covers the time between the
  // insert and this check.
  EXPECT_LT(std::chrono::abs(a.CreatedAt - base::Now()), std::chrono::minutes(1));
  // Make the second one newer than the first whatever the clock's resolution.
  exec("UPDATE properties SET created_at = '2020-01-01 00:00:00' WHERE id = 1");
  auto b = create("u-b");
  EXPECT_EQ(b.ID, 2);

  // The name and address differ from the first row's, so the uuid alone causes the conflict, and
  // the message must name that column.
  auto dup = q_.CreateProperty(ctx_, {.Uuid = "u-a", .Name = "again", .Url = "https://x/", .Icon = "Globe"});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "UNIQUE constraint failed: properties.uuid");

  auto list = q_.ListProperties(ctx_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // The list runs newest first: u-a was moved back to 2020, so u-b leads.
  EXPECT_EQ((*list)[0].Uuid, "u-b");
  EXPECT_EQ((*list)[1].Uuid, "u-a");

  ASSERT_TRUE(q_.UpdatePropertyName(ctx_, {.Name = "Renamed", .ID = 1}));
  // Both links are written in one call, and a link left out of the parameters is cleared, as the
  // later call with just an ID shows for GscSiteUrl. A caller that changes one link must therefore
  // pass the other's current value too.
  ASSERT_TRUE(q_.UpdatePropertyIntegrations(
      ctx_, {.GscSiteUrl = db::NullString("sc-domain:example.com"), .GaPropertyID = db::NullString(), .ID = 1}));
  auto got = q_.GetProperty(ctx_, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Name, "Renamed");
  EXPECT_EQ(got->GscSiteUrl, db::NullString("sc-domain:example.com"));
  EXPECT_FALSE(got->GaPropertyID.Valid);
  // The stored text carries no time zone. It is read as UTC, so midnight comes back as midnight
  // with a Z.
  EXPECT_EQ(base::FormatRFC3339(got->CreatedAt), "2020-01-01T00:00:00Z");
  // Pins the key order and the object form of nullable columns: a NULL is written as an empty
  // String with Valid false, not as a JSON null.
  EXPECT_EQ(base::json::Marshal(*got),
            R"({"id":1,"uuid":"u-a","name":"Renamed","url":"https://example.com/","icon":"Globe",)"
            R"("gsc_site_url":{"String":"sc-domain:example.com","Valid":true},)"
            R"("ga_property_id":{"String":"","Valid":false},"created_at":"2020-01-01T00:00:00Z"})");

  // Linking back to nothing writes NULL.
  ASSERT_TRUE(q_.UpdatePropertyIntegrations(ctx_, {.ID = 1}));
  EXPECT_FALSE(q_.GetProperty(ctx_, 1)->GscSiteUrl.Valid);

  // A lookup of one row reports an unknown id as an error of kind NoRow, unlike the list queries,
  // which succeed with an empty result.
  auto missing = q_.GetProperty(ctx_, 99);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::NoRow));
}

// Reads the same JSON shape that Marshal writes, nullable objects included, so a property can make
// the trip in both directions.
TEST_F(QueriesTest, PropertyJsonReadsBackWithFractionalTimes) {
  db::Property p;
  auto st = base::json::Unmarshal(
      R"({"id":7,"uuid":"u","name":"n","url":"https://a/","icon":"Globe",)"
      R"("gsc_site_url":{"String":"g","Valid":true},"ga_property_id":{"String":"","Valid":false},)"
      R"("created_at":"2026-03-04T05:06:07.25Z"})",
      p);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(p.ID, 7);
  EXPECT_EQ(p.GscSiteUrl, db::NullString("g"));
  // The fraction keeps just the digits it needs: .25 comes back as .25, neither cut to whole
  // seconds nor padded with zeros.
  EXPECT_EQ(base::json::Marshal(p.CreatedAt), "\"2026-03-04T05:06:07.25Z\"");
}

// Cached figures do not cascade with their property. The delete is refused while such a row exists
// and succeeds once the row has been removed.
TEST_F(QueriesTest, DeletePropertyFailsWhileRowsReferToIt) {
  auto p = create("u-del");
  ASSERT_TRUE(q_.UpsertAnalyticsCache(ctx_, {.PropertyID = p.ID, .Url = "https://example.com/a", .Source = "gsc"}));
  auto blocked = q_.DeleteProperty(ctx_, p.ID);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "FOREIGN KEY constraint failed");
  exec("DELETE FROM analytics_page_cache");
  ASSERT_TRUE(q_.DeleteProperty(ctx_, p.ID));
  EXPECT_TRUE(q_.GetProperty(ctx_, p.ID).error().is(ErrorKind::NoRow));

  // The key is checked on insert as well: no property 999 exists, so the cache row is refused with
  // the same message.
  auto orphan = q_.UpsertAnalyticsCache(ctx_, {.PropertyID = 999, .Url = "https://x/", .Source = "gsc"});
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "FOREIGN KEY constraint failed");
}

// One row is kept per property, address and source. The second ga4 write replaces the first, while
// the gsc write for the same address gets a row of its own.
TEST_F(QueriesTest, AnalyticsCacheUpsertKeepsOneRowWithTheLatestFigures) {
  auto p = create("u-ac");
  db::UpsertAnalyticsCacheParams first{.PropertyID = p.ID,
                                       .Url = "https://example.com/a",
                                       .Source = "ga4",
                                       .Clicks = db::NullInt64(1),
                                       .Sessions = db::NullInt64(10),
                                       .BounceRate = db::NullFloat64(0.5)};
  ASSERT_TRUE(q_.UpsertAnalyticsCache(ctx_, first));
  auto second = first;
  second.Sessions = db::NullInt64(20);
  // An unset value overwrites the earlier 0.5 with NULL. The upsert takes the new figures as they
  // are and does not merge them with the old ones.
  second.BounceRate = db::NullFloat64();
  ASSERT_TRUE(q_.UpsertAnalyticsCache(ctx_, second));
  ASSERT_TRUE(q_.UpsertAnalyticsCache(ctx_, {.PropertyID = p.ID, .Url = "https://example.com/a", .Source = "gsc"}));

  auto rows = q_.GetAnalyticsCache(ctx_, {.PropertyID = p.ID, .Source = "ga4"});
  ASSERT_TRUE(rows) << rows.error().message();
  // Three writes were made, but two share the ga4 key and the third belongs to gsc, which leaves
  // one row to find here.
  ASSERT_EQ(rows->size(), 1u);
  const auto& r = (*rows)[0];
  EXPECT_EQ(r.Url, "https://example.com/a");
  EXPECT_EQ(r.Sessions, db::NullInt64(20));
  EXPECT_FALSE(r.BounceRate.Valid);
  EXPECT_FALSE(r.PageViews.Valid);
  EXPECT_TRUE(r.UpdatedAt.Valid);

  // No property has this id. A cache list without matches is a success with no rows, not a NoRow
  // error.
  auto none = q_.GetAnalyticsCache(ctx_, {.PropertyID = p.ID + 1, .Source = "ga4"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// No property is created here: unlike analytics_page_cache, the time series table accepts rows
// whose property does not exist.
TEST_F(QueriesTest, TimeSeriesMatchesAddressesWithOrWithoutTrailingSlash) {
  struct Row {
    const char* url;
    const char* date;
    int64_t clicks;
  };
  for (Row r : {Row{"https://example.com/a", "2026-01-01", 1}, Row{"https://example.com/a", "2026-01-02", 2},
                Row{"https://example.com/a/", "2026-01-03", 3}, Row{"https://example.com/b", "2026-01-03", 9}}) {
    ASSERT_TRUE(q_.UpsertAnalyticsTimeSeries(
        ctx_, {.PropertyID = 1, .Url = r.url, .Date = r.date, .Clicks = db::NullInt64(r.clicks),
               .Ctr = db::NullFloat64(0.25)}));
  }
  // Upsert on the same day replaces the figures.
  ASSERT_TRUE(q_.UpsertAnalyticsTimeSeries(
      ctx_, {.PropertyID = 1, .Url = "https://example.com/a", .Date = "2026-01-02", .Clicks = db::NullInt64(5)}));

  struct Case {
    const char* url;
    std::vector<std::string> dates;
    std::vector<int64_t> clicks;
  };
  // Both spellings of /a must find the same two days: 5 clicks on the 2nd, where the upsert
  // replaced 2, and 3 on the 3rd, stored under /a/. The row of the 1st lies before the start date,
  // and the 9 clicks of /b belong to another address.
  const Case cases[] = {
      {"https://example.com/a/", {"2026-01-02", "2026-01-03"}, {5, 3}},
      {"https://example.com/a", {"2026-01-02", "2026-01-03"}, {5, 3}},
      {"https://example.com/c", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Date is an inclusive lower bound, so the row of 2026-01-02 itself is returned.
    auto rows = q_.GetAnalyticsTimeSeriesByUrl(ctx_, {.PropertyID = 1, .Url = c.url, .Date = "2026-01-02"});
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<std::string> dates;
    std::vector<int64_t> clicks;
    for (const auto& r : *rows) {
      dates.push_back(r.Date);
      clicks.push_back(r.Clicks.Int64);
    }
    EXPECT_EQ(dates, c.dates);
    EXPECT_EQ(clicks, c.clicks);
  }
  // The cutoff day itself is kept. Of the four rows, those of the 1st and 2nd go, while /a/ and /b
  // on the 3rd stay, which gives 2.
  ASSERT_TRUE(q_.DeleteOldAnalyticsTimeSeries(ctx_, "2026-01-03"));
  int64_t left = 0;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM analytics_timeseries_cache").Scan(left));
  EXPECT_EQ(left, 2);
}

// A miss has its own error kind, so a caller can tell an absent report from a database failure. A
// second write under the same key replaces the payload.
TEST_F(QueriesTest, ReportCacheMissIsNoRowAndUpsertReplaces) {
  auto miss = q_.GetGAReportCache(ctx_, "k");
  ASSERT_FALSE(miss);
  EXPECT_TRUE(miss.error().is(ErrorKind::NoRow));
  ASSERT_TRUE(q_.UpsertGAReportCache(ctx_, {.CacheKey = "k", .PayloadJson = R"({"a":1})"}));
  ASSERT_TRUE(q_.UpsertGAReportCache(ctx_, {.CacheKey = "k", .PayloadJson = R"({"a":2})"}));
  auto hit = q_.GetGAReportCache(ctx_, "k");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->PayloadJson, R"({"a":2})");
  EXPECT_LT(std::chrono::abs(hit->UpdatedAt - base::Now()), std::chrono::minutes(1));
}

// Pages are matched to gsc and ga4 figures by address, ignoring a trailing slash, and a page
// without figures still appears with NULLs.
TEST_F(QueriesTest, PagesWithAnalyticsJoinOnAddressesWithoutTrailingSlash) {
  auto p = create("u-pages");
  // Raw SQL fixes the updated_at values that decide the order and leaves p2 without a title or
  // status.
  exec("INSERT INTO scrape_results (id, property_id, url, title, status_code, updated_at) VALUES "
       "('p1', ?, 'https://example.com/a', 'A', 200, '2026-01-01 00:00:00'), "
       "('p2', ?, 'https://example.com/b', NULL, NULL, '2026-01-02 00:00:00')",
       {p.ID, p.ID});
  // Figures for /a both with and without the trailing slash: /a appears twice.
  for (const char* url : {"https://example.com/a", "https://example.com/a/"})
    ASSERT_TRUE(q_.UpsertAnalyticsCache(
        ctx_, {.PropertyID = p.ID, .Url = url, .Source = "gsc", .Clicks = db::NullInt64(3),
               .Impressions = db::NullInt64(30)}));
  ASSERT_TRUE(q_.UpsertAnalyticsCache(ctx_, {.PropertyID = p.ID, .Url = "https://example.com/a", .Source = "ga4",
                                             .Sessions = db::NullInt64(4), .PageViews = db::NullInt64(8)}));

  auto rows = q_.GetScrapeResultsWithAnalytics(ctx_, p.ID);
  ASSERT_TRUE(rows) << rows.error().message();
  // p2 appears once with no figures. p1 appears once for each of its two gsc rows, both paired
  // with the single ga4 row, so 1 + 2 = 3.
  ASSERT_EQ(rows->size(), 3u);
  const auto& b = (*rows)[0];  // newest first
  EXPECT_EQ(b.ID, "p2");
  EXPECT_FALSE(b.Title.Valid);
  EXPECT_FALSE(b.StatusCode.Valid);
  EXPECT_FALSE(b.GscClicks.Valid);
  EXPECT_FALSE(b.GaSessions.Valid);
  // Both p1 rows carry equal values, so their order between themselves does not matter.
  for (int i : {1, 2}) {
    const auto& a = (*rows)[i];
    EXPECT_EQ(a.ID, "p1");
    EXPECT_EQ(a.Title, db::NullString("A"));
    EXPECT_EQ(a.StatusCode, db::NullInt64(200));
    EXPECT_EQ(a.GscClicks, db::NullInt64(3));
    EXPECT_EQ(a.GscImpressions, db::NullInt64(30));
    EXPECT_EQ(a.GaSessions, db::NullInt64(4));
    EXPECT_EQ(a.GaPageViews, db::NullInt64(8));
    EXPECT_EQ(base::FormatRFC3339(a.UpdatedAt), "2026-01-01T00:00:00Z");
  }
}

TEST_F(QueriesTest, WithTxRollbackLeavesNoTraceOfNamedOrHandWrittenWrites) {
  auto p = create("u-tx");
  {
    auto tx = pool_->BeginTx(ctx_);
    ASSERT_TRUE(tx);
    // qtx runs on the transaction, so its writes stand or fall with it.
    db::Queries qtx = q_.WithTx(**tx);
    ASSERT_TRUE(qtx.UpdatePropertyName(ctx_, {.Name = "inside", .ID = p.ID}));
    // qtx.db is the handle the named queries run on, so hand-written SQL sent through it falls
    // under the same rollback.
    ASSERT_TRUE(qtx.db->ExecContext(ctx_, "INSERT INTO app_settings (key, value_json) VALUES ('k', '1')"));
    // Inside the transaction both writes are visible.
    EXPECT_EQ(qtx.GetProperty(ctx_, p.ID)->Name, "inside");
    ASSERT_TRUE((*tx)->Rollback());
  }
  EXPECT_EQ(q_.GetProperty(ctx_, p.ID)->Name, "Site u-tx");
  // Starts at -1 so that the expected 0 has to come from the database.
  int64_t settings = -1;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM app_settings").Scan(settings));
  EXPECT_EQ(settings, 0);

  // A callback that returns success leads to a commit, so the new name can be read through the
  // pool afterwards.
  ASSERT_TRUE(db::InTx(*pool_, ctx_, [&](db::Tx& tx) -> base::Status {
    return q_.WithTx(tx).UpdatePropertyName(ctx_, {.Name = "committed", .ID = p.ID});
  }));
  EXPECT_EQ(q_.GetProperty(ctx_, p.ID)->Name, "committed");
}

// Prepare compiles the queries up front, so a schema mismatch shows at startup with the query's
// name in front of SQLite's message.
TEST(Prepare, NamesTheQueryThatFailsAndCloseRetiresStatements) {
  testutil::TempDir dir;
  // A file without the schema: the first named query cannot be prepared.
  auto bare = db::Pool::Create(db::sqliteURI(dir.file("bare.db")), {});
  auto q = db::Prepare(Context::Background(), *bare);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().message(), "error preparing query CountScrapeResultsByProperty: no such table: scrape_results");

  // Open leaves a file that has the schema, unlike the bare pool above, so the same Prepare call
  // succeeds on it.
  auto pool = db::Open(dir.file("q/quorvanel.db"));
  ASSERT_TRUE(pool);
  auto good = db::Prepare(Context::Background(), **pool);
  ASSERT_TRUE(good);
  EXPECT_TRUE(good->getPropertyStmt.valid());
  ASSERT_TRUE(good->Close());
  // The pool is still open, but the statement behind GetProperty is retired, so the call returns
  // an error and does not run.
  auto after = good->GetProperty(Context::Background(), 1);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "sql: statement is closed");
}

}  // namespace
