// Hand-written page reads: full-text search, the dashboard's broken, redirect
// and orphan lists, the traffic-sorted list and a few narrow lookups. Each
// runs one statement on db with every outside value bound.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/strings.h"
#include "db/page_select.h"
#include "db/schema.h"
#include "db/side_by_side.h"
#include "db/whole_property.h"

namespace db {

using base::Result;
using base::Status;

Result<ScrapeResult> readListRow(Rows& r) {
  ScrapeResult s;
  TRY(r.Scan(s.ID, s.PropertyID, s.Url, s.Title, s.Description, s.Html, s.ReadableHtml, s.Text, s.OpenGraphJson,
             s.TwitterGraphJson, s.JsonldJson, s.JsonldSchemaErrors, s.StatusCode, s.RedirectCount, s.ResponseTimeMs,
             s.RedirectChain, s.SeoVerificationErrors, s.H1Count, s.CanonicalUrl, s.WordCount, s.XRobotsTag,
             s.SecurityHeaders, s.SecurityVerificationErrors, s.SecurityGrade, s.ExtractedEntities, s.ContentHash,
             s.UpdatedAt));
  return s;
}

Result<std::vector<ScrapeResult>> scanScrapeResultRows(Result<Rows> rows) {
  return ReadAll<ScrapeResult>(std::move(rows), readListRow);
}

Result<std::vector<ScrapeResult>> readListRowsByRowIDs(DBTX& d, const base::Context& ctx,
                                                       const std::vector<int64_t>& rowIDs) {
  constexpr int kRowIDColumn = 27;  // the rowid after DB_LIST_COLUMNS
  return readRowsByRowIDs<ScrapeResult>(d, ctx, "SELECT " DB_LIST_COLUMNS("") ", rowid FROM scrape_results WHERE rowid IN (",
                                        kRowIDColumn, rowIDs, readListRow);
}

Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>> scanSecurityVerificationIssueRows(
    Result<Rows> rows) {
  return ReadAll<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>(std::move(rows), readSecurityListRow);
}

namespace {

Status scanSEOHead(Rows& r, ListScrapeResultsWithSEOVerificationErrorsByPropertyRow& s) {
  return r.Scan(s.ID, s.PropertyID, s.Url, s.Title, s.Description, s.Html, s.ReadableHtml, s.Text, s.OpenGraphJson,
                s.TwitterGraphJson, s.JsonldJson, s.JsonldSchemaErrors, s.StatusCode, s.RedirectCount,
                s.ResponseTimeMs, s.SeoVerificationErrors, s.H1Count, s.CanonicalUrl, s.SecurityHeaders,
                s.SecurityVerificationErrors, s.SecurityGrade, s.ExtractedEntities, s.ContentHash);
}

constexpr int kSEOHeadColumns = 23;

}  // namespace

Result<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow> readSEOListRow(Rows& r) {
  ListScrapeResultsWithSEOVerificationErrorsByPropertyRow s;
  TRY(scanSEOHead(r, s));
  TRY(r.scanColumn(kSEOHeadColumns, s.UpdatedAt));
  return s;
}

Result<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow> readSecurityListRow(Rows& r) {
  ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow s;
  TRY(scanSEOHead(r, s));
  TRY(r.scanColumn(kSEOHeadColumns, s.AccessibilityResult));
  TRY(r.scanColumn(kSEOHeadColumns + 1, s.AccessibilityVerificationErrors));
  TRY(r.scanColumn(kSEOHeadColumns + 2, s.CustomExtractions));
  TRY(r.scanColumn(kSEOHeadColumns + 3, s.UpdatedAt));
  return s;
}

Result<int64_t> readCount(DBTX& d, const base::Context& ctx, std::string_view sql, Args args) {
  int64_t n = 0;
  TRY(d.QueryRowContext(ctx, sql, args).Scan(n));
  return n;
}

namespace {

#define DB_FTS_FROM                                                            \
  " FROM scrape_results sr\n"                                                  \
  "INNER JOIN scrape_results_fts ON scrape_results_fts.rowid = sr.rowid\n"     \
  "WHERE scrape_results_fts MATCH ?"
#define DB_FTS_COUNT(cond) "SELECT COUNT(*)" DB_FTS_FROM cond

// Within a property each match is checked in the property's narrow index,
// so no page row is read until one page of matches is chosen (a page row
// spans several database pages, its bodies included).
//
// The matches are first narrowed to the property's span of row ids, which
// the full-text index skips to without reading the matches outside it: a
// property crawled apart from the others holds one run of row ids.
#define DB_FTS_PROPERTY_SPAN(rowid)                                                                   \
  " AND " rowid " >= (SELECT min(rowid) FROM scrape_results INDEXED BY idx_scrape_results_property"  \
  " WHERE property_id = ?) AND " rowid " <= (SELECT max(rowid) FROM scrape_results"                   \
  " INDEXED BY idx_scrape_results_property WHERE property_id = ?)"
#define DB_FTS_IN_PROPERTY                                                     \
  " FROM scrape_results_fts f WHERE scrape_results_fts MATCH ?"                \
  DB_FTS_PROPERTY_SPAN("f.rowid") " AND EXISTS ("                             \
  "SELECT 1 FROM scrape_results p INDEXED BY idx_scrape_results_property"      \
  " WHERE p.property_id = ? AND p.rowid = f.rowid)"
#define DB_FTS_PROPERTY_LIST                                                   \
  "SELECT " DB_LIST_COLUMNS("sr.") " FROM (SELECT f.rowid AS rid, bm25(scrape_results_fts) AS r" \
  DB_FTS_IN_PROPERTY " ORDER BY r LIMIT ? OFFSET ?) m\n"                       \
  "INNER JOIN scrape_results sr ON sr.rowid = m.rid\nORDER BY m.r"
#define DB_FTS_PROPERTY_COUNT "SELECT COUNT(*)" DB_FTS_IN_PROPERTY
// Best matches first: bm25, the table's rank (asked for by name it is worked
// out once per match; ordering by the rank column works it out twice). One
// page of matches is chosen from the row ids and ranks alone, then only its
// rows are read: ranking every match with all its columns carries each
// matched page's record through the sort.
#define DB_FTS_MATCHED(span, cond)                                                                          \
  " FROM scrape_results_fts f WHERE scrape_results_fts MATCH ?" span " AND EXISTS (SELECT 1 FROM scrape_results sr" \
  " WHERE sr.rowid = f.rowid" cond ")"
#define DB_FTS_RANKED_LIST(span, cond)                                                                    \
  "SELECT " DB_LIST_COLUMNS("sr.") " FROM (SELECT f.rowid AS rid, bm25(scrape_results_fts) AS r"          \
  DB_FTS_MATCHED(span, cond) " ORDER BY r LIMIT ? OFFSET ?) m\n"                                          \
  "INNER JOIN scrape_results sr ON sr.rowid = m.rid\nORDER BY m.r"

#define DB_BY_PROPERTY " AND sr.property_id = ?"
#define DB_UNLINKED                                                                                 \
  DB_BY_PROPERTY                                                                                    \
  " AND NOT EXISTS (SELECT 1 FROM page_links pl WHERE pl.property_id = sr.property_id AND pl.from_url = " \
  "sr.url AND pl.to_url = ?)"

#define DB_PROPERTY_LIST(cond, order) \
  "SELECT " DB_LIST_COLUMNS("") " FROM scrape_results\nWHERE property_id = ? AND " cond "\n" order "\nLIMIT ? OFFSET ?"
#define DB_PROPERTY_COUNT(cond) "SELECT COUNT(*) FROM scrape_results WHERE property_id = ? AND " cond

#define DB_BROKEN "(status_code >= 400 OR status_code IS NULL)"
#define DB_REDIRECTS "redirect_count > 0"
// One look-up in the link targets' index per page; a NOT IN over the
// property's links would first gather every link of the property.
#define DB_ORPHANS                                                             \
  "NOT EXISTS (SELECT 1 FROM page_links pl WHERE pl.property_id = scrape_results.property_id" \
  " AND pl.to_url = scrape_results.url)"

#define DB_CATEGORY_CONDITION                                                                      \
  "sr.seo_verification_errors IS NOT NULL AND TRIM(sr.seo_verification_errors) != ''"             \
  " AND sr.seo_verification_errors != '[]' AND sr.seo_verification_errors != 'null'"               \
  " AND EXISTS (SELECT 1 FROM json_each(sr.seo_verification_errors) AS je WHERE "                  \
  "json_extract(je.value, '$.category') = ?)"

Result<std::vector<ScrapeResult>> listRows(DBTX& d, const base::Context& ctx, std::string_view sql, Args args) {
  return scanScrapeResultRows(d.QueryContext(ctx, sql, args));
}

Result<std::vector<std::string>> readNonEmptyTexts(Result<Rows> rows) {
  auto all = ReadAll<std::string>(std::move(rows), [](Rows& r) -> Result<std::string> {
    std::string s;
    TRY(r.Scan(s));
    return s;
  });
  if (!all) return all;
  std::erase(*all, std::string());
  return all;
}

}  // namespace

Result<std::vector<std::string>> readDistinctTexts(DBTX& d, const base::Context& ctx, std::string_view sql,
                                                   Args args) {
  return readNonEmptyTexts(d.QueryContext(ctx, sql, args));
}

// ---- full-text search ----

Result<std::vector<ScrapeResult>> Queries::SearchScrapeResults(const base::Context& ctx, std::string_view match,
                                                               int32_t limit, int32_t offset) const {
  return listRows(*db, ctx, DB_FTS_RANKED_LIST("", ""), {match, limit, offset});
}

Result<int64_t> Queries::CountSearchScrapeResults(const base::Context& ctx, std::string_view match) const {
  return readCount(*db, ctx, DB_FTS_COUNT(""), {match});
}

Result<std::vector<ScrapeResult>> Queries::SearchScrapeResultsByProperty(const base::Context& ctx,
                                                                         std::string_view match, int64_t propertyID,
                                                                         int32_t limit, int32_t offset) const {
  return listRows(*db, ctx, DB_FTS_PROPERTY_LIST, {match, propertyID, propertyID, propertyID, limit, offset});
}

Result<int64_t> Queries::CountSearchScrapeResultsByProperty(const base::Context& ctx, std::string_view match,
                                                            int64_t propertyID) const {
  return readCount(*db, ctx, DB_FTS_PROPERTY_COUNT, {match, propertyID, propertyID, propertyID});
}

Result<std::vector<ScrapeResult>> Queries::SearchScrapeResultsByPropertyUnlinkedTo(
    const base::Context& ctx, std::string_view match, int64_t propertyID, std::string_view target, int32_t limit,
    int32_t offset) const {
  return listRows(*db, ctx, DB_FTS_RANKED_LIST(DB_FTS_PROPERTY_SPAN("f.rowid"), DB_UNLINKED),
                  {match, propertyID, propertyID, propertyID, target, limit, offset});
}

Result<int64_t> Queries::CountSearchScrapeResultsByPropertyUnlinkedTo(const base::Context& ctx,
                                                                      std::string_view match, int64_t propertyID,
                                                                      std::string_view target) const {
  return readCount(*db, ctx, DB_FTS_COUNT(DB_FTS_PROPERTY_SPAN("scrape_results_fts.rowid") DB_UNLINKED),
                   {match, propertyID, propertyID, propertyID, target});
}

namespace {

// One match of a search: its bm25 value (best first, lowest) and row id.
struct RankedMatch {
  double rank;
  int64_t rowID;
};

// The ranked lists order by bm25 alone, and their ties come in the order the
// full-text index yields matches, which is row id order.
bool rankedBefore(const RankedMatch& a, const RankedMatch& b) {
  return a.rank < b.rank || (a.rank == b.rank && a.rowID < b.rowID);
}

// The window [offset, offset + limit) of the matches in rank order; only the
// matches before its end are put in order, and only the window sorted.
std::vector<int64_t> rankedWindow(std::vector<RankedMatch>& matches, int32_t limit, int32_t offset) {
  const size_t from = std::min(static_cast<size_t>(std::max(offset, 0)), matches.size());
  const size_t to = limit < 0 ? matches.size() : std::min(matches.size(), from + static_cast<size_t>(limit));
  if (from > 0 && from < matches.size())
    std::nth_element(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(from), matches.end(),
                     rankedBefore);
  std::partial_sort(matches.begin() + static_cast<std::ptrdiff_t>(from),
                    matches.begin() + static_cast<std::ptrdiff_t>(to), matches.end(), rankedBefore);
  std::vector<int64_t> out;
  out.reserve(to - from);
  for (size_t k = from; k < to; ++k) out.push_back(matches[k].rowID);
  return out;
}

}  // namespace

namespace {

// The pages a match may be, as row ids in order: every stored page, or a
// property's, read once from the narrowest index instead of looking each
// match up in the table (a page row spans several database pages); less
// those linking to unlinkedTo.
Result<std::vector<int64_t>> searchablePages(const Queries& q, const base::Context& ctx,
                                             std::optional<int64_t> propertyID,
                                             std::optional<std::string_view> unlinkedTo) {
  std::vector<int64_t> own;
  {
    auto rows = TRY(propertyID ? q.db->QueryContext(ctx,
                                                    "SELECT rowid FROM scrape_results INDEXED BY "
                                                    "idx_scrape_results_property WHERE property_id = ? ORDER BY rowid",
                                                    {*propertyID})
                               : q.db->QueryContext(ctx,
                                                    "SELECT rowid FROM scrape_results INDEXED BY "
                                                    "idx_scrape_results_property"));
    while (TRY(rows.Next())) own.push_back(rows.Int64(0));
  }
  if (!propertyID) {
    // The index holds each property's row ids in order, one run after
    // another: a few runs are merged in place, many sorted.
    std::vector<size_t> runs{0};
    for (size_t k = 1; k < own.size() && runs.size() <= 16; ++k)
      if (own[k] < own[k - 1]) runs.push_back(k);
    if (runs.size() > 16) {
      std::sort(own.begin(), own.end());
    } else {
      for (size_t r = 1; r < runs.size(); ++r)
        std::inplace_merge(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                           r + 1 < runs.size() ? own.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]) : own.end());
    }
  }
  if (unlinkedTo) {
    // Pages with a link to the target, matched by the same comparison of
    // address to link source as a look-up per match would make.
    std::vector<int64_t> linking;
    auto rows = TRY(q.db->QueryContext(ctx,
                                       "SELECT sr.rowid FROM page_links pl INNER JOIN scrape_results sr "
                                       "ON sr.property_id = pl.property_id AND sr.url = pl.from_url "
                                       "WHERE pl.property_id = ? AND pl.to_url = ?",
                                       {*propertyID, *unlinkedTo}));
    while (TRY(rows.Next())) linking.push_back(rows.Int64(0));
    std::sort(linking.begin(), linking.end());
    std::erase_if(own, [&](int64_t id) { return std::binary_search(linking.begin(), linking.end(), id); });
  }
  return own;
}

