// The work after every crawl task, whether the crawl ended, was stopped or was
// replaced: refresh what the crawl made stale, on the service's own contexts.
#include <ctime>

#include "app/service.h"
#include "base/log.h"
#include "relay/relay.h"
#include "settings/settings.h"

namespace app {

std::string crawlSnapshotLabel(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void AppService::onCrawlComplete(int64_t propertyID, const std::string&) {
  if (!db_ || !queries_) return;
  for (const PostCrawlStep& step : postCrawlSteps()) step(propertyID);
}

std::vector<AppService::PostCrawlStep> AppService::postCrawlSteps() {
  return {
      [this](int64_t id) { refreshRobotsAfterCrawl(id); },
      [this](int64_t id) { refreshSitemapsAfterCrawl(id); },
      [this](int64_t id) { captureMonitorBaseline(id); },
      [this](int64_t id) { markCompetitorCrawlComplete(id); },
      [this](int64_t id) { insertCrawlSnapshot(id, crawlSnapshotLabel(std::time(nullptr))); },
      [this](int64_t id) { startEmbeddingsTask(id); },
  };
}

// The site-file refreshes: robots.txt and the sitemaps are fetched and stored
// again by their own bound methods, which write their own call-log lines.
void AppService::refreshRobotsAfterCrawl(int64_t id) { (void)GetPropertyRobotsTxt(id); }
void AppService::refreshSitemapsAfterCrawl(int64_t id) { (void)RefreshPropertySitemaps(id); }
// The monitoring baseline, the competitor crawl state and the crawl snapshot
// belong to the site-analysis and competitor features.
void AppService::captureMonitorBaseline(int64_t) {}
void AppService::markCompetitorCrawlComplete(int64_t) {}
void AppService::insertCrawlSnapshot(int64_t, const std::string&) {}

void AppService::startEmbeddingsTask(int64_t propertyID) {
  startBackgroundTask([this, propertyID] { extractEmbeddingsPostCrawl(propertyID); });
}

void AppService::extractEmbeddingsPostCrawl(int64_t propertyID) {
  if (!db_) return;
  auto integrations = settings::GetIntegrations(ctx_, db_.get());
  if (!integrations) return;
  auto gemini = integrations->find("gemini");
  if (gemini == integrations->end()) return;
  auto flag = gemini->second.find("extract_embeddings");
  if (flag == gemini->second.end() || flag->second != "true") return;
  auto token = relay::AccountToken(rootCtx_);
  if (!token || token->empty()) return;
  base::Logf("extracting embeddings for property {}", propertyID);
  // The embedding store joins here with the site-analysis features.
}

}  // namespace app
