// What both crawls share under the page walk: the crawl scope, the layers of
// the crawl's HTTP client, the crawl's redirect policy and the robots tester.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "net/http.h"
#include "proxy/proxy.h"
#include "urls/url.h"

namespace scraper {

// ---- scope ---------------------------------------------------------------

// Hosts are trimmed and lower-cased; an empty one is never in scope. "host"
// accepts only the start host, anything else the same registrable domain.
// An IP address is its own scope whatever the scope setting.
bool HostInCrawlScope(std::string_view startHost, std::string_view host, std::string_view scope);
// HostInCrawlScope with the address's host without port; false for none.
bool URLInCrawlScope(std::string_view startHost, const urls::URL* address, std::string_view scope);

// ---- client layers ---------------------------------------------------------

// Address text -> the Content-Encoding the server sent; safe for concurrent use.
class EncodingMap {
 public:
  void Set(const std::string& url, const std::string& encoding);
  // The entry, removed as it is read.
  std::optional<std::string> Take(const std::string& url);

 private:
  std::mutex mu_;
  std::map<std::string, std::string> map_;
};

// Ties every request to the crawl's context: a stopped crawl ends the
// requests in flight, whatever context they were made with. The request's
// own deadline and cancellation (the client's time-out) stay in force too.
class ContextTransport : public http::Transport {
 public:
  ContextTransport(base::Context ctx, http::TransportPtr base) : ctx_(std::move(ctx)), base_(std::move(base)) {}
  base::Result<http::Response> RoundTrip(http::Request req) override;

 private:
  base::Context ctx_;
  http::TransportPtr base_;
};

// The compression layer (see http::DecompressTransport) recording into map.
http::TransportPtr NewCompressionTransport(http::TransportPtr base, std::shared_ptr<EncodingMap> map);

// ---- redirects -----------------------------------------------------------------

// Redirect counts and chains noted by the crawl's redirect policy, keyed by
// address text; safe for concurrent use.
class RedirectLog {
 public:
  struct Entry {
    int count = 0;
    std::vector<std::string> chain;
  };
  void Put(const std::string& url, Entry e);
  // The entry under url, removed as it is read.
  std::optional<Entry> Take(const std::string& url);

 private:
  std::mutex mu_;
  std::map<std::string, Entry> map_;
};

// The crawl's redirect policy: fails with "too many redirects" when 10
// requests were already made; notes count and chain under the target and the
// chain's first address; follows a target whose host is in scope and hands
// back the redirect response itself otherwise.
http::RedirectPolicy CrawlRedirectPolicy(std::string startHost, std::string scope, std::shared_ptr<RedirectLog> log);

// Everything the plain crawl's client is made of.
struct CrawlClientParams {
  base::Context ctx = base::Context::Background();  // the run's context
  std::string startHost;                              // without port
  std::string scope;
  std::shared_ptr<proxy::Pool> proxyPool;             // none: no proxy layer
  std::function<std::string()> getListURL;
  std::shared_ptr<EncodingMap> encodings;
  std::shared_ptr<RedirectLog> redirects;
  http::TransportPtr plain;                           // none: a fresh curl transport
};

// The per-fetch limit of the plain crawl, redirects and body included.
inline constexpr std::chrono::seconds kCrawlFetchTimeout{30};

// Context layer over compression over (proxy over) the plain transport, with
// the 30-second limit, the crawl's redirect policy and no cookie store.
http::Client NewCrawlClient(const CrawlClientParams& params);

// ---- robots ---------------------------------------------------------------

// True when robots.txt disallows the address for the crawl's user agent.
using robotsTester = std::function<bool(const urls::URL& address)>;

// Fetches <scheme>://<host>/robots.txt once with the client (its whole chain
// and redirect policy) and the user agent ("Quorvatel" when blank), reads at
// most 1 MiB and answers from those rules. Never fails: no client, no start
// address, a send or read error or a status of 400 or more all give a tester
// that allows everything.
robotsTester buildRobotsTester(const base::Context& ctx, const http::Client* client, const urls::URL* start,
                               std::string_view userAgent);

}  // namespace scraper
