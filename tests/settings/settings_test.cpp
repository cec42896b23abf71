/*
 * Exercises the typed getters and setters that keep settings as JSON text in app_settings, one row
 * per key. Most tests save through a setter and compare the raw row, or plant a raw row and read
 * it through a getter, so the stored format is pinned separately from the round trip. A
 * MemorySecretStore takes the place of the system keyring; credentials are expected there and not
 * in the rows, and tests switch it off to see how saving and reading then behave. The fixture
 * installs that store for the process before a test and withdraws it afterwards.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/timeutil.h"
#include "common/testutil.h"
#include "db/open.h"
#include "settings/helpers.h"
#include "settings/secret_store.h"

namespace settings {
namespace {

using base::Context;

// Every test starts with a new database file and an empty secret store, so keys and property ids
// can be reused freely between tests.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Open(dir_.file("quorvanel/quorvanel.db"));
    ASSERT_TRUE(opened) << opened.error().message();
    pool_ = std::move(*opened);
    db_ = pool_.get();
    // The fixture keeps a pointer to the same object it installs, which lets a test inspect the
    // entries and flip readiness while the settings code is using it.
    secrets_ = std::make_shared<MemorySecretStore>();
    SetSecretStore(secrets_);
  }
  void TearDown() override {
    SetSecretStore(nullptr);
    // Null when opening failed in SetUp, since the assertion there returns before pool_ is set.
    if (pool_) {
      EXPECT_TRUE(pool_->Close());
    }
  }

  // The raw value_json of key, or "<none>".
  std::string stored(const std::string& key) { return testsupport::StoredValue(*db_, key); }
  void put(const std::string& key, const std::string& raw) { testsupport::PutValue(*db_, key, raw); }
  int64_t rowCount() {
    // Starts at -1 so that a failed query cannot pass for an empty table.
    int64_t n = -1;
    EXPECT_TRUE(db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM app_settings").Scan(n));
    return n;
  }

  // Declared before pool_ and so destroyed after it, which keeps the directory in place until the
  // pool has let go of its file.
  testutil::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  // A borrowed pointer into pool_; it has to be reset whenever pool_ is replaced.
  db::DBTX* db_ = nullptr;
  std::shared_ptr<MemorySecretStore> secrets_;
  Context ctx_ = Context::Background();
};

// Reading a key that has no row succeeds with defaults and is not an error, so callers need no
// special case for a new property.
TEST_F(SettingsTest, DefaultsWhenNothingIsStored) {
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 3);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->UserAgent, "");
  EXPECT_EQ(cfg->BrowserPath, "");
  EXPECT_EQ(cfg->CookieHeader, "");
  EXPECT_EQ(cfg->JsonldValidationMode, "");  // readers treat it as "strict"
  EXPECT_TRUE(cfg->Headers.empty());
  EXPECT_FALSE(cfg->JSRendering);
  EXPECT_FALSE(cfg->FormAuth);
  EXPECT_EQ(cfg->Scope, "registrable");

  auto proxy = GetProxySettings(ctx_, db_);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(*proxy, (ProxySettings{false, kBuiltInProxyListURL}));
  EXPECT_EQ(GetIntegrations(ctx_, db_).value(), Integrations{});
  EXPECT_EQ(GetPropertyGoogleConnection(ctx_, db_, 3).value(), 0);
  // Unlike the list getters, this one returns an empty optional, which keeps "no snapshot taken"
  // apart from a snapshot without competitors.
  EXPECT_EQ(GetCompetitorMonitoringSnapshot(ctx_, db_, 3).value(), std::nullopt);
  EXPECT_TRUE(GetPropertyCompetitors(ctx_, db_, 3).value().empty());
  EXPECT_TRUE(GetPropertyExtractors(ctx_, db_, 3).value().empty());
  EXPECT_EQ(GetPropertyMonitorBaseline(ctx_, db_, 3).value(), MonitorBaseline{});
  EXPECT_EQ(GetPropertyRobotsFromStore(ctx_, db_, 3).value(), PropertyRobotsConfig{});

  // An empty text reads like a missing row.
  put("property_crawl_config:3", "");
  // Both rows now exist but hold an empty string, which is not valid JSON. The comparison with the
  // earlier values shows that it is caught before decoding.
  put("proxy", "");
  EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db_, 3).value(), *cfg);
  EXPECT_EQ(GetProxySettings(ctx_, db_).value(), *proxy);
}

TEST_F(SettingsTest, NoHandleOrPropertyZeroDoesNothing) {
  // Two passes: a null handle with property 7, then the real handle with property 0. The cast
  // gives both list elements the same type, without which the braced list would not compile.
  for (db::DBTX* db : {static_cast<db::DBTX*>(nullptr), db_}) {
    int64_t id = db ? 0 : 7;
    SCOPED_TRACE(db ? "property 0" : "no handle");
    PropertyCrawlConfig cfg;
    // Gives the record a credential, so the check at the end also shows that the secret store was
    // left untouched.
    cfg.CookieHeader = "session=1";
    EXPECT_TRUE(SetPropertyCrawlConfig(ctx_, db, id, cfg));
    EXPECT_TRUE(SetPropertyGoogleConnection(ctx_, db, id, 4));
    EXPECT_TRUE(SetPropertyCompetitors(ctx_, db, id, {PropertyCompetitor{.Domain = "a.test"}}));
    EXPECT_TRUE(SetPropertyExtractors(ctx_, db, id, {PropertyExtractor{"n", "css", "h1"}}));
    EXPECT_TRUE(SetPropertyMonitorBaseline(ctx_, db, id, {}));
    EXPECT_TRUE(SetPropertyRobots(ctx_, db, id, "User-agent: *", base::Now()));
    EXPECT_TRUE(SetCompetitorMonitoringSnapshot(ctx_, db, CompetitorMonitoringSnapshot{.PropertyID = db ? 0 : 7}));
    // These calls take no property id, so the null handle is the one way to make them do nothing.
    // With the real handle the two setters would write rows and break the count of 0 below.
    if (!db) {
      EXPECT_TRUE(SetProxySettings(ctx_, db, {true, "http://x"}));
      EXPECT_TRUE(SetIntegrations(ctx_, db, {{"jira", {{"api_token", "t"}}}}));
      EXPECT_EQ(GetProxySettings(ctx_, db).value().ListURL, kBuiltInProxyListURL);
      EXPECT_TRUE(GetIntegrations(ctx_, db).value().empty());
      EXPECT_FALSE(UpdateCompetitorCrawlStatusForCrawlProperty(ctx_, db, 9, "done", "").value());
    }
    EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db, id).value(), PropertyCrawlConfig{});
    EXPECT_EQ(GetPropertyGoogleConnection(ctx_, db, id).value(), 0);
    EXPECT_TRUE(GetPropertyCompetitors(ctx_, db, id).value().empty());
    EXPECT_TRUE(GetPropertyExtractors(ctx_, db, id).value().empty());
    EXPECT_FALSE(GetCompetitorMonitoringSnapshot(ctx_, db, id).value());
    EXPECT_EQ(GetPropertyRobotsFromStore(ctx_, db, id).value(), PropertyRobotsConfig{});
  }
  // The setters above report success, so the empty table is what proves that they wrote nothing.
  EXPECT_EQ(rowCount(), 0);
  EXPECT_TRUE(secrets_->Entries().empty());
}

TEST_F(SettingsTest, CrawlConfigNormalisesScopeAndValidationMode) {
  // scope and mode go in; wantScope and wantMode are expected both in the raw row and from the
  // getter.
  struct Case {
    std::string scope, mode, wantScope, wantMode;
  };
  // Input is trimmed and lowercased before it is compared, so "  HOST \t" becomes "host". Unknown
  // or empty values fall back and are not rejected: "domain" turns into "registrable" and
  // "schema.org" into "strict".
  const Case cases[] = {
      {"  HOST \t", "Google", "host", "google"},
      {"domain", "", "registrable", "strict"},
      {"", " STRICT ", "registrable", "strict"},
      {"host", "schema.org", "host", "strict"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope + "/" + c.mode);
    PropertyCrawlConfig cfg;
    cfg.Scope = c.scope;
    cfg.JsonldValidationMode = c.mode;
    ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 5, cfg));
    // Comparing the complete text shows that normalising happens before the write, and that the
    // unset cookie and form login are left out of the row.
    EXPECT_EQ(stored("property_crawl_config:5"),
              R"({"user_agent":"","headers":{},"js_rendering":false,"browser_path":"","scope":")" + c.wantScope +
                  R"(","jsonld_validation_mode":")" + c.wantMode + R"("})");
    auto back = GetPropertyCrawlConfig(ctx_, db_, 5);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Scope, c.wantScope);
    EXPECT_EQ(back->JsonldValidationMode, c.wantMode);
  }
}

TEST_F(SettingsTest, StoredCrawlConfigIsNormalisedOnRead) {
  // Planted directly because the setter would have normalised it. "Host" is lowercased, null
  // headers become an empty map, and the absent validation mode reads as "strict". With no row at
  // all, the same field stays empty.
  put("property_crawl_config:2", R"({"user_agent":"Bot/2","headers":null,"scope":"Host","js_rendering":true})");
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 2);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->UserAgent, "Bot/2");
  EXPECT_TRUE(cfg->JSRendering);
  EXPECT_TRUE(cfg->Headers.empty());
  EXPECT_EQ(cfg->Scope, "host");
  EXPECT_EQ(cfg->JsonldValidationMode, "strict");
}

TEST_F(SettingsTest, NormalisersStandAlone) {
  // The no-break space shows that trimming covers Unicode white space, not just ASCII.
  EXPECT_EQ(NormalizeCrawlScope("\u00a0host\n"), "host");
  // The whole word must match; a prefix is not enough.
  EXPECT_EQ(NormalizeCrawlScope("hosts"), "registrable");
  EXPECT_EQ(NormalizeJsonldValidationMode("GOOGLE"), "google");
  // Blanks inside the value are kept, so this is an unknown mode and takes the default.
  EXPECT_EQ(NormalizeJsonldValidationMode("goog le"), "strict");
}

TEST_F(SettingsTest, ProxyListFallsBackToTheBuiltInAddress) {
  // The empty address is replaced before writing, so the row already holds the built-in one.
  ASSERT_TRUE(SetProxySettings(ctx_, db_, {true, ""}));
  EXPECT_EQ(stored("proxy"), std::string(R"({"enabled":true,"list_url":")") + kBuiltInProxyListURL + "\"}");

  // The same replacement has to happen on reading, for rows that did not pass through the setter.
  put("proxy", R"({"enabled":true,"list_url":""})");
  EXPECT_EQ(GetProxySettings(ctx_, db_).value(), (ProxySettings{true, kBuiltInProxyListURL}));

  // A custom address survives even while the proxy is off, so switching it on again needs no new
  // input.
  ASSERT_TRUE(SetProxySettings(ctx_, db_, {false, "https://lists.test/p.txt"}));
  EXPECT_EQ(GetProxySettings(ctx_, db_).value(), (ProxySettings{false, "https://lists.test/p.txt"}));
}

TEST_F(SettingsTest, GoogleConnectionZeroDeletesTheKey) {
  ASSERT_TRUE(SetPropertyGoogleConnection(ctx_, db_, 4, 17));
  EXPECT_EQ(stored("property_google_connection:4"), R"({"google_account_id":17})");
  EXPECT_EQ(GetPropertyGoogleConnection(ctx_, db_, 4).value(), 17);
  // Zero stands for no connection. The row is removed, not stored with a 0, and the getter gives 0
  // for the missing row.
  ASSERT_TRUE(SetPropertyGoogleConnection(ctx_, db_, 4, 0));
  EXPECT_EQ(stored("property_google_connection:4"), "<none>");
  EXPECT_EQ(GetPropertyGoogleConnection(ctx_, db_, 4).value(), 0);
}

TEST_F(SettingsTest, CompetitorsGetSourceAndAddedTime) {
  // The setter stamps the current time, which the test cannot know exactly. Reading the clock on
  // both sides allows either text, in case the second changes during the call.
  auto before = base::FormatRFC3339(base::Now());
  ASSERT_TRUE(SetPropertyCompetitors(
      ctx_, db_, 6,
      {PropertyCompetitor{.Domain = "a.test", .Source = "gemini", .AddedAt = "2025-01-02T03:04:05Z"},
       PropertyCompetitor{.Domain = "b.test", .Selected = true}}));
  auto after = base::FormatRFC3339(base::Now());
  auto list = GetPropertyCompetitors(ctx_, db_, 6);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // Values supplied by the caller are kept; defaults fill just the empty fields, as the second
  // entry shows.
  EXPECT_EQ((*list)[0].Source, "gemini");
  EXPECT_EQ((*list)[0].AddedAt, "2025-01-02T03:04:05Z");
  EXPECT_EQ((*list)[1].Source, "manual");
  EXPECT_TRUE((*list)[1].AddedAt == before || (*list)[1].AddedAt == after) << (*list)[1].AddedAt;
  EXPECT_TRUE(base::ParseRFC3339((*list)[1].AddedAt));
  EXPECT_TRUE((*list)[1].AddedAt.ends_with("Z"));
  // Source and time are in the row itself, so they were set on saving and will not drift between
  // reads. Empty optional fields are left out: selected appears for b.test, where it is true, and
  // not for a.test.
  EXPECT_EQ(stored("property_competitors:6"),
            R"([{"domain":"a.test","source":"gemini","added_at":"2025-01-02T03:04:05Z"},)"
            R"({"domain":"b.test","source":"manual","added_at":")" +
                (*list)[1].AddedAt + R"(","selected":true}])");
}

TEST_F(SettingsTest, ExtractorsTreatEmptyListAsNothing) {
  // A stored empty list has to read as success with no rules, the same answer as a missing row.
  put("property_extractors:8", "[]");
  auto none = GetPropertyExtractors(ctx_, db_, 8);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  std::vector<PropertyExtractor> rules = {{"price", "css", ".price"}, {"sku", "xpath", "//span[@id='sku']"}};
  ASSERT_TRUE(SetPropertyExtractors(ctx_, db_, 8, rules));
  // The order of the list is kept, and the quotes and slashes in the XPath selector pass through
  // unescaped.
  EXPECT_EQ(stored("property_extractors:8"),
            R"([{"name":"price","type":"css","selector":".price"},)"
            R"({"name":"sku","type":"xpath","selector":"//span[@id='sku']"}])");
  EXPECT_EQ(GetPropertyExtractors(ctx_, db_, 8).value(), rules);
}

TEST_F(SettingsTest, ValuesAreWrittenAsCompactEscapedJSON) {
  // "<", ">", "&" and the line and paragraph separators are escaped; map keys
  // come out in byte order whatever order they went in.
  auto t = base::ParseRFC3339("2026-03-01T10:30:00.75+01:00");
  ASSERT_TRUE(t);
  // The six bytes at the end are the UTF-8 forms of U+2028 and U+2029. The time is converted to
  // UTC and loses its fraction, so 10:30:00.75+01:00 is stored as 09:30:00Z.
  ASSERT_TRUE(SetPropertyRobots(ctx_, db_, 1, "Disallow: /<a>&b\xE2\x80\xA8\xE2\x80\xA9", *t));
  EXPECT_EQ(stored("property_robots_txt:1"),
            R"({"content":"Disallow: /\u003ca\u003e\u0026b\u2028\u2029","fetched_at":"2026-03-01T09:30:00Z"})");
  auto back = GetPropertyRobotsFromStore(ctx_, db_, 1);
  ASSERT_TRUE(back);
  // Decoding undoes the escapes, so they affect the stored text and not the value a caller sees.
  EXPECT_EQ(back->Content, "Disallow: /<a>&b\xE2\x80\xA8\xE2\x80\xA9");
  EXPECT_EQ(back->FetchedAt, "2026-03-01T09:30:00Z");

  PropertyCrawlConfig cfg;
  cfg.UserAgent = "A<&>B";
  cfg.Headers = {{"X-b", "2"}, {"Accept", "<x>"}, {"X-a", "1"}};
  // The unset fields of the form login are still written, as empty strings, whereas the empty
  // cookie is left out of the row altogether.
  cfg.FormAuth = CrawlFormAuth{.LoginURL = "https://s.test/login?a=1&b=2", .Username = "u"};
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 1, cfg));
  EXPECT_EQ(stored("property_crawl_config:1"),
            R"({"user_agent":"A\u003c\u0026\u003eB","headers":{"Accept":"\u003cx\u003e","X-a":"1","X-b":"2"},)"
            R"("js_rendering":false,"browser_path":"","scope":"registrable","form_auth":{"login_url":)"
            R"("https://s.test/login?a=1\u0026b=2","username":"u","password":"","username_selector":"",)"
            R"("password_selector":"","submit_selector":""},"jsonld_validation_mode":"strict"})");
}

TEST_F(SettingsTest, MonitorBaselineAndSnapshot) {
  // CapturedAt is left empty, so the setter has to supply it.
  ASSERT_TRUE(SetPropertyMonitorBaseline(ctx_, db_, 2, MonitorBaseline{.RobotsHash = "ab", .SitemapURLCount = 3}));
  std::string raw = stored("property_monitor_baseline:2");
  auto b = GetPropertyMonitorBaseline(ctx_, db_, 2);
  ASSERT_TRUE(b);
  ASSERT_TRUE(base::ParseRFC3339(b->CapturedAt));
  // The expected text borrows the time just read back, since the moment of the save cannot be
  // known beforehand. The empty URL list and the page map are left out, while robots_hash and
  // sitemap_url_count are written even at their zero values.
  EXPECT_EQ(raw, R"({"captured_at":")" + b->CapturedAt + R"(","robots_hash":"ab","sitemap_url_count":3})");

  // With CapturedAt given, the setter must keep it and not stamp its own, or replaying an old
  // baseline would change its date.
  MonitorBaseline full{.CapturedAt = "2026-01-01T00:00:00Z",
                       .NoindexURLs = {"https://s.test/a"},
                       .PageCWV = {{"https://s.test/", CWVRef{2100, true}}}};
  ASSERT_TRUE(SetPropertyMonitorBaseline(ctx_, db_, 2, full));
  EXPECT_EQ(stored("property_monitor_baseline:2"),
            R"({"captured_at":"2026-01-01T00:00:00Z","robots_hash":"","sitemap_url_count":0,)"
            R"("noindex_urls":["https://s.test/a"],"page_cwv":{"https://s.test/":{"lcp_ms":2100,"pass":true}}})");
  EXPECT_EQ(GetPropertyMonitorBaseline(ctx_, db_, 2).value(), full);

  // This overload takes the parts of a snapshot and builds the record itself; the property id ends
  // up in the JSON as well as in the key.
  ASSERT_TRUE(SetCompetitorMonitoringSnapshot(
      ctx_, db_, 9, "2026-02-02T02:02:02Z", 40,
      {CompetitorMonitoringSiteSnapshot{.Domain = "c.test", .CrawlPropertyID = 12, .PageCount = 5, .BrokenLinks = 1},
       CompetitorMonitoringSiteSnapshot{.Domain = "d.test", .Name = "D&D"}}));
  // For d.test, the zero crawl_property_id is omitted but the zero counts are written, so a reader
  // can tell a site without a linked crawl from a count of nothing.
  EXPECT_EQ(stored("competitor_monitoring:9"),
            R"({"property_id":9,"captured_at":"2026-02-02T02:02:02Z","your_pages":40,"competitors":[)"
            R"({"domain":"c.test","crawl_property_id":12,"page_count":5,"entity_count":0,"pages_with_issues":0,)"
            R"("orphan_pages":0,"broken_links":1},{"domain":"d.test","name":"D\u0026D","page_count":0,)"
            R"("entity_count":0,"pages_with_issues":0,"orphan_pages":0,"broken_links":0}]})");
  auto snap = GetCompetitorMonitoringSnapshot(ctx_, db_, 9);
  // There are two layers to check: the call succeeded, and the optional inside it holds a
  // snapshot.
  ASSERT_TRUE(snap && *snap);
  EXPECT_EQ((*snap)->YourPages, 40);
  EXPECT_EQ((*snap)->Competitors.size(), 2u);
  EXPECT_EQ((*snap)->Competitors[1].Name, "D&D");
}

TEST_F(SettingsTest, UndecodableValuesAreErrors) {
  // Four kinds of damage: broken syntax, an array where an object belongs, a string in a boolean
  // field, and an object in place of a list. None may quietly fall back to defaults, because a
  // later save would then overwrite settings the user still has.
  put("proxy", "{nope");
  put("integrations", "[1]");
  put("property_crawl_config:1", R"({"js_rendering":"yes"})");
  put("property_competitors:1", R"({"domain":"x"})");

  auto proxy = GetProxySettings(ctx_, db_);
  ASSERT_FALSE(proxy);
  EXPECT_TRUE(proxy.error().message().starts_with("decode proxy settings: ")) << proxy.error().message();
  auto integ = GetIntegrations(ctx_, db_);
  ASSERT_FALSE(integ);
  EXPECT_TRUE(integ.error().message().starts_with("decode integrations: json: cannot unmarshal array"))
      << integ.error().message();
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 1);
  ASSERT_FALSE(cfg);
  // The crawl configuration passes the decoder's message on as it is, without the "decode ..."
  // prefix of the two getters above.
  EXPECT_TRUE(cfg.error().message().starts_with("json: cannot unmarshal string")) << cfg.error().message();
  EXPECT_FALSE(GetPropertyCompetitors(ctx_, db_, 1));

  // Writing the key again mends it.
  ASSERT_TRUE(SetProxySettings(ctx_, db_, {}));
  // The save works because the setter does not need to decode the old value first.
  EXPECT_TRUE(GetProxySettings(ctx_, db_));
}

TEST_F(SettingsTest, CrawlStatusUpdateRewritesEveryListNamingTheCrawlProperty) {
  // The crawl property is searched for inside the lists of other properties: the 9 here is a value
  // within the rows of properties 1 and 2, not part of their keys.
  put("property_competitors:1",
      R"([{"domain":"a.test","source":"manual","crawl_property_id":9,"crawl_status":"running"},{"domain":"b.test","source":"manual"}])");
  // Carries an old error, so the update has to show that an empty error text clears
  // last_crawl_error.
  put("property_competitors:2",
      R"([{"domain":"a.test","source":"gemini","crawl_property_id":9,"last_crawl_error":"old"}])");
  const std::string other = R"([{"domain":"z.test","source":"manual","crawl_property_id":4}])";
  put("property_competitors:3", other);
  // One unreadable list must be passed over and left alone, without stopping the update of the
  // others.
  put("property_competitors:4", "not json");
  put("property_competitors:5", "");
  // "_" in the LIKE pattern matches any character; this key is not a list.
  const std::string lookalike = R"([{"domain":"q.test","source":"manual","crawl_property_id":9}])";
  // It names crawl property 9 too, so it would be rewritten if the pattern match were not followed
  // by a check of the real prefix.
  put("propertyXcompetitors:1", lookalike);

  auto changed = UpdateCompetitorCrawlStatusForCrawlProperty(ctx_, db_, 9, "completed", "");
  ASSERT_TRUE(changed) << changed.error().message();
  // True means that at least one list was rewritten.
  EXPECT_TRUE(*changed);
  // The entry for b.test has no crawl property and keeps its form; just the matching entry gains
  // the status.
  EXPECT_EQ(stored("property_competitors:1"),
            R"([{"domain":"a.test","source":"manual","crawl_property_id":9,"crawl_status":"completed"},)"
            R"({"domain":"b.test","source":"manual"}])");
  EXPECT_EQ(stored("property_competitors:2"),
            R"([{"domain":"a.test","source":"gemini","crawl_property_id":9,"crawl_status":"completed"}])");
  // Property 3 links to crawl 4, so its row has to come through unchanged.
  EXPECT_EQ(stored("property_competitors:3"), other);
  EXPECT_EQ(stored("property_competitors:4"), "not json");
  EXPECT_EQ(stored("propertyXcompetitors:1"), lookalike);

  // Finding no match is a success with the value false, which callers must tell apart from an
  // error.
  auto none = UpdateCompetitorCrawlStatusForCrawlProperty(ctx_, db_, 77, "failed", "boom");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(stored("property_competitors:3"), other);

  ASSERT_TRUE(UpdateCompetitorCrawlStatusForCrawlProperty(ctx_, db_, 4, "failed", "timeout").value());
  EXPECT_EQ(GetPropertyCompetitors(ctx_, db_, 3).value()[0].LastCrawlError, "timeout");
}

// Checks that the update finishes reading the rows before it writes, or at least does not need a
// second connection to write.
TEST_F(SettingsTest, CrawlStatusUpdateWorksWithOneConnection) {
  // With two matching rows, there is still one left to read at the moment when a row-by-row
  // version would write the first.
  put("property_competitors:1", R"([{"domain":"a.test","source":"manual","crawl_property_id":9}])");
  put("property_competitors:2", R"([{"domain":"b.test","source":"manual","crawl_property_id":9}])");
  // The fixture's pool is closed first, so the same file can be reopened with a limit of one
  // connection.
  ASSERT_TRUE(pool_->Close());
  ASSERT_EQ(setenv("MORV_DB_MAX_OPEN_CONNS", "1", 1), 0);
  auto single = db::Open(dir_.file("quorvanel/quorvanel.db"));
  // Cleared straight after opening, so the limit does not carry over to pools opened by later
  // tests in the process.
  unsetenv("MORV_DB_MAX_OPEN_CONNS");
  ASSERT_TRUE(single) << single.error().message();
  // Both members are redirected, so the later reads use the new pool and TearDown closes it.
  pool_ = *single;
  db_ = pool_.get();
  // Without this check the test could pass on a larger pool and prove nothing.
  ASSERT_EQ(pool_->maxOpen(), 1);

  // A write while the scan still held the only connection would wait for
  // good; the deadline turns that into a failure here.
  auto [ctx, cancel] = Context::Background().WithTimeout(std::chrono::seconds(10));
  auto changed = UpdateCompetitorCrawlStatusForCrawlProperty(ctx, db_, 9, "completed", "");
  cancel();
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_TRUE(*changed);
  // These reads use ctx_, which has no deadline and is not affected by cancelling ctx.
  EXPECT_EQ(GetPropertyCompetitors(ctx_, db_, 1).value()[0].CrawlStatus, "completed");
  EXPECT_EQ(GetPropertyCompetitors(ctx_, db_, 2).value()[0].CrawlStatus, "completed");
}

// ---- credentials ------------------------------------------------------------


TEST_F(SettingsTest, CrawlCredentialsLiveInTheSecretStore) {
  // Saving splits the record: the credentials go to the secret store under the row's key, and the
  // rest goes into the row.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 3, withLogin("hunter2", "sid=abc")));
  std::string raw = stored("property_crawl_config:3");
  EXPECT_EQ(raw.find("hunter2"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("sid=abc"), std::string::npos) << raw;
  // The two fields leave different traces: the cookie's key disappears from the row, while the
  // password's key stays with an empty value because the form login is written with its full set
  // of fields.
  EXPECT_EQ(raw.find("cookie_header"), std::string::npos) << raw;
  EXPECT_NE(raw.find(R"("password":"")"), std::string::npos) << raw;
  EXPECT_EQ(secrets_->Entries()["property_crawl_config:3"],
            (SecretFields{{"cookie_header", "sid=abc"}, {"form_auth.password", "hunter2"}}));

  auto back = GetPropertyCrawlConfig(ctx_, db_, 3);
  ASSERT_TRUE(back);
  // The getter joins both halves again, so callers do not see where a value was kept.
  EXPECT_EQ(back->FormAuth->Password, "hunter2");
  EXPECT_EQ(back->CookieHeader, "sid=abc");

  // Emptied credentials leave the secret store.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 3, withLogin("")));
  // The entry for the key is gone altogether and not left behind with empty fields.
  EXPECT_TRUE(secrets_->Entries().empty());
  back = GetPropertyCrawlConfig(ctx_, db_, 3);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FormAuth->Password, "");
  EXPECT_EQ(back->CookieHeader, "");

  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 3, withLogin("pw")));
  ASSERT_TRUE(ClearPropertyCredentials(ctx_, 3));
  EXPECT_TRUE(secrets_->Entries().empty());
}

TEST_F(SettingsTest, InlineCredentialsOfAnOlderRowMoveToTheSecretStore) {
  // Uses the scope "host", which differs from the default, so the test can tell that ordinary
  // settings survive the rewrite of the row.
  const std::string legacy =
      R"({"user_agent":"","headers":{},"js_rendering":false,"browser_path":"","scope":"host",)"
      R"("cookie_header":"sid=old","form_auth":{"login_url":"https://s.test/login","username":"ann",)"
      R"("password":"legacy-pw","username_selector":"","password_selector":"","submit_selector":""}})";

  // While the store is not ready the row is used as it is and left alone.
  put("property_crawl_config:4", legacy);
  // Moving now would take the credentials out of the row with nowhere to put them, so the read has
  // to leave the row untouched.
  secrets_->SetReady(false);
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 4);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->FormAuth->Password, "legacy-pw");
  EXPECT_EQ(cfg->CookieHeader, "sid=old");
  EXPECT_EQ(stored("property_crawl_config:4"), legacy);

  secrets_->SetReady(true);
  // The same read with the store ready now moves both credentials and still returns them in this
  // very call.
  cfg = GetPropertyCrawlConfig(ctx_, db_, 4);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->FormAuth->Password, "legacy-pw");
  EXPECT_EQ(cfg->CookieHeader, "sid=old");
  EXPECT_EQ(cfg->Scope, "host");
  std::string raw = stored("property_crawl_config:4");
  EXPECT_EQ(raw.find("legacy-pw"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("sid=old"), std::string::npos) << raw;
  // Both inline values have to arrive; taking one and dropping the other from the row would lose
  // it.
  EXPECT_EQ(secrets_->Entries()["property_crawl_config:4"],
            (SecretFields{{"cookie_header", "sid=old"}, {"form_auth.password", "legacy-pw"}}));
  // And it keeps reading the same afterwards.
  EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db_, 4).value(), *cfg);
}

TEST_F(SettingsTest, SavingACredentialWithoutASecretStoreFails) {
  const std::string before = R"({"user_agent":"Keep/1","headers":{},"js_rendering":false,"browser_path":"","scope":"registrable"})";
  put("property_crawl_config:5", before);
  // Saved while the store still works, so there is a password which later becomes unreachable.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 5, withLogin("stored-earlier")));
  secrets_->SetReady(false);

  // The error is returned to the caller, so a password that could not be kept is not silently
  // dropped.
  auto st = SetPropertyCrawlConfig(ctx_, db_, 5, withLogin("s3cret"));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("secret store unavailable")) << st.error().message();
  st = SetIntegrations(ctx_, db_, {{"linear", {{"api_key", "lin_x"}}}});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().message().starts_with("secret store unavailable")) << st.error().message();
  // The failed save must not leave a row behind that lists the integration without its key.
  EXPECT_EQ(stored("integrations"), "<none>");

  // The getter answers without the credential it cannot reach.
  auto cfg = GetPropertyCrawlConfig(ctx_, db_, 5);
  ASSERT_TRUE(cfg);
  // The row holds an empty password and the store cannot fill it in; the read succeeds all the
  // same, so the other settings stay usable.
  EXPECT_EQ(cfg->FormAuth->Password, "");

  // A record without credentials still saves.
  PropertyCrawlConfig plain;
  plain.UserAgent = "Plain/1";
  // Succeeds although the store is still not ready, because the record has nothing to put there.
  ASSERT_TRUE(SetPropertyCrawlConfig(ctx_, db_, 5, plain));
  EXPECT_EQ(GetPropertyCrawlConfig(ctx_, db_, 5).value().UserAgent, "Plain/1");
}

TEST_F(SettingsTest, IntegrationKeysAndTokensLiveInTheSecretStore) {
  // Mixes secret and ordinary values: api_token and api_key must leave the row, while email,
  // project_key, team_id and instances stay. searxng has no secret at all and must be stored
  // whole.
  Integrations in = {
      {"jira", {{"enabled", "true"}, {"email", "a@b.test"}, {"api_token", "jt-1"}, {"project_key", "SEO"}}},
      {"linear", {{"api_key", "lin-2"}, {"team_id", "T"}}},
      {"searxng", {{"enabled", "false"}, {"instances", "https://sx.test\nhttps://sy.test"}}},
  };
  ASSERT_TRUE(SetIntegrations(ctx_, db_, in));
  // Keys are sorted, so email comes before enabled whatever the order above. Inside the raw
  // string, \n is the two-character JSON escape and not a line break.
  EXPECT_EQ(stored("integrations"),
            R"({"jira":{"email":"a@b.test","enabled":"true","project_key":"SEO"},"linear":{"team_id":"T"},)"
            R"("searxng":{"enabled":"false","instances":"https://sx.test\nhttps://sy.test"}})");
  // Secret fields are named integration.key, so the secrets of several integrations can share the
  // one "integrations" entry.
  EXPECT_EQ(secrets_->Entries()["integrations"], (SecretFields{{"jira.api_token", "jt-1"}, {"linear.api_key", "lin-2"}}));
  EXPECT_EQ(GetIntegrations(ctx_, db_).value(), in);

  // Dropping an integration drops its key; an emptied map is stored as {}.
  ASSERT_TRUE(SetIntegrations(ctx_, db_, {{"jira", {{"api_token", "jt-1"}}}}));
  EXPECT_EQ(stored("integrations"), R"({"jira":{}})");
  // Saving replaces the whole set and does not merge, so the key of linear is gone although the
  // call did not mention it.
  EXPECT_EQ(secrets_->Entries()["integrations"], (SecretFields{{"jira.api_token", "jt-1"}}));
  ASSERT_TRUE(SetIntegrations(ctx_, db_, {}));
  // The row remains as an empty object and is not deleted, unlike a Google connection set to zero.
  EXPECT_EQ(stored("integrations"), "{}");
  EXPECT_TRUE(secrets_->Entries().empty());

  // A JSON null counts as an empty map, while other types such as the array "[1]" are errors.
  put("integrations", "null");
  EXPECT_TRUE(GetIntegrations(ctx_, db_).value().empty());

  // A token written inline by an older build is read and moved.
  put("integrations", R"({"linear":{"api_key":"old-key","enabled":"true"}})");
  auto got = GetIntegrations(ctx_, db_);
  ASSERT_TRUE(got);
  // The caller gets the token from the same read that moves it.
  EXPECT_EQ((*got)["linear"]["api_key"], "old-key");
  // Just the token is taken out; the ordinary enabled value stays in the row.
  EXPECT_EQ(stored("integrations"), R"({"linear":{"enabled":"true"}})");
  EXPECT_EQ(secrets_->Entries()["integrations"], (SecretFields{{"linear.api_key", "old-key"}}));
}

}  // namespace
}  // namespace settings
