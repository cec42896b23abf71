// Action plans: the model turns a briefing of the property (or of its
// competitors) into sections of short tasks, and the sources those tasks
// cite are kept only when they can be checked: an app source must name a
// screen of the route table, a page source an address the briefing holds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "models/action_plan.h"

namespace ai {

// Briefings longer than this are cut (with the cut marker) before the call.
inline constexpr size_t kPlanBriefingLimit = 160000;
// Sources kept per item.
inline constexpr size_t kMaxSourcesPerItem = 4;

// The screens an app source may name, with the label it gets when it brings none.
struct AppRoute {
  std::string_view route;
  std::string_view label;
};
inline constexpr std::array<AppRoute, 16> kAppRoutes{{
    {"verifications", "Verifications"},
    {"sitemaps", "Sitemaps"},
    {"robots", "robots.txt"},
    {"search-console", "Search Console"},
    {"analytics", "Analytics"},
    {"linking", "Internal linking"},
    {"entities", "Entities"},
    {"competitors", "Competitors"},
    {"indexation", "Indexation"},
    {"llm-txt", "llms.txt"},
    {"results", "Pages"},
    {"graph", "Site graph"},
    {"in-search", "In Search"},
    {"schema", "Schema"},
    {"templates", "Templates"},
    {"monitoring", "Monitoring"},
}};
// The label of a route of the table, or nullptr.
const std::string_view* appRouteLabel(std::string_view route);

// The fixed texts the briefing follows in each prompt (exposed for tests).
extern const std::string_view kPropertyPlanPrompt;
extern const std::string_view kCompetitorPlanPrompt;

// Asks the model for the property's plan. Errors: "Gemini API key required"
// (empty token), "empty context for action plan" (blank briefing), the
// client-creation error, "generate property action plan: ...", "empty
// response from model", "parse property action plan JSON: ...". A plan
// without property_id gets propertyID, one with a blank name propertyName.
base::Result<models::PropertyActionPlan> GeneratePropertyActionPlan(const base::Context& ctx, int64_t propertyID,
                                                                    std::string_view propertyName,
                                                                    std::string_view briefing,
                                                                    std::string_view accountToken);

// The same road for a competitor briefing: "empty context for competitor
// action plan", "generate competitor action plan: ...", "parse competitor
// action plan JSON: ...". The sections stay as the model wrote them.
base::Result<models::PropertyActionPlan> GenerateCompetitorActionPlan(const base::Context& ctx, int64_t propertyID,
                                                                      std::string_view propertyName,
                                                                      std::string_view briefing,
                                                                      std::string_view accountToken);

// (key, display form) of an http(s) address with a host, fragment dropped;
// both empty otherwise. The key is host and escaped path in lower case plus
// "?" and the query as written (when there is one): the scheme does not
// count, the query's case does.
std::pair<std::string, std::string> normalizeSourceURL(std::string_view text);

// Every http(s) address in the briefing, trailing ".,);]" cut: key -> the
// display form first met.
std::map<std::string, std::string> ExtractBriefingURLs(std::string_view briefing);

// Lower-cased, trimmed, slashes trimmed, query cut; of a path, the last
// segment when it is a route of the table, else the text as it stands.
std::string normalizeAppRoute(std::string_view route);

// The first four sources that check out, duplicates dropped (see above).
std::vector<models::ActionPlanSource> sanitizeSources(const std::vector<models::ActionPlanSource>& sources,
                                                      const std::map<std::string, std::string>& briefingURLs);

// Every item's sources replaced by sanitizeSources of them.
void SanitizePropertyActionPlan(models::PropertyActionPlan& plan, std::string_view briefing);

}  // namespace ai
