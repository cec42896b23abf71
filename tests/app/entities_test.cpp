#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/bound_service.h"
#include "app/event_recorder.h"
#include "base/log.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "urls/urls.h"

namespace {

using testvendor::Answer;
using testvendor::EnvVar;
using testvendor::Seen;

std::mutex entityLogMu;
std::vector<std::string> entityLogLines;
void collectEntityLog(std::string_view line) {
  std::lock_guard l(entityLogMu);
  entityLogLines.emplace_back(line);
}

// A service over a real database file, with a fake relay that answers
// entity requests from the text it is sent and embedding requests with
// fixed vectors.
class AIService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The crawls check JSON-LD against the vocabulary: from this test's own
    // cache, not from wherever the test before left the cache folder.
    testutil::UseVocabularyCache(dir);
    ASSERT_TRUE(s.ok());
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', 'https://e.test/')"));
    // A handler of the path: it runs outside the fake's lock, so model calls
    // can be held side by side.
    relay.handle("POST /api/proxy/gemini", [this](const Seen& r) -> Answer {
      auto body = base::json::Parse(r.body);
      if (!body) return Answer{400, "bad"};
      if (body->find("action")->asString() == "batchEmbedContents") {
        std::vector<std::vector<float>> vs;
        for (size_t i = 0; i < testvendor::EmbedRequestTexts(r.body).size(); ++i) vs.push_back({1, 0.25f});
        return Answer{200, testvendor::EmbedAnswer(vs)};
      }
      holdWhileAsked();
      std::string prompt = body->find("contents")->array()[0].find("parts")->array()[0].find("text")->asString();
      std::string text = prompt.substr(prompt.rfind("Text:\n") + 6);
      // An outage of the model, a page it always fails on and one it
      // refuses; a page it finds nothing in.
      const std::string overloaded = R"({"error":{"code":503,"message":"overloaded"}})";
      if (outage.fetch_sub(1) > 0 || base::Contains(text, "Broken")) return Answer{503, overloaded};
      if (base::Contains(text, "Refused")) return Answer{400, R"({"error":{"code":400,"message":"refused"}})"};
      if (base::Contains(text, "Nothing here"))
        return Answer{200, testvendor::GenerateAnswer(R"({"people":[],"places":[],"organizations":[],"events":[]})")};
      std::string who = base::Contains(text, "Lovelace") ? "Ada Lovelace" : "Nobody";
      return Answer{200, testvendor::GenerateAnswer("```json\n{\"people\":[\"" + who +
                                                    "\"],\"places\":[\"Paris\"],\"summary\":\"About " + who +
                                                    ".\"}\n```")};
    });
    {
      std::lock_guard l(entityLogMu);
      entityLogLines.clear();
    }
    base::SetLogSink(collectEntityLog);
  }
  void TearDown() override {
    base::SetLogSink(nullptr);
    settings::SetSecretStore(nullptr);
  }
  void page(const std::string& id, const std::string& url, std::optional<std::string> title,
            std::optional<std::string> text, std::optional<std::string> entities = std::nullopt) {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO scrape_results (id, property_id, url, status_code, title, text, "
                                    "extracted_entities) VALUES (?, 1, ?, 200, ?, ?, ?)",
                                    {id, url, title, text, entities}));
  }
  void traffic(const std::string& url, int64_t clicks, int64_t impressions, int64_t sessions) {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) "
                                    "VALUES (1, ?, 'gsc', ?, ?)",
                                    {url, clicks, impressions}));
    ASSERT_TRUE(s.pool->ExecContext(
        ctx, "INSERT INTO analytics_page_cache (property_id, url, source, sessions) VALUES (1, ?, 'ga4', ?)",
        {url, sessions}));
  }
  // While held, every model call waits for release; the test can wait for
  // calls to arrive.
  void holdWhileAsked() {
    std::unique_lock l(holdMu);
    ++asked;
    holdCv.notify_all();
    holdCv.wait(l, [&] { return !held; });
  }
  bool waitForAsked(int n) {
    std::unique_lock l(holdMu);
    return holdCv.wait_for(l, std::chrono::seconds(60), [&] { return asked >= n; });
  }
  void release() {
    std::lock_guard l(holdMu);
    held = false;
    holdCv.notify_all();
  }
  int64_t count(const std::string& sql) {
    int64_t n = -1;
    EXPECT_TRUE(s.pool->QueryRowContext(ctx, sql).Scan(n));
    return n;
  }
  std::optional<std::string> column(const std::string& col, const std::string& id) {
    db::NullString v;
    EXPECT_TRUE(s.pool->QueryRowContext(ctx, "SELECT " + col + " FROM scrape_results WHERE id = ?", {id}).Scan(v));
    return v.Valid ? std::optional(v.String) : std::nullopt;
  }
  base::json::Value result(const binding::Outcome& o) {
    EXPECT_TRUE(o) << o.error().message();
    return o ? base::json::Parse(*o).value() : base::json::Value();
  }

  // Model calls still to fail with 503 before it answers again.
  std::atomic<int> outage{0};
  std::mutex holdMu;
  std::condition_variable holdCv;
  bool held = false;
  int asked = 0;
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<testutil::Recorder> events = std::make_shared<testutil::Recorder>();
  testutil::BoundService s{dir, events};
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
  EnvVar gemini{"GEMINI_API_KEY", std::nullopt};
  EnvVar google{"GOOGLE_API_KEY", std::nullopt};
};

