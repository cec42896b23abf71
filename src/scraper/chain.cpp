/*
 * Decides which hosts belong to a crawl and builds the HTTP client that keeps to them. In
 * NewCrawlClient a request passes the context layer first, then decompression, then the proxy pool
 * if one is given, and the plain transport last. Content encodings and redirect chains are noted
 * on the side in mutex-guarded maps, and whoever takes an entry removes it. The redirect policy
 * rests on the same host comparison as the scope functions.
 */
#include "scraper/chain.h"

#include <arpa/inet.h>

#include "base/strings.h"
#include "net/decode.h"
#include "netutil/netutil.h"
#include "robots/robots.h"
#include "scraper/scraper.h"

namespace scraper {

namespace {

// An IPv4 or IPv6 literal (without brackets or port).
bool isIPLiteral(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms; only the return code of
  // inet_pton is used.
  unsigned char buf[16];
  std::string bare = host;
  // inet_pton rejects brackets, so "[::1]" is tried as "::1".
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  return inet_pton(AF_INET, bare.c_str(), buf) == 1 || inet_pton(AF_INET6, bare.c_str(), buf) == 1;
}

}  // namespace

bool HostInCrawlScope(std::string_view startHost, std::string_view host, std::string_view scope) {
  std::string a = base::ToLower(base::TrimSpace(startHost));
  std::string b = base::ToLower(base::TrimSpace(host));
  // Without this test two empty hosts would compare equal below and count as in scope.
  if (a.empty() || b.empty()) return false;
  // An address has no registrable domain: its last two numbers would make
  // 127.0.0.1 and 127.42.0.1 (or any x.x.0.1) one site, and the crawl's
  // credentials would travel to all of them.
  if (NormalizeCrawlScope(scope) == "host" || isIPLiteral(a) || isIPLiteral(b)) return a == b;
  return netutil::SameRegistrableDomain(a, b);
}

bool URLInCrawlScope(std::string_view startHost, const urls::URL* address, std::string_view scope) {
  if (!address) return false;
  return HostInCrawlScope(startHost, address->Hostname(), scope);
}

void EncodingMap::Set(const std::string& url, const std::string& encoding) {
  std::lock_guard<std::mutex> lock(mu_);
  map_[url] = encoding;
}

std::optional<std::string> EncodingMap::Take(const std::string& url) {
  // Lookup and erase share one lock, so of two callers asking for the same url only one gets the
  // value.
  std::lock_guard<std::mutex> lock(mu_);
  auto it = map_.find(url);
  if (it == map_.end()) return std::nullopt;
  std::string v = std::move(it->second);
  map_.erase(it);
  return v;
}

base::Result<http::Response> ContextTransport::RoundTrip(http::Request req) {
  // A child of the crawl's context that also carries the request's deadline
  // and follows the request's own cancellation.
  auto deadline = req.ctx.Deadline();
  auto [merged, cancel] = deadline ? ctx_.WithDeadline(*deadline) : ctx_.WithCancel();
  base::Context reqCtx = req.ctx;
  // Passes the request's own cancellation on to the merged context; the id is kept so that release
  // can unregister the hook.
  uint64_t id = reqCtx.OnDone([c = cancel] { c(); });
  // Captures by value, since it may run from the body's close hook long after this function has
  // returned.
  auto release = [reqCtx, id, c = cancel] {
    reqCtx.RemoveOnDone(id);
    c();
  };
  req.ctx = merged;
  auto resp = base_->RoundTrip(std::move(req));
  if (!resp) {
    release();
    return resp;
  }
  // The body is still read under the merged context, so cancelling before it is closed would cut
  // the read short.
  resp->body = http::WithCloseHook(std::move(resp->body), release);
  return resp;
}

http::TransportPtr NewCompressionTransport(http::TransportPtr base, std::shared_ptr<EncodingMap> map) {
  http::EncodingRecorder recorder;
  if (map) recorder = [map](const std::string& url, const std::string& enc) { map->Set(url, enc); };
  return std::make_shared<http::DecompressTransport>(std::move(base), std::move(recorder));
}

void RedirectLog::Put(const std::string& url, Entry e) {
  std::lock_guard<std::mutex> lock(mu_);
  map_[url] = std::move(e);
}

std::optional<RedirectLog::Entry> RedirectLog::Take(const std::string& url) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = map_.find(url);
  if (it == map_.end()) return std::nullopt;
  Entry e = std::move(it->second);
  map_.erase(it);
  return e;
}

