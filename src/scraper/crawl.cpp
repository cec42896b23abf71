#include "scraper/crawl.h"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/hash.h"
#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "netutil/netutil.h"
#include "scraper/builder.h"
#include "scraper/chain.h"
#include "scraper/collector.h"
#include "scraper/frontier.h"
#include "scraper/headless.h"
#include "security/security.h"
#include "seo/links.h"
#include "seo/verify.h"
#include "urls/mask.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace scraper {
namespace {

using base::json::Value;

// The finding of a page that could not be fetched, before the failure's text.
constexpr std::string_view kNotFetched = "Page could not be fetched: ";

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

// A page's full record, built beside the fetching.
struct BuildJob {
  std::string url;
  std::string body;
  // The collector's parse when it made one; else the builder parses.
  bool parsed = false;
  base::Result<html::Document> doc = base::Fail("not parsed");
  ResponseFacts facts;
  bool wantAnchors = false;
  size_t charge = 0;     // its share of the pipeline's byte budget
  // Filled by the builder; done is set last, under the pipeline's lock.
  bool done = false;
  bool built = false;
  models::Result record;
  std::string json;
  std::vector<seo::PageAnchor> anchors;
  std::unique_ptr<PreparedPage> prepared;
  std::string error;

  // A rendered page. Queued when its rendering starts, so that records
  // leave in the order pages were taken from the frontier; given to a
  // builder once the browser is done with it (or finished with a record of
  // its own when it failed or ended out of scope).
  bool rendering = false;
  struct Rendered {
    std::string address;  // the requested address in its stored form
    std::optional<AxeResult> axe;
    std::string axeError;
    std::vector<models::WebMCPTool> tools;
    std::vector<models::VerificationIssue> mobile;
  };
  std::unique_ptr<Rendered> rendered;
  std::optional<models::Result> fixed;  // the page's record, made without building
  std::optional<Value> fixedEvent;      // and the progress event after it
  std::vector<std::string> links;       // rendered and built: the links to follow
};

// One step of the run's output, in the order it has to leave.
struct Step {
  enum class Kind { Event, Line, Record, Build };
  Kind kind = Kind::Event;
  std::string name;  // Event: its name
  std::string text;  // Event: its data; Line: the line
  models::Result record;
  bool provisional = false;
  // Record, provisional: until when it may wait at the front for the record
  // that replaces it.
  std::chrono::steady_clock::time_point heldUntil{};
  std::string json;  // Record: its crawl:result data
  std::vector<seo::PageAnchor> anchors;
  bool hasAnchors = false;
  std::unique_ptr<PreparedPage> prepared;  // Record: what the store's preparer made of it
  std::shared_ptr<BuildJob> job;  // Build: becomes a record when built
};

// An event's data as it is sent: the object with the crawl's property id
// added, made where the step is made (on the fetching or a builder thread)
// so the thread that sends the events only writes them out. A record's JSON
// runs to tens of kilobytes: the id goes on the end of it in place.
std::string withPropertyIDInPlace(std::string json, int64_t propertyID) {
  if (propertyID == 0) return json;
  if (json.size() < 2 || json.front() != '{' || json.back() != '}' ||
      base::TrimSpace(std::string_view(json).substr(1, json.size() - 2)).empty())
    return WithPropertyID(json, propertyID);
  json.back() = ',';
  json += "\"property_id\":";
  json += std::to_string(propertyID);
  json += '}';
  return json;
}

Step eventStep(std::string_view name, const Value& payload, int64_t propertyID) {
  Step s;
  s.kind = Step::Kind::Event;
  s.name = name;
  s.text = withPropertyIDInPlace(base::json::Write(payload), propertyID);
  return s;
}

// json, when given, is the record's event data with the property id added.
Step recordStep(models::Result r, int64_t propertyID, std::string json = {}) {
  Step s;
  s.kind = Step::Kind::Record;
  s.json = json.empty() ? withPropertyIDInPlace(resultEventJSON(r), propertyID) : std::move(json);
  MaskAddressPasswords(r);
  s.record = std::move(r);
  return s;
}

// The per-run state of a plain HTTP crawl.
//
// Four stages: the crawl's own thread fetches, one page at a time in the
// walk's order, and queues every output step (events, lines, records, and
// the pages to build) in that order; builder threads make the full records
// and their event data; one store thread takes the steps in order and hands
// the ready records to the store (several at once when the store is the
// slowest stage); one send thread then sends each stored batch's events and
// lines in order, while the store thread goes on with the next batch. The
// store is the one stage that cannot be spread over threads, so it does
// nothing else. The queues are bounded, so a fast fetch waits for the
// slower stages and memory does not grow with the site.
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
  // The same pipeline with pages rendered by the headless browser pool,
  // breadth-first, as many at once as the pool renders.
  std::vector<models::Result> RunRendered(const urls::URL& start, std::string_view startURL);