TEST_F(AIService, ACrawlExtractsEntitiesAndEmbedsItsPages) {
  auto article = [](const std::string& who, const std::string& links) {
    return "<html><head><title>" + who + "</title></head><body><nav>" + links +
           "</nav><article><h1>" + who + "</h1><p>" + who +
           " wrote the first program for an engine that was never built, in notes that ran longer than the "
           "paper they described. The notes were read for a century.</p><p>Her work still matters to "
           "everyone who writes programs today, and the story is told again and again.</p></article></body></html>";
  };
  testnet::LoopbackServer site;
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(article("Ada Lovelace", R"(<a href="/b">b</a><a href="/c">c</a>)"), "text/html");
  });
  site.server().Get("/b", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(article("Someone Else", R"(<a href="/">home</a>)"), "text/html");
  });
  site.server().Get("/c", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><head><title>empty</title></head><body></body></html>", "text/html");
  });
  site.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));
  ASSERT_TRUE(settings::SetIntegrations(ctx, s.pool.get(), {{"gemini", {{"extract_embeddings", "true"}}}}));
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");

  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  s.svc->waitForBackgroundWork();
  site.Stop();

  auto entitiesOf = [&](const std::string& url) {
    db::NullString v;
    EXPECT_TRUE(s.pool->QueryRowContext(ctx, "SELECT extracted_entities FROM scrape_results WHERE url = ?", {url}).Scan(v));
    return v.Valid ? std::optional(v.String) : std::nullopt;
  };
  EXPECT_EQ(entitiesOf(base), R"({"people":["Ada Lovelace"],"places":["Paris"],"organizations":null,"events":null,"summary":"About Ada Lovelace."})");
  EXPECT_EQ(entitiesOf(base + "/b"), R"({"people":["Nobody"],"places":["Paris"],"organizations":null,"events":null,"summary":"About Nobody."})");
  EXPECT_EQ(entitiesOf(base + "/c"), std::nullopt);  // no main content, no request

  int64_t embedded = 0;
  ASSERT_TRUE(s.pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM scrape_results WHERE embedding = '[1,0.25]'").Scan(embedded));
  EXPECT_EQ(embedded, 3);
  size_t generate = 0, embed = 0;
  for (const auto& r : relay.seen()) {
    EXPECT_EQ(r.authorization, "Bearer acct");
    (base::Contains(r.body, "batchEmbedContents") ? embed : generate)++;
  }
  EXPECT_EQ(generate, 2u);
  EXPECT_EQ(embed, 1u);

  // The entities view reads what the crawl stored.
  auto v = result(s.Call("GetPropertyEntities", R"([1, "", "", 1, 50, ""])"));
  EXPECT_EQ(v.find("total")->numberText(), "3");
  const auto& first = v.find("entities")->array()[0];
  EXPECT_EQ(first.find("name")->asString(), "Paris");
  EXPECT_EQ(first.find("count")->numberText(), "2");
}

