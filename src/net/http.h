// The program's HTTP client: requests, responses with streamed bodies,
// transports that chain, and a Client that follows redirects itself.
//
// Contract in brief:
//  - Only "http" and "https" addresses are fetched, on the first request and
//    on every redirect hop; anything else fails with
//    `unsupported protocol scheme "<scheme>"`.
//  - No proxy is ever taken from the environment; a transport uses a proxy
//    only when told to (CurlOptions::proxy).
//  - Cancellation travels in Request::ctx. Cancelling it (or its deadline
//    passing) ends a transfer at any point, also in the middle of a body:
//    RoundTrip or Body::Read then fail with "context canceled" /
//    "context deadline exceeded" (ErrorKind::Canceled / DeadlineExceeded).
//  - Client::timeout bounds the whole exchange: every redirect hop and the
//    reading of the final body. The deadline stays in force until the
//    response body is closed.
//  - Redirects are followed by Client::Do, not by the transport, so every hop
//    passes the RedirectPolicy and the transport chain again.
//  - Bodies are pulled with Body::Read; ReadAll(cap) stops at cap bytes and
//    drops the rest without an error.
//  - Errors are values; nothing here throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace http {

// Header fields in arrival (or insertion) order. Names are stored in the
// canonical form ("content-type" -> "Content-Type") and compared without
// regard to case; a name may carry several values.
class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Appends a value, keeping earlier values of the same name.
  void Add(std::string_view name, std::string_view value);
  // Replaces every value of the name with this one.
  void Set(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  // The first value, or empty text when the name is absent.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // "x-powered-BY" -> "X-Powered-By"; names holding bytes outside the token
  // set are returned unchanged.
  static std::string CanonicalKey(std::string_view name);

 private:
  std::vector<Entry> entries_;
};

// A response body, pulled by the reader. Read returns the number of bytes
// placed in buf, 0 at the end of the body, or an error. Close releases the
// transfer; reading after Close gives 0. Destroying a body closes it.
class Body {
 public:
  virtual ~Body() = default;
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
  virtual base::Status Close() { return {}; }
};

// A body that is already in memory.
class StringBody : public Body {
 public:
  explicit StringBody(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t off_ = 0;
};

// A body that runs fn once when it is closed or destroyed (to release what
// must live as long as the body: a deadline, a registration).
std::unique_ptr<Body> WithCloseHook(std::unique_ptr<Body> body, std::function<void()> fn);

// Reads until the end of the body or until cap bytes were read (0 means no
// cap); bytes past the cap are left unread and dropped silently.
base::Result<std::string> ReadAll(Body& body, size_t cap = 0);

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http or https address
  Headers headers;
  // Request bodies live in memory, so a request can always be replayed for a
  // redirect or a retry.
  std::string body;
  // Sent as the Host header in place of the address's host when not empty.
  std::string host;
  base::Context ctx = base::Context::Background();
};

struct Response {
  int status = 0;
  std::string statusText;  // "200 OK": code and reason phrase
  std::string proto;       // "HTTP/1.1", "HTTP/2"
  Headers headers;
  int64_t contentLength = -1;  // -1 when unknown
  // The address of the request that produced this response (after redirects).
  std::string url;
  // Every address requested for this fetch, oldest first; the last is url.
  std::vector<std::string> chain;
  std::unique_ptr<Body> body = std::make_unique<StringBody>(std::string());

  // Reads the body (up to cap bytes, 0 = no cap) and closes it.
  base::Result<std::string> ReadBody(size_t cap = 0);
};

// One layer of the request chain. A layer may edit the request, pass it to
// the next layer and edit the answer (decode the body, record facts). The
// innermost layer talks to the network.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual base::Result<Response> RoundTrip(Request req) = 0;
};
using TransportPtr = std::shared_ptr<Transport>;

// Settings of the network layer over libcurl.
struct CurlOptions {
  // "" for a direct connection, or "http://[user:pass@]host[:port]",
  // "socks5://..." (host names resolved by the proxy) or "socks4://...".
  // Without a port, 80 is used for http and 1080 for SOCKS.
  std::string proxy;
  std::chrono::milliseconds connectTimeout{0};         // 0: none of its own
  std::chrono::milliseconds responseHeaderTimeout{0};  // 0: none of its own
  // When false and a request carries no Accept-Encoding (and no Range), the
  // transport asks for gzip and decodes a gzip answer itself, removing
  // Content-Encoding and Content-Length. When true bodies come up exactly
  // as received.
  bool disableCompression = false;
};

// A transport over libcurl. Idle connections are kept for reuse per
// transport; one transport may be used from many threads at once.
TransportPtr NewCurlTransport(CurlOptions options = {});
// The process-wide transport with default options.
TransportPtr DefaultTransport();

// What the redirect policy decides for one hop.
enum class RedirectAction {
  Follow,  // send the next request
  Stop,    // return the redirect response itself (body unread) as the answer
};
// Called before each redirect with the next request and the requests already
// made for this fetch (oldest first). An error ends the fetch with that error.
using RedirectPolicy = std::function<base::Result<RedirectAction>(const Request& next,
                                                                  const std::vector<Request>& via)>;

// Allows up to 10 redirects, then fails with "stopped after 10 redirects".
base::Result<RedirectAction> DefaultRedirectPolicy(const Request& next,
                                                   const std::vector<Request>& via);

class Client {
 public:
  TransportPtr transport;  // DefaultTransport() when empty
  std::chrono::milliseconds timeout{0};  // whole exchange; 0 = none
  RedirectPolicy redirectPolicy;          // DefaultRedirectPolicy when empty

  // Sends the request and follows redirects (301, 302, 303, 307, 308 with a
  // Location): 301/302/303 turn into GET without body (HEAD stays HEAD),
  // 307/308 keep method and body. The original request's headers travel on
  // every hop, except Authorization, Www-Authenticate, Cookie and Cookie2
  // when the hop leaves the first request's host and its subdomains; a
  // Referer naming the previous address is added unless the hop goes from
  // https to http. A redirect without Location is returned as the response.
  // Errors read `<Method> "<address>": <cause>` and keep the cause's kind.
  base::Result<Response> Do(Request req) const;
  base::Result<Response> Get(const base::Context& ctx, std::string url) const;
};

// The standard reason phrase of a status code ("Not Found"), empty if unknown.
std::string_view StatusText(int code);

}  // namespace http
