// The redirect checker: where each of a pasted list of addresses ends after
// every redirect, and whether that is where it should end.
#include <fmt/format.h>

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

// A migration check wants to see the end of chains far longer than the
// usual ten hops, but a site that redirects for ever must not run the check
// (and its memory: every hop is kept for the next one) until the time-out.
constexpr size_t kMaxRedirectHops = 100;

base::Result<http::RedirectAction> followUpToTheLimit(const http::Request&, const std::vector<http::Request>& via) {
  if (via.size() > kMaxRedirectHops) return base::Fail(fmt::format("stopped after {} redirects", kMaxRedirectHops));
  return http::RedirectAction::Follow;
}

std::vector<RedirectCheckResult> checkRedirects(const base::Context& ctx, const std::vector<RedirectCheckItem>& items,
                                                bool withExpected) {
  http::Client client;
  client.timeout = kRedirectCheckTimeout;
  client.redirectPolicy = followUpToTheLimit;
  std::vector<RedirectCheckResult> out;
  size_t n = std::min(items.size(), kMaxRedirectChecks);
  for (size_t i = 0; i < n; ++i) {
    // A newer check (or the end of the service) ends this one.
    if (ctx.Done()) break;
    RedirectCheckResult row;
    row.URL = std::string(base::TrimSpace(items[i].URL));
    if (row.URL.empty()) continue;
    if (withExpected) row.ExpectedFinalURL = std::string(base::TrimSpace(items[i].ExpectedFinalURL));
    http::Request req;
    req.url = row.URL;
    req.ctx = ctx;
    req.headers.Set("User-Agent", kRedirectCheckAgent);
    auto resp = client.Do(std::move(req));
    if (!resp && ctx.Done()) break;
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

base::Result<std::vector<RedirectCheckResult>> AppService::CheckRedirectList(const std::vector<std::string>& addresses) {
  std::vector<RedirectCheckItem> items;
  items.reserve(std::min(addresses.size(), kMaxRedirectChecks));
  for (size_t i = 0; i < addresses.size() && i < kMaxRedirectChecks; ++i) items.push_back({.URL = addresses[i]});
  return runRedirectCheck(items, false);
}

base::Result<std::vector<RedirectCheckResult>> AppService::CheckRedirectListWithExpected(
    const std::vector<RedirectCheckItem>& items) {
  return runRedirectCheck(items, true);
}

// The checker has one page: a list checked anew replaces the one still being
// checked, which stops at its next request and fails, so that its rows so
// far are not taken for the whole answer.
base::Result<std::vector<RedirectCheckResult>> AppService::runRedirectCheck(const std::vector<RedirectCheckItem>& items,
                                                                            bool withExpected) {
  auto [ctx, cancel] = stopCtx_.WithCancel();
  uint64_t mine;
  {
    std::lock_guard lock(redirectMu_);
    if (redirectCancel_) redirectCancel_();
    redirectCancel_ = cancel;
    mine = ++redirectGen_;
  }
  auto rows = checkRedirects(ctx, items, withExpected);
  bool replaced;
  {
    std::lock_guard lock(redirectMu_);
    replaced = redirectGen_ != mine;
    if (!replaced) redirectCancel_ = nullptr;
  }
  cancel();
  if (replaced) return base::Fail("redirect check replaced by a newer one");
  return rows;
}

}  // namespace app