// A site of an index and 100 articles, each naming someone.
class ArticleSite {
 public:
  ArticleSite() {
    srv_.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
      std::string links;
      for (int i = 0; i < 100; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">" + std::to_string(i) + "</a>";
      res.set_content("<html><head><title>Index</title></head><body>" + links + "</body></html>", "text/html");
    });
    srv_.server().Get(R"(/p(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      std::string who = "Person " + std::string(req.matches[1]);
      res.set_content("<html><head><title>" + who + "</title></head><body><article><h1>" + who + "</h1><p>" + who +
                          " wrote the first program for an engine that was never built, in notes that ran longer "
                          "than the paper they described.</p><p>The notes were read for a century by everyone who "
                          "writes programs today, and the story is told again and again.</p></article></body></html>",
                      "text/html");
    });
    srv_.Start();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(srv_.port()) + "/"; }

 private:
  testnet::LoopbackServer srv_;
};

TEST_F(AIService, ACrawlEndsWhileTheModelIsStillBusy) {
  ArticleSite site;
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {site.url()}));
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");
  held = true;

  ASSERT_TRUE(s.svc->StartCrawl(1, site.url()));
  // Every page is stored and the crawl ends while no model call has answered,
  // and the calls run side by side.
  bool completed = events->waitFor("crawl:complete", 1, std::chrono::seconds(60));
  bool sideBySide = waitForAsked(2);
  release();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(sideBySide);
  s.svc->waitForBackgroundWork();

  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE url LIKE '%/p%'"), 100);
  // Every page with main content has its entities, read back from its row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE extracted_entities IS NULL AND "
                  "(TRIM(COALESCE(content_html, '')) <> '' OR TRIM(COALESCE(readable_html, '')) <> '')"),
            0);
  EXPECT_GE(count("SELECT COUNT(*) FROM scrape_results WHERE extracted_entities LIKE '%Paris%'"), 100);
}

// Three writers share the file: the crawl's store, the extraction saving what
// the model found, and snapshots taken meanwhile. None of them loses a write
// to a busy database.
TEST_F(AIService, EveryWriteLandsWhileCrawlExtractionAndSnapshotsShareTheFile) {
  ArticleSite site;
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {site.url()}));
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");

  ASSERT_TRUE(s.svc->StartCrawl(1, site.url()));
  int taken = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!events->waitFor("crawl:complete", 1, std::chrono::milliseconds(1))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the crawl did not end";
    auto snap = s.svc->CreateCrawlSnapshot(1, "during " + std::to_string(taken));
    ASSERT_TRUE(snap) << snap.error().message();
    ++taken;
  }
  s.svc->waitForBackgroundWork();

  EXPECT_GT(taken, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM crawl_snapshots WHERE property_id = 1 AND label LIKE 'during %'"), taken);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE url LIKE '%/p%'"), 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE url LIKE '%/p%' AND extracted_entities IS NULL"), 0);
  std::lock_guard l(entityLogMu);
  for (const auto& line : entityLogLines) EXPECT_EQ(line.find("database is locked"), std::string::npos) << line;
}

