#include "scraper/headless.h"

#include <chrono>
#include <functional>
#include <thread>

#include "base/json.h"
#include "base/log.h"
#include "base/strings.h"
#include "browser/page_scripts.h"
#include "scraper/chain.h"
#include "scraper/collector.h"
#include "urls/mask.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace scraper {

namespace {

using Clock = std::chrono::steady_clock;

// A rendered document is read up to the plain crawl's body limit.
constexpr size_t kMaxRenderedHTML = kMaxBodySize;

int effectiveConcurrency(const HeadlessOptions& o) { return o.MaxConcurrency < 1 ? 2 : o.MaxConcurrency; }
std::chrono::milliseconds effectiveWait(const HeadlessOptions& o) {
  return o.WaitAfterLoad.count() <= 0 ? std::chrono::milliseconds(1000) : o.WaitAfterLoad;
}
std::chrono::milliseconds effectiveTimeout(const HeadlessOptions& o) {
  return o.NavigationTimeout.count() <= 0 ? std::chrono::milliseconds(30000) : o.NavigationTimeout;
}

struct mobileIssueDTO {
  std::string Field, Message, Severity;
};
JSON_RECORD(mobileIssueDTO, JSON_FIELD(mobileIssueDTO, Field, "field"),
            JSON_FIELD(mobileIssueDTO, Message, "message"), JSON_FIELD(mobileIssueDTO, Severity, "severity"))

std::string evalText(const base::Result<base::json::Value>& v) {
  return v && v->isString() ? v->asString() : std::string();
}

}  // namespace

// What a page may take of the machine: a renderer past this is ended (its
// page fails as crashed), and so is the largest one when the browser's
// processes together pass the second figure. The script heap is bounded a
// little below, so a page that allocates from script fails in its own
// renderer before the watch has to step in.
constexpr size_t kRendererMemoryLimit = size_t(1) << 30;
constexpr size_t kBrowserMemoryLimit = size_t(1200) << 20;
constexpr const char* kScriptHeapFlag = "--js-flags=--max-old-space-size=768";

// One rendering's page slot and tab. A tab that did its work goes back to
// the pool for the next page (opening one costs more than the page's own
// work); one that failed, timed out or crashed is discarded at once, since
// whatever held it up may still be running in it.
struct headlessPool::openedPage {
  headlessPool* pool = nullptr;  // set once a slot is held
  std::shared_ptr<browser::Browser> browser;
  std::shared_ptr<browser::Tab> tab;
  bool scripted = false;
  bool keep = false;
  base::Context tabCtx = base::Context::Background();
  base::Context::CancelFunc cancel;
  ~openedPage() {
    if (tab) {
      if (keep && tab->Usable()) pool->giveBack(browser, std::move(tab), scripted);
      else tab->Discard();
    }
    if (cancel) cancel();
    if (pool) pool->release();
  }
};

headlessPool::headlessPool(HeadlessOptions opts) : opts_(std::move(opts)), free_(effectiveConcurrency(opts_)) {}

headlessPool::~headlessPool() { (void)close(); }

std::unique_ptr<headlessPool> newHeadlessPool(HeadlessOptions opts) {
  return std::make_unique<headlessPool>(std::move(opts));
}

base::Status headlessPool::acquire(const base::Context& ctx) {
  // Cancellation wakes the wait; the callback may run at once on this thread,
  // so it is registered before the lock is taken.
  uint64_t id = ctx.OnDone([this] {
    std::lock_guard g(semMu_);
    semCv_.notify_all();
  });
  bool got = false;
  {
    std::unique_lock lk(semMu_);
    auto deadline = ctx.Deadline();
    while (free_ == 0 && !ctx.Done()) {
      if (deadline) semCv_.wait_until(lk, *deadline);
      else semCv_.wait(lk);
    }
    if (free_ > 0 && !ctx.Done()) {
      --free_;
      got = true;
    }
  }
  ctx.RemoveOnDone(id);
  if (got) return {};
  return std::unexpected(ctx.Err().value_or(base::Canceled()));
}

