// robots.txt, llms.txt and remote text against a loopback site and a real
// database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "app/bound_service.h"
#include "app/service.h"
#include "base/log.h"
#include "common/hostile_site.h"
#include "common/testutil.h"
#include "db/open.h"
#include "net/compress.h"
#include "net/loopback.h"
#include "settings/settings.h"
#include "urls/urls.h"

namespace {

// A property over a loopback site, with the site's requests recorded.
class SiteFilesTest : public ::testing::Test {
 protected:
  // The store is opened first because the service is built on its query object and its pool. The
  // site gets its recorder here but isn't started, so a test can still add its routes.
  void SetUp() override {
    ASSERT_TRUE(testutil::OpenServiceStore(dir, db, queries));
    svc = app::NewAppService(nullptr, nullptr, &queries, db);
    site.server().set_keep_alive_max_count(1);  // no idle connection to wait out on stop
    // Recorded before the answer goes out, so a call that returned has all
    // its requests recorded.
    site.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      // The handler runs on the server's threads while the test thread reads or clears the same
      // vectors, so each access to the requests takes this lock.
      std::lock_guard l(mu);
      requests.push_back(req.path);
      agents.push_back(req.get_header_value("User-Agent"));
      // Unhandled passes the request on to the routes. A path without a route is recorded all the
      // same and then gets the server's 404.
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  // The site stops first: its handler uses the mutex and the vectors, which are declared after the
  // site and so would be destroyed before it. The service goes next, while the queries and the
  // pool it was given are still open.
  void TearDown() override {
    site.Stop();
    svc.reset();
    (void)queries.Close();
    (void)db->Close();
  }
  void serve(const std::string& path, const std::string& body, const std::string& type = "text/plain",
             int status = 200) {
    // The lambda captures by copy, since it answers long after the arguments of this call are
    // gone. A body that must change between requests needs a handler of its own, as some tests
    // below write.
    site.server().Get(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }
  // Stores a property whose address is the given path on the site, and returns its row id. A
  // failed insert is recorded as a test failure and gives 0, so the caller runs on with an id that
  // names nothing it made.
  int64_t property(const std::string& path = "/") {
    // The address includes the port, which is known only once the site runs, so the first call
    // starts the site and later calls find it running.
    if (!site.port()) site.Start();
    auto p = queries.CreateProperty(ctx, {.Uuid = "u" + std::to_string(++made), .Name = "Site", .Url = site.url(path)});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  // Clears the paths only. The recorded agents stay, so their front is still the first request of
  // the whole test.
  void forget() {
    std::lock_guard l(mu);
    requests.clear();
  }
  // Returns a copy taken under the lock, so a test can go through it while late requests are still
  // being recorded.
  std::vector<std::string> seen() {
    std::lock_guard l(mu);
    return requests;
  }
  // One stored sitemap of the property listing these addresses, and a page
  // row for each crawled address.
  void storeListedAndCrawled(int64_t id, const std::vector<std::string>& listed,
                             const std::vector<std::string>& crawled) {
    // The fixed id 7 ties the address rows below to this sitemap, so the helper is meant for one
    // call per test. An ASSERT here leaves only the helper; the calling test runs on.
    ASSERT_TRUE(db->ExecContext(ctx,
                                "INSERT INTO sitemaps (id, property_id, url, type, source) "
                                "VALUES (7, ?, 'https://s.test/map.xml', 'urlset', 'robots')",
                                {id}));
    for (const auto& u : listed)
      ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO sitemap_urls (sitemap_id, url) VALUES (7, ?)", {u}));
    // Row ids are c0, c1 and so on by position, so the list may hold blank addresses and several
    // spellings of one page.
    for (size_t i = 0; i < crawled.size(); ++i)
      ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url) VALUES (?, ?, ?)",
                                  {"c" + std::to_string(i), id, crawled[i]}));
  }

  // Declared first and so destroyed last: the directory with the database file outlives the pool
  // that has the file open.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::shared_ptr<db::Pool> db;
  db::Queries queries;
  std::unique_ptr<app::AppService> svc;
  testnet::LoopbackServer site;
  std::mutex mu;
  std::vector<std::string> requests, agents;
  // Makes the Uuid of each property of a test distinct: u1, u2 and so on.
  int made = 0;
};

TEST_F(SiteFilesTest, RobotsFetchedFromTheHostRootAndStored) {
  serve("/robots.txt", "User-agent: *\nDisallow: /private\n");
  // The property's own path and query must not reach the request: /blog/?x=1 still leads to
  // /robots.txt at the root.
  int64_t id = property("/blog/?x=1");
  auto got = svc->GetPropertyRobotsTxt(id);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "User-agent: *\nDisallow: /private\n");
  EXPECT_EQ(seen(), std::vector<std::string>{"/robots.txt"});
  EXPECT_EQ(agents.front(), "Quorvatel/1.0");
  // Read through the settings functions rather than the service, to show that the fetch itself
  // wrote the row.
  auto stored = settings::GetPropertyRobotsFromStore(ctx, db.get(), id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Content, *got);
  EXPECT_FALSE(stored->FetchedAt.empty());
}

TEST_F(SiteFilesTest, RobotsErrorStatusKeepsTheEarlierCopyForTheTester) {
  int status = 200;
  // The status is captured by reference, so the test can turn the file from present to gone while
  // the site runs. It changes only between calls, when no request is being answered.
  site.server().Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(status == 200 ? "User-agent: *\nDisallow: /old\n" : "gone", "text/plain");
  });
  int64_t id = property();
  ASSERT_TRUE(svc->GetPropertyRobotsTxt(id));
  status = 404;
  auto again = svc->GetPropertyRobotsTxt(id);
  ASSERT_TRUE(again) << again.error().message();
  // A 404 counts as having no rules: the call succeeds with empty text, and the body "gone" is not
  // passed on. The stored copy is left as it was, not overwritten with the empty text.
  EXPECT_EQ(*again, "");
  EXPECT_EQ(settings::GetPropertyRobotsFromStore(ctx, db.get(), id)->Content, "User-agent: *\nDisallow: /old\n");

  // The tester goes on with the stored copy and does not ask the site.
  forget();
  auto tested = svc->TestRobotsURL(id, "/old/page", "");
  ASSERT_TRUE(tested) << tested.error().message();
  // /old/page begins with the stored rule /old, so it is refused even though the site now answers
  // 404.
  EXPECT_FALSE(tested->Allowed);
  EXPECT_EQ(tested->MatchedDisallow, "/old");
  EXPECT_TRUE(tested->HasRobotsTxt);
  EXPECT_TRUE(seen().empty());
}

