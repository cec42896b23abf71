#include "urls/urls.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/hash.h"
#include "base/strings.h"

namespace urls {
namespace {

// Paths that belong to the hosting infrastructure rather than to the site.
constexpr std::array<std::string_view, 1> kNoisePaths = {"/cdn-cgi/"};

}  // namespace

std::string NormalizePath(std::string_view path) {
  std::string p(base::TrimSpace(path));
  if (p.empty()) return "";
  if (p[0] != '/') p.insert(p.begin(), '/');
  if (p != "/" && p.back() == '/') p.pop_back();
  return p;
}

std::string NormalizeURL(std::string_view address) {
  std::string_view text = base::TrimSpace(address);
  if (text.empty()) return "";
  if (text.find("://") == std::string_view::npos) return NormalizePath(text);
  auto u = Parse(text);
  if (!u) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
  }
  u->Fragment.clear();
  u->RawFragment.clear();
  // Only the decoded path changes: an escape the standard form would not
  // write is then dropped, because the raw path no longer matches.
  if (u->Path == "/") u->Path.clear();
  else if (!u->Path.empty() && u->Path.back() == '/') u->Path.pop_back();
  return u->String();
}

std::string PageRowAddress(std::string_view address) {
  std::string stored = NormalizeURL(address);
  if (stored.empty()) stored = std::string(address);
  std::string row = NormalizeURL(stored);
  return row.empty() ? stored : row;
}

bool Equal(std::string_view a, std::string_view b) { return NormalizeURL(a) == NormalizeURL(b); }

namespace {

bool mergeKeyHostByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Bytes a path keeps as they are through parsing and writing back: no escape
// to decode, nothing the writer would escape.
bool mergeKeyPathByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '/': case '$': case '&': case '+': case ',': case ':':
    case ';': case '=': case '@':
      return true;
  }
  return false;
}

// The merge key of a plain http(s) address in one pass, without parsing it
// twice: a host of letters, digits, dots and hyphens (no port, user or
// brackets), a path of bytes that need no escaping, any query, a fragment
// without escapes. Joining pages to links computes this key for every page
// and link target of a site, so it has to be cheap. Anything else gives
// false and takes the parsing path, which gives the same key for these.
// The key goes to out (its room kept for the next); false leaves out as it
// was.
bool plainMergeKey(std::string_view text, std::string& out) {
  size_t schemeEnd = 0;
  if (text.size() >= 7 && base::AsciiEqualFold(text.substr(0, 7), "http://")) schemeEnd = 7;
  else if (text.size() >= 8 && base::AsciiEqualFold(text.substr(0, 8), "https://")) schemeEnd = 8;
  else return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  std::string_view rest = text.substr(schemeEnd);
  std::string_view fragment;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (fragment.find('%') != std::string_view::npos) return false;
  std::string_view query;
  bool hasQuery = false;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    hasQuery = true;
  }
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (!std::all_of(host.begin(), host.end(), [](char c) { return mergeKeyHostByte(c); })) return false;
  if (!std::all_of(path.begin(), path.end(), [](char c) { return mergeKeyPathByte(c); })) return false;
  if (host.size() >= 4 && base::AsciiEqualFold(host.substr(0, 4), "www.")) host.remove_prefix(4);
  if (host.empty()) return false;
  // The stored form drops one trailing "/" and a lone "/".
  if (path == "/") path = {};
  else if (!path.empty() && path.back() == '/') path.remove_suffix(1);

  out.clear();
  out.reserve(8 + host.size() + path.size() + 1 + query.size());
  out += "https://";
  for (char c : host) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
  out += path;
  if (hasQuery) {
    out.push_back('?');
    out += query;
  }
  return true;
}

}  // namespace

std::string MergeKey(std::string_view address) {
  std::string out;
  MergeKeyInto(address, out);
  return out;
}

void MergeKeyInto(std::string_view address, std::string& out) {
  if (!plainMergeKey(base::TrimSpace(address), out)) out = MergeKeyByParsing(address);
}

std::string MergeKeyByParsing(std::string_view address) {
  std::string n = NormalizeURL(address);
  if (n.empty()) return "";
  if (n.find("://") != std::string::npos) {
    if (auto u = Parse(n)) {
      std::string host = base::ToLower(u->Hostname());
      if (host.starts_with("www.")) host.erase(0, 4);
      u->Host = std::move(host);
      if (u->Scheme == "http") u->Scheme = "https";
      return u->String();
    }
  }
  return base::ToLower(n);
}

std::string alternateTrailingSlash(std::string_view address) {
  auto u = Parse(address);
  if (!u || u->Path.empty() || u->Path == "/") return "";
  if (u->Path.back() != '/') {
    u->Path.push_back('/');
  } else {
    u->Path.pop_back();
    if (u->Path.empty()) u->Path = "/";
  }
  return u->String();
}

std::vector<std::string> LookupVariants(std::string_view address) {
  std::string n = NormalizeURL(address);
  if (n.empty()) return {};
  std::string twin = alternateTrailingSlash(n);
  if (twin.empty() || twin == n) return {n};
  return {n, twin};
}

bool IsHostVariantGroup(const std::vector<std::string>& addresses) {
  std::string seen;
  bool any = false;
  for (const auto& a : addresses) {
    std::string key = MergeKey(a);
    if (key.empty()) continue;
    if (!any) {
      seen = std::move(key);
      any = true;
    } else if (key != seen) {
      return false;
    }
  }
  return any;
}

bool IsNonContentURL(const URL* address) {
  if (!address) return false;
  std::string p = base::ToLower(address->EscapedPath());
  if (p.empty()) p = base::ToLower(address->Path);
  for (std::string_view e : kNoisePaths) {
    if (p.starts_with(e)) return true;
    std::string_view bare = e.ends_with('/') ? e.substr(0, e.size() - 1) : e;
    if (p == bare) return true;
  }
  return false;
}

std::string PageID(std::string_view address) {
  std::string n = NormalizeURL(address);
  return base::UUIDv5URL(n.empty() ? address : std::string_view(n));
}

}  // namespace urls
