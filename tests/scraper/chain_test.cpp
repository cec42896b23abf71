#include <gtest/gtest.h>

#include <thread>

#include "net/compress.h"
#include "net/loopback.h"
#include "proxy/proxy_servers.h"
#include "scraper/chain.h"

namespace {

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    testnet::AddHopRoutes(s, "end", 301);
    s.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // The target is this same server under another name, so following it would give 200 and
      // "end"; a 302 in a test's hands shows that scope stopped it. The body doubles as rules for
      // RobotsTester.
      res.set_header("Location", srv.urlAs("localhost", "/hop/0"));
      res.set_content("User-agent: *\nDisallow: /from-redirect-body\n", "application/octet-stream");
    });
    s.Get("/gz", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(testnet::Gzip("zipped page"), "application/octet-stream");
    });
    testnet::AddStallBody(s, gate);
    s.Get("/robots.txt", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu);
      robotsAgent = req.get_header_value("User-Agent");
      res.status = robotsStatus;
      if (robotsRedirect) {
        res.status = 302;
        res.set_header("Location", "/away");
      }
      res.set_content(robotsBody, "application/octet-stream");
    });
    srv.Start();
    startHost = "127.0.0.1";
  }
  // A stalled answer is let go, then the server stops while the state its
  // handlers use is still there.
  void TearDown() override {
    gate.Open();
    srv.Stop();
  }

  scraper::CrawlClientParams params(const base::Context& ctx = base::Context::Background()) {
    return scraper::CrawlClientParams{.ctx = ctx,
                                      .startHost = startHost,
                                      .scope = "registrable",
                                      .encodings = encodings,
                                      .redirects = redirects,
                                      .plain = plain};
  }

  // Declared first and so destroyed last, after the gate, mutex and strings its handlers use;
  // TearDown therefore has to stop it before the members go.
  testnet::LoopbackServer srv;
  testnet::Gate gate;
  http::TransportPtr plain = http::NewCurlTransport({.disableCompression = true});
  std::shared_ptr<scraper::EncodingMap> encodings = std::make_shared<scraper::EncodingMap>();
  std::shared_ptr<scraper::RedirectLog> redirects = std::make_shared<scraper::RedirectLog>();
  std::string startHost;
  std::mutex mu;
  std::string robotsAgent, robotsBody;
  int robotsStatus = 200;
  bool robotsRedirect = false;
};

TEST_F(ChainTest, RedirectChainsAreFollowedUpToNine) {
  http::Client client = scraper::NewCrawlClient(params());
  // With 2 hops the chain is /hop/2, /hop/1, /hop/0: a count of 2 and three addresses. The same
  // chain is filed under the first address and the final one.
  for (int hops : {1, 2, 9}) {
    SCOPED_TRACE(hops);
    std::string first = srv.url("/hop/" + std::to_string(hops));
    auto resp = client.Get(base::Context::Background(), first);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(*resp->ReadBody(), "end");
    auto atTarget = redirects->Take(srv.url("/hop/0"));
    auto atFirst = redirects->Take(first);
    ASSERT_TRUE(atTarget && atFirst);
    EXPECT_EQ(atTarget->count, hops);
    ASSERT_EQ(atTarget->chain.size(), static_cast<size_t>(hops + 1));
    EXPECT_EQ(atTarget->chain.front(), first);
    EXPECT_EQ(atTarget->chain.back(), srv.url("/hop/0"));
    EXPECT_EQ(atFirst->chain, atTarget->chain);
  }
  // Nine redirects lead from /hop/10 to /hop/1; the tenth, to /hop/0, is refused, and the error
  // names that address, not the one first asked for.
  auto tenth = client.Get(base::Context::Background(), srv.url("/hop/10"));
  ASSERT_FALSE(tenth);
  EXPECT_EQ(tenth.error().message(), "Get \"" + srv.url("/hop/0") + "\": too many redirects");
}

TEST_F(ChainTest, RedirectOutOfScopeIsTheAnswer) {
  http::Client client = scraper::NewCrawlClient(params());
  auto resp = client.Get(base::Context::Background(), srv.url("/away"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->url, srv.url("/away"));
  EXPECT_EQ(resp->headers.Get("Location"), srv.urlAs("localhost", "/hop/0"));
}

TEST_F(ChainTest, DecodesAndRecordsTheEncoding) {
  http::Client client = scraper::NewCrawlClient(params());
  auto resp = client.Get(base::Context::Background(), srv.url("/gz"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "zipped page");
  EXPECT_EQ(resp->headers.Get("X-Original-Content-Encoding"), "gzip");
  EXPECT_EQ(encodings->Take(srv.url("/gz")), "gzip");
  // The first Take removed the entry, so each recorded encoding is handed out once.
  EXPECT_EQ(encodings->Take(srv.url("/gz")), std::nullopt);
}

TEST_F(ChainTest, StoppingTheCrawlEndsARequestMadeUnderAnotherContext) {
  auto [crawlCtx, stop] = base::Context::Background().WithCancel();
  http::Client client = scraper::NewCrawlClient(params(crawlCtx));
  auto resp = client.Get(base::Context::Background(), srv.url("/stall-body"));
  ASSERT_TRUE(resp) << resp.error().message();
  char buf[8];
  // The handler sends five bytes and then stalls, so this read returns with the buffer part filled
  // and the next one has to wait.
  ASSERT_EQ(*resp->body->Read(buf, sizeof buf), 5u);
  std::thread stopper([s = stop] { s(); });
  auto next = resp->body->Read(buf, sizeof buf);
  // Joined ahead of the assertions: ASSERT_FALSE returns from the test on failure, and destroying
  // a joinable thread ends the process.
  stopper.join();
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().is(base::ErrorKind::Canceled));
}

TEST_F(ChainTest, TheFetchLimitStillHoldsUnderTheCrawlContext) {
  http::Client client = scraper::NewCrawlClient(params());
  // The headers arrive in time, so Get succeeds; the limit runs out while the body stalls and must
  // show as DeadlineExceeded, not Canceled.
  client.timeout = std::chrono::milliseconds(300);
  auto resp = client.Get(base::Context::Background(), srv.url("/stall-body"));
  ASSERT_TRUE(resp) << resp.error().message();
  auto body = resp->ReadBody();
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().is(base::ErrorKind::DeadlineExceeded)) << body.error().message();
}

