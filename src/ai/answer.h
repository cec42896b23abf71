// Reading model answers and shaping model input, the same way for every
// feature.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/strings.h"

namespace ai {

// Appended to an input text cut at its feature's limit.
inline constexpr std::string_view kCutMarker = "\n[... truncated ...]";
// Closes a briefing in the plan and competitor-chat prompts.
inline constexpr std::string_view kEndBriefingMarker = "\n=== END BRIEFING ===\n";

// text when it is at most limit bytes; otherwise its first bytes up to limit,
// backed off to the start of a character so that no request ever carries a
// broken UTF-8 sequence, followed by kCutMarker.
std::string CutToLimit(std::string_view text, size_t limit);

// Trims, drops a leading "```json" (lower case only), then a leading "```",
// then a trailing "```", and trims again. Text before an opening fence or
// after a closing one stays, so such answers fail to decode.
std::string stripJSONFence(std::string_view text);

// Decodes one JSON value into a fresh T, as Go's decoder reads a struct:
// keys matched exactly first, then without regard to case; unknown keys
// ignored; null or a missing key leaves the field as it was. A syntax error,
// text after the value or a value of the wrong type (a fraction for an
// integer) fails the whole decoding; nothing partly filled is handed back.
template <class T>
base::Result<T> DecodeAnswer(std::string_view text) {
  T out{};
  TRY(base::json::Unmarshal(text, out));
  return out;
}

using base::GoQuote;

}  // namespace ai
