// The verification and report lists of a property: pages with findings of a
// category and severity (each page carrying only the findings that matched),
// broken, orphan and redirected pages, and groups of pages sharing a content
// hash. Each is one page of rows plus the number of all matches.
#include <algorithm>
#include <limits>
#include <string>

#include "app/service.h"
#include "base/strings.h"
#include "db/whole_property.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

void AppService::bindIssueLists(binding::Binder<AppService>& b) {
  b.Add("ListResultsWithSEOVerificationErrorsForProperty", &AppService::ListResultsWithSEOVerificationErrorsForProperty);
  b.Add("ListResultsWithSecurityVerificationErrorsForProperty",
        &AppService::ListResultsWithSecurityVerificationErrorsForProperty);
  b.Add("ListResultsWithAccessibilityVerificationErrorsForProperty",
        &AppService::ListResultsWithAccessibilityVerificationErrorsForProperty);
  b.Add("ListBrokenLinksForProperty", &AppService::ListBrokenLinksForProperty);
  b.Add("ListOrphanPagesForProperty", &AppService::ListOrphanPagesForProperty);
  b.Add("ListRedirectsForProperty", &AppService::ListRedirectsForProperty);
  b.Add("ListDuplicateContentGroupsForProperty", &AppService::ListDuplicateContentGroupsForProperty);
}

PageWindow PageWindow::Of(int32_t page, int32_t limit, int32_t defaultLimit) {
  PageWindow w{page < 1 ? 1 : page, limit < 1 ? defaultLimit : limit, 0};
  // A page far past the end reads nothing rather than wrapping around.
  int64_t wide = (static_cast<int64_t>(w.page) - 1) * w.limit;
  w.offset = static_cast<int32_t>(std::min<int64_t>(wide, std::numeric_limits<int32_t>::max()));
  return w;
}

namespace {

template <class Row>
std::vector<db::ScrapeResult> toScrapeResults(const std::vector<Row>& rows) {
  std::vector<db::ScrapeResult> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r.ToScrapeResult());
  return out;
}

}  // namespace

models::PaginatedResults AppService::paginated(const std::vector<db::ScrapeResult>& rows, int64_t propertyID,
                                               int64_t total, const PageWindow& w) const {
  return models::PaginatedResults{
      .Results = results::RowsToResultsWithMode(rows, jsonldValidationMode(propertyID), jsonldValidator()),
      .Total = total,
      .Page = w.page,
      .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListResultsWithSEOVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& category, const std::string& severity) {
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsWithSEOVerificationIssuesByProperty(ctx_, propertyID, category, severity));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithSEOVerificationIssuesByProperty(
      ctx_, {.PropertyID = propertyID, .Category = category, .Severity = severity, .Limit = w.limit,
             .Offset = w.offset}));
  auto out = paginated(toScrapeResults(rows), propertyID, total, w);
  std::string_view wanted = base::TrimSpace(category);
  for (auto& r : out.Results) r.SEOVerificationErrors = verification::Filter(r.SEOVerificationErrors, wanted, severity);
  return out;
}

base::Result<models::PaginatedResults> AppService::ListResultsWithSecurityVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& severity) {
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsWithSecurityVerificationIssuesByProperty(ctx_, propertyID, severity));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithSecurityVerificationIssuesByProperty(
      ctx_, {.PropertyID = propertyID, .Severity = severity, .Limit = w.limit, .Offset = w.offset}));
  auto out = paginated(toScrapeResults(rows), propertyID, total, w);
  for (auto& r : out.Results)
    r.SecurityVerificationErrors = verification::Filter(r.SecurityVerificationErrors, "", severity);
  return out;
}

base::Result<models::PaginatedResults> AppService::ListResultsWithAccessibilityVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& severity) {
  TRY(needDB());
  int64_t total =
      TRY(queries_->CountScrapeResultsWithAccessibilityVerificationIssuesByProperty(ctx_, propertyID, severity));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithAccessibilityVerificationIssuesByProperty(
      ctx_, {.PropertyID = propertyID, .Severity = severity, .Limit = w.limit, .Offset = w.offset}));
  auto out = paginated(toScrapeResults(rows), propertyID, total, w);
  for (auto& r : out.Results)
    r.AccessibilityVerificationErrors = verification::Filter(r.AccessibilityVerificationErrors, "", severity);
  return out;
}

// The report lists share their shape: count, page, rows.
template <class Count, class List>
base::Result<models::PaginatedResults> AppService::reportList(int64_t propertyID, int32_t page, int32_t limit,
                                                              Count count, List list) {
  TRY(needDB());
  int64_t total = TRY((queries_->*count)(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY((queries_->*list)(ctx_, propertyID, w.limit, w.offset));
  return paginated(rows, propertyID, total, w);
}

base::Result<models::PaginatedResults> AppService::ListBrokenLinksForProperty(int64_t propertyID, int32_t page,
                                                                              int32_t limit) {
  return reportList(propertyID, page, limit, &db::Queries::CountBrokenLinksByProperty,
                    &db::Queries::ListBrokenLinksByProperty);
}

base::Result<models::PaginatedResults> AppService::ListOrphanPagesForProperty(int64_t propertyID, int32_t page,
                                                                              int32_t limit) {
  TRY(needDB());
  auto w = PageWindow::Of(page, limit, 50);
  auto found = TRY(db::ListOrphanPagesWindowByProperty(*queries_, ctx_, propertyID, w.limit, w.offset));
  return paginated(found.Rows, propertyID, found.Total, w);
}

base::Result<models::PaginatedResults> AppService::ListRedirectsForProperty(int64_t propertyID, int32_t page,
                                                                            int32_t limit) {
  return reportList(propertyID, page, limit, &db::Queries::CountRedirectsByProperty,
                    &db::Queries::ListRedirectsByProperty);
}

base::Result<models::PaginatedDuplicateGroups> AppService::ListDuplicateContentGroupsForProperty(int64_t propertyID,
                                                                                                 int32_t page,
                                                                                                 int32_t limit) {
  if (!db_) return models::PaginatedDuplicateGroups{};
  int64_t total = TRY(queries_->CountDuplicateContentGroupsByProperty(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 20);
  auto rows = TRY(queries_->ListDuplicateContentGroupsByProperty(ctx_, propertyID, w.limit, w.offset));
  models::PaginatedDuplicateGroups out{.Total = total, .Page = w.page, .Limit = w.limit};
  out.Groups.reserve(rows.size());
  for (auto& g : rows) {
    models::DuplicateContentGroup group{.ContentHash = std::move(g.ContentHash), .Count = g.Count};
    group.URLs.reserve(g.URLs.size());
    for (const auto& u : g.URLs) group.URLs.emplace_back(base::TrimSpace(u));
    group.Kind = urls::IsHostVariantGroup(group.URLs) ? "host_variant" : "duplicate";
    out.Groups.push_back(std::move(group));
  }
  return out;
}

}  // namespace app