void headlessPool::release() {
  std::lock_guard g(semMu_);
  ++free_;
  semCv_.notify_one();
}

void headlessPool::setCookies(const std::vector<Cookie>& cookies) {
  if (cookies.empty()) return;
  std::lock_guard g(mu_);
  cookies_.insert(cookies_.end(), cookies.begin(), cookies.end());
}

base::Result<std::shared_ptr<browser::Browser>> headlessPool::getBrowser(const base::Context& ctx) {
  std::lock_guard g(mu_);
  if (browser_ && browser_->Alive()) return browser_;
  idle_.clear();
  browser::LaunchOptions lo;
  lo.executable = opts_.BrowserPath;
  lo.extraFlags = {kScriptHeapFlag};
  lo.rendererMemoryLimit = kRendererMemoryLimit;
  lo.treeMemoryLimit = kBrowserMemoryLimit;
  auto b = browser::Browser::Launch(ctx, lo);
  if (!b) return base::FailWrap("launch browser", b.error());
  browser_ = *b;
  return browser_;
}

void headlessPool::giveBack(const std::shared_ptr<browser::Browser>& b, std::shared_ptr<browser::Tab> tab,
                            bool scripted) {
  std::lock_guard g(mu_);
  if (b != browser_) return;  // the browser was replaced or closed meanwhile
  idle_.push_back({std::move(tab), scripted});
}

base::Status headlessPool::close() {
  std::shared_ptr<browser::Browser> b;
  {
    std::lock_guard g(mu_);
    b = std::move(browser_);
    browser_.reset();
    idle_.clear();
  }
  if (!b) return {};
  return b->Close();
}

bool axeLoaded(const base::Context& ctx, browser::Tab& tab) {
  auto v = tab.Evaluate(ctx, browser::axeLoadedScript);
  return v && v->isBool() && v->asBool();
}

base::Status ensureAxeInjected(const base::Context& ctx, browser::Tab& tab) {
  if (axeLoaded(ctx, tab)) return {};
  if (browser::axeBundle().empty()) return base::Fail("axe-core bundle empty");
  if (auto st = tab.AddScriptTag(ctx, browser::axeBundle()); !st) return base::FailWrap("inject axe-core", st.error());
  if (!axeLoaded(ctx, tab)) return base::Fail("inject axe-core: axe not loaded after AddScriptTag");
  return {};
}

base::Result<std::optional<AxeResult>> runAxe(const base::Context& ctx, browser::Tab& tab) {
  TRY(ensureAxeInjected(ctx, tab));
  auto v = tab.Evaluate(ctx, browser::axeRunScript);
  if (!v) return base::FailWrap("run axe-core", v.error());
  std::string text = evalText(v);
  if (text.empty()) return base::Fail("axe-core returned empty result");
  if (auto parsed = base::json::Parse(text); parsed && parsed->isObject()) {
    if (const auto* e = parsed->find("error"); e && e->isString() && !e->asString().empty())
      return base::Fail(e->asString());
  }
  AxeResult report;
  if (auto st = base::json::Unmarshal(text, report); !st) return base::FailWrap("parse axe-core result", st.error());
  return std::optional<AxeResult>(std::move(report));
}

std::vector<models::VerificationIssue> runMobileUsability(const base::Context& ctx, browser::Tab& tab) {
  auto v = tab.Evaluate(ctx, browser::mobileUsabilityScript);
  if (!v) {
    base::Logf("mobile usability: {}", v.error().message());
    return {};
  }
  std::string text = evalText(v);
  if (text.empty() || text == "[]") return {};
  std::vector<mobileIssueDTO> dtos;
  if (auto st = base::json::Unmarshal(text, dtos); !st) {
    base::Logf("mobile usability parse: {}", st.error().message());
    return {};
  }
  std::vector<models::VerificationIssue> out;
  for (const auto& d : dtos) {
    models::VerificationIssue is;
    is.Category = "mobile";
    is.Field = d.Field;
    is.Message = d.Message.empty() ? "Mobile usability issue" : d.Message;
    is.Severity = d.Severity == "error" ? "error" : d.Severity == "info" ? "info" : "warning";
    out.push_back(std::move(is));
  }
  return out;
}