// The matches with row ids in [from, to], each with bm25's value, in row id
// order: one pass over the full-text index inside that span that keeps only
// row ids and ranks, each row's size taken from the size records walked
// beside the matches (search_rank). With the search's figures
// (search_figures), the phrases' matches are not walked again for them.
Status rankSpan(const Queries& q, const base::Context& ctx, std::string_view match, const std::string* figures,
                int64_t from, int64_t to, std::vector<RankedMatch>& out) {
  auto rows = TRY(q.db->QueryContext(
      ctx,
      figures ? "SELECT f.rowid, search_rank(scrape_results_fts, d.sz, ?) FROM scrape_results_fts f "
                "LEFT JOIN scrape_results_fts_docsize d ON d.id = f.rowid "
                "WHERE scrape_results_fts MATCH ? AND f.rowid >= ? AND f.rowid <= ?"
              : "SELECT f.rowid, search_rank(scrape_results_fts, d.sz) FROM scrape_results_fts f "
                "LEFT JOIN scrape_results_fts_docsize d ON d.id = f.rowid "
                "WHERE scrape_results_fts MATCH ? AND f.rowid >= ? AND f.rowid <= ?",
      figures ? Args{std::string_view(*figures), match, from, to} : Args{match, from, to}));
  while (TRY(rows.Next())) out.push_back({rows.Double(1), rows.Int64(0)});
  return {};
}

