// Reads that do not depend on one another, run at the same time on the
// connections of a pool: each statement leases a connection of its own, so
// a view made of several whole-property reads takes about as long as its
// longest one instead of their sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql.h"

namespace db {

// How many independent reads may run at once on d: as many as the pool
// opens connections; on anything else (a transaction is one connection) one
// at a time.
size_t ReadsAtOnce(DBTX* d);

// Runs every task once, at most atOnce of them at a time (this thread runs
// some of them too), and returns when all have finished. Tasks start in the
// order given, so the longest should come first. A task holds at most one
// connection at a time (each read finishes before the next begins), so tasks
// waiting for a connection never wait on one another.
void RunSideBySide(const std::vector<std::function<void()>>& tasks, size_t atOnce);

// A range [lo, hi) of addresses, for reading a whole property's rows in
// parts side by side; a bound left out is open.
struct AddressRange {
  std::optional<std::string> lo, hi;
};

// Up to parts ranges that together hold every address, their bounds at even
// steps through the property's page addresses of pageCount (one pass over
// them, from their narrow index); one range of everything when parts < 2.
base::Result<std::vector<AddressRange>> AddressRangesOf(const base::Context& ctx, DBTX& d, int64_t propertyID,
                                                        int64_t pageCount, size_t parts);

// How many parts a whole-property read is split into: one unless the
// property has at least two parts of pagesPerRange pages and d reads side by
// side, then as many of that size as fit, at most maxParts. pages is the
// property's page count when there is more than one part.
struct PropertySplit {
  int64_t pages = 0;
  size_t parts = 1;
};
base::Result<PropertySplit> SplitProperty(const base::Context& ctx, DBTX* d, int64_t propertyID,
                                          int64_t pagesPerRange, size_t maxParts);

// The ranges of addresses a whole-property read is split into, as many as
// SplitProperty gives.
base::Result<std::vector<AddressRange>> PropertyRanges(const base::Context& ctx, DBTX* d, int64_t propertyID,
                                                       int64_t pagesPerRange, size_t maxParts);

// Runs read(0) to read(parts - 1) all side by side (one connection each)
// and returns the first error in part order, so the error a caller sees
// does not depend on which read finished first.
base::Status ReadSideBySide(size_t parts, const std::function<base::Status(size_t)>& read);

// The same over ranges: read once for each of them.
base::Status ReadRangesSideBySide(const std::vector<AddressRange>& ranges,
                                  const std::function<base::Status(size_t, const AddressRange&)>& read);

// sql, a statement whose condition ends with "property_id = ?", with the
// range's bounds on column added, and its arguments in args.
std::string WithAddressRange(std::string sql, std::string_view column, const AddressRange& r, int64_t propertyID,
                             std::vector<Arg>& args);

}  // namespace db
