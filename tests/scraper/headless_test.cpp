/*
 * Runs the browser-backed fetch, login and crawl functions against local HTTP servers and checks
 * what they report. Two shared sites supply most pages: one needs a browser to be read properly,
 * the other tries to hang, flood or litter the browser; each is built once for its fixture. Tests
 * enter at three levels: a pool fetching single pages, the list fetch and login functions, and
 * whole crawls whose records are read from callbacks and emitted events. The expected values
 * mirror the handlers, so a change to a page, link or header needs the matching assertions changed
 * too.
 */
#include "scraper/headless.h"
#include "scraper/crawl.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <set>
#include <thread>
#include <tuple>

#include "base/json.h"
#include "common/process_memory.h"
#include "net/loopback.h"

namespace {

using base::Context;
using scraper::HeadlessOptions;

// Default for the head argument of page(). A page that passes its own head replaces this tag
// instead of adding to it, as /wide does.
constexpr const char* kViewport = "<meta name=viewport content='width=device-width, initial-scale=1'>";

// The arguments go in unescaped, so callers can put script and markup in the body; a title or text
// holding a literal "<" would be read as markup.
std::string page(const std::string& title, const std::string& body, const std::string& head = kViewport) {
  return "<!doctype html><html lang=en><head><title>" + title + "</title>" + head +
         "<meta name=description content='A page of the loopback test site for rendering.'></head><body>" + body +
         "</body></html>";
}

// A loopback site whose pages need the browser: content made by script, an
// image without alternative text, a page wider than a phone, script-registered
// tools, a missing page, and a members area behind a login form.
class Site {
 public:
  // Routes are registered first and the server started last, so no request can meet a half-built
  // site. The handlers keep no state between requests, which lets the tests share one instance.
  Site() {
    auto& srv = loop_.server();
    // The served HTML has an empty main element; the heading and links exist only after the script
    // has run, so a fetch that does not execute it would find nothing to follow. The last link
    // differs from the first only by its fragment and must not lead to a second record.
    srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Frame-Options", "DENY");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(page("Home", "<main id=app></main><script>"
                                   "document.getElementById('app').innerHTML = '<h1>Made by script</h1>"
                                   "<a href=\"/a11y\">a</a> <a href=\"/wide\">w</a> <a href=\"/tools\">t</a> "
                                   "<a href=\"/missing\">m</a> <a href=\"/members\">p</a> "
                                   "<a href=\"/private\">x</a> <a href=\"/a11y#again\">again</a>';</script>"),
                      "text/html");
    });
    // Shuts out /private, which the start page links, so the crawl has a link it must record
    // without requesting.
    srv.Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("User-agent: *\nDisallow: /private\n", "text/plain");
    });
    // The image has no alt attribute, which is what the accessibility rule looks at; that /pic.png
    // has no route does not matter to it.
    srv.Get("/a11y", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Images", "<main><h1>Pictures</h1><img src='/pic.png'></main>"), "text/html");
    });
    // A 1400px block is far wider than a phone's screen, and fixing the scale at 1 stops the
    // browser from zooming out until it fits.
    srv.Get("/wide", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Wide", "<main><h1>Wide</h1><div style='width:1400px'>wide table</div></main>",
                           "<meta name=viewport content='width=device-width, minimum-scale=1, maximum-scale=1'>"),
                      "text/html");
    });
    // A page with a global of its own under the engine's name: the engine
    // is added to the document again for the scan.
    srv.Get("/own-axe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Own", "<main><h1>Own</h1></main><script>window.axe = {mine: true};</script>"), "text/html");
    });
    // One tool comes with an input schema and one without, because the two are reported
    // differently: the first with its schema, the second with a fixed word in its place.
    srv.Get("/tools", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          page("Tools", "<main><h1>Tools</h1></main><script>"
                        "document.modelContext.registerTool({name: 'lookup', description: 'Looks up an order', "
                        "inputSchema: {type: 'object', properties: {id: {type: 'string'}}}});"
                        "document.modelContext.registerTool({name: 'ping', description: 'Says hello'});</script>"),
          "text/html");
    });
    srv.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(page("Not found", "<main><h1>Gone</h1></main>"), "text/html");
    });
    srv.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Away", "<script>location.href = 'http://localhost:" + std::to_string(loop_.port()) +
                                       "/a11y';</script>"),
                      "text/html");
    });
    srv.Get("/login", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Log in", "<form method=post action='/login'><input type=text name=username>"
                                     "<input type=password name=password><button id=go type=submit>Go</button>"
                                     "</form>"),
                      "text/html");
    });
    // The password contains "=", ";" and a quote, so the login passes only if the value survives
    // typing and form encoding unchanged. The cookie is HttpOnly, so page script cannot read it
    // and it has to be taken from the browser itself.
    srv.Post("/login", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_param_value("username") == "ann" && req.get_param_value("password") == "s3cret=;\"") {
        res.set_header("Set-Cookie", "session=ok123; Path=/; HttpOnly");
        res.set_redirect("/members");
        return;
      }
      // A wrong login sets no cookie; FormLoginErrors relies on that to get an empty list.
      res.status = 401;
      res.set_content(page("Denied", "<main>wrong</main>"), "text/html");
    });
    // The status tells whether the session cookie was sent: 403 without it, 200 with it.
    srv.Get("/members", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Cookie").find("session=ok123") == std::string::npos) {
        res.status = 403;
        res.set_content(page("Forbidden", "<main><h1>Log in first</h1></main>"), "text/html");
        return;
      }
      res.set_content(page("Members", "<main><h1>Members only corner</h1></main>"), "text/html");
    });
    loop_.Start();
  }
  std::string url(const std::string& path) const { return loop_.url(path); }
  // The address without a trailing slash, which is the form records use for the start page. Crawls
  // are started with url("/") and then looked up under root().
  std::string root() const { return loop_.url(""); }

 private:
  testnet::LoopbackServer loop_;
};

