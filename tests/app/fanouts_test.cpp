/*
 * Checks how a seed question is turned into scored queries and page advice, from single functions
 * up to whole service calls. The first tests call key, index, scale, scoring and grouping
 * functions on values in memory. The later ones share a fixture that calls bound methods by name
 * with JSON arguments, over a database in a temporary directory and a relay that picks its answer
 * by how the prompt begins. Those tests change a reply between two calls and count the prompts the
 * relay has seen, which tells a stored result from a new model call.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ai/fanout.h"
#include "ai/page_advice.h"
#include "app/bound_service.h"
#include "app/fanouts.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "seo/embeddings.h"
#include "settings/secret_store.h"

namespace {

using testvendor::Answer;
using testvendor::EnvVar;
using testvendor::Seen;
using Strings = std::vector<std::string>;

// ---- seed key

TEST(FanOutSeedKey, IgnoresCaseAndSurroundingSpaceOnly) {
  // The number in front keeps equal seeds of different owners apart, while the hex part depends on
  // the folded seed alone, so 7 and 8 share it. The literal pins the format: ids written in
  // another form would no longer match stored ones.
  EXPECT_EQ(app::fanOutSeedResourceID(7, " ABC "), "fanout:7:ba7816bf8f01cfea");
  EXPECT_EQ(app::fanOutSeedResourceID(7, "abc"), "fanout:7:ba7816bf8f01cfea");
  EXPECT_EQ(app::fanOutSeedResourceID(8, "abc"), "fanout:8:ba7816bf8f01cfea");
  EXPECT_EQ(app::fanOutSeedResourceID(3, "Best shoes?"), app::fanOutSeedResourceID(3, "\tbest SHOES?\n"));
  // Inner spacing and punctuation count: a doubled space or a missing question mark makes a
  // different seed.
  EXPECT_NE(app::fanOutSeedResourceID(3, "best shoes?"), app::fanOutSeedResourceID(3, "best  shoes?"));
  EXPECT_NE(app::fanOutSeedResourceID(3, "best shoes?"), app::fanOutSeedResourceID(3, "best shoes"));
}

TEST(FanOutPageIndex, MergeKeyThenFoldedAddressAndTheOlderRowWins) {
  // Newest first, as the pages are loaded: the two variants of /a share a merge key.
  const std::vector<app::fanOutPage> pages{{.ID = "new", .URL = "https://www.s.test/a"},
                                           {.ID = "old", .URL = "http://s.test/a"},
                                           {.ID = "b", .URL = "https://s.test/B/"}};
  const auto index = app::buildFanOutPageIndex(pages);
  struct Case {
    const char* address;
    const char* id;  // nullptr: none
  };
  // The third address has spaces around it, an upper-case host and a lower-case path without the
  // final slash, yet must find the page stored as /B/. An unknown or empty address gives a null
  // pointer, not some nearest page.
  const Case cases[] = {
      {"https://s.test/a", "old"}, {"https://www.s.test/a/", "old"}, {" https://S.TEST/b ", "b"},
      {"https://s.test/c", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    const app::fanOutPage* p = app::findFanOutPage(pages, index, c.address);
    if (!c.id)
      EXPECT_EQ(p, nullptr) << c.address;
    else
      EXPECT_EQ(p ? p->ID : "none", c.id) << c.address;
  }
}

TEST(FanOutSemanticScale, ZeroToHundredBetweenTheBounds) {
  struct Case {
    double cosine, scale;
  };
  // Linear between cosine 0.35 and 0.85 and clamped outside: 0.6 gives (0.6 - 0.35) / 0.5 * 100 =
  // 50, and 0.95 stays at 100. The compare is NEAR because such decimals are not exact in binary.
  const Case cases[] = {{-0.5, 0}, {0.3, 0}, {0.35, 0}, {0.4, 10}, {0.6, 50}, {0.7, 70}, {0.85, 100}, {0.95, 100}};
  for (const auto& c : cases) EXPECT_NEAR(app::fanOutSemanticScale(c.cosine), c.scale, 1e-9) << c.cosine;
}

// ---- scoring one query

// A unit vector at cosine c to the query vector {1, 0}.
std::vector<float> at(double c) { return {static_cast<float>(c), static_cast<float>(std::sqrt(1 - c * c))}; }

// One row of the scoring table: the stored pages, their vectors and the query go in, and the
// fields from targetURL on are compared with what scoring wrote into the query.
struct ScoringCase {
  const char* name;
  std::vector<app::fanOutPage> pages;
  std::vector<std::pair<std::string, double>> vectors;  // address, cosine to the query
  // Kept apart from the page vectors because scoring takes the query vector as its own argument,
  // and an empty one means there is none.
  bool withQueryVector;
  int64_t fullTextHits;  // -1: the count fails
  models::FanOutQueryCoverage query;
  // What the scoring must give.
  std::string targetURL, targetID, bestID, band, note;
  double lexical, embedding, coverage;
  bool inBody, retargeted;
};

const std::string kT = "https://s.test/target";
const std::string kO = "https://s.test/other";

TEST(FanOutScoring, ScoresBandsRetargetingAndTheFullTextBonus) {
  // The number after each page is its lexical score for "red socks": half the title share, 0.3 of
  // the meta share and 0.2 of the body share. targetBody has one of two words in the title and
  // both in the body, so 25 + 20 = 45.
  const app::fanOutPage targetRedSocks{.ID = "t", .URL = kT, .Title = "Red socks", .Meta = "red socks"};  // 80
  const app::fanOutPage targetTitleHalf{.ID = "t", .URL = kT, .Title = "Red socks"};                       // 50
  const app::fanOutPage targetMetaOnly{.ID = "t", .URL = kT, .Meta = "red socks"};                         // 30
  const app::fanOutPage targetBody{.ID = "t", .URL = kT, .Title = "Red", .BodyLower = "red socks"};        // 45
  const app::fanOutPage other{.ID = "o", .URL = kO, .Title = "Red"};                                       // 25
  const models::FanOutQueryCoverage toTarget{.Query = "red socks", .TargetURL = kT};
  const models::FanOutQueryCoverage untargeted{.Query = "red socks"};

  // With an embedding score above 0, coverage is 0.55 * lexical + 0.45 * embedding. In the third
  // row the other page has cosine 0.7, so 70, and lexical 25, which gives 13.75 + 31.5 = 45.25. In
  // the first row the cosine 0.3 scales to 0 and coverage stays at the lexical 80; blending would
  // have cut it to 44.
  const ScoringCase cases[] = {
      {"lexical 80, target cosine 0.3, nothing closer", {targetRedSocks, other}, {{kT, 0.3}, {kO, 0.2}}, true, 0,
       toTarget, kT, "t", "t", "covered", "2/2 tokens title=100% meta=100% body=0%", 80, 0, 80, false, false},
      {"lexical 50 and S = 50 on the target", {targetTitleHalf}, {{kT, 0.6}}, true, 0, toTarget, kT, "t", "t",
       "weak", "2/2 tokens title=100% meta=0% body=0%", 50, 50, 50, false, false},
      {"lexical 30, a closer page takes over", {targetMetaOnly, other}, {{kT, 0.4}, {kO, 0.7}}, true, 0, toTarget,
       kT, "t", "o", "weak", "1/2 tokens title=50% meta=0% body=0%; retargeted via embedding", 25, 70,
       0.55 * 25 + 0.45 * 70, false, true},
      {"lexical 45 keeps its target but takes the closer score", {targetBody, other}, {{kT, 0.4}, {kO, 0.7}}, true,
       0, toTarget, kT, "t", "t", "weak", "1/2 tokens title=50% meta=0% body=100%", 45, 70, 0.55 * 45 + 0.45 * 70,
       true, false},
      {"no vectors: lexical only, the best page becomes the target", {other, targetRedSocks}, {}, false, 0,
       untargeted, kT, "t", "t", "covered", "2/2 tokens title=100% meta=100% body=0%", 80, 0, 80, false, false},
      {"the first of equal pages wins", {other, {.ID = "o2", .URL = "https://s.test/o2", .Title = "red"}}, {}, false,
       0, untargeted, kO, "o", "o", "missing", "1/2 tokens title=50% meta=0% body=0%", 25, 0, 25, false, false},
      {"an unknown target stays named, without an id", {other}, {}, false, 0,
       {.Query = "red socks", .TargetURL = "https://s.test/gone"}, "https://s.test/gone", "", "o", "missing",
       "1/2 tokens title=50% meta=0% body=0%", 25, 0, 25, false, false},
      {"coverage 55 plus a full-text hit elsewhere", {{.ID = "t", .URL = kT, .Title = "Red", .Meta = "red socks"}},
       {}, false, 3, toTarget, kT, "t", "t", "covered", "1/2 tokens title=50% meta=100% body=0%; FTS body hit", 55,
       0, 65, true, false},
      {"coverage 60 with a full-text hit: only in_body changes",
       {{.ID = "t", .URL = kT, .Title = "aa bb cc", .Meta = "aa bb cc dd ee"}}, {}, false, 2,
       {.Query = "aa bb cc dd ee", .TargetURL = kT}, kT, "t", "t", "covered",
       "3/5 tokens title=60% meta=100% body=0%", 60, 0, 60, true, false},
      {"a failed full-text count changes nothing", {{.ID = "t", .URL = kT, .Title = "Red", .Meta = "red socks"}},
       {}, false, -1, toTarget, kT, "t", "t", "weak", "1/2 tokens title=50% meta=100% body=0%", 55, 0, 55, false,
       false},
      {"stop words only on a found target", {targetRedSocks}, {}, false, 0, {.Query = "what is it", .TargetURL = kT},
       kT, "t", "t", "missing", "no tokens", 0, 0, 0, false, false},
      {"stop words only without a target", {targetRedSocks}, {}, false, 0, {.Query = "what is it"}, "", "", "",
       "missing", "", 0, 0, 0, false, false},
      {"stop words only, found by its embedding", {targetRedSocks}, {{kT, 0.85}}, true, 0, {.Query = "what is it"},
       kT, "t", "t", "weak", "no tokens; retargeted via embedding", 0, 100, 45, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Strings urls;
    std::vector<std::vector<float>> vectors;
    // urls and vectors are filled in step, because the index built from urls has to lead to the
    // vector at the same position.
    for (const auto& [u, cos] : c.vectors) {
      urls.push_back(u);
      vectors.push_back(at(cos));
    }
    const auto index = app::buildFanOutPageIndex(c.pages);
    const auto vectorIndex = app::buildFanOutVectorIndex(urls);
    const app::FanOutScoring s{.pages = c.pages,
                               .index = index,
                               .vectorURLs = urls,
                               .vectors = vectors,
                               .vectorIndex = vectorIndex,
                               .fullTextCount = [&](const std::string& fts) -> std::optional<int64_t> {
                                 // A query made of stop words leaves no tokens to search for, so
                                 // scoring must not ask for a count with an empty search text.
                                 EXPECT_FALSE(fts.empty());
                                 // No value stands for a failed count, which must be treated apart
                                 // from a count of 0 only in that it is not an error of the whole
                                 // query: score, note and in_body stay as they were.
                                 if (c.fullTextHits < 0) return std::nullopt;
                                 return c.fullTextHits;
                               }};
    // Scoring writes its results into the query it is given, so each row works on a copy and the
    // table stays const.
    models::FanOutQueryCoverage q = c.query;
    models::FanOutReport report;
    app::scoreFanOutQuery(s, q, c.withQueryVector ? std::vector<float>{1, 0} : std::vector<float>{}, report);
    // A target named by the query keeps its address even when no stored page has it; the id is
    // then empty. A query without a target takes over the page found for it, and stays without one
    // if no page scores.
    EXPECT_EQ(q.TargetURL, c.targetURL);
    EXPECT_EQ(q.TargetPageID, c.targetID);
    EXPECT_EQ(q.BestPageID, c.bestID);
    // The lexical score comes from word shares in double, while the cosines pass through float in
    // at(), so the two values that depend on them get a wider margin.
    EXPECT_NEAR(q.LexicalScore, c.lexical, 1e-6);
    EXPECT_NEAR(q.EmbeddingScore, c.embedding, 1e-4);
    EXPECT_NEAR(q.CoverageScore, c.coverage, 1e-4);
    // The table pins the bands from both sides: 60 and more is covered, 45 to 56.25 is weak, 25
    // and less is missing.
    EXPECT_EQ(q.Band, c.band);
    EXPECT_EQ(q.Covered, c.band == "covered");
    EXPECT_EQ(q.MatchNotes, c.note);
    // Set by a match in the page's own body text or by a full-text hit. The hit also adds 10 to a
    // query that is not yet covered, as in 55 + 10 = 65, which moves it from weak to covered; a
    // query already at 60 keeps its score.
    EXPECT_EQ(q.InBody, c.inBody);
    // True only when a closer page replaces one with a low lexical score. At lexical 30 the closer
    // page becomes the best page and brings its own lexical score; at 45 the target stays the best
    // page and just the closer embedding score is used. A target named by the query keeps its URL
    // and id in both cases.
    EXPECT_EQ(q.Retargeted, c.retargeted);
    // The report is new for each row, so a sum of 1 shows that the query was counted in exactly
    // one band.
    EXPECT_EQ(report.CoveredCount + report.WeakCount + report.GapCount, 1);
    EXPECT_EQ(report.CoveredCount, c.band == "covered" ? 1 : 0);
    EXPECT_EQ(report.WeakCount, c.band == "weak" ? 1 : 0);
  }
}

TEST(FanOutPagesToFix, WeakAndMissingQueriesGroupedByTarget) {
  // Arguments left out stay empty, which is how a row says that it has no target or no best page.
  auto q = [](std::string text, std::string band, std::string target = "", std::string targetID = "",
              std::string best = "", std::string bestID = "") {
    return models::FanOutQueryCoverage{.Query = std::move(text), .TargetURL = std::move(target),
                                       .TargetPageID = std::move(targetID), .BestPageURL = std::move(best),
                                       .BestPageID = std::move(bestID), .Band = std::move(band)};
  };
  const std::vector<models::FanOutQueryCoverage> queries{
      q("q1", "weak", kT, "t"),
      q("q2", "covered", kT, "t"),
      q("q3", "missing", "", "", kO, "o"),
      q("q4", "missing"),
      q("q5", "missing", kT, "t", kO, "o"),
      q("q6", "weak", "", "", kO, "o"),
      q("q7", "weak", kO, "", kO, "o"),  // named target not stored: the best page's id
      q("q8", "weak"),
  };
  // A query is filed under its target address, else its best page's address, else "(unassigned)".
  // q5 has both and goes to its target; q2 is covered and drops out. That leaves three queries for
  // kO, two for kT and two unassigned, with the largest group first.
  const auto fixes = app::buildFanOutPageFixes(queries);
  ASSERT_EQ(fixes.size(), 3u);
  EXPECT_EQ(fixes[0].URL, kO);
  EXPECT_EQ(fixes[0].PageID, "o");
  EXPECT_EQ(fixes[0].Queries, (Strings{"q3", "q6", "q7"}));
  // Counts weak queries as well as missing ones here: q6 and q7 are weak. The GapCount of a report
  // leaves weak queries to WeakCount.
  EXPECT_EQ(fixes[0].GapCount, 3);
  // Equal counts come in no fixed order.
  for (size_t i : {1u, 2u}) {
    if (fixes[i].URL == kT) {
      EXPECT_EQ(fixes[i].PageID, "t");
      EXPECT_EQ(fixes[i].Queries, (Strings{"q1", "q5"}));
    } else {
      EXPECT_EQ(fixes[i].URL, "(unassigned)");
      EXPECT_EQ(fixes[i].PageID, "");
      EXPECT_EQ(fixes[i].Queries, (Strings{"q4", "q8"}));
    }
  }
  // page_id is left out of the JSON when empty. Either of the two equal groups may be at position
  // 1, so the check ties the key to the id and does not expect one fixed outcome.
  EXPECT_EQ(base::json::Marshal(fixes[1]).find("page_id") == std::string::npos, fixes[1].PageID.empty());

  EXPECT_TRUE(app::buildFanOutPageFixes({q("c", "covered", kT)}).empty());
  std::vector<models::FanOutQueryCoverage> many;
  for (int i = 0; i < 30; ++i) many.push_back(q("m" + std::to_string(i), "missing", "https://s.test/" + std::to_string(i)));
  // The list is cut at 25 pages; the 30 queries have 30 different targets, so without the limit
  // there would be 30 groups.
  EXPECT_EQ(app::buildFanOutPageFixes(many).size(), 25u);
}

// ---- the bound methods over a real database and a fake relay


class FanOutService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.ok());
    testutil::UseVocabularyCache(dir);
    // The store is set for the whole process. An in-memory one keeps the tests off the machine's
    // real secrets, and TearDown unsets it so that later tests do not inherit it.
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    // The first property gets id 1, which page() and the "[1]" arguments of the calls rely on.
    ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Shop', 'https://s.test/')"));
    // The handler reads the reply members through this on each request, so assigning to one of
    // them changes the next answer without a new handler. The prompts are told apart by their
    // opening text alone, and an action other than the two known ones gets no answer from here.
    relay.handle([this](const Seen& r) -> std::optional<Answer> {
      if (testvendor::RelayedAction(r.body) == "batchEmbedContents") return embedReply;
      if (testvendor::RelayedAction(r.body) != "generateContent") return std::nullopt;
      const std::string prompt = testvendor::FirstTurnText(r.body);
      if (base::HasPrefix(prompt, ai::kFanOutSeedsPrompt)) return seedsReply;
      if (base::HasPrefix(prompt, ai::kFanOutQueriesHead)) return queriesReply;
      if (base::HasPrefix(prompt, ai::kOnPageRecommendationsPrompt)) return recsReply;
      if (base::HasPrefix(prompt, ai::kSeoSuggestionsPrompt)) return seoReply;
      return Answer{200, testvendor::GenerateAnswer("{}")};  // entity extraction of a crawl
    });
  }
  void TearDown() override { settings::SetSecretStore(nullptr); }

  // Returns the full prompts in the order the relay saw them, so its size is the number of model
  // calls of that kind and its entries show what the model was told.
  Strings promptsStartingWith(std::string_view head) const {
    Strings out;
    for (const auto& r : relay.seen())
      if (testvendor::RelayedAction(r.body) == "generateContent" && base::HasPrefix(testvendor::FirstTurnText(r.body), head))
        out.push_back(testvendor::FirstTurnText(r.body));
    return out;
  }
  int embedCalls() const {
    int n = 0;
    for (const auto& r : relay.seen()) n += testvendor::RelayedAction(r.body) == "batchEmbedContents" ? 1 : 0;
    return n;
  }
  void page(const std::string& id, const std::string& url, const std::string& title, const std::string& text,
            const std::string& updatedAt = "2026-01-01 00:00:00") {
    // A fatal assertion leaves only this helper, not the test that called it, so a failed insert
    // shows up as a failure here followed by others further on.
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO scrape_results (id, property_id, url, title, text, updated_at) "
                                    "VALUES (?, 1, ?, ?, ?, ?)",
                                    {id, url, title, text, updatedAt}));
  }
  // For calls that must succeed: a failure is reported and an empty value returned. Tests that
  // expect an error use s.Call and look at the result themselves.
  base::json::Value call(const std::string& method, const std::string& args) {
    auto out = s.Call(method, args);
    EXPECT_TRUE(out) << method << ": " << (out ? "" : out.error().message());
    return out ? base::json::Parse(*out).value() : base::json::Value();
  }
  static Answer model(const std::string& text) { return {200, testvendor::GenerateAnswer(text)}; }

  // The order of these members matters: s is built from dir and relayURL from the address of
  // relay, so dir and relay have to be constructed first and outlive them.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  testutil::BoundService s{dir};
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
  EnvVar token{"QUORVATEL_ACCOUNT_TOKEN", "acct"};
  // The default replies let a test set only the one it is about. A test assigns a new reply before
  // the call that should receive it.
  Answer seedsReply = model(R"({"seeds":["Which shoes fit flat feet?"]})");
  Answer queriesReply = model(R"({"queries":[{"query":"flat feet shoes","intent":"commercial","target_url":"/shoes"},)"
                              R"({"query":"leather polish","intent":"howto"}]})");
  Answer recsReply = model(R"({"primary_query":"running shoes","secondary_queries":["trail shoes"]})");
  Answer seoReply = model(R"({"issues":[]})");
  // One vector per query, in the order of the queries: the first lies on {1, 0}, the second on {0,
  // 1}.
  Answer embedReply{200, testvendor::EmbedAnswer({{1, 0}, {0, 1}})};
};

TEST_F(FanOutService, SeedsAreSuggestedStoredAndReadBack) {
  EXPECT_EQ(base::json::Write(call("GetCachedFanOutSeeds", "[1]")), R"({"seeds":[]})");

  // No hub pages: the first 40 stored pages by address are the catalogue.
  for (int i = 100; i < 200; ++i) page("p" + std::to_string(i), "https://s.test/p" + std::to_string(i), "P", "");
  // The topics are trimmed, freed of duplicates and of one-letter entries, and listed as
  // organizations, people, places: " Acme " merges with "Acme" and "x" is dropped, which leaves
  // "Acme, Zoë, Oslo".
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET extracted_entities = ? WHERE id = 'p100'",
                                  {R"({"organizations":["Acme"," Acme "],"people":["x","Zoë"],"places":["Oslo"]})"}));
  // A stored JSON null is valid JSON but not an object; it must add no topics and not make the
  // call fail.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET extracted_entities = 'null' WHERE id = 'p101'"));

  EXPECT_EQ(base::json::Write(call("SuggestFanOutSeeds", "[1]")), R"({"seeds":["Which shoes fit flat feet?"]})");
  const std::string prompt = promptsStartingWith(ai::kFanOutSeedsPrompt).at(0);
  EXPECT_TRUE(base::Contains(prompt, "Site name: Shop\nSite URL: https://s.test/\nTopics / entities: Acme, Zoë, Oslo\n"
                                     "Important pages (use these exact URLs as target_url):\n- https://s.test/p100 | P\n"))
      << prompt;
  // p100 to p139 are the 40 pages. All numbers have three digits, so sorting by address text gives
  // the same order as sorting by number.
  EXPECT_TRUE(base::Contains(prompt, "- https://s.test/p139 | P\n\n=== END SITE ===\n"));
  EXPECT_FALSE(base::Contains(prompt, "p140"));

  EXPECT_EQ(base::json::Write(call("GetCachedFanOutSeeds", "[1]")),
            R"({"cached":true,"seeds":["Which shoes fit flat feet?"]})");

  // An answer without seeds says so and leaves the stored ones.
  seedsReply = model(R"({"seeds":[]})");
  EXPECT_EQ(call("SuggestFanOutSeeds", "[1]").find("message")->asString(),
            "No seed questions returned \u2014 try again or type your own question.");
  EXPECT_EQ(call("GetCachedFanOutSeeds", "[1]").find("seeds")->array().size(), 1u);

  // A failed call stores nothing and is the call's failure.
  seedsReply = model("not json");
  // Goes through s.Call because call() would report the expected error as a test failure. Only the
  // prefix is compared, since the rest of the message comes from the parser.
  auto failed = s.Call("SuggestFanOutSeeds", "[1]");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(base::HasPrefix(failed.error().message(), "parse seeds JSON: "));
  EXPECT_FALSE(s.Call("SuggestFanOutSeeds", "[99]"));  // no such property
}

TEST_F(FanOutService, RunsAreScoredStoredAndServedAgain) {
  EXPECT_EQ(base::json::Write(call("GetLastFanOutReport", "[1]")),
            R"({"covered_count":0,"gap_count":0,"queries":[],"weak_count":0})");
  // The title alone would give 50 for "flat feet shoes", which is only weak. The same words in the
  // text lift the query to covered, while "leather polish" matches neither page and is missing.
  page("shoes", "https://s.test/shoes", "Flat feet shoes", "Shoes for flat feet.");
  page("care", "https://s.test/care", "Care", "Brushes.");

  auto first = call("RunFanOutAnalysis", R"([1, "  Which shoes fit flat feet? ", false])");
  EXPECT_EQ(first.find("seed_question")->asString(), "Which shoes fit flat feet?");
  const auto& qs = first.find("queries")->array();
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[0].find("target_url")->asString(), "https://s.test/shoes");  // "/shoes" through the catalogue
  EXPECT_EQ(qs[0].find("target_page_id")->asString(), "shoes");
  EXPECT_EQ(qs[0].find("band")->asString(), "covered");
  EXPECT_EQ(qs[1].find("band")->asString(), "missing");
  EXPECT_EQ(first.find("covered_count")->numberText(), "1");
  EXPECT_EQ(first.find("gap_count")->numberText(), "1");
  // These flags are left out of the JSON when they are not set, so a missing key is the expected
  // sign of false.
  EXPECT_EQ(first.find("used_embeddings"), nullptr);
  EXPECT_EQ(first.find("cached"), nullptr);
  EXPECT_EQ(first.find("message")->asString(),
            "Simulated AI retrieval fan-outs (Gemini). Hybrid lexical coverage. Not live ChatGPT/Perplexity citation "
            "data. Enable \u201cExtract embeddings during crawl\u201d in Gemini settings for semantic matching.");
  EXPECT_EQ(embedCalls(), 0);  // no stored vectors, no query vectors

  // The same seed in another case and spacing is served from the store.
  auto again = call("RunFanOutAnalysis", R"([1, "WHICH SHOES FIT FLAT FEET?", false])");
  EXPECT_EQ(again.find("cached")->asBool(), true);
  // The stored report comes back as it was saved, with the wording of the first run and not that
  // of this call.
  EXPECT_EQ(again.find("seed_question")->asString(), "Which shoes fit flat feet?");
  EXPECT_EQ(promptsStartingWith(ai::kFanOutQueriesHead).size(), 1u);
  EXPECT_EQ(call("GetLastFanOutReport", "[1]").find("cached")->asBool(), true);

  // Forced: a new run replaces the stored one.
  queriesReply = model(R"({"queries":[{"query":"care tips"}]})");
  // The last argument forces a run past the stored report. Since the folded seed is the same, the
  // new report takes the old row's place, which the row count of 1 confirms below.
  auto forced = call("RunFanOutAnalysis", R"([1, "which shoes fit flat feet?", true])");
  EXPECT_EQ(forced.find("queries")->array().size(), 1u);
  EXPECT_EQ(forced.find("seed_question")->asString(), "which shoes fit flat feet?");
  EXPECT_EQ(promptsStartingWith(ai::kFanOutQueriesHead).size(), 2u);
  int64_t rows = 0;
  ASSERT_TRUE(s.pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM fanout_runs").Scan(rows));
  EXPECT_EQ(rows, 1);
  auto last = call("GetLastFanOutReport", "[1]");
  EXPECT_EQ(last.find("queries")->array().at(0).find("query")->asString(), "care tips");

  // A run whose answer held no usable query is stored but never served.
  queriesReply = model(R"({"queries":[{"query":"  "}]})");
  auto empty = call("RunFanOutAnalysis", R"([1, "other seed", false])");
  EXPECT_EQ(base::json::Write(*empty.find("queries")), "[]");
  call("RunFanOutAnalysis", R"([1, "other seed", false])");
  // Two prompts came from the runs above and one from each "other seed" call. If the empty run had
  // been served from the store, the second call would have left the count at 3.
  EXPECT_EQ(promptsStartingWith(ai::kFanOutQueriesHead).size(), 4u);

  // The seed is checked after trimming, and forcing a run does not get round the check.
  for (const char* args : {R"([1, "   ", false])", R"([1, "", true])"}) {
    auto blank = s.Call("RunFanOutAnalysis", args);
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().message(), "seed question is required");
  }
}

TEST_F(FanOutService, StoredEmbeddingsBlendIntoCoverage) {
  page("shoes", "https://s.test/shoes", "Shoes", "");
  page("care", "https://s.test/care", "Care", "");
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET embedding = ? WHERE id = 'shoes'",
                                  {seo::EncodeEmbedding({1, 0})}));
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET embedding = ? WHERE id = 'care'",
                                  {seo::EncodeEmbedding({0, 1})}));
  // Neither word occurs on a page, so the lexical score is 0 for both queries and their coverage
  // comes from the embeddings alone.
  queriesReply = model(R"({"queries":[{"query":"zzz","target_url":"/shoes"},{"query":"yyy"}]})");
  auto report = call("RunFanOutAnalysis", R"([1, "seed", false])");
  // Both queries go out in a single batch call.
  EXPECT_EQ(embedCalls(), 1);
  EXPECT_EQ(report.find("used_embeddings")->asBool(), true);
  EXPECT_TRUE(base::Contains(report.find("message")->asString(), "Hybrid lexical + embedding coverage."));
  const auto& qs = report.find("queries")->array();
  // "zzz" lies on its target's vector; "yyy" on the care page's, which it is retargeted to.
  EXPECT_EQ(qs[0].find("embedding_score")->numberText(), "100");
  // 0.55 * 0 + 0.45 * 100 = 45: even a perfect vector match without a word in common only reaches
  // the weak band.
  EXPECT_EQ(qs[0].find("coverage_score")->numberText(), "45");
  EXPECT_EQ(qs[1].find("retargeted")->asBool(), true);
  EXPECT_EQ(qs[1].find("target_page_id")->asString(), "care");

  embedReply = {500, R"({"error":{"message":"quota"}})"};
  // Has to be forced, because the stored report for "seed" would otherwise be served and the
  // failing embedding call never made. The failure costs only the semantic part; the run itself
  // succeeds.
  auto lexicalOnly = call("RunFanOutAnalysis", R"([1, "seed", true])");
  EXPECT_EQ(lexicalOnly.find("used_embeddings"), nullptr);
  EXPECT_TRUE(base::HasPrefix(lexicalOnly.find("message")->asString(),
                              "Embedding queries failed; using lexical coverage only. "));
  EXPECT_EQ(lexicalOnly.find("queries")->array().at(0).find("embedding_score"), nullptr);
}

// ---- page advice over a crawled loopback site

TEST_F(FanOutService, OnPageRecommendationsAreKeptUntilTheNextCrawl) {
  // The description is always "About " plus the title, which the prompt checks further down look
  // for.
  auto html = [](const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title><meta name=\"description\" content=\"About " + title +
           "\"></head><body><main><h1>" + title + "</h1>" + body + "</main></body></html>";
  };
  testnet::LoopbackServer site;
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Home", R"(<p>Shoes for everyone.</p><a href="/trail">Trail</a>)"), "text/html");
  });
  site.server().Get("/trail", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Trail shoes", "<p>Grip.</p>"), "text/html");
  });
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  // The property must point at the loopback site, whose port is known only once the server has
  // started.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));
  // The crawl runs in the background, so the wait is needed before any stored row is read.
  auto crawl = [&] {
    ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
    s.svc->waitForBackgroundWork();
  };
  crawl();
  // Looked up with the final slash although the page is reported without it below; both forms must
  // lead to the same row.
  const std::string home = *s.svc->GetScrapeResultIDByPropertyAndURL(1, base + "/");

  auto recs = call("GetOnPageRecommendations", "[\"" + home + "\"]");
  // Lists that the model left out of its answer come back as null, not as empty arrays.
  EXPECT_EQ(base::json::Write(recs),
            R"({"description_candidates":null,"internal_links":null,"page_url":")" + base +
                R"(","primary_query":"running shoes","secondary_queries":["trail shoes"],"title_candidates":null})");
  auto prompts = promptsStartingWith(ai::kOnPageRecommendationsPrompt);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(base::Contains(prompts[0], "Page URL: " + base + "\nTitle: Home\nMeta description: About Home\n"));
  // The other pages: every stored page but this one.
  EXPECT_TRUE(base::HasSuffix(prompts[0], "=== OTHER PAGES ON THIS SITE (use these for internal link suggestions) "
                                          "===\n- " + base + "/trail | Trail shoes | About Trail shoes\n"
                                          "=== END SITE PAGES ===\n"))
      << prompts[0];

  // Served from the page's row: no second model call, and no token needed.
  {
    // Blank only inside this block: the call after the next crawl reaches the model again and
    // needs the token back.
    EnvVar noToken{"QUORVATEL_ACCOUNT_TOKEN", ""};
    EXPECT_EQ(base::json::Write(call("GetOnPageRecommendations", "[\"" + home + "\"]")), base::json::Write(recs));
  }
  EXPECT_EQ(promptsStartingWith(ai::kOnPageRecommendationsPrompt).size(), 1u);

  // A crawl that stores the page again clears them.
  recsReply = model(R"({"primary_query":"shoes for everyone"})");
  crawl();
  EXPECT_EQ(call("GetOnPageRecommendations", "[\"" + home + "\"]").find("primary_query")->asString(),
            "shoes for everyone");
  EXPECT_EQ(promptsStartingWith(ai::kOnPageRecommendationsPrompt).size(), 2u);
  site.Stop();

  // SEO suggestions of a page without findings need no model call.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET seo_verification_errors = NULL"));
  EXPECT_EQ(base::json::Write(call("GetSeoSuggestionsForPage", "[\"" + home + "\"]")),
            R"({"issues":[],"page_url":")" + base + R"("})");
  EXPECT_TRUE(promptsStartingWith(ai::kSeoSuggestionsPrompt).empty());
  // A single stored finding is enough to bring the model in, and the prompt lists it as a numbered
  // line made from its category, field, severity and message.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET seo_verification_errors = ? WHERE id = ?",
                                  {R"([{"category":"title","field":"length","message":"Short","severity":"warning"}])", home}));
  call("GetSeoSuggestionsForPage", "[\"" + home + "\"]");
  auto seoPrompts = promptsStartingWith(ai::kSeoSuggestionsPrompt);
  ASSERT_EQ(seoPrompts.size(), 1u);
  EXPECT_TRUE(base::Contains(seoPrompts[0], "\nSEO verification issues:\n1. category=title field=length "
                                            "severity=warning: Short\n"));

  // An unknown page id must be an error and not an empty result, which would look like a page
  // without advice.
  for (const char* method : {"GetOnPageRecommendations", "GetSeoSuggestionsForPage"})
    EXPECT_FALSE(s.Call(method, R"(["no-such-page"])")) << method;
}

}  // namespace
