// The page-link store: per-page replacement and the link counts read from it.
#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "base/strings.h"
#include "base/text_table.h"
#include "db/side_by_side.h"

#include "models/result.h"
#include "seo/links.h"
#include "urls/urls.h"

namespace seo {

namespace {

// The grouped link reads come in address order, which a merge key mostly
// keeps: such a key goes in at the end of the map without a search.
bool linkCountGoesLast(const std::map<std::string, int64_t>& out, const std::string& key) {
  return out.empty() || std::prev(out.end())->first < key;
}

// A property of this many pages or more a range has its link targets counted
// in ranges, at most this many at once.
constexpr int64_t kLinkRangePages = 10000;
constexpr size_t kMaxLinkRanges = 4;

// Counts per address of a whole property's link rows, read by countRange for
// each of a property's ranges on a connection of its own, side by side, each
// range's counts kept whole and then handed to each on this thread in range
// order: the order one read of every range gives. A small property (or a
// single connection) is read in one range, straight to each.
template <class CountRange>
base::Status countInRanges(const base::Context& ctx, db::DBTX* d, int64_t propertyID, int64_t pagesPerRange,
                           const CountRange& countRange,
                           const std::function<void(std::string_view address, int64_t n)>& each) {
  const std::vector<db::AddressRange> ranges =
      TRY(db::PropertyRanges(ctx, d, propertyID, pagesPerRange, kMaxLinkRanges));
  if (ranges.size() == 1) return countRange(ranges[0], each);
  struct Part {
    base::TextArena arena;
    std::vector<std::pair<std::string_view, int64_t>> counts;
  };
  std::vector<Part> parts(ranges.size());
  TRY(db::ReadRangesSideBySide(ranges, [&](size_t i, const db::AddressRange& r) {
    Part& part = parts[i];
    return countRange(r, [&part](std::string_view address, int64_t n) {
      part.counts.emplace_back(part.arena.keep(address), n);
    });
  }));
  for (const Part& part : parts)
    for (const auto& [address, n] : part.counts) each(address, n);
  return base::Ok();
}

}  // namespace

base::Status UpsertPageLinks(const base::Context& ctx, db::Pool* pool, int64_t propertyID, std::string_view pageURL,
                             std::string_view html, std::string_view siteURL) {
  if (!pool || html.empty() || pageURL.empty() || siteURL.empty()) return base::Ok();
  // Parse before touching the database, so the write transaction stays short.
  std::vector<InternalLink> anchors = ExtractInternalLinksWithAnchors(html, pageURL, siteURL);
  return db::InTx(*pool, ctx,
                  [&](db::Tx& tx) -> base::Status { return ReplacePageLinks(ctx, tx, propertyID, pageURL, anchors); });
}

base::Status ReplacePageLinks(const base::Context& ctx, db::DBTX& tx, int64_t propertyID, std::string_view pageURL,
                              const std::vector<InternalLink>& anchors) {
  // A target's first link is also the first of its (target, anchor) pairs, so
  // the distinct targets in order come from the anchor list.
  std::vector<std::string_view> targets;
  std::unordered_set<std::string_view> seen;
  for (const InternalLink& l : anchors)
    if (seen.insert(l.ToURL).second) targets.push_back(l.ToURL);
  // Prepared once per connection: a crawl runs these for every page.
  for (const char* del : {"DELETE FROM page_links WHERE property_id = ? AND from_url = ?",
                          "DELETE FROM page_link_anchors WHERE property_id = ? AND from_url = ?"}) {
    db::Stmt st = TRY(tx.PrepareContext(ctx, del));
    TRY(st.ExecContext(ctx, {propertyID, pageURL}));
  }
  if (!targets.empty()) {
    db::Stmt ins = TRY(
        tx.PrepareContext(ctx, "INSERT OR IGNORE INTO page_links(property_id, from_url, to_url) VALUES (?, ?, ?)"));
    for (std::string_view to : targets) TRY(ins.ExecContext(ctx, {propertyID, pageURL, to}));
  }
  if (!anchors.empty()) {
    db::Stmt ins = TRY(tx.PrepareContext(ctx,
                                         "INSERT OR IGNORE INTO page_link_anchors (property_id, from_url, to_url, "
                                         "anchor_text) VALUES (?, ?, ?, ?)"));
    // An anchor text is stored cut to a few kilobytes (marked as cut): the
    // link rows and both their indexes would otherwise copy it whole.
    for (const InternalLink& l : anchors)
      TRY(ins.ExecContext(ctx, {propertyID, pageURL, l.ToURL, base::CutMarked(l.AnchorText, models::kStoredTextBytes)}));
  }
  return base::Ok();
}

SlashRunBounds SlashRunBoundsOf(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  SlashRunBounds b{.Bare = std::string(url)};
  b.Slash = b.Bare + "/";
  b.From = b.Bare + "//";
  b.To = b.Bare + "/0";
  return b;
}

base::Result<std::vector<std::string>> PagesLinkingToURL(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                                         std::string_view url) {
  if (!d || url.empty()) return std::vector<std::string>{};
  // The target index finds the address with no trailing "/", with one, and
  // with longer runs. It holds the sources in order under each target, so
  // the first two parts come sorted from it and only the longer runs (rare)
  // are sorted. The three are read apart and merged here: merging them
  // inside one statement cost as much again as reading them.
  SlashRunBounds b = SlashRunBoundsOf(url);
  auto read = [&](std::string_view sql, db::Args args) {
    return db::QueryAll<std::string>(*d, ctx, sql, std::move(args), [](db::Rows& r) -> base::Result<std::string> {
      std::string from;
      TRY(r.Scan(from));
      return from;
    });
  };
  constexpr std::string_view kTarget =
      "SELECT from_url FROM page_links INDEXED BY idx_page_links_to_from WHERE property_id = ? AND to_url = ?";
  std::vector<std::string> bare = TRY(read(kTarget, {propertyID, b.Bare}));
  std::vector<std::string> slash = TRY(read(kTarget, {propertyID, b.Slash}));
  std::vector<std::string> longer =
      TRY(read("SELECT from_url FROM page_links INDEXED BY idx_page_links_to_from WHERE property_id = ? "
               "AND to_url >= ? AND to_url < ? AND rtrim(to_url, '/') = ? ORDER BY from_url",
               {propertyID, b.From, b.To, b.Bare}));
  auto merged = [](std::vector<std::string>& x, std::vector<std::string>& y) {
    if (x.empty()) return std::move(y);
    if (y.empty()) return std::move(x);
    std::vector<std::string> out;
    out.reserve(x.size() + y.size());
    std::merge(std::make_move_iterator(x.begin()), std::make_move_iterator(x.end()), std::make_move_iterator(y.begin()),
               std::make_move_iterator(y.end()), std::back_inserter(out));
    return out;
  };
  std::vector<std::string> two = merged(bare, slash);
  return merged(two, longer);
}

base::Result<models::PageLinksOut> PageLinksFrom(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                                 std::string_view fromURL, int32_t page, int32_t limit) {
  models::PageLinksOut out{.Page = page, .Limit = limit};
  if (!d) return out;
  // Both read the link rows' key, in target order; the anchor of a target's
  // first link is the earliest of its anchor rows. The text is read cut (by
  // characters, then to the bound in bytes), so that rows stored whole by an
  // earlier build cost no more than the rest.
  TRY(d->QueryRowContext(ctx, "SELECT COUNT(*) FROM page_links WHERE property_id = ? AND from_url = ?",
                         {propertyID, std::string(fromURL)})
          .Scan(out.Total));
  const int64_t offset = (int64_t(page) - 1) * int64_t(limit);
  out.Links = TRY(db::QueryAll<models::PageLinkOut>(
      *d, ctx,
      "SELECT l.to_url, COALESCE((SELECT substr(a.anchor_text, 1, ?) FROM page_link_anchors a "
      "WHERE a.property_id = l.property_id AND a.from_url = l.from_url AND a.to_url = l.to_url "
      "ORDER BY a.rowid LIMIT 1), '') FROM page_links l WHERE l.property_id = ? AND l.from_url = ? "
      "ORDER BY l.to_url LIMIT ? OFFSET ?",
      {static_cast<int64_t>(models::kStoredTextBytes + 1), propertyID, std::string(fromURL), int64_t(limit), offset},
      [](db::Rows& r) -> base::Result<models::PageLinkOut> {
        models::PageLinkOut l;
        TRY(r.Scan(l.URL, l.AnchorText));
        if (l.AnchorText.size() > models::kStoredTextBytes) l.AnchorText = base::CutMarked(l.AnchorText, models::kStoredTextBytes);
        return l;
      }));
  return out;
}

base::Status ForEachLinkTargetCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                    const std::function<void(std::string_view target, int64_t rows)>& each) {
  return ForEachLinkTargetCount(ctx, d, propertyID, each, kLinkRangePages);
}

