/*
 * Turns the JSON-LD of stored pages into a coverage report: how many pages carry a schema type,
 * how many of those have errors, and which pages have the most. A recursive walk gathers type
 * names, and a fixed table of needles maps them to hint texts. The report builder takes counts
 * from a page's summary when it has one, and otherwise parses and validates the page's JSON-LD on
 * the spot. It then ranks the pages and builds full rows for the kept ones, so summarised pages
 * are validated only after ranking.
 */
#include "schema/coverage.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "base/strings.h"
#include "schema/checks.h"

namespace schema {

using base::json::Value;

namespace {

// JSON stored inside texts is read too; the nesting bound keeps a chain of
// texts holding texts from running the stack down.
constexpr int kMaxTextNesting = 64;

// Names are reported raw, with repeats and blanks; ExtractSchemaTypes cleans them. nesting grows
// by one for a list entry, a parsed text, "@graph" or a typed member alike.
template <class Fn>
void walkTypes(const Value& v, Fn&& report, int nesting) {
  if (nesting > base::json::kMaxDepth) return;
  if (v.isArray()) {
    for (const auto& e : v.array()) walkTypes(e, report, nesting + 1);
  } else if (v.isString()) {
    // nesting counts lists and objects as well, so a text more than 64 steps down is skipped even
    // when it is the first text on its path.
    if (nesting > kMaxTextNesting) return;
    if (auto parsed = base::json::Parse(v.asString())) walkTypes(*parsed, report, nesting + 1);
  } else if (v.isObject()) {
    if (const Value* t = v.find("@type")) {
      if (t->isString()) {
        report(t->asString());
      } else if (t->isArray()) {
        for (const auto& e : t->array())
          if (e.isString()) report(e.asString());
      }
    }
    if (const Value* g = v.find("@graph")) walkTypes(*g, report, nesting + 1);
    forEachMember(v, [&](const std::string&, const Value& m) {
      // A member without its own "@type" ends the walk there: {"a": {"b": {"@type": "X"}}} reports
      // nothing.
      if (m.isObject() && m.find("@type")) walkTypes(m, report, nesting + 1);
    });
  }
}

// Unused slots are empty views, which the readers must skip: an empty needle is contained in every
// name.
struct HintRow {
  std::array<std::string_view, 3> needles;
  std::array<std::string_view, 2> hints;
};

// Row order matters, since the first row with a hit wins: "ProductReview" gets the product hints
// and not the review one. Needles match anywhere in the lower-cased name, so "BookStore" hits
// "store".
constexpr std::array<HintRow, 12> kHintRows = {{
    {{"faq"}, {"FAQPage markup (FAQ rich results mostly retired)"}},
    {{"product"}, {"Product rich result", "Merchant listings"}},
    {{"article", "newsarticle", "blogposting"}, {"Article rich result"}},
    {{"recipe"}, {"Recipe rich result"}},
    {{"event"}, {"Event rich result"}},
    {{"localbusiness", "restaurant", "store"}, {"Local business rich result"}},
    {{"organization"}, {"Organization knowledge panel (indirect)"}},
    {{"breadcrumb"}, {"Breadcrumb rich result"}},
    {{"review", "aggregaterating"}, {"Review snippet stars"}},
    {{"howto"}, {"HowTo markup (How-to rich results retired)"}},
    {{"videoobject"}, {"Video rich result"}},
    {{"jobposting"}, {"Job posting rich result"}},
}};

// A finding without a severity counts as an error.
bool isErrorFinding(const SchemaError& e) { return e.Severity.empty() || e.Severity == "error"; }

}  // namespace

std::vector<std::string> ExtractSchemaTypes(const Value& value) {
  std::vector<std::string> out;
  if (value.isNull()) return out;
  walkTypes(
      value,
      [&](const std::string& raw) {
        std::string name(base::TrimSpace(raw));
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
      },
      0);
  return out;
}

std::vector<std::string> richHintsForType(std::string_view type) {
  std::string lower = base::ToLower(type);
  for (const auto& row : kHintRows) {
    bool hit = false;
    for (auto n : row.needles) hit = hit || (!n.empty() && base::Contains(lower, n));
    if (!hit) continue;
    std::vector<std::string> out;
    for (auto h : row.hints)
      if (!h.empty()) out.emplace_back(h);
    return out;
  }
  return {};
}

std::vector<std::string> RichResultHints(const std::vector<std::string>& types) {
  std::vector<std::string> out;
  for (const auto& t : types)
    for (auto& h : richHintsForType(t))
      if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(std::move(h));
  return out;
}

std::vector<SchemaError> ValidateJSONLDErrors(const Value& value, std::string_view mode) {
  if (value.isNull()) return {};
  return Validate(value, ValidateOptions{std::string(mode)});
}

SchemaCoverageReport BuildSchemaCoverage(const std::vector<CoveragePage>& pages, std::string_view mode,
                                         int32_t pageLimit, const ValidateFunc& validate,
                                         const StoredJSONLDFunc& jsonldOf) {
  // errors counts pages with at least one error, not the errors themselves. The set leaves the
  // hints distinct and sorted.
  struct TypeAgg {
    int64_t count = 0;
    int64_t errors = 0;
    std::string sampleURL;
    std::set<std::string> rich;
  };
  SchemaCoverageReport report;
  std::map<std::string, TypeAgg> aggs;
  // Every page with types is ranked, but only the kept ones become rows: a
  // ranked page holds its counts, and the types and findings read here when
  // it has no summary to hold them.
  struct Ranked {
    size_t errorCount;
    size_t findingCount;
    const CoveragePage* page;
    std::vector<std::string> types;     // empty when the page's summary holds them
    std::vector<SchemaError> findings;  // of a page checked here
  };
  std::vector<Ranked> rows;
  auto check = [&](const Value& value) { return validate ? validate(value, mode) : ValidateJSONLDErrors(value, mode); };
  // A blank or unreadable text gives a null value, which yields no types. fetched is declared
  // outside the if because text may point at it until the parse is done.
  auto parsed = [&](const CoveragePage& page) {
    std::optional<std::string> fetched;
    const std::optional<std::string>* text = &page.JSONLD;
    if (!page.JSONLD && page.Summary && jsonldOf) text = &(fetched = jsonldOf(page));
    Value value;
    if (*text && !base::TrimSpace(**text).empty())
      if (auto v = base::json::Parse(**text)) value = std::move(*v);
    return value;
  };
  auto typesOf = [](const Ranked& r) -> const std::vector<std::string>& {
    return r.page->Summary ? r.page->Summary->Types : r.types;
  };
  // The hints of a list of types, worked out once per distinct list.
  std::map<std::vector<std::string>, std::vector<std::string>> hintsByTypes;

  for (const auto& page : pages) {
    Ranked r{0, 0, &page, {}, {}};
    if (page.Summary) {
      // A page without types is left out of the rows and of TotalWithJSONLD, though TotalPages
      // still counts it.
      if (page.Summary->Types.empty()) continue;
      r.errorCount = static_cast<size_t>(page.Summary->Errors);
      r.findingCount = static_cast<size_t>(page.Summary->Findings);
    } else {
      Value value = parsed(page);
      r.types = ExtractSchemaTypes(value);
      if (r.types.empty()) continue;
      r.findings = check(value);
      r.errorCount = static_cast<size_t>(std::count_if(r.findings.begin(), r.findings.end(), isErrorFinding));
      r.findingCount = r.findings.size();
    }
    ++report.TotalWithJSONLD;
    // This may refer into r itself, so r can be moved into rows only after the loop below has read
    // the types.
    const std::vector<std::string>& types = typesOf(r);
    auto hints = hintsByTypes.find(types);
    if (hints == hintsByTypes.end()) hints = hintsByTypes.emplace(types, RichResultHints(types)).first;
    for (const auto& t : types) {
      TypeAgg& a = aggs[t];
      ++a.count;
      if (a.sampleURL.empty()) a.sampleURL = page.URL;
      if (r.errorCount > 0) ++a.errors;
      // The hints belong to the page's whole list: on a page with Product and Recipe, the Recipe
      // type also collects the two product hints.
      a.rich.insert(hints->second.begin(), hints->second.end());
    }
    rows.push_back(std::move(r));
  }

  for (auto& [type, a] : aggs)
    report.Rows.push_back(SchemaCoverageRow{type, a.count, a.errors,
                                            std::vector<std::string>(a.rich.begin(), a.rich.end()), a.sampleURL});
  std::stable_sort(report.Rows.begin(), report.Rows.end(), [](const auto& a, const auto& b) {
    if (a.PageCount != b.PageCount) return a.PageCount > b.PageCount;
    return a.SchemaType < b.SchemaType;
  });

  // Most errors first, then most findings, then by address; equal ones in
  // the order read. Only the kept pages are put in order.
  std::vector<size_t> ranking(rows.size());
  for (size_t i = 0; i < ranking.size(); ++i) ranking[i] = i;
  auto before = [&](size_t a, size_t b) {
    const Ranked &x = rows[a], &y = rows[b];
    if (x.errorCount != y.errorCount) return x.errorCount > y.errorCount;
    if (x.findingCount != y.findingCount) return x.findingCount > y.findingCount;
    if (const int c = x.page->URL.compare(y.page->URL); c != 0) return c < 0;
    // partial_sort is not stable, so the index decides between equal pages and keeps the order
    // read.
    return a < b;
  };
  // With 7 ranked pages, a pageLimit of 20 keeps 7; with 300, a pageLimit of 0 keeps 100.
  const size_t limit = std::min(pageLimit > 0 ? static_cast<size_t>(pageLimit) : size_t(100), rows.size());
  std::partial_sort(ranking.begin(), ranking.begin() + static_cast<std::ptrdiff_t>(limit), ranking.end(), before);
  for (size_t i = 0; i < limit; ++i) {
    Ranked& r = rows[ranking[i]];
    const CoveragePage& page = *r.page;
    std::vector<std::string> types = typesOf(r);
    // Worked out before the row is built, because building it moves types away.
    std::vector<std::string> hints = RichResultHints(types);
    SchemaPageRow row{page.URL, page.Title.value_or(""), page.ID, std::move(types), std::move(r.findings),
                      std::move(hints), true};
    // The ranking used the summary's counts, and r.findings is empty for such a page, so its
    // findings are produced here.
    if (page.Summary) row.Errors = check(parsed(page));
    report.Pages.push_back(std::move(row));
  }
  report.TotalPages = static_cast<int64_t>(pages.size());
  return report;
}

}  // namespace schema
