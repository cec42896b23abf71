/*
 * Bounds text on its way into a prompt and unwraps the JSON a model returns; both functions hand
 * back a copy of their own.
 */
#include "ai/answer.h"

#include <fmt/core.h>

#include "base/strings.h"

namespace ai {

std::string CutToLimit(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(base::CutBytes(text, limit));
  // The marker comes on top of limit.
  out += kCutMarker;
  return out;
}

std::string stripJSONFence(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  if (base::HasPrefix(s, "```json")) s.remove_prefix(7);
  if (base::HasPrefix(s, "```")) s.remove_prefix(3);
  if (base::HasSuffix(s, "```")) s.remove_suffix(3);
  return std::string(base::TrimSpace(s));
}

}  // namespace ai
