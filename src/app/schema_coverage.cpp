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
  auto rows = TRY(queries_->ListScrapeResultJSONLDByProperty(ctx_, propertyID, schema::kCoverageMaxPages, 0));
  std::string mode = jsonldValidationMode(propertyID);
  std::vector<schema::CoveragePage> pages;
  pages.reserve(rows.size());
  for (auto& r : rows)
    pages.push_back(schema::CoveragePage{
        std::move(r.ID), std::move(r.URL), r.Title.Valid ? std::optional(std::move(r.Title.String)) : std::nullopt,
        r.JsonldJSON.Valid ? std::optional(std::move(r.JsonldJSON.String)) : std::nullopt});
  return schema::BuildSchemaCoverage(pages, mode, pageLimit);
}

}  // namespace app
