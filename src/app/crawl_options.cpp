// The crawler options of one crawl, built from the "proxy" setting and the
// property's stored crawl settings.
#include "app/service.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "scraper/headless.h"
#include "settings/settings.h"

namespace app {

// Collects the options in a list that grows only by what is configured, so blank or absent
// settings add no entry of their own. The proxy comes first because it does not depend on the
// property: without a stored crawl config the list ends there. Header cookies and those won by
// formLogin are gathered into one list before they become an option. A failed login does not stop
// the crawl; it is logged and emitted as a progress event, and the remaining cookies are still
// used.
std::vector<scraper::CrawlOption> AppService::propertyCrawlOptions(const base::Context& ctx, int64_t propertyID) {
  std::vector<scraper::CrawlOption> opts;
  if (auto proxy = settings::GetProxySettings(ctx, db_.get()); proxy && proxy->Enabled && proxyPool_) {
    // The list address as read now: a later change of the setting does not
    // reach a running crawl.
    opts.push_back(scraper::WithProxy(proxyPool_, [listURL = proxy->ListURL] { return listURL; }));
  }
  auto cfg = settings::GetPropertyCrawlConfig(ctx, db_.get(), propertyID);
  if (!cfg) return opts;

  // Trimmed once up here because the form login below takes both values too, even when JSRendering
  // is off.
  std::string userAgent(base::TrimSpace(cfg->UserAgent));
  std::string browserPath(base::TrimSpace(cfg->BrowserPath));
  if (!userAgent.empty()) opts.push_back(scraper::WithUserAgent(userAgent));
  if (!cfg->Headers.empty()) opts.push_back(scraper::WithHeaders(cfg->Headers));
  opts.push_back(scraper::WithCrawlScope(cfg->Scope));
  opts.push_back(scraper::WithJsonldValidationMode(cfg->JsonldValidationMode));
  if (cfg->JSRendering) {
    auto h = std::make_shared<scraper::HeadlessOptions>();
    h->BrowserPath = browserPath;
    h->Scope = settings::NormalizeCrawlScope(cfg->Scope);
    h->MobileUsability = true;
    opts.push_back(scraper::WithJSRendering(h));
  }

  std::vector<scraper::Cookie> cookies;
  if (std::string_view header = base::TrimSpace(cfg->CookieHeader); !header.empty())
    cookies = scraper::ParseCookieHeader(header);
  // A login address of only spaces counts as no form login.
  if (cfg->FormAuth && !base::TrimSpace(cfg->FormAuth->LoginURL).empty()) {
    auto login = formLogin(ctx, *cfg->FormAuth, browserPath, userAgent);
    if (login) {
      // Login cookies go after the header's, with no check for equal names: two from the header
      // and three from the login make five.
      cookies.insert(cookies.end(), login->begin(), login->end());
    } else {
      base::Logf("form login failed for property {}: {}", propertyID, login.error().message());
      base::json::Value data = base::json::Value::MakeObject();
      data.set("stage", "auth");
      data.set("msg", "Form login failed: " + login.error().message());
      data.set("property_id", base::json::Value(propertyID));
      emit(events::kCrawlProgress, base::json::Marshal(data));
    }
  }
  if (!cookies.empty()) opts.push_back(scraper::WithCookies(std::move(cookies)));
  return opts;
}

// Passes the stored selectors and credentials on unchanged; a failure comes back in the Result for
// the caller to report.
base::Result<std::vector<scraper::Cookie>> AppService::formLogin(const base::Context& ctx,
                                                                 const settings::CrawlFormAuth& auth,
                                                                 const std::string& browserPath,
                                                                 const std::string& userAgent) {
  return scraper::PerformFormLogin(ctx, auth.LoginURL, auth.Username, auth.Password, auth.UsernameSelector,
                                   auth.PasswordSelector, auth.SubmitSelector, browserPath, userAgent);
}

}  // namespace app