 private:
  static constexpr size_t kMaxSteps = 1024;
  static constexpr size_t kMaxPagesAhead = 128;
  // Pages ahead are bounded by bytes too: a page in flight holds its markup,
  // its parsed tree (and the copies the readable and main-content forms are
  // cut from), then its record (the markup again, those forms, its text) and
  // that record as JSON, until the store has taken it; measured, a page of
  // text peaks near sixteen times its body. One page is let through
  // whatever its size. The budget leaves room for one page at the body cap
  // in the builders and the next one fetched beside it, so that a crawl of
  // such pages stays under a gigabyte.
  static constexpr size_t kMaxBytesAhead = size_t(256) << 20;
  static constexpr size_t kChargePerBodyByte = 16;
  static constexpr size_t kMinCharge = size_t(64) << 10;
  // Once built, a page is charged for what it built when that is more than
  // its share from the body: its record, that record as event data, and the
  // row the store prepares from it, each about the size of the event data.
  // What a page builds is bounded by its body (the checks cap their
  // findings), but a page whose record outweighs sixteen times its body
  // still holds back the pages behind it rather than run past the budget.
  static constexpr size_t kChargePerBuiltByte = 3;
  static constexpr size_t kBatchRecords = 128;
  // How long a provisional record may wait for the record that replaces it:
  // far more than a page takes to read and build, far less than a user
  // notices.
  static constexpr std::chrono::milliseconds kProvisionalHold{500};
  // The allocator keeps what a large page freed in the arena of the thread
  // that freed it (measured: the resident size twice the live heap with
  // pages at the body cap), so after a batch of that weight the free pages
  // are handed back to the system.
  static constexpr size_t kTrimAfterBytes = size_t(64) << 20;

  void onRequest(CollectorRequest& req);
  void onHeaders(CollectorResponse& resp);
  void onResponse(CollectorResponse& resp);
  void onError(CollectorResponse& resp, const base::Error& err);
  void onBodyError(CollectorResponse& resp, const base::Error& err);
  void onLink(const HTMLElement& el);

  // Starts the builders and the store and send stages, runs fetch on this
  // thread, and returns once every step is stored and sent.
  void runStages(const std::function<void()>& fetch);
  // A render stage: takes addresses from the frontier until none is left
  // and no page in flight can add more.
  void renderLoop(headlessPool& pool);
  // A rendered page's outcome, under pmu_: to a builder, or done as it is.
  void rendered(const std::shared_ptr<BuildJob>& job, bool build);
  void applyRendered(BuildJob& job);
  // A rendered page is through: its links (if any) join the frontier.
  void pageThrough(std::vector<std::string> links);
  // A fetch that failed: its bare record with the failure as a finding, the
  // console line "<message>: <error>" and the error progress event.
  struct Failure {
    std::string_view category, field, finding, message;
  };
  void recordFailure(const CollectorResponse& resp, const Failure& f, const base::Error& err);

  void push(Step step);
  void event(std::string_view name, Value payload);
  void line(std::string text);
  void record(models::Result r, bool provisional);
  void progress(Value payload) { event("crawl:progress", std::move(payload)); }

  void buildLoop();
  void deliverLoop();
  // Whether the step at the front can be delivered; sets holding_.
  bool frontReady();
  bool waitsForItsPage() const;
  // Turns a batch's built pages into their steps and stores its records;
  // false after a stop (nothing is to be sent).
  bool store(std::vector<Step>& batch, std::vector<Step>& steps);
  void sendLoop();
  void send(std::vector<Step>& steps);
  void keep(const models::Result& r, bool provisional);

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

  // The pipeline.
  std::mutex pmu_;
  // Each stage waits on its own condition, so a step queued wakes only the
  // stage that can use it.
  std::condition_variable buildCv_, deliverCv_, spaceCv_;
  std::deque<Step> steps_;                        // in output order
  std::deque<std::shared_ptr<BuildJob>> toBuild_;  // in fetch order
  size_t builds_ = 0;                              // build steps queued and not yet delivered
  size_t maxBuilds_ = 2;
  size_t bytesAhead_ = 0;  // charges of the build steps not yet delivered
  bool fetched_ = false, stopBuilders_ = false;
  // The deliver stage waits for what replaces a provisional record: pushes
  // and finished builds wake it.
  bool holding_ = false;

  // Stored batches waiting for the send thread, with the budget charges
  // they release once sent.
  struct Stored {
    std::vector<Step> steps;
    size_t charged = 0;
  };
  static constexpr size_t kMaxStoredBatches = 2;
  std::condition_variable sendCv_, sendSpaceCv_;
  std::deque<Stored> stored_;
  bool storeDone_ = false;

  // The rendered crawl's frontier: addresses in the order found, the visited
  // keys (the collector's, so both crawls count a page the same way), and the
  // pages taken whose links are not known yet.
  std::mutex fmu_;
  std::condition_variable fcv_;
  // Both kept so that an endless site's frontier does not grow the crawl's
  // memory (scraper/frontier.h).
  WalkQueue frontier_;
  VisitedSet visitedKeys_;
  int inflight_ = 0;
  std::atomic<int> axeScanned_{0}, axeWithIssues_{0}, axeFailed_{0};

  // Written by the send thread only; read after it has ended.
  std::vector<models::Result> results_;
  size_t recorded_ = 0;  // the records results_ holds, or would hold
  std::unordered_map<std::string, size_t> provisional_;
};

void HTTPCrawl::push(Step step) {
  std::unique_lock lock(pmu_);
  bool build = step.kind == Step::Kind::Build;
  if (build) step.job->charge = std::max(step.job->body.size(), kMinCharge) * kChargePerBodyByte;
  spaceCv_.wait(lock, [&] {
    return steps_.size() < kMaxSteps &&
           (!build || (builds_ < maxBuilds_ && (bytesAhead_ == 0 || bytesAhead_ + step.job->charge <= kMaxBytesAhead)));
  });
  if (build) {
    ++builds_;
    bytesAhead_ += step.job->charge;
    if (!step.job->rendering) {
      toBuild_.push_back(step.job);
      buildCv_.notify_one();
    }
  }
  if (step.kind == Step::Kind::Record && step.provisional)
    step.heldUntil = std::chrono::steady_clock::now() + kProvisionalHold;
  bool wasEmpty = steps_.empty();
  steps_.push_back(std::move(step));
  if (wasEmpty || holding_) deliverCv_.notify_one();
}

