// Where the briefing reads figures that other views compute: the Analytics
// report and the competitor comparisons. Each returns what it could get; a
// report that cannot be had leaves its block (or its lines) out.
#include "app/service.h"

namespace app {

base::Result<briefingAnalytics> AppService::briefingAnalyticsReport(int64_t propertyID, const std::string& gaID,
                                                                    const std::string& start,
                                                                    const std::string& end) {
  (void)propertyID, (void)gaID, (void)start, (void)end;
  return base::Fail("analytics report not available");
}

briefingCompetitorFigures AppService::briefingCompetitorComparison(int64_t propertyID) {
  (void)propertyID;
  return {};
}

}  // namespace app
