/*
 * Drives GetPropertyActionPlan and ChatWithPages through the bound service and checks both what is
 * sent to the model and what comes back. The fixture's relay handler tells embedding and generate
 * calls apart by the action in the body, and passes Search Console and Analytics requests to
 * functions that a test may set. Briefing tests store rows or crawl a loopback site, ask for a
 * plan and cut the briefing out of the last recorded generate request. Cache tests move a clock
 * that the service reads and count the generate requests. Once a plan is cached, a test needs
 * force or a later clock to get a new briefing.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/answer.h"
#include "ai/chat.h"
#include "ai/plan.h"
#include "app/action_plan.h"
#include "app/bound_service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;
using testvendor::Answer;
using testvendor::EnvVar;
using testvendor::Seen;

using testvendor::RelayAction;

// The turns of a relayed generate request.
std::vector<std::pair<std::string, std::string>> turnsOf(const std::string& body) {
  // Each pair is the role and the text of the turn's first part. The body must be a JSON request
  // with a "contents" list whose entries have at least one part; a part without text gives an
  // empty string.
  std::vector<std::pair<std::string, std::string>> out;
  auto v = base::json::Parse(body);
  for (const auto& c : v->find("contents")->array()) {
    const auto* t = c.find("parts")->array().at(0).find("text");
    out.emplace_back(c.find("role")->asString(), t ? t->asString() : "");
  }
  return out;
}

// A service over a real database file and a fake relay whose model answers
// plans with planAnswer (and chats with chatAnswer), on a clock the test moves.
class PlanService : public ::testing::Test {
 protected:
  void SetUp() override {
    // A database that did not open ends the set-up here, before the pool is used.
    ASSERT_TRUE(s.ok());
    // The briefing reads stored pages, which re-validates their JSON-LD.
    testutil::UseVocabularyCache(dir);
    // The store is set through a free function and not on the service, so it would outlast this
    // fixture. TearDown puts null back for that reason.
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    // The first property of a new database gets id 1. The helpers page(), sitemapURLs() and plan()
    // count on that number.
    ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', 'https://e.test/')"));
    // The reply is looked up when a request arrives, so a test can change modelReply,
    // searchConsole or analytics at any point after this. A vendor function that is not set must
    // not be called, hence the checks; such requests fall through to nullopt.
    relay.handle([this](const Seen& r) -> std::optional<Answer> {
      // Whatever text is embedded, the vector is (1, 0). The chat test picks its stored vectors to
      // match.
      if (RelayAction(r.body) == "batchEmbedContents") return Answer{200, testvendor::EmbedAnswer({{1, 0}})};
      if (RelayAction(r.body) == "generateContent") return modelReply;
      if (r.path == "/api/proxy/gsc" && searchConsole) return searchConsole(*base::json::Parse(r.body));
      if (r.path == "/api/proxy/ga4" && analytics) return analytics(*base::json::Parse(r.body));
      return std::nullopt;
    });
    // The lambda reads the member on each call, so moving clock is enough and setClock need not be
    // called again.
    s.svc->setClock([this] { return clock; });
  }
  void TearDown() override { settings::SetSecretStore(nullptr); }

  // Wraps the text in the form of a model reply. It stays in force for later requests until it is
  // replaced.
  void answerPlan(const std::string& json) { modelReply = {200, testvendor::GenerateAnswer(json)}; }
  // The relay's record is not cleared between plans, so the size of this list is the number of
  // model calls since the test began. The cache tests rest on that.
  std::vector<std::string> generateBodies() const {
    std::vector<std::string> out;
    for (const auto& r : relay.seen())
      if (RelayAction(r.body) == "generateContent") out.push_back(r.body);
    return out;
  }
  // The briefing of the last plan request.
  std::string lastBriefing() const {
    auto bodies = generateBodies();
    if (bodies.empty()) return "";
    // The plan request carries the prompt, the briefing and the end marker as one text in its
    // first turn.
    std::string text = turnsOf(bodies.back()).at(0).second;
    EXPECT_TRUE(base::HasPrefix(text, ai::kPropertyPlanPrompt));
    EXPECT_TRUE(base::HasSuffix(text, ai::kEndBriefingMarker));
    // What remains is the whole less both ends, so this holds only when the prefix and suffix
    // checks above do.
    return text.substr(ai::kPropertyPlanPrompt.size(),
                       text.size() - ai::kPropertyPlanPrompt.size() - ai::kEndBriefingMarker.size());
  }
  // Calls the method as the front end would, with a JSON argument list such as "[1,false]". A
  // service error is passed on unchanged, so tests can compare its message.
  base::Result<base::json::Value> plan(int64_t id = 1, bool force = false) {
    auto o = s.Call("GetPropertyActionPlan", "[" + std::to_string(id) + "," + (force ? "true" : "false") + "]");
    if (!o) return std::unexpected(o.error());
    return base::json::Parse(*o);
  }
  // Stores a page for property 1 without a crawl. An empty seoIssues is written as NULL, meaning
  // no issues recorded, and otherwise the text must be a JSON array of issues.
  void page(const std::string& id, const std::string& url, int status = 200, const std::string& seoIssues = "",
            std::optional<std::string> title = "T") {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO scrape_results (id, property_id, url, status_code, title, "
                                    "seo_verification_errors) VALUES (?, 1, ?, ?, ?, ?)",
                                    {id, url, status, title, seoIssues.empty() ? db::NullString() : db::NullString(seoIssues)}));
  }
  // The addresses are tied to sitemap 1, which is the row just inserted only if the table was
  // empty. One call per test keeps that true.
  void sitemapURLs(const std::vector<std::string>& urls) {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO sitemaps (property_id, url, type, source) VALUES "
                                    "(1, 'https://e.test/sitemap.xml', 'urlset', 'robots')"));
    for (const auto& u : urls)
      ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO sitemap_urls (sitemap_id, url) VALUES (1, ?)", {u}));
  }
  int64_t tableRows() {
    // Starts at -1 so that a failed read cannot pass for an empty table.
    int64_t n = -1;
    EXPECT_TRUE(s.pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM action_plan_cache").Scan(n));
    return n;
  }

  // The order of the members counts: the service opens its database inside dir, and relayURL takes
  // its address from relay, so each has to be declared after what it uses.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  testutil::BoundService s{dir};
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
  // Plans need an account token before the model is asked. NothingIsCachedAfterAFailure takes it
  // away to show this.
  EnvVar token{"QUORVATEL_ACCOUNT_TOKEN", "acct"};
  // Whole seconds, as the table keeps them.
  base::SysTime clock = base::FromUnixSeconds(1'797'000'000);
  // The default lets a briefing test ignore the answer, as it is a valid plan with nothing but a
  // summary.
  Answer modelReply{200, testvendor::GenerateAnswer(R"({"summary":"Plan."})")};
  std::function<Answer(const base::json::Value&)> searchConsole;  // the relay's Search Console road
  std::function<Answer(const base::json::Value&)> analytics;      // and its Analytics road
};

// ---- the briefing

std::string planIssue(const std::string& category, const std::string& severity = "error") {
  // One issue as it stands in a stored list. Callers add the square brackets around it.
  return R"({"category":")" + category + R"(","message":"m","severity":")" + severity + R"("})";
}

// Crawls a small real site and checks the whole briefing made from it: which blocks appear, in
// what order and with which numbers.
TEST_F(PlanService, BriefingOfACrawledLoopbackSite) {
  // Empty until the port is known. The robots and sitemap handlers hold a reference and read it
  // when asked, so it has to be set before the crawl starts.
  std::string base;
  auto html = [](const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
  };
  testnet::LoopbackServer site;
  // The links run from / to /a and /b, and from /a to /b and /gone. No handler exists for /gone,
  // so the server answers 404. Four addresses are crawled: /, /a, /b and /gone.
  site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Home", R"(<a href="/a">a</a> <a href="/b">b</a>)"), "text/html");
  });
  site.server().Get("/a", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Page A", R"(<a href="/b">b</a> <a href="/gone">gone</a>)"), "text/html");
  });
  site.server().Get("/b", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(html("Page B", "<p>No links.</p>"), "text/html");
  });
  site.server().Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("User-agent: *\nDisallow: /$\ndisallow: /admin\nDISALLOW:\nDisallow: /\nSitemap: " + base +
                        "/sitemap.xml\n",
                    "text/plain");
  });
  // Lists /, /a and one address that no page links to. Against the four crawled addresses this
  // gives 2 in both, 1 in the sitemap only and 2 in the crawl only, /b and /gone.
  site.server().Get("/sitemap.xml", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)"
                    "<url><loc>" + base + "/</loc></url><url><loc>" + base + "/a</loc></url>"
                    "<url><loc>" + base + "/only-in-sitemap</loc></url></urlset>",
                    "application/xml");
  });
  site.Start();
  // The port is read after Start(), which is when the server has one.
  base = "http://127.0.0.1:" + std::to_string(site.port());
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET url = ? WHERE id = 1", {base + "/"}));
  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  // StartCrawl returns while the crawl is still running. Without this wait the plan could be built
  // from part of the pages, and the site could stop under the crawler.
  s.svc->waitForBackgroundWork();
  site.Stop();

  ASSERT_TRUE(plan()) << "the plan";
  const std::string b = lastBriefing();
  // The expected totals are taken from the dashboard call and not written out, so the briefing
  // must agree with what the dashboard reports for the same crawl.
  auto metrics = base::json::Parse(*s.Call("GetPropertyDashboardMetrics", "[1]")).value();
  const std::string total = metrics.find("total_results")->numberText();

  // The blocks in their order.
  std::vector<std::string> headers;
  for (const std::string& line : base::Split(b, "\n"))
    if (base::HasPrefix(line, "=== ")) headers.push_back(line);
  // The comparison is exact, so it also shows that blocks without data are missing: nothing here
  // supplies Search Console, Analytics or competitor figures.
  EXPECT_EQ(headers, (std::vector<std::string>{
                         "=== Crawl methodology ===",
                         "=== Crawl & verification overview ===",
                         "=== Sitemap vs crawl coverage ===",
                         "=== Orphan Pages ===",
                         "=== Top verification issues (with example URLs) ===",
                         "=== Sitemap URLs not yet crawled (indexation gap) ===",
                         "=== robots.txt disallow highlights ===",
                     }))
      << b;
  EXPECT_TRUE(base::HasPrefix(b, "Property name: Site\nProperty URL: " + base + "/\n\n=== Crawl methodology ===\n"
                                 "JS rendering (headless): false\n"));
  EXPECT_TRUE(base::Contains(b, "Total pages: " + total + "\nPages with critical SEO errors: ")) << b;
  EXPECT_TRUE(base::Contains(b, "Non-200 responses: 1\n")) << b;  // the page that is gone
  // Two sitemap pages were crawled, one was not; the crawl found two more.
  EXPECT_TRUE(base::Contains(b, "URLs in both sitemap & crawl (covered): 2\n"
                                "URLs only in sitemap (not crawled): 1\n"
                                "URLs only in crawl (not in sitemap): 2\n\n"))
      << b;
  // Nothing links to the home page.
  EXPECT_TRUE(base::Contains(b, "Total Orphan Pages (0 incoming internal links): 1\n"
                                "JS rendering was DISABLED for this crawl.\n"));
  // The orphan is the home page, printed without the closing slash that its address has in the
  // property. The blank line after it shows that the list ends there.
  EXPECT_TRUE(base::Contains(b, "- " + base + "\n\n")) << b;
  EXPECT_TRUE(base::Contains(b, "Sample of sitemap-only URLs (1 shown):\n- " + base +
                                    "/only-in-sitemap\nReview in-app: sitemaps, indexation\n\n"));
  // "Disallow: /$" is left out; the rest as written, in file order. (The
  // briefing travels trimmed, so its last empty line is not sent.)
  EXPECT_TRUE(base::HasSuffix(b, "=== robots.txt disallow highlights ===\n- disallow: /admin\n- DISALLOW:\n"
                                 "- Disallow: /\nReview in-app: robots"))
      << b;
  // Categories by count, each with up to three example pages.
  std::vector<std::pair<std::string, int64_t>> cats;
  for (const auto& [k, v] : metrics.find("issue_count_by_category")->object())
    cats.emplace_back(k, static_cast<int64_t>(v.asDouble()));
  // Repeats the order the briefing should use: larger counts first, equal counts by name. The loop
  // below depends on it.
  std::sort(cats.begin(), cats.end(),
            [](const auto& x, const auto& y) { return x.second != y.second ? x.second > y.second : x.first < y.first; });
  ASSERT_FALSE(cats.empty());
  size_t at = b.find("=== Top verification issues (with example URLs) ===\n");
  // Eight categories at most.
  if (cats.size() > 8) {
    // The ninth category must be missing altogether, not merely placed after the others.
    EXPECT_FALSE(base::Contains(b, "- " + cats[8].first + ": " + std::to_string(cats[8].second) + " pages\n"));
    cats.resize(8);
  }
  for (const auto& [name, n] : cats) {
    if (n <= 0) continue;
    // The search starts where the last category was found, so a category that appears too early is
    // not found and the order is checked along with the text. The pattern also asks for an example
    // address on the line right after the count.
    size_t next = b.find("- " + name + ": " + std::to_string(n) + " pages\n  example: http", at);
    ASSERT_NE(next, std::string::npos) << name << "\n" << b;
    at = next;
  }
}

// Checks that each block depends on its own data: first with settings and a sitemap but no pages,
// then with seventeen stored pages.
TEST_F(PlanService, BriefingBlocksFollowTheirData) {
  // No page at all: the head, the methodology and the overview with its note;
  // the later blocks still come when their sources have data.
  ASSERT_TRUE(settings::SetPropertyRobots(ctx, s.pool.get(), 1, "Disallow: /private", base::Now()));
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET gsc_site_url = '  ' WHERE id = 1"));
  // The competitor is named but has no crawled property behind it, so there is nothing to compare
  // with.
  ASSERT_TRUE(settings::SetPropertyCompetitors(ctx, s.pool.get(), 1, {{.Domain = "rival.test", .Name = "Rival"}}));
  sitemapURLs({"https://e.test/x"});
  ASSERT_TRUE(plan());
  std::string b = lastBriefing();
  EXPECT_TRUE(base::Contains(b, "=== Crawl & verification overview ===\nTotal pages: 0\nNOTE: "));
  EXPECT_FALSE(base::Contains(b, "=== Sitemap vs crawl coverage ===")) << "no coverage block without pages";
  EXPECT_FALSE(base::Contains(b, "=== Orphan Pages ==="));
  EXPECT_FALSE(base::Contains(b, "Competitor")) << "no competitor has been crawled";
  EXPECT_TRUE(base::Contains(b, "=== Sitemap URLs not yet crawled (indexation gap) ===\n"));
  EXPECT_TRUE(base::HasSuffix(b, "=== robots.txt disallow highlights ===\n- Disallow: /private\nReview in-app: robots"));
  for (const auto& r : relay.seen()) EXPECT_FALSE(base::Contains(r.path, "searchconsole")) << "blank site address";

  // Categories by count, ties by name; the guard notes of the coverage block.
  const std::string a = "[" + planIssue("a") + "]", bIssue = "[" + planIssue("b") + "]", c = "[" + planIssue("c", "warning") + "]";
  // Seven pages with an error in "a", seven with one in "b" and three with a warning in "c" give 7
  // + 7 = 14 errors and 3 warnings. The equal sevens bring in the ordering by name.
  for (int i = 0; i < 7; ++i) page("a" + std::to_string(i), "https://e.test/a" + std::to_string(i), 200, a);
  for (int i = 0; i < 7; ++i) page("b" + std::to_string(i), "https://e.test/b" + std::to_string(i), 200, bIssue);
  for (int i = 0; i < 3; ++i) page("c" + std::to_string(i), "https://e.test/c" + std::to_string(i), 200, c);
  // Forced, because the plan made above is still fresh and would be served without a new briefing.
  ASSERT_TRUE(plan(1, true));
  b = lastBriefing();
  const size_t pa = b.find("- a: 7 pages\n"), pb = b.find("- b: 7 pages\n"), pc = b.find("- c: 3 pages\n");
  ASSERT_NE(pa, std::string::npos) << b;
  EXPECT_LT(pa, pb);
  EXPECT_LT(pb, pc);
  EXPECT_TRUE(base::Contains(b, "- a: 7 pages\n  example: https://e.test/a"));
  EXPECT_TRUE(base::Contains(b, "Issue counts by severity:\n- error: 14\n- warning: 3\n")) << b;
  // 17 crawled pages, one sitemap address that was not crawled.
  EXPECT_TRUE(base::Contains(b, "URLs only in crawl (not in sitemap): 17\n" + std::string(
                                    "NOTE: Zero overlap between large sitemap and crawl sets")));
}

// Checks the block on queries for which several pages of the site compete, down to the quoting,
// the rounding and the number of pages shown.
TEST_F(PlanService, CannibalisedQueriesFromSearchConsole) {
  ASSERT_TRUE(s.svc->UpdatePropertyIntegrations(1, "sc-domain:e.test", ""));
  page("p1", "https://e.test/a");
  std::vector<std::string> windows;
  searchConsole = [&](const base::json::Value& env) {
    std::string dims;
    for (const auto& d : env.find("dimensions")->array()) dims += (dims.empty() ? "" : ",") + d.asString();
    // The briefing may ask Search Console for other reports too. Only the one by query and page is
    // recorded and given rows.
    if (dims != "query,page") return Answer{200, "{}"};
    windows.push_back(env.find("startDate")->asString() + ".." + env.find("endDate")->asString());
    auto row = [](const std::string& q, const std::string& url, int clicks, double pos) {
      // Impressions are ten times the clicks, so a line in the briefing can be traced back to its
      // row.
      return R"({"keys":[)" + base::json::Quote(q) + "," + base::json::Quote(url) + R"(],"clicks":)" +
             std::to_string(clicks) + R"(,"impressions":)" + std::to_string(clicks * 10) + R"(,"position":)" +
             base::json::FormatFloat(pos) + "}";
    };
    // The quotation marks in the query show that it is escaped in the output. The position 2.25 is
    // printed with one decimal as 2.2, since an exact half goes to the even digit.
    std::string rows = row("red \"shoes\"", "https://e.test/a", 5, 2.25);
    // Together with /a this makes six pages for one query, with clicks rising from 0 to 4.
    for (int i = 0; i < 5; ++i) rows += "," + row("red \"shoes\"", "https://e.test/s" + std::to_string(i), i, 7);
    rows += "," + row("alone", "https://e.test/a", 1, 1);
    return Answer{200, R"({"rows":[)" + rows + "]}"};
  };
  ASSERT_TRUE(plan());
  const std::string b = lastBriefing();
  // Comparing the whole list also shows that this report was asked for once, with a window from
  // thirty days before the service's clock up to its day.
  EXPECT_EQ(windows, std::vector<std::string>{base::LocalDate(clock, -30) + ".." + base::LocalDate(clock, 0)});
  // A query that one page ranks for is no cluster; four pages of six are shown.
  EXPECT_TRUE(base::Contains(b, "=== Example cannibalisation clusters (query with multiple pages) ===\n"
                                "Query: \"red \\\"shoes\\\"\" (6 pages)\n"
                                "  - https://e.test/a (clicks=5, impressions=50, position=2.2)\n"
                                "  - https://e.test/s0 (clicks=0, impressions=0, position=7.0)\n"
                                "  - https://e.test/s1 (clicks=1, impressions=10, position=7.0)\n"
                                "  - https://e.test/s2 (clicks=2, impressions=20, position=7.0)"))
      << b;
  // /s3 has 3 clicks, more than any of the /s pages shown, yet it is left out: the four are taken
  // in the order of the answer and not by clicks.
  EXPECT_FALSE(base::Contains(b, "https://e.test/s3")) << b;
}

// Checks the Analytics block with its figures and window, and that a failing report costs the
// block but not the plan.
TEST_F(PlanService, AnalyticsBlockFromTheReportAndNoneWithoutIt) {
  // The property number is stored with blanks around it and must still lead to a report.
  ASSERT_TRUE(s.svc->UpdatePropertyIntegrations(1, "", " 123 "));
  std::vector<std::string> asked;
  analytics = [&](const base::json::Value& env) {
    // The site-wide report has no dimension; the page figures' refresh does.
    const auto* dims = env.find("dimensions");
    const auto* range = env.find("dateRanges");
    if (!dims || dims->size() == 0) asked.push_back(range ? base::json::Write(*range) : "");
    // The same answer goes to both kinds of request. The metric values stand in the order in which
    // the totals are read: sessions, views, duration, bounce rate.
    return Answer{200, R"({"rows":[{"dimensionValues":[],"metricValues":[{"value":"1234"},{"value":"3456"},)"
                       R"({"value":"95.54"},{"value":"0.4216"}]}]})"};
  };
  ASSERT_TRUE(plan());
  // Counts are printed whole, the duration with one decimal and the rate with three: 95.54 becomes
  // 95.5 and 0.4216 becomes 0.422.
  EXPECT_TRUE(base::Contains(lastBriefing(), "=== Analytics (GA4, last 30 days) ===\nSessions: 1234, page views: 3456\n"
                                             "Average session duration (s): 95.5\nBounce rate: 0.422"))
      << lastBriefing();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], R"([{"endDate":")" + base::LocalDate(clock, 0) + R"(","startDate":")" +
                          base::LocalDate(clock, -30) + R"("}])");

  // A report that asks for a new sign-in, or fails, writes no block.
  for (Answer a : {Answer{401, R"({"code":"google_reauth_required","message":"again"})"}, Answer{500, "down"}}) {
    // The answer is captured by value, since the member function outlives the loop variable.
    analytics = [a](const base::json::Value&) { return a; };
    clock += std::chrono::hours(25);  // past the report cache and the plan caches
    // The plan must succeed in spite of the failed report. Otherwise lastBriefing() would read the
    // request of an earlier round.
    ASSERT_TRUE(plan(1, true));
    EXPECT_FALSE(base::Contains(lastBriefing(), "Analytics (GA4")) << a.status;
  }
}

// Checks the competitor block against the same quality comparison that the service offers on its
// own.
TEST_F(PlanService, CompetitorHighlightsFromTheGapReports) {
  // The rival's crawl stored three shop pages; this site has none.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO properties (uuid, name, url) VALUES ('u2', 'Rival', 'https://rival.test/')"));
  // Property 2 is the row just inserted. The three addresses differ in their last part only, so
  // that they fall under one URL template, /shop/:id.
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO scrape_results (id, property_id, url, status_code, title) "
                                         "VALUES (?, 2, ?, 200, 'Item')",
                                    {"r" + std::to_string(i), "https://rival.test/shop/" + std::to_string(i)}));
  page("p1", "https://e.test/");
  ASSERT_TRUE(settings::SetPropertyCompetitors(ctx, s.pool.get(), 1,
                                               {{.Domain = "rival.test", .Name = "Rival", .CrawlPropertyID = 2}}));
  ASSERT_TRUE(plan());
  // Of the quality rows only the trailing one is a line: the rival's three
  // pages are orphans too, so this site leads on orphans and ties elsewhere.
  auto quality = base::json::Parse(*s.Call("GetCompetitorQualityComparison", "[1]")).value();
  // Counts the comparison rows by status. One trailing row is needed for the line expected below,
  // and at least one leading or tied row is needed to show that such rows are left out of the
  // briefing.
  std::map<std::string, int> statuses;
  for (const auto& row : quality.find("compare_rows")->array()) ++statuses[row.find("status")->asString()];
  EXPECT_EQ(statuses["trailing"], 1);
  EXPECT_GT(statuses["leading"] + statuses["tied"], 0);
  const std::string b = lastBriefing();
  // The last block (the briefing is sent trimmed), whole.
  EXPECT_TRUE(base::HasSuffix(b, "\n\n=== Competitor comparison highlights ===\n"
                                 "Entity gaps: 0 trailing/missing of 0 compared entities; 0 competitor-only topics\n"
                                 "- Quality gap: trailing on Pages crawled (you: 1, best competitor: 3)\n"
                                 "- URL template gap: /shop/:id \xE2\x80\x94 you: 0 pages, best competitor: 3 (rival.test)"))
      << b;
}

// Calls the robots.txt filter directly, for spellings and limits that the crawled site does not
// cover.
TEST(Briefing, RobotsHighlights) {
  struct Case {
    std::string robots;
    std::vector<std::string> want;
  };
  // The key may be in any case, and blanks and a carriage return around the line are cut while
  // those inside it stay. The value "/$" is skipped with or without a blank before it, but "/$x"
  // is kept. Comment lines and "Disallowed:" do not count. Of nine rules the first eight are
  // returned, in file order.
  const Case cases[] = {
      {"Disallow: /$\ndisallow: /admin\nDISALLOW:\nDisallow: /", {"disallow: /admin", "DISALLOW:", "Disallow: /"}},
      {"  Disallow:   /tmp  \r\nAllow: /\n# Disallow: /x\nDisallow:/$\nDisallowed: /y\nDisAllow:/$x",
       {"Disallow:   /tmp", "DisAllow:/$x"}},
      {"Disallow: /1\nDisallow: /2\nDisallow: /3\nDisallow: /4\nDisallow: /5\nDisallow: /6\nDisallow: /7\n"
       "Disallow: /8\nDisallow: /9",
       {"Disallow: /1", "Disallow: /2", "Disallow: /3", "Disallow: /4", "Disallow: /5", "Disallow: /6", "Disallow: /7",
        "Disallow: /8"}},
      {"User-agent: *\nAllow: /", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(app::robotsDisallowHighlights(c.robots), c.want) << c.robots;
}

// ---- the plan and its caches

TEST_F(PlanService, CachesHoldAtTheirEdges) {
  // The model gives an id of 0 and a blank name. The service has to fill in the real property, 1
  // and "Site", and stamp the plan with its own clock.
  answerPlan(R"({"property_id":0,"property_name":" ","summary":"First."})");
  auto first = plan();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->find("property_id")->numberText(), "1");
  EXPECT_EQ(first->find("property_name")->asString(), "Site");
  EXPECT_EQ(first->find("generated_at")->asString(), base::FormatRFC3339(clock));
  EXPECT_EQ(generateBodies().size(), 1u);

  struct Step {
    const char* name;
    std::chrono::seconds after;  // since the plan before it was stored
    std::string want;            // the summary served
    size_t modelCalls;           // in all, after the step
  };
  // Times count from the start given and not from the step before. A step that expects a new plan
  // has to come last, because that plan starts a new period. The clock is left at the last step,
  // which the next walk uses as its start.
  auto walk = [&](base::SysTime from, std::initializer_list<Step> steps) {
    for (const auto& st : steps) {
      clock = from + st.after;
      auto got = plan();
      ASSERT_TRUE(got) << st.name;
      EXPECT_EQ(got->find("summary")->asString(), st.want) << st.name;
      EXPECT_EQ(generateBodies().size(), st.modelCalls) << st.name;
    }
  };
  // Without the table row only the memory copy can serve.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "DELETE FROM action_plan_cache"));
  // The model now has a different summary ready, so the text served tells whether a plan came from
  // a cache or was made anew.
  answerPlan(R"({"summary":"Second."})");
  const base::SysTime t0 = clock;
  // The memory copy is good for less than 900 seconds: at 899 it still serves, and at exactly 900
  // it is stale. With the row deleted the model is then asked a second time.
  walk(t0, {{"memory, its last second", 899s, "First.", 1}, {"memory stale, no row", 900s, "Second.", 2}});

  // With the row: the table serves once memory is stale, up to 24 hours.
  answerPlan(R"({"summary":"Third."})");
  // The walk ended at the moment the second plan was stored, so this is the age zero of both its
  // copies.
  const base::SysTime t1 = clock;
  std::string stored;
  ASSERT_TRUE(s.pool->QueryRowContext(ctx, "SELECT CAST(updated_at AS TEXT) FROM action_plan_cache").Scan(stored));
  EXPECT_EQ(stored, base::FormatSQLiteTime(t1));
  // At 900 seconds the row answers and the count stays at 2. The table's limit is exclusive too:
  // one second short of 24 hours serves, 24 hours exactly does not.
  walk(t1, {{"memory stale, the row fresh", 900s, "Second.", 2},
            {"the row's last second", 24h - 1s, "Second.", 2},
            {"the row 24 hours old", 24h, "Third.", 3}});
  // The third plan took the place of the second in the table and was not added next to it.
  EXPECT_EQ(tableRows(), 1);

  // A fresh memory entry does not stop a forced refresh, which replaces it.
  answerPlan(R"({"summary":"Fourth."})");
  auto forced = plan(1, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->find("summary")->asString(), "Fourth.");
  // Asked without force at the same clock time, so the plan comes from a cache. Four calls in all,
  // one for each summary, confirm that it did not reach the model.
  EXPECT_EQ(plan()->find("summary")->asString(), "Fourth.");
  EXPECT_EQ(generateBodies().size(), 4u);
}

// Writes rows by hand and reads them with a newly made service, so that no plan held in memory can
// hide what the table does.
TEST_F(PlanService, TableRowsAfterARestart) {
  // Rows as another run of the program left them: only the table can serve.
  struct Case {
    const char* name;
    std::string planJSON;
    std::chrono::hours age;
    bool served;
  };
  // The last two rows are young enough to serve but cannot be used: one is empty, and the other
  // has text where a list of sections belongs. Both must lead to a new plan and not to an error.
  const Case cases[] = {
      {"23 hours old", R"({"property_id":1,"property_name":"Site","summary":"Old.","sections":null})", 23h, true},
      {"25 hours old", R"({"property_id":1,"summary":"Old."})", 25h, false},
      {"empty plan", "", 1h, false},
      {"not a plan", R"({"sections":"none"})", 1h, false},
  };
  for (const auto& c : cases) {
    // A second service over the same directory shares the database file but starts with an empty
    // memory cache. It needs the test clock set for itself.
    testutil::BoundService restarted{dir};
    restarted.svc->setClock([this] { return clock; });
    // Removes the row that the case before left, or that its new plan stored.
    ASSERT_TRUE(restarted.pool->ExecContext(ctx, "DELETE FROM action_plan_cache"));
    ASSERT_TRUE(restarted.pool->ExecContext(
        ctx, "INSERT INTO action_plan_cache (property_id, plan_json, updated_at) VALUES (1, ?, ?)",
        {c.planJSON, base::FormatSQLiteTime(clock - c.age)}));
    // The count runs on over the cases, so each one is judged by the difference.
    const size_t before = generateBodies().size();
    auto o = restarted.Call("GetPropertyActionPlan", "[1, false]");
    ASSERT_TRUE(o) << c.name << ": " << o.error().message();
    auto got = base::json::Parse(*o).value();
    EXPECT_EQ(got.find("summary")->asString(), c.served ? "Old." : "Plan.") << c.name;
    EXPECT_EQ(generateBodies().size() - before, c.served ? 0u : 1u) << c.name;
    if (c.served) {
      // The memory copy keeps the row's time: 30 minutes on it is stale and
      // the row serves again; 61 minutes on the row is past 24 hours too.
      clock += 30min;
      ASSERT_TRUE(restarted.Call("GetPropertyActionPlan", "[1, false]"));
      EXPECT_EQ(generateBodies().size(), before);
      clock += 31min;
      ASSERT_TRUE(restarted.Call("GetPropertyActionPlan", "[1, false]"));
      EXPECT_EQ(generateBodies().size(), before + 1);
      // Takes back 30 + 31 minutes, so that the cases that follow start from the same time.
      clock -= 61min;
    }
  }
}

// Checks that a failed plan leaves no row and no damage to an older one, and which errors come
// before the model is asked.
TEST_F(PlanService, NothingIsCachedAfterAFailure) {
  modelReply = {500, R"({"error":{"code":500,"message":"overloaded"}})"};
  auto failed = plan();
  ASSERT_FALSE(failed);
  // The service's own prefix stands before the model's status and message.
  EXPECT_EQ(failed.error().message(), "generate property action plan: gemini API error 500: overloaded");
  EXPECT_EQ(tableRows(), 0);
  // A reply that arrives well but whose text is not a plan counts as a failure as well and must
  // not be stored.
  answerPlan("not json");
  ASSERT_FALSE(plan());
  EXPECT_EQ(tableRows(), 0);

  answerPlan(R"({"summary":"Good."})");
  ASSERT_TRUE(plan());
  // A failed refresh gives its error, not the older plan, and keeps that plan.
  answerPlan(" ");
  auto refresh = plan(1, true);
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error().message(), "empty response from model");
  // Asked without force, the earlier plan is served again although the refresh after it failed.
  EXPECT_EQ(plan()->find("summary")->asString(), "Good.");

  // Errors before the model: arguments, the property, the token.
  EXPECT_EQ(plan(0).error().message(), "invalid property id");
  EXPECT_FALSE(plan(99));
  // From here on there is no account token.
  EnvVar noToken("QUORVATEL_ACCOUNT_TOKEN", std::nullopt);
  const size_t before = generateBodies().size();
  // Forced, since the cached plan would otherwise be served and the missing token would not show.
  auto noAccount = plan(1, true);
  ASSERT_FALSE(noAccount);
  EXPECT_EQ(generateBodies().size(), before);
  // A property that is not there is still said first, without an account.
  auto missing = plan(99, true);
  ASSERT_FALSE(missing);
  // Both calls lack the token, so a different message can come only from the property being
  // checked before it.
  EXPECT_NE(missing.error().message(), noAccount.error().message());
}

// Checks what the service does with the sources a model names: which ones it keeps, how it tidies
// them and how it ties them to stored pages.
TEST_F(PlanService, SourcesAreCheckedAndLinkedToStoredPages) {
  // Nothing links to these pages, so the briefing lists them as orphans.
  page("p-slash", "https://e.test/blog/");
  page("p-plain", "https://e.test/about");
  // The second source differs from the stored page in scheme, host case and fragment and must
  // still match it; the third names a page that does not exist. The raw string uses the delimiter
  // J because the title ends in a bracket followed by a quote, which would close a plain one.
  answerPlan(R"J({"sections":[{"title":"Quick Win (Next 7 Days)","items":[{"title":"Link the orphans","sources":[)J"
             R"J({"kind":"page","url":"https://e.test/blog/","label":"Blog"},)J"
             R"J({"kind":"PAGE","url":"http://E.TEST/about#x"},)J"
             R"J({"kind":"page","url":"https://e.test/invented"},)J"
             R"J({"kind":"app","route":"/Linking/"},)J"
             R"J({"kind":"app","route":"search console"}]}]}]})J");
  auto got = plan();
  ASSERT_TRUE(got) << got.error().message();
  const auto& sources = got->find("sections")->array()[0].find("items")->array()[0].find("sources")->array();
  // Of five sources three remain. The matched page takes the stored address and its result_id, and
  // an absent label is replaced by that address. "/Linking/" is reduced to the route "linking" and
  // gets a label, while the invented page and "search console" are dropped.
  EXPECT_EQ(base::json::Write(base::json::Value::MakeArray(sources)),
            R"([{"kind":"page","label":"Blog","result_id":"p-slash","url":"https://e.test/blog/"},)"
            R"({"kind":"page","label":"https://e.test/about","result_id":"p-plain","url":"https://e.test/about"},)"
            R"({"kind":"app","label":"Internal linking","route":"linking"}])");
}

// ---- chat over pages

TEST_F(PlanService, ChatReadsThePagesWithEmbeddings) {
  auto noPages = s.Call("ChatWithPages", R"([1, "What is here?", []])");
  ASSERT_FALSE(noPages);
  EXPECT_EQ(noPages.error().message(),
            "No page embeddings found. Enable 'Extract embeddings during crawl' in Settings \u2192 Gemini, then run a "
            "crawl.");
  // The size counts bytes: the message has 106 characters, and the arrow takes three bytes in
  // UTF-8.
  EXPECT_EQ(noPages.error().message().size(), 108u);
  // The refusal comes before any request, so not even the question is embedded.
  EXPECT_TRUE(relay.seen().empty());

  // The question's vector is (1, 0). The page "near" has the same one and scores 1.00, "far" is at
  // right angles and scores 0.00, and "none" has no vector and is left out. The text of 3001
  // characters is one longer than the chat sends.
  ASSERT_TRUE(s.pool->ExecContext(
      ctx,
      "INSERT INTO scrape_results (id, property_id, url, status_code, title, description, text, embedding) VALUES "
      "('near', 1, 'https://e.test/near', 200, 'Near', NULL, ?, '[1,0]'), "
      "('far', 1, 'https://e.test/far', 200, '', '', NULL, '[0,1]'), "
      "('none', 1, 'https://e.test/none', 200, 'None', NULL, 'never sent', NULL)",
      {std::string(3001, 'x')}));
  EXPECT_EQ(s.Call("ChatWithPages", R"([1, " \n", []])").error().message(), "empty query");

  modelReply = {200, testvendor::GenerateAnswer("See https://e.test/near.")};
  auto answer = s.Call("ChatWithPages", R"([1, "What is near?", [{"role":"user","content":"hi"},)"
                                        R"({"role":"assistant","content":"hello"}]])");
  ASSERT_TRUE(answer) << answer.error().message();
  // Results come back as JSON, so the answer is a quoted string.
  EXPECT_EQ(*answer, R"("See https://e.test/near.")");
  auto turns = turnsOf(generateBodies().back());
  // The five are the pages, one turn between them and the history that is not compared here, the
  // two history turns and the question.
  ASSERT_EQ(turns.size(), 5u);
  // A NULL column leaves its line out, while an empty one keeps its label: "near" has no
  // Description line, and "far" has an empty Title and Description. The long text is cut to 3000
  // characters and marked with three dots. The better match comes first.
  EXPECT_EQ(turns[0].second, std::string(ai::kChatPrompt) +
                                 "--- Page: https://e.test/near (relevance: 1.00) ---\nTitle: Near\n" +
                                 std::string(3000, 'x') + "...\n\n" +
                                 "--- Page: https://e.test/far (relevance: 0.00) ---\nTitle: \nDescription: \n"
                                 "\n=== END PAGES ===");
  EXPECT_EQ(turns[2], (std::pair<std::string, std::string>{"user", "hi"}));
  // The history's role "assistant" has to be sent as "model", the name the Gemini API uses for its
  // own turns.
  EXPECT_EQ(turns[3], (std::pair<std::string, std::string>{"model", "hello"}));
  EXPECT_EQ(turns[4], (std::pair<std::string, std::string>{"user", "What is near?"}));
}

}  // namespace
