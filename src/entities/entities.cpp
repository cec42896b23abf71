/*
 * Sends one fixed prompt with the text behind it to Gemini and turns the JSON answer into the
 * entity lists and summary. Extract runs straight through: choose a credential, build one client,
 * try the models in turn, strip and decode the answer. Only a failed call leads to the next model;
 * an answer that does not decode ends in an error.
 */
#include "entities/entities.h"

#include "ai/answer.h"
#include "ai/gemini.h"
#include "base/strings.h"

namespace entities {

namespace {

// The text is appended directly behind this, so "Text:" has to stay the last line.
constexpr std::string_view kPrompt =
    "You are an entity extractor. List the named entities the text below mentions.\n"
    "Answer with a JSON object with exactly these keys:\n"
    "- \"people\": person names mentioned\n"
    "- \"places\": place names (cities, countries, landmarks and the like)\n"
    "- \"organizations\": organisation or company names\n"
    "- \"events\": named events\n"
    "- \"summary\": a short summary of one to three sentences\n"
    "The first four values are lists of strings.\n"
    "Return ONLY valid JSON, no markdown or explanation.\n"
    "Example: {\"people\":[\"Ada Lovelace\"],\"places\":[\"London\"],\"organizations\":[\"Royal Society\"],"
    "\"events\":[\"Great Exhibition\"],\"summary\":\"Ada Lovelace visits London.\"}\n"
    "\n"
    "Text:\n";

}  // namespace

base::Result<models::ExtractedEntities> Extract(const base::Context& ctx, std::string_view text,
                                                std::string_view credential, http::TransportPtr transport) {
  ai::Credential cred = ai::CredentialWithEnvFallback(credential);
  if (cred.empty()) return base::Fail(std::string(kNoCredentialMessage));
  ai::GeminiClient client = TRY_WRAP("create gemini client", ai::NewGeminiClient(ctx, cred, std::move(transport)));

  std::string prompt(kPrompt);
  prompt += ai::CutToLimit(text, kMaxInputBytes);
  const std::vector<ai::Content> turns{ai::UserTurn(std::move(prompt))};

  // Each pass overwrites this placeholder, so after the loop resp holds the first success or the
  // last model's error.
  base::Result<ai::GenerateContentResponse> resp = base::Fail("no model tried");
  for (const char* model : kModels) {
    resp = client.GenerateContent(ctx, model, turns);
    if (resp) break;
  }
  if (!resp) return base::FailWrap("generate content", resp.error());

  std::string answer(base::TrimSpace(ai::AnswerText(*resp)));
  if (answer.empty()) return base::Fail("gemini returned empty response (possibly blocked or no candidates)");
  // An answer may come in a markdown fence although the prompt forbids it, and the fence would not
  // parse as JSON.
  std::string cleaned = ai::stripJSONFence(answer);
  auto decoded = ai::DecodeAnswer<models::ExtractedEntities>(cleaned);
  if (!decoded) {
    std::string raw = cleaned.size() > 200 ? cleaned.substr(0, 200) + "..." : cleaned;
    return base::Fail("parse response JSON: " + decoded.error().message() + " (raw: " + ai::GoQuote(raw) + ")");
  }
  return *decoded;
}

}  // namespace entities
