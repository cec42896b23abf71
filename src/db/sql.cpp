#include "db/sql.h"

#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "db/search_rank.h"

namespace db {

using base::Error;
using base::Fail;
using base::Result;
using base::Status;
using Clock = base::Context::Clock;

// The permission to write to one database file, held by one statement or
// one transaction at a time. The writers of this process queue for it in
// turn (tickets served in order), so none of them is starved polling
// SQLite's lock while others write back to back, and none fails on a lock
// another writer of the process holds. A thread that holds the turn takes
// it again without waiting (a write it runs beside its own transaction).
struct WriteGate {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t next = 0, serving = 0;
  std::unordered_set<uint64_t> abandoned;  // tickets of waiters that gave up
  std::thread::id owner;
  int depth = 0;

  void advance() {
    ++serving;
    while (abandoned.erase(serving)) ++serving;
    cv.notify_all();
  }
};

// One holding of a gate's turn; empty when nothing is held.
class WriteTurn {
 public:
  WriteTurn() = default;
  explicit WriteTurn(std::shared_ptr<WriteGate> g) : gate_(std::move(g)) {}
  WriteTurn(WriteTurn&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)) {}
  WriteTurn& operator=(WriteTurn&& o) noexcept {
    if (this != &o) {
      release();
      gate_ = std::exchange(o.gate_, nullptr);
    }
    return *this;
  }
  ~WriteTurn() { release(); }
  void release() {
    if (!gate_) return;
    std::lock_guard lock(gate_->mu);
    if (--gate_->depth == 0) {
      gate_->owner = {};
      gate_->advance();
    }
    gate_ = nullptr;
  }

 private:
  std::shared_ptr<WriteGate> gate_;
};

// One open SQLite connection with its statement cache.
struct Conn {
  // The write turn its current statement or transaction holds; given back
  // with the connection.
  WriteTurn turn;
  bool inTx = false;  // a transaction runs on it: its statements hold the turn already
  sqlite3* h = nullptr;
  // Statements prepared by SQL text; each is lent to one user at a time.
  std::unordered_map<std::string, sqlite3_stmt*> cache;
  std::unordered_set<sqlite3_stmt*> inUse;

  // Cancellation of the statements running now (see Watch). The interrupt
  // callback may run on another thread; the rest is touched by the thread
  // that holds the connection.
  std::mutex watchMu;
  uint64_t nextToken = 0;
  struct Watched {
    int64_t deadlineNs = 0;  // steady clock, 0 = none
    bool cancelled = false;
  };
  std::map<uint64_t, Watched> active;  // by watch token
  std::atomic<bool> cancelled{false};
  std::atomic<int64_t> deadlineNs{0};

  ~Conn() {
    for (auto& [sql, st] : cache) sqlite3_finalize(st);
    if (h) sqlite3_close_v2(h);
  }
};