TEST_F(AIService, StopAndANewCrawlEndTheEntityBacklog) {
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");
  auto article = [](int i) {
    models::Result r;
    r.URL = "https://e.test/a" + std::to_string(i);
    r.StatusCode = 200;
    r.HTML = "<p>x</p>";
    r.ContentHTML = "<p>Ada Lovelace " + std::to_string(i) + "</p>";
    return r;
  };
  // The crawls in turn: the first stores ten pages and runs on until it is
  // replaced, the second stores one, the third ten; each says when it has
  // stored its pages.
  struct Run {
    int from, to;
    bool untilReplaced;
  };
  const Run runs[] = {{0, 10, true}, {10, 11, false}, {20, 30, false}};
  std::mutex mu;
  std::condition_variable cv;
  int started = 0, stored = 0;
  s.svc->setCrawlRunner([&](const base::Context& c, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                            std::vector<scraper::CrawlOption>) {
    Run run;
    {
      std::lock_guard l(mu);
      run = runs[started++];
    }
    for (int i = run.from; i < run.to; ++i) EXPECT_TRUE(cb(id, article(i)));
    {
      std::lock_guard l(mu);
      ++stored;
      cv.notify_all();
    }
    if (run.untilReplaced) c.Wait();
  });
  auto waitForStored = [&](int n) {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return stored >= n; });
  };

  held = true;
  ASSERT_TRUE(s.svc->StartCrawl(1, "https://e.test/"));
  ASSERT_TRUE(waitForAsked(4));  // as many calls as run at once
  ASSERT_TRUE(s.svc->StartCrawl(1, "https://e.test/"));
  waitForStored(2);
  release();
  s.svc->waitForBackgroundWork();
  // The replaced crawl's running calls finish, its waiting pages are dropped,
  // and the new crawl's page has its turn.
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE extracted_entities IS NOT NULL"), 5);
  EXPECT_TRUE(column("extracted_entities", urls::PageID("https://e.test/a10")).has_value());

  // A stop after a crawl has ended stops no crawl and ends no backlog: the
  // finished crawl's pages are all extracted.
  {
    std::lock_guard l(holdMu);
    held = true;
    asked = 0;
  }
  ASSERT_TRUE(s.svc->StartCrawl(1, "https://e.test/"));
  ASSERT_TRUE(waitForAsked(4));
  events->waitFor("crawl:work_done", 3);
  s.svc->StopCrawl();
  release();
  s.svc->waitForBackgroundWork();
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE extracted_entities IS NOT NULL"), 15);
}

// A crawl's entity backlog is in the store: a stop of another property's
// crawl leaves it, and closing the program mid-way (during a crawl, too)
// leaves it for the next start, which extracts the rest.
TEST_F(AIService, TheEntityBacklogOutlivesAnotherCrawlsStopAndARestart) {
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");
  ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u2', 'Other', 'https://o.test/')"));
  std::mutex mu;
  std::condition_variable cv;
  int otherStored = 0;
  s.svc->setCrawlRunner([&](const base::Context& c, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                            std::vector<scraper::CrawlOption>) {
    const std::string host = id == 1 ? "https://e.test/a" : "https://o.test/b";
    for (int i = 0; i < (id == 1 ? 6 : 3); ++i) {
      models::Result r;
      r.URL = host + std::to_string(i);
      r.StatusCode = 200;
      r.HTML = "<p>x</p>";
      r.ContentHTML = "<p>Ada Lovelace " + std::to_string(i) + "</p>";
      EXPECT_TRUE(cb(id, r));
    }
    if (id == 1) return;
    {
      std::lock_guard l(mu);
      ++otherStored;
      cv.notify_all();
    }
    c.Wait();  // runs until it is stopped
  });
  auto status = [&](int64_t id) {
    return s.CallAs<app::EntityExtractionStatus>("GetEntityExtractionStatus", "[" + std::to_string(id) + "]");
  };

  held = true;
  ASSERT_TRUE(s.svc->StartCrawl(1, "https://e.test/"));
  ASSERT_TRUE(waitForAsked(4));
  events->waitFor("crawl:work_done", 1);  // the first crawl has ended
  auto crawlOther = [&](int n) {
    ASSERT_TRUE(s.svc->StartCrawl(2, "https://o.test/"));
    std::unique_lock l(mu);
    cv.wait(l, [&] { return otherStored >= n; });
  };
  crawlOther(1);
  // The other property's pages wait behind the first one's, which says so.
  auto waiting = status(2);
  EXPECT_EQ(std::tie(waiting.Queued, waiting.Ahead), std::tuple(3, 6));
  EXPECT_EQ(status(1).Ahead, 0);
  s.svc->StopCrawl();
  events->waitFor("crawl:work_done", 2);
  auto first = status(1), other = status(2);
  EXPECT_EQ(std::tie(first.Total, first.Queued), std::tuple(6, 6));
  // The stopped crawl's pages are not to extract, and stay counted as never
  // read.
  EXPECT_EQ(std::tie(other.Total, other.Queued, other.Stopped, other.Ahead), std::tuple(3, 0, 3, 0));

  // Closing the program, with the other property crawled again, ends the
  // calls in flight and the crawl; nothing is lost.
  crawlOther(2);
  s.svc.reset();
  release();
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE extracted_entities IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM entity_backlog WHERE state = 'queued'"), 9);

  s.svc = app::NewAppService(nullptr, events, &*s.queries, s.pool);
  s.svc->Bind(s.reg);
  s.svc->waitForBackgroundWork();
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE url LIKE 'https://e.test/a%' AND extracted_entities "
                  "LIKE '%Ada Lovelace%'"),
            6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE url LIKE 'https://o.test/%' AND extracted_entities "
                  "IS NOT NULL"),
            3);
  auto done = status(1);
  EXPECT_EQ(std::tie(done.Total, done.Queued, done.Found), std::tuple(6, 0, 6));
}

