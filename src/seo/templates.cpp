#include "seo/templates.h"

#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace seo {
namespace {

struct pathRow {
  std::vector<std::string> parts;
  const URLWithIssues* page;
};

// The path of an address in its stored form; false when it does not parse.
bool pathname(const std::string& address, std::string& path) {
  auto u = urls::Parse(address);
  if (!u) return false;
  path = urls::NormalizePath(u->Path);
  return true;
}

// "" and "/" have no segments; empty segments between slashes are kept.
std::vector<std::string> splitPath(std::string_view path) {
  if (path.empty() || path == "/") return {};
  if (path.front() == '/') path.remove_prefix(1);
  return base::Split(path, "/");
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Eight or more hexadecimal digits or hyphens, so a UUID passes (and so does
// every date).
bool isHexLike(std::string_view s) {
  if (s.size() < 8) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-')) return false;
  return true;
}

// YYYY-MM-DD by shape only.
bool isDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  return isDigits(s.substr(0, 4)) && isDigits(s.substr(5, 2)) && isDigits(s.substr(8, 2));
}

size_t maxBranchesForDepth(size_t d) { return d == 0 ? 50 : 2; }

// A segment position whose few values include a real word branches into one
// literal per value.
template <class Groups>
bool looksLikeLiteralSegment(const Groups& groups, size_t d) {
  if (groups.size() <= 1) return true;
  if (groups.size() > maxBranchesForDepth(d)) return false;
  for (const auto& [value, rows] : groups)
    if (!value.empty() && !isDigits(value) && !isHexLike(value) && !isDate(value)) return true;
  return false;
}

// Whether the rows hold more than `limit` distinct values (compared as
// grouping compares them) at position d; stops at the first one past it.
bool hasMoreValuesThan(const std::vector<const pathRow*>& rows, size_t d, size_t limit) {
  std::unordered_set<std::string> seen;
  for (const pathRow* r : rows)
    if (seen.insert(base::ToLower(r->parts[d])).second && seen.size() > limit) return true;
  return false;
}

const char* pickPlaceholderType(const std::vector<const pathRow*>& rows, size_t d) {
  bool digits = true, dates = true, hex = true;
  for (const pathRow* r : rows) {
    const std::string& s = r->parts[d];
    digits = digits && isDigits(s);
    dates = dates && isDate(s);
    hex = hex && isHexLike(s);
  }
  if (digits) return ":id";
  if (dates) return ":date";  // before the hexadecimal test, which every date passes
  if (hex) return ":id";
  return ":slug";
}

// Splits the rows of one depth position by position. Written as a work list
// rather than by recursion, so that an address with thousands of segments
// cannot exhaust the stack.
void inferTemplatesFromRowsWithMapping(const std::vector<pathRow>& rows, TemplatesWithMapping& out, bool withMapping) {
  if (rows.empty() || rows.front().parts.empty()) return;
  const size_t depth = rows.front().parts.size();

  struct work {
    std::vector<const pathRow*> rows;  // in input order
    size_t d;
    std::vector<std::string> prefix;
  };
  std::vector<work> todo;
  work first{{}, 0, {}};
  for (const auto& r : rows) first.rows.push_back(&r);
  todo.push_back(std::move(first));

  while (!todo.empty()) {
    work w = std::move(todo.back());
    todo.pop_back();
    while (true) {
      if (w.d == depth) {
        models::UrlTemplate t;
        t.Pattern = "/" + base::Join(w.prefix, "/");
        t.PageCount = static_cast<int64_t>(w.rows.size());
        for (const pathRow* r : w.rows) {
          t.TotalIssues += r->page->Issues;
          if (t.ExampleURLs.size() < kTemplateExampleLimit) t.ExampleURLs.push_back(r->page->URL);
          if (withMapping) out.mapping[r->page->URL] = t.Pattern;
        }
        out.templates.push_back(std::move(t));
        break;
      }
      // A position with more values than may branch is a placeholder
      // whatever the values are: known after a few rows, without grouping
      // all of them.
      if (hasMoreValuesThan(w.rows, w.d, maxBranchesForDepth(w.d))) {
        w.prefix.push_back(pickPlaceholderType(w.rows, w.d));
        w.d++;
        continue;
      }
      // Values in order of first appearance; each group keeps row order.
      std::vector<std::pair<std::string, std::vector<const pathRow*>>> groups;
      std::unordered_map<std::string, size_t> index;
      for (const pathRow* r : w.rows) {
        std::string value = base::ToLower(r->parts[w.d]);
        auto [it, added] = index.try_emplace(value, groups.size());
        if (added) groups.emplace_back(std::move(value), std::vector<const pathRow*>{});
        groups[it->second].second.push_back(r);
      }
      if (groups.size() == 1) {
        w.prefix.push_back(std::move(groups.front().first));
      } else if (looksLikeLiteralSegment(groups, w.d)) {
        for (auto& [value, members] : groups) {
          work branch{std::move(members), w.d + 1, w.prefix};
          branch.prefix.push_back(std::move(value));
          todo.push_back(std::move(branch));
        }
        break;
      } else {
        w.prefix.push_back(pickPlaceholderType(w.rows, w.d));
      }
      w.d++;
    }
  }
}

// The mapping holds every page's address: only built for a caller that
// reads it.
TemplatesWithMapping extractTemplates(const std::vector<URLWithIssues>& pages, bool withMapping) {
  TemplatesWithMapping out;
  std::map<size_t, std::vector<pathRow>> byDepth;
  std::string path;
  for (const auto& page : pages) {
    if (!pathname(page.URL, path)) continue;
    auto parts = splitPath(path);
    size_t depth = parts.size();
    byDepth[depth].push_back({std::move(parts), &page});
  }
  for (const auto& [depth, rows] : byDepth) inferTemplatesFromRowsWithMapping(rows, out, withMapping);
  return out;
}

}  // namespace

TemplatesWithMapping ExtractTemplatesWithMapping(const std::vector<URLWithIssues>& pages) {
  return extractTemplates(pages, true);
}

std::vector<models::UrlTemplate> ExtractTemplates(const std::vector<URLWithIssues>& pages) {
  return extractTemplates(pages, false).templates;
}

}  // namespace seo