namespace {

int64_t steadyNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Called by SQLite every 1000 virtual machine steps; non-zero interrupts.
int progressHandler(void* arg) {
  auto* c = static_cast<Conn*>(arg);
  if (c->cancelled.load(std::memory_order_relaxed)) return 1;
  int64_t dl = c->deadlineNs.load(std::memory_order_relaxed);
  return dl != 0 && steadyNs(Clock::now()) >= dl ? 1 : 0;
}

// The context's error when it ended the statement, SQLite's otherwise.
Error stepError(Conn* c, int rc, const base::Context& ctx) {
  if ((rc & 0xff) == SQLITE_INTERRUPT) {
    if (auto e = ctx.Err()) return *e;
  }
  return SqliteError(c->h, rc);
}

// The type name a bound TextFilter's pointer carries: text_filter takes no
// pointer bound under another name.
constexpr const char* kTextFilterPointer = "qv_text_filter";

void textFilter(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* test = static_cast<const TextFilter*>(sqlite3_value_pointer(argv[0], kTextFilterPointer));
  if (!test) return sqlite3_result_error(ctx, "text_filter: the first argument is not a bound filter", -1);
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_int(ctx, 0);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  const int n = sqlite3_value_bytes(argv[1]);
  sqlite3_result_int(ctx, (*test)(std::string_view(text ? text : "", static_cast<size_t>(n))) ? 1 : 0);
}

Status bindArgs(Conn* c, sqlite3_stmt* st, const Arg* args, int n, bool copy) {
  auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  for (int i = 0; i < n; ++i) {
    int rc = SQLITE_OK;
    const auto& v = args[i].value();
    int pos = i + 1;
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(st, pos);
    } else if (auto* iv = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(st, pos, *iv);
    } else if (auto* dv = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(st, pos, *dv);
    } else if (auto* fv = std::get_if<const TextFilter*>(&v)) {
      rc = sqlite3_bind_pointer(st, pos, const_cast<TextFilter*>(*fv), kTextFilterPointer, nullptr);
    } else {
      std::string_view s = std::holds_alternative<std::string>(v) ? std::string_view(std::get<std::string>(v))
                                                                  : std::get<std::string_view>(v);
      // A null data pointer would bind NULL; an empty text must stay text.
      const char* data = s.data() ? s.data() : "";
      rc = sqlite3_bind_text64(st, pos, data, s.size(), lifetime, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return Fail(SqliteError(c->h, rc));
  }
  return {};
}

Error argCountError(int want, size_t got) {
  return Error(fmt::format("sql: expected {} arguments, got {}", want, got));
}

// Takes a statement for sql on c: the cached one when asked and free, a fresh
// one otherwise. *fromCache says how to give it back.
// A cancellation that lands before the statement starts interrupts its
// preparation, so preparation errors are reported like step errors.
Result<sqlite3_stmt*> takeStmt(Conn* c, std::string_view sql, bool cached, bool* fromCache,
                               const base::Context& ctx) {
  *fromCache = false;
  if (cached) {
    auto it = c->cache.find(std::string(sql));
    if (it != c->cache.end()) {
      if (!c->inUse.contains(it->second)) {
        c->inUse.insert(it->second);
        *fromCache = true;
        return it->second;
      }
    } else {
      sqlite3_stmt* st = nullptr;
      int rc = sqlite3_prepare_v3(c->h, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                  nullptr);
      if (rc != SQLITE_OK) return Fail(stepError(c, rc, ctx));
      if (!st) return Fail(Error("sql: empty statement"));
      c->cache.emplace(std::string(sql), st);
      c->inUse.insert(st);
      *fromCache = true;
      return st;
    }
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(c->h, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) return Fail(stepError(c, rc, ctx));
  if (!st) return Fail(Error("sql: empty statement"));
  return st;
}

void giveStmt(Conn* c, sqlite3_stmt* st, bool fromCache) {
  if (!st) return;
  if (fromCache) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    c->inUse.erase(st);
  } else {
    sqlite3_finalize(st);
  }
}

// Runs an already bound statement to its end.
Status stepAll(Conn* c, sqlite3_stmt* st, const base::Context& ctx) {
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) return {};
    return Fail(stepError(c, rc, ctx));
  }
}

bool isTimeDecl(sqlite3_stmt* st, int i) {
  const char* decl = sqlite3_column_decltype(st, i);
  if (!decl) return false;
  // Compared in place, ASCII letters folded: every text column of every row
  // asks this.
  return sqlite3_stricmp(decl, "datetime") == 0 || sqlite3_stricmp(decl, "date") == 0 ||
         sqlite3_stricmp(decl, "timestamp") == 0;
}

std::optional<base::SysTime> parseTimeText(std::string_view s) {
  if (auto t = base::ParseSQLiteTime(s)) return t;
  if (auto t = base::ParseRFC3339(s)) return t;
  if (auto t = base::ParseDate(s)) return t;
  return std::nullopt;
}

}  // namespace

