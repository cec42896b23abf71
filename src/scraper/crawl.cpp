#include "scraper/crawl.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "base/hash.h"
#include "base/json.h"
#include "base/strings.h"
#include "netutil/netutil.h"
#include "scraper/builder.h"
#include "scraper/chain.h"
#include "scraper/collector.h"
#include "scraper/headless.h"
#include "security/security.h"
#include "seo/verify.h"
#include "urls/urls.h"

namespace scraper {
namespace {

using base::json::Value;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

models::Result bareFromFacts(const std::string& url, const ResponseFacts& facts);

// The per-run state of a plain HTTP crawl.
class HTTPCrawl {
 public:
  HTTPCrawl(const Scraper& s, base::Context ctx, int64_t propertyID, const ResultCallback& cb, crawlConfig cfg,
            std::string startHost, std::string domain)
      : scraper_(s),
        ctx_(std::move(ctx)),
        propertyID_(propertyID),
        callback_(cb),
        cfg_(std::move(cfg)),
        startHost_(std::move(startHost)),
        domain_(std::move(domain)) {}

  std::vector<models::Result> Run(const urls::URL& start, std::string_view startURL);

 private:
  void onRequest(CollectorRequest& req);
  void onHeaders(CollectorResponse& resp);
  void onResponse(CollectorResponse& resp);
  void onError(CollectorResponse& resp, const base::Error& err);
  void onBodyError(CollectorResponse& resp, const base::Error& err);
  void onLink(const HTMLElement& el);

  // Replaces the address's provisional record (or appends), then hands the
  // record to the callback and sends it.
  void deliver(models::Result r, bool provisional);
  void progress(Value payload) { scraper_.emit("crawl:progress", base::json::Write(payload)); }
  int64_t elapsedMs(const CollectorRequest* req) const;
  bool disallowed(const std::string& url) const;
  RedirectLog::Entry redirectsOf(const std::string& url);
  models::Result bareRecord(const CollectorResponse& resp);
  ResponseFacts factsOf(const CollectorResponse& resp);

  const Scraper& scraper_;
  base::Context ctx_;
  int64_t propertyID_;
  const ResultCallback& callback_;
  crawlConfig cfg_;
  std::string startHost_, domain_;

  std::shared_ptr<EncodingMap> encodings_ = std::make_shared<EncodingMap>();
  std::shared_ptr<RedirectLog> redirects_ = std::make_shared<RedirectLog>();
  robotsTester robots_;
  Collector* collector_ = nullptr;

