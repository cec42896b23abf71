// The JSON-LD examples that schema.org publishes: every one that uses only
// current vocabulary (no pending, retired or superseded term, nothing from
// another vocabulary) must validate strictly without a finding that calls a
// type or a property unknown.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/strings.h"
#include "helpers.h"
#include "schema/validator.h"

namespace {

using base::json::Value;

struct Example {
  std::string id;  // "#eg-0001"
  std::string json;
};

std::vector<Example> ReadExamples() {
  std::string text = testutil::ReadFile(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/examples-a.txt");
  std::vector<Example> out;
  std::string id, section, json;
  auto flush = [&] {
    if (!json.empty()) out.push_back({id, json});
    json.clear();
  };
  for (const auto& line : base::Split(text, "\n")) {
    if (base::HasPrefix(line, "TYPES:")) {
      flush();
      auto fields = base::Fields(line);
      id = fields.size() > 1 ? std::string(fields[1]) : "";
      section = "TYPES";
      continue;
    }
    bool header = false;
    for (const char* h : {"PRE-MARKUP:", "MICRODATA:", "RDFA:", "JSON:"})
      if (base::TrimSpace(line) == h) {
        section = h;
        header = true;
      }
    if (!header && section == "JSON:") json += line + "\n";
  }
  flush();
  // The JSON section usually holds script elements; take their contents.
  std::vector<Example> blocks;
  for (auto& ex : out) {
    size_t pos = 0;
    bool any = false;
    while ((pos = ex.json.find("<script", pos)) != std::string::npos) {
      size_t open = ex.json.find('>', pos), close = ex.json.find("</script>", pos);
      if (open == std::string::npos || close == std::string::npos) break;
      blocks.push_back({ex.id, ex.json.substr(open + 1, close - open - 1)});
      pos = close + 9;
      any = true;
    }
    if (!any && !base::TrimSpace(ex.json).empty()) blocks.push_back(ex);
  }
  return blocks;
}

// The terms of the vocabulary that are current: neither pending, retired nor
// superseded.
std::set<std::string> CurrentTerms() {
  auto doc = base::json::Parse(testutil::ReadFile(schematest::RealVocabularyPath()));
  std::set<std::string> out;
  for (const auto& node : doc->find("@graph")->array()) {
    const Value* id = node.find("@id");
    if (!id || !id->isString()) continue;
    const Value* part = node.find("schema:isPartOf");
    std::string layer = part ? base::json::Write(*part) : "";
    if (base::Contains(layer, "pending") || base::Contains(layer, "attic") || node.find("schema:supersededBy"))
      continue;
    out.insert(schema::NormalizeSchemaType(id->asString()));
  }
  return out;
}

// Every type name and member name used, or the first one that is not current.
std::optional<std::string> NonCurrentTerm(const Value& v, const std::set<std::string>& current) {
  if (v.isArray()) {
    for (const auto& e : v.array())
      if (auto t = NonCurrentTerm(e, current)) return t;
  } else if (v.isObject()) {
    for (const auto& [k, m] : v.object()) {
      if (k == "@type") {
        std::vector<Value> names = m.isArray() ? m.array() : std::vector<Value>{m};
        for (const auto& n : names)
          if (n.isString() && !current.count(schema::NormalizeSchemaType(n.asString()))) return n.asString();
        continue;
      }
      if (k == "@context") continue;
      if (!base::HasPrefix(k, "@") && !current.count(k)) return k;
      if (auto t = NonCurrentTerm(m, current)) return t;
    }
  }
  return std::nullopt;
}

TEST(PublishedExamples, CurrentVocabularyIsAllRecognised) {
  auto& reg = schematest::RealRegistry();
  auto current = CurrentTerms();
  auto examples = ReadExamples();
  ASSERT_GT(examples.size(), 80u);
  int checked = 0;
  std::vector<std::string> failures;
  for (const auto& ex : examples) {
    auto value = base::json::Parse(ex.json);
    if (!value) continue;  // a few published examples are not well-formed JSON
    if (NonCurrentTerm(*value, current)) continue;
    ++checked;
    for (const auto& f : schema::ValidateWith(reg, *value, {"strict"}))
      if (base::Contains(f.Message, "not recognized") || base::Contains(f.Message, "is not recognised"))
        failures.push_back(ex.id + ": " + f.Message);
  }
  EXPECT_GT(checked, 50);
  std::string report;
  for (const auto& f : failures) report += "  " + f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " findings:\n" << report;
}

}  // namespace
