// The page store on a real file: conversion both ways, re-stores, the busy
// retry and the page id of an address that two properties crawl.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "common/store_fixture.h"
#include "results/results.h"

namespace {

using base::ErrorKind;
using models::VerificationIssue;

// The open pool, queries, context, temporary directory and helpers such as property() and store()
// come from the base fixture; the tests here add only records and checks.
class ResultsTest : public testutil::StoreTest {};

// Fills the record widely, so a column the conversion loses or swaps shows up when the record is
// compared after a round trip. The URL ends in a slash and the ID is not derived from it, so both
// must come back changed.
models::Result fullPage() {
  models::Result r;
  r.ID = "crawler-id";
  r.URL = "https://example.com/a/";
  r.Title = "Title";
  r.Description = "Desc";
  r.HTML = "<html><body><p>Hello</p></body></html>";
  r.ReadableHTML = "<p>Hello</p>";
  r.ContentHTML = "<article>Hello</article>";
  r.ContentAuthor = "Ann";
  r.ContentLanguage = "en";
  r.ContentDate = "2024-01-02T00:00:00Z";
  r.ContentSitename = "Example";
  r.Text = "Hello world";
  // The dereference relies on the literal being valid JSON; no error is checked here.
  r.JSONLD = *base::json::Parse(R"([{"@type":"Thing","name":"x"}])");
  r.OpenGraph = {.Title = "og", .Description = "ogd", .Image = "i", .URL = "u"};
  r.TwitterGraph = {.Card = "summary", .Handle = "@h", .Title = "t", .Description = "d", .Image = "i", .URL = "u"};
  r.StatusCode = 200;
  r.RedirectCount = 1;
  r.RedirectChain = {"http://example.com/a", "https://example.com/a/"};
  r.ResponseTimeMs = 123;
  r.XRobotsTag = "noarchive";
  r.ContentEncoding = "br";
  r.H1Count = 1;
  r.CanonicalURL = "https://example.com/a";
  r.WordCount = 2;
  r.ImageCount = 3;
  r.InternalLinksCount = 4;
  r.ExternalLinksCount = 5;
  r.SEOVerificationErrors = {{.Category = "meta", .Field = "title", .Message = "short", .Severity = "warning"}};
  r.SecurityHeaders = {{"strict-transport-security", "max-age=1"}};
  r.SecurityVerificationErrors = {{.Category = "csp", .Message = "missing", .Severity = "info"}};
  r.AccessibilityResult = models::AccessibilityResult{.Violations = {{.ID = "color-contrast", .Impact = "serious"}},
                                                      .Passes = 7};
  r.AccessibilityVerificationErrors = {{.Category = "accessibility", .Message = "contrast", .Severity = "error"}};
  r.AccessibilityScanned = true;
  r.CustomExtractions = {{"price", "10"}};
  r.HreflangLinks = {{.Lang = "de", .Href = "https://example.com/de"}};
  r.SecurityGrade = "B";
  r.ContentHash = std::string(64, 'a');
  r.RobotsDisallowed = true;
  r.WebMCPTools = {{.Name = "search", .Description = "Search", .InputSchema = R"({"type":"object"})"}};
  return r;
}

// Reads a property's pages back through the same conversion the callers test, at most 100 rows. A
// failed query records a test failure and gives an empty list, which the callers' size checks then
// stop on. With the default empty validator the stored JSON-LD findings are returned as they
// stand.
std::vector<models::Result> readAll(const db::Queries& q, const base::Context& ctx, int64_t propertyID,
                                    const results::JSONLDValidator& v = {}) {
  auto rows = q.ListScrapeResultsWithAnalyticsByProperty(ctx, {.PropertyID = propertyID, .Limit = 100});
  EXPECT_TRUE(rows) << rows.error().message();
  return rows ? results::RowsWithAnalyticsToResultsWithMode(*rows, "strict", v) : std::vector<models::Result>{};
}

TEST_F(ResultsTest, RoundTripKeepsEveryStoredField) {
  auto pid = property();
  auto page = fullPage();
  std::string id = store(pid, page);
  // The record's own "crawler-id" is ignored: the id is derived from the address after its
  // trailing slash has gone.
  EXPECT_EQ(id, base::UUIDv5URL("https://example.com/a"));

  // The expected record is the input less what a read does not give back: the id and address are
  // the normalised ones, and the content encoding, robots flag, hreflang links and the scanned
  // flag return to their defaults.
  auto expected = page;
  expected.ID = id;
  expected.URL = "https://example.com/a";
  expected.ContentEncoding.clear();
  expected.RobotsDisallowed = false;
  expected.HreflangLinks.clear();
  expected.AccessibilityScanned = false;

  auto got = readAll(q_, ctx_, pid);
  ASSERT_EQ(got.size(), 1u);
  // The JSON comparison comes first because its failure output shows the differing field; the
  // second one compares the records themselves.
  EXPECT_EQ(base::json::Marshal(got[0]), base::json::Marshal(expected));
  EXPECT_EQ(got[0], expected);

  // The single-page read has no counts.
  auto row = q_.GetScrapeResult(ctx_, id);
  ASSERT_TRUE(row) << row.error().message();
  auto single = results::rowToResult("strict", row->ToScrapeResult(), {});
  auto noCounts = expected;
  noCounts.WordCount = noCounts.ImageCount = noCounts.InternalLinksCount = noCounts.ExternalLinksCount = 0;
  EXPECT_EQ(single, noCounts);

  // The hreflang links are stored, just not read back into the record.
  std::string hreflang;
  ASSERT_TRUE(pool_->QueryRowContext(ctx_, "SELECT hreflang_links FROM scrape_results").Scan(hreflang));
  EXPECT_EQ(hreflang, R"([{"lang":"de","href":"https://example.com/de"}])");
}

TEST_F(ResultsTest, EmptyRecordStoresNullsAndReadsBackEmpty) {
  auto pid = property();
  models::Result page;
  page.URL = "https://example.com/empty";
  store(pid, page);

  // Converts the page once more to look at the column values themselves. An absent title or status
  // becomes SQL NULL, while the list columns hold JSON text: redirects and hreflang links are
  // written as "[]", the other empty ones as "null". The read below must turn all of these forms
  // back into empty fields.
  auto p = results::ResultToUpsertParams(pid, page);
  EXPECT_FALSE(p.Title.Valid);
  EXPECT_FALSE(p.StatusCode.Valid);
  EXPECT_EQ(p.JsonldJson.String, "null");
  EXPECT_EQ(p.RedirectChain.String, "[]");
  EXPECT_EQ(p.HreflangLinks.String, "[]");
  EXPECT_EQ(p.SeoVerificationErrors.String, "null");
  EXPECT_EQ(p.SecurityHeaders.String, "null");
  EXPECT_EQ(p.CustomExtractions.String, "null");
  // NULL here means the page was not scanned; a scan that found nothing is stored as the text
  // "null" instead, and a re-store depends on that difference.
  EXPECT_FALSE(p.AccessibilityResult.Valid);
  EXPECT_FALSE(p.JsonldSchemaErrors.Valid);
  EXPECT_EQ(p.OpenGraphJson.String, R"({"Title":"","Description":"","Image":"","URL":""})");

  auto got = readAll(q_, ctx_, pid);
  ASSERT_EQ(got.size(), 1u);
  auto expected = page;
  expected.ID = p.ID;
  EXPECT_EQ(got[0], expected);
  EXPECT_TRUE(got[0].JSONLD.isNull());
}

TEST_F(ResultsTest, AddressIsNormalisedOnTheWayIn) {
  // One trailing slash, the fragment and surrounding spaces are removed. Only one slash goes per
  // pass, so "/b//" becomes "/b/" and not "/b".
  struct Case {
    std::string in, url;
  } cases[] = {
      {"https://example.com/a/", "https://example.com/a"},
      {"https://example.com/a", "https://example.com/a"},
      {"https://example.com/b//", "https://example.com/b/"},
      {"  https://example.com/c#frag ", "https://example.com/c"},
  };
  for (const auto& c : cases) {
    models::Result r;
    r.URL = c.in;
    auto p = results::ResultToUpsertParams(7, r);
    EXPECT_EQ(p.Url, c.url) << c.in;
    // The id must come from the normalised address, or "/a" and "/a/" would be stored as two
    // pages.
    EXPECT_EQ(p.ID, base::UUIDv5URL(c.url)) << c.in;
    EXPECT_EQ(p.PropertyID, 7);
  }
  // A caller that normalised already gets it done once more.
  models::Result twice;
  // The first pass turns "/b//" into "/b/" and the second turns that into "/b", so normalising
  // twice is not the same as once for such an address.
  twice.URL = results::ResultToUpsertParams(1, models::Result{.URL = "https://example.com/b//"}).Url;
  EXPECT_EQ(results::ResultToUpsertParams(1, twice).Url, "https://example.com/b");
}

TEST_F(ResultsTest, WebMCPToolsTravelInsideCustomExtractions) {
  auto pid = property();
  models::Result page;
  page.URL = "https://example.com/tools";
  page.WebMCPTools = {{.Name = "a", .Description = "A", .InputSchema = "{}"},
                      {.Name = "b", .Description = "B", .InputSchema = "{}"}};
  auto p = results::ResultToUpsertParams(pid, page);
  auto decoded = base::json::Parse(p.CustomExtractions.String);
  ASSERT_TRUE(decoded);
  // The page has no custom extractions of its own, so the reserved key is the only member. On
  // reading, the tools are taken out from under that key and must not remain visible as an
  // extraction.
  ASSERT_EQ(decoded->object().size(), 1u);
  EXPECT_EQ(decoded->object()[0].first, "__webmcp_tools");
  store(pid, page);
  auto got = readAll(q_, ctx_, pid);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].WebMCPTools, page.WebMCPTools);
  EXPECT_TRUE(got[0].CustomExtractions.empty());
}