Error SqliteError(sqlite3* h, int rc) {
  int code = h ? sqlite3_extended_errcode(h) : rc;
  if (code == SQLITE_OK) code = rc;
  const char* msg = h && sqlite3_errcode(h) != SQLITE_OK ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
  int primary = code & 0xff;
  auto kind = (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? base::ErrorKind::Busy : base::ErrorKind::None;
  return Error(msg ? msg : "unknown sqlite error", kind, code);
}

Arg::Arg(base::SysTime t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::string text = base::FormatSQLiteTime(secs);
  if (nanos != 0) {
    std::string frac = fmt::format("{:09d}", nanos);
    while (frac.back() == '0') frac.pop_back();
    text += "." + frac;
  }
  v_ = text + "+00:00";
}

// ---- the write turn ---------------------------------------------------------------

namespace {

// One gate per database file, shared by every pool of this process that
// opens it.
std::shared_ptr<WriteGate> gateFor(const std::string& uri) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::weak_ptr<WriteGate>> gates;
  std::lock_guard lock(mu);
  auto& slot = gates[uri];
  auto g = slot.lock();
  if (!g) {
    g = std::make_shared<WriteGate>();
    slot = g;
  }
  return g;
}

// A waiter gives up after this long and goes on without the turn, leaving
// the wait to SQLite's busy time-out: a write that its own caller's
// transaction on another thread holds up must end in an error, not a hang.
constexpr auto kWriteTurnPatience = std::chrono::seconds(60);

Result<WriteTurn> takeTurn(const std::shared_ptr<WriteGate>& gate, const base::Context& ctx) {
  WriteGate& g = *gate;
  std::unique_lock lock(g.mu);
  auto me = std::this_thread::get_id();
  if (g.depth > 0 && g.owner == me) {
    ++g.depth;
    return WriteTurn(gate);
  }
  uint64_t ticket = g.next++;
  auto giveUp = Clock::now() + kWriteTurnPatience;
  while (g.serving != ticket) {
    auto err = ctx.Err();
    if (err || Clock::now() >= giveUp) {
      g.abandoned.insert(ticket);
      if (err) return Fail(*err);
      return WriteTurn();
    }
    g.cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  g.owner = me;
  g.depth = 1;
  return WriteTurn(gate);
}

// For a statement about to run on a connection of the pool (not of a
// transaction) that writes: gives the connection back, waits for the turn,
// and leases a connection again, which then holds the turn until it goes
// back. The turn is taken while holding no connection, so that its holder
// can always lease one.
Status leaseWithTurn(Pool& pool, Lease& l, const base::Context& ctx, std::function<Result<Lease>()> lease) {
  l.release();
  WriteTurn turn = TRY(takeTurn(gateFor(pool.uri()), ctx));
  l = TRY(lease());
  l.conn()->turn = std::move(turn);
  return {};
}

}  // namespace

// ---- Lease, Watch ---------------------------------------------------------------

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    release();
    conn_ = std::exchange(o.conn_, nullptr);
    owner_ = std::exchange(o.owner_, nullptr);
  }
  return *this;
}

void Lease::release() {
  if (conn_ && owner_) owner_->giveBack(conn_);
  conn_ = nullptr;
  owner_ = nullptr;
}

namespace {
// What the progress handler checks: the earliest deadline and whether any
// watched context was cancelled. Called with watchMu held.
void recompute(Conn* c) {
  int64_t dl = 0;
  bool cancelled = false;
  for (auto& [t, w] : c->active) {
    if (w.deadlineNs != 0 && (dl == 0 || w.deadlineNs < dl)) dl = w.deadlineNs;
    cancelled = cancelled || w.cancelled;
  }
  c->deadlineNs.store(dl, std::memory_order_relaxed);
  c->cancelled.store(cancelled, std::memory_order_relaxed);
}
}  // namespace

Watch::Watch(Conn* c, const base::Context& ctx) : conn_(c), ctx_(ctx) {
  int64_t dl = ctx.Deadline() ? steadyNs(*ctx.Deadline()) : 0;
  {
    std::lock_guard<std::mutex> lock(c->watchMu);
    token_ = ++c->nextToken;
    c->active[token_] = Conn::Watched{.deadlineNs = dl};
    recompute(c);
  }
  uint64_t token = token_;
  callback_ = ctx.OnDone([c, token] {
    std::lock_guard<std::mutex> lock(c->watchMu);
    auto it = c->active.find(token);
    if (it != c->active.end()) {
      it->second.cancelled = true;
      recompute(c);
      sqlite3_interrupt(c->h);
    }
  });
}

Watch& Watch::operator=(Watch&& o) noexcept {
  if (this != &o) {
    stop();
    conn_ = std::exchange(o.conn_, nullptr);
    ctx_ = std::move(o.ctx_);
    o.ctx_.reset();
    callback_ = std::exchange(o.callback_, 0);
    token_ = std::exchange(o.token_, 0);
  }
  return *this;
}

void Watch::stop() {
  if (!conn_) return;
  if (ctx_) ctx_->RemoveOnDone(callback_);
  {
    std::lock_guard<std::mutex> lock(conn_->watchMu);
    conn_->active.erase(token_);
    recompute(conn_);
  }
  conn_ = nullptr;
  ctx_.reset();
}

// ---- Rows ---------------------------------------------------------------------

