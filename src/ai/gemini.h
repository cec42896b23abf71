// The one road by which every AI feature reaches the Gemini API.
//
// A feature builds a client for each call (never keeps one), sends one
// generate or embed request and reads the answer with the helpers of
// answer.h. Two credentials lead to two roads:
//
//   - the vendor account token: requests go through the vendor relay
//     (relay::GeminiProxyTransport), which forwards them under the user's
//     vendor account; the request itself carries no Google key;
//   - a Google API key from the environment (GEMINI_API_KEY, then
//     GOOGLE_API_KEY): requests go straight to Google's Gemini API over
//     https with the key in the "x-goog-api-key" header, following no
//     redirect. Such a key never travels to the vendor service, and the
//     account token never to Google.
//
// Requests carry only the model and the turns: no system instruction, no
// generation settings, no tools. There is no time-out of its own and no
// retry: the caller's context ends a request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_float32.h"
#include "net/http.h"

namespace ai {

// Every content-generation request of every feature.
inline constexpr const char* kGenerateModel = "gemini-3-flash-preview";
// Text embeddings.
inline constexpr const char* kEmbeddingModel = "gemini-embedding-001";

// The environment variables a Google API key may come from, in this order.
inline constexpr const char* kGeminiAPIKeyEnv = "GEMINI_API_KEY";
inline constexpr const char* kGoogleAPIKeyEnv = "GOOGLE_API_KEY";
// Where requests with an API key go; https only (plain http is accepted for
// a loopback address, which never leaves the machine).
inline constexpr const char* kGeminiAPIURLEnv = "QUORVATEL_GEMINI_API_URL";
inline constexpr const char* kDefaultGeminiAPIURL = "https://generativelanguage.googleapis.com";

// One part of a turn. Parts flagged as the model's thoughts are not answer text.
struct Part {
  std::string text;
  bool thought = false;
};
JSON_RECORD(Part, JSON_FIELD(Part, text, "text", ::base::json::OmitEmpty),
            JSON_FIELD(Part, thought, "thought", ::base::json::OmitEmpty))

// One turn: role "user" or "model".
struct Content {
  std::string role;
  std::vector<Part> parts;
};
JSON_RECORD(Content, JSON_FIELD(Content, role, "role", ::base::json::OmitEmpty),
            JSON_FIELD(Content, parts, "parts"))

// A turn of one text part.
Content UserTurn(std::string text);
Content ModelTurn(std::string text);

struct Candidate {
  Content content;
};
JSON_RECORD(Candidate, JSON_FIELD(Candidate, content, "content"))

struct GenerateContentResponse {
  std::vector<Candidate> candidates;
};
JSON_RECORD(GenerateContentResponse, JSON_FIELD(GenerateContentResponse, candidates, "candidates"))

struct ContentEmbedding {
  std::vector<float> values;
};
JSON_RECORD(ContentEmbedding, JSON_FIELD(ContentEmbedding, values, "values"))

// A batch embedding reply: one embedding per content sent, in order. An
// absent list (a reply without "embeddings") is kept apart from an empty one.
struct EmbedContentResponse {
  std::optional<std::vector<ContentEmbedding>> embeddings;
};
JSON_RECORD(EmbedContentResponse, JSON_FIELD(EmbedContentResponse, embeddings, "embeddings"))

// The text parts of the first candidate joined in order, thoughts left out;
// empty without candidates or parts.
std::string AnswerText(const GenerateContentResponse& resp);

// Which road a credential takes.
struct Credential {
  enum class Kind { AccountToken, APIKey };
  Kind kind = Kind::AccountToken;
  std::string value;
  bool empty() const { return value.empty(); }
};

// The given account token when not empty, else GEMINI_API_KEY, else
// GOOGLE_API_KEY as an API key; empty when there is none.
Credential CredentialWithEnvFallback(std::string_view accountToken);

// The error code of a model call that got no answer (no connection, a
// time-out, a cut body); an answer's failure carries its HTTP status.
inline constexpr int kNoAnswerCode = -1;
// Whether a model call's failure may pass if tried again later: no answer,
// 429 or a 5xx status.
inline bool IsPassingFailure(const base::Error& e) {
  return e.code() == kNoAnswerCode || e.code() == 429 || (e.code() >= 500 && e.code() <= 599);
}

class GeminiClient {
 public:
  // Sends turns to model's generateContent. A status other than 2xx fails
  // with "gemini API error <code>: <the reply's error message or body>".
  base::Result<GenerateContentResponse> GenerateContent(const base::Context& ctx, std::string_view model,
                                                        const std::vector<Content>& turns) const;
  // One batchEmbedContents request with one request per content.
  base::Result<EmbedContentResponse> EmbedContents(const base::Context& ctx, std::string_view model,
                                                   const std::vector<Content>& contents) const;

 private:
  friend base::Result<GeminiClient> NewGeminiClient(const base::Context&, const Credential&, http::TransportPtr);
  base::Result<std::string> post(const base::Context& ctx, std::string_view model, std::string_view action,
                                 std::string body) const;

  std::string baseURL_;
  std::string apiKey_;  // only on the direct road
  http::Client client_;
};

// A client over the vendor relay, authorised by the account token.
// base is the transport that really sends (the default one when null).
base::Result<GeminiClient> NewGeminiClient(const base::Context& ctx, std::string_view accountToken,
                                           http::TransportPtr base = nullptr);
// A client for either road. An API key is refused ("gemini API address must
// use https") when the API address is plain http to anything but loopback.
base::Result<GeminiClient> NewGeminiClient(const base::Context& ctx, const Credential& cred,
                                           http::TransportPtr base = nullptr);

}  // namespace ai
