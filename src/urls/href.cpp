#include "urls/href.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/strings.h"

namespace urls {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool isSchemeStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeByte(unsigned char c) {
  return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of "scheme:" at the start of s, or 0.
size_t schemeLength(std::string_view s) {
  if (s.empty() || !isSchemeStart(s[0])) return 0;
  size_t i = 1;
  while (i < s.size() && isSchemeByte(s[i])) ++i;
  return i < s.size() && s[i] == ':' ? i + 1 : 0;
}

bool special(std::string_view scheme) {
  return base::AsciiEqualFold(scheme, "http") || base::AsciiEqualFold(scheme, "https");
}

// Bytes browsers escape in the path of an http(s) address.
bool pathEscapes(unsigned char c) {
  switch (c) {
    case ' ': case '"': case '<': case '>': case '`': case '{': case '}':
      return true;
  }
  return c < 0x20 || c >= 0x7f;
}

// Bytes browsers escape in the query of an http(s) address.
bool queryEscapes(unsigned char c) {
  switch (c) {
    case ' ': case '"': case '\'': case '<': case '>':
      return true;
  }
  return c < 0x20 || c >= 0x7f;
}

// One number of an IPv4 address as browsers read it: "0x" and hex digits,
// "0" and octal digits, or decimal digits.
std::optional<uint64_t> ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  uint64_t v = 0;
  for (unsigned char c : part) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    if (d >= radix) return std::nullopt;
    v = v * radix + d;
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return v;
}

}  // namespace

std::string BrowserHref(std::string_view href, std::string_view baseScheme) {
  // Most hrefs need none of this: nothing to cut, remove, turn or escape.
  bool plain = !href.empty() && static_cast<unsigned char>(href.front()) > 0x20 &&
               static_cast<unsigned char>(href.back()) > 0x20;
  for (size_t i = 0; plain && i < href.size(); ++i) {
    unsigned char c = href[i];
    if (c == '?' || c == '#') break;
    plain = c != '\\' && !pathEscapes(c);
  }
  if (plain) {
    for (size_t i = href.find_first_of("?#"); plain && i < href.size(); ++i) {
      unsigned char c = href[i];
      plain = c != '\t' && c != '\n' && c != '\r';
    }
  }
  if (plain) {
    // Slashes browsers read otherwise: "http:x" on an http page is a relative
    // reference, "https:x" on one an address of host x, and any run of
    // slashes before a host ("///h/p") is "//".
    size_t schemeEnd = schemeLength(href);
    std::string_view scheme = schemeEnd ? href.substr(0, schemeEnd - 1) : baseScheme;
    if (special(scheme))
      plain = schemeEnd ? href.compare(schemeEnd, 2, "//") == 0 && href.compare(schemeEnd, 3, "///") != 0
                        : href.compare(0, 3, "///") != 0;
  }
  if (plain) {
    // The query: what browsers escape there.
    for (size_t i = href.find('?'); plain && i < href.size() && href[i] != '#'; ++i) plain = !queryEscapes(href[i]);
  }
  if (plain) return std::string(href);
  while (!href.empty() && static_cast<unsigned char>(href.front()) <= 0x20) href.remove_prefix(1);
  while (!href.empty() && static_cast<unsigned char>(href.back()) <= 0x20) href.remove_suffix(1);
  std::string s;
  s.reserve(href.size());
  for (char c : href)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);

  size_t schemeEnd = schemeLength(s);
  const std::string scheme(schemeEnd ? std::string_view(s).substr(0, schemeEnd - 1) : baseScheme);
  if (!special(scheme)) return s;

  // Up to the query (or the fragment) a backslash is a slash.
  size_t pathEnd = s.find_first_of("?#");
  if (pathEnd == std::string::npos) pathEnd = s.size();
  for (size_t i = 0; i < pathEnd; ++i)
    if (s[i] == '\\') s[i] = '/';

  // The slashes after a special scheme, or before a host.
  size_t slashes = s.find_first_not_of('/', schemeEnd);
  if (slashes == std::string::npos) slashes = s.size();
  slashes -= schemeEnd;
  if (schemeEnd && base::AsciiEqualFold(scheme, baseScheme) && slashes < 2) {
    // "http:x", "http:/x" on an http page: relative, as if the scheme were
    // not there. A first segment with a ":" gets "./" so it stays a path.
    s.erase(0, schemeEnd);
    std::string_view first = std::string_view(s).substr(0, s.find_first_of("/?#"));
    if (first.find(':') != std::string_view::npos) s.insert(0, "./");
    schemeEnd = 0;
  } else if (schemeEnd ? slashes != 2 : slashes > 2) {
    // "https:x", "https:////x", "///x": the host follows all the slashes.
    s.replace(schemeEnd, slashes, "//");
  }
  pathEnd = s.find_first_of("?#");
  if (pathEnd == std::string::npos) pathEnd = s.size();

  // The authority is left to the parser (a host is never escaped); the path
  // and the query get the escapes a browser writes.
  size_t pathStart = schemeEnd;
  if (s.compare(pathStart, 2, "//") == 0) {
    size_t authorityEnd = s.find_first_of("/?#", pathStart + 2);
    pathStart = authorityEnd == std::string::npos ? s.size() : authorityEnd;
  }
  std::string out = s.substr(0, pathStart);
  out.reserve(s.size() + 8);
  for (size_t i = pathStart; i < pathEnd; ++i) {
    unsigned char c = s[i];
    if (pathEscapes(c)) appendEscaped(out, c);
    else out.push_back(static_cast<char>(c));
  }
  // The query runs to the fragment; its blanks are escaped here so that no
  // later trim can cut one off its end.
  size_t queryEnd = s.find('#', pathEnd);
  if (queryEnd == std::string::npos) queryEnd = s.size();
  for (size_t i = pathEnd; i < queryEnd; ++i) {
    unsigned char c = s[i];
    if (queryEscapes(c)) appendEscaped(out, c);
    else out.push_back(static_cast<char>(c));
  }
  out.append(s, queryEnd, std::string::npos);
  return out;
}

