/*
 * Crawls a site through the headless browser pool and turns the outcomes into records. One loop
 * takes addresses from a queue, drops repeats and those out of scope, marks the ones robots rules
 * disallow and has the pool render the rest. Records leave through one lambda, which feeds the
 * callback, the event stream and the slim list returned at the end. Links of a built page join the
 * back of the queue, so the walk is breadth-first. An empty queue or a cancelled context ends the
 * loop, and the totals are sent only without a cancellation.
 */
#include <deque>
#include <mutex>
#include <set>

#include "base/hash.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "scraper/builder.h"
#include "scraper/chain.h"
#include "scraper/crawl.h"
#include "scraper/headless.h"
#include "security/security.h"
#include "seo/verify.h"
#include "urls/mask.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace scraper {

namespace {

std::string progress(std::initializer_list<std::pair<const char*, std::string>> fields) {
  base::json::Value v = base::json::Value::MakeObject();
  for (const auto& [k, val] : fields) v.set(k, val);
  return base::json::Write(v);
}

// Bare record for a page whose content is not built. The chain starts with the address itself, so
// a page without redirects has a chain of one.
models::Result stub(const std::string& address) {
  models::Result r;
  r.ID = base::UUIDv5URL(address);
  r.URL = address;
  r.RedirectChain = {address};
  return r;
}

// The security headers as the audit reads them, from the browser's map.
std::map<std::string, std::string> securityHeadersOf(const std::map<std::string, std::string>& lowered) {
  // The audit reads an http::Headers, so the map is copied into one; no collected headers becomes
  // an empty map.
  http::Headers h;
  for (const auto& [k, v] : lowered) h.Add(k, v);
  return security::CollectHeaders(&h).value_or(std::map<std::string, std::string>{});
}

}  // namespace

