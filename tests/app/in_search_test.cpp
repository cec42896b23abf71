// The mention search through the bound methods: the query of the property's
// address, the 24-hour cache, the order and merge of the sources over
// loopback engines, a run in which no engine answered, and the browser pass
// through the real Chromium.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/bound_service.h"
#include "common/fake_engines.h"
#include "common/log_capture.h"
#include "settings/settings.h"

namespace {

using EngineAnswer = testengines::Answer;
using testengines::FakeEngines;
using EngineSeen = testengines::Seen;
using testutil::BoundService;
using testutil::TempDir;

std::string fixture(const std::string& name) {
  return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/insearch/" + name);
}

// Joins a service on a temporary database to loopback engines. A case registers engine answers on
// srv, creates a property with its browser path, then calls through results() or answerText();
// cacheRows() and storeRow() go straight to the cache table, so the service's caching can be
// checked and set up from outside.
class InSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.ok());
    // Has to come before any call, so that searches go to the loopback server.
    s.svc->setSearchEngines(srv.engines());
    // Most cases leave the browser out: a path that is not executable is
    // refused at once, so the pass loads nothing.
    noBrowser = dir.file("not-a-browser");
    testutil::WriteFile(noBrowser, "#!/bin/sh\n");
    // permissions() replaces the whole mode by default, so the file keeps owner read alone and has
    // no execute bit, whatever mode it was created with.
    std::filesystem::permissions(noBrowser, std::filesystem::perms::owner_read);
  }
  // Stores the property and its crawl settings, which carry the browser path. The counter gives
  // u1, u2 and so on, so a case can create several properties with distinct uuids. The cases that
  // want a real browser pass an empty path.
  int64_t property(const std::string& url, const std::string& browserPath) {
    auto p = s.queries->CreateProperty(ctx, {.Uuid = "u" + std::to_string(++made), .Name = "Site", .Url = url});
    EXPECT_TRUE(p) << p.error().message();
    settings::PropertyCrawlConfig cfg;
    cfg.BrowserPath = browserPath;
    EXPECT_TRUE(settings::SetPropertyCrawlConfig(ctx, s.pool.get(), p->ID, cfg));
    return p->ID;
  }
  int64_t property(const std::string& url) { return property(url, noBrowser); }
  // Every HTTP engine answers with its saved page.
  void servePages() {
    // A query with "&s=" asks for a later result page and gets an empty body. Were the saved page
    // served each time, its results would be listed again, because repeats within DuckDuckGo are
    // not removed.
    srv.on("/duckduckgo/html/", [this](const EngineSeen& seen) {
      return seen.query.find("&s=") == std::string::npos ? EngineAnswer{200, fixture("duckduckgo.html")} : EngineAnswer{200, ""};
    });
    srv.on("/bing/search", EngineAnswer{200, fixture("bing.html")});
    srv.on("/brave/search", EngineAnswer{200, fixture("brave.html")});
    srv.on("/mojeek/search", EngineAnswer{200, fixture("mojeek.html")});
  }
  // The answer text out of the bound call's JSON string.
  static std::string textOf(const binding::Outcome& out) {
    EXPECT_TRUE(out) << out.error().message();
    if (!out) return "";
    // The outcome is JSON whose value is a string that itself holds a JSON document. This parse
    // only unwraps the string; cases that look at single fields parse the returned text once more.
    auto v = base::json::Parse(*out);
    EXPECT_TRUE(v && v->isString()) << *out;
    return v ? v->asString() : "";
  }
  // Returns the raw outcome so that error cases can read the message. For example, results(999,
  // false) sends [999,false], the second argument being the forced refresh.
  binding::Outcome results(int64_t id, bool force) {
    return s.Call("GetInSearchResults", "[" + std::to_string(id) + "," + (force ? "true" : "false") + "]");
  }
  std::string answerText(int64_t id, bool force) {
    return textOf(results(id, force));
  }
  int64_t cacheRows() {
    // Starts at -1 so that a failed read cannot pass for an empty table.
    int64_t n = -1;
    EXPECT_TRUE(s.pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM duckduckgo_search_cache").Scan(n));
    return n;
  }
  // The age is an SQLite time modifier such as "-23 hours", applied to the current time. REPLACE
  // lets a case put a row over the one already stored for the same query.
  void storeRow(const std::string& query, const std::string& answer, const std::string& age) {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT OR REPLACE INTO duckduckgo_search_cache (query, response_json, updated_at) "
                                    "VALUES (?, ?, datetime('now', ?))",
                                    {query, answer, age}));
  }

  base::Context ctx = base::Context::Background();
  // Declared before s, which is built from it: members are constructed in this order and destroyed
  // in reverse, so the directory exists for the service's whole life.
  TempDir dir;
  BoundService s{dir};
  FakeEngines srv;
  std::string noBrowser;
  int made = 0;
};

