// Reading a page's structured data for reports: the schema types its JSON-LD
// declares, the Google rich results and search features they point to, and
// the structured-data coverage report of a property built from its pages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "schema/validator.h"

namespace schema {

// The distinct type names the JSON-LD declares, trimmed, in first-seen order.
// Walks lists, JSON held in texts, an object's "@type", its "@graph" and its
// members that are typed objects (not objects inside lists of members).
std::vector<std::string> ExtractSchemaTypes(const base::json::Value& value);

// The hint texts one type name points to (zero, one or two).
std::vector<std::string> richHintsForType(std::string_view type);
// The distinct hints of a list of types, in first-seen order.
std::vector<std::string> RichResultHints(const std::vector<std::string>& types);

// Validation for reports: null gives no findings (and loads nothing).
std::vector<SchemaError> ValidateJSONLDErrors(const base::json::Value& value, std::string_view mode = "");

struct SchemaCoverageRow {
  std::string SchemaType;
  int64_t PageCount = 0;
  int64_t ErrorCount = 0;
  std::vector<std::string> RichResults;
  std::string SampleURL;
};
JSON_RECORD(SchemaCoverageRow, JSON_FIELD(SchemaCoverageRow, SchemaType, "schema_type"),
            JSON_FIELD(SchemaCoverageRow, PageCount, "page_count"),
            JSON_FIELD(SchemaCoverageRow, ErrorCount, "error_count"),
            JSON_FIELD(SchemaCoverageRow, RichResults, "rich_results", base::json::OmitEmpty),
            JSON_FIELD(SchemaCoverageRow, SampleURL, "sample_url", base::json::OmitEmpty))

struct SchemaPageRow {
  std::string URL;
  std::string Title;
  std::string ResultID;
  std::vector<std::string> Types;
  std::vector<SchemaError> Errors;
  std::vector<std::string> RichResults;
  bool HasJSONLD = false;
};
JSON_RECORD(SchemaPageRow, JSON_FIELD(SchemaPageRow, URL, "url"), JSON_FIELD(SchemaPageRow, Title, "title"),
            JSON_FIELD(SchemaPageRow, ResultID, "result_id"), JSON_FIELD(SchemaPageRow, Types, "types"),
            JSON_FIELD(SchemaPageRow, Errors, "errors", base::json::OmitEmpty),
            JSON_FIELD(SchemaPageRow, RichResults, "rich_results", base::json::OmitEmpty),
            JSON_FIELD(SchemaPageRow, HasJSONLD, "has_jsonld"))

struct SchemaCoverageReport {
  int64_t TotalWithJSONLD = 0;
  int64_t TotalPages = 0;
  std::vector<SchemaCoverageRow> Rows;
  std::vector<SchemaPageRow> Pages;
};
JSON_RECORD(SchemaCoverageReport, JSON_FIELD(SchemaCoverageReport, TotalWithJSONLD, "total_with_jsonld"),
            JSON_FIELD(SchemaCoverageReport, TotalPages, "total_pages"),
            JSON_FIELD(SchemaCoverageReport, Rows, "rows"),
            JSON_FIELD(SchemaCoverageReport, Pages, "pages", base::json::OmitEmpty))

// One stored page as the coverage report reads it.
struct CoveragePage {
  std::string ID;
  std::string URL;
  std::optional<std::string> Title;   // NULL reads as empty
  std::optional<std::string> JSONLD;  // the stored JSON-LD text, NULL when absent
  // What the checks of the report's mode made of that JSON-LD, kept when the
  // page was stored (under the current validation stamp): with it the page's
  // JSON-LD is checked again only when its page row is kept.
  struct Checked {
    std::vector<std::string> Types;  // ExtractSchemaTypes of it
    int64_t Findings = 0;
    int64_t Errors = 0;  // the findings that are errors
  };
  std::optional<Checked> Summary;
};

// How many pages a report reads at a time, most recently updated first (it
// reads every stored page).
inline constexpr int64_t kCoverageMaxPages = 10000;

// The coverage report of the given pages (in the order read), validating in
// the given mode and keeping at most pageLimit page rows (100 when <= 0).
// validate defaults to ValidateJSONLDErrors.
// A page read with its summary may come without its JSON-LD text: jsonldOf
// gives it, asked only for the pages whose rows are kept.
using ValidateFunc = std::function<std::vector<SchemaError>(const base::json::Value&, std::string_view mode)>;
using StoredJSONLDFunc = std::function<std::optional<std::string>(const CoveragePage&)>;
SchemaCoverageReport BuildSchemaCoverage(const std::vector<CoveragePage>& pages, std::string_view mode,
                                         int32_t pageLimit, const ValidateFunc& validate = {},
                                         const StoredJSONLDFunc& jsonldOf = {});

}  // namespace schema
