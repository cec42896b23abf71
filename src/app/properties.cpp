// Properties: the audited sites, their names, addresses, icons and links to
// Search Console and Analytics.
#include <algorithm>

#include <sqlite3.h>

#include "app/service.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/strings.h"
#include "property/property.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "urls/url.h"

namespace app {

void AppService::bindProperties(binding::Binder<AppService>& b) {
  b.Add("ListProperties", &AppService::ListProperties);
  b.Add("CreateProperty", &AppService::CreateProperty);
  b.Add("GetProperty", &AppService::GetProperty);
  b.Add("UpdatePropertyName", &AppService::UpdatePropertyName);
  b.Add("DeletePropertyData", &AppService::DeletePropertyData);
  b.Add("DeleteProperty", &AppService::DeleteProperty);
  b.Add("UpdatePropertyIntegrations", &AppService::UpdatePropertyIntegrations);
}

base::Result<std::vector<db::Property>> AppService::ListProperties() {
  TRY(needDB());
  return queries_->ListProperties(ctx_);
}

base::Result<db::Property> AppService::GetProperty(int64_t id) {
  TRY(needDB());
  return queries_->GetProperty(ctx_, id);
}

base::Result<db::Property> AppService::CreateProperty(const std::string& name, const std::string& address) {
  std::string n(base::TrimSpace(name));
  if (n.empty()) return base::Fail("name is required");
  std::string url(base::TrimSpace(address));
  if (url.empty()) return base::Fail("URL is required");
  TRY(property::ValidateURL(url));
  TRY(needDB());
  // A user name and password in the address are the site's HTTP credentials:
  // they become the crawl's Authorization header, kept in the secret store,
  // and the address is stored, logged and sent in events without them.
  std::string basicAuth;
  if (auto parsed = urls::Parse(url); parsed && parsed->User) {
    const urls::Userinfo& user = *parsed->User;
    if (!user.Username.empty() || !user.Password.empty()) {
      TRY(settings::CurrentSecretStore()->Ready(ctx_));
      basicAuth = "Basic " + base::Base64Encode(user.Username + ":" + user.Password);
    }
    parsed->User.reset();
    url = parsed->String();
  }
  std::string icon = property::FetchIconFromURL(url);
  if (icon.empty()) icon = "Globe";
  db::CreatePropertyParams p{.Uuid = base::UUIDv5URL(url), .Name = n, .Url = url, .Icon = icon};
  auto inserted = queries_->CreateProperty(ctx_, p);
  if (!inserted) {
    // The id is derived from the address, so a clash on it means the address
    // is already registered; say so rather than quote the constraint.
    const base::Error& err = inserted.error();
    if (err.code() == SQLITE_CONSTRAINT_UNIQUE || err.code() == SQLITE_CONSTRAINT_PRIMARYKEY)
      return base::Fail(base::Error("a property with this address already exists", err.kind(), err.code()));
    return std::unexpected(err);
  }
  db::Property created = std::move(*inserted);
  if (!basicAuth.empty()) {
    settings::PropertyCrawlConfig cfg;
    cfg.Headers["Authorization"] = basicAuth;
    if (auto st = settings::SetPropertyCrawlConfig(ctx_, db_.get(), created.ID, std::move(cfg)); !st)
      base::Logf("create property {}: keep the address's credentials: {}", created.ID, st.error().message());
  }
  setupMenu();
  return created;
}

base::Status AppService::UpdatePropertyName(int64_t id, const std::string& name) {
  std::string n(base::TrimSpace(name));
  if (n.empty()) return base::Fail("name is required");
  TRY(needDB());
  TRY(queries_->UpdatePropertyName(rootCtx_, {.Name = n, .ID = id}));
  emit(events::kPropertyUpdated, std::to_string(id));
  return base::Ok();
}

// Every table that holds a property's crawl data, in the order they are
// cleared. The anchor texts of its links go too: left behind, they would
// keep showing in the link views after the data was deleted.
static constexpr std::string_view kCrawlDataTables[] = {
    "scrape_results",    "analytics_page_cache",  "analytics_timeseries_cache", "analytics_timeseries_windows",
    "action_plan_cache", "competitor_plan_cache", "sitemaps",                   "page_links",
    "page_link_anchors", "crawl_snapshots",
};

base::Status AppService::DeletePropertyData(int64_t id) {
  TRY(needDB());
  return db::InTx(*db_, rootCtx_, [&](db::Tx& tx) -> base::Status {
    for (std::string_view table : kCrawlDataTables) {
      std::string sql = "DELETE FROM " + std::string(table) + " WHERE property_id = ?";
      TRY(tx.ExecContext(rootCtx_, sql, {id}));
    }
    return base::Ok();
  });
}

namespace {

// Every settings key that belongs to one property.
constexpr const char* kPropertySettingsPrefixes[] = {
    settings::kGoogleConnectionPrefix, settings::kCompetitorMonitoringPrefix, settings::kCompetitorsPrefix,
    settings::kCrawlConfigPrefix,      settings::kExtractorsPrefix,           settings::kMonitorBaselinePrefix,
    settings::kRobotsPrefix,
};

}  // namespace

base::Status AppService::DeleteProperty(int64_t id) {
  TRY(needDB());
  // A crawl of the property would go on storing into a property that is no
  // more, and its post-crawl work would write settings for it.
  stopCrawlOfProperty(id);
  struct Gone {
    AppService* s;
    int64_t id;
    ~Gone() {
      std::lock_guard lock(s->crawlMu_);
      s->propertiesGoing_.erase(id);
    }
  } gone{this, id};
  TRY(DeletePropertyData(id));
  for (std::string_view table : {"bot_hits", "bot_log_imports", "fanout_runs", "fanout_seeds"}) {
    std::string sql = "DELETE FROM " + std::string(table) + " WHERE property_id = ?";
    TRY(db_->ExecContext(rootCtx_, sql, {id}));
  }
  TRY(queries_->DeleteProperty(rootCtx_, id));
  // The property's form-login password and cookie header live in the secret
  // store; they must not outlive it. The property is gone either way, so a
  // failure here is logged, not returned.
  if (auto st = settings::ClearPropertyCredentials(rootCtx_, id); !st)
    base::Logf("delete property {}: clear credentials: {}", id, st.error().message());
  // Its settings rows go with it. Its competitor list would otherwise go on
  // holding the competitors' crawl properties, so those that no other list
  // holds now are deleted too. The property is gone already: failures are
  // logged.
  std::vector<int64_t> held;
  {
    std::lock_guard lock(competitorListMu_);
    if (auto list = settings::GetPropertyCompetitors(rootCtx_, db_.get(), id))
      for (const auto& c : *list)
        if (c.CrawlPropertyID != 0 && c.CrawlPropertyID != id &&
            std::find(held.begin(), held.end(), c.CrawlPropertyID) == held.end())
          held.push_back(c.CrawlPropertyID);
    for (const char* prefix : kPropertySettingsPrefixes)
      if (auto st = db_->ExecContext(rootCtx_, "DELETE FROM app_settings WHERE key = ?",
                                     {settings::PropertyKey(prefix, id)});
          !st)
        base::Logf("delete property {}: settings: {}", id, st.error().message());
  }
  for (int64_t crawlID : held) {
    auto elsewhere = settings::CompetitorCrawlPropertyInOtherLists(rootCtx_, db_.get(), crawlID, id);
    if (!elsewhere || *elsewhere) continue;
    if (auto st = deleteCompetitorCrawlProperty(crawlID); !st)
      base::Logf("delete property {}: competitor crawl property {}: {}", id, crawlID, st.error().message());
  }
  setupMenu();
  emit(events::kPropertyDeleted, std::to_string(id));
  return base::Ok();
}

void AppService::stopCrawlOfProperty(int64_t id) {
  bool stopped = false;
  {
    std::unique_lock lock(crawlMu_);
    propertiesGoing_.insert(id);
    std::erase_if(competitorQueue_, [&](const QueuedCompetitorCrawl& q) { return q.crawlPropertyID == id; });
    if (crawlCancel_ && crawlPropertyID_ == id) {
      crawlCancelled_.try_emplace(crawlGen_, CrawlEnd::Stopped);
      crawlCancel_();
      crawlCancel_ = nullptr;
      stopped = true;
    }
    for (auto& [key, work] : postCrawlCancels_)
      if (work.first == id) work.second();
    crawlTaskEnded_.wait(lock, [&] { return !crawlTasksByProperty_.contains(id); });
  }
  if (stopped) emit(events::kCrawlStopped, "null");
}

base::Status AppService::UpdatePropertyIntegrations(int64_t id, const std::string& gscSiteURL,
                                                    const std::string& gaPropertyID) {
  TRY(needDB());
  return queries_->UpdatePropertyIntegrations(
      ctx_, {.GscSiteUrl = db::NullString(gscSiteURL, !gscSiteURL.empty()),
             .GaPropertyID = db::NullString(gaPropertyID, !gaPropertyID.empty()),
             .ID = id});
}

base::Result<std::vector<std::pair<int64_t, std::string>>> AppService::menuProperties() {
  auto props = TRY(ListProperties());
  std::vector<std::pair<int64_t, std::string>> out;
  for (const auto& p : props) out.emplace_back(p.ID, p.Name.empty() ? p.Url : p.Name);
  return out;
}

}  // namespace app
