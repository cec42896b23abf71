#include "seo/anchor_report.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "seo/links.h"

namespace seo {

namespace {

const std::unordered_set<std::string_view>& genericAnchors() {
  static const std::unordered_set<std::string_view> set = {
      "click here", "here",    "read more", "learn more", "more",      "this",    "link",   "page",
      "website",    "continue", "see more", "view more",  "details",   "go",      "tap here"};
  return set;
}

// Texts of at most this many words are short enough to read as boilerplate
// when they are repeated this often.
constexpr size_t kOverusedMaxWords = 4;
constexpr int64_t kOverusedMinUses = 8;

}  // namespace

std::string ClassifyAnchorIssue(std::string_view text, int64_t uses) {
  std::string norm = normalizeAnchorText(text);
  if (norm.empty()) return "empty";
  if (genericAnchors().contains(base::ToLower(norm))) return "generic";
  if (uses < kOverusedMinUses || base::Fields(norm).size() > kOverusedMaxWords) return "ok";
  return "overused";
}

base::Result<models::AnchorTextReport> AnchorTextReportForProperty(const base::Context& ctx, db::DBTX* d,
                                                                   int64_t propertyID, int32_t limit) {
  models::AnchorTextReport report;
  if (!d || propertyID == 0) return report;

  std::unordered_map<std::string, int64_t> uses;
  if (auto rows = d->QueryContext(
          ctx, "SELECT anchor_text, COUNT(*) FROM page_link_anchors WHERE property_id = ? GROUP BY anchor_text",
          {propertyID})) {
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      std::string text;
      int64_t n = 0;
      if (!rows->Scan(text, n)) continue;
      uses[normalizeAnchorText(text)] = n;
    }
  }

  if (limit < 1) limit = 200;
  auto rows = d->QueryContext(ctx,
                              "SELECT from_url, to_url, anchor_text FROM page_link_anchors WHERE property_id = ? "
                              "ORDER BY from_url, to_url LIMIT ?",
                              {propertyID, static_cast<int64_t>(limit) * 3});
  if (!rows) return std::unexpected(rows.error());
  while (true) {
    auto more = rows->Next();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    std::string from, to, text;
    if (!rows->Scan(from, to, text)) continue;
    std::string norm = normalizeAnchorText(text);
    auto it = uses.find(norm);
    std::string kind = ClassifyAnchorIssue(norm, it == uses.end() ? 0 : it->second);
    ++report.TotalLinks;
    if (kind == "ok") continue;
    if (kind == "empty")
      ++report.EmptyCount;
    else if (kind == "generic")
      ++report.GenericCount;
    else
      ++report.OverusedCount;
    if (report.Rows.size() < static_cast<size_t>(limit))
      report.Rows.push_back({.FromURL = std::move(from),
                             .ToURL = std::move(to),
                             .AnchorText = std::move(norm),
                             .IssueType = std::move(kind)});
  }
  return report;
}

}  // namespace seo