// Every match inside the span of row ids of the table's pages, or of the
// property's, with bm25's value, in row id order. A wide span is split into
// spans of at least pagesPerSpan row ids, up to one for each of the atOnce
// reads, ranked side by side with the same figures, worked out once from the search's first
// match: each match's value is the one a single pass gives. Should the
// table change between the reads, the matches are ranked again in one pass.
Result<std::vector<RankedMatch>> rankedMatches(const Queries& q, const base::Context& ctx, std::string_view match,
                                               std::optional<int64_t> propertyID, size_t pagesPerSpan,
                                               size_t atOnce) {
  std::string figures;
  {
    auto rows = TRY(q.db->QueryContext(ctx,
                                       "SELECT search_figures(scrape_results_fts) FROM scrape_results_fts "
                                       "WHERE scrape_results_fts MATCH ? LIMIT 1",
                                       {match}));
    if (!TRY(rows.Next())) return std::vector<RankedMatch>{};
    figures = rows.TextView(0);
  }
  NullInt64 lo, hi;
  TRY((propertyID ? q.db->QueryRowContext(ctx,
                                          "SELECT (SELECT min(rowid) FROM scrape_results INDEXED BY "
                                          "idx_scrape_results_property WHERE property_id = ?1), (SELECT max(rowid) "
                                          "FROM scrape_results INDEXED BY idx_scrape_results_property "
                                          "WHERE property_id = ?1)",
                                          {*propertyID})
                  : q.db->QueryRowContext(ctx,
                                          "SELECT (SELECT min(rowid) FROM scrape_results), "
                                          "(SELECT max(rowid) FROM scrape_results)"))
          .Scan(lo, hi));
  if (!lo.Valid || !hi.Valid) return std::vector<RankedMatch>{};
  const __int128 width = static_cast<__int128>(hi.Int64) - lo.Int64 + 1;
  const size_t spans =
      static_cast<size_t>(std::clamp<__int128>(width / static_cast<__int128>(std::max<size_t>(pagesPerSpan, 1)), 1,
                                               static_cast<__int128>(atOnce)));
  auto edge = [&](size_t k) { return static_cast<int64_t>(lo.Int64 + width * static_cast<__int128>(k) / spans); };
  std::vector<std::vector<RankedMatch>> ranked(spans);
  std::vector<Status> done(spans);
  std::vector<std::function<void()>> tasks;
  for (size_t k = 0; k < spans; ++k)
    tasks.push_back([&, k] { done[k] = rankSpan(q, ctx, match, &figures, edge(k), edge(k + 1) - 1, ranked[k]); });
  RunSideBySide(tasks, atOnce);
  std::vector<RankedMatch> out;
  if (!std::all_of(done.begin(), done.end(), [](const Status& st) { return st.has_value(); })) {
    TRY(rankSpan(q, ctx, match, nullptr, lo.Int64, hi.Int64, out));
    return out;
  }
  size_t n = 0;
  for (const auto& r : ranked) n += r.size();
  out.reserve(n);
  for (const auto& r : ranked) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace

Result<ScrapeResultsWindow> SearchScrapeResultsPage(const Queries& q, const base::Context& ctx, std::string_view match,
                                                    std::optional<int64_t> propertyID,
                                                    std::optional<std::string_view> unlinkedTo, int32_t limit,
                                                    int32_t offset, size_t pagesPerSpan) {
  if (!q.db) return base::Fail("database not available");
  // The matches are ranked while the pages they may be are read.
  const size_t atOnce = ReadsAtOnce(q.db);
  Result<std::vector<int64_t>> ownRead = std::vector<int64_t>{};
  Result<std::vector<RankedMatch>> rankedRead = std::vector<RankedMatch>{};
  RunSideBySide({[&] { rankedRead = rankedMatches(q, ctx, match, propertyID, pagesPerSpan, atOnce); },
                 [&] { ownRead = searchablePages(q, ctx, propertyID, unlinkedTo); }},
                atOnce);
  const std::vector<int64_t> own = TRY(std::move(ownRead));
  std::vector<RankedMatch> ranked = TRY(std::move(rankedRead));
  // The matches that are pages of own: both come in row id order, so each
  // is looked for from the last one's place on, walking the pages between
  // (most pages match). The count is their number, and one page of them is
  // picked here, so no match is carried through a sorter and the index is
  // not walked a second time to count.
  std::vector<RankedMatch> matches;
  matches.reserve(ranked.size());
  auto from = own.begin();
  int64_t last = INT64_MIN;
  for (const RankedMatch& m : ranked) {
    if (m.rowID < last) from = std::lower_bound(own.begin(), own.end(), m.rowID);
    last = m.rowID;
    while (from != own.end() && *from < m.rowID) ++from;
    if (from != own.end() && *from == m.rowID) matches.push_back(m);
  }
  ScrapeResultsWindow out{.Total = static_cast<int64_t>(matches.size())};
  const std::vector<int64_t> shown = rankedWindow(matches, limit, offset);
  if (shown.empty()) return out;
  out.Rows = TRY(readListRowsByRowIDs(*q.db, ctx, shown));
  return out;
}

// ---- dashboard lists ----

Result<std::vector<ScrapeResult>> Queries::ListBrokenLinksByProperty(const base::Context& ctx, int64_t propertyID,
                                                                     int32_t limit, int32_t offset) const {
  return listRows(*db, ctx, DB_PROPERTY_LIST(DB_BROKEN, "ORDER BY status_code ASC, url ASC"),
                  {propertyID, limit, offset});
}

Result<int64_t> Queries::CountBrokenLinksByProperty(const base::Context& ctx, int64_t propertyID) const {
  return readCount(*db, ctx, DB_PROPERTY_COUNT(DB_BROKEN), {propertyID});
}

Result<std::vector<ScrapeResult>> Queries::ListRedirectsByProperty(const base::Context& ctx, int64_t propertyID,
                                                                   int32_t limit, int32_t offset) const {
  // The index holds the redirect counts ascending, so SQLite sorts the
  // addresses within each count: sorting whole rows made it read every row
  // before the window as well. The window's row ids come from the index
  // alone, and only its rows are read.
  auto ids = TRY(ReadAll<int64_t>(db->QueryContext(ctx,
                                                   "SELECT rowid FROM scrape_results "
                                                   "INDEXED BY idx_scrape_results_property_redirect_url "
                                                   "WHERE property_id = ? AND " DB_REDIRECTS
                                                   " ORDER BY redirect_count DESC, url ASC LIMIT ? OFFSET ?",
                                                   {propertyID, limit, offset}),
                                  [](Rows& r) -> Result<int64_t> { return r.Int64(0); }));
  return readListRowsByRowIDs(*db, ctx, ids);
}

Result<int64_t> Queries::CountRedirectsByProperty(const base::Context& ctx, int64_t propertyID) const {
  return readCount(*db, ctx, DB_PROPERTY_COUNT(DB_REDIRECTS), {propertyID});
}

Result<std::vector<ScrapeResult>> Queries::ListOrphanPagesByProperty(const base::Context& ctx, int64_t propertyID,
                                                                     int32_t limit, int32_t offset) const {
  return listRows(*db, ctx, DB_PROPERTY_LIST(DB_ORPHANS, "ORDER BY url ASC"), {propertyID, limit, offset});
}

Result<int64_t> Queries::CountOrphanPagesByProperty(const base::Context& ctx, int64_t propertyID) const {
  // The pages are walked in address order (url >= '' holds for every
  // address, a TEXT or BLOB value), so the look-ups into the link targets'
  // index, kept in the same order, fall on the pages the one before read. A
  // large property is counted in ranges of addresses side by side, one look-up
  // a page each way.
  constexpr int64_t kRangePages = 10000;
  constexpr size_t kMaxRanges = 4;
  const std::vector<AddressRange> ranges = TRY(PropertyRanges(ctx, db, propertyID, kRangePages, kMaxRanges));
  auto countRange = [&](const AddressRange& r) -> Result<int64_t> {
    std::vector<Arg> args;
    std::string sql = WithAddressRange("SELECT COUNT(*) FROM scrape_results WHERE property_id = ?", "url", r,
                                       propertyID, args);
    return readCount(*db, ctx, sql + (r.lo ? " AND " : " AND url >= '' AND ") + DB_ORPHANS, args);
  };
  if (ranges.size() == 1) return countRange(ranges[0]);
  std::vector<int64_t> counts(ranges.size(), 0);
  TRY(ReadRangesSideBySide(ranges, [&](size_t i, const AddressRange& r) -> base::Status {
    counts[i] = TRY(countRange(r));
    return base::Ok();
  }));
  return std::accumulate(counts.begin(), counts.end(), int64_t{0});
}

Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>>
Queries::ListScrapeResultsWithSEOVerificationErrorsByPropertyAndCategory(
    const base::Context& ctx, const ListScrapeResultsWithSEOVerificationErrorsByPropertyAndCategoryParams& arg) const {
  return ReadAll<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>(
      db->QueryContext(ctx,
                       "SELECT " DB_SEO_LIST_COLUMNS " FROM scrape_results sr\nWHERE sr.property_id = ? AND " 
                       DB_CATEGORY_CONDITION "\nORDER BY sr.updated_at DESC\nLIMIT ? OFFSET ?",
                       {arg.PropertyID, arg.Category, arg.Limit, arg.Offset}),
      readSEOListRow);
}

Result<int64_t> Queries::CountScrapeResultsWithSEOVerificationErrorsByPropertyAndCategory(
    const base::Context& ctx, int64_t propertyID, std::string_view category) const {
  return readCount(*db, ctx,
                   "SELECT COUNT(*) FROM scrape_results sr WHERE sr.property_id = ? AND " DB_CATEGORY_CONDITION,
                   {propertyID, category});
}

// ---- duplicate content groups ----

namespace {

#define DB_DUPLICATE_GROUPS                                                                  \
  " FROM scrape_results WHERE property_id = ? AND content_hash IS NOT NULL"                \
  " AND TRIM(content_hash) != '' GROUP BY content_hash HAVING COUNT(*) > 1"

// One group: its hash, its size and its members' addresses, which travel
// as a JSON array so that an address holding a comma stays one address.
Result<DuplicateContentGroupRow> readDuplicateGroupRow(Rows& r) {
  DuplicateContentGroupRow row;
  std::string members;
  TRY(r.Scan(row.ContentHash, row.Count, members));
  auto list = base::json::Parse(members);
  if (!list || !list->isArray()) return base::Fail("read duplicate group members: not a JSON list");
  for (const auto& u : list->array())
    if (u.isString()) row.URLs.push_back(u.asString());
  return row;
}

}  // namespace

Result<DuplicateGroupsWindow> ListDuplicateContentGroupsWindowByProperty(const Queries& q, const base::Context& ctx,
                                                                       int64_t propertyID, int32_t limit,
                                                                       int32_t offset) {
  if (!q.db) return base::Fail("database not available");
  // The shared hashes, counted by the database as the list groups them: on
  // most sites nearly every page's hash is its own, so the list's members
  // are gathered only for these, each hash looked up in the index, instead
  // of building every page's group of one to drop it again. The hashes are
  // looked up in hash order, as the whole walk meets them, so the groups
  // reach the sort in the same order and ties come out as they did.
  DuplicateGroupsWindow out;
  std::vector<std::string> shared;
  {
    auto rows = TRY(q.db->QueryContext(ctx, "SELECT content_hash" DB_DUPLICATE_GROUPS, {propertyID}));
    while (TRY(rows.Next())) shared.emplace_back(rows.TextView(0));
  }
  out.Total = static_cast<int64_t>(shared.size());
  if (shared.empty()) return out;
  // A hash that JSON would not carry byte for byte is read the long way.
  if (!std::all_of(shared.begin(), shared.end(), [](const std::string& h) { return base::ValidUTF8(h); })) {
    out.Rows = TRY(q.ListDuplicateContentGroupsByProperty(ctx, propertyID, limit, offset));
    return out;
  }
  out.Rows = TRY(ReadAll<DuplicateContentGroupRow>(
      q.db->QueryContext(ctx,
                         "SELECT content_hash, COUNT(*) AS n, json_group_array(url) FROM scrape_results "
                         "WHERE property_id = ? AND content_hash IN (SELECT value FROM json_each(?)) "
                         "GROUP BY content_hash HAVING COUNT(*) > 1\nORDER BY n DESC\nLIMIT ? OFFSET ?",
                         {propertyID, base::json::Marshal(shared), limit, offset}),
      readDuplicateGroupRow));
  return out;
}

Result<int64_t> Queries::CountDuplicateContentGroupsByProperty(const base::Context& ctx, int64_t propertyID) const {
  return readCount(*db, ctx, "SELECT COUNT(*) FROM (SELECT content_hash" DB_DUPLICATE_GROUPS ")", {propertyID});
}

Result<std::vector<DuplicateContentGroupRow>> Queries::ListDuplicateContentGroupsByProperty(
    const base::Context& ctx, int64_t propertyID, int32_t limit, int32_t offset) const {
  // The members travel as a JSON array, so an address holding a comma stays
  // one address.
  return ReadAll<DuplicateContentGroupRow>(
      db->QueryContext(ctx,
                       "SELECT content_hash, COUNT(*) AS n, json_group_array(url)" DB_DUPLICATE_GROUPS
                       "\nORDER BY n DESC\nLIMIT ? OFFSET ?",
                       {propertyID, limit, offset}),
      readDuplicateGroupRow);
}

// ---- narrow lookups ----

Result<std::vector<ListUrlsAndErrorsByPropertyRow>> Queries::ListUrlsAndErrorsByProperty(const base::Context& ctx,
                                                                                         int64_t propertyID,
                                                                                         int32_t limit) const {
  return ReadAll<ListUrlsAndErrorsByPropertyRow>(
      db->QueryContext(ctx,
                       "SELECT url, seo_verification_errors, security_verification_errors, jsonld_json\n"
                       "FROM scrape_results WHERE property_id = ?\nORDER BY url\nLIMIT ?",
                       {propertyID, limit}),
      [](Rows& r) -> Result<ListUrlsAndErrorsByPropertyRow> {
        ListUrlsAndErrorsByPropertyRow row;
        TRY(r.Scan(row.Url, row.SeoVerificationErrors, row.SecurityVerificationErrors, row.JsonldJson));
        return row;
      });
}

Result<std::vector<std::string>> Queries::ListDistinctScrapedURLsByProperty(const base::Context& ctx,
                                                                            int64_t propertyID) const {
  return readNonEmptyTexts(
      db->QueryContext(ctx, "SELECT DISTINCT url FROM scrape_results WHERE property_id = ?", {propertyID}));
}

Result<std::vector<EntityMentionRow>> Queries::ListEntityMentionsByProperty(const base::Context& ctx,
                                                                          int64_t propertyID) const {
  // A page without entities adds nothing to a tally, and walking every page
  // row to its entity column reads each page's bodies. The partial index that
  // holds the entity texts is named: a file never analyzed (as a user's is)
  // otherwise has the planner walk every page row by update time.
  return ReadAll<EntityMentionRow>(
      db->QueryContext(ctx,
                       "SELECT url, extracted_entities FROM scrape_results "
                       "INDEXED BY idx_scrape_results_property_entities_text WHERE property_id = ? AND " DB_SR_HAS_ENTITIES(
                           "extracted_entities") "\nORDER BY updated_at DESC, rowid",
                       {propertyID}),
      [](Rows& r) -> Result<EntityMentionRow> {
        EntityMentionRow row;
        TRY(r.Scan(row.Url, row.ExtractedEntities));
        return row;
      });
}

Result<std::vector<ScrapeResultEntitiesRow>> Queries::ListScrapeResultsWithEntitiesByProperty(
    const base::Context& ctx, int64_t propertyID) const {
  // The pages with entities and their entity texts come from the partial
  // index that holds both (a "{}" it leaves out names none), and nothing is
  // read from the rows: reading the entity column from a row walks the
  // page's bodies, which come before it, on their overflow pages, and even
  // a row's head is a look-up a page. The index holds them newest first;
  // they are put in row order here rather than by SQLite's sorter, which
  // would copy every entity text into it.
  auto rows = TRY(ReadAll<ScrapeResultEntitiesRow>(
      db->QueryContext(ctx,
                       "SELECT rowid, url, extracted_entities FROM scrape_results\n"
                       "INDEXED BY idx_scrape_results_property_entities_text\n"
                       "WHERE property_id = ? AND " DB_SR_HAS_ENTITIES("extracted_entities")
                       " AND TRIM(extracted_entities) != '' AND extracted_entities != '[]'",
                       {propertyID}),
      [](Rows& r) -> Result<ScrapeResultEntitiesRow> {
        ScrapeResultEntitiesRow row;
        TRY(r.Scan(row.RowID, row.Url, row.ExtractedEntities));
        return row;
      }));
  std::sort(rows.begin(), rows.end(),
            [](const ScrapeResultEntitiesRow& a, const ScrapeResultEntitiesRow& b) { return a.RowID < b.RowID; });
  return rows;
}

Result<std::vector<PageHeadRow>> Queries::ListPageHeadsByRowIDs(const base::Context& ctx,
                                                               const std::vector<int64_t>& rowIDs) const {
  return readRowsByRowIDs<PageHeadRow>(*db, ctx, "SELECT rowid, id, title FROM scrape_results WHERE rowid IN (", 0,
                                       rowIDs, [](Rows& r) -> Result<PageHeadRow> {
                                         PageHeadRow row;
                                         TRY(r.Scan(row.RowID, row.ID, row.Title));
                                         return row;
                                       });
}

Result<std::vector<PageSummaryRow>> Queries::ListPageSummariesByProperty(const base::Context& ctx,
                                                                         int64_t propertyID,
                                                                         std::string_view exclude) const {
  return ReadAll<PageSummaryRow>(
      db->QueryContext(ctx,
                       "SELECT url, title, description FROM scrape_results\n"
                       "WHERE property_id = ? AND url != ?\nORDER BY url ASC",
                       {propertyID, exclude}),
      [](Rows& r) -> Result<PageSummaryRow> {
        PageSummaryRow row;
        TRY(r.Scan(row.Url, row.Title, row.Description));
        return row;
      });
}

Result<std::string> Queries::GetScrapeResultIDByPropertyAndURL(const base::Context& ctx, int64_t propertyID,
                                                               std::string_view url) const {
  // Named: without statistics (a user's file has none) the planner takes
  // any index on the property as good as this one and walks every page of
  // it. Of two addresses that differ only in trailing slashes, the page
  // stored last is the one found, as that walk found it.
  std::string id;
  TRY(db->QueryRowContext(ctx,
                          "SELECT id FROM scrape_results INDEXED BY idx_scrape_results_property_url_key "
                          "WHERE property_id = ? AND rtrim(url, '/') = rtrim(?, '/') "
                          "ORDER BY updated_at DESC, url, id LIMIT 1",
                          {propertyID, url})
          .Scan(id));
  return id;
}

// ---- traffic-sorted list ----

namespace {

// The ORDER BY clause from fixed pieces only: neither the key nor the
// direction ever enters the SQL text.
std::string analyticsOrderBy(std::string_view key, std::string_view direction) {
  std::string_view dir = "DESC";
  if (direction.size() == 3 && (direction[0] | 0x20) == 'a' && (direction[1] | 0x20) == 's' &&
      (direction[2] | 0x20) == 'c')
    dir = "ASC";
  std::string_view column;
  if (key == "gsc_clicks")
    column = "ac_gsc.clicks";
  else if (key == "gsc_impressions")
    column = "ac_gsc.impressions";
  else if (key == "ga_views")
    column = "ac_ga.page_views";
  std::string out = "ORDER BY ";
  if (column.empty()) return out.append("sr.updated_at ").append(dir);
  return out.append(column).append(" ").append(dir).append(", sr.updated_at DESC");
}

#define DB_CACHE_MATCH(alias, source)                                          \
  "sr.property_id = " alias ".property_id AND rtrim(sr.url, '/') = rtrim(" alias ".url, '/') AND " alias \
  ".source = '" source "'"

}  // namespace

namespace {

// What a page list reads of each page: its row without the bodies, and the
// cached figures of both sources.
constexpr std::string_view kAnalyticsRowColumns =
    "sr.id, sr.property_id, sr.url, sr.title, sr.description, "
    "CAST(NULL AS TEXT) AS html, CAST(NULL AS TEXT) AS readable_html, CAST(NULL AS TEXT) AS text, "
    "sr.open_graph_json, sr.twitter_graph_json, sr.jsonld_json, sr.jsonld_schema_errors, sr.status_code, "
    "sr.redirect_count, sr.response_time_ms, sr.redirect_chain, sr.seo_verification_errors, sr.h1_count, "
    "sr.canonical_url, sr.word_count, sr.image_count, sr.internal_links_count, sr.external_links_count, "
    "sr.x_robots_tag, sr.security_headers, sr.security_verification_errors, sr.security_grade, "
    "sr.extracted_entities, sr.content_hash, sr.accessibility_result, sr.accessibility_verification_errors, "
    "sr.custom_extractions, sr.updated_at,\n"
    "  ac_gsc.clicks AS gsc_clicks, ac_gsc.impressions AS gsc_impressions,\n"
    "  ac_ga.sessions AS ga_sessions, ac_ga.page_views AS ga_page_views,\n"
    "  ac_ga.bounce_rate AS ga_bounce_rate, ac_ga.avg_session_duration AS ga_avg_session_duration\n";

// The page list's statement: the page's row ids chosen first by filter and
// order (joining only the cache rows the order needs), then only those rows
// read (columns, over sr, ac_gsc and ac_ga) and joined with both sources.
std::string analyticsRowsSQL(const std::string& order, std::string_view filter, bool limited,
                             std::string_view columns = kAnalyticsRowColumns) {
  const bool byGSC = order.find("ac_gsc.") != std::string::npos;
  const bool byGA = order.find("ac_ga.") != std::string::npos;
  std::string sql = "SELECT ";
  sql += columns;
  sql += "FROM (SELECT sr.rowid AS rid";
  if (byGSC) sql += ", ac_gsc.rowid AS cache_rid";
  if (byGA) sql += ", ac_ga.rowid AS cache_rid";
  sql += " FROM scrape_results sr\n";
  if (byGSC) sql += "  LEFT JOIN analytics_page_cache ac_gsc ON " DB_CACHE_MATCH("ac_gsc", "gsc") "\n";
  if (byGA) sql += "  LEFT JOIN analytics_page_cache ac_ga ON " DB_CACHE_MATCH("ac_ga", "ga4") "\n";
  sql += "  WHERE sr.property_id = ?";
  sql += filter;
  sql += "\n  ";
  sql += order;
  if (limited) sql += "\n  LIMIT ? OFFSET ?";
  sql += ") page\nINNER JOIN scrape_results sr ON sr.rowid = page.rid\n";
  sql += byGSC ? "LEFT JOIN analytics_page_cache ac_gsc ON ac_gsc.rowid = page.cache_rid\n"
               : "LEFT JOIN analytics_page_cache ac_gsc ON " DB_CACHE_MATCH("ac_gsc", "gsc") "\n";
  sql += byGA ? "LEFT JOIN analytics_page_cache ac_ga ON ac_ga.rowid = page.cache_rid\n"
              : "LEFT JOIN analytics_page_cache ac_ga ON " DB_CACHE_MATCH("ac_ga", "ga4") "\n";
  sql += order;
  return sql;
}

Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> readAnalyticsRows(Result<Rows> rows) {
  return ReadAll<ListScrapeResultsWithAnalyticsByPropertyRow>(
      std::move(rows), [](Rows& r) -> Result<ListScrapeResultsWithAnalyticsByPropertyRow> {
        ListScrapeResultsWithAnalyticsByPropertyRow s;
        TRY(r.Scan(s.ID, s.PropertyID, s.Url, s.Title, s.Description, s.Html, s.ReadableHtml, s.Text,
                   s.OpenGraphJson, s.TwitterGraphJson, s.JsonldJson, s.JsonldSchemaErrors, s.StatusCode,
                   s.RedirectCount, s.ResponseTimeMs, s.RedirectChain, s.SeoVerificationErrors, s.H1Count,
                   s.CanonicalUrl, s.WordCount, s.ImageCount, s.InternalLinksCount, s.ExternalLinksCount,
                   s.XRobotsTag, s.SecurityHeaders, s.SecurityVerificationErrors, s.SecurityGrade,
                   s.ExtractedEntities, s.ContentHash, s.AccessibilityResult, s.AccessibilityVerificationErrors,
                   s.CustomExtractions, s.UpdatedAt, s.GscClicks, s.GscImpressions, s.GaSessions, s.GaPageViews,
                   s.GaBounceRate, s.GaAvgSessionDuration));
        return s;
      });
}

}  // namespace

namespace {

// An address as the cache joins match it: without trailing slashes.
std::string_view addressKey(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

// A page list ordered by one cached figure, worked out here instead of by
// joining and sorting every page of the property with its cache rows: the
// pages are walked in update order (newest first, then address, as the
// joined sort meets its ties) from the narrow index of those columns, each
// meets its cache rows of the source by address key, and only the pairs are
// ordered by the figure, ties kept in walk order. A page without a cache row, or
// a cache row without the figure, sorts as NULL does: first when ascending,
// last when descending. Only the chosen page's rows are then read whole.
// nullopt: a figure of a type the list cannot order here.
Result<std::optional<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>>> listByCachedFigure(
    DBTX& d, const base::Context& ctx, int64_t propertyID, int64_t limit, int64_t offset, std::string_view column,
    std::string_view source, bool ascending) {
  // A figure as SQLite orders it: NULL first, then numbers by value. A
  // figure of any other type (text, a blob) sends the list the joined way.
  struct Figure {
    bool null = true;
    bool real = false;
    int64_t i = 0;
    double d = 0;
    long double value() const { return real ? static_cast<long double>(d) : static_cast<long double>(i); }
  };
  auto less = [](const Figure& a, const Figure& b) {
    if (a.null || b.null) return a.null && !b.null;
    if (!a.real && !b.real) return a.i < b.i;
    return a.value() < b.value();
  };
  struct CacheRow {
    int64_t rowID = 0;
    Figure figure;
  };
  std::unordered_map<std::string, std::vector<CacheRow>> cached;
  {
    // Equal keys are met by the join in row order, as its index holds them.
    std::string sql = "SELECT rtrim(url, '/'), rowid, typeof(";
    sql.append(column).append("), ").append(column);
    sql += " FROM analytics_page_cache WHERE property_id = ? AND source = ? ORDER BY rowid";
    auto rows = TRY(d.QueryContext(ctx, sql, {propertyID, source}));
    while (TRY(rows.Next())) {
      std::string key, type;
      CacheRow c;
      TRY(rows.Scan(key, c.rowID, type));
      if (type == "integer") {
        c.figure.null = false;
        TRY(rows.scanColumn(3, c.figure.i));
      } else if (type == "real") {
        c.figure.null = false;
        c.figure.real = true;
        TRY(rows.scanColumn(3, c.figure.d));
      } else if (type != "null") {
        return std::optional<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>>();
      }
      cached[std::move(key)].push_back(c);
    }
  }
  // Most pages have no cached row: a bit for each cached key's hash turns
  // nearly all of their look-ups away before the map is searched.
  constexpr size_t kKeyBits = size_t{1} << 20;
  std::vector<uint64_t> maybeCached(kKeyBits / 64);
  auto keyBit = [](std::string_view key) { return std::hash<std::string_view>()(key) & (kKeyBits - 1); };
  for (const auto& [key, rows] : cached) maybeCached[keyBit(key) / 64] |= uint64_t{1} << (keyBit(key) % 64);
  struct Pair {
    Figure figure;
    int64_t pageRowID, cacheRowID;  // cacheRowID 0: none
  };
  std::vector<Pair> pairs;
  {
    auto rows = TRY(d.QueryContext(ctx,
                                   "SELECT url, rowid FROM scrape_results INDEXED BY "
                                   "idx_scrape_results_property_updated_url WHERE property_id = ? "
                                   "ORDER BY updated_at DESC, url",
                                   {propertyID}));
    // Ascending, the pairs without a figure come first in walk order: once
    // the page lies among those met so far, the pages after them change
    // nothing.
    const int64_t enough = ascending && limit >= 0 ? offset + limit : -1;
    int64_t nulls = 0;
    std::string key;
    while (TRY(rows.Next())) {
      const std::string_view address = addressKey(rows.TextView(0));
      int64_t rowID = 0;
      TRY(rows.scanColumn(1, rowID));
      const size_t bit = keyBit(address);
      auto it = cached.end();
      if (maybeCached[bit / 64] >> (bit % 64) & 1) it = cached.find(key.assign(address));
      if (it == cached.end()) {
        pairs.push_back({Figure{}, rowID, 0});
        ++nulls;
      } else {
        for (const CacheRow& c : it->second) {
          pairs.push_back({c.figure, rowID, c.rowID});
          nulls += c.figure.null;
        }
      }
      if (nulls >= enough && enough >= 0) break;
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
    return ascending ? less(a.figure, b.figure) : less(b.figure, a.figure);
  });
  const size_t from = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(pairs.size())));
  const size_t to = limit < 0 ? pairs.size()
                              : from + static_cast<size_t>(std::min<int64_t>(limit, pairs.size() - from));
  using PageRows = std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>;
  if (from == to) return std::optional<PageRows>(PageRows{});
  const bool byGSC = source == "gsc";
  std::string sql = "WITH page(pos, rid, cache_rid) AS (VALUES ";
  std::vector<Arg> args;
  for (size_t k = from; k < to; ++k) {
    sql += k == from ? "(?, ?, ?)" : ", (?, ?, ?)";
    args.emplace_back(static_cast<int64_t>(k));
    args.emplace_back(pairs[k].pageRowID);
    args.emplace_back(pairs[k].cacheRowID);
  }
  sql += ")\nSELECT ";
  sql += kAnalyticsRowColumns;
  sql += "FROM page INNER JOIN scrape_results sr ON sr.rowid = page.rid\n";
  // The sorted source's row is the pair's own; the other source's rows are
  // joined by address key, several rows of one page in their index order.
  sql += byGSC ? "LEFT JOIN analytics_page_cache ac_gsc ON ac_gsc.rowid = page.cache_rid\n"
                 "LEFT JOIN analytics_page_cache ac_ga ON " DB_CACHE_MATCH("ac_ga", "ga4") "\n"
                 "ORDER BY page.pos, ac_ga.rowid"
               : "LEFT JOIN analytics_page_cache ac_gsc ON " DB_CACHE_MATCH("ac_gsc", "gsc") "\n"
                 "LEFT JOIN analytics_page_cache ac_ga ON ac_ga.rowid = page.cache_rid\n"
                 "ORDER BY page.pos, ac_gsc.rowid";
  return std::optional<PageRows>(TRY(readAnalyticsRows(d.QueryContext(ctx, sql, args))));
}

}  // namespace

Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> Queries::ListScrapeResultsWithAnalyticsByPropertySorted(
    const base::Context& ctx, int64_t propertyID, int64_t limit, int64_t offset, std::string_view sortKey,
    std::string_view direction) const {
  const std::string order = analyticsOrderBy(sortKey, direction);
  const bool ascending = order.find(" ASC") != std::string::npos;
  const auto [column, source] = sortKey == "gsc_clicks"        ? std::pair{"clicks", "gsc"}
                                : sortKey == "gsc_impressions" ? std::pair{"impressions", "gsc"}
                                : sortKey == "ga_views"        ? std::pair{"page_views", "ga4"}
                                                               : std::pair{"", ""};
  if (*column)
    if (auto rows = TRY(listByCachedFigure(*db, ctx, propertyID, limit, offset, column, source, ascending)))
      return std::move(*rows);
  // One page is chosen first from the row ids in update order (and, by a
  // figure, the cached figures of that one source); only that page's rows
  // are then read whole and joined with both sources. Sorting every page of
  // a large property with all its columns costs far more.
  return readAnalyticsRows(db->QueryContext(ctx, analyticsRowsSQL(order, "", true), {propertyID, limit, offset}));
}