const std::string kQuery = R"("site.example/blog" -site:site.example)";

TEST_F(InSearch, SourcesInOrderMergedAndCached) {
  servePages();
  int64_t id = property("https://site.example/blog/");
  std::string text = answerText(id, false);
  auto answer = base::json::Parse(text);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->find("query")->asString(), kQuery);
  // The key is absent, not false, when an engine answered.
  EXPECT_EQ(answer->find("search_failed"), nullptr);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : answer->find("results")->array())
    got.emplace_back(r.find("source")->asString(), r.find("url")->asString());
  // DuckDuckGo first and unchecked, then Bing, Brave and Mojeek without repeats.
  std::vector<std::pair<std::string, std::string>> want = {
      {"duckduckgo", "https://blog.example.org/post?a=1&b=2"}, {"duckduckgo", "https://news.example.net/story"},
      {"duckduckgo", ""},
      {"duckduckgo", "https://rel.example.org/a+b"},         {"duckduckgo", "https://news.example.net/story"},
      {"bing", "https://forum.example.org/thread/42"},       {"bing", "https://noa1.example.org/"},
      {"bing", "https://pct.example.org/p"},                 {"bing", "https://cite.example.org"},
      {"bing", "https://direct.example.org/page"},           {"bing", "https://notbing.com/ck/a?u=a1zzz"},
      {"brave", "https://brave1.example.org/"},              {"brave", "https://brave2.example.org/x"},
      {"mojeek", "https://mj1.example.org/"}};
  EXPECT_EQ(got, want);
  auto order = srv.seen();
  // The positions below pin the number of requests as well as the engine order: one more request
  // before Bing would shift every later check. The size is asserted first because indexing past
  // the end would be undefined.
  ASSERT_GE(order.size(), 8u);
  EXPECT_EQ(order[0].path, "/duckduckgo/html/");
  EXPECT_EQ(order[3].path, "/bing/search");
  EXPECT_EQ(order[4].path, "/brave/search");
  EXPECT_EQ(order[6].path, "/mojeek/search");

  // Stored, and served as stored without asking anyone; a second property
  // with the same address shares the row.
  EXPECT_EQ(cacheRows(), 1);
  // seen() accumulates over the test, so a cached answer shows as an unchanged count.
  size_t asked = srv.seen().size();
  int64_t twin = property("https://site.example/blog");
  EXPECT_EQ(answerText(twin, false), text);
  EXPECT_EQ(srv.seen().size(), asked);
}

TEST_F(InSearch, CacheFreshForADayForcedRefreshAlwaysAsks) {
  servePages();
  int64_t id = property("https://site.example/blog");
  // Its query "old" is one the service would not produce here, so the returned text tells whether
  // the cache or the engines answered.
  const std::string stale = R"({"query":"old","results":null})";

  storeRow(kQuery, stale, "-23 hours");
  EXPECT_EQ(answerText(id, false), stale);
  EXPECT_TRUE(srv.seen().empty());

  // The row is still only 23 hours old, so only the force flag can cause this new search. Its
  // answer must also overwrite the stored row, which the read below confirms.
  EXPECT_NE(answerText(id, true), stale);
  EXPECT_FALSE(srv.seen().empty());
  std::string stored;
  ASSERT_TRUE(s.pool->QueryRowContext(ctx, "SELECT response_json FROM duckduckgo_search_cache WHERE query = ?", {kQuery})
                  .Scan(stored));
  EXPECT_NE(stored, stale);

  storeRow(kQuery, stale, "-25 hours");
  // The forced run has already left requests behind, so the expired row is checked by growth from
  // this count.
  size_t asked = srv.seen().size();
  std::string fresh = answerText(id, false);
  EXPECT_NE(fresh, stale);
  EXPECT_GT(srv.seen().size(), asked);
  int64_t ageSeconds = -1;
  ASSERT_TRUE(s.pool
                  ->QueryRowContext(ctx,
                                    "SELECT CAST(strftime('%s','now') - strftime('%s', updated_at) AS INTEGER) "
                                    "FROM duckduckgo_search_cache WHERE query = ?",
                                    {kQuery})
                  .Scan(ageSeconds));
  // Shows that updated_at was rewritten along with the answer: the 25-hour-old row would give
  // about 90000 seconds.
  EXPECT_LT(ageSeconds, 60);
  EXPECT_EQ(cacheRows(), 1);
}