TEST_F(ResultsTest, ReStoreKeepsIdEntitiesAndEmbeddingAndClearsRecommendations) {
  auto pid = property();
  auto page = fullPage();
  std::string id = store(pid, page);
  // Entities, embedding and recommendations are written by their own updates after the page is
  // stored. They are not part of the crawled record, so the re-store has to decide for each
  // whether it survives.
  ASSERT_TRUE(q_.UpdateExtractedEntities(ctx_, {.ExtractedEntities = db::NullString(R"({"people":["Ann"],"places":null,"organizations":null,"events":null})"), .ID = id}));
  ASSERT_TRUE(q_.UpdateEmbedding(ctx_, {.Embedding = db::NullString("[0.1,0.2]"), .ID = id}));
  ASSERT_TRUE(q_.UpdateOnPageRecommendations(ctx_, {.OnPageRecommendations = db::NullString("{\"a\":1}"), .ID = id}));
  // Setting the time back to 2020 lets the later comparison show that the re-store moved it, even
  // when both stores fall within the same second.
  exec("UPDATE scrape_results SET fanout_coverage = 'f', updated_at = '2020-01-01 00:00:00'");
  // Confirms the recommendations are there before the re-store, so their absence afterwards can
  // only come from it.
  ASSERT_TRUE(q_.GetOnPageRecommendationsCached(ctx_, id)->Valid);

  // A plain-HTTP re-crawl: no accessibility scan, a new title.
  auto again = page;
  // A different crawler id must not matter: the row is found by property and address, and its
  // existing id is returned.
  again.ID = "other";
  again.Title = "New title";
  // With the flag off, the accessibility columns are passed as NULL and the upsert keeps what the
  // row already has.
  again.AccessibilityScanned = false;
  again.AccessibilityResult.reset();
  again.AccessibilityVerificationErrors.clear();
  EXPECT_EQ(store(pid, again), id);

  auto count = q_.CountScrapeResultsByProperty(ctx_, pid);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
  auto row = q_.ListScrapeResultsWithAnalyticsByProperty(ctx_, {.PropertyID = pid, .Limit = 10});
  ASSERT_TRUE(row);
  ASSERT_EQ(row->size(), 1u);
  const auto& r = (*row)[0];
  EXPECT_EQ(r.ID, id);
  EXPECT_EQ(r.Title.String, "New title");
  EXPECT_EQ(r.Embedding.String, "[0.1,0.2]");
  EXPECT_EQ(r.FanoutCoverage.String, "f");
  // Recommendations go while the embedding, entities and fanout coverage stay, although all of
  // them were written outside the crawl.
  EXPECT_FALSE(r.OnPageRecommendations.Valid);
  EXPECT_TRUE(r.AccessibilityResult.Valid);  // kept: this crawl did not scan
  EXPECT_GT(r.UpdatedAt, *base::ParseSQLiteTime("2020-01-01 00:00:00"));
  auto rec = results::RowsWithAnalyticsToResultsWithMode(*row, "strict", {});
  ASSERT_TRUE(rec[0].ExtractedEntities);
  EXPECT_EQ(rec[0].ExtractedEntities->People, std::vector<std::string>{"Ann"});

  // A scan without violations clears the earlier ones.
  again.AccessibilityScanned = true;
  // Only the flag has changed since the previous store; the result is still unset. That is enough
  // to turn the column value from NULL into the text "null", which overwrites the old result
  // instead of keeping it.
  store(pid, again);
  auto cleared = q_.GetScrapeResult(ctx_, id);
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->AccessibilityResult.String, "null");
  EXPECT_EQ(cleared->AccessibilityVerificationErrors.String, "null");
}

TEST_F(ResultsTest, TwoPropertiesStoreTheSameAddress) {
  auto a = property("a"), b = property("b");
  models::Result page;
  page.URL = "https://example.com/shared";
  page.Title = "A";
  std::string idA = store(a, page);
  page.Title = "B";
  std::string idB = store(b, page);
  // The first property to store an address gets the id made from the address alone. That id is
  // then taken, so the second property's row gets one that also depends on the property.
  EXPECT_EQ(idA, base::UUIDv5URL("https://example.com/shared"));
  EXPECT_EQ(idB, results::PropertyPageID(b, "https://example.com/shared"));
  EXPECT_NE(idA, idB);
  // Re-stores keep each property's row and id.
  page.Title = "B2";
  // From its address alone this page would get the first property's id, so the store must look for
  // the row this property already has before it settles on one.
  EXPECT_EQ(store(b, page), idB);
  page.Title = "A2";
  EXPECT_EQ(store(a, page), idA);
  EXPECT_EQ(q_.GetScrapeResult(ctx_, idA)->Title.String, "A2");
  EXPECT_EQ(q_.GetScrapeResult(ctx_, idB)->Title.String, "B2");
  EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, a), 1);
  EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, b), 1);
}

