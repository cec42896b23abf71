#include "verification/verification.h"

#include <optional>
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

namespace {

bool issueListSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The lists the checks write: an array of objects whose members are the four
// issue fields, each once, with plain printable ASCII strings (no escapes).
// Anything else (another key, a repeated one, an escape, a non-string
// value, bytes above ASCII, broken syntax) is left to the full decoder,
// which gives the same list for every text accepted here. Most stored
// lists are of this form, and reading them needs no document tree.
std::optional<std::vector<models::VerificationIssue>> plainIssueList(std::string_view t) {
  size_t i = 0;
  const size_t n = t.size();
  auto skipSpace = [&] {
    while (i < n && issueListSpace(t[i])) ++i;
  };
  auto at = [&](char c) { return i < n && t[i] == c; };
  auto plainString = [&](std::string_view& out) {
    if (!at('"')) return false;
    const size_t start = ++i;
    while (i < n && t[i] != '"') {
      const auto c = static_cast<unsigned char>(t[i]);
      if (c == '\\' || c < 0x20 || c >= 0x80) return false;
      ++i;
    }
    if (i == n) return false;
    out = t.substr(start, i - start);
    ++i;
    return true;
  };
  std::vector<models::VerificationIssue> out;
  skipSpace();
  if (!at('[')) return std::nullopt;
  ++i;
  skipSpace();
  if (!at(']')) {
    for (;;) {
      skipSpace();
      if (!at('{')) return std::nullopt;
      ++i;
      skipSpace();
      models::VerificationIssue issue;
      if (at('}')) {
        ++i;
      } else {
        unsigned seen = 0;
        for (;;) {
          std::string_view key, value;
          if (!plainString(key)) return std::nullopt;
          skipSpace();
          if (!at(':')) return std::nullopt;
          ++i;
          skipSpace();
          if (!plainString(value)) return std::nullopt;
          std::string* into = nullptr;
          unsigned bit = 0;
          if (key == "category") into = &issue.Category, bit = 1;
          else if (key == "field") into = &issue.Field, bit = 2;
          else if (key == "message") into = &issue.Message, bit = 4;
          else if (key == "severity") into = &issue.Severity, bit = 8;
          else return std::nullopt;
          if (seen & bit) return std::nullopt;
          seen |= bit;
          into->assign(value);
          skipSpace();
          if (at(',')) {
            ++i;
            skipSpace();
            continue;
          }
          if (!at('}')) return std::nullopt;
          ++i;
          break;
        }
      }
      out.push_back(std::move(issue));
      skipSpace();
      if (at(',')) {
        ++i;
        continue;
      }
      if (!at(']')) return std::nullopt;
      break;
    }
  }
  ++i;
  skipSpace();
  if (i != n) return std::nullopt;
  return out;
}

}  // namespace

bool DecodeIssueList(std::string_view text, std::vector<models::VerificationIssue>& out) {
  if (auto plain = plainIssueList(text)) {
    out = std::move(*plain);
    return true;
  }
  return bool(base::json::Unmarshal(text, out));
}

std::vector<models::VerificationIssue> ParseIssues(std::string_view stored) {
  auto text = base::TrimSpace(stored);
  std::vector<models::VerificationIssue> issues;
  if (text.empty() || text == "[]" || text == "null") return issues;
  if (!DecodeIssueList(text, issues)) return {};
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
