#include "seo/anchor_report.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/text_table.h"
#include "db/side_by_side.h"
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
// A property of this many pages or more a range is walked in ranges, at most
// this many at once.
constexpr int64_t kPartPages = 10000;
constexpr size_t kMaxParts = 4;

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
  return AnchorTextReportForProperty(ctx, d, propertyID, limit, kPartPages);
}

base::Result<models::AnchorTextReport> AnchorTextReportForProperty(const base::Context& ctx, db::DBTX* d,
                                                                   int64_t propertyID, int32_t limit,
                                                                   int64_t pagesPerRange) {
  models::AnchorTextReport report;
  if (!d || propertyID == 0) return report;
  if (limit < 1) limit = 200;

  // One ordered walk over the property's rows, in (page, target) order from
  // the key's index, gives every figure at once: each text's uses, its
  // linking pages (a page's rows come together), its targets, and its first
  // links in address order (the first ones the walk meets). A query per
  // listed text read every row of the property again for each of them.
  // A large property is walked in ranges of linking pages side by side, each
  // on a connection of its own: a page's rows all fall in one range, so the
  // ranges' figures add up, and their first links, taken in range order, are
  // the whole walk's.
  struct TextFigures {
    std::string_view stored;
    int64_t links = 0, pages = 0;
    uint64_t lastPage = 0;          // the serial of the last linking page counted
    std::vector<uint32_t> targets;  // each row's target, repeats kept
    std::vector<std::pair<std::string, std::string>> first;
  };
  struct Part {
    base::TextArena arena;
    base::TextTable<uint32_t> textIndex{0, &arena}, targetIndex{0, &arena};
    std::vector<TextFigures> texts;
    std::vector<std::string_view> targetTexts;  // by target number
  };
  const std::vector<db::AddressRange> ranges = TRY(db::PropertyRanges(ctx, d, propertyID, pagesPerRange, kMaxParts));
  std::vector<Part> parts(ranges.size());
  auto walk = [&](const db::AddressRange& range, Part& part) -> base::Status {
    std::vector<db::Arg> args;
    const std::string sql = db::WithAddressRange(
        "SELECT from_url, to_url, anchor_text FROM page_link_anchors WHERE property_id = ?", "from_url", range,
        propertyID, args);
    auto rows = TRY(d->QueryContext(ctx, sql + " ORDER BY from_url, to_url", args));
    std::string from;
    uint64_t page = 0;
    while (TRY(rows.Next())) {
      const std::string_view f = rows.TextView(0), t = rows.TextView(1), text = rows.TextView(2);
      if (page == 0 || f != from) from.assign(f), ++page;
      auto [slot, newText] = part.textIndex.tryEmplace(text);
      if (newText) {
        *slot = static_cast<uint32_t>(part.texts.size());
        part.texts.push_back({.stored = part.arena.keep(text)});
      }
      TextFigures& tf = part.texts[*slot];
      auto [target, newTarget] = part.targetIndex.tryEmplace(t);
      if (newTarget) {
        *target = static_cast<uint32_t>(part.targetTexts.size());
        part.targetTexts.push_back(part.arena.keep(t));
      }
      ++tf.links;
      if (tf.lastPage != page) tf.lastPage = page, ++tf.pages;
      tf.targets.push_back(*target);
      if (tf.first.size() < static_cast<size_t>(kLinksPerGroup)) tf.first.emplace_back(f, t);
    }
    return base::Ok();
  };
  TRY(db::ReadRangesSideBySide(ranges, [&](size_t i, const db::AddressRange& r) { return walk(r, parts[i]); }));
  // The ranges' figures joined by text, in range order; each text's targets
  // are kept by range, as the range's target numbers.
  struct Joined {
    std::string_view stored;
    int64_t links = 0, pages = 0;
    std::vector<std::pair<const Part*, const std::vector<uint32_t>*>> targets;
    std::vector<std::pair<std::string, std::string>> first;
  };
  base::TextTable<uint32_t> textIndex;
  std::vector<Joined> texts;
  for (Part& part : parts)
    for (TextFigures& tf : part.texts) {
      auto [slot, newText] = textIndex.tryEmplace(tf.stored);
      if (newText) {
        *slot = static_cast<uint32_t>(texts.size());
        texts.push_back({.stored = tf.stored});
      }
      Joined& j = texts[*slot];
      j.links += tf.links;
      j.pages += tf.pages;
      j.targets.emplace_back(&part, &tf.targets);
      for (auto& link : tf.first)
        if (j.first.size() < static_cast<size_t>(kLinksPerGroup)) j.first.push_back(std::move(link));
    }
  // A flagged text's distinct targets, over its ranges.
  auto distinctTargets = [](const Joined& j) -> int64_t {
    if (j.targets.size() == 1) {
      std::vector<uint32_t> numbers = *j.targets[0].second;
      std::sort(numbers.begin(), numbers.end());
      return std::unique(numbers.begin(), numbers.end()) - numbers.begin();
    }
    std::vector<std::string_view> all;
    for (const auto& [part, numbers] : j.targets)
      for (uint32_t n : *numbers) all.push_back(part->targetTexts[n]);
    std::sort(all.begin(), all.end());
    return std::unique(all.begin(), all.end()) - all.begin();
  };
  // The texts in the order a grouping by text gives them (byte order), so
  // the ranking below meets them as before.
  std::vector<Joined*> byText;
  byText.reserve(texts.size());
  for (Joined& tf : texts) byText.push_back(&tf);
  std::sort(byText.begin(), byText.end(), [](const Joined* a, const Joined* b) { return a->stored < b->stored; });

  struct Flagged {
    std::string norm, kind;
    int64_t links = 0;
    Joined* figures = nullptr;
  };
  std::vector<Flagged> flagged;
  for (Joined* tf : byText) {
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
    Joined& tf = *f.figures;
    models::AnchorTextGroup g{.AnchorText = f.norm,
                              .IssueType = f.kind,
                              .Links = f.links,
                              .LinkingPages = tf.pages,
                              .Targets = distinctTargets(tf)};
    for (auto& [from, to] : tf.first)
      report.Rows.push_back({.FromURL = std::move(from), .ToURL = std::move(to), .AnchorText = f.norm, .IssueType = f.kind});
    report.Groups.push_back(std::move(g));
  }
  return report;
}

}  // namespace seo
