#include "seo/templates.h"

#include <deque>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace seo {
namespace {

// The path of a plain http(s) address in its stored form, read in place: no
// control byte anywhere, a host of letters, digits, dots and hyphens (no
// user or port), no escape in the path or the fragment. urls::Parse takes
// every such address and decodes its path to the very text written (a
// non-empty one begins with "/"), and the stored form then only trims blanks
// and one trailing "/", as urls::NormalizePath does. Grouping reads the path
// of every page, so the common address is not parsed whole; anything else
// gives nullopt and goes through Parse.
std::optional<std::string_view> plainStoredPath(std::string_view address) {
  size_t schemeEnd = 0;
  if (address.size() >= 7 && base::AsciiEqualFold(address.substr(0, 7), "http://")) schemeEnd = 7;
  else if (address.size() >= 8 && base::AsciiEqualFold(address.substr(0, 8), "https://")) schemeEnd = 8;
  else return std::nullopt;
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  std::string_view rest = address.substr(schemeEnd);
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (rest.find('%', hash) != std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  rest = rest.substr(0, rest.find('?'));
  const size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (host.empty()) return std::nullopt;
  for (unsigned char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return std::nullopt;
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (path.find('%') != std::string_view::npos) return std::nullopt;
  path = base::TrimSpace(path);
  if (path.empty()) return path;
  if (path.front() != '/') return std::nullopt;
  if (path != "/" && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether lower-casing changes the text: an upper-case letter, or a byte
// outside ASCII (which the rune mapping may change or replace).
bool needsLowering(std::string_view s) {
  for (unsigned char c : s)
    if ((c >= 'A' && c <= 'Z') || c >= 0x80) return true;
  return false;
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

// The pages of one path depth: each row's lower-cased segments, row after
// row, and the index of its page. Positions are grouped by their lower-cased
// value, and the shape tests (digits, dates, hexadecimal) give the same
// verdict for a segment in either case, so only the lower-cased text is kept.
struct depthRows {
  size_t depth = 0;
  std::vector<std::string_view> segments;  // rows x depth
  std::vector<uint32_t> pages;             // one per row
  std::string_view at(uint32_t row, size_t d) const { return segments[row * depth + d]; }
};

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

// Whether the rows hold more than `limit` distinct values at position d;
// stops at the first one past it.
bool hasMoreValuesThan(const depthRows& all, const std::vector<uint32_t>& rows, size_t d, size_t limit) {
  std::unordered_set<std::string_view> seen;
  for (uint32_t r : rows)
    if (seen.insert(all.at(r, d)).second && seen.size() > limit) return true;
  return false;
}

const char* pickPlaceholderType(const depthRows& all, const std::vector<uint32_t>& rows, size_t d) {
  bool digits = true, dates = true, hex = true;
  for (uint32_t r : rows) {
    std::string_view s = all.at(r, d);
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
void inferTemplatesFromRows(const depthRows& all, const std::vector<URLWithIssues>& pages, TemplatesWithMapping& out,
                            bool withMapping) {
  if (all.pages.empty() || all.depth == 0) return;
  const size_t depth = all.depth;

  struct work {
    std::vector<uint32_t> rows;  // in input order
    size_t d;
    std::vector<std::string_view> prefix;
  };
  std::vector<work> todo;
  work first{{}, 0, {}};
  first.rows.reserve(all.pages.size());
  for (uint32_t r = 0; r < all.pages.size(); ++r) first.rows.push_back(r);
  todo.push_back(std::move(first));

  while (!todo.empty()) {
    work w = std::move(todo.back());
    todo.pop_back();
    while (true) {
      if (w.d == depth) {
        models::UrlTemplate t;
        t.Pattern = "/";
        for (size_t i = 0; i < w.prefix.size(); ++i) (t.Pattern += i ? "/" : "") += w.prefix[i];
        t.PageCount = static_cast<int64_t>(w.rows.size());
        const auto index = static_cast<int32_t>(out.templates.size());
        for (uint32_t r : w.rows) {
          const uint32_t page = all.pages[r];
          t.TotalIssues += pages[page].Issues;
          if (t.ExampleURLs.size() < kTemplateExampleLimit) t.ExampleURLs.push_back(pages[page].URL);
          if (withMapping) out.templateOf[page] = index;
        }
        out.templates.push_back(std::move(t));
        break;
      }
      // A position with more values than may branch is a placeholder
      // whatever the values are: known after a few rows, without grouping
      // all of them.
      if (hasMoreValuesThan(all, w.rows, w.d, maxBranchesForDepth(w.d))) {
        w.prefix.push_back(pickPlaceholderType(all, w.rows, w.d));
        w.d++;
        continue;
      }
      // Values in order of first appearance; each group keeps row order.
      std::vector<std::pair<std::string_view, std::vector<uint32_t>>> groups;
      std::unordered_map<std::string_view, size_t> index;
      for (uint32_t r : w.rows) {
        std::string_view value = all.at(r, w.d);
        auto [it, added] = index.try_emplace(value, groups.size());
        if (added) groups.emplace_back(value, std::vector<uint32_t>{});
        groups[it->second].second.push_back(r);
      }
      if (groups.size() == 1) {
        w.prefix.push_back(groups.front().first);
      } else if (looksLikeLiteralSegment(groups, w.d)) {
        for (auto& [value, members] : groups) {
          work branch{std::move(members), w.d + 1, w.prefix};
          branch.prefix.push_back(value);
          todo.push_back(std::move(branch));
        }
        break;
      } else {
        w.prefix.push_back(pickPlaceholderType(all, w.rows, w.d));
      }
      w.d++;
    }
  }
}

// The page index is only filled for a caller that reads it.
TemplatesWithMapping extractTemplates(const std::vector<URLWithIssues>& pages, bool withMapping) {
  TemplatesWithMapping out;
  if (withMapping) out.templateOf.assign(pages.size(), -1);
  // The rows' segments are views of the pages' addresses, or of the paths
  // kept here for the whole call (a deque, so they never move) when a path
  // had to be worked out or lower-cased.
  std::deque<std::string> paths;
  std::map<size_t, depthRows> byDepth;
  std::vector<std::string_view> parts;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string_view path;
    if (auto plain = plainStoredPath(pages[i].URL)) {
      path = *plain;
    } else if (auto u = urls::Parse(pages[i].URL)) {
      path = paths.emplace_back(urls::NormalizePath(u->Path));
    } else {
      continue;
    }
    // "" and "/" have no segments; empty segments between slashes are kept.
    parts.clear();
    if (!path.empty() && path != "/") {
      if (needsLowering(path)) path = paths.emplace_back(base::ToLower(path));
      if (path.front() == '/') path.remove_prefix(1);
      for (size_t slash; (slash = path.find('/')) != std::string_view::npos; path.remove_prefix(slash + 1))
        parts.push_back(path.substr(0, slash));
      parts.push_back(path);
    }
    depthRows& rows = byDepth[parts.size()];
    rows.depth = parts.size();
    rows.segments.insert(rows.segments.end(), parts.begin(), parts.end());
    rows.pages.push_back(static_cast<uint32_t>(i));
  }
  for (const auto& [depth, rows] : byDepth) inferTemplatesFromRows(rows, pages, out, withMapping);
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
