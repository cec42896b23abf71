#include "ai/answer.h"

#include <fmt/core.h>

#include "base/strings.h"

namespace ai {

std::string CutToLimit(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::string out(base::CutBytes(text, limit));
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

namespace {
// Printable as Go's strconv.IsPrint sees it, close enough for error texts:
// no C0/C1 controls, no DEL, no line or paragraph separators, no BOM.
bool printable(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  return true;
}
}  // namespace

std::string GoQuote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    char32_t r = base::DecodeRune(s, i, &n);
    if (r == base::kRuneError && n == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    switch (r) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(r))
          out.append(s.substr(i, n));
        else if (r < 0x20 || r == 0x7F)
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        else if (r < 0x10000)
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        else
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
    }
    i += n;
  }
  out += "\"";
  return out;
}

}  // namespace ai