TEST_F(SiteFilesTest, RobotsLargerThanOneMebibyteIsCut) {
  std::string big(2 << 20, 'a');
  // The b is the first byte past the cap, at index 1048576. A cut one byte too late would let it
  // in, and one byte too early would give a shorter text; both fail the comparison below.
  big[1 << 20] = 'b';
  serve("/robots.txt", big);
  int64_t id = property();
  auto got = svc->GetPropertyRobotsTxt(id);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::string(1 << 20, 'a'));
  EXPECT_EQ(settings::GetPropertyRobotsFromStore(ctx, db.get(), id)->Content.size(), size_t(1) << 20);
}

TEST_F(SiteFilesTest, PropertyFailures) {
  EXPECT_EQ(svc->GetPropertyRobotsTxt(999).error().kind(), base::ErrorKind::NoRow);
  // An address of blanks alone counts as empty, so the row can be stored but each call that needs
  // the site refuses it.
  auto blank = queries.CreateProperty(ctx, {.Uuid = "b", .Name = "Blank", .Url = "  "});
  ASSERT_TRUE(blank);
  EXPECT_EQ(svc->GetPropertyRobotsTxt(blank->ID).error().message(), "property URL is empty");
  EXPECT_EQ(svc->GetPropertyLlmTxt(blank->ID).error().message(), "property URL is empty");
  EXPECT_EQ(svc->RefreshPropertySitemaps(blank->ID).error().message(), "property URL is empty");
  // A bare host is read as a path: there is no host to ask.
  auto bare = queries.CreateProperty(ctx, {.Uuid = "c", .Name = "Bare", .Url = "example.com"});
  ASSERT_TRUE(bare);
  // Only the failure is checked here, not its wording.
  EXPECT_FALSE(svc->GetPropertyRobotsTxt(bare->ID));

  // A service made without queries and a database must answer with an error on each of these calls
  // instead of reaching for what it lacks.
  auto none = app::NewAppService(nullptr, nullptr);
  EXPECT_EQ(none->GetPropertyRobotsTxt(1).error().message(), "app not initialised");
  EXPECT_EQ(none->GetPropertyLlmTxt(1).error().message(), "app not initialised");
  EXPECT_EQ(none->RefreshPropertySitemaps(1).error().message(), "app not initialised");
  EXPECT_EQ(none->GetPropertySitemaps(1).error().message(), "app not initialised");
}

TEST_F(SiteFilesTest, LlmsTxtProbesInOrderAndSkipsBlankAndHTMLAnswers) {
  // The four answers all have status 200 and differ in why they are passed over: this one is
  // blank, the next is HTML by its body though sent as text/plain, and the third is HTML by its
  // content type though its body is only a fragment. The fourth is the first usable one.
  serve("/llms.txt", "\n  \n");
  serve("/llms-full.txt", "<!DOCTYPE html><html><body>app</body></html>", "text/plain");
  serve("/.well-known/llms.txt", "<p>shell</p>", "text/html; charset=utf-8");
  serve("/llm.txt", "# Site\n\n> About\n");
  // The path /docs/ plays no part: the probes go to the root of the host.
  int64_t id = property("/docs/");
  auto got = svc->GetPropertyLlmTxt(id);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->URL, site.url("/llm.txt"));
  EXPECT_EQ(got->Text, "# Site\n\n> About\n");
  // Asked side by side: each path once, in no set order.
  EXPECT_THAT(seen(), ::testing::UnorderedElementsAre("/llms.txt", "/llms-full.txt", "/.well-known/llms.txt", "/llm.txt"));
}

TEST_F(SiteFilesTest, LlmsTxtFirstHitWinsAndRedirectsKeepTheProbeAddress) {
  site.server().Get("/llms.txt", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/files/llms.md", 302);
  });
  serve("/files/llms.md", "# Docs\n");
  serve("/llms-full.txt", "# Full\n");
  int64_t id = property();
  auto got = svc->GetPropertyLlmTxt(id);
  ASSERT_TRUE(got);
  // The address reported is the one probed, not /files/llms.md where the text came from.
  EXPECT_EQ(got->URL, site.url("/llms.txt"));
  EXPECT_EQ(got->Text, "# Docs\n");
  // The later paths are asked beside the first (and given up once it has
  // answered), so only the first path and its redirect are sure to come.
  EXPECT_THAT(seen(), ::testing::IsSupersetOf({"/llms.txt", "/files/llms.md"}));
  // At most the four probes and the one redirect target: 4 + 1 = 5.
  EXPECT_LE(seen().size(), 5u);
}

TEST_F(SiteFilesTest, SinglePageAppHasNoLlmsTxt) {
  // The pattern matches any path, so all four probes get a 200 with the same page, as from a site
  // that routes in the browser.
  site.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><html><div id=root></div></html>", "text/html");
  });
  int64_t id = property();
  auto got = svc->GetPropertyLlmTxt(id);
  ASSERT_TRUE(got);
  // Finding nothing is a success with both fields empty, and the JSON below still writes both
  // members.
  EXPECT_EQ(got->URL, "");
  EXPECT_EQ(got->Text, "");
  EXPECT_EQ(base::json::Marshal(*got), R"({"url":"","text":""})");
  EXPECT_EQ(seen().size(), 4u);
}

