// UTF-8 helpers with Go's notions of white space and runes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

constexpr char32_t kRuneError = 0xFFFD;

// Decodes the rune at s[i]; sets size to the bytes consumed (1 for an invalid
// byte, which decodes as U+FFFD).
char32_t DecodeRune(std::string_view s, size_t i, size_t* size);
void AppendRune(std::string& out, char32_t r);

bool ValidUTF8(std::string_view s);
// Replaces each run of invalid bytes with one U+FFFD, as Go's strings.ToValidUTF8.
std::string ToValidUTF8(std::string_view s, std::string_view replacement = "\xEF\xBF\xBD");
size_t RuneCount(std::string_view s);

// Go's unicode.IsSpace.
bool IsSpace(char32_t r);

std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);
// Splits on runs of Unicode white space, as Go's strings.Fields.
std::vector<std::string_view> Fields(std::string_view s);
// Fields joined by single blanks.
std::string CollapseSpace(std::string_view s);

// The longest prefix of at most n bytes that does not split a code point.
std::string_view CutBytes(std::string_view s, size_t n);
// s itself when it holds at most n bytes; otherwise its first n bytes (not
// splitting a code point) followed by "\u2026", so that the cut shows.
std::string CutMarked(std::string_view s, size_t n);
// The first n runes.
std::string_view CutRunes(std::string_view s, size_t n);

// Per code point Unicode case mapping (simple mappings), like Go's strings.ToLower.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
char32_t ToLowerRune(char32_t r);
char32_t ToUpperRune(char32_t r);
// Whether every byte is ASCII.
bool IsASCII(std::string_view s);
// ASCII only; cheap.
std::string AsciiLower(std::string_view s);
// Equal when compared with ASCII letters folded to lower case; other bytes exact.
bool AsciiEqualFold(std::string_view a, std::string_view b);
// Go's strings.EqualFold (simple Unicode folding).
bool EqualFold(std::string_view a, std::string_view b);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view sub);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Trims any of the ASCII bytes in cutset from both ends.
std::string_view Trim(std::string_view s, std::string_view cutset);

// Go's %q: the text in double quotes, with \a \b \f \n \r \t \v \\ \", other
// control characters and bytes of broken UTF-8 as \x.., DEL and the like as
// \u or \U escapes; printable characters as they are.
std::string GoQuote(std::string_view s);

}  // namespace base
