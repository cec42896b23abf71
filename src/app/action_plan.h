// Pieces of the action plan, the briefing and the page chat that stand on
// their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timeutil.h"
#include "db/types.h"
#include "models/action_plan.h"

namespace app {

// A plan in memory is served for 15 minutes from its time, a row of the
// table for 24 hours from its own.
inline constexpr std::chrono::seconds kPlanMemoryFreshFor{900};
inline constexpr std::chrono::hours kPlanTableFreshFor{24};

struct propertyPlanCacheEntry {
  models::PropertyActionPlan Plan;
  base::SysTime UpdatedAt;
};

// The robots.txt lines the briefing shows: up to 8 disallow lines, trimmed,
// in file order, except "Disallow: /$".
std::vector<std::string> robotsDisallowHighlights(std::string_view robotsTxt);

// "Title: ...\n" and "Description: ...\n" when stored, then the text cut at
// 3000 bytes plus "..." when longer.
std::string chatPageDocument(const db::NullString& title, const db::NullString& description,
                             const db::NullString& text);

// What the briefing reads of the Analytics report.
struct briefingAnalytics {
  std::string PropertyID;
  int64_t TotalSessions = 0;
  int64_t TotalPageViews = 0;
  double AverageSessionDuration = 0;
  double BounceRate = 0;
};

// What the briefing reads of the competitor comparisons.
struct briefingCompetitorFigures {
  struct entityRow {
    std::string name, category, status;
    int64_t yours = 0, best = 0;
  };
  struct entityGaps {
    int64_t trailing = 0, compared = 0, competitorOnly = 0;
    std::vector<entityRow> rows;
  };
  struct qualityRow {
    std::string label, status;
    int64_t yours = 0, best = 0;
  };
  struct templateRow {
    std::string pattern, status, bestDomain;
    int64_t yours = 0, best = 0;
  };
  std::optional<entityGaps> entities;  // none when the entity gap report failed
  std::vector<qualityRow> quality;
  std::vector<templateRow> templates;
};

}  // namespace app
