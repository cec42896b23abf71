// Pages whose stored findings match a category and severity, one page of
// them at a time, each page carrying only the findings that matched.
#include <algorithm>
#include <limits>
#include <string>

#include "app/service.h"
#include "base/strings.h"
#include "verification/verification.h"

namespace app {

void AppService::bindIssueLists(binding::Binder<AppService>& b) {
  b.Add("ListResultsWithSEOVerificationErrorsForProperty", &AppService::ListResultsWithSEOVerificationErrorsForProperty);
}

base::Result<models::PaginatedResults> AppService::ListResultsWithSEOVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& category, const std::string& severity) {
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsWithSEOVerificationIssuesByProperty(ctx_, propertyID, category, severity));
  if (limit < 1) limit = 50;
  if (page < 1) page = 1;
  // A page far past the end reads nothing rather than wrapping around.
  int64_t wide = (static_cast<int64_t>(page) - 1) * limit;
  int32_t offset = static_cast<int32_t>(std::min<int64_t>(wide, std::numeric_limits<int32_t>::max()));
  auto rows = TRY(queries_->ListScrapeResultsWithSEOVerificationIssuesByProperty(
      ctx_, {.PropertyID = propertyID,
             .Category = category,
             .Severity = severity,
             .Limit = limit,
             .Offset = offset}));
  std::vector<db::ScrapeResult> stored;
  stored.reserve(rows.size());
  for (const auto& r : rows) stored.push_back(r.ToScrapeResult());
  models::PaginatedResults out{.Results = results::RowsToResultsWithMode(stored, jsonldValidationMode(propertyID),
                                                                        jsonldValidator()),
                               .Total = total,
                               .Page = page,
                               .Limit = limit};
  std::string_view wanted = base::TrimSpace(category);
  for (auto& r : out.Results) r.SEOVerificationErrors = verification::Filter(r.SEOVerificationErrors, wanted, severity);
  return out;
}

}  // namespace app