Rows::Rows(Lease lease, sqlite3_stmt* st, bool cached, Watch watch, base::Context ctx)
    : lease_(std::move(lease)), st_(st), cached_(cached), watch_(std::move(watch)), ctx_(std::move(ctx)) {}

Rows::Rows(Rows&& o) noexcept { *this = std::move(o); }

Rows& Rows::operator=(Rows&& o) noexcept {
  if (this != &o) {
    (void)Close();
    lease_ = std::move(o.lease_);
    st_ = std::exchange(o.st_, nullptr);
    cached_ = o.cached_;
    onRow_ = std::exchange(o.onRow_, false);
    watch_ = std::move(o.watch_);
    ctx_ = std::move(o.ctx_);
    o.ctx_.reset();
  }
  return *this;
}

Rows::~Rows() { (void)Close(); }

Result<bool> Rows::Next() {
  onRow_ = false;
  if (!st_) return false;
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) {
    onRow_ = true;
    return true;
  }
  if (rc == SQLITE_DONE) {
    (void)Close();
    return false;
  }
  Error err = stepError(lease_.conn(), rc, ctx_ ? *ctx_ : base::Context::Background());
  (void)Close();
  return Fail(std::move(err));
}

Status Rows::Close() {
  if (st_) giveStmt(lease_.conn(), st_, cached_);
  st_ = nullptr;
  onRow_ = false;
  watch_.stop();
  lease_.release();
  return {};
}

int Rows::ColumnCount() const { return st_ ? sqlite3_column_count(st_) : 0; }
std::string Rows::ColumnName(int i) const {
  const char* n = st_ ? sqlite3_column_name(st_, i) : nullptr;
  return n ? n : "";
}
bool Rows::IsNull(int i) const { return !onRow_ || sqlite3_column_type(st_, i) == SQLITE_NULL; }
int64_t Rows::Int64(int i) const { return onRow_ ? sqlite3_column_int64(st_, i) : 0; }
double Rows::Double(int i) const { return onRow_ ? sqlite3_column_double(st_, i) : 0; }
std::string_view Rows::TextView(int i) const {
  if (!onRow_) return {};
  const unsigned char* p = sqlite3_column_text(st_, i);
  int n = sqlite3_column_bytes(st_, i);
  return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}
std::string Rows::Text(int i) const { return std::string(TextView(i)); }

Error Rows::notOnRow() { return Error("sql: Scan called without calling Next"); }

Error Rows::columnError(int i, std::string_view msg) const {
  return Error(fmt::format("sql: Scan error on column index {}, name \"{}\": {}", i, ColumnName(i), msg));
}

namespace {
std::string goFloatText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}
}  // namespace

Status Rows::scanColumn(int i, int64_t& out) {
  if (!onRow_) return Fail(notOnRow());
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_NULL:
      return Fail(columnError(i, "converting NULL to int64 is unsupported"));
    case SQLITE_INTEGER:
      out = sqlite3_column_int64(st_, i);
      return {};
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st_, i);
      if (std::trunc(d) != d || std::abs(d) > 9.2e18)
        return Fail(columnError(i, fmt::format("converting driver.Value type float64 (\"{}\") to a int64: invalid syntax", goFloatText(d))));
      out = static_cast<int64_t>(d);
      return {};
    }
    default: {
      std::string_view s = TextView(i);
      int64_t v = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
        return Fail(columnError(i, fmt::format("converting driver.Value type string (\"{}\") to a int64: invalid syntax", s)));
      out = v;
      return {};
    }
  }
}

Status Rows::scanColumn(int i, int& out) {
  int64_t v = 0;
  auto st = scanColumn(i, v);
  if (st) out = static_cast<int>(v);
  return st;
}

Status Rows::scanColumn(int i, bool& out) {
  int64_t v = 0;
  auto st = scanColumn(i, v);
  if (st) out = v != 0;
  return st;
}

Status Rows::scanColumn(int i, double& out) {
  if (!onRow_) return Fail(notOnRow());
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_NULL:
      return Fail(columnError(i, "converting NULL to float64 is unsupported"));
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      out = sqlite3_column_double(st_, i);
      return {};
    default: {
      std::string s = Text(i);
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      if (s.empty() || end != s.c_str() + s.size())
        return Fail(columnError(i, fmt::format("converting driver.Value type string (\"{}\") to a float64: invalid syntax", s)));
      out = d;
      return {};
    }
  }
}