// Keeps the context and drops the cancel half of the pair, so these contexts end by their
// deadline. Tests that stop early build their own pair.
Context timeout(int seconds) { return Context::Background().WithTimeout(std::chrono::seconds(seconds)).first; }

// The ceiling of a call expected to succeed: only a hang reaches it. A loaded
// machine makes a browser's launch and each render many times slower, and a
// tighter ceiling cut such crawls short.
constexpr int kCeilingSeconds = 600;

// Shortens the wait after load to 100 ms, since the test pages need no longer to settle. Passing
// false leaves out the mobile check for tests that do not look at it.
HeadlessOptions fastOptions(bool mobile = true) {
  HeadlessOptions o;
  o.WaitAfterLoad = std::chrono::milliseconds(100);
  o.MobileUsability = mobile;
  o.Scope = "registrable";
  return o;
}

// One site serves the whole suite, so a test must not change it or depend on which tests ran
// before.
class Headless : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new Site(); }
  static void TearDownTestSuite() { delete site_; }
  static Site* site_;
};
Site* Headless::site_ = nullptr;

// Compares category and field exactly and ignores the message, so rewording a finding does not
// break the callers.
bool hasIssue(const std::vector<models::VerificationIssue>& issues, const std::string& category,
              const std::string& field) {
  return std::ranges::any_of(issues, [&](const auto& i) { return i.Category == category && i.Field == field; });
}

// Sends all its fetches through one pool, so later pages are also rendered after earlier ones have
// left their traces, such as the page that defines its own window.axe.
TEST_F(Headless, FetchURLReportsFindingsAndTrueStatus) {
  scraper::headlessPool pool(fastOptions());
  auto ctx = timeout(kCeilingSeconds);

  // The last argument is the start host that the final address is tested against; here it equals
  // the host of the site's addresses, so nothing counts as off domain.
  auto home = pool.FetchURL(ctx, site_->root(), "127.0.0.1");
  ASSERT_TRUE(home) << home.error().message();
  EXPECT_NE(home->HTML.find("Made by script"), std::string::npos);
  EXPECT_EQ(home->StatusCode, 200);
  // The browser reports the root with its "/": still no redirect.
  EXPECT_EQ(home->RedirectChain, std::vector<std::string>{site_->root()});
  // Header names are lower case at this level, although the server sends "X-Frame-Options"; the
  // crawl's SecurityHeaders further down use the mixed-case name.
  EXPECT_EQ(home->Headers["x-frame-options"], "DENY");
  EXPECT_TRUE(home->Axe.has_value()) << home->AxeError;

  auto a11y = pool.FetchURL(ctx, site_->url("/a11y"), "127.0.0.1");
  ASSERT_TRUE(a11y) << a11y.error().message();
  ASSERT_TRUE(a11y->Axe.has_value()) << a11y->AxeError;
  EXPECT_TRUE(std::ranges::any_of(a11y->Axe->Violations, [](const auto& v) { return v.ID == "image-alt"; }));

  auto wide = pool.FetchURL(ctx, site_->url("/wide"), "127.0.0.1");
  ASSERT_TRUE(wide) << wide.error().message();
  EXPECT_TRUE(hasIssue(wide->MobileIssues, "mobile", "content_width"));

  // The engine injected for the scan is not part of the page as served.
  auto own = pool.FetchURL(ctx, site_->url("/own-axe"), "127.0.0.1");
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_TRUE(own->Axe.has_value()) << own->AxeError;
  EXPECT_NE(own->HTML.find("window.axe = {mine: true}"), std::string::npos);
  // The page is a few hundred bytes as served. The scan engine's source is far larger than 2000
  // bytes, so the limit fails if its script is left in the captured HTML.
  EXPECT_LT(own->HTML.size(), 2000u);

  auto tools = pool.FetchURL(ctx, site_->url("/tools"), "127.0.0.1");
  ASSERT_TRUE(tools) << tools.error().message();
  ASSERT_EQ(tools->WebMCPTools.size(), 2u);
  EXPECT_EQ(tools->WebMCPTools[0].Name, "lookup");
  EXPECT_NE(tools->WebMCPTools[0].InputSchema.find("\"id\""), std::string::npos);
  // The second tool was registered without a schema, and this word stands where the schema would
  // be.
  EXPECT_EQ(tools->WebMCPTools[1].InputSchema, "imperative");

  auto missing = pool.FetchURL(ctx, site_->url("/missing"), "127.0.0.1");
  // An HTTP error status is still a successful fetch: the result holds the 404 and the body of the
  // error page. Failures are for pages that could not be loaded at all.
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(missing->StatusCode, 404);
  EXPECT_NE(missing->HTML.find("Gone"), std::string::npos);
}

