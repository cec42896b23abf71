// Settings methods: a property's crawl settings and extractors, the
// integrations, the proxy setting and its reload, and the vendor account
// token. The settings store owns keys, JSON forms and defaults; these add the
// argument checks, the trimming of the crawl settings and the proxy reloads.
#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "relay/relay.h"
#include "settings/settings.h"
#include "urls/url.h"

namespace app {

void AppService::bindSettingsMethods(binding::Binder<AppService>& b) {
  b.Add("GetPropertyCrawlConfig", &AppService::GetPropertyCrawlConfig);
  b.Add("UpdatePropertyCrawlConfig", &AppService::UpdatePropertyCrawlConfig);
  b.Add("GetPropertyExtractors", &AppService::GetPropertyExtractors);
  b.Add("SetPropertyExtractors", &AppService::SetPropertyExtractors);
  b.Add("GetIntegrations", &AppService::GetIntegrations);
  b.Add("SetIntegrations", &AppService::SetIntegrations);
  b.Add("GetProxySettings", &AppService::GetProxySettings);
  b.Add("SetProxySettings", &AppService::SetProxySettings);
  b.Add("RefreshProxyList", &AppService::RefreshProxyList);
  b.Add("HasVendorAccountToken", &AppService::HasVendorAccountToken);
  b.Add("SetVendorAccountToken", &AppService::SetVendorAccountToken);
}

namespace {
std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// What the front end gets in place of a stored credential, and sends back
// for one it left alone: the secrets never cross the bridge. The proxy list
// address carries its password in the address, where the usual "xxxxx" of a
// redacted address stands for it.
constexpr std::string_view kMaskedSecret = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view kMaskedPassword = "xxxxx";

void mask(std::string& secret) {
  if (!secret.empty()) secret = kMaskedSecret;
}
// The stored value where the front end sent back the mask.
void unmask(std::string& value, const std::string* stored) {
  if (value == kMaskedSecret) value = stored ? *stored : std::string();
}
template <class Map>
const typename Map::mapped_type* lookup(const Map& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}
}  // namespace

base::Result<settings::PropertyCrawlConfig> AppService::GetPropertyCrawlConfig(int64_t propertyID) {
  logCall("GetPropertyCrawlConfig", {{"property_id", propertyID}});
  settings::PropertyCrawlConfig empty;
  empty.Scope.clear();  // the bare record, not the store's default
  if (!db_ || propertyID == 0) return empty;
  auto cfg = settings::GetPropertyCrawlConfig(ctx_, db_.get(), propertyID);
  if (!cfg) return base::Fail(cfg.error());
  mask(cfg->CookieHeader);
  if (cfg->FormAuth) mask(cfg->FormAuth->Password);
  for (auto& [name, value] : cfg->Headers)
    if (settings::IsCredentialHeader(name)) mask(value);
  return *cfg;
}

base::Status AppService::UpdatePropertyCrawlConfig(int64_t propertyID, settings::PropertyCrawlConfig cfg) {
  cfg.UserAgent = trimmed(cfg.UserAgent);
  logCall("UpdatePropertyCrawlConfig", {{"property_id", propertyID}, {"user_agent", cfg.UserAgent}});
  if (!db_ || propertyID == 0) return base::Ok();
  cfg.BrowserPath = trimmed(cfg.BrowserPath);
  cfg.CookieHeader = trimmed(cfg.CookieHeader);
  bool masked = cfg.CookieHeader == kMaskedSecret || (cfg.FormAuth && cfg.FormAuth->Password == kMaskedSecret);
  for (const auto& [name, value] : cfg.Headers) masked = masked || value == kMaskedSecret;
  if (masked) {
    settings::PropertyCrawlConfig stored = TRY(settings::GetPropertyCrawlConfig(ctx_, db_.get(), propertyID));
    unmask(cfg.CookieHeader, &stored.CookieHeader);
    if (cfg.FormAuth) unmask(cfg.FormAuth->Password, stored.FormAuth ? &stored.FormAuth->Password : nullptr);
    for (auto& [name, value] : cfg.Headers) unmask(value, lookup(stored.Headers, name));
  }
  if (cfg.FormAuth && trimmed(cfg.FormAuth->LoginURL).empty()) cfg.FormAuth.reset();
  if (cfg.FormAuth) {
    // User name and password stay as typed: blanks can be part of them.
    cfg.FormAuth->LoginURL = trimmed(cfg.FormAuth->LoginURL);
    cfg.FormAuth->UsernameSelector = trimmed(cfg.FormAuth->UsernameSelector);
    cfg.FormAuth->PasswordSelector = trimmed(cfg.FormAuth->PasswordSelector);
    cfg.FormAuth->SubmitSelector = trimmed(cfg.FormAuth->SubmitSelector);
  }
  return settings::SetPropertyCrawlConfig(ctx_, db_.get(), propertyID, std::move(cfg));
}

base::Result<ExtractorList> AppService::GetPropertyExtractors(int64_t propertyID) {
  logCall("GetPropertyExtractors", {{"property_id", propertyID}});
  if (!db_ || propertyID == 0) return ExtractorList{};
  auto list = settings::GetPropertyExtractors(ctx_, db_.get(), propertyID);
  if (!list) return base::Fail(list.error());
  return ExtractorList{std::move(*list)};
}

base::Status AppService::SetPropertyExtractors(int64_t propertyID,
                                               const std::vector<settings::PropertyExtractor>& list) {
  logCall("SetPropertyExtractors", {{"property_id", propertyID}, {"count", static_cast<int64_t>(list.size())}});
  if (!db_ || propertyID == 0) return base::Ok();
  return settings::SetPropertyExtractors(ctx_, db_.get(), propertyID, list);
}

base::Result<settings::Integrations> AppService::GetIntegrations() {
  settings::Integrations m = TRY(settings::GetIntegrations(ctx_, db_.get()));
  for (auto& [name, fields] : m)
    for (auto& [field, value] : fields)
      if (settings::IsIntegrationSecret(field)) mask(value);
  return m;
}

base::Status AppService::SetIntegrations(const settings::Integrations& in) {
  settings::Integrations m = in;
  bool masked = false;
  for (const auto& [name, fields] : m)
    for (const auto& [field, value] : fields) masked = masked || value == kMaskedSecret;
  if (masked) {
    settings::Integrations stored = TRY(settings::GetIntegrations(ctx_, db_.get()));
    for (auto& [name, fields] : m) {
      const auto* was = lookup(stored, name);
      for (auto& [field, value] : fields) unmask(value, was ? lookup(*was, field) : nullptr);
    }
  }
  return settings::SetIntegrations(ctx_, db_.get(), m);
}

base::Result<settings::ProxySettings> AppService::GetProxySettings() {
  settings::ProxySettings p = TRY(settings::GetProxySettings(ctx_, db_.get()));
  if (auto u = urls::Parse(p.ListURL); u && u->User && u->User->PasswordSet) p.ListURL = u->Redacted();
  return p;
}

base::Status AppService::SetProxySettings(settings::ProxySettings p) {
  // The redacted password the front end was shown stands for the stored one.
  if (auto u = urls::Parse(p.ListURL); u && u->User && u->User->PasswordSet && u->User->Password == kMaskedPassword) {
    settings::ProxySettings stored = TRY(settings::GetProxySettings(ctx_, db_.get()));
    auto was = urls::Parse(stored.ListURL);
    u->User->Password = was && was->User ? was->User->Password : std::string();
    u->User->PasswordSet = !u->User->Password.empty();
    p.ListURL = u->String();
  }
  TRY(settings::SetProxySettings(ctx_, db_.get(), p));
  // A reload that fails leaves the pool as it was; the setting is saved.
  if (p.Enabled && !p.ListURL.empty()) (void)reloadProxyPool(ctx_, p.ListURL);
  return base::Ok();
}

base::Status AppService::RefreshProxyList() {
  settings::ProxySettings p = TRY(settings::GetProxySettings(ctx_, db_.get()));
  if (!p.Enabled || p.ListURL.empty()) return base::Ok();
  return reloadProxyPool(ctx_, p.ListURL);
}

// The vendor account token is a credential: it goes to the secret store and
// never into a log line or an answer.
bool AppService::HasVendorAccountToken() { return relay::HasAccountToken(ctx_); }

base::Status AppService::SetVendorAccountToken(const std::string& token) {
  return relay::SetStoredAccountToken(ctx_, token);
}

}  // namespace app