// A second pool on the same file without SQLite's own busy wait, so a held
// write lock shows at once as a busy error.
std::shared_ptr<db::Pool> impatientPool(const std::string& path) {
  auto pragmas = db::connectionPragmas(1024, 0);
  std::erase_if(pragmas, [](const std::string& p) { return p.find("busy_timeout") != std::string::npos; });
  return db::Pool::Create(db::sqliteURI(path), {.maxOpen = 2, .pragmas = pragmas});
}

TEST_F(ResultsTest, RetryWaitsOutAWriterAndStopsOnOtherErrors) {
  auto pid = property();
  // This pool opens the same file as the fixture's pool_. One side can then hold the write lock
  // while the other runs into it, and a row written through either is seen by both.
  auto pool = impatientPool(dir_.file("s/quorvanel.db"));
  db::Queries q;
  q.db = pool.get();  // unprepared: each query runs as plain SQL
  models::Result page;
  page.URL = "https://example.com/busy";

  {  // The writer lets go after the first busy try.
    // Beginning the transaction is enough to hold the write lock; no statement is run in it.
    auto holder = pool_->BeginTx(ctx_);
    ASSERT_TRUE(holder);
    std::vector<std::chrono::milliseconds> sleeps;
    auto params = results::ResultToUpsertParams(pid, page);
    // The pause is passed in as a callback, so the test records each delay instead of waiting for
    // it. Returning true tells the loop to try again.
    auto st = results::upsertWithRetry(ctx_, q, params, [&](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      // Committing inside the first pause frees the lock between the first and second try, so the
      // second succeeds and exactly one delay of 10 ms is recorded.
      if (sleeps.size() == 1) {
        EXPECT_TRUE((*holder)->Commit());
      }
      return true;
    });
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(10)});
    EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, pid), 1);
  }
  {  // A writer that never lets go: 20 tries, then the busy error.
    // This holder lives until the end of the block, so the cancellation case further down also
    // runs against a held lock. It must be gone before the next block, whose write has to get as
    // far as the foreign key check.
    auto holder = pool_->BeginTx(ctx_);
    ASSERT_TRUE(holder);
    std::vector<int64_t> sleeps;
    auto params = results::ResultToUpsertParams(pid, page);
    auto st = results::upsertWithRetry(ctx_, q, params, [&](std::chrono::milliseconds d) {
      sleeps.push_back(d.count());
      return true;
    });
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().is(ErrorKind::Busy)) << st.error().message();
    // The delay doubles from 10 ms: the eighth is 1280, and the next would be 2560 but is capped
    // at 2000. Twenty tries have 19 pauses between them, so the resize adds eleven entries of
    // 2000. Really waiting would take 2550 + 22000 ms, about 25 seconds.
    std::vector<int64_t> want{10, 20, 40, 80, 160, 320, 640, 1280};
    want.resize(19, 2000);
    EXPECT_EQ(sleeps, want);

    // Cancelling during the pause ends the retry with the context's error.
    auto [cctx, cancel] = ctx_.WithCancel();
    int pauses = 0;
    // Structured bindings are captured through named initialisers because older C++ standards do
    // not allow capturing them directly. The callback cancels first and then sleeps on that
    // context, so the retry has to report the cancellation and not the busy error that led to the
    // pause.
    auto cancelled = results::upsertWithRetry(cctx, q, params, [&, &c = cctx, &cancel = cancel](auto d) {
      ++pauses;
      cancel();
      return c.SleepFor(d);
    });
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is(ErrorKind::Canceled)) << cancelled.error().message();
    EXPECT_EQ(pauses, 1);
  }
  {  // A constraint error is tried once.
    int pauses = 0;
    // No property 999 exists, so the foreign key refuses the row. Waiting cannot change that, so
    // the callback must never run.
    auto params = results::ResultToUpsertParams(999, page);
    // The comma expression counts the pause and then returns true, which would let the loop go on.
    auto st = results::upsertWithRetry(ctx_, q, params, [&](auto) { return ++pauses, true; });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(pauses, 0);
  }
  (void)pool->Close();
}

TEST_F(ResultsTest, BatchStoresEachPageAndRetriesTheWholeBatch) {
  auto pid = property();
  auto pool = impatientPool(dir_.file("s/quorvanel.db"));
  db::Queries q;
  q.db = pool.get();
  // Builds the params for a batch with an owner per page, so one batch can mix pages that store
  // with one that the foreign key refuses.
  auto paramsOf = [&](std::vector<std::pair<int64_t, std::string>> pages) {
    std::vector<db::UpsertScrapeResultParams> out;
    for (auto& [owner, url] : pages) {
      models::Result r;
      r.URL = url;
      r.Title = "T " + url;
      out.push_back(results::ResultToUpsertParams(owner, r));
    }
    return out;
  };

  {  // One page that cannot be stored (no such property) leaves the others stored.
    auto params = paramsOf({{pid, "https://example.com/a"}, {999, "https://example.com/b"}, {pid, "https://example.com/c"}});
    // Receives the positions, within the batch, of the pages that were stored. The span is only a
    // view, so the callback copies it.
    std::vector<size_t> after;
    auto got = results::upsertBatchWithRetry(
        ctx_, *pool, q, params, [&](std::span<const size_t> stored, db::Tx&) { after.assign(stored.begin(), stored.end()); },
        [](auto) { return true; });
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0]);
    ASSERT_FALSE(got[1]);
    EXPECT_EQ(got[1].error().message(), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(got[2]);
    // Position 1 is the page owned by the missing property; the positions around it are reported
    // unchanged, not renumbered.
    EXPECT_EQ(after, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, pid), 2);
  }
  {  // A writer that lets go after the first busy try: the batch goes again, whole.
    auto holder = pool_->BeginTx(ctx_);
    ASSERT_TRUE(holder);
    // Two new addresses on top of /a and /c from the block above, which is why the count below is
    // 4.
    auto params = paramsOf({{pid, "https://example.com/d"}, {pid, "https://example.com/e"}});
    std::vector<std::chrono::milliseconds> sleeps;
    // The null pointer stands for no callback after the store; the batch must work without one.
    auto got = results::upsertBatchWithRetry(ctx_, *pool, q, params, nullptr, [&](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      if (sleeps.size() == 1) {
        EXPECT_TRUE((*holder)->Commit());
      }
      return true;
    });
    EXPECT_TRUE(got[0] && got[1]);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(10)});
    EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, pid), 4);
  }
  {  // A writer that never lets go: 20 tries, and every page carries the busy error.
    auto holder = pool_->BeginTx(ctx_);
    ASSERT_TRUE(holder);
    auto params = paramsOf({{pid, "https://example.com/f"}, {pid, "https://example.com/g"}});
    // Counts the pauses between tries, so the 20 tries give 19.
    int tries = 0;
    auto got = results::upsertBatchWithRetry(ctx_, *pool, q, params, nullptr, [&](auto) { return ++tries, true; });
    EXPECT_EQ(tries, 19);
    for (const auto& st : got) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(st.error().is(ErrorKind::Busy)) << st.error().message();
    }
  }
  // Checked after the holder's block has ended: still /a, /c, /d and /e, so the batch that gave up
  // left neither of its pages behind.
  EXPECT_EQ(*q_.CountScrapeResultsByProperty(ctx_, pid), 4);
  (void)pool->Close();
}

