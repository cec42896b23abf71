// URL templates of a property's stored addresses.
#include <algorithm>

#include "app/url_templates.h"

#include "app/page_figures.h"
#include "app/service.h"
#include "db/whole_property.h"
#include "seo/templates.h"

namespace app {

std::vector<models::UrlTemplate> urlTemplatesOf(const std::vector<seo::URLWithIssues>& pages) {
  auto templates = seo::ExtractTemplates(pages);
  // Largest first; equal counts by pattern, so the order never changes between calls.
  std::sort(templates.begin(), templates.end(), [](const auto& a, const auto& b) {
    return a.PageCount != b.PageCount ? a.PageCount > b.PageCount : a.Pattern < b.Pattern;
  });
  return templates;
}

void AppService::bindUrlTemplates(binding::Binder<AppService>& b) {
  b.Add("GetUrlTemplatesForProperty", &AppService::GetUrlTemplatesForProperty);
}

std::vector<models::UrlTemplate> urlTemplatesOfAddresses(const std::vector<std::string>& addresses) {
  std::vector<seo::URLWithIssues> pages;
  pages.reserve(addresses.size());
  for (const auto& url : addresses) pages.push_back({.URL = url});
  return urlTemplatesOf(pages);
}

base::Result<std::vector<models::UrlTemplate>> urlTemplatesWithoutIssues(const base::Context& ctx, db::DBTX& d,
                                                                         int64_t propertyID) {
  auto rows = TRY(d.QueryContext(ctx, "SELECT url FROM scrape_results WHERE property_id = ? ORDER BY url", {propertyID}));
  std::vector<seo::URLWithIssues> pages;
  while (TRY(rows.Next())) TRY(rows.Scan(pages.emplace_back().URL));
  return urlTemplatesOf(pages);
}

base::Result<std::vector<models::UrlTemplate>> AppService::GetUrlTemplatesForProperty(int64_t propertyID) {
  TRY(needDB());
  // Every stored page: a template's page count is a figure the user acts on.
  // The issue counts come from the pages' findings summaries when every page
  // has one, else from their lists.
  std::vector<seo::URLWithIssues> pages;
  const bool summarized = TRY(forEachFindingsSummaryByURL(
      ctx_, *db_, propertyID, {.lists = false, .types = false},
      [&](std::string&& url, results::FindingsSummary&& s) {
        pages.push_back({std::move(url), s.SEOIssues + s.SecurityIssues});
      }));
  if (!summarized) {
    pages.clear();
    auto rows = TRY(queries_->ListUrlsAndErrorsByProperty(ctx_, propertyID, db::kEveryRow));
    pages.reserve(rows.size());
    for (auto& r : rows) {
      int64_t issues =
          countVerificationErrors(r.SeoVerificationErrors) + countVerificationErrors(r.SecurityVerificationErrors);
      pages.push_back({std::move(r.Url), issues});
    }
  }
  return urlTemplatesOf(pages);
}

}  // namespace app
