// How many reads of a competitor view run at once.
#pragma once

#include <cstddef>

#include "db/sql.h"

namespace competitor {

// One: the reads of a view run one after another. Each connection of a pool
// maps the file's pages for itself, so reads spread over several connections
// fault in the same pages once on each, and a view over two whole sites
// touches hundreds of megabytes; on one connection a page is mapped once and
// stays mapped for the next call, which costs less than the reads gain side
// by side (a third of the time and of the processor on the shop shape).
inline size_t ReadsAtOnce(db::DBTX*) { return 1; }

}  // namespace competitor
