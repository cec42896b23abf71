// The proxy pool and the request layer that sends crawl requests through it.
//
// The pool holds open proxies loaded from a plain-text list (one address per
// line: http, socks4 or socks5). A proxy that fails once is remembered as
// removed for the pool's whole life and is left out of every later load.
// All methods may be called from any thread: Next and Len share a read lock,
// loads and removals take the write lock, and the list download runs without
// the lock (concurrent loads each replace the whole list; the last one wins).
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/http.h"
#include "urls/url.h"

namespace proxy {

class Pool {
 public:
  Pool() = default;

  // Fetches the list (30-second limit) and replaces the pool's contents.
  // A fetch or read failure empties the pool and returns the error; a status
  // other than 200 empties it without an error. Logs
  // "proxy pool: loaded N candidates (after filtering removed)".
  base::Status LoadFromURL(const base::Context& ctx, const std::string& listURL);
  base::Status Refresh(const base::Context& ctx, const std::string& listURL) { return LoadFromURL(ctx, listURL); }

  // A proxy drawn uniformly at random, or none when the pool is empty.
  std::optional<urls::URL> Next() const;
  // Marks the proxy as failed for good and takes its first entry out.
  void Remove(const urls::URL* address);
  void Remove(const urls::URL& address) { Remove(&address); }
  size_t Len() const;

 private:
  void replace(std::vector<urls::URL> list);

  mutable std::shared_mutex mu_;
  std::vector<urls::URL> pool_;
  std::set<std::string> removed_;
};

// True for the statuses that count as a failed proxy attempt: 407 and 5xx.
bool isProxyError(int status);

class RoundTripper;
using Option = std::function<void(RoundTripper&)>;
// Where the pool is reloaded from when it runs dry during a request.
Option WithListURLGetter(std::function<std::string()> getListURL);

// A request layer over `base` (used for direct requests):
//  1. with an empty pool, the request goes out directly;
//  2. otherwise up to two proxies are tried, each failure (an error, or
//     status 407 or 5xx) removing that proxy;
//  3. then, with a list getter, the list is reloaded and one more proxy is
//     tried;
//  4. finally the request goes out directly, and whatever that gives is the
//     answer.
// One attempt is bounded by 10 seconds, body included. When the request has
// a deadline, the proxy steps together may use only the first half of the
// time left, so the direct request always keeps at least the other half: a
// crawl whose proxies all hang still reaches the site within its per-fetch
// limit. A proxy is never tried (nor removed) once that share is spent, and
// a cancelled request ends at once without removing anything.
class RoundTripper : public http::Transport {
 public:
  RoundTripper(std::shared_ptr<Pool> pool, http::TransportPtr base);
  base::Result<http::Response> RoundTrip(http::Request req) override;

 private:
  friend Option WithListURLGetter(std::function<std::string()>);
  enum class Outcome { Ok, Failed, OutOfTime };
  base::Result<http::Response> attempt(const http::Request& req, const urls::URL& proxy,
                                       const base::Context& phase, Outcome* outcome);

  std::shared_ptr<Pool> pool_;
  http::TransportPtr base_;
  std::function<std::string()> getListURL_;
  std::chrono::milliseconds timeout_{10000};
};

// Calls reload once per period, the first time one period after the start,
// until ctx is done (also in the middle of a wait); returns then. Ticks keep
// a fixed rate: a slow reload does not push the later ones back.
void RunReloadTicker(const base::Context& ctx, std::chrono::milliseconds period, const std::function<void()>& reload);

http::TransportPtr NewRoundTripper(std::shared_ptr<Pool> pool, http::TransportPtr base,
                                   std::initializer_list<Option> options = {});

}  // namespace proxy
