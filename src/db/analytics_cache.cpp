#include "db/analytics_cache.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace db {

namespace {

// Rows a statement at most; a shorter rest goes in statements of the powers
// of two it is made of, so a connection keeps a handful of statement texts
// however many rows come.
constexpr size_t kRowsAStatement = 256;
constexpr size_t kColumnsARow = 9;

// The single-row upsert with its VALUES tuple repeated n times: the same
// columns, conflict target and update as one row at a time.
std::string upsertText(size_t n) {
  const std::string_view one = sql::UpsertAnalyticsCache;
  const size_t values = one.find("VALUES (");
  const size_t conflict = one.find("\nON CONFLICT");
  const std::string_view tuple = one.substr(values + 7, conflict - values - 7);
  std::string text(one.substr(0, conflict));
  for (size_t k = 1; k < n; ++k) {
    text += ",\n";
    text += tuple;
  }
  text += one.substr(conflict);
  return text;
}

// The rows to write, first place of each key in the given order, each
// holding the last row given for its key.
std::vector<const UpsertAnalyticsCacheParams*> lastOfEachKey(const std::vector<UpsertAnalyticsCacheParams>& rows) {
  auto hash = [&](size_t i) {
    const auto& r = rows[i];
    return std::hash<std::string_view>()(r.Url) ^ (std::hash<std::string_view>()(r.Source) * 31) ^
           std::hash<int64_t>()(r.PropertyID);
  };
  auto same = [&](size_t a, size_t b) {
    return rows[a].PropertyID == rows[b].PropertyID && rows[a].Url == rows[b].Url && rows[a].Source == rows[b].Source;
  };
  std::unordered_set<size_t, decltype(hash), decltype(same)> seen(rows.size(), hash, same);
  std::vector<const UpsertAnalyticsCacheParams*> out;
  std::vector<size_t> slot(rows.size());
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    auto [at, fresh] = seen.insert(i);
    if (fresh) {
      slot[i] = out.size();
      out.push_back(&rows[i]);
    } else {
      out[slot[*at]] = &rows[i];
    }
  }
  return out;
}

void bindRow(std::vector<Arg>& args, const UpsertAnalyticsCacheParams& r) {
  args.emplace_back(r.PropertyID);
  args.emplace_back(r.Url);
  args.emplace_back(r.Source);
  args.emplace_back(r.Clicks);
  args.emplace_back(r.Impressions);
  args.emplace_back(r.Sessions);
  args.emplace_back(r.PageViews);
  args.emplace_back(r.BounceRate);
  args.emplace_back(r.AvgSessionDuration);
}

}  // namespace

void UpsertAnalyticsCacheRows(const base::Context& ctx, DBTX& on, const Queries& q,
                              const std::vector<UpsertAnalyticsCacheParams>& rows) {
  const std::vector<const UpsertAnalyticsCacheParams*> todo = lastOfEachKey(rows);
  // Prepared once a call for each size used (the connection keeps them).
  std::array<std::optional<Stmt>, kRowsAStatement + 1> prepared;
  std::vector<Arg> args;
  args.reserve(kRowsAStatement * kColumnsARow);
  size_t at = 0;
  while (at < todo.size()) {
    size_t n = kRowsAStatement;
    while (n > todo.size() - at) n /= 2;
    bool written = false;
    if (n > 1) {
      if (!prepared[n]) {
        auto st = on.PrepareContext(ctx, upsertText(n));
        if (st) prepared[n] = std::move(*st);
      }
      if (prepared[n]) {
        args.clear();
        for (size_t k = at; k < at + n; ++k) bindRow(args, *todo[k]);
        written = prepared[n]->ExecContext(ctx, args).has_value();
      }
    }
    // One row, or a statement that could not be had or failed: a row at a
    // time, skipping the rows that fail, as a single upsert each would.
    if (!written)
      for (size_t k = at; k < at + n; ++k) (void)q.UpsertAnalyticsCache(ctx, *todo[k]);
    at += n;
  }
}

}  // namespace db
