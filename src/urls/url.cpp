#include "urls/url.h"

#include "base/strings.h"

#include <arpa/inet.h>

#include <algorithm>

namespace urls {
namespace {

// Which part of an address a text is escaped for; each part lets a different
// set of reserved characters through unescaped.
enum class Part { Path, Segment, Host, Zone, Userinfo, QueryComponent, Fragment };

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned char hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool needsEscape(unsigned char c, Part part) {
  if (isAlnum(c)) return false;
  if (part == Part::Host || part == Part::Zone) {
    // Sub-delimiters may stand in a registered name; ":" and the brackets are
    // part of host:port and IPv6 literals. "<", ">" and '"' are let through
    // too: hosts cannot carry escapes for ASCII, so escaping them would make
    // the written address unparsable.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (part) {
        case Part::Path:
          return c == '?';  // the path is handled whole, so only "?" would end it
        case Part::Segment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Part::Userinfo:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Part::QueryComponent:
          return true;
        case Part::Fragment:
          return false;
        default:
          break;
      }
      break;
  }
  if (part == Part::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
    }
  }
  return true;
}

std::string escape(std::string_view s, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t extra = 0;
  bool spaces = false;
  for (unsigned char c : s) {
    if (!needsEscape(c, part)) continue;
    if (c == ' ' && part == Part::QueryComponent) spaces = true;
    else extra += 2;
  }
  if (extra == 0 && !spaces) return std::string(s);
  std::string out;
  out.reserve(s.size() + extra);
  for (unsigned char c : s) {
    if (c == ' ' && part == Part::QueryComponent) {
      out.push_back('+');
    } else if (needsEscape(c, part)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

base::Error invalid(std::string message) { return base::Error(std::move(message), base::ErrorKind::Invalid); }

bool isEscapeAt(std::string_view s, size_t i) {
  return i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2]);
}

// Decodes s for part. lenient: a "%" that does not start an escape stands for
// itself, as browsers read paths and fragments; otherwise it is an error.
base::Result<std::string> unescape(std::string_view s, Part part, bool lenient = false) {
  size_t escapes = 0;
  bool plus = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      if (!isEscapeAt(s, i)) {
        if (lenient) {
          ++i;
          continue;
        }
        return base::Fail(invalid("invalid URL escape " + base::GoQuote(s.substr(i, 3))));
      }
      ++escapes;
      std::string_view esc = s.substr(i, 3);
      // Hosts may escape only non-ASCII bytes, plus "%25" for the zone of an
      // IPv6 literal.
      if (part == Part::Host && hexValue(s[i + 1]) < 8 && esc != "%25") {
        return base::Fail(invalid("invalid URL escape " + base::GoQuote(esc)));
      }
      if (part == Part::Zone) {
        // A zone may escape only what it could also carry as it is (a blank
        // is let through for platforms that put one there).
        unsigned char v = hexValue(s[i + 1]) << 4 | hexValue(s[i + 2]);
        if (esc != "%25" && v != ' ' && needsEscape(v, Part::Host)) {
          return base::Fail(invalid("invalid URL escape " + base::GoQuote(esc)));
        }
      }
      i += 3;
      continue;
    }
    if (c == '+') {
      plus = part == Part::QueryComponent;
    } else if ((part == Part::Host || part == Part::Zone) && c < 0x80 && needsEscape(c, part)) {
      return base::Fail(invalid("invalid character " + base::GoQuote(s.substr(i, 1)) + " in host name"));
    }
    ++i;
  }
  if (escapes == 0 && !plus) return std::string(s);
  std::string out;
  out.reserve(s.size() - 2 * escapes);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == '%' && isEscapeAt(s, i)) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2])));
      i += 2;
    } else if (c == '+' && part == Part::QueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Whether s, an escaped path or fragment as written, carries no byte that the
// standard escaping would have escaped (sub-delimiters and escapes allowed).
bool validEncoded(std::string_view s, Part part) {
  for (unsigned char c : s) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      case '|': case '^':
        // Browsers send these as written; a server may tell "/a|b" from
        // "/a%7Cb".
        continue;
    }
    if (needsEscape(c, part)) return false;
  }
  return true;
}

bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    unsigned char c = ch;
    return c < 0x20 || c == 0x7f;
  });
}