base::Result<URL> ResolveHref(const URL& base, std::string_view href) {
  std::string text = BrowserHref(href, base.Scheme);
  URL ref = TRY(ParseLenient(text));
  URL out = base.ResolveReference(ref);
  // "http://", "///": browsers have no address without a host here.
  bool networkPath = ref.Scheme.empty() && base::HasPrefix(text, "//");
  if (special(out.Scheme) && out.Opaque.empty() && (out.Host.empty() || (networkPath && ref.Host.empty())))
    return base::Fail("missing host in " + std::string(href), base::ErrorKind::Invalid);
  return out;
}

namespace {

// Bytes no host may hold once mapped (a "%" included: an escape left after
// decoding is no letter of a name).
bool forbiddenInDomain(unsigned char c) {
  switch (c) {
    case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[':
    case '\\': case ']': case '^': case '|':
      return true;
  }
  return c < 0x20 || c == 0x7f;
}

bool hasACELabel(std::string_view host) {
  for (size_t start = 0; start <= host.size();) {
    if (host.size() - start >= 4 && base::AsciiEqualFold(host.substr(start, 4), "xn--")) return true;
    size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

// UTS 46 as browsers apply it: non-transitional ("ß" stays a letter of its
// own), joiners and bidi rules checked, but neither hyphen positions nor DNS
// lengths (browsers open "a-.example" and labels over 63 bytes).
const UIDNA* browserIDNA() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                   UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ,
                               &err);
    return U_SUCCESS(err) ? u : nullptr;
  }();
  return idna;
}

constexpr uint32_t kIgnoredIDNAErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Whether every label of a mapped name passes on its own (the bidi rule then
// applies only to labels with right-to-left letters).
bool bidiLabelsValid(const UIDNA* idna, std::string_view ascii) {
  for (size_t start = 0; start <= ascii.size();) {
    size_t dot = ascii.find('.', start);
    std::string_view label = ascii.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!label.empty()) {
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      UErrorCode err = U_ZERO_ERROR;
      char buf[256];
      uidna_labelToASCII_UTF8(idna, label.data(), static_cast<int32_t>(label.size()), buf, sizeof buf, &info, &err);
      if ((U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) || (info.errors & ~kIgnoredIDNAErrors)) return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

// Whether a host's last label is a number, as browsers decide whether to
// read a host as an IPv4 address ("1.2.3.4.", "0x7f.1", "example.09").
bool endsInNumber(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    if (host.size() == 1) return false;
    host.remove_suffix(1);
  }
  size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (unsigned char c : last) digits = digits && c >= '0' && c <= '9';
  return digits || ipv4Number(last).has_value();
}

}  // namespace

std::optional<std::string> HostToASCII(std::string_view host) {
  bool ascii = true;
  for (unsigned char c : host) ascii = ascii && c < 0x80;
  std::string result;
  if (ascii && !hasACELabel(host)) {
    result = std::string(host);
  } else {
    const UIDNA* idna = browserIDNA();
    if (!idna) return std::nullopt;
    // The mapping table browsers use now reads a capital sharp s as "ß"; the
    // older table in ICU before 74 reads it as "ss", which names another site.
    std::string mapped;
    if (host.find("\xe1\xba\x9e") != std::string_view::npos) {
      mapped = std::string(host);
      for (size_t at; (at = mapped.find("\xe1\xba\x9e")) != std::string::npos;) mapped.replace(at, 3, "\xc3\x9f");
      host = mapped;
    }
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode err = U_ZERO_ERROR;
    result.resize(host.size() * 4 + 64);
    int32_t n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), result.data(),
                                       static_cast<int32_t>(result.size()), &info, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      err = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      result.resize(n);
      n = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<int32_t>(host.size()), result.data(),
                                 static_cast<int32_t>(result.size()), &info, &err);
    }
    if (U_FAILURE(err)) return std::nullopt;
    result.resize(n);
    uint32_t errors = info.errors & ~kIgnoredIDNAErrors;
    // Browsers hold each label that has right-to-left letters to the bidi
    // rule, not the labels beside it: "1.\u064A" is a host, "\u064Aa" is not.
    if (errors == UIDNA_ERROR_BIDI && bidiLabelsValid(idna, result)) errors = 0;
    if (errors) return std::nullopt;
  }
  if (result.empty()) return std::nullopt;
  for (unsigned char c : result)
    if (forbiddenInDomain(c) || c >= 0x80) return std::nullopt;
  return result;
}

