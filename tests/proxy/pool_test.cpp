/*
 * Exercises the proxy pool and the request layer above it over the loopback interface. The
 * fixture's server hands out a proxy list that tests swap at run time and also plays the target
 * site, while the test proxies forward, refuse or hang. A typical test sets the list, loads it
 * into a pool, sends a request through the client from chain(), then reads pool size and hit
 * counters to tell which route was taken. The list must be set before the load that should see it.
 * Two further tests drive the reload ticker without the fixture.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "base/log.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "proxy/proxy.h"
#include "proxy/proxy_servers.h"

namespace {

// Guards logLines. Both live at namespace scope because captureLog is a free function and has no
// fixture to write to.
std::mutex logMu;
std::vector<std::string> logLines;
// Keeps the text after the date and time prefix, without the line end.
void captureLog(std::string_view line) {
  std::lock_guard<std::mutex> lock(logMu);
  // Removing more than the view holds is undefined, so the count is capped: a line shorter than 20
  // characters ends up empty instead.
  line.remove_prefix(std::min<size_t>(20, line.size()));
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // Stores a copy as a std::string, since the view refers to memory that belongs to the caller.
  logLines.emplace_back(line);
}

// Serves a proxy list that a test can change, and plays the audited site.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    s.Get("/list.txt", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on a server thread while the test thread may be in setList, so text and
      // status are read under one lock and belong together.
      std::lock_guard<std::mutex> lock(mu);
      ++listFetches;
      res.status = listStatus;
      res.set_content(list, "application/octet-stream");
    });
    s.Get("/page", [this](const httplib::Request&, httplib::Response& res) {
      ++siteHits;
      res.set_content("hello", "application/octet-stream");
    });
    s.Post("/page", [this](const httplib::Request& req, httplib::Response& res) {
      ++siteHits;
      res.set_content("posted:" + req.body, "application/octet-stream");
    });
    // The routes are registered before the server starts, so no request can arrive while they are
    // still being added.
    srv.Start();
    base::SetLogSink(&captureLog);
    // Tests compare the whole vector or its size, so lines left by an earlier test have to go
    // first.
    std::lock_guard<std::mutex> lock(logMu);
    logLines.clear();
  }
  void TearDown() override { base::SetLogSink(nullptr); }

  // Replaces the body and status that the next fetch gets. A call without a status also puts an
  // earlier error status back to 200.
  void setList(std::string text, int status = 200) {
    std::lock_guard<std::mutex> lock(mu);
    list = std::move(text);
    listStatus = status;
  }
  // Next() gives one entry per call, so the set of distinct entries is gathered from 200 draws.
  // The tests hold at most five entries here; even if draws were uniformly random, missing one
  // would have a chance of about 5 x 0.8^200. An empty pool gives an empty set.
  std::set<std::string> contents(const proxy::Pool& p) {
    std::set<std::string> out;
    for (int i = 0; i < 200; ++i)
      if (auto u = p.Next()) out.insert(u->String());
    return out;
  }
  // Builds a client whose requests go through the pool first and fall back to a direct curl
  // transport. withGetter decides whether the layer can ask for a list URL and so reload the pool.
  // The getter captures the fixture, so the client must not outlive the test.
  http::Client chain(std::shared_ptr<proxy::Pool> pool, bool withGetter,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    // The array behind a named initializer_list lives as long as the variable, so it still exists
    // when NewRoundTripper reads it below.
    std::initializer_list<proxy::Option> withList = {proxy::WithListURLGetter([this] {
      ++getterCalls;
      return srv.url("/list.txt");
    })};
    http::TransportPtr direct = http::NewCurlTransport({.disableCompression = true});
    return http::Client{.transport = withGetter ? proxy::NewRoundTripper(pool, direct, withList)
                                                : proxy::NewRoundTripper(pool, direct),
                        .timeout = timeout};
  }

  testnet::LoopbackServer srv;
  // Guards list, listStatus and listFetches, which the list handler touches on a server thread.
  std::mutex mu;
  std::string list;
  int listStatus = 200;
  int listFetches = 0;
  // Counts GET and POST hits on the site from server threads. It is atomic because tests read it
  // without taking mu.
  std::atomic<int> siteHits{0};
  std::atomic<int> getterCalls{0};
};

// Eleven lines shrink to three entries. Blanks and the carriage return are trimmed, the repeated
// address counts once, and the upper-case scheme comes back in lower case. The comment, the empty
// line, https, socks5h, the address without a scheme, the empty host and the bad port are dropped.
TEST_F(PoolTest, LoadKeepsDistinctSupportedEntries) {
  setList(
      "# free proxies\n"
      "\n"
      "  http://10.0.0.1:8080  \n"
      "http://10.0.0.1:8080\n"
      "https://10.0.0.2:443\n"
      "10.0.0.3:3128\n"
      "socks5://u:p@10.0.0.4:1080\r\n"
      "SOCKS4://10.0.0.5\n"
      "socks5h://10.0.0.6:1080\n"
      "http://\n"
      "http://10.0.0.7:bad\n");
  proxy::Pool pool;
  ASSERT_TRUE(pool.LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  EXPECT_EQ(pool.Len(), 3u);
  EXPECT_EQ(contents(pool),
            (std::set<std::string>{"http://10.0.0.1:8080", "socks5://u:p@10.0.0.4:1080", "socks4://10.0.0.5"}));
  std::lock_guard<std::mutex> lock(logMu);
  // Comparing the whole vector also proves that dropped lines are not logged one by one.
  EXPECT_EQ(logLines, std::vector<std::string>{"proxy pool: loaded 3 candidates (after filtering removed)"});
}

// Removal has to outlast a reload: five entries minus two leaves three, and refreshing from the
// unchanged list of five must still give those three.
TEST_F(PoolTest, RemovedProxiesStayOutOfLaterLoads) {
  setList("http://10.0.0.1:1\nhttp://10.0.0.2:1\nhttp://10.0.0.3:1\nhttp://10.0.0.4:1\nhttp://10.0.0.5:1\n");
  proxy::Pool pool;
  ASSERT_TRUE(pool.LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  // The URL is parsed afresh, so the pool has to find its entry by value and not by pointer
  // identity.
  pool.Remove(*urls::Parse("http://10.0.0.2:1"));
  pool.Remove(*urls::Parse("http://10.0.0.4:1"));
  // Removing null must change nothing; the count below stays at 5 - 2 = 3.
  pool.Remove(nullptr);
  EXPECT_EQ(pool.Len(), 3u);
  ASSERT_TRUE(pool.Refresh(base::Context::Background(), srv.url("/list.txt")));
  EXPECT_EQ(contents(pool), (std::set<std::string>{"http://10.0.0.1:1", "http://10.0.0.3:1", "http://10.0.0.5:1"}));
  std::lock_guard<std::mutex> lock(logMu);
  ASSERT_EQ(logLines.size(), 2u);
  EXPECT_EQ(logLines[1], "proxy pool: loaded 3 candidates (after filtering removed)");
}

// Two kinds of failure are told apart. An HTTP error answer leaves the loaded entries in place,
// whereas a fetch that gets no answer at all leaves the pool empty.
TEST_F(PoolTest, ErrorPagesKeepThePoolAndFailedFetchesEmptyIt) {
  setList("http://10.0.0.1:1\n");
  proxy::Pool pool;
  ASSERT_TRUE(pool.LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  ASSERT_EQ(pool.Len(), 1u);

  // An error page's body is no proxy list, even when its lines look like one.
  for (int status : {404, 403, 500, 503}) {
    SCOPED_TRACE(status);
    setList("http://10.0.0.9:1\nhttp://10.0.0.8:1\n", status);
    auto st = pool.LoadFromURL(base::Context::Background(), srv.url("/list.txt"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "proxy list answered " + std::to_string(status));
    EXPECT_EQ(contents(pool), std::set<std::string>{"http://10.0.0.1:1"});
  }

  // Sets the status back to 200 and fills the pool, so the zero at the end can come only from the
  // failed fetch.
  setList("http://10.0.0.1:1\n");
  ASSERT_TRUE(pool.LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  testnet::LoopbackServer gone;
  // Starting and stopping a server yields an address on which nothing listens any more. The URL is
  // taken while the server still has its port.
  gone.Start();
  std::string goneURL = gone.url("/list.txt");
  gone.Stop();
  EXPECT_FALSE(pool.LoadFromURL(base::Context::Background(), goneURL));
  EXPECT_EQ(pool.Len(), 0u);
}

// Four readers keep drawing while the main thread removes hosts 0 to 24 and reloads the full list
// of 50. The removed ones stay filtered out, which leaves 25.
TEST_F(PoolTest, ConcurrentReadersRemovalsAndLoads) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "http://10.0.1." + std::to_string(i) + ":80\n";
  setList(text);
  auto pool = std::make_shared<proxy::Pool>();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  std::vector<std::thread> readers;
  std::atomic<bool> stop{false};
  std::atomic<int> picks{0};
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        if (auto u = pool->Next()) {
          // The entry may be removed by the main thread at this moment, yet the URL in hand must
          // stay readable.
          EXPECT_EQ(u->Scheme, "http");
          ++picks;
        }
        (void)pool->Len();
      }
    });
  for (int i = 0; i < 25; ++i) pool->Remove(*urls::Parse("http://10.0.1." + std::to_string(i) + ":80"));
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  // The flag has to be set before the joins, because the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(pool->Len(), 25u);
}

// ---- the request layer -----------------------------------------------------

TEST_F(PoolTest, SendsThroughHttpAndSocksProxies) {
  testproxy::HttpProxy httpProxy;
  // Set before Start, as the proxy's worker threads read it without a lock.
  httpProxy.credentials = "dTpw";  // u:p
  httpProxy.Start();
  testproxy::Socks5Proxy socks;
  socks.user = "u";
  socks.password = "p";
  socks.Start();
  for (std::string proxyURL : {"http://u:p@127.0.0.1:" + std::to_string(httpProxy.port()),
                               "socks5://u:p@127.0.0.1:" + std::to_string(socks.port())}) {
    SCOPED_TRACE(proxyURL);
    setList(proxyURL + "\n");
    auto pool = std::make_shared<proxy::Pool>();
    ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
    auto resp = chain(pool, false).Get(base::Context::Background(), srv.url("/page"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(*resp->ReadBody(), "hello");
    // A proxy that worked stays in the pool for later requests.
    EXPECT_EQ(pool->Len(), 1u);
  }
  // One forwarded request per proxy shows that neither answer came over the direct route.
  EXPECT_EQ(httpProxy.forwarded, 1);
  EXPECT_EQ(socks.forwarded, 1);
}

// Both proxies answer with an error status themselves, so each is tried once and removed. The pool
// is then empty and there is no getter to refill it, so the third send goes straight to the site.
TEST_F(PoolTest, FailingProxiesAreRemovedThenTheRequestGoesDirect) {
  testproxy::HttpProxy auth407, bad502;
  auth407.status = 407;
  bad502.status = 502;
  auth407.Start();
  bad502.Start();
  setList(auth407.url() + "\n" + bad502.url() + "\n");
  auto pool = std::make_shared<proxy::Pool>();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));

  http::Request req;
  req.method = "POST";
  req.url = srv.url("/page");
  req.body = "form=1";
  auto resp = chain(pool, false).Do(req);
  ASSERT_TRUE(resp) << resp.error().message();
  // Each attempt and the direct request got a whole copy of the request.
  EXPECT_EQ(*resp->ReadBody(), "posted:form=1");
  EXPECT_EQ(auth407.connections, 1);
  EXPECT_EQ(bad502.connections, 1);
  EXPECT_EQ(pool->Len(), 0u);
  EXPECT_EQ(getterCalls, 0);
  // Neither proxy forwarded anything, so the single hit belongs to the direct request.
  EXPECT_EQ(siteHits, 1);
}

// Both loaded proxies fail and are removed, the empty pool triggers one reload, and the third
// attempt finds the good proxy. The list is swapped after the first load so that only the reload
// during the request can see the new entry.
TEST_F(PoolTest, ReloadsOnceThenTriesAThirdProxy) {
  testproxy::HttpProxy bad1, bad2, good;
  bad1.status = 503;
  bad2.status = 407;
  bad1.Start();
  bad2.Start();
  good.Start();
  setList(bad1.url() + "\n" + bad2.url() + "\n");
  auto pool = std::make_shared<proxy::Pool>();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  // The reload brings the two failed ones back (filtered out) and a new one.
  setList(bad1.url() + "\n" + bad2.url() + "\n" + good.url() + "\n");

  auto resp = chain(pool, true).Get(base::Context::Background(), srv.url("/page"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "hello");
  EXPECT_EQ(getterCalls, 1);
  EXPECT_EQ(good.forwarded, 1);
  // The two failed proxies were in the reloaded list too, so a count of one proves they were
  // filtered out.
  EXPECT_EQ(pool->Len(), 1u);
}

TEST_F(PoolTest, ThreeFailedAttemptsThenDirect) {
  testproxy::HttpProxy bad1, bad2, bad3;
  // The status must be set before Start, since worker threads read it without a lock.
  for (auto* p : {&bad1, &bad2, &bad3}) {
    p->status = 500;
    p->Start();
  }
  setList(bad1.url() + "\n" + bad2.url() + "\n");
  auto pool = std::make_shared<proxy::Pool>();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  setList(bad1.url() + "\n" + bad2.url() + "\n" + bad3.url() + "\n");

  auto resp = chain(pool, true).Get(base::Context::Background(), srv.url("/page"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "hello");
  // Two attempts use up the first list and the third takes the proxy from the reload. The sum is
  // checked because the order of picks does not matter.
  EXPECT_EQ(bad1.connections + bad2.connections + bad3.connections, 3);
  EXPECT_EQ(pool->Len(), 0u);
  EXPECT_EQ(siteHits, 1);
}

// A pool that is empty from the start does not ask for a reload, even with a getter at hand:
// getterCalls stays 0 over both requests.
TEST_F(PoolTest, EmptyPoolGoesDirectAndKeepsDirectErrors) {
  auto pool = std::make_shared<proxy::Pool>();
  auto resp = chain(pool, true).Get(base::Context::Background(), srv.url("/page"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "hello");

  testnet::LoopbackServer gone;
  gone.Start();
  std::string goneURL = gone.url("/page");
  gone.Stop();
  auto failed = chain(pool, true).Get(base::Context::Background(), goneURL);
  ASSERT_FALSE(failed);
  // Serves as the reference: the error seen through the proxy layer has to read like the one from
  // a bare transport.
  auto plain = http::Client{.transport = http::NewCurlTransport()}.Get(base::Context::Background(), goneURL);
  ASSERT_FALSE(plain);
  EXPECT_EQ(testutil::WithoutMillis(failed.error().message()), testutil::WithoutMillis(plain.error().message()));
  EXPECT_EQ(getterCalls, 0);
}

// Proxies that accept and never answer must not keep the crawl from the
// site: the proxy steps get half of the fetch's time, the direct request the
// rest.
TEST_F(PoolTest, HangingProxiesStillLeaveTimeForTheDirectRequest) {
  testproxy::BlackHole h1, h2, h3;
  for (auto* h : {&h1, &h2, &h3}) h->Start();
  // BlackHole has no url() of its own, so the list line is put together here, line end included.
  auto hole = [](const testproxy::BlackHole& h) { return "http://127.0.0.1:" + std::to_string(h.port()) + "\n"; };
  setList(hole(h1) + hole(h2) + hole(h3));
  auto pool = std::make_shared<proxy::Pool>();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));

  // With 1500 ms for the whole fetch, the proxy steps get 750 ms. The first hanging proxy spends
  // them, and the direct request has about 750 ms left.
  auto resp = chain(pool, true, std::chrono::milliseconds(1500)).Get(base::Context::Background(), srv.url("/page"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "hello");
  // The first proxy used up the proxies' share; nothing else was tried.
  EXPECT_EQ(h1.connections + h2.connections + h3.connections, 1);
  // Just the proxy that was tried is removed; the other two were not reached and stay.
  EXPECT_EQ(pool->Len(), 2u);
  EXPECT_EQ(getterCalls, 0);
}

TEST_F(PoolTest, CancelledRequestBlamesNoProxy) {
  testproxy::BlackHole h;
  h.Start();
  setList("http://127.0.0.1:" + std::to_string(h.port()) + "\n");
  auto pool = std::make_shared<proxy::Pool>();
  ASSERT_TRUE(pool->LoadFromURL(base::Context::Background(), srv.url("/list.txt")));
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // Waits until the proxy has accepted the connection, so the cancel lands while the request hangs
  // there and not before it began.
  std::thread canceller([&, c = cancel] {
    while (h.connections == 0) std::this_thread::yield();
    c();
  });
  auto resp = chain(pool, true).Get(ctx, srv.url("/page"));
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().is(base::ErrorKind::Canceled)) << resp.error().message();
  // The proxy did not cause the failure and stays in the pool. The site count of zero shows that a
  // cancelled request is not retried directly.
  EXPECT_EQ(pool->Len(), 1u);
  EXPECT_EQ(siteHits, 0);
}

}  // namespace

namespace {

// The ticker blocks its caller until the context ends. The callback cancels that context on its
// third run, and the exact count shows that no further tick follows.
TEST(ReloadTickerTest, TicksUntilStopped) {
  auto [ctx, stop] = base::Context::Background().WithCancel();
  int reloads = 0;
  proxy::RunReloadTicker(ctx, std::chrono::milliseconds(5), [&, s = stop] {
    if (++reloads == 3) s();
  });
  EXPECT_EQ(reloads, 3);
}

// The interval is an hour, so the test can finish only if the wait itself notices the cancel.
// Whether the cancel comes before or during the wait, no reload may run.
TEST(ReloadTickerTest, StopsInTheMiddleOfAWait) {
  auto [ctx, stop] = base::Context::Background().WithCancel();
  int reloads = 0;
  std::thread stopper([s = stop] { s(); });
  proxy::RunReloadTicker(ctx, std::chrono::hours(1), [&] { ++reloads; });
  stopper.join();
  EXPECT_EQ(reloads, 0);
}

}  // namespace