  std::mutex mu_;  // guards the two fields below
  std::vector<models::Result> results_;
  std::map<std::string, size_t> provisional_;
};


std::vector<models::Result> HTTPCrawl::Run(const urls::URL& start, std::string_view startURL) {
  std::string ua = cfg_.userAgent;
  if (base::TrimSpace(ua).empty()) ua = kDefaultUserAgent;

  CrawlClientParams params;
  params.ctx = ctx_;
  params.startHost = startHost_;
  params.scope = cfg_.scope;
  params.proxyPool = cfg_.proxyPool;
  params.getListURL = cfg_.getListURL;
  params.encodings = encodings_;
  params.redirects = redirects_;
  http::Client client = NewCrawlClient(params);

  Collector c(client);
  c.userAgent = ua;
  collector_ = &c;
  robots_ = buildRobotsTester(ctx_, &client, &start, ua);

  c.OnRequest([this](CollectorRequest& r) { onRequest(r); });
  c.OnResponseHeaders([this](CollectorResponse& r) { onHeaders(r); });
  c.OnResponse([this](CollectorResponse& r) { onResponse(r); });
  c.OnError([this](CollectorResponse& r, const base::Error& e) { onError(r, e); });
  c.OnBodyError([this](CollectorResponse& r, const base::Error& e) { onBodyError(r, e); });
  c.OnHTML("a[href]", [this](const HTMLElement& el) { onLink(el); });

  for (const auto& seed : cfg_.seedURLs) {
    if (base::TrimSpace(seed).empty()) continue;
    (void)c.Visit(seed);
  }
  (void)c.Visit(startURL);
  collector_ = nullptr;

  std::lock_guard lock(mu_);
  if (!ctx_.Done()) {
    Value done = Value::MakeObject();
    done.set("total", Value(static_cast<int64_t>(results_.size())));
    scraper_.emit("crawl:complete", base::json::Write(done));
  }
  return std::move(results_);
}

void HTTPCrawl::onRequest(CollectorRequest& req) {
  auto u = urls::Parse(req.url);
  if (ctx_.Done() || (u && urls::IsNonContentURL(*u))) {
    req.Abort();
    return;
  }
  if (u) {
    u->Fragment.clear();
    u->RawFragment.clear();
    req.url = u->String();
  }
  if (cfg_.headers)
    for (const auto& [name, value] : *cfg_.headers) req.headers.Set(http::Headers::CanonicalKey(name), value);
  if (!cfg_.cookies.empty()) {
    std::string cookies = CookieHeaderFromCookies(cfg_.cookies);
    std::string existing(base::TrimSpace(req.headers.Get("Cookie")));
    req.headers.Set("Cookie", existing.empty() ? cookies : existing + "; " + cookies);
  }
  req.ctx["start_ms"] = std::to_string(nowMs());
  std::string msg = "Visiting " + req.url;
  printLine(msg);
  Value p = Value::MakeObject();
  p.set("stage", "request");
  p.set("url", req.url);
  p.set("msg", msg);
  progress(std::move(p));
}

int64_t HTTPCrawl::elapsedMs(const CollectorRequest* req) const {
  if (!req) return 0;
  auto it = req->ctx.find("start_ms");
  if (it == req->ctx.end()) return 0;
  int64_t start = 0;
  if (!base::json::ParseIntText(it->second, INT64_MIN, INT64_MAX, &start)) return 0;
  return nowMs() - start;
}

bool HTTPCrawl::disallowed(const std::string& url) const {
  auto u = urls::Parse(url);
  return u && robots_ && robots_(*u);
}

RedirectLog::Entry HTTPCrawl::redirectsOf(const std::string& url) {
  auto e = redirects_->Take(url);
  if (!e) return {0, {url}};
  if (e->chain.size() > 1 && e->chain.front() != url) (void)redirects_->Take(e->chain.front());
  return *e;
}

void HTTPCrawl::onHeaders(CollectorResponse& resp) {
  if (ctx_.Done()) return;
  std::string encoding = encodings_->Take(resp.url).value_or(resp.headers.Get("X-Original-Content-Encoding"));
  if (resp.request) resp.request->ctx["content_encoding"] = encoding;
  models::Result r;
  r.ID = base::UUIDv5URL(resp.url);
  r.URL = resp.url;
  r.StatusCode = resp.status;
  r.RedirectChain = {resp.url};
  r.ContentEncoding = encoding;
  r.RobotsDisallowed = disallowed(resp.url);
  r.ResponseTimeMs = elapsedMs(resp.request);
  r.SEOVerificationErrors = seo::Verify(r);
  deliver(std::move(r), /*provisional=*/true);
}

// The record of a page that has no built record: the response facts alone,
// with the on-page findings for them.
models::Result bareFromFacts(const std::string& url, const ResponseFacts& facts) {
  models::Result r;
  r.ID = base::UUIDv5URL(url);
  r.URL = url;
  r.StatusCode = facts.statusCode;
  r.RedirectCount = facts.redirectCount;
  r.RedirectChain = facts.redirectChain;
  r.ResponseTimeMs = facts.responseTimeMs;
  r.ContentEncoding = facts.contentEncoding;
  r.RobotsDisallowed = facts.robotsDisallowed;
  r.SEOVerificationErrors = seo::Verify(r);
  return r;
}

ResponseFacts HTTPCrawl::factsOf(const CollectorResponse& resp) {
  RedirectLog::Entry redirects = redirectsOf(resp.url);
  ResponseFacts facts;
  facts.statusCode = resp.status;
  facts.redirectCount = redirects.count;
  facts.redirectChain = std::move(redirects.chain);
  facts.responseTimeMs = elapsedMs(resp.request);
  if (resp.request) {
    auto it = resp.request->ctx.find("content_encoding");
    if (it != resp.request->ctx.end()) facts.contentEncoding = it->second;
  }
  facts.robotsDisallowed = disallowed(resp.url);
  return facts;
}

models::Result HTTPCrawl::bareRecord(const CollectorResponse& resp) { return bareFromFacts(resp.url, factsOf(resp)); }

void HTTPCrawl::onResponse(CollectorResponse& resp) {
  ResponseFacts facts = factsOf(resp);
  facts.xRobotsTag = resp.headers.Get("X-Robots-Tag");
  facts.securityHeaders = security::CollectHeaders(&resp.headers).value_or(std::map<std::string, std::string>{});
  facts.jsonldMode = cfg_.jsonldMode;

  // The collector walks the links of this same parse afterwards.
  const auto& parsed = resp.ParsedBody();
  base::Result<BuildOutput> built;
  if (parsed)
    built = BuildResultFromHTML(*parsed, resp.body, resp.url, domain_, cfg_.extractors, facts);
  else
    built = base::Fail(parsed.error());
  if (built) {
    Value p = Value::MakeObject();
    p.set("stage", "response");
    p.set("url", resp.url);
    p.set("title", built->result.Title);
    progress(std::move(p));
    deliver(std::move(built->result), false);
    return;
  }
  printLine("Error building result from HTML: " + built.error().message());
  Value p = Value::MakeObject();
  p.set("stage", "error");
  p.set("url", resp.url);
  p.set("msg", "Error building result from HTML");
  p.set("err", built.error().message());
  progress(std::move(p));
  deliver(bareFromFacts(resp.url, facts), false);
}

void HTTPCrawl::onError(CollectorResponse& resp, const base::Error&) {
  if (ctx_.Done() || resp.status < 400) return;
  deliver(bareRecord(resp), false);
  Value p = Value::MakeObject();
  p.set("stage", "error");
  p.set("url", resp.url);
  p.set("msg", fmt::format("HTTP {}", resp.status));
  progress(std::move(p));
}

// A page whose headers arrived but whose body failed (a time-out, a dropped
// connection, a body that does not decode) must not stay stored as a good
// page: its provisional record gives way to a bare one that carries the
// failure as a finding.
void HTTPCrawl::onBodyError(CollectorResponse& resp, const base::Error& err) {
  if (ctx_.Done()) return;
  models::Result r = bareRecord(resp);
  r.SEOVerificationErrors.push_back(
      {"http", "body", "Response body could not be read: " + err.message(), models::kSeverityError});
  deliver(std::move(r), false);
  printLine("Error reading response body: " + err.message());
  Value p = Value::MakeObject();
  p.set("stage", "error");
  p.set("url", resp.url);
  p.set("msg", "Error reading response body");
  p.set("err", err.message());
  progress(std::move(p));
}

void HTTPCrawl::onLink(const HTMLElement& el) {
  if (ctx_.Done()) return;
  std::string abs = el.AbsoluteURL(el.Attr("href"));
  if (abs.empty()) return;
  auto u = urls::Parse(abs);
  if (!u || urls::IsNonContentURL(*u)) return;
  if (!HostInCrawlScope(startHost_, u->Hostname(), cfg_.scope)) {
    printLine("Skipping external link: " + abs);
    return;
  }
  // Fetch the address as the site wrote it (without its fragment): a site
  // that serves only "/blog/" answers "/blog" with a redirect or a 404, and
  // either would be reported against a page that is linked correctly. The
  // visited set and the store still treat both spellings as one page.
  u->Fragment.clear();
  u->RawFragment.clear();
  if (collector_) (void)collector_->Visit(u->String());
}

void HTTPCrawl::deliver(models::Result r, bool provisional) {
  {
    std::lock_guard lock(mu_);
    auto it = provisional_.find(r.URL);
    if (provisional) {
      provisional_[r.URL] = results_.size();
      results_.push_back(r);
    } else if (it != provisional_.end()) {
      results_[it->second] = r;
      provisional_.erase(it);
    } else {
      results_.push_back(r);
    }
  }
  if (callback_) (void)callback_(propertyID_, r);
  scraper_.emit("crawl:result", base::json::Marshal(r));
}

}  // namespace

models::ResultWrapper Scraper::Crawl(const base::Context& ctx, int64_t propertyID, std::string_view startURL,
                                     const ResultCallback& callback, const std::vector<CrawlOption>& options) const {
  crawlConfig cfg = ApplyOptions(options);
  models::ResultWrapper out;
  auto start = urls::Parse(startURL);
  if (!start) {
    out.Error = start.error();
    return out;
  }
  std::string startHost = start->Hostname();
  std::string domain = netutil::RegistrableDomain(startHost);

  if (cfg.jsRenderOpts) {
    cfg.jsRenderOpts->Scope = cfg.scope;
    return crawlHeadless(*this, ctx, propertyID, std::string(startURL), startHost, callback, domain, cfg);
  }

  HTTPCrawl run(*this, ctx, propertyID, callback, std::move(cfg), startHost, domain);
  out.Results = run.Run(*start, startURL);
  return out;
}

}  // namespace scraper