Status Rows::scanColumn(int i, std::string& out) {
  if (!onRow_) return Fail(notOnRow());
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_NULL:
      return Fail(columnError(i, "converting NULL to string is unsupported"));
    case SQLITE_INTEGER:
      out = std::to_string(sqlite3_column_int64(st_, i));
      return {};
    case SQLITE_FLOAT:
      out = goFloatText(sqlite3_column_double(st_, i));
      return {};
    default: {
      std::string_view s = TextView(i);
      // A DATETIME column reads as a time, which becomes RFC 3339 text.
      if (isTimeDecl(st_, i)) {
        if (auto t = parseTimeText(s)) {
          out = base::FormatRFC3339Nano(*t);
          return {};
        }
      }
      out.assign(s);
      return {};
    }
  }
}

Status Rows::scanColumn(int i, base::SysTime& out) {
  if (!onRow_) return Fail(notOnRow());
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_NULL:
      return Fail(columnError(i, "converting NULL to time.Time is unsupported"));
    case SQLITE_INTEGER:
      out = base::FromUnixSeconds(sqlite3_column_int64(st_, i));
      return {};
    default: {
      std::string s = Text(i);
      if (auto t = parseTimeText(s)) {
        out = *t;
        return {};
      }
      return Fail(columnError(i, "unsupported Scan, storing driver.Value type string into type *time.Time"));
    }
  }
}

Status Rows::scanColumn(int i, NullString& out) { return scanNullable(i, out, out.String); }

Status Rows::scanColumn(int i, NullInt64& out) { return scanNullable(i, out, out.Int64); }

Status Rows::scanColumn(int i, NullFloat64& out) { return scanNullable(i, out, out.Float64); }

Status Rows::scanColumn(int i, NullTime& out) { return scanNullable(i, out, out.Time); }

Result<Rows> Row::First() {
  if (!rows_) return Fail(rows_.error());
  auto more = rows_->Next();
  if (!more) return Fail(more.error());
  if (!*more) return Fail(base::NoRow());
  return std::move(*rows_);
}

// ---- Stmt ----------------------------------------------------------------------

struct Stmt::State {
  std::string sql;
  std::atomic<bool> closed{false};
};

const std::string& Stmt::sql() const {
  static const std::string empty;
  return state_ ? state_->sql : empty;
}

Status Stmt::usable() const {
  if (!state_ || !on_ || state_->closed.load()) return Fail(Error("sql: statement is closed"));
  return {};
}

Result<ExecResult> Stmt::ExecContext(const base::Context& ctx, Args args) const {
  if (auto st = usable(); !st) return Fail(st.error());
  return on_->execOn(ctx, state_->sql, args, true);
}

Result<Rows> Stmt::QueryContext(const base::Context& ctx, Args args) const {
  if (auto st = usable(); !st) return Fail(st.error());
  return on_->queryOn(ctx, state_->sql, args, true);
}

Row Stmt::QueryRowContext(const base::Context& ctx, Args args) const { return Row(QueryContext(ctx, args)); }

Status Stmt::Close() {
  // The prepared forms stay in each connection's cache until the connection
  // closes; closing here only retires the handle.
  if (state_) state_->closed.store(true);
  return {};
}

// ---- DBTX ------------------------------------------------------------------------

Result<ExecResult> DBTX::ExecContext(const base::Context& ctx, std::string_view sql, Args args) {
  return execOn(ctx, sql, args, false);
}

Result<Rows> DBTX::QueryContext(const base::Context& ctx, std::string_view sql, Args args) {
  return queryOn(ctx, sql, args, false);
}

Row DBTX::QueryRowContext(const base::Context& ctx, std::string_view sql, Args args) {
  return Row(queryOn(ctx, sql, args, false));
}

Result<Stmt> DBTX::PrepareContext(const base::Context& ctx, std::string_view sql) {
  TRY(ctx.Check());
  Lease l = TRY(lease(ctx));
  bool fromCache = false;
  sqlite3_stmt* st = TRY(takeStmt(l.conn(), sql, true, &fromCache, ctx));
  giveStmt(l.conn(), st, fromCache);
  auto state = std::make_shared<Stmt::State>();
  state->sql = std::string(sql);
  return Stmt(std::move(state), this);
}

