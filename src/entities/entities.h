// Entity extraction: which people, places, organisations and named events a
// text mentions, and a short summary, as the AI model reads them.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "models/result.h"
#include "net/http.h"

namespace entities {

// Texts longer than this many bytes are cut (and marked) before sending.
inline constexpr size_t kMaxInputBytes = 120000;

// The models tried in this order; the first that answers wins.
inline constexpr const char* kModels[] = {"gemini-3-flash-preview", "gemini-2.5-flash-lite", "gemini-2.5-flash",
                                          "gemini-2.0-flash"};

inline constexpr std::string_view kNoCredentialMessage =
    "Gemini API key required: set it in Settings \xE2\x86\x92 Integrations, or set GEMINI_API_KEY / GOOGLE_API_KEY "
    "in the environment";

// Asks the model for the entities of text. The credential is the vendor
// account token; when it is empty, a Google API key from GEMINI_API_KEY or
// GOOGLE_API_KEY is used on Google's own API instead. Without any credential
// it fails at once and sends nothing. A failing model is replaced by the next
// one; only the last one's error is reported ("generate content: ...").
// An empty answer ends the call without trying another model. The lists come
// as the model wrote them.
base::Result<models::ExtractedEntities> Extract(const base::Context& ctx, std::string_view text,
                                                std::string_view credential, http::TransportPtr transport = nullptr);

}  // namespace entities
