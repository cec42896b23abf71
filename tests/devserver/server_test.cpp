#include "devserver/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

namespace {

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

}  // namespace