TEST_F(SiteFilesTest, FetchRemoteText) {
  serve("/guide.md", "# Guide\n", "text/markdown");
  serve("/blank.md", " \n");
  serve("/missing.md", "no", "text/plain", 404);
  std::string accept;
  // This replaces the recorder set in SetUp, so seen() stays empty in this test; only the Accept
  // header of the latest request is kept.
  site.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
    accept = req.get_header_value("Accept");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  site.Start();
  // Blanks around the address are trimmed before it is parsed.
  auto ok = svc->FetchRemoteText("  " + site.url("/guide.md") + " ");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, "# Guide\n");
  // Checked before the other fetches, since each request overwrites the captured header.
  EXPECT_EQ(accept, "text/markdown, text/plain, */*");
  std::string capital = site.url("/guide.md");
  // The scheme is matched without regard to case: the first four letters become HTTP and the fetch
  // still succeeds.
  capital.replace(0, 4, "HTTP");
  EXPECT_TRUE(svc->FetchRemoteText(capital));

  // The first five inputs are refused for the address itself, in the order blank, scheme, host,
  // syntax; example.org/x.md fails on the scheme because it has none. The last two reach the site:
  // unlike robots.txt, a 404 is an error here, and so is a body of only blanks.
  struct Case {
    std::string in, err;
  } cases[] = {
      {" ", "URL is empty"},
      {"ftp://example.org/x.md", "only http and https URLs are supported"},
      {"example.org/x.md", "only http and https URLs are supported"},
      {"http:///x.md", "URL host is required"},
      {"http://a b/x.md", "invalid URL: parse \"http://a b/x.md\": invalid character \" \" in host name"},
      {site.url("/missing.md"), "request failed (404)"},
      {site.url("/blank.md"), "empty response"},
  };
  for (const auto& c : cases) {
    auto got = svc->FetchRemoteText(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message(), c.err) << c.in;
  }
}

TEST_F(SiteFilesTest, RobotsTesterVerdicts) {
  // The file has CRLF line ends, so a matched rule must come back as /private without a trailing
  // carriage return. The blank line and the comment separate the group for all agents from the one
  // for GPTBot.
  serve("/robots.txt",
        "User-agent: *\r\nDisallow: /private\r\n\r\n# AI crawlers\r\nUser-agent: GPTBot\r\nDisallow: /\r\n");
  int64_t id = property("/blog/");
  // The verdict messages hold a dash outside ASCII, spelled here as its UTF-8 bytes.
  std::string dash = "\xE2\x80\x94";
  // The inputs come first, then the wanted answer. In the first case the URL keeps ?q=1#f, while
  // the path tested is only /private/x; Googlebot has no group of its own and falls under the *
  // rules. /Private/x is allowed because paths are compared with case. The gptbot token inside the
  // longer agent string does match GPTBot, whatever its case, and the message names the whole
  // trimmed agent. A blank agent becomes Quorvatel.
  struct Case {
    std::string in, agent;
    std::string url, wantAgent, path, matched, message;
    bool allowed;
  } cases[] = {
      {"/private/x?q=1#f", "Googlebot/2.1", site.url("/private/x?q=1#f"), "Googlebot/2.1", "/private/x", "/private",
       "Disallowed for Googlebot/2.1 " + dash + " matched Disallow: /private", false},
      {"  /Private/x ", "  ", site.url("/Private/x"), "Quorvatel", "/Private/x", "", "Allowed for Quorvatel", true},
      // A bare word is relative to the property's own address.
      {"page", "Quorvatel", site.url("/blog/page"), "Quorvatel", "/blog/page", "", "Allowed for Quorvatel", true},
      // Another host is still tested against this property's file.
      {"https://other.example/private/a", "*", "https://other.example/private/a", "*", "/private/a", "/private",
       "Disallowed for * " + dash + " matched Disallow: /private", false},
      {"/docs", " Mozilla/5.0 (compatible; gptbot/1.2) ", site.url("/docs"), "Mozilla/5.0 (compatible; gptbot/1.2)",
       "/docs", "/", "Disallowed for Mozilla/5.0 (compatible; gptbot/1.2) " + dash + " matched Disallow: /", false},
      {site.url(""), "Googlebot", site.url(""), "Googlebot", "/", "", "Allowed for Googlebot", true},
  };
  // The cases run in order against one property, so the first has to fetch the file and the rest
  // depend on the copy it leaves.
  for (const auto& c : cases) {
    auto got = svc->TestRobotsURL(id, c.in, c.agent);
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->URL, c.url) << c.in;
    EXPECT_EQ(got->UserAgent, c.wantAgent) << c.in;
    EXPECT_EQ(got->Allowed, c.allowed) << c.in;
    EXPECT_EQ(got->Path, c.path) << c.in;
    EXPECT_EQ(got->MatchedDisallow, c.matched) << c.in;
    EXPECT_EQ(got->Message, c.message) << c.in;
    EXPECT_TRUE(got->HasRobotsTxt) << c.in;
  }
  // The first test fetched and stored the file; the others used the copy.
  EXPECT_EQ(seen(), std::vector<std::string>{"/robots.txt"});
  // An allowed address has no matched rule, and the empty field is left out of the JSON instead of
  // being written as an empty string.
  EXPECT_EQ(base::json::Marshal(*svc->TestRobotsURL(id, "/ok", "Bot")),
            R"({"url":")" + site.url("/ok") + R"(","user_agent":"Bot","allowed":true,"path":"/ok",)"
            R"("message":"Allowed for Bot","has_robots_txt":true})");
}

// The sink is a plain function with no state of its own, so the lines it gets are kept at
// namespace scope; the test clears them before use.
std::vector<std::string> siteFilesLog;
// The view is copied into a string, so the kept line does not depend on the caller's buffer after
// the call.
void keepLogLine(std::string_view line) { siteFilesLog.emplace_back(line); }

