// Small readers of stored pages that several analyses share: the number of
// findings in a stored issue list and the cached traffic figures per page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "db/sql.h"
#include "db/types.h"
#include "app/text_table.h"
#include "results/results.h"
#include "verification/verification.h"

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

// Every stored page of a property as the site views show it (the link
// graph's nodes, the directory tree), in address order: its id, address,
// title and status, the tally of its SEO issue list and, when asked for, its
// word and link counts. Read side by side from the narrow indexes that hold
// these (the pages' titles in update order, the figures, the issue lists of
// the pages that have one, the addresses' order) and joined by row id: the
// one index holding them all beside one another also holds the pages'
// descriptions, security lists and JSON-LD, and spills every entry onto
// pages of its own, several times the bytes read. A page a later read no
// longer finds (a crawl storing as the reads run) is left out; figures or a
// list it lacks read as none. A failed read is wrapped as "query <noun>s",
// a value that does not scan as "scan <noun>".
struct SitePage {
  std::string_view ID, URL, Title;  // views of the reader's arena
  int64_t StatusCode = 0;
  int64_t WordCount = 0, InternalLinksCount = 0, ExternalLinksCount = 0;
  verification::IssueTally Issues;
};
class SitePages {
 public:
  static base::Result<SitePages> Read(const base::Context& ctx, db::Pool& db, int64_t propertyID, bool linkFigures,
                                     std::string_view noun);
  const std::vector<SitePage>& pages() const { return pages_; }

 private:
  std::unique_ptr<TextArena> texts_ = std::make_unique<TextArena>();
  std::vector<SitePage> pages_;
};

}  // namespace app
