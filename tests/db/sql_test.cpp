// The connection pool, statements, result sets and transactions on real files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "common/testutil.h"
#include "db/open.h"
#include "db/side_by_side.h"
#include "db/sql.h"

namespace {

using base::Context;
using base::ErrorKind;

std::shared_ptr<db::Pool> makePool(const testutil::TempDir& dir, int maxOpen = 4,
                                   std::vector<std::string> pragmas = {"PRAGMA journal_mode = WAL",
                                                                       "PRAGMA busy_timeout = 5000"}) {
  db::PoolOptions opts;
  opts.maxOpen = maxOpen;
  opts.pragmas = std::move(pragmas);
  return db::Pool::Create(db::sqliteURI(dir.file("t.db")), std::move(opts));
}

TEST(Sql, ExecQueryAndScanWithNulls) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx,
                                "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, x REAL, "
                                "at DATETIME);"
                                "CREATE TABLE u (v TEXT)"));
  std::string temp = "temporary";
  auto r = pool->ExecContext(ctx, "INSERT INTO t (name, n, x, at) VALUES (?, ?, ?, ?), (?, ?, ?, ?)",
                             {"alpha", 7, 1.5, "2026-01-02 03:04:05", nullptr, db::NullInt64(), db::NullFloat64(),
                              std::optional<std::string>(), });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->RowsAffected, 2);
  EXPECT_EQ(r->LastInsertId, 2);
  // A temporary text moves into its Arg; an empty text stays text, not NULL.
  ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO u VALUES (?), (?)", {std::string(temp), std::string()}));
  int64_t empties = -1;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM u WHERE v = ''").Scan(empties));
  EXPECT_EQ(empties, 1);

  auto rows = pool->QueryContext(ctx, "SELECT id, name, n, x, at FROM t ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(*rows->Next());
  int64_t id;
  db::NullString name;
  db::NullInt64 n;
  db::NullFloat64 x;
  db::NullTime at;
  ASSERT_TRUE(rows->Scan(id, name, n, x, at));
  EXPECT_EQ(name, db::NullString("alpha"));
  EXPECT_EQ(n, db::NullInt64(7));
  EXPECT_EQ(x, db::NullFloat64(1.5));
  ASSERT_TRUE(at.Valid);
  EXPECT_EQ(base::FormatRFC3339(at.Time), "2026-01-02T03:04:05Z");
  // A DATETIME column read as text comes back as RFC 3339.
  std::string atText;
  ASSERT_TRUE(rows->scanColumn(4, atText));
  EXPECT_EQ(atText, "2026-01-02T03:04:05Z");

  ASSERT_TRUE(*rows->Next());
  ASSERT_TRUE(rows->Scan(id, name, n, x, at));
  EXPECT_FALSE(name.Valid);
  EXPECT_FALSE(n.Valid);
  EXPECT_FALSE(x.Valid);
  EXPECT_FALSE(at.Valid);
  // NULL into a plain text is an error, as in Go's database/sql.
  std::string plain;
  auto bad = rows->scanColumn(1, plain);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "sql: Scan error on column index 1, name \"name\": converting NULL to string is unsupported");
  EXPECT_TRUE(rows->IsNull(1));
  EXPECT_EQ(rows->Text(1), "");
  EXPECT_FALSE(*rows->Next());
}