void HTTPCrawl::event(std::string_view name, Value payload) { push(eventStep(name, payload, propertyID_)); }

void HTTPCrawl::line(std::string text) {
  Step s;
  s.kind = Step::Kind::Line;
  s.text = std::move(text);
  push(std::move(s));
}

void HTTPCrawl::record(models::Result r, bool provisional) {
  Step s = recordStep(std::move(r), propertyID_);
  s.provisional = provisional;
  push(std::move(s));
}

// The builders are the crawl's parallel stage and run ahead of the store;
// the fetch, the store and the send are one thread each, and every page
// waits on each of them in turn. A builder that takes a core from one of
// those holds up the whole crawl (measured: the store thread waited for a
// core a fifth of a crawl on four cores), so the builders yield to them:
// each builder thread, made for this crawl and ended with it, runs a few
// steps below the priority it was started with. A thread may always lower
// its own priority; should that fail, it runs as it was.
constexpr int kBuilderNiceSteps = 5;

void lowerBuilderPriority() {
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  int now = ::getpriority(PRIO_PROCESS, self);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, self, std::min(now + kBuilderNiceSteps, 19));
}

// Half the cores build pages, the other half left to the fetch, the store,
// the send and the rest of the machine: building is most of a page's CPU
// (the parse and the two content forms), so with four builders a crawl on
// fifteen cores waited on them while the store was idle two fifths of the
// time. With seven the store, a single thread, is already the slower stage
// (measured: busy 84 % of a crawl), so more than eight builders would only
// add memory: each holds a page in flight. One core, or two, still gets a
// builder.
int defaultBuilders(unsigned cores) { return std::clamp(static_cast<int>(cores) / 2, 1, 8); }

void HTTPCrawl::buildLoop() {
  lowerBuilderPriority();
  std::unique_lock lock(pmu_);
  for (;;) {
    buildCv_.wait(lock, [&] { return stopBuilders_ || !toBuild_.empty(); });
    if (toBuild_.empty()) return;
    std::shared_ptr<BuildJob> job = std::move(toBuild_.front());
    toBuild_.pop_front();
    lock.unlock();
    // A stopped or replaced crawl builds nothing more: what it would build
    // is dropped unstored anyway.
    if (!ctx_.Done()) {
      if (!job->parsed) job->doc = html::Parse(job->body, ctx_);
      if (job->doc) {
        // Built against the address without its password: the links the
        // page's texts are resolved with must not carry it into the store.
        BuildOutput out = BuildResultFromHTML(*job->doc, job->body, urls::MaskPassword(job->url), domain_,
                                              cfg_.extractors, job->facts, &ctx_);
        if (job->wantAnchors && !ctx_.Done()) job->anchors = seo::CollectAnchors(*job->doc, job->body);
        // A stop while it was built leaves the record incomplete: it is
        // dropped, as everything a stopped crawl has not stored.
        if (!ctx_.Done()) {
          job->record = std::move(out.result);
          if (job->rendered) {
            job->links = std::move(out.links);
            applyRendered(*job);
          }
          job->json = withPropertyIDInPlace(resultEventJSON(job->record), propertyID_);
          MaskAddressPasswords(job->record);
          if (cfg_.batchCallback && cfg_.preparePage)
            job->prepared = cfg_.preparePage(propertyID_, job->record, job->wantAnchors ? &job->anchors : nullptr);
          job->built = true;
        }
      } else if (job->rendered) {
        // A rendered page the parser rejects: its response facts alone.
        models::Result r = bareFromFacts(job->rendered->address, job->facts);
        r.RedirectCount = 0;
        r.ContentEncoding.clear();
        r.SEOVerificationErrors = seo::Verify(r);
        job->fixed = std::move(r);
      } else {
        job->error = job->doc.error().message();
      }
    }
    job->doc = base::Fail("built");
    job->body = std::string();
    const size_t built = job->json.size() * kChargePerBuiltByte;
    std::vector<std::string> links = std::move(job->links);
    bool rendered = job->rendered != nullptr;
    lock.lock();
    if (built > job->charge) {
      bytesAhead_ += built - job->charge;
      job->charge = built;
    }
    job->done = true;
    if (!steps_.empty() && (steps_.front().job == job || holding_)) deliverCv_.notify_one();
    // The record may leave now; the links join the frontier after, so the
    // store never waits on the frontier's lock.
    if (rendered) {
      lock.unlock();
      pageThrough(std::move(links));
      lock.lock();
    }
  }
}

// A provisional record at the front waits until the record that replaces it
// is ready (the page's built record, or a bare one), so the two go into one
// batch and the page's row is written once: stored alone, it would be
// written, then rewritten with every index and the full-text entry a moment
// later. It goes alone once another page's record follows it or the fetch is
// over with nothing behind it (nothing replaces it), or once the queue is
// full (nothing more can come). Nor does it wait longer than a moment: a
// page whose body comes slowly is listed from its headers meanwhile, and is
// stored before a stop would leave it out.
bool HTTPCrawl::waitsForItsPage() const {
  if (steps_.size() >= kMaxSteps) return false;
  if (std::chrono::steady_clock::now() >= steps_.front().heldUntil) return false;
  for (size_t i = 1; i < steps_.size(); ++i) {
    const Step& s = steps_[i];
    if (s.kind == Step::Kind::Build) return !s.job->done;
    if (s.kind == Step::Kind::Record) return false;
  }
  return !fetched_;
}

