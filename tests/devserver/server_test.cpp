#include "devserver/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <atomic>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif
#ifdef QV_TEST_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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
  // Whether the bridge ends the connection (within ten seconds); what it
  // sends before goes to *rest.
  bool ends(std::string* rest) {
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      rest->append(buf, static_cast<size_t>(n));
    }
  }
  // Reads an event stream until it ends (its last chunk, or the end of the
  // connection); false when it stays open for ten seconds.
  bool streamEnds() {
    std::string tail;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
      tail.append(buf, static_cast<size_t>(n));
      if (tail.find("\r\n0\r\n\r\n") != std::string::npos) return true;
      if (tail.size() > 16) tail.erase(0, tail.size() - 16);
    }
  }
  // Reads an event stream until an event of the given name has come (false
  // when the stream ends or stays silent for ten seconds first); the names
  // met go to *names in order, the page records counted in *results.
  bool eventsUntil(std::string_view last, std::vector<std::string>* names, size_t* results) {
    std::string pending;
    char buf[65536];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
      // Frames are cut at the name's line; the data of a record is skipped
      // as it streams past.
      size_t at;
      while ((at = pending.find("event: ")) != std::string::npos) {
        size_t eol = pending.find('\n', at);
        if (eol == std::string::npos) break;
        std::string name = pending.substr(at + 7, eol - at - 7);
        pending.erase(0, eol + 1);
        if (name == "crawl:result") ++*results;
        names->push_back(name);
        if (name == last) return true;
      }
      if (pending.size() > 64) pending.erase(0, pending.size() - 64);
    }
  }
  // Sends unit again and again until total bytes are sent or the bridge
  // stops taking them; returns the bytes sent.
  size_t flood(std::string_view unit, size_t total) {
    if (unit.empty()) return 0;
    std::string chunk;
    while (chunk.size() < (64u << 10)) chunk += unit;
    size_t sent = 0;
    while (sent < total) {
      ssize_t n = ::send(fd_, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    return sent;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The process's resident memory at its peak since the last reset, in MiB.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peakMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// The most the heap held while `work` ran, in MiB above what it held before.
// Under the address sanitizer the resident peak also counts freed blocks the
// sanitizer holds back to catch late uses, so there the live heap is sampled.
template <typename F>
long heapGrowthMiB(F&& work) {
#ifdef QV_TEST_ASAN
  const size_t before = __sanitizer_get_current_allocated_bytes();
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      const size_t now = __sanitizer_get_current_allocated_bytes();
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  work();
  done = true;
  sampler.join();
  return long((peak.load() - before) >> 20);
#else
  resetPeak();
  const long before = peakMiB();
  work();
  return peakMiB() - before;
#endif
}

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
    // Generous: a 3 MB answer through the sanitizer on a loaded machine took
    // over 10 s.
    c.set_read_timeout(120, 0);
    return c;
  }
  std::string callBody(std::string_view name, std::string_view args) {
    return "{\"id\": " + std::to_string(binding::MethodID(name)) + ", \"args\": " + std::string(args) + "}";
  }

  // A call's thread answers, then marks itself done in the registry: the
  // registry must outlive that mark, so the test waits for it.
  void TearDown() override { EXPECT_TRUE(reg.Close(std::chrono::seconds(60))); }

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
    held.back()->send("GET / HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(held.back()->statusLine(), "HTTP/1.1 200 OK");  // and the connection stays open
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

// Every answer forbids framing, so no page of another origin can lay the
// front end (or an answer) under its own.
TEST_F(DevServerTest, NoAnswerMayBeFramed) {
  httplib::Headers bearer = {{"Authorization", "Bearer s3cret"}};
  auto c = client();
  struct Case {
    const char* name;
    httplib::Result res;
  } cases[] = {
      {"the page", c.Get("/?token=s3cret")},
      {"a file", c.Get("/index.html")},
      {"a missing file", c.Get("/no/such.js")},
      {"a call", c.Post("/api/call", bearer, callBody("Say", R"(["x"])"), "application/json")},
      {"a refused call", c.Post("/api/call", callBody("Say", R"(["x"])"), "application/json")},
      {"a foreign host", c.Get("/", {{"Host", "evil.example"}})},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.res);
    EXPECT_EQ(k.res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_EQ(k.res->get_header_value_count("Content-Security-Policy"), 1u);
    EXPECT_NE(k.res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  }
  EXPECT_NE(cases[0].res->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
}

// A reader that falls far behind a crawl's events (each a whole page record)
// loses page records, never the events that change what the page shows: the
// crawl's start and stop stay in the stream in order, with the marker that
// says records went missing after them, and what the reader did not read is
// not kept. Only a reader that the state events alone overrun is dropped.
TEST_F(DevServerTest, AStreamThatFallsBehindLosesRecordsNotState) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  RawConn slow(port);
  slow.send("GET /api/events HTTP/1.1\r\n" + host + "Authorization: Bearer s3cret\r\n\r\n");
  ASSERT_EQ(slow.statusLine(), "HTTP/1.1 200 OK");
  auto emitter = server.Emitter();
  const std::string page = "\"" + std::string(1 << 20, 'x') + "\"";
  const long grew = heapGrowthMiB([&] {
    emitter->Emit("crawl:start", R"({"url":"http://127.0.0.1/","property_id":1})");
    for (int i = 0; i < 300; ++i) {
      emitter->Emit("crawl:result", page);
      emitter->Emit("crawl:progress", R"({"stage":"response","url":"http://127.0.0.1/a"})");
    }
    emitter->EmitNull("crawl:stopped");
    emitter->Emit("entities:progress", R"({"property_id":1,"total":3,"queued":0})");
  });
  std::printf("[ slow reader: 300 events of 1 MiB, peak grew %ld MiB ]\n", grew);
  EXPECT_LT(grew, 96) << "the stream kept what its reader did not read";
  std::vector<std::string> names;
  size_t results = 0;
  ASSERT_TRUE(slow.eventsUntil("entities:progress", &names, &results)) << "the stream that fell behind ended";
  // The marker can come more than once (records went missing again after
  // the page had read it); only what lies between state events matters.
  std::vector<std::string> state;
  for (const auto& n : names)
    if (n != "crawl:result" && n != "crawl:progress" && (state.empty() || state.back() != n)) state.push_back(n);
  EXPECT_EQ(state, (std::vector<std::string>{"crawl:start", "bridge:shed", "crawl:stopped", "entities:progress"}));
  EXPECT_LT(results, 100u) << "no page record was shed";

  // State events alone past the bound: that reader is dropped.
  RawConn stuck(port);
  stuck.send("GET /api/events HTTP/1.1\r\n" + host + "Authorization: Bearer s3cret\r\n\r\n");
  ASSERT_EQ(stuck.statusLine(), "HTTP/1.1 200 OK");
  const std::string big = "\"" + std::string(1 << 20, 'y') + "\"";
  for (int i = 0; i < 300; ++i) emitter->Emit("property:updated", big);
  EXPECT_TRUE(stuck.streamEnds()) << "a reader the state events overran stayed open";

  // A reader that keeps up gets every event.
  std::promise<void> opened;
  std::promise<size_t> got;
  std::thread reader([&] {
    std::string seen;
    bool first = true, done = false;
    client().Get("/api/events", {{"Authorization", "Bearer s3cret"}}, [&](const char* data, size_t n) {
      // Only the new bytes are searched (with room for a name split across
      // reads): searching all of them at every read made this reader slow
      // enough under load for the bridge's write to time out.
      const size_t from = seen.size() > 32 ? seen.size() - 32 : 0;
      seen.append(data, n);
      if (first) {
        first = false;
        opened.set_value();
      }
      if (seen.find("event: done", from) == std::string::npos) return true;
      size_t k = 0;
      for (size_t at = seen.find("event: crawl:result"); at != std::string::npos; at = seen.find("event: crawl:result", at + 1))
        ++k;
      done = true;
      got.set_value(k);
      return false;
    });
    // A stream that ended before its last event fails the count, not the run.
    if (first) opened.set_value();
    if (!done) got.set_value(0);
  });
  opened.get_future().wait();
  for (int i = 0; i < 20; ++i) emitter->Emit("crawl:result", page);
  emitter->EmitNull("done");
  EXPECT_EQ(got.get_future().get(), 20u);
  reader.join();
}

// One port, one bridge: a second bridge started on a port the first listens
// on fails, where both used to listen and share the calls at random.
TEST_F(DevServerTest, ASecondBridgeOnATakenPortFails) {
  binding::Registry other;
  devserver::Server second(other, "other");
  auto bound = second.Start(port);
  ASSERT_FALSE(bound) << "a second bridge listens on port " << port;
  EXPECT_NE(bound.error().message().find("address already in use"), std::string::npos) << bound.error().message();
  auto res = client().Post("/api/call", {{"Authorization", "Bearer s3cret"}}, callBody("Say", R"(["still here"])"),
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"result":"still here"})");
}

// Local clients that refuse to behave: what follows a refused request, or a
// request line or headers that never end, is not buffered. The connection
// ends soon after the refusal, and the bridge's memory grows by a few
// megabytes at most however much the client sends.
TEST_F(DevServerTest, HostileClientsCostAFewKilobytes) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  struct Case {
    const char* name;
    std::string head;    // sent first
    std::string unit;    // then sent again and again, up to flood bytes
    size_t flood;
    std::string status;  // the answer's status line; "" for none
  } cases[] = {
      {"a 3 GiB body without the token", "POST /api/call HTTP/1.1\r\n" + host + "Content-Length: 3221225472\r\n\r\n",
       "x", size_t(64) << 20, "HTTP/1.1 401 Unauthorized"},
      {"a request line that never ends", "GET /", " ", size_t(64) << 20, ""},
      {"header lines without end", "GET / HTTP/1.1\r\n" + host, "X-A: b\r\n", size_t(64) << 20,
       "HTTP/1.1 400 Bad Request"},
      {"a request after a refused one", "POST /api/call HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}GET / HTTP/1.1\r\n" +
           host + "\r\n",
       "", 0, "HTTP/1.1 401 Unauthorized"},
      {"a refused origin, then more", "POST /api/call HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:1\r\n\r\n", "GET / ",
       size_t(16) << 20, "HTTP/1.1 403 Forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetPeak();
    const long before = peakMiB();
    const auto t0 = std::chrono::steady_clock::now();
    RawConn conn(port);
    ASSERT_TRUE(conn.connected());
    conn.send(c.head);
    std::future<size_t> sent = std::async(std::launch::async, [&] { return conn.flood(c.unit, c.flood); });
    EXPECT_EQ(conn.statusLine(), c.status);
    std::string rest;
    EXPECT_TRUE(conn.ends(&rest)) << "the connection stayed open";
    EXPECT_EQ(rest.find("HTTP/1.1 "), std::string::npos) << "what followed the refusal was served";
    const size_t bytes = sent.get();
    const long grew = peakMiB() - before;
    std::printf("[ client: %-34s %5.2f s, %4zu of %4zu MiB sent, peak grew %3ld MiB ]\n", c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), bytes >> 20,
                c.flood >> 20, grew);
    EXPECT_LT(grew, 16) << "the bridge buffered what the client sent";
  }
  // And the bridge still answers.
  auto res = client().Post("/api/call", {{"Authorization", "Bearer s3cret"}}, callBody("Say", R"(["on"])"),
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"result":"on"})");
}

}  // namespace