TEST_F(SiteFilesTest, RobotsTesterWithoutAnyRobotsTxt) {
  serve("/robots.txt", "missing", "text/plain", 404);
  int64_t id = property();
  std::string none = "No robots.txt found \xE2\x80\x94 crawlers are not blocked by robots rules.";
  // With no file to match against, the path is reported as the address has it: empty for the bare
  // host, where the tester with a file reports a single slash.
  struct Case {
    std::string in, path;
  } cases[] = {{site.url(""), ""}, {"/x/y", "/x/y"}, {site.url("/"), "/"}};
  for (const auto& c : cases) {
    auto got = svc->TestRobotsURL(id, c.in, "");
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_TRUE(got->Allowed) << c.in;
    EXPECT_FALSE(got->HasRobotsTxt) << c.in;
    EXPECT_EQ(got->Path, c.path) << c.in;
    EXPECT_EQ(got->Message, none) << c.in;
  }
  // Nothing was stored, so every test asks the site again, and that fetch
  // writes a call-log line of its own after the tester's (fields as given).
  EXPECT_EQ(seen().size(), 3u);
  // The sink is set around this one call only, and taken out before the assertions, so that an
  // early return from a failed ASSERT can't leave it in place for later tests.
  base::SetLogSink(keepLogLine);
  siteFilesLog.clear();
  auto got = svc->TestRobotsURL(id, " /x ", " Bot ");
  base::SetLogSink(nullptr);
  ASSERT_TRUE(got);
  ASSERT_EQ(siteFilesLog.size(), 2u);
  // The logged fields keep the blanks around /x and Bot: the line shows what the caller passed,
  // before any trimming.
  EXPECT_NE(siteFilesLog[0].find(R"(app_call method=TestRobotsURL fields={"property_id":)" + std::to_string(id) +
                             R"(,"url":" /x ","user_agent":" Bot "})"),
            std::string::npos)
      << siteFilesLog[0];
  EXPECT_NE(siteFilesLog[1].find("app_call method=GetPropertyRobotsTxt"), std::string::npos) << siteFilesLog[1];
  // Both the empty path and the empty matched rule are left out of the JSON, and the blank agent
  // shows as the default.
  EXPECT_EQ(base::json::Marshal(*svc->TestRobotsURL(id, site.url(""), "")),
            R"({"url":")" + site.url("") + R"(","user_agent":"Quorvatel","allowed":true,"message":")" + none +
                R"(","has_robots_txt":false})");
}

TEST_F(SiteFilesTest, RobotsTesterFailures) {
  int64_t id = property();
  auto blank = queries.CreateProperty(ctx, {.Uuid = "b", .Name = "Blank", .Url = " "});
  ASSERT_TRUE(blank);
  // Nothing listens on this one: the fetch fails and no copy is stored.
  auto dead = queries.CreateProperty(ctx, {.Uuid = "d", .Name = "Dead", .Url = "http://127.0.0.1:1/"});
  ASSERT_TRUE(dead);
  // The last case takes its wanted text from a direct robots fetch of the same dead address: the
  // tester must hand on that fetch's error as it is, without wording of its own.
  struct Case {
    int64_t property;
    std::string in, err;
  } cases[] = {
      {id, "  ", "URL is required"},
      {blank->ID, "/x", "property URL is empty"},
      {id, "http://a b/x", "invalid URL: parse \"http://a b/x\": invalid character \" \" in host name"},
      {dead->ID, "/x", svc->GetPropertyRobotsTxt(dead->ID).error().message()},
  };
  for (const auto& c : cases) {
    auto got = svc->TestRobotsURL(c.property, c.in, "");
    ASSERT_FALSE(got) << c.in;
    // The dead host's two errors come from separate attempts, so both sides go through
    // WithoutMillis before they are compared.
    EXPECT_EQ(testutil::WithoutMillis(got.error().message()), testutil::WithoutMillis(c.err)) << c.in;
  }
  // Without this, two empty messages would satisfy the comparison above for the dead host.
  EXPECT_FALSE(cases[3].err.empty());
  EXPECT_EQ(svc->TestRobotsURL(999, "/x", "").error().kind(), base::ErrorKind::NoRow);
  auto none = app::NewAppService(nullptr, nullptr);
  // The address is blank too, yet the missing setup is what gets reported, so that check has to
  // come before the one for a required URL.
  EXPECT_EQ(none->TestRobotsURL(1, "", "").error().message(), "app not initialised");
}

