/*
 * Runs the configured extractors over one page and gathers a trimmed text value per name. The type
 * picks a helper: CSS selectors search the parsed document, regex and XPath take the raw HTML. An
 * extractor that is invalid or finds nothing is skipped without stopping the others.
 */
#include "scraper/extractor.h"

#include <re2/re2.h>

#include "base/strings.h"
#include "html/selector.h"
#include "html/xpath.h"

namespace scraper {
namespace {

std::optional<std::string> cssValue(const html::Document& doc, std::string_view selector) {
  auto sel = html::Selector::Compile(selector);
  if (!sel) return std::nullopt;
  const html::Node* n = sel->First(doc.root());
  if (!n) return std::nullopt;
  return std::string(base::TrimSpace(html::Text(n)));
}

std::optional<std::string> regexValue(std::string_view rawHTML, std::string_view pattern) {
  RE2::Options opts;
  // A pattern that does not compile yields no value instead of a log line.
  opts.set_log_errors(false);
  RE2 re(pattern, opts);
  if (!re.ok()) return std::nullopt;
  // Group 0 is the whole match; with capture groups the first group is wanted.
  int groups = re.NumberOfCapturingGroups();
  // One slot more than the groups, for the whole match: id=(\d+) on "id=42" fills m[0] with
  // "id=42" and m[1] with "42", and "42" is returned.
  std::vector<re2::StringPiece> m(groups + 1);
  if (!re.Match(rawHTML, 0, rawHTML.size(), RE2::UNANCHORED, m.data(), static_cast<int>(m.size())))
    return std::nullopt;
  re2::StringPiece v = groups > 0 ? m[1] : m[0];
  return std::string(base::TrimSpace(std::string_view(v.data(), v.size())));
}

std::optional<std::string> xpathValue(std::string_view rawHTML, std::string_view expr) {
  auto v = html::XPathFirstText(rawHTML, expr);
  // Two layers: the evaluation may fail, or succeed without a value.
  if (!v || !v->has_value()) return std::nullopt;
  return std::string(base::TrimSpace(**v));
}

}  // namespace

std::optional<std::map<std::string, std::string>> runCustomExtractors(const html::Document& doc,
                                                                      std::string_view rawHTML,
                                                                      const std::vector<ExtractorConfig>& extractors) {
  if (extractors.empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& ex : extractors) {
    std::string name(base::TrimSpace(ex.Name));
    std::string_view selector = base::TrimSpace(ex.Selector);
    if (name.empty()) continue;
    std::string type = base::ToLower(ex.Type);
    std::optional<std::string> value;
    if (type == "css" || type == "regex" || type == "xpath") {
      if (selector.empty()) continue;
      if (type == "css")
        value = cssValue(doc, selector);
      else if (type == "regex")
        value = regexValue(rawHTML, selector);
      else
        value = xpathValue(rawHTML, selector);
    }
    // An unknown type leaves the value unset. A later extractor of the same name replaces the
    // earlier value, but only with a non-empty one.
    if (value && !value->empty()) out[name] = std::move(*value);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace scraper
