#include "urls/urls.h"

#include <array>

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

bool Equal(std::string_view a, std::string_view b) { return NormalizeURL(a) == NormalizeURL(b); }

std::string MergeKey(std::string_view address) {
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
