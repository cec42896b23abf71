// robots.txt, llms.txt and remote text: plain-text files of the audited site
// and of the web, fetched for display, storage and the robots tester.
#include "app/sitefiles.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "net/http.h"
#include "robots/robots.h"
#include "settings/settings.h"
#include "urls/url.h"

namespace app {

namespace {

constexpr std::string_view kSiteFileAgent = "Quorvatel/1.0";
constexpr size_t kSiteFileCap = 1 << 20;
constexpr size_t kRemoteTextCap = 2 << 20;
constexpr auto kRemoteTextTimeout = std::chrono::seconds(20);

constexpr std::string_view kLlmsPaths[] = {"/llms.txt", "/llms-full.txt", "/.well-known/llms.txt", "/llm.txt"};

http::Request siteFileRequest(const base::Context& ctx, std::string url) {
  http::Request req;
  req.url = std::move(url);
  req.ctx = ctx;
  req.headers.Set("User-Agent", kSiteFileAgent);
  return req;
}

// A site that never answers must not hold up the work after a crawl.
http::Client siteFileClient(std::chrono::milliseconds limit) {
  http::Client c;
  c.timeout = limit;
  return c;
}

bool startsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && base::AsciiEqualFold(s.substr(0, prefix.size()), prefix);
}

// A site that answers every path with its application page is not serving
// an llms.txt: neither an HTML answer nor a body that is an HTML document
// counts as one.
bool isHTMLAnswer(const http::Headers& headers, std::string_view body) {
  std::string type = headers.Get("Content-Type");
  std::string_view media = base::TrimSpace(std::string_view(type).substr(0, type.find(';')));
  if (startsWithFold(media, "text/html") || startsWithFold(media, "application/xhtml+xml")) return true;
  std::string_view head = base::TrimLeftSpace(body);
  if (head.starts_with("\xEF\xBB\xBF")) head = base::TrimLeftSpace(head.substr(3));
  return startsWithFold(head, "<!doctype html") || startsWithFold(head, "<html");
}

}  // namespace

base::Result<SiteRoot> propertySiteRoot(const base::Context& ctx, const db::Queries& q, int64_t propertyID) {
  db::Property p = TRY(q.GetProperty(ctx, propertyID));
  std::string_view address = base::TrimSpace(p.Url);
  if (address.empty()) return base::Fail("property URL is empty");
  urls::URL u = TRY(urls::Parse(address));
  return SiteRoot{.scheme = u.Scheme.empty() ? "https" : u.Scheme, .host = u.Host};
}

void AppService::bindSiteFiles(binding::Binder<AppService>& b) {
  b.Add("GetPropertyRobotsTxt", &AppService::GetPropertyRobotsTxt);
  b.Add("TestRobotsURL", &AppService::TestRobotsURL);
  b.Add("GetPropertyLlmTxt", &AppService::GetPropertyLlmTxt);
  b.Add("FetchRemoteText", &AppService::FetchRemoteText);
}

base::Result<std::string> AppService::GetPropertyRobotsTxt(int64_t propertyID) {
  logCall("GetPropertyRobotsTxt", {{"property_id", propertyID}});
  return fetchRobotsTxt(ctx_, propertyID);
}

base::Result<std::string> AppService::fetchRobotsTxt(const base::Context& ctx, int64_t propertyID) {
  TRY(needDB());
  SiteRoot root = TRY(propertySiteRoot(ctx_, *queries_, propertyID));
  http::Response resp = TRY(siteFileClient(siteFileLimit_.load()).Do(siteFileRequest(ctx, root.at("/robots.txt"))));
  if (resp.status >= 400) {
    // The copy stored by an earlier fetch stays: the tester keeps using it.
    (void)resp.body->Close();
    return std::string();
  }
  std::string text = TRY(resp.ReadBody(kSiteFileCap));
  (void)settings::SetPropertyRobots(ctx_, db_.get(), propertyID, text, base::Now());
  return text;
}

