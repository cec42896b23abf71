/*
 * Runs the icon lookup against a local HTTP server and compares the address it returns. The
 * fixture registers a route per case, serves from its own thread and records User-Agent values
 * through the server's logger, under a mutex shared with the tests. An empty string stands for no
 * icon, an error status or an unusable address.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "property/property.h"

namespace {

// A loopback site with one page per case.
class IconSite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler keeps its own copy of the body, because it runs after this function has
    // returned.
    auto page = [](std::string body) {
      return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/html"); };
    };
    server.Get("/deep/a/page", page(R"(<html><head><link rel="icon" href="/favicon.png"></head></html>)"));
    // An empty href is passed over and the next usable link wins, so touch.png is expected rather
    // than late.ico.
    server.Get("/empty-first", page(R"(<link rel="icon" href=""><link rel="apple-touch-icon" href="touch.png">
                                       <link rel="shortcut icon" href="late.ico">)"));
    server.Get("/og", page(R"(<meta property="og:image" content=""><meta property="og:image" content="img/og.jpg">)"));
    // The rel value in capitals is not taken as an icon link, so this page counts as having none.
    server.Get("/none", page(R"(<link rel="stylesheet" href="s.css"><link rel="ICON" href="case.ico">)"));
    server.Get("/absolute", page(R"(<link rel="icon" href="https://cdn.test/i.png">)"));
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"(<link rel="icon" href="/404.png">)", "text/html");
    });
    server.Get("/moved/start", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/elsewhere/end");
    });
    server.Get("/elsewhere/end", page(R"(<link rel="icon" href="rel.png">)"));
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // The icon link sits past the first 512 KiB, so it is never read.
      res.set_content(std::string(600 * 1024, ' ') + R"(<link rel="icon" href="/far.png">)", "text/html");
    });
    // The logger runs on the server's threads while the test body reads the list, hence the lock.
    server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
      std::lock_guard l(mu);
      agents.push_back(req.get_header_value("User-Agent"));
    });
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();  // a stop() before the loop runs is lost
  }
  void TearDown() override {
    server.stop();
    thread.join();
  }
  std::string url(std::string_view path) { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex mu;
  std::vector<std::string> agents;
};

TEST_F(IconSite, FindsAndResolvesTheIcon) {
  struct Case {
    std::string path, want;  // want relative to the site root, or "" for none
  } cases[] = {
      {"/deep/a/page", "/favicon.png"},
      {"/empty-first", "/touch.png"},
      {"/og", "/img/og.jpg"},
      {"/none", ""},
      {"/missing", ""},
      {"/moved/start", "/moved/rel.png"},  // against the address asked for, not the redirect's end
      {"/big", ""},
      {"/nothing-here", ""},
  };
  for (const auto& c : cases) {
    // An empty want must stay empty; passing it to url() would give the bare site root instead.
    std::string want = c.want.empty() ? "" : url(c.want);
    EXPECT_EQ(property::FetchIconFromURL(url(c.path)), want) << c.path;
  }
  EXPECT_EQ(property::FetchIconFromURL(url("/absolute")), "https://cdn.test/i.png");
  std::lock_guard l(mu);
  ASSERT_FALSE(agents.empty());
  for (const auto& a : agents) EXPECT_EQ(a, "Mozilla/5.0 (compatible; Morvenhallow/1.0)");
}

// The first case relies on nothing listening on port 9; the others are an ftp address and text
// that is no web address.
TEST(FetchIcon, UnreachableOrNotWebGivesNothing) {
  EXPECT_EQ(property::FetchIconFromURL("http://127.0.0.1:9/"), "");
  EXPECT_EQ(property::FetchIconFromURL("ftp://127.0.0.1/"), "");
  EXPECT_EQ(property::FetchIconFromURL("::"), "");
}

}  // namespace