// A model that is away for a moment is waited out; a page it keeps failing
// on, or refuses, is marked failed, and the count says how each page came
// out, also in the last progress event.
TEST_F(AIService, AModelOutageIsRetriedAndAPageThatKeepsFailingIsMarked) {
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");
  s.svc->setEntityRetryPause(std::chrono::milliseconds(1));
  const std::vector<std::string> texts = {"Ada Lovelace", "Ada Lovelace again", "Broken", "Refused", "Nothing here"};
  s.svc->setCrawlRunner([&](const base::Context&, int64_t id, const std::string&, const scraper::ResultCallback& cb,
                            std::vector<scraper::CrawlOption>) {
    for (size_t i = 0; i < texts.size(); ++i) {
      models::Result r;
      r.URL = "https://e.test/p" + std::to_string(i);
      r.StatusCode = 200;
      r.HTML = "<p>x</p>";
      r.ContentHTML = "<p>" + texts[i] + "</p>";
      EXPECT_TRUE(cb(id, r));
    }
  });
  outage = 8;  // two attempts' worth of the four models
  ASSERT_TRUE(s.svc->StartCrawl(1, "https://e.test/"));
  s.svc->waitForBackgroundWork();

  auto st = s.CallAs<app::EntityExtractionStatus>("GetEntityExtractionStatus", "[1]");
  EXPECT_EQ(std::tie(st.Total, st.Queued, st.Found, st.None, st.Failed), std::tuple(5, 0, 2, 1, 2));
  auto attempts = [&](size_t i) {
    return count("SELECT attempts FROM entity_backlog WHERE state = 'failed' AND page_id = '" +
                 urls::PageID("https://e.test/p" + std::to_string(i)) + "'");
  };
  EXPECT_EQ(attempts(2), 5);  // 503 every time: tried five times
  EXPECT_EQ(attempts(3), 1);  // 400: not tried again
  EXPECT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE extracted_entities LIKE '%Ada Lovelace%'"), 2);
  auto progress = events->data("entities:progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), R"({"property_id":1,"total":5,"queued":0,"found":2,"none":1,"failed":2,"stopped":0,"ahead":0})");
}

TEST_F(AIService, CrawlWithoutAccountTokenSendsNothing) {
  testnet::LoopbackServer site;
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body><article><p>Ada Lovelace wrote notes that ran long and were read for a "
                    "century by everyone.</p></article></body></html>",
                    "text/html");
  });
  site.Start();
  EnvVar key("GEMINI_API_KEY", "k");  // the crawl road uses the account token only
  ASSERT_TRUE(s.svc->StartCrawl(1, "http://127.0.0.1:" + std::to_string(site.port()) + "/"));
  s.svc->waitForBackgroundWork();
  site.Stop();
  EXPECT_TRUE(relay.seen().empty());
}