TEST(Sql, TimesRoundTripThroughDatetimeColumns) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (k INTEGER, at DATETIME)"));
  auto whole = base::FromUnixSeconds(1767323045);  // 2026-01-02 03:04:05 UTC
  auto frac = whole + std::chrono::milliseconds(250);
  ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO t VALUES (1, ?), (2, ?), (3, ?)", {whole, frac, db::NullTime()}));
  auto texts = db::QueryAll<std::string>(*pool, ctx, "SELECT IFNULL(CAST(at AS TEXT), 'NULL') FROM t ORDER BY k", {},
                                         [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
  ASSERT_TRUE(texts);
  EXPECT_EQ(*texts, (std::vector<std::string>{"2026-01-02 03:04:05+00:00", "2026-01-02 03:04:05.25+00:00", "NULL"}));
  base::SysTime back{};
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT at FROM t WHERE k = 2").Scan(back));
  EXPECT_EQ(back, frac);
}

// A column declared as a time, in any letter case, reads into a text as
// RFC 3339; any other declared type, near names included, reads as stored.
TEST(Sql, TextScansConvertOnlyTimeDeclaredColumns) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  auto ctx = Context::Background();
  struct Case {
    std::string decl;
    bool time;
  } cases[] = {{"DATETIME", true}, {"datetime", true}, {"DateTime", true}, {"date", true},   {"DATE", true},
               {"TimeStamp", true}, {"TEXT", false},   {"DATETIME2", false}, {"dat", false}, {"TIMESTAMPS", false},
               {"", false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(pool->ExecContext(ctx, "DROP TABLE IF EXISTS t"));
    ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (at " + c.decl + ")"));
    ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO t VALUES ('2026-01-02 03:04:05')"));
    std::string got;
    db::NullString nullable;
    ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT at FROM t").Scan(got)) << c.decl;
    ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT at FROM t").Scan(nullable)) << c.decl;
    const std::string want = c.time ? "2026-01-02T03:04:05Z" : "2026-01-02 03:04:05";
    EXPECT_EQ(got, want) << c.decl;
    EXPECT_EQ(nullable.String, want) << c.decl;
  }
}

TEST(Sql, OneRowQueriesReportMissingRowsAndErrors) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE)"));
  std::string v;
  auto missing = pool->QueryRowContext(ctx, "SELECT v FROM t WHERE id = ?", {42}).Scan(v);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ErrorKind::NoRow));
  EXPECT_EQ(missing.error().message(), "sql: no rows in result set");

  auto one = db::QueryOne<std::string>(*pool, ctx, "SELECT v FROM t", {}, [](db::Rows& r) { return r.Text(0); });
  EXPECT_TRUE(!one && one.error().is(ErrorKind::NoRow));

  ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO t (v) VALUES ('a')"));
  auto dup = pool->ExecContext(ctx, "INSERT INTO t (v) VALUES ('a')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "UNIQUE constraint failed: t.v");
  EXPECT_EQ(dup.error().code(), 2067);  // SQLITE_CONSTRAINT_UNIQUE

  auto syntax = pool->QueryContext(ctx, "SELEC 1");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().message(), "near \"SELEC\": syntax error");

  auto count = pool->ExecContext(ctx, "SELECT ? + ?", {1});
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "sql: expected 2 arguments, got 1");

  auto all = db::QueryAll<std::string>(*pool, ctx, "SELECT v FROM t WHERE v > ?", {""},
                                       [](db::Rows& r) -> base::Result<std::string> { return r.Text(0); });
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, std::vector<std::string>{"a"});
}

TEST(Sql, EveryConnectionRunsThePragmasInOrder) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 3, db::connectionPragmas(1024, 4096));
  auto ctx = Context::Background();
  // Holding result sets open forces three separate connections.
  std::vector<db::Rows> held;
  for (int i = 0; i < 3; ++i) {
    auto rows = pool->QueryContext(ctx,
                                   "SELECT (SELECT * FROM pragma_busy_timeout), "
                                   "(SELECT * FROM pragma_cache_size), "
                                   "(SELECT * FROM pragma_foreign_keys), "
                                   "(SELECT * FROM pragma_journal_mode), "
                                   "(SELECT * FROM pragma_synchronous), "
                                   "(SELECT * FROM pragma_temp_store)");
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_TRUE(*rows->Next());
    EXPECT_EQ(rows->Int64(0), 5000);
    EXPECT_EQ(rows->Int64(1), -1024);
    EXPECT_EQ(rows->Int64(2), 1);
    EXPECT_EQ(rows->Text(3), "wal");
    EXPECT_EQ(rows->Int64(4), 1);  // NORMAL
    EXPECT_EQ(rows->Int64(5), 2);  // MEMORY
    held.push_back(std::move(*rows));
  }
  EXPECT_EQ(pool->openConnections(), 3);
  held.clear();
  int64_t mmap = 0;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "PRAGMA mmap_size").Scan(mmap));
  EXPECT_EQ(mmap, 4096);
}

TEST(Sql, PoolWaitsForAConnectionUntilTheContextEnds) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 1);
  auto ctx = Context::Background();
  auto held = pool->QueryContext(ctx, "SELECT 1");
  ASSERT_TRUE(held);
  auto [short_ctx, cancel] = ctx.WithTimeout(std::chrono::milliseconds(30));
  auto r = pool->ExecContext(short_ctx, "SELECT 2");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::DeadlineExceeded));
  ASSERT_TRUE(held->Close());
  EXPECT_TRUE(pool->ExecContext(ctx, "SELECT 2"));
  EXPECT_EQ(pool->openConnections(), 1);
}

