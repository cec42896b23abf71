// Reads over every stored page of a property, for the views whose figures
// must count the whole site however large it is.
#pragma once

#include <cstdint>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/queries.h"

namespace db {

// A LIMIT that reads every row (SQLite reads a negative limit as none).
inline constexpr int32_t kEveryRow = -1;

// The rows of ListScrapeResultsWithAnalyticsByPropertySorted in update order
// (newest first), kept only when a cached Search Console or Analytics figure
// of the page is above 0: the pages that have any traffic, without reading
// the others. Bodies are not read.
base::Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> ListScrapeResultsWithTrafficByProperty(
    const Queries& q, const base::Context& ctx, int64_t propertyID);

}  // namespace db
