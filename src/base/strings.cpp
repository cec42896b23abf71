/*
 * UTF-8 text helpers built around one decoder: DecodeRune reads a code point and says how many
 * bytes it took, and the scanning functions advance by that count. A byte that cannot be decoded
 * counts as a one-byte rune, so a scan over broken input still moves forward and ends. Trimming,
 * cutting and Fields return views into the caller's text, which must outlive them; functions that
 * change text build a new string. Case mapping beyond ASCII goes through a shared locale, and
 * several loops handle ASCII bytes apart to spare the decoder.
 */
#include "base/strings.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#include <fmt/core.h>

namespace base {

// Reads s[i] without a check, so i must be below s.size(). kRuneError with size 1 means a broken
// byte; a U+FFFD really present in the text is the bytes EF BF BD and comes back with size 3.
// Callers need both values to tell the two apart.
char32_t DecodeRune(std::string_view s, size_t i, size_t* size) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  size_t n = s.size() - i;
  unsigned char c0 = b(i);
  if (c0 < 0x80) {
    *size = 1;
    return c0;
  }
  *size = 1;
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // Lead bytes C0 and C1 are left out because they could only begin overlong forms of ASCII. For
  // C3 A9 the result is (0x03 << 6) | 0x29 = 0xE9.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (n >= 2 && cont(i + 1)) {
      *size = 2;
      return ((c0 & 0x1F) << 6) | (b(i + 1) & 0x3F);
    }
    return kRuneError;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (n < 3 || !cont(i + 1) || !cont(i + 2)) return kRuneError;
    unsigned char c1 = b(i + 1);
    if (c0 == 0xE0 && c1 < 0xA0) return kRuneError;  // overlong
    if (c0 == 0xED && c1 > 0x9F) return kRuneError;  // surrogate
    *size = 3;
    return ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (n < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return kRuneError;
    unsigned char c1 = b(i + 1);
    // After F0, a second byte below 0x90 would be an overlong form of a value under 0x10000; after
    // F4, one above 0x8F would pass 0x10FFFF.
    if (c0 == 0xF0 && c1 < 0x90) return kRuneError;
    if (c0 == 0xF4 && c1 > 0x8F) return kRuneError;
    *size = 4;
    return ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
  }
  // Stray continuation bytes, C0, C1 and F5 upwards end here, with size still 1.
  return kRuneError;
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values past the Unicode range have no valid UTF-8 form, so they are swapped for
  // U+FFFD before the length is chosen. For example, 0x20AC falls in the three-byte branch and
  // gives E2 82 AC.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    char32_t r = DecodeRune(s, i, &n);
    // The size test lets a properly encoded U+FFFD pass as valid text.
    if (r == kRuneError && n == 1) return false;
    i += n;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  // True while inside a run of invalid bytes, so that "a\xFF\xFEb" gets one replacement, not two.
  // An empty replacement simply drops the run.
  bool inBad = false;
  for (size_t i = 0; i < s.size();) {
    size_t n;
    char32_t r = DecodeRune(s, i, &n);
    if (r == kRuneError && n == 1) {
      if (!inBad) out.append(replacement);
      inBad = true;
      i += 1;
      continue;
    }
    inBad = false;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// Counts each undecodable byte as one rune: "a\xFF\xFE" gives 3.
size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    size_t n;
    DecodeRune(s, i, &n);
    i += n;
    ++count;
  }
  return count;
}

namespace {

// DecodeRune with the ASCII case inline: the white-space scans below run over
// whole pages.
inline char32_t runeAt(std::string_view s, size_t i, size_t* size) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *size = 1;
    return c;
  }
  return DecodeRune(s, i, size);
}

// The range '\t' to '\r' is 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
inline bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// IsSpace with ASCII answered here: most text is ASCII, and the call costs
// more than the test.
inline bool spaceRune(char32_t r) { return r < 0x80 ? asciiSpace(static_cast<unsigned char>(r)) : IsSpace(r); }

}  // namespace

// Takes a decoded code point, not a byte: 0x85 and 0xA0 are white space as code points, while the
// same values as lone bytes are broken UTF-8 and decode to U+FFFD.
bool IsSpace(char32_t r) {
  if (r <= 0xFF) {
    return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xA0;
  }
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
         r == 0x205F || r == 0x3000;
}

std::string_view TrimLeftSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n;
    char32_t r = runeAt(s, i, &n);
    if (!spaceRune(r)) break;
    i += n;
  }
  return s.substr(i);
}

