// Structured-data coverage of a property, and the property's JSON-LD
// validation mode that every reader re-validating stored JSON-LD uses.
#include "app/calllog.h"
#include "app/service.h"
#include "results/results.h"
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
  // Every stored page (newest first), so that the totals are the site's;
  // only the page rows kept are capped. When every page has a current findings summary, the pages' types and
  // findings come from the summaries, read with the pages' addresses from
  // an index in update order (named: the planner would rather walk the page
  // rows in the order of the narrower one), and only the JSON-LD of the page rows kept is
  // read and checked again. Otherwise every page's JSON-LD is read, a batch
  // at a time, and checked here.
  std::string mode = jsonldValidationMode(propertyID);
  std::vector<schema::CoveragePage> pages;
  results::CurrentStamp stamp;
  bool summarized = true;
  {
    auto rows = TRY(db_->QueryContext(ctx_,
                                      "SELECT id, url, title, findings_summary FROM scrape_results "
                                      "INDEXED BY idx_scrape_results_property_updated_summary "
                                      "WHERE property_id = ? ORDER BY updated_at DESC, rowid",
                                      {propertyID}));
    db::NullString title, summaryText;
    while (summarized && TRY(rows.Next())) {
      schema::CoveragePage page;
      TRY(rows.Scan(page.ID, page.URL, title, summaryText));
      if (title.Valid) page.Title = std::move(title.String);
      auto s = results::ReadFindingsSummary(summaryText, stamp);
      if (!s) summarized = false;
      else page.Summary = schema::CoveragePage::Checked{std::move(s->Types), s->Findings(mode), s->Errors(mode)};
      pages.push_back(std::move(page));
    }
  }
  if (summarized) {
    auto jsonldOf = [&](const schema::CoveragePage& page) -> std::optional<std::string> {
      db::NullString text;
      auto st = db_->QueryRowContext(ctx_, "SELECT jsonld_json FROM scrape_results WHERE id = ?", {page.ID}).Scan(text);
      if (!st || !text.Valid) return std::nullopt;
      return std::move(text.String);
    };
    return schema::BuildSchemaCoverage(pages, mode, pageLimit, {}, jsonldOf);
  }
  pages.clear();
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
