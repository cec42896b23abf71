// The orphan list (pages no link of their property points at) and its
// count, found together in a walk of the page addresses in address order,
// each looked up among the link targets.
#include <algorithm>
#include <string>
#include <vector>

#include "db/page_select.h"
#include "db/side_by_side.h"
#include "db/whole_property.h"

namespace db {

using base::Result;

Result<ScrapeResultsWindow> ListOrphanPagesWindowByProperty(const Queries& q, const base::Context& ctx,
                                                          int64_t propertyID, int32_t limit, int32_t offset) {
  if (!q.db) return base::Fail("database not available");
  // The addresses come from the index on (property, address) and each is
  // looked up in the targets' index, both inside one statement: a look-up
  // costs less than stepping over every link row to its target (a page that
  // many others link to is one row a link), and SQLite hands back only the
  // orphans. A page is an orphan when no target equals its address byte for
  // byte. The window counts as SQLite's LIMIT and OFFSET do: a negative
  // limit is none, a negative offset 0. A large property is read in ranges of addresses side by side, each
  // range's orphans in address order, the ranges in order after another.
  constexpr int64_t kRangePages = 10000;
  constexpr size_t kMaxRanges = 4;
  const std::vector<AddressRange> ranges = TRY(PropertyRanges(ctx, q.db, propertyID, kRangePages, kMaxRanges));
  std::vector<std::vector<int64_t>> found(ranges.size());
  TRY(ReadRangesSideBySide(ranges, [&](size_t i, const AddressRange& r) -> base::Status {
    std::vector<Arg> args;
    const std::string sql =
        WithAddressRange("SELECT rowid FROM scrape_results s WHERE property_id = ?", "url", r, propertyID, args) +
        " AND NOT EXISTS (SELECT 1 FROM page_links l INDEXED BY idx_page_links_to_from WHERE l.property_id = "
        "s.property_id AND l.to_url = s.url) ORDER BY url";
    auto rows = TRY(q.db->QueryContext(ctx, sql, args));
    while (TRY(rows.Next())) found[i].push_back(rows.Int64(0));
    return base::Ok();
  }));
  ScrapeResultsWindow out;
  const int64_t skip = std::max<int32_t>(offset, 0);
  std::vector<int64_t> shown;
  for (const auto& part : found)
    for (int64_t rowID : part) {
      if (out.Total >= skip && (limit < 0 || out.Total - skip < limit)) shown.push_back(rowID);
      ++out.Total;
    }
  // Only the shown pages' rows are read, by row id; the ids are in address
  // order already.
  out.Rows = TRY(readListRowsByRowIDs(*q.db, ctx, shown));
  return out;
}

}  // namespace db
