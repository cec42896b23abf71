/*
 * Drives a real browser against a small HTTP server on loopback, checking navigation, script
 * evaluation, cookies, cancellation and launch failures. The fixture starts one server and one
 * browser for the whole suite, and its tests open their own tabs in that browser. Tests that read
 * a page call Navigate and then WaitLoad first, under a context whose deadline keeps a stuck
 * browser from hanging the run. The launch test stands outside the fixture because it starts, and
 * closes, a browser of its own.
 */
#include "browser/devtools.h"
#include "common/testutil.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace {

using base::Context;

// A loopback site whose content only exists once its script has run.
class Site {
 public:
  Site() {
    srv_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><title>t</title></head><body><div id=app></div>"
          "<script>document.getElementById('app').textContent = 'made by script';</script></body></html>",
          "text/html");
    });
    srv_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_header("X-Frame-Options", "DENY");
      res.set_content("<html><body>not here</body></html>", "text/html");
    });
    // The redirect target is relative, so the browser resolves it against the same host and port
    // and ends at url("/").
    srv_.Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/"); });
    // Binding happens before the thread starts, so port_ is settled by the time url() can be
    // called; the system picks a free port.
    port_ = srv_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::yield();  // a stop() before the loop runs is lost
  }
  // stop() makes listen_after_bind() return, which lets the join finish. Destroying a thread that
  // is still joinable would terminate the process.
  ~Site() {
    srv_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server srv_;
  int port_ = 0;
  std::thread thread_;
};

// Keeps only the context from the returned pair, so a test using it has no handle for ending it
// early and relies on the deadline.
Context timeout(int seconds) { return Context::Background().WithTimeout(std::chrono::seconds(seconds)).first; }

class DevTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new Site();
    auto b = browser::Browser::Launch(timeout(60), {});
    // A failed ASSERT returns from this function, so the result is dereferenced only after a
    // successful launch.
    ASSERT_TRUE(b) << b.error().message();
    browser_ = *b;
  }
  static void TearDownTestSuite() {
    browser_.reset();
    delete site_;  // after the browser, so no kept-alive connection holds the server
  }
  static std::shared_ptr<browser::Browser> browser_;
  // A raw pointer, so that teardown decides when the server stops; a static object would live
  // until the process exits.
  static Site* site_;
};
std::shared_ptr<browser::Browser> DevTools::browser_;
Site* DevTools::site_ = nullptr;

// One tab makes three navigations, and the main response has to follow the latest one: 200, then
// 404, then 200 again.
TEST_F(DevTools, RendersScriptMadeContentWithTrueStatus) {
  auto ctx = timeout(30);
  auto tab = browser_->NewTab(ctx);
  ASSERT_TRUE(tab) << tab.error().message();
  ASSERT_TRUE((*tab)->Navigate(ctx, site_->url("/")));
  ASSERT_TRUE((*tab)->WaitLoad(ctx));
  auto html = (*tab)->OuterHTML(ctx);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("made by script"), std::string::npos);
  ASSERT_TRUE((*tab)->MainResponse());
  EXPECT_EQ((*tab)->MainResponse()->status, 200);

  // An HTTP error status still counts as a successful navigation, because a document arrived.
  // Compare the refused connection in FailedNavigationCarriesErrorText, where Navigate itself
  // fails.
  ASSERT_TRUE((*tab)->Navigate(ctx, site_->url("/missing")));
  ASSERT_TRUE((*tab)->WaitLoad(ctx));
  auto resp = (*tab)->MainResponse();
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 404);
  // The server sends this name in mixed case, so the lower-case lookup also pins how callers may
  // ask for headers.
  EXPECT_EQ(resp->headers["x-frame-options"], "DENY");

  ASSERT_TRUE((*tab)->Navigate(ctx, site_->url("/hop")));
  ASSERT_TRUE((*tab)->WaitLoad(ctx));
  // After the redirect, both the address and the status belong to the final page, not to the 3xx
  // answer of /hop.
  EXPECT_EQ((*tab)->CurrentURL(ctx).value(), site_->url("/"));
  EXPECT_EQ((*tab)->MainResponse()->status, 200);
  EXPECT_TRUE((*tab)->Close(ctx));
}

TEST_F(DevTools, EvaluateScriptsAndErrors) {
  auto ctx = timeout(30);
  auto tab = browser_->NewTab(ctx).value();
  // Registered before Navigate because it applies to documents created afterwards; the page then
  // has 41 and the expression below gives 42.
  ASSERT_TRUE(tab->AddScriptOnNewDocument(ctx, "window.__early = 41;"));
  ASSERT_TRUE(tab->Navigate(ctx, site_->url("/")));
  ASSERT_TRUE(tab->WaitLoad(ctx));
  EXPECT_EQ(tab->Evaluate(ctx, "window.__early + 1").value().asDouble(), 42);
  // The promise settles after 10 ms, so getting "late" shows that Evaluate waits for the settled
  // value instead of returning the promise object.
  EXPECT_EQ(tab->Evaluate(ctx, "new Promise(r => setTimeout(() => r('late'), 10))").value().asString(), "late");
  // An exception inside the page must come back as an error holding its text, not as a value.
  auto thrown = tab->Evaluate(ctx, "(() => { throw new Error('boom'); })()");
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.error().message().find("boom"), std::string::npos);
  ASSERT_TRUE(tab->AddScriptTag(ctx, "window.__tag = 'x';"));
  EXPECT_EQ(tab->Evaluate(ctx, "window.__tag").value().asString(), "x");
  ASSERT_TRUE(tab->SetDeviceMetrics(ctx, 375, 812, 2, true));
  // The width is in CSS pixels, so it stays 375 and is not doubled by the 2 passed above.
  EXPECT_EQ(tab->Evaluate(ctx, "screen.width").value().asDouble(), 375);
}

