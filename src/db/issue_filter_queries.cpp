// The issue views: pages whose stored SEO, security or accessibility list
// holds an issue of a severity (and, for SEO, a category), looked up inside
// the stored JSON, and the schema view's list of pages with their JSON-LD.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "db/issue_tallies.h"
#include "db/page_select.h"
#include "db/whole_property.h"

namespace db {

using base::Result;

namespace {

enum class IssueColumn { SEO, Security, Accessibility };

std::string_view columnName(IssueColumn c) {
  switch (c) {
    case IssueColumn::SEO:
      return "sr.seo_verification_errors";
    case IssueColumn::Security:
      return "sr.security_verification_errors";
    case IssueColumn::Accessibility:
      return "sr.accessibility_verification_errors";
  }
  return "sr.seo_verification_errors";
}

bool hasCategory(std::string_view category) { return !base::TrimSpace(category).empty(); }

// A category of letters, digits, dots, dashes and underscores is written
// into a stored list exactly so, between quotes: a list without that text
// holds no issue of the category, and is passed over without decoding it.
bool quotableCategory(std::string_view category) {
  return !category.empty() && std::all_of(category.begin(), category.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// The severity words a filter's severity asks for, none for "all": "info",
// "warning", both for "improvement(s)", and "error" for anything else.
std::vector<std::string_view> severityWords(std::string_view severity) {
  std::string sev = base::ToLower(base::TrimSpace(severity));
  if (sev == "all") return {};
  if (sev == "info") return {"info"};
  if (sev == "warning") return {"warning"};
  if (sev == "improvement" || sev == "improvements") return {"warning", "info"};
  return {"error"};
}

}  // namespace

IssuePairFilter IssuePairFilter::Of(std::string_view category, std::string_view severity) {
  IssuePairFilter f;
  f.Severities = severityWords(severity);
  if (hasCategory(category)) f.Category = std::string(category);
  return f;
}

bool IssuePairFilter::Matches(std::string_view category, std::string_view severity) const {
  if (Category && category != *Category) return false;
  return Severities.empty() || std::find(Severities.begin(), Severities.end(), severity) != Severities.end();
}

// The condition that picks pages whose list in column holds an issue of the
// severity (and category, when not blank). Only fixed texts and the column
// name enter it; the category stays a placeholder.
std::string jsonIssuesWhere(std::string_view column, std::string_view category, std::string_view severity) {
  std::string c(column);
  std::string out = c + " IS NOT NULL AND TRIM(" + c + ") != '' AND " + c + " != '[]' AND " + c + " != 'null'";
  // Each issue's severity word stands in its list between quotes; a list
  // without it is passed over before it is decoded.
  std::string issue, words;
  const std::vector<std::string_view> wanted = severityWords(severity);
  if (wanted.size() == 1) {
    issue = "json_extract(je.value, '$.severity') = '" + std::string(wanted[0]) + "'";
    words = "instr(" + c + ", '\"" + std::string(wanted[0]) + "\"') > 0";
  } else if (wanted.size() == 2) {
    issue = "json_extract(je.value, '$.severity') IN ('" + std::string(wanted[0]) + "', '" + std::string(wanted[1]) +
            "')";
    words = "(instr(" + c + ", '\"" + std::string(wanted[0]) + "\"') > 0 OR instr(" + c + ", '\"" +
            std::string(wanted[1]) + "\"') > 0)";
  }
  if (hasCategory(category)) {
    if (!issue.empty()) issue += " AND ";
    issue += "json_extract(je.value, '$.category') = ?";
    if (quotableCategory(category)) words += (words.empty() ? "instr(" : " AND instr(") + c + ", ?) > 0";
  }
  if (issue.empty()) return out;
  if (!words.empty()) out += " AND " + words;
  return out + " AND EXISTS (SELECT 1 FROM json_each(" + c + ") AS je WHERE " + issue + ")";
}

namespace {

std::vector<Arg> issueArgs(int64_t propertyID, std::string_view category, bool paged, int32_t limit,
                           int32_t offset) {
  std::vector<Arg> args{propertyID};
  if (hasCategory(category) && quotableCategory(category)) args.emplace_back("\"" + std::string(category) + "\"");
  if (hasCategory(category)) args.emplace_back(category);
  if (paged) {
    args.emplace_back(limit);
    args.emplace_back(offset);
  }
  return args;
}

// The index a filter is read from when the planner's own pick would be
// slow: security errors come from the index of the pages whose list names
// one (every other index walks all of the property's lists or rows to find
// the few that do), whose condition the filter's text implies.
std::string indexFor(IssueColumn col, std::string_view severity) {
  const auto words = severityWords(severity);
  if (col == IssueColumn::Security && words.size() == 1 && words[0] == "error")
    return " INDEXED BY idx_scrape_results_property_security_errors";
  return "";
}

// A count of every page with a list, whatever it holds, comes from the
// partial index of those pages without the lists, whose condition is the
// whole filter: the planner takes the one that also holds the lists (their
// entries on pages of their own) as covering the count and reads them all.
std::string countIndexFor(IssueColumn col, std::string_view category, std::string_view severity) {
  if (severityWords(severity).empty() && !hasCategory(category)) {
    if (col == IssueColumn::SEO) return " INDEXED BY idx_scrape_results_property_seo_updated";
    if (col == IssueColumn::Security) return " INDEXED BY idx_scrape_results_property_security_updated";
  }
  return indexFor(col, severity);
}

// The security flags that stand for a filter's severity words.
int64_t securityMask(const std::vector<std::string_view>& words) {
  int64_t mask = 0;
  for (std::string_view w : words)
    mask |= w == "info" ? kSecurityInfo : w == "warning" ? kSecurityWarning : kSecurityError;
  return mask;
}

Result<int64_t> countIssues(DBTX& d, const base::Context& ctx, IssueColumn col, int64_t propertyID,
                            std::string_view category, std::string_view severity) {
  // A security count by severity is taken from the pages' kept flags, which
  // stand for the filter's condition (each page's list need not be read),
  // when every page has them; errors alone are counted faster still from
  // the partial index of the pages that name one.
  if (const auto words = severityWords(severity);
      col == IssueColumn::Security && !words.empty() && indexFor(col, severity).empty()) {
    const auto kept = TRY(CountSecurityFlags(ctx, d, propertyID, securityMask(words),
                                             jsonIssuesWhere(columnName(col), "", severity), {}));
    if (kept) return *kept;
  }
  std::string sql = "SELECT COUNT(*) FROM scrape_results sr" + countIndexFor(col, category, severity) +
                    " WHERE sr.property_id = ? AND " + jsonIssuesWhere(columnName(col), category, severity);
  return readCount(d, ctx, sql, issueArgs(propertyID, category, false, 0, 0));
}

std::string issueListSQL(std::string_view columns, IssueColumn col, std::string_view category,
                         std::string_view severity) {
  std::string sql = "SELECT ";
  sql += columns;
  sql += " FROM scrape_results sr";
  sql += indexFor(col, severity);
  sql += " WHERE sr.property_id = ? AND ";
  sql += jsonIssuesWhere(columnName(col), category, severity);
  sql += " ORDER BY sr.updated_at DESC LIMIT ? OFFSET ?";
  return sql;
}

}  // namespace

Result<int64_t> Queries::CountScrapeResultsWithSEOVerificationIssuesByProperty(const base::Context& ctx,
                                                                              int64_t propertyID,
                                                                              std::string_view category,
                                                                              std::string_view severity) const {
  return countIssues(*db, ctx, IssueColumn::SEO, propertyID, category, severity);
}

Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>>
Queries::ListScrapeResultsWithSEOVerificationIssuesByProperty(
    const base::Context& ctx, const ListScrapeResultsWithSEOVerificationIssuesParams& arg) const {
  auto args = issueArgs(arg.PropertyID, arg.Category, true, arg.Limit, arg.Offset);
  return ReadAll<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>(
      db->QueryContext(ctx, issueListSQL(DB_SEO_LIST_COLUMNS, IssueColumn::SEO, arg.Category, arg.Severity), args),
      readSEOListRow);
}

Result<std::vector<int64_t>> FilterSEOIssueRowIDs(const Queries& q, const base::Context& ctx, int64_t propertyID,
                                                  std::string_view category, std::string_view severity,
                                                  const std::vector<int64_t>& rowIDs) {
  if (!q.db) return base::Fail("database not available");
  constexpr size_t kBatch = 500;  // bound row ids a statement
  const std::string where = "SELECT sr.rowid FROM scrape_results sr WHERE sr.property_id = ? AND " +
                            jsonIssuesWhere(columnName(IssueColumn::SEO), category, severity) + " AND sr.rowid IN (";
  std::vector<int64_t> out;
  for (size_t from = 0; from < rowIDs.size(); from += kBatch) {
    std::string sql = where;
    std::vector<Arg> args = issueArgs(propertyID, category, false, 0, 0);
    for (size_t k = from; k < std::min(rowIDs.size(), from + kBatch); ++k) {
      sql += k == from ? "?" : ", ?";
      args.emplace_back(rowIDs[k]);
    }
    sql += ')';
    auto rows = TRY(q.db->QueryContext(ctx, sql, args));
    while (TRY(rows.Next())) out.push_back(rows.Int64(0));
  }
  return out;
}

Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>> ListSEOIssueRowsByRowIDs(
    const Queries& q, const base::Context& ctx, const std::vector<int64_t>& rowIDs) {
  using Row = ListScrapeResultsWithSEOVerificationErrorsByPropertyRow;
  if (rowIDs.empty()) return std::vector<Row>{};
  if (!q.db) return base::Fail("database not available");
  constexpr int kRowIDColumn = 24;  // the rowid after DB_SEO_LIST_COLUMNS
  return readRowsByRowIDs<Row>(*q.db, ctx,
                               "SELECT " DB_SEO_LIST_COLUMNS ", sr.rowid FROM scrape_results sr WHERE sr.rowid IN (",
                               kRowIDColumn, rowIDs, readSEOListRow);
}

Result<int64_t> Queries::CountScrapeResultsWithSecurityVerificationIssuesByProperty(const base::Context& ctx,
                                                                                   int64_t propertyID,
                                                                                   std::string_view severity) const {
  return countIssues(*db, ctx, IssueColumn::Security, propertyID, "", severity);
}

Result<int64_t> Queries::CountScrapeResultsWithAccessibilityVerificationIssuesByProperty(
    const base::Context& ctx, int64_t propertyID, std::string_view severity) const {
  return countIssues(*db, ctx, IssueColumn::Accessibility, propertyID, "", severity);
}

Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
Queries::ListScrapeResultsWithSecurityVerificationIssuesByProperty(
    const base::Context& ctx, const ListScrapeResultsWithSecurityVerificationIssuesParams& arg) const {
  auto args = issueArgs(arg.PropertyID, "", true, arg.Limit, arg.Offset);
  return scanSecurityVerificationIssueRows(
      db->QueryContext(ctx, issueListSQL(DB_SECURITY_LIST_COLUMNS, IssueColumn::Security, "", arg.Severity), args));
}

Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
Queries::ListScrapeResultsWithAccessibilityVerificationIssuesByProperty(
    const base::Context& ctx, const ListScrapeResultsWithAccessibilityVerificationIssuesParams& arg) const {
  auto args = issueArgs(arg.PropertyID, "", true, arg.Limit, arg.Offset);
  return scanSecurityVerificationIssueRows(db->QueryContext(
      ctx, issueListSQL(DB_SECURITY_LIST_COLUMNS, IssueColumn::Accessibility, "", arg.Severity), args));
}

Result<std::vector<ScrapeResultJSONLDRow>> Queries::ListScrapeResultJSONLDByProperty(const base::Context& ctx,
                                                                                     int64_t propertyID,
                                                                                     int64_t limit,
                                                                                     int64_t offset) const {
  if (limit <= 0) limit = 10000;
  return ReadAll<ScrapeResultJSONLDRow>(
      db->QueryContext(ctx,
                       "SELECT id, url, title, jsonld_json FROM scrape_results WHERE property_id = ?\n"
                       "ORDER BY updated_at DESC, rowid\nLIMIT ? OFFSET ?",
                       {propertyID, limit, offset}),
      [](Rows& r) -> Result<ScrapeResultJSONLDRow> {
        ScrapeResultJSONLDRow row;
        TRY(r.Scan(row.ID, row.URL, row.Title, row.JsonldJSON));
        return row;
      });
}

}  // namespace db
