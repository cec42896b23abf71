// The stored pages of a property: plain and traffic-joined listings, the
// impact ranking, full-text search, and the lookups that open one page.
#include <algorithm>
#include <string>

#include "app/calllog.h"
#include "app/service.h"
#include "db/whole_property.h"
#include "base/strings.h"
#include "seo/impact.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

void AppService::bindStoredResults(binding::Binder<AppService>& b) {
  b.Add("ListStoredResultsForProperty", &AppService::ListStoredResultsForProperty);
  b.Add("ListStoredResultsWithAnalyticsForProperty", &AppService::ListStoredResultsWithAnalyticsForProperty);
  b.Add("ListStoredResultsWithAnalyticsForPropertySorted",
        &AppService::ListStoredResultsWithAnalyticsForPropertySorted);
  b.Add("ListHighImpactResultsForProperty", &AppService::ListHighImpactResultsForProperty);
  b.Add("SearchScrapeResults", &AppService::SearchScrapeResults);
  b.Add("SearchScrapeResultsForProperty", &AppService::SearchScrapeResultsForProperty);
  b.Add("SearchUnlinkedMentions", &AppService::SearchUnlinkedMentions);
  b.Add("GetScrapeResult", &AppService::GetScrapeResult);
}

namespace {

void logListing(std::string_view method, int64_t propertyID, int32_t page, int32_t limit) {
  logCall(method, {{"property_id", propertyID}, {"page", static_cast<int64_t>(page)},
                   {"limit", static_cast<int64_t>(limit)}});
}

}  // namespace

