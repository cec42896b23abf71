// A Database over one SQLite connection, serialised by a mutex.
#include <sqlite3.h>

#include <mutex>
#include <utility>

#include "settings/database.h"

namespace settings {

namespace {

// Keeps app_settings rows in SQLite as text keys and values. Reads, writes, deletes and scans each
// check the context, take the mutex, then prepare, bind and step a fresh statement. A failure
// becomes a base::Error while the mutex is still held, because SQLite's message describes the
// connection's latest call. OpenSqliteDatabase creates the table before handing the connection
// over, so the statements can rely on it.
constexpr const char* kReadSQL = "SELECT value_json FROM app_settings WHERE key = ?";
constexpr const char* kWriteSQL =
    "INSERT INTO app_settings (key, value_json) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value_json = "
    "excluded.value_json";
constexpr const char* kDeleteSQL = "DELETE FROM app_settings WHERE key = ?";
constexpr const char* kScanSQL = "SELECT key, value_json FROM app_settings WHERE key LIKE ?";

base::Error sqliteError(sqlite3* db, int rc) {
  bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
  return base::Error(sqlite3_errmsg(db), busy ? base::ErrorKind::Busy : base::ErrorKind::None, rc);
}

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt() = default;
  // Emptying the source leaves one owner, so the statement is finalized once; finalizing null does
  // nothing.
  Stmt(Stmt&& o) noexcept : s(std::exchange(o.s, nullptr)) {}
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt() { sqlite3_finalize(s); }
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() override { sqlite3_close_v2(db_); }

  base::Result<std::optional<std::string>> ReadValue(const base::Context& ctx, std::string_view key) override {
    TRY(ctx.Check());
    std::lock_guard lock(mu_);
    // Declared after the lock, so the statement is finalized before the mutex is released.
    Stmt st = TRY(prepare(kReadSQL, {key}));
    int rc = sqlite3_step(st.s);
    // A missing row and a stored NULL both come back as nullopt.
    if (rc == SQLITE_DONE) return std::optional<std::string>();
    if (rc != SQLITE_ROW) return base::Fail(sqliteError(db_, rc));
    return column(st.s, 0);
  }

  base::Status WriteValue(const base::Context& ctx, std::string_view key, std::string_view value) override {
    return exec(ctx, kWriteSQL, {key, value});
  }

  base::Status DeleteValue(const base::Context& ctx, std::string_view key) override {
    return exec(ctx, kDeleteSQL, {key});
  }

  std::pair<std::vector<SettingRow>, base::Status> ScanValues(const base::Context& ctx,
                                                              std::string_view pattern) override {
    std::vector<SettingRow> rows;
    if (auto err = ctx.Err()) return {rows, base::Fail(*err)};
    std::lock_guard lock(mu_);
    auto st = prepare(kScanSQL, {pattern});
    if (!st) return {rows, base::Fail(st.error())};
    for (;;) {
      int rc = sqlite3_step(st->s);
      if (rc == SQLITE_DONE) break;
      // Rows read before the failure go back with the error, so a caller must check the status
      // before taking the list as complete.
      if (rc != SQLITE_ROW) return {std::move(rows), base::Fail(sqliteError(db_, rc))};
      rows.push_back({column(st->s, 0).value_or(""), column(st->s, 1)});
    }
    return {std::move(rows), base::Ok()};
  }

 private:
  static std::optional<std::string> column(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // The byte count is asked for after the text, so it measures the UTF-8 form, and it keeps any
    // embedded NUL.
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
  }

  base::Result<Stmt> prepare(const char* sql, std::initializer_list<std::string_view> args) {
    Stmt st;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &st.s, nullptr);
    if (rc != SQLITE_OK) return base::Fail(sqliteError(db_, rc));
    int i = 1;
    for (auto a : args) {
      // Parameters count from 1: for a write, the key binds to 1 and the value to 2.
      // SQLITE_TRANSIENT makes SQLite copy the text, so the views need not outlive this call.
      rc = sqlite3_bind_text(st.s, i++, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) return base::Fail(sqliteError(db_, rc));
    }
    return st;
  }

  base::Status exec(const base::Context& ctx, const char* sql, std::initializer_list<std::string_view> args) {
    TRY(ctx.Check());
    std::lock_guard lock(mu_);
    Stmt st = TRY(prepare(sql, args));
    int rc = sqlite3_step(st.s);
    // Deleting a key that has no row also ends in SQLITE_DONE, so it succeeds.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return base::Fail(sqliteError(db_, rc));
    return base::Ok();
  }

  std::mutex mu_;
  sqlite3* db_;
};

}  // namespace

base::Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; it
    // is null only when SQLite could not allocate one.
    base::Error e = db ? sqliteError(db, rc) : base::Error("out of memory");
    sqlite3_close_v2(db);
    return base::Fail(e);
  }
  // A statement that meets another connection's lock retries for up to 5 seconds before it fails
  // as busy.
  sqlite3_busy_timeout(db, 5000);
  char* msg = nullptr;
  // A table that already exists is left as it is, whatever its columns allow.
  rc = sqlite3_exec(db,
                    "CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value_json TEXT NOT NULL DEFAULT "
                    "'{}')",
                    nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    base::Error e(msg ? msg : "create app_settings", base::ErrorKind::None, rc);
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    return base::Fail(e);
  }
  return std::unique_ptr<Database>(std::make_unique<SqliteDatabase>(db));
}

}  // namespace settings
