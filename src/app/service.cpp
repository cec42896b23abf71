#include "app/service.h"

#include <malloc.h>

#include <mutex>
#include <thread>

#include "settings/settings.h"

namespace app {

void ShellEventEmitter::Emit(std::string_view name, const std::string& dataJSON) {
  if (shell_) shell_->Emit(name, dataJSON);
}

namespace {

// The views of a large property answer in tens of megabytes, called again
// and again as a user moves between pages. glibc hands allocations above
// 32 MiB to fresh maps and gives freed heap back to the system early, so
// every such answer faults in (and zeroes) all of its pages anew, a cost that
// grows faster than the answer. Large blocks come from the heap instead, and
// its free top goes back to the system only once it passes kKeptFreeBytes
// (freed blocks below live ones are reused, as any heap's are).
constexpr int kKeptFreeBytes = 256 << 20;

void keepFreedMemoryForTheNextAnswer() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)mallopt(M_MMAP_MAX, 0);
    (void)mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  });
}

}  // namespace

std::unique_ptr<AppService> NewAppService(Shell* app, std::shared_ptr<EventEmitter> emitter,
                                          const db::Queries* queries, std::shared_ptr<db::Pool> db) {
  keepFreedMemoryForTheNextAnswer();
  std::unique_ptr<AppService> s(new AppService());
  s->app_ = app;
  s->queries_ = queries;
  s->db_ = std::move(db);
  s->rootCtx_ = base::Context::Background();
  s->ctx_ = base::Context::Background();
  if (emitter)
    s->emitter_ = std::move(emitter);
  else if (app)
    s->emitter_ = std::make_shared<ShellEventEmitter>(app);
  // The crawler's events go to whatever emitter the service has, if any.
  s->scraper_ = scraper::New(base::Context::Background(), [svc = s.get()](std::string_view name,
                                                                          const std::string& dataJSON) {
    svc->emit(name, dataJSON);
  });
  s->proxyPool_ = std::make_shared<proxy::Pool>();
  // The service's own stop signal: the program never fires it (the service
  // lives as long as the process), but a service built in a test is torn
  // down, and its background task must end with it.
  s->loadProxyList(base::Context::Background());
  auto [stopCtx, stop] = s->rootCtx_.WithCancel();
  s->stopCtx_ = stopCtx;
  s->stop_ = stop;
  s->ticker_ = std::thread([svc = s.get()] { svc->proxyRefreshTicker(); });
  // Entity extraction a stop or a close left unfinished goes on.
  s->resumeEntityBacklog();
  s->dropUnfinishedBotLogImports();
  return s;
}

void AppService::Close() {
  // First the service's own signal: the imports, the post-crawl work of the
  // crawl cancelled below, the sitemap walks and the model calls all run
  // under it, so they end at once too.
  if (stop_) stop_();
  stopCrawlWork();
}

AppService::~AppService() {
  Close();
  if (ticker_.joinable()) ticker_.join();
}

base::Status AppService::ServiceStartup(const base::Context&) {
  menuOnMainThread_ = true;
  if (app_) app_->OnStarted([this] { setupMenu(); });
  return base::Ok();
}

void AppService::proxyRefreshTicker() {
  proxy::RunReloadTicker(stopCtx_, std::chrono::hours(1), [this] { loadProxyList(rootCtx_); });
}

void AppService::loadProxyList(const base::Context& ctx) {
  if (!db_) return;
  auto proxy = settings::GetProxySettings(ctx, db_.get());
  if (!proxy || !proxy->Enabled || proxy->ListURL.empty()) return;
  (void)reloadProxyPool(ctx, proxy->ListURL);
}

base::Status AppService::reloadProxyPool(const base::Context& ctx, const std::string& listURL) {
  return proxyPool_->LoadFromURL(ctx, listURL);
}

base::Status AppService::needDB() const {
  if (!queries_ || !db_) return base::Fail("app not initialised");
  return base::Ok();
}

void AppService::Bind(binding::Registry& r) {
  binding::Binder<AppService> b(r, this);
  bindProperties(b);
  bindCrawl(b);
  bindHreflangReport(b);
  bindSchemaCoverage(b);
  bindNearDuplicates(b);
  bindUrlTemplates(b);
  bindPageLookup(b);
  bindIssueLists(b);
  bindStoredResults(b);
  bindUpdates(b);
  bindSettingsMethods(b);
  bindSiteFiles(b);
  bindSitemaps(b);
  bindRedirects(b);
  bindLinking(b);
  bindSiteGraph(b);
  bindSiteTrees(b);
  bindBotVisits(b);
  bindIssueTrackers(b);
  bindInSearch(b);
  bindDashboard(b);
  bindClientReport(b);
  bindSnapshots(b);
  bindMonitoring(b);
  bindGoogleAccounts(b);
  bindSearchConsole(b);
  bindEntities(b);
  bindCompetitors(b);
  bindActionPlan(b);
  bindFanOuts(b);
  bindAnalytics(b);
  bindTemplateAnalytics(b);
  bindIndexation(b);
}

}  // namespace app