base::Result<models::PaginatedResults> AppService::ListStoredResultsForProperty(int64_t propertyID, int32_t page,
                                                                                int32_t limit) {
  logListing("ListStoredResultsForProperty", propertyID, page, limit);
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsByProperty(
      ctx_, {.PropertyID = propertyID, .Limit = w.limit, .Offset = w.offset}));
  std::vector<db::ScrapeResult> stored;
  stored.reserve(rows.size());
  for (const auto& r : rows) stored.push_back(r.ToScrapeResult());
  return models::PaginatedResults{.Results = results::RowsToResultsWithMode(stored, "strict", jsonldValidator()),
                                  .Total = total,
                                  .Page = w.page,
                                  .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListStoredResultsWithAnalyticsForProperty(int64_t propertyID,
                                                                                             int32_t page,
                                                                                             int32_t limit) {
  logListing("ListStoredResultsWithAnalyticsForProperty", propertyID, page, limit);
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithAnalyticsByProperty(
      ctx_, {.PropertyID = propertyID, .Limit = w.limit, .Offset = w.offset}));
  return models::PaginatedResults{
      .Results = results::RowsWithAnalyticsToResultsWithMode(rows, jsonldValidationMode(propertyID), jsonldValidator()),
      .Total = total,
      .Page = w.page,
      .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListStoredResultsWithAnalyticsForPropertySorted(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& sortField, const std::string& sortDirection) {
  logCall("ListStoredResultsWithAnalyticsForPropertySorted",
          {{"property_id", propertyID}, {"page", static_cast<int64_t>(page)}, {"limit", static_cast<int64_t>(limit)},
           {"sort_field", sortField}, {"sort_direction", sortDirection}});
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  std::string field = sortField == "ga_views" || sortField == "gsc_impressions" || sortField == "gsc_clicks"
                          ? sortField
                          : std::string();
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithAnalyticsByPropertySorted(ctx_, propertyID, w.limit, w.offset, field,
                                                                          sortDirection));
  return models::PaginatedResults{
      .Results = results::RowsWithAnalyticsToResultsWithMode(rows, jsonldValidationMode(propertyID), jsonldValidator()),
      .Total = total,
      .Page = w.page,
      .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListHighImpactResultsForProperty(int64_t propertyID, int32_t page,
                                                                                    int32_t limit) {
  logListing("ListHighImpactResultsForProperty", propertyID, page, limit);
  TRY(needDB());
  ensureAnalyticsCacheForProperty(propertyID, "", "");
  // Only pages with traffic can score above 0, so every such page is ranked,
  // however many pages are stored, without reading the others.
  auto rows = TRY(db::ListScrapeResultsWithTrafficByProperty(*queries_, ctx_, propertyID));
  std::vector<models::Result> pages =
      results::RowsWithAnalyticsToResultsWithMode(std::move(rows), "strict", jsonldValidator());
  // Ranked by position: only the records of the page shown are moved out.
  const std::vector<size_t> ranked = seo::RankIndicesByImpact(pages);
  auto w = PageWindow::Of(page, limit, 50);
  models::PaginatedResults out{.Total = static_cast<int64_t>(ranked.size()), .Page = w.page, .Limit = w.limit};
  size_t from = static_cast<size_t>(w.offset);
  for (size_t k = from; k < ranked.size() && k < from + static_cast<size_t>(w.limit); ++k)
    out.Results.push_back(std::move(pages[ranked[k]]));
  return out;
}

base::Result<models::PaginatedResults> AppService::searchPages(std::optional<int64_t> propertyID,
                                                               const std::string& query, int32_t page, int32_t limit,
                                                               std::optional<std::string_view> unlinkedTo) {
  std::string match = results::PrepareFTSQuery(base::TrimSpace(query));
  if (match.empty() || (unlinkedTo && unlinkedTo->empty())) return models::PaginatedResults{.Page = page, .Limit = limit};
  TRY(needDB());
  auto w = PageWindow::Of(page, limit, 50);
  int64_t total = 0;
  std::vector<db::ScrapeResult> rows;
  if (unlinkedTo) {
    total = TRY(queries_->CountSearchScrapeResultsByPropertyUnlinkedTo(ctx_, match, *propertyID, *unlinkedTo));
    rows = TRY(queries_->SearchScrapeResultsByPropertyUnlinkedTo(ctx_, match, *propertyID, *unlinkedTo, w.limit,
                                                                 w.offset));
  } else if (propertyID) {
    total = TRY(queries_->CountSearchScrapeResultsByProperty(ctx_, match, *propertyID));
    rows = TRY(queries_->SearchScrapeResultsByProperty(ctx_, match, *propertyID, w.limit, w.offset));
  } else {
    total = TRY(queries_->CountSearchScrapeResults(ctx_, match));
    rows = TRY(queries_->SearchScrapeResults(ctx_, match, w.limit, w.offset));
  }
  return models::PaginatedResults{.Results = results::RowsToResultsWithMode(rows, "strict", jsonldValidator()),
                                  .Total = total,
                                  .Page = w.page,
                                  .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::SearchScrapeResults(const std::string& query, int32_t page,
                                                                       int32_t limit) {
  return searchPages(std::nullopt, query, page, limit);
}

base::Result<models::PaginatedResults> AppService::SearchScrapeResultsForProperty(int64_t propertyID,
                                                                                  const std::string& query,
                                                                                  int32_t page, int32_t limit) {
  return searchPages(propertyID, query, page, limit);
}

base::Result<models::PaginatedResults> AppService::SearchUnlinkedMentions(int64_t propertyID, const std::string& query,
                                                                          const std::string& targetURL, int32_t page,
                                                                          int32_t limit) {
  return searchPages(propertyID, query, page, limit, base::TrimSpace(targetURL));
}

base::Result<models::ScrapeResultWithPropertyID> AppService::GetScrapeResult(const std::string& id) {
  TRY(needDB());
  auto row = TRY(queries_->GetScrapeResultWithAnalytics(ctx_, id));
  models::ScrapeResultWithPropertyID out;
  auto converted = results::RowsWithAnalyticsToResultsWithMode({row}, jsonldValidationMode(row.PropertyID),
                                                               jsonldValidator());
  if (converted.empty()) return out;
  out.Result = std::move(converted.front());
  out.PropertyID = row.PropertyID;
  if (auto sources = queries_->ListSitemapSourcesForURL(ctx_, row.PropertyID, row.Url)) {
    out.SitemapSources = std::move(*sources);
    out.InSitemap = !out.SitemapSources.empty();
  }
  return out;
}

}  // namespace app
