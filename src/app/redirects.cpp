// The redirect checker: where each of a pasted list of addresses ends after
// every redirect, and whether that is where it should end.
#include <chrono>

#include "app/service.h"
#include "app/sitefiles.h"
#include "base/strings.h"
#include "net/http.h"
#include "urls/urls.h"

namespace app {

namespace {

constexpr size_t kMaxRedirectChecks = 200;
constexpr auto kRedirectCheckTimeout = std::chrono::seconds(15);
constexpr std::string_view kRedirectCheckAgent = "Morvenhallow-RedirectCheck/1.0";

// Every redirect is followed: a chain longer than the usual ten hops is
// exactly what a migration check wants to see the end of. A loop ends with
// the exchange's time-out.
base::Result<http::RedirectAction> followAll(const http::Request&, const std::vector<http::Request>&) {
  return http::RedirectAction::Follow;
}

std::vector<RedirectCheckResult> checkRedirects(const base::Context& ctx, const std::vector<RedirectCheckItem>& items,
                                                bool withExpected) {
  http::Client client;
  client.timeout = kRedirectCheckTimeout;
  client.redirectPolicy = followAll;
  std::vector<RedirectCheckResult> out;
  size_t n = std::min(items.size(), kMaxRedirectChecks);
  for (size_t i = 0; i < n; ++i) {
    RedirectCheckResult row;
    row.URL = std::string(base::TrimSpace(items[i].URL));
    if (row.URL.empty()) continue;
    if (withExpected) row.ExpectedFinalURL = std::string(base::TrimSpace(items[i].ExpectedFinalURL));
    http::Request req;
    req.url = row.URL;
    req.ctx = ctx;
    req.headers.Set("User-Agent", kRedirectCheckAgent);
    auto resp = client.Do(std::move(req));
    if (!resp) {
      row.Error = resp.error().message();
      out.push_back(std::move(row));
      continue;
    }
    // Drained in pieces, never kept.
    char buf[16384];
    while (true) {
      auto got = resp->body->Read(buf, sizeof buf);
      if (!got || *got == 0) break;
    }
    (void)resp->body->Close();
    row.StatusCode = resp->status;
    row.FinalURL = resp->url;
    if (!row.ExpectedFinalURL.empty())
      row.Match = urls::NormalizeURL(row.FinalURL) == urls::NormalizeURL(row.ExpectedFinalURL);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

void AppService::bindRedirects(binding::Binder<AppService>& b) {
  b.Add("CheckRedirectList", &AppService::CheckRedirectList);
  b.Add("CheckRedirectListWithExpected", &AppService::CheckRedirectListWithExpected);
}

std::vector<RedirectCheckResult> AppService::CheckRedirectList(const std::vector<std::string>& addresses) {
  std::vector<RedirectCheckItem> items;
  items.reserve(std::min(addresses.size(), kMaxRedirectChecks));
  for (size_t i = 0; i < addresses.size() && i < kMaxRedirectChecks; ++i) items.push_back({.URL = addresses[i]});
  return checkRedirects(ctx_, items, false);
}

std::vector<RedirectCheckResult> AppService::CheckRedirectListWithExpected(
    const std::vector<RedirectCheckItem>& items) {
  return checkRedirects(ctx_, items, true);
}

}  // namespace app
