/*
 * Checks that page vectors are requested in batches, stored, read back and clustered into
 * near-duplicate groups. The fixture opens a database in a temporary directory, points the client
 * at a fake relay and collects log lines, so a test inserts pages, sets the relay's answers, calls
 * the code and then compares requests, rows and log text. The request and vector counters live in
 * the fixture and run on across handlers, so a test that installs a second handler has to account
 * for requests already made. Cosine similarity and the clustering itself are tested on plain
 * vectors.
 */
#include "seo/embeddings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <mutex>

#include "base/log.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "db/open.h"
#include "seo/semantic_near_duplicate.h"

namespace {

using seo::Embedding;
using testvendor::Answer;
using testvendor::Seen;

// Guards logLines, which the sink appends to while the code under test runs and the tests read
// afterwards.
std::mutex logMu;
std::vector<std::string> logLines;
// Drops trailing whitespace so that logged() results compare equal to literals without a line end.
void collectLog(std::string_view line) {
  std::lock_guard l(logMu);
  logLines.emplace_back(base::TrimRightSpace(line));
}
// The logged lines that contain text, without their time prefix.
std::vector<std::string> logged(std::string_view text) {
  std::lock_guard l(logMu);
  std::vector<std::string> out;
  for (const auto& line : logLines)
    if (auto at = line.find(text); at != std::string::npos) out.push_back(line.substr(at));
  return out;
}

// A vector pointing mostly along axis k of 4 dimensions.
Embedding axis(int k, float off = 0) {
  // With the default off, axis(1) is {0, 1, 0, 0}, at cosine 0 to axis(0). k must stay within
  // 0..3, as the index below is not checked.
  Embedding v(4, off);
  v[k] = 1;
  return v;
}

class Embeddings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = db::Open(dir_.file("quorvanel/quorvanel.db"));
    ASSERT_TRUE(p) << p.error().message();
    pool_ = *p;
    // The first property of a new database; page() and the tests refer to it as property 1.
    ASSERT_TRUE(pool_->ExecContext(ctx_, "INSERT INTO properties (uuid, name, url) VALUES ('u', 's', 'https://e.test/')"));
    {
      // logLines is global and would otherwise carry lines over from an earlier test in the same
      // process.
      std::lock_guard l(logMu);
      logLines.clear();
    }
    base::SetLogSink(collectLog);
  }
  void TearDown() override {
    base::SetLogSink(nullptr);
    // TearDown also runs after SetUp has failed, and then pool_ may still be null.
    if (pool_) pool_->Close();
  }

  void page(const std::string& id, std::optional<std::string> title, std::optional<std::string> text,
            int64_t status = 200, std::optional<std::string> embedding = std::nullopt,
            std::optional<std::string> description = std::nullopt) {
    auto r = pool_->ExecContext(ctx_,
                                "INSERT INTO scrape_results (id, property_id, url, status_code, title, description, "
                                "text, embedding) VALUES (?, 1, ?, ?, ?, ?, ?, ?)",
                                {id, "https://e.test/" + id, status, title, description, text, embedding});
    ASSERT_TRUE(r) << r.error().message();
  }
  // Tells NULL from an empty string: NULL gives nullopt, an empty column gives an empty string.
  std::optional<std::string> stored(const std::string& id) {
    db::NullString v;
    EXPECT_TRUE(pool_->QueryRowContext(ctx_, "SELECT embedding FROM scrape_results WHERE id = ?", {id}).Scan(v));
    return v.Valid ? std::optional(v.String) : std::nullopt;
  }
  // The relay answers each batch with one vector per text: [k, 0.5, 1e-7] for
  // the k-th text of the run; batches listed in fail answer 500.
  void answerBatches(std::set<int> fail = {}, int shortBy = 0) {
    // fail and shortBy are captured by copy because the handler runs after answerBatches has
    // returned.
    relay_.handle([this, fail, shortBy](const Seen& s) -> std::optional<Answer> {
      // Numbers requests from 0 over the whole test, not from the moment this handler was
      // installed. A test that wants to start over sets batches_ back itself.
      int batch = batches_++;
      if (fail.count(batch)) return Answer{500, R"({"error":{"code":500,"message":"boom"}})"};
      std::vector<Embedding> vs;
      auto texts = testvendor::EmbedRequestTexts(s.body);
      // Only request 0 is cut short. With 100 texts and shortBy 1 the last i is 98, so 99 vectors
      // go back.
      for (size_t i = 0; i + (batch == 0 ? shortBy : 0) < texts.size(); ++i)
        vs.push_back({static_cast<float>(sent_++), 0.5f, 1e-7f});
      return Answer{200, testvendor::EmbedAnswer(vs)};
    });
  }

  testutil::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<db::Pool> pool_;
  testvendor::FakeVendor relay_;
  // The initializer reads relay_.base(), so relay_ has to be declared before url_.
  testvendor::ServerURLEnv url_{relay_.base()};
  int batches_ = 0;
  int sent_ = 0;
  std::vector<std::string> texts_;
};

