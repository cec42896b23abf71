/*
 * Checks how the ai functions score a query against a page, describe a site, ask a model for seed
 * questions and search queries, and ask it for advice on a page. The pure helpers are called
 * directly and compared with expected values or text. The model-backed functions run against a
 * FakeVendor relay: a test sets the reply, calls the function, then reads both the decoded result
 * and the prompt that the relay recorded. The reply and the recorded requests outlast a call, so a
 * test that makes several calls sets or clears them in between.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ai/answer.h"
#include "ai/fanout.h"
#include "ai/page_advice.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"

namespace {

using Strings = std::vector<std::string>;


// A relay whose model gives the scripted answer; the prompts are kept.
class FanOutModel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this and reads reply when a request arrives, so a test can change the
    // answer between two calls without installing a new handler.
    relay.handle([this](const testvendor::Seen&) -> std::optional<testvendor::Answer> { return reply; });
  }
  // Wraps the text as a successful model answer. A test that needs another status assigns reply
  // directly.
  void answer(const std::string& text) { reply = {200, testvendor::GenerateAnswer(text)}; }
  // Follows the order of relay.seen(), so at(0) is the first request since the last clearSeen()
  // and back() the newest.
  Strings prompts() const {
    Strings out;
    for (const auto& s : relay.seen()) out.push_back(testvendor::FirstTurnText(s.body));
    return out;
  }

  // Declared before relay, so it is destroyed after it and the handler cannot outlive the reply it
  // reads.
  testvendor::Answer reply{200, testvendor::GenerateAnswer("{}")};
  base::Context ctx = base::Context::Background();
  testvendor::FakeVendor relay;
  // Has to follow relay, because its initialiser asks the running relay for its address.
  testvendor::ServerURLEnv relayURL{relay.base()};
};

// ---- lexical matching

TEST(FanOutTokens, LettersAndDigitsOfAnyScriptWithoutStopWords) {
  struct Case {
    const char* query;
    Strings tokens;
  };
  // The minimum length is counted in bytes: the "e" of "e-mail" is dropped as a single byte, while
  // "é" stays because it takes two. Punctuation, slashes and underscores split words, and the
  // tokens come out in lower case.
  const Case cases[] = {
      {"What is the best running shoe for flat feet?", {"best", "running", "shoe", "flat", "feet"}},
      {"what is it", {}},
      {"a b c", {}},
      {"e-mail 2024 \xC3\x9Cn\xC3\xAF" "code", {"mail", "2024", "\xC3\xBCn\xC3\xAF" "code"}},  // Ünïcode lowered
      {"\xC3\xA9", {"\xC3\xA9"}},                         // one letter, two bytes
      {"x", {}},                                          // one byte
      {"Shoe shoe SHOE", {"shoe", "shoe", "shoe"}},       // repeats stay
      {"caf\xC3\xA9/bar_baz", {"caf\xC3\xA9", "bar", "baz"}},
      {"\xD9\xA3\xD9\xA4 kg", {"\xD9\xA3\xD9\xA4", "kg"}},  // Arabic-Indic digits
      {"\xE2\x84\xA2 tm", {"tm"}},                        // a symbol separates
  };
  // Compares whole vectors, so the order of the tokens and their repeats matter as well as their
  // presence.
  for (const auto& c : cases) EXPECT_EQ(ai::tokenizeFanOutQuery(c.query), c.tokens) << c.query;
}

TEST(FanOutLexical, RatesFlagsScoreAndNote) {
  struct Case {
    const char* query;
    const char* title;
    const char* meta;
    const char* body;
    bool inTitle, inMeta, inBody;
    double score;
    const char* note;
  };
  // The score weighs the hit rates 50 for the title, 30 for the meta text and 20 for the body.
  // "flat feet" with only "flat" in the meta text gives 30 * 1/2 = 15. A flag is set at a rate of
  // 1/2 but not at 1/3. The count that opens the note is that of the title hits, hence 0/2 when
  // only the meta text matches. Tokens match inside words: "run" is found in "Running".
  const Case cases[] = {
      {"best running shoes", "Best Running Shoes", "", "nothing here", true, false, false, 50,
       "3/3 tokens title=100% meta=0% body=0%"},
      {"flat feet", "", "Flat and wide", "", false, true, false, 15, "0/2 tokens title=0% meta=50% body=0%"},
      {"flat feet", "", "", "flat and wide", false, false, true, 10, "0/2 tokens title=0% meta=0% body=50%"},
      {"run fast", "Running", "", "", true, false, false, 25, "1/2 tokens title=50% meta=0% body=0%"},
      {"what is it", "What is it", "what", "it", false, false, false, 0, "no tokens"},
      // Two of three in the title (67 %) and one of three in the body (33 %).
      {"red wool socks", "Red socks", "", "wool", true, false, false, 100.0 * (0.5 * 2 / 3 + 0.2 / 3),
       "2/3 tokens title=67% meta=0% body=33%"},
  };
  for (const auto& c : cases) {
    auto l = ai::lexicalFanOutScore(c.query, c.title, c.meta, c.body);
    EXPECT_EQ(l.inTitle, c.inTitle) << c.query;
    EXPECT_EQ(l.inMeta, c.inMeta) << c.query;
    EXPECT_EQ(l.inBody, c.inBody) << c.query;
    // Thirds have no exact binary form, so the score gets a tolerance. The red wool socks row
    // comes to 33.33 + 6.67 = 40.
    EXPECT_NEAR(l.score, c.score, 1e-9) << c.query;
    EXPECT_EQ(l.note, c.note) << c.query;
  }
  // A token repeated in the query counts each time.
  EXPECT_DOUBLE_EQ(ai::tokenHitRate({"shoe", "shoe", "sock"}, "a shoe"), 2.0 / 3);
  // An empty token list gives 0 instead of a division by zero.
  EXPECT_EQ(ai::tokenHitRate({}, "text"), 0);
  EXPECT_EQ(ai::tokenHitRate({"x1"}, ""), 0);
}

// ---- site context and the catalogue

TEST(FanOutSiteContext, LinesInOrderAndOnlyWhenThereIsSomething) {
  // Without pages or topics their headings are left out too, so the text ends after the site's
  // address.
  EXPECT_EQ(ai::formatSiteContext("Shop", "https://s.test/", {}, {}), "Site name: Shop\nSite URL: https://s.test/\n");
  // The page without a title gets no " | " separator, and the topics come before the pages.
  EXPECT_EQ(ai::formatSiteContext("Shop", "https://s.test/",
                                  {{.URL = "https://s.test/a", .Title = "A page"}, {.URL = "https://s.test/b"}},
                                  {"Acme", "Berlin"}),
            "Site name: Shop\nSite URL: https://s.test/\nTopics / entities: Acme, Berlin\n"
            "Important pages (use these exact URLs as target_url):\n"
            "- https://s.test/a | A page\n- https://s.test/b\n");
  std::vector<ai::SitePageSummary> many;
  // Five pages more than the 40 that are listed: indexes 0 to 39 stay and 40 to 44 are left out.
  for (int i = 0; i < 45; ++i) many.push_back({.URL = "https://s.test/" + std::to_string(i)});
  const std::string text = ai::formatSiteContext("S", "u", many, {});
  // The newline in the searched text makes it match a complete list entry, not just the start of a
  // longer address.
  EXPECT_TRUE(base::Contains(text, "- https://s.test/39\n"));
  EXPECT_FALSE(base::Contains(text, "- https://s.test/40\n"));
}

TEST(FanOutCatalogue, ResolvesExactFoldedAndSuffixCandidates) {
  const auto catalogue = ai::catalogueURLSet({{.URL = "  https://Shop.test/Pricing/ "},
                                              {.URL = "https://shop.test/blog/running"},
                                              {.URL = " "}});
  // Two keys per page (one when the address is already folded), none for the blank one.
  EXPECT_EQ(catalogue.size(), 3u);
  struct Case {
    const char* candidate;
    const char* want;
  };
  const Case cases[] = {
      {"https://Shop.test/Pricing/", "https://Shop.test/Pricing/"},
      {" HTTPS://SHOP.TEST/PRICING ", "https://Shop.test/Pricing/"},  // case and trailing slash
      {"/pricing", "https://Shop.test/Pricing/"},                     // a bare path ends a key
      {"/blog/running/", "https://shop.test/blog/running"},
      {"/contact", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ai::resolveCatalogueURL(c.candidate, catalogue), c.want) << c.candidate;
  // Slashes alone fold to nothing, which every key ends with.
  EXPECT_NE(ai::resolveCatalogueURL("///", catalogue), "");
}

// ---- the two model calls

TEST_F(FanOutModel, SeedsAreTrimmedDedupedAndCappedAtTwelve) {
  // Three entries that leave one seed: the first is trimmed, the blank one is dropped, and the
  // upper-case one is a duplicate because case is ignored. The first spelling is the one kept.
  std::string seeds = R"(["  Best shoes for flat feet? ", "", "BEST SHOES FOR FLAT FEET?")";
  for (int i = 1; i <= 17; ++i) seeds += ",\"Question " + std::to_string(i) + "\"";
  // The code fence and the unknown key "extra" must not disturb the decoding.
  answer("```json\n{\"seeds\":" + seeds + "], \"extra\": 1}\n```");
  auto got = ai::SuggestFanOutSeeds(ctx, "acct", "Shop", "https://s.test/", {{.URL = "https://s.test/a"}}, {});
  ASSERT_TRUE(got) << got.error().message();
  // One seed from the opening entries plus Question 1 to Question 11 make twelve; Questions 12 to
  // 17 are cut off.
  ASSERT_EQ(got->Seeds.size(), 12u);
  EXPECT_EQ(got->Seeds[0], "Best shoes for flat feet?");
  EXPECT_EQ(got->Seeds[1], "Question 1");
  EXPECT_EQ(got->Seeds[11], "Question 11");
  EXPECT_FALSE(got->Cached);
  // An empty result is written with a list, not null, and the false Cached flag does not appear in
  // the JSON.
  EXPECT_EQ(base::json::Marshal(models::FanOutSeedsResult{}), R"({"seeds":[]})");

  const std::string prompt = prompts().at(0);
  EXPECT_TRUE(base::HasPrefix(prompt, ai::kFanOutSeedsPrompt));
  // The fixed prompt must end with this heading and a newline, because the site context is
  // appended straight after it.
  EXPECT_TRUE(base::HasSuffix(ai::kFanOutSeedsPrompt, "=== SITE ===\n"));
  EXPECT_TRUE(base::HasSuffix(prompt, "- https://s.test/a\n\n=== END SITE ===\n")) << prompt;
}

TEST_F(FanOutModel, AnswerFailuresCarryTheirMessages) {
  struct Case {
    testvendor::Answer reply;
    const char* seedsError;
    const char* queriesError;
  };
  // Both functions get the same reply in each row, so one answer has to fail for both. A fence
  // with nothing in it counts as empty, a sentence before the object breaks the parsing, and a
  // wrong type for "seeds" or "queries" is a parse error too.
  const Case cases[] = {
      {{200, testvendor::GenerateAnswer("  ```\n```  ")}, "empty response from model", "empty response from model"},
      {{200, testvendor::GenerateAnswer("Here: {\"seeds\":[]}")}, "parse seeds JSON: ", "parse fan-out JSON: "},
      {{200, testvendor::GenerateAnswer(R"({"seeds":"one","queries":{}})")}, "parse seeds JSON: ",
       "parse fan-out JSON: "},
      {{500, R"({"error":{"message":"down"}})"}, "suggest fan-out seeds: ", "generate fan-outs: "},
  };
  for (const auto& c : cases) {
    // Assigned directly, since the last row needs status 500.
    reply = c.reply;
    auto seeds = ai::SuggestFanOutSeeds(ctx, "acct", "S", "u", {}, {});
    ASSERT_FALSE(seeds);
    // Only the beginning is compared; what follows the colon is the detail of the underlying
    // error.
    EXPECT_TRUE(base::HasPrefix(seeds.error().message(), c.seedsError)) << seeds.error().message();
    auto queries = ai::GenerateFanOutFromSeed(ctx, "seed", "acct", "S", "u", {}, {});
    ASSERT_FALSE(queries);
    EXPECT_TRUE(base::HasPrefix(queries.error().message(), c.queriesError)) << queries.error().message();
  }
  // An answer without seeds is no error: the caller says so.
  answer(R"({"seeds":[" ", ""]})");
  auto none = ai::SuggestFanOutSeeds(ctx, "acct", "S", "u", {}, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Seeds.empty());

  // Forgets the requests of the calls above, so that the empty list below proves that the blank
  // seed sent nothing.
  relay.clearSeen();
  auto blank = ai::GenerateFanOutFromSeed(ctx, " \t", "acct", "S", "u", {}, {});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "seed question is required");
  EXPECT_TRUE(relay.seen().empty());
}

TEST_F(FanOutModel, QueriesKeepThirtyResolveTargetsAndCarryTheSeed) {
  // Four entries of which two survive: "SHOE SIZES" repeats the first query apart from case, and
  // the third is blank. The others show that intent is trimmed but not checked against a list.
  std::string items = R"({"query":" Shoe sizes ","intent":" spec ","target_url":"/sizes/"},)"
                      R"({"query":"SHOE SIZES","intent":"other","target_url":""},)"
                      R"({"query":"  ","intent":"other"},)"
                      R"({"query":"returns","intent":"anything","target_url":"https://elsewhere.test/x"})";
  // Thirty-five more queries push the answer over the limit. With two kept before them, q0 to q27
  // fill places 2 to 29 and q28 to q34 are dropped.
  for (int i = 0; i < 35; ++i) items += ",{\"query\":\"q" + std::to_string(i) + "\"}";
  answer("{\"queries\":[" + items + "]}");
  const std::vector<ai::SitePageSummary> pages{{.URL = "https://s.test/Sizes", .Title = "Sizes"}};
  auto got = ai::GenerateFanOutFromSeed(ctx, "  Which size?  ", "acct", "Shop", "https://s.test/", pages, {"Acme"});
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->SeedQuestion, "Which size?");
  ASSERT_EQ(got->Queries.size(), 30u);
  EXPECT_EQ(got->Queries[0].Query, "Shoe sizes");
  EXPECT_EQ(got->Queries[0].Intent, "spec");
  // The relative "/sizes/" is matched against the pages passed in and replaced by the full address
  // with its capital S.
  EXPECT_EQ(got->Queries[0].TargetURL, "https://s.test/Sizes");
  EXPECT_EQ(got->Queries[1].Query, "returns");
  EXPECT_EQ(got->Queries[1].Intent, "anything");
  // An address that belongs to none of the given pages is emptied, but the query itself stays.
  EXPECT_EQ(got->Queries[1].TargetURL, "");
  EXPECT_EQ(got->Queries[29].Query, "q27");

  const std::string prompt = prompts().at(0);
  // The trimmed seed stands between the two fixed parts, and the site context follows the second.
  EXPECT_TRUE(base::HasPrefix(prompt, std::string(ai::kFanOutQueriesHead) + "Which size?" +
                                          std::string(ai::kFanOutQueriesBody) + "Site name: Shop\n"));
  EXPECT_TRUE(base::HasSuffix(ai::kFanOutQueriesHead, "\nSeed question: "));
  EXPECT_TRUE(base::HasSuffix(ai::kFanOutQueriesBody, "\n=== SITE CONTEXT ===\n"));
  EXPECT_TRUE(base::HasSuffix(prompt, "Topics / entities: Acme\nImportant pages (use these exact URLs as "
                                      "target_url):\n- https://s.test/Sizes | Sizes\n\n=== END SITE CONTEXT ===\n"));
}

// ---- page advice

models::Result fullPage() {
  // Fills every group of lines that the page context can print. The clicks are 0 next to 12
  // impressions, and the second finding has no field, to show that such values are still written
  // out.
  models::Result p;
  p.URL = "https://s.test/shoes";
  p.Title = "Shoes";
  p.Description = "All shoes";
  p.CanonicalURL = "https://s.test/shoes/";
  p.WordCount = 420;
  p.GscClicks = 0;
  p.GscImpressions = 12;
  p.GaSessions = 3;
  p.GaPageViews = 5;
  p.GaBounceRate = 0.41666;
  // 61.25 is exact in binary, so one decimal is a tie, and the expected 61.2 comes from rounding
  // it to the even digit. The bounce rate 0.41666 becomes 0.417.
  p.GaAvgDuration = 61.25;
  p.SEOVerificationErrors = {{.Category = "title", .Field = "length", .Message = "Title too short", .Severity = "warning"},
                             {.Category = "h1", .Field = "", .Message = "Missing H1", .Severity = "error"}};
  p.ExtractedEntities = models::ExtractedEntities{.People = {"Ann", "Bob"}, .Organizations = {"Acme"},
                                                  .Summary = "Shoes for runners."};
  return p;
}

TEST(PageContext, LabelledLinesOnlyWhenThereIsSomething) {
  models::Result bare;
  bare.URL = "https://s.test/x";
  // A missing word count or title leaves its line out, rather than printing zero or an empty
  // value.
  EXPECT_EQ(ai::buildPageContext(bare), "Page URL: https://s.test/x\n");

  EXPECT_EQ(ai::buildPageContext(fullPage()),
            "Page URL: https://s.test/shoes\nTitle: Shoes\nMeta description: All shoes\n"
            "Canonical URL: https://s.test/shoes/\nWord count: 420\nGSC: clicks=0, impressions=12\n"
            "GA4: sessions=3, page_views=5, bounce_rate=0.417, avg_session_duration=61.2\n"
            "\nSEO verification issues:\n"
            "1. category=title field=length severity=warning: Title too short\n"
            "2. category=h1 field= severity=error: Missing H1\n"
            "\nExtracted entities (from content):\nPeople: Ann, Bob\nOrganizations: Acme\n"
            "Content summary: Shoes for runners.\n");

  models::Result quiet = bare;
  quiet.GaBounceRate = 0.5;  // no sessions and no views: no GA4 line
  EXPECT_EQ(ai::buildPageContext(quiet), "Page URL: https://s.test/x\n");
}

TEST(PageContent, BestHTMLThenHTMLThenTextCutAtTheLimit) {
  // The fields are filled from the least to the most preferred and the earlier ones stay set, so
  // each step shows that the new field wins over those before it.
  models::Result p;
  p.Text = "  plain text  ";
  EXPECT_EQ(ai::pageContent(p), "plain text");
  p.HTML = "<p>html</p>";
  EXPECT_EQ(ai::pageContent(p), "<p>html</p>");
  p.ReadableHTML = " <article>readable</article> ";
  EXPECT_EQ(ai::pageContent(p), "<article>readable</article>");
  p.ContentHTML = "<main>main</main>";
  EXPECT_EQ(ai::pageContent(p), "<main>main</main>");

  // The marker is added after the 160,000 bytes kept and does not count towards them. Text of
  // exactly that length, below, is returned unmarked.
  p.ContentHTML = std::string(200000, 'a');
  EXPECT_EQ(ai::pageContent(p), std::string(160000, 'a') + std::string(ai::kCutMarker));
  p.ContentHTML = std::string(160000, 'b');
  EXPECT_EQ(ai::pageContent(p), p.ContentHTML);
}

TEST(OtherPages, FiveHundredLinesThenTheOmissionLine) {
  // Without pages there is no block at all, not even its headings.
  EXPECT_EQ(ai::otherPagesBlock({}), "");
  EXPECT_EQ(ai::otherPagesBlock({{.URL = "https://s.test/a", .Title = "A", .Description = "About A"},
                                 {.URL = "https://s.test/b", .Description = "Only a description"}}),
            "\n=== OTHER PAGES ON THIS SITE (use these for internal link suggestions) ===\n"
            "- https://s.test/a | A | About A\n- https://s.test/b | Only a description\n"
            "=== END SITE PAGES ===\n");

  std::vector<ai::SitePageSummary> pages;
  for (int i = 0; i < 600; ++i) pages.push_back({.URL = "https://s.test/p" + std::to_string(i)});
  const std::string block = ai::otherPagesBlock(pages);
  const auto lines = base::Split(block, "\n");
  int listed = 0;
  // Only page entries start with "- ", so the headings and the omission entry are not counted.
  for (const auto& l : lines) listed += base::HasPrefix(l, "- ") ? 1 : 0;
  EXPECT_EQ(listed, 500);
  // 600 pages less the 500 listed leave 100 for the omission entry.
  EXPECT_TRUE(base::HasSuffix(block, "- https://s.test/p499\n[... 100 more pages omitted ...]\n"
                                     "=== END SITE PAGES ===\n"));
}

TEST_F(FanOutModel, PageAdviceCallsAndTheirDefaults) {
  models::Result page = fullPage();
  // No findings: no model call, the page's address and issues [].
  models::Result clean = page;
  // Removing the findings is what makes the call below return early, although a token is given.
  clean.SEOVerificationErrors.clear();
  auto none = ai::GenerateSeoSuggestions(ctx, "acct", clean);
  ASSERT_TRUE(none);
  EXPECT_EQ(base::json::Marshal(*none), R"({"page_url":"https://s.test/shoes","issues":[]})");
  EXPECT_TRUE(relay.seen().empty());

  // The unary plus turns each lambda into a plain function pointer, which gives the list a single
  // element type. Both pass an empty token with a page that has findings, so the early return
  // above cannot hide the token check.
  for (auto* call : {+[](const base::Context& c, const models::Result& p) -> std::string {
                       auto r = ai::GenerateSeoSuggestions(c, "", p);
                       return r ? "" : r.error().message();
                     },
                     +[](const base::Context& c, const models::Result& p) -> std::string {
                       auto r = ai::GenerateOnPageRecommendations(c, "", {}, p);
                       return r ? "" : r.error().message();
                     }})
    EXPECT_EQ(call(ctx, page), "Gemini API key required");

  answer("```json\n{\"issues\":[{\"category\":\"title\",\"field\":\"length\",\"explanation\":\"Short.\","
         "\"fixes\":[\"Shoes for Runners | Shop\"]}]}\n```");
  auto seo = ai::GenerateSeoSuggestions(ctx, "acct", page);
  ASSERT_TRUE(seo) << seo.error().message();
  EXPECT_EQ(seo->PageURL, page.URL);  // the answer had none
  ASSERT_EQ(seo->Issues->size(), 1u);
  EXPECT_EQ((*seo->Issues)[0].Fixes, Strings{"Shoes for Runners | Shop"});
  // Takes the newest prompt, as the relay keeps every request of the test.
  const std::string seoPrompt = prompts().back();
  // Compares the whole prompt, which fixes the order: instructions, page context, then page
  // content.
  EXPECT_EQ(seoPrompt, std::string(ai::kSeoSuggestionsPrompt) + ai::buildPageContext(page) +
                           "\n=== END CONTEXT ===\n\n=== PAGE CONTENT (HTML or text) ===\n" + ai::pageContent(page) +
                           "\n=== END CONTENT ===\n");

  answer(R"({"page_url":"https://s.test/other","primary_query":"running shoes","title_candidates":[]})");
  auto recs = ai::GenerateOnPageRecommendations(ctx, "acct", {{.URL = "https://s.test/a", .Title = "A"}}, page);
  ASSERT_TRUE(recs) << recs.error().message();
  // What the answer held: an empty list stays [], a missing one is null.
  EXPECT_EQ(base::json::Marshal(*recs),
            R"({"page_url":"https://s.test/other","primary_query":"running shoes","secondary_queries":null,)"
            R"("title_candidates":[],"description_candidates":null,"internal_links":null})");
  EXPECT_TRUE(base::HasSuffix(prompts().back(), "\n=== END CONTENT ===\n\n=== OTHER PAGES ON THIS SITE (use these for "
                                                "internal link suggestions) ===\n- https://s.test/a | A\n"
                                                "=== END SITE PAGES ===\n"));

  struct Case {
    const char* answer;
    const char* seoError;
    const char* recsError;
  };
  // The lower-case fence word above is accepted, but "JSON" in capitals ends in a parse error. The
  // last row has a wrong type for each function: an object as issues and a number as
  // primary_query.
  const Case cases[] = {
      {"   ", "empty response from model", "empty response from model"},
      {"```JSON\n{}\n```", "parse seo suggestions JSON: ", "parse on-page recommendations JSON: "},
      {R"({"issues":{}, "primary_query": 3})", "parse seo suggestions JSON: ", "parse on-page recommendations JSON: "},
  };
  for (const auto& c : cases) {
    answer(c.answer);
    auto s = ai::GenerateSeoSuggestions(ctx, "acct", page);
    ASSERT_FALSE(s);
    EXPECT_TRUE(base::HasPrefix(s.error().message(), c.seoError)) << s.error().message();
    auto r = ai::GenerateOnPageRecommendations(ctx, "acct", {}, page);
    ASSERT_FALSE(r);
    EXPECT_TRUE(base::HasPrefix(r.error().message(), c.recsError)) << r.error().message();
  }
  // The body is not JSON, yet the error must still carry the prefix of the call.
  reply = {502, "bad gateway"};
  auto failed = ai::GenerateOnPageRecommendations(ctx, "acct", {}, page);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(base::HasPrefix(failed.error().message(), "generate on-page recommendations: "));
}

}  // namespace
