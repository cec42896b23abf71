// The orphan list (pages no link of their property points at) and its
// count, found together in one walk of the page addresses in address order,
// each looked up among the link targets.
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
  // The addresses come from the index on (property, address) and each is
  // looked up in the targets' index, both inside one statement: a look-up
  // costs less than stepping over every link row to its target (a page that
  // many others link to is one row a link), and SQLite hands back only the
  // orphans. A page is an orphan when no target equals its address byte for
  // byte. The window counts as SQLite's LIMIT and OFFSET do: a negative
  // limit is none, a negative offset 0.
  ScrapeResultsWindow out;
  const int64_t skip = std::max<int32_t>(offset, 0);
  std::vector<int64_t> shown;
  {
    auto rows = TRY(q.db->QueryContext(
        ctx,
        "SELECT rowid FROM scrape_results s WHERE property_id = ? AND NOT EXISTS (SELECT 1 FROM page_links l "
        "INDEXED BY idx_page_links_to_from WHERE l.property_id = s.property_id AND l.to_url = s.url) ORDER BY url",
        {propertyID}));
    while (TRY(rows.Next())) {
      if (out.Total >= skip && (limit < 0 || out.Total - skip < limit)) shown.push_back(rows.Int64(0));
      ++out.Total;
    }
  }
  // Only the shown pages' rows are read, by row id; the ids are in address
  // order already.
  out.Rows = TRY(readListRowsByRowIDs(*q.db, ctx, shown));
  return out;
}

}  // namespace db