TEST_F(Embeddings, BatchesOf100WithTheirLogLines) {
  for (int i = 0; i < 250; ++i) page("p" + std::to_string(1000 + i), "T" + std::to_string(i), "body");
  page("done", "T", "body", 200, "[1,2]");    // already embedded
  page("gone", "T", "body", 404);            // outside 200..399
  page("blank", std::nullopt, "   ");        // nothing to send
  answerBatches();
  ASSERT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, "tok"));

  auto seen = relay_.seen();
  ASSERT_EQ(seen.size(), 3u);
  std::vector<size_t> sizes;
  for (const auto& s : seen) {
    sizes.push_back(testvendor::EmbedRequestTexts(s.body).size());
    EXPECT_EQ(s.authorization, "Bearer tok");
    EXPECT_EQ(testvendor::RelayedModel(s.body), "gemini-embedding-001");
  }
  // The blank page takes a place in one of the batches but is not sent.
  EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], 250u);
  // The ranges count candidates, one-based and inclusive, so the last one ends at 251 although
  // only 250 texts were sent.
  EXPECT_EQ(logged("embeddings: stored batch"),
            (std::vector<std::string>{"embeddings: stored batch 1-100 / 251", "embeddings: stored batch 101-200 / 251",
                                      "embeddings: stored batch 201-251 / 251"}));
  int64_t withVector = 0;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM scrape_results WHERE embedding LIKE '[%'").Scan(withVector));
  EXPECT_EQ(withVector, 251);  // 250 new and the one already there
  EXPECT_EQ(stored("done"), "[1,2]");
  EXPECT_EQ(stored("gone"), std::nullopt);
  EXPECT_EQ(stored("blank"), std::nullopt);
  // Stored as float32 JSON, in Go's forms.
  EXPECT_TRUE(base::HasSuffix(*stored("p1000"), ",0.5,1e-7]")) << *stored("p1000");

  // A second run finds only the blank page and sends nothing.
  ASSERT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, "tok"));
  // The relay keeps the requests of the first run, so an unchanged 3 means the second run made
  // none.
  EXPECT_EQ(relay_.seen().size(), 3u);
}

// With no blank page among the candidates, the size of each request is fixed and can be checked by
// itself, not just the sum.
TEST_F(Embeddings, ExactBatchesOf250Pages) {
  for (int i = 0; i < 250; ++i) page("p" + std::to_string(1000 + i), "T", "body");
  answerBatches();
  ASSERT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, "tok"));
  std::vector<size_t> sizes;
  for (const auto& s : relay_.seen()) sizes.push_back(testvendor::EmbedRequestTexts(s.body).size());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  EXPECT_EQ(logged("embeddings: stored batch"),
            (std::vector<std::string>{"embeddings: stored batch 1-100 / 250", "embeddings: stored batch 101-200 / 250",
                                      "embeddings: stored batch 201-250 / 250"}));
}

