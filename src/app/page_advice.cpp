// Advice for one stored page: SEO suggestions for its findings, asked anew
// each time, and on-page recommendations, kept on the page's row until a
// crawl stores the page again.
#include "ai/page_advice.h"
#include "app/calllog.h"
#include "app/service.h"
#include "relay/relay.h"
#include "results/results.h"

namespace app {

base::Result<models::SeoSuggestions> AppService::GetSeoSuggestionsForPage(const std::string& scrapeResultID) {
  logCall("GetSeoSuggestionsForPage", {{"scrape_result_id", scrapeResultID}});
  TRY(needDB());
  auto row = TRY(queries_->GetScrapeResultWithAnalytics(ctx_, scrapeResultID));
  auto pages =
      results::RowsWithAnalyticsToResultsWithMode({row}, jsonldValidationMode(row.PropertyID), jsonldValidator());
  std::string token = TRY(relay::AccountToken(ctx_));
  return ai::GenerateSeoSuggestions(ctx_, token, pages.at(0));
}

base::Result<models::OnPageRecommendations> AppService::GetOnPageRecommendations(const std::string& scrapeResultID) {
  logCall("GetOnPageRecommendations", {{"scrape_result_id", scrapeResultID}});
  TRY(needDB());
  if (auto stored = queries_->GetOnPageRecommendationsCached(ctx_, scrapeResultID);
      stored && stored->Valid && !stored->String.empty()) {
    models::OnPageRecommendations recs;
    if (base::json::Unmarshal(stored->String, recs)) return recs;
  }

  auto row = TRY(queries_->GetScrapeResultWithAnalytics(ctx_, scrapeResultID));
  // The validator's default (strict) mode, whatever the property's setting.
  auto pages = results::RowsWithAnalyticsToResultsWithMode({row}, "", jsonldValidator());
  std::string token = TRY(relay::AccountToken(ctx_));

  std::vector<ai::SitePageSummary> others;
  if (auto rows = queries_->ListPageSummariesByProperty(ctx_, row.PropertyID, row.Url))
    for (const auto& r : *rows)
      others.push_back({.URL = r.Url, .Title = r.Title.String, .Description = r.Description.String});

  models::OnPageRecommendations recs =
      TRY(ai::GenerateOnPageRecommendations(ctx_, token, others, pages.at(0)));
  (void)queries_->UpdateOnPageRecommendations(
      ctx_, {.OnPageRecommendations = db::NullString(base::json::Marshal(recs)), .ID = scrapeResultID});
  return recs;
}

}  // namespace app