bool HTTPCrawl::frontReady() {
  holding_ = false;
  if (steps_.empty()) return false;
  const Step& front = steps_.front();
  if (front.kind == Step::Kind::Build) return front.job->done;
  if (front.kind == Step::Kind::Record && front.provisional && waitsForItsPage()) {
    holding_ = true;
    return false;
  }
  return true;
}

void HTTPCrawl::deliverLoop() {
  std::unique_lock lock(pmu_);
  for (;;) {
    while (!frontReady() && !(fetched_ && steps_.empty())) {
      if (holding_)
        deliverCv_.wait_until(lock, steps_.front().heldUntil);
      else
        deliverCv_.wait(lock);
    }
    if (steps_.empty()) return;
    std::vector<Step> batch;
    size_t records = 0, charged = 0;
    // A full batch still takes what replaces its last provisional record
    // (and the lines before it): in one batch the two make one row write.
    bool lastProvisional = false;
    while (frontReady() &&
           (records < kBatchRecords || (lastProvisional && steps_.front().kind != Step::Kind::Record))) {
      Step& front = steps_.front();
      if (front.kind == Step::Kind::Build) {
        --builds_;
        charged += front.job->charge;
      }
      if (front.kind == Step::Kind::Build || front.kind == Step::Kind::Record) {
        ++records;
        lastProvisional = front.kind == Step::Kind::Record && front.provisional;
      }
      batch.push_back(std::move(front));
      steps_.pop_front();
    }
    spaceCv_.notify_one();
    lock.unlock();
    Stored done;
    done.charged = charged;
    if (!store(batch, done.steps)) done.steps.clear();
    batch.clear();
    lock.lock();
    sendSpaceCv_.wait(lock, [&] { return stored_.size() < kMaxStoredBatches; });
    stored_.push_back(std::move(done));
    sendCv_.notify_one();
  }
}

void HTTPCrawl::sendLoop() {
  std::unique_lock lock(pmu_);
  for (;;) {
    sendCv_.wait(lock, [&] { return storeDone_ || !stored_.empty(); });
    if (stored_.empty()) return;
    Stored batch = std::move(stored_.front());
    stored_.pop_front();
    sendSpaceCv_.notify_one();
    lock.unlock();
    send(batch.steps);
    batch.steps.clear();
    if (batch.charged >= kTrimAfterBytes) ::malloc_trim(0);
    lock.lock();
    // The batch's pages are freed only now: until then they count.
    bytesAhead_ -= batch.charged;
    if (batch.charged) spaceCv_.notify_one();
  }
}

bool HTTPCrawl::store(std::vector<Step>& batch, std::vector<Step>& steps) {
  // A stop stores and sends nothing more.
  if (ctx_.Done()) return false;
  steps.reserve(batch.size() + 8);
  for (Step& s : batch) {
    if (s.kind != Step::Kind::Build) {
      steps.push_back(std::move(s));
      continue;
    }
    BuildJob& job = *s.job;
    if (job.fixed) {
      steps.push_back(recordStep(std::move(*job.fixed), propertyID_));
      if (job.fixedEvent) steps.push_back(eventStep("crawl:progress", *job.fixedEvent, propertyID_));
      continue;
    }
    if (job.built) {
      Value p = Value::MakeObject();
      p.set("stage", "response");
      p.set("url", urls::MaskPassword(job.url));
      p.set("title", job.record.Title);
      steps.push_back(eventStep("crawl:progress", p, propertyID_));
      Step rec = recordStep(std::move(job.record), propertyID_, std::move(job.json));
      rec.anchors = std::move(job.anchors);
      rec.hasAnchors = job.wantAnchors;
      rec.prepared = std::move(job.prepared);
      steps.push_back(std::move(rec));
      continue;
    }
    if (ctx_.Done()) return false;  // the builder skipped it
    Step ln;
    ln.kind = Step::Kind::Line;
    ln.text = "Error building result from HTML: " + job.error;
    steps.push_back(std::move(ln));
    Value p = Value::MakeObject();
    p.set("stage", "error");
    p.set("url", urls::MaskPassword(job.url));
    p.set("msg", "Error building result from HTML");
    p.set("err", job.error);
    steps.push_back(eventStep("crawl:progress", p, propertyID_));
    steps.push_back(recordStep(bareFromFacts(job.url, job.facts), propertyID_));
  }
  batch.clear();

  if (cfg_.batchCallback) {
    std::vector<StoredPage> pages;
    for (Step& s : steps)
      if (s.kind == Step::Kind::Record)
        pages.push_back({&s.record, s.hasAnchors ? &s.anchors : nullptr, s.provisional, s.prepared.get()});
    if (!pages.empty()) (void)cfg_.batchCallback(propertyID_, pages);
  }
  return true;
}

// Sends a stored batch's events and lines in order (a per-page callback has
// each record just before its event); the events' data carry the property id
// already.
void HTTPCrawl::send(std::vector<Step>& steps) {
  for (Step& s : steps) {
    switch (s.kind) {
      case Step::Kind::Event:
        scraper_.emit(s.name, s.text);
        break;
      case Step::Kind::Line:
        printLine(s.text);
        break;
      case Step::Kind::Record:
        keep(s.record, s.provisional);
        if (!cfg_.batchCallback && callback_) (void)callback_(propertyID_, s.record);
        scraper_.emit("crawl:result", s.json);
        break;
      case Step::Kind::Build:
        break;
    }
    // The page's texts are not needed once it is stored and sent.
    s = Step();
  }
}

