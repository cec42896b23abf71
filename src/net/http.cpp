/*
 * Stores headers, serves in-memory bodies and runs the client's redirect loop. Client::Do sends
 * one request at a time through the transport; on a redirect it builds the next request from the
 * current one and the original headers, asks the policy, closes the old body and loops. With a
 * timeout set, one derived context covers all hops. Its cancel function is called on failure, or
 * tied by WithCloseHook to the body of the returned response, so the caller must close or destroy
 * that body to release the deadline.
 */
#include "net/http.h"

#include <fmt/core.h>

#include <cstring>

#include "base/strings.h"
#include "net/address.h"

namespace http {
namespace {

bool isTokenByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr also matches the terminating zero of the list, so byte 0 has to be excluded separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    // Only ASCII letters are folded, which keeps the comparison independent of the locale.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Client::Do compares stored names with literals such as "Www-Authenticate", so it relies on this
// exact form: "WWW-authenticate" becomes "Www-Authenticate", the capital being restored after each
// dash.
std::string Headers::CanonicalKey(std::string_view name) {
  for (unsigned char c : name)
    if (!isTokenByte(c)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c -= 32;
    if (!upper && c >= 'A' && c <= 'Z') c += 32;
    upper = c == '-';
  }
  return out;
}

void Headers::Add(std::string_view name, std::string_view value) {
  entries_.emplace_back(CanonicalKey(name), std::string(value));
}

void Headers::Set(std::string_view name, std::string_view value) {
  // Removing first means a replaced name moves to the end of the order. The value must not be a
  // view into this object's own entries, as they are erased before it is copied.
  Del(name);
  Add(name, value);
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return sameName(e.first, name); });
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& e : entries_)
    if (sameName(e.first, name)) return e.second;
  return {};
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (sameName(e.first, name)) out.push_back(e.second);
  return out;
}

bool Headers::Has(std::string_view name) const {
  for (const auto& e : entries_)
    if (sameName(e.first, name)) return true;
  return false;
}

base::Result<size_t> StringBody::Read(char* buf, size_t n) {
  // off_ never passes the data's size, so the subtraction cannot wrap; at the end k is 0, which
  // signals the end of the body.
  size_t k = std::min(n, data_.size() - off_);
  std::memcpy(buf, data_.data() + off_, k);
  off_ += k;
  return k;
}

namespace {

// Passes reads through and runs fn once, after the inner body has closed. The wrapped body must
// not be null: Close takes that for "already closed" and returns before reaching fn.
class HookBody : public Body {
 public:
  HookBody(std::unique_ptr<Body> inner, std::function<void()> fn) : inner_(std::move(inner)), fn_(std::move(fn)) {}
  ~HookBody() override { (void)Close(); }
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (!inner_) return size_t{0};
    return inner_->Read(buf, n);
  }
  base::Status Close() override {
    if (!inner_) return {};
    auto st = inner_->Close();
    inner_.reset();
    // The member is emptied before the call, so the function cannot run a second time. An empty
    // function is allowed, and Do passes one when no timeout is set.
    if (fn_) std::exchange(fn_, nullptr)();
    return st;
  }

 private:
  std::unique_ptr<Body> inner_;
  std::function<void()> fn_;
};

}  // namespace

std::unique_ptr<Body> WithCloseHook(std::unique_ptr<Body> body, std::function<void()> fn) {
  return std::make_unique<HookBody>(std::move(body), std::move(fn));
}