// A body cut at a read cap keeps what was read before the cut; the same
// bytes not cut (a file that is simply broken) keep nothing.
TEST(SitemapParse, ACutBodyKeepsWhatCameBeforeTheCut) {
  // Only the second entry has a lastmod, which gives the cases a place to cut between a complete
  // loc and the end of its entry.
  const std::string set = "<urlset><url><loc>https://a.test/1</loc></url><url><loc>https://a.test/2</loc>"
                          "<lastmod>2026-01-02</lastmod></url><url><loc>https://a.test/3</loc></url></urlset>";
  const std::string index = "<sitemapindex><sitemap><loc>https://a.test/a.xml</loc></sitemap>"
                            "<sitemap><loc>https://a.test/b.xml</loc></sitemap></sitemapindex>";
  // An entry counts once its closing tag has been read. A cut before lastmod has the whole address
  // of entry 2 but not the end of the entry, so only the first address is kept; a cut just after
  // that entry keeps two. The cut before any entry is 12 characters long, <urlset> plus <url, and
  // still has to give the type.
  struct Case {
    const char* name;
    std::string body;
    bool cut;
    std::vector<std::string> want;  // addresses, or an index's children
  } cases[] = {
      {"whole", set, false, {"https://a.test/1", "https://a.test/2", "https://a.test/3"}},
      {"whole, though said to be cut", set, true, {"https://a.test/1", "https://a.test/2", "https://a.test/3"}},
      {"cut inside the second address", set.substr(0, set.find("/2") + 1), true, {"https://a.test/1"}},
      {"cut after the second address, before its entry ends", set.substr(0, set.find("<lastmod>")), true,
       {"https://a.test/1"}},
      {"cut after the second entry", set.substr(0, set.find("<url><loc>https://a.test/3")), true,
       {"https://a.test/1", "https://a.test/2"}},
      {"broken at the same place, not cut", set.substr(0, set.find("<url><loc>https://a.test/3")), false, {}},
      {"cut before any entry", set.substr(0, 12), true, {}},
      {"an index cut inside its second child", index.substr(0, index.find("b.xml")), true,
       {"https://a.test/a.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = app::parseSitemapXML(c.body, c.cut);
    // Children and entries are joined in one list because each case fills at most one of them.
    std::vector<std::string> listed = got.Children;
    for (const auto& e : got.Entries) listed.push_back(e.URL);
    EXPECT_EQ(listed, c.want);
    // The type comes from the root element, so it is wanted even where nothing was kept, as for
    // the broken body that is not marked as cut.
    EXPECT_EQ(got.Type, c.body.find("sitemapindex") != std::string::npos ? "index" : "urlset");
  }
}

TEST(SitemapParse, NamespacesPrefixesAndOddValues) {
  // The root is called anything and carries a prefix, and is still read as a urlset. Of its four
  // entries the one with a blank loc is dropped, so three are left; blanks around an address are
  // trimmed, and a CDATA address reads like plain text.
  auto set = app::parseSitemapXML(
      R"(<?xml version="1.0"?><s:anything xmlns:s="http://www.sitemaps.org/schemas/sitemap/0.9">)"
      R"(<s:url><s:loc> https://a.test/x </s:loc><s:priority>0.8</s:priority><s:changefreq>daily</s:changefreq></s:url>)"
      R"(<s:url><s:loc>https://a.test/x</s:loc><s:priority>high</s:priority><s:lastmod>2026-01-02</s:lastmod></s:url>)"
      R"(<s:url><s:loc>  </s:loc></s:url><s:url><s:loc><![CDATA[https://a.test/y]]></s:loc></s:url></s:anything>)");
  EXPECT_EQ(set.Type, "urlset");
  ASSERT_EQ(set.Entries.size(), 3u);
  EXPECT_EQ(set.Entries[0].URL, "https://a.test/x");
  EXPECT_EQ(set.Entries[0].Priority, 0.8);
  EXPECT_EQ(set.Entries[0].ChangeFreq, "daily");
  EXPECT_EQ(set.Entries[1].URL, "https://a.test/x");  // repeats stay
  // A priority that isn't a number, here "high", reads as 0 and doesn't cost the entry its place.
  EXPECT_EQ(set.Entries[1].Priority, 0);
  EXPECT_EQ(set.Entries[1].LastMod, "2026-01-02");
  EXPECT_EQ(set.Entries[2].URL, "https://a.test/y");
  // Empty fields and a zero priority are left out, so in the JSON a priority of 0 looks the same
  // as none.
  EXPECT_EQ(base::json::Marshal(app::SitemapURLEntry{.URL = "u", .Priority = 0}), R"({"url":"u"})");

  // The root's name is matched without regard to case. A relative child is trimmed but not
  // resolved, and the empty loc gives no child.
  auto idx = app::parseSitemapXML("<SitemapIndex><sitemap><loc> /a.xml </loc></sitemap><sitemap><loc/></sitemap></SitemapIndex>");
  EXPECT_EQ(idx.Type, "index");
  EXPECT_EQ(idx.Children, std::vector<std::string>{"/a.xml"});
  // Called without the cut flag, so the broken end discards the first entry as well, although that
  // one is complete.
  auto cut = app::parseSitemapXML("<urlset><url><loc>https://a.test/</loc></url><url><loc>https://a");
  EXPECT_EQ(cut.Type, "urlset");
  EXPECT_TRUE(cut.Entries.empty());
}

TEST(SitemapSeeds, RobotsLinesThenWellKnownAddresses) {
  // The commented line is skipped, the keyword is read in any case and after leading blanks, and
  // the second one.xml is dropped as a repeat. The last line names the well-known /sitemap.xml, so
  // that address keeps its robots source and only /sitemap_index.xml is added as a default.
  auto seeds = app::sitemapDiscoverySeeds("", "a.test:8080",
                                          "User-agent: *\r\n# Sitemap: https://a.test/hidden.xml\n"
                                          "SITEMAP: https://a.test/one.xml\n  sitemap:/rel.xml\n"
                                          "Sitemap: https://a.test/one.xml\nSitemap: https://a.test:8080/sitemap.xml\n");
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& s : seeds) got.emplace_back(s.URL, s.Source);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"https://a.test/one.xml", "robots"},
                                                                   {"/rel.xml", "robots"},
                                                                   {"https://a.test:8080/sitemap.xml", "robots"},
                                                                   {"https://a.test:8080/sitemap_index.xml", "default"}}));
}

// Builds a urlset with nothing but loc elements. The addresses go in unescaped, so they must not
// contain characters such as & or <.
std::string sitemapOf(const std::vector<std::string>& locs) {
  std::string s = R"(<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (const auto& l : locs) s += "<url><loc>" + l + "</loc></url>";
  return s + "</urlset>";
}