// Replaces the address's provisional record (or appends). A caller that
// stores every record through its batch callback has them all already: the
// run then counts them without keeping them, so an endless site does not
// grow the run's memory by a record a page (some two kilobytes each, even
// slimmed).
void HTTPCrawl::keep(const models::Result& r, bool provisional) {
  const bool kept = !cfg_.batchCallback;
  auto it = provisional_.find(r.URL);
  if (provisional) {
    provisional_[r.URL] = results_.size();
    ++recorded_;
    if (kept) results_.push_back(slimRecord(r));
  } else if (it != provisional_.end()) {
    if (kept) results_[it->second] = slimRecord(r);
    provisional_.erase(it);
  } else {
    ++recorded_;
    if (kept) results_.push_back(slimRecord(r));
  }
}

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
  c.ctx = ctx_;
  collector_ = &c;
  robots_ = buildRobotsTester(ctx_, &client, &start, ua);

  c.OnRequest([this](CollectorRequest& r) { onRequest(r); });
  c.OnResponseHeaders([this](CollectorResponse& r) { onHeaders(r); });
  c.OnResponse([this](CollectorResponse& r) { onResponse(r); });
  c.OnError([this](CollectorResponse& r, const base::Error& e) { onError(r, e); });
  c.OnBodyError([this](CollectorResponse& r, const base::Error& e) { onBodyError(r, e); });
  c.OnLinks([this](const HTMLElement& el) { onLink(el); });

  runStages([&] {
    // Seeds come from the site's sitemaps, which may list any host: only the
    // ones in scope are fetched, like links.
    for (const auto& seed : cfg_.seedURLs) {
      if (base::TrimSpace(seed).empty()) continue;
      if (auto u = urls::Parse(base::TrimSpace(seed)); u && !u->Host.empty() &&
                                                       !HostInCrawlScope(startHost_, u->Hostname(), cfg_.scope)) {
        line("Skipping external link: " + urls::MaskPassword(base::TrimSpace(seed)));
        continue;
      }
      (void)c.Visit(seed);
    }
    (void)c.Visit(startURL);
    collector_ = nullptr;
  });

  // Every record is stored and sent by now: crawl:complete follows the last.
  if (!ctx_.Done()) {
    Value done = Value::MakeObject();
    done.set("total", Value(static_cast<int64_t>(recorded_)));
    scraper_.emit("crawl:complete", base::json::Write(done), propertyID_);
  }
  return std::move(results_);
}

void HTTPCrawl::runStages(const std::function<void()>& fetch) {
  int builders = cfg_.builders;
  if (builders <= 0) builders = defaultBuilders(std::thread::hardware_concurrency());
  maxBuilds_ = kMaxPagesAhead;
  std::vector<std::thread> threads;
  for (int i = 0; i < builders; ++i) threads.emplace_back([this] { buildLoop(); });
  std::thread delivery([this] {
    deliverLoop();
    std::lock_guard lock(pmu_);
    storeDone_ = true;
    sendCv_.notify_one();
  });
  std::thread sender([this] { sendLoop(); });

  fetch();

  {
    std::lock_guard lock(pmu_);
    fetched_ = true;
    deliverCv_.notify_one();
  }
  delivery.join();
  sender.join();
  {
    std::lock_guard lock(pmu_);
    stopBuilders_ = true;
    buildCv_.notify_all();
  }
  for (auto& t : threads) t.join();
}

std::vector<models::Result> HTTPCrawl::RunRendered(const urls::URL& start, std::string_view startURL) {
  HeadlessOptions opts = cfg_.jsRenderOpts ? *cfg_.jsRenderOpts : HeadlessOptions{};
  if (opts.MaxConcurrency < 1) opts.MaxConcurrency = 2;

  // Pages load with the browser's own network stack; only robots.txt is
  // fetched here, with the crawl's user agent.
  http::Client robotsClient;
  robotsClient.timeout = std::chrono::seconds(15);
  std::string ua = base::TrimSpace(cfg_.userAgent).empty() ? kDefaultUserAgent : cfg_.userAgent;
  robots_ = buildRobotsTester(ctx_, &robotsClient, &start, ua);

  headlessPool pool(opts);  // its browser shut down however the run ends
  pool.setCookies(cfg_.cookies);

  frontier_.Push(startURL);
  // Sitemap entries too long for any server are not requested.
  for (const auto& seed : cfg_.seedURLs)
    if (!base::TrimSpace(seed).empty() && seed.size() <= kMaxURLLength) frontier_.Push(seed);

  // A stop wakes the render stages waiting for the frontier.
  uint64_t wake = ctx_.OnDone([this] {
    std::lock_guard lock(fmu_);
    fcv_.notify_all();
  });
  runStages([&] {
    std::vector<std::thread> renderers;
    for (int i = 0; i < opts.MaxConcurrency; ++i) renderers.emplace_back([&] { renderLoop(pool); });
    for (auto& t : renderers) t.join();
  });
  ctx_.RemoveOnDone(wake);

  int scanned = axeScanned_.load(), failed = axeFailed_.load(), withIssues = axeWithIssues_.load();
  if (scanned + failed > 0)
    base::Logf("accessibility: scanned {} pages, {} with issues, {} axe failures", scanned, withIssues, failed);
  if (!ctx_.Done()) {
    Value done = Value::MakeObject();
    done.set("total", Value(static_cast<int64_t>(recorded_)));
    done.set("axe_scanned", Value(static_cast<int64_t>(scanned)));
    done.set("axe_failed", Value(static_cast<int64_t>(failed)));
    done.set("axe_pages_with_issues", Value(static_cast<int64_t>(withIssues)));
    scraper_.emit("crawl:complete", base::json::Write(done), propertyID_);
  }
  (void)pool.close();
  return std::move(results_);
}

