/*
 * Splits a property's rows into address ranges and runs independent reads on several threads.
 * PropertyRanges has SplitProperty count the pages, then AddressRangesOf pick the bounds.
 * ReadRangesSideBySide passes each range to a callback, and WithAddressRange turns a range into
 * SQL conditions. Both read helpers end in RunSideBySide, whose threads draw tasks from one shared
 * counter.
 */
#include "db/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace db {

size_t ReadsAtOnce(DBTX* d) {
  // A null d also fails the cast and gives 1, which SplitProperty relies on.
  auto* pool = dynamic_cast<Pool*>(d);
  return pool ? static_cast<size_t>(std::max(pool->maxOpen(), 1)) : 1;
}

void RunSideBySide(const std::vector<std::function<void()>>& tasks, size_t atOnce) {
  const size_t threads = std::min(std::max<size_t>(atOnce, 1), tasks.size());
  if (threads <= 1) {
    for (const auto& task : tasks) task();
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    // fetch_add hands each index to one thread only; a thread stops at its first index past the
    // end.
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) tasks[i]();
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  // The helpers use next and tasks by reference, so they must end before this returns.
  for (auto& t : helpers) t.join();
}

base::Status ReadSideBySide(size_t parts, const std::function<base::Status(size_t)>& read) {
  std::vector<base::Status> reads(parts, base::Ok());
  std::vector<std::function<void()>> tasks;
  tasks.reserve(parts);
  // Each task writes only its own slot, so reads needs no lock. A failed read does not stop the
  // others.
  for (size_t i = 0; i < parts; ++i) tasks.emplace_back([&, i] { reads[i] = read(i); });
  RunSideBySide(tasks, parts);
  for (const base::Status& r : reads) TRY(r);
  return base::Ok();
}

base::Status ReadRangesSideBySide(const std::vector<AddressRange>& ranges,
                                  const std::function<base::Status(size_t, const AddressRange&)>& read) {
  return ReadSideBySide(ranges.size(), [&](size_t i) { return read(i, ranges[i]); });
}

base::Result<std::vector<AddressRange>> AddressRangesOf(const base::Context& ctx, DBTX& d, int64_t propertyID,
                                                        int64_t pageCount, size_t parts) {
  std::vector<std::string> bounds;
  if (parts > 1) {
    auto rows = TRY(d.QueryContext(ctx, "SELECT url FROM scrape_results WHERE property_id = ? ORDER BY url", {propertyID}));
    size_t k = 1;
    for (size_t at = 0; k < parts && TRY(rows.Next()); ++at) {
      // With 10 pages and 3 parts, rows 3 and 6 become bounds. A stale pageCount only makes the
      // ranges uneven or fewer.
      if (at != static_cast<size_t>(pageCount) * k / parts) continue;
      ++k;
      std::string url;
      TRY(rows.Scan(url));
      // Bounds must rise strictly, or a range would be empty.
      if (bounds.empty() || bounds.back() < url) bounds.push_back(std::move(url));
    }
  }
  // Bounds c and f give three ranges: below c, c up to f, and f onwards.
  std::vector<AddressRange> out(bounds.size() + 1);
  for (size_t i = 0; i < bounds.size(); ++i) {
    out[i].hi = bounds[i];
    out[i + 1].lo = bounds[i];
  }
  return out;
}

base::Result<PropertySplit> SplitProperty(const base::Context& ctx, DBTX* d, int64_t propertyID,
                                          int64_t pagesPerRange, size_t maxParts) {
  const size_t parts = std::min(maxParts, ReadsAtOnce(d));
  // Also keeps the division below from dividing by zero.
  if (!d || parts < 2 || pagesPerRange < 1) return PropertySplit{};
  int64_t pages = 0;
  TRY(d->QueryRowContext(ctx, "SELECT COUNT(*) FROM scrape_results WHERE property_id = ?", {propertyID}).Scan(pages));
  if (pages < 2 * pagesPerRange) return PropertySplit{};
  // 2500 pages at 1000 per range give 2 parts, even if 4 are allowed.
  return PropertySplit{.pages = pages, .parts = std::min(parts, static_cast<size_t>(pages / pagesPerRange))};
}

base::Result<std::vector<AddressRange>> PropertyRanges(const base::Context& ctx, DBTX* d, int64_t propertyID,
                                                       int64_t pagesPerRange, size_t maxParts) {
  const PropertySplit split = TRY(SplitProperty(ctx, d, propertyID, pagesPerRange, maxParts));
  if (split.parts < 2) return std::vector<AddressRange>(1);
  return AddressRangesOf(ctx, *d, propertyID, split.pages, split.parts);
}

std::string WithAddressRange(std::string sql, std::string_view column, const AddressRange& r, int64_t propertyID,
                             std::vector<Arg>& args) {
  // Replaces what args held; the order must match the placeholders: property, lo, hi.
  args = {Arg(propertyID)};
  if (r.lo) {
    sql.append(" AND ").append(column).append(" >= ?");
    args.emplace_back(std::string_view(*r.lo));
  }
  if (r.hi) {
    sql.append(" AND ").append(column).append(" < ?");
    args.emplace_back(std::string_view(*r.hi));
  }
  return sql;
}

}  // namespace db
