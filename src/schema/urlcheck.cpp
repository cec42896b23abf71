// Whether an address parses, by the rules every other part of the program
// parses addresses with: a control byte, an invalid percent escape (also in
// the fragment), a leading ":", a colon in the first segment of a relative
// path, a bad port or a host character that may not appear there fails;
// relative references and the empty text pass.
#include <string_view>

#include "schema/checks.h"

namespace schema {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool escapesOK(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2]))) return false;
  return true;
}

bool validPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort[0] != ':') return false;
  for (char c : colonPort.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// Host bytes as the parser accepts them: letters, digits, the unreserved and
// sub-delimiter marks, and percent escapes of non-ASCII bytes only.
bool hostCharsOK(std::string_view h, bool zone) {
  for (size_t i = 0; i < h.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(h[i]);
    if (c == '%') {
      if (i + 2 >= h.size() || !isHex(h[i + 1]) || !isHex(h[i + 2])) return false;
      if (!zone && hexVal(h[i + 1]) < 8 && h.substr(i, 3) != "%25") return false;
      i += 2;
      continue;
    }
    if (c >= 0x80 || isAlnum(static_cast<char>(c))) continue;
    if (std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) != std::string_view::npos) continue;
    if (zone) continue;  // a zone identifier takes any byte
    return false;
  }
  return true;
}

bool hostOK(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    if (!validPort(host.substr(close + 1))) return false;
    std::string_view inside = host.substr(0, close + 1);
    size_t zone = inside.find("%25");
    if (zone != std::string_view::npos)
      return hostCharsOK(inside.substr(0, zone), false) && hostCharsOK(inside.substr(zone), true);
    return hostCharsOK(inside, false);
  }
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (!validPort(host.substr(colon))) return false;
    host = host.substr(0, colon);
  }
  return hostCharsOK(host, false);
}

bool userinfoOK(std::string_view u) {
  for (char c : u) {
    if (isAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos) continue;
    return false;
  }
  return escapesOK(u);
}

}  // namespace

bool isValidURL(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  std::string_view rest = s;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!escapesOK(rest.substr(hash + 1))) return false;
    rest = rest.substr(0, hash);
  }
  if (rest.empty() || rest == "*") return true;

  // Scheme: a letter, then letters, digits, "+", "-", "."; up to a ":".
  bool hasScheme = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;  // missing protocol scheme
      hasScheme = true;
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);

  if (rest.empty() || rest[0] != '/') {
    if (hasScheme) return true;  // opaque
    size_t slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) return false;
  }
  if ((hasScheme || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      if (!userinfoOK(authority.substr(0, at))) return false;
      authority = authority.substr(at + 1);
    }
    if (!hostOK(authority)) return false;
  }
  return escapesOK(rest);
}

}  // namespace schema