TEST_F(Headless, OffScopeFinalAddressDependsOnScope) {
  auto opts = fastOptions(false);
  opts.Scope = "host";
  scraper::headlessPool hostOnly(opts);
  auto ctx = timeout(kCeilingSeconds);
  auto off = hostOnly.FetchURL(ctx, site_->url("/elsewhere"), "127.0.0.1");
  ASSERT_TRUE(off) << off.error().message();
  EXPECT_TRUE(off->OffDomain);
  // The server answered 200 and the move was made by script; the result reports it as a 302, with
  // the start and final addresses in the chain.
  EXPECT_EQ(off->StatusCode, 302);
  EXPECT_TRUE(off->HTML.empty());
  ASSERT_EQ(off->RedirectChain.size(), 2u);
  EXPECT_NE(off->RedirectChain[1].find("localhost"), std::string::npos);

  // Without a start host the test is skipped and the page is analysed.
  auto kept = hostOnly.FetchURL(ctx, site_->url("/elsewhere"), "");
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_FALSE(kept->OffDomain);
  EXPECT_EQ(kept->RedirectChain.size(), 2u);
  // "Pictures" is the heading of /a11y, the page the script moves to, so the captured content is
  // that of the final address.
  EXPECT_NE(kept->HTML.find("Pictures"), std::string::npos);
}

// Two threads ask an unused pool for its browser at the same time, and both must get the one
// instance. A failed launch becomes null, so the check on a comes first: two nulls would compare
// equal.
TEST_F(Headless, ConcurrentCallersShareOneBrowser) {
  scraper::headlessPool pool(fastOptions());
  auto ctx = timeout(kCeilingSeconds);
  std::shared_ptr<browser::Browser> a, b;
  std::thread t1([&] { a = pool.getBrowser(ctx).value_or(nullptr); });
  std::thread t2([&] { b = pool.getBrowser(ctx).value_or(nullptr); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(pool.close());
  // The test's own shared pointer keeps the object valid after the pool has closed, so it can
  // still be asked whether the browser runs.
  EXPECT_FALSE(a->Alive());
}

// Results match the input by position: the middle address, on port 1 where no server is expected,
// gives an empty string and does not shift or stop the others. An empty list gives an empty
// result.
TEST_F(Headless, FetchURLsWithBrowserLeavesFailuresEmpty) {
  auto ctx = timeout(kCeilingSeconds);
  auto opts = scraper::SearchFetchOptions("");
  opts.WaitAfterLoad = std::chrono::milliseconds(100);
  auto html = scraper::FetchURLsWithBrowser(ctx, {site_->url("/wide"), "http://127.0.0.1:1/", site_->url("/tools")},
                                            opts);
  ASSERT_EQ(html.size(), 3u);
  EXPECT_NE(html[0].find("wide table"), std::string::npos);
  EXPECT_TRUE(html[1].empty());
  EXPECT_NE(html[2].find("Tools"), std::string::npos);
  EXPECT_TRUE(scraper::FetchURLsWithBrowser(ctx, {}, opts).empty());
}

TEST_F(Headless, BrokenBrowserAndEndedContextFail) {
  auto opts = fastOptions();
  opts.BrowserPath = "/nonexistent/chromium";
  scraper::headlessPool pool(opts);
  auto dead = pool.FetchURL(timeout(10), site_->root(), "127.0.0.1");
  ASSERT_FALSE(dead);
  // rfind with position 0 can match only at the start of the string, so this tests a prefix. The
  // same form is used for the other error messages.
  EXPECT_EQ(dead.error().message().rfind("launch browser: ", 0), 0u) << dead.error().message();
  EXPECT_NE(dead.error().message().find("/nonexistent/chromium"), std::string::npos);

  // An ended context never reaches the launch.
  auto [ctx, cancel] = Context::Background().WithCancel();
  cancel();
  // The pool still has the broken browser path, so an attempted launch would show as a "launch
  // browser: " error. Getting the context's message instead proves that the context was checked
  // first.
  auto ended = pool.FetchURL(ctx, site_->root(), "127.0.0.1");
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), "context canceled");
}

// Logs in twice, once by clicking the button and once with an empty submit selector. The spaces
// around the address and the password selector must be trimmed, and the empty username selector
// leaves the function to find that field itself.
TEST_F(Headless, FormLoginYieldsSessionCookie) {
  struct Case {
    const char* name;
    std::string submit;
  } cases[] = {{"click", "#go"}, {"enter", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = scraper::PerformFormLogin(timeout(kCeilingSeconds), "  " + site_->url("/login") + " ", "ann", "s3cret=;\"", "",
                                         " input[name=password] ", c.submit, "", "QuorvatelTest/1.0");
    ASSERT_TRUE(got) << got.error().message();
    auto it = std::ranges::find(*got, std::string("session"), &scraper::Cookie::Name);
    ASSERT_NE(it, got->end());
    EXPECT_EQ(it->Value, "ok123");
    // The Set-Cookie header names no domain, so the cookie belongs to the host that set it.
    EXPECT_EQ(it->Domain, "127.0.0.1");
    EXPECT_EQ(it->Path, "/");
  }
}

TEST_F(Headless, FormLoginErrors) {
  // The browser path is broken as well, so this message also shows that a blank address is refused
  // before any launch.
  auto blank = scraper::PerformFormLogin(timeout(5), "  ", "u", "p", "", "", "", "/nonexistent/chromium", "");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "login URL is required");

  auto dead = scraper::PerformFormLogin(timeout(5), site_->url("/login"), "u", "p", "", "", "", "/nonexistent/chromium", "");
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().message().rfind("launch browser for login: ", 0), 0u) << dead.error().message();

  // A page without the field: the error names the selector and never the
  // password. The wait for the field lasts until the deadline, so the budget
  // is short; on a loaded machine the browser's launch and the page's load
  // alone can outlast it, and then a longer budget is tried.
  base::Result<std::vector<scraper::Cookie>> nofield;
  for (int secs : {8, 20, 45}) {
    nofield = scraper::PerformFormLogin(timeout(secs), site_->url("/a11y"), "u", "hunter2", "main > #user\"name", "", "", "", "");
    // An unexpected success also leaves the loop, and the assertion after it reports it. Any other
    // error moves on to the next budget; after the last one, the prefix check fails and prints the
    // message.
    if (nofield || nofield.error().message().starts_with("username field")) break;
  }
  ASSERT_FALSE(nofield);
  // The selector as typed: only its quote is escaped.
  EXPECT_EQ(nofield.error().message().rfind("username field \"main > #user\\\"name\": ", 0), 0u)
      << nofield.error().message();
  EXPECT_EQ(nofield.error().message().find("hunter2"), std::string::npos);

  // No cookie after the login is an empty list, not an error.
  auto none = scraper::PerformFormLogin(timeout(kCeilingSeconds), site_->url("/login"), "ann", "wrong", "", "", "#go", "", "");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
}

