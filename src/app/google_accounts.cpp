// Google accounts connected at the vendor service, the property's choice of
// one, and what a Search Console or Analytics call needs from them: the
// account token and the Google e-mail to act as.

#include "app/service.h"
#include "integrations/google_accounts.h"
#include "relay/relay.h"
#include "settings/settings.h"
#include "urls/url.h"

namespace app {

// Starts the Google sign-in by handing a login address to the desktop, and builds the credentials
// that proxied calls need. The credential methods form a chain: a property id leads to its chosen
// account id, that to an e-mail, and the e-mail is paired with the account token to make a proxy
// client. A missing token stops the chain with an error, whereas a missing choice or account just
// leaves the e-mail empty. Listing, removal and the property's choice are passed on to the
// integration and settings functions.
base::Status AppService::StartGoogleOAuth(const std::string& provider) {
  if (provider != "google") return base::Fail("unsupported integration for OAuth: " + provider);
  std::string token = TRY(relay::AccountToken(ctx_));
  std::string server = relay::ServerURL();
  // Must come before the launch: a rejected server address returns here, before the token is put
  // into a URL.
  TRY(relay::CheckServerAddress(server));
  // The address carries the account token: it goes to the desktop's URI
  // launcher, never to a command line or the log.
  if (app_) app_->LaunchURI(server + "/api/auth/google/login?token=" + urls::QueryEscape(token));
  return {};
}

base::Result<std::vector<integrations::Account>> AppService::ListGoogleIntegrationAccounts() {
  return integrations::ListGoogleAccounts(ctx_, db_.get());
}

base::Status AppService::RemoveGoogleIntegrationAccount(int64_t accountID) {
  return integrations::RemoveGoogleAccount(ctx_, db_.get(), accountID);
}

base::Result<int64_t> AppService::GetPropertyGoogleConnection(int64_t propertyID) {
  auto id = settings::GetPropertyGoogleConnection(ctx_, db_.get(), propertyID);
  if (!id) return base::Fail(id.error());
  return *id;
}

base::Status AppService::SetPropertyGoogleConnection(int64_t propertyID, int64_t accountID) {
  return settings::SetPropertyGoogleConnection(ctx_, db_.get(), propertyID, accountID);
}

std::string AppService::getGoogleEmailForConnection(int64_t accountID) {
  // An id of zero or less means no account. That case and a failed lookup both give an empty
  // string, so callers cannot tell them apart.
  if (accountID <= 0) return {};
  auto acc = integrations::GetGoogleAccountByID(ctx_, db_.get(), accountID);
  return acc ? acc->AccountEmail : std::string();
}

std::string AppService::googleEmailForProperty(int64_t propertyID) {
  if (propertyID <= 0) return {};
  auto chosen = settings::GetPropertyGoogleConnection(ctx_, db_.get(), propertyID);
  // A failed read of the setting is treated like no choice made.
  if (!chosen || *chosen <= 0) return {};
  return getGoogleEmailForConnection(*chosen);
}

base::Result<AppService::GscCallParams> AppService::gscCallParamsForConnection(int64_t accountID) {
  std::string token = TRY(relay::AccountToken(ctx_));
  // The e-mail lookup cannot fail the call; callers may receive an empty e-mail beside a valid
  // token.
  return GscCallParams{std::move(token), getGoogleEmailForConnection(accountID)};
}

base::Result<AppService::GscCallParams> AppService::gscCallParamsForProperty(int64_t propertyID) {
  std::string token = TRY(relay::AccountToken(ctx_));
  return GscCallParams{std::move(token), googleEmailForProperty(propertyID)};
}

base::Result<http::Client> AppService::analyticsProxyClient(int64_t propertyID) {
  // A token error returns here, before a client is built.
  GscCallParams p = TRY(gscCallParamsForProperty(propertyID));
  return relay::ProxyClient(std::move(p.token), std::move(p.email));
}

base::Result<http::Client> AppService::connectionProxyClient(int64_t accountID) {
  GscCallParams p = TRY(gscCallParamsForConnection(accountID));
  return relay::ProxyClient(std::move(p.token), std::move(p.email));
}

void AppService::bindGoogleAccounts(binding::Binder<AppService>& b) {
  b.Add("StartGoogleOAuth", &AppService::StartGoogleOAuth);
  b.Add("ListGoogleIntegrationAccounts", &AppService::ListGoogleIntegrationAccounts);
  b.Add("RemoveGoogleIntegrationAccount", &AppService::RemoveGoogleIntegrationAccount);
  b.Add("GetPropertyGoogleConnection", &AppService::GetPropertyGoogleConnection);
  b.Add("SetPropertyGoogleConnection", &AppService::SetPropertyGoogleConnection);
}

}  // namespace app
