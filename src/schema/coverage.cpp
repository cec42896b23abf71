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

template <class Fn>
void walkTypes(const Value& v, Fn&& report, int nesting) {
  if (nesting > base::json::kMaxDepth) return;
  if (v.isArray()) {
    for (const auto& e : v.array()) walkTypes(e, report, nesting + 1);
  } else if (v.isString()) {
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
      if (m.isObject() && m.find("@type")) walkTypes(m, report, nesting + 1);
    });
  }
}

struct HintRow {
  std::array<std::string_view, 3> needles;
  std::array<std::string_view, 2> hints;
};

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
  struct TypeAgg {
    int64_t count = 0;
    int64_t errors = 0;
    std::string sampleURL;
    std::set<std::string> rich;
  };
  SchemaCoverageReport report;
  std::map<std::string, TypeAgg> aggs;
  struct Ranked {
    SchemaPageRow row;
    size_t errorCount;
    size_t findingCount;
    const CoveragePage* page;  // checked again when its row is kept without findings
  };
  std::vector<Ranked> rows;
  auto check = [&](const Value& value) { return validate ? validate(value, mode) : ValidateJSONLDErrors(value, mode); };
  auto parsed = [&](const CoveragePage& page) {
    std::optional<std::string> fetched;
    const std::optional<std::string>* text = &page.JSONLD;
    if (!page.JSONLD && page.Summary && jsonldOf) text = &(fetched = jsonldOf(page));
    Value value;
    if (*text && !base::TrimSpace(**text).empty())
      if (auto v = base::json::Parse(**text)) value = std::move(*v);
    return value;
  };

  for (const auto& page : pages) {
    std::vector<std::string> types;
    std::vector<SchemaError> findings;
    size_t errorCount = 0, findingCount = 0;
    if (page.Summary) {
      types = page.Summary->Types;
      errorCount = static_cast<size_t>(page.Summary->Errors);
      findingCount = static_cast<size_t>(page.Summary->Findings);
      if (types.empty()) continue;
    } else {
      Value value = parsed(page);
      types = ExtractSchemaTypes(value);
      if (types.empty()) continue;
      findings = check(value);
      errorCount = static_cast<size_t>(std::count_if(findings.begin(), findings.end(), isErrorFinding));
      findingCount = findings.size();
    }
    ++report.TotalWithJSONLD;
    std::vector<std::string> hints = RichResultHints(types);
    for (const auto& t : types) {
      TypeAgg& a = aggs[t];
      ++a.count;
      if (a.sampleURL.empty()) a.sampleURL = page.URL;
      if (errorCount > 0) ++a.errors;
      a.rich.insert(hints.begin(), hints.end());
    }
    rows.push_back(Ranked{SchemaPageRow{page.URL, page.Title.value_or(""), page.ID, std::move(types),
                                        std::move(findings), std::move(hints), true},
                          errorCount, findingCount, page.Summary ? &page : nullptr});
  }

  for (auto& [type, a] : aggs)
    report.Rows.push_back(SchemaCoverageRow{type, a.count, a.errors,
                                            std::vector<std::string>(a.rich.begin(), a.rich.end()), a.sampleURL});
  std::stable_sort(report.Rows.begin(), report.Rows.end(), [](const auto& a, const auto& b) {
    if (a.PageCount != b.PageCount) return a.PageCount > b.PageCount;
    return a.SchemaType < b.SchemaType;
  });

  std::stable_sort(rows.begin(), rows.end(), [](const Ranked& a, const Ranked& b) {
    if (a.errorCount != b.errorCount) return a.errorCount > b.errorCount;
    if (a.findingCount != b.findingCount) return a.findingCount > b.findingCount;
    return a.row.URL < b.row.URL;
  });
  size_t limit = pageLimit > 0 ? static_cast<size_t>(pageLimit) : 100;
  if (rows.size() > limit) rows.resize(limit);
  for (auto& r : rows) {
    if (r.page) r.row.Errors = check(parsed(*r.page));
    report.Pages.push_back(std::move(r.row));
  }
  report.TotalPages = static_cast<int64_t>(pages.size());
  return report;
}

}  // namespace schema