// Collects emitted events in order of arrival, under a lock because they may come from other
// threads. The function from fn() points back to this object, so declare it before the scraper
// that uses it; it is then destroyed after it.
struct Events {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> list;
  scraper::EmitFunc fn() {
    return [this](std::string_view name, const std::string& data) {
      std::lock_guard g(mu);
      list.emplace_back(std::string(name), data);
    };
  }
  std::vector<base::json::Value> named(const std::string& name) {
    std::vector<base::json::Value> out;
    // Reads the list without the lock, so call this after the crawl has returned. The data of a
    // matching event must be valid JSON.
    for (const auto& [n, d] : list)
      if (n == name) out.push_back(base::json::Parse(d).value());
    return out;
  }
};

// Returns a pointer into the given vector, valid until that vector changes, or null when no record
// has the address.
const models::Result* find(const std::vector<models::Result>& rs, const std::string& url) {
  auto it = std::ranges::find(rs, url, &models::Result::URL);
  return it == rs.end() ? nullptr : &*it;
}

// Logs in first and hands the cookies to the crawl, then checks the same run from three sides: the
// returned records, the copies given to the callback, and the events.
TEST_F(Headless, RenderedCrawlOfTheSite) {
  auto ctx = timeout(kCeilingSeconds);
  auto login = scraper::PerformFormLogin(ctx, site_->url("/login"), "ann", "s3cret=;\"", "", "", "#go", "", "");
  ASSERT_TRUE(login) << login.error().message();

  Events events;
  auto s = scraper::New(Context::Background(), events.fn());
  auto opts = std::make_shared<HeadlessOptions>(fastOptions());
  std::vector<std::string> stored;
  std::vector<models::Result> records;  // what the store got: the run hands back slim records
  auto cb = [&](int64_t pid, const models::Result& r) -> base::Status {
    EXPECT_EQ(pid, 7);
    stored.push_back(r.URL);
    records.push_back(r);
    return {};
  };
  auto out = s->Crawl(ctx, 7, site_->url("/"), cb, {scraper::WithJSRendering(opts), scraper::WithCookies(*login)});
  ASSERT_FALSE(out.Error);
  ASSERT_TRUE(out.Results);
  const auto& rs = *out.Results;

  std::vector<std::string> order;
  for (const auto& r : rs) order.push_back(r.URL);
  // Breadth-first: the start page, then its links in page order, each once.
  std::vector<std::string> want = {site_->root(),         site_->url("/a11y"),    site_->url("/wide"),
                                   site_->url("/tools"),  site_->url("/missing"), site_->url("/members"),
                                   site_->url("/private")};
  // Seven records from eight links plus the start page would be wrong by two, so count them: the
  // start page and six distinct links. The fragment link adds none, and the disallowed page is
  // listed without having been requested.
  EXPECT_EQ(order, want);
  // The callback gets each page once, in the same order as the returned results.
  EXPECT_EQ(stored, order);
  // Returned records have their HTML emptied; the content checks below therefore use the
  // callback's copies.
  for (const auto& r : rs) EXPECT_EQ(r.HTML, "") << r.URL;

  const auto* home = find(records, site_->root());
  ASSERT_TRUE(home);
  EXPECT_EQ(home->StatusCode, 200);
  EXPECT_EQ(home->RedirectCount, 0);
  // The chain holds the start address alone. Starting at "/" and recording the form without it
  // does not count as a redirect.
  EXPECT_EQ(home->RedirectChain.size(), 1u);
  EXPECT_NE(home->HTML.find("Made by script"), std::string::npos);
  EXPECT_EQ(home->SecurityHeaders.count("X-Frame-Options"), 1u);
  EXPECT_FALSE(hasIssue(home->SecurityVerificationErrors, "security", "X-Frame-Options"));

  const auto* a11y = find(records, site_->url("/a11y"));
  ASSERT_TRUE(a11y);
  EXPECT_TRUE(a11y->AccessibilityScanned);
  EXPECT_FALSE(a11y->AccessibilityVerificationErrors.empty());

  const auto* wide = find(records, site_->url("/wide"));
  ASSERT_TRUE(wide);
  EXPECT_TRUE(hasIssue(wide->SEOVerificationErrors, "mobile", "content_width"));

  const auto* tools = find(records, site_->url("/tools"));
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->WebMCPTools.size(), 2u);
  EXPECT_EQ(tools->WebMCPTools[1].Name, "ping");

  const auto* missing = find(records, site_->url("/missing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->StatusCode, 404);

  const auto* members = find(records, site_->url("/members"));
  ASSERT_TRUE(members);
  // The server gives 200 here only when the session cookie arrives, so this proves that the
  // login's cookies reached the crawl's browser.
  EXPECT_EQ(members->StatusCode, 200);
  EXPECT_NE(members->HTML.find("Members only corner"), std::string::npos);

  const auto* priv = find(records, site_->url("/private"));
  ASSERT_TRUE(priv);
  EXPECT_TRUE(priv->RobotsDisallowed);
  // The site has no route for this path, so a real request would have come back as 404. The 200
  // belongs to a record made without a fetch, which is why its HTML is empty.
  EXPECT_EQ(priv->StatusCode, 200);
  EXPECT_TRUE(priv->HTML.empty());

  auto requests = events.named("crawl:progress");
  int requested = 0;
  for (const auto& e : requests)
    if (e.find("stage")->asString() == "request") ++requested;
  EXPECT_EQ(requested, 6);  // the disallowed page is never requested
  EXPECT_EQ(events.named("crawl:result").size(), rs.size());
  auto complete = events.named("crawl:complete");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].find("total")->asDouble(), 7);
  // Six of the seven pages were rendered and scanned, the 404 page among them; the disallowed one
  // was not.
  EXPECT_EQ(complete[0].find("axe_scanned")->asDouble(), 6);
  EXPECT_EQ(complete[0].find("axe_failed")->asDouble(), 0);
  EXPECT_GE(complete[0].find("axe_pages_with_issues")->asDouble(), 1);
}

