// Rendered crawls: a pool of tabs in one headless browser that renders pages
// with the accessibility engine, the mobile-usability checks and the capture
// of script-registered WebMCP tools (the crawl over it is the fetch stage of
// the crawl pipeline, scraper/crawl.cpp); and the form login that yields a
// site's session cookies.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "browser/devtools.h"
#include "models/result.h"
#include "scraper/builder.h"
#include "scraper/scraper.h"

namespace scraper {

// What FetchURL gives for one address.
struct fetchOutcome {
  std::string HTML;        // empty when OffDomain
  int StatusCode = 0;      // the main document's status (200 when the browser did not report one); 302 when OffDomain
  std::vector<std::string> RedirectChain;  // requested, and the final address when it differs
  int64_t ResponseTimeMs = 0;
  std::string ContentEncoding;  // the main document's Content-Encoding
  std::map<std::string, std::string> Headers;  // the main document's response headers, names lower-cased
  std::optional<AxeResult> Axe;
  std::string AxeError;
  std::vector<models::WebMCPTool> WebMCPTools;
  std::vector<models::VerificationIssue> MobileIssues;
  bool OffDomain = false;
};

// One headless browser, launched on first use, rendering at most
// MaxConcurrency pages at once. Safe for concurrent use.
//
// What a page can do is bounded: all the browser's work on one page (the
// tab's opening, navigation, load, the fixed wait, the scans, the capture and
// reading the HTML) runs under the NavigationTimeout, and a page that passes
// it fails and its tab is discarded (its renderer ended, so a script that
// never returns or a parse that never ends goes with it). Each tab has a
// browser context, and so renderer processes, of its own; a tab that
// rendered its page is kept for the next one. The browser answers dialogs at
// once, denies downloads, closes popups, and ends a renderer past about a
// gigabyte (its page then fails as crashed); the rendered HTML is read up to
// the crawl's body limit.
class headlessPool {
 public:
  explicit headlessPool(HeadlessOptions opts);
  ~headlessPool();
  headlessPool(const headlessPool&) = delete;
  headlessPool& operator=(const headlessPool&) = delete;

  void setCookies(const std::vector<Cookie>& cookies);
  base::Result<std::shared_ptr<browser::Browser>> getBrowser(const base::Context& ctx);
  base::Status close();

  // Renders one address with cookies, viewport, accessibility, mobile and
  // WebMCP checks. startHost (without port) empty skips the off-scope test.
  base::Result<fetchOutcome> FetchURL(const base::Context& ctx, const std::string& address,
                                      const std::string& startHost);
  // Renders one address and gives its HTML only.
  // status, when given, gets the main document's status (0 when unknown).
  base::Result<std::string> FetchURLRaw(const base::Context& ctx, const std::string& address, int* status = nullptr);

  const HeadlessOptions& options() const { return opts_; }

 private:
  // One rendering's page slot and tab, both given back when destroyed.
  struct openedPage;
  // Takes a slot, then a tab bound to ctx and the navigation timeout: an idle
  // one of the same kind, or a new one (scripted: with the viewport and the
  // scripts every rendered page gets).
  base::Status openPage(const base::Context& ctx, openedPage& page, bool scripted);
  void giveBack(const std::shared_ptr<browser::Browser>& b, std::shared_ptr<browser::Tab> tab, bool scripted);
  base::Status acquire(const base::Context& ctx);
  void release();

  HeadlessOptions opts_;
  std::mutex mu_;  // guards browser_, idle_ and cookies_
  std::shared_ptr<browser::Browser> browser_;
  struct idleTab {
    std::shared_ptr<browser::Tab> tab;
    bool scripted = false;
  };
  std::vector<idleTab> idle_;  // tabs of browser_ between pages
  std::vector<Cookie> cookies_;
  std::mutex semMu_;
  std::condition_variable semCv_;
  int free_ = 0;
};

std::unique_ptr<headlessPool> newHeadlessPool(HeadlessOptions opts);

// HTML of each address, rendered in parallel up to the options' limit, in the
// addresses' order; an entry is empty where rendering failed. statuses, when
// given, gets the main document's status of each address in the same order
// (0 where it failed or is unknown).
std::vector<std::string> FetchURLsWithBrowser(const base::Context& ctx, const std::vector<std::string>& addresses,
                                              const HeadlessOptions& opts, std::vector<int>* statuses = nullptr);

// The accessibility engine on an open tab.
bool axeLoaded(const base::Context& ctx, browser::Tab& tab);
base::Status ensureAxeInjected(const base::Context& ctx, browser::Tab& tab);
base::Result<std::optional<AxeResult>> runAxe(const base::Context& ctx, browser::Tab& tab);
// Mobile findings of the open page (category "mobile"); never fails.
std::vector<models::VerificationIssue> runMobileUsability(const base::Context& ctx, browser::Tab& tab);

// Sets the cookies on the tab for the address about to load (empty domain:
// the address's host; empty path: "/"; secure on https). Failures are ignored.
void applyCookiesToPage(const base::Context& ctx, browser::Tab* tab, std::string_view address,
                        const std::vector<Cookie>& cookies);

// Logs in through a site's HTML form in a browser of its own and returns the
// cookies the browser holds for loginURL afterwards.
//
// Arguments, in order: the login page's address (required), the user name and
// the password (typed as given, never logged nor put in an error), the CSS
// selectors of the user-name field, the password field and the submit
// element (each trimmed; an empty user-name selector means the first e-mail,
// "email", "username" or text input, an empty password selector the first
// password input, an empty submit selector pressing Enter in the password
// field), the browser executable (empty: found on PATH) and the user agent
// (empty: the browser's own).
//
// Blocks for at most the browser launch, 45 seconds of page work and a
// 3-second wait after submitting; ctx cancels it. Cookies without a domain get
// the login host, without a path "/". A login that leaves no cookie gives an
// empty list and no error; a wrong password is not detected.
base::Result<std::vector<Cookie>> PerformFormLogin(const base::Context& ctx, const std::string& loginURL,
                                                   const std::string& username, const std::string& password,
                                                   const std::string& usernameSelector,
                                                   const std::string& passwordSelector,
                                                   const std::string& submitSelector, const std::string& browserPath,
                                                   const std::string& userAgent);

}  // namespace scraper