TEST_F(AIService, ExtractOnDemandAndSave) {
  page("p1", "https://e.test/a", "Ada Lovelace", "Notes.");
  page("empty", "https://e.test/e", std::nullopt, "  \n ");
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");

  auto got = result(s.Call("ExtractEntitiesForArticle", R"(["p1"])"));
  EXPECT_EQ(base::json::Write(got), R"({"events":null,"organizations":null,"people":["Ada Lovelace"],"places":["Paris"],"summary":"About Ada Lovelace."})");
  EXPECT_EQ(column("extracted_entities", "p1"), std::nullopt);  // nothing stored

  auto none = s.Call("ExtractEntitiesForArticle", R"(["empty"])");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no text content to extract from for article empty");
  EXPECT_EQ(relay.seen().size(), 1u);

  EXPECT_TRUE(s.Call("SaveExtractedEntities", R"(["p1", {"people":["A"]}])"));
  EXPECT_EQ(column("extracted_entities", "p1"), R"({"people":["A"],"places":null,"organizations":null,"events":null})");
  EXPECT_TRUE(s.Call("SaveExtractedEntities", R"(["p1", null])"));
  EXPECT_EQ(column("extracted_entities", "p1"), std::nullopt);
  EXPECT_TRUE(s.Call("SaveExtractedEntities", R"(["nope", {"people":["A"]}])"));
}

