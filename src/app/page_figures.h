// Small readers of stored pages that several analyses share: the number of
// findings in a stored issue list and the cached traffic figures per page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "db/sql.h"
#include "db/types.h"
#include "app/text_table.h"
#include "results/results.h"

namespace app {

// The cached Search Console and Analytics figures of one page (merge key).
struct PageTrafficFigures {
  int64_t GscClicks = 0;
  int64_t GscImpressions = 0;
  int64_t GaSessions = 0;
  int64_t GaPageViews = 0;
};

// The cached figures by merge key in a hash table, as the service's map of
// them holds them (the largest non-NULL value of each figure among a
// source's rows, a source whose read fails left out), for the views that
// look up every page of a large site. Made in place: its keys live in it.
class TrafficFigureTable {
 public:
  TrafficFigureTable(const base::Context& ctx, db::DBTX& d, int64_t propertyID);
  TrafficFigureTable(const TrafficFigureTable&) = delete;
  TrafficFigureTable& operator=(const TrafficFigureTable&) = delete;

  const PageTrafficFigures* find(std::string_view key) const { return byKey_.find(key); }
  bool empty() const { return byKey_.empty(); }
  size_t size() const { return byKey_.size(); }

 private:
  TextArena keys_;
  TextTable<PageTrafficFigures> byKey_{0, &keys_};
};

// The number of entries of a stored issue list: 0 for NULL, blank, "[]",
// "null" and for text that is not a list of issues.
int countVerificationErrors(const db::NullString& column);
int countVerificationErrors(std::string_view column);

// Every row of a crawl snapshot in stored order: its address and its issue
// count (0 when none was kept). A row that does not read is passed over; a
// read that fails ends the rows, so what came before it still counts.
void forEachSnapshotIssueCount(const base::Context& ctx, db::DBTX& d, int64_t snapshotID,
                               const std::function<void(const std::string& url, int64_t issues)>& each);

// A stored page's address and its findings summary.
struct SummarizedPage {
  std::string Url;
  results::FindingsSummary Summary;
};
// Every stored page of the property in address order with its summary (the
// parts asked for), or nullopt when some page has no current summary: the
// caller then reads the pages the long way (one answer, whichever way it was
// read).
base::Result<std::optional<std::vector<SummarizedPage>>> readFindingsSummariesByURL(
    const base::Context& ctx, db::Pool& db, int64_t propertyID, results::FindingsSummaryParts parts = {});
// The same walk handing each page to `each` as it is read; false when some
// page has no current summary, where what was handed over so far is to be
// dropped.
base::Result<bool> forEachFindingsSummaryByURL(const base::Context& ctx, db::Pool& db, int64_t propertyID,
                                               results::FindingsSummaryParts parts,
                                               const std::function<void(std::string&& url, results::FindingsSummary&&)>& each);

}  // namespace app