// A browser that cannot start does not make the crawl return nothing: the start page is recorded
// with status 0. No callback is passed, so the full record is read from the crawl:result event.
TEST_F(Headless, RenderedCrawlWithDeadBrowserRecordsErrors) {
  Events events;
  auto s = scraper::New(Context::Background(), events.fn());
  auto opts = std::make_shared<HeadlessOptions>(fastOptions());
  opts->BrowserPath = "/nonexistent/chromium";
  auto out = s->Crawl(timeout(30), 1, site_->url("/"), nullptr, {scraper::WithJSRendering(opts)});
  ASSERT_TRUE(out.Results);
  ASSERT_EQ(out.Results->size(), 1u);
  EXPECT_EQ((*out.Results)[0].StatusCode, 0);
  // The record the store gets carries the failure and nothing about the
  // page's content, which nobody saw.
  auto results = events.named("crawl:result");
  ASSERT_EQ(results.size(), 1u);
  const auto& findings = results[0].find("seo_verification_errors")->array();
  // Exactly one finding, the failed fetch. Findings about a missing title or heading would mean
  // that the empty page had been analysed as content.
  ASSERT_EQ(findings.size(), 1u) << base::json::Write(results[0]);
  EXPECT_EQ(findings[0].find("message")->asString().rfind("Page could not be fetched: launch browser: ", 0), 0u);
  // Needed because the loop checks nothing when there is no error event; the flag makes that case
  // fail.
  bool sawError = false;
  for (const auto& e : events.named("crawl:progress"))
    if (e.find("stage")->asString() == "error") {
      sawError = true;
      EXPECT_EQ(e.find("msg")->asString().rfind("launch browser: ", 0), 0u);
    }
  EXPECT_TRUE(sawError);
  auto complete = events.named("crawl:complete");
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0].find("axe_scanned")->asDouble(), 0);
}

}  // namespace

namespace {

// A section served only with its trailing slash: the browser is sent to the
// address as linked, the record names the page by its stored form, and the
// other spelling linked from the same page is not requested. Nor is an
// address too long for any server: the page that links it says so.
TEST_F(Headless, RendersLinksAsTheSiteWritesThem) {
  std::mutex mu;
  std::vector<std::string> hits;
  testnet::LoopbackServer srv;  // after what its handlers write to: stops first
  srv.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
    // The third link has 9000 characters after its path prefix, which takes it past the 8192-byte
    // limit.
    res.set_content(page("Home", "<a href='/docs/'>docs</a> <a href='/docs'>again</a> <a href='/long/" +
                                     std::string(9000, 'x') + "'>long</a>"),
                    "text/html");
  });
  // Served with the slash only, so a request for "/docs" would get a 404 and appear in hits.
  srv.server().Get("/docs/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page("Docs", "<p>The manual.</p>"), "text/html");
  });
  // The logger runs on the server's threads, hence the lock. The robots file and the icon are left
  // out because they are not pages that the crawl follows.
  srv.server().set_logger([&](const httplib::Request& req, const httplib::Response&) {
    std::lock_guard lock(mu);
    if (req.path != "/robots.txt" && req.path != "/favicon.ico") hits.push_back(req.path);
  });
  srv.Start();
  auto s = scraper::New(Context::Background(), nullptr);
  auto opts = std::make_shared<HeadlessOptions>(fastOptions(false));
  std::string homeFindings;
  auto cb = [&](int64_t, const models::Result& r) -> base::Status {
    if (r.URL == srv.url(""))
      for (const auto& f : r.SEOVerificationErrors) homeFindings += f.Message + "\n";
    return {};
  };
  auto out = s->Crawl(timeout(kCeilingSeconds), 1, srv.url("/"), cb, {scraper::WithJSRendering(opts)});
  ASSERT_TRUE(out.Results);
  EXPECT_NE(homeFindings.find("Links to 1 address longer than 8192 bytes, not requested"), std::string::npos)
      << homeFindings;
  std::vector<std::tuple<std::string, int64_t, int64_t>> got;
  for (const auto& r : *out.Results) got.emplace_back(r.URL, r.StatusCode, r.RedirectCount);
  // The record is named "/docs" although "/docs/" was requested, and the difference between the
  // two is not counted as a redirect.
  std::vector<std::tuple<std::string, int64_t, int64_t>> want = {{srv.url(""), 200, 0}, {srv.url("/docs"), 200, 0}};
  EXPECT_EQ(got, want);
  // The server is still running at this point, so the list is read under the lock.
  std::lock_guard lock(mu);
  EXPECT_EQ(hits, (std::vector<std::string>{"/", "/docs/"}));
}

