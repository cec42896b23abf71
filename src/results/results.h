// Conversion between the page record (models::Result) and its stored row
// (db::UpsertScrapeResultParams on the way in, db::ScrapeResult on the way
// out), the page store with its busy retry, and the full-text query builder.
//
// Storing a crawled page:
//   auto params = results::ResultToUpsertParams(propertyID, page);
//   TRY(results::UpsertWithRetry(ctx, queries, params));
//   // params.ID is now the id the page is stored under
//
// Reading pages back:
//   auto pages = results::RowsToResultsWithMode(rows, mode, validator);
//
// JSON-LD findings are re-derived on read through a JSONLDValidator that the
// caller hands in (the structured-data checks supply it, in the property's
// validation mode). An empty validator re-derives nothing: the stored
// findings come back as they were stored.
//
// Everything but UpsertWithRetry never fails: stored JSON that does not
// decode reads as absent data. ResultToUpsertParams checks the page's JSON-LD
// for its findings summary (below); the rest is pure.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "db/queries.h"
#include "models/result.h"

namespace results {

// Validates a page's JSON-LD (one value or a list of blocks) in a validation
// mode ("google" or strict) and returns its findings as "jsonld" issues, in
// the validator's order, an empty severity already made "error".
using JSONLDValidator =
    std::function<std::vector<models::VerificationIssue>(const base::json::Value& jsonld, std::string_view mode)>;

// ---- the way in ----

// The row values of a page: the address normalised (kept as given when that
// gives ""), the id the name-based UUID of that address, empty texts and zero
// numbers as NULL, the lists and objects as compact JSON ("null" or "[]" when
// empty, as each column wants), the accessibility columns NULL unless the
// page was scanned, the WebMCP tools folded into custom_extractions under
// "__webmcp_tools". The record is not changed.
db::UpsertScrapeResultParams ResultToUpsertParams(int64_t propertyID, const models::Result& page);
// The same with `address` in place of the record's own address.
db::UpsertScrapeResultParams ResultToUpsertParams(int64_t propertyID, const models::Result& page,
                                                  std::string_view address);
// The same in two parts: every value but the four page texts (html,
// readable_html, content_html, text), which take the longest to work out
// and can be made ahead of the store, and then those texts, the bulk of the
// row, copied in only when the row is about to be written.
db::UpsertScrapeResultParams ResultToUpsertParamsWithoutTexts(int64_t propertyID, const models::Result& page,
                                                              std::string_view address);
void SetPageTexts(db::UpsertScrapeResultParams& params, const models::Result& page);

// Stores the page, retrying up to 20 times while the database is busy or
// locked (sleeping 10 ms, doubling, at most 2 s between tries); any other
// error, or a cancelled context, ends it at once. params.ID is set to the id
// the page is stored under: the id of an earlier row of the same property and
// address when there is one; else the given id; else, when that id already
// belongs to another property's page, PropertyPageID of the property and
// address.
base::Status UpsertWithRetry(const base::Context& ctx, const db::Queries& q, db::UpsertScrapeResultParams& params);

// Stores several pages in one write transaction, in order, retrying the
// whole batch on the schedule of UpsertWithRetry while the database is busy
// or locked. A page that fails otherwise gets its own error and the others
// are still stored. afterRows runs once inside the transaction after the
// batch's rows, with the indexes of the pages stored, in order (their link
// rows); it may use savepoints of its own. Returns one status per page; a
// batch that could not be written at all gives every page that error.
using AfterRows = std::function<void(std::span<const size_t> stored, db::Tx& tx)>;
std::vector<base::Status> UpsertBatchWithRetry(const base::Context& ctx, db::Pool& pool, const db::Queries& q,
                                               std::vector<db::UpsertScrapeResultParams>& params,
                                               const AfterRows& afterRows);

// The id of a page whose address-derived id another property already holds:
// a name-based UUID of the property id and the address.
std::string PropertyPageID(int64_t propertyID, std::string_view url);

// UpsertWithRetry with the pause between tries made by sleep, which returns
// false when the wait was cut short (the context is then done). For tests.
using RetrySleep = std::function<bool(std::chrono::milliseconds)>;
base::Status upsertWithRetry(const base::Context& ctx, const db::Queries& q, db::UpsertScrapeResultParams& params,
                             const RetrySleep& sleep);
std::vector<base::Status> upsertBatchWithRetry(const base::Context& ctx, db::Pool& pool, const db::Queries& q,
                                               std::vector<db::UpsertScrapeResultParams>& params,
                                               const AfterRows& afterRows, const RetrySleep& sleep);

// ---- the way out ----

// A long list is decoded on several threads at once: validate is then called
// from each of them.
std::vector<models::Result> RowsToResultsWithMode(const std::vector<db::ScrapeResult>& rows, std::string_view mode,
                                                  const JSONLDValidator& validate);
// The same, taking the rows' texts instead of copying them.
std::vector<models::Result> RowsToResultsWithMode(std::vector<db::ScrapeResult>&& rows, std::string_view mode,
                                                  const JSONLDValidator& validate);
// As above, with the six traffic figures (NULL as 0).
std::vector<models::Result> RowsWithAnalyticsToResultsWithMode(
    const std::vector<db::ListScrapeResultsWithAnalyticsByPropertyRow>& rows, std::string_view mode,
    const JSONLDValidator& validate);
// The same, taking the rows' texts instead of copying them.
std::vector<models::Result> RowsWithAnalyticsToResultsWithMode(
    std::vector<db::ListScrapeResultsWithAnalyticsByPropertyRow>&& rows, std::string_view mode,
    const JSONLDValidator& validate);

// One row of the above, its page texts (the address, title, description,
// the four page bodies and the content fields) taken from the row instead of
// copied; ReturnPageTexts hands them back to the row, which then holds them
// as before (a caller that encodes the record and keeps the row).
models::Result BorrowRowWithAnalytics(db::ListScrapeResultsWithAnalyticsByPropertyRow& row, std::string_view mode,
                                      const JSONLDValidator& validate);
void ReturnPageTexts(models::Result& r, db::ListScrapeResultsWithAnalyticsByPropertyRow& row);

models::Result rowToResult(std::string_view mode, const db::ScrapeResult& row, const JSONLDValidator& validate);
models::Result rowToResult(std::string_view mode, db::ScrapeResult&& row, const JSONLDValidator& validate);
void applyOptionalRowFields(models::Result& out, const db::ScrapeResult& row);

models::OpenGraph parseOpenGraph(const db::NullString& v);
models::TwitterGraph parseTwitterGraph(const db::NullString& v);
// Null for NULL, empty, "null" or text that does not decode.
base::json::Value parseJSONLD(const db::NullString& v);
std::optional<models::ExtractedEntities> parseExtractedEntities(const db::NullString& v);

// The stored SEO list (or, when it is empty, the legacy JSON-LD error list)
// with its JSON-LD findings refreshed.
std::vector<models::VerificationIssue> parseSEOErrorsFromRow(std::string_view mode, const db::ScrapeResult& row,
                                                             const JSONLDValidator& validate);
// Keeps the non-"jsonld" issues and the "jsonld" ones the validator never
// makes (field "parse", severity "info"), then appends the validator's
// findings for jsonld (when it is not null). With no validator the issues
// come back unchanged.
std::vector<models::VerificationIssue> refreshJSONLDIssues(const base::json::Value& jsonld,
                                                           const std::vector<models::VerificationIssue>& issues,
                                                           std::string_view mode, const JSONLDValidator& validate);
// Entries {"type","field","message"} as "jsonld" errors "field: message".
std::vector<models::VerificationIssue> parseLegacySchemaErrors(std::string_view text);

// ---- the findings summary ----
//
// What the views over a whole property (URL templates, figures per
// template, indexation coverage, structured-data coverage) read of a page's
// findings, worked out as the page is stored and kept beside it, so that a
// view of every page neither decodes each page's lists nor checks its JSON-LD
// again on every call. The JSON-LD part holds only while the validation
// stamp it was made under (schema::ValidationBasis) is the current one; a
// page stored without a summary (an older file), or under another stamp, is
// read the long way, with the same answer.
struct FindingsSummary {
  std::string Stamp;               // the checks' stamp; empty when there was no JSON-LD to check
  int64_t SEOIssues = 0;           // entries of the stored SEO list
  int64_t SecurityIssues = 0;      // entries of the stored security list
  int64_t StoredJSONLDIssues = 0;  // SEO entries of category "jsonld" that are not "info"
  int64_t KeptSEOIssues = 0;       // SEO entries a refresh of the JSON-LD findings keeps
  bool HasJSONLD = false;          // the stored JSON-LD is not null (and so was checked)
  std::vector<std::string> Types;  // schema::ExtractSchemaTypes of the stored JSON-LD
  int64_t StrictFindings = 0, StrictErrors = 0;  // the checks' findings, and those that are errors
  int64_t GoogleFindings = 0, GoogleErrors = 0;  // the same in the "google" mode
  // What ranks a page by the weight of its findings and picks it for a
  // findings filter, without decoding its lists. A summary written before
  // these were kept has none: those readers then read the page the long way.
  struct SeverityCounts {
    int64_t Entries = 0, Errors = 0, Warnings = 0, Infos = 0;  // entries, and those of each exact severity word
  };
  struct ListFigures {
    SeverityCounts KeptSEO;   // the SEO entries (as read back) a refresh of the JSON-LD findings keeps
    SeverityCounts Security;  // the security list as read back (a list that does not decode is none)
    int64_t RedirectCount = 0, ResponseTimeMs = 0;  // NULL as 0
    // The distinct (category, severity) pairs of the stored SEO list, first
    // seen first, as SQLite's JSON functions read them: a value that is
    // missing reads as "", which no filter asks for. Unset when the stored
    // text is not one this reading is sure to agree on with SQLite (not
    // written exactly as the JSON writer writes it, a repeated key, a value
    // that is no string or holds an escape): such a page is checked in SQL.
    std::optional<std::vector<std::pair<std::string, std::string>>> SEOPairs;
  };
  std::optional<ListFigures> Lists;
  int64_t Findings(std::string_view mode) const;
  int64_t Errors(std::string_view mode) const;
};

// The summary of a page's stored values, checking its JSON-LD in both modes
// against the current validation basis; the text kept in findings_summary.
FindingsSummary SummarizeFindings(const db::UpsertScrapeResultParams& stored);
std::string EncodeFindingsSummary(const FindingsSummary& s);
// The stamp kept summaries are held against: the current validation
// basis's, taken when a summary with JSON-LD first asks, so that reading a
// property without JSON-LD loads no vocabulary.
class CurrentStamp {
 public:
  const std::string& get();