TEST_F(DevTools, FailedNavigationCarriesErrorText) {
  auto ctx = timeout(30);
  auto tab = browser_->NewTab(ctx).value();
  // A port nobody listens on: bound once, then released.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialising leaves the port at 0, which asks bind() to choose a free one.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Reads back the port that bind() chose; it is in network byte order, hence the ntohs below.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int closedPort = ntohs(addr.sin_port);
  close(fd);
  auto st = tab->Navigate(ctx, "http://127.0.0.1:" + std::to_string(closedPort) + "/");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "net::ERR_CONNECTION_REFUSED");
}

TEST_F(DevTools, CookiesAndParallelTabs) {
  auto ctx = timeout(30);
  auto tab = browser_->NewTab(ctx).value();
  ASSERT_TRUE(tab->SetCookies(ctx, {{"session", "abc", "", "/", -1, true, false, ""}}, site_->url("/")));
  auto cookies = browser_->AllCookies(ctx);
  ASSERT_TRUE(cookies);
  bool found = false;
  // Searches the list instead of comparing it whole, since the browser is shared by the suite. The
  // |= keeps an earlier match when later cookies differ.
  for (const auto& c : *cookies) found |= c.name == "session" && c.value == "abc" && c.httpOnly;
  EXPECT_TRUE(found);

  std::vector<std::thread> threads;
  // Atomic because three threads may increment it at once; the expectation is checked on the main
  // thread after the joins.
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      auto c = timeout(30);
      auto t = browser_->NewTab(c);
      // The && chain stops at the first failure, so a tab that failed to open is never
      // dereferenced, and value_or turns a failed read into "not found".
      if (t && (*t)->Navigate(c, site_->url("/")) && (*t)->WaitLoad(c) &&
          (*t)->OuterHTML(c).value_or("").find("made by script") != std::string::npos)
        ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 3);
}

TEST_F(DevTools, CancelledContextEndsAWait) {
  auto [ctx, cancel] = Context::Background().WithCancel();
  auto tab = browser_->NewTab(ctx).value();
  std::thread canceller([&] { cancel(); });
  // The one-hour limit is derived from ctx, so cancelling the parent is what must end the wait. If
  // cancellation did not reach the child context, the test would hang instead of passing by
  // timeout.
  auto st = tab->WaitLoad(ctx.WithTimeout(std::chrono::hours(1)).first);
  // Joining here guarantees that cancel() has returned before Evaluate is called, so the checks
  // below do not depend on thread timing.
  canceller.join();
  // Either the tab was already loaded (about:blank) or the wait ended by cancellation.
  if (!st) {
    EXPECT_TRUE(st.error().is(base::ErrorKind::Canceled));
  }
  // Even a trivial expression must fail once its context is cancelled.
  auto after = tab->Evaluate(ctx, "1");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message(), "context canceled");
}

TEST(DevToolsLaunch, DeadPathAndCleanup) {
  // A configured path is started only when it is a regular file with the run bit.
  testutil::TempDir dir;
  std::string script = dir.file("not-executable.sh");
  // If the script were ever started it would create the file "ran", which the check after the loop
  // looks for.
  testutil::WriteFile(script, "#!/bin/sh\ntouch " + dir.file("ran") + "\n");
  // Replaces the whole mode with owner read and write, so no run bit is left for anyone.
  std::filesystem::permissions(script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // One case for each reason to refuse: nothing there, a directory, a device (which exists but is
  // not a regular file), and a regular file without the run bit.
  const std::pair<std::string, std::string> refused[] = {
      {"/no/such/chromium", "browser path \"/no/such/chromium\" cannot be used: No such file or directory"},
      {dir.path().string(), "browser path \"" + dir.path().string() + "\" is not a regular file"},
      {"/dev/null", "browser path \"/dev/null\" is not a regular file"},
      {script, "browser path \"" + script + "\" is not an executable file"},
  };
  for (const auto& [path, message] : refused) {
    auto b = browser::Browser::Launch(timeout(10), {path, {}});
    ASSERT_FALSE(b) << path;
    EXPECT_EQ(b.error().message(), message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));

  auto real = browser::Browser::Launch(timeout(60), {});
  ASSERT_TRUE(real) << real.error().message();
  ASSERT_TRUE((*real)->Close());
  EXPECT_FALSE((*real)->Alive());
  // A call on a closed browser must return an error; the five-second deadline bounds it.
  auto after = (*real)->Call(timeout(5), "Browser.getVersion");
  EXPECT_FALSE(after);
}

}  // namespace
