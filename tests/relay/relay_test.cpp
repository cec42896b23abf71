/*
 * Checks how requests are carried to the vendor relay: which path they take, how the original call
 * is packed into a JSON envelope, which token goes along and how failures are reported. FakeVendor
 * plays the relay on this machine, answers by method and path and records what it saw, while
 * ServerURLEnv points the code under test at it. Most tests set an answer, send a request through
 * a transport or helper, then compare the recorded request. The server address, account token,
 * secret store and timeouts are state of the whole process, so a test that changes them has to put
 * them back.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/json.h"
#include "common/fake_vendor.h"
#include "relay/relay.h"
#include "settings/secret_store.h"

namespace {

using testvendor::FakeVendor;
using testvendor::ServerURLEnv;

base::Context bg() { return base::Context::Background(); }

// The envelope as a sorted key -> compact JSON value map.
std::map<std::string, std::string> fields(const std::string& body) {
  std::map<std::string, std::string> out;
  auto v = base::json::Parse(body);
  EXPECT_TRUE(v && v->isObject()) << body;
  // EXPECT does not stop the function, so the check is repeated here; a bad body records a failure
  // and gives an empty map.
  if (v && v->isObject())
    for (const auto& [k, val] : v->object()) out[k] = base::json::Write(val);
  // Values stay JSON text, so strings keep their quotes: the method GET is compared as "\"GET\"",
  // the number 10 as "10".
  return out;
}

TEST(ServerURL, FromEnvironment) {
  struct Case {
    const char* env;  // nullptr: unset
    std::string want;
  };
  const Case cases[] = {
      {nullptr, relay::kDefaultServerURL},
      {"", relay::kDefaultServerURL},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080/"},
  };
  for (const auto& c : cases) {
    // An empty variable and a missing one are different states of the environment, so the table
    // tells them apart with nullptr.
    if (c.env)
      setenv(relay::kServerURLEnv, c.env, 1);
    else
      unsetenv(relay::kServerURLEnv);
    EXPECT_EQ(relay::ServerURL(), c.want) << (c.env ? c.env : "(unset)");
  }
  // Later tests in this process must not inherit the last address of the table.
  unsetenv(relay::kServerURLEnv);
  EXPECT_TRUE(std::string(relay::kDefaultServerURL).starts_with("https://"));
}

TEST(DoAuthorizedJSON, SendsTokenAndBodyAndAcceptsOnly200) {
  FakeVendor v;
  v.answer("GET /api/proxy/google-accounts", {200, R"([{"email":"a@example.test"}])"});
  v.answer("DELETE /api/proxy/google-accounts", {200, "{}"});
  v.answer("POST /api/proxy/pagespeed", {204, ""});
  v.answer("POST /api/proxy/gsc", {500, "  upstream broke \n", "text/plain"});

  // The base ends in a slash and the path begins with one; the recorded path below shows that they
  // are joined with a single one.
  auto got = relay::DoAuthorizedJSON(bg(), v.base() + "/", "tok-1", "GET", "/api/proxy/google-accounts");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, R"([{"email":"a@example.test"}])");

  struct Del {
    std::string email;
  };
  auto del = relay::DoAuthorizedJSON(bg(), v.base(), "tok-1", "DELETE", "/api/proxy/google-accounts",
                                     std::string(R"({"email":"a@example.test"})"));
  ASSERT_TRUE(del) << del.error().message();

  // Success means exactly 200, so even 204 is an error. Its body is empty, and the message falls
  // back to the status line text.
  auto noContent = relay::DoAuthorizedJSON(bg(), v.base(), "", "POST", "/api/proxy/pagespeed", std::string("{}"));
  ASSERT_FALSE(noContent);
  EXPECT_EQ(noContent.error().message(), "request failed (204): 204 No Content");

  // With a body present, its trimmed text becomes the message: "  upstream broke \n" turns into
  // "upstream broke".
  auto broke = relay::DoAuthorizedJSON(bg(), v.base(), "t", "POST", "/api/proxy/gsc", std::string("{}"));
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().message(), "request failed (500): upstream broke");

  // Entries follow the order of the calls above: GET, DELETE, then the two POSTs. The failed calls
  // are recorded too, since they did reach the vendor.
  auto seen = v.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/api/proxy/google-accounts");  // no doubled slash
  EXPECT_EQ(seen[0].authorization, "Bearer tok-1");
  // A call without a body sends no content type.
  EXPECT_EQ(seen[0].contentType, "");
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[1].contentType, "application/json");
  EXPECT_EQ(seen[1].body, R"({"email":"a@example.test"})");
  EXPECT_TRUE(seen[2].authorization.starts_with("Bearer"));  // an empty token still sends the header
}

// One outgoing Google request and the envelope expected at the relay. An empty email means that no
// google_email key is expected.
struct GoogleCase {
  std::string name;
  std::string url;
  std::string method;
  std::string body;
  std::string email;
  std::string wantPath;
  std::map<std::string, std::string> want;
};

// The host selects the relay path: Search Console goes to gsc, both Analytics hosts go to ga4. The
// envelope begins with url and method, keys of a JSON object body are laid over them, and the
// transport's e-mail comes last. So a body can replace url but not a configured e-mail. A body
// such as [1,2] has no keys to add and is left out.
TEST(GoogleProxyTransport, Envelopes) {
  FakeVendor v;
  ServerURLEnv env(v.base() + "/");
  v.answer("POST /api/proxy/gsc", {200, R"({"siteEntry":[]})"});
  v.answer("POST /api/proxy/ga4", {200, R"({"rows":[]})"});
  const std::string sc = "https://searchconsole.googleapis.com/webmasters/v3/sites";
  const GoogleCase cases[] = {
      {"list call without body", sc, "GET", "", "", "/api/proxy/gsc",
       {{"url", "\"" + sc + "\""}, {"method", "\"GET\""}}},
      {"with e-mail", sc, "GET", "", "me@example.test", "/api/proxy/gsc",
       {{"url", "\"" + sc + "\""}, {"method", "\"GET\""}, {"google_email", "\"me@example.test\""}}},
      {"body keys join, its url wins, e-mail always wins", sc + "/x/searchAnalytics/query", "POST",
       R"({"url":"https://other.test/","rowLimit":10,"google_email":"body@example.test"})", "me@example.test",
       "/api/proxy/gsc",
       {{"url", "\"https://other.test/\""},
        {"method", "\"POST\""},
        {"rowLimit", "10"},
        {"google_email", "\"me@example.test\""}}},
      {"body that is no object", sc, "POST", "[1,2]", "", "/api/proxy/gsc",
       {{"url", "\"" + sc + "\""}, {"method", "\"POST\""}}},
      {"analytics data", "https://analyticsdata.googleapis.com/v1beta/properties/1:runReport?alt=json", "POST",
       R"({"limit":"5"})", "", "/api/proxy/ga4",
       {{"url", "\"https://analyticsdata.googleapis.com/v1beta/properties/1:runReport?alt=json\""},
        {"method", "\"POST\""},
        {"limit", "\"5\""}}},
      {"analytics admin", "https://analyticsadmin.googleapis.com/v1beta/accountSummaries", "GET", "", "",
       "/api/proxy/ga4",
       {{"url", "\"https://analyticsadmin.googleapis.com/v1beta/accountSummaries\""}, {"method", "\"GET\""}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The e-mail is fixed at construction, so each row needs a transport of its own.
    relay::GoogleProxyTransport t(c.email, http::DefaultTransport(), "tok-g");
    http::Request req;
    req.method = c.method;
    req.url = c.url;
    req.body = c.body;
    req.headers.Set("X-Goog-Api-Client", "lib/1");
    auto resp = t.RoundTrip(req);
    ASSERT_TRUE(resp) << c.name << ": " << resp.error().message();
    EXPECT_EQ(resp->status, 200) << c.name;
    auto seen = v.seen();
    // The vendor is shared by the rows, so its record has to grow by exactly one entry per row.
    ASSERT_EQ(seen.size(), i + 1) << c.name;
    // The relay call is a POST even for a GET; the original method travels inside the envelope.
    EXPECT_EQ(seen.back().method, "POST") << c.name;
    EXPECT_EQ(seen.back().path, c.wantPath) << c.name;
    EXPECT_EQ(seen.back().authorization, "Bearer tok-g") << c.name;
    EXPECT_EQ(seen.back().contentType, "application/json") << c.name;
    // The whole maps are compared, so an unexpected extra key fails as well as a missing one.
    EXPECT_EQ(fields(seen.back().body), c.want) << c.name;
  }
}

TEST(GoogleProxyTransport, OtherHostsPassThrough) {
  FakeVendor v;
  ServerURLEnv env("http://127.0.0.1:9");  // the relay would fail: nothing listens there
  v.answer("GET /plain", {200, "plain"});
  relay::GoogleProxyTransport t("me@example.test", http::DefaultTransport(), "secret");
  http::Request req;
  // No method is set, and the vendor sees a GET. The host is not a Google one, so the request must
  // arrive unchanged and not as an envelope.
  req.url = v.base() + "/plain";
  auto resp = t.RoundTrip(req);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "plain");
  auto seen = v.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].authorization, "");  // the token goes to the vendor only
}

// A 401 that carries the marker, as a JSON code or anywhere in plain text, gets one fixed JSON
// body, so callers have a single form to look for. Other 401 replies and a 403 with the marker
// pass through untouched.
TEST(GoogleProxyTransport, ReauthRepliesAreNormalised) {
  const std::string normalised = R"({"error":{"message":"google_reauth_required","code":401}})";
  // Ties the literal to the 57 expected as content length further down; a change to the text has
  // to change both.
  ASSERT_EQ(normalised.size(), 57u);
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {"coded JSON", 401, R"({"code":"google_reauth_required","message":"connect again"})", normalised},
      {"plain text with the marker", 401, "  please google_reauth_required now ", normalised},
      {"other 401", 401, R"({"code":"bad_token"})", R"({"code":"bad_token"})"},
      {"403 with the marker", 403, R"({"code":"google_reauth_required"})", R"({"code":"google_reauth_required"})"},
  };
  FakeVendor v;
  ServerURLEnv env(v.base());
  relay::GoogleProxyTransport t("", http::DefaultTransport(), "t");
  for (const auto& c : cases) {
    // Sets the answer for the same route anew in each round, which the one vendor then gives for
    // this row.
    v.answer("POST /api/proxy/gsc", {c.status, c.body});
    http::Request req;
    req.url = "https://searchconsole.googleapis.com/webmasters/v3/sites";
    auto resp = t.RoundTrip(req);
    ASSERT_TRUE(resp) << c.name;
    // Only the body is rewritten; the status stays what the vendor sent.
    EXPECT_EQ(resp->status, c.status) << c.name;
    auto body = resp->ReadBody();
    EXPECT_EQ(*body, c.want) << c.name;
    if (c.want == normalised) {
      // The vendor's own length belongs to the old body, so the rewrite has to replace it too.
      EXPECT_EQ(resp->contentLength, 57) << c.name;
    }
  }
}

TEST(ProxyClient, RelaysThroughTheClient) {
  FakeVendor v;
  ServerURLEnv env(v.base());
  v.answer("POST /api/proxy/ga4", {200, R"({"ok":true})"});
  // No address is passed in, so the client has to find the fake vendor through the environment
  // variable set above.
  http::Client c = relay::ProxyClient("tok", "me@example.test");
  auto resp = c.Get(bg(), "https://analyticsadmin.googleapis.com/v1beta/accountSummaries");
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), R"({"ok":true})");
  // The client is built without a time limit of its own.
  EXPECT_EQ(c.timeout.count(), 0);
  ASSERT_EQ(v.seen().size(), 1u);
  EXPECT_EQ(fields(v.seen()[0].body)["google_email"], "\"me@example.test\"");
}

// The error text is the marker, followed by a colon and the detail if there is one. For JSON the
// detail is the message field, for plain text the trimmed body. Only a 401 with the marker yields
// an error here; other replies give an empty result.
TEST(ReauthError, TextsKindsAndDetection) {
  EXPECT_EQ(relay::ReauthError().message(), "google_reauth_required");
  EXPECT_EQ(relay::ReauthError("sign in").message(), "google_reauth_required: sign in");

  auto coded = relay::ErrFromProxyResponse(401, R"({"code":"google_reauth_required","message":"m"})");
  ASSERT_TRUE(coded);
  EXPECT_EQ(coded->message(), "google_reauth_required: m");
  auto plain = relay::ErrFromProxyResponse(401, "  x google_reauth_required y \n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->message(), "google_reauth_required: x google_reauth_required y");
  EXPECT_FALSE(relay::ErrFromProxyResponse(403, R"({"code":"google_reauth_required"})"));
  EXPECT_FALSE(relay::ErrFromProxyResponse(401, R"({"code":"other"})"));

  // The kind has to survive wrapping, because callers add context before they ask.
  EXPECT_TRUE(relay::IsReauthRequired(base::Wrap("list sites", relay::ReauthError())));
  // This error was not made by ReauthError, so it is recognised by the marker in its text.
  EXPECT_TRUE(relay::IsReauthRequired(base::Error("googleapi: Error 401: google_reauth_required")));
  EXPECT_FALSE(relay::IsReauthRequired(base::Error("request failed (401): nope")));
  EXPECT_FALSE(relay::IsReauthRequired(base::Ok()));
}

// Model and action come from the last path segment, split at the colon. A query is not part of the
// action, a third part as in "m:a:b" is dropped, and a bare model gets generateContent. The model
// from the path replaces one in the body: the first row sends "x" and gets "gemini-2.0-flash". An
// empty body is accepted.
TEST(GeminiProxyTransport, ModelActionAndPassThrough) {
  FakeVendor v;
  ServerURLEnv env(v.base());
  v.answer("POST /api/proxy/gemini", {200, R"({"candidates":[]})"});
  // This route is reached only if a request is passed through without the relay, which the last
  // part of the test checks.
  v.answer("POST /v1beta/models/m:generateContent", {200, "direct"});
  struct Case {
    std::string path;
    std::string body;
    std::string model;
    std::string action;
  };
  const Case cases[] = {
      {"/v1beta/models/gemini-2.0-flash:generateContent?key=plugs", R"({"contents":[],"model":"x"})",
       "gemini-2.0-flash", "generateContent"},
      {"/v1beta/models/text-embedding-004:batchEmbedContents", "", "text-embedding-004", "batchEmbedContents"},
      {"/v1beta/models/m:a:b", "{}", "m", "a"},
      {"/v1beta/models/bare", "", "bare", "generateContent"},
  };
  relay::GeminiProxyTransport t(http::DefaultTransport(), "tok-ai");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    http::Request req;
    req.method = "POST";
    req.url = std::string("https://") + relay::kGeminiHost + c.path;
    req.body = c.body;
    req.headers.Set("X-Goog-Api-Key", "plugs");
    auto resp = t.RoundTrip(req);
    ASSERT_TRUE(resp) << c.path << ": " << resp.error().message();
    auto seen = v.seen();
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen.back().path, "/api/proxy/gemini") << c.path;
    EXPECT_EQ(seen.back().authorization, "Bearer tok-ai");
    auto f = fields(seen.back().body);
    EXPECT_EQ(f["model"], "\"" + c.model + "\"") << c.path;
    EXPECT_EQ(f["action"], "\"" + c.action + "\"") << c.path;
  }

  // A body that is no JSON object fails before anything is sent.
  http::Request bad;
  bad.method = "POST";
  bad.url = std::string("https://") + relay::kGeminiHost + "/v1beta/models/m:generateContent";
  bad.body = "not json";
  EXPECT_FALSE(t.RoundTrip(bad));
  // Still the count from the loop, so the refused request did not reach the vendor.
  EXPECT_EQ(v.seen().size(), std::size(cases));

  // A host that only holds the Gemini host further in is not relayed.
  http::Request other;
  other.method = "POST";
  other.url = v.base() + "/v1beta/models/m:generateContent";
  // The connection goes to the address in url, while this field names a host that merely ends in
  // the Gemini host. The match must cover the whole name, so the request arrives on its original
  // path.
  other.host = std::string("x.") + relay::kGeminiHost;
  auto direct = t.RoundTrip(other);
  ASSERT_TRUE(direct) << direct.error().message();
  EXPECT_EQ(*direct->ReadBody(), "direct");
  EXPECT_EQ(v.seen().back().path, "/v1beta/models/m:generateContent");
}

TEST(AccountToken, EnvironmentThenSecretStore) {
  auto secrets = std::make_shared<settings::MemorySecretStore>();
  // The store is set for the whole process; it is taken out again at the end.
  settings::SetSecretStore(secrets);
  // The environment goes before the store, so a value set outside the test would hide the cases
  // below.
  unsetenv(relay::kAccountTokenEnv);

  auto none = relay::AccountToken(bg());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no vendor account token");
  EXPECT_FALSE(relay::HasAccountToken(bg()));

  // Blanks and the line end around the token are cut, so it can go into a header as it is.
  ASSERT_TRUE(relay::SetStoredAccountToken(bg(), "  stored-tok \n"));
  EXPECT_EQ(*relay::AccountToken(bg()), "stored-tok");
  // Both sources hold a token now, and the one from the environment has to win.
  setenv(relay::kAccountTokenEnv, "env-tok", 1);
  EXPECT_EQ(*relay::AccountToken(bg()), "env-tok");
  unsetenv(relay::kAccountTokenEnv);

  // With a store that is not ready, reading and writing both report failure, although a token was
  // stored before.
  secrets->SetReady(false);
  EXPECT_FALSE(relay::AccountToken(bg()));
  EXPECT_FALSE(relay::SetStoredAccountToken(bg(), "x"));
  // The store must be ready again before the next write, or clearing the token would fail.
  secrets->SetReady(true);

  // Storing an empty token is the way to clear the account.
  ASSERT_TRUE(relay::SetStoredAccountToken(bg(), ""));
  EXPECT_FALSE(relay::HasAccountToken(bg()));
  EXPECT_TRUE(secrets->Entries()["vendor_account"].empty());
  settings::SetSecretStore(nullptr);
}

TEST(CallWithAccount, NoTokenSendsNothing) {
  auto secrets = std::make_shared<settings::MemorySecretStore>();
  settings::SetSecretStore(secrets);
  unsetenv(relay::kAccountTokenEnv);
  FakeVendor v;
  ServerURLEnv env(v.base());
  v.answer("GET /api/proxy/google-accounts", {200, "[]"});

  // The vendor has an answer ready, so the empty record proves that the call stopped before
  // sending.
  auto none = relay::CallWithAccount(bg(), "GET", "/api/proxy/google-accounts");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no vendor account token");
  EXPECT_TRUE(v.seen().empty());

  // The same call with a token goes through, which shows that the missing token alone held back
  // the first one.
  ASSERT_TRUE(relay::SetStoredAccountToken(bg(), "acct-7"));
  auto got = relay::CallWithAccount(bg(), "GET", "/api/proxy/google-accounts");
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(v.seen().size(), 1u);
  EXPECT_EQ(v.seen()[0].authorization, "Bearer acct-7");
  settings::SetSecretStore(nullptr);
}

TEST(RelayAddress, OnlyHttpsOrLoopback) {
  struct Case {
    std::string address;
    bool ok;
  };
  const Case cases[] = {
      {"https://relay.example", true},
      {"https://relay.example:8443/base", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.9.9", true},
      {"http://localhost:3000", true},
      {"http://[::1]:3000", true},
      {"http://relay.example", false},
      {"http://10.0.0.7:8080", false},
      {"http://127.0.0.1.evil.example", false},
      {"HTTP://relay.example", false},
      {"ftp://relay.example", false},
      {"relay.example", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto st = relay::CheckServerAddress(c.address);
    EXPECT_EQ(st.has_value(), c.ok) << c.address;
    // The error is read only when there is one, so a row that is wrongly accepted fails above
    // without touching it.
    if (!c.ok && !st) EXPECT_EQ(st.error().message(), "vendor service address must use https: " + c.address);
  }
}

TEST(RelayAddress, PlainHttpRelayGetsNothing) {
  // A plain-http relay off this machine would see the account token and the
  // user's Google data in the clear: every kind of relay call refuses it
  // before anything is sent.
  const std::string refused = "vendor service address must use https: http://relay.invalid";
  // The .invalid ending is reserved and does not resolve, so a request that did go out would fail
  // with a different text.
  auto direct = relay::DoAuthorizedJSON(bg(), "http://relay.invalid", "tok", "GET", "/api/proxy/google-accounts");
  ASSERT_FALSE(direct);
  // The message holds the joined address, base and path, and so tells which relay call was
  // refused.
  EXPECT_EQ(direct.error().message(), refused + "/api/proxy/google-accounts");

  ServerURLEnv env("http://relay.invalid");
  relay::GoogleProxyTransport google("", nullptr, "tok");
  http::Request req;
  req.url = std::string("https://") + relay::kSearchConsoleHost + "/webmasters/v3/sites";
  auto viaGoogle = google.RoundTrip(req);
  ASSERT_FALSE(viaGoogle);
  EXPECT_EQ(viaGoogle.error().message(), refused + "/api/proxy/gsc");

  relay::GeminiProxyTransport gemini(nullptr, "tok");
  // The request is reused with a new URL, so that the Gemini transport takes it for its own.
  req.url = std::string("https://") + relay::kGeminiHost + "/v1beta/models/m:generateContent";
  auto viaGemini = gemini.RoundTrip(req);
  ASSERT_FALSE(viaGemini);
  EXPECT_EQ(viaGemini.error().message(), refused + "/api/proxy/gemini");
}

TEST(RelayTimeouts, StalledRelayEndsWithTheExchangeTimeout) {
  FakeVendor v;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // Holds the answer back until the test releases it, or for 20 seconds at most, so a failed test
  // cannot block forever. The predicate covers a release that comes before the wait as well as
  // spurious wake-ups.
  v.handle("GET /api/proxy/google-accounts", [&](const testvendor::Seen&) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return testvendor::Answer{200, "[]"};
  });
  // The call returns the former values. 300 ms is far below the handler's 20 seconds, so the
  // time-out comes first.
  auto old = relay::SetTimeouts({.connect = std::chrono::seconds(10), .exchange = std::chrono::milliseconds(300)});
  auto got = relay::DoAuthorizedJSON(bg(), v.base(), "tok", "GET", "/api/proxy/google-accounts");
  // Restored before the assertions, because a failing ASSERT leaves the function and would keep
  // the short limit for later tests.
  relay::SetTimeouts(old);
  {
    // The flag changes under the handler's mutex, so the wake-up cannot fall between its check and
    // its wait.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("vendor relay did not answer within 300 ms: "))
      << got.error().message();
  EXPECT_TRUE(got.error().is(base::ErrorKind::DeadlineExceeded));
  // The usual limits are back: 120 seconds for the exchange and 10 for connecting.
  EXPECT_EQ(relay::CurrentTimeouts().exchange, std::chrono::seconds(120));
  EXPECT_EQ(relay::CurrentTimeouts().connect, std::chrono::seconds(10));

  // The caller's own cancel is reported as such, not as a time-out.
  auto [ctx, cancel] = bg().WithCancel();
  // Cancelled before the call starts, so the time limit cannot be what ends it.
  cancel();
  auto canceled = relay::DoAuthorizedJSON(ctx, v.base(), "tok", "GET", "/api/proxy/google-accounts");
  ASSERT_FALSE(canceled);
  EXPECT_FALSE(canceled.error().message().starts_with("vendor relay"));
}

}  // namespace
