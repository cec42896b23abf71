#include "verification/verification.h"

#include <string>
#include <utility>

#include "base/strings.h"

namespace verification {

std::string CategoryLabel(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> labels[] = {
      {"h1", "H1"},
      {"http", "HTTP"},
      {"icon", "Icon"},
      {"meta", "Meta (title/description)"},
      {"images", "Images"},
      {"jsonld", "JSON-LD"},
      {"mobile", "Mobile usability"},
      {"robots", "Robots.txt"},
      {"webmcp", "WebMCP"},
      {"content", "Content"},
      {"twitter", "Twitter Card"},
      {"hreflang", "Hreflang"},
      {"canonical", "Canonical"},
      {"open_graph", "Open Graph"},
      {"compression", "Compression"},
      {"x_robots_tag", "X-Robots-Tag"},
      {"accessibility", "Accessibility"},
  };
  auto trimmed = base::TrimSpace(key);
  for (const auto& [k, label] : labels)
    if (k == trimmed) return std::string(label);
  if (key.empty()) return "Other";
  return std::string(key);
}

std::vector<models::VerificationIssue> ParseIssues(std::string_view stored) {
  auto text = base::TrimSpace(stored);
  std::vector<models::VerificationIssue> issues;
  if (text.empty() || text == "[]" || text == "null") return issues;
  if (!base::json::Unmarshal(text, issues)) return {};
  return issues;
}

std::vector<models::VerificationIssue> Filter(const std::vector<models::VerificationIssue>& issues,
                                              std::string_view category, std::string_view severity) {
  auto cat = base::TrimSpace(category);
  std::string word = base::ToLower(base::TrimSpace(severity));
  auto matches = [&](const std::string& s) {
    if (word == "all") return true;
    if (word == "info") return s == "info";
    if (word == "warning") return s == "warning";
    if (word == "improvement" || word == "improvements") return s == "warning" || s == "info";
    return s == "error" || s.empty();
  };
  std::vector<models::VerificationIssue> out;
  for (const auto& issue : issues) {
    if (!cat.empty() && issue.Category != cat) continue;
    if (matches(issue.Severity)) out.push_back(issue);
  }
  return out;
}

std::string WorstSeverity(const std::vector<models::VerificationIssue>& issues) {
  std::string worst;
  for (const auto& issue : issues) {
    if (issue.Severity == "error") return "error";
    if (issue.Severity == "warning") {
      worst = "warning";
    } else if (issue.Severity == "info" && worst.empty()) {
      worst = "info";
    }
  }
  return worst;
}

}  // namespace verification
