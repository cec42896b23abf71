// Many page-cache rows written at once: a report of every page of a large
// site hands back tens of thousands of figures, each of which becomes a row.
#pragma once

#include <vector>

#include "db/queries.h"

namespace db {

// Leaves analytics_page_cache as UpsertAnalyticsCache on each row in turn
// would: a row whose (property, address, source) is already there takes the
// new figures and time, a new one is added in the order given, and of rows
// naming the same key the last one's figures stay, in the place the first
// one took. Up to a few hundred rows go to one statement; a statement that
// fails is tried again row by row on q, where a row that fails is skipped.
// Meant to run inside a transaction (on its tx, with q = queries.WithTx(tx)).
void UpsertAnalyticsCacheRows(const base::Context& ctx, DBTX& on, const Queries& q,
                              const std::vector<UpsertAnalyticsCacheParams>& rows);

}  // namespace db