void HTTPCrawl::renderLoop(headlessPool& pool) {
  for (;;) {
    auto job = std::make_shared<BuildJob>();
    std::string fetchURL, address;
    {
      std::unique_lock lock(fmu_);
      for (;;) {
        if (ctx_.Done()) return;
        if (frontier_.empty()) {
          if (inflight_ == 0) {
            fcv_.notify_all();
            return;
          }
          fcv_.wait(lock);
          continue;
        }
        std::string next;
        (void)frontier_.Pop(next);
        address = urls::NormalizeURL(next);
        // Records carry the stored form; the request goes to the address as
        // the site wrote it, so "/blog/" is not fetched as "/blog" (a
        // redirect or a 404 on many sites) and robots rules see the real path.
        fetchURL = std::string(base::TrimSpace(next));
        auto parsed = urls::Parse(fetchURL);
        if (!parsed || parsed->Host.empty()) {
          fetchURL = address;
          parsed = urls::Parse(address);
        }
        std::string key = Collector::VisitKey(fetchURL);
        if (address.empty() || key.empty() || !visitedKeys_.Insert(key)) continue;
        if (!parsed || !HostInCrawlScope(startHost_, parsed->Hostname(), cfg_.scope) ||
            urls::IsNonContentURL(*parsed))
          continue;
        // Queued under the frontier's lock: steps leave in the order pages
        // are taken.
        if (robots_ && robots_(*parsed)) {
          models::Result r;
          r.ID = RecordID(address);
          r.URL = address;
          r.StatusCode = 200;
          r.RedirectChain = {address};
          r.RobotsDisallowed = true;
          record(std::move(r), false);
          continue;
        }
        const std::string shown = urls::MaskPassword(address);
        Value p = Value::MakeObject();
        p.set("stage", "request");
        p.set("url", shown);
        p.set("msg", "Visiting " + shown);
        progress(std::move(p));
        job->rendering = true;
        job->url = address;
        Step st;
        st.kind = Step::Kind::Build;
        st.job = job;
        push(std::move(st));
        ++inflight_;
        break;
      }
    }

    auto outcome = pool.FetchURL(ctx_, fetchURL, startHost_);
    if (!outcome) {
      // A stop records nothing for the page.
      if (!ctx_.Done()) {
        models::Result r;
        r.ID = RecordID(address);
        r.URL = address;
        r.RedirectChain = {address};
        r.SEOVerificationErrors = {FetchFailureFinding(outcome.error().message())};
        job->fixed = std::move(r);
        Value p = Value::MakeObject();
        p.set("stage", "error");
        p.set("url", urls::MaskPassword(address));
        p.set("msg", outcome.error().message());
        job->fixedEvent = std::move(p);
      }
      rendered(job, false);
      continue;
    }
    fetchOutcome& o = *outcome;
    // The record names the page by its stored form; the written spelling
    // that was requested is not a hop of its own.
    if (!o.RedirectChain.empty() && urls::NormalizeURL(o.RedirectChain.front()) == address)
      o.RedirectChain.front() = address;
    std::vector<std::string> chain = o.RedirectChain.empty() ? std::vector<std::string>{address} : o.RedirectChain;
    int64_t redirects = std::max<int64_t>(0, static_cast<int64_t>(chain.size()) - 1);
    if (o.OffDomain) {
      models::Result r;
      r.ID = RecordID(address);
      r.URL = address;
      r.StatusCode = o.StatusCode;
      r.RedirectCount = redirects;
      r.RedirectChain = chain;
      r.ResponseTimeMs = o.ResponseTimeMs;
      r.SEOVerificationErrors = seo::Verify(r);
      job->fixed = std::move(r);
      Value p = Value::MakeObject();
      p.set("stage", "response");
      p.set("url", urls::MaskPassword(address));
      p.set("msg", "Stopped at off-domain redirect");
      job->fixedEvent = std::move(p);
      rendered(job, false);
      continue;
    }
    job->facts.statusCode = o.StatusCode;
    job->facts.redirectCount = redirects;
    job->facts.redirectChain = chain;
    job->facts.responseTimeMs = o.ResponseTimeMs;
    job->facts.contentEncoding = o.ContentEncoding;
    http::Headers headers;
    for (const auto& [k, v] : o.Headers) headers.Add(k, v);
    job->facts.xRobotsTag = headers.Get("X-Robots-Tag");
    job->facts.securityHeaders = security::CollectHeaders(&headers).value_or(std::map<std::string, std::string>{});
    job->facts.jsonldMode = cfg_.jsonldMode;
    job->url = chain.back();
    job->body = std::move(o.HTML);
    job->wantAnchors = static_cast<bool>(cfg_.batchCallback);
    job->rendered = std::make_unique<BuildJob::Rendered>();
    job->rendered->address = address;
    job->rendered->axe = std::move(o.Axe);
    job->rendered->axeError = std::move(o.AxeError);
    job->rendered->tools = std::move(o.WebMCPTools);
    job->rendered->mobile = std::move(o.MobileIssues);
    rendered(job, true);
  }
}

