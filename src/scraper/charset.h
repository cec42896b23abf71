// Which character encoding a fetched page is written in, and its text in
// UTF-8, read the way browsers read it.
//
// Older sites declare their encoding in many ways (a byte-order mark, the
// HTTP Content-Type, a <meta charset>, a <meta http-equiv> content type) under
// many names ("latin1", "x-sjis", "ks_c_5601-1987"), and many declare none.
// A page decoded otherwise than a browser decodes it stores mojibake in every
// title, description, heading and text, and every check that reads them then
// reports nonsense, so the crawler follows the browsers' rules to the letter:
// their label table, their order of evidence and their decoders (ICU's, with
// the few bytes where they differ from browsers put right).
#pragma once

#include <string>
#include <string_view>

namespace scraper {

// The canonical name of the encoding a label names ("latin1" and "ascii"
// give "windows-1252", "x-sjis" gives "Shift_JIS", "ks_c_5601-1987" gives
// "EUC-KR"), after trimming ASCII blanks and ignoring ASCII case; "" for a
// label browsers do not know.
std::string_view EncodingForLabel(std::string_view label);

// The encoding a page declares in its first 1,024 bytes: a <meta charset>, a
// <meta http-equiv="content-type"> with a charset in its content, or an XML
// declaration's encoding, found as browsers find them before parsing
// (comments, other tags and their attributes skipped). A UTF-16 name read
// from markup means UTF-8 and "x-user-defined" means windows-1252, because
// bytes that spell out ASCII markup cannot be either. "" when none is found.
std::string_view PrescanEncoding(std::string_view bytes);

// How a page's bytes are to be read: the encoding, and how many bytes of
// byte-order mark to skip.
struct SniffedEncoding {
  std::string_view encoding;
  size_t bomLength = 0;
  bool validUTF8 = false;  // UTF-8 chosen because the bytes were found valid UTF-8
};

// The encoding of an HTML page, in the browsers' order: a byte-order mark;
// else the HTTP charset when its label is known; else the prescan; else
// UTF-8 when the bytes are valid UTF-8, and windows-1252 when they are not.
SniffedEncoding SniffHTMLEncoding(std::string_view bytes, std::string_view httpCharset);

// The byte-order mark at the start of bytes (UTF-8, UTF-16LE or UTF-16BE),
// or an empty encoding.
SniffedEncoding SniffBOM(std::string_view bytes);

// bytes read in an encoding (a canonical name from EncodingForLabel) as
// UTF-8 text. Every malformed or unmapped sequence reads as U+FFFD, so the
// result is always valid UTF-8. An unknown name reads the bytes as UTF-8.
std::string DecodeToUTF8(std::string_view bytes, std::string_view encoding);


}  // namespace scraper
