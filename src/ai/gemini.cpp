/*
 * Turns a credential into a GeminiClient set up for one of two roads and sends JSON requests
 * through it. NewGeminiClient settles the road once: the transport, base address and key it stores
 * are what post later uses, so GenerateContent and EmbedContents need no knowledge of the
 * credential. Both marshal a small request record, hand it to post, which returns the body of a
 * 2xx reply or an error, and decode that body. AnswerText then picks the readable text out of a
 * generate reply.
 */
#include "ai/gemini.h"

#include <cstdlib>

#include "base/strings.h"
#include "relay/relay.h"
#include "urls/url.h"

namespace ai {

namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool isLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// The API's error reply: {"error": {"code": 400, "message": "...", "status": "..."}}.
struct apiError {
  int64_t code = 0;
  std::string message;
  std::string status;
};
JSON_RECORD(apiError, JSON_FIELD(apiError, code, "code"), JSON_FIELD(apiError, message, "message"),
            JSON_FIELD(apiError, status, "status"))
struct apiErrorBody {
  apiError error;
};
JSON_RECORD(apiErrorBody, JSON_FIELD(apiErrorBody, error, "error"))

struct generateRequest {
  std::vector<Content> contents;
};
JSON_RECORD(generateRequest, JSON_FIELD(generateRequest, contents, "contents"))

struct embedRequest {
  std::string model;
  Content content;
};
JSON_RECORD(embedRequest, JSON_FIELD(embedRequest, model, "model"), JSON_FIELD(embedRequest, content, "content"))
struct batchEmbedRequest {
  std::vector<embedRequest> requests;
};
JSON_RECORD(batchEmbedRequest, JSON_FIELD(batchEmbedRequest, requests, "requests"))

}  // namespace

Content UserTurn(std::string text) { return {"user", {{std::move(text), false}}}; }
Content ModelTurn(std::string text) { return {"model", {{std::move(text), false}}}; }

std::string AnswerText(const GenerateContentResponse& resp) {
  std::string out;
  // front() on an empty vector is undefined, so a reply without candidates must leave here.
  if (resp.candidates.empty()) return out;
  for (const Part& p : resp.candidates.front().content.parts)
    if (!p.thought) out += p.text;
  return out;
}

Credential CredentialWithEnvFallback(std::string_view accountToken) {
  if (!accountToken.empty()) return {Credential::Kind::AccountToken, std::string(accountToken)};
  // A variable that is set but empty counts as unset, so the search goes on to the next name.
  for (const char* name : {kGeminiAPIKeyEnv, kGoogleAPIKeyEnv})
    if (std::string key = envValue(name); !key.empty()) return {Credential::Kind::APIKey, std::move(key)};
  // The default Credential still has the kind AccountToken; only empty() tells that nothing was
  // found.
  return {};
}

base::Result<GeminiClient> NewGeminiClient(const base::Context& ctx, std::string_view accountToken,
                                           http::TransportPtr base) {
  return NewGeminiClient(ctx, Credential{Credential::Kind::AccountToken, std::string(accountToken)},
                         std::move(base));
}

base::Result<GeminiClient> NewGeminiClient(const base::Context&, const Credential& cred, http::TransportPtr base) {
  if (!base) base = http::DefaultTransport();
  GeminiClient c;
  if (cred.kind == Credential::Kind::AccountToken) {
    // The relay transport rewrites requests for the API host into relay
    // requests and drops every header of its own, so nothing but the
    // account token leaves the process.
    c.baseURL_ = std::string("https://") + relay::kGeminiHost;
    // apiKey_ stays empty on this road, which is how post knows to add no key header.
    c.client_.transport = std::make_shared<relay::GeminiProxyTransport>(std::move(base), cred.value);
    return c;
  }
  std::string address = envValue(kGeminiAPIURLEnv);
  if (address.empty()) address = kDefaultGeminiAPIURL;
  while (!address.empty() && address.back() == '/') address.pop_back();
  auto u = urls::Parse(address);
  if (!u || u->Host.empty()) return base::Fail("invalid gemini API address");
  if (u->Scheme != "https" && !(u->Scheme == "http" && isLoopbackHost(u->Hostname())))
    return base::Fail("gemini API address must use https");
  c.baseURL_ = address;
  c.apiKey_ = cred.value;
  c.client_.transport = std::move(base);
  // The key goes to the model host and nowhere else: a redirect would carry
  // it to whatever address the answer names, so a redirect answer is
  // returned as the answer (and fails as an error status).
  c.client_.redirectPolicy = [](const http::Request&, const std::vector<http::Request>&) {
    return base::Result<http::RedirectAction>(http::RedirectAction::Stop);
  };
  return c;
}