TEST_F(Embeddings, AFailedOrShortBatchIsLoggedAndSkipped) {
  for (int i = 0; i < 250; ++i) page("p" + std::to_string(1000 + i), "T", "body");
  // Request 1 carries the second hundred pages. Its failure does not stop the run: the third
  // request still goes out, and 250 - 100 = 150 rows gain a vector.
  answerBatches({1});
  ASSERT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, "tok"));
  EXPECT_EQ(relay_.seen().size(), 3u);
  // Failure lines give a zero-based range with an open end: 100-200 is the batch that a success
  // would log as 101-200.
  EXPECT_EQ(logged("embedding batch"),
            std::vector<std::string>{"embedding batch 100-200 failed: gemini API error 500: boom"});
  int64_t n = 0;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM scrape_results WHERE embedding IS NOT NULL").Scan(n));
  EXPECT_EQ(n, 150);

  // 99 vectors for 100 texts: nothing of that batch is stored.
  ASSERT_TRUE(pool_->ExecContext(ctx_, "UPDATE scrape_results SET embedding = NULL"));
  // Without the reset the next request would be number 3, and shortBy, which applies to request 0,
  // would change nothing.
  batches_ = 0;
  answerBatches({}, 1);
  ASSERT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, "tok"));
  // The longer search text keeps out the failure line of the first run, which is still in
  // logLines.
  EXPECT_EQ(logged("embedding batch 0-100"),
            std::vector<std::string>{"embedding batch 0-100: unexpected response length"});
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM scrape_results WHERE embedding IS NOT NULL").Scan(n));
  EXPECT_EQ(n, 150);
}

TEST_F(Embeddings, NothingIsSentWithoutCredentialOrCandidates) {
  page("a", "T", "x", 500);
  answerBatches();
  // An empty credential, a property without candidates and a null pool all count as success, so
  // callers see no error when there is nothing to do.
  EXPECT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, ""));
  EXPECT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, pool_.get(), 1, "tok"));  // only a 500 page
  EXPECT_TRUE(seo::ExtractAndStoreEmbeddings(ctx_, nullptr, 1, "tok"));
  EXPECT_TRUE(relay_.seen().empty());
}

TEST_F(Embeddings, EmbeddingText) {
  using db::NullString;
  const NullString none;
  std::string longText(1999, 'a');
  longText += "é and more";  // the 2000-byte cut falls inside "é"
  // "é" takes bytes 2000 and 2001. Cutting after byte 2000 would leave half a character, so the
  // whole character is dropped and 1999 bytes remain.
  EXPECT_EQ(seo::buildEmbeddingText(none, none, NullString(longText)), std::string(1999, 'a'));
  // An empty middle part still leaves its separator: two separators and the body's own leading
  // space make three, while the trailing space is trimmed.
  EXPECT_EQ(seo::buildEmbeddingText(NullString("T"), NullString(""), NullString(" body ")), "T   body");
  EXPECT_EQ(seo::buildEmbeddingText(none, none, none), "");
}

// Callers match vectors to texts by index, so blank texts are not sent but keep their place as
// empty vectors. The one vector received for "abc" must land at index 2, not 0.
TEST_F(Embeddings, EmbedTextsKeepsOneEntryPerText) {
  answerBatches();
  auto got = seo::EmbedTexts(ctx_, "tok", {"", "  ", "abc"});
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_TRUE((*got)[0].empty());
  EXPECT_TRUE((*got)[1].empty());
  EXPECT_EQ((*got)[2], (Embedding{0, 0.5f, 1e-7f}));
  ASSERT_EQ(relay_.seen().size(), 1u);
  EXPECT_EQ(testvendor::EmbedRequestTexts(relay_.seen()[0].body), std::vector<std::string>{"abc"});

  // Without a credential the result still has one entry per text, and the request count stays at
  // 1.
  auto none = seo::EmbedTexts(ctx_, "", {"a", "b"});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->size(), 2u);
  EXPECT_EQ(relay_.seen().size(), 1u);

  // One request has been made already, so number 1 is the first one of the next call. Unlike
  // ExtractAndStoreEmbeddings, which logs a failed batch and goes on, EmbedTexts gives up and
  // returns the error with its own prefix.
  answerBatches({1});
  std::vector<std::string> many(150, "t");
  auto failed = seo::EmbedTexts(ctx_, "tok", many);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "embed texts batch: gemini API error 500: boom");
}

