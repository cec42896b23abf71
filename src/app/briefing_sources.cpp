// Where the briefing reads figures that other views compute: the Analytics
// report and the competitor comparisons. Each returns what it could get; a
// report that cannot be had leaves its block (or its lines) out.
#include "app/service.h"

namespace app {

base::Result<briefingAnalytics> AppService::briefingAnalyticsReport(int64_t propertyID, const std::string& gaID,
                                                                    const std::string& start,
                                                                    const std::string& end) {
  // Served from the Analytics report cache while it is fresh; a report that
  // asks for a new sign-in carries no property id and so writes no block.
  auto got = TRY(GetAnalyticsReport(propertyID, gaID, start, end));
  return briefingAnalytics{.PropertyID = got.PropertyID,
                           .TotalSessions = got.TotalSessions,
                           .TotalPageViews = got.TotalPageViews,
                           .AverageSessionDuration = got.AverageSessionDuration,
                           .BounceRate = got.BounceRate};
}

// The quality comparison of the competitor views is not among the service's
// reports, so its lines stay out.
briefingCompetitorFigures AppService::briefingCompetitorComparison(int64_t propertyID) {
  briefingCompetitorFigures out;
  if (auto gaps = GetCompetitorEntityGapAnalysis(propertyID)) {
    briefingCompetitorFigures::entityGaps e{.trailing = gaps->Summary.TrailingEntities,
                                            .compared = gaps->Summary.EntitiesCompared,
                                            .competitorOnly = gaps->Summary.CompetitorOnly};
    for (const auto& r : gaps->Rows)
      e.rows.push_back({.name = r.EntityName, .category = r.Category, .status = r.Status, .yours = r.YourPageCount,
                        .best = r.MaxCompetitor});
    out.entities = std::move(e);
  }
  if (auto templates = GetCompetitorTemplateGap(propertyID))
    for (const auto& r : templates->Rows)
      out.templates.push_back({.pattern = r.Pattern, .status = r.Status, .bestDomain = r.BestCompetitorDomain,
                               .yours = r.YourPageCount, .best = r.MaxCompetitor});
  return out;
}

}  // namespace app
