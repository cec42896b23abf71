// Answers in the Gemini API's wire form, for the fake relay and the fake
// Gemini API (both are FakeVendor servers).
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_float32.h"
#include "common/fake_vendor.h"

namespace testvendor {

// A generateContent reply whose first candidate holds one text part.
inline std::string GenerateAnswer(const std::string& text) {
  return R"({"candidates":[{"content":{"role":"model","parts":[{"text":)" + base::json::Quote(text) +
         R"(}]}}]})";
}

// A batchEmbedContents reply with these vectors.
inline std::string EmbedAnswer(const std::vector<std::vector<float>>& vectors) {
  std::string out = R"({"embeddings":[)";
  for (size_t i = 0; i < vectors.size(); ++i)
    out += std::string(i ? "," : "") + R"({"values":)" + base::json::Marshal(vectors[i]) + "}";
  return out + "]}";
}

// The texts of a batch embedding request body (relayed or direct).
// The model action a relayed request asks for ("generateContent",
// "batchEmbedContents"), or "" when its body names none.
inline std::string RelayAction(const std::string& body) {
  auto v = base::json::Parse(body);
  const auto* a = v ? v->find("action") : nullptr;
  return a ? a->asString() : "";
}

inline std::vector<std::string> EmbedRequestTexts(const std::string& body) {
  std::vector<std::string> out;
  auto v = base::json::Parse(body);
  if (!v) return out;
  if (const auto* reqs = v->find("requests"))
    for (const auto& r : reqs->array())
      if (const auto* c = r.find("content"))
        if (const auto* parts = c->find("parts"))
          for (const auto& p : parts->array())
            if (const auto* t = p.find("text")) out.push_back(t->asString());
  return out;
}

// The "model" key a relayed request carries, or "" for a direct one.
inline std::string RelayedModel(const std::string& body) {
  auto v = base::json::Parse(body);
  if (!v) return "";
  const auto* m = v->find("model");
  return m ? m->asString() : "";
}

// The "action" of a relayed request ("generateContent", "batchEmbedContents").
inline std::string RelayedAction(const std::string& body) {
  auto v = base::json::Parse(body);
  const auto* a = v ? v->find("action") : nullptr;
  return a ? a->asString() : "";
}

// The text of the first turn of a generate request; "" when there is none.
inline std::string FirstTurnText(const std::string& body) {
  auto v = base::json::Parse(body);
  const auto* contents = v ? v->find("contents") : nullptr;
  if (!contents || contents->array().empty()) return "";
  const auto* parts = contents->array()[0].find("parts");
  if (!parts || parts->array().empty()) return "";
  const auto* t = parts->array()[0].find("text");
  return t ? t->asString() : "";
}

}  // namespace testvendor
