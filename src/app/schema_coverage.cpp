// Structured-data coverage of a property, and the property's JSON-LD
// validation mode that every reader re-validating stored JSON-LD uses.
#include "app/calllog.h"
#include "app/service.h"
#include "schema/coverage.h"
#include "settings/settings.h"

namespace app {

void AppService::bindSchemaCoverage(binding::Binder<AppService>& b) {
  b.Add("GetSchemaCoverageForProperty", &AppService::GetSchemaCoverageForProperty);
}

std::string AppService::jsonldValidationMode(int64_t propertyID) const {
  if (!db_ || propertyID == 0) return "strict";
  auto cfg = settings::GetPropertyCrawlConfig(ctx_, db_.get(), propertyID);
  if (!cfg) return "strict";
  return settings::NormalizeJsonldValidationMode(cfg->JsonldValidationMode);
}

results::JSONLDValidator AppService::jsonldValidator() {
  return [](const base::json::Value& jsonld, std::string_view mode) {
    return schema::ToVerificationIssues(schema::Validate(jsonld, schema::ValidateOptions{std::string(mode)}));
  };
}

base::Result<schema::SchemaCoverageReport> AppService::GetSchemaCoverageForProperty(int64_t propertyID,
                                                                                     int32_t pageLimit) {
  base::json::Value fields = base::json::Value::MakeObject();
  fields.set("property_id", propertyID);
  fields.set("page_limit", static_cast<int64_t>(pageLimit));
  logCall("GetSchemaCoverageForProperty", fields);
  TRY(needDB());
  // Every stored page, a batch at a time (newest first), so that the totals
  // are the site's; only the page rows kept are capped.
  std::string mode = jsonldValidationMode(propertyID);
  std::vector<schema::CoveragePage> pages;
  for (int64_t offset = 0;; offset += schema::kCoverageMaxPages) {
    auto rows = TRY(queries_->ListScrapeResultJSONLDByProperty(ctx_, propertyID, schema::kCoverageMaxPages, offset));
    for (auto& r : rows)
      pages.push_back(schema::CoveragePage{
          std::move(r.ID), std::move(r.URL), r.Title.Valid ? std::optional(std::move(r.Title.String)) : std::nullopt,
          r.JsonldJSON.Valid ? std::optional(std::move(r.JsonldJSON.String)) : std::nullopt});
    if (static_cast<int64_t>(rows.size()) < schema::kCoverageMaxPages) break;
  }
  return schema::BuildSchemaCoverage(pages, mode, pageLimit);
}

}  // namespace app