http::RedirectPolicy CrawlRedirectPolicy(std::string startHost, std::string scope, std::shared_ptr<RedirectLog> log) {
  return [startHost = std::move(startHost), scope = std::move(scope), log = std::move(log)](
             const http::Request& next, const std::vector<http::Request>& via) -> base::Result<http::RedirectAction> {
    if (via.size() >= 10) return base::Fail("too many redirects");
    RedirectLog::Entry e;
    for (const auto& r : via) e.chain.push_back(r.url);
    e.chain.push_back(next.url);
    // The chain includes the first address, so A to B to C is three entries and a count of 2.
    e.count = static_cast<int>(e.chain.size()) - 1;
    if (log) {
      // Logged before the scope check, so a redirect that is then stopped is noted too. Each hop
      // overwrites the entry under the first address with the longer chain.
      log->Put(next.url, e);
      log->Put(e.chain.front(), e);
    }
    auto target = urls::Parse(next.url);
    // A target that does not parse becomes null, which is out of scope, so the policy stops there.
    if (URLInCrawlScope(startHost, target ? &*target : nullptr, scope)) return http::RedirectAction::Follow;
    return http::RedirectAction::Stop;
  };
}

http::Client NewCrawlClient(const CrawlClientParams& p) {
  // Curl's own decompression is off so that the compression layer above sees the encoded body.
  http::TransportPtr t = p.plain ? p.plain : http::NewCurlTransport({.disableCompression = true});
  if (p.proxyPool) {
    if (p.getListURL) t = proxy::NewRoundTripper(p.proxyPool, t, {proxy::WithListURLGetter(p.getListURL)});
    else t = proxy::NewRoundTripper(p.proxyPool, t);
  }
  t = NewCompressionTransport(t, p.encodings);
  t = std::make_shared<ContextTransport>(p.ctx, t);
  return http::Client{.transport = t,
                      .timeout = kCrawlFetchTimeout,
                      .redirectPolicy = CrawlRedirectPolicy(p.startHost, p.scope, p.redirects)};
}

robotsTester buildRobotsTester(const base::Context& ctx, const http::Client* client, const urls::URL* start,
                               std::string_view userAgent) {
  // The tester answers "is it disallowed", so a constant false allows everything.
  robotsTester allowAll = [](const urls::URL&) { return false; };
  if (!client || !start) return allowAll;
  std::string agent(base::TrimSpace(userAgent));
  if (agent.empty()) agent = "Quorvatel";

  urls::URL robotsURL;
  robotsURL.Scheme = start->Scheme;
  robotsURL.Host = start->Host;
  robotsURL.Path = "/robots.txt";
  http::Request req;
  req.url = robotsURL.String();
  req.ctx = ctx;
  req.headers.Set("User-Agent", agent);
  auto resp = client->Do(std::move(req));
  if (!resp) return allowAll;
  if (resp->status >= 400) {
    (void)resp->body->Close();
    return allowAll;
  }
  auto text = resp->ReadBody(1024 * 1024);
  if (!text) return allowAll;
  // Shared, so that copies of the returned function use one parsed rule set.
  auto rules = std::make_shared<robots::Rules>(robots::Parse(*text, agent));
  return [rules](const urls::URL& address) { return !rules->Test(&address).Allowed; };
}

}  // namespace scraper
