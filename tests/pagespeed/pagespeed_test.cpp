// PageSpeed runs through a loopback vendor relay: the request, the shaping
// of a recorded-shape answer, the failures and the exchange time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/json.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "pagespeed/pagespeed.h"
#include "relay/relay.h"

namespace {

using testvendor::Answer;
using testvendor::FakeVendor;
using testvendor::ServerURLEnv;

base::Context bg() { return base::Context::Background(); }

std::string fixture() { return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/pagespeed/mobile.json"); }

// Pairs a fake vendor relay with the environment that points the client at it. The order of the
// two members matters: env is initialized from v.base(), so v has to be constructed first, and it
// is destroyed after env.
class PageSpeedClient : public ::testing::Test {
 protected:
  FakeVendor v;
  ServerURLEnv env{v.base()};
};

// The strategy is matched exactly: lowercase "mobile" is kept, while "Mobile", the empty string
// and "tablet" are sent and reported as "desktop".
TEST_F(PageSpeedClient, StrategyRule) {
  v.answer("POST /api/proxy/pagespeed", {200, R"({"id":"https://a.example/"})"});
  struct Case {
    const char* given;
    const char* sent;
  };
  for (const Case& c : {Case{"mobile", "mobile"}, Case{"Mobile", "desktop"}, Case{"", "desktop"},
                        Case{"desktop", "desktop"}, Case{"tablet", "desktop"}}) {
    SCOPED_TRACE(c.given);
    // Requests pile up in the fake across the loop; without clearing them the second pass would
    // see two and fail the size check.
    v.clearSeen();
    auto got = pagespeed::RunPageSpeed(bg(), "https://a.example/", c.given, "tok-ps");
    ASSERT_TRUE(got.status) << got.status.error().message();
    EXPECT_EQ(got.result.Strategy, c.sent);
    auto seen = v.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "Bearer tok-ps");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].body, std::string(R"({"strategy":")") + c.sent + R"(","url":"https://a.example/"})");
  }
}

// Compares the whole result as one JSON string, so a renamed, added or reordered key fails here.
// The layout shift percentile of 5 shows both treatments: crux_cls holds 5 / 100 = 0.05, while
// crux_json keeps the raw 5.
TEST_F(PageSpeedClient, RecordedAnswer) {
  v.answer("POST /api/proxy/pagespeed", {200, fixture()});
  auto got = pagespeed::RunPageSpeed(bg(), "https://shop.example/blog/", "mobile", "t");
  ASSERT_TRUE(got.status) << got.status.error().message();
  // Scores unchanged, lab texts as displayed, the address's own field data
  // (the origin's ignored), the layout shift percentile divided by 100, and
  // the field data encoded again with its known keys only, metrics sorted.
  EXPECT_EQ(
      base::json::Marshal(got.result),
      R"({"id":"https://shop.example/blog/","strategy":"mobile","performance":0.57,"accessibility":0.93,)"
      R"("best_practices":0.96,"seo":1,"fcp":"2.8 s","lcp":"4.9 s","speed_index":"4.4 s","tbt":"210 ms","cls":"0.012",)"
      R"("fetch_time":"2026-12-15T09:12:44.102Z","runtime_error":"","core_web_vitals_assessment":"AVERAGE",)"
      R"("crux_lcp_ms":2630,"crux_inp_ms":174,"crux_cls":0.05,"crux_fcp_ms":1840,"crux_ttfb_ms":912,)"
      R"("crux_json":"{\"id\":\"https://shop.example/blog/\",\"overall_category\":\"AVERAGE\",\"metrics\":{)"
      R"(\"CUMULATIVE_LAYOUT_SHIFT\":{\"percentile\":5,\"category\":\"FAST\",\"distributions\":[{\"min\":0,\"max\":10,\"proportion\":0.91},)"
      R"({\"min\":10,\"max\":25,\"proportion\":0.06},{\"min\":25,\"max\":0,\"proportion\":0.03}]},)"
      R"(\"CUMULATIVE_LAYOUT_SHIFT_SCORE\":{\"percentile\":5,\"category\":\"FAST\",\"distributions\":[{\"min\":0,\"max\":10,\"proportion\":0.91},)"
      R"({\"min\":10,\"max\":25,\"proportion\":0.06},{\"min\":25,\"max\":0,\"proportion\":0.03}]},)"
      R"(\"EXPERIMENTAL_TIME_TO_FIRST_BYTE_MS\":{\"percentile\":912,\"category\":\"AVERAGE\",\"distributions\":[{\"min\":0,\"max\":800,\"proportion\":0.71},)"
      R"({\"min\":800,\"max\":1800,\"proportion\":0.24},{\"min\":1800,\"max\":0,\"proportion\":0.05}]},)"
      R"(\"FIRST_CONTENTFUL_PAINT_MS\":{\"percentile\":1840,\"category\":\"AVERAGE\",\"distributions\":[{\"min\":0,\"max\":1800,\"proportion\":0.74},)"
      R"({\"min\":1800,\"max\":3000,\"proportion\":0.19},{\"min\":3000,\"max\":0,\"proportion\":0.07}]},)"
      R"(\"INTERACTION_TO_NEXT_PAINT\":{\"percentile\":174,\"category\":\"FAST\",\"distributions\":[{\"min\":0,\"max\":200,\"proportion\":0.82},)"
      R"({\"min\":200,\"max\":500,\"proportion\":0.14},{\"min\":500,\"max\":0,\"proportion\":0.04}]},)"
      R"(\"LARGEST_CONTENTFUL_PAINT_MS\":{\"percentile\":2630,\"category\":\"AVERAGE\",\"distributions\":[{\"min\":0,\"max\":2500,\"proportion\":0.73},)"
      R"({\"min\":2500,\"max\":4000,\"proportion\":0.19},{\"min\":4000,\"max\":0,\"proportion\":0.08}]}},)"
      R"(\"initial_url\":\"https://shop.example/blog/\"}"})");
}

// Feeds answers straight to the parser, without a relay. The runtime error is the message when
// there is one, else the code, except that the code NO_ERROR gives an empty text even with the
// message "fine" beside it.
TEST(PageSpeedAnswer, LighthouseEdges) {
  struct Case {
    const char* name;
    std::string answer;
    std::string runtimeError;
  };
  // The partial-result check after the loop picks the third case by index, so new cases belong at
  // the end.
  const Case cases[] = {
      {"no error code", R"({"lighthouseResult":{"runtimeError":{"code":"NO_ERROR","message":"fine"}}})", ""},
      {"code only", R"({"lighthouseResult":{"runtimeError":{"code":"FAILED_DOCUMENT_REQUEST"}}})",
       "FAILED_DOCUMENT_REQUEST"},
      {"message wins",
       R"({"lighthouseResult":{"runtimeError":{"code":"NO_FCP","message":"The page did not paint any content."},)"
       R"("categories":{"performance":{"score":null},"seo":{"score":0.8}}}})",
       "The page did not paint any content."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = pagespeed::parseAnswer(c.answer, "desktop");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->RuntimeError, c.runtimeError);
  }
  // A run with a Lighthouse error still succeeds with what scores it had;
  // without field data the six field keys are left out.
  auto partial = pagespeed::parseAnswer(cases[2].answer, "desktop");
  // The null performance score and the two categories the answer lacks come out as 0, so a zero
  // here does not tell a missing score from a real one; seo keeps its 0.8.
  EXPECT_EQ(base::json::Marshal(*partial),
            R"({"id":"","strategy":"desktop","performance":0,"accessibility":0,"best_practices":0,"seo":0.8,"fcp":"",)"
            R"("lcp":"","speed_index":"","tbt":"","cls":"","fetch_time":"","runtime_error":"The page did not paint any content."})");
}

// Covers the error text for a bad status and for a body that is not JSON. An empty body falls back
// to the status line, as in "500 Internal Server Error"; a body with text is quoted with its
// surrounding spaces and newline trimmed.
TEST_F(PageSpeedClient, Failures) {
  struct Case {
    Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {{500, ""}, "pagespeed API returned 500: 500 Internal Server Error"},
      {{429, "  Quota exceeded for PageSpeed  \n"}, "pagespeed API returned 429: Quota exceeded for PageSpeed"},
      {{200, "not json"}, "pagespeed decode: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    v.answer("POST /api/proxy/pagespeed", c.answer);
    auto got = pagespeed::RunPageSpeed(bg(), "https://a.example/", "mobile", "t");
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().message().substr(0, c.error.size()), c.error);
    EXPECT_EQ(got.result.Strategy, "mobile");
  }
}

// Blocks the handler until the client has given up, then lets it go. The release and the restoring
// of the time-outs come before the assertions, because a failing ASSERT leaves the test at once
// and would skip them.
TEST_F(PageSpeedClient, StalledRelayEndsAtTheExchangeLimit) {
  // The limit is the relay's whole-exchange time-out; shortened here.
  auto old = relay::SetTimeouts({.connect = std::chrono::milliseconds(2000), .exchange = std::chrono::milliseconds(300)});
  // The stalled handler outlives this test's body on the server's thread, so
  // what it waits on is shared with it, not borrowed from this frame.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  v.handle("POST /api/proxy/pagespeed", [gate](const testvendor::Seen&) {
    std::unique_lock lock(gate->mu);
    // The predicate covers a release that comes before this wait starts: the flag is already true,
    // and the handler goes on without needing a notification.
    gate->cv.wait(lock, [&] { return gate->release; });
    return Answer{200, "{}"};
  });
  auto got = pagespeed::RunPageSpeed(bg(), "https://a.example/", "desktop", "t");
  {
    std::lock_guard lock(gate->mu);
    gate->release = true;
  }
  gate->cv.notify_all();
  relay::SetTimeouts(old);
  ASSERT_FALSE(got.status);
  // The 300 ms in the message is the exchange limit set above, which tells this failure from the
  // 2000 ms connect limit.
  EXPECT_TRUE(got.status.error().message().starts_with("pagespeed request: vendor relay did not answer within 300 ms"))
      << got.status.error().message();
}

}  // namespace