namespace {

// A page's cached figures of one source, as the page list's join reads them.
struct CachedFigures {
  NullInt64 clicks, sessions, pageViews;
};

}  // namespace

const char* const kTrafficCacheRowsSQL =
    "SELECT rtrim(url, '/'), source, clicks, sessions, page_views, "
    "(clicks > 0 OR sessions > 0 OR page_views > 0) FROM analytics_page_cache "
    "WHERE property_id = ? AND source IN ('gsc', 'ga4') ORDER BY rowid";

Result<std::vector<TrafficPageFindings>> ListTrafficPageFindingsByProperty(
    const Queries& q, const base::Context& ctx, int64_t propertyID,
    const std::function<bool(int64_t rowID, const NullString& summary)>& summaryStandsIn) {
  if (!q.db) return base::Fail("database not available");
  // Every cached row of both sources by address key, in the order the page
  // list's joins meet them (their index holds equal keys in row order): a
  // page with several rows of a source, its address cached with and without
  // a trailing slash, is one row for each pair, as in the joined list.
  struct Cached {
    std::vector<CachedFigures> gsc, ga;
    bool traffic = false;  // a row of either source has a figure above 0
  };
  std::unordered_map<std::string, Cached> cached;
  {
    auto rows = TRY(q.db->QueryContext(ctx, kTrafficCacheRowsSQL, {propertyID}));
    while (TRY(rows.Next())) {
      std::string key, source;
      CachedFigures f;
      NullInt64 traffic;
      TRY(rows.Scan(key, source, f.clicks, f.sessions, f.pageViews, traffic));
      auto& c = cached[std::move(key)];
      (source == "gsc" ? c.gsc : c.ga).push_back(f);
      c.traffic = c.traffic || traffic.Int64 != 0;
    }
  }
  // The whole list's order (update time, newest first, then address) comes
  // from the narrow index of those columns; a page without a figure above 0
  // is passed over on its address alone. Only the pages kept are then read,
  // by row id, for what ranks them: a wider index holding those columns too
  // would be chosen by the other page lists and slow them.
  // The summaries index holds the id, status and findings summary beside
  // the same order: a page whose summary stands in for its lists is taken
  // from it as it is, the others are then read by row id.
  std::vector<TrafficPageFindings> pages;
  std::vector<const Cached*> cachedOf;
  std::vector<bool> present;
  std::unordered_map<int64_t, size_t> unread;  // row id -> position in pages
  {
    // Without summaries to read, the narrower index of the order alone.
    auto rows = TRY(q.db->QueryContext(
        ctx,
        summaryStandsIn ? "SELECT url, rowid, id, status_code, findings_summary FROM scrape_results "
                          "INDEXED BY idx_scrape_results_property_updated_summary WHERE property_id = ? "
                          "ORDER BY updated_at DESC, url"
                        : "SELECT url, rowid FROM scrape_results INDEXED BY idx_scrape_results_property_updated_url "
                          "WHERE property_id = ? ORDER BY updated_at DESC, url",
        {propertyID}));
    std::string key;
    while (TRY(rows.Next())) {
      key.assign(addressKey(rows.TextView(0)));
      auto it = cached.find(key);
      if (it == cached.end() || !it->second.traffic) continue;
      TrafficPageFindings f;
      f.RowID = rows.Int64(1);
      if (summaryStandsIn) {
        TRY(rows.scanColumn(2, f.ID));
        TRY(rows.scanColumn(3, f.StatusCode));
        TRY(rows.scanColumn(4, f.FindingsSummary));
      }
      const bool standsIn = summaryStandsIn && summaryStandsIn(f.RowID, f.FindingsSummary);
      if (!standsIn) unread.emplace(f.RowID, pages.size());
      present.push_back(standsIn);
      pages.push_back(std::move(f));
      cachedOf.push_back(&it->second);
    }
  }
  std::vector<int64_t> unreadIDs;
  unreadIDs.reserve(unread.size());
  for (size_t k = 0; k < pages.size(); ++k)
    if (!present[k]) unreadIDs.push_back(pages[k].RowID);
  constexpr size_t kBatch = 500;
  for (size_t from = 0; from < unreadIDs.size(); from += kBatch) {
    std::string sql =
        "SELECT rowid, id, seo_verification_errors, jsonld_schema_errors, security_verification_errors, "
        "findings_summary, status_code, redirect_count, response_time_ms FROM scrape_results WHERE rowid IN (";
    std::vector<Arg> args;
    for (size_t k = from; k < std::min(unreadIDs.size(), from + kBatch); ++k) {
      sql += args.empty() ? "?" : ", ?";
      args.emplace_back(unreadIDs[k]);
    }
    sql += ')';
    auto rows = TRY(q.db->QueryContext(ctx, sql, args));
    while (TRY(rows.Next())) {
      TrafficPageFindings f;
      TRY(rows.Scan(f.RowID, f.ID, f.SeoVerificationErrors, f.JsonldSchemaErrors, f.SecurityVerificationErrors,
                    f.FindingsSummary, f.StatusCode, f.RedirectCount, f.ResponseTimeMs));
      auto slot = unread.find(f.RowID);
      if (slot == unread.end()) continue;
      pages[slot->second] = std::move(f);
      present[slot->second] = true;
    }
  }
  std::vector<TrafficPageFindings> out;
  out.reserve(pages.size());
  const std::vector<CachedFigures> none(1);
  for (size_t k = 0; k < pages.size(); ++k) {
    if (!present[k]) continue;  // removed since the walk
    TrafficPageFindings& f = pages[k];
    const auto& gsc = cachedOf[k]->gsc.empty() ? none : cachedOf[k]->gsc;
    const auto& ga = cachedOf[k]->ga.empty() ? none : cachedOf[k]->ga;
    for (size_t g = 0; g < gsc.size(); ++g)
      for (size_t a = 0; a < ga.size(); ++a) {
        TrafficPageFindings row = g + 1 == gsc.size() && a + 1 == ga.size() ? std::move(f) : f;
        row.GscClicks = gsc[g].clicks;
        row.GaSessions = ga[a].sessions;
        row.GaPageViews = ga[a].pageViews;
        out.push_back(std::move(row));
      }
  }
  return out;
}

