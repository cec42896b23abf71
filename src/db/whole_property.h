// Reads over every stored page of a property, for the views whose figures
// must count the whole site however large it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/queries.h"

namespace db {

// A LIMIT that reads every row (SQLite reads a negative limit as none).
inline constexpr int32_t kEveryRow = -1;

// What ranks a page with traffic by the weight of its findings: its stored
// lists, JSON-LD and findings summary, its status, redirects and response
// time, and its cached figures.
struct TrafficPageFindings {
  int64_t RowID = 0;
  std::string ID;
  NullString SeoVerificationErrors, JsonldSchemaErrors, SecurityVerificationErrors, JsonldJson, FindingsSummary;
  NullInt64 StatusCode, RedirectCount, ResponseTimeMs;
  NullInt64 GscClicks, GaSessions, GaPageViews;
};

// Every cached row of both sources of a property (its one argument) by
// address key (the address without trailing slashes), in the order the page
// list's joins meet them: key, source, clicks, sessions, page views, and
// whether any is above 0.
extern const char* const kTrafficCacheRowsSQL;

// The pages of a property kept when a cached Search Console or Analytics
// figure of the page is above 0 (the pages that have any traffic, without
// reading the others), in update order, newest first, ties as
// ListScrapeResultsWithAnalyticsByPropertySorted gives them. JsonldJson is
// left null: GetScrapeResultJSONLDByRowID reads it for a page whose findings
// summary does not stand in for it. A page whose findings summary
// summaryStandsIn accepts comes with its row id, id, status and summary
// only (its lists and the other figures null), read from an index without
// visiting its row; with no summaryStandsIn every page is read whole.
base::Result<std::vector<TrafficPageFindings>> ListTrafficPageFindingsByProperty(
    const Queries& q, const base::Context& ctx, int64_t propertyID,
    const std::function<bool(int64_t rowID, const NullString& summary)>& summaryStandsIn = {});
base::Result<NullString> GetScrapeResultJSONLDByRowID(const Queries& q, const base::Context& ctx, int64_t rowID);

// The findings summary of the property's page stored last (NULL when it
// has none or there is no page): what the readers of kept summaries look
// at to tell a file whose pages carry this version's summaries from one
// stored before, which they read the long way at once.
base::Result<NullString> NewestFindingsSummary(const Queries& q, const base::Context& ctx, int64_t propertyID);

// The rows of ListScrapeResultsWithAnalyticsByPropertySorted of these row
// ids of the property, in update order (bodies are not read).
base::Result<std::vector<ListScrapeResultsWithAnalyticsByPropertyRow>> ListScrapeResultsWithAnalyticsByRowIDs(
    const Queries& q, const base::Context& ctx, int64_t propertyID, const std::vector<int64_t>& rowIDs);

// One window of a paged list of pages and the number of rows the whole list
// holds, read in one pass.
struct ScrapeResultsWindow {
  int64_t Total = 0;
  std::vector<ScrapeResult> Rows;
};

// One window of a property's orphan pages (no link of the property points
// at the page's address) in address order, with the number of them all: the
// rows and the total of ListOrphanPagesByProperty and
// CountOrphanPagesByProperty, found in one walk of the addresses.
base::Result<ScrapeResultsWindow> ListOrphanPagesWindowByProperty(const Queries& q, const base::Context& ctx,
                                                                int64_t propertyID, int32_t limit, int32_t offset);

// One window of a property's duplicate content groups with the number of
// groups: the rows and the total of ListDuplicateContentGroupsByProperty and
// CountDuplicateContentGroupsByProperty, the groups' members read only for
// the hashes that more than one page shares.
struct DuplicateGroupsWindow {
  int64_t Total = 0;
  std::vector<DuplicateContentGroupRow> Rows;
};
base::Result<DuplicateGroupsWindow> ListDuplicateContentGroupsWindowByProperty(const Queries& q,
                                                                            const base::Context& ctx,
                                                                            int64_t propertyID, int32_t limit,
                                                                            int32_t offset);

// A findings filter of the SEO list (category and severity as the list
// view takes them) applied to one issue's category and severity, as the
// SQL filter applies it to each issue of a stored list.
struct IssuePairFilter {
  std::vector<std::string_view> Severities;  // the severity words asked for; none: any
  std::optional<std::string> Category;       // compared as given; unset when blank
  static IssuePairFilter Of(std::string_view category, std::string_view severity);
  bool Narrows() const { return !Severities.empty() || Category.has_value(); }
  bool Matches(std::string_view category, std::string_view severity) const;
};

// Those of these row ids of the property whose stored SEO list the SQL
// findings filter (ListScrapeResultsWithSEOVerificationIssuesByProperty's)
// picks, in no set order.
base::Result<std::vector<int64_t>> FilterSEOIssueRowIDs(const Queries& q, const base::Context& ctx,
                                                        int64_t propertyID, std::string_view category,
                                                        std::string_view severity,
                                                        const std::vector<int64_t>& rowIDs);
// The rows of ListScrapeResultsWithSEOVerificationIssuesByProperty of these
// row ids, in the ids' order; an id with no row is left out.
base::Result<std::vector<ListScrapeResultsWithSEOVerificationErrorsByPropertyRow>> ListSEOIssueRowsByRowIDs(
    const Queries& q, const base::Context& ctx, const std::vector<int64_t>& rowIDs);

// One page of a full-text search (match as for Queries::SearchScrapeResults)
// and the number of matches: over every property, or one property's pages,
// or those of its pages with no stored link to unlinkedTo (exact text). The
// rows and their order are those of Queries::SearchScrapeResults,
// ...ByProperty and ...ByPropertyUnlinkedTo, Total that of their counts.
// On a pool, the matches are ranked side by side in spans of row ids of at
// least pagesPerSpan ids each (a single span when there are fewer).
base::Result<ScrapeResultsWindow> SearchScrapeResultsPage(const Queries& q, const base::Context& ctx, std::string_view match,
                                                 std::optional<int64_t> propertyID,
                                                 std::optional<std::string_view> unlinkedTo, int32_t limit,
                                                 int32_t offset, size_t pagesPerSpan = 4096);

}  // namespace db