// ":" followed by digits, or nothing.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void splitHostPort(std::string_view hostPort, std::string_view* host, std::string_view* port) {
  *host = hostPort;
  *port = {};
  size_t colon = hostPort.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(hostPort.substr(colon))) {
    *host = hostPort.substr(0, colon);
    *port = hostPort.substr(colon + 1);
  }
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
}

// Splits "scheme:rest". A text that does not start with a valid scheme has
// none; one that starts with ":" is an error.
base::Status splitScheme(std::string_view raw, std::string_view* scheme, std::string_view* rest) {
  *scheme = {};
  *rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return base::Ok();
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail(invalid("missing protocol scheme"));
      *scheme = raw.substr(0, i);
      *rest = raw.substr(i + 1);
    }
    return base::Ok();
  }
  return base::Ok();
}

// Browsers decode escapes in a host before they read it ("%65xample.com" is
// example.com). An escaped byte that may stand in a host as it is gets
// decoded here; any other escaped ASCII byte ("%2F", "%3A", "%00") makes the
// host invalid, as in browsers. Escaped non-ASCII bytes are left to the
// host's own decoding.
base::Result<std::string> decodeASCIIEscapesInHost(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    if (host[i] != '%' || !isEscapeAt(host, i) || hexValue(host[i + 1]) >= 8) {
      out.push_back(host[i]);
      continue;
    }
    unsigned char v = hexValue(host[i + 1]) << 4 | hexValue(host[i + 2]);
    bool plain = isAlnum(v);
    switch (v) {
      case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
      case '*': case '+': case ',': case ';': case '=':
        plain = true;
    }
    if (!plain) return base::Fail(invalid("invalid URL escape " + base::GoQuote(host.substr(i, 3))));
    out.push_back(static_cast<char>(v));
    i += 2;
  }
  return out;
}

base::Result<std::string> parseHost(std::string_view host, bool lenient) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return base::Fail(invalid("missing ']' in host"));
    std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return base::Fail(invalid("invalid port " + base::GoQuote(colonPort) + " after host"));
    }
    // Brackets hold an IPv6 address and nothing else; anything else there
    // could be read as a different host by other parsers.
    size_t zone = host.substr(0, close).find("%25");
    std::string literal(host.substr(1, std::min(zone, close) - 1));
    in6_addr addr;
    if (inet_pton(AF_INET6, literal.c_str(), &addr) != 1) {
      return base::Fail(invalid("invalid IPv6 address " + base::GoQuote(literal) + " in host"));
    }
    // The zone of a scoped IPv6 literal starts at "%25" and follows its own
    // escaping rules.
    if (zone != std::string_view::npos) {
      std::string out = TRY(unescape(host.substr(0, zone), Part::Host));
      out += TRY(unescape(host.substr(zone, close - zone), Part::Zone));
      out += TRY(unescape(host.substr(close), Part::Host));
      return out;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return base::Fail(invalid("invalid port " + base::GoQuote(colonPort) + " after host"));
    }
  }
  if (lenient && !host.empty() && host[0] != '[' && host.find('%') != std::string_view::npos) {
    std::string decoded = TRY(decodeASCIIEscapesInHost(host));
    return unescape(decoded, Part::Host);
  }
  return unescape(host, Part::Host);
}

bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (isAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
    }
    return false;
  }
  return true;
}

base::Status parseAuthority(std::string_view authority, URL& u, bool lenient) {
  size_t at = authority.rfind('@');
  std::string_view hostPart = at == std::string_view::npos ? authority : authority.substr(at + 1);
  u.Host = TRY(parseHost(hostPart, lenient));
  if (at == std::string_view::npos) return base::Ok();
  std::string_view info = authority.substr(0, at);
  if (!validUserinfo(info)) return base::Fail(invalid("net/url: invalid userinfo"));
  Userinfo user;
  size_t colon = info.find(':');
  if (colon == std::string_view::npos) {
    user.Username = TRY(unescape(info, Part::Userinfo));
  } else {
    user.Username = TRY(unescape(info.substr(0, colon), Part::Userinfo));
    user.Password = TRY(unescape(info.substr(colon + 1), Part::Userinfo));
    user.PasswordSet = true;
  }
  u.User = std::move(user);
  return base::Ok();
}