base::Status ForEachLinkTargetCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                    const std::function<void(std::string_view target, int64_t rows)>& each,
                                    int64_t pagesPerRange) {
  if (!d) return base::Ok();
  // The rows of a range in target order from the targets' index, each run of
  // one target counted as it passes, which costs less than having the
  // database group them.
  auto countRange = [&](const db::AddressRange& range, const auto& counted) -> base::Status {
    std::vector<db::Arg> args;
    const std::string sql = db::WithAddressRange("SELECT to_url FROM page_links WHERE property_id = ?", "to_url",
                                                 range, propertyID, args);
    auto rows = TRY(d->QueryContext(ctx, sql + " ORDER BY to_url", args));
    std::string target;
    int64_t n = 0;
    while (TRY(rows.Next())) {
      std::string_view to = rows.TextView(0);
      if (n > 0 && to == target) {
        ++n;
        continue;
      }
      if (n > 0) counted(target, n);
      target.assign(to);
      n = 1;
    }
    if (n > 0) counted(target, n);
    return base::Ok();
  };
  return countInRanges(ctx, d, propertyID, pagesPerRange, countRange, each);
}

base::Status ComputeInlinkCounts(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                 std::map<std::string, int64_t>& out) {
  out.clear();
  return ForEachLinkTargetCount(ctx, d, propertyID, [&out](std::string_view target, int64_t n) {
    std::string key = urls::MergeKey(target);
    if (linkCountGoesLast(out, key)) out.emplace_hint(out.end(), std::move(key), n);
    else out[std::move(key)] += n;
  });
}