TEST_F(InSearch, RunWithoutAnyAnsweringEngineIsShownAsFailedAndNotKept) {
  // Nothing is served: every engine answers 404, so none answered.
  int64_t id = property("https://site.example/blog");
  testutil::LogCapture log;
  std::string text = answerText(id, false);
  EXPECT_EQ(text, R"({"query":"\"site.example/blog\" -site:site.example","results":null,"search_failed":true})");
  // A kept failure would be served from the cache to later visits for a day.
  EXPECT_EQ(cacheRows(), 0);
  EXPECT_TRUE(log.contains("insearch: DuckDuckGo returned 404 on page 2"));
  EXPECT_TRUE(log.contains("insearch: Bing returned 404"));
  // Three pages are Google, Bing and DuckDuckGo, as no SearXNG instance is configured. None loads
  // because the browser file is refused.
  EXPECT_TRUE(log.contains("insearch: browser fetch done: 0/3 pages, 0 total results"));
  EXPECT_TRUE(log.contains("is not an executable file"));

  // The next visit asks again, and a run whose engines answer with no
  // mentions at all is kept.
  srv.on("/duckduckgo/html/", EngineAnswer{200, "<html><body>No results.</body></html>"});
  size_t asked = srv.seen().size();
  // Only DuckDuckGo answers now, the others still give 404. One answering engine is enough for the
  // run to count, so search_failed is gone although results is null again.
  EXPECT_EQ(answerText(id, false), R"({"query":"\"site.example/blog\" -site:site.example","results":null})");
  EXPECT_GT(srv.seen().size(), asked);
  EXPECT_EQ(cacheRows(), 1);
}

TEST_F(InSearch, ConfiguredSearxngInstancesFirstThreeOnly) {
  for (int i = 0; i < 5; ++i)
    srv.on("/sx" + std::to_string(i) + "/search",
           EngineAnswer{200, R"({"results":[{"title":"t","url":"https://forum.example.org/thread/42"}]})",
                  {{"Content-Type", "application/json"}}});
  srv.on("/bing/search", EngineAnswer{200, fixture("bing.html")});
  std::string lines;
  // The setting is one text with an instance address on each line.
  for (int i = 0; i < 5; ++i) lines += srv.base() + "/sx" + std::to_string(i) + "/\n";
  ASSERT_TRUE(settings::SetIntegrations(ctx, s.pool.get(), {{"searxng", {{"enabled", "true"}, {"instances", lines}}}}));
  // This property has the unusable browser, so the browser pass adds no SearXNG requests of its
  // own to the count below.
  int64_t id = property("https://site.example/blog");
  auto answer = base::json::Parse(answerText(id, true));
  ASSERT_TRUE(answer);
  int searxRequests = 0;
  // rfind with position 0 is a prefix test, and its bool adds 0 or 1.
  for (const auto& seen : srv.seen()) searxRequests += seen.path.rfind("/sx", 0) == 0;
  EXPECT_EQ(searxRequests, 3);
  // Found by Bing and again by SearXNG: listed once, as Bing's.
  int forum = 0;
  for (const auto& r : answer->find("results")->array())
    if (r.find("url")->asString() == "https://forum.example.org/thread/42") {
      ++forum;
      EXPECT_EQ(r.find("source")->asString(), "bing");
    }
  // Bing and three instances returned this address, so without the merge it would be listed four
  // times.
  EXPECT_EQ(forum, 1);
}

TEST_F(InSearch, ErrorsAndBrowserAddresses) {
  auto missing = results(999, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "get property: sql: no rows in result set");

  int64_t ftp = property("ftp://files.example/");
  // Both methods build the query from the property's address and must refuse the scheme with the
  // same message. Only their argument lists differ.
  for (const char* method : {"GetInSearchResults", "GetInSearchBrowserURLs"}) {
    std::string args = std::string(method) == "GetInSearchResults" ? "[" + std::to_string(ftp) + ",false]"
                                                                     : "[" + std::to_string(ftp) + "]";
    auto out = s.Call(method, args);
    ASSERT_FALSE(out) << method;
    EXPECT_EQ(out.error().message(), "property URL must use http or https scheme, got \"ftp\"") << method;
  }

  int64_t id = property("https://site.example/blog");
  storeRow(kQuery, "{}", "+0 hours");
  // The row would be fresh, so only its unreadable time is at fault. The call must fail with a
  // cache lookup error and not treat the row as a miss.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE duckduckgo_search_cache SET updated_at = 'not a time'"));
  auto unreadable = results(id, false);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message().rfind("cache lookup: ", 0), 0u) << unreadable.error().message();

  auto urls = s.Call("GetInSearchBrowserURLs", "[" + std::to_string(id) + "]");
  // Form encoding of the query: quotes become %22, the slash %2F, the colon %3A and the space a
  // plus sign, while dots and hyphens stay.
  std::string esc = "%22site.example%2Fblog%22+-site%3Asite.example";
  EXPECT_EQ(textOf(urls), R"({"query":"\"site.example/blog\" -site:site.example","urls":{"bing":")" +
                                        srv.base() + "/bing/search?q=" + esc + R"(","duckduckgo":")" + srv.base() +
                                        "/duckduckgo/html/?q=" + esc + R"(","google":")" + srv.base() +
                                        "/google/search?q=" + esc + R"("}})");
}

