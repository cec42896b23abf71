// Mentions of a site in search engines: the query built from the site's
// address, the result parsers of each engine's pages, the decoders of their
// redirect links, the HTTP sources and the merge of what they found.
//
// Every engine address comes from one Engines table, so a run can be pointed
// at other servers; the parsers only look at the pages they are given. The
// sources never fail: each logs its own failures on one line ("insearch: "
// or "searxng: ") and hands back what it found before the failure, with a
// note of whether any of its requests was answered at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "html/dom.h"
#include "net/http.h"
#include "settings/records.h"

namespace insearch {

using base::json::OmitEmpty;

// One page that mentions the site, as an engine lists it.
struct WebResult {
  std::string Title;
  std::string URL;
  std::string DisplayURL;  // only DuckDuckGo fills it
  std::string Snippet;
  std::string Source;  // "duckduckgo", "bing", "searxng", "brave", "mojeek" or "google"
  bool operator==(const WebResult&) const = default;
};
JSON_RECORD(WebResult, JSON_FIELD(WebResult, Title, "title"), JSON_FIELD(WebResult, URL, "url"),
            JSON_FIELD(WebResult, DisplayURL, "display_url", OmitEmpty),
            JSON_FIELD(WebResult, Snippet, "snippet", OmitEmpty), JSON_FIELD(WebResult, Source, "source", OmitEmpty))

// The request endpoints of the engines. The defaults are the public ones.
struct Engines {
  std::string DuckDuckGoHTML = "https://html.duckduckgo.com/html/";
  std::string DuckDuckGoHome = "https://duckduckgo.com/";  // sent as Referer
  std::string BingSearch = "https://www.bing.com/search";
  std::string GoogleSearch = "https://www.google.com/search";
  std::string BraveSearch = "https://search.brave.com/search";
  std::string MojeekSearch = "https://www.mojeek.com/search";
  std::string SearxDirectory = "https://searx.space/data/instances.json";

  // Every endpoint under one base address ("http://127.0.0.1:PORT"): the
  // paths /duckduckgo/html/, /duckduckgo/, /bing/search, /google/search,
  // /brave/search, /mojeek/search and /searx-space/data/instances.json.
  static Engines Under(std::string_view base);
};

// ---- the mention query ------------------------------------------------------

struct SearchTarget {
  std::string HostPath;  // host with port, then the path without trailing "/"
  std::string Host;      // host name without port
};
// The parts of a property's stored address that the query is made of.
// Errors: "property has no URL", "parse property URL: ...", "property URL
// must use http or https scheme, got \"ftp\"", "property URL has no host".
base::Result<SearchTarget> sanitizeURLForSearch(std::string_view stored);
// "\"host:port/path\" -site:host": what every source searches for and the
// cache key.
std::string MentionQuery(const SearchTarget& t);
// The query as a URL query component (space as "+").
std::string EscapeQuery(std::string_view query);

// Request addresses of the engines for a query.
std::string DuckDuckGoURL(const Engines& e, std::string_view query, int page);  // page 0, 1, 2
std::string BingURL(const Engines& e, std::string_view query);
std::string GoogleURL(const Engines& e, std::string_view query);
std::string BraveURL(const Engines& e, std::string_view query, int page);   // page 0, 1
std::string MojeekURL(const Engines& e, std::string_view query, int page);  // page 0, 1
std::string SearxJSONURL(std::string_view base, std::string_view query);
// pageno 1 has no "&pageno=".
std::string SearxHTMLURL(std::string_view base, std::string_view query, int pageno);

// ---- parsers and link decoders ---------------------------------------------
// Parsers leave Source empty; their caller sets it.

std::vector<WebResult> parseDuckDuckGoHTMLResults(std::string_view page, std::string_view pageAddress);
// The target of a DuckDuckGo "/l/?uddg=" link resolved against base, or "".
std::string resolveDuckDuckGoRedirectURL(std::string_view link, const std::string* base);
std::vector<WebResult> parseBingHTMLResults(std::string_view page);
std::string bingCiteURL(const html::Node* block);
std::string resolveBingResultURL(std::string_view link);
std::string decodeBingUParam(std::string_view value);
std::string decodeBingBase64URL(std::string_view text);
// The trimmed text when it is an absolute http(s) address with a host, else "".
std::string httpURLOrEmpty(std::string_view text);
std::vector<WebResult> parseGoogleHTMLResults(std::string_view page);
std::vector<WebResult> parseSearxngHTMLResults(std::string_view page);
std::vector<WebResult> parseBraveHTMLResults(std::string_view page);
std::vector<WebResult> parseMojeekHTMLResults(std::string_view page);

// ---- sources ------------------------------------------------------------------

// What one source found. Answered: at least one of its requests came back
// with a page or document that could be read (even one without results).
struct SourceResults {
  std::vector<WebResult> Results;
  bool Asked = false;
  bool Answered = false;
};

// The client every mention request goes through: the process's default
// transport, redirects followed, no proxy.
const http::Client& searchClient();

// Headers of the HTML result pages and of the JSON requests.
inline constexpr const char* kDesktopUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
inline constexpr const char* kJSONUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36";

// Three DuckDuckGo pages, each within 15 seconds under ctx.
SourceResults duckDuckGoSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query);
// One Bing page (2 MiB read at most), within 15 seconds.
SourceResults bingSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query);
SourceResults braveSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query);
SourceResults mojeekSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query);

// Whether the integrations switch SearXNG on (its "enabled" exactly "true").
bool searxngEnabled(const settings::Integrations& in);
// The configured "instances" text, one base per line; nullopt when it is
// blank (the directory is then asked). Only http:// and https:// lines stay,
// without trailing "/".
std::optional<std::vector<std::string>> configuredSearxInstances(const settings::Integrations& in);
// The https instances of the public directory, shuffled on every call; empty
// on any failure (logged). Bounded by 15 seconds.
std::vector<std::string> fetchSearxInstancesFromSpace(const base::Context& ctx, const Engines& e);
// Asks the bases in order, at most maxAsked of them, and stops once 3 gave
// results; each within 15 seconds and 1 MiB.
SourceResults searxngSearchBases(const base::Context& ctx, const std::vector<std::string>& bases, size_t maxAsked,
                                 std::string_view query);

// Appends each later source's results whose address is not empty and not in
// the list yet; DuckDuckGo's results start the list unchecked.
std::vector<WebResult> MergeResults(std::vector<WebResult> duckDuckGo,
                                    const std::vector<std::vector<WebResult>>& later);

// The answer text: {"query": ..., "results": [...] or null}, and
// "search_failed": true when no source answered at all.
std::string EncodeAnswer(std::string_view query, const std::vector<WebResult>& results, bool searchFailed);

// ---- the browser pass ----------------------------------------------------------

// Google, Bing, the first DuckDuckGo page, then three pages per SearXNG base.
std::vector<std::string> browserPageList(const Engines& e, std::string_view query,
                                         const std::vector<std::string>& searxBases);
// Parses the loaded pages by their position in the list (an empty page is
// skipped), logs a line per engine that gave results.
std::vector<WebResult> parseBrowserPages(const std::vector<std::string>& pageList,
                                         const std::vector<std::string>& htmlByPage);
// {"query": ..., "urls": {"bing": ..., "duckduckgo": ..., "google": ...}}.
std::string EncodeBrowserURLs(const Engines& e, std::string_view query);

}  // namespace insearch