base::Status ForEachOutlinkCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                 const std::function<void(std::string_view from, int64_t targets)>& each) {
  return ForEachOutlinkCount(ctx, d, propertyID, each, kLinkRangePages);
}

base::Status ForEachOutlinkCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                 const std::function<void(std::string_view from, int64_t targets)>& each,
                                 int64_t pagesPerRange) {
  if (!d) return base::Ok();
  // The rows in the order of the key's index, so a page's rows come
  // together and its repeats of one target one after another: the distinct
  // targets are counted as they pass, with no grouping of the database's. A
  // page's rows all fall in one range of linking pages.
  auto countRange = [&](const db::AddressRange& range, const auto& counted) -> base::Status {
    std::vector<db::Arg> args;
    const std::string sql = db::WithAddressRange(
        "SELECT from_url, to_url FROM page_link_anchors WHERE property_id = ?", "from_url", range, propertyID, args);
    auto rows = TRY(d->QueryContext(ctx, sql + " ORDER BY from_url, to_url", args));
    std::string from, to;
    int64_t targets = 0;
    bool any = false;
    while (TRY(rows.Next())) {
      std::string_view f = rows.TextView(0), t = rows.TextView(1);
      if (!any || f != from) {
        if (any) counted(from, targets);
        from.assign(f);
        to.assign(t);
        targets = 1;
        any = true;
      } else if (t != to) {
        to.assign(t);
        ++targets;
      }
    }
    if (any) counted(from, targets);
    return base::Ok();
  };
  return countInRanges(ctx, d, propertyID, pagesPerRange, countRange, each);
}

base::Status CountOutlinks(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                           std::map<std::string, int64_t>& out) {
  out.clear();
  return ForEachOutlinkCount(ctx, d, propertyID, [&out](std::string_view from, int64_t targets) {
    std::string key = urls::MergeKey(from);
    if (linkCountGoesLast(out, key)) out.emplace_hint(out.end(), std::move(key), targets);
    else out[std::move(key)] = targets;
  });
}

}  // namespace seo
