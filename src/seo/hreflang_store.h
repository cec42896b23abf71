// The hreflang report of a property, computed from its stored pages.
#pragma once

#include <cstdint>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "models/hreflang.h"

namespace seo {

// Reads the address, status and stored alternate links of every stored page
// of the property (cancelled with ctx; pages in the order they were first
// stored) and builds the report over them. Pages whose stored link list is
// empty or unreadable have their links read again from their HTML. A
// missing handle fails with "database not available"; query and row errors
// are returned as the database reports them. A property of at least two
// ranges of pagesPerRange pages is read in ranges of addresses side by side
// (the answer is the same either way).
constexpr int64_t kHreflangRangePages = 10000;
base::Result<models::HreflangReport> ComputeHreflangReport(const base::Context& ctx, db::DBTX* d, int64_t propertyID);
base::Result<models::HreflangReport> ComputeHreflangReport(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                                           int64_t pagesPerRange);

}  // namespace seo
