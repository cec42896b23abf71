/*
 * Exercises the competitor feature from the bound calls down to the stored rows. Most tests save a
 * competitor list for the fixture's own property, let the service crawl or insert pages by hand,
 * and then read the list, the events and the gap reports back. Crawled sites are small loopback
 * servers, so hit counts show exactly what was fetched, and a held page keeps a crawl in progress
 * while a test acts on it. Crawls run in the background: a test waits for the events or the
 * background work before it checks final results. Several tests build the same report by a second
 * route and demand equal JSON.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>

#include "app/bound_service.h"
#include "app/event_recorder.h"
#include "app/service.h"
#include "base/log.h"
#include "base/strings.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "competitor/gaps.h"
#include "net/loopback.h"
#include "results/results.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using base::json::Value;
using settings::PropertyCompetitor;
using testvendor::EnvVar;

using Events = testutil::Recorder;

// A small loopback site: a home page linking to its articles, each article
// carrying JSON-LD of the given types. A held path answers only once released.
class RivalSite {
 public:
  // Articles are given without a leading slash, while the held path needs one, since it is
  // compared with the request path. With an empty held path no request waits, as a request path
  // begins with a slash.
  RivalSite(std::vector<std::string> articles, std::string jsonldType, std::string held = "") : held_(std::move(held)) {
    auto& srv = srv_.server();
    srv.Get("/", [this, articles](const httplib::Request&, httplib::Response& res) {
      // Counting comes before the lock further down in the article handler, because hit() takes
      // the same non-recursive mutex and would deadlock inside it.
      hit();
      std::string links;
      for (const auto& a : articles) links += "<a href=\"/" + a + "\">" + a + "</a>";
      res.set_content("<html><head><title>Home</title></head><body>" + links + "</body></html>", "text/html");
    });
    // The pattern admits no dot, so /robots.txt does not match here and falls to its own handler
    // below, which counts no hit. Tests can therefore expect one hit for the home page plus one
    // per article.
    srv.Get(R"(/([a-z0-9/-]+))", [this, jsonldType](const httplib::Request& req, httplib::Response& res) {
      hit();
      if (req.path == held_) {
        // One mutex and one condition variable serve both directions: the test waits for arrived_,
        // this handler for released_. Both sides wait with a predicate, so being woken by the
        // other side's notification does no harm.
        std::unique_lock l(mu_);
        arrived_ = true;
        cv_.notify_all();
        // The wait gives up the mutex, which lets hits() and release() go on meanwhile. released_
        // is never set back, so a later request for the held path is answered at once.
        cv_.wait(l, [&] { return released_; });
      }
      res.set_content("<html><head><title>" + req.path + "</title><script type=\"application/ld+json\">{\"@type\":\"" +
                          jsonldType + "\"}</script></head><body><p>text</p></body></html>",
                      "text/html");
    });
    // A 404 leaves the site without robots rules, and the fetch stays out of the hit counts.
    srv.Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    srv_.Start();
  }
  // A test that leaves early through a failed ASSERT would otherwise leave the handler thread
  // waiting for good while the server is being destroyed.
  ~RivalSite() { release(); }
  std::string url() const { return srv_.url("/"); }
  // The port is part of the competitor's domain here, which tells two sites on the same loopback
  // address apart.
  std::string host() const { return "127.0.0.1:" + std::to_string(srv_.port()); }
  int hits() {
    std::lock_guard l(mu_);
    return hits_;
  }
  // There is no timeout: this hangs if the held path is not requested, so the path must be one of
  // the site's articles and its crawl must really start.
  void waitForHeld() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return arrived_; });
  }
  // Can be called more than once, as happens when a test releases the site and the destructor does
  // so again.
  void release() {
    std::lock_guard l(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  void hit() {
    std::lock_guard l(mu_);
    ++hits_;
  }
  std::string held_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false, released_ = false;
  int hits_ = 0;
  // Declared last and so destroyed first, before the mutex, condition variable and counters that
  // its handlers use.
  testnet::LoopbackServer srv_;
};

// Gives each test a fresh store in its own temporary directory, a service bound to a registry, and
// one property that plays the user's site. Calls go mostly through the registry with JSON
// arguments, as from the front end, while setup and checks often reach past it to the store.
class Competitors : public ::testing::Test {
 protected:
  void SetUp() override {
    // The crawls validate the sites' JSON-LD against the real vocabulary.
    testutil::UseVocabularyCache(dir);
    ASSERT_TRUE(testutil::OpenServiceStore(dir, pool, queries));
    // The secret store is set globally, so TearDown takes it out again and no secret carries over
    // into the next test.
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    events = std::make_shared<Events>();
    svc = app::NewAppService(nullptr, events, &queries, pool);
    // Binding fills the registry that call() looks names up in, so it has to happen before a test
    // makes its first call.
    svc->Bind(reg);
    own = addProperty("My site", "https://me.test/");
  }
  void TearDown() override {
    // The service goes first, because it was given a pointer to queries and shares the pool, both
    // of which are closed below.
    svc.reset();
    settings::SetSecretStore(nullptr);
    (void)queries.Close();
    (void)pool->Close();
  }
  // The Uuid is name and address joined, so a test must not add the same pair twice. A failure is
  // recorded and gives 0, an id the bound calls reject as invalid.
  int64_t addProperty(const std::string& name, const std::string& url) {
    auto p = queries.CreateProperty(ctx, {.Uuid = name + url, .Name = name, .Url = url, .Icon = "Globe"});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  // A competitor crawl property for a loopback site (plain http), linked
  // from the start as the front end would after an earlier crawl.
  PropertyCompetitor linked(const RivalSite& site) {
    PropertyCompetitor c;
    c.Domain = site.host();
    // The name matters: the "Competitor" prefix with its middle dot (the bytes C2 B7 in UTF-8)
    // marks a property as a competitor's crawl property. Without it the service refuses to delete
    // the property and does not mark its crawl complete.
    c.CrawlPropertyID = addProperty("Competitor \xC2\xB7 " + site.host(), site.url());
    return c;
  }
  // The arguments are the text of a JSON array in parameter order, for example [7,"rival.test"].
  binding::Outcome call(std::string_view name, const std::string& args) { return testutil::CallBound(reg, name, args); }
  // Queues the own site's competitor crawls and waits until the first, on
  // the held site, is under way.
  void prepareUntilHeld(RivalSite& held) {
    ok(call("PrepareCompetitorCrawls", "[" + std::to_string(own) + "]"));
    held.waitForHeld();
  }
  // A failed call is recorded with its message and yields a null value, so the test goes on; a
  // successful answer is parsed, which puts its object keys in order for comparing as text.
  Value ok(const binding::Outcome& o) {
    EXPECT_TRUE(o) << o.error().message();
    return o ? base::json::Parse(*o).value() : Value();
  }
  // The counterpart of ok(): gives the error text to compare, or an empty string after recording
  // that the call succeeded against expectation.
  std::string fails(const binding::Outcome& o) {
    EXPECT_FALSE(o);
    return o ? "" : o.error().message();
  }
  // Reads the settings directly and not through the bound call, so it shows what is stored,
  // independent of what a call answers.
  std::vector<PropertyCompetitor> saved(int64_t id) {
    auto l = settings::GetPropertyCompetitors(ctx, pool.get(), id);
    EXPECT_TRUE(l) << l.error().message();
    return l ? *l : std::vector<PropertyCompetitor>{};
  }
  // Goes through the bound call, so the list is normalised, merged with the stored crawl state and
  // followed by the removal of crawl properties that were let go. A list whose removals partly
  // fail must be saved with call() instead, as this expects success.
  void save(int64_t id, const std::vector<PropertyCompetitor>& list) {
    ok(call("SavePropertyCompetitors", "[" + std::to_string(id) + "," + base::json::Marshal(list) + "]"));
  }
  // JSON text with its object keys in order, as a parsed answer writes it.
  static std::string sorted(const std::string& json) { return base::json::Marshal(base::json::Parse(json).value()); }
  // A lookup error of any kind counts as absent.
  bool exists(int64_t id) { return bool(queries.GetProperty(ctx, id)); }
  // Stores a page without a crawl. The id joins address and property, so two properties may hold
  // the same address; a missing entities or JSON-LD value is stored as NULL, which the reports
  // must tell from empty or broken text.
  void page(int64_t property, const std::string& url, std::optional<std::string> entities,
            std::optional<std::string> jsonld, const std::string& updated) {
    ASSERT_TRUE(pool->ExecContext(ctx,
                                  "INSERT INTO scrape_results (id, property_id, url, status_code, extracted_entities, "
                                  "jsonld_json, updated_at) VALUES (?, ?, ?, 200, ?, ?, ?)",
                                  {url + std::to_string(property), property, url, entities, jsonld, updated}));
  }

  // Each stored page given the findings summary the page store writes for
  // its JSON-LD.
  void summariseEveryPage() {
    // The summaries are gathered first and written afterwards: the inner block ends the life of
    // the open query before the same table is updated.
    std::vector<std::pair<int64_t, std::string>> summaries;
    {
      auto rows = pool->QueryContext(ctx, "SELECT rowid, jsonld_json FROM scrape_results");
      ASSERT_TRUE(rows);
      // A read error ends the loop just as the last row does.
      while (rows->Next().value_or(false)) {
        int64_t rowid = 0;
        db::UpsertScrapeResultParams stored;
        ASSERT_TRUE(rows->Scan(rowid, stored.JsonldJson));
        summaries.emplace_back(rowid, results::EncodeFindingsSummary(results::SummarizeFindings(stored)));
      }
    }
    for (const auto& [rowid, text] : summaries)
      ASSERT_TRUE(pool->ExecContext(ctx, "UPDATE scrape_results SET findings_summary = ? WHERE rowid = ?", {text, rowid}));
  }

  // The directory is declared before the pool and the service and so outlives them, as the store's
  // files lie in it.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> pool;
  db::Queries queries;
  std::shared_ptr<Events> events;
  std::unique_ptr<app::AppService> svc;
  binding::Registry reg;
  int64_t own = 0;
};

TEST_F(Competitors, SaveNormalisesAndRemovesOnlyUnsharedCrawlProperties) {
  // A property whose list was never saved answers JSON null, not an empty array.
  EXPECT_EQ(ok(call("GetPropertyCompetitors", "[" + std::to_string(own) + "]")).type(), Value::Type::Null);
  EXPECT_EQ(fails(call("GetPropertyCompetitors", "[0]")), "invalid property id");
  EXPECT_EQ(fails(call("SavePropertyCompetitors", "[0, []]")), "invalid property id");

  int64_t rivalCrawl = addProperty("Competitor \xC2\xB7 rival.test", "https://rival.test/");
  int64_t sharedCrawl = addProperty("Competitor \xC2\xB7 shared.test", "https://shared.test/");
  int64_t renamed = addProperty("Renamed by hand", "https://renamed.test/");
  int64_t other = addProperty("Other site", "https://other.test/");

  std::vector<PropertyCompetitor> list(6);
  list[0].Domain = "https://www.Rival.test/pricing";
  list[0].CrawlPropertyID = rivalCrawl;
  list[0].Selected = true;
  list[1].Domain = "rival.test";  // the same domain again: the first one wins
  list[1].Name = "dropped";
  list[2].Domain = "shared.test";
  list[2].CrawlPropertyID = sharedCrawl;
  list[3].Domain = "renamed.test";
  list[3].CrawlPropertyID = renamed;
  list[4].Domain = "  https:// ";  // nothing usable
  list[5].Domain = "mine.test";
  list[5].CrawlPropertyID = own;  // never deleted
  save(own, list);
  auto got = saved(own);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Domain, "rival.test");
  EXPECT_TRUE(got[0].Selected);
  // The entry set neither its source nor its time of adding; saving fills in both.
  EXPECT_EQ(got[0].Source, "manual");
  EXPECT_FALSE(got[0].AddedAt.empty());
  EXPECT_EQ(got[1].Domain, "shared.test");

  // Another property lists the shared competitor with the same crawl property.
  PropertyCompetitor sharedEntry;
  sharedEntry.Domain = "shared.test";
  sharedEntry.CrawlPropertyID = sharedCrawl;
  save(other, {sharedEntry});

  // Keep only the shared competitor: rival's crawl property goes, the
  // shared one stays, the renamed one is refused and the own property stays.
  std::string err = fails(call("SavePropertyCompetitors",
                               "[" + std::to_string(own) + "," + base::json::Marshal(std::vector{got[1]}) + "]"));
  // The list is stored before the removals, so the call reports an error although the new list
  // holds. Three links were dropped: rival's property is deleted, the renamed one is refused by
  // name, and the own property is passed over without being mentioned.
  EXPECT_EQ(err, "competitors saved, but failed to remove some crawl properties: property " + std::to_string(renamed) +
                     ": refusing to delete property \"Renamed by hand\" (id " + std::to_string(renamed) +
                     "): not a competitor crawl property");
  EXPECT_EQ(saved(own).size(), 1u);
  EXPECT_FALSE(exists(rivalCrawl));
  EXPECT_TRUE(exists(sharedCrawl));
  EXPECT_TRUE(exists(renamed));
  EXPECT_TRUE(exists(own));

  // Once no list holds it, the shared crawl property goes too.
  save(own, {});
  // The other property's list still names it, so emptying this one alone must not delete it.
  EXPECT_TRUE(exists(sharedCrawl));
  save(other, {});
  EXPECT_FALSE(exists(sharedCrawl));
}

TEST_F(Competitors, SaveKeepsTheCrawlStateTheCrawlsWrote) {
  int64_t crawl = addProperty("Competitor \xC2\xB7 rival.test", "https://rival.test/");
  PropertyCompetitor c;
  c.Domain = "rival.test";
  save(own, {c});
  // Writes the settings directly, playing the part of a crawl that linked its property and
  // finished after the front end had read the list.
  ASSERT_TRUE(settings::SetPropertyCompetitors(ctx, pool.get(), own, [&] {
    auto l = saved(own);
    l[0].CrawlPropertyID = crawl;
    l[0].CrawlStatus = "complete";
    return l;
  }()));
  // The front end still holds the copy from before the crawl, and adds one.
  PropertyCompetitor added;
  added.Domain = "new.test";
  // This stale copy says "crawling" and carries no crawl property. Taking it at its word would
  // lose the link and undo the finished status, so the stored crawl state has to win.
  c.CrawlStatus = "crawling";
  save(own, {c, added});
  auto got = saved(own);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].CrawlPropertyID, crawl);
  EXPECT_EQ(got[0].CrawlStatus, "complete");
}

TEST_F(Competitors, CrawlAllRunsEachCompetitorToItsEndOneAfterAnother) {
  // The three sites give countable figures: 3 own pages with 2 of type Article, 4 pages at a with
  // 3 of type Product, and 2 pages at b with 1 of type Article. The home pages carry no JSON-LD.
  RivalSite mine({"blog/one", "blog/two"}, "Article");
  RivalSite a({"blog/x", "shop/1", "shop/2"}, "Product");
  RivalSite b({"shop/9"}, "Article");
  // The loopback port is known only once the site has started, so the own property is pointed at
  // it afterwards.
  ASSERT_TRUE(pool->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = ?", {mine.url(), own}));
  EXPECT_EQ(fails(call("PrepareCompetitorCrawls", "[" + std::to_string(own) + "]")),
            "no saved competitors \xE2\x80\x94 save at least one competitor first");

  PropertyCompetitor ca = linked(a), cb = linked(b);
  save(own, {ca, cb});
  (void)svc->StartCrawl(own, mine.url());
  // The own crawl has to be over first: the gap reports below count its pages, and the first
  // competitor is expected to start at once instead of waiting behind it.
  svc->waitForBackgroundWork();

  Value statuses = ok(call("PrepareCompetitorCrawls", "[" + std::to_string(own) + "]"));
  ASSERT_EQ(statuses.array().size(), 2u);
  EXPECT_EQ(base::json::Marshal(statuses.array()[0]),
            R"({"crawl_property_id":)" + std::to_string(ca.CrawlPropertyID) + R"(,"domain":")" + a.host() +
                R"(","message":"Crawl started","property_name":"Competitor )" "\xC2\xB7 " + a.host() + R"(","status":"started"})");
  // Crawls run one at a time, so the second competitor is accepted but has to wait its turn.
  EXPECT_EQ(statuses.array()[1].find("message")->asString(), "Crawl queued");
  events->waitFor("competitors:crawl_complete", 2);
  svc->waitForBackgroundWork();

  // The order of the events is the order of the list, which shows that the queue keeps it. The own
  // site's crawl raised no such event.
  EXPECT_EQ(events->data("competitors:crawl_complete"),
            (std::vector<std::string>{R"({"crawl_property_id":)" + std::to_string(ca.CrawlPropertyID) + "}",
                                      R"({"crawl_property_id":)" + std::to_string(cb.CrawlPropertyID) + "}"}));
  auto got = saved(own);
  for (const auto& c : got) {
    EXPECT_EQ(c.CrawlStatus, "complete") << c.Domain;
    EXPECT_EQ(c.LastCrawlError, "") << c.Domain;
  }
  // Each site was crawled once: its home page and every article, nothing twice.
  EXPECT_EQ(a.hits(), 4);
  EXPECT_EQ(b.hits(), 2);

  // The gap reports over what the crawls stored.
  Value schema = ok(call("GetCompetitorSchemaGap", "[" + std::to_string(own) + "]"));
  std::string rows = base::json::Marshal(*schema.find("rows"));
  // The gap is your page count less the best competitor's: 0 - 3 = -3 for Product, which is
  // "missing" on your site, and 2 - 1 = 1 for Article, which is "leading".
  EXPECT_EQ(rows, R"([{"best_competitor_domain":")" + a.host() + R"(","competitor_counts":{")" + a.host() +
                      R"(":3},"gap":-3,"max_competitor":3,"schema_type":"Product","status":"missing","your_page_count":0},)"
                      R"({"best_competitor_domain":")" + b.host() + R"(","competitor_counts":{")" + b.host() +
                      R"(":1},"gap":1,"max_competitor":1,"schema_type":"Article","status":"leading","your_page_count":2}])");
  // 2 of your 3 pages and 3 of a's 4 pages declare a type.
  EXPECT_NEAR(schema.find("your_jsonld_coverage_pct")->asDouble(), 200.0 / 3, 1e-9);
  // The best site counts and not the average: a has 3 of 4 pages, b only 1 of 2.
  EXPECT_DOUBLE_EQ(schema.find("best_jsonld_coverage_pct")->asDouble(), 75);
  EXPECT_EQ(schema.find("summary")->find("trailing_entities")->asDouble(), 1);

  Value templates = ok(call("GetCompetitorTemplateGap", "[" + std::to_string(own) + "]"));
  ASSERT_FALSE(templates.find("rows")->array().empty());
  const Value& first = templates.find("rows")->array()[0];
  // The numeric segments of shop/1 and shop/2 collapse into ":id", so both articles fall under one
  // template that the own site lacks.
  EXPECT_EQ(first.find("pattern")->asString(), "/shop/:id");
  EXPECT_EQ(first.find("status")->asString(), "missing");
  EXPECT_EQ(first.find("best_competitor_domain")->asString(), a.host());

  Value summary = ok(call("GetCompetitorDashboardSummary", "[" + std::to_string(own) + "]"));
  EXPECT_TRUE(summary.find("ready")->asBool());
  EXPECT_EQ(summary.find("crawled_count")->asDouble(), 2);
  EXPECT_EQ(summary.find("schema_gaps")->asDouble(), 1);
  // Your site was never crawled: it trails on every metric the competitors have figures for.
  int64_t trailing = 0;
  Value quality = ok(call("GetCompetitorQualityComparison", "[" + std::to_string(own) + "]"));
  // The trailing rows are counted from the full report instead of being fixed as a number, so a
  // new metric does not break the test. The check below makes sure that the comparison is not
  // merely 0 with 0.
  for (const auto& r : quality.find("compare_rows")->array()) trailing += r.find("status")->asString() == "trailing";
  EXPECT_GT(trailing, 0);
  EXPECT_EQ(summary.find("quality_trailing_metrics")->asDouble(), trailing);
  // The line is put together from the entity, quality and template counts. The one schema gap
  // checked above appears in schema_gaps but not in this text.
  EXPECT_EQ(summary.find("summary_line")->asString(),
            "0 trailing entities \xC2\xB7 " + std::to_string(trailing) + " quality gaps \xC2\xB7 " +
                std::to_string(int64_t(summary.find("template_gaps")->asDouble())) + " template gaps");
}

TEST_F(Competitors, AStopMarksTheRunningCrawlAndDropsTheQueue) {
  RivalSite a({"slow"}, "Article", "/slow");
  RivalSite b({"x"}, "Article");
  PropertyCompetitor ca = linked(a), cb = linked(b);
  save(own, {ca, cb});
  // From here the first crawl stands still in the middle of a request, so the two statuses below
  // can be read without a race.
  prepareUntilHeld(a);
  EXPECT_EQ(saved(own)[0].CrawlStatus, "crawling");
  EXPECT_EQ(saved(own)[1].CrawlStatus, "pending");
  // The stop has to come before the release; the other way round the crawl could finish its last
  // page and end as complete.
  svc->StopCrawl();
  a.release();
  svc->waitForBackgroundWork();
  auto got = saved(own);
  EXPECT_EQ(got[0].CrawlStatus, "error");
  EXPECT_EQ(got[0].LastCrawlError, "crawl stopped before it finished");
  EXPECT_EQ(got[1].CrawlStatus, "error");
  // Both crawls end in "error", and the reason tells a crawl that was cut short from one that was
  // dropped from the queue. That b was never requested confirms the second.
  EXPECT_EQ(got[1].LastCrawlError, "crawl stopped before it started");
  EXPECT_EQ(b.hits(), 0);
}

TEST_F(Competitors, AUserCrawlReplacesTheRunningOneAndTheQueueGoesOnAfterIt) {
  RivalSite a({"slow"}, "Article", "/slow");
  RivalSite b({"x"}, "Article");
  RivalSite mine({"y"}, "Article");
  PropertyCompetitor ca = linked(a), cb = linked(b);
  save(own, {ca, cb});
  prepareUntilHeld(a);
  (void)svc->StartCrawl(own, mine.url());
  a.release();
  // The event announces that a crawl ended, not that it succeeded: the replaced crawl of a raises
  // one and the finished crawl of b the other.
  events->waitFor("competitors:crawl_complete", 2);
  svc->waitForBackgroundWork();
  auto got = saved(own);
  EXPECT_EQ(got[0].CrawlStatus, "error");
  EXPECT_EQ(got[0].LastCrawlError, "crawl replaced by another crawl before it finished");
  // Unlike a stop, a crawl started by the user leaves the queue alone, so b still gets its turn.
  EXPECT_EQ(got[1].CrawlStatus, "complete");
  EXPECT_EQ(mine.hits(), 2);  // the user's crawl ran to its end before b's began
  EXPECT_EQ(b.hits(), 2);
}

TEST_F(Competitors, PreparingLinksByAddressCreatesWhenMissingAndReportsErrors) {
  // Unreachable loopback ports: their crawls end at once with nothing stored.
  const std::string closed = "127.0.0.1:1";
  // The address has an upper-case scheme and no final slash, and the name says nothing about
  // competitors. The link must therefore be found by comparing normalised addresses.
  int64_t existing = addProperty("Someone's copy", "HTTPS://127.0.0.1:2");
  PropertyCompetitor e, fresh, gone;
  e.Domain = "127.0.0.1:2";
  fresh.Domain = closed;
  gone.Domain = "gone.test";
  // An id that belongs to no property, to see what becomes of a link whose target does not exist.
  gone.CrawlPropertyID = 9999;
  save(own, {e, fresh, gone});
  // The existing property is linked, not created.
  Value st = ok(call("PrepareCompetitorCrawlForDomain", "[" + std::to_string(own) + ",\"http://127.0.0.1:2\"]"));
  EXPECT_EQ(st.find("crawl_property_id")->asDouble(), existing);
  EXPECT_EQ(st.find("message")->asString(), "Crawl started");
  svc->waitForBackgroundWork();
  EXPECT_EQ(saved(own)[0].CrawlPropertyID, existing);
  // A property not named as a competitor's is never marked complete.
  EXPECT_EQ(saved(own)[0].CrawlStatus, "crawling");

  EXPECT_EQ(fails(call("PrepareCompetitorCrawlForDomain", "[" + std::to_string(own) + ",\"nope.test\"]")),
            "competitor \"nope.test\" not found in saved list");
  EXPECT_EQ(fails(call("PrepareCompetitorCrawlForDomain", "[" + std::to_string(own) + ",\" https:// \"]")),
            "invalid domain");
  // A link to a property that does not exist is an error and is not mended by creating a new one,
  // and the stored id stays as it was.
  EXPECT_FALSE(call("PrepareCompetitorCrawlForDomain", "[" + std::to_string(own) + ",\"gone.test\"]"));
  EXPECT_EQ(saved(own)[2].CrawlPropertyID, 9999);  // nothing stored

  // One bad competitor does not fail the whole call: each entry gets its own status, so the third
  // can say "error" while the others go ahead.
  Value all = ok(call("PrepareCompetitorCrawls", "[" + std::to_string(own) + "]"));
  svc->waitForBackgroundWork();
  ASSERT_EQ(all.array().size(), 3u);
  const Value& created = all.array()[1];
  EXPECT_EQ(created.find("status")->asString(), "started");
  EXPECT_EQ(created.find("property_name")->asString(), "Competitor \xC2\xB7 " + closed);
  int64_t createdID = created.find("crawl_property_id")->asDouble();
  // The saved domain has no scheme, so the new property is given https and a final slash. The
  // loopback sites elsewhere need linked() for this reason, as they speak plain http.
  EXPECT_EQ(queries.GetProperty(ctx, createdID)->Url, "https://" + closed + "/");
  EXPECT_EQ(all.array()[2].find("status")->asString(), "error");
  auto got = saved(own);
  EXPECT_EQ(got[1].CrawlPropertyID, createdID);
  // Nothing could be fetched: the crawl compared against no site.
  EXPECT_EQ(got[1].CrawlStatus, "error");
  EXPECT_EQ(got[1].LastCrawlError,
            "no page of the site could be crawled: every page failed or answered with an error status");
  EXPECT_EQ(got[2].CrawlPropertyID, 9999);
  // A competitor that could not be prepared was not queued, so its status stays empty and is not
  // stuck on "pending".
  EXPECT_EQ(got[2].CrawlStatus, "");
}

// Deleting a property takes its settings rows with it; its competitor list
// then no longer holds the competitors' crawl properties, so one no other
// list holds goes at once and a shared one with the last list that held it.
TEST_F(Competitors, DeletingAPropertyTakesItsSettingsAndReleasesItsCrawlProperties) {
  int64_t other = addProperty("Other site", "https://other.test/");
  int64_t shared = addProperty("Competitor \xC2\xB7 shared.test", "https://shared.test/");
  int64_t solo = addProperty("Competitor \xC2\xB7 solo.test", "https://solo.test/");
  PropertyCompetitor sharedEntry, soloEntry;
  sharedEntry.Domain = "shared.test";
  sharedEntry.CrawlPropertyID = shared;
  soloEntry.Domain = "solo.test";
  soloEntry.CrawlPropertyID = solo;
  save(own, {sharedEntry, soloEntry});
  save(other, {sharedEntry});
  // With the competitor list this makes four settings rows for the property, which the count below
  // expects.
  ASSERT_TRUE(settings::SetPropertyMonitorBaseline(ctx, pool.get(), own, {}));
  ASSERT_TRUE(settings::SetCompetitorMonitoringSnapshot(ctx, pool.get(), own, "2026-12-01T00:00:00Z", 3, {}));
  ASSERT_TRUE(settings::SetPropertyCrawlConfig(ctx, pool.get(), own, {}));
  // Counts the settings rows of one property by the part of the key after its first colon, so
  // "property_monitor_baseline:7" belongs to property 7. The start value of -1 keeps a failed read
  // from passing for "no rows left".
  auto rowsOf = [&](int64_t id) {
    int64_t n = -1;
    EXPECT_TRUE(pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM app_settings WHERE substr(key, instr(key, ':') + 1) = ?",
                                      {std::to_string(id)})
                    .Scan(n));
    return n;
  };
  EXPECT_EQ(rowsOf(own), 4);

  ASSERT_TRUE(svc->DeleteProperty(own));
  EXPECT_EQ(rowsOf(own), 0);
  EXPECT_FALSE(exists(solo));
  EXPECT_TRUE(exists(shared));
  // What remains is the other property's own competitor list, which keeps the shared crawl
  // property alive.
  EXPECT_EQ(rowsOf(other), 1);
  // The last real list lets the shared competitor go: its crawl property goes too.
  save(other, {});
  EXPECT_FALSE(exists(shared));
}

// Removing a competitor whose crawl runs stops that crawl before its
// property goes: nothing is written for the property afterwards and the
// queue moves on to the next competitor.
TEST_F(Competitors, RemovingACompetitorWhileItsCrawlRunsStopsTheCrawlFirst) {
  RivalSite a({"slow"}, "Article", "/slow");
  RivalSite b({"x"}, "Article");
  PropertyCompetitor ca = linked(a), cb = linked(b);
  save(own, {ca, cb});
  prepareUntilHeld(a);
  // The new list keeps just b, in its stored form. The save returns while a's page is still held,
  // so stopping a's crawl must not wait for the open request to be answered.
  save(own, {saved(own)[1]});
  EXPECT_FALSE(exists(ca.CrawlPropertyID));
  a.release();
  events->waitFor("competitors:crawl_complete", 1);
  svc->waitForBackgroundWork();

  auto got = saved(own);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].CrawlStatus, "complete");
  EXPECT_EQ(b.hits(), 2);
  // The removed competitor raises no event, unlike one whose crawl was stopped or replaced while
  // it was still listed; the single event belongs to b.
  EXPECT_EQ(events->data("competitors:crawl_complete"),
            std::vector<std::string>{R"({"crawl_property_id":)" + std::to_string(cb.CrawlPropertyID) + "}"});
  // Adds up what a late write could have left behind for the deleted property: a monitor baseline,
  // stored pages and crawl snapshots. A sum of 0 means that each of the three is empty, and -1
  // would show that nothing was read.
  int64_t leftover = -1;
  ASSERT_TRUE(pool->QueryRowContext(ctx,
                                    "SELECT (SELECT COUNT(*) FROM app_settings WHERE key = ?) + "
                                    "(SELECT COUNT(*) FROM scrape_results WHERE property_id = ?) + "
                                    "(SELECT COUNT(*) FROM crawl_snapshots WHERE property_id = ?)",
                                    {"property_monitor_baseline:" + std::to_string(ca.CrawlPropertyID),
                                     ca.CrawlPropertyID, ca.CrawlPropertyID})
                  .Scan(leftover));
  EXPECT_EQ(leftover, 0);
}

// Preparing a competitor whose crawl runs right now starts no second crawl
// of it and marks no list "pending".
TEST_F(Competitors, PreparingACompetitorThatIsCrawlingQueuesNothing) {
  RivalSite a({"slow"}, "Article", "/slow");
  PropertyCompetitor ca = linked(a);
  int64_t other = addProperty("Other site", "https://other.test/");
  save(own, {ca});
  // Both lists name the same crawl property, so a crawl prepared for one is the other's crawl as
  // well.
  save(other, {ca});
  prepareUntilHeld(a);
  for (int64_t id : {own, other}) {
    Value st = ok(call("PrepareCompetitorCrawlForDomain", "[" + std::to_string(id) + ",\"" + a.host() + "\"]"));
    EXPECT_EQ(st.find("status")->asString(), "started");
    EXPECT_EQ(st.find("message")->asString(), "Crawl already running");
    // Both lists are checked on each pass, so the first pass already shows the other list as
    // "crawling" before it has asked for anything. The crawl writes its status to every list that
    // holds its property.
    EXPECT_EQ(saved(own)[0].CrawlStatus, "crawling");
    EXPECT_EQ(saved(other)[0].CrawlStatus, "crawling");
  }
  Value all = ok(call("PrepareCompetitorCrawls", "[" + std::to_string(other) + "]"));
  EXPECT_EQ(all.array()[0].find("message")->asString(), "Crawl already running");
  a.release();
  events->waitFor("competitors:crawl_complete", 1);
  svc->waitForBackgroundWork();
  EXPECT_EQ(a.hits(), 2);  // the home page and its one article, once
  // One crawl raises one event, however many lists show its result.
  EXPECT_EQ(events->data("competitors:crawl_complete").size(), 1u);
  EXPECT_EQ(saved(own)[0].CrawlStatus, "complete");
  EXPECT_EQ(saved(other)[0].CrawlStatus, "complete");
}

// A crawl that reached no page of the site is no crawl of it: it ends in
// "error" with the reason, not "complete".
TEST_F(Competitors, ACrawlThatStoredNoAnsweringPageEndsInError) {
  // The three cases differ only in how the home page answers. The site has no links, so that one
  // answer decides whether any page was reached.
  struct Case {
    const char* what;
    int status;
    const char* want;
  } cases[] = {{"home page answers 500", 500, "error"},
               {"home page answers 404", 404, "error"},
               {"home page answers 200", 200, "complete"}};
  for (const auto& c : cases) {
    testnet::LoopbackServer site;
    site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content("<html><body>page</body></html>", "text/html");
    });
    site.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    site.Start();
    PropertyCompetitor e;
    e.Domain = "127.0.0.1:" + std::to_string(site.port());
    // The case's text is part of the name, so each pass adds a property with a Uuid of its own.
    e.CrawlPropertyID = addProperty(std::string("Competitor \xC2\xB7 ") + c.what, site.url());
    save(own, {e});
    ok(call("PrepareCompetitorCrawls", "[" + std::to_string(own) + "]"));
    svc->waitForBackgroundWork();
    auto got = saved(own);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].CrawlStatus, c.want) << c.what;
    if (std::string(c.want) == "error")
      EXPECT_EQ(got[0].LastCrawlError,
                "no page of the site could be crawled: every page failed or answered with an error status")
          << c.what;
    else
      EXPECT_EQ(got[0].LastCrawlError, "") << c.what;
    // A failed crawl counts as failed, and no comparison takes it for an
    // empty site.
    const bool failed = std::string(c.want) == "error";
    const std::string id = "[" + std::to_string(own) + "]";
    Value summary = ok(call("GetCompetitorDashboardSummary", id));
    EXPECT_EQ(base::json::Marshal(*summary.find("crawled_count")), failed ? "0" : "1") << c.what;
    // A count of zero may be left out of the answer, so a missing key is read as 0.
    EXPECT_EQ(summary.find("failed_count") ? base::json::Marshal(*summary.find("failed_count")) : "0",
              failed ? "1" : "0")
        << c.what;
    EXPECT_EQ(summary.find("ready")->asBool(), !failed) << c.what;
    if (failed)
      EXPECT_EQ(summary.find("summary_line")->asString(),
                "1 competitor saved \xE2\x80\x94 no page of its site could be crawled");
    Value entities = ok(call("GetCompetitorEntityGapAnalysis", id));
    // The entity report leaves out the crawl property of a competitor whose crawl failed, so that
    // it reads as not crawled and not as a site with zero entities.
    EXPECT_EQ(entities.find("competitors")->array()[0].find("crawl_property_id") == nullptr, failed) << c.what;
    // Emptying the list also deletes this pass's crawl property, so the counts of the next pass
    // again concern one competitor.
    save(own, {});
  }
}

TEST_F(Competitors, NarrowTalliesEqualTheWholeRowOnes) {
  int64_t rival = addProperty("Competitor \xC2\xB7 rival.test", "https://rival.test/");
  const std::optional<std::string> none;
  // The pages cover the forms that stored text can take: names differing in case and spaces,
  // broken JSON, an empty object, the text "null", SQL NULL and blanks. " Ada " and "ada" on this
  // page are one person.
  page(own, "https://me.test/a", R"({"people":[" Ada ","ada"],"places":["Paris"],"summary":"s"})",
       R"({"@type":"Article","author":{"@type":"Person"}})", "2026-01-03 00:00:00");
  page(own, "https://me.test/b", R"({"organizations":["ACME"],"people":["ADA"]})", "{broken", "2026-01-02 00:00:00");
  page(own, "https://me.test/c", "{}", R"([{"@type":"FAQPage"},{"@type":"Article"}])", "2026-01-01 00:00:00");
  page(own, "https://me.test/d", "null", none, "2026-01-01 00:00:00");
  page(own, "https://me.test/e", "not json", "  ", "2026-01-04 00:00:00");
  // The blank address counts as a page and as one with entities, yet its Expo does not enter the
  // own tally. That is why Expo turns up below as an entity of the competitor alone.
  page(own, " ", R"({"events":["Expo"]})", none, "2026-01-05 00:00:00");
  // Stored after a at the same time under an address that sorts first: the
  // name keeps the spelling of the page read first, in storing order.
  page(own, "https://me.test/0", R"({"people":["ADA"]})", none, "2026-01-03 00:00:00");
  page(rival, "https://rival.test/a", R"({"places":["paris"],"events":["Expo"]})", R"({"@type":"Product"})",
       "2026-01-01 00:00:00");
  PropertyCompetitor c;
  c.Domain = "rival.test";
  c.CrawlPropertyID = rival;
  save(own, {c});

  // The whole-row road: every page record, its JSON-LD re-validated.
  auto whole = [&](int64_t id, int64_t limit) {
    auto rows = queries.ListScrapeResultsByProperty(ctx, {.PropertyID = id, .Limit = limit});
    EXPECT_TRUE(rows);
    std::vector<db::ScrapeResult> full;
    for (const auto& r : *rows) full.push_back(r.ToScrapeResult());
    std::pair<competitor::EntityTally, competitor::SchemaTypeCounter> out;
    for (const auto& p : results::RowsToResultsWithMode(full, "", app::AppService::jsonldValidator()))
      (void)competitor::addPageEntities(out.first, p.URL, p.ExtractedEntities);
    // The schema tally takes the raw JSON-LD text of each row, with NULL passed on as no value,
    // since rowsRead has to count pages without JSON-LD too.
    for (const auto& r : full)
      out.second.add(r.JsonldJson.Valid ? std::optional(r.JsonldJson.String) : std::nullopt);
    return out;
  };
  auto [mineE, mineS] = whole(own, 50000);
  auto [rivalE, rivalS] = whole(rival, 50000);

  Value entities = ok(call("GetCompetitorEntityGapAnalysis", "[" + std::to_string(own) + "]"));
  EXPECT_EQ(base::json::Marshal(*entities.find("rows")),
            sorted(base::json::Marshal(competitor::BuildEntityGapRows(mineE, {{"rival.test", rivalE}}))));
  // The pages a, b, c, d, e, 0 and the blank address; pages without usable entities still count
  // towards the total.
  EXPECT_EQ(entities.find("your_total_pages")->asDouble(), 7);
  EXPECT_EQ(entities.find("your_pages_with_entities")->asDouble(), 5);  // a, b, e (undecodable), 0 and the blank address
  EXPECT_EQ(base::json::Marshal(*entities.find("competitors")),
            R"([{"crawl_property_id":)" + std::to_string(rival) +
                R"(,"domain":"rival.test","entity_count":2,"pages_with_entities":1,"total_pages":1}])");
  // Four names are compared: ada, acme, paris and expo. Paris is on both sites, ada and acme are
  // yours alone and Expo is the rival's alone, which gives 1 shared, 2 leading and 1 trailing.
  EXPECT_EQ(base::json::Marshal(*entities.find("summary")),
            R"({"competitor_only_entities":1,"entities_compared":4,"leading_on_your_site":2,"shared_entities":1,)"
            R"("trailing_entities":1,"your_site_only_entities":2})");

  Value schema = ok(call("GetCompetitorSchemaGap", "[" + std::to_string(own) + "]"));
  EXPECT_EQ(base::json::Marshal(*schema.find("rows")),
            sorted(base::json::Marshal(competitor::BuildSchemaGapRows(mineS.tally, {{"rival.test", rivalS.tally}}))));
  // The share is taken of all rows read, so pages with broken or absent JSON-LD lower it.
  EXPECT_DOUBLE_EQ(schema.find("your_jsonld_coverage_pct")->asDouble(),
                   static_cast<double>(mineS.pagesWithTypes) / mineS.rowsRead * 100);

  // Each page given the findings summary the page store writes (the types
  // then come from it, not from the JSON-LD texts): the same schema gap.
  // Then one page of the rival without one again: its site is read the long
  // way, the other from the summaries.
  summariseEveryPage();
  // The time of generation may differ between two calls, so it is blanked before comparing. The
  // value is taken by copy, which leaves the caller's report untouched.
  auto withoutTime = [&](Value v) {
    v.set("generated_at", Value());
    return base::json::Marshal(v);
  };
  // The answer from before any summary existed is the yardstick for each later state.
  const std::string longWay = withoutTime(schema);
  EXPECT_EQ(withoutTime(ok(call("GetCompetitorSchemaGap", "[" + std::to_string(own) + "]"))), longWay);
  // The last page in address order without one: the types of the pages read
  // before it do not stay in the tally of the long way.
  ASSERT_TRUE(pool->ExecContext(ctx,
                                "UPDATE scrape_results SET findings_summary = NULL WHERE property_id = ? AND url = "
                                "(SELECT MAX(url) FROM scrape_results WHERE property_id = ?)",
                                {rival, rival}));
  EXPECT_EQ(withoutTime(ok(call("GetCompetitorSchemaGap", "[" + std::to_string(own) + "]"))), longWay);
  ASSERT_TRUE(pool->ExecContext(ctx, "UPDATE scrape_results SET findings_summary = NULL WHERE property_id = ?",
                                {rival}));
  EXPECT_EQ(withoutTime(ok(call("GetCompetitorSchemaGap", "[" + std::to_string(own) + "]"))), longWay);
}

// The summary reads each site's findings summaries once for its template and
// schema gaps; it counts what the two reports count, whichever way they read
// the pages: none summarised, all of them, and one competitor page not.
TEST_F(Competitors, SummaryGapsEqualTheGapReports) {
  int64_t rival = addProperty("Competitor \xC2\xB7 rival.test", "https://rival.test/");
  int64_t empty = addProperty("Competitor \xC2\xB7 empty.test", "https://empty.test/");
  const std::optional<std::string> none;
  const std::string article = R"({"@type":"Article"})", product = R"({"@type":"Product"})";
  // Laid out so that both reports have something to find. For Product the rival has 4 pages to
  // your 1 and for HowTo 3 to none, while Article is even at 3 each and FAQPage is yours alone. By
  // template, /shop has 4 pages to your 1.
  for (std::string p : {"/blog/1", "/blog/2", "/blog/3"}) page(own, "https://me.test" + p, none, article, "2026-01-01");
  page(own, "https://me.test/about", none, R"({"@type":"FAQPage"})", "2026-01-01");
  page(own, "https://me.test/shop/9", none, product, "2026-01-01");
  for (std::string p : {"/shop/1", "/shop/2", "/shop/3", "/shop/4"})
    page(rival, "https://rival.test" + p, none, product, "2026-01-01");
  for (std::string p : {"/blog/1", "/blog/2", "/blog/3"})
    page(rival, "https://rival.test" + p, none, R"([{"@type":"Article"},{"@type":"HowTo"}])", "2026-01-01");
  // Three entries: the rival, a crawled site with no pages, and the rival's
  // crawl under another name, in that order.
  std::vector<PropertyCompetitor> list(3);
  list[0].Domain = "rival.test";
  list[0].CrawlPropertyID = rival;
  list[1].Domain = "empty.test";
  list[1].CrawlPropertyID = empty;
  list[2].Domain = "alias.test";
  // Two entries may share one crawl property under different domains, so the rival's pages must
  // count for both entries, with the empty site between them.
  list[2].CrawlPropertyID = rival;
  save(own, list);

  const std::string args = "[" + std::to_string(own) + "]";
  // Counts the rows in which your site is behind, be it with fewer pages or with none, which is
  // what the summary calls a gap.
  auto gaps = [&](const char* report) {
    int64_t n = 0;
    // The answer needs a name of its own: looping straight over the temporary would leave the rows
    // dangling, because find() points into it.
    const Value answer = ok(call(report, args));
    for (const Value& row : answer.find("rows")->array()) {
      std::string status = row.find("status")->asString();
      n += status == "trailing" || status == "missing";
    }
    return n;
  };
  // The two checks for more than zero come first, so the summary cannot match the reports simply
  // by everything being 0.
  auto expectSame = [&](const char* state) {
    Value summary = ok(call("GetCompetitorDashboardSummary", args));
    const int64_t templates = gaps("GetCompetitorTemplateGap"), schemas = gaps("GetCompetitorSchemaGap");
    EXPECT_GT(templates, 0) << state;
    EXPECT_GT(schemas, 0) << state;
    EXPECT_EQ(summary.find("template_gaps")->asDouble(), templates) << state;
    EXPECT_EQ(summary.find("schema_gaps")->asDouble(), schemas) << state;
  };
  expectSame("no page summarised");

  summariseEveryPage();
  expectSame("every page summarised");

  // The greatest address is the rival's /shop/4, so six of its seven pages still have a summary. A
  // mixed site like this must give the same counts as one that is summarised fully or not at all.
  ASSERT_TRUE(pool->ExecContext(ctx,
                                "UPDATE scrape_results SET findings_summary = NULL WHERE property_id = ? AND url = "
                                "(SELECT MAX(url) FROM scrape_results WHERE property_id = ?)",
                                {rival, rival}));
  expectSame("one competitor page without a summary");
}

// The template gap reads the sites' addresses alone; its rows are the ones
// the sites' URL templates (read with their issue counts, from the
// summaries or the lists) give, on addresses that group in every way:
// letter case, a trailing slash, queries and fragments, escapes, other
// schemes, ports and addresses that do not parse.
TEST_F(Competitors, TemplateGapRowsEqualTheSitesTemplates) {
  int64_t rival = addProperty("Competitor \xC2\xB7 rival.test", "https://rival.test/");
  const std::optional<std::string> none;
  for (const char* p : {"/blog/one", "/Blog/Two/", "/blog/three?x=1", "/blog/f%C3%BCnf", "/shop/1", "/shop/2#top",
                        "/shop/3/", "/", "", "/a//b", "/docs/2026-01-02", "/docs/2026-01-03"})
    page(own, std::string("https://me.test") + p, none, none, "2026-01-01");
  page(own, "ftp://me.test/blog/x", none, none, "2026-01-01");
  page(own, "not an address", none, none, "2026-01-01");
  page(own, "https://me.test:8443/shop/9", none, none, "2026-01-01");
  for (const char* p : {"/shop/1", "/shop/2", "/shop/3", "/shop/4", "/blog/a", "/news/x/1", "/news/y/2", "/Shop/5"})
    page(rival, std::string("https://rival.test") + p, none, none, "2026-01-01");
  page(rival, "HTTPS://RIVAL.TEST/blog/b", none, none, "2026-01-01");
  // Gives every second page an issue, so that the templates carry issue counts while the gap
  // report, which reads addresses only, has to arrive at the same rows.
  ASSERT_TRUE(pool->ExecContext(ctx,
                                "UPDATE scrape_results SET seo_verification_errors = "
                                "'[{\"category\":\"meta\",\"message\":\"m\",\"severity\":\"error\"}]' "
                                "WHERE rowid % 2 = 0"));
  PropertyCompetitor c;
  c.Domain = "rival.test";
  c.CrawlPropertyID = rival;
  save(own, {c});

  auto expectSame = [&](const char* state) {
    auto mine = svc->GetUrlTemplatesForProperty(own);
    auto theirs = svc->GetUrlTemplatesForProperty(rival);
    // An ASSERT inside a lambda leaves just the lambda; the test itself goes on with the next
    // state.
    ASSERT_TRUE(mine && theirs) << state;
    Value report = ok(call("GetCompetitorTemplateGap", "[" + std::to_string(own) + "]"));
    EXPECT_EQ(base::json::Marshal(*report.find("rows")),
              sorted(base::json::Marshal(competitor::BuildTemplateGapRows(*mine, {{"rival.test", *theirs}}))))
        << state;
    // Keeps the comparison from passing on an almost empty report.
    EXPECT_GE(report.find("rows")->array().size(), 4u) << state;
  };
  expectSame("no page summarised");
  summariseEveryPage();
  expectSame("every page summarised");
  // Rows are numbered as they are stored in the fresh table, so row 3 is a page of the own site;
  // here your side is the mixed one and the rival is fully summarised.
  ASSERT_TRUE(pool->ExecContext(ctx, "UPDATE scrape_results SET findings_summary = NULL WHERE rowid = 3"));
  expectSame("one page without a summary");
}

TEST_F(Competitors, SummaryBeforeAnyCrawlAndTheGuards) {
  Value empty = ok(call("GetCompetitorDashboardSummary", "[" + std::to_string(own) + "]"));
  // Without a saved list the summary has zeros but no summary_line key; the text appears once
  // there are competitors to speak of.
  EXPECT_EQ(base::json::Marshal(empty), R"({"crawled_count":0,"property_id":)" + std::to_string(own) +
                                            R"(,"quality_trailing_metrics":0,"ready":false,"saved_count":0,)"
                                            R"("schema_gaps":0,"template_gaps":0,"trailing_entities":0})");
  PropertyCompetitor a, b;
  a.Domain = "a.test";
  b.Domain = "b.test";
  save(own, {a, b});
  Value two = ok(call("GetCompetitorDashboardSummary", "[" + std::to_string(own) + "]"));
  EXPECT_EQ(two.find("summary_line")->asString(), "2 competitor(s) saved \xE2\x80\x94 crawl them to compare");
  EXPECT_FALSE(two.find("ready")->asBool());
  Value report = ok(call("GetCompetitorEntityGapAnalysis", "[" + std::to_string(own) + "]"));
  // Competitors that were not crawled are still listed, with zero counts and without a
  // crawl_property_id.
  EXPECT_EQ(base::json::Marshal(*report.find("competitors")),
            R"([{"domain":"a.test","entity_count":0,"pages_with_entities":0,"total_pages":0},)"
            R"({"domain":"b.test","entity_count":0,"pages_with_entities":0,"total_pages":0}])");
  std::string at = report.find("generated_at")->asString();
  // A UTC time in whole seconds has 20 characters: 10 for the date, the T, 8 for the time and the
  // Z.
  EXPECT_EQ(at.size(), 20u);
  EXPECT_EQ(at.back(), 'Z');

  for (const char* m : {"GetCompetitorEntityGapAnalysis", "GetCompetitorTemplateGap", "GetCompetitorSchemaGap",
                        "GetCompetitorDashboardSummary", "PrepareCompetitorCrawls", "DiscoverPropertyCompetitors"})
    EXPECT_EQ(fails(call(m, "[0]")), "invalid property id") << m;
  // A service made without a store has to answer with an error instead of using the missing pool.
  // It is called directly, as it was not bound to the registry.
  auto bare = app::NewAppService(nullptr, nullptr);
  EXPECT_EQ(bare->GetCompetitorTemplateGap(1).error().message(), "app not initialised");
  EXPECT_EQ(bare->SavePropertyCompetitors(1, {}).error().message(), "app not initialised");
}

TEST_F(Competitors, DiscoveryThroughTheRelay) {
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
  EnvVar gemini{"GEMINI_API_KEY", "k"};  // never used: discovery goes through the relay only
  {
    // With the account token unset the call fails although a Gemini key is set, and it does so
    // before anything is sent to the relay. The scope ends this setting before the token is given
    // a value.
    EnvVar token("QUORVATEL_ACCOUNT_TOKEN", std::nullopt);
    EXPECT_EQ(fails(call("DiscoverPropertyCompetitors", "[" + std::to_string(own) + "]")), "Gemini API key required");
    EXPECT_TRUE(relay.seen().empty());
  }
  EnvVar token("QUORVATEL_ACCOUNT_TOKEN", "acct");
  // The two lengths lie on either side of the limit: 200 characters are passed on whole, 201 are
  // cut to 200 and given three dots.
  std::string desc200(200, 'd'), desc201(201, 'e');
  // Page a has a title with spaces around it and one issue, page b an empty title and two issues,
  // so the briefing has to trim the one and write "(no title)" for the other.
  ASSERT_TRUE(pool->ExecContext(
      ctx,
      "INSERT INTO scrape_results (id, property_id, url, status_code, title, description, seo_verification_errors) "
      "VALUES ('p1', ?, 'https://me.test/a', 200, '  Guide  ', ?, ?), ('p2', ?, 'https://me.test/b', 200, '', ?, ?)",
      {own, desc200, R"([{"category":"meta","field":"title","message":"m","severity":"error"}])", own, desc201,
       R"([{"category":"meta","field":"title","message":"m","severity":"error"},{"category":"meta","field":"h1","message":"m","severity":"error"}])"}));
  // Pages rank by impact only with traffic.
  ASSERT_TRUE(pool->ExecContext(ctx,
                                "INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) VALUES "
                                "(?, 'https://me.test/a', 'gsc', 5, 50), (?, 'https://me.test/b', 'gsc', 90, 900)",
                                {own, own}));
  relay.answer("POST /api/proxy/gemini",
               {200, testvendor::GenerateAnswer(
                         "```json\n{\"property_summary\":\"  A guide site.  \",\"suggestions\":["
                         "{\"domain\":\" WWW.Rival.test \",\"name\":\"Rival\",\"reason\":\"Same topics\"},"
                         "{\"domain\":\"rival.test\",\"reason\":\"again\"},{\"domain\":\"  \"},"
                         "{\"domain\":\"https://Other.test/x\",\"reason\":\"r\",\"content_type\":\"publisher\"}]}\n```")});
  Value r = ok(call("DiscoverPropertyCompetitors", "[" + std::to_string(own) + "]"));
  EXPECT_EQ(base::json::Marshal(r),
            R"({"property_id":)" + std::to_string(own) +
                R"(,"property_name":"My site","property_summary":"A guide site.","property_url":"https://me.test/",)"
                R"("suggestions":[{"domain":"rival.test","name":"Rival","reason":"Same topics"},)"
                R"({"content_type":"publisher","domain":"https://other.test/x","reason":"r"}]})");
  auto seen = relay.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The relay is given the account token as its bearer, not the Gemini key from the environment.
  EXPECT_EQ(seen[0].authorization, "Bearer acct");
  EXPECT_EQ(testvendor::RelayedModel(seen[0].body), "gemini-3-flash-preview");
  auto body = base::json::Parse(seen[0].body).value();
  std::string prompt = body.find("contents")->array()[0].find("parts")->array()[0].find("text")->asString();
  // 26 is the length of the marker with its line break, so the briefing starts on the line after
  // it; the instructions before it are left unchecked.
  std::string briefing = prompt.substr(prompt.find("=== PROPERTY BRIEFING ===\n") + 26);
  // Page b comes before a although it was stored second, because it has more issues and more
  // traffic.
  EXPECT_EQ(briefing, "Property name: My site\nProperty URL: https://me.test/\n\n"
                      "=== Sample pages (titles and meta) ===\n"
                      "- (no title)\n  URL: https://me.test/b\n  Description: " + desc201.substr(0, 200) + "...\n"
                      "- Guide\n  URL: https://me.test/a\n  Description: " + desc200 +
                      "\n=== END BRIEFING ===\n");

  relay.answer("POST /api/proxy/gemini", {200, testvendor::GenerateAnswer("Sorry, no JSON here")});
  // Only the prefix is compared, as the rest of the message comes from the JSON parser.
  EXPECT_TRUE(base::HasPrefix(fails(call("DiscoverPropertyCompetitors", "[" + std::to_string(own) + "]")),
                              "parse competitor JSON: "));
  // An error status from the relay gets a prefix of its own, which tells a failed request from an
  // answer that could not be read.
  relay.answer("POST /api/proxy/gemini", {500, R"({"error":{"message":"overloaded"}})"});
  EXPECT_TRUE(base::HasPrefix(fails(call("DiscoverPropertyCompetitors", "[" + std::to_string(own) + "]")),
                              "generate competitor suggestions: "));
}

}  // namespace