TEST_F(ChainTest, HangingProxiesLeaveTimeToReachTheSiteDirectly) {
  testproxy::BlackHole hole;
  hole.Start();
  auto pool = std::make_shared<proxy::Pool>();
  // A one-line list served from loopback.
  testnet::LoopbackServer lists;
  lists.server().Get("/list", [&hole](const httplib::Request&, httplib::Response& res) {
    res.set_content("http://127.0.0.1:" + std::to_string(hole.port()) + "\n", "application/octet-stream");
  });
  lists.Start();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), lists.url("/list")));
  auto p = params();
  p.proxyPool = pool;
  p.getListURL = [&] { return lists.url("/list"); };
  http::Client client = scraper::NewCrawlClient(p);
  // One limit spans the hanging proxy and the direct try, so the proxy may use up just part of the
  // 1,200 ms. The proxy is tried once and then dropped from the pool.
  client.timeout = std::chrono::milliseconds(1200);
  auto resp = client.Get(base::Context::Background(), srv.url("/hop/0"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "end");
  EXPECT_EQ(hole.connections, 1);
  EXPECT_EQ(pool->Len(), 0u);
}

TEST_F(ChainTest, RobotsTester) {
  http::Client client = scraper::NewCrawlClient(params());
  auto start = *urls::Parse(srv.url("/start"));
  auto at = [&](const std::string& path) { return *urls::Parse(srv.url(path)); };
  auto setRobots = [&](int status, std::string body, bool redirect = false) {
    std::lock_guard<std::mutex> lock(mu);
    robotsStatus = status;
    robotsBody = std::move(body);
    robotsRedirect = redirect;
  };

  setRobots(200, "User-agent: *\nDisallow: /private\n");
  // The rules are fetched while the tester is built, so setRobots has to come first. The tester
  // answers true for a disallowed address.
  auto tester = scraper::buildRobotsTester(base::Context::Background(), &client, &start, "");
  EXPECT_TRUE(tester(at("/private/page")));
  EXPECT_FALSE(tester(at("/public")));
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(robotsAgent, "Quorvatel");
  }
  scraper::buildRobotsTester(base::Context::Background(), &client, &start, " Quorvatel/1.0 ");
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(robotsAgent, "Quorvatel/1.0");
  }

  for (int status : {404, 500}) {
    setRobots(status, "User-agent: *\nDisallow: /\n");
    // The body forbids everything, yet nothing is disallowed: the body of a 404 or 500 is not
    // taken as rules.
    auto t = scraper::buildRobotsTester(base::Context::Background(), &client, &start, "bot");
    EXPECT_FALSE(t(at("/anything"))) << status;
  }

  // Only the first MiB counts.
  setRobots(200, "User-agent: *\nDisallow: /early\n" + std::string(1024 * 1024, '#') + "\nDisallow: /late\n");
  // The filler alone is 1,048,576 bytes, so the cut falls inside it: /early is read whole and
  // /late lies past the end.
  auto big = scraper::buildRobotsTester(base::Context::Background(), &client, &start, "bot");
  EXPECT_TRUE(big(at("/early")));
  EXPECT_FALSE(big(at("/late")));

  // A redirect out of scope is not followed; its own body is read as the file.
  setRobots(200, "", true);
  auto viaRedirect = scraper::buildRobotsTester(base::Context::Background(), &client, &start, "bot");
  // (/robots.txt -> /away is followed; /away's redirect to another host is not.)
  EXPECT_TRUE(viaRedirect(at("/from-redirect-body")));

  // Without a client or a start address the result is still a callable tester, one that does not
  // disallow the page.
  EXPECT_FALSE(scraper::buildRobotsTester(base::Context::Background(), nullptr, &start, "bot")(at("/private")));
  EXPECT_FALSE(scraper::buildRobotsTester(base::Context::Background(), &client, nullptr, "bot")(at("/private")));
  testnet::LoopbackServer gone;
  gone.Start();
  // The address is taken while the server still has its port; after Stop nothing listens there,
  // and a robots fetch that fails disallows nothing.
  auto goneStart = *urls::Parse(gone.url("/"));
  gone.Stop();
  EXPECT_FALSE(scraper::buildRobotsTester(base::Context::Background(), &client, &goneStart, "bot")(at("/private")));
}

}  // namespace