TEST_F(ResultsTest, JSONLDFindingsAreReDerivedThroughTheValidator) {
  std::vector<std::pair<std::string, std::string>> calls;
  results::JSONLDValidator validate = [&](const base::json::Value& v, std::string_view mode) {
    calls.emplace_back(base::json::Write(v), std::string(mode));
    return std::vector<VerificationIssue>{{.Category = "jsonld", .Field = "name", .Message = "fresh", .Severity = "warning"}};
  };
  // One entry for each way a stored finding is treated. An ordinary JSON-LD error is dropped and
  // worked out again; a "parse" finding, an informational JSON-LD note and findings of another
  // category cannot be derived from the stored JSON-LD and are kept.
  std::vector<VerificationIssue> stored{
      {.Category = "jsonld", .Field = "@type", .Message = "stale", .Severity = "error"},
      {.Category = "jsonld", .Field = "parse", .Message = "bad block", .Severity = "error"},
      {.Category = "jsonld", .Message = "no JSON-LD", .Severity = "info"},
      {.Category = "meta", .Field = "title", .Message = "short", .Severity = "warning"},
  };
  db::ScrapeResult row;
  row.SeoVerificationErrors = db::NullString(base::json::Marshal(stored));
  row.JsonldJson = db::NullString(R"([{"@type":"Thing"}])");
  auto got = results::parseSEOErrorsFromRow("google", row, validate);
  // Three of the four stored findings survive in their order and the validator's one is added at
  // the end, which again makes four. The checks below therefore look at the entries and not just
  // the size.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Field, "parse");
  EXPECT_EQ(got[1].Severity, "info");
  EXPECT_EQ(got[2].Category, "meta");
  EXPECT_EQ(got[3].Message, "fresh");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, "google");

  // No validator: the stored findings stand.
  EXPECT_EQ(results::parseSEOErrorsFromRow("google", row, {}), stored);

  // No JSON-LD: stale findings go, nothing is validated. An empty list is validated.
  calls.clear();
  row.JsonldJson = db::NullString("null");
  // The size is 3 here because the stale finding is still removed although nothing replaces it.
  EXPECT_EQ(results::parseSEOErrorsFromRow("strict", row, validate).size(), 3u);
  EXPECT_TRUE(calls.empty());
  row.JsonldJson = db::NullString("[]");
  // An empty JSON-LD list counts as present, unlike "null", so the validator runs and its finding
  // brings the size from 3 to 4.
  EXPECT_EQ(results::parseSEOErrorsFromRow("strict", row, validate).size(), 4u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "[]");

  // An empty list falls back to the legacy error list, whose findings the
  // refresh then drops.
  row.SeoVerificationErrors = db::NullString("[]");
  row.JsonldSchemaErrors = db::NullString(R"([{"type":"Thing","field":"name","message":"required"}])");
  // The older format has a type, a field and a message but no category or severity. Conversion
  // makes each entry a JSON-LD error and puts the field before the message, giving "name:
  // required".
  auto legacy = results::parseLegacySchemaErrors(row.JsonldSchemaErrors.String);
  ASSERT_EQ(legacy.size(), 1u);
  EXPECT_EQ(legacy[0], (VerificationIssue{.Category = "jsonld", .Field = "name", .Message = "name: required", .Severity = "error"}));
  EXPECT_EQ(results::parseSEOErrorsFromRow("strict", row, {}), legacy);
  // A converted legacy entry looks like any ordinary JSON-LD error, so the refresh drops it, and
  // with no JSON-LD to check the list ends up empty.
  row.JsonldJson = db::NullString("null");
  EXPECT_TRUE(results::parseSEOErrorsFromRow("strict", row, validate).empty());
}

// A long list is decoded on several threads: each record still lands in its
// row's place, with its own JSON-LD's findings, from copied rows and from
// rows given up alike.
TEST_F(ResultsTest, LongListsKeepEachRowInItsPlace) {
  // Puts the name found in the JSON-LD into the finding's field, so a record that received another
  // row's data shows the wrong number. It captures nothing and shares no state, which matters
  // because it can be called from several threads at once.
  results::JSONLDValidator validate = [](const base::json::Value& v, std::string_view) {
    return std::vector<VerificationIssue>{
        {.Category = "jsonld", .Field = v.array().at(0).find("name")->asString(), .Message = "checked", .Severity = "warning"}};
  };
  std::vector<db::ScrapeResult> rows(1500);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = "page-" + std::to_string(i);
    rows[i].Url = "https://example.com/p/" + std::to_string(i);
    // Row 7, for example, gets the JSON-LD name "n7", the id "page-7" and an address ending in
    // /p/7, so all three must agree after decoding.
    rows[i].JsonldJson = db::NullString(R"([{"@type":"Thing","name":"n)" + std::to_string(i) + R"("}])");
  }
  // A fatal assertion inside this lambda leaves only the lambda, so the second call still runs
  // when the first one fails.
  auto check = [&](const std::vector<models::Result>& got) {
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].ID, "page-" + std::to_string(i));
      EXPECT_EQ(got[i].URL, "https://example.com/p/" + std::to_string(i));
      ASSERT_EQ(got[i].SEOVerificationErrors.size(), 1u) << i;
      EXPECT_EQ(got[i].SEOVerificationErrors[0].Field, "n" + std::to_string(i));
    }
  };
  check(results::RowsToResultsWithMode(rows, "strict", validate));
  // The copy is given up to the overload that consumes its rows, while the original stays intact
  // for the size comparison inside check.
  auto given = rows;
  check(results::RowsToResultsWithMode(std::move(given), "strict", validate));
}

TEST_F(ResultsTest, StoredJSONThatDoesNotDecodeReadsAsAbsent) {
  // Each column is unreadable in its own way: text that does not parse, JSON of the wrong shape,
  // an object where a list belongs, or an object without the expected members. One bad column must
  // not fail the record or affect the others.
  db::ScrapeResult row;
  row.ID = "x";
  row.Url = "https://example.com/x";
  row.JsonldJson = db::NullString("{broken");
  row.OpenGraphJson = db::NullString("[1]");
  row.RedirectChain = db::NullString("not json");
  row.SecurityHeaders = db::NullString("{}");
  row.AccessibilityResult = db::NullString(R"({"passes":3})");
  row.ExtractedEntities = db::NullString("{}");
  row.SecurityGrade = db::NullString("");
  // The tools value is a string and not a list, so it reads as no tools. The reserved key is still
  // removed and the ordinary entry "k" beside it is kept.
  row.CustomExtractions = db::NullString(R"({"__webmcp_tools":"nope","k":"v"})");
  auto r = results::rowToResult("strict", row, {});
  EXPECT_TRUE(r.JSONLD.isNull());
  EXPECT_EQ(r.OpenGraph, models::OpenGraph{});
  EXPECT_TRUE(r.RedirectChain.empty());
  EXPECT_TRUE(r.SecurityHeaders.empty());
  EXPECT_FALSE(r.AccessibilityResult);
  EXPECT_FALSE(r.ExtractedEntities);
  EXPECT_EQ(r.SecurityGrade, "");
  EXPECT_TRUE(r.WebMCPTools.empty());
  EXPECT_EQ(r.CustomExtractions, (std::map<std::string, std::string>{{"k", "v"}}));
}

