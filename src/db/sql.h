// The SQLite access layer: a pool of connections to one file, statements,
// result sets and write transactions.
//
// How to use it (every call takes a base::Context first; a cancelled context
// interrupts the running statement, a passed deadline does too, and either
// surfaces as the context's own error):
//
//   db::DBTX& d = *pool;                       // the pool, or a db::Tx
//   // a statement without rows; arguments bind to "?" in order
//   TRY(d.ExecContext(ctx, "UPDATE properties SET name = ? WHERE id = ?", {name, id}));
//   // one row: a missing row is base::ErrorKind::NoRow ("sql: no rows in result set")
//   int64_t n;
//   TRY(d.QueryRowContext(ctx, "SELECT COUNT(*) FROM properties").Scan(n));
//   // many rows
//   auto rows = TRY(d.QueryContext(ctx, "SELECT id, gsc_site_url FROM properties"));
//   while (TRY(rows.Next())) {
//     int64_t id; db::NullString gsc;
//     TRY(rows.Scan(id, gsc));
//   }
//   // or let a helper walk them: db::QueryAll / db::QueryOne below
//   // a write transaction (BEGIN IMMEDIATE; rolled back unless fn succeeds)
//   TRY(db::InTx(*pool, ctx, [&](db::Tx& tx) -> base::Status { ...; return {}; }));
//
// Arguments (db::Arg): integers, bool (0/1), double, text (std::string,
// std::string_view, const char*), nullptr (NULL), times (base::SysTime, as
// UTC text), the nullable types of db/types.h, std::optional<T> (NULL
// when empty) and a db::TextFilter for text_filter(). Text given as an lvalue
// is referenced, not copied, so it must live until the call returns; a
// temporary std::string is moved into the Arg.
//
// Reading columns: Rows::Scan(out...) fills its arguments from columns 0..n-1
// the way Go's database/sql does: NULL into a nullable type gives Valid false;
// NULL into a plain int, double, text or time is an error ("converting NULL to
// ... is unsupported"), so declare nullable columns as db::Null* values. Times
// read SQLite's "YYYY-MM-DD HH:MM:SS" (and RFC 3339) texts as UTC. The getters
// IsNull/Int64/Double/Text read one column leniently (NULL gives 0 or "").
//
// Errors from SQLite are returned unchanged: the text is SQLite's message
// ("UNIQUE constraint failed: properties.uuid"), code() is the extended result
// code, and kind() is base::ErrorKind::Busy for SQLITE_BUSY and SQLITE_LOCKED.
//
// Threads: the pool and a Stmt may be used from any number of threads at once;
// a Tx or a Rows belongs to one thread. A Rows holds its connection until it is
// closed or destroyed, so do not keep one open across long work.
//
// Lifetimes: the pool must outlive every Stmt, Rows, Tx and Queries made from
// it; a Tx must outlive the Rows and Stmts bound to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timeutil.h"
#include "db/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// ---- arguments --------------------------------------------------------------

// A test on a text that a statement applies in SQL: bound as the first
// argument of text_filter(?, <text>), which is 1 where the test passes and 0
// where it fails or the text is NULL, so that a walk materialises its other
// columns only for the rows it keeps. The test must live until the rows are
// read, and runs on the thread that steps them.
using TextFilter = std::function<bool(std::string_view)>;

class Arg {
 public:
  using Storage = std::variant<std::monostate, int64_t, double, std::string_view, std::string, const TextFilter*>;

