// Custom extractors: named values a property's owner wants read from every
// crawled page, by CSS selector, regular expression (RE2) or XPath.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "html/dom.h"

namespace scraper {

// One custom extractor as the crawl options carry it (copied from the
// property's extractor rules).
struct ExtractorConfig {
  std::string Name;      // key of the extracted value; trimmed before use
  std::string Type;      // "css", "regex" or "xpath" (compared lower-cased, not trimmed)
  std::string Selector;  // selector, pattern or expression; trimmed before use
  bool operator==(const ExtractorConfig&) const = default;
};
JSON_RECORD(ExtractorConfig, JSON_FIELD(ExtractorConfig, Name, "Name"), JSON_FIELD(ExtractorConfig, Type, "Type"),
            JSON_FIELD(ExtractorConfig, Selector, "Selector"))

// Runs the extractors in order over the parsed document (css) and the raw
// HTML (regex, xpath). Each non-empty, trimmed value is stored under the
// trimmed name; a later extractor with the same name replaces an earlier
// value. Selectors, patterns and expressions that do not compile yield no
// value. nullopt when there are no extractors or nothing was stored.
std::optional<std::map<std::string, std::string>> runCustomExtractors(const html::Document& doc,
                                                                      std::string_view rawHTML,
                                                                      const std::vector<ExtractorConfig>& extractors);

}  // namespace scraper