void applyCookiesToPage(const base::Context& ctx, browser::Tab* tab, std::string_view address,
                        const std::vector<Cookie>& cookies) {
  if (!tab || cookies.empty()) return;
  auto u = urls::Parse(address);
  if (!u) return;
  std::vector<browser::BrowserCookie> params;
  for (const auto& c : cookies) {
    browser::BrowserCookie bc;
    bc.name = c.Name;
    bc.value = c.Value;
    bc.domain = c.Domain.empty() ? u->Hostname() : c.Domain;
    bc.path = c.Path.empty() ? "/" : c.Path;
    bc.secure = c.Secure || u->Scheme == "https";
    params.push_back(std::move(bc));
  }
  (void)tab->SetCookies(ctx, params, address);
}

base::Status headlessPool::openPage(const base::Context& ctx, openedPage& page, bool scripted) {
  TRY(acquire(ctx));
  page.pool = this;
  auto b = getBrowser(ctx);
  if (!b) return std::unexpected(b.error());
  page.browser = *b;
  page.scripted = scripted;
  // The deadline binds all the browser's work on this page, the tab's
  // opening and preparing included.
  std::tie(page.tabCtx, page.cancel) = ctx.WithTimeout(effectiveTimeout(opts_));
  bool mobile;
  {
    std::lock_guard g(mu_);
    mobile = opts_.MobileUsability;
    while (!idle_.empty()) {
      idleTab t = std::move(idle_.back());
      idle_.pop_back();
      if (t.scripted != scripted || !t.tab->Usable()) {
        t.tab->Discard();
        continue;
      }
      page.tab = std::move(t.tab);
      return {};
    }
  }
  auto tab = (*b)->NewTab(page.tabCtx, /*isolated=*/true);
  if (!tab) return base::FailWrap("create page", tab.error());
  page.tab = *tab;
  if (!scripted) return {};
  // Set once per tab: they hold for every document the tab loads.
  const base::Context& tctx = page.tabCtx;
  if (mobile) (void)page.tab->SetDeviceMetrics(tctx, 375, 812, 2, true);
  if (!browser::axeBundle().empty()) {
    if (auto st = page.tab->AddScriptOnNewDocument(tctx, browser::axeBundle()); !st)
      base::Logf("axe-core: EvalOnNewDocument preload: {}", st.error().message());
  }
  (void)page.tab->AddScriptOnNewDocument(tctx, browser::webmcpHookScript);
  return {};
}

namespace {

// Navigates and waits for the load event; then, while the fixed wait runs,
// duringWait (when given) starts what the page should work on meanwhile.
template <class Page>
base::Status loadPage(const base::Context& ctx, Page& page, const std::string& address,
                      std::chrono::milliseconds wait, const std::function<void()>& duringWait = {}) {
  if (auto st = page.tab->Navigate(page.tabCtx, address); !st) return base::FailWrap("navigate", st.error());
  if (auto st = page.tab->WaitLoad(page.tabCtx); !st) return base::FailWrap("wait load", st.error());
  if (duringWait) duringWait();
  if (!page.tabCtx.SleepFor(wait)) {
    if (ctx.Done()) return std::unexpected(ctx.Err().value_or(base::Canceled()));
    return base::FailWrap("wait after load", page.tabCtx.Err().value_or(base::Canceled()));
  }
  return {};
}

}  // namespace