TEST_F(SiteFilesTest, SitemapRefreshWalksIndexesBreadthFirst) {
  // Started before the routes are added, because the bodies below contain the site's own address.
  site.Start();
  std::string root = site.url("");
  // The relative Sitemap line must lead to no request: /relative.xml is absent from the paths
  // wanted below.
  serve("/robots.txt", "Sitemap: " + root + "/index.xml\nSitemap: /relative.xml\n");
  // The index names itself as its first child. An address already asked for is not asked again, or
  // the walk would come back to this file.
  serve("/index.xml", "<sitemapindex><sitemap><loc>" + root + "/index.xml</loc></sitemap><sitemap><loc>" + root +
                          "/a.xml</loc></sitemap><sitemap><loc>" + root + "/gz.xml</loc></sitemap></sitemapindex>");
  // Three entries with one repeat and one on another host; the counts further down depend on each
  // of these.
  serve("/a.xml", sitemapOf({root + "/p1", root + "/p1", "https://www.127.0.0.1/p2"}));
  std::string zipped = testnet::Gzip(sitemapOf({root + "/z"}));
  site.server().Get("/gz.xml", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(zipped, "application/xml");
  });
  std::vector<std::string> many;
  for (int i = 0; i < 30000; ++i) many.push_back(root + "/big/" + std::to_string(i) + "/" + std::string(20, 'x'));
  std::string big = sitemapOf(many);
  // Makes sure the file is larger than the 1 MiB at which robots.txt is cut. The count of 30000
  // below then shows that a sitemap isn't cut there.
  ASSERT_GT(big.size(), size_t(1) << 20);
  serve("/sitemap.xml", big);
  int64_t id = property();
  // Stores the robots.txt that the refresh takes its Sitemap lines from. The requests are then
  // cleared, and the refresh is seen not to ask for the file again.
  ASSERT_TRUE(svc->GetPropertyRobotsTxt(id));
  forget();
  ASSERT_TRUE(svc->RefreshPropertySitemaps(id));
  // Breadth first, the files of one level side by side: the three seeds in
  // any order, then the index's two children.
  const std::vector<std::string> asked = seen();
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(asked.begin(), asked.begin() + 3),
              ::testing::UnorderedElementsAre("/index.xml", "/sitemap.xml", "/sitemap_index.xml"));
  EXPECT_THAT(std::vector<std::string>(asked.begin() + 3, asked.end()),
              ::testing::UnorderedElementsAre("/a.xml", "/gz.xml"));

  auto list = svc->GetPropertySitemaps(id);
  ASSERT_TRUE(list) << list.error().message();
  std::map<std::string, app::SitemapSummary> byURL;
  for (auto& s : *list) byURL[s.URL] = s;
  // Five files were asked for but four are stored: /sitemap_index.xml has no route, and its 404
  // leaves no row.
  ASSERT_EQ(byURL.size(), 4u);
  EXPECT_EQ(byURL[root + "/index.xml"].Type, "index");
  EXPECT_EQ(byURL[root + "/index.xml"].Source, "robots");
  // A child takes over the source of the seed it was reached from, here the index named in
  // robots.txt.
  EXPECT_EQ(byURL[root + "/a.xml"].Source, "robots");
  // This counts the entries as parsed, with the repeated p1, so it is one more than the rows that
  // GetSitemapURLs returns below.
  EXPECT_EQ(byURL[root + "/a.xml"].URLCount, 3);
  EXPECT_EQ(byURL[root + "/gz.xml"].URLCount, 1);
  EXPECT_EQ(byURL[root + "/sitemap.xml"].Source, "default");
  EXPECT_EQ(byURL[root + "/sitemap.xml"].URLCount, 30000);
  EXPECT_EQ(byURL[root + "/sitemap.xml"].StatusCode, 200);
  // Twenty characters is the length of a time in whole seconds such as 2026-01-02T03:04:05Z.
  EXPECT_EQ(byURL[root + "/sitemap.xml"].LastFetchedAt.size(), 20u);
  auto entries = svc->GetSitemapURLs(id, root + "/a.xml");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);  // the repeat is stored once

  // Crawled: p1 (as www), an unlisted page; listed only: p2, z and the big sitemap.
  ASSERT_TRUE(db->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url) VALUES "
                                   "('1', ?, 'http://www.127.0.0.1/p1'), ('2', ?, ?), ('3', ?, ?)",
                              {id, id, root + "/p1/", id, root + "/only-crawled"}));
  auto cov = svc->GetSitemapCoverageForProperty(id);
  ASSERT_TRUE(cov);
  // The listed keys are p1, p2, z and 30000 big ones, 30003 in all. Both crawled spellings of p1
  // fall on one key, so 1 is covered and 30002 are only listed; the remaining crawled page is the
  // 1 that is only crawled.
  EXPECT_EQ(base::json::Marshal(*cov), R"({"covered":1,"crawl_only":1,"sitemap_only":30002})");
  auto crawlOnly = svc->GetCrawlOnlyURLsForProperty(id, 0);
  ASSERT_TRUE(crawlOnly);
  EXPECT_EQ(*crawlOnly, std::vector<std::string>{root + "/only-crawled"});
  // A limit of 0 does not cut the list: all 30002 come back, while a limit of 5 gives 5.
  EXPECT_EQ(svc->GetSitemapOnlyURLsForProperty(id, 0)->size(), 30002u);
  EXPECT_EQ(svc->GetSitemapOnlyURLsForProperty(id, 5)->size(), 5u);
  // An id with no rows gives zero counts, not an error, and all three members are written.
  EXPECT_EQ(base::json::Marshal(*svc->GetSitemapCoverageForProperty(0)), R"({"covered":0,"crawl_only":0,"sitemap_only":0})");
}

// The crawl-only sample stops reading once it is full: it must be the head
// of the whole distinct list with the listed pages (by merge key, host and
// slash variants included) and blank addresses taken out, at every limit.
TEST_F(SiteFilesTest, CrawlOnlySampleIsTheHeadOfTheWholeList) {
  int64_t id = property();
  std::vector<std::string> listed = {"https://s.test/a", "http://www.s.test/c/", "https://S.test/e"};
  std::vector<std::string> crawled = {"https://s.test/a", "https://s.test/b", "https://s.test/c", "",
                                      "https://s.test/d", "https://www.s.test/e/", "https://s.test/f",
                                      "https://s.test/a/", "https://s.test/g"};
  storeListedAndCrawled(id, listed, crawled);
  std::set<std::string> keys;
  // The listed addresses become the keys of a, c and e. The crawled /c, the www spelling of /e/
  // and both spellings of /a fall on these keys and drop out.
  for (const auto& u : listed) keys.insert(urls::MergeKey(u));
  // This query has to leave the blank address out by itself: the loop below has no test for it,
  // and a blank in the list would make the size 5.
  auto all = queries.ListDistinctScrapedURLsByProperty(ctx, id);
  ASSERT_TRUE(all);
  std::vector<std::string> whole;
  for (const auto& u : *all)
    if (!keys.contains(urls::MergeKey(u))) whole.push_back(u);
  ASSERT_EQ(whole.size(), 4u);  // b, d, f, g
  // The limits run from below the four matches, through exactly four, to well above. The min in
  // the wanted list keeps its end iterator in range for 5 and 100.
  for (int32_t limit : {1, 2, 3, 4, 5, 100}) {
    auto got = svc->GetCrawlOnlyURLsForProperty(id, limit);
    ASSERT_TRUE(got) << got.error().message();
    std::vector<std::string> want(whole.begin(), whole.begin() + std::min<size_t>(whole.size(), limit));
    EXPECT_EQ(*got, want) << limit;
  }
}

// Coverage counts each merge key once, whichever of its spellings were
// crawled or listed: the counts must be those of the key sets themselves,
// for listed keys crawled under several spellings, unlisted keys crawled
// under several, listed keys never crawled and blank addresses.
TEST_F(SiteFilesTest, SitemapCoverageCountsEachKeyOnce) {
  int64_t id = property();
  std::vector<std::string> listed = {"https://s.test/a", "http://www.s.test/c/", "https://S.test/e",
                                     "https://s.test/never", "https://s.test/a/"};
  std::vector<std::string> crawled = {"https://s.test/a",  "https://s.test/b",      "https://s.test/c", "",
                                      "https://s.test/b/", "https://www.s.test/e/", "http://S.test/b",
                                      "https://s.test/a/", "https://s.test/g"};
  storeListedAndCrawled(id, listed, crawled);
  // The sets hold one key per page whatever the spelling. Five listed addresses give four keys (a,
  // c, e, never) and eight non-blank crawled ones give five (a, b, c, e, g).
  std::set<std::string> listedKeys, crawledKeys;
  for (const auto& u : listed) listedKeys.insert(urls::MergeKey(u));
  for (const auto& u : crawled)
    if (!u.empty()) crawledKeys.insert(urls::MergeKey(u));
  int64_t covered = 0;
  for (const auto& k : crawledKeys) covered += listedKeys.contains(k);
  auto cov = svc->GetSitemapCoverageForProperty(id);
  ASSERT_TRUE(cov) << cov.error().message();
  EXPECT_EQ(*cov, (std::map<std::string, int64_t>{{"covered", covered},
                                                  {"crawl_only", int64_t(crawledKeys.size()) - covered},
                                                  {"sitemap_only", int64_t(listedKeys.size()) - covered}}));
  // The literal numbers back up the computed ones, which rest on MergeKey as well: a, c and e are
  // in both sets, b and g only crawled, never only listed.
  EXPECT_EQ(base::json::Marshal(*cov), R"({"covered":3,"crawl_only":2,"sitemap_only":1})");
}

