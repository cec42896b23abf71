/*
 * Runs the HTTP client against servers on this machine and checks what goes over the wire and what
 * comes back. The first part covers redirects, refused addresses, headers, limits, cancelling and
 * timeouts, using handlers that echo the request or hold back the answer. The second part puts a
 * decompressing transport around the curl one and checks which codings are undone and what the
 * headers say afterwards. Failures are expected as returned errors, and many tests compare the
 * error text, so changing its wording breaks them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "net/compress.h"
#include "net/decode.h"
#include "net/http.h"
#include "net/loopback.h"

namespace {

using testnet::Gate;
using testnet::LoopbackServer;

// Each test gets its own server, gate and client. Members are destroyed in reverse order, so the
// order of declaration below is also the order of shutdown and must be kept.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv.server();
    testnet::AddHopRoutes(s, "arrived");
    // Writes one "Name=value" line per header, with an empty value for a header that did not
    // arrive. Tests can therefore look for "Cookie=\n" to show that a cookie was not sent.
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      std::string out = "method=" + req.method + "\n";
      for (const char* h : {"Cookie", "Authorization", "Accept-Encoding", "Referer", "X-Custom", "Accept",
                            "User-Agent"})
        out += std::string(h) + "=" + req.get_header_value(h) + "\n";
      res.set_content(out, "text/plain");
    });
    // The same path answers POST here and GET below, both with the method and body, so a test can
    // see which of the two a redirect turned into.
    s.Post("/echo-body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body, "text/plain");
    });
    s.Get("/echo-body", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + ":" + req.body, "text/plain");
    });
    // The status is taken from the path: /redir/307 answers 307.
    s.Post(R"(/redir/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", "/echo-body");
    });
    // Redirects to whatever the u parameter holds, so a test can send the client to addresses no
    // real route would name.
    s.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("u"));
      res.set_content("moved", "text/plain");
    });
    // The provider never signals an end and gives no length, so the body goes on until the client
    // stops reading and the write fails.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      // Not a text type, so the server library does not compress (and buffer) it.
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        std::string block(8192, 'x');
        return sink.write(block.data(), block.size());
      });
    });
    testnet::AddStallBody(s, gate);
    // Nothing is sent until the gate opens, not even a status line, so the client is left waiting
    // for headers.
    s.Get("/stall-headers", [this](const httplib::Request&, httplib::Response& res) {
      gate.Wait();
      res.set_content("late", "text/plain");
    });
    srv.Start();
  }

  LoopbackServer srv;
  Gate gate;  // after srv: opens before the server stops
  // Last, so its kept-alive connections close before the server stops.
  http::Client client{.transport = http::NewCurlTransport()};
};

// Nine redirects are followed and the tenth is refused. Starting at /hop/10, that tenth one leads
// to /hop/0, so the error names /hop/0 and not the address first asked for.
TEST_F(ClientTest, FollowsRedirectChainsAndStopsAfterTen) {
  struct Case {
    int hops;
    bool ok;
  };
  for (Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{9, true}, Case{10, false}}) {
    SCOPED_TRACE(c.hops);
    auto resp = client.Get(base::Context::Background(), srv.url("/hop/" + std::to_string(c.hops)));
    if (!c.ok) {
      ASSERT_FALSE(resp);
      EXPECT_EQ(resp.error().message(),
                "Get \"" + srv.url("/hop/0") + "\": stopped after 10 redirects");
      continue;
    }
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->statusText, "200 OK");
    EXPECT_EQ(resp->url, srv.url("/hop/0"));
    // The chain holds the first address and each one reached after it: nine hops give ten entries,
    // and no hop gives one.
    EXPECT_EQ(resp->chain.size(), static_cast<size_t>(c.hops + 1));
    EXPECT_EQ(resp->chain.front(), srv.url("/hop/" + std::to_string(c.hops)));
    EXPECT_EQ(*resp->ReadBody(), "arrived");
  }
}

// curl converts a host that is not ASCII by itself, differently per locale
// (in a UTF-8 one "a\u200cb" becomes "ab", which browsers refuse): the client
// hands it only hosts in the form browsers connect to, and refuses the rest
// in every locale. Subdomains of localhost reach this machine, so a request
// that got through would show up here.
TEST(ClientHosts, OnlyHostsBrowsersAcceptReachTheWire) {
  // The handler runs on the server's threads while the test reads the list, so both take this
  // lock.
  std::mutex mu;
  std::vector<std::string> hosts;
  LoopbackServer site;
  // Runs before any route is looked up, so each request that arrives is recorded whatever its path
  // or host.
  site.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mu);
      hosts.push_back(req.get_header_value("Host"));
    }
    if (req.path == "/to") {
      res.status = 302;
      res.set_header("Location", req.get_param_value("u"));
    } else {
      res.set_content("ok", "text/plain");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  site.Start();
  const std::string port = std::to_string(site.port());
  // The bytes are U+200C, a character of no width. The literal is split because the b that follows
  // is a hex digit and would be read as part of the escape.
  const std::string refused = "http://a\xe2\x80\x8c" "b.localhost:" + port + "/";
  // Copied into a string because a later setlocale call may overwrite the text it returned. The
  // locale belongs to the whole process, so it is put back at the end.
  std::string before = setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr);
    http::Client client{.transport = http::NewCurlTransport()};
    {
      std::lock_guard lock(mu);
      hosts.clear();
    }
    EXPECT_FALSE(client.Get(base::Context::Background(), refused));
    // The same host reached through a redirect. The request to /to is itself allowed, which
    // accounts for the first entry in the list of hosts below.
    EXPECT_FALSE(client.Get(base::Context::Background(), site.url("/to?u=" + refused)));
    auto ok = client.Get(base::Context::Background(), "http://b\xc3\xbc" "cher.localhost:" + port + "/");
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->status, 200);
    // The character is the capital sharp s, U+1E9E. It must become the name for the small one,
    // xn--zca, and not be spelled out as "ss".
    auto sharp = client.Get(base::Context::Background(), "http://\xe1\xba\x9e.localhost:" + port + "/");
    ASSERT_TRUE(sharp) << sharp.error().message();
    // An IPv4 host with a trailing dot is the address itself.
    auto dotted = client.Get(base::Context::Background(), "http://127.0.0.1.:" + port + "/");
    ASSERT_TRUE(dotted) << dotted.error().message();
    std::lock_guard lock(mu);
    // Exactly four requests arrived: the one to /to and the three accepted hosts. Either refused
    // request getting through would add a fifth entry.
    EXPECT_EQ(hosts, (std::vector<std::string>{"127.0.0.1:" + port, "xn--bcher-kva.localhost:" + port,
                                               "xn--zca.localhost:" + port, "127.0.0.1:" + port}));
  }
  setlocale(LC_ALL, before.c_str());
}

TEST_F(ClientTest, PolicyCanHandBackTheRedirectItself) {
  std::vector<std::string> seen;
  // The policy sees the next request before it is sent, together with those already made, here
  // just the first.
  client.redirectPolicy = [&](const http::Request& next, const std::vector<http::Request>& via) {
    seen.push_back(next.url);
    EXPECT_EQ(via.size(), 1u);
    // Stop is not an error: the caller gets the 302 with its headers and a readable body, and the
    // target is never contacted.
    return base::Result<http::RedirectAction>(http::RedirectAction::Stop);
  };
  auto resp = client.Get(base::Context::Background(), srv.url("/to?u=http://example.invalid/x"));
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(resp->headers.Get("location"), "http://example.invalid/x");
  EXPECT_EQ(*resp->ReadBody(), "moved");
  EXPECT_EQ(seen, std::vector<std::string>{"http://example.invalid/x"});
}

// The rule has to hold for redirect targets as well as for addresses given directly, or a server
// could send the client to a local file.
TEST_F(ClientTest, RefusesSchemesOtherThanHttpAndHttps) {
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(target);
    auto resp = client.Get(base::Context::Background(), srv.url("/to?u=" + target));
    ASSERT_FALSE(resp);
    std::string scheme = target.substr(0, target.find(':'));
    // Only the part naming the scheme is looked for here; the direct request further down pins the
    // full message.
    EXPECT_NE(resp.error().message().find("unsupported protocol scheme \"" + scheme + "\""),
              std::string::npos)
        << resp.error().message();
  }
  auto direct = client.Get(base::Context::Background(), "file:///etc/passwd");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\"");
}

// An address without a host is refused before the transport sees it: curl
// would read the path's first segment as a host name and look it up.
TEST_F(ClientTest, RefusesAddressesWithoutAHost) {
  // The host is missing in four ways: before a path, at the end of the address, before a query and
  // before a fragment.
  for (std::string target : {"https:///robots.txt", "http://", "http://?q", "https://#top"}) {
    SCOPED_TRACE(target);
    auto direct = client.Get(base::Context::Background(), target);
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message(), "Get \"" + target + "\": http: no Host in request URL");
  }
  // The check is repeated for each redirect, not just for the address the caller passed in.
  auto redirected = client.Get(base::Context::Background(), srv.url("/to?u=https:///robots.txt"));
  ASSERT_FALSE(redirected);
  EXPECT_NE(redirected.error().message().find("http: no Host in request URL"), std::string::npos)
      << redirected.error().message();
}

TEST_F(ClientTest, CredentialsStayOnTheFirstHost) {
  // Asks /to with two credentials and one ordinary header, and returns what the echo at the end of
  // the redirect saw. A failed request is recorded as a test failure and gives an empty string, so
  // nothing is read from a missing response.
  auto fetch = [&](const std::string& target) {
    http::Request req;
    req.url = srv.url("/to?u=" + target);
    req.headers.Set("Cookie", "sid=1");
    req.headers.Set("Authorization", "Bearer t");
    req.headers.Set("X-Custom", "kept");
    auto resp = client.Do(req);
    EXPECT_TRUE(resp) << resp.error().message();
    return resp ? *resp->ReadBody() : std::string();
  };
  std::string same = fetch(srv.url("/echo"));
  EXPECT_NE(same.find("Cookie=sid=1\n"), std::string::npos) << same;
  EXPECT_NE(same.find("Authorization=Bearer t\n"), std::string::npos);
  EXPECT_NE(same.find("Referer=" + srv.url("/to?u=") ), std::string::npos) << same;

  // The same server under another name. The client must compare host names and not where they
  // lead, so the cookie and authorization are dropped while the custom header goes along.
  std::string other = fetch(srv.urlAs("localhost", "/echo"));
  EXPECT_NE(other.find("Cookie=\n"), std::string::npos) << other;
  EXPECT_NE(other.find("Authorization=\n"), std::string::npos);
  EXPECT_NE(other.find("X-Custom=kept\n"), std::string::npos);
}

// After 301, 302 and 303 a POST becomes a GET without a body; 307 and 308 repeat the method and
// the body. The wanted text is what /echo-body writes, the method, a colon and the body.
TEST_F(ClientTest, RedirectMethodRules) {
  struct Case {
    int status;
    std::string want;
  };
  for (const Case& c : {Case{301, "GET:"}, Case{302, "GET:"}, Case{303, "GET:"}, Case{307, "POST:payload"},
                        Case{308, "POST:payload"}}) {
    SCOPED_TRACE(c.status);
    http::Request req;
    req.method = "POST";
    req.url = srv.url("/redir/" + std::to_string(c.status));
    req.body = "payload";
    req.headers.Set("Content-Type", "text/plain");
    auto resp = client.Do(req);
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(*resp->ReadBody(), c.want);
  }
}

TEST_F(ClientTest, SendsOnlyTheRequestsOwnHeaders) {
  http::Request req;
  req.url = srv.url("/echo");
  req.headers.Set("Accept-Encoding", "identity");
  req.headers.Set("User-Agent", "Tester/1");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp);
  std::string body = *resp->ReadBody();
  EXPECT_NE(body.find("Accept-Encoding=identity\n"), std::string::npos) << body;
  EXPECT_NE(body.find("Accept=\n"), std::string::npos) << body;
  EXPECT_NE(body.find("User-Agent=Tester/1\n"), std::string::npos) << body;

  http::Request bad;
  bad.url = srv.url("/echo");
  // A line break inside a value would start a new header on the wire, so the request has to be
  // refused.
  bad.headers.Set("X-Custom", "a\r\nInjected: 1");
  auto refused = client.Do(bad);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("invalid header field value"), std::string::npos);
}

TEST_F(ClientTest, IgnoresProxyVariables) {
  // These point at a loopback port where no proxy is expected, so a client that obeyed them would
  // fail to connect.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  setenv("ALL_PROXY", "socks5://127.0.0.1:1", 1);
  auto resp = client.Get(base::Context::Background(), srv.url("/hop/0"));
  // Cleared before the assertions, because a failed ASSERT leaves the function at once and the
  // variables would stay set for later tests in the process.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("ALL_PROXY");
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ(*resp->ReadBody(), "arrived");
}

TEST_F(ClientTest, CapCutsAnEndlessBodySilently) {
  auto resp = client.Get(base::Context::Background(), srv.url("/endless"));
  ASSERT_TRUE(resp);
  // The limit is not a multiple of the 8192-byte blocks: twelve make 98304 and thirteen 106496, so
  // the cut falls inside the thirteenth. Reaching it counts as success, and the caller sees no
  // sign that more was to come.
  auto body = resp->ReadBody(100000);
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body->size(), 100000u);
}

TEST_F(ClientTest, CancelInTheMiddleOfABody) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  auto resp = client.Get(ctx, srv.url("/stall-body"));
  ASSERT_TRUE(resp) << resp.error().message();
  char buf[16];
  // A read returns what has arrived and does not wait to fill the buffer: 5 bytes into room for
  // 16.
  auto first = resp->body->Read(buf, sizeof buf);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(buf, *first), "first");
  // The server now holds the rest back; the read blocks until cancelled.
  std::thread canceller([c = cancel] { c(); });
  auto next = resp->body->Read(buf, sizeof buf);
  // The thread is joined before the assertion, since a failed ASSERT would otherwise destroy a
  // running thread object and end the whole process.
  canceller.join();
  ASSERT_FALSE(next);
  // Cancelling has its own error kind, apart from the DeadlineExceeded that a timeout gives.
  EXPECT_TRUE(next.error().is(base::ErrorKind::Canceled));
  EXPECT_EQ(next.error().message(), "context canceled");
}

TEST_F(ClientTest, TimeoutCoversHeadersAndBody) {
  client.timeout = std::chrono::milliseconds(300);
  auto headers = client.Get(base::Context::Background(), srv.url("/stall-headers"));
  ASSERT_FALSE(headers);
  EXPECT_TRUE(headers.error().is(base::ErrorKind::DeadlineExceeded)) << headers.error().message();

  // Here the headers arrive in time and Get succeeds. The clock keeps running after that, so the
  // stalled body fails in ReadBody with the same kind of error.
  auto resp = client.Get(base::Context::Background(), srv.url("/stall-body"));
  ASSERT_TRUE(resp) << resp.error().message();
  auto body = resp->ReadBody();
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().is(base::ErrorKind::DeadlineExceeded)) << body.error().message();
}

TEST_F(ClientTest, ConnectionErrorsAreValues) {
  LoopbackServer closed;
  closed.Start();
  // The address is taken while the server runs, since its port is known then. Stopping the server
  // leaves the address with nothing behind it.
  std::string url = closed.url("/");
  closed.Stop();
  auto resp = client.Get(base::Context::Background(), url);
  ASSERT_FALSE(resp);
  // Calling rfind with position 0 tests for a prefix. What follows the prefix describes the
  // connection failure and is left open.
  EXPECT_EQ(resp.error().message().rfind("Get \"" + url + "\": ", 0), 0u) << resp.error().message();
}

// ---- decoding --------------------------------------------------------------

class DecodeTest : public ::testing::Test {
 protected:
  // Serves one page under many codings. The page is 6 + 200000 + 7 = 200013 bytes, longer than the
  // 150000-byte limit used below, and it compresses very well.
  void SetUp() override {
    page = std::string("<html>") + std::string(200000, 'a') + "</html>";
    auto& s = srv.server();
    auto serve = [&s](const std::string& path, std::string body, std::string encoding) {
      // Body and coding are captured by value because the handler runs long after this function
      // has returned.
      s.Get(path, [body, encoding](const httplib::Request& req, httplib::Response& res) {
        if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
        // Sends the request's Accept-Encoding back in the response, so a test can check what was
        // asked without a look into the server.
        res.set_header("X-Seen-Accept-Encoding", req.get_header_value("Accept-Encoding"));
        res.set_content(body, "application/octet-stream");
      });
    };
    serve("/gzip", testnet::Gzip(page), "gzip");
    serve("/br", testnet::Brotli(page), "br");
    serve("/deflate", testnet::Zlib(page), "deflate");
    // Two gzip streams end to end, of 1000 and 199013 bytes before compression. The decoder must
    // carry on into the second one instead of stopping at the end of the first.
    serve("/two-members", testnet::Gzip(page.substr(0, 1000)) + testnet::Gzip(page.substr(1000)), "gzip");
    serve("/mislabelled", page, "gzip");
    serve("/capital", testnet::Gzip(page), "GZIP");
    // Stacked codings, applied in the order listed.
    serve("/list", testnet::Brotli(testnet::Gzip(page)), "gzip, br");
    // The header lists codings in the order they were applied, so decoding starts from its right
    // end: gzip, then Brotli, then zlib. The uneven spaces check that names are trimmed.
    serve("/list-three", testnet::Gzip(testnet::Brotli(testnet::Zlib(page))), "deflate,br , gzip");
    // The outer gzip could be undone, but the list also names a coding the transport does not
    // handle, and the body is then passed on untouched.
    serve("/list-unknown", testnet::Gzip(page), "zstd, gzip");
    s.Get("/list-lines", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Seen-Accept-Encoding", req.get_header_value("Accept-Encoding"));
      // The list is split over two header lines, which must be read as "gzip, br".
      res.set_header("Content-Encoding", "gzip");
      res.set_header("Content-Encoding", "br");
      res.set_content(testnet::Brotli(testnet::Gzip(page)), "application/octet-stream");
    });
    serve("/plain", page, "");
    srv.Start();
    // The inner transport is told to leave compression alone, so that the wrapper alone sets
    // Accept-Encoding and decodes. The callback notes the coding seen for each address and takes
    // the lock around the shared map.
    client.transport = std::make_shared<http::DecompressTransport>(
        http::NewCurlTransport(http::CurlOptions{.disableCompression = true}),
        [this](const std::string& url, const std::string& enc) {
          std::lock_guard<std::mutex> lock(mu);
          recorded[url] = enc;
        });
  }

  std::string page;
  LoopbackServer srv;
  http::Client client;
  std::mutex mu;
  std::map<std::string, std::string> recorded;
};

TEST_F(DecodeTest, DecodesEachCodingAndRecordsIt) {
  struct Case {
    std::string path, encoding;
    bool decoded;
  };
  for (const Case& c : {Case{"/gzip", "gzip", true}, Case{"/br", "br", true}, Case{"/deflate", "deflate", true},
                        Case{"/two-members", "gzip", true}, Case{"/capital", "GZIP", false},
                        Case{"/list", "gzip, br", true}, Case{"/list-three", "deflate,br , gzip", true},
                        Case{"/list-lines", "gzip, br", true}, Case{"/list-unknown", "zstd, gzip", false},
                        Case{"/plain", "", true}}) {
    SCOPED_TRACE(c.path);
    auto resp = client.Get(base::Context::Background(), srv.url(c.path));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->headers.Get("X-Seen-Accept-Encoding"), "br, gzip, deflate");
    // The received value is kept under this name whether or not the body was decoded, so a caller
    // can still see it after Content-Encoding is removed.
    EXPECT_EQ(resp->headers.Get("X-Original-Content-Encoding"), c.encoding);
    auto body = resp->ReadBody();
    ASSERT_TRUE(body) << body.error().message();
    if (c.decoded) {
      EXPECT_EQ(*body, page);
      EXPECT_FALSE(resp->headers.Has("Content-Encoding"));
      // The decoded size is not known in advance, so the length becomes -1; an uncoded page keeps
      // its 200013.
      EXPECT_EQ(resp->contentLength, c.encoding.empty() ? static_cast<int64_t>(page.size()) : -1);
    } else {
      // For "GZIP" and the list with zstd the body stays as sent and so does its header, which
      // tells the caller that it is still coded. The name is matched in lower case only.
      EXPECT_NE(*body, page);
      EXPECT_EQ(resp->headers.Get("Content-Encoding"), c.encoding);
    }
    std::lock_guard<std::mutex> lock(mu);
    // The callback is not called for a response without a coding, so the map has no entry for
    // /plain.
    if (c.encoding.empty()) {
      EXPECT_EQ(recorded.count(srv.url(c.path)), 0u);
    }
    else EXPECT_EQ(recorded[srv.url(c.path)], c.encoding);
  }
}

// The compressed bodies are far shorter than 150000 bytes. A limit applied before decoding would
// never be reached and would return all 200013 bytes.
TEST_F(DecodeTest, CapCountsDecodedBytes) {
  for (std::string path : {"/gzip", "/br", "/deflate"}) {
    SCOPED_TRACE(path);
    auto resp = client.Get(base::Context::Background(), srv.url(path));
    ASSERT_TRUE(resp);
    auto body = resp->ReadBody(150000);
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(*body, page.substr(0, 150000));
  }
}

// The gzip header is checked while the response is being put together, so the error comes from Get
// and not from a later ReadBody.
TEST_F(DecodeTest, MislabelledGzipFailsTheRequest) {
  auto resp = client.Get(base::Context::Background(), srv.url("/mislabelled"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message(),
            "Get \"" + srv.url("/mislabelled") + "\": failed to create gzip reader: gzip: invalid header");
}

// The wrapper adds its own list of codings only when the caller has not set one.
TEST_F(DecodeTest, KeepsAnAcceptEncodingAlreadySet) {
  http::Request req;
  req.url = srv.url("/plain");
  req.headers.Set("Accept-Encoding", "identity");
  auto resp = client.Do(req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->headers.Get("X-Seen-Accept-Encoding"), "identity");
}

// Without the wrapper, the transport asks for gzip itself, so it undoes gzip and removes the
// header. Brotli was not asked for: its bytes and its header reach the caller unchanged.
TEST_F(DecodeTest, PlainTransportDecodesOnlyTheGzipItAskedFor) {
  http::Client plain{.transport = http::NewCurlTransport()};
  auto resp = plain.Get(base::Context::Background(), srv.url("/gzip"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->headers.Get("X-Seen-Accept-Encoding"), "gzip");
  EXPECT_FALSE(resp->headers.Has("Content-Encoding"));
  EXPECT_EQ(*resp->ReadBody(), page);

  auto br = plain.Get(base::Context::Background(), srv.url("/br"));
  ASSERT_TRUE(br);
  EXPECT_EQ(br->headers.Get("Content-Encoding"), "br");
  EXPECT_EQ(*br->ReadBody(), testnet::Brotli(page));
}

TEST(DecoderTest, TruncatedAndCorruptStreams) {
  std::string data(5000, 'q');
  std::string gz = testnet::Gzip(data);
  struct Case {
    std::string name, input, want;
    bool gzip;
  };
  std::string badCrc = gz;
  // A gzip stream ends with a four-byte checksum and a four-byte length. The sixth byte from the
  // end lies in the checksum, so the data still decodes and only the final check fails.
  badCrc[badCrc.size() - 6] ^= 0x55;
  // An empty input gives a plain "EOF", while one that stops inside the header or the trailer
  // gives "unexpected EOF". For zlib, "xx" is 0x7878 = 30840, which leaves 26 when divided by 31;
  // a valid header leaves 0.
  for (const Case& c : {Case{"empty gzip", "", "EOF", true}, Case{"short gzip", gz.substr(0, 4), "unexpected EOF", true},
                        Case{"truncated gzip", gz.substr(0, gz.size() - 3), "unexpected EOF", true},
                        Case{"checksum", badCrc, "gzip: invalid checksum", true},
                        Case{"zlib header", "xx", "zlib: invalid header", false}}) {
    SCOPED_TRACE(c.name);
    auto inner = std::make_unique<http::StringBody>(c.input);
    auto body = c.gzip ? http::NewGzipBody(std::move(inner)) : http::NewDeflateBody(std::move(inner));
    std::string got;
    // A bad header shows when the body is made, a bad trailer only when it is read to its end.
    // Both messages go into one string so that the table need not say at which step a case fails.
    if (!body) {
      got = body.error().message();
    } else {
      auto all = http::ReadAll(**body);
      got = all ? "ok" : all.error().message();
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
