// The competitor plan, the chat over the competitor briefing, and the merge
// of the competitor plan into the main action plan. The briefing is rebuilt
// from the seven competitor reports on every use; only the plan is cached
// (15 minutes in memory, 24 hours in competitor_plan_cache).
#include "ai/chat.h"
#include "ai/plan.h"
#include "app/action_plan.h"
#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "competitor/plan.h"
#include "relay/relay.h"
#include "seo/embeddings.h"

namespace app {

namespace {

constexpr std::string_view kCrawlCompetitorFirst = "crawl at least one competitor before generating a plan";
constexpr size_t kChatPages = 8;
constexpr size_t kChatPageTextBytes = 2000;

// A missing account token becomes an empty string, so the lack of one does not fail the request
// here; the ai call is made either way.
std::string accountToken(const base::Context& ctx) {
  auto t = relay::AccountToken(ctx);
  return t ? *t : std::string();
}

}  // namespace

// Only the property read, the crawled count and the writing of the briefing can fail this. With no
// crawled competitor it stops before any report is built.
base::Result<std::string> AppService::buildCompetitorPlanBriefing(int64_t propertyID) {
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  const int64_t crawled = TRY(competitorCrawledCount(propertyID));
  if (crawled == 0) return base::Fail(std::string(kCrawlCompetitorFirst));
  competitor::BriefingReports r{.propertyName = prop.Name, .propertyURL = prop.Url, .crawledCount = crawled};
  // Each of the seven reports is optional: one that fails leaves its field of r as it was
  // constructed, and the briefing is still written from the others. The error itself is dropped.
  if (auto x = GetCompetitorEntityGapAnalysis(propertyID)) r.entities = std::move(*x);
  if (auto x = GetCompetitorQualityComparison(propertyID)) r.quality = std::move(*x);
  if (auto x = GetCompetitorTemplateGap(propertyID)) r.templates = std::move(*x);
  if (auto x = GetCompetitorSchemaGap(propertyID)) r.schema = std::move(*x);
  if (auto x = GetCompetitorLinkingComparison(propertyID)) r.linking = std::move(*x);
  if (auto x = GetCompetitorPageSpeedComparison(propertyID)) r.pagespeed = std::move(*x);
  if (auto x = GetCompetitorMonitoringReport(propertyID)) r.monitoring = std::move(*x);
  return competitor::WriteCompetitorBriefing(r);
}

// forceRefresh skips only the read. The plan generated afterwards is still stored, so the next
// call without it can find the new one.
std::optional<models::PropertyActionPlan> AppService::loadCachedCompetitorPlan(int64_t propertyID, bool forceRefresh) {
  if (forceRefresh) return std::nullopt;
  return readPlanCache(competitorPlanCache(), propertyID);
}

// Stamps the caller's plan in place, so the plan returned and the plan cached carry the same
// GeneratedAt. One reading of the clock serves the stamp and the cache entry.
void AppService::storeCompetitorPlan(int64_t propertyID, models::PropertyActionPlan& plan) {
  const base::SysTime t = now();
  plan.GeneratedAt = base::FormatRFC3339(t);
  writePlanCache(competitorPlanCache(), propertyID, plan, t);
}

base::Result<models::PropertyActionPlan> AppService::GetCompetitorActionPlan(int64_t propertyID, bool forceRefresh) {
  logCall("GetCompetitorActionPlan", {{"property_id", propertyID}, {"force_refresh", forceRefresh}});
  TRY(requireCompetitors(propertyID));
  // A hit returns before the property and the reports are read, so a cached plan is served even
  // when no competitor has crawl data any more.
  if (auto cached = loadCachedCompetitorPlan(propertyID, forceRefresh)) return *cached;
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  std::string briefing = TRY(buildCompetitorPlanBriefing(propertyID));
  models::PropertyActionPlan plan =
      TRY(ai::GenerateCompetitorActionPlan(ctx_, propertyID, prop.Name, briefing, accountToken(ctx_)));
  // Finalized before it is stored, so a later cache hit needs no further work on the plan.
  plan = finalizeActionPlan(propertyID, briefing, std::move(plan));
  storeCompetitorPlan(propertyID, plan);
  return plan;
}

base::Result<std::string> AppService::ChatWithCompetitorContext(int64_t propertyID, const std::string& question,
                                                                const std::vector<ai::ChatMessage>& history) {
  logCall("ChatWithCompetitorContext", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  std::string briefing = TRY(buildCompetitorPlanBriefing(propertyID));
  seo::StoredEmbeddings stored;
  std::vector<std::string> urls, texts;
  // Page texts are an extra: if the embeddings cannot be loaded, both lists stay empty and the
  // question is asked on the briefing alone.
  if (seo::LoadStoredEmbeddings(ctx_, db_.get(), propertyID, stored)) {
    for (size_t i = 0; i < stored.ids.size() && i < kChatPages; ++i) {
      std::string text;
      if (auto row = queries_->GetScrapeResult(ctx_, stored.ids[i])) {
        if (row->Title.Valid) text += "Title: " + row->Title.String + "\n";
        if (row->Text.Valid) {
          std::string body = row->Text.String;
          // The limit covers the body only, not the title line or the dots. A body of exactly 2000
          // bytes passes whole; one of 2001 is cut and marked with "...".
          if (body.size() > kChatPageTextBytes) body = std::string(base::CutBytes(body, kChatPageTextBytes)) + "...";
          text += body;
        }
      }
      // Pushed even when the row could not be read, with an empty text then, so urls[i] and
      // texts[i] keep naming the same page.
      urls.push_back(stored.urls[i]);
      texts.push_back(std::move(text));
    }
  }
  return ai::ChatWithCompetitorContext(ctx_, accountToken(ctx_), briefing, question, history, urls, texts);
}

base::Result<models::PropertyActionPlan> AppService::MergeCompetitorPlanIntoActionPlan(int64_t propertyID) {
  logCall("MergeCompetitorPlanIntoActionPlan", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  // Not forced, so a cached competitor plan is reused; without one this generates it, which needs
  // a crawled competitor.
  auto competitorPlan = GetCompetitorActionPlan(propertyID, false);
  if (!competitorPlan) return base::Fail(base::Wrap("competitor plan", competitorPlan.error()));
  auto mainPlan = GetPropertyActionPlan(propertyID, false);
  if (!mainPlan) return base::Fail(base::Wrap("main action plan", mainPlan.error()));
  models::PropertyActionPlan merged = competitor::mergeCompetitorIntoMainPlan(std::move(*mainPlan), *competitorPlan);
  // The merged plan takes the place of the main plan in its cache; the competitor plan's own cache
  // entry is left as it is.
  writePlanCache(mainPlanCache(), propertyID, merged, now());
  return merged;
}

}  // namespace app