  Arg() = default;
  Arg(std::nullptr_t) {}
  Arg(bool b) : v_(int64_t{b ? 1 : 0}) {}
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  Arg(T i) : v_(static_cast<int64_t>(i)) {}
  Arg(double d) : v_(d) {}
  Arg(float d) : v_(static_cast<double>(d)) {}
  Arg(const char* s) : v_(std::string_view(s)) {}
  Arg(std::string_view s) : v_(s) {}
  Arg(const std::string& s) : v_(std::string_view(s)) {}
  Arg(std::string&& s) : v_(std::move(s)) {}
  Arg(const TextFilter& f) : v_(&f) {}
  Arg(const NullString& n) {
    if (n.Valid) v_ = std::string_view(n.String);
  }
  Arg(const NullInt64& n) {
    if (n.Valid) v_ = n.Int64;
  }
  Arg(const NullFloat64& n) {
    if (n.Valid) v_ = n.Float64;
  }
  // Times are stored as "2006-01-02 15:04:05.999999999+00:00" (UTC, the
  // fraction only when there is one), which every time reader here accepts.
  Arg(base::SysTime t);
  Arg(const NullTime& n) {
    if (n.Valid) *this = Arg(n.Time);
  }
  template <class T>
  Arg(const std::optional<T>& o) {
    if (o) *this = Arg(*o);
  }

  const Storage& value() const { return v_; }

 private:
  Storage v_;
};

// A view of the arguments of one call: a braced list written in the call
// itself, or a vector that lives until the call returns. Never keep an Args
// in a variable made from a braced list: the list ends with its statement.
class Args {
 public:
  Args() = default;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
  Args(std::initializer_list<Arg> list) : p_(list.begin()), n_(list.size()) {}
#pragma GCC diagnostic pop
  Args(const std::vector<Arg>& v) : p_(v.data()), n_(v.size()) {}
  const Arg* begin() const { return p_; }
  const Arg* end() const { return p_ + n_; }
  size_t size() const { return n_; }

 private:
  const Arg* p_ = nullptr;
  size_t n_ = 0;
};

// ---- connections (internal to the layer; here for the RAII types) ----------

struct Conn;
class Pool;

// The loan of one connection for a statement or a transaction. Returning it
// gives the connection back to its pool (a transaction's own loans return
// nothing: the transaction keeps the connection).
class Lease {
 public:
  Lease() = default;
  Lease(Conn* c, Pool* owner) : conn_(c), owner_(owner) {}
  Lease(Lease&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)), owner_(std::exchange(o.owner_, nullptr)) {}
  Lease& operator=(Lease&& o) noexcept;
  ~Lease() { release(); }
  Conn* conn() const { return conn_; }
  explicit operator bool() const { return conn_ != nullptr; }
  void release();

 private:
  Conn* conn_ = nullptr;
  Pool* owner_ = nullptr;
};

// While alive, cancellation of ctx interrupts statements on the connection.
class Watch {
 public:
  Watch() = default;
  Watch(Conn* c, const base::Context& ctx);
  Watch(Watch&& o) noexcept { *this = std::move(o); }
  Watch& operator=(Watch&& o) noexcept;
  ~Watch() { stop(); }
  void stop();

 private:
  Conn* conn_ = nullptr;
  std::optional<base::Context> ctx_;
  uint64_t callback_ = 0;
  uint64_t token_ = 0;
};

// ---- result sets --------------------------------------------------------------