// The findings summary keeps the (category, severity) pairs of the stored
// SEO list only where SQLite's JSON functions read the same ones and the
// plain-word prefilter finds each of them in the text; any other list is left
// to SQL. Each kept set is checked against SQLite's own reading.
TEST_F(ResultsTest, SummaryKeepsTheSEOPairsSQLiteReads) {
  // The flag says whether the summary is expected to know the pairs. When it is false the summary
  // must say so, rather than keep a set that SQLite might read differently.
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: NULL
    bool known;
  } cases[] = {
      {"null column", std::nullopt, true},
      {"empty", "", true},
      {"blank", "   ", true},
      {"empty list", "[]", true},
      {"null word", "null", true},
      {"as written", R"([{"category":"robots","field":"f","message":"m","severity":"warning"},)"
                     R"({"category":"meta","message":"m","severity":"error"},)"
                     R"({"category":"robots","message":"m2","severity":"warning"}])", true},
      {"escapes in a message only",
       R"([{"category":"meta","message":"\"quoted\" \u003ctitle\u003e","severity":"info"}])", true},
      {"several words", R"([{"category":"core web vitals","message":"m","severity":"warning"}])", true},
      {"missing and empty values", R"([{"category":"meta","message":"m"},{"message":"m","severity":""}])", true},
      {"another severity word", R"([{"category":"meta","message":"m","severity":"Error"}])", true},
      {"spaced", R"([ {"category": "robots", "message": "m", "severity": "warning"} ])", false},
      {"escaped category", R"([{"category":"robots\u002etxt","message":"m","severity":"info"}])", false},
      {"category that needs an escape", R"([{"category":"a\u003cb","message":"m","severity":"info"}])", false},
      {"repeated key", R"([{"category":"meta","severity":"info","severity":"error"}])", false},
      {"number severity", R"([{"category":"meta","severity":1}])", false},
      {"not objects", R"(["meta","error"])", false},
      {"an object", R"({"category":"meta","severity":"error"})", false},
      {"does not parse", R"([{"category":"meta","severity":"error"})", false},
  };
  const int64_t id = property();
  for (const auto& c : cases) {
    // Starts from real params and then replaces only the SEO text, because many of these texts
    // could not come from converting a record.
    db::UpsertScrapeResultParams stored =
        results::ResultToUpsertParams(id, models::Result{.URL = "https://example.com/"});
    stored.SeoVerificationErrors = c.text ? db::NullString(*c.text) : db::NullString();
    const results::FindingsSummary s = results::SummarizeFindings(stored);
    ASSERT_TRUE(s.Lists) << c.name;
    // The other figures are kept even when the pairs are not known, so the two are checked
    // separately.
    ASSERT_EQ(s.Lists->SEOPairs.has_value(), c.known) << c.name;
    // Through the kept text and back.
    results::CurrentStamp stamp;
    auto back = results::ReadFindingsSummary(db::NullString(results::EncodeFindingsSummary(s)), stamp);
    ASSERT_TRUE(back && back->Lists) << c.name;
    EXPECT_EQ(back->Lists->SEOPairs, s.Lists->SEOPairs) << c.name;
    if (!c.known) continue;
    std::vector<std::pair<std::string, std::string>> kept = *s.Lists->SEOPairs, read;
    const std::string text = c.text.value_or("");
    // For these texts the expected set is simply empty and SQLite is not asked: json_each fails on
    // blank text, and for "null" it gives one row, which would read as a pair of empty strings.
    const bool listed = c.text && text.find_first_not_of(' ') != std::string::npos && text != "[]" && text != "null";
    if (listed) {
      // The coalesce turns a missing key into an empty string, as the kept pairs do, and DISTINCT
      // matches their being kept once: the "as written" case has three findings but two pairs.
      auto rows = pool_->QueryContext(ctx_,
                                      "SELECT DISTINCT coalesce(json_extract(value, '$.category'), ''), "
                                      "coalesce(json_extract(value, '$.severity'), '') FROM json_each(?)",
                                      {text});
      ASSERT_TRUE(rows) << c.name;
      while (rows->Next().value_or(false)) {
        std::pair<std::string, std::string> p;
        ASSERT_TRUE(rows->Scan(p.first, p.second));
        read.push_back(p);
      }
    }
    // The order of the pairs carries no meaning, so both sides are sorted before they are
    // compared.
    std::sort(kept.begin(), kept.end());
    std::sort(read.begin(), read.end());
    EXPECT_EQ(kept, read) << c.name;
    // The prefilter looks for a word in its quotes within the raw text, so a kept word that is not
    // there literally would make it pass over the page. Empty values have nothing to look for.
    for (const auto& [category, severity] : kept)
      for (const std::string& word : {category, severity})
        if (!word.empty()) EXPECT_NE(text.find('"' + word + '"'), std::string::npos) << c.name << ": " << word;
  }
}