TEST(Sql, CancellationAndDeadlinesInterruptRunningStatements) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  const char* endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT MAX(x) FROM c";
  {
    auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::milliseconds(50));
    int64_t v;
    auto st = pool->QueryRowContext(ctx, endless).Scan(v);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorKind::DeadlineExceeded)) << st.error().message();
  }
  {
    auto [ctx, cancel] = Context::Background().WithCancel();
    std::thread t([&, cancel = cancel] { cancel(); });
    int64_t v;
    auto st = pool->QueryRowContext(ctx, endless).Scan(v);
    t.join();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorKind::Canceled)) << st.error().message();
  }
  // The connection is usable again afterwards.
  int64_t one = 0;
  ASSERT_TRUE(pool->QueryRowContext(Context::Background(), "SELECT 1").Scan(one));
  EXPECT_EQ(one, 1);
}

TEST(Sql, BusyIsDetectedByResultCode) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 2, {"PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 0"});
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (v INTEGER)"));
  auto tx = pool->BeginTx(ctx);
  ASSERT_TRUE(tx);
  ASSERT_TRUE((*tx)->ExecContext(ctx, "INSERT INTO t VALUES (1)"));
  auto other = pool->BeginTx(ctx);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is(ErrorKind::Busy)) << other.error().message();
  EXPECT_EQ(other.error().code() & 0xff, 5);  // SQLITE_BUSY
  ASSERT_TRUE((*tx)->Commit());
}

// Writers on separate connections wait for each other instead of failing:
// read-then-write transactions begin as writers, so none needs an upgrade.
TEST(Sql, ConcurrentWriteTransactionsAllSucceed) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 4, db::connectionPragmas(2048, 0));
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE c (n INTEGER); INSERT INTO c VALUES (0)"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto st = db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
          int64_t n = 0;
          TRY(tx.QueryRowContext(ctx, "SELECT n FROM c").Scan(n));
          TRY(tx.ExecContext(ctx, "UPDATE c SET n = ?", {n + 1}));
          return {};
        });
        if (!st) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  int64_t n = 0;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT n FROM c").Scan(n));
  EXPECT_EQ(n, 200);
}

// The writers of one pool take turns: even with no busy time-out at all, no
// write of any kind (a statement, a transaction, a query that writes) fails
// on a lock held by another writer of the pool, and every row is there.
TEST(Sql, WritersOfOnePoolTakeTurns) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 6, {"PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 0"});
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE w (kind TEXT, n INTEGER)"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const std::vector<std::string> kinds = {"exec", "tx", "returning", "prepared"};
  auto status = [](const base::Result<db::ExecResult>& r) -> base::Status {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string& kind = kinds[t % kinds.size()];
      auto stmt = pool->PrepareContext(ctx, "UPDATE w SET n = n WHERE kind = 'none'");
      for (int i = 0; i < 60; ++i) {
        base::Status st;
        if (kind == "exec") {
          st = status(pool->ExecContext(ctx, "INSERT INTO w VALUES (?, ?)", {kind, i}));
        } else if (kind == "tx") {
          st = db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
            TRY(tx.ExecContext(ctx, "INSERT INTO w VALUES (?, ?)", {kind, i}));
            int64_t n = 0;
            return tx.QueryRowContext(ctx, "SELECT COUNT(*) FROM w").Scan(n);
          });
        } else if (kind == "returning") {
          int64_t n = -1;
          st = pool->QueryRowContext(ctx, "INSERT INTO w VALUES (?, ?) RETURNING n", {kind, i}).Scan(n);
          if (st && n != i) ++failures;
        } else {
          st = stmt ? status(stmt->ExecContext(ctx)) : base::Status(std::unexpected(stmt.error()));
          if (st) st = status(pool->ExecContext(ctx, "INSERT INTO w VALUES (?, ?)", {kind, i}));
        }
        if (!st) {
          ++failures;
          ADD_FAILURE() << kind << ": " << st.error().message();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  int64_t rows = 0;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM w").Scan(rows));
  EXPECT_EQ(rows, 8 * 60);
}

