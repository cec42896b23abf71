// The orphan list (pages no link of their property points at) and its
// count, found together in one walk of the page addresses beside the link
// targets, both in address order.
#include <algorithm>
#include <string>
#include <vector>

#include "db/page_select.h"
#include "db/whole_property.h"

namespace db {

using base::Result;

Result<ScrapeResultsWindow> ListOrphanPagesWindowByProperty(const Queries& q, const base::Context& ctx,
                                                          int64_t propertyID, int32_t limit, int32_t offset) {
  if (!q.db) return base::Fail("database not available");
  // Every address of the property, from the index on (property, address),
  // held in one buffer.
  std::string text;
  std::vector<size_t> ends;
  std::vector<int64_t> rowIDs;
  {
    auto rows = TRY(q.db->QueryContext(
        ctx, "SELECT url, rowid FROM scrape_results WHERE property_id = ? ORDER BY url", {propertyID}));
    while (TRY(rows.Next())) {
      text.append(rows.TextView(0));
      ends.push_back(text.size());
      rowIDs.push_back(rows.Int64(1));
    }
  }
  auto address = [&](size_t i) {
    size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(from, ends[i] - from);
  };
  // A page is an orphan when no target equals its address (byte for byte,
  // as the index compares them): each target passes over the addresses
  // before it, which no target equals. The window counts as SQLite's
  // LIMIT and OFFSET do: a negative limit is none, a negative offset 0.
  ScrapeResultsWindow out;
  const int64_t skip = std::max<int32_t>(offset, 0);
  std::vector<int64_t> shown;
  auto orphan = [&](size_t i) {
    if (out.Total >= skip && (limit < 0 || out.Total - skip < limit)) shown.push_back(rowIDs[i]);
    ++out.Total;
  };
  size_t next = 0;
  {
    auto targets = TRY(q.db->QueryContext(
        ctx, "SELECT DISTINCT to_url FROM page_links WHERE property_id = ? ORDER BY to_url", {propertyID}));
    while (next < ends.size() && TRY(targets.Next())) {
      std::string_view target = targets.TextView(0);
      for (; next < ends.size() && address(next) < target; ++next) orphan(next);
      if (next < ends.size() && address(next) == target) ++next;
    }
  }
  for (; next < ends.size(); ++next) orphan(next);

  // Only the shown pages' rows are read, by row id; the ids are in address
  // order already.
  out.Rows = TRY(readListRowsByRowIDs(*q.db, ctx, shown));
  return out;
}

}  // namespace db