// The counts the impact ranking reads agree with the lists as a read gives
// them back, and a summary of the first version still reads, without them.
TEST_F(ResultsTest, SummaryCountsTheListsAsReadBack) {
  const int64_t id = property();
  models::Result page{.URL = "https://example.com/p", .StatusCode = 301, .RedirectCount = 3, .ResponseTimeMs = 2500};
  // The "name" finding is an ordinary JSON-LD error that a read drops, while the "parse" one is
  // kept. "Warning" with a capital tests that severities are matched exactly.
  page.SEOVerificationErrors = {{"meta", "title", "m", "error"},   {"jsonld", "name", "stale", "error"},
                                {"jsonld", "parse", "m", "info"},  {"links", "a", "m", "warning"},
                                {"links", "b", "m", "Warning"},    {"meta", "d", "m", "info"}};
  page.SecurityVerificationErrors = {{"headers", "h", "m", "warning"}, {"headers", "i", "m", "info"}};
  auto stored = results::ResultToUpsertParams(id, page);
  auto s = results::SummarizeFindings(stored);
  ASSERT_TRUE(s.Lists);
  // Of the six findings five are kept. The capitalised "Warning" counts as an entry but under no
  // severity, so the three severities add up to 4 and not 5.
  const results::FindingsSummary::SeverityCounts seo{.Entries = 5, .Errors = 1, .Warnings = 1, .Infos = 2};
  const results::FindingsSummary::SeverityCounts security{.Entries = 2, .Errors = 0, .Warnings = 1, .Infos = 1};
  auto same = [](const auto& a, const auto& b) {
    return a.Entries == b.Entries && a.Errors == b.Errors && a.Warnings == b.Warnings && a.Infos == b.Infos;
  };
  EXPECT_TRUE(same(s.Lists->KeptSEO, seo));
  EXPECT_TRUE(same(s.Lists->Security, security));
  EXPECT_EQ(s.Lists->RedirectCount, 3);
  EXPECT_EQ(s.Lists->ResponseTimeMs, 2500);
  // A security list that does not decode whole reads back as none.
  stored.SecurityVerificationErrors = db::NullString(R"([{"category":"headers","severity":"warning"},7])");
  // The first element alone would decode, but the number 7 spoils the list as a whole, so the
  // count is 0 and not 1.
  EXPECT_EQ(results::SummarizeFindings(stored).Lists->Security.Entries, 0);

  results::CurrentStamp stamp;
  // Without the list figures the encoder writes the first version of the format, which gives the
  // test an older text to read.
  s.Lists.reset();
  const std::string older = results::EncodeFindingsSummary(s);
  ASSERT_TRUE(older.starts_with("f1 ")) << older;
  auto read = results::ReadFindingsSummary(db::NullString(older), stamp);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->Lists);
  // This figure counts every stored finding, including the JSON-LD error that the kept count of 5
  // leaves out.
  EXPECT_EQ(read->SEOIssues, 6);
  // A summary cut short is no summary.
  s = results::SummarizeFindings(results::ResultToUpsertParams(id, page));
  const std::string whole = results::EncodeFindingsSummary(s);
  EXPECT_TRUE(results::ReadFindingsSummary(db::NullString(whole), stamp));
  // The first cut leaves only the head line with its line end; the second drops the last line end
  // and whatever follows it. Both must be refused, not read as a summary with fewer parts.
  for (size_t cut : {whole.find('\n') + 1, whole.rfind('\n')})
    EXPECT_FALSE(results::ReadFindingsSummary(db::NullString(whole.substr(0, cut)), stamp)) << cut;
}

