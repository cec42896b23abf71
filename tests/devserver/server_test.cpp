#include "devserver/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A raw connection to the bridge, for what no well-behaved client sends.
class RawConn {
 public:
  explicit RawConn(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConn() { close(fd_); }
  bool connected() const { return connected_; }
  void send(std::string_view s) { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // The answer's status line, or "" when the connection ends (or stays
  // silent for ten seconds) without one.
  std::string statusLine() {
    std::string got;
    char buf[512];
    while (got.find("\r\n") == std::string::npos) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      got.append(buf, static_cast<size_t>(n));
    }
    return got.substr(0, got.find("\r\n"));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct Echo {
  base::Result<std::string> Say(const std::string& s) {
    if (s == "fail") return base::Fail("said fail");
    return s;
  }
};

class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binding::Binder<Echo> b(reg, &echo);
    b.Add("Say", &Echo::Say);
    auto p = server.Start(0);
    ASSERT_TRUE(p) << p.error().message();
    port = *p;
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    return c;
  }
  std::string callBody(std::string_view name, std::string_view args) {
    return "{\"id\": " + std::to_string(binding::MethodID(name)) + ", \"args\": " + std::string(args) + "}";
  }

  Echo echo;
  binding::Registry reg;
  devserver::Server server{reg, "s3cret"};
  int port = 0;
};

TEST_F(DevServerTest, CallWire) {
  httplib::Headers bearer = {{"Authorization", "Bearer s3cret"}};
  struct Case {
    httplib::Headers headers;
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {bearer, callBody("Say", R"(["hi"])"), 200, R"({"result":"hi"})"},
      {bearer, callBody("Say", R"(["fail"])"), 200, R"({"error":"said fail"})"},
      {bearer, callBody("Say", "[1]"), 200,
       R"({"error":"Say: argument 1: json: cannot unmarshal number into Go value of type string"})"},
      {bearer, callBody("Nope", "[]"), 404, ""},
      {bearer, "not json", 400, ""},
      {{}, callBody("Say", R"(["hi"])"), 401, ""},
      {{{"Authorization", "Bearer wrong!"}}, callBody("Say", R"(["hi"])"), 401, ""},
      {{{"Cookie", "a=b; qv_token=s3cret"}}, callBody("Say", R"(["c"])"), 200, R"({"result":"c"})"},
      {{{"Cookie", "qv_token=nope"}}, callBody("Say", R"(["c"])"), 401, ""},
  };
  auto c = client();
  for (const auto& k : cases) {
    auto res = c.Post("/api/call", k.headers, k.body, "application/json");
    ASSERT_TRUE(res) << k.body;
    EXPECT_EQ(res->status, k.status) << k.body;
    if (!k.reply.empty()) {
      EXPECT_EQ(res->body, k.reply);
    }
  }
}

TEST_F(DevServerTest, PageSetsTheTokenCookieAndHostIsChecked) {
  auto c = client();
  auto page = c.Get("/?token=s3cret");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
  std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, "qv_token=s3cret; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);

  auto wrong = c.Get("/?token=guess");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto missing = c.Get("/no/such/file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // A page on another origin resolving its own name to 127.0.0.1.
  auto rebound = c.Get("/", {{"Host", "evil.example:" + std::to_string(port)}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  auto call = c.Post("/api/call", {{"Host", "evil.example"}, {"Authorization", "Bearer s3cret"}},
                     callBody("Say", R"(["x"])"), "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 403);
}

// A browser accepts brotli and gzip; over loopback the answers and the files
// of the front end go out as they are, whole.
TEST_F(DevServerTest, AnswersAndFilesAreSentUncompressed) {
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>('a' + i % 26);
  auto c = client();
  c.set_decompress(false);
  httplib::Headers browser = {{"Authorization", "Bearer s3cret"}, {"Accept-Encoding", "gzip, deflate, br, zstd"}};
  auto res = c.Post("/api/call", browser, callBody("Say", base::json::Marshal(std::vector<std::string>{big})),
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, "{\"result\":\"" + big + "\"}");

  auto page = c.Get("/", browser);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
}

TEST_F(DevServerTest, EventsStreamAsServerSentEvents) {
  auto c = client();
  EXPECT_EQ(c.Get("/api/events")->status, 401);

  std::promise<void> opened;
  std::promise<std::string> got;
  std::thread reader([&] {
    auto rc = client();
    std::string seen;
    bool first = true;
    rc.Get("/api/events", {{"Authorization", "Bearer s3cret"}}, [&](const char* data, size_t n) {
      seen.append(data, n);
      if (first) {
        first = false;
        opened.set_value();
      }
      if (seen.find("data: 7\n\n") != std::string::npos) {
        got.set_value(seen);
        return false;
      }
      return true;
    });
  });
  opened.get_future().wait();
  auto emitter = server.Emitter();
  emitter->EmitNull("crawl:stopped");
  emitter->EmitValue("property:deleted", 7);
  std::string seen = got.get_future().get();
  reader.join();
  EXPECT_NE(seen.find("event: crawl:stopped\ndata: null\n\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("event: property:deleted\ndata: 7\n\n"), std::string::npos) << seen;
}

// A burst of events, far more than one write carries, and one frame larger
// than a write: every stream gets every event once, whole and in order,
// however the bridge groups them into writes.
TEST_F(DevServerTest, EventBurstsReachEveryStreamWholeAndInOrder) {
  constexpr int kEvents = 300;
  constexpr int kLarge = 150;  // the one frame over a write's size
  auto payload = [](int i) {
    size_t pad = i == kLarge ? size_t(400) << 10 : static_cast<size_t>(i % 7) * 2000;
    return "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(pad, 'x') + "\"}";
  };
  struct Stream {
    std::promise<void> opened;
    std::vector<std::string> frames;
    std::thread reader;
  };
  std::vector<std::unique_ptr<Stream>> streams;
  for (int k = 0; k < 2; ++k) {
    auto st = std::make_unique<Stream>();
    st->reader = std::thread([this, s = st.get()] {
      auto rc = client();
      std::string pending;
      bool first = true;
      rc.Get("/api/events", {{"Authorization", "Bearer s3cret"}}, [&](const char* data, size_t n) {
        if (first) {
          first = false;
          s->opened.set_value();
        }
        pending.append(data, n);
        size_t at;
        while ((at = pending.find("\n\n")) != std::string::npos) {
          std::string frame = pending.substr(0, at);
          pending.erase(0, at + 2);
          if (frame.starts_with("event: ")) s->frames.push_back(std::move(frame));
        }
        return s->frames.empty() || s->frames.back() != "event: crawl:complete\ndata: null";
      });
    });
    st->opened.get_future().wait();
    streams.push_back(std::move(st));
  }
  auto emitter = server.Emitter();
  for (int i = 0; i < kEvents; ++i) emitter->Emit("crawl:result", payload(i));
  emitter->EmitNull("crawl:complete");
  for (auto& st : streams) {
    st->reader.join();
    ASSERT_EQ(st->frames.size(), size_t(kEvents + 1));
    for (int i = 0; i < kEvents; ++i)
      ASSERT_TRUE(st->frames[static_cast<size_t>(i)] == "event: crawl:result\ndata: " + payload(i))
          << "event " << i << " differs: " << st->frames[static_cast<size_t>(i)].substr(0, 80);
  }
}

// Refusals come before the body: a call that announces gigabytes without
// the token is answered at once and nothing of it is read; with the token,
// a body over the cap is refused.
TEST_F(DevServerTest, BodiesAreReadOnlyForAcceptedCallsAndCapped) {
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    std::string headers;
    size_t length;  // announced
    std::string body;
    std::string status;
  } cases[] = {
      {host, size_t(3) << 30, "{\"id\":", "HTTP/1.1 401 Unauthorized"},
      {host + "Authorization: Bearer s3cret\r\n", (size_t(16) << 20) + 1, std::string((size_t(16) << 20) + 1, ' '),
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    RawConn conn(port);
    ASSERT_TRUE(conn.connected());
    conn.send("POST /api/call HTTP/1.1\r\n" + c.headers + "Content-Type: text/plain\r\nContent-Length: " +
              std::to_string(c.length) + "\r\n\r\n" + c.body);
    EXPECT_EQ(conn.statusLine(), c.status);
  }
}

// A page of another origin (another loopback port is the same site, so the
// cookie travels with its requests) cannot call or listen; the bridge's own
// page and clients that send no Origin can.
TEST_F(DevServerTest, CallsFromAnotherOriginAreRefused) {
  std::string own = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string origin;
    int status;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port + 1), 403},
      {"http://localhost:1", 403},
      {"null", 403},
      {own, 200},
      {"", 200},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.origin);
    httplib::Headers h = {{"Cookie", "qv_token=s3cret"}};
    if (!k.origin.empty()) h.emplace("Origin", k.origin);
    auto res = c.Post("/api/call", h, callBody("Say", R"(["x"])"), "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status);
  }
  auto events = c.Get("/api/events", {{"Cookie", "qv_token=s3cret"}, {"Origin", "http://127.0.0.1:1"}});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);
}

// Clients that hold their connections (open and idle after a request, or
// listening to events) leave the bridge answering calls.
TEST_F(DevServerTest, HeldConnectionsDoNotFreezeTheBridge) {
  std::vector<std::unique_ptr<RawConn>> held;
  std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (int i = 0; i < 80; ++i) {
    held.push_back(std::make_unique<RawConn>(port));
    held.back()->send("GET /held.js HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(held.back()->statusLine(), "HTTP/1.1 404 Not Found");  // and the connection stays open
  }
  // Thirty-two streams at a time; the others are told so at once.
  std::vector<std::unique_ptr<RawConn>> streams;
  std::map<std::string, int> answers;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<RawConn>(port));
    streams.back()->send("GET /api/events HTTP/1.1\r\n" + host + "Authorization: Bearer s3cret\r\n\r\n");
    ++answers[streams.back()->statusLine()];
  }
  EXPECT_EQ(answers, (std::map<std::string, int>{{"HTTP/1.1 200 OK", 32}, {"HTTP/1.1 503 Service Unavailable", 32}}));
  auto c = client();
  auto res = c.Post("/api/call", {{"Authorization", "Bearer s3cret"}}, callBody("Say", R"(["still"])"),
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"result":"still"})");
}

}  // namespace
