/*
 * Checks the cleaning of action plan sources, the two plan generators, the two chat functions and
 * the cosine similarity under them. The model-backed tests share a fixture whose relay tells
 * embedding requests from generate requests by their action and answers each from its own field. A
 * test sets those replies, makes the call, then inspects the result, the number of requests and
 * the turns that were sent. Chat over pages embeds the question first and generates second, while
 * the competitor chat and the plans only generate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ai/answer.h"
#include "ai/chat.h"
#include "ai/plan.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"

namespace {

using models::ActionPlanSource;

// One relayed turn as the model received it.
struct Turn {
  // The role is the one on the wire, "user" or "model", not the "assistant" of the chat history.
  std::string role, text;
  bool operator==(const Turn&) const = default;
};
// Returns no turns when the body is not JSON or has no contents. Only the first part of each
// content is read, and each content must have one.
std::vector<Turn> turnsOf(const std::string& body) {
  std::vector<Turn> out;
  auto v = base::json::Parse(body);
  if (!v || !v->find("contents")) return out;
  for (const auto& c : v->find("contents")->array()) {
    const auto* text = c.find("parts")->array().at(0).find("text");  // an empty text travels as {}
    out.push_back({c.find("role")->asString(), text ? text->asString() : ""});
  }
  return out;
}
// An unreadable body or a missing action gives an empty string, which the relay below treats as a
// request to generate.
std::string actionOf(const std::string& body) {
  auto v = base::json::Parse(body);
  const auto* a = v ? v->find("action") : nullptr;
  return a ? a->asString() : "";
}

// A relay that embeds every question as questionVector and answers every
// generate request with answer; the generate bodies are kept.
class ModelRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both replies are read when a request arrives, so assigning embedReply or generateReply takes
    // effect with the next call.
    relay.handle([this](const testvendor::Seen& s) -> std::optional<testvendor::Answer> {
      if (actionOf(s.body) == "batchEmbedContents") return testvendor::Answer{200, embedReply};
      return generateReply;
    });
  }
  // Leaves out the embedding requests, so a chat's newest entry is its generate request however
  // many embeddings came before.
  std::vector<std::string> generateBodies() const {
    std::vector<std::string> out;
    for (const auto& s : relay.seen())
      if (actionOf(s.body) == "generateContent") out.push_back(s.body);
    return out;
  }
  // Returns an empty list if nothing was generated, so callers check the size or use at() before
  // reading a turn.
  std::vector<Turn> lastTurns() const {
    auto bodies = generateBodies();
    return bodies.empty() ? std::vector<Turn>{} : turnsOf(bodies.back());
  }
  void answer(const std::string& text) { generateReply = {200, testvendor::GenerateAnswer(text)}; }

  // The question's vector is [1, 0], the axis from which at() measures the angles of the pages.
  // The replies are declared before relay so that they outlive the handler that reads them.
  std::string embedReply = testvendor::EmbedAnswer({{1, 0}});
  testvendor::Answer generateReply{200, testvendor::GenerateAnswer("{}")};
  base::Context ctx = base::Context::Background();
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
};

// ---- sources

ActionPlanSource app(std::string route, std::string label = "", std::string kind = "app") {
  // The kind can be overridden, which lets a case try an odd spelling such as " APP ".
  return {.Kind = std::move(kind), .Route = std::move(route), .Label = std::move(label)};
}
// As with app(), the kind is a parameter, so that a listed address can be tried under an unknown
// kind.
ActionPlanSource page(std::string url, std::string label = "", std::string kind = "page") {
  return {.Kind = std::move(kind), .URL = std::move(url), .Label = std::move(label)};
}

TEST(PlanSources, OnlyCheckedSourcesStay) {
  // Each address ends in a different way: with a fragment and a bracket, a slash, a full stop, a
  // comma, a bracket with a semicolon, a quote, an angle bracket or the end of the text. The ftp
  // address is there to show that being in the briefing is not enough.
  const std::string briefing =
      "- Blog (URL=https://example.com/Blog/Post?Ref=A#top) — GA sessions=3\n"
      "  example: http://example.com/about/\n"
      "(see https://example.com/contact).\n"
      "- https://example.com/plain, then https://example.com/list];\n"
      "\"https://example.com/quoted\" <https://example.com/angled>\n"
      "ftp://example.com/file https://example.com/cut-before-the-call";
  struct Case {
    const char* name;
    std::vector<ActionPlanSource> in;
    std::vector<ActionPlanSource> want;
  };
  // Dropped sources do not count towards the limit of four: "bogus" is skipped and entities still
  // gets in, while schema and graph come too late. The same limit explains why the angled address
  // is absent from the punctuation case, as four pages are kept before it; the next case shows
  // that it is recognised. A page without a label takes its address as the label, and matched
  // addresses lose their fragment.
  const Case cases[] = {
      {"app routes are normalised and deduplicated, the first keeping its own label",
       {app("Verifications", "Check these"), app("/verifications/"), app("app/verifications?tab=x"),
        app("verifications")},
       {app("verifications", "Check these")}},
      {"a blank label takes the table's",
       {app(" search-console ", "  "), app("LLM-TXT")},
       {app("search-console", "Search Console"), app("llm-txt", "llms.txt")}},
      {"routes outside the table and unknown kinds are dropped",
       {app("search console"), app("dashboard"), app("verifications/?x"), page("https://example.com/plain", "", "link"),
        app("robots", "", " APP ")},
       {app("robots", "robots.txt")}},
      {"four kept sources are the most; later ones are not looked at",
       {app("sitemaps"), app("robots"), app("bogus"), app("linking"), app("entities"), app("schema"), app("graph")},
       {app("sitemaps", "Sitemaps"), app("robots", "robots.txt"), app("linking", "Internal linking"),
        app("entities", "Entities")}},
      {"scheme, host and path case and fragments do not matter; the briefing's form is kept",
       {page("http://EXAMPLE.com/blog/post?Ref=A", "Post"), page("https://example.com/ABOUT/#team")},
       {page("https://example.com/Blog/Post?Ref=A", "Post"),
        page("http://example.com/about/", "http://example.com/about/")}},
      {"the query's case matters, so does a trailing slash",
       {page("https://example.com/Blog/Post?ref=a"), page("https://example.com/about"),
        page("https://example.com/plain/")},
       {}},
      {"trailing punctuation, brackets, quotes and angle brackets end a briefing address",
       {page("https://example.com/contact"), page("https://example.com/plain"), page("https://example.com/list"),
        page("https://example.com/quoted"), page("https://example.com/angled")},
       {page("https://example.com/contact", "https://example.com/contact"),
        page("https://example.com/plain", "https://example.com/plain"),
        page("https://example.com/list", "https://example.com/list"),
        page("https://example.com/quoted", "https://example.com/quoted")}},
      {"pages not in the briefing, not http(s) or without a host are dropped; one page source per key",
       {page("https://example.com/elsewhere"), page("ftp://example.com/file"), page("https:///plain"),
        page("not a url"), page("https://example.com/angled#x", "A"), page("HTTPS://example.com/angled", "B")},
       {page("https://example.com/angled", "A")}},
      {"an address cut off before the model call still counts",
       {page("https://example.com/cut-before-the-call")},
       {page("https://example.com/cut-before-the-call", "https://example.com/cut-before-the-call")}},
  };
  for (const auto& c : cases) {
    models::PropertyActionPlan plan;
    // One item in one section is enough, since the sources are cleaned item by item.
    plan.Sections = {{.Title = "S", .Items = {{.Title = "T", .Sources = c.in}}}};
    ai::SanitizePropertyActionPlan(plan, briefing);
    EXPECT_EQ(plan.Sections[0].Items[0].Sources, c.want) << c.name;
  }
}

TEST(PlanSources, AnItemWithoutSourcesLosesTheKey) {
  models::PropertyActionPlan plan;
  // The only source has a route outside the table, so the list becomes empty. The second section
  // has no items at all and must pass through unharmed.
  plan.Sections = {{.Title = "S", .Items = {{.Title = "T", .Sources = {app("nowhere")}}}}, {.Title = "Empty"}};
  ai::SanitizePropertyActionPlan(plan, "");
  // The emptied sources disappear from the JSON, while missing items are written as null.
  EXPECT_EQ(base::json::Marshal(plan),
            R"({"property_id":0,"property_name":"","summary":"","sections":[{"title":"S","items":[{"title":"T"}]},)"
            R"({"title":"Empty","items":null}]})");
}

// ---- plan generation

using PlanFn = base::Result<models::PropertyActionPlan> (*)(const base::Context&, int64_t, std::string_view,
                                                            std::string_view, std::string_view);
// Both generators have the same signature, so one table entry per generator lets each test run
// over the two and differ only in prompt and messages. The last two messages are prefixes, to
// which the detail of the error is added.
struct PlanKind {
  const char* name;
  PlanFn fn;
  std::string_view prompt;
  const char* emptyData;
  const char* callError;
  const char* parseError;
};
const PlanKind kPlans[] = {
    {"property", &ai::GeneratePropertyActionPlan, ai::kPropertyPlanPrompt, "empty context for action plan",
     "generate property action plan: ", "parse property action plan JSON: "},
    {"competitor", &ai::GenerateCompetitorActionPlan, ai::kCompetitorPlanPrompt,
     "empty context for competitor action plan", "generate competitor action plan: ",
     "parse competitor action plan JSON: "},
};

using PlanGeneration = ModelRoad;

TEST_F(PlanGeneration, DecodesTheAnswerAndFillsTheGaps) {
  // An id of 0 and a name of blanks both count as missing, so the caller's 42 and "My site" must
  // replace them. The route "x" would not survive the source cleaning, which shows that the
  // generator does not run it.
  answer("```json\n{\"property_id\":0,\"property_name\":\"  \",\"summary\":\"S.\",\"sections\":["
         "{\"title\":\"A\",\"items\":[{\"title\":\"Do\",\"details\":\"D\",\"sources\":[{\"kind\":\"app\",\"route\":\"x\"}]}]},"
         "{\"title\":\"B\"},{\"title\":\"C\"},{\"title\":\"D\"},{\"title\":\"E\"},{\"title\":\"F\"}]}\n```");
  for (const auto& k : kPlans) {
    auto plan = k.fn(ctx, 42, "My site", "Property name: My site\n", "tok");
    ASSERT_TRUE(plan) << k.name << ": " << plan.error().message();
    EXPECT_EQ(plan->PropertyID, 42) << k.name;
    EXPECT_EQ(plan->PropertyName, "My site") << k.name;
    ASSERT_EQ(plan->Sections.size(), 6u) << k.name << ": sections stay as the model wrote them";
    // Sources are the caller's business (finalizeActionPlan): left as decoded.
    EXPECT_EQ(plan->Sections[0].Items[0].Sources.size(), 1u);
    // Instructions and briefing travel together in a single user turn. The newline that ends the
    // briefing passed in is trimmed, and the end marker brings its own.
    auto turns = lastTurns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0], (Turn{"user", std::string(k.prompt) + "Property name: My site" + "\n=== END BRIEFING ===\n"}))
        << k.name;
  }
  // A model that fills them in keeps its values.
  answer(R"({"property_id":7,"property_name":"Theirs"})");
  auto plan = ai::GeneratePropertyActionPlan(ctx, 42, "My site", "b", "tok");
  ASSERT_TRUE(plan);
  // The caller passed 42 here too, so a value of 7 proves that a given id is not overwritten.
  EXPECT_EQ(plan->PropertyID, 7);
  EXPECT_EQ(plan->PropertyName, "Theirs");
}

TEST_F(PlanGeneration, FailuresAndWhatIsSent) {
  // Four bytes over the limit, with a tail that can be searched for in what was sent.
  const std::string longBriefing = std::string(ai::kPlanBriefingLimit, 'b') + "TAIL";
  for (const auto& k : kPlans) {
    struct Case {
      const char* name;
      std::string briefing, token;
      testvendor::Answer reply;
      std::string error;  // prefix
      size_t requests;
    };
    // The first row has neither token nor briefing and reports the token, so that check comes
    // first. The no-break space in the second row counts as white space. Neither of these two may
    // reach the relay, and the others make one request each without a retry.
    const Case cases[] = {
        {"no token, even with nothing to say", "", "", {}, "Gemini API key required", 0},
        {"white space only", " \n\t\u00a0", "tok", {}, k.emptyData, 0},
        {"call failure", "b", "tok", {500, R"({"error":{"code":500,"message":"boom"}})"},
         std::string(k.callError) + "gemini API error 500: boom", 1},
        {"empty answer", "b", "tok", {200, testvendor::GenerateAnswer(" \n ")}, "empty response from model", 1},
        {"upper-case fence word", "b", "tok", {200, testvendor::GenerateAnswer("```JSON\n{}\n```")}, k.parseError, 1},
        {"sentence after the object", "b", "tok", {200, testvendor::GenerateAnswer("{} Hope this helps.")},
         k.parseError, 1},
        {"wrong type", "b", "tok", {200, testvendor::GenerateAnswer(R"({"property_id":"7"})")}, k.parseError, 1},
    };
    for (const auto& c : cases) {
      generateReply = c.reply;
      // The relay keeps its requests through both loops, so each case counts only those added
      // since this point.
      const size_t before = relay.seen().size();
      auto got = k.fn(ctx, 1, "n", c.briefing, c.token);
      ASSERT_FALSE(got) << k.name << ": " << c.name;
      EXPECT_TRUE(base::HasPrefix(got.error().message(), c.error)) << k.name << ": " << got.error().message();
      EXPECT_EQ(relay.seen().size() - before, c.requests) << k.name << ": " << c.name;
    }
    // A briefing over the limit is cut to it and marked.
    answer("{}");
    ASSERT_TRUE(k.fn(ctx, 1, "n", longBriefing, "tok"));
    // The scripted reply was set back to "{}" first, because the last case left one behind that
    // cannot be parsed.
    const std::string sent = lastTurns().at(0).text;
    // The cut marker comes on top of the limit, so the sent text is the sum of prompt, limit, cut
    // marker and end marker.
    EXPECT_EQ(sent.size(), k.prompt.size() + ai::kPlanBriefingLimit + ai::kCutMarker.size() +
                               ai::kEndBriefingMarker.size()) << k.name;
    EXPECT_EQ(sent.find("TAIL"), std::string::npos);
  }
}

TEST(PlanPrompts, FixedTextsKeepTheirSize) {
  // The sizes are in bytes and fixed on purpose: an edit to a prompt that changes its length fails
  // here until the number is changed with it.
  EXPECT_EQ(ai::kPropertyPlanPrompt.size(), 3359u);
  EXPECT_EQ(ai::kCompetitorPlanPrompt.size(), 2146u);
  EXPECT_EQ(ai::kChatPrompt.size(), 436u);
  EXPECT_EQ(ai::kCompetitorChatPrompt.size(), 561u);
  // Each prompt has to end with its heading and a newline, because the briefing or the pages are
  // appended directly.
  EXPECT_TRUE(base::HasSuffix(ai::kPropertyPlanPrompt, "=== PROPERTY BRIEFING ===\n"));
  EXPECT_TRUE(base::HasSuffix(ai::kCompetitorPlanPrompt, "=== COMPETITOR BRIEFING ===\n"));
  EXPECT_TRUE(base::HasSuffix(ai::kChatPrompt, "=== RELEVANT PAGES ===\n"));
  EXPECT_TRUE(base::HasSuffix(ai::kCompetitorChatPrompt, "=== COMPETITOR BRIEFING ===\n"));
}

// ---- chat over pages

// A page at angle deg from the question [1, 0].
std::vector<float> at(double deg) {
  // The result has length 1, so its cosine with [1, 0] is simply the cosine of the angle: 10
  // degrees gives 0.98 and 80 degrees 0.17.
  const double r = deg * M_PI / 180;
  return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
}

class Chat : public ModelRoad {
 protected:
  // Pages whose similarity falls with their index, with these documents.
  static ai::PageCorpus corpus(const std::vector<std::string>& docs) {
    // The four lists run in parallel, and the same index describes one page in each. Steps of 5
    // degrees make the first document the most similar with 1.0, so the pages are expected back in
    // the order of docs.
    ai::PageCorpus c;
    for (size_t i = 0; i < docs.size(); ++i) {
      c.ids.push_back("id" + std::to_string(i));
      c.urls.push_back("https://example.com/p" + std::to_string(i));
      c.documents.push_back(docs[i]);
      c.vectors.push_back(at(5.0 * static_cast<double>(i)));
    }
    return c;
  }
  // The page blocks of the first turn, as (address, document) pairs.
  std::vector<std::pair<std::string, std::string>> sentPages() {
    std::vector<std::pair<std::string, std::string>> out;
    std::string first = lastTurns().at(0).text;
    EXPECT_TRUE(base::HasPrefix(first, ai::kChatPrompt));
    EXPECT_TRUE(base::HasSuffix(first, "\n=== END PAGES ==="));
    // The 18 is the length of the closing "\n=== END PAGES ===" with its newline. What remains is
    // the page blocks alone.
    std::string body = first.substr(ai::kChatPrompt.size(), first.size() - ai::kChatPrompt.size() - 18);
    if (body.empty()) return out;
    // Splitting removes the separator together with the start of each later heading, so only the
    // first block still has its "--- Page: ", ten characters that are cut off here. The documents
    // must not contain that separator themselves.
    for (const std::string& block : base::Split(body, "\n\n--- Page: ")) {
      std::string b = base::HasPrefix(block, "--- Page: ") ? block.substr(10) : block;
      size_t head = b.find(" ---\n");
      // The address ends where the relevance begins, and the document starts five characters after
      // the end of the heading, past " ---\n".
      out.push_back({b.substr(0, b.find(" (relevance: ")), b.substr(head + 5)});
    }
    return out;
  }
};

TEST_F(Chat, TheBudgetFillsToTwelveThousandBytesAndStops) {
  struct Case {
    const char* name;
    std::vector<std::string> docs;
    std::vector<size_t> sentSizes;  // document bytes of each block sent, in order
  };
  const std::string k5(5000, 'a');
  // The budget counts document bytes without headings, and the three dots come on top. A page that
  // does not fit is cut when 201 bytes are left but not when 150 are, and in both cases nothing
  // after it is sent. In the second case the budget is used up, so the empty document passes while
  // "x" stops the list, and the last empty one is not reached.
  const Case cases[] = {
      {"two whole pages make 10,000; the third is cut to 2,000 + \"...\" (12,003) and that stops the rest",
       {k5, k5, k5, k5, k5, k5}, {5000, 5000, 2003}},
      {"a first page of exactly 12,000 goes whole; an empty document still gets its block, any text stops",
       {std::string(12000, 'a'), "", "x", ""}, {12000, 0}},
      {"with 150 bytes left nothing is cut: the page and the rest are left out",
       {std::string(11850, 'a'), std::string(300, 'b'), "c"}, {11850}},
      {"with 201 bytes left the page is cut to them",
       {std::string(11799, 'a'), std::string(300, 'b')}, {11799, 204}},
      {"only the five most similar pages are sent", {"0", "1", "2", "3", "4", "5", "6"}, {1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ai::ChatWithPages(ctx, "tok", "q", {}, corpus(c.docs))) << c.name;
    auto pages = sentPages();
    std::vector<size_t> sizes;
    for (const auto& [url, doc] : pages) sizes.push_back(doc.size());
    EXPECT_EQ(sizes, c.sentSizes) << c.name;
    // The blocks must be the first pages of the corpus in order, with none skipped.
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].first, "https://example.com/p" + std::to_string(i));
    if (!pages.empty() && base::HasSuffix(pages.back().second, "...")) {
      const std::string& cut = pages.back().second;
      // Without its dots, the cut text must equal the start of the document it came from.
      EXPECT_EQ(cut.substr(0, cut.size() - 3), c.docs[pages.size() - 1].substr(0, cut.size() - 3)) << c.name;
    }
  }
  // A cut never splits a character: "é" is two bytes and the rest is odd.
  ASSERT_TRUE(ai::ChatWithPages(ctx, "tok", "q", {}, corpus({std::string(11799, 'a'), "\xC3\xA9" + std::string(300, 'b')})));
  auto pages = sentPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(base::ValidUTF8(pages[1].second));
}

TEST_F(Chat, PagesAreOrderedByMeaningAndTheTurnsFollowTheConversation) {
  ai::PageCorpus c;
  c.ids = {"a", "b", "c", "d"};
  c.urls = {"https://example.com/far", "https://example.com/none", "https://example.com/near",
            "https://example.com/odd"};
  c.documents = {"far doc", "never sent", "near doc", "odd doc"};
  // The score of 0 does not exclude a page: the one with the wrong length still goes out, after
  // the others.
  c.vectors = {at(80), {}, at(10), {1, 0, 0}};  // no vector: left out; another length: scores 0
  // Only the exact word "assistant" becomes the role "model". "Assistant" and the empty role are
  // sent as "user", and an empty message keeps its turn.
  const std::vector<ai::ChatMessage> history = {
      {"user", "first?"}, {"assistant", "first answer"}, {"Assistant", "sent as the user's"}, {"", ""}};
  // The blanks around the answer are to be trimmed, while its markup stays.
  answer("  **Answer** \n");
  auto got = ai::ChatWithPages(ctx, "tok", "  next question \n", history, c);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "**Answer**");

  auto turns = lastTurns();
  // The pages, the model's acknowledgement, four turns of history and the new question make seven.
  ASSERT_EQ(turns.size(), 7u);
  EXPECT_EQ(turns[0].text, std::string(ai::kChatPrompt) +
                               "--- Page: https://example.com/near (relevance: 0.98) ---\nnear doc\n\n"
                               "--- Page: https://example.com/far (relevance: 0.17) ---\nfar doc\n\n"
                               "--- Page: https://example.com/odd (relevance: 0.00) ---\nodd doc"
                               "\n=== END PAGES ===");
  // Everything after the page turn, compared as one list so that the order counts.
  const std::vector<Turn> rest(turns.begin() + 1, turns.end());
  EXPECT_EQ(rest, (std::vector<Turn>{
                      {"model", "Understood. I'll answer questions based on the provided page content."},
                      {"user", "first?"},
                      {"model", "first answer"},
                      {"user", "sent as the user's"},
                      {"user", ""},
                      {"user", "next question"}}));
  // The question was embedded, trimmed, with the embedding model.
  auto first = relay.seen().front();
  // The embedding request has to be the first, since its vector decides which pages go into the
  // second.
  EXPECT_EQ(actionOf(first.body), "batchEmbedContents");
  EXPECT_EQ(testvendor::RelayedModel(first.body), "gemini-embedding-001");
  // A single text is embedded: the question alone, without the history.
  EXPECT_EQ(testvendor::EmbedRequestTexts(first.body), std::vector<std::string>{"next question"});
}

TEST_F(Chat, FailuresAndTheFallbackSentence) {
  const ai::PageCorpus pages = corpus({"doc"});
  struct Case {
    const char* name;
    std::string token, question, embed;
    testvendor::Answer reply;
    bool ok;
    std::string text;  // the answer, or the error's prefix
    size_t requests;
  };
  // The table copies embedReply before the loop overwrites it, so later rows still hold the
  // working vector. The request count shows where a call stopped: 0 before any traffic, 1 after a
  // failed embedding and 2 once generation was tried. A white-space answer is no error here and
  // becomes the fallback sentence, unlike in the plan generators.
  const Case cases[] = {
      {"no token", "", "q", embedReply, {}, false, "Gemini API key required", 0},
      {"blank question", "tok", " \t", embedReply, {}, false, "empty query", 0},
      {"no embeddings", "tok", "q", R"({})", {}, false, "empty embedding response", 1},
      {"an empty list", "tok", "q", R"({"embeddings":[]})", {}, false, "empty embedding response", 1},
      {"embedding refused", "tok", "q", "not json", {}, false, "embed query: ", 1},
      {"generation refused", "tok", "q", embedReply, {429, R"({"error":{"code":429,"message":"slow down"}})"}, false,
       "generate response: gemini API error 429: slow down", 2},
      {"white-space answer", "tok", "q", embedReply, {200, testvendor::GenerateAnswer(" \n")}, true,
       std::string(ai::kChatFallbackAnswer), 2},
  };
  for (const auto& c : cases) {
    embedReply = c.embed;
    generateReply = c.reply;
    const size_t before = relay.seen().size();
    auto got = ai::ChatWithPages(ctx, c.token, c.question, {}, pages);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok)
      EXPECT_EQ(*got, c.text) << c.name;
    else
      EXPECT_TRUE(base::HasPrefix(got.error().message(), c.text)) << c.name << ": " << got.error().message();
    // A difference, because the relay also holds the requests of the earlier cases.
    EXPECT_EQ(relay.seen().size() - before, c.requests) << c.name;
  }
}

TEST_F(Chat, CompetitorChatSendsTheBriefingAndOptionalPages) {
  answer("Close the gap.");
  auto got = ai::ChatWithCompetitorContext(ctx, "tok", " Entity gaps: 3 \n", "what now?",
                                           {{"assistant", "earlier"}}, {}, {});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "Close the gap.");
  auto turns = lastTurns();
  // The briefing is trimmed and there is no pages section, since no addresses were passed. The
  // acknowledgement comes before the history, so two model turns follow each other when the
  // history starts with the assistant.
  EXPECT_EQ(turns, (std::vector<Turn>{
                       {"user", std::string(ai::kCompetitorChatPrompt) + "Entity gaps: 3\n=== END BRIEFING ===\n"},
                       {"model", "Understood. I'll answer based on the competitor comparison briefing and provided pages."},
                       {"model", "earlier"},
                       {"user", "what now?"}}));
  EXPECT_EQ(relay.seen().size(), 1u) << "no embedding for the competitor chat";

  // Pages within the same budget, in the order given.
  ASSERT_TRUE(ai::ChatWithCompetitorContext(ctx, "tok", "B", "q", {},
                                            {"https://a.test/1", "https://a.test/2", "https://a.test/3"},
                                            {std::string(11000, 'a'), std::string(5000, 'b'), "c"}));
  // The first page uses 11,000 of the 12,000 bytes, so the second is cut to 1,000 plus the dots
  // and the third is left out. The headings carry no relevance, because these pages are not
  // ranked.
  EXPECT_EQ(lastTurns().at(0).text, std::string(ai::kCompetitorChatPrompt) + "B\n=== END BRIEFING ===\n" +
                                        "\n=== YOUR SITE PAGES (for implementation context) ===\n" +
                                        "--- Your page: https://a.test/1 ---\n" + std::string(11000, 'a') + "\n\n" +
                                        "--- Your page: https://a.test/2 ---\n" + std::string(1000, 'b') + "...\n\n" +
                                        "=== END PAGES ===");

  struct Case {
    std::string token, briefing, question, error;
  };
  // Each row lacks exactly one of token, question and briefing, so its message can only come from
  // that check. Blanks count as missing for the last two.
  for (const Case& c : {Case{"", "B", "q", "Gemini API key required"}, Case{"tok", "B", " ", "empty query"},
                        Case{"tok", " \n", "q", "empty competitor briefing"}}) {
    auto bad = ai::ChatWithCompetitorContext(ctx, c.token, c.briefing, c.question, {}, {}, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), c.error);
  }
}

TEST(Cosine, Similarity) {
  struct Case {
    std::vector<float> a, b;
    double want;
  };
  // Pairs without a defined cosine give 0 instead of failing: empty vectors, different lengths and
  // a zero vector, whose length would be the divisor. The last row is (3*4 + 4*3) / (5*5) = 24/25
  // = 0.96, and opposite vectors give -1, so the result is not clamped at 0.
  const Case cases[] = {
      {{1, 0}, {1, 0}, 1}, {{1, 0}, {0, 1}, 0}, {{1, 2}, {-1, -2}, -1}, {{}, {}, 0},
      {{1, 0}, {1, 0, 0}, 0}, {{0, 0}, {1, 1}, 0}, {{3, 4}, {4, 3}, 0.96},
  };
  // The square roots and divisions may round, so the values are compared with a tolerance.
  for (const auto& c : cases) EXPECT_NEAR(ai::cosineSim(c.a, c.b), c.want, 1e-9);
}

}  // namespace
