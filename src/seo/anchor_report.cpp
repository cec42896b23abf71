#include "seo/anchor_report.h"

#include <algorithm>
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
// Links listed under each flagged text: enough to show where it is used.
constexpr int64_t kLinksPerGroup = 20;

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
  if (limit < 1) limit = 200;

  // Every text once, with its uses, read in order from the (property, text)
  // index; the counts, the classes and the list all come from this one pass,
  // so each figure covers the whole property.
  struct Flagged {
    std::string stored, norm, kind;
    int64_t links = 0;
  };
  std::vector<Flagged> flagged;
  auto groups = TRY(d->QueryContext(
      ctx, "SELECT anchor_text, COUNT(*) FROM page_link_anchors WHERE property_id = ? GROUP BY anchor_text",
      {propertyID}));
  while (TRY(groups.Next())) {
    std::string text;
    int64_t n = 0;
    if (!groups.Scan(text, n)) continue;
    std::string norm = normalizeAnchorText(text);
    std::string kind = ClassifyAnchorIssue(norm, n);
    report.TotalLinks += n;
    if (kind == "ok") continue;
    (kind == "empty" ? report.EmptyCount : kind == "generic" ? report.GenericCount : report.OverusedCount) += n;
    flagged.push_back({std::move(text), std::move(norm), std::move(kind), n});
  }
  report.GroupCount = static_cast<int64_t>(flagged.size());
  std::sort(flagged.begin(), flagged.end(), [](const Flagged& a, const Flagged& b) {
    if (a.links != b.links) return a.links > b.links;
    return a.norm < b.norm;
  });
  if (flagged.size() > static_cast<size_t>(limit)) flagged.resize(static_cast<size_t>(limit));

  // The listed texts' pages and targets, and their first links in address
  // order, each read through the same index.
  const db::Stmt spread = TRY(d->PrepareContext(
      ctx,
      "SELECT COUNT(DISTINCT from_url), COUNT(DISTINCT to_url) FROM page_link_anchors "
      "WHERE property_id = ? AND anchor_text = ?"));
  const db::Stmt first = TRY(d->PrepareContext(
      ctx,
      "SELECT from_url, to_url FROM page_link_anchors WHERE property_id = ? AND anchor_text = ? "
      "ORDER BY from_url, to_url LIMIT ?"));
  for (Flagged& f : flagged) {
    models::AnchorTextGroup g{.AnchorText = f.norm, .IssueType = f.kind, .Links = f.links};
    TRY(spread.QueryRowContext(ctx, {propertyID, f.stored}).Scan(g.LinkingPages, g.Targets));
    auto rows = TRY(first.QueryContext(ctx, {propertyID, f.stored, kLinksPerGroup}));
    while (TRY(rows.Next())) {
      std::string from, to;
      if (!rows.Scan(from, to)) continue;
      report.Rows.push_back(
          {.FromURL = std::move(from), .ToURL = std::move(to), .AnchorText = f.norm, .IssueType = f.kind});
    }
    report.Groups.push_back(std::move(g));
  }
  return report;
}

}  // namespace seo