base::Result<RobotsTestResult> AppService::TestRobotsURL(int64_t propertyID, const std::string& address,
                                                        const std::string& userAgent) {
  logCall("TestRobotsURL", {{"property_id", propertyID}, {"url", loggedAddress(address)}, {"user_agent", userAgent}});
  RobotsTestResult out{.URL = std::string(base::TrimSpace(address)), .UserAgent = std::string(base::TrimSpace(userAgent))};
  TRY(needDB());
  if (out.URL.empty()) return base::Fail("URL is required");
  if (out.UserAgent.empty()) out.UserAgent = "Quorvatel";

  db::Property p = TRY(queries_->GetProperty(ctx_, propertyID));
  std::string_view site = base::TrimSpace(p.Url);
  if (site.empty()) return base::Fail("property URL is empty");
  auto resolved = robots::ResolveTestURL(out.URL, site);
  if (!resolved) return base::FailWrap("invalid URL", resolved.error());
  if (!*resolved) return base::Fail("URL is required");
  const urls::URL& target = **resolved;
  out.URL = target.String();

  // A stored copy wins, so a site that later answers 404 is still tested
  // against the file it served before.
  std::string text;
  auto stored = settings::GetPropertyRobotsFromStore(ctx_, db_.get(), propertyID);
  if (stored && !base::TrimSpace(stored->Content).empty()) {
    text = std::move(stored->Content);
  } else {
    text = TRY(GetPropertyRobotsTxt(propertyID));
  }

  if (base::TrimSpace(text).empty()) {
    out.HasRobotsTxt = false;
    out.Allowed = true;
    out.Message = "No robots.txt found — crawlers are not blocked by robots rules.";
    out.Path = target.EscapedPath();
    return out;
  }
  robots::TestResult verdict = robots::IsDisallowed(&target, text, out.UserAgent);
  out.HasRobotsTxt = true;
  out.Allowed = verdict.Allowed;
  out.Path = std::move(verdict.Path);
  out.MatchedDisallow = std::move(verdict.MatchedDisallow);
  out.Message = out.Allowed ? "Allowed for " + out.UserAgent
                            : "Disallowed for " + out.UserAgent + " — matched Disallow: " + out.MatchedDisallow;
  return out;
}

// The llms.txt paths are asked side by side, all within one fetch limit, so
// a site that answers each a byte at a time keeps the page waiting for one
// slow fetch, not for four in a row. The answer is still the first path, in
// the order of preference, that has a file: a later path's file is taken
// only once every path before it has failed, and the fetches still running
// are then given up.
base::Result<PropertyLlmTxt> AppService::GetPropertyLlmTxt(int64_t propertyID) {
  logCall("GetPropertyLlmTxt", {{"property_id", propertyID}});
  TRY(needDB());
  SiteRoot root = TRY(propertySiteRoot(ctx_, *queries_, propertyID));
  constexpr size_t kPaths = std::size(kLlmsPaths);
  struct Probe {
    bool done = false;
    std::optional<std::string> text;
  };
  std::array<Probe, kPaths> probes;
  std::mutex mu;
  std::condition_variable settled;
  const std::chrono::milliseconds limit = siteFileLimit_.load();
  auto [ctx, cancel] = ctx_.WithTimeout(limit);
  const http::Client client = siteFileClient(limit);
  std::optional<PropertyLlmTxt> found;
  {
    std::vector<std::jthread> fetches;
    for (size_t i = 0; i < kPaths; ++i)
      fetches.emplace_back([&, i, url = root.at(kLlmsPaths[i])] {
        std::optional<std::string> text;
        if (auto resp = client.Do(siteFileRequest(ctx, url))) {
          auto body = resp->ReadBody(kSiteFileCap);
          if (body && resp->status < 400 && !base::TrimSpace(*body).empty() && !isHTMLAnswer(resp->headers, *body))
            text = std::move(*body);
        }
        std::lock_guard lock(mu);
        probes[i] = {true, std::move(text)};
        settled.notify_all();
      });
    std::unique_lock lock(mu);
    settled.wait(lock, [&] {
      for (size_t i = 0; i < kPaths; ++i) {
        if (!probes[i].done) return false;
        if (probes[i].text) {
          found = PropertyLlmTxt{.URL = root.at(kLlmsPaths[i]), .Text = std::move(*probes[i].text)};
          return true;
        }
      }
      return true;
    });
    lock.unlock();
    cancel();
  }
  return found ? std::move(*found) : PropertyLlmTxt{};
}

base::Result<std::string> AppService::FetchRemoteText(const std::string& address) {
  logCall("FetchRemoteText", {{"url", loggedAddress(address)}});
  std::string_view trimmed = base::TrimSpace(address);
  if (trimmed.empty()) return base::Fail("URL is empty");
  auto u = urls::Parse(trimmed);
  if (!u) return base::FailWrap("invalid URL", u.error());
  if (u->Scheme != "http" && u->Scheme != "https") return base::Fail("only http and https URLs are supported");
  if (u->Host.empty()) return base::Fail("URL host is required");

  http::Client client;
  client.timeout = kRemoteTextTimeout;
  http::Request req = siteFileRequest(ctx_, std::string(trimmed));
  req.headers.Set("Accept", "text/markdown, text/plain, */*");
  http::Response resp = TRY(client.Do(std::move(req)));
  if (resp.status >= 400) {
    (void)resp.body->Close();
    return base::Fail("request failed (" + std::to_string(resp.status) + ")");
  }
  std::string text = TRY(resp.ReadBody(kRemoteTextCap));
  if (base::TrimSpace(text).empty()) return base::Fail("empty response");
  return text;
}

}  // namespace app
