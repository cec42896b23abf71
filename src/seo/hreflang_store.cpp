#include "seo/hreflang_store.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "db/schema.h"
#include "db/side_by_side.h"
#include "seo/hreflang.h"

namespace seo {
namespace {

// A large property is read in at most this many address ranges side by side.
constexpr size_t kMaxRanges = 4;

template <class N, class V>
std::optional<V> optionalOf(const N& n, V N::*value) {
  if (!n.Valid) return std::nullopt;
  return n.*value;
}

}  // namespace

base::Result<models::HreflangReport> ComputeHreflangReport(const base::Context& ctx, db::DBTX* d, int64_t propertyID) {
  return ComputeHreflangReport(ctx, d, propertyID, kHreflangRangePages);
}

base::Result<models::HreflangReport> ComputeHreflangReport(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                                           int64_t pagesPerRange) {
  if (!d) return base::Fail("database not available");
  // A page's body is only parsed when its stored list is empty, and it can
  // only hold hreflang links when the attribute's name occurs in it (LIKE is
  // blind to ASCII case, as HTML attribute names are). Which bodies hold the
  // name is kept by a partial index, and the other columns are read from an
  // index of their own: no page row, with its bodies, is walked unless its
  // body is to be parsed.
  std::unordered_set<int64_t> named;
  {
    auto rows = TRY(d->QueryContext(
        ctx, "SELECT rowid FROM scrape_results WHERE property_id = ? AND " DB_SR_HTML_NAMES_HREFLANG, {propertyID}));
    while (TRY(rows.Next())) {
      int64_t rowid = 0;
      TRY(rows.Scan(rowid));
      named.insert(rowid);
    }
  }
  // A large property is read in ranges of addresses side by side, each in
  // the index's order; the rows are then put back in the order of the rows.
  using Read = std::vector<std::pair<int64_t, HreflangPageData>>;
  const std::vector<db::AddressRange> ranges = TRY(db::PropertyRanges(ctx, d, propertyID, pagesPerRange, kMaxRanges));
  std::vector<Read> parts(ranges.size());
  TRY(db::ReadRangesSideBySide(ranges, [&](size_t part, const db::AddressRange& range) -> base::Status {
    std::vector<db::Arg> args;
    const std::string sql = db::WithAddressRange(
        "SELECT rowid, url, status_code, hreflang_links FROM scrape_results WHERE property_id = ?",
        "url", range, propertyID, args);
    auto rows = TRY(d->QueryContext(ctx, sql, args));
    Read& read = parts[part];
    while (TRY(rows.Next())) {
      int64_t rowid = 0;
      std::string url;
      db::NullInt64 status;
      db::NullString links;
      TRY(rows.Scan(rowid, url, status, links));
      const std::optional<int64_t> code = optionalOf(status, &db::NullInt64::Int64);
      const std::optional<std::string> stored = optionalOf(links, &db::NullString::String);
      HreflangPageData page = hreflangPageFromRow(url, code, stored, std::nullopt);
      if (page.Links.empty() && named.contains(rowid)) {
        db::NullString html;
        // A page deleted since the list was read is taken as it was listed.
        if (auto st = d->QueryRowContext(ctx, "SELECT html FROM scrape_results WHERE rowid = ?", {rowid}).Scan(html);
            !st && !st.error().is(base::ErrorKind::NoRow))
          return std::unexpected(st.error());
        page = hreflangPageFromRow(std::move(url), code, stored, optionalOf(html, &db::NullString::String));
      }
      read.emplace_back(rowid, std::move(page));
    }
    return base::Ok();
  }));
  Read read;
  if (parts.size() == 1) {
    read = std::move(parts[0]);
  } else {
    size_t total = 0;
    for (const Read& part : parts) total += part.size();
    read.reserve(total);
    for (Read& part : parts) std::move(part.begin(), part.end(), std::back_inserter(read));
  }
  std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HreflangPageData> pages;
  pages.reserve(read.size());
  for (auto& [rowid, page] : read) pages.push_back(std::move(page));
  return BuildHreflangReport(pages);
}

}  // namespace seo
