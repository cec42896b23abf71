// The client side of the vendor relay. The program never talks to Google or
// to the Gemini API itself and never holds a Google credential: every such
// request goes to the vendor service, which forwards it under the Google
// account the user connected there and returns the answer unchanged.
//
// Every relay request carries "Authorization: Bearer <account token>". The
// token is a credential: callers fetch it (AccountToken) right before each
// use, hold it only for that operation and never log it.
//
// Nothing here keeps state: the service address is read on every request,
// transports are cheap and built per operation, all functions are safe from
// any number of tasks.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "net/http.h"

namespace relay {

// The environment variable naming the vendor service, and its default.
inline constexpr const char* kServerURLEnv = "QUORVATEL_SERVER_URL";
inline constexpr const char* kDefaultServerURL = "https://quorvatel.com";
// An account token given through the environment wins over the stored one.
inline constexpr const char* kAccountTokenEnv = "QUORVATEL_ACCOUNT_TOKEN";

// Google's and Gemini's public API hosts, as the relayed addresses carry them.
inline constexpr const char* kSearchConsoleHost = "searchconsole.googleapis.com";
inline constexpr const char* kAnalyticsDataHost = "analyticsdata.googleapis.com";
inline constexpr const char* kAnalyticsAdminHost = "analyticsadmin.googleapis.com";
inline constexpr const char* kGeminiHost = "generativelanguage.googleapis.com";

// The marker by which the vendor service asks for a new Google sign-in.
inline constexpr const char* kReauthCode = "google_reauth_required";

// The vendor service address: the environment variable with one trailing "/"
// removed when it is set and not empty, else the default. Read afresh on
// every call; never fails.
std::string ServerURL();

// One authorised JSON call to the vendor service: method on base + path
// (one trailing "/" of base removed), the body (already JSON) sent with
// Content-Type "application/json" when given. Only status 200 succeeds and
// returns the reply's bytes; any other status fails with
// "request failed (<code>): <trimmed body, or the status text when empty>".
// No time-out of its own: cancel ctx to end it.
base::Result<std::string> DoAuthorizedJSON(const base::Context& ctx, std::string_view base, std::string_view token,
                                           std::string_view method, std::string_view path,
                                           const std::optional<std::string>& bodyJSON = std::nullopt,
                                           http::TransportPtr transport = nullptr);

// DoAuthorizedJSON to ServerURL() with the account token of this moment.
// Without a token it fails with "no vendor account token" and sends nothing.
base::Result<std::string> CallWithAccount(const base::Context& ctx, std::string_view method, std::string_view path,
                                          const std::optional<std::string>& bodyJSON = std::nullopt);

// ---- sending

// Every relay exchange is bounded: a connection must open within connect and
// the whole exchange (reply body included) end within exchange, so a stalled
// relay fails the call instead of hanging it.
struct Timeouts {
  std::chrono::milliseconds connect{10000};
  std::chrono::milliseconds exchange{120000};
};
Timeouts CurrentTimeouts();
// Tests shorten them; the previous values are returned.
Timeouts SetTimeouts(Timeouts t);

// The relay address carries the account token and the user's Google data:
// only https is accepted, and plain http only to a loopback host. Anything
// else fails with "vendor service address must use https: <address>".
base::Status CheckServerAddress(std::string_view address);

// Sends one relay request after checking its address, without following
// redirects, under the time-outs above (transport null: the relay's own curl
// transport with the connect time-out). The reply comes back with its body
// read into memory. A time-out says which one ran out.
base::Result<http::Response> Send(http::Request req, const http::TransportPtr& transport = nullptr);

// ---- re-authorisation

// "google_reauth_required", or "google_reauth_required: <message>"; its kind
// is ErrorKind::ReauthRequired, which wrapping keeps.
base::Error ReauthError(std::string_view message = {});

// A re-authorisation error for a 401 whose body has the code
// "google_reauth_required" (Message: its "message") or, failing that, whose
// trimmed text contains the marker (Message: that text). Nothing otherwise.
std::optional<base::Error> ErrFromProxyResponse(int status, std::string_view body);

// True for a ReauthError, one wrapped, or any error whose text holds the
// marker (what a client reading a normalised reply reports).
bool IsReauthRequired(const base::Result<void>& err);
bool IsReauthRequired(const base::Error& err);

// A 401 that signals re-authorisation gets the body
// {"error":{"message":"google_reauth_required","code":401}} so that whatever
// reads it as a Google API error reports the marker; any other reply is
// returned as it came (a 401's body re-read into memory).
http::Response normalizeProxyReauthResponse(http::Response resp);

// ---- transports

// Turns requests meant for Search Console or Analytics into relay requests
// (POST /api/proxy/gsc or /api/proxy/ga4 with the request as a JSON envelope);
// anything else goes to baseTransport untouched.
class GoogleProxyTransport : public http::Transport {
 public:
  GoogleProxyTransport(std::string googleEmail, http::TransportPtr base, std::string token)
      : GoogleEmail(std::move(googleEmail)), baseTransport(std::move(base)), token_(std::move(token)) {}
  base::Result<http::Response> RoundTrip(http::Request req) override;

  std::string GoogleEmail;  // the Google account to act as; empty for the default
  http::TransportPtr baseTransport;

 private:
  std::string token_;
};

// Turns Gemini API requests into POST /api/proxy/gemini with the request
// body plus "model" and "action"; anything else goes to baseTransport.
class GeminiProxyTransport : public http::Transport {
 public:
  GeminiProxyTransport(http::TransportPtr base, std::string token)
      : baseTransport(std::move(base)), token_(std::move(token)) {}
  base::Result<http::Response> RoundTrip(http::Request req) override;

  http::TransportPtr baseTransport;

 private:
  std::string token_;
};

// A client without time-out whose requests to Google's Search Console and
// Analytics hosts travel through the relay under the given e-mail.
// base is the default transport when null.
http::Client ProxyClient(std::string token, std::string googleEmail, http::TransportPtr base = nullptr);

// ---- the account token

// The token for relay requests now: the environment variable when set and
// not empty, else the one kept in the secret store. Fails with
// "no vendor account token" when there is none (callers then send nothing),
// or with the secret store's error.
base::Result<std::string> AccountToken(const base::Context& ctx);
// True when AccountToken would give a token (a stored one, or the
// environment's). Never reveals the token itself.
bool HasAccountToken(const base::Context& ctx);
// Keeps a token in the secret store; an empty (or blank) token removes it.
base::Status SetStoredAccountToken(const base::Context& ctx, std::string_view token);

}  // namespace relay
