// The mention query, the engines' request addresses, the merge and the answer.
#include <set>

#include "base/strings.h"
#include "insearch/insearch.h"
#include "urls/url.h"

namespace insearch {

// Strips trailing slashes first, so each joined path has a single slash at the seam: base "b//"
// gives "b/bing/search". An empty base gives paths that start with "/".
Engines Engines::Under(std::string_view base) {
  std::string b(base);
  while (!b.empty() && b.back() == '/') b.pop_back();
  Engines e;
  e.DuckDuckGoHTML = b + "/duckduckgo/html/";
  e.DuckDuckGoHome = b + "/duckduckgo/";
  e.BingSearch = b + "/bing/search";
  e.GoogleSearch = b + "/google/search";
  e.BraveSearch = b + "/brave/search";
  e.MojeekSearch = b + "/mojeek/search";
  e.SearxDirectory = b + "/searx-space/data/instances.json";
  return e;
}

base::Result<SearchTarget> sanitizeURLForSearch(std::string_view stored) {
  std::string_view trimmed = base::TrimSpace(stored);
  std::string clean;
  clean.reserve(trimmed.size());
  // Drops control bytes such as line breaks but keeps tabs. The unsigned cast matters: where char
  // is signed, UTF-8 bytes above 127 would compare as negative and be lost.
  for (char c : trimmed)
    if (static_cast<unsigned char>(c) >= 32 || c == '\t') clean.push_back(c);
  if (clean.empty()) return base::Fail("property has no URL");
  // The cut counts bytes and comes before parsing, so the query string uses up the limit too,
  // although it is dropped later.
  if (clean.size() > 2048) clean.resize(2048);
  auto u = urls::Parse(clean);
  if (!u) return base::FailWrap("parse property URL", u.error());
  std::string scheme = base::AsciiLower(u->Scheme);
  if (scheme != "http" && scheme != "https")
    return base::Fail("property URL must use http or https scheme, got \"" + u->Scheme + "\"");  // a parsed scheme needs no escapes
  std::string host = u->Hostname();
  if (host.empty()) host = u->Host;
  host = std::string(base::TrimSpace(host));
  if (host.empty()) return base::Fail("property URL has no host");
  // Leaves out scheme, query and fragment, so a stored URL with path "/blog/" on "host" becomes
  // "host/blog", and a bare root becomes "host".
  std::string hostPath = u->Host + u->Path;
  while (!hostPath.empty() && hostPath.back() == '/') hostPath.pop_back();
  return SearchTarget{std::move(hostPath), std::move(host)};
}

// For HostPath "host/blog" and Host "host" this gives "host/blog" in double quotes, then
// -site:host. The quotes ask for the exact phrase; -site: keeps the property's own pages out.
std::string MentionQuery(const SearchTarget& t) { return "\"" + t.HostPath + "\" -site:" + t.Host; }

std::string EscapeQuery(std::string_view query) { return urls::QueryEscape(query); }

std::string DuckDuckGoURL(const Engines& e, std::string_view query, int page) {
  std::string u = e.DuckDuckGoHTML + "?q=" + EscapeQuery(query);
  // Pages count from 0: page 1 gives s=50, page 2 gives s=100, and page 0 sends no offset.
  if (page > 0) u += "&s=" + std::to_string(page * 50);
  return u;
}

std::string BingURL(const Engines& e, std::string_view query) { return e.BingSearch + "?q=" + EscapeQuery(query); }

std::string GoogleURL(const Engines& e, std::string_view query) {
  return e.GoogleSearch + "?q=" + EscapeQuery(query);
}

std::string BraveURL(const Engines& e, std::string_view query, int page) {
  std::string u = e.BraveSearch + "?q=" + EscapeQuery(query);
  // The offset is fixed, so each page above 0 means the same second page.
  if (page > 0) u += "&offset=1";
  return u;
}

std::string MojeekURL(const Engines& e, std::string_view query, int page) {
  std::string u = e.MojeekSearch + "?q=" + EscapeQuery(query) + "&fmt=html";
  if (page > 0) u += "&s=11";
  return u;
}

// The base must come without a trailing slash, because "/search" is appended as it is.
std::string SearxJSONURL(std::string_view base, std::string_view query) {
  return std::string(base) + "/search?q=" + EscapeQuery(query) + "&format=json";
}

std::string SearxHTMLURL(std::string_view base, std::string_view query, int pageno) {
  std::string u = std::string(base) + "/search?q=" + EscapeQuery(query);
  // Here pages count from 1, unlike the other builders.
  if (pageno > 1) u += "&pageno=" + std::to_string(pageno);
  return u;
}

// Earlier sources win: [a] merged with {a, b} and {b, c} gives a, b, c, with a's title and snippet
// from the first list. The first list is taken as it is, repeats and empty URLs included.
std::vector<WebResult> MergeResults(std::vector<WebResult> duckDuckGo,
                                    const std::vector<std::vector<WebResult>>& later) {
  std::vector<WebResult> merged = std::move(duckDuckGo);
  for (const auto& source : later) {
    if (source.empty()) continue;
    std::set<std::string, std::less<>> seen;
    for (const auto& r : merged)
      if (!r.URL.empty()) seen.insert(r.URL);
    for (const auto& r : source) {
      // The insert both tests and records the URL, so repeats within one source are dropped as
      // well.
      if (r.URL.empty() || !seen.insert(r.URL).second) continue;
      merged.push_back(r);
    }
  }
  return merged;
}

namespace {
struct answer {
  std::string Query;
  std::vector<WebResult> Results;
  bool SearchFailed = false;
};
JSON_RECORD(answer, JSON_FIELD(answer, Query, "query"), JSON_FIELD(answer, Results, "results"),
            JSON_FIELD(answer, SearchFailed, "search_failed", OmitEmpty))

struct browserURLs {
  std::string Bing, DuckDuckGo, Google;
};
JSON_RECORD(browserURLs, JSON_FIELD(browserURLs, Bing, "bing"), JSON_FIELD(browserURLs, DuckDuckGo, "duckduckgo"),
            JSON_FIELD(browserURLs, Google, "google"))
struct browserAnswer {
  std::string Query;
  browserURLs URLs;
};
JSON_RECORD(browserAnswer, JSON_FIELD(browserAnswer, Query, "query"), JSON_FIELD(browserAnswer, URLs, "urls"))
}  // namespace

std::string EncodeAnswer(std::string_view query, const std::vector<WebResult>& results, bool searchFailed) {
  return base::json::Marshal(answer{std::string(query), results, searchFailed});
}

std::string EncodeBrowserURLs(const Engines& e, std::string_view query) {
  // The inner braces fill browserURLs by position. All three members are strings, so a changed
  // order would still compile and swap the links.
  return base::json::Marshal(
      browserAnswer{std::string(query), {BingURL(e, query), DuckDuckGoURL(e, query, 0), GoogleURL(e, query)}});
}

}  // namespace insearch