 private:
  std::optional<std::string> stamp_;
};
// The parts of a kept summary a reader takes apart beyond its first line.
// A part left out is still checked as it is when taken (the same texts read,
// and the same fail to, whichever parts are asked for), but not kept:
// Lists stays unset, Types empty.
struct FindingsSummaryParts {
  bool lists = true;  // the list figures and SEO pairs
  bool pairs = true;  // with the lists, the SEO pairs' values (else the list of pairs stays empty)
  bool types = true;  // the schema types
  bool stamp = true;  // the stamp the JSON-LD part was made under
};
// The kept summary when it is there, decodes, and its JSON-LD part (if any)
// was made under the current stamp; nullopt means "read the page the long
// way".
std::optional<FindingsSummary> ReadFindingsSummary(const db::NullString& column, CurrentStamp& stamp,
                                                   FindingsSummaryParts parts = {});
// The same of a summary text (a column that is not NULL), read in place.
std::optional<FindingsSummary> ReadFindingsSummary(std::string_view text, CurrentStamp& stamp,
                                                   FindingsSummaryParts parts = {});
// The same of a summary text (a column that is not NULL), keeping only the
// counts and list figures: what a view that weighs only the counts reads of
// every page.
std::optional<FindingsSummary> ReadFindingsSummaryCounts(std::string_view text, CurrentStamp& stamp);

// Whether the text is a summary of the version that keeps the list figures
// (without reading it further).
bool KeepsListFigures(const db::NullString& column);

// Whether any of the SEO pairs a kept summary holds passes match, read
// straight from the text without taking the rest apart; nullopt when the
// text holds no pairs (none kept, an older version, not a summary). The
// pairs describe the stored list alone, so a summary whose JSON-LD part was
// made under another stamp still answers.
using IssuePairMatch = std::function<bool(std::string_view category, std::string_view severity)>;
std::optional<bool> AnyKeptSEOPair(const db::NullString& column, const IssuePairMatch& match);
// The same of a summary text (a column that is not NULL).
std::optional<bool> AnyKeptSEOPair(std::string_view text, const IssuePairMatch& match);

// ---- full-text search ----

// Each white-space separated word as an FTS5 phrase ("word", inner quotes
// doubled), joined by blanks; blank text gives "".
std::string PrepareFTSQuery(std::string_view text);

}  // namespace results