// Cancels from inside the event function, at the moment the second page is announced. The start
// page was already recorded and stays; the interrupted page gets no record, and no completion
// event is sent.
TEST_F(Headless, StoppingDuringARenderRecordsNothingForIt) {
  auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::seconds(60));
  Events events;
  const std::string second = site_->url("/a11y");
  // The stop arrives as the second page starts rendering.
  auto s = scraper::New(Context::Background(), [&](std::string_view name, const std::string& data) {
    // Passes the event on before cancelling, so the announcement that triggers the stop is
    // recorded too.
    events.fn()(name, data);
    if (name == "crawl:progress" && data.find("\"request\"") != std::string::npos &&
        data.find(second) != std::string::npos)
      cancel();
  });
  auto opts = std::make_shared<HeadlessOptions>(fastOptions());
  auto out = s->Crawl(ctx, 1, site_->url("/"), nullptr, {scraper::WithJSRendering(opts)});
  ASSERT_TRUE(out.Results);
  ASSERT_EQ(out.Results->size(), 1u);
  EXPECT_EQ((*out.Results)[0].URL, site_->root());
  EXPECT_TRUE(events.named("crawl:complete").empty());
}

}  // namespace

namespace {

// The peak of descendantsResidentBytes while it lives.
class PeakMemory {
 public:
  // Samples about every 50 ms until stopped, so a spike between two samples can go unseen. The
  // mutex is held while sampling and released during the wait, which is when stopNow can get in.
  PeakMemory() : thread_([this] {
      std::unique_lock lock(mu_);
      while (!stop_) {
        peak_ = std::max(peak_, testutil::DescendantsResidentBytes());
        cv_.wait_for(lock, std::chrono::milliseconds(50));
      }
    }) {}
  ~PeakMemory() { stopNow(); }
  // Can be called more than once: the destructor calls it again after an explicit stop, and
  // joinable() skips the second join. The lock is released before joining, because the thread
  // needs it to leave its wait. After the join, the peak can be read without it.
  size_t stopNow() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  size_t peak_ = 0;
  // Declared last so that the mutex, condition, flag and peak exist before the thread starts using
  // them.
  std::thread thread_;
};

// Pages that try what a page's scripts and markup can do to the browser
// that renders them, each linked from the start page.
class HostileSite {
 public:
  // As with the other site, the server starts after the last route is registered. The start page
  // links the harmless /after last, so its record shows that the crawl went on past the others.
  HostileSite() {
    auto& srv = loop_.server();
    srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
      std::string links;
      for (const char* p : {"/endless", "/markup", "/dialogs", "/download", "/alloc", "/alloc-heap", "/popups",
                            "/after"})
        links += std::string("<a href='") + p + "'>" + p + "</a> ";
      res.set_content(page("Start", "<main><h1>Start</h1>" + links + "</main>"), "text/html");
    });
    // The load event and the zero timer let the page finish loading before it hangs. The request
    // is synchronous, so its answer is back before the loop begins, and the script never yields
    // again.
    srv.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // The request for /hung says the loop is about to start.
      res.set_content(page("Endless", "<main><h1>Busy</h1></main><script>addEventListener('load', () => "
                                      "setTimeout(() => { const x = new XMLHttpRequest(); x.open('GET', '/hung', "
                                      "false); x.send(); for (;;) {} }, 0));</script>"),
                      "text/html");
    });
    // Counts under the lock and then wakes waitHung. The count goes up with each visit by any
    // test, so callers compare it with an earlier value.
    srv.Get("/hung", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        ++hung_;
      }
      cv_.notify_all();
      res.set_content("ok", "text/plain");
    });
    srv.Get("/markup", [](const httplib::Request&, httplib::Response& res) {
      std::string body;
      // Nothing is ever closed, so each repeat opens six more elements. A unit is 49 bytes, so
      // filling 2 MiB takes 42800 repeats, or 256800 open tags.
      const std::string unit = "<math><annotation-xml><svg><foreignObject><p><b>x";
      while (body.size() < (size_t(2) << 20)) body += unit;
      res.set_content(page("Markup", body), "text/html");
    });
    // The dialogs block the script until they are answered, and the heading comes after them, so
    // it is seen only if they were. The beforeunload handler then tries to hold the browser on
    // this page when it should go to the next one.
    srv.Get("/dialogs", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Dialogs", "<script>alert('a'); confirm('b'); prompt('c', 'd');"
                                      "addEventListener('beforeunload', (e) => { e.preventDefault(); "
                                      "e.returnValue = 'stay'; });</script><main><h1>After dialogs</h1>"
                                      "<a href='/after-dialogs'>next</a></main>"),
                      "text/html");
    });
    // Linked from /dialogs alone, so a record for it proves that the links of that page were read.
    srv.Get("/after-dialogs", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Beyond", "<main><h1>Beyond the dialogs</h1></main>"), "text/html");
    });
    // Tries two ways to save a file: a scripted click on a download link and a move to an address
    // served as an attachment. Both file names begin with "evil-", the prefix the test searches
    // for.
    srv.Get("/download", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Download", "<main><h1>Download</h1><a id=d download='evil-download.sh' "
                                       "href='/file.sh'>get</a></main><script>document.getElementById('d')"
                                       ".click(); location.href = '/attachment';</script>"),
                      "text/html");
    });
    for (const char* path : {"/file.sh", "/attachment"})
      srv.Get(path, [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"evil-attachment.sh\"");
        res.set_content("#!/bin/sh\necho owned\n", "application/octet-stream");
      });
    // Memory outside the script heap (array buffers), then inside it.
    srv.Get("/alloc", [](const httplib::Request&, httplib::Response& res) {
      // Adds 32 arrays of 1 MiB per timer tick. Filling them makes the memory really resident, and
      // the keep list prevents it from being collected.
      res.set_content(page("Alloc", "<main><h1>Alloc</h1></main><script>const keep = []; setInterval(() => { "
                                    "for (let i = 0; i < 32; i++) keep.push(new Uint8Array(1 << 20).fill(7)); "
                                    "}, 1);</script>"),
                      "text/html");
    });
    srv.Get("/alloc-heap", [](const httplib::Request&, httplib::Response& res) {
      // Each array holds 131072 fractions at 8 bytes, about 1 MiB, so a tick adds around 16 MiB to
      // the script heap.
      res.set_content(page("Heap", "<main><h1>Heap</h1></main><script>const keep = []; setInterval(() => { "
                                   "for (let i = 0; i < 16; i++) keep.push(new Array(1 << 17).fill(i + 0.5)); "
                                   "}, 1);</script>"),
                      "text/html");
    });
    // The "popup=" query marks the opened windows, so a leftover one can be recognised in the
    // browser's list of targets.
    srv.Get("/popups", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("Popups", "<main><h1>Popups</h1></main><script>for (let i = 0; i < 50; i++) "
                                     "window.open('/after?popup=' + i, '_blank');</script>"),
                      "text/html");
    });
    srv.Get("/after", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(page("After", "<main><h1>Still crawling</h1></main>"), "text/html");
    });
    loop_.Start();
  }
  std::string url(const std::string& path) const { return loop_.url(path); }
  // How often the endless page's loop has started; waits until it starts
  // again after seen (or the context ends).
  int hung() {
    std::lock_guard lock(mu_);
    return hung_;
  }
  // The context must have a deadline, since it is read without a check. False means that it passed
  // with no new start. The count is tested before waiting, so a start that came earlier than this
  // call is not missed.
  bool waitHung(const Context& ctx, int seen) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, *ctx.Deadline(), [&] { return hung_ > seen; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int hung_ = 0;
  // Declared last, so the server goes first on destruction and its handlers cannot use a mutex or
  // counter that is already gone.
  testnet::LoopbackServer loop_;
};