base::Result<std::string> GeminiClient::post(const base::Context& ctx, std::string_view model,
                                             std::string_view action, std::string body) const {
  http::Request req;
  req.method = "POST";
  req.url = baseURL_ + "/v1beta/models/" + std::string(model) + ":" + std::string(action);
  req.ctx = ctx;
  req.body = std::move(body);
  req.headers.Set("Content-Type", "application/json");
  if (!apiKey_.empty()) req.headers.Set("x-goog-api-key", apiKey_);
  // A failed exchange (no connection, a time-out, a cut body) carries
  // kNoAnswerCode and an error answer its status, so callers that work
  // through a backlog can tell what may pass (IsPassingFailure).
  auto passing = [&ctx](const base::Error& e) {
    // The caller's own cancellation keeps its error as it is: marking it kNoAnswerCode would make
    // IsPassingFailure report it as worth another try.
    if (ctx.Err() || e.is(base::ErrorKind::Canceled)) return base::Fail(e);
    return base::Fail(e.message(), e.kind(), kNoAnswerCode);
  };
  auto sent = client_.Do(std::move(req));
  if (!sent) return passing(sent.error());
  http::Response resp = std::move(*sent);
  auto read = resp.ReadBody();
  if (!read) return passing(read.error());
  std::string data = std::move(*read);
  if (resp.status >= 200 && resp.status < 300) return data;
  // The detail is the JSON error message, else the trimmed body, else the status text. A 429 with
  // the message "quota" gives "gemini API error 429: quota" with code 429, which IsPassingFailure
  // accepts; it does not accept a 400.
  apiErrorBody decoded;
  std::string detail;
  if (base::json::Unmarshal(data, decoded) && !decoded.error.message.empty())
    detail = decoded.error.message;
  else
    detail = std::string(base::TrimSpace(data));
  if (detail.empty()) detail = std::string(http::StatusText(resp.status));
  return base::Fail("gemini API error " + std::to_string(resp.status) + ": " + detail, base::ErrorKind::None,
                    resp.status);
}

base::Result<GenerateContentResponse> GeminiClient::GenerateContent(const base::Context& ctx, std::string_view model,
                                                                    const std::vector<Content>& turns) const {
  std::string data = TRY(post(ctx, model, "generateContent", base::json::Marshal(generateRequest{turns})));
  GenerateContentResponse out;
  TRY_WRAP("decode gemini response", base::json::Unmarshal(data, out));
  return out;
}

base::Result<EmbedContentResponse> GeminiClient::EmbedContents(const base::Context& ctx, std::string_view model,
                                                               const std::vector<Content>& contents) const {
  batchEmbedRequest req;
  req.requests.reserve(contents.size());
  // A batch names the model twice: here in each request, with the "models/" prefix, and through
  // post in the address. The order of contents must be kept, since embeddings are matched to them
  // by position.
  for (const Content& c : contents) req.requests.push_back({"models/" + std::string(model), c});
  std::string data = TRY(post(ctx, model, "batchEmbedContents", base::json::Marshal(req)));
  EmbedContentResponse out;
  TRY_WRAP("decode gemini response", base::json::Unmarshal(data, out));
  return out;
}

}  // namespace ai