Result<ExecResult> DBTX::execOn(const base::Context& ctx, std::string_view sql, Args args, bool cached) {
  TRY(ctx.Check());
  Lease l;
  // What runs here on the pool is nearly always a write: it takes its turn
  // before it holds a connection.
  if (auto* pool = dynamic_cast<Pool*>(this))
    TRY(leaseWithTurn(*pool, l, ctx, [&] { return lease(ctx); }));
  else
    l = TRY(lease(ctx));
  Conn* c = l.conn();
  Watch watch(c, ctx);
  ExecResult res;
  if (cached) {
    bool fromCache = false;
    sqlite3_stmt* st = TRY(takeStmt(c, sql, true, &fromCache, ctx));
    int want = sqlite3_bind_parameter_count(st);
    Status s = want == static_cast<int>(args.size()) ? bindArgs(c, st, args.begin(), want, false)
                                                      : Fail(argCountError(want, args.size()));
    if (s) s = stepAll(c, st, ctx);
    if (s) {
      res.RowsAffected = sqlite3_changes64(c->h);
      res.LastInsertId = sqlite3_last_insert_rowid(c->h);
    }
    giveStmt(c, st, fromCache);
    if (!s) return Fail(s.error());
    return res;
  }
  // Plain text: may hold several statements, run one after another.
  const char* p = sql.data();
  const char* end = p + sql.size();
  size_t used = 0;
  while (p < end) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(c->h, p, static_cast<int>(end - p), &st, &tail);
    if (rc != SQLITE_OK) return Fail(stepError(c, rc, ctx));
    p = tail ? tail : end;
    if (!st) continue;  // only white space or comments were left
    int want = sqlite3_bind_parameter_count(st);
    Status s = used + want <= args.size() ? bindArgs(c, st, args.begin() + used, want, false)
                                          : Fail(argCountError(static_cast<int>(used) + want, args.size()));
    used += want;
    if (s) s = stepAll(c, st, ctx);
    if (s) {
      res.RowsAffected = sqlite3_changes64(c->h);
      res.LastInsertId = sqlite3_last_insert_rowid(c->h);
    }
    sqlite3_finalize(st);
    if (!s) return Fail(s.error());
  }
  if (used != args.size()) return Fail(argCountError(static_cast<int>(used), args.size()));
  return res;
}

Result<Rows> DBTX::queryOn(const base::Context& ctx, std::string_view sql, Args args, bool cached) {
  TRY(ctx.Check());
  Lease l = TRY(lease(ctx));
  Conn* c = l.conn();
  Watch watch(c, ctx);
  bool fromCache = false;
  sqlite3_stmt* st = TRY(takeStmt(c, sql, cached, &fromCache, ctx));
  auto* pool = dynamic_cast<Pool*>(this);
  if (pool && !sqlite3_stmt_readonly(st) && !c->inTx) {
    // A query that writes (RETURNING) holds the turn until its rows close.
    giveStmt(c, st, fromCache);
    watch.stop();
    TRY(leaseWithTurn(*pool, l, ctx, [&] { return lease(ctx); }));
    c = l.conn();
    watch = Watch(c, ctx);
    st = TRY(takeStmt(c, sql, cached, &fromCache, ctx));
  }
  int want = sqlite3_bind_parameter_count(st);
  // The statement steps after this call returns, so texts are copied.
  Status s = want == static_cast<int>(args.size()) ? bindArgs(c, st, args.begin(), want, true)
                                                    : Fail(argCountError(want, args.size()));
  if (!s) {
    giveStmt(c, st, fromCache);
    return Fail(s.error());
  }
  return Rows(std::move(l), st, fromCache, std::move(watch), ctx);
}

// ---- Tx ----------------------------------------------------------------------------