// Parses an address without its fragment. viaRequest: the text comes from an
// HTTP request line, so it must be absolute or an absolute path.
// Sets the decoded path and, when it differs from the standard form, the path
// as written.
base::Status setPath(URL& u, std::string_view escaped, bool lenient) {
  u.Path = TRY(unescape(escaped, Part::Path, lenient));
  if (escape(u.Path, Part::Path) == escaped) u.RawPath.clear();
  else u.RawPath = std::string(escaped);
  return base::Ok();
}

base::Status setFragment(URL& u, std::string_view escaped, bool lenient) {
  u.Fragment = TRY(unescape(escaped, Part::Fragment, lenient));
  if (escape(u.Fragment, Part::Fragment) == escaped) u.RawFragment.clear();
  else u.RawFragment = std::string(escaped);
  return base::Ok();
}

base::Result<URL> parseWithoutFragment(std::string_view raw, bool viaRequest, bool lenient = false) {
  if (hasControlByte(raw)) return base::Fail(invalid("net/url: invalid control character in URL"));
  if (raw.empty() && viaRequest) return base::Fail(invalid("empty url"));
  URL u;
  if (raw == "*") {
    u.Path = "*";
    return u;
  }
  std::string_view scheme, rest;
  TRY(splitScheme(raw, &scheme, &rest));
  u.Scheme.reserve(scheme.size());
  for (char c : scheme) u.Scheme.push_back((c >= 'A' && c <= 'Z') ? c + 32 : c);

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  bool rooted = !rest.empty() && rest[0] == '/';
  if (!rooted) {
    if (!u.Scheme.empty()) {
      // "mailto:x", "urn:a:b": everything after the scheme is opaque.
      u.Opaque = std::string(rest);
      return u;
    }
    if (viaRequest) return base::Fail(invalid("invalid URI for request"));
    // "a:b/c" without a valid scheme would be read back as scheme "a".
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return base::Fail(invalid("first path segment in URL cannot contain colon"));
    }
  }

  bool authority = rest.size() >= 2 && rest[0] == '/' && rest[1] == '/' &&
                   (!u.Scheme.empty() || !viaRequest || !(rest.size() >= 3 && rest[2] == '/'));
  if (authority) {
    std::string_view auth = rest.substr(2);
    size_t slash = auth.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : auth.substr(slash);
    auth = auth.substr(0, slash);
    TRY(parseAuthority(auth, u, lenient));
  } else if (!u.Scheme.empty() && rooted) {
    u.OmitHost = true;
  }
  TRY(setPath(u, rest, lenient));
  return u;
}

base::Error parseError(std::string_view raw, const base::Error& why) {
  return invalid("parse " + base::GoQuote(raw) + ": " + why.message());
}

// Merges a reference path into a base path and removes dot segments. Both are
// escaped paths; the result always starts with "/" unless it is empty.
// "." and "..", also with their dots escaped ("%2e", ".%2E", "%2e%2e"), which
// browsers read as the same segments.
bool isDot(std::string_view seg) {
  if (seg == ".") return true;
  return seg.size() == 3 && seg[0] == '%' && seg[1] == '2' && (seg[2] == 'e' || seg[2] == 'E');
}

bool isDotDot(std::string_view seg) {
  if (seg == "..") return true;
  for (size_t cut : {size_t{1}, size_t{3}}) {
    if (seg.size() > cut && isDot(seg.substr(0, cut)) && isDot(seg.substr(cut))) return true;
  }
  return false;
}

std::string resolvePath(std::string_view basePath, std::string_view refPath) {
  std::string full;
  if (refPath.empty()) {
    full = basePath;
  } else if (refPath[0] != '/') {
    size_t slash = basePath.rfind('/');
    full = slash == std::string_view::npos ? std::string() : std::string(basePath.substr(0, slash + 1));
    full += refPath;
  } else {
    full = refPath;
  }
  if (full.empty()) return "";

  // out always starts with the "/" written here; "open" says whether the next
  // segment needs a "/" before it. A first "." leaves a doubled "/" that the
  // final trim takes off again, so "./x" and "x" agree.
  std::string out = "/";
  bool open = true;
  std::string_view last;
  std::string_view remaining = full;
  for (bool more = true; more;) {
    size_t slash = remaining.find('/');
    more = slash != std::string_view::npos;
    last = remaining.substr(0, slash);
    remaining = more ? remaining.substr(slash + 1) : std::string_view{};
    if (isDot(last)) {
      open = false;
      continue;
    }
    if (isDotDot(last)) {
      // Drop the last segment with the "/" before it, never the leading "/".
      size_t cut = out.rfind('/');
      if (cut == 0) {
        out.resize(1);
        open = true;
      } else {
        out.resize(cut);
      }
      continue;
    }
    if (!open) out.push_back('/');
    out.append(last);
    open = false;
  }
  if (isDot(last) || isDotDot(last)) out.push_back('/');
  if (out.size() > 1 && out[1] == '/') out.erase(0, 1);
  return out;
}

}  // namespace

