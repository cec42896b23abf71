// The action plan the model writes for a property (or against its
// competitors): sections of items, each item citing up to four checked
// sources, a screen of the application or a page of the site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// A screen of the application (kind "app", Route) or a page of the site
// (kind "page", URL and, when the page is stored, its ResultID).
struct ActionPlanSource {
  std::string Kind;
  std::string Route;
  std::string URL;
  std::string Label;
  std::string ResultID;
  bool operator==(const ActionPlanSource&) const = default;
};
JSON_RECORD(ActionPlanSource, JSON_FIELD(ActionPlanSource, Kind, "kind"),
            JSON_FIELD(ActionPlanSource, Route, "route", ::base::json::OmitEmpty),
            JSON_FIELD(ActionPlanSource, URL, "url", ::base::json::OmitEmpty),
            JSON_FIELD(ActionPlanSource, Label, "label", ::base::json::OmitEmpty),
            JSON_FIELD(ActionPlanSource, ResultID, "result_id", ::base::json::OmitEmpty))

struct ActionPlanItem {
  std::string Title;
  std::string Details;
  std::vector<ActionPlanSource> Sources;
};
JSON_RECORD(ActionPlanItem, JSON_FIELD(ActionPlanItem, Title, "title"),
            JSON_FIELD(ActionPlanItem, Details, "details", ::base::json::OmitEmpty),
            JSON_FIELD(ActionPlanItem, Sources, "sources", ::base::json::OmitEmpty))

struct ActionPlanSection {
  std::string Title;
  std::vector<ActionPlanItem> Items;  // null when none
};
JSON_RECORD(ActionPlanSection, JSON_FIELD(ActionPlanSection, Title, "title"),
            JSON_FIELD(ActionPlanSection, Items, "items"))

// What merging a competitor plan into a main plan added at the ends of the
// main plan's summary and sections, so a later merge can take exactly that
// away again.
struct ActionPlanMergeMark {
  int64_t SummaryBytes = 0;  // the main summary's length before the merge
  int64_t Sections = 0;      // sections appended after the main plan's own
};
JSON_RECORD(ActionPlanMergeMark, JSON_FIELD(ActionPlanMergeMark, SummaryBytes, "summary_bytes"),
            JSON_FIELD(ActionPlanMergeMark, Sections, "sections"))

struct PropertyActionPlan {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string Summary;
  std::vector<ActionPlanSection> Sections;  // null when the model gave none
  // When the plan was stored (RFC 3339, UTC), so the plan screen can say how
  // old a cached plan is; empty on a plan fresh from the model.
  std::string GeneratedAt;
  // Set on a plan a competitor plan was merged into.
  std::optional<ActionPlanMergeMark> MergedCompetitorPlan;
};
JSON_RECORD(PropertyActionPlan, JSON_FIELD(PropertyActionPlan, PropertyID, "property_id"),
            JSON_FIELD(PropertyActionPlan, PropertyName, "property_name"),
            JSON_FIELD(PropertyActionPlan, Summary, "summary"),
            JSON_FIELD(PropertyActionPlan, Sections, "sections"),
            JSON_FIELD(PropertyActionPlan, GeneratedAt, "generated_at", ::base::json::OmitEmpty),
            JSON_FIELD(PropertyActionPlan, MergedCompetitorPlan, "merged_competitor_plan", ::base::json::OmitEmpty))

}  // namespace models
