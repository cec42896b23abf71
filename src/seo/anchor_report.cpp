#include "seo/anchor_report.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/text_table.h"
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

  // One ordered walk over the property's rows, in (page, target) order from
  // the key's index, gives every figure at once: each text's uses, its
  // linking pages (a page's rows come together), its targets, and its first
  // links in address order (the first ones the walk meets). A query per
  // listed text read every row of the property again for each of them.
  struct TextFigures {
    std::string_view stored;
    int64_t links = 0, pages = 0;
    uint64_t lastPage = 0;          // the serial of the last linking page counted
    std::vector<uint32_t> targets;  // each row's target, repeats kept
    std::vector<std::pair<std::string, std::string>> first;
  };
  base::TextArena arena;
  base::TextTable<uint32_t> textIndex(0, &arena), targetIndex(0, &arena);
  std::vector<TextFigures> texts;
  {
    auto rows = TRY(d->QueryContext(ctx,
                                    "SELECT from_url, to_url, anchor_text FROM page_link_anchors "
                                    "WHERE property_id = ? ORDER BY from_url, to_url",
                                    {propertyID}));
    std::string from;
    uint64_t page = 0;
    while (TRY(rows.Next())) {
      const std::string_view f = rows.TextView(0), t = rows.TextView(1), text = rows.TextView(2);
      if (page == 0 || f != from) from.assign(f), ++page;
      auto [slot, newText] = textIndex.tryEmplace(text);
      if (newText) {
        *slot = static_cast<uint32_t>(texts.size());
        texts.push_back({.stored = arena.keep(text)});
      }
      TextFigures& tf = texts[*slot];
      auto [target, newTarget] = targetIndex.tryEmplace(t);
      if (newTarget) *target = static_cast<uint32_t>(targetIndex.size() - 1);
      ++tf.links;
      if (tf.lastPage != page) tf.lastPage = page, ++tf.pages;
      tf.targets.push_back(*target);
      if (tf.first.size() < static_cast<size_t>(kLinksPerGroup)) tf.first.emplace_back(f, t);
    }
  }
  // The texts in the order a grouping by text gives them (byte order), so
  // the ranking below meets them as before.
  std::vector<TextFigures*> byText;
  byText.reserve(texts.size());
  for (TextFigures& tf : texts) byText.push_back(&tf);
  std::sort(byText.begin(), byText.end(), [](const TextFigures* a, const TextFigures* b) { return a->stored < b->stored; });

  struct Flagged {
    std::string norm, kind;
    int64_t links = 0;
    TextFigures* figures = nullptr;
  };
  std::vector<Flagged> flagged;
  for (TextFigures* tf : byText) {
    const int64_t n = tf->links;
    std::string norm = normalizeAnchorText(tf->stored);
    std::string kind = ClassifyAnchorIssue(norm, n);
    report.TotalLinks += n;
    if (kind == "ok") continue;
    (kind == "empty" ? report.EmptyCount : kind == "generic" ? report.GenericCount : report.OverusedCount) += n;
    flagged.push_back({std::move(norm), std::move(kind), n, tf});
  }
  report.GroupCount = static_cast<int64_t>(flagged.size());
  std::sort(flagged.begin(), flagged.end(), [](const Flagged& a, const Flagged& b) {
    if (a.links != b.links) return a.links > b.links;
    return a.norm < b.norm;
  });
  if (flagged.size() > static_cast<size_t>(limit)) flagged.resize(static_cast<size_t>(limit));

  for (Flagged& f : flagged) {
    TextFigures& tf = *f.figures;
    std::sort(tf.targets.begin(), tf.targets.end());
    const auto distinctTargets = std::unique(tf.targets.begin(), tf.targets.end()) - tf.targets.begin();
    models::AnchorTextGroup g{.AnchorText = f.norm,
                              .IssueType = f.kind,
                              .Links = f.links,
                              .LinkingPages = tf.pages,
                              .Targets = static_cast<int64_t>(distinctTargets)};
    for (auto& [from, to] : tf.first)
      report.Rows.push_back({.FromURL = std::move(from), .ToURL = std::move(to), .AnchorText = f.norm, .IssueType = f.kind});
    report.Groups.push_back(std::move(g));
  }
  return report;
}

}  // namespace seo