// A list that parses but is empty is skipped just like broken JSON. ids, urls and vectors run in
// parallel, so a skipped row must be left out of all three.
TEST_F(Embeddings, LoadStoredSkipsWhatDoesNotDecode) {
  page("a", "T", "x", 200, "[0.25,-1]");
  page("b", "T", "x", 200, "[]");
  page("c", "T", "x", 200, "not json");
  page("d", "T", "x", 200, "");
  seo::StoredEmbeddings got;
  ASSERT_TRUE(seo::LoadStoredEmbeddings(ctx_, pool_.get(), 1, got));
  EXPECT_EQ(got.ids, std::vector<std::string>{"a"});
  EXPECT_EQ(got.urls, std::vector<std::string>{"https://e.test/a"});
  EXPECT_EQ(got.vectors, (std::vector<Embedding>{{0.25f, -1}}));
}

// Where cosine is undefined, for zero or empty vectors, and where lengths differ, the result is 0
// and not NaN or an error. For {1,2} and {2,4} it is 10 / (√5 · √20) = 1.
TEST(Cosine, Table) {
  struct Case {
    Embedding a, b;
    double want;
  };
  const Case cases[] = {
      {{1, 0}, {0, 1}, 0}, {{1, 2}, {2, 4}, 1}, {{1, 2}, {1, 2, 3}, 0},
      {{0, 0}, {1, 1}, 0}, {{}, {}, 0},         {{1, 0}, {-1, 0}, -1},
  };
  for (const auto& c : cases) EXPECT_NEAR(seo::CosineSimilarity(c.a, c.b), c.want, 1e-12);
}

// ---- semantic near-duplicates

std::vector<models::NearDuplicateGroup> sorted(std::vector<models::NearDuplicateGroup> gs) {
  // Addresses are sorted inside each group first, because the ordering of the groups compares
  // those lists.
  for (auto& g : gs) std::sort(g.URLs.begin(), g.URLs.end());
  std::sort(gs.begin(), gs.end(), [](const auto& a, const auto& b) { return a.URLs < b.URLs; });
  return gs;
}

TEST(SemanticGroups, ClustersByCosine) {
  // A-B and B-C at 0.9, A-C at 0.7 (unit vectors at chosen angles); D alone;
  // E has no vector, F one of another length.
  auto unit = [](double deg) {
    // The third component stays 0, which puts D at {0, 0, 1} at right angles to A, B and C.
    double r = deg * 3.14159265358979323846 / 180;
    return Embedding{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0};
  };
  double ab = std::acos(0.9) * 180 / 3.14159265358979323846;
  Embedding a = unit(0), b = unit(ab);
  // C at 0.9 from B and about 0.62 from A.
  Embedding c = unit(2 * ab);
  // A and C are at 2 · 0.81 - 1 = 0.62, below the 0.85 limit, yet share a group because each is
  // close enough to B. F points the same way as A but has two components, so it matches nothing.
  auto groups = sorted(seo::clusterByEmbeddings({"A", "B", "C", "D", "E", "F"},
                                                {a, b, c, Embedding{0, 0, 1}, {}, Embedding{1, 0}}, 0.85));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].URLs, (std::vector<std::string>{"A", "B", "C"}));
  double ac = seo::CosineSimilarity(a, c);
  // The score averages all pairs of the group, not just those above the limit: (0.9 + 0.9 + 0.62)
  // / 3 is about 0.807, lower than the limit itself.
  EXPECT_NEAR(groups[0].SimilarityScore, (0.9 + 0.9 + ac) / 3, 1e-6);
  EXPECT_TRUE(seo::clusterByEmbeddings({"A"}, {a}, 0.85).empty());
}

