// The stored PageSpeed runs: one row of pagespeed_cache per (address,
// strategy), written by the PageSpeed methods and read back whole.
#pragma once

#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/timeutil.h"
#include "db/sql.h"
#include "models/analytics.h"

namespace pagespeed {

struct CachedRun {
  models::PageSpeedResult result;  // ID is the address, Strategy the strategy read
  base::SysTime updatedAt{};
};

// The row of exactly this address and strategy; none when there is no row.
// Null columns read as empty texts and zeros.
base::Result<std::optional<CachedRun>> ReadCachedRun(const base::Context& ctx, db::DBTX& d, std::string_view address,
                                                     std::string_view strategy);

}  // namespace pagespeed