// A write waits for its turn only as long as its context lives.
TEST(Sql, AWaitingWriterGivesUpWithItsContext) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 2);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (v INTEGER)"));
  auto tx = pool->BeginTx(ctx);
  ASSERT_TRUE(tx);
  auto [waiting, cancel] = ctx.WithCancel();
  std::thread writer([&, waiting = waiting] {
    auto r = pool->ExecContext(waiting, "INSERT INTO t VALUES (2)");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrorKind::Canceled)) << r.error().message();
  });
  cancel();
  writer.join();
  ASSERT_TRUE((*tx)->ExecContext(ctx, "INSERT INTO t VALUES (1)"));
  ASSERT_TRUE((*tx)->Commit());
  // The turn goes on to the next writer.
  ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO t VALUES (3)"));
  int64_t n = 0;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT SUM(v) FROM t").Scan(n));
  EXPECT_EQ(n, 4);
}

// Commits that fill the write-ahead log hand its checkpoint to the pool's
// own thread. The log must still not grow with what is written (about 18,000
// log pages here; SQLite reuses the log from its start once it has been
// copied whole), nothing written may be lost, and closing the pool while a
// checkpoint may be running must leave a sound file.
TEST(Sql, CheckpointsKeepTheLogBoundedAndLoseNothing) {
  testutil::TempDir dir;
  auto ctx = Context::Background();
  constexpr int kRows = 6000;
  size_t largestLog = 0;
  {
    auto pool = makePool(dir, 4, db::connectionPragmas(2048, 0));
    ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE b (n INTEGER PRIMARY KEY, data TEXT)"));
    const std::string data(8000, 'x');
    for (int i = 0; i < kRows; ++i) {
      ASSERT_TRUE(pool->ExecContext(ctx, "INSERT INTO b VALUES (?, ?)", {i, data}));
      std::error_code ec;
      largestLog = std::max<size_t>(largestLog, std::filesystem::file_size(dir.file("t.db-wal"), ec));
    }
    ASSERT_TRUE(pool->Close());
  }
  EXPECT_LT(largestLog, size_t{9000} * 4120);
  auto pool = makePool(dir);
  int64_t n = 0;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM b").Scan(n));
  EXPECT_EQ(n, kRows);
  std::string check;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "PRAGMA integrity_check").Scan(check));
  EXPECT_EQ(check, "ok");
}

// A writer that commits batch after batch, as a crawl's store does, never
// leaves the checkpoint thread a moment in which the log has been copied
// whole; the pool still keeps the log within its bound (32 MiB, and the one
// transaction that took it past), without the writer checkpointing. A reader
// holding a snapshot across batches (here on the writer's own thread, which
// cannot let it go while it waits) keeps the log from starting over: the
// writes must go on, and once the reader is gone the log must start over
// again. Every row must be there for another connection, as written.
TEST(Sql, BatchesKeepTheLogBoundedWithAndWithoutReaders) {
  testutil::TempDir dir;
  auto ctx = Context::Background();
  constexpr int64_t kBound = int64_t{32} << 20;
  constexpr int kRowsPerBatch = 32;
  constexpr int kBatches = static_cast<int>(kBound * 12 / 10 / (kRowsPerBatch * 4000));  // 1.2 bounds a phase
  auto pool = makePool(dir, 4, db::connectionPragmas(2048, 0));
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE b (n INTEGER PRIMARY KEY, data TEXT)"));
  int next = 0;
  int64_t largestLog = 0, largestBatch = 0;
  auto writeBatches = [&](int batches) {
    for (int k = 0; k < batches; ++k) {
      std::error_code ec;
      auto before = static_cast<int64_t>(std::filesystem::file_size(dir.file("t.db-wal"), ec));
      ASSERT_TRUE(db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
        for (int i = 0; i < kRowsPerBatch; ++i, ++next)
          TRY(tx.ExecContext(ctx, "INSERT INTO b VALUES (?, ?)", {next, std::string(4000, 'a' + next % 26)}));
        return {};
      }));
      auto after = static_cast<int64_t>(std::filesystem::file_size(dir.file("t.db-wal"), ec));
      largestLog = std::max(largestLog, after);
      largestBatch = std::max(largestBatch, after - before);
    }
  };
  auto rowsAndBytes = [&](sqlite3* h) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, "SELECT COUNT(*), SUM(length(data)), SUM(unicode(data) - 97 = n % 26) FROM b", -1,
                                 &st, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    std::array<int64_t, 3> got{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
    sqlite3_finalize(st);
    return got;
  };
  auto expected = [&](int rows) { return std::array<int64_t, 3>{rows, int64_t{rows} * 4000, rows}; };
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(dir.file("t.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  auto logPages = [&] {  // with the pool closed, so that its own checkpoint is not under way
    int log = -1, copied = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied), SQLITE_OK);
    return int64_t{log};
  };

  writeBatches(kBatches);
  ASSERT_GT(int64_t{next} * 4000, kBound);
  EXPECT_LE(largestLog, kBound + largestBatch);
  EXPECT_EQ(rowsAndBytes(other), expected(next));

  // A snapshot held across 1.2 bounds of batches.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  const int seen = next;
  EXPECT_EQ(rowsAndBytes(other), expected(seen));
  writeBatches(kBatches);
  EXPECT_EQ(rowsAndBytes(other), expected(seen));
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);

  // Without it the log starts over within the next bound's worth of batches.
  writeBatches(kBatches);
  ASSERT_TRUE(pool->Close());
  EXPECT_LE(logPages() * 4120, kBound);
  EXPECT_EQ(rowsAndBytes(other), expected(next));
  sqlite3_close(other);
}

