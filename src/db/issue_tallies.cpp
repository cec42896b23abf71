#include "db/issue_tallies.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "db/queries.h"
#include "verification/verification.h"

namespace db {

using base::Result;
using base::Status;

namespace {

// The security flags of the list bound as parameter ?n, worked out by SQLite
// itself with the functions the issue filters use, so that a flag stands for
// exactly what the filter's condition finds. The entries are only read as
// objects once the text is known to be an array of them (CASE reads its
// branches lazily), where the filter would fail on the text instead.
std::string securityFlagsOf(int n) {
  const std::string s = "?" + std::to_string(n);
  auto word = [&](const char* w) { return "(instr(" + s + ", '\"" + w + "\"') > 0)"; };
  auto entry = [&](const char* w) {
    return "EXISTS (SELECT 1 FROM json_each(" + s + ") AS je WHERE json_extract(je.value, '$.severity') = '" + w +
           "')";
  };
  return "(CASE WHEN NOT (" + s + " IS NOT NULL AND TRIM(" + s + ") != '' AND " + s + " != '[]' AND " + s +
         " != 'null') THEN 0 WHEN json_valid(" + s + ") AND json_type(" + s + ") = 'array' AND NOT EXISTS (SELECT 1 FROM json_each(" +
         s + ") WHERE type != 'object') THEN (CASE WHEN " + word("info") + " = " + entry("info") + " AND " +
         word("warning") + " = " + entry("warning") + " AND " + word("error") + " = " + entry("error") + " THEN 1 + 2 * " +
         word("info") + " + 4 * " + word("warning") + " + 8 * " + word("error") + " END) END)";
}

Arg listArg(const NullString& list) { return list.Valid ? Arg(list.String) : Arg(nullptr); }

}  // namespace

Result<std::vector<PageIssueTally>> ReadIssueTallies(const base::Context& ctx, DBTX& d, int64_t propertyID) {
  std::vector<PageIssueTally> out;
  auto rows = TRY(d.QueryContext(
      ctx, "SELECT page_rowid, seo_issues, seo_worst FROM page_issue_tallies WHERE property_id = ? ORDER BY page_rowid",
      {propertyID}));
  while (TRY(rows.Next())) out.push_back({rows.Int64(0), rows.Int64(1), rows.Int64(2)});
  return out;
}

Result<std::optional<int64_t>> CountSecurityFlags(const base::Context& ctx, DBTX& d, int64_t propertyID, int64_t mask,
                                                  std::string_view unsure, std::span<const Arg> unsureArgs) {
  int64_t pages = 0, tallied = 0, flagged = 0, unsureCount = 0;
  TRY(d.QueryRowContext(ctx,
                        "SELECT COUNT(*) FROM scrape_results INDEXED BY idx_scrape_results_property WHERE property_id = ?",
                        {propertyID})
          .Scan(pages));
  // Every tally of a property is one of its pages' (the table's triggers
  // take a page's tally with it), so as many tallies as pages is one each.
  TRY(d.QueryRowContext(ctx,
                        "SELECT COUNT(*), COALESCE(SUM(security_flags & ? != 0), 0), "
                        "COALESCE(SUM(security_flags IS NULL), 0) FROM page_issue_tallies WHERE property_id = ?",
                        {mask, propertyID})
          .Scan(tallied, flagged, unsureCount));
  if (tallied != pages) return std::optional<int64_t>();
  if (unsureCount == 0) return std::optional<int64_t>(flagged);
  std::vector<Arg> args{propertyID};
  args.insert(args.end(), unsureArgs.begin(), unsureArgs.end());
  args.emplace_back(propertyID);
  int64_t matched = 0;
  TRY(d.QueryRowContext(ctx,
                        "SELECT COUNT(*) FROM scrape_results sr WHERE sr.property_id = ? AND " + std::string(unsure) +
                            " AND sr.rowid IN (SELECT page_rowid FROM page_issue_tallies WHERE property_id = ? AND "
                            "security_flags IS NULL)",
                        args)
          .Scan(matched));
  return std::optional<int64_t>(flagged + matched);
}

Status WriteIssueTallies(const base::Context& ctx, DBTX& d, std::span<const UpsertScrapeResultParams> rows) {
  Stmt st = TRY(d.PrepareContext(ctx,
                                 "INSERT OR REPLACE INTO page_issue_tallies (property_id, page_rowid, seo_issues, "
                                 "seo_worst, security_flags) SELECT property_id, rowid, ?1, ?2, " +
                                     securityFlagsOf(5) + " FROM scrape_results WHERE property_id = ?3 AND url = ?4"));
  for (const auto& row : rows) {
    const auto tally = verification::TallyIssues(row.SeoVerificationErrors.Valid ? row.SeoVerificationErrors.String
                                                                                 : std::string_view());
    TRY(st.ExecContext(ctx, {tally.Count, int64_t{verification::WorstSeverityRank(tally.Worst)}, row.PropertyID,
                             row.Url, listArg(row.SecurityVerificationErrors)}));
  }
  return base::Ok();
}

namespace {

// The pages of a lacking set whose list is in one of the partial indexes
// that hold a list beside its row id: many of them are read from the index
// (the page rows hold their bodies first), a few row by row. each gets the
// row id and the list; pages not handed to it have no list.
template <class Each>
Status forEachLackingList(Pool& d, const std::unordered_map<int64_t, int64_t>& lacking, std::string_view column,
                          std::string_view index, Each&& each) {
  auto ctx = base::Context::Background();
  constexpr size_t kFewPages = 2000;
  if (lacking.size() <= kFewPages) {
    Stmt one = TRY(d.PrepareContext(ctx, "SELECT " + std::string(column) + " FROM scrape_results WHERE rowid = ?"));
    for (const auto& [rowid, property] : lacking) {
      auto rows = TRY(one.QueryContext(ctx, {rowid}));
      if (TRY(rows.Next()) && !rows.IsNull(0)) TRY(each(rowid, rows.TextView(0)));
    }
    return base::Ok();
  }
  const std::string c(column);
  auto rows = TRY(d.QueryContext(ctx, "SELECT rowid, " + c + " FROM scrape_results INDEXED BY " + std::string(index) +
                                          " WHERE " + c + " IS NOT NULL AND TRIM(" + c + ") != '' AND " + c +
                                          " != '[]' AND " + c + " != 'null'"));
  while (TRY(rows.Next()))
    if (lacking.contains(rows.Int64(0))) TRY(each(rows.Int64(0), rows.TextView(1)));
  return base::Ok();
}

// Runs write over the items in transactions of a few thousand.
template <class T, class Write>
Status inTransactions(Pool& d, const std::vector<T>& items, std::string_view sql, Write&& write) {
  auto ctx = base::Context::Background();
  constexpr size_t kRowsPerTx = 5000;
  for (size_t from = 0; from < items.size(); from += kRowsPerTx) {
    auto tx = TRY(d.BeginTx(ctx));
    Stmt st = TRY(tx->PrepareContext(ctx, sql));
    for (size_t k = from; k < std::min(items.size(), from + kRowsPerTx); ++k) TRY(write(st, items[k]));
    TRY(tx->Commit());
  }
  return base::Ok();
}

}  // namespace

Status FillIssueTallies(Pool& d) {
  auto ctx = base::Context::Background();
  std::unordered_map<int64_t, int64_t> lacking;  // row id -> property
  {
    auto rows = TRY(d.QueryContext(ctx,
                                   "SELECT sr.rowid, sr.property_id FROM scrape_results sr INDEXED BY "
                                   "idx_scrape_results_property WHERE NOT EXISTS (SELECT 1 FROM page_issue_tallies t "
                                   "WHERE t.property_id = sr.property_id AND t.page_rowid = sr.rowid)"));
    while (TRY(rows.Next())) lacking.emplace(rows.Int64(0), rows.Int64(1));
  }
  if (lacking.empty()) return {};
  // The SEO tallies first, the security flags NULL (the filters' own reading)
  // until the second pass sets them.
  struct Tally {
    int64_t property, rowid, count = 0, rank = 0;
  };
  std::unordered_map<int64_t, Tally> tallies;
  tallies.reserve(lacking.size());
  for (const auto& [rowid, property] : lacking) tallies.emplace(rowid, Tally{property, rowid});
  TRY(forEachLackingList(d, lacking, "seo_verification_errors", "idx_scrape_results_property_seo_issues",
                         [&](int64_t rowid, std::string_view list) -> Status {
                           const auto t = verification::TallyIssues(list);
                           Tally& into = tallies.at(rowid);
                           into.count = t.Count;
                           into.rank = verification::WorstSeverityRank(t.Worst);
                           return base::Ok();
                         }));
  std::vector<Tally> ordered;
  ordered.reserve(tallies.size());
  for (const auto& [rowid, t] : tallies) ordered.push_back(t);
  // INSERT OR IGNORE: a tally written meanwhile is the page's own.
  TRY(inTransactions(d, ordered,
                     "INSERT OR IGNORE INTO page_issue_tallies (property_id, page_rowid, seo_issues, seo_worst, "
                     "security_flags) VALUES (?, ?, ?, ?, NULL)",
                     [](Stmt& st, const Tally& t) -> Status {
                       TRY(st.ExecContext(base::Context::Background(), {t.property, t.rowid, t.count, t.rank}));
                       return base::Ok();
                     }));
  struct Listed {
    int64_t property, rowid;
    std::string list;
  };
  const std::string setFlags = "UPDATE page_issue_tallies SET security_flags = " + securityFlagsOf(3) +
                               " WHERE property_id = ?1 AND page_rowid = ?2 AND security_flags IS NULL";
  auto writeFlags = [&](const std::vector<Listed>& part) {
    return inTransactions(d, part, setFlags, [](Stmt& st, const Listed& l) -> Status {
      TRY(st.ExecContext(base::Context::Background(), {l.property, l.rowid, l.list}));
      return base::Ok();
    });
  };
  // The lists are written in parts as they are read, so that only a few
  // thousand of them are held at once.
  std::vector<Listed> listed;
  std::unordered_map<int64_t, int64_t> unlisted = lacking;
  TRY(forEachLackingList(d, lacking, "security_verification_errors", "idx_scrape_results_property_security_issues",
                         [&](int64_t rowid, std::string_view list) -> Status {
                           listed.push_back({lacking.at(rowid), rowid, std::string(list)});
                           unlisted.erase(rowid);
                           if (listed.size() < 2000) return base::Ok();
                           TRY(writeFlags(listed));
                           listed.clear();
                           return base::Ok();
                         }));
  TRY(writeFlags(listed));
  std::vector<std::pair<int64_t, int64_t>> none(unlisted.begin(), unlisted.end());
  return inTransactions(d, none,
                        "UPDATE page_issue_tallies SET security_flags = 0 WHERE property_id = ?2 AND page_rowid = ?1 "
                        "AND security_flags IS NULL",
                        [](Stmt& st, const std::pair<int64_t, int64_t>& p) -> Status {
                          TRY(st.ExecContext(base::Context::Background(), {p.first, p.second}));
                          return base::Ok();
                        });
}

}  // namespace db