// The counts-only reading takes a text exactly when the whole reading does,
// and gives the same counts: the views that weigh every page read it in place
// of the whole summary. (A summary made under another vocabulary is the
// views' test: checking JSON-LD here would load one.)
TEST_F(ResultsTest, SummaryCountsReadAsTheWholeSummaryReads) {
  const int64_t id = property();
  models::Result page{.URL = "https://example.com/p", .StatusCode = 200, .RedirectCount = 1, .ResponseTimeMs = 90};
  page.SEOVerificationErrors = {{"meta", "title", "m", "error"}, {"links", "a", "m", "warning"}};
  page.SecurityVerificationErrors = {{"headers", "h", "m", "info"}};
  results::CurrentStamp stamp;
  const std::string whole =
      results::EncodeFindingsSummary(results::SummarizeFindings(results::ResultToUpsertParams(id, page)));
  ASSERT_TRUE(whole.starts_with("f2 ")) << whole;
  // The uncut text comes first so that at least one accepted summary is compared. The cuts that
  // follow start at length 0, so the empty text is covered too.
  std::vector<std::string> texts{whole};
  // Every text cut short, and texts changed where a reading could slip.
  for (size_t cut = 0; cut < whole.size(); ++cut) texts.push_back(whole.substr(0, cut));
  // Changes the first occurrence only; when the text to replace does not occur, the whole text
  // comes back unchanged.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = whole;
    if (size_t at = t.find(from); at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  // The types are the last part, after the final line end. This page has no JSON-LD, so the part
  // is empty and type lists can simply be appended.
  const size_t typesAt = whole.rfind('\n') + 1;
  texts.push_back(replaced(" -\n", " \n"));
  texts.push_back(replaced("\nmeta\terror", "\nmeta\terror\textra"));
  // The escape spells the "d" of Product, so the list is valid JSON though not in its plain form.
  // The next text has a trailing comma and is not valid JSON.
  texts.push_back(whole + R"(["Pro\u0064uct"])");
  texts.push_back(whole + R"(["Product",])");
  texts.push_back(whole + R"(["Product","Offer"])");
  texts.push_back(whole.substr(0, typesAt) + "[]");
  // Joins the head line, relabelled as the first version, directly to the types and leaves out the
  // lines between them, which that version does not have.
  texts.push_back("f1" + whole.substr(2, whole.find('\n') - 2) + "\n" + whole.substr(typesAt));
  texts.push_back("f3" + whole.substr(2));
  for (const auto& text : texts) {
    auto full = results::ReadFindingsSummary(db::NullString(text), stamp);
    auto counts = results::ReadFindingsSummaryCounts(text, stamp);
    // Nothing here says which texts are accepted, only that both readers decide alike. A rejected
    // text has no counts to compare.
    ASSERT_EQ(full.has_value(), counts.has_value()) << text;
    if (!full) continue;
    // Alike once the parts the counts-only reading leaves out are dropped.
    full->Stamp.clear();
    full->Types.clear();
    // The counts-only reading reports that the pairs are known but does not carry them. Clearing
    // the list keeps it present and empty, whereas a reset would mean not known.
    if (full->Lists && full->Lists->SEOPairs) {
      EXPECT_TRUE(counts->Lists && counts->Lists->SEOPairs) << text;
      full->Lists->SEOPairs->clear();
    }
    // Comparing the encoded texts covers all figures at once without a comparison operator for the
    // summary type.
    EXPECT_EQ(results::EncodeFindingsSummary(*counts), results::EncodeFindingsSummary(*full)) << text;
  }
}

// A reader that asks for fewer parts of a summary takes exactly the texts the
// whole read takes, and what it keeps is what the whole read gives.
TEST(FindingsSummaryParts, TakeTheTextsTheWholeReadTakes) {
  // Built by hand and not from a page, so no database is needed and each part can be varied on its
  // own.
  results::FindingsSummary s{.SEOIssues = 3, .SecurityIssues = 1, .StoredJSONLDIssues = 1, .KeptSEOIssues = 2,
                             .Types = {"Product", "Offer"}};
  s.Lists = results::FindingsSummary::ListFigures{
      .KeptSEO = {.Entries = 2, .Errors = 1, .Warnings = 1}, .Security = {.Entries = 1, .Infos = 1},
      .RedirectCount = 2, .ResponseTimeMs = 90,
      .SEOPairs = std::vector<std::pair<std::string, std::string>>{{"meta", "error"}, {"links", "warning"}}};
  const std::string whole = results::EncodeFindingsSummary(s);
  // Changes a copy and encodes it again, so these texts are well formed. Damaged texts are made by
  // cutting or replacing in an encoded one.
  auto variant = [&](auto change) {
    results::FindingsSummary v = s;
    change(v);
    return results::EncodeFindingsSummary(v);
  };
  const std::string escapedType = variant([](auto& v) { v.Types = {"a\"b", "Product"}; });
  // Despite its name this runs from the second line to the end of the text, so it also holds the
  // pairs and the types.
  const std::string figuresLine = whole.substr(whole.find('\n') + 1);
  // The expectation guards the table: if the encoding changed and the piece were no longer found,
  // the case would silently test the undamaged text.
  auto replaced = [](std::string text, std::string_view what, std::string_view with) {
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
  };
  // The label appears in failure messages. A missing text stands for a NULL column, which is a
  // case of its own beside the empty string. Several entries make the pair line disagree with the
  // number of pairs given before it, in both directions.
  std::vector<std::pair<const char*, std::optional<std::string>>> texts = {
      {"whole", whole},
      {"no types", variant([](auto& v) { v.Types.clear(); })},
      {"first version", variant([](auto& v) { v.Lists.reset(); })},
      {"first version without types", variant([](auto& v) { v.Lists.reset(), v.Types.clear(); })},
      {"pairs not known", variant([](auto& v) { v.Lists->SEOPairs.reset(); })},
      {"no pairs", variant([](auto& v) { v.Lists->SEOPairs.emplace(); })},
      {"empty pair values", variant([](auto& v) { v.Lists->SEOPairs.emplace(std::vector<std::pair<std::string, std::string>>{{"", ""}, {"meta", ""}}); })},
      {"a type with an escape", escapedType},
      {"one type", variant([](auto& v) { v.Types = {"Thing"}; })},
      {"types that do not decode", whole.substr(0, whole.size() - 2) + "\\\"]"},
      {"types cut short", whole.substr(0, whole.size() - 1)},
      {"types not a list", whole.substr(0, whole.rfind('\n') + 1) + "{}"},
      {"a pair too few", replaced(whole, "\tlinks\twarning", "")},
      {"pairs left over", replaced(whole, "\tlinks\twarning", "\tlinks\twarning\tx\ty")},
      {"pairs where none are known",
       replaced(variant([](auto& v) { v.Lists->SEOPairs.reset(); }), "-1\n\n", "-1\nmeta\terror\n")},
      {"a figure missing", whole.substr(0, whole.find('\n') + 1) + figuresLine.substr(2)},
      {"no pair line", whole.substr(0, whole.find('\n') + 1 + figuresLine.find('\n') + 1)},
      {"head cut short", whole.substr(0, whole.find('\n') - 3) + whole.substr(whole.find('\n'))},
      {"no line end", whole.substr(0, whole.find('\n'))},
      {"another version", "f3" + whole.substr(2)},
      {"garbage", "f1 garbage"},
      {"empty", ""},
      {"NULL", std::nullopt},
  };
  results::CurrentStamp stamp;
  for (const auto& [name, text] : texts) {
    const db::NullString column = text ? db::NullString(*text) : db::NullString();
    const auto full = results::ReadFindingsSummary(column, stamp);
    for (bool lists : {false, true})
      for (bool types : {false, true}) {
        const auto part = results::ReadFindingsSummary(column, stamp, {.lists = lists, .types = types});
        // A part that was not asked for must still be checked: a text with damaged types has to be
        // judged the same by a reader that wants only the lists.
        ASSERT_EQ(part.has_value(), full.has_value()) << name << " lists " << lists << " types " << types;
        if (!full) continue;
        // The expected value is the whole reading with the unrequested parts removed, so a part
        // that was requested must match in full.
        results::FindingsSummary expected = *full;
        if (!lists) expected.Lists.reset();
        if (!types) expected.Types.clear();
        EXPECT_EQ(results::EncodeFindingsSummary(*part), results::EncodeFindingsSummary(expected))
            << name << " lists " << lists << " types " << types;
      }
  }
  // The cases reach both outcomes and both ways of reading the types.
  auto reads = [&](const std::string& t) { return results::ReadFindingsSummary(db::NullString(t), stamp); };
  // Agreement alone would also hold if every text were refused, so these checks pin down that the
  // plain and the escaped text are accepted and the damaged one is not.
  ASSERT_TRUE(reads(whole) && reads(whole)->Lists);
  EXPECT_EQ(reads(escapedType)->Types, (std::vector<std::string>{"a\"b", "Product"}));
  // The text ends in "Offer"]; putting a backslash before that last quote makes it part of the
  // string, which then never closes.
  EXPECT_FALSE(reads(whole.substr(0, whole.size() - 2) + "\\\"]"));
}

// Words are split at whitespace and each is put in double quotes, so FTS5 takes AND and OR as
// words to find and not as operators. A quote inside a word is doubled: "hi with its leading quote
// becomes """hi". Input without words gives an empty string.
TEST(PrepareFTSQuery, QuotesEachWord) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"seo   audit", R"("seo" "audit")"},
      {" \t\n ", ""},
      {"", ""},
      {R"(say "hi)", R"("say" """hi")"},
      {"AND OR", R"("AND" "OR")"},
  };
  for (const auto& c : cases) EXPECT_EQ(results::PrepareFTSQuery(c.in), c.want) << c.in;
}

}  // namespace

namespace {

// Every stored page row in rowid order, each column as text (NULL marked),
// leaving out the store times and the findings summary, whose text goes to
// summaries (NULL as nullopt). The summary is dropped when a row's lists
// change within the second of its last store, so whether a row stored twice
// keeps one depends on the clock, not on the path that stored it.
std::vector<std::string> pageRows(db::Pool& pool, const base::Context& ctx,
                                  std::vector<std::optional<std::string>>& summaries) {
  std::vector<std::string> out;
  // The rowid is selected by name because the star does not include it; it links a page to its
  // full-text entry, so it must match too.
  auto rows = pool.QueryContext(ctx, "SELECT rowid, * FROM scrape_results ORDER BY rowid");
  EXPECT_TRUE(rows) << rows.error().message();
  if (!rows) return out;
  while (true) {
    auto more = rows->Next();
    // An error while stepping is recorded as a failure, so a listing cut short cannot pass for a
    // complete one.
    EXPECT_TRUE(more) << more.error().message();
    if (!more || !*more) break;
    std::string line;
    for (int i = 0; i < rows->ColumnCount(); ++i) {
      std::string name = rows->ColumnName(i);
      if (name == "updated_at" || name == "created_at") continue;
      if (name == "findings_summary") {
        // One entry is added per row, in row order, so the position in summaries equals the
        // position in the returned list as long as the caller passes an empty vector.
        summaries.push_back(rows->IsNull(i) ? std::nullopt : std::optional<std::string>(rows->Text(i)));
        continue;
      }
      line += name + "=" + (rows->IsNull(i) ? std::string("NULL") : rows->Text(i)) + "|";
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Gives the rowids of the pages whose full-text entry matches the term, sorted, so the results
// from two stores can be compared directly.
std::vector<int64_t> matching(db::Pool& pool, const base::Context& ctx, const std::string& term) {
  std::vector<int64_t> out;
  auto rows = pool.QueryContext(
      ctx, "SELECT rowid FROM scrape_results_fts WHERE scrape_results_fts MATCH ? ORDER BY rowid", {term});
  EXPECT_TRUE(rows) << rows.error().message();
  if (!rows) return out;
  while (true) {
    auto more = rows->Next();
    if (!more || !*more) break;
    out.push_back(rows->Int64(0));
  }
  return out;
}

}  // namespace

// The batch store writes its rows in one statement where it can; what it
// leaves behind must be what storing the rows one by one leaves: the same
// rows, ids, rowids, outcomes and full-text index.
TEST_F(ResultsTest, BatchStoreLeavesWhatStoringPageByPageLeaves) {
  auto page = [](std::string url, std::string title, std::string body, bool scanned = false) {
    models::Result r;
    r.URL = std::move(url);
    r.Title = std::move(title);
    // Reads the title from the record because the parameter has already been moved from.
    r.Description = "about " + r.Title;
    r.Text = std::move(body);
    r.StatusCode = 200;
    r.AccessibilityScanned = scanned;
    if (scanned) r.AccessibilityResult = models::AccessibilityResult{.Passes = 71};
    return r;
  };
  // Holds one separate database with its prepared queries and two properties, so both ways of
  // storing start from the same state.
  struct Store {
    std::shared_ptr<db::Pool> pool;
    db::Queries q;
    int64_t mine = 0, other = 0;
  };
  auto open = [&](const std::string& name) {
    Store s;
    auto p = db::Open(dir_.file(name + "/quorvanel.db"));
    EXPECT_TRUE(p) << p.error().message();
    s.pool = *p;
    s.q = *db::Prepare(ctx_, *s.pool);
    // Both databases create the properties in the same order, so the property ids agree. Page ids
    // can depend on the property id, and the rows would not compare equal otherwise.
    for (auto* id : {&s.other, &s.mine}) {
      auto made = s.q.CreateProperty(ctx_, {.Uuid = name + std::to_string(id == &s.mine), .Name = "site",
                                            .Url = "https://example.com", .Icon = "Globe"});
      EXPECT_TRUE(made) << made.error().message();
      *id = made->ID;
    }
    // Stored before the batch: a page of this property (its id is kept and
    // its accessibility result too, the batch's copy not being scanned) and
    // another property's page at an address the batch also has.
    for (auto [owner, r] : {std::pair{s.mine, page("https://example.com/kept", "Kept walrus", "old lantern", true)},
                            std::pair{s.other, page("https://example.com/held", "Held", "other heron")}}) {
      auto params = results::ResultToUpsertParams(owner, r);
      EXPECT_TRUE(results::UpsertWithRetry(ctx_, s.q, params));
    }
    return s;
  };
  // Makes fresh params for each store because storing writes the final page id back into them; a
  // shared list would carry ids from one path to the other.
  auto batchOf = [&](const Store& s, bool withFailure) {
    std::vector<db::UpsertScrapeResultParams> out;
    out.push_back(results::ResultToUpsertParams(s.mine, page("https://example.com/new", "New walrus", "fresh lantern")));
    out.push_back(results::ResultToUpsertParams(s.mine, page("https://example.com/kept", "Kept again", "new heron")));
    // The same address comes twice in one batch, so the later copy must replace the earlier one
    // even though neither was in the table before.
    out.push_back(results::ResultToUpsertParams(s.mine, page("https://example.com/twice", "First", "early otter")));
    out.push_back(results::ResultToUpsertParams(s.mine, page("https://example.com/held", "Mine", "my heron")));
    out.push_back(results::ResultToUpsertParams(s.mine, page("https://example.com/twice", "Second", "late badger")));
    // The failing row sits between good ones, so a page after it must still be stored.
    if (withFailure)  // no such property: this row alone fails
      out.push_back(results::ResultToUpsertParams(999, page("https://example.com/lost", "Lost", "lost lantern")));
    out.push_back(results::ResultToUpsertParams(s.mine, page("https://example.com/last", "Last", "final walrus")));
    return out;
  };
  // Turns each outcome into text so that a failure is compared by its message and not just as a
  // failure.
  auto text = [](const std::vector<base::Status>& got) {
    std::vector<std::string> out;
    for (const auto& st : got) out.push_back(st ? "ok" : st.error().message());
    return out;
  };

  // The first run lets every row store; the second makes the batch cope with a row that fails
  // while its neighbours go through. Each run has its own database files, named by the tag.
  for (bool withFailure : {false, true}) {
    SCOPED_TRACE(withFailure ? "a row fails" : "every row stores");
    std::string tag = withFailure ? "f" : "c";
    Store together = open("together-" + tag), single = open("single-" + tag);

    auto batch = batchOf(together, withFailure);
    auto got = results::upsertBatchWithRetry(ctx_, *together.pool, together.q, batch, nullptr,
                                             [](auto) { return true; });
    auto one = batchOf(single, withFailure);
    std::vector<base::Status> want;
    // The page-by-page store gives the reference that outcomes, ids, rows and index are measured
    // against.
    for (auto& params : one) want.push_back(results::UpsertWithRetry(ctx_, single.q, params));

    EXPECT_EQ(text(got), text(want));
    for (size_t k = 0; k < batch.size(); ++k) EXPECT_EQ(batch[k].ID, one[k].ID) << k;
    // The other property already holds the plain id for this address, so this page must end up
    // with the property's own id, written back into its params.
    EXPECT_EQ(batch[3].ID, results::PropertyPageID(together.mine, "https://example.com/held"));
    EXPECT_EQ(batch[4].ID, batch[2].ID);  // the same address twice keeps the first id

    std::vector<std::optional<std::string>> summaries, singleSummaries;
    auto rows = pageRows(*together.pool, ctx_, summaries);
    // The text includes the rowid, so the batch must also insert the new pages in the same order
    // and without gaps.
    EXPECT_EQ(rows, pageRows(*single.pool, ctx_, singleSummaries));
    // A summary either path keeps is the same text; the pages stored once
    // in the batch keep theirs.
    ASSERT_EQ(summaries.size(), singleSummaries.size());
    // Where only one path kept a summary the row is skipped, since that depends on the clock.
    for (size_t k = 0; k < summaries.size(); ++k)
      if (summaries[k] && singleSummaries[k]) EXPECT_EQ(*summaries[k], *singleSummaries[k]) << k;
    for (const char* once : {"https://example.com/new", "https://example.com/last"}) {
      db::NullString kept;
      auto st = together.pool->QueryRowContext(ctx_, "SELECT findings_summary FROM scrape_results WHERE url = ?",
                                               {std::string(once)}).Scan(kept);
      ASSERT_TRUE(st) << st.error().message();
      EXPECT_TRUE(kept.Valid) << once;
    }
    // Two rows were there before. The batch adds new, twice, last and this property's own held,
    // and updates kept, which makes six. The failing row adds none.
    EXPECT_EQ(rows.size(), 6u);
    // The terms come from titles and bodies, from old copies as well as new ones, so entries left
    // behind by a replaced row would show up as extra matches.
    for (const std::string term : {"walrus", "lantern", "heron", "otter", "badger", "kept", "second"})
      EXPECT_EQ(matching(*together.pool, ctx_, term), matching(*single.pool, ctx_, term)) << term;
    EXPECT_TRUE(matching(*together.pool, ctx_, "otter").empty());  // the later copy replaced its terms
    for (auto* s : {&together, &single}) {
      // FTS5 takes its commands as inserts into a column named after the table; this one fails
      // when the index is not consistent. The queries are closed before the pool they were
      // prepared on.
      auto check = s->pool->ExecContext(
          ctx_, "INSERT INTO scrape_results_fts(scrape_results_fts) VALUES('integrity-check')");
      EXPECT_TRUE(check) << check.error().message();
      (void)s->q.Close();
      (void)s->pool->Close();
    }
  }
}
