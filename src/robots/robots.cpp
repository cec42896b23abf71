/*
 * Reads robots.txt text into the Disallow values that apply to one agent and tests addresses
 * against them. Parse walks the lines with one flag that the latest User-agent line sets, and
 * Rules::Test looks for a stored value that begins the path. IsDisallowed chains the two, parsing
 * the text anew on each call.
 */
#include "robots/robots.h"

#include "base/strings.h"

namespace robots {
namespace {

bool userAgentMatches(std::string_view token, std::string_view agent) {
  // An empty token is contained in any text, so without this a User-agent line with no value would
  // apply to everyone.
  if (token.empty()) return false;
  if (token == "*") return true;
  return base::Contains(agent, token);
}

}  // namespace

Rules Parse(std::string_view content, std::string_view userAgent) {
  Rules rules;
  const std::string agent = base::ToLower(base::TrimSpace(userAgent));
  bool applies = false;
  size_t pos = 0;
  while (pos <= content.size()) {
    size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) nl = content.size();
    std::string_view line = base::TrimSpace(content.substr(pos, nl - pos));
    // On a last line without a newline nl is content.size(), so pos lands one past it and ends the
    // loop.
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    // Lower-casing per code point keeps byte offsets for ASCII prefixes only
    // when the prefix itself is ASCII, which both field names are.
    if (base::HasPrefix(base::AsciiLower(line.substr(0, 11)), "user-agent:")) {
      std::string token = base::ToLower(base::TrimSpace(line.substr(11)));
      applies = userAgentMatches(token, agent);
      continue;
    }
    if (applies && base::HasPrefix(base::AsciiLower(line.substr(0, 9)), "disallow:")) {
      rules.disallowPaths_.emplace_back(base::TrimSpace(line.substr(9)));
    }
  }
  return rules;
}

TestResult Rules::Test(const urls::URL* address) const {
  TestResult r;
  if (!address) return r;
  r.Path = address->EscapedPath();
  if (r.Path.empty()) r.Path = "/";
  // The first match in file order wins, not the longest: with /a listed before /a/b, the path
  // /a/b/c reports /a.
  for (const auto& d : disallowPaths_) {
    if (!d.empty() && base::HasPrefix(r.Path, d)) {
      r.Allowed = false;
      r.MatchedDisallow = d;
      break;
    }
  }
  return r;
}

TestResult IsDisallowed(const urls::URL* address, std::string_view content, std::string_view userAgent) {
  return Parse(content, userAgent).Test(address);
}

base::Result<std::optional<urls::URL>> ResolveTestURL(std::string_view input, std::string_view siteURL) {
  std::string_view in = base::TrimSpace(input);
  if (in.empty()) return std::optional<urls::URL>();
  auto againstSite = [&]() -> base::Result<std::optional<urls::URL>> {
    urls::URL site = TRY(urls::Parse(base::TrimSpace(siteURL)));
    if (site.Scheme.empty()) site.Scheme = "https";
    urls::URL resolved = TRY(site.Parse(in));
    return std::optional<urls::URL>(std::move(resolved));
  };
  if (in[0] == '/') return againstSite();
  urls::URL u = TRY(urls::Parse(in));
  // The site address is not parsed on this route, so a malformed one cannot fail an absolute
  // input.
  if (!u.Scheme.empty()) return std::optional<urls::URL>(std::move(u));
  return againstSite();
}

}  // namespace robots