TEST(Sql, TransactionsCommitRollBackAndEndOnDestruction) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (v INTEGER)"));
  auto count = [&] {
    int64_t n = -1;
    EXPECT_TRUE(pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM t").Scan(n));
    return n;
  };
  ASSERT_TRUE(db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
    TRY(tx.ExecContext(ctx, "INSERT INTO t VALUES (1)"));
    return {};
  }));
  EXPECT_EQ(count(), 1);
  auto failed = db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status {
    TRY(tx.ExecContext(ctx, "INSERT INTO t VALUES (2)"));
    return base::Fail("stop here");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "stop here");
  EXPECT_EQ(count(), 1);
  {
    auto tx = pool->BeginTx(ctx);
    ASSERT_TRUE(tx);
    ASSERT_TRUE((*tx)->ExecContext(ctx, "INSERT INTO t VALUES (3)"));
  }  // never committed
  EXPECT_EQ(count(), 1);
  auto tx = pool->BeginTx(ctx);
  ASSERT_TRUE(tx);
  ASSERT_TRUE((*tx)->Rollback());
  auto late = (*tx)->ExecContext(ctx, "INSERT INTO t VALUES (4)");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "sql: transaction has already been committed or rolled back");
}

TEST(Sql, PreparedStatementsRunOnEveryConnectionAndInTransactions) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 4);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (v INTEGER)"));
  auto ins = pool->PrepareContext(ctx, "INSERT INTO t VALUES (?)");
  ASSERT_TRUE(ins);
  auto bad = pool->PrepareContext(ctx, "INSERT INTO missing VALUES (?)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no such table: missing");

  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        if (!ins->ExecContext(ctx, {t * 100 + i})) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  auto sel = pool->PrepareContext(ctx, "SELECT v FROM t WHERE v >= ? ORDER BY v");
  ASSERT_TRUE(sel);
  auto tx = pool->BeginTx(ctx);
  ASSERT_TRUE(tx);
  auto inTx = (*tx)->StmtContext(ctx, *ins);
  ASSERT_TRUE(inTx.ExecContext(ctx, {1000}));
  // The same statement twice at once on the transaction's one connection.
  auto outer = (*tx)->StmtContext(ctx, *sel).QueryContext(ctx, {340});
  ASSERT_TRUE(outer);
  int seen = 0;
  while (*outer->Next()) {
    ++seen;
    int64_t inner = 0;
    ASSERT_TRUE((*tx)->StmtContext(ctx, *sel).QueryRowContext(ctx, {1000}).Scan(inner));
    EXPECT_EQ(inner, 1000);
  }
  EXPECT_EQ(seen, 11);  // 340..349 and 1000
  outer->Close();
  ASSERT_TRUE((*tx)->Rollback());
  int64_t n = 0;
  ASSERT_TRUE(pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM t").Scan(n));
  EXPECT_EQ(n, 200);

  ASSERT_TRUE(ins->Close());
  auto closed = ins->ExecContext(ctx, {1});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "sql: statement is closed");
}

