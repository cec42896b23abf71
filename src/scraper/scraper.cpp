/*
 * Builds a run's configuration out of closures and converts cookies and event JSON between text
 * and values. Each With function captures its arguments and returns a function that writes one
 * part of a crawlConfig; ApplyOptions runs these in list order on a fresh one, so of two options
 * that set the same field the later wins. ParseCookieHeader keeps repeated names as separate
 * cookies, and CookieHeaderFromCookies folds them when the header is written.
 */
#include "scraper/scraper.h"

#include <map>
#include <set>

#include "base/strings.h"

namespace scraper {

HeadlessOptions SearchFetchOptions(const std::string& browserPath) {
  HeadlessOptions o;
  o.BrowserPath = browserPath;
  o.MaxConcurrency = 5;
  o.WaitAfterLoad = std::chrono::seconds(2);
  o.NavigationTimeout = std::chrono::seconds(20);
  o.MobileUsability = false;
  return o;
}

std::string NormalizeCrawlScope(std::string_view scope) {
  return base::ToLower(base::TrimSpace(scope)) == "host" ? "host" : "registrable";
}

CrawlOption WithProxy(std::shared_ptr<proxy::Pool> pool, std::function<std::string()> getListURL) {
  // The lambda is not mutable, so captures are copied out rather than moved: one option can be
  // applied to several configurations, which then share the pool.
  return [pool = std::move(pool), get = std::move(getListURL)](crawlConfig& c) {
    c.proxyPool = pool;
    c.getListURL = get;
  };
}

CrawlOption WithUserAgent(std::string userAgent) {
  return [ua = std::string(base::TrimSpace(userAgent))](crawlConfig& c) { c.userAgent = ua; };
}

CrawlOption WithHeaders(std::map<std::string, std::string> headers) {
  return [headers = std::move(headers)](crawlConfig& c) {
    // Returning before emplace leaves c.headers unset instead of present but empty.
    if (headers.empty()) return;
    if (!c.headers) c.headers.emplace();
    for (const auto& [name, value] : headers) {
      // Trimming can make two keys equal: " A" sorts before "A" in the map, so the value given for
      // "A" is written last and stays.
      std::string_view n = base::TrimSpace(name);
      if (n.empty()) continue;
      (*c.headers)[std::string(n)] = std::string(base::TrimSpace(value));
    }
  };
}

CrawlOption WithCrawlScope(std::string scope) {
  return [s = NormalizeCrawlScope(scope)](crawlConfig& c) { c.scope = s; };
}

CrawlOption WithJsonldValidationMode(std::string mode) {
  return [m = base::ToLower(base::TrimSpace(mode))](crawlConfig& c) { c.jsonldMode = m; };
}

CrawlOption WithJSRendering(std::shared_ptr<HeadlessOptions> options) {
  return [o = std::move(options)](crawlConfig& c) { c.jsRenderOpts = o; };
}

CrawlOption WithCookies(std::vector<Cookie> cookies) {
  return [cookies = std::move(cookies)](crawlConfig& c) {
    c.cookies.insert(c.cookies.end(), cookies.begin(), cookies.end());
  };
}

CrawlOption WithExtractors(std::vector<ExtractorConfig> extractors) {
  return [e = std::move(extractors)](crawlConfig& c) { c.extractors = e; };
}

CrawlOption WithSeedURLs(std::vector<std::string> seeds) {
  return [seeds = std::move(seeds)](crawlConfig& c) {
    c.seedURLs.insert(c.seedURLs.end(), seeds.begin(), seeds.end());
  };
}

CrawlOption WithBatchCallback(BatchResultCallback cb) {
  return [cb = std::move(cb)](crawlConfig& c) { c.batchCallback = cb; };
}

CrawlOption WithPagePreparer(PrepareCallback cb) {
  return [cb = std::move(cb)](crawlConfig& c) { c.preparePage = cb; };
}

CrawlOption WithBuilders(int threads) {
  return [threads](crawlConfig& c) { c.builders = threads; };
}

crawlConfig ApplyOptions(const std::vector<CrawlOption>& options) {
  crawlConfig c;
  for (const auto& opt : options)
    if (opt) opt(c);
  c.scope = NormalizeCrawlScope(c.scope);
  return c;
}

std::string WithPropertyID(std::string_view objectJSON, int64_t propertyID) {
  std::string_view body = base::TrimSpace(objectJSON);
  // The size test has to come first, as front() and back() are undefined on an empty view. Only
  // the outer braces are checked; the text between them is not parsed.
  if (body.size() < 2 || body.front() != '{' || body.back() != '}') return std::string(objectJSON);
  body.remove_suffix(1);
  const std::string id = "\"property_id\":" + std::to_string(propertyID) + "}";
  // With id 7, {"a":1} becomes {"a":1,"property_id":7}, while "{ }" has no key to follow, so it
  // gets no comma and becomes {"property_id":7}.
  if (base::TrimSpace(body.substr(1)).empty()) return "{" + id;
  return std::string(body) + "," + id;
}

std::shared_ptr<Scraper> New(base::Context ctx, EmitFunc emit) {
  return std::make_shared<Scraper>(std::move(ctx), std::move(emit));
}

std::vector<Cookie> ParseCookieHeader(std::string_view header) {
  std::vector<Cookie> out;
  std::string_view text = base::TrimSpace(header);
  if (text.empty()) return out;
  for (const std::string& raw : base::Split(text, ";")) {
    std::string_view part = base::TrimSpace(raw);
    if (part.empty()) continue;
    // Only the first "=" splits, so "t=a=b" gives the name "t" and the value "a=b".
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = base::TrimSpace(part.substr(0, eq));
    if (name.empty()) continue;
    out.push_back(Cookie{std::string(name), std::string(base::TrimSpace(part.substr(eq + 1))), "", "/", false});
  }
  return out;
}

std::string CookieHeaderFromCookies(const std::vector<Cookie>& cookies) {
  // A cookie set again replaces the earlier one in its place, as a browser
  // keeps it: the rendered crawl, which hands the same list to the browser,
  // then sends the same values.
  std::vector<std::pair<std::string_view, std::string_view>> pieces;
  // Maps a name to its index in pieces, which stays valid when the vector grows. The views point
  // into cookies, which outlives them. For a=1, b=2, a=3 the result is "a=3; b=2".
  std::map<std::string_view, size_t> at;
  for (const auto& c : cookies) {
    if (c.Name.empty()) continue;
    auto [it, fresh] = at.try_emplace(c.Name, pieces.size());
    if (fresh)
      pieces.emplace_back(c.Name, c.Value);
    else
      pieces[it->second].second = c.Value;
  }
  std::string out;
  for (const auto& [name, value] : pieces) {
    if (!out.empty()) out += "; ";
    out.append(name).append("=").append(value);
  }
  return out;
}

}  // namespace scraper
