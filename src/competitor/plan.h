// The competitor briefing (a plain-text digest of the competitor reports for
// the AI assistant) and the merge of a competitor plan into the main plan.
#pragma once

#include <cstdint>
#include <string>

#include "competitor/comparisons.h"
#include "competitor/reports.h"
#include "models/action_plan.h"

namespace competitor {

// Everything the briefing reads; a report that could not be had is left at
// its empty value.
struct BriefingReports {
  std::string propertyName;
  std::string propertyURL;
  int64_t crawledCount = 0;
  CompetitorEntityGapReport entities;
  CompetitorQualityComparisonReport quality;
  CompetitorTemplateGapReport templates;
  CompetitorSchemaGapReport schema;
  CompetitorLinkingComparisonReport linking;
  CompetitorPageSpeedComparisonReport pagespeed;
  CompetitorMonitoringReport monitoring;
};

// Blocks of lines, each block after the head closed by an empty line. Report
// texts are written as they are. The entity rows examined are the first 25,
// template and schema rows the first 20, monitoring changes the first 15.
std::string WriteCompetitorBriefing(const BriefingReports& r);

// The prefix every section title the merge adds begins with (any letter case).
inline constexpr std::string_view kCompetitiveTitlePrefix = "competitive";
inline constexpr std::string_view kCompetitiveFocus = "Competitive focus: ";

// The main plan with the competitor plan's summary appended as a
// "Competitive focus: " paragraph and its non-empty sections appended under
// competitive titles. What an earlier merge added to the main plan (its focus
// paragraph and its competitive sections) is replaced, not repeated.
models::PropertyActionPlan mergeCompetitorIntoMainPlan(models::PropertyActionPlan mainPlan,
                                                       const models::PropertyActionPlan& competitorPlan);

}  // namespace competitor