class Rows {
 public:
  Rows() = default;
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Moves to the next row: true when there is one, false at the end (the
  // result set is then closed), an error when the step failed.
  base::Result<bool> Next();
  // Frees the statement and the connection; safe to call more than once.
  base::Status Close();

  int ColumnCount() const;
  std::string ColumnName(int i) const;
  bool IsNull(int i) const;
  int64_t Int64(int i) const;
  double Double(int i) const;
  std::string Text(int i) const;
  std::string_view TextView(int i) const;  // valid until the next Next()

  // Reads columns 0, 1, ... into the arguments (see the header comment).
  template <class... T>
  base::Status Scan(T&... out) {
    int i = 0;
    base::Status st;
    ((st = st ? scanColumn(i++, out) : st), ...);
    return st;
  }

  base::Status scanColumn(int i, int64_t& out);
  base::Status scanColumn(int i, int& out);
  base::Status scanColumn(int i, bool& out);
  base::Status scanColumn(int i, double& out);
  base::Status scanColumn(int i, std::string& out);
  base::Status scanColumn(int i, base::SysTime& out);
  base::Status scanColumn(int i, NullString& out);
  base::Status scanColumn(int i, NullInt64& out);
  base::Status scanColumn(int i, NullFloat64& out);
  base::Status scanColumn(int i, NullTime& out);

 private:
  friend class DBTX;
  Rows(Lease lease, sqlite3_stmt* st, bool cached, Watch watch, base::Context ctx);
  base::Error columnError(int i, std::string_view msg) const;
  static base::Error notOnRow();
  template <class N, class V>
  base::Status scanNullable(int i, N& out, V& value) {
    if (!onRow_) return std::unexpected(notOnRow());
    if (IsNull(i)) {
      out = N();
      return {};
    }
    out.Valid = true;
    return scanColumn(i, value);
  }

  Lease lease_;
  sqlite3_stmt* st_ = nullptr;
  bool cached_ = false;  // a per-connection cached statement: reset, not finalized
  bool onRow_ = false;
  Watch watch_;
  std::optional<base::Context> ctx_;
};

// The outcome of a one-row query; the error (or the missing row) shows when
// the row is scanned, as with Go's QueryRow.
class Row {
 public:
  explicit Row(base::Result<Rows> rows) : rows_(std::move(rows)) {}
  template <class... T>
  base::Status Scan(T&... out) {
    if (!rows_) return std::unexpected(rows_.error());
    auto more = rows_->Next();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(base::NoRow());
    auto st = rows_->Scan(out...);
    auto closed = rows_->Close();
    if (!st) return st;
    return closed;
  }
  // For reading with the getters: the open result set, on its first row.
  base::Result<Rows> First();

 private:
  base::Result<Rows> rows_;
};

// ---- statements and the DBTX interface -------------------------------------

class DBTX;

// A named statement: its SQL text is prepared once per connection that runs
// it and kept there, so later runs skip parsing. Copies share the statement;
// Close makes every copy unusable ("sql: statement is closed").
class Stmt {
 public:
  Stmt() = default;
  bool valid() const { return state_ != nullptr; }
  const std::string& sql() const;

  base::Result<ExecResult> ExecContext(const base::Context& ctx, Args args = {}) const;
  base::Result<Rows> QueryContext(const base::Context& ctx, Args args = {}) const;
  Row QueryRowContext(const base::Context& ctx, Args args = {}) const;
  base::Status Close();

 private:
  friend class DBTX;
  friend class Tx;
  struct State;
  Stmt(std::shared_ptr<State> s, DBTX* on) : state_(std::move(s)), on_(on) {}
  base::Status usable() const;
  std::shared_ptr<State> state_;
  DBTX* on_ = nullptr;
};

// What queries run on: the pool or an open transaction.
class DBTX {
 public:
  virtual ~DBTX() = default;

  // Runs one or more ";"-separated statements; arguments bind in order across
  // them. Returns the last statement's changes and the last inserted rowid.
  base::Result<ExecResult> ExecContext(const base::Context& ctx, std::string_view sql, Args args = {});
  // Runs one statement and returns its result set.
  base::Result<Rows> QueryContext(const base::Context& ctx, std::string_view sql, Args args = {});
  Row QueryRowContext(const base::Context& ctx, std::string_view sql, Args args = {});
  // Checks the SQL by preparing it once and returns a statement bound to this
  // DBTX; connections that have not run it prepare it on first use.
  base::Result<Stmt> PrepareContext(const base::Context& ctx, std::string_view sql);

 protected:
  // Lends a connection for one statement.
  virtual base::Result<Lease> lease(const base::Context& ctx) = 0;