Result<NullString> NewestFindingsSummary(const Queries& q, const base::Context& ctx, int64_t propertyID) {
  if (!q.db) return base::Fail("database not available");
  auto rows = TRY(q.db->QueryContext(ctx,
                                     "SELECT findings_summary FROM scrape_results INDEXED BY "
                                     "idx_scrape_results_property_updated_summary WHERE property_id = ? "
                                     "ORDER BY updated_at DESC, url LIMIT 1",
                                     {propertyID}));
  NullString summary;
  if (TRY(rows.Next())) TRY(rows.Scan(summary));
  return summary;
}

Result<NullString> GetScrapeResultJSONLDByRowID(const Queries& q, const base::Context& ctx, int64_t rowID) {
  if (!q.db) return base::Fail("database not available");
  NullString jsonld;
  TRY(q.db->QueryRowContext(ctx, "SELECT jsonld_json FROM scrape_results WHERE rowid = ?", {rowID}).Scan(jsonld));
  return jsonld;
}

Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> ListScrapeResultsWithAnalyticsByRowIDs(
    const Queries& q, const base::Context& ctx, int64_t propertyID, const std::vector<int64_t>& rowIDs) {
  if (rowIDs.empty()) return std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>{};
  if (!q.db) return base::Fail("database not available");
  std::string in = " AND sr.rowid IN (";
  std::vector<Arg> args{propertyID};
  for (int64_t id : rowIDs) {
    in += args.size() == 1 ? "?" : ", ?";
    args.emplace_back(id);
  }
  in += ')';
  return readAnalyticsRows(q.db->QueryContext(ctx, analyticsRowsSQL(analyticsOrderBy("", "desc"), in, false), args));
}

}  // namespace db