namespace {
Status runPlain(Conn* c, const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(c->h, sql, nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  std::string text = msg ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  int primary = rc & 0xff;
  auto kind = (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) ? base::ErrorKind::Busy : base::ErrorKind::None;
  return Fail(Error(std::move(text), kind, sqlite3_extended_errcode(c->h)));
}
}  // namespace

Tx::~Tx() {
  if (!done_) (void)Rollback();
}

Status Tx::Commit() {
  if (done_) return Fail(Error("sql: transaction has already been committed or rolled back"));
  done_ = true;
  Conn* c = lease_.conn();
  Status st = runPlain(c, "COMMIT");
  // A failed COMMIT (busy) leaves the transaction open: end it here so the
  // connection goes back to the pool clean.
  if (!st && !sqlite3_get_autocommit(c->h)) (void)runPlain(c, "ROLLBACK");
  c->inTx = false;
  lease_.release();
  return st;
}

Status Tx::Rollback() {
  if (done_) return Fail(Error("sql: transaction has already been committed or rolled back"));
  done_ = true;
  Conn* c = lease_.conn();
  Status st = sqlite3_get_autocommit(c->h) ? Status{} : runPlain(c, "ROLLBACK");
  c->inTx = false;
  lease_.release();
  return st;
}

Stmt Tx::StmtContext(const base::Context&, const Stmt& stmt) { return Stmt(stmt.state_, this); }

Result<Lease> Tx::lease(const base::Context&) {
  if (done_) return Fail(Error("sql: transaction has already been committed or rolled back"));
  return Lease(lease_.conn(), nullptr);
}

// ---- Pool ------------------------------------------------------------------------

// Checkpoints of the write-ahead log. SQLite copies the log back into the
// database file in the commit that takes it past 1,000 pages, which stalls
// that writer for as long as the copy and its syncs take (longer than the
// writes of a crawl's batch). Each connection's log hook instead hands the
// checkpoint to this thread, which runs it on a connection of its own (a
// passive checkpoint: it never blocks readers or the writer). A committing
// connection checkpoints itself only when the thread is stopped or cannot
// open the file.
//
// The log starts over only when a write begins after a pass has copied it
// whole, and a writer that commits again and again never leaves the thread
// that gap. So once the log passes kLogBoundBytes, the commit that took it
// there waits (after it is durable, before its caller goes on) for one pass
// that starts after it; the next write then starts the log over. A reader
// holding an older snapshot keeps the log from being copied whole: the
// waiter goes on after that one pass, and waits again only when the log has
// grown by another bound, so such a reader makes the log grow (as it would
// with any checkpoint) but never holds a writer for longer than a pass.
struct Pool::Checkpointer {
  static constexpr int kHandOverPages = 1000;
  static constexpr int64_t kLogBoundBytes = int64_t{32} << 20;

  explicit Checkpointer(std::string u) : uri(std::move(u)) {}
  ~Checkpointer() { Stop(); }

  static int onCommit(void* arg, sqlite3* h, const char* dbName, int pages) {
    if (!static_cast<Checkpointer*>(arg)->handOver(pages))
      (void)sqlite3_wal_checkpoint_v2(h, dbName, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }

  void Stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      cv.notify_all();
      passDone.notify_all();
    }
    if (thread.joinable()) thread.join();
  }

 private:
  static int64_t boundFor(int64_t pageSize) { return kLogBoundBytes / (pageSize + kFrameHeaderBytes); }
  static constexpr int64_t kFrameHeaderBytes = 24;

  // After a commit that left the log `pages` long. False when the committing
  // connection is to checkpoint itself.
  bool handOver(int pages) {
    std::unique_lock lock(mu);
    if (pages < logPages) limit = bound;  // the log started over
    logPages = pages;
    if (pages < kHandOverPages) return true;
    if (stopping || broken) return false;
    if (!thread.joinable()) thread = std::thread([this] { run(); });
    wanted = true;
    cv.notify_one();
    if (pages < limit) return true;
    const uint64_t pass = started + 1;
    passDone.wait(lock, [&] { return finished >= pass || stopping || broken; });
    limit = static_cast<int64_t>(pages) + bound;
    return true;
  }

