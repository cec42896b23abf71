// The property's action plan: the briefing goes to the model once, the
// answer's sources are checked against the briefing and linked to stored
// pages, and the plan is kept for 15 minutes in memory and 24 hours in the
// database so that reopening the plan screen does not ask the model again.
#include <fmt/format.h>

#include "ai/plan.h"
#include "app/calllog.h"
#include "app/service.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "relay/relay.h"

namespace app {

void AppService::bindActionPlan(binding::Binder<AppService>& b) {
  b.Add("GetPropertyActionPlan", &AppService::GetPropertyActionPlan);
  b.Add("ChatWithPages", &AppService::ChatWithPages);
}

base::Result<models::PropertyActionPlan> AppService::GetPropertyActionPlan(int64_t propertyID, bool forceRefresh) {
  return actionPlanWithMetrics(propertyID, forceRefresh, nullptr);
}

base::Result<models::PropertyActionPlan> AppService::actionPlanWithMetrics(int64_t propertyID, bool forceRefresh,
                                                                          const models::DashboardMetrics* known) {
  logCall("GetPropertyActionPlan", {{"property_id", propertyID}, {"force_refresh", forceRefresh}});
  if (!db_ || !queries_) return base::Fail("app not initialised");
  if (propertyID == 0) return base::Fail("invalid property id");

  if (!forceRefresh) {
    if (auto cached = cachedActionPlan(propertyID)) return *cached;
  }

  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  // Without an account there is no model to ask: that is said before the
  // seconds a large property's briefing takes, not after them.
  std::string token = TRY(relay::AccountToken(ctx_));
  models::DashboardMetrics metrics = known ? *known : TRY(GetPropertyDashboardMetrics(propertyID));
  std::string briefing;
  writeBriefingOverview(briefing, propertyID, prop, metrics);
  appendActionPlanIssueContext(briefing, propertyID, metrics);
  appendCompetitorActionPlanContext(briefing, propertyID);

  models::PropertyActionPlan plan =
      TRY(ai::GeneratePropertyActionPlan(ctx_, propertyID, prop.Name, briefing, token));
  plan = finalizeActionPlan(propertyID, briefing, std::move(plan));
  storeActionPlan(propertyID, plan);
  return plan;
}

std::optional<models::PropertyActionPlan> AppService::cachedActionPlan(int64_t propertyID) {
  return readPlanCache(mainPlanCache(), propertyID);
}

void AppService::storeActionPlan(int64_t propertyID, models::PropertyActionPlan& plan) {
  const base::SysTime t = now();
  plan.GeneratedAt = base::FormatRFC3339(t);
  writePlanCache(mainPlanCache(), propertyID, plan, t);
}

std::optional<models::PropertyActionPlan> AppService::readPlanCache(PlanCache c, int64_t propertyID) {
  const base::SysTime t = now();
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.byID.find(propertyID); it != c.byID.end() && t - it->second.UpdatedAt < kPlanMemoryFreshFor)
      return it->second.Plan;
  }
  if (!db_) return std::nullopt;
  std::string planJSON, updatedAt;
  if (!db_->QueryRowContext(ctx_, fmt::format("SELECT plan_json, updated_at FROM {} WHERE property_id = ?", c.table),
                            {propertyID})
           .Scan(planJSON, updatedAt))
    return std::nullopt;
  if (planJSON.empty()) return std::nullopt;
  auto written = base::ParseSQLiteTime(updatedAt);
  if (!written || t - *written >= kPlanTableFreshFor) return std::nullopt;
  models::PropertyActionPlan plan;
  if (!base::json::Unmarshal(planJSON, plan)) return std::nullopt;
  {
    // The memory copy keeps the row's time, so it goes stale with the row
    // rather than living another 15 minutes.
    std::lock_guard lock(c.mu);
    c.byID[propertyID] = {plan, *written};
  }
  return plan;
}

void AppService::writePlanCache(PlanCache c, int64_t propertyID, const models::PropertyActionPlan& plan,
                                base::SysTime t) {
  {
    std::lock_guard lock(c.mu);
    c.byID[propertyID] = {plan, t};
  }
  if (!db_) return;
  (void)db_->ExecContext(ctx_,
                         fmt::format("INSERT INTO {} (property_id, plan_json, updated_at) VALUES (?, ?, ?) "
                                     "ON CONFLICT(property_id) DO UPDATE SET plan_json = excluded.plan_json, "
                                     "updated_at = excluded.updated_at",
                                     c.table),
                         {propertyID, base::json::Marshal(plan), base::FormatSQLiteTime(t)});
}

models::PropertyActionPlan AppService::finalizeActionPlan(int64_t propertyID, std::string_view briefing,
                                                          models::PropertyActionPlan plan) {
  ai::SanitizePropertyActionPlan(plan, briefing);
  resolveActionPlanSourcePages(propertyID, plan);
  return plan;
}

void AppService::resolveActionPlanSourcePages(int64_t propertyID, models::PropertyActionPlan& plan) {
  if (!queries_) return;
  for (auto& section : plan.Sections)
    for (auto& item : section.Items)
      for (auto& src : item.Sources) {
        if (src.Kind != "page" || base::TrimSpace(src.URL).empty()) continue;
        auto id = queries_->GetScrapeResultIDByPropertyAndURL(ctx_, propertyID, src.URL);
        if (id && !id->empty()) src.ResultID = *id;
      }
}

}  // namespace app