TEST_F(AIService, EntitiesByTypeCountAndPage) {
  // 120 organisations on one page, Acme under two types, Paris and paris on two
  // pages, an entity named on 25 pages, a page that does not decode.
  std::string orgs;
  for (int i = 0; i < 120; ++i) orgs += std::string(i ? "," : "") + "\"Org " + std::to_string(1000 + i) + "\"";
  page("many", "https://e.test/many", "Many", "x", R"({"organizations":[)" + orgs + "]}");
  page("a", "https://e.test/a", "A", "x", R"({"places":["Paris","Sparta"],"organizations":["Acme"],"people":["Acme"]})");
  page("b", "https://e.test/b", std::nullopt, "x", R"({"places":[" paris ",""]})");
  page("bad", "https://e.test/bad", "Bad", "x", R"({"places":"Paris"})");
  for (int i = 0; i < 25; ++i)
    page("w" + std::to_string(i), "https://e.test/w" + std::to_string(i), "W", "x", R"({"events":["Expo"]})");

  auto all = result(s.Call("GetPropertyEntities", R"([1, "", "", 1, 0, ""])"));
  EXPECT_EQ(all.find("total")->numberText(), "125");  // 120 orgs, Paris, Sparta, Acme x2, Expo
  EXPECT_EQ(all.find("limit")->numberText(), "50");
  const auto& top = all.find("entities")->array()[0];
  EXPECT_EQ(top.find("name")->asString(), "Expo");
  EXPECT_EQ(top.find("count")->numberText(), "25");
  EXPECT_EQ(top.find("page_refs")->array().size(), 20u);
  const auto& paris = all.find("entities")->array()[1];
  EXPECT_EQ(paris.find("name")->asString(), "Paris");
  EXPECT_EQ(paris.find("count")->numberText(), "2");
  EXPECT_EQ(base::json::Write(paris.find("page_refs")->array()[1]), R"({"id":"b","title":"","url":"https://e.test/b"})");

  struct Case {
    const char* args;
    size_t listed;
    const char* total;
  };
  const Case cases[] = {
      {R"([1, "", "organizations", 3, 50, ""])", 21, "121"},  // 101..121 (Acme too)
      {R"([1, "", "organizations", 4, 50, ""])", 0, "121"},
      {R"([1, "", "  Places ", 1, 50, ""])", 2, "2"},
      {R"([1, "PAR", "", 1, 50, ""])", 2, "2"},  // Paris and Sparta
      {R"([1, "acme", "", 1, 50, ""])", 2, "2"},  // one name under two types
  };
  for (const auto& c : cases) {
    auto v = result(s.Call("GetPropertyEntities", c.args));
    EXPECT_EQ(v.find("entities")->array().size(), c.listed) << c.args;
    EXPECT_EQ(v.find("total")->numberText(), c.total) << c.args;
  }
  EXPECT_EQ(top.find("page_count")->numberText(), "25");  // all of them, not the 20 listed
  EXPECT_EQ(paris.find("page_count")->numberText(), "2");

  // A sort orders the whole list before paging: the first and the last of
  // each order are the same whichever page size shows them.
  struct Sorted {
    const char* sort;
    const char* first;  // first of page 1
    const char* last;   // last of the last page
  };
  for (const Sorted& c : std::vector<Sorted>{{"name", "Acme", "Sparta"},
                                            {"-name", "Sparta", "Acme"},
                                            {"count", "Acme", "Expo"},
                                            {"-count", "Expo", "Sparta"},
                                            {"-pages", "Expo", "Sparta"},
                                            {"type", "Expo", "Sparta"}}) {
    SCOPED_TRACE(c.sort);
    std::string q = std::string(R"([1, "", "", 1, 7, ")") + c.sort + "\"]";
    auto first = result(s.Call("GetPropertyEntities", q));
    EXPECT_EQ(first.find("entities")->array()[0].find("name")->asString(), c.first);
    q = std::string(R"([1, "", "", 18, 7, ")") + c.sort + "\"]";  // entities 120 to 125
    auto last = result(s.Call("GetPropertyEntities", q));
    ASSERT_EQ(last.find("entities")->array().size(), 6u);
    EXPECT_EQ(last.find("entities")->array().back().find("name")->asString(), c.last);
  }
  // Page 2 by name goes on where page 1 stopped.
  auto p1 = result(s.Call("GetPropertyEntities", R"([1, "", "", 1, 3, "name"])"));
  auto p2 = result(s.Call("GetPropertyEntities", R"([1, "", "", 2, 3, "name"])"));
  EXPECT_EQ(p1.find("entities")->array()[2].find("name")->asString(), "Expo");
  EXPECT_EQ(p2.find("entities")->array()[0].find("name")->asString(), "Org 1000");

  auto zero = s.Call("GetPropertyEntities", R"([0, "", "", 7, 5, ""])");
  EXPECT_EQ(zero.value_or(""), R"({"entities":[],"total":0,"page":7,"limit":5})");
}

TEST_F(AIService, TopicsMergeByLowerCasedName) {
  page("a", "https://e.test/a", "A", "x", R"({"places":["Paris"],"organizations":["Acme"],"people":["Acme"]})");
  page("b", "https://e.test/b", "B", "x", R"({"places":[" paris"]})");
  page("c", "https://e.test/c", "C", "x", R"({"events":["Zed","Alpha"]})");
  page("quiet", "https://e.test/quiet", "Q", "x", R"({"places":["Nowhere"]})");
  EXPECT_EQ(s.Call("GetTopicCoverageForProperty", "[1]").value_or(""), "[]");  // no traffic yet

  traffic("https://e.test/a", 10, 100, 1);
  traffic("https://e.test/b", 5, 50, 2);
  traffic("https://e.test/c", 15, 20, 3);
  auto rows = result(s.Call("GetTopicCoverageForProperty", "[1]")).array();
  std::vector<std::string> got;
  for (const auto& r : rows) got.push_back(base::json::Write(r));
  EXPECT_EQ(got, (std::vector<std::string>{
                     // Equal clicks and sessions: more impressions first, then by name.
                     R"({"pages":["https://e.test/a","https://e.test/b"],"topic":"Paris","total_clicks":15,"total_impressions":150,"total_sessions":3})",
                     R"({"pages":["https://e.test/c"],"topic":"Alpha","total_clicks":15,"total_impressions":20,"total_sessions":3})",
                     R"({"pages":["https://e.test/c"],"topic":"Zed","total_clicks":15,"total_impressions":20,"total_sessions":3})",
                     // Acme, named twice on one page: that page's figures once.
                     R"({"pages":["https://e.test/a"],"topic":"Acme","total_clicks":10,"total_impressions":100,"total_sessions":1})",
                 }));

  // Figures cached for another spelling of a page's address (a trailing
  // slash) join it as rows of their own; the page is still listed once.
  traffic("https://e.test/b/", 1, 1, 1);
  rows = result(s.Call("GetTopicCoverageForProperty", "[1]")).array();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].find("topic")->asString(), "Paris");
  EXPECT_EQ(base::json::Write(*rows[0].find("pages")), R"(["https://e.test/a","https://e.test/b"])");
}