std::optional<std::string> BrowserHost(std::string_view host) {
  auto ascii = HostToASCII(host);
  if (!ascii) return std::nullopt;
  if (!endsInNumber(*ascii)) return ascii;
  return CanonicalIPv4(*ascii);
}

std::string EscapeQueryForWire(std::string_view rawQuery) {
  std::string out;
  out.reserve(rawQuery.size());
  for (unsigned char c : rawQuery) {
    if (queryEscapes(c)) appendEscaped(out, c);
    else out.push_back(static_cast<char>(c));
  }
  return out;
}

std::optional<std::string> CanonicalIPv4(std::string_view host) {
  if (host.empty()) return std::nullopt;
  // One trailing dot is allowed, as in "127.0.0.1.".
  if (host.back() == '.') host.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4Number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Each number but the last is one byte; the last fills the bytes left.
  uint64_t address = 0;
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
    address = address << 8 | numbers[i];
  }
  size_t left = 5 - numbers.size();
  if (numbers.back() >> (8 * left)) return std::nullopt;
  address = address << (8 * left) | numbers.back();
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

namespace {

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Sets the path of a resource key: each stretch between escaped slashes in
// its standard escaping, the escaped slashes kept.
void setKeyPath(URL& u, std::string_view escapedPath) {
  std::string raw, decoded;
  bool slashEscaped = false;
  auto flush = [&](std::string_view piece) {
    std::string plain;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '%' && i + 2 < piece.size() && hexDigit(piece[i + 1]) >= 0 && hexDigit(piece[i + 2]) >= 0) {
        plain.push_back(static_cast<char>(hexDigit(piece[i + 1]) << 4 | hexDigit(piece[i + 2])));
        i += 2;
      } else {
        plain.push_back(piece[i]);
      }
    }
    raw += URL{.Path = plain}.EscapedPath();
    decoded += plain;
  };
  size_t start = 0;
  for (size_t i = 0; i + 2 < escapedPath.size(); ++i) {
    if (escapedPath[i] == '%' && escapedPath[i + 1] == '2' && (escapedPath[i + 2] == 'F' || escapedPath[i + 2] == 'f')) {
      flush(escapedPath.substr(start, i - start));
      raw += "%2F";
      decoded += '/';
      slashEscaped = true;
      start = i + 3;
      i += 2;
    }
  }
  flush(escapedPath.substr(start));
  if (decoded.empty()) decoded = raw = "/";
  u.Path = std::move(decoded);
  u.RawPath = slashEscaped ? std::move(raw) : std::string();
}

}  // namespace

std::string ResourceKey(std::string_view address) {
  auto u = ResourceURL(address);
  return u ? u->String() : std::string(base::TrimSpace(address));
}

std::optional<URL> ResourceURL(std::string_view address) {
  auto u = ParseLenient(base::TrimSpace(address));
  if (!u || u->Host.empty()) return std::nullopt;
  std::string host = base::ToLower(u->Hostname());
  bool ipv6 = host.find(':') != std::string::npos;
  if (!ipv6) {
    // A host browsers refuse names no resource.
    auto mapped = BrowserHost(host);
    if (!mapped) return std::nullopt;
    host = base::ToLower(*mapped);
    // "example.com." and "example.com" are one site; "." and ".." stay
    // hosts of their own.
    size_t end = host.find_last_not_of('.');
    if (end != std::string::npos) host.resize(end + 1);
  }
  std::string port = u->Port();
  size_t zeros = port.find_first_not_of('0');
  port = zeros == std::string::npos ? (port.empty() ? "" : "0") : port.substr(zeros);
  if ((u->Scheme == "http" && port == "80") || (u->Scheme == "https" && port == "443")) port.clear();

  // Resolving the address against itself removes its dot segments; the path
  // is then written in its standard escaping, so "%7E" and "~" agree, but an
  // escaped "/" stays escaped: "/a%2Fb" and "/a/b" are two resources to
  // servers and browsers alike.
  URL clean = u->ResolveReference(URL{.Path = u->Path, .RawPath = u->RawPath});
  URL keyed{.Scheme = u->Scheme, .Host = ipv6 ? "[" + host + "]" : host, .RawQuery = u->RawQuery};
  if (!port.empty()) keyed.Host += ":" + port;
  setKeyPath(keyed, clean.EscapedPath());
  return keyed;
}

}  // namespace urls
