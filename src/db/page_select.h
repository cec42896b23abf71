// Internal to the page queries: the select lists that the hand-written page
// lists share, and their row readers. Every list leaves html, readable_html
// and text out (selected as typed NULLs), so a page of results stays small.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/queries.h"

// The list columns (27), each prefixed with p ("sr." or "").
#define DB_LIST_COLUMNS(p)                                                                                     \
  p "id, " p "property_id, " p "url, " p "title, " p "description, "                                          \
  "CAST(NULL AS TEXT) AS html, CAST(NULL AS TEXT) AS readable_html, CAST(NULL AS TEXT) AS text, " p           \
  "open_graph_json, " p "twitter_graph_json, " p "jsonld_json, " p "jsonld_schema_errors, " p "status_code, " p \
  "redirect_count, " p "response_time_ms, " p "redirect_chain, " p "seo_verification_errors, " p "h1_count, " p \
  "canonical_url, " p "word_count, " p "x_robots_tag, " p "security_headers, " p                              \
  "security_verification_errors, " p "security_grade, " p "extracted_entities, " p "content_hash, " p "updated_at"

// The SEO issue-list columns (24), on the alias sr.
#define DB_SEO_LIST_HEAD                                                                                    \
  "sr.id, sr.property_id, sr.url, sr.title, sr.description, "                                              \
  "CAST(NULL AS TEXT) AS html, CAST(NULL AS TEXT) AS readable_html, CAST(NULL AS TEXT) AS text, "           \
  "sr.open_graph_json, sr.twitter_graph_json, sr.jsonld_json, sr.jsonld_schema_errors, sr.status_code, "    \
  "sr.redirect_count, sr.response_time_ms, sr.seo_verification_errors, sr.h1_count, sr.canonical_url, "     \
  "sr.security_headers, sr.security_verification_errors, sr.security_grade, sr.extracted_entities, "        \
  "sr.content_hash, "
#define DB_SEO_LIST_COLUMNS DB_SEO_LIST_HEAD "sr.updated_at"
// The security and accessibility list columns (27): the stored accessibility
// result is never read.
#define DB_SECURITY_LIST_COLUMNS \
  DB_SEO_LIST_HEAD "CAST(NULL AS TEXT) AS accessibility_result, sr.accessibility_verification_errors, "     \
                   "sr.custom_extractions, sr.updated_at"

namespace db {

// Reads a row of DB_LIST_COLUMNS; the columns it lacks stay absent.
base::Result<ScrapeResult> readListRow(Rows& r);
// Every row of DB_LIST_COLUMNS, and every row of DB_SECURITY_LIST_COLUMNS.
base::Result<std::vector<ScrapeResult>> scanScrapeResultRows(base::Result<Rows> rows);
// The rows of these row ids, in the ids' order, read a few hundred ids a
// statement: selectIn is the statement up to its "rowid IN (", selecting the
// row id after the columns read reads, at rowIDColumn. A page removed since
// its row id was read is left out, as a later read would leave it.
template <class Row, class Read>
base::Result<std::vector<Row>> readRowsByRowIDs(DBTX& d, const base::Context& ctx, std::string_view selectIn,
                                                int rowIDColumn, const std::vector<int64_t>& rowIDs, Read read) {
  constexpr size_t kBatch = 500;  // bound parameters a statement
  std::unordered_map<int64_t, size_t> slotOf;
  for (size_t k = 0; k < rowIDs.size(); ++k) slotOf.emplace(rowIDs[k], k);
  std::vector<std::optional<Row>> slots(rowIDs.size());
  for (size_t from = 0; from < rowIDs.size(); from += kBatch) {
    std::string sql(selectIn);
    std::vector<Arg> args;
    for (size_t k = from; k < std::min(rowIDs.size(), from + kBatch); ++k) {
      sql += k == from ? "?" : ", ?";
      args.emplace_back(rowIDs[k]);
    }
    sql += ')';
    auto rows = TRY(d.QueryContext(ctx, sql, args));
    while (TRY(rows.Next())) {
      Row r = TRY(read(rows));
      if (auto it = slotOf.find(rows.Int64(rowIDColumn)); it != slotOf.end()) slots[it->second] = std::move(r);
    }
  }
  std::vector<Row> out;
  out.reserve(rowIDs.size());
  for (auto& r : slots)
    if (r) out.push_back(std::move(*r));
  return out;
}

// The DB_LIST_COLUMNS rows of these row ids, in the ids' order; an id with no
// row is left out.
base::Result<std::vector<ScrapeResult>> readListRowsByRowIDs(DBTX& d, const base::Context& ctx,
                                                             const std::vector<int64_t>& rowIDs);
base::Result<std::vector<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow>>
scanSecurityVerificationIssueRows(base::Result<Rows> rows);
// Reads a row of DB_SEO_LIST_COLUMNS or DB_SECURITY_LIST_COLUMNS.
base::Result<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow> readSEOListRow(Rows& r);
base::Result<ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow> readSecurityListRow(Rows& r);
// The non-empty texts of a one-column query.
base::Result<std::vector<std::string>> readDistinctTexts(DBTX& d, const base::Context& ctx, std::string_view sql,
                                                         Args args);
// The single count of a COUNT(*) query.
base::Result<int64_t> readCount(DBTX& d, const base::Context& ctx, std::string_view sql, Args args);

}  // namespace db

// The issue-filter condition on one of the three issue-list columns (for
// tests and the issue views; see the Queries issue filters).
namespace db {
std::string jsonIssuesWhere(std::string_view column, std::string_view category, std::string_view severity);
}