// ---- Userinfo ----

std::string Userinfo::String() const {
  std::string s = escape(Username, Part::Userinfo);
  if (PasswordSet) {
    s.push_back(':');
    s += escape(Password, Part::Userinfo);
  }
  return s;
}

// ---- Values ----

namespace {
const std::vector<std::string>& noValues() {
  static const std::vector<std::string> kNone;
  return kNone;
}
}  // namespace

std::string Values::Get(std::string_view key) const {
  auto it = map_.find(key);
  if (it == map_.end() || it->second.empty()) return "";
  return it->second.front();
}

void Values::Set(std::string_view key, std::string_view value) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), std::vector<std::string>{}).first;
  it->second.assign(1, std::string(value));
}

void Values::Add(std::string_view key, std::string_view value) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), std::vector<std::string>{}).first;
  it->second.emplace_back(value);
}

void Values::Del(std::string_view key) {
  auto it = map_.find(key);
  if (it != map_.end()) map_.erase(it);
}

bool Values::Has(std::string_view key) const { return map_.find(key) != map_.end(); }

const std::vector<std::string>& Values::All(std::string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() ? noValues() : it->second;
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, values] : map_) {
    std::string k = QueryEscape(key);
    for (const auto& v : values) {
      if (!out.empty()) out.push_back('&');
      out += k;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

std::optional<base::Error> ParseQueryInto(Values& out, std::string_view query) {
  std::optional<base::Error> first;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      // A later fault replaces this one, as the Go decoder does.
      first = invalid("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    auto key = unescape(rawKey, Part::QueryComponent);
    if (!key) {
      if (!first) first = key.error();
      continue;
    }
    auto value = unescape(rawValue, Part::QueryComponent);
    if (!value) {
      if (!first) first = value.error();
      continue;
    }
    out.Add(*key, *value);
  }
  return first;
}

base::Result<Values> ParseQuery(std::string_view query) {
  Values v;
  if (auto err = ParseQueryInto(v, query)) return base::Fail(*err);
  return v;
}

std::string PathEscape(std::string_view s) { return escape(s, Part::Segment); }
std::string QueryEscape(std::string_view s) { return escape(s, Part::QueryComponent); }
base::Result<std::string> PathUnescape(std::string_view s) { return unescape(s, Part::Segment); }
base::Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, Part::QueryComponent); }

// ---- URL ----

namespace {

base::Result<URL> parse(std::string_view raw, bool lenient) {
  size_t hash = raw.find('#');
  std::string_view main = raw.substr(0, hash);
  auto u = parseWithoutFragment(main, false, lenient);
  if (!u) return base::Fail(parseError(main, u.error()));
  if (hash == std::string_view::npos) return u;
  std::string_view frag = raw.substr(hash + 1);
  if (hasControlByte(frag)) {
    return base::Fail(parseError(raw, invalid("net/url: invalid control character in URL")));
  }
  if (auto st = setFragment(*u, frag, lenient); !st) return base::Fail(parseError(raw, st.error()));
  return u;
}

}  // namespace

base::Result<URL> Parse(std::string_view raw) { return parse(raw, false); }
base::Result<URL> ParseLenient(std::string_view raw) { return parse(raw, true); }

base::Result<URL> ParseRequestURI(std::string_view raw) {
  auto u = parseWithoutFragment(raw, true);
  if (!u) return base::Fail(parseError(raw, u.error()));
  return u;
}

base::Status URL::SetPath(std::string_view escaped) { return setPath(*this, escaped, false); }

base::Status URL::SetFragment(std::string_view escaped) { return setFragment(*this, escaped, false); }