base::Result<std::string> ReadAll(Body& body, size_t cap) {
  std::string out;
  char buf[32768];
  while (cap == 0 || out.size() < cap) {
    size_t want = sizeof buf;
    // With a cap of 40000 and full reads, the first pass asks for 32768 bytes and the second for
    // 7232, so the result cannot exceed the cap.
    if (cap != 0) want = std::min(want, cap - out.size());
    size_t n = TRY(body.Read(buf, want));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

base::Result<std::string> Response::ReadBody(size_t cap) {
  auto data = ReadAll(*body, cap);
  // The body is closed even when reading failed. The read error then wins, and a close error is
  // reported only after a successful read.
  auto closed = body->Close();
  if (!data) return data;
  if (!closed) return base::Fail(closed.error());
  return data;
}

// The views refer to string literals and stay valid for the whole run.
std::string_view StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// ---- Client ----------------------------------------------------------------

namespace {

// Reads the scheme without libcurl, so it also gives an answer for text that libcurl rejects.
// "HTTP:" gives "http", "/path" gives empty text, and "localhost:80" gives "localhost", which Do
// then refuses as unsupported.
std::string schemeOf(std::string_view url) {
  size_t i = 0;
  while (i < url.size()) {
    unsigned char c = url[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
      ++i;
      continue;
    }
    break;
  }
  if (i == 0 || i >= url.size() || url[i] != ':') return {};
  return base::AsciiLower(url.substr(0, i));
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Go's rule: a subdomain of the first host keeps the credentials.
bool isDomainOrSubdomain(std::string_view sub, std::string_view parent) {
  if (sub == parent) return true;
  if (sub.size() <= parent.size()) return false;
  return base::HasSuffix(sub, parent) && sub[sub.size() - parent.size() - 1] == '.';
}

base::Error urlError(std::string_view method, std::string_view url, const base::Error& cause) {
  std::string m = method.empty() ? "Get" : std::string(method);
  // Go writes the method as Get/Post/...: first letter kept, the rest lower.
  for (size_t i = 1; i < m.size(); ++i) m[i] = static_cast<char>(std::tolower(m[i]));
  return base::Wrap(fmt::format("{} \"{}\"", m, url), cause);
}

// Makes a single read of at most 4096 bytes, so a large redirect body is not fetched in full.
// Errors are dropped because the response is being discarded anyway.
void drainAndClose(Response& resp) {
  char buf[4096];
  (void)resp.body->Read(buf, sizeof buf);
  (void)resp.body->Close();
}

}  // namespace

base::Result<RedirectAction> DefaultRedirectPolicy(const Request&, const std::vector<Request>& via) {
  // Do adds the request just answered to via before asking, so via holds 1 entry at the first
  // redirect. Ten requests can go out, and a redirect in answer to the tenth fails.
  if (via.size() >= 10) return base::Fail("stopped after 10 redirects");
  return RedirectAction::Follow;
}

base::Result<Response> Client::Do(Request req) const {
  TransportPtr rt = transport ? transport : DefaultTransport();
  base::Context::CancelFunc cancel;
  if (timeout.count() > 0) {
    auto [ctx, c] = req.ctx.WithTimeout(timeout);
    // Later hops copy this context, so the deadline spans the whole chain and does not restart
    // with each redirect.
    req.ctx = ctx;
    cancel = c;
  }
  auto fail = [&](const base::Error& e) -> base::Result<Response> {
    if (cancel) cancel();
    return base::Fail(e);
  };

  const std::string initialHost = [&] {
    auto parts = detail::SplitAddress(req.url);
    return parts ? parts->hostname : std::string();
  }();
  // Each hop's headers are rebuilt from this copy, so a Referer added for one hop, or an edit a
  // transport makes to its own request, does not carry over to the next.
  const Headers initialHeaders = req.headers;
  std::vector<Request> via;
  std::vector<std::string> chain;

  while (true) {
    std::string scheme = schemeOf(req.url);
    if (scheme != "http" && scheme != "https")
      return fail(urlError(req.method, req.url,
                           base::Error(fmt::format("unsupported protocol scheme \"{}\"", scheme))));
    // "https:///robots.txt" has no host; the transport would take the path's
    // first segment for one and ask the resolver for it.
    if (auto parts = detail::SplitAddress(req.url); parts && parts->hostname.empty())
      return fail(urlError(req.method, req.url, base::Error("http: no Host in request URL")));
    // Checked before every hop, so a context cancelled between redirects stops the fetch without
    // another request.
    if (auto err = req.ctx.Err()) return fail(urlError(req.method, req.url, *err));

    chain.push_back(req.url);
    // The request is passed as a copy because it is still needed for error texts, for via and for
    // building the next hop.
    auto got = rt->RoundTrip(req);
    if (!got) return fail(urlError(req.method, req.url, got.error()));
    Response resp = std::move(*got);
    resp.url = req.url;

    // A redirect status with a missing or empty Location takes the same path as a final answer.
    std::string loc = isRedirect(resp.status) ? resp.headers.Get("Location") : std::string();
    if (loc.empty()) {
      // The chain goes only into the response handed back: copying it into
      // every hop would make a long redirect loop quadratic.
      resp.chain = std::move(chain);
      resp.body = WithCloseHook(std::move(resp.body), cancel);
      return resp;
    }
    auto target = detail::Resolve(req.url, loc);
    if (!target) {
      drainAndClose(resp);
      return fail(urlError(req.method, req.url,
                           base::Error(fmt::format("failed to parse Location header \"{}\": {}", loc,
                                                   target.error().message()))));
    }

    Request next;
    next.url = *target;
    next.ctx = req.ctx;
    if (resp.status == 307 || resp.status == 308) {
      next.method = req.method;
      next.body = req.body;
    } else {
      // Any method other than HEAD turns into GET here, and next.body keeps its empty default.
      next.method = (req.method == "HEAD") ? "HEAD" : "GET";
    }
    auto nextParts = detail::SplitAddress(next.url);
    std::string nextHost = nextParts ? nextParts->hostname : std::string();
    std::string nextScheme = schemeOf(next.url);
    // The comparison is with the first request's host, not with that of the previous hop.
    bool keepCredentials = isDomainOrSubdomain(nextHost, initialHost);
    for (const auto& [name, value] : initialHeaders.entries()) {
      if (!keepCredentials && (name == "Authorization" || name == "Www-Authenticate" ||
                               name == "Cookie" || name == "Cookie2"))
        continue;
      // Bodies turned into GET lose their description too.
      if (next.body.empty() && !req.body.empty() &&
          (name == "Content-Type" || name == "Content-Length"))
        continue;
      next.headers.Add(name, value);
    }
    if (!req.host.empty()) {
      auto curParts = detail::SplitAddress(req.url);
      // The Host override survives only while the host name stays the same; the port plays no
      // part. Once dropped it stays dropped, since later hops copy it from the request before
      // them.
      if (curParts && curParts->hostname == nextHost) next.host = req.host;
    }
    // A Referer supplied by the caller was already copied by the loop above and is left alone.
    // Going from https to http adds none, so the secure address is not disclosed.
    if (!initialHeaders.Has("Referer") && !(schemeOf(req.url) == "https" && nextScheme == "http"))
      next.headers.Set("Referer", detail::StripForReferer(req.url));

    // Must come before the policy call, whose count of past requests includes this one.
    via.push_back(req);
    auto decision = redirectPolicy ? redirectPolicy(next, via) : DefaultRedirectPolicy(next, via);
    if (!decision) {
      drainAndClose(resp);
      // The message names the address that was refused, with the method of the request that led to
      // it.
      return fail(urlError(req.method, next.url, decision.error()));
    }
    if (*decision == RedirectAction::Stop) {
      // The refused hop was never requested, so the chain ends with the address of this response.
      // Its body stays unread, and the deadline is held until the caller closes it.
      resp.chain = std::move(chain);
      resp.body = WithCloseHook(std::move(resp.body), cancel);
      return resp;
    }
    // The old body is closed before the next request goes out, so the loop holds at most one open
    // response.
    drainAndClose(resp);
    req = std::move(next);
  }
}

base::Result<Response> Client::Get(const base::Context& ctx, std::string url) const {
  Request req;
  req.url = std::move(url);
  req.ctx = ctx;
  return Do(std::move(req));
}

}  // namespace http