// The site's count of started loops carries over from test to test; read it before a crawl instead
// of expecting zero.
class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = new HostileSite(); }
  static void TearDownTestSuite() { delete site_; }
  static HostileSite* site_;
};
HostileSite* Hostile::site_ = nullptr;

// Sets the time limit for a single page, apart from the context's limit on the whole call.
HeadlessOptions boundedOptions(std::chrono::milliseconds deadline) {
  HeadlessOptions o = fastOptions();
  o.NavigationTimeout = deadline;
  return o;
}

// Files of that name prefix anywhere below the folder.
std::vector<std::string> filesNamed(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  // Errors are not reported: a folder that cannot be opened gives an empty list, and an error on
  // the way ends the walk with what was found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(
           dir, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path().string());
  return out;
}

// Runs one crawl over all the hostile pages with six seconds for each, then checks the records,
// the disk and the memory used by the child processes.
TEST_F(Hostile, RenderedCrawlGoesOnPastEveryHostilePage) {
  PeakMemory peak;
  Events events;
  auto s = scraper::New(Context::Background(), events.fn());
  auto opts = std::make_shared<HeadlessOptions>(boundedOptions(std::chrono::seconds(6)));
  std::map<std::string, models::Result> byURL;
  // Copies each record, because the span belongs to the caller, and returns one status per page of
  // the batch, all of them successes.
  auto batch = [&](int64_t, std::span<const scraper::StoredPage> pages) {
    for (const auto& p : pages) byURL[p.result->URL] = *p.result;
    return std::vector<base::Status>(pages.size());
  };
  auto out = s->Crawl(timeout(kCeilingSeconds), 1, site_->url("/"), nullptr,
                      {scraper::WithJSRendering(opts), scraper::WithBatchCallback(batch)});
  // Stops sampling as soon as the crawl returns, so the peak covers the crawl and not the checks
  // that follow.
  size_t peakBytes = peak.stopNow();
  ASSERT_TRUE(out.Results);
  ASSERT_EQ(events.named("crawl:complete").size(), 1u);

  struct Case {
    const char* path;
    bool stored;  // with its content; else recorded as failed
    const char* text;
  } cases[] = {
      {"/endless", false, ""},      {"/markup", false, ""},          {"/alloc", false, ""},
      {"/alloc-heap", false, ""},   {"/dialogs", true, "After dialogs"}, {"/after-dialogs", true, "Beyond"},
      {"/download", true, ""},      {"/popups", true, "Popups"},     {"/after", true, "Still crawling"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto it = byURL.find(site_->url(c.path));
    ASSERT_NE(it, byURL.end());
    const models::Result& r = it->second;
    if (c.stored) {
      EXPECT_EQ(r.StatusCode, 200) << (r.SEOVerificationErrors.empty() ? "" : r.SEOVerificationErrors[0].Message);
      // The text for /download is empty, and searching for an empty string succeeds in any HTML;
      // for that page the status is the real check.
      EXPECT_NE(r.HTML.find(c.text), std::string::npos);
    } else {
      EXPECT_EQ(r.StatusCode, 0);
      ASSERT_FALSE(r.SEOVerificationErrors.empty());
      EXPECT_EQ(r.SEOVerificationErrors[0].Message.rfind("Page could not be fetched: ", 0), 0u)
          << r.SEOVerificationErrors[0].Message;
    }
  }
  // Nothing the site offered as a download was written, in the user's
  // folders or where the program runs.
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  EXPECT_TRUE(filesNamed(home, "evil-").empty());
  EXPECT_TRUE(filesNamed(std::filesystem::current_path().string(), "evil-").empty());
  // The limit is 1.5 GiB for all child processes together. At 32 MiB per tick, /alloc alone would
  // need 48 ticks to pass it if nothing held the page back.
  EXPECT_LT(peakBytes, size_t(1536) << 20);
}

TEST_F(Hostile, PopupsAreClosed) {
  scraper::headlessPool pool(boundedOptions(std::chrono::seconds(20)));
  auto ctx = timeout(kCeilingSeconds);
  auto popups = pool.FetchURL(ctx, site_->url("/popups"), "127.0.0.1");
  ASSERT_TRUE(popups) << popups.error().message();
  // The pool hands back the browser that rendered the page, so its target list would still show
  // any window that had been left open.
  auto b = pool.getBrowser(ctx);
  ASSERT_TRUE(b);
  auto targets = (*b)->Call(ctx, "Target.getTargets");
  ASSERT_TRUE(targets) << targets.error().message();
  for (const auto& t : targets->find("targetInfos")->array())
    EXPECT_EQ(t.find("url")->asString().find("popup="), std::string::npos) << base::json::Write(t);
}

// The search-presence pass renders through the same pool: the same bounds.
TEST_F(Hostile, BrowserPassOfSearchPagesIsBounded) {
  // Hostile and ordinary pages alternate, so a page that fails must neither spoil the next render
  // nor shift the results. The two that never settle come back as empty strings.
  auto opts = scraper::SearchFetchOptions("");
  opts.NavigationTimeout = std::chrono::seconds(6);
  auto html = scraper::FetchURLsWithBrowser(timeout(kCeilingSeconds),
                                            {site_->url("/endless"), site_->url("/dialogs"), site_->url("/alloc"),
                                             site_->url("/popups"), site_->url("/after")},
                                            opts);
  ASSERT_EQ(html.size(), 5u);
  EXPECT_TRUE(html[0].empty());
  EXPECT_NE(html[1].find("After dialogs"), std::string::npos);
  EXPECT_TRUE(html[2].empty());
  EXPECT_NE(html[3].find("Popups"), std::string::npos);
  EXPECT_NE(html[4].find("Still crawling"), std::string::npos);
}

// A stop while a page's script never returns ends the crawl long before the
// page's deadline, and records nothing for the page.
TEST_F(Hostile, StopEndsACrawlStuckInAPage) {
  auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::seconds(kCeilingSeconds));
  Events events;
  auto s = scraper::New(Context::Background(), events.fn());
  // The page's own limit is 300 seconds and the return is expected within 20, so a passing test
  // cannot be explained by the page timing out.
  auto opts = std::make_shared<HeadlessOptions>(boundedOptions(std::chrono::seconds(300)));
  std::chrono::steady_clock::time_point stopped;
  // Read before the crawl starts, because earlier tests may have raised the count; the stopper
  // must wait for this crawl's loop.
  int seen = site_->hung();
  std::thread stopper([&, c = ctx, cancel = cancel] {
    if (site_->waitHung(c, seen)) {
      stopped = std::chrono::steady_clock::now();
      cancel();
    }
  });
  auto out = s->Crawl(ctx, 1, site_->url("/endless"), nullptr, {scraper::WithJSRendering(opts)});
  // Taken before the join, so time spent waiting for the stopper thread is not charged to the
  // crawl.
  auto returned = std::chrono::steady_clock::now();
  stopper.join();
  // The variable keeps its default value if the loop never started, and the time difference below
  // would then mean nothing. Reading it is in order because the writing thread has been joined.
  ASSERT_NE(stopped, std::chrono::steady_clock::time_point{});
  EXPECT_LT(returned - stopped, std::chrono::seconds(20));
  ASSERT_TRUE(out.Results);
  // A stopped crawl still returns a result list, here an empty one, since its only page was
  // interrupted.
  EXPECT_TRUE(out.Results->empty());
  EXPECT_TRUE(events.named("crawl:complete").empty());
}

}  // namespace
