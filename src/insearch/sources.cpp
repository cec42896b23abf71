// The HTTP sources of the mention search: DuckDuckGo, Bing, SearXNG, Brave
// and Mojeek, one request at a time, each failure logged on one line.
#include <algorithm>
#include <chrono>
#include <random>

#include "base/log.h"
#include "base/strings.h"
#include "insearch/insearch.h"
#include "net/decode.h"
#include "urls/url.h"

namespace insearch {

namespace {

using namespace std::chrono_literals;

// Bounds one request, not a whole source: three DuckDuckGo pages can take up to 45 seconds
// together.
constexpr auto kRequestTimeout = 15s;
// Counts decoded bytes, since it is applied to the body that decodedBody returns.
constexpr size_t kBingBodyCap = 2 * 1024 * 1024;
constexpr size_t kSearxBodyCap = 1024 * 1024;
// Counts instances that gave at least one usable result, not those that merely answered.
constexpr int kSearxInstancesWithResults = 3;

// A per-request deadline under the service's context, released on scope exit.
struct Deadline {
  // Must stay declared before ctx: members are initialised in declaration order, and ctx refers
  // into this pair. A copied Deadline would still refer to the first one's context and would
  // cancel it a second time, so keep it as a plain local.
  std::pair<base::Context, base::Context::CancelFunc> made;
  const base::Context& ctx;
  Deadline(const base::Context& parent, std::chrono::seconds d) : made(parent.WithTimeout(d)), ctx(made.first) {}
  ~Deadline() {
    if (made.second) made.second();
  }
};

// The request for address, or the reason it cannot be made.
base::Result<http::Request> newGET(const base::Context& ctx, const std::string& address) {
  // The parse is only a check; its result is discarded and the request carries the address exactly
  // as given.
  if (auto u = urls::Parse(address); !u) return std::unexpected(u.error());
  http::Request req;
  req.url = address;
  req.ctx = ctx;
  return req;
}

void setDesktopHeaders(http::Request& req) {
  req.headers.Set("User-Agent", kDesktopUserAgent);
  req.headers.Set("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  req.headers.Set("Accept-Language", "en-US,en;q=0.9");
}

void setJSONHeaders(http::Request& req) {
  req.headers.Set("User-Agent", kJSONUserAgent);
  req.headers.Set("Accept", "application/json, text/plain, */*");
}

// Overwrites the label on the whole list, so the parsers need not know which source name ends up
// in the answer.
void setSource(std::vector<WebResult>& list, std::string_view source) {
  for (auto& r : list) r.Source = source;
}

struct searxResult {
  std::string Title, URL, Content;
};
JSON_RECORD(searxResult, JSON_FIELD(searxResult, Title, "title"), JSON_FIELD(searxResult, URL, "url"),
            JSON_FIELD(searxResult, Content, "content"))
struct searxResponse {
  std::vector<searxResult> Results;
};
JSON_RECORD(searxResponse, JSON_FIELD(searxResponse, Results, "results"))

// Undoes the body's Content-Encoding: "br", "gzip" and, with withDeflate,
// "deflate"; any other coding (or none) leaves the body as sent. Fails when a
// gzip or zlib header cannot be read.
base::Result<std::unique_ptr<http::Body>> decodedBody(http::Response& resp, bool withDeflate) {
  // The match is exact, so a combined value such as "gzip, br" leaves the body undecoded.
  std::string coding = resp.headers.Get("Content-Encoding");
  // From here on resp no longer owns its body; callers must read and close the returned one.
  std::unique_ptr<http::Body> body = std::move(resp.body);
  if (coding == "br") return http::NewBrotliBody(std::move(body));
  if (coding == "gzip") return http::NewGzipBody(std::move(body));
  // DuckDuckGo passes true because its request offers deflate itself; Bing passes false and would
  // get such a body as sent.
  if (coding == "deflate" && withDeflate) return http::NewDeflateBody(std::move(body));
  return body;
}

// The two HTML engines that page the same way: stop after a request that
// cannot be built or sent and after a status other than 200; go on after a
// page whose body cannot be read.
SourceResults pagedHTMLSource(const base::Context& ctx, std::string_view engine, std::string_view source,
                              const std::function<std::string(int)>& addressOf,
                              std::vector<WebResult> (*parse)(std::string_view)) {
  SourceResults out;
  // Set before the first attempt, so Asked without Answered means that the source was tried and no
  // page could be read.
  out.Asked = true;
  // Two passes match the address builders: BraveURL and MojeekURL know one fixed second page, so a
  // third pass would fetch that page again and add its results twice.
  for (int page = 0; page < 2; ++page) {
    // Made inside the loop so each page gets its own 15 seconds. It has to live until the body is
    // read, and its destructor releases the context on break and continue too.
    Deadline d(ctx, kRequestTimeout);
    auto req = newGET(d.ctx, addressOf(page));
    if (!req) {
      base::Logf("insearch: build {} request (page {}): {}", engine, page, req.error().message());
      break;
    }
    setDesktopHeaders(*req);
    auto resp = searchClient().Do(std::move(*req));
    if (!resp) {
      base::Logf("insearch: request {} (page {}): {}", engine, page, resp.error().message());
      break;
    }
    // Results of an earlier page are kept: a 429 on page 1 still returns what page 0 found, with
    // Answered set.
    if (resp->status != 200) {
      base::Logf("insearch: {} returned {} on page {}", engine, resp->status, page);
      (void)resp->body->Close();
      break;
    }
    auto body = resp->ReadBody();
    if (!body) {
      base::Logf("insearch: read {} response (page {}): {}", engine, page, body.error().message());
      continue;
    }
    // Depends on a readable page, not on hits, so a page without results still counts as an answer
    // and can be told from a failed source.
    out.Answered = true;
    auto found = parse(*body);
    setSource(found, source);
    out.Results.insert(out.Results.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace

const http::Client& searchClient() {
  // Built on the first call and shared by the sources here; the language makes this initialisation
  // thread-safe.
  static const http::Client client;
  return client;
}

SourceResults duckDuckGoSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query) {
  SourceResults out;
  out.Asked = true;
  // Asks for offsets none, 50 and 100. Unlike pagedHTMLSource, a status other than 200 skips just
  // that page and the next one is still tried; only a request that cannot be built or sent ends
  // the loop.
  for (int page = 0; page < 3; ++page) {
    // Kept in a variable because the parser below needs the same address as the request.
    std::string address = DuckDuckGoURL(e, query, page);
    Deadline d(ctx, kRequestTimeout);
    auto req = newGET(d.ctx, address);
    if (!req) {
      base::Logf("insearch: build DuckDuckGo request (page {}): {}", page, req.error().message());
      break;
    }
    setDesktopHeaders(*req);
    // Asking for the codings ourselves means the body comes up as sent.
    req->headers.Set("Accept-Encoding", "gzip, deflate, br");
    req->headers.Set("Referer", e.DuckDuckGoHome);
    auto resp = searchClient().Do(std::move(*req));
    if (!resp) {
      base::Logf("insearch: request DuckDuckGo (page {}): {}", page, resp.error().message());
      break;
    }
    if (resp->status != 200) {
      (void)resp->ReadBody();
      base::Logf("insearch: DuckDuckGo returned {} on page {}", resp->status, page);
      continue;
    }
    // Only chooses the wording of the log line below; the decoding itself is decided in
    // decodedBody.
    bool gzipped = resp->headers.Get("Content-Encoding") == "gzip";
    auto body = decodedBody(*resp, true);
    if (!body) {
      if (gzipped)
        base::Logf("insearch: gzip response (page {}): {}", page, body.error().message());
      else
        base::Logf("insearch: read DuckDuckGo response (page {}): {}", page, body.error().message());
      continue;
    }
    // Decoding can also fail here, after the header was accepted, for example on a damaged stream,
    // so reading needs its own check.
    auto text = http::ReadAll(**body);
    (void)(*body)->Close();
    if (!text) {
      base::Logf("insearch: read DuckDuckGo response (page {}): {}", page, text.error().message());
      continue;
    }
    out.Answered = true;
    auto found = parseDuckDuckGoHTMLResults(*text, address);
    setSource(found, "duckduckgo");
    out.Results.insert(out.Results.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
  }
  return out;
}

// Sends one request for the first page only. Each early return leaves Asked true, Answered false
// and Results empty.
SourceResults bingSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query) {
  SourceResults out;
  out.Asked = true;
  // Bing gets the same bound as the other engines, so a stalled answer
  // cannot hold the whole search.
  Deadline d(ctx, kRequestTimeout);
  auto req = newGET(d.ctx, BingURL(e, query));
  if (!req) {
    base::Logf("insearch: build Bing request: {}", req.error().message());
    return out;
  }
  setDesktopHeaders(*req);
  auto resp = searchClient().Do(std::move(*req));
  if (!resp) {
    base::Logf("insearch: request Bing: {}", resp.error().message());
    return out;
  }
  if (resp->status != 200) {
    (void)resp->ReadBody();
    base::Logf("insearch: Bing returned {}", resp->status);
    return out;
  }
  auto body = decodedBody(*resp, false);
  if (!body) {
    base::Logf("insearch: Bing gzip: {}", body.error().message());
    return out;
  }
  auto text = http::ReadAll(**body, kBingBodyCap);
  (void)(*body)->Close();
  if (!text) {
    base::Logf("insearch: read Bing response: {}", text.error().message());
    return out;
  }
  out.Answered = true;
  out.Results = parseBingHTMLResults(*text);
  setSource(out.Results, "bing");
  return out;
}

// The lambda holds e and query by reference, which works because pagedHTMLSource calls it before
// returning and does not keep it.
SourceResults braveSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query) {
  return pagedHTMLSource(
      ctx, "Brave", "brave", [&](int page) { return BraveURL(e, query, page); }, parseBraveHTMLResults);
}

SourceResults mojeekSearchBacklinks(const base::Context& ctx, const Engines& e, std::string_view query) {
  return pagedHTMLSource(
      ctx, "Mojeek", "mojeek", [&](int page) { return MojeekURL(e, query, page); }, parseMojeekHTMLResults);
}

// ---- SearXNG ------------------------------------------------------------------

bool searxngEnabled(const settings::Integrations& in) {
  // Off unless the stored value is exactly "true": a missing group, a missing key, "1" and "TRUE"
  // all count as disabled.
  auto it = in.find("searxng");
  if (it == in.end()) return false;
  auto en = it->second.find("enabled");
  return en != it->second.end() && en->second == "true";
}

namespace {
std::string withoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}
}  // namespace

// Keeps two cases apart: nullopt means that nothing is configured (no group, no key or blank
// text), while an empty vector means that there is text but no line in it is usable.
std::optional<std::vector<std::string>> configuredSearxInstances(const settings::Integrations& in) {
  auto it = in.find("searxng");
  if (it == in.end()) return std::nullopt;
  auto inst = it->second.find("instances");
  if (inst == it->second.end()) return std::nullopt;
  std::string_view text = base::TrimSpace(inst->second);
  if (text.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& line : base::Split(text, "\n")) {
    std::string_view l = base::TrimSpace(line);
    // Lines without a lower-case http or https prefix are dropped silently. The rest lose their
    // trailing slashes, as SearxJSONURL and SearxHTMLURL need.
    if (base::HasPrefix(l, "http://") || base::HasPrefix(l, "https://")) out.push_back(withoutTrailingSlashes(l));
  }
  return out;
}

// Failures are logged and come back as an empty list, so the caller cannot tell a failed fetch
// from a directory without usable instances.
std::vector<std::string> fetchSearxInstancesFromSpace(const base::Context& ctx, const Engines& e) {
  // The directory has no bound of its own in the engines' contract; the
  // instances' 15 seconds keep a stalled directory from holding the search.
  Deadline d(ctx, kRequestTimeout);
  auto req = newGET(d.ctx, e.SearxDirectory);
  if (!req) {
    base::Logf("searxng: build instances request: {}", req.error().message());
    return {};
  }
  setJSONHeaders(*req);
  auto resp = searchClient().Do(std::move(*req));
  if (!resp) {
    base::Logf("searxng: request instances: {}", resp.error().message());
    return {};
  }
  if (resp->status != 200) {
    (void)resp->ReadBody();
    base::Logf("searxng: instances returned {}", resp->status);
    return {};
  }
  auto text = resp->ReadBody(kSearxBodyCap);
  if (!text) {
    base::Logf("searxng: read instances: {}", text.error().message());
    return {};
  }
  auto doc = base::json::Parse(*text);
  if (!doc) {
    base::Logf("searxng: parse instances json: {}", doc.error().message());
    return {};
  }
  if (!doc->isObject()) {
    base::LogLine("searxng: parse instances json: the document is not an object");
    return {};
  }
  std::vector<std::string> out;
  const base::json::Value* instances = doc->find("instances");
  // A missing or null "instances" is taken as an empty directory without a log line; another wrong
  // type is logged below.
  if (!instances || instances->isNull()) return out;
  if (!instances->isObject()) {
    base::LogLine("searxng: parse instances json: \"instances\" is not an object");
    return {};
  }
  // The instance addresses are the object's keys, so the values are ignored. Only https is
  // accepted here, whereas the configured list also takes http.
  for (const auto& [key, _] : instances->object()) {
    std::string_view k = base::TrimSpace(key);
    if (base::HasPrefix(k, "https://")) out.push_back(withoutTrailingSlashes(k));
  }
  // The directory's order carries no meaning; a fresh order each time spreads
  // the load over its instances.
  thread_local std::mt19937 rng{std::random_device{}()};
  // Order matters to searxngSearchBases, which asks from the front and may stop early. The
  // generator is per thread, so concurrent searches need no lock for it.
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

// Asks the bases in order, one at a time. Failed instances use up maxAsked as well: with a limit
// of 5 and two failures, at most three can contribute.
SourceResults searxngSearchBases(const base::Context& ctx, const std::vector<std::string>& bases, size_t maxAsked,
                                 std::string_view query) {
  SourceResults out;
  int withResults = 0;
  for (size_t i = 0; i < bases.size() && i < maxAsked; ++i) {
    const std::string& b = bases[i];
    // Set inside the loop, so an empty list or a limit of 0 leaves the source marked as not asked.
    out.Asked = true;
    Deadline d(ctx, kRequestTimeout);
    auto req = newGET(d.ctx, SearxJSONURL(b, query));
    if (!req) {
      base::Logf("searxng: build request for {}: {}", b, req.error().message());
      continue;
    }
    setJSONHeaders(*req);
    auto resp = searchClient().Do(std::move(*req));
    if (!resp) {
      base::Logf("searxng: request {}: {}", b, resp.error().message());
      continue;
    }
    if (resp->status != 200) {
      (void)resp->ReadBody();
      base::Logf("searxng: {} returned {}", b, resp->status);
      continue;
    }
    auto text = resp->ReadBody(kSearxBodyCap);
    if (!text) {
      base::Logf("searxng: read {}: {}", b, text.error().message());
      continue;
    }
    searxResponse parsed;
    // A body that does not decode, such as an HTML page sent with status 200, skips this instance
    // without setting Answered.
    if (auto st = base::json::Unmarshal(*text, parsed); !st) {
      base::Logf("searxng: parse {}: {}", b, st.error().message());
      continue;
    }
    out.Answered = true;
    int added = 0;
    for (const auto& r : parsed.Results) {
      std::string address(base::TrimSpace(r.URL));
      // An entry without an address is of no use later: MergeResults would skip it too. It also
      // must not count towards added.
      if (address.empty()) continue;
      out.Results.push_back({.Title = std::string(base::TrimSpace(r.Title)),
                             .URL = std::move(address),
                             .Snippet = std::string(base::TrimSpace(r.Content)),
                             .Source = "searxng"});
      ++added;
    }
    // The order of the two tests matters: withResults rises only when something was added. If
    // instances 1, 3 and 4 give results, the fifth is not asked. A page found by two instances
    // stays in the list twice; MergeResults drops the repeat when this list is one of its later
    // sources.
    if (added > 0 && ++withResults == kSearxInstancesWithResults) break;
  }
  return out;
}

}  // namespace insearch