// A hostile site's sitemaps: an index tree without end in depth, an index
// of thousands of children, and small compressed files that each open into
// the largest allowed body. Every refresh ends, within its bounds.
TEST_F(SiteFilesTest, SitemapWalkIsBounded) {
  hostile::SitemapTree(site.server());
  // Each of these files opens into 50 MiB, so three of them together already pass the 128 MiB
  // allowed for one refresh.
  hostile::SitemapBombs(site.server(), 50 << 20);
  site.Start();
  struct Case {
    const char* name;
    std::string robots;  // the Sitemap line's path
    std::string prefix;  // the requests counted
    size_t want;
  };
  // The two well-known addresses count towards the 1000 files but don't begin with a counted
  // prefix, so the wide case sees 1000 - 2 = 998. The 1110 indexes are 10 + 100 + 1000. In the
  // compressed case two whole bodies take 100 of the 128 MiB, which leaves 28 for the other two.
  const Case cases[] = {
      // Levels 0 to 3 below the seed; the fourth level's children are left.
      {"deep", "/tree/1/0.xml", "/tree/1/", 4},
      // 1000 files a refresh: the seed, the two well-known addresses, then
      // 997 of the 1110 indexes of the three levels below the seed.
      {"wide", "/tree/10/0.xml", "/tree/10/", 998},
      // 128 MiB a refresh: two whole bodies of 50 MiB, the start of a third,
      // and a fourth fetched beside them, opened only as far as what is left.
      {"compressed", "/bombs/10.xml", "/bomb/", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new property for each case, so the stored size summed below belongs to this walk alone.
    int64_t id = property();
    // The robots text is put straight into the store, which is where the refresh looks for its
    // Sitemap lines; the site needs no robots.txt route.
    ASSERT_TRUE(settings::SetPropertyRobots(ctx, db.get(), id, "Sitemap: " + site.url(c.robots) + "\n", base::Now()));
    forget();
    ASSERT_TRUE(svc->RefreshPropertySitemaps(id));
    size_t n = 0;
    for (const auto& p : seen()) n += p.starts_with(c.prefix);
    EXPECT_EQ(n, c.want);
    // SUM over no rows is NULL, which COALESCE turns into 0 so that it can be read as an integer.
    auto stored = db::QueryAll<int64_t>(*db, ctx, "SELECT COALESCE(SUM(LENGTH(raw_xml)), 0) FROM sitemaps WHERE property_id = ?",
                                        {id}, [](db::Rows& r) -> base::Result<int64_t> { return r.Int64(0); });
    ASSERT_TRUE(stored) << stored.error().message();
    EXPECT_LE(stored->front(), int64_t(128) << 20);
  }
}

TEST_F(SiteFilesTest, FailedSitemapFetchDeletesTheStoredOne) {
  int status = 200;
  // The only sitemap the site has. No robots.txt is stored, so the refresh finds this file through
  // its well-known address, and the missing /sitemap.xml leaves no row.
  site.server().Get("/sitemap_index.xml", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(sitemapOf({"https://a.test/x"}), "application/xml");
  });
  int64_t id = property();
  ASSERT_TRUE(svc->RefreshPropertySitemaps(id));
  ASSERT_EQ(svc->GetPropertySitemaps(id)->size(), 1u);
  status = 404;
  ASSERT_TRUE(svc->RefreshPropertySitemaps(id));
  // The refresh itself succeeds though its only sitemap now answers 404. The row goes, and so do
  // the addresses it listed: asking for them gives an empty list, not an error.
  EXPECT_TRUE(svc->GetPropertySitemaps(id)->empty());
  EXPECT_TRUE(svc->GetSitemapURLs(id, site.url("/sitemap_index.xml"))->empty());
}

TEST_F(SiteFilesTest, RedirectChecker) {
  // Twelve redirects in a row, /hop0 to /hop11 and then /end/, all of which the checker must
  // follow. The index is captured by value because the loop variable is gone when requests arrive.
  for (int i = 0; i < 12; ++i)
    site.server().Get("/hop" + std::to_string(i), [i](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(i == 11 ? "/end/" : "/hop" + std::to_string(i + 1), 301);
    });
  site.server().Get("/a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/b", 301); });
  site.server().Get("/b", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/c", 302); });
  site.server().Get("/c", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/gone", 308); });
  serve("/gone", "no", "text/plain", 404);
  serve("/end/", "ok");
  site.Start();
  // Each pair is an address and where it is expected to end. The pair with a blank address gives
  // no row, so five pairs make four rows and the rows after it move up by one.
  auto answer = svc->CheckRedirectListWithExpected({{site.url("/hop0"), " " + site.url("/end") + "#top "},
                                                    {"  ", "ignored"},
                                                    {site.url("/a"), ""},
                                                    {"example.org/old", site.url("/end/")},
                                                    {site.url("/end/"), site.url("/other")}});
  ASSERT_TRUE(answer) << answer.error().message();
  const auto& rows = *answer;
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].StatusCode, 200);
  EXPECT_EQ(rows[0].FinalURL, site.url("/end/"));
  EXPECT_EQ(rows[0].ExpectedFinalURL, site.url("/end") + "#top");
  // The final /end/ matches the expected /end#top: the trailing slash and the fragment don't count
  // in the comparison, though the row above keeps the fragment as given.
  EXPECT_TRUE(rows[0].Match);
  EXPECT_EQ(rows[1].StatusCode, 404);
  EXPECT_EQ(rows[1].FinalURL, site.url("/gone"));
  // An error status at the end of a chain is a result, not a failure: the row has 404 and an empty
  // error. With nothing expected, Match is false.
  EXPECT_EQ(rows[1].Error, "");
  EXPECT_FALSE(rows[1].Match);
  EXPECT_EQ(rows[2].URL, "example.org/old");
  EXPECT_EQ(rows[2].StatusCode, 0);
  EXPECT_EQ(rows[2].FinalURL, "");
  // An address without a scheme is not completed to http. The error stays in its own row, and the
  // entry after it is still checked.
  EXPECT_EQ(rows[2].Error, "Get \"example.org/old\": unsupported protocol scheme \"\"");
  EXPECT_FALSE(rows[2].Match);
  EXPECT_FALSE(rows[3].Match);
  EXPECT_EQ(base::json::Marshal(rows[1]),
            R"({"url":")" + site.url("/a") + R"(","status_code":404,"final_url":")" + site.url("/gone") +
                R"(","error":"","expected_final_url":"","match":false})");

  // Only the first 200 entries count, blank ones included.
  std::vector<std::string> list(199, site.url("/end/"));
  // The blank takes place 200, the last one counted. If blanks were dropped before the cut, one of
  // the 60 entries that follow would move up and there would be 200 rows.
  list.push_back("");
  for (int i = 0; i < 60; ++i) list.push_back(site.url("/end/"));
  forget();
  auto capped = svc->CheckRedirectList(list);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 199u);
  // One request for each row, so repeats of an address are asked for again and not answered from
  // an earlier row.
  EXPECT_EQ(seen().size(), 199u);
  EXPECT_EQ(capped->front().ExpectedFinalURL, "");
}

