/*
 * Sends requests to the vendor service with the account token as a bearer header. The two
 * transports recognise Google and Gemini hosts, pack such a request into a JSON envelope and post
 * it through postRelay, while requests for other hosts go to the base transport. Relay posts and
 * DoAuthorizedJSON meet in Send, which checks the address, applies the time-outs and reads the
 * reply into memory. Replies that ask for a new Google sign-in are recognised by one marker,
 * kReauthCode, either in an error's kind or in its text. The time-outs and the curl transports are
 * shared by the whole process, each behind its own mutex.
 */
#include "relay/relay.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/strings.h"
#include "settings/secret_store.h"
#include "urls/url.h"

namespace relay {

namespace {

using Envelope = std::map<std::string, base::json::Value>;

std::string_view cutOneSlash(std::string_view s) {
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

http::TransportPtr orDefault(http::TransportPtr t) { return t ? t : http::DefaultTransport(); }

// The body's top-level members into env, later keys winning; a body that is
// not a JSON object adds nothing.
bool mergeObject(Envelope& env, std::string_view body) {
  auto v = base::json::Parse(body);
  if (!v || !v->isObject()) return false;
  for (const auto& [k, val] : v->object()) env[k] = val;
  return true;
}

// The outgoing call is a POST whatever the original method was, and it carries just the two
// headers set here; the original request's headers are not passed on.
base::Result<http::Response> postRelay(const base::Context& ctx, std::string_view path, const Envelope& env,
                                       const std::string& token, const http::TransportPtr& base) {
  http::Request out;
  out.method = "POST";
  out.url = ServerURL() + std::string(path);
  out.ctx = ctx;
  out.body = base::json::Marshal(env);
  out.headers.Set("Content-Type", "application/json");
  out.headers.Set("Authorization", "Bearer " + token);
  return Send(std::move(out), base);
}

std::mutex timeoutsMu;
Timeouts timeouts;  // guarded by timeoutsMu

// One curl transport per connect time-out, kept for the process's life so
// relay connections are pooled.
http::TransportPtr relayTransport(std::chrono::milliseconds connect) {
  static std::mutex mu;
  static std::map<int64_t, http::TransportPtr> byTimeout;
  std::lock_guard lock(mu);
  // The first use of a time-out inserts a null entry, filled on the next line. A changed connect
  // time-out gets a transport of its own, and the earlier one stays in the map.
  auto& t = byTimeout[connect.count()];
  if (!t) t = http::NewCurlTransport({.connectTimeout = connect});
  return t;
}

// Whole seconds read as seconds: 10000 gives "10 s", 1500 gives "1500 ms".
std::string seconds(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  return base::HasPrefix(host, "127.") && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

Timeouts CurrentTimeouts() {
  std::lock_guard lock(timeoutsMu);
  return timeouts;
}

// Reading and replacing happen under one lock, so the value returned is exactly the one replaced.
// A Send already running keeps the copy it took.
Timeouts SetTimeouts(Timeouts t) {
  std::lock_guard lock(timeoutsMu);
  return std::exchange(timeouts, t);
}

base::Status CheckServerAddress(std::string_view address) {
  auto u = urls::Parse(address);
  // An address that does not parse or names no host falls through to the same failure as a wrong
  // scheme.
  if (u && !u->Hostname().empty()) {
    if (u->Scheme == "https") return {};
    if (u->Scheme == "http" && isLoopbackHost(u->Hostname())) return {};
  }
  return base::Fail(fmt::format("vendor service address must use https: {}", address), base::ErrorKind::Invalid);
}

base::Result<http::Response> Send(http::Request req, const http::TransportPtr& transport) {
  TRY(CheckServerAddress(req.url));
  // One copy serves the whole call, so the limits applied and the limits named in an error agree.
  const Timeouts t = CurrentTimeouts();
  // Kept apart because req is moved into the client below, and explain still has to ask whether
  // the caller's own context ended.
  const base::Context caller = req.ctx;
  http::Client client;
  // The process default counts as "none given": ProxyClient turns a null base into it, and without
  // this test its relay calls would miss the connect time-out. Any other transport is used as it
  // is, with only the exchange limit added.
  client.transport = (!transport || transport == http::DefaultTransport()) ? relayTransport(t.connect) : transport;
  client.timeout = t.exchange;
  // The relay answers; it never sends us elsewhere, and a hop could carry
  // the token somewhere we did not check.
  client.redirectPolicy = [](const http::Request&, const std::vector<http::Request>&) {
    return base::Result<http::RedirectAction>(http::RedirectAction::Stop);
  };
  // A time-out of ours (not the caller's cancel) says which limit ran out.
  auto explain = [&](const base::Error& e) -> base::Error {
    if (!e.is(base::ErrorKind::DeadlineExceeded) || caller.Err()) return e;
    // The message text tells the two limits apart: a deadline error with this phrase is put down
    // to the exchange limit, any other to the connect limit.
    if (base::Contains(e.message(), "context deadline exceeded"))
      return base::Wrap(fmt::format("vendor relay did not answer within {}", seconds(t.exchange)), e);
    return base::Wrap(fmt::format("vendor relay: no connection within {}", seconds(t.connect)), e);
  };
  auto got = client.Do(std::move(req));
  if (!got) return base::Fail(explain(got.error()));
  http::Response resp = std::move(*got);
  // Read here rather than by the caller, so that a time-out in the middle of the body is explained
  // too.
  auto body = resp.ReadBody();
  if (!body) return base::Fail(explain(body.error()));
  resp.contentLength = static_cast<int64_t>(body->size());
  resp.body = std::make_unique<http::StringBody>(std::move(*body));
  return resp;
}

std::string ServerURL() {
  const char* v = std::getenv(kServerURLEnv);
  if (v && *v) return std::string(cutOneSlash(v));
  return kDefaultServerURL;
}

base::Result<std::string> DoAuthorizedJSON(const base::Context& ctx, std::string_view base, std::string_view token,
                                           std::string_view method, std::string_view path,
                                           const std::optional<std::string>& bodyJSON,
                                           http::TransportPtr transport) {
  http::Request req;
  req.method = std::string(method);
  req.url = std::string(cutOneSlash(base)) + std::string(path);
  req.ctx = ctx;
  req.headers.Set("Authorization", "Bearer " + std::string(token));
  if (bodyJSON) {
    req.body = *bodyJSON;
    req.headers.Set("Content-Type", "application/json");
  }
  // Send's limits hold here as well, so the call can end by time-out without ctx being cancelled.
  http::Response resp = TRY(Send(std::move(req), transport));
  std::string data = TRY(resp.ReadBody());
  // Other 2xx statuses, 204 for one, are failures here.
  if (resp.status == 200) return data;
  std::string_view shown = base::TrimSpace(data);
  std::string text = shown.empty() ? resp.statusText : std::string(shown);
  // Last resort when both body and status text are empty: a 404 then reads "request failed (404):
  // 404 Not Found".
  if (text.empty()) text = std::to_string(resp.status) + " " + std::string(http::StatusText(resp.status));
  return base::Fail("request failed (" + std::to_string(resp.status) + "): " + text);
}

base::Error ReauthError(std::string_view message) {
  std::string text = kReauthCode;
  if (!message.empty()) text += ": " + std::string(message);
  return base::Error(std::move(text), base::ErrorKind::ReauthRequired);
}

// The shape of a relay error answer.
struct proxyErrorBody {
  std::string code;
  std::string message;
};
// Both members are looked for at the top level; a body that nests them elsewhere is left to the
// text search in ErrFromProxyResponse.
JSON_RECORD(proxyErrorBody, JSON_FIELD(proxyErrorBody, code, "code"), JSON_FIELD(proxyErrorBody, message, "message"))

std::optional<base::Error> ErrFromProxyResponse(int status, std::string_view body) {
  if (status != 401) return std::nullopt;
  proxyErrorBody decoded;
  if (base::json::Unmarshal(body, decoded) && decoded.code == kReauthCode) return ReauthError(decoded.message);
  std::string_view trimmed = base::TrimSpace(body);
  // Catches the marker in plain text or in another JSON shape; the whole trimmed body then becomes
  // the message.
  if (base::Contains(trimmed, kReauthCode)) return ReauthError(trimmed);
  return std::nullopt;
}

bool IsReauthRequired(const base::Error& err) {
  // The text test is needed for errors made from a reply's text: DoAuthorizedJSON reports a 401 as
  // an ordinary failure that merely quotes the body.
  return err.is(base::ErrorKind::ReauthRequired) || base::Contains(err.message(), kReauthCode);
}

bool IsReauthRequired(const base::Result<void>& err) { return !err && IsReauthRequired(err.error()); }

http::Response normalizeProxyReauthResponse(http::Response resp) {
  if (resp.status != 401) return resp;
  auto data = resp.ReadBody();
  if (!data) return resp;
  std::string body = ErrFromProxyResponse(401, *data)
                         ? std::string(R"({"error":{"message":"google_reauth_required","code":401}})")
                         : std::move(*data);
  // ReadBody has used up the old body, so a new one is set even when the text is unchanged, and
  // the length must follow it.
  resp.contentLength = static_cast<int64_t>(body.size());
  resp.body = std::make_unique<http::StringBody>(std::move(body));
  return resp;
}

base::Result<http::Response> GoogleProxyTransport::RoundTrip(http::Request req) {
  std::string host;
  // An address that does not parse leaves host empty, so the request goes to the base transport.
  if (auto u = urls::Parse(req.url)) host = u->Host;
  std::string_view path;
  if (base::Contains(host, kSearchConsoleHost))
    path = "/api/proxy/gsc";
  else if (base::Contains(host, kAnalyticsDataHost) || base::Contains(host, kAnalyticsAdminHost))
    path = "/api/proxy/ga4";
  else
    return orDefault(baseTransport)->RoundTrip(std::move(req));

  Envelope env;
  env["url"] = base::json::Value(req.url);
  env["method"] = base::json::Value(req.method);
  if (!req.body.empty()) mergeObject(env, req.body);
  // Set after the merge, so a non-empty GoogleEmail replaces a body member of the same name.
  if (!GoogleEmail.empty()) env["google_email"] = base::json::Value(GoogleEmail);
  http::Response resp = TRY(postRelay(req.ctx, path, env, token_, baseTransport));
  return normalizeProxyReauthResponse(std::move(resp));
}

base::Result<http::Response> GeminiProxyTransport::RoundTrip(http::Request req) {
  std::string host;
  std::string reqPath;
  if (auto u = urls::Parse(req.url)) {
    host = u->Host;
    reqPath = u->Path;
  }
  if (!base::HasPrefix(host, kGeminiHost)) return orDefault(baseTransport)->RoundTrip(std::move(req));

  // The model and action come from the last path segment: "/v1beta/models/m1:countTokens" gives
  // "m1" and "countTokens". Without a colon the whole segment is the model and the action stays
  // "generateContent"; anything after a second colon is dropped.
  std::string_view last = reqPath;
  if (size_t slash = last.rfind('/'); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  std::string_view model = last.substr(0, last.find(':'));
  std::string action = "generateContent";
  if (size_t colon = last.find(':'); colon != std::string_view::npos) {
    std::string_view rest = last.substr(colon + 1);
    action = std::string(rest.substr(0, rest.find(':')));
  }

  Envelope env;
  if (!req.body.empty()) {
    auto v = base::json::Parse(req.body);
    // Unlike the Google transport, a body that is not a JSON object fails the call before anything
    // is sent. An empty body is accepted.
    if (!v) return base::Fail(v.error());
    if (!v->isObject()) return base::Fail("json: cannot unmarshal non-object request body");
    for (const auto& [k, val] : v->object()) env[k] = val;
  }
  // Written after the body's members, so the values from the path win over a "model" or "action"
  // in the body.
  env["model"] = base::json::Value(std::string(model));
  env["action"] = base::json::Value(action);
  // A 401 comes back as the relay sent it, without the rewriting that GoogleProxyTransport does.
  return postRelay(req.ctx, "/api/proxy/gemini", env, token_, baseTransport);
}

http::Client ProxyClient(std::string token, std::string googleEmail, http::TransportPtr base) {
  http::Client c;
  c.transport = std::make_shared<GoogleProxyTransport>(std::move(googleEmail), orDefault(std::move(base)),
                                                       std::move(token));
  return c;
}

// ---- the account token

namespace {
// Tokens are saved, loaded and removed under this key and field; changing either would leave
// stored tokens unfound.
constexpr std::string_view kTokenKey = "vendor_account";
constexpr std::string_view kTokenField = "token";
}  // namespace

base::Result<std::string> AccountToken(const base::Context& ctx) {
  // Checked before the store, so a token from the environment works even where no secret store
  // exists.
  if (const char* v = std::getenv(kAccountTokenEnv); v && *v) return std::string(v);
  auto store = settings::CurrentSecretStore();
  if (!store) return base::Fail("no vendor account token");
  TRY(store->Ready(ctx));
  settings::SecretFields fields = TRY(store->Load(ctx, kTokenKey));
  auto it = fields.find(std::string(kTokenField));
  if (it == fields.end() || it->second.empty()) return base::Fail("no vendor account token");
  return it->second;
}

base::Result<std::string> CallWithAccount(const base::Context& ctx, std::string_view method, std::string_view path,
                                          const std::optional<std::string>& bodyJSON) {
  std::string token = TRY(AccountToken(ctx));
  return DoAuthorizedJSON(ctx, ServerURL(), token, method, path, bodyJSON);
}

// Does the full look-up, so a secret store error also gives false.
bool HasAccountToken(const base::Context& ctx) { return AccountToken(ctx).has_value(); }

base::Status SetStoredAccountToken(const base::Context& ctx, std::string_view token) {
  auto store = settings::CurrentSecretStore();
  if (!store) return base::Fail("secret store unavailable");
  TRY(store->Ready(ctx));
  // Trimmed so that a newline pasted along with the token is not stored. Saving or removing here
  // does not affect a token set in the environment, which AccountToken still prefers.
  std::string_view t = base::TrimSpace(token);
  if (t.empty()) return store->Remove(ctx, kTokenKey, kTokenField);
  return store->Save(ctx, kTokenKey, kTokenField, t);
}

}  // namespace relay
