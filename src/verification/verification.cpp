#include "verification/verification.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// Whether any of the eight bytes of w ends or escapes a string or is no
// plain printable ASCII: a quote, a backslash, below 0x20 or from 0x80 up.
// With no byte from 0x80 up, a byte's "less than" and "equal to zero"
// tests below are exact.
bool wordNeedsLook(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  if (w & kHighs) return true;
  auto anyZero = [&](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  return ((w - kOnes * 0x20) & ~w & kHighs) != 0 || anyZero(w ^ (kOnes * '"')) || anyZero(w ^ (kOnes * '\\'));
}

// The lists the checks write: an array of objects whose members are the four
// issue fields, each once, with plain printable ASCII strings (no escapes).
// Anything else (another key, a repeated one, an escape, a non-string
// value, bytes above ASCII, broken syntax) is left to the full decoder,
// which gives the same list for every text accepted here. Most stored
// lists are of this form, and reading them needs no document tree. Each
// issue is handed to each as views of the text, in order, its missing
// fields empty; false (after some issues may have been handed on) when the
// text is not of this form.
template <class Each>
bool forEachPlainIssue(std::string_view t, Each&& each) {
  size_t i = 0;
  const size_t n = t.size();
  auto skipSpace = [&] {
    while (i < n && issueListSpace(t[i])) ++i;
  };
  auto at = [&](char c) { return i < n && t[i] == c; };
  auto plainString = [&](std::string_view& out) {
    if (!at('"')) return false;
    const size_t start = ++i;
    // Eight plain bytes at a step while there are eight; the byte loop
    // below takes the rest and any word that holds a byte to look at.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, t.data() + i, 8);
      if (wordNeedsLook(w)) break;
      i += 8;
    }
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
  skipSpace();
  if (!at('[')) return false;
  ++i;
  skipSpace();
  if (!at(']')) {
    for (;;) {
      skipSpace();
      if (!at('{')) return false;
      ++i;
      skipSpace();
      std::string_view category, field, message, severity;
      if (at('}')) {
        ++i;
      } else {
        unsigned seen = 0;
        for (;;) {
          std::string_view key, value;
          if (!plainString(key)) return false;
          skipSpace();
          if (!at(':')) return false;
          ++i;
          skipSpace();
          if (!plainString(value)) return false;
          std::string_view* into = nullptr;
          unsigned bit = 0;
          if (key == "category") into = &category, bit = 1;
          else if (key == "field") into = &field, bit = 2;
          else if (key == "message") into = &message, bit = 4;
          else if (key == "severity") into = &severity, bit = 8;
          else return false;
          if (seen & bit) return false;
          seen |= bit;
          *into = value;
          skipSpace();
          if (at(',')) {
            ++i;
            skipSpace();
            continue;
          }
          if (!at('}')) return false;
          ++i;
          break;
        }
      }
      each(category, field, message, severity);
      skipSpace();
      if (at(',')) {
        ++i;
        continue;
      }
      if (!at(']')) return false;
      break;
    }
  }
  ++i;
  skipSpace();
  return i == n;
}

// Severities in WorstSeverity's order: 0 none, 1 "info", 2 "warning", 3 "error".
int worstSeverityRank(std::string_view severity) {
  if (severity == "error") return 3;
  if (severity == "warning") return 2;
  if (severity == "info") return 1;
  return 0;
}

constexpr std::string_view kWorstSeverityNames[] = {"", "info", "warning", "error"};

}  // namespace

bool DecodeIssueList(std::string_view text, std::vector<models::VerificationIssue>& out) {
  std::vector<models::VerificationIssue> plain;
  if (forEachPlainIssue(text, [&](std::string_view category, std::string_view field, std::string_view message,
                                  std::string_view severity) {
        plain.push_back({.Category = std::string(category),
                         .Field = std::string(field),
                         .Message = std::string(message),
                         .Severity = std::string(severity)});
      })) {
    out = std::move(plain);
    return true;
  }
  return bool(base::json::Unmarshal(text, out));
}

IssueTally TallyIssues(std::string_view stored) {
  auto text = base::TrimSpace(stored);
  if (text.empty() || text == "[]" || text == "null") return {};
  int64_t count = 0;
  int worst = 0;
  if (forEachPlainIssue(text, [&](std::string_view, std::string_view, std::string_view, std::string_view severity) {
        ++count;
        worst = std::max(worst, worstSeverityRank(severity));
      }))
    return {.Count = count, .Worst = kWorstSeverityNames[worst]};
  std::vector<models::VerificationIssue> issues;
  if (!base::json::Unmarshal(text, issues)) return {};
  for (const auto& issue : issues) worst = std::max(worst, worstSeverityRank(issue.Severity));
  return {.Count = static_cast<int64_t>(issues.size()), .Worst = kWorstSeverityNames[worst]};
}

int WorstSeverityRank(std::string_view worst) { return worstSeverityRank(worst); }

IssueTally TallyOfRank(int64_t count, int64_t rank) {
  return {.Count = count, .Worst = kWorstSeverityNames[rank >= 0 && rank <= 3 ? rank : 0]};
}

namespace detail {

bool parsedIssueFields(std::string_view stored, std::vector<std::pair<std::string_view, std::string_view>>& out,
                       std::vector<models::VerificationIssue>& decoded) {
  out.clear();
  auto text = base::TrimSpace(stored);
  if (text.empty() || text == "[]" || text == "null") return true;
  // As DecodeIssueList: the plain form's issues, or else the decoder's list.
  if (forEachPlainIssue(text, [&](std::string_view category, std::string_view, std::string_view,
                                  std::string_view severity) { out.emplace_back(category, severity); }))
    return true;
  out.clear();
  decoded.clear();
  if (!base::json::Unmarshal(text, decoded)) return false;
  for (const auto& issue : decoded) out.emplace_back(issue.Category, issue.Severity);
  return true;
}

}  // namespace detail

std::vector<models::VerificationIssue> ParseIssues(std::string_view stored) {
  auto text = base::TrimSpace(stored);
  std::vector<models::VerificationIssue> issues;
  if (text.empty() || text == "[]" || text == "null") return issues;
  if (!DecodeIssueList(text, issues)) return {};
  return issues;
}

void FilterInPlace(std::vector<models::VerificationIssue>& issues, std::string_view category,
                   std::string_view severity) {
  auto cat = base::TrimSpace(category);
  std::string word = base::ToLower(base::TrimSpace(severity));
  if (cat.empty() && word == "all") return;
  auto matches = [&](const std::string& s) {
    if (word == "info") return s == "info";
    if (word == "warning") return s == "warning";
    if (word == "improvement" || word == "improvements") return s == "warning" || s == "info";
    return s == "error" || s.empty();
  };
  std::erase_if(issues, [&](const models::VerificationIssue& issue) {
    return (!cat.empty() && issue.Category != cat) || (word != "all" && !matches(issue.Severity));
  });
}

std::vector<models::VerificationIssue> Filter(const std::vector<models::VerificationIssue>& issues,
                                              std::string_view category, std::string_view severity) {
  std::vector<models::VerificationIssue> out = issues;
  FilterInPlace(out, category, severity);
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