// Works back from the end. An ASCII byte is always a rune of its own, so a run
// of non-ASCII bytes is decoded forward from just after the ASCII byte before
// it, exactly as a scan from the start would cut it (invalid bytes included).
std::string_view TrimRightSpace(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!asciiSpace(c)) break;
      --end;
      continue;
    }
    // For the bytes C3 A9 C2 A0 20, the blank goes first and end becomes 4. The run then starts at
    // 0; C3 A9 sets kept to 2, the no-break space C2 A0 leaves it there, and the result is the
    // first two bytes.
    size_t from = end;
    while (from > 0 && static_cast<unsigned char>(s[from - 1]) >= 0x80) --from;
    size_t kept = from;  // end of the run's last rune that is not white space
    for (size_t i = from; i < end;) {
      size_t n;
      char32_t r = DecodeRune(s, i, &n);
      i += n;
      if (!IsSpace(r)) kept = i;
    }
    if (kept > from) return s.substr(0, kept);
    // The whole run was white space, so the scan goes on with the ASCII byte before it.
    end = from;
  }
  return s.substr(0, end);
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  // start is npos while outside a word, otherwise the offset where the current word began.
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    size_t n;
    char32_t r = runeAt(s, i, &n);
    if (spaceRune(r)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  // A word that reaches the end of the text has no white space after it to close it in the loop.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string CollapseSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;  // white space seen since the last word
  for (size_t i = 0; i < s.size();) {
    size_t n;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      if (asciiSpace(static_cast<unsigned char>(s[i]))) {
        gap = true;
        ++i;
        continue;
      }
      // A run of ASCII that is not white space goes over in one piece.
      n = 1;
      while (i + n < s.size() && static_cast<unsigned char>(s[i + n]) < 0x80 &&
             !asciiSpace(static_cast<unsigned char>(s[i + n])))
        ++n;
    } else if (IsSpace(DecodeRune(s, i, &n))) {
      gap = true;
      i += n;
      continue;
    }
    // The blank is written only when another word follows and something is already there, so
    // leading and trailing white space vanish: "  a \t b " becomes "a b".
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view CutBytes(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  // s[end] is the first byte left out; if it is a continuation byte, the cut falls inside a code
  // point. With 61 E2 82 AC and n = 3, end steps from AC over 82 to the lead byte E2 and stops at
  // 1, leaving just "a".
  size_t end = n;
  // Back off continuation bytes so the cut lands on a rune boundary.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80 && n - end < 3) --end;
  // A code point has at most three continuation bytes, so if none of the steps back met a lead
  // byte, the cut stays at n.
  if ((static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) end = n;  // not valid UTF-8 there anyway
  return s.substr(0, end);
}

// The mark comes on top of the limit: it takes three bytes in UTF-8, so the result can be n + 3
// bytes long.
std::string CutMarked(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  std::string out(CutBytes(s, n));
  out += "\u2026";
  return out;
}

// An undecodable byte uses up one of the n runes; when s has fewer than n, all of it is returned.
std::string_view CutRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    size_t sz;
    DecodeRune(s, i, &sz);
    i += sz;
  }
  return s.substr(0, i);
}

namespace {
// Made once, on first use, and shared by all threads for the life of the process. A locale of its
// own keeps case mapping independent of the one the process has set. It is null when neither name
// exists, and the rune mappers then return non-ASCII runes unchanged.
locale_t utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// f must map ASCII to ASCII, because its result for such a byte is stored as a single char;
// ToLowerRune and ToUpperRune both do. Other runes may change their encoded length, so the
// reserved size is only an estimate.
template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(f(c)));
      ++i;
      continue;
    }
    size_t n;
    char32_t r = DecodeRune(s, i, &n);
    if (r == kRuneError && n == 1) {
      out.append("\xEF\xBF\xBD");  // as Go: invalid bytes become U+FFFD
    } else {
      AppendRune(out, f(r));
    }
    i += n;
  }
  return out;
}
}  // namespace

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  locale_t l = utf8Locale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), l)) : r;
}

char32_t ToUpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  locale_t l = utf8Locale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), l)) : r;
}

std::string ToLower(std::string_view s) { return mapRunes(s, ToLowerRune); }
std::string ToUpper(std::string_view s) { return mapRunes(s, ToUpperRune); }

bool IsASCII(std::string_view s) {
  // Eight bytes a step: a page record of many kilobytes is checked per event.
  unsigned char any = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // The mask holds the top bit of each of the eight bytes, which is set just for non-ASCII; byte
    // order does not matter.
    if (w & 0x8080808080808080ull) return false;
  }
  // The last bytes, at most seven, are OR-ed together, so one top bit among them lifts the result
  // to 0x80 or more.
  for (; i < s.size(); ++i) any |= static_cast<unsigned char>(s[i]);
  return any < 0x80;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  // Folding ASCII letters never changes the length, so texts of unequal length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Each text has its own index, because two runes that match may differ in encoded length. A pair
// matches if the runes are the same or agree in lower case or in upper case.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t n, m;
    char32_t ra = DecodeRune(a, i, &n), rb = DecodeRune(b, j, &m);
    if (ra != rb && ToLowerRune(ra) != ToLowerRune(rb) && ToUpperRune(ra) != ToUpperRune(rb)) return false;
    i += n;
    j += m;
  }
  // Both texts must be used up; otherwise one is only a prefix of the other.
  return i == a.size() && j == b.size();
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  // The size test has to come first, since the subtraction would wrap around for a shorter s.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// An empty separator cuts s into its runes, and an empty s then gives no parts. With a real
// separator there is always at least one part, and neighbouring separators give empty ones: "a,,b"
// on "," becomes "a", "", "b".
std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  if (sep.empty()) {
    for (size_t i = 0; i < s.size();) {
      size_t n;
      DecodeRune(s, i, &n);
      out.emplace_back(s.substr(i, n));
      i += n;
    }
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      break;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would be found at start again and again without moving it, so the loop would
  // not end.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start)).append(to);
    // The search goes on behind the match in s and never looks at inserted text, so replacing "a"
    // with "aa" ends normally.
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string_view Trim(std::string_view s, std::string_view cutset) {
  size_t b = s.find_first_not_of(cutset);
  // Every byte is in the cutset, or s is empty. Past this point a kept byte exists, so e is at
  // least b.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(cutset);
  return s.substr(b, e - b + 1);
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
    char32_t r = DecodeRune(s, i, &n);
    if (r == kRuneError && n == 1) {
      // The byte is taken from s, because r holds only U+FFFD by now.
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

}  // namespace base
