// The crawler object and the options a crawl run is configured with.
//
// The service makes one Scraper for the process's lifetime; every run gets
// its settings as an ordered list of CrawlOption functions, applied to a
// fresh crawlConfig (a later option overrides a field or appends to a list).
// The object keeps no state between runs and has no lock: two runs at the
// same time each work on their own configuration.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "models/result.h"
#include "proxy/proxy.h"
#include "scraper/extractor.h"
#include "seo/links.h"

namespace scraper {

// The settings of one headless browser pool.
struct HeadlessOptions {
  std::string BrowserPath;                       // empty: the launcher finds a browser
  int MaxConcurrency = 0;                        // below 1 means 2
  std::chrono::milliseconds WaitAfterLoad{0};    // 0 or less means 1 second
  std::chrono::milliseconds NavigationTimeout{0};  // 0 or less means 30 seconds
  std::string Scope;                             // "host" or "registrable"
  bool MobileUsability = false;
};

// The preset of the search-presence fetches.
HeadlessOptions SearchFetchOptions(const std::string& browserPath);

// One cookie a crawl sends. Empty Domain means the page's host; empty Path "/".
struct Cookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  bool Secure = false;
  bool operator==(const Cookie&) const = default;
};

// Called for every record a run produces; its error is not examined.
using ResultCallback = std::function<base::Status(int64_t propertyID, const models::Result& result)>;
// What a batch store works out of a built record ahead of its turn, on the
// builder thread that made the record, so that the one thread that stores
// does less per page. The store defines its own kind.
struct PreparedPage {
  virtual ~PreparedPage() = default;
};
// Called on a builder thread for every built record, with its anchors when
// the run read them; null prepares nothing.
using PrepareCallback = std::function<std::unique_ptr<PreparedPage>(
    int64_t propertyID, const models::Result& result, const std::vector<seo::PageAnchor>* anchors)>;
// A record as a batch store gets it.
struct StoredPage {
  const models::Result* result = nullptr;
  // The page's candidate link anchors read from the builder's tree; null
  // when the store has to read them from the record's HTML.
  const std::vector<seo::PageAnchor>* anchors = nullptr;
  // A record made from the response headers; the page's next record
  // replaces it.
  bool provisional = false;
  // What the preparer made of this record; null when it made nothing or the
  // record was not built (a provisional or bare record). Handed over: the
  // store may take its parts, as nothing reads it after the call.
  PreparedPage* prepared = nullptr;
};
// Called with the records that are ready, in order (several per call while
// the store is the slowest stage); returns one status per record, which the
// run does not examine either.
using BatchResultCallback =
    std::function<std::vector<base::Status>(int64_t propertyID, std::span<const StoredPage> pages)>;

// Event name and its data as JSON text.
using EmitFunc = std::function<void(std::string_view name, const std::string& dataJSON)>;

// The settings of one run.
struct crawlConfig {
  std::shared_ptr<proxy::Pool> proxyPool;
  std::function<std::string()> getListURL;
  std::string userAgent;
  std::optional<std::map<std::string, std::string>> headers;
  std::vector<std::string> seedURLs;
  // Present means a JavaScript-rendered crawl. Shared with the caller: the run
  // writes its normalised scope into it.
  std::shared_ptr<HeadlessOptions> jsRenderOpts;
  std::vector<ExtractorConfig> extractors;
  std::string scope;
  std::vector<Cookie> cookies;
  std::string jsonldMode;
  // Set: the plain HTTP crawl hands its records to this in place of the
  // per-record callback.
  BatchResultCallback batchCallback;
  // With a batch store: run on each built record before the store gets it.
  PrepareCallback preparePage;
  // Threads that build page records beside the fetching; 0 picks a number
  // from the machine's cores.
  int builders = 0;
};

using CrawlOption = std::function<void(crawlConfig&)>;

CrawlOption WithProxy(std::shared_ptr<proxy::Pool> pool, std::function<std::string()> getListURL);
CrawlOption WithUserAgent(std::string userAgent);  // trimmed
// Entries with a blank name are left out; names and values are trimmed.
CrawlOption WithHeaders(std::map<std::string, std::string> headers);
CrawlOption WithCrawlScope(std::string scope);
CrawlOption WithJsonldValidationMode(std::string mode);  // lower-cased, trimmed
CrawlOption WithJSRendering(std::shared_ptr<HeadlessOptions> options);
CrawlOption WithCookies(std::vector<Cookie> cookies);              // appends
CrawlOption WithExtractors(std::vector<ExtractorConfig> extractors);  // replaces
CrawlOption WithSeedURLs(std::vector<std::string> seeds);          // appends
CrawlOption WithBatchCallback(BatchResultCallback cb);
CrawlOption WithPagePreparer(PrepareCallback cb);
CrawlOption WithBuilders(int threads);

// An empty configuration with the options applied in order and the scope
// normalised (so no scope option means "registrable").
crawlConfig ApplyOptions(const std::vector<CrawlOption>& options);

// "host" when the text, trimmed and lower-cased, is "host"; else "registrable".
std::string NormalizeCrawlScope(std::string_view scope);

// The JSON object text with "property_id": propertyID added as its last key;
// any other text unchanged.
std::string WithPropertyID(std::string_view objectJSON, int64_t propertyID);

// The crawler object.
class Scraper {
 public:
  Scraper(base::Context ctx, EmitFunc emit) : ctx_(std::move(ctx)), emit_(std::move(emit)) {}

  // Sends an event when the object has an emit function. A crawl's events
  // name the property crawled: given a propertyID, a data object gets the
  // key "property_id" after its own keys, so that a screen of one property
  // can tell another's crawl apart.
  void emit(std::string_view name, const std::string& dataJSON, int64_t propertyID = 0) const {
    if (!emit_) return;
    if (propertyID == 0) return emit_(name, dataJSON);
    emit_(name, WithPropertyID(dataJSON, propertyID));
  }
  const base::Context& ctx() const { return ctx_; }

  // Runs one crawl of a property's pages on the caller's thread (see crawl.h).
  models::ResultWrapper Crawl(const base::Context& ctx, int64_t propertyID, std::string_view startURL,
                              const ResultCallback& callback, const std::vector<CrawlOption>& options) const;

 private:
  base::Context ctx_;
  EmitFunc emit_;
};

// Never fails.
std::shared_ptr<Scraper> New(base::Context ctx, EmitFunc emit);

// A Cookie header split into cookies (path "/"); blank names and parts
// without "=" are dropped.
std::vector<Cookie> ParseCookieHeader(std::string_view header);
// "a=1; b=2": each name once, where it first came, with the value it was
// given last; nameless ones skipped.
std::string CookieHeaderFromCookies(const std::vector<Cookie>& cookies);

}  // namespace scraper