 private:
  friend class Stmt;
  base::Result<ExecResult> execOn(const base::Context& ctx, std::string_view sql, Args args, bool cached);
  base::Result<Rows> queryOn(const base::Context& ctx, std::string_view sql, Args args, bool cached);
};

// ---- transactions ----------------------------------------------------------------

// A write transaction on one connection, begun with BEGIN IMMEDIATE. Destroying
// a Tx that was neither committed nor rolled back rolls it back.
class Tx : public DBTX {
 public:
  ~Tx() override;
  base::Status Commit();
  base::Status Rollback();
  // The statement, rebound to run inside this transaction.
  Stmt StmtContext(const base::Context& ctx, const Stmt& stmt);

 protected:
  base::Result<Lease> lease(const base::Context& ctx) override;

 private:
  friend class Pool;
  explicit Tx(Lease lease) : lease_(std::move(lease)) {}
  Lease lease_;
  bool done_ = false;
};

// ---- the pool ------------------------------------------------------------------

struct PoolOptions {
  int maxOpen = 4;                   // open connections at most (and idle ones kept)
  std::vector<std::string> pragmas;  // run in order on every new connection, before its first statement
};

// A pool of connections to one SQLite file (opened as an SQLite URI file name).
// Connections open lazily, at most maxOpen at a time; a caller that finds them
// all busy waits for one (or for its context).
class Pool : public DBTX {
 public:
  static std::shared_ptr<Pool> Create(std::string uri, PoolOptions options);
  ~Pool() override;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Begins a write transaction (BEGIN IMMEDIATE).
  base::Result<std::unique_ptr<Tx>> BeginTx(const base::Context& ctx);
  // Closes the idle connections now and the others as they come back; later
  // calls fail with "sql: database is closed".
  base::Status Close();

  int maxOpen() const { return options_.maxOpen; }
  int openConnections() const;  // for tests and benchmarks
  const std::string& uri() const { return uri_; }

 protected:
  base::Result<Lease> lease(const base::Context& ctx) override;

 private:
  friend class Lease;
  Pool(std::string uri, PoolOptions options) : uri_(std::move(uri)), options_(std::move(options)) {}
  base::Result<Conn*> openConn();
  void giveBack(Conn* c);

  std::string uri_;
  PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Conn*> idle_;
  int open_ = 0;
  bool closed_ = false;
  // Copies the write-ahead log into the database file on a thread of its
  // own, so that the commit that fills the log does not do it (see sql.cpp).
  struct Checkpointer;
  std::shared_ptr<Checkpointer> checkpointer_;
};

// Runs fn in a write transaction: committed when fn succeeds, rolled back when
// it fails (fn's error is returned).
base::Status InTx(Pool& pool, const base::Context& ctx, const std::function<base::Status(Tx&)>& fn);

// Walks a result set into a list; read(rows) turns the current row into a T.
// An empty result is an empty list. The result set is closed on every way out.
template <class T, class F>
base::Result<std::vector<T>> ReadAll(base::Result<Rows> rows, F read) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<T> out;
  for (;;) {
    auto more = rows->Next();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    base::Result<T> item = read(*rows);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  auto closed = rows->Close();
  if (!closed) return std::unexpected(closed.error());
  return out;
}

template <class T, class F>
base::Result<std::vector<T>> QueryAll(DBTX& d, const base::Context& ctx, std::string_view sql, Args args, F read) {
  return ReadAll<T>(d.QueryContext(ctx, sql, args), read);
}

// The first row read through read(rows); base::ErrorKind::NoRow when none.
template <class T, class F>
base::Result<T> QueryOne(DBTX& d, const base::Context& ctx, std::string_view sql, Args args, F read) {
  auto rows = d.QueryContext(ctx, sql, args);
  if (!rows) return std::unexpected(rows.error());
  auto more = rows->Next();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(base::NoRow());
  base::Result<T> item = read(*rows);
  auto closed = rows->Close();
  if (item && !closed) return std::unexpected(closed.error());
  return item;
}

// The error for a failed SQLite call on handle h with result code rc.
base::Error SqliteError(sqlite3* h, int rc);

}  // namespace db