// A walk that keeps rows by a test in C++ applies it in SQL: the rows the
// test refuses are left out, in the walk's own order, on every connection
// of the pool; a NULL text is refused without a call, and text_filter with
// anything but a bound filter fails instead of keeping or refusing rows.
TEST(Sql, TextFiltersKeepRowsInSQL) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 2);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx,
                                "CREATE TABLE t (v TEXT, w TEXT); INSERT INTO t VALUES ('b/', 'B'), ('a', 'A'), "
                                "(NULL, 'N'), ('', 'E'), ('c', 'C'), ('a', 'A2')"));
  std::vector<std::string> tested;
  const db::TextFilter keep = [&](std::string_view v) {
    tested.emplace_back(v);
    return v.empty() || v.back() == '/' || v == "a";
  };
  auto kept = [&](db::Rows rows) {
    std::vector<std::string> out;
    while (*rows.Next()) out.push_back(rows.Text(0));
    return out;
  };
  // Two walks open at once, each on its own connection.
  auto first = pool->QueryContext(ctx, "SELECT w FROM t WHERE text_filter(?, v) ORDER BY rowid", {keep});
  ASSERT_TRUE(first) << first.error().message();
  auto second = pool->QueryContext(ctx, "SELECT w FROM t WHERE w > ? AND text_filter(?, v) ORDER BY w DESC",
                                   {"A", keep});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(kept(std::move(*first)), (std::vector<std::string>{"B", "A", "E", "A2"}));
  EXPECT_EQ(tested, (std::vector<std::string>{"b/", "a", "", "c", "a"}));
  EXPECT_EQ(kept(std::move(*second)), (std::vector<std::string>{"E", "B", "A2"}));

  for (db::Arg notAFilter : {db::Arg("a"), db::Arg(nullptr), db::Arg(7)}) {
    auto rows = pool->QueryContext(ctx, "SELECT w FROM t WHERE text_filter(?, v)", {notAFilter});
    ASSERT_TRUE(rows);
    auto next = rows->Next();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().message(), "text_filter: the first argument is not a bound filter");
  }
}

TEST(Sql, ClosedPoolRefusesWork) {
  testutil::TempDir dir;
  auto pool = makePool(dir);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "SELECT 1"));
  ASSERT_TRUE(pool->Close());
  EXPECT_EQ(pool->openConnections(), 0);
  auto r = pool->ExecContext(ctx, "SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "sql: database is closed");
}

// Independent reads run side by side: every task once, with more tasks than
// the pool has connections (each waits for one, none for another task), and
// one at a time, in order, on a transaction's one connection.
TEST(Sql, SideBySideReadsRunEveryTaskOnce) {
  testutil::TempDir dir;
  auto pool = makePool(dir, 2);
  auto ctx = Context::Background();
  ASSERT_TRUE(pool->ExecContext(ctx, "CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3)"));
  EXPECT_EQ(db::ReadsAtOnce(pool.get()), 2u);
  for (size_t atOnce : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(64)}) {
    std::vector<int64_t> sums(9, -1);
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < sums.size(); ++i)
      tasks.push_back([&, i] {
        auto rows = pool->QueryContext(ctx, "SELECT n FROM t WHERE n <= ?", {static_cast<int64_t>(i % 4)});
        ASSERT_TRUE(rows) << rows.error().message();
        int64_t sum = 0;
        while (*rows->Next()) sum += rows->Int64(0);
        sums[i] = sum;
      });
    db::RunSideBySide(tasks, atOnce);
    EXPECT_EQ(sums, (std::vector<int64_t>{0, 1, 3, 6, 0, 1, 3, 6, 0})) << atOnce;
  }
  auto tx = pool->BeginTx(ctx);
  ASSERT_TRUE(tx);
  EXPECT_EQ(db::ReadsAtOnce(tx->get()), 1u);
  EXPECT_EQ(db::ReadsAtOnce(nullptr), 1u);
  std::vector<int> order;
  std::vector<std::function<void()>> inOrder;
  for (int i = 0; i < 4; ++i) inOrder.push_back([&, i] { order.push_back(i); });
  db::RunSideBySide(inOrder, db::ReadsAtOnce(tx->get()));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
