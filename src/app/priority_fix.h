// Plain functions behind indexation coverage and the priority fix list: the
// default report window, the index status label, the row filter, and the
// steps that fill one priority fix entry (traffic, primary issue, fix
// category, effort hint, why-now text).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/page_figures.h"
#include "base/timeutil.h"
#include "models/indexation.h"
#include "models/result.h"

namespace app {

// The Search Console query of a page with the most clicks.
struct topQueryEntry {
  std::string Query;
  int64_t Clicks = 0;
  double Position = 0;
};

// (start, end) = (yesterday - 28 days, yesterday) as local calendar dates
// "YYYY-MM-DD": a 29-day window, both ends included.
std::pair<std::string, std::string> defaultAnalyticsDateRange(base::SysTime now);

// The first matching of: noindex in the X-Robots-Tag, an HTTP error (status 0
// or 400 and up) of a crawled page, Search Console data, sitemap membership.
std::string indexStatusLabel(std::string_view xRobotsTag, int64_t statusCode, bool hasGscData, bool crawled,
                             bool inSitemap);

// Whether a row is of one category ("crawl_only", "sitemap_only",
// "with_traffic", "no_gsc"); null for an empty or unknown category, which
// keeps every row.
using IndexationRowFilter = bool (*)(const models::IndexationCoverageRow&);
IndexationRowFilter indexationRowFilter(std::string_view category);
// Rows of one category, as above. Order is kept.
std::vector<models::IndexationCoverageRow> filterIndexationRows(std::vector<models::IndexationCoverageRow> rows,
                                                                std::string_view category);

// Fills the item's traffic figures (the page's own, else the metrics map's
// for a pair that is zero), its index status and its top query.
void applyExpertPageMetrics(models::PriorityFixItem& item, const models::Result* page,
                            const std::map<std::string, PageTrafficFigures>* metrics,
                            const std::map<std::string, topQueryEntry>* topQueries);

// Message of the page's leading issue: the first error-severity SEO issue,
// else the first SEO issue, else the first security issue, with a non-blank
// message; empty when none.
std::string primaryIssueFromResult(const models::Result& page);
std::string fixCategoryForItem(const models::PriorityFixItem& item, const models::Result* page);
std::string effortHintForItem(const models::PriorityFixItem& item, const models::Result* page);
std::string buildWhyNow(const models::PriorityFixItem& item);
// 999 -> "999", 1234 -> "1.2k", 15500 -> "15.5k".
std::string formatCompactInt(int64_t n);

// Primary issue, fix category, effort hint, the issue delta against the
// previous count (-1: none known) and the why-now text.
void enrichPriorityFixItem(models::PriorityFixItem& item, const models::Result* page, int64_t previousIssueCount);
// The change of the item's issue count against the count it had before
// (none known below 0), and the why-now text that follows from it.
void applyPreviousIssueCount(models::PriorityFixItem& item, int64_t previousIssueCount);

// What a caller of the priority fix list has read already, so that the list
// does not read it again. A list is the first page of its source in the
// source's own order, asked for with at most limit rows: the fix list takes
// its first rows (nullopt when that read failed, as the source's failure).
struct priorityFixPages {
  int32_t limit = 0;
  std::optional<std::vector<models::Result>> rows;
};
struct priorityFixReads {
  const priorityFixPages* highImpact = nullptr;
  const priorityFixPages* broken = nullptr;
  // The issue counts of the newest snapshot by merge key (the last row of a
  // key wins), when the caller read them; with snapshotRead and a null map
  // the property has no snapshot to compare with.
  bool snapshotRead = false;
  const std::unordered_map<std::string, int64_t>* snapshotByKey = nullptr;
};

}  // namespace app
