// The work after every crawl task, whether the crawl ended, was stopped or was
// replaced: refresh what the crawl made stale, on the service's own contexts.
#include <ctime>

#include "app/calllog.h"
#include "app/service.h"
#include "app/snapshots.h"
#include "base/log.h"
#include "relay/relay.h"
#include "seo/embeddings.h"
#include "settings/settings.h"

namespace app {

std::string crawlSnapshotLabel(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

void AppService::onCrawlComplete(int64_t propertyID, const std::string&, CrawlEnd end) {
  if (!db_ || !queries_) return;
  // The work runs in full after a stopped or replaced crawl; a StopCrawl that
  // comes while it runs ends it (a hostile site can keep the sitemap walk
  // busy for minutes).
  runStoppable(propertyID, [&](const base::Context& ctx) {
    for (const PostCrawlStep& step : postCrawlSteps(end)) {
      // A property on its way out gets nothing written for it any more.
      bool going;
      {
        std::lock_guard lock(crawlMu_);
        going = propertiesGoing_.contains(propertyID);
      }
      if (going) break;
      step(ctx, propertyID);
    }
  });
  emit(events::kCrawlWorkDone, scraper::WithPropertyID("{}", propertyID));
}

void AppService::runStoppable(int64_t propertyID, const std::function<void(const base::Context&)>& work) {
  auto [ctx, cancel] = stopCtx_.WithCancel();
  uint64_t key;
  {
    std::lock_guard lock(crawlMu_);
    key = ++postCrawlGen_;
    postCrawlCancels_[key] = {propertyID, cancel};
  }
  work(ctx);
  {
    std::lock_guard lock(crawlMu_);
    postCrawlCancels_.erase(key);
  }
  cancel();
}

void AppService::stopPostCrawlWork() {
  std::map<uint64_t, std::pair<int64_t, std::function<void()>>> running;
  {
    std::lock_guard lock(crawlMu_);
    running.swap(postCrawlCancels_);
  }
  for (auto& [key, work] : running) work.second();
}

std::vector<AppService::PostCrawlStep> AppService::postCrawlSteps(CrawlEnd end) {
  return {
      [this](const base::Context& ctx, int64_t id) { refreshSiteFilesAfterCrawl(ctx, id); },
      [this](const base::Context&, int64_t id) { captureMonitorBaseline(id); },
      [this, end](const base::Context&, int64_t id) { markCompetitorCrawlComplete(id, end); },
      [this](const base::Context&, int64_t id) { (void)insertCrawlSnapshot(id, crawlSnapshotLabel(std::time(nullptr))); },
      [this](const base::Context&, int64_t id) { startEmbeddingsTask(id); },
  };
}

// The site-file refreshes: robots.txt and the sitemaps are fetched and stored
// as their bound methods do, with the same call-log lines. The two share one
// fetch limit: a site that sends its files a byte at a time holds the work
// after the crawl no longer than one slow fetch. The sitemap walk gets what
// the robots.txt fetch left of it (and leaves the stored sitemaps as they
// were when nothing is left).
void AppService::refreshSiteFilesAfterCrawl(const base::Context& ctx, int64_t id) {
  const auto until = std::chrono::steady_clock::now() + siteFileLimit_.load();
  {
    auto [limited, cancel] = ctx.WithDeadline(until);
    logCall("GetPropertyRobotsTxt", {{"property_id", id}});
    (void)fetchRobotsTxt(limited, id);
    cancel();
  }
  logCall("RefreshPropertySitemaps", {{"property_id", id}});
  (void)refreshSitemaps(ctx, id, until);
}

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
  // Under the service's own signal, which its close gives.
  auto token = relay::AccountToken(stopCtx_);
  if (!token || token->empty()) return;
  base::Logf("extracting embeddings for property {}", propertyID);
  if (auto st = seo::ExtractAndStoreEmbeddings(stopCtx_, db_.get(), propertyID, *token); !st)
    base::Logf("extract embeddings for property {}: {}", propertyID, st.error().message());
}

}  // namespace app