// A loop, repeating its addresses or naming a new one at every hop, ends at
// the hop limit: the row says so and carries no status or final address,
// and the next entry is checked.
TEST_F(SiteFilesTest, RedirectLoopsEndAtTheHopLimit) {
  site.server().Get("/a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/b", 301); });
  site.server().Get("/b", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/a", 302); });
  site.server().Get("/self", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/self", 307); });
  hostile::RedirectLoop(site.server());
  serve("/end/", "ok");
  site.Start();
  // The first pair expects /b, an address the loop does visit; without a final address there is
  // still no match.
  auto answer = svc->CheckRedirectListWithExpected({{site.url("/a"), site.url("/b")},
                                                    {site.url("/self"), ""},
                                                    {site.url("/loop/0"), ""},
                                                    {site.url("/end/"), ""}});
  ASSERT_TRUE(answer);
  const auto& rows = *answer;
  ASSERT_EQ(rows.size(), 4u);
  // The hop refused is the 101st: /b after a hundred hops between /a and /b.
  for (const auto& [row, refused] : {std::pair{rows[0], site.url("/b")}, std::pair{rows[1], site.url("/self")},
                                     std::pair{rows[2], site.url("/loop/101")}}) {
    SCOPED_TRACE(row.URL);
    EXPECT_EQ(row.StatusCode, 0);
    EXPECT_EQ(row.FinalURL, "");
    EXPECT_FALSE(row.Match);
    // The address in the error is the one the checker declined to ask for, not the one it started
    // from.
    EXPECT_EQ(row.Error, "Get \"" + refused + "\": stopped after 100 redirects");
  }
  size_t loopHops = 0;
  for (const auto& p : seen()) loopHops += p.starts_with("/loop/");
  // /loop/0 and the hundred redirects followed from it, /loop/0 to /loop/100, make 101 requests;
  // the refused /loop/101 is never asked for.
  EXPECT_EQ(loopHops, 101u);
  EXPECT_EQ(rows[0].ExpectedFinalURL, site.url("/b"));
  EXPECT_EQ(rows[3].StatusCode, 200);
  EXPECT_EQ(rows[3].FinalURL, site.url("/end/"));
  EXPECT_EQ(rows[3].Error, "");
}

// The checker's page checks one list at a time: a list checked anew ends the
// one still in progress, even mid-request, and the older call fails rather
// than pass off the rows it got to as the whole answer.
TEST_F(SiteFilesTest, NewerRedirectCheckEndsTheOlderOne) {
  std::mutex m;
  std::condition_variable cv;
  bool arrived = false;
  // Shared with the handler: it may still be leaving Wait() when the test body
  // ends, and a gate on this frame would be gone by then.
  auto gate = std::make_shared<testnet::Gate>();
  // The mutex, the condition variable and the flag are captured by reference and used only before
  // Wait, while the test body is still waiting for them. After it the handler touches only the
  // gate and the response.
  site.server().Get("/held", [&, gate](const httplib::Request&, httplib::Response& res) {
    {
      // The flag is set under the mutex that the test waits with, so the signal can't slip in
      // between the test's check and its wait.
      std::lock_guard l(m);
      arrived = true;
      cv.notify_all();
    }
    gate->Wait();
    res.set_content("late", "text/plain");
  });
  serve("/end/", "ok");
  site.Start();
  // Written by the first thread and read here only after the join, so it needs no lock.
  base::Result<std::vector<app::RedirectCheckResult>> older;
  std::thread first([&] {
    // Two entries finish before /held blocks the third, so the older call does have rows it could
    // wrongly return.
    older = svc->CheckRedirectList({site.url("/end/"), site.url("/end/"), site.url("/held"), site.url("/end/")});
  });
  {
    // The newer check must start only once the older one is inside a request; started earlier, it
    // might end the older check between entries or be replaced by it.
    std::unique_lock l(m);
    cv.wait(l, [&] { return arrived; });
  }
  auto newer = svc->CheckRedirectList({site.url("/end/")});
  // Joined while the gate is still shut: the older call has to return without an answer from
  // /held. The join also comes before the assertions, since returning from a failed ASSERT with a
  // joinable thread would terminate the program.
  first.join();
  // Lets the held handler finish, which stopping the site in TearDown depends on.
  gate->Open();
  ASSERT_FALSE(older) << older->size() << " rows";
  EXPECT_EQ(older.error().message(), "redirect check replaced by a newer one");
  ASSERT_TRUE(newer);
  ASSERT_EQ(newer->size(), 1u);
  EXPECT_EQ(newer->front().StatusCode, 200);
}

}  // namespace