// A raw path or fragment is read leniently here: only ParseLenient leaves a
// lone "%" in one, and it is written back as it came.
std::string URL::EscapedPath() const {
  if (!RawPath.empty() && validEncoded(RawPath, Part::Path)) {
    auto decoded = unescape(RawPath, Part::Path, true);
    if (decoded && *decoded == Path) return RawPath;
  }
  if (Path == "*") return "*";
  return escape(Path, Part::Path);
}

std::string URL::EscapedFragment() const {
  if (!RawFragment.empty() && validEncoded(RawFragment, Part::Fragment)) {
    auto decoded = unescape(RawFragment, Part::Fragment, true);
    if (decoded && *decoded == Fragment) return RawFragment;
  }
  return escape(Fragment, Part::Fragment);
}

std::string URL::String() const {
  std::string out;
  out.reserve(Scheme.size() + Opaque.size() + Host.size() + Path.size() + RawQuery.size() +
              Fragment.size() + 16);
  if (!Scheme.empty()) {
    out += Scheme;
    out.push_back(':');
  }
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    bool hasAuthority = !Scheme.empty() || !Host.empty() || User.has_value();
    if (hasAuthority && !(OmitHost && Host.empty() && !User)) {
      if (!Host.empty() || !Path.empty() || User) out += "//";
      if (User) {
        out += User->String();
        out.push_back('@');
      }
      if (!Host.empty()) out += escape(Host, Part::Host);
    }
    std::string path = EscapedPath();
    if (!path.empty() && path[0] != '/' && !Host.empty()) out.push_back('/');
    if (out.empty()) {
      // A relative path whose first segment holds ":" would read back as a
      // scheme; "./" keeps it a path.
      std::string_view first = std::string_view(path).substr(0, path.find('/'));
      if (first.find(':') != std::string_view::npos) out += "./";
    }
    out += path;
  }
  if (ForceQuery || !RawQuery.empty()) {
    out.push_back('?');
    out += RawQuery;
  }
  if (!Fragment.empty()) {
    out.push_back('#');
    out += EscapedFragment();
  }
  return out;
}

std::string URL::Redacted() const {
  if (!User || !User->PasswordSet) return String();
  URL copy = *this;
  copy.User->Password = "xxxxx";
  return copy.String();
}

std::string URL::Hostname() const {
  std::string_view host, port;
  splitHostPort(Host, &host, &port);
  return std::string(host);
}

std::string URL::Port() const {
  std::string_view host, port;
  splitHostPort(Host, &host, &port);
  return std::string(port);
}

Values URL::Query() const {
  Values v;
  ParseQueryInto(v, RawQuery);
  return v;
}

std::string URL::RequestURI() const {
  std::string out = Opaque;
  if (out.empty()) {
    out = EscapedPath();
    if (out.empty()) out = "/";
  } else if (out.starts_with("//")) {
    out = Scheme + ":" + out;
  }
  if (ForceQuery || !RawQuery.empty()) {
    out.push_back('?');
    out += RawQuery;
  }
  return out;
}

URL URL::ResolveReference(const URL& ref) const {
  URL out = ref;
  if (ref.Scheme.empty()) out.Scheme = Scheme;
  if (!ref.Scheme.empty() || !ref.Host.empty() || ref.User) {
    // An absolute address or a network-path reference keeps its own authority;
    // only its dot segments go. The path is a valid escaping (a lone "%" of a
    // leniently read one included), so this cannot fail.
    (void)setPath(out, resolvePath(ref.EscapedPath(), ""), true);
    return out;
  }
  if (!ref.Opaque.empty()) {
    out.User.reset();
    out.Host.clear();
    out.Path.clear();
    return out;
  }
  if (ref.Path.empty() && !ref.ForceQuery && ref.RawQuery.empty()) {
    out.RawQuery = RawQuery;
    if (ref.Fragment.empty()) {
      out.Fragment = Fragment;
      out.RawFragment = RawFragment;
    }
  }
  if (ref.Path.empty() && !Opaque.empty()) {
    out.Opaque = Opaque;
    out.User.reset();
    out.Host.clear();
    out.Path.clear();
    return out;
  }
  out.Host = Host;
  out.User = User;
  (void)setPath(out, resolvePath(EscapedPath(), ref.EscapedPath()), true);
  return out;
}

base::Result<URL> URL::Parse(std::string_view ref) const {
  URL r = TRY(urls::Parse(ref));
  return ResolveReference(r);
}

}  // namespace urls