// Every engine answers 500, to the HTTP sources and to the browser alike:
// the browser's pages load, but an error page answers nothing, so the run
// is a failed one and is not kept.
TEST_F(InSearch, BrowserPassLoadingOnlyErrorPagesIsNoAnswer) {
  for (const char* path : {"/google/search", "/duckduckgo/html/", "/bing/search", "/brave/search", "/mojeek/search"})
    srv.on(path, EngineAnswer{500, "<html><body>Internal error</body></html>"});
  int64_t id = property("https://site.example/blog", "");
  testutil::LogCapture log;
  EXPECT_EQ(answerText(id, true),
            R"({"query":"\"site.example/blog\" -site:site.example","results":null,"search_failed":true})");
  // The lambda after << runs only when the expectation fails, and then prints every captured line.
  EXPECT_TRUE(log.contains("insearch: browser fetch done: 3/3 pages, 0 total results")) << [&] {
    std::string all;
    for (const auto& l : log.get()) all += l + "\n";
    return all;
  }();
  EXPECT_EQ(cacheRows(), 0);
}

TEST_F(InSearch, BrowserPassThroughChromium) {
  // Only the browser gets pages: the HTTP engines answer 403.
  srv.on("/google/search", EngineAnswer{200, fixture("google.html")});
  // One path serves both kinds of client: the HTTP source asks with format=json and gets 429,
  // while the browser's request lacks it and gets the saved page.
  srv.on("/sx/search", [](const EngineSeen& seen) {
    return seen.query.find("format=json") != std::string::npos ? EngineAnswer{429, ""} : EngineAnswer{200, fixture("searxng.html")};
  });
  for (const char* path : {"/duckduckgo/html/", "/bing/search", "/brave/search", "/mojeek/search"})
    srv.on(path, EngineAnswer{403, path});
  ASSERT_TRUE(settings::SetIntegrations(ctx, s.pool.get(),
                                        {{"searxng", {{"enabled", "true"}, {"instances", srv.base() + "/sx"}}}}));
  int64_t id = property("https://site.example/blog", "");
  testutil::LogCapture log;
  auto answer = base::json::Parse(answerText(id, true));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(log.contains("insearch: browser fetch starting (Google, Bing, DuckDuckGo, 3 SearxNG)"));
  // Six pages are Google, Bing, DuckDuckGo and three SearXNG pages from the one configured
  // instance. Google's page gives 3 results and each SearXNG page the same 2, so 3 + 3 × 2 = 9;
  // the 403 pages give none.
  EXPECT_TRUE(log.contains("insearch: browser fetch done: 6/6 pages, 9 total results")) << [&] {
    std::string all;
    for (const auto& l : log.get()) all += l + "\n";
    return all;
  }();
  EXPECT_TRUE(log.contains("insearch: browser Google: 3 results"));
  EXPECT_TRUE(log.contains("insearch: browser SearxNG(3): 2 results"));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : answer->find("results")->array())
    got.emplace_back(r.find("source")->asString(), r.find("url")->asString());
  // The nine results shrink to five, since the repeated SearXNG pages add nothing new.
  std::vector<std::pair<std::string, std::string>> want = {{"google", "https://nested.example.org/a"},
                                                           {"google", "https://redir.example.org/x"},
                                                           {"google", "https://plain.example.org/"},
                                                           {"searxng", "https://sx1.example.org/page"},
                                                           {"searxng", "https://sx2.example.org/"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(answer->find("search_failed"), nullptr);
  // The browser's answers alone make the run a successful one, so it is kept although every HTTP
  // source was refused.
  EXPECT_EQ(cacheRows(), 1);
}

}  // namespace