models::ResultWrapper crawlHeadless(const Scraper& s, const base::Context& ctx, int64_t propertyID,
                                    const std::string& startURL, const std::string& startHost,
                                    const ResultCallback& callback, const std::string& domain,
                                    const crawlConfig& cfg) {
  // Works on a copy, so the fallback below leaves the configuration as it was: a concurrency of 0
  // or less becomes 2.
  HeadlessOptions opts = cfg.jsRenderOpts ? *cfg.jsRenderOpts : HeadlessOptions{};
  if (opts.MaxConcurrency < 1) opts.MaxConcurrency = 2;
  const std::string& scope = cfg.scope;

  // Declared before the robots tester that is given its address, so it outlives the tester.
  http::Client robotsClient;
  robotsClient.timeout = std::chrono::seconds(15);
  std::string ua = base::TrimSpace(cfg.userAgent).empty() ? kDefaultUserAgent : cfg.userAgent;
  auto startParsed = urls::Parse(startURL);
  robotsTester disallowed =
      buildRobotsTester(ctx, &robotsClient, startParsed ? &*startParsed : nullptr, ua);

  headlessPool pool(opts);  // closed (its browser shut down) when this returns
  pool.setCookies(cfg.cookies);

  std::mutex queueMu, resultsMu;
  std::deque<std::string> queue{startURL};
  // Sitemap entries too long for any server are not requested.
  for (const auto& seed : cfg.seedURLs)
    if (!base::TrimSpace(seed).empty() && seed.size() <= kMaxURLLength) queue.push_back(seed);
  // Holds normalized addresses, so two spellings of one page count once.
  std::set<std::string> visited;
  std::vector<models::Result> results;
  int axeScanned = 0, axeWithIssues = 0, axeFailed = 0;

  // Takes the record by value: masking changes this copy, not the one the caller may still be
  // using. The event text must be made before the masking, while the password is still there to be
  // found in other fields. The callback sees the whole record and its result is ignored; only a
  // slim copy stays in memory.
  auto record = [&](models::Result r) {
    std::string json = resultEventJSON(r);
    MaskAddressPasswords(r);
    {
      std::lock_guard g(resultsMu);
      results.push_back(slimRecord(r));
    }
    if (callback) (void)callback(propertyID, r);
    s.emit("crawl:result", json, propertyID);
  };

  for (;;) {
    std::string next;
    {
      std::lock_guard g(queueMu);
      if (queue.empty()) break;
      next = std::move(queue.front());
      queue.pop_front();
    }
    if (ctx.Done()) break;
    std::string address = urls::NormalizeURL(next);
    if (address.empty() || visited.contains(address)) continue;
    // Marked before the scope and robots checks, so a rejected address is not judged again when
    // another page links to it.
    visited.insert(address);
    // Records carry the stored form; the request goes to the address as the
    // site wrote it, so "/blog/" is not fetched as "/blog" (a redirect or a
    // 404 on many sites) and robots rules see the real path.
    std::string fetchURL = std::string(base::TrimSpace(next));
    auto parsed = urls::Parse(fetchURL);
    if (!parsed || parsed->Host.empty()) {
      fetchURL = address;
      parsed = urls::Parse(address);
    }
    // These addresses leave no record at all, unlike the disallowed ones below.
    if (!parsed || !HostInCrawlScope(startHost, parsed->Hostname(), scope) || urls::IsNonContentURL(*parsed)) continue;

    // An empty tester disallows nothing.
    if (disallowed && disallowed(*parsed)) {
      models::Result r = stub(address);
      r.StatusCode = 200;
      r.RobotsDisallowed = true;
      record(std::move(r));
      continue;
    }

    const std::string shown = urls::MaskPassword(address);
    s.emit("crawl:progress", progress({{"stage", "request"}, {"url", shown}, {"msg", "Visiting " + shown}}),
           propertyID);
    auto outcome = pool.FetchURL(ctx, fetchURL, startHost);
    if (!outcome) {
      if (ctx.Done()) continue;  // the loop ends at the cancellation check
      models::Result r = stub(address);
      r.StatusCode = 0;
      r.SEOVerificationErrors = {FetchFailureFinding(outcome.error().message())};
      record(std::move(r));
      s.emit("crawl:progress",
             progress({{"stage", "error"}, {"url", shown}, {"msg", outcome.error().message()}}), propertyID);
      continue;
    }
    fetchOutcome& o = *outcome;
    // The record names the page by its stored form; the written spelling
    // that was requested is not a hop of its own.
    if (!o.RedirectChain.empty() && urls::NormalizeURL(o.RedirectChain.front()) == address)
      o.RedirectChain.front() = address;
    // An empty chain is replaced by the address, so back() below is valid. Hops are the entries
    // after the first: {a, b, c} counts 2 redirects, {a} counts 0.
    std::vector<std::string> chain = o.RedirectChain.empty() ? std::vector<std::string>{address} : o.RedirectChain;
    int64_t redirects = std::max<int64_t>(0, static_cast<int64_t>(chain.size()) - 1);

    // The redirect left the site, so the record has only response facts, the findings come from
    // those, and no links are queued.
    if (o.OffDomain) {
      models::Result r = stub(address);
      r.StatusCode = o.StatusCode;
      r.RedirectCount = redirects;
      r.RedirectChain = chain;
      r.ResponseTimeMs = o.ResponseTimeMs;
      r.SEOVerificationErrors = seo::Verify(r);
      record(std::move(r));
      s.emit("crawl:progress",
             progress({{"stage", "response"}, {"url", shown}, {"msg", "Stopped at off-domain redirect"}}), propertyID);
      continue;
    }

    ResponseFacts facts;
    facts.statusCode = o.StatusCode;
    facts.redirectCount = redirects;
    facts.redirectChain = chain;
    facts.responseTimeMs = o.ResponseTimeMs;
    facts.contentEncoding = o.ContentEncoding;
    // Map lookup is case-sensitive; the name must be in lower case, as the keys are.
    if (auto it = o.Headers.find("x-robots-tag"); it != o.Headers.end()) facts.xRobotsTag = it->second;
    facts.securityHeaders = securityHeadersOf(o.Headers);
    facts.jsonldMode = cfg.jsonldMode;
    // The page is built under the last address of the chain: for {a, b} the record is about b,
    // though a was queued.
    auto built = BuildResultFromHTML(o.HTML, urls::MaskPassword(chain.back()), domain, cfg.extractors, facts);
    if (!built) {
      models::Result r = stub(address);
      r.StatusCode = o.StatusCode;
      r.RedirectChain = chain;
      r.ResponseTimeMs = o.ResponseTimeMs;
      r.SEOVerificationErrors = seo::Verify(r);
      record(std::move(r));
      continue;
    }
    models::Result& r = built->result;

    // An error counts as a failure even if a result is present. With neither, the page enters no
    // total and stays unscanned.
    if (!o.AxeError.empty()) {
      ++axeFailed;
    } else if (o.Axe) {
      r.AccessibilityScanned = true;
      auto acc = axeResultToAccessibility(&*o.Axe);
      r.AccessibilityResult = acc.result;
      r.AccessibilityVerificationErrors = acc.issues;
      ++axeScanned;
      if (!acc.issues.empty()) ++axeWithIssues;
    }
    r.SEOVerificationErrors.insert(r.SEOVerificationErrors.end(), o.MobileIssues.begin(), o.MobileIssues.end());
    // Tools the builder found win over browser tools of the same name; the browser list only adds
    // names that are missing.
    if (!o.WebMCPTools.empty()) {
      if (r.WebMCPTools.empty()) {
        r.WebMCPTools = o.WebMCPTools;
      } else {
        std::set<std::string> have;
        for (const auto& t : r.WebMCPTools) have.insert(t.Name);
        for (const auto& t : o.WebMCPTools)
          if (!have.contains(t.Name)) r.WebMCPTools.push_back(t);
      }
    }
    if (!r.WebMCPTools.empty()) {
      // The builder's findings judged its own tool list. They are removed and the check is run
      // again on the merged list, otherwise old findings would stay beside new ones.
      std::erase_if(r.SEOVerificationErrors, [](const models::VerificationIssue& i) { return i.Category == "webmcp"; });
      auto more = seo::VerifyWebMCP(r.WebMCPTools);
      r.SEOVerificationErrors.insert(r.SEOVerificationErrors.end(), more.begin(), more.end());
    }

    s.emit("crawl:progress",
           progress({{"stage", "response"}, {"url", urls::MaskPassword(r.URL)}, {"title", r.Title}}), propertyID);
    record(r);

    std::lock_guard g(queueMu);
    for (auto& link : built->links) {
      // Only spares the queue: a link queued twice before its first visit is caught when it is
      // taken.
      if (visited.contains(urls::NormalizeURL(link))) continue;
      // A link that does not parse passes here and is judged when it is taken.
      if (auto lu = urls::Parse(link); lu && !HostInCrawlScope(startHost, lu->Hostname(), scope)) continue;
      queue.push_back(link);
    }
  }

  if (axeScanned + axeFailed > 0)
    base::Logf("accessibility: scanned {} pages, {} with issues, {} axe failures", axeScanned, axeWithIssues,
               axeFailed);
  if (!ctx.Done()) {
    base::json::Writer w;
    w.BeginObject();
    w.Key("total");
    // Counts bare records too, not just rendered pages.
    w.Int(static_cast<int64_t>(results.size()));
    w.Key("axe_scanned");
    w.Int(axeScanned);
    w.Key("axe_failed");
    w.Int(axeFailed);
    w.Key("axe_pages_with_issues");
    w.Int(axeWithIssues);
    w.EndObject();
    s.emit("crawl:complete", w.take(), propertyID);
  }
  (void)pool.close();
  // A cancelled run also returns the records gathered so far.
  models::ResultWrapper out;
  out.Results = std::move(results);
  return out;
}

}  // namespace scraper