void HTTPCrawl::rendered(const std::shared_ptr<BuildJob>& job, bool build) {
  std::unique_lock lock(pmu_);
  // Charged now for what it brought: it was queued before its markup came.
  size_t charge = std::max(job->body.size(), kMinCharge) * kChargePerBodyByte;
  bytesAhead_ += charge;
  bytesAhead_ -= std::min(bytesAhead_, job->charge);
  job->charge = charge;
  job->rendering = false;
  if (build) {
    toBuild_.push_back(job);
    buildCv_.notify_one();
    return;
  }
  job->done = true;
  if (!steps_.empty() && (steps_.front().job == job || holding_)) deliverCv_.notify_one();
  lock.unlock();
  pageThrough({});
}

void HTTPCrawl::pageThrough(std::vector<std::string> links) {
  std::lock_guard lock(fmu_);
  for (auto& link : links) {
    std::string key = Collector::VisitKey(link);
    if (key.empty() || visitedKeys_.Contains(key)) continue;
    if (auto u = urls::Parse(link); u && !HostInCrawlScope(startHost_, u->Hostname(), cfg_.scope)) continue;
    frontier_.Push(link);
  }
  --inflight_;
  fcv_.notify_all();
}

// What the browser found beside the markup completes the built record.
void HTTPCrawl::applyRendered(BuildJob& job) {
  BuildJob::Rendered& o = *job.rendered;
  models::Result& r = job.record;
  if (!o.axeError.empty()) {
    ++axeFailed_;
  } else if (o.axe) {
    r.AccessibilityScanned = true;
    auto acc = axeResultToAccessibility(&*o.axe);
    r.AccessibilityResult = acc.result;
    r.AccessibilityVerificationErrors = acc.issues;
    ++axeScanned_;
    if (!acc.issues.empty()) ++axeWithIssues_;
  }
  r.SEOVerificationErrors.insert(r.SEOVerificationErrors.end(), o.mobile.begin(), o.mobile.end());
  if (!o.tools.empty()) {
    if (r.WebMCPTools.empty()) {
      r.WebMCPTools = o.tools;
    } else {
      std::unordered_set<std::string> have;
      for (const auto& t : r.WebMCPTools) have.insert(t.Name);
      for (const auto& t : o.tools)
        if (!have.contains(t.Name)) r.WebMCPTools.push_back(t);
    }
  }
  if (!r.WebMCPTools.empty()) {
    std::erase_if(r.SEOVerificationErrors, [](const models::VerificationIssue& i) { return i.Category == "webmcp"; });
    auto more = seo::VerifyWebMCP(r.WebMCPTools);
    r.SEOVerificationErrors.insert(r.SEOVerificationErrors.end(), more.begin(), more.end());
  }
  o.axe.reset();
}

void HTTPCrawl::onRequest(CollectorRequest& req) {
  auto u = urls::ParseLenient(req.url);
  // An address too long for any server (a sitemap may list one) is not
  // requested.
  if (ctx_.Done() || req.url.size() > kMaxURLLength || (u && urls::IsNonContentURL(*u))) {
    req.Abort();
    return;
  }
  if (u) {
    u->Fragment.clear();
    u->RawFragment.clear();
    req.url = u->String();
  }
  // The configured headers and cookies are the site's credentials: they go
  // only to hosts in scope.
  bool ownSite = u && HostInCrawlScope(startHost_, u->Hostname(), cfg_.scope);
  if (cfg_.headers && ownSite)
    for (const auto& [name, value] : *cfg_.headers) req.headers.Set(http::Headers::CanonicalKey(name), value);
  if (!cfg_.cookies.empty() && ownSite) {
    std::string cookies = CookieHeaderFromCookies(cfg_.cookies);
    std::string existing(base::TrimSpace(req.headers.Get("Cookie")));
    req.headers.Set("Cookie", existing.empty() ? cookies : existing + "; " + cookies);
  }
  req.ctx["start_ms"] = std::to_string(nowMs());
  std::string shown = urls::MaskPassword(req.url);
  std::string msg = "Visiting " + shown;
  line(msg);
  Value p = Value::MakeObject();
  p.set("stage", "request");
  p.set("url", shown);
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
  auto u = urls::ParseLenient(url);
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
  r.ID = RecordID(resp.url);
  r.URL = resp.url;
  r.StatusCode = resp.status;
  r.RedirectChain = {resp.url};
  r.ContentEncoding = encoding;
  r.RobotsDisallowed = disallowed(resp.url);
  r.ResponseTimeMs = elapsedMs(resp.request);
  r.SEOVerificationErrors = seo::Verify(r);
  // A body below 203 and an error status above 399 bring the page's full or
  // bare record next; for the statuses between, this record is the page's
  // only one, so it stands as complete.
  bool followed = resp.status < 203 || resp.status >= 400;
  record(std::move(r), /*provisional=*/followed);
}

