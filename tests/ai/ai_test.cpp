/*
 * Checks how model answers are cleaned and decoded, which server and credential a request uses,
 * and how entity extraction moves between models. The Answers tests call the helpers directly. The
 * two fixtures run entities::Extract against fake servers and then read the recorded requests, so
 * a test can also show that nothing was sent. Those records grow over a whole test, which is why
 * some checks compare against an earlier count. Fake servers are set up before the environment
 * variables that carry their addresses.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ai/answer.h"
#include "ai/gemini.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "entities/entities.h"

namespace {

using testvendor::EnvVar;

// A record with an integer, a text and a list, to see how answers decode.
struct Sample {
  // No answer below holds 7 or "kept", so finding either in a result shows that decoding left the
  // field at its default.
  int64_t Count = 7;
  std::string Name = "kept";
  std::vector<std::string> Tags;
};
JSON_RECORD(Sample, JSON_FIELD(Sample, Count, "count"), JSON_FIELD(Sample, Name, "name"),
            JSON_FIELD(Sample, Tags, "tags"))

TEST(Answers, DecodeLikeGoOrFailWhole) {
  struct Case {
    const char* answer;
    bool ok;
    int64_t count;
    std::string name;
  };
  const Case cases[] = {
      {R"({"count":3,"name":"a"})", true, 3, "a"},
      {R"({"COUNT":3,"Name":"b"})", true, 3, "b"},             // letter case differs
      {R"({"Count":1,"count":2})", true, 2, "kept"},           // exact key wins over a folded one
      {R"({"count":null,"name":null})", true, 7, "kept"},      // null keeps the field
      {R"({"other":{"deep":[1]},"count":4})", true, 4, "kept"},  // unknown keys ignored
      {R"({"count":2.5,"name":"x"})", false, 0, ""},           // a fraction for an integer
      {R"({"count":"3"})", false, 0, ""},                      // a string for a number
      {R"({"count":3} and that is all)", false, 0, ""},        // text after the value
      {R"({"count":3})" "\n{}", false, 0, ""},                 // a second value
      {R"({"count":3)", false, 0, ""},                         // cut off
  };
  for (const auto& c : cases) {
    auto got = ai::DecodeAnswer<Sample>(c.answer);
    // An assertion that stops the test, since the lines below read the decoded value and need it
    // to exist.
    ASSERT_EQ(got.has_value(), c.ok) << c.answer;
    // Rows that must fail have no value to compare; their count and name are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(got->Count, c.count) << c.answer;
    EXPECT_EQ(got->Name, c.name) << c.answer;
  }
}

TEST(Answers, FenceCleaning) {
  const std::string obj = R"({"people":["Ada"]})";
  struct Case {
    std::string answer;
    bool decodes;
  };
  const Case cases[] = {
      {"```json\n" + obj + "\n```", true},
      {"```\n" + obj + "\n```", true},
      {obj, true},
      {"\n\n" + obj + "\n\n", true},
      {"  ```json" + obj + "```  ", true},
      {"```JSON\n" + obj + "\n```", false},  // the word stays in front
      {"Here you go:\n```json\n" + obj + "\n```", false},
      {obj + "\nHope this helps.", false},
      {"```json\n" + obj + "\n```\nDone.", false},
  };
  for (const auto& c : cases) {
    // Stripping reports no failure of its own. A fence word or prose it leaves in place shows up
    // only when the decoder refuses the text, so each row is judged by the two steps together.
    std::string cleaned = ai::stripJSONFence(c.answer);
    EXPECT_EQ(ai::DecodeAnswer<models::ExtractedEntities>(cleaned).has_value(), c.decodes) << c.answer;
  }
  // The exact output for two refused shapes: an upper-case word stays although its fences go, and
  // a fence with text around it is not touched at all.
  EXPECT_EQ(ai::stripJSONFence("```JSON\n{}\n```"), "JSON\n{}");
  EXPECT_EQ(ai::stripJSONFence("a ```json {} ``` b"), "a ```json {} ``` b");
}

TEST(Answers, CutsAtTheLimitWithoutBreakingACharacter) {
  const std::string marker(ai::kCutMarker);
  // The marker comes on top of the limit: "abcdef" cut at 5 gives 25 bytes, not 5.
  ASSERT_EQ(marker.size(), 20u);
  EXPECT_EQ(ai::CutToLimit("abcde", 5), "abcde");
  EXPECT_EQ(ai::CutToLimit("abcdef", 5), "abcde" + marker);
  // "é" is two bytes and "€" three: a cut inside either backs off to the
  // character's start, so the request stays valid UTF-8.
  EXPECT_EQ(ai::CutToLimit("abcdé", 5), "abcd" + marker);
  // The euro sign fills bytes 3 to 5. Limits 4 and 5 fall inside it and back off to 3, while limit
  // 6 falls right behind it and drops only the "x".
  EXPECT_EQ(ai::CutToLimit("abc€x", 4), "abc" + marker);
  EXPECT_EQ(ai::CutToLimit("abc€x", 5), "abc" + marker);
  EXPECT_EQ(ai::CutToLimit("abc€x", 6), "abc€" + marker);
  // Puts the euro sign at offset 119999, so a cut at 120000 would keep just one of its three
  // bytes. The expected size shows that the whole sign is left out.
  std::string big(120000 - 1, 'a');
  big += "€tail";
  std::string cut = ai::CutToLimit(big, entities::kMaxInputBytes);
  EXPECT_TRUE(base::ValidUTF8(cut));
  EXPECT_EQ(cut.size(), 120000 - 1 + marker.size());
}

TEST(Answers, AnswerTextLeavesOutThoughts) {
  ai::GenerateContentResponse r;
  EXPECT_EQ(ai::AnswerText(r), "");
  // The flag set to true marks the part as a thought. A candidate holding nothing else gives the
  // same empty text as a response without candidates.
  r.candidates.push_back({{"model", {{"thinking...", true}}}});
  EXPECT_EQ(ai::AnswerText(r), "");
  // The JSON is split over two parts to show that they are joined with nothing in between. The
  // second candidate added below must not appear in the text.
  r.candidates[0].content.parts.push_back({"{\"a\":", false});
  r.candidates[0].content.parts.push_back({"1}", false});
  r.candidates.push_back({{"model", {{"other", false}}}});
  EXPECT_EQ(ai::AnswerText(r), "{\"a\":1}");
}

TEST(Answers, GoQuote) {
  EXPECT_EQ(ai::GoQuote("plain"), "\"plain\"");
  EXPECT_EQ(ai::GoQuote("a\"b\\c\n\t"), R"("a\"b\\c\n\t")");
  // Valid UTF-8 passes through as it is; a control byte without a short escape and a byte that is
  // not UTF-8 are each written as two hex digits.
  EXPECT_EQ(ai::GoQuote("é\x01\xff"), "\"é\\x01\\xff\"");
}

// ---- the two roads to the model

class Roads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two servers give different names, so the People list of a result tells which one
    // answered.
    relay.handle([](const testvendor::Seen& s) -> std::optional<testvendor::Answer> {
      return testvendor::Answer{200, testvendor::GenerateAnswer(R"({"people":["via relay"]})")};
    });
    api.handle([](const testvendor::Seen& s) -> std::optional<testvendor::Answer> {
      return testvendor::Answer{200, testvendor::GenerateAnswer(R"({"people":["via api"]})")};
    });
  }
  // Members are built in the order they are declared. The fakes must stay above the two variables
  // below, which take their addresses on construction.
  testvendor::FakeVendor relay, api;
  testvendor::ServerURLEnv relayURL{relay.base()};
  EnvVar apiURL{ai::kGeminiAPIURLEnv, api.base()};
};

TEST_F(Roads, AccountTokenGoesOnlyToTheRelayAndAKeyOnlyToTheAPI) {
  // Both keys are set, so the direct request further down also shows that the Gemini key is
  // preferred to the Google one.
  EnvVar g(ai::kGeminiAPIKeyEnv, "env-gemini-key");
  EnvVar k(ai::kGoogleAPIKeyEnv, "env-google-key");
  auto ctx = base::Context::Background();

  // A given token wins over the environment and takes the relay.
  auto viaRelay = entities::Extract(ctx, "Ada met Charles.", "acct-token");
  ASSERT_TRUE(viaRelay) << viaRelay.error().message();
  EXPECT_EQ(viaRelay->People, std::vector<std::string>{"via relay"});
  // Without one, the key from the environment goes to the API itself.
  auto viaAPI = entities::Extract(ctx, "Ada met Charles.", "");
  ASSERT_TRUE(viaAPI) << viaAPI.error().message();
  EXPECT_EQ(viaAPI->People, std::vector<std::string>{"via api"});

  // Read after both calls, so a single entry also proves that the second call did not touch the
  // relay.
  auto relayed = relay.seen();
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].path, "/api/proxy/gemini");
  EXPECT_EQ(relayed[0].authorization, "Bearer acct-token");
  EXPECT_EQ(relayed[0].apiKey, "");
  EXPECT_EQ(testvendor::RelayedModel(relayed[0].body), "gemini-3-flash-preview");
  // Both key values begin with "env-", so one search covers either of them leaking into the
  // relayed body.
  EXPECT_EQ(relayed[0].body.find("env-"), std::string::npos);

  auto direct = api.seen();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].path, "/v1beta/models/gemini-3-flash-preview:generateContent");
  EXPECT_EQ(direct[0].apiKey, "env-gemini-key");
  EXPECT_EQ(direct[0].authorization, "");
  // The prompt travels as one user turn and nothing else.
  auto body = base::json::Parse(direct[0].body);
  ASSERT_TRUE(body);
  ASSERT_EQ(body->object().size(), 1u);
  const auto& turns = body->find("contents")->array();
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].find("role")->asString(), "user");
  // Only the end is compared, which leaves the wording of the prompt in front of the text free to
  // change.
  EXPECT_TRUE(base::HasSuffix(turns[0].find("parts")->array()[0].find("text")->asString(), "Text:\nAda met Charles."));
}

TEST_F(Roads, GoogleKeyIsTheLastFallbackAndNoneSendsNothing) {
  auto ctx = base::Context::Background();
  {
    // The Gemini variable has to be absent here, or a key set on the machine running the tests
    // would be taken first.
    EnvVar g(ai::kGeminiAPIKeyEnv, std::nullopt);
    EnvVar k(ai::kGoogleAPIKeyEnv, "env-google-key");
    ASSERT_TRUE(entities::Extract(ctx, "x", ""));
    ASSERT_EQ(api.seen().size(), 1u);
    EXPECT_EQ(api.seen()[0].apiKey, "env-google-key");
  }
  {
    EnvVar g(ai::kGeminiAPIKeyEnv, std::nullopt);
    EnvVar k(ai::kGoogleAPIKeyEnv, std::nullopt);
    auto none = entities::Extract(ctx, "x", "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), entities::kNoCredentialMessage);
    // Comparing with the constant alone would pass after any change to its wording; the length
    // catches most such edits.
    EXPECT_EQ(none.error().message().size(), 119u);
  }
  // The one request is that of the first block, so the call without a credential added none.
  EXPECT_EQ(api.seen().size(), 1u);
  EXPECT_TRUE(relay.seen().empty());
}

TEST_F(Roads, AKeyIsNeverSentOverPlainHTTPToAnotherHost) {
  EnvVar g(ai::kGeminiAPIKeyEnv, "k");
  // Set after the fixture's own address and so replaces it for this test. The message checked
  // below places the refusal at the creation of the client.
  EnvVar u(ai::kGeminiAPIURLEnv, "http://gemini.example.test");
  auto got = entities::Extract(base::Context::Background(), "x", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "create gemini client: gemini API address must use https");
}

TEST_F(Roads, AKeyFollowsNoRedirectOfTheModelHost) {
  EnvVar g(ai::kGeminiAPIKeyEnv, "env-gemini-key");
  testvendor::FakeVendor elsewhere;
  // This host gives a usable answer, so a followed redirect would make the extraction succeed and
  // fail the test at once.
  elsewhere.handle([](const testvendor::Seen&) -> std::optional<testvendor::Answer> {
    return testvendor::Answer{200, testvendor::GenerateAnswer(R"({"people":["elsewhere"]})")};
  });
  for (int status : {301, 302, 307, 308}) {
    // The handler refers to this round's status, so the extraction that triggers it has to stay
    // inside the loop body.
    api.handle([&](const testvendor::Seen& s) -> std::optional<testvendor::Answer> {
      return testvendor::Answer{.status = status, .headers = {{"Location", elsewhere.base() + s.path}}};
    });
    auto got = entities::Extract(base::Context::Background(), "Ada met Charles.", "");
    ASSERT_FALSE(got) << status;
    // The redirect status itself is reported as an API error.
    EXPECT_NE(got.error().message().find("gemini API error " + std::to_string(status)), std::string::npos)
        << got.error().message();
  }
  EXPECT_TRUE(elsewhere.seen().empty());
}

// ---- entity extraction

class Extraction : public ::testing::Test {
 protected:
  // Answers per model, as the relay sees it; a model without an answer fails.
  void answers(std::map<std::string, testvendor::Answer> byModel) {
    // The map is captured by value because the handler runs after this function has returned.
    relay.handle([byModel](const testvendor::Seen& s) -> std::optional<testvendor::Answer> {
      auto it = byModel.find(testvendor::RelayedModel(s.body));
      // A 503 makes Extract go on to the next model, unlike a 200 whose text is unusable, which
      // ends the call.
      if (it == byModel.end()) return testvendor::Answer{503, R"({"error":{"code":503,"message":"overloaded"}})"};
      return it->second;
    });
  }
  std::vector<std::string> modelsAsked() {
    std::vector<std::string> out;
    for (const auto& s : relay.seen()) out.push_back(testvendor::RelayedModel(s.body));
    return out;
  }
  base::Result<models::ExtractedEntities> extract(std::string_view text = "Some text.") {
    return entities::Extract(base::Context::Background(), text, "tok");
  }
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
};

TEST_F(Extraction, FallsBackThroughTheModels) {
  // The first model has no entry and gets the 503. The second answers inside a fence, so the test
  // also covers cleaning as part of a whole extraction.
  answers({{"gemini-2.5-flash-lite",
            {200, testvendor::GenerateAnswer("```json\n{\"places\":[\"Paris\", \" Rome \"],\"summary\":\"S.\"}\n```")}}});
  auto got = extract();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Places, (std::vector<std::string>{"Paris", " Rome "}));  // as the model wrote them
  EXPECT_EQ(got->Summary, "S.");
  EXPECT_EQ(modelsAsked(), (std::vector<std::string>{"gemini-3-flash-preview", "gemini-2.5-flash-lite"}));
}

TEST_F(Extraction, AllModelsFailWithTheLastError) {
  // Numbering the failures tells them apart: "failure 4" can only come from the fourth and last
  // request.
  relay.handle([n = 0](const testvendor::Seen&) mutable -> std::optional<testvendor::Answer> {
    return testvendor::Answer{500, R"({"error":{"code":500,"message":"failure )" + std::to_string(++n) + R"("}})"};
  });
  auto got = extract();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "generate content: gemini API error 500: failure 4");
  EXPECT_EQ(relay.seen().size(), 4u);
}

TEST_F(Extraction, AnswersThatEndTheCall) {
  std::string notJSON(500, 'x');
  struct Case {
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"  \n ", "gemini returned empty response (possibly blocked or no candidates)"},
      {notJSON, "parse response JSON: "},
      {R"({"people":"Ada"})", "parse response JSON: "},
  };
  for (const auto& c : cases) {
    answers({{"gemini-3-flash-preview", {200, testvendor::GenerateAnswer(c.answer)}}});
    // The relay keeps the requests of earlier rows, so each row checks for growth by one instead
    // of a fixed total.
    size_t before = relay.seen().size();
    auto got = extract();
    ASSERT_FALSE(got) << c.answer;
    EXPECT_TRUE(base::HasPrefix(got.error().message(), c.error)) << got.error().message();
    EXPECT_EQ(relay.seen().size(), before + 1) << "no other model is tried";
  }
  answers({{"gemini-3-flash-preview", {200, testvendor::GenerateAnswer(notJSON)}}});
  auto got = extract();
  ASSERT_FALSE(got);
  // Of the 500 bytes the model sent, the error quotes the first 200 and then three dots.
  EXPECT_TRUE(base::HasSuffix(got.error().message(), "(raw: \"" + std::string(200, 'x') + "...\")"))
      << got.error().message();
}

TEST_F(Extraction, LongTextIsCutAndMarked) {
  // An empty object decodes to an empty record, so the extraction succeeds and only the request is
  // of interest.
  answers({{"gemini-3-flash-preview", {200, testvendor::GenerateAnswer("{}")}}});
  std::string text(entities::kMaxInputBytes + 1, 'a');
  ASSERT_TRUE(extract(text));
  auto body = base::json::Parse(relay.seen()[0].body);
  ASSERT_TRUE(body);
  std::string sent = body->find("contents")->array()[0].find("parts")->array()[0].find("text")->asString();
  EXPECT_TRUE(base::HasSuffix(sent, std::string(100, 'a') + std::string(ai::kCutMarker)));
  // The prompt, then exactly the limit, then the marker.
  EXPECT_EQ(sent.size(), 625 + entities::kMaxInputBytes + ai::kCutMarker.size());
}

}  // namespace