base::Result<fetchOutcome> headlessPool::FetchURL(const base::Context& ctx, const std::string& address,
                                                  const std::string& startHost) {
  openedPage page;
  TRY(openPage(ctx, page, /*scripted=*/true));
  const base::Context& tctx = page.tabCtx;

  std::vector<Cookie> cookies;
  bool mobile;
  {
    std::lock_guard g(mu_);
    cookies = cookies_;
    mobile = opts_.MobileUsability;
  }
  if (!cookies.empty()) applyCookiesToPage(tctx, page.tab.get(), address, cookies);

  auto start = Clock::now();
  // The capture of script-registered tools waits its own while after load;
  // it runs in the page beside the fixed wait and the scans rather than
  // after them.
  base::Result<std::shared_ptr<browser::Browser::PendingCall>> capture = base::Fail("not started");
  TRY(loadPage(ctx, page, address, effectiveWait(opts_),
               [&] { capture = page.tab->StartEvaluate(browser::webmcpToolsScript); }));

  fetchOutcome out;
  out.ResponseTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::string final = address;
  if (auto cur = page.tab->CurrentURL(tctx); cur && !cur->empty()) final = *cur;
  // The browser writes a bare origin with its root "/"; that is no redirect.
  out.RedirectChain = {address};
  if (final != address && urls::NormalizeURL(final) != urls::NormalizeURL(address)) out.RedirectChain.push_back(final);

  if (!startHost.empty()) {
    if (auto fu = urls::Parse(final); fu && !URLInCrawlScope(startHost, &*fu, opts_.Scope)) {
      fetchOutcome off;
      off.StatusCode = 302;
      off.RedirectChain = out.RedirectChain;
      off.ResponseTimeMs = out.ResponseTimeMs;
      off.OffDomain = true;
      page.keep = true;
      return off;
    }
  }

  if (auto axe = runAxe(tctx, *page.tab); axe) {
    out.Axe = std::move(*axe);
  } else {
    base::Logf("axe-core: {}: {}", urls::MaskPassword(address), axe.error().message());
    out.AxeError = axe.error().message();
  }
  // Bound to the tab's deadline like the rest: a page that never returns
  // from its scripts must not hold the crawl past it.
  if (mobile) out.MobileIssues = runMobileUsability(tctx, *page.tab);
  if (capture) {
    if (auto text = evalText(page.tab->FinishEvaluate(tctx, *capture)); !text.empty() && text != "[]") {
      std::vector<models::WebMCPTool> tools;
      if (base::json::Unmarshal(text, tools)) out.WebMCPTools = std::move(tools);
    }
  }
  auto html = page.tab->OuterHTML(tctx, kMaxRenderedHTML);
  if (!html) return base::FailWrap("get HTML", html.error());
  out.HTML = std::move(*html);

  // The main document's own response, so status and header findings are true.
  out.StatusCode = 200;
  if (auto resp = page.tab->MainResponse(); resp && resp->status > 0) {
    out.StatusCode = resp->status;
    out.Headers = resp->headers;
    if (auto it = resp->headers.find("content-encoding"); it != resp->headers.end()) out.ContentEncoding = it->second;
  }
  page.keep = true;
  return out;
}

base::Result<std::string> headlessPool::FetchURLRaw(const base::Context& ctx, const std::string& address,
                                                    int* status) {
  openedPage page;
  TRY(openPage(ctx, page, /*scripted=*/false));
  TRY(loadPage(ctx, page, address, effectiveWait(opts_)));
  auto html = page.tab->OuterHTML(page.tabCtx, kMaxRenderedHTML);
  if (!html) return base::FailWrap("get HTML", html.error());
  if (status)
    if (auto resp = page.tab->MainResponse()) *status = resp->status;
  page.keep = true;
  return std::move(*html);
}

std::vector<std::string> FetchURLsWithBrowser(const base::Context& ctx, const std::vector<std::string>& addresses,
                                              const HeadlessOptions& opts, std::vector<int>* statuses) {
  std::vector<std::string> out(addresses.size());
  if (statuses) statuses->assign(addresses.size(), 0);
  if (addresses.empty()) return out;
  headlessPool pool(opts);
  std::vector<std::thread> tasks;
  tasks.reserve(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    tasks.emplace_back([&, i] {
      if (ctx.Done()) return;
      auto html = pool.FetchURLRaw(ctx, addresses[i], statuses ? &(*statuses)[i] : nullptr);
      if (!html) {
        base::Logf("insearch: browser fetch URL {} failed: {}", i + 1, html.error().message());
        return;
      }
      out[i] = std::move(*html);
    });
  }
  for (auto& t : tasks) t.join();
  (void)pool.close();
  return out;
}

}  // namespace scraper