// The record of a page that has no built record: the response facts alone,
// with the on-page findings for them.
models::Result bareFromFacts(const std::string& url, const ResponseFacts& facts) {
  models::Result r;
  r.ID = RecordID(url);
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
  auto job = std::make_shared<BuildJob>();
  job->facts = factsOf(resp);
  job->facts.xRobotsTag = resp.headers.Get("X-Robots-Tag");
  job->facts.securityHeaders =
      security::CollectHeaders(&resp.headers).value_or(std::map<std::string, std::string>{});
  job->facts.jsonldMode = cfg_.jsonldMode;
  job->url = resp.url;
  // The collector has taken the page's links already (from a quick scan, or
  // from a parse the builder then reuses); the page is parsed on a builder
  // thread, not here, where it would hold up the next fetch.
  if (resp.HasParsedBody()) {
    job->doc = resp.TakeParsedBody();
    job->parsed = true;
  }
  job->body = std::move(resp.body);
  job->wantAnchors = static_cast<bool>(cfg_.batchCallback);
  Step s;
  s.kind = Step::Kind::Build;
  s.job = std::move(job);
  push(std::move(s));
}

void HTTPCrawl::onError(CollectorResponse& resp, const base::Error& err) {
  if (ctx_.Done()) return;
  // A fetch that failed before any headers came (a redirect loop, a time-out,
  // a refused connection) still names a linked page: it is recorded with
  // status 0 and the failure as a finding, so it shows among the pages.
  if (resp.status == 0) {
    recordFailure(resp, {"http", "fetch", kNotFetched, "Error fetching page"}, err);
    return;
  }
  if (resp.status < 400) return;
  record(bareRecord(resp), false);
  Value p = Value::MakeObject();
  p.set("stage", "error");
  p.set("url", urls::MaskPassword(resp.url));
  p.set("msg", fmt::format("HTTP {}", resp.status));
  progress(std::move(p));
}

// A page whose headers arrived but whose body failed (a time-out, a dropped
// connection, a body that does not decode) must not stay stored as a good
// page: its provisional record gives way to a bare one that carries the
// failure as a finding.
void HTTPCrawl::onBodyError(CollectorResponse& resp, const base::Error& err) {
  if (ctx_.Done()) return;
  recordFailure(resp, {"http", "body", "Response body could not be read: ", "Error reading response body"}, err);
}

void HTTPCrawl::recordFailure(const CollectorResponse& resp, const Failure& f, const base::Error& err) {
  models::Result r = bareRecord(resp);
  // A page that never answered has only its failure to report.
  if (resp.status == 0) r.SEOVerificationErrors.clear();
  r.SEOVerificationErrors.push_back(
      {std::string(f.category), std::string(f.field), std::string(f.finding) + err.message(), models::kSeverityError});
  record(std::move(r), false);
  line(std::string(f.message) + ": " + err.message());
  Value p = Value::MakeObject();
  p.set("stage", "error");
  p.set("url", urls::MaskPassword(resp.url));
  p.set("msg", f.message);
  p.set("err", err.message());
  progress(std::move(p));
}

void HTTPCrawl::onLink(const HTMLElement& el) {
  if (ctx_.Done()) return;
  std::string abs = el.AbsoluteURL(el.Attr("href"));
  if (abs.empty()) return;
  auto u = urls::ParseLenient(abs);
  if (!u || urls::IsNonContentURL(*u)) return;
  if (!HostInCrawlScope(startHost_, u->Hostname(), cfg_.scope)) {
    line("Skipping external link: " + urls::MaskPassword(abs));
    return;
  }
  // Fetch the address as the site wrote it (without its fragment): a site
  // that serves only "/blog/" answers "/blog" with a redirect or a 404, and
  // either would be reported against a page that is linked correctly. The
  // visited set and the store still treat both spellings as one page.
  u->Fragment.clear();
  u->RawFragment.clear();
  std::string address = u->String();
  // Not requested: the builder gives the page a finding for it.
  if (address.size() > kMaxURLLength) return;
  if (collector_) (void)collector_->Visit(address);
}

}  // namespace

void MaskAddressPasswords(models::Result& r) {
  r.URL = urls::MaskPassword(r.URL);
  for (auto& hop : r.RedirectChain) hop = urls::MaskPassword(hop);
  r.CanonicalURL = urls::MaskPassword(r.CanonicalURL);
  for (auto& link : r.HreflangLinks) link.Href = urls::MaskPassword(link.Href);
}

std::string RecordID(std::string_view address) { return base::UUIDv5URL(urls::MaskPassword(address)); }

models::VerificationIssue FetchFailureFinding(std::string_view err) {
  return {"http", "fetch", std::string(kNotFetched) + std::string(err), models::kSeverityError};
}

std::string resultEventJSON(const models::Result& r) {
  std::string json = base::json::Marshal(r);
  json = urls::MaskPasswordIn(std::move(json), r.URL);
  for (const auto& hop : r.RedirectChain)
    if (hop != r.URL) json = urls::MaskPasswordIn(std::move(json), hop);
  return json;
}

models::Result slimRecord(const models::Result& r) {
  models::Result out;
  out.ID = r.ID;
  out.URL = r.URL;
  out.Title = r.Title;
  out.StatusCode = r.StatusCode;
  out.RedirectCount = r.RedirectCount;
  out.RedirectChain = r.RedirectChain;
  out.ResponseTimeMs = r.ResponseTimeMs;
  out.ContentEncoding = r.ContentEncoding;
  out.RobotsDisallowed = r.RobotsDisallowed;
  return out;
}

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

  if (cfg.jsRenderOpts) cfg.jsRenderOpts->Scope = cfg.scope;
  bool rendered = cfg.jsRenderOpts != nullptr;
  HTTPCrawl run(*this, ctx, propertyID, callback, std::move(cfg), startHost, domain);
  out.Results = rendered ? run.RunRendered(*start, startURL) : run.Run(*start, startURL);
  return out;
}

}  // namespace scraper