// Topic coverage reads the newest 100,000 pages of a property. Past that
// many, the pages before the cut keep their topics and only the older ones
// lose theirs; pages stored in the same second are cut by address.
TEST_F(AIService, TopicsOfTheNewestPagesOfAPropertyPastTheCap) {
  // The last crawl stored 99,999 pages in one second (one of them with
  // entities); an older one left two, so the cut falls between those two.
  constexpr const char* kLast = "2026-12-17 10:57:49";
  constexpr const char* kOlder = "2026-11-02 08:00:00";
  ASSERT_TRUE(s.pool->ExecContext(
      ctx,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99998) "
      "INSERT INTO scrape_results (id, property_id, url, status_code, updated_at) "
      "SELECT 'p' || i, 1, 'https://e.test/p' || i, 200, ? FROM n",
      {kLast}));
  struct Stored {
    const char* id;
    const char* at;
    const char* entities;
  };
  for (const Stored& p : {Stored{"last", kLast, R"({"places":["Paris"]})"},
                          Stored{"older-a", kOlder, R"({"people":["Ada Lovelace"]})"},
                          Stored{"older-b", kOlder, R"({"people":["Charles Babbage"]})"}}) {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO scrape_results (id, property_id, url, status_code, "
                                    "extracted_entities, updated_at) VALUES (?, 1, ?, 200, ?, ?)",
                                    {p.id, std::string("https://e.test/") + p.id, p.entities, p.at}));
    traffic(std::string("https://e.test/") + p.id, 3, 30, 1);
  }
  ASSERT_EQ(count("SELECT COUNT(*) FROM scrape_results WHERE property_id = 1"), 100001);

  const base::json::Value rows = result(s.Call("GetTopicCoverageForProperty", "[1]"));
  std::vector<std::string> topics;
  for (const auto& r : rows.array()) topics.push_back(r.find("topic")->asString());
  EXPECT_EQ(topics, (std::vector<std::string>{"Ada Lovelace", "Paris"}));
}

}  // namespace

// The near-duplicates view's semantic mode: stored vectors are grouped without
// a request; without them the pages are embedded on the spot with the account
// token; without any credential there are no groups and nothing is sent.
TEST_F(AIService, SemanticNearDuplicatesFromStoredOrFreshEmbeddings) {
  auto embedded = [&](const std::string& id, const std::string& vector) {
    page(id, "https://e.test/" + id, "Title " + id, "Text of " + id);
    ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET embedding = ? WHERE id = ?", {vector, id}));
  };
  // a and b point almost the same way (cosine 0.96); c is at right angles to a.
  embedded("a", "[1,0]");
  embedded("b", "[0.96,0.28]");
  embedded("c", "[0,1]");
  for (const char* mode : {"[1, \"semantic\"]", "[1, \" Semantic \"]", "[1, \"SEMANTIC\"]"}) {
    auto groups = result(s.Call("GetNearDuplicateGroups", mode));
    ASSERT_TRUE(groups.isArray()) << mode;
    ASSERT_EQ(groups.array().size(), 1u) << mode;
    const auto& g = groups.array()[0];
    std::vector<std::string> urls;
    for (const auto& u : g.find("urls")->array()) urls.push_back(u.asString());
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"https://e.test/a", "https://e.test/b"}));
    EXPECT_NEAR(g.find("similarity_score")->asDouble(), 0.96, 1e-5);
  }
  EXPECT_TRUE(relay.seen().empty());

  // Only one stored vector: without a credential nothing is sent and nothing found.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE scrape_results SET embedding = NULL WHERE id != 'a'"));
  auto none = s.Call("GetNearDuplicateGroups", R"([1, "semantic"])");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, "null");
  EXPECT_TRUE(relay.seen().empty());

  // With the account token the pages are embedded on the spot through the relay
  // (it answers the same vector for every page: one group of all three).
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");
  auto fresh = result(s.Call("GetNearDuplicateGroups", R"([1, "semantic"])"));
  ASSERT_EQ(fresh.array().size(), 1u);
  EXPECT_EQ(fresh.array()[0].find("urls")->array().size(), 3u);
  auto seen = relay.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].authorization, "Bearer acct");
  EXPECT_TRUE(base::Contains(seen[0].body, "batchEmbedContents"));
}