  void run() {
    sqlite3* h = nullptr;
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return wanted || stopping; });
      if (stopping) break;
      wanted = false;
      const uint64_t pass = ++started;
      lock.unlock();
      const bool opened = h != nullptr;
      if (!h && sqlite3_open_v2(uri.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        h = nullptr;
        lock.lock();
        broken = true;
        finished = pass;
        passDone.notify_all();
        continue;
      }
      if (!opened) useLog(h);
      (void)sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
      finished = pass;
      passDone.notify_all();
    }
    lock.unlock();
    if (h) sqlite3_close(h);
  }

  // A new connection knows the file is in write-ahead log mode only once it
  // has read it, and until then its checkpoints do nothing. The same read
  // gives the file's page size, which the bound is counted in.
  void useLog(sqlite3* h) {
    (void)sqlite3_exec(h, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    int64_t pageSize = 0;
    if (sqlite3_prepare_v2(h, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      pageSize = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (pageSize <= 0) return;
    std::lock_guard lock(mu);
    if (limit == bound) limit = boundFor(pageSize);
    bound = boundFor(pageSize);
  }

  const std::string uri;
  std::mutex mu;
  std::condition_variable cv, passDone;
  bool wanted = false, stopping = false, broken = false;
  uint64_t started = 0, finished = 0;  // passes begun and the last one ended
  int logPages = 0;                    // the log's length after the last commit
  int64_t bound = boundFor(4096);      // kLogBoundBytes in log pages
  int64_t limit = bound;               // log pages at which a commit waits for a pass
  std::thread thread;
};

std::shared_ptr<Pool> Pool::Create(std::string uri, PoolOptions options) {
  // Nothing here reads SQLite's memory statistics, and keeping them takes one
  // lock shared by every connection for each allocation, which reads running
  // side by side would queue on. It can only be turned off before SQLite's
  // first use; later calls change nothing.
  static const int noMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)noMemoryStatistics;
  if (options.maxOpen < 1) options.maxOpen = 1;
  auto pool = std::shared_ptr<Pool>(new Pool(std::move(uri), std::move(options)));
  pool->checkpointer_ = std::make_shared<Checkpointer>(pool->uri_);
  return pool;
}

Pool::~Pool() {
  checkpointer_->Stop();
  std::lock_guard<std::mutex> lock(mu_);
  for (Conn* c : idle_) delete c;
  idle_.clear();
}

int Pool::openConnections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

Result<Conn*> Pool::openConn() {
  auto c = std::make_unique<Conn>();
  int rc = sqlite3_open_v2(uri_.c_str(), &c->h,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return Fail(SqliteError(c->h, rc));
  sqlite3_extended_result_codes(c->h, 1);
  sqlite3_progress_handler(c->h, 1000, progressHandler, c.get());
  for (const auto& p : options_.pragmas) TRY(runPlain(c.get(), p.c_str()));
  TRY(RegisterSearchRank(c->h));
  rc = sqlite3_create_function_v2(c->h, "text_filter", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, textFilter,
                                  nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(SqliteError(c->h, rc));
  sqlite3_wal_hook(c->h, &Checkpointer::onCommit, checkpointer_.get());
  return c.release();
}

Result<Lease> Pool::lease(const base::Context& ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    if (closed_) return Fail(Error("sql: database is closed"));
    if (!idle_.empty()) {
      Conn* c = idle_.back();
      idle_.pop_back();
      return Lease(c, this);
    }
    if (open_ < options_.maxOpen) {
      ++open_;
      lock.unlock();
      auto c = openConn();
      if (!c) {
        lock.lock();
        --open_;
        cv_.notify_one();
        return Fail(c.error());
      }
      return Lease(*c, this);
    }
    if (auto e = ctx.Err()) return Fail(*e);
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void Pool::giveBack(Conn* c) {
  c->turn.release();  // the statement or transaction that held it has ended
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) {
    delete c;
    --open_;
  } else {
    idle_.push_back(c);
  }
  cv_.notify_one();
}

Status Pool::Close() {
  // A checkpoint under way finishes first; later commits checkpoint themselves
  // (and a commit waiting for a pass goes on).
  checkpointer_->Stop();
  std::vector<Conn*> idle;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return {};
    closed_ = true;
    idle.swap(idle_);
    open_ -= static_cast<int>(idle.size());
  }
  for (Conn* c : idle) delete c;
  cv_.notify_all();
  return {};
}

Result<std::unique_ptr<Tx>> Pool::BeginTx(const base::Context& ctx) {
  TRY(ctx.Check());
  // The transaction holds the turn from its BEGIN to its end.
  Lease l;
  TRY(leaseWithTurn(*this, l, ctx, [&] { return lease(ctx); }));
  {
    Watch watch(l.conn(), ctx);
    TRY(runPlain(l.conn(), "BEGIN IMMEDIATE"));
  }
  l.conn()->inTx = true;
  return std::unique_ptr<Tx>(new Tx(std::move(l)));
}

Status InTx(Pool& pool, const base::Context& ctx, const std::function<Status(Tx&)>& fn) {
  auto tx = TRY(pool.BeginTx(ctx));
  Status st = fn(*tx);
  if (!st) {
    (void)tx->Rollback();
    return st;
  }
  return tx->Commit();
}

}  // namespace db