TEST_F(Embeddings, SemanticUsesStoredVectorsWithoutARequest) {
  // Two pages point along one axis and 318 along the other. The axes are at cosine 0, so two
  // groups must come out that together hold all 320 pages.
  for (int i = 0; i < 320; ++i) page("s" + std::to_string(i), "T", "x", 200, i < 2 ? "[1,0]" : "[0,1]");
  answerBatches();
  auto got = seo::ComputeSemanticNearDuplicateGroups(ctx_, pool_.get(), 1, "tok");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(relay_.seen().empty());
  EXPECT_EQ(logged("semantic near-dupes"),
            std::vector<std::string>{"semantic near-dupes: using 320 stored embeddings for property 1"});
  auto groups = sorted(*got);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].URLs.size() + groups[1].URLs.size(), 320u);  // every stored page, beyond 300
}

TEST_F(Embeddings, SemanticEmbedsOnTheSpotInBatchesOfAtMost100) {
  std::string longText(2500, 'w');
  // With neither title nor text, the page's address is sent in their place.
  page("a1", std::nullopt, std::nullopt);
  page("a2", "Same", longText);
  for (int i = 0; i < 298; ++i) page("z" + std::to_string(1000 + i), "Other", "x");
  // This is page 301, while the three requests below add up to 300 texts.
  page("over", "Beyond the cap", "x");
  // Every text gets the same vector except the page whose address is its text.
  relay_.handle([this](const Seen& s) -> std::optional<Answer> {
    std::vector<Embedding> vs;
    for (const auto& t : testvendor::EmbedRequestTexts(s.body)) {
      // Kept so that the test can look up the exact texts after the run.
      texts_.push_back(t);
      vs.push_back(base::HasPrefix(t, "https://") ? axis(1) : axis(0));
    }
    return Answer{200, testvendor::EmbedAnswer(vs)};
  });
  auto got = seo::ComputeSemanticNearDuplicateGroups(ctx_, pool_.get(), 1, "tok");
  ASSERT_TRUE(got) << got.error().message();
  std::vector<size_t> sizes;
  for (const auto& s : relay_.seen()) sizes.push_back(testvendor::EmbedRequestTexts(s.body).size());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 100}));
  EXPECT_NE(std::find(texts_.begin(), texts_.end(), "https://e.test/a1"), texts_.end()) << texts_[0];
  // The 2500-byte body is cut to 2000 bytes and marked with "...", which buildEmbeddingText does
  // not add.
  EXPECT_NE(std::find(texts_.begin(), texts_.end(), "Same " + std::string(2000, 'w') + "..."), texts_.end());
  ASSERT_EQ(got->size(), 1u);
  // a1 got the other axis and stays alone, which leaves a2 and the 298 "Other" pages: 299.
  EXPECT_EQ((*got)[0].URLs.size(), 299u);
  EXPECT_EQ(stored("a2"), std::nullopt);  // fresh vectors are not kept
}

TEST_F(Embeddings, SemanticFallsThroughQuietly) {
  page("one", "T", "x", 200, "[1,0]");
  page("two", "T", "x");
  // Both variables are unset so that a key in the environment of the machine running the test
  // cannot serve as the credential.
  testvendor::EnvVar g("GEMINI_API_KEY", std::nullopt), k("GOOGLE_API_KEY", std::nullopt);
  // One stored vector and no credential at all: no groups, no error, no request.
  auto none = seo::ComputeSemanticNearDuplicateGroups(ctx_, pool_.get(), 1, "");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A reply of the wrong length: no groups and no error.
  answerBatches({}, 1);
  auto shortReply = seo::ComputeSemanticNearDuplicateGroups(ctx_, pool_.get(), 1, "tok");
  ASSERT_TRUE(shortReply);
  EXPECT_TRUE(shortReply->empty());
  // A failed request is the error.
  answerBatches({1});
  // The short reply was request 0, so this call makes request 1, the one set to fail. The message
  // comes without the "embed texts batch" prefix that EmbedTexts adds.
  auto failed = seo::ComputeSemanticNearDuplicateGroups(ctx_, pool_.get(), 1, "tok");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "gemini API error 500: boom");
}

}  // namespace
