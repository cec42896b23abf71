// The monitoring baseline and the change alerts over a real database file.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/bound_service.h"
#include "app/service.h"
#include "base/json.h"
#include "base/timeutil.h"
#include "common/testutil.h"
#include "net/loopback.h"
#include "settings/secret_store.h"
#include "settings/settings.h"
#include "urls/urls.h"

namespace {

// Runs each test against a fresh database holding one property, which the helpers address as id 1.
// They write the cache and settings rows directly, so a test can set up any before and after state
// without crawling; alerts() then fetches the report through the bound call, by method name and
// JSON arguments.
class Monitoring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.ok());
    // The store is shared state outside the fixture, so TearDown resets it to keep it from leaking
    // into the next test.
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    exec("INSERT INTO properties (uuid, name, url) VALUES ('u1', 'Site', 'https://example.com/')");
  }
  void TearDown() override { settings::SetSecretStore(nullptr); }
  void exec(const std::string& sql, db::Args args = {}) {
    auto r = s.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << r.error().message();
  }
  // An empty CapturedAt gets a fixed time, which a test can then expect back as BaselineAt.
  void baseline(settings::MonitorBaseline b) {
    if (b.CapturedAt.empty()) b.CapturedAt = "2025-03-01T13:07:09Z";
    ASSERT_TRUE(settings::SetPropertyMonitorBaseline(ctx, s.pool.get(), 1, b));
  }
  // Existing rows are deleted first, so the property's total is exactly n however often a test
  // calls this.
  void sitemapTotal(int64_t n) {
    exec("DELETE FROM sitemaps");
    exec("INSERT INTO sitemaps (property_id, url, type, source, url_count) VALUES (1, 'https://example.com/s.xml', "
         "'urlset', 'robots', ?)",
         {n});
  }
  void page(const std::string& id, const std::string& url, std::optional<std::string> xRobots) {
    exec("INSERT OR REPLACE INTO scrape_results (id, property_id, url, x_robots_tag) VALUES (?, 1, ?, ?)",
         {id, url, xRobots});
  }
  void clicks(const std::string& url, int64_t n) {
    exec("INSERT OR REPLACE INTO analytics_page_cache (property_id, url, source, clicks) VALUES (1, ?, 'gsc', ?)",
         {url, n});
  }
  void pagespeed(const std::string& url, int64_t lcp, const std::string& verdict) {
    exec("INSERT OR REPLACE INTO pagespeed_cache (url, strategy, crux_lcp_ms, core_web_vitals_assessment) VALUES "
         "(?, 'mobile', ?, ?)",
         {url, lcp, verdict});
  }
  // ASSERT macros need a function returning void, so a failed call is recorded with EXPECT and an
  // empty report is returned. The optional json receives the raw response, for checks on keys that
  // decoding would hide.
  models::ChangeAlertsReport alerts(std::string* json = nullptr) {
    auto out = s.Call("GetChangeAlertsForProperty", "[1]");
    EXPECT_TRUE(out) << out.error().message();
    models::ChangeAlertsReport r;
    if (!out) return r;
    if (json) *json = *out;
    EXPECT_TRUE(base::json::Unmarshal(*out, r));
    return r;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& a : alerts().Alerts) out.push_back(a.Title);
    return out;
  }

  // The order of these members matters: s is built from dir, and reverse destruction closes the
  // service before the directory goes away.
  testutil::TempDir dir;
  testutil::BoundService s{dir};
  base::Context ctx = base::Context::Background();
};

TEST_F(Monitoring, WithoutABaselineAndWithNothingChanged) {
  std::string json;
  auto r = alerts(&json);
  ASSERT_EQ(r.Alerts.size(), 1u);
  EXPECT_EQ(r.Alerts[0], (models::ChangeAlert{.Severity = "info",
                                              .Category = "baseline",
                                              .Title = "No baseline yet",
                                              .Message = "Run a crawl to capture a baseline — change alerts compare "
                                                         "against the last completed crawl."}));
  // Looked up in the raw text, because a missing key and an empty value could look the same once
  // decoded.
  EXPECT_EQ(json.find("baseline_at"), std::string::npos);

  // The baseline hash is taken from the same text that is stored as the current robots.txt, so the
  // two match and only the "ok" entry remains.
  baseline({.RobotsHash = app::hashText("User-agent: *\n")});
  ASSERT_TRUE(settings::SetPropertyRobots(ctx, s.pool.get(), 1, "User-agent: *\n", base::Now()));
  r = alerts(&json);
  ASSERT_EQ(r.Alerts.size(), 1u);
  EXPECT_EQ(r.Alerts[0], (models::ChangeAlert{.Severity = "info",
                                              .Category = "ok",
                                              .Title = "No critical changes",
                                              .Message = "Nothing unusual compared to the last crawl baseline."}));
  EXPECT_EQ(r.BaselineAt, "2025-03-01T13:07:09Z");
  EXPECT_FALSE(r.CheckedAt.empty());
  EXPECT_EQ(json.find("needs_google_reconnect"), std::string::npos);

  // An undecodable stored baseline is the one failure of a check.
  exec("UPDATE app_settings SET value_json = '{\"captured_at\": 5' WHERE key = 'property_monitor_baseline:1'");
  // The JSON written above is cut off, so the call must return an error instead of a report.
  EXPECT_FALSE(s.Call("GetChangeAlertsForProperty", "[1]"));
}

// The sitemap alert starts at a drop of 5%: from 1000 to 950 is exactly 5% and warns, while 951 is
// a 4.9% drop and stays silent.
TEST_F(Monitoring, RobotsAndSitemapAlertsAtTheirEdges) {
  // Even empty text hashes to sixteen hex digits, so an empty RobotsHash cannot be mistaken for
  // the hash of an empty robots.txt.
  EXPECT_EQ(app::hashText(""), "e3b0c44298fc1c14");
  ASSERT_TRUE(settings::SetPropertyRobots(ctx, s.pool.get(), 1, "User-agent: *\nDisallow: /\n", base::Now()));
  baseline({.RobotsHash = "", .SitemapURLCount = 1000});
  sitemapTotal(950);
  auto r = alerts();
  ASSERT_EQ(r.Alerts.size(), 1u);  // an empty hash never raises the robots alert
  EXPECT_EQ(r.Alerts[0], (models::ChangeAlert{.Severity = "warning",
                                              .Category = "sitemap",
                                              .Title = "Sitemap URL count dropped",
                                              .Message = "Sitemap URLs fell from 1000 to 950 (5%). URLs may have been "
                                                         "removed or sitemaps failed to refresh."}));
  // In turn: just under the threshold, a total of zero, which raises no alert although it is the
  // largest drop, and growth.
  for (int64_t current : {951, 0, 1200}) {
    sitemapTotal(current);
    EXPECT_EQ(titles(), std::vector<std::string>{"No critical changes"}) << current;
  }

  // Both conditions hold now, and the indexes below also fix the order: robots first, then
  // sitemap.
  baseline({.RobotsHash = app::hashText("User-agent: *\n"), .SitemapURLCount = 10});
  sitemapTotal(5);
  r = alerts();
  ASSERT_EQ(r.Alerts.size(), 2u);
  EXPECT_EQ(r.Alerts[0], (models::ChangeAlert{.Severity = "warning",
                                              .Category = "robots",
                                              .Title = "robots.txt changed",
                                              .Message = "robots.txt content differs from the last crawl baseline. "
                                                         "Review disallow rules and sitemap directives."}));
  EXPECT_EQ(r.Alerts[1].Message, "Sitemap URLs fell from 10 to 5 (50%). URLs may have been removed or sitemaps "
                                 "failed to refresh.");
}

// Only /five qualifies. /four has 4 clicks, one short of the 5 that raise an alert; /known was
// already noindex in the baseline; /open carries nofollow alone.
TEST_F(Monitoring, NewNoindexOnPagesWithClicks) {
  page("p-five", "https://example.com/five", "noindex, nofollow");
  page("p-four", "https://example.com/four", "NOINDEX");
  page("p-known", "https://example.com/known", "noindex");
  page("p-open", "https://example.com/open", "nofollow");
  // Scheme, www and trailing slash differ from the stored page on purpose: the clicks must still
  // be matched to it, and the alert shows the stored page's address.
  clicks("http://www.example.com/five/", 5);
  clicks("https://example.com/four", 4);
  clicks("https://example.com/known", 90);
  clicks("https://example.com/open", 90);
  // This entry also differs from the stored page in scheme and trailing slash, yet must count as
  // the same page.
  baseline({.NoindexURLs = {"http://example.com/known/"}});
  auto r = alerts();
  ASSERT_EQ(r.Alerts.size(), 1u);
  EXPECT_EQ(r.Alerts[0], (models::ChangeAlert{.Severity = "critical",
                                              .Category = "noindex",
                                              .Title = "New noindex on traffic page",
                                              .Message = "Page gained a noindex directive but had 5 GSC clicks in cache.",
                                              .URL = "https://example.com/five",
                                              .ResultID = "p-five"}));
}

// Two alerts are told apart here: a pass that became a fail, and an LCP at least 25% above the
// baseline. With 2000 ms before, the slowdown limit is 2000 × 1.25 = 2500 ms, so 2500 warns and
// 2499 does not.
TEST_F(Monitoring, CoreWebVitalsRegressionsAndSlowdowns) {
  page("p-a", "https://example.com/a", std::nullopt);
  struct Case {
    const char* path;
    // Holds the baseline LCP in milliseconds, then whether the page passed.
    settings::CWVRef before;
    int64_t nowLCP;
    const char* verdict;
  };
  // /d and /e go from pass to fail yet raise nothing, because one of the two LCP figures is 0. /f
  // failed before as well, so it cannot regress, but 2600 ms is 30% slower.
  const std::vector<Case> cases = {
      {"/a", {2000, true}, 2100, "FAIL"},    // regressed, not slowed
      {"/b", {2000, true}, 2500, "PASS"},    // 25 % slower
      {"/c", {2000, true}, 2499, "PASS"},    // just under
      {"/d", {0, true}, 5000, "FAIL"},       // no baseline figure
      {"/e", {2000, true}, 0, "FAIL"},       // no current figure
      {"/f", {2000, false}, 2600, "FAIL"},   // failing already, but slower
  };
  settings::MonitorBaseline b;
  for (const auto& c : cases) {
    std::string url = std::string("https://example.com") + c.path;
    b.PageCWV[url] = c.before;
    pagespeed(url, c.nowLCP, c.verdict);
  }
  baseline(b);
  std::map<std::string, models::ChangeAlert> got;
  // Keyed by address, so the size checked next is the number of pages with an alert; a second
  // alert for the same page would overwrite the first.
  for (const auto& a : alerts().Alerts) got[a.URL] = a;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at("https://example.com/a"),
            (models::ChangeAlert{.Severity = "warning",
                                 .Category = "cwv",
                                 .Title = "Core Web Vitals regressed",
                                 .Message = "Mobile CWV went from pass to fail (LCP 2000ms → 2100ms).",
                                 .URL = "https://example.com/a",
                                 .ResultID = "p-a"}));
  // Without a stored page the address is the merge key and no id is given.
  EXPECT_EQ(got.at("https://example.com/b"),
            (models::ChangeAlert{.Severity = "warning",
                                 .Category = "cwv",
                                 .Title = "LCP slowed significantly",
                                 .Message = "Mobile LCP increased from 2000ms to 2500ms (≥25% slower).",
                                 .URL = "https://example.com/b"}));
  EXPECT_EQ(got.at("https://example.com/f").Title, "LCP slowed significantly");

  // A page Search Console knows but no crawl stored keeps its address as
  // Search Console gave it, scheme and port included.
  const std::string given = "http://example.com:8080/g";
  clicks(given, 3);
  pagespeed(given, 2100, "FAIL");
  // The baseline is stored under the merge key while the cached rows keep the given address, so
  // the check has to join the two and still report the given form.
  b.PageCWV[urls::MergeKey(given)] = {2000, true};
  baseline(b);
  // Without clearing, entries from the earlier report would stay in the map.
  got.clear();
  for (const auto& a : alerts().Alerts) got[a.URL] = a;
  ASSERT_TRUE(got.contains(given)) << ::testing::PrintToString(got.size());
  EXPECT_EQ(got.at(given).Title, "Core Web Vitals regressed");
  EXPECT_EQ(got.at(given).ResultID, "");
  EXPECT_FALSE(got.contains(urls::MergeKey(given)));
}

// Runs a real crawl against a loopback site and checks each part of the baseline it leaves behind.
// The click and field data belong to example.com addresses that the crawl never visits, so PageCWV
// comes from the caches alone.
TEST_F(Monitoring, BaselineCapturedAfterACrawl) {
  // Within this test the lambda hides the fixture's page() helper.
  auto page = [](const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; };
  testnet::LoopbackServer site;
  auto& srv = site.server();
  srv.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page(R"(<a href="/hidden">h</a><a href="/meta">m</a>)"), "text/html");
  });
  srv.Get("/hidden", [&](const httplib::Request&, httplib::Response& res) {
    // A directive with a crawler name in front and in mixed case must still count as noindex.
    res.set_header("X-Robots-Tag", "googlebot: NoIndex");
    res.set_content(page("h"), "text/html");
  });
  // A robots meta tag is not what the baseline tracks.
  srv.Get("/meta", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<html><head><meta name="robots" content="noindex"><title>m</title></head><body>m</body></html>)",
                    "text/html");
  });
  srv.Get("/robots.txt", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("User-agent: *\nAllow: /\n", "text/plain");
  });
  site.Start();
  std::string base = site.url("/");
  // Drops the trailing slash so that paths such as "/hidden" can be appended.
  base.pop_back();
  exec("UPDATE properties SET url = ? WHERE id = 1", {base + "/"});
  // Field data of the top pages by clicks: 51 pages with clicks, of which
  // the 51st (fewest clicks) has a sample but no place among the 50.
  for (int i = 0; i < 51; ++i) {
    std::string url = "https://example.com/p" + std::to_string(i);
    // Clicks fall from 1000 for p0 to 950 for p50, which makes p50 the 51st page.
    clicks(url, 1000 - i);
    if (i == 0 || i == 50) pagespeed(url, 1500 + i, "PASS");
  }
  // p1 ranks second by clicks, but its LCP of 0 must keep it out of PageCWV.
  pagespeed("https://example.com/p1", 0, "PASS");

  ASSERT_TRUE(s.svc->StartCrawl(1, base + "/"));
  // The crawl goes on in the background after StartCrawl returns, so the site must stay up and the
  // baseline must not be read until this wait ends.
  s.svc->waitForBackgroundWork();
  site.Stop();

  auto b = settings::GetPropertyMonitorBaseline(ctx, s.pool.get(), 1);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_FALSE(b->CapturedAt.empty());
  EXPECT_EQ(b->RobotsHash, app::hashText("User-agent: *\nAllow: /\n"));
  // The served robots.txt names no sitemap and the site has no handler for one.
  EXPECT_EQ(b->SitemapURLCount, 0);
  // /meta is absent since its noindex is in the HTML, not in the header.
  EXPECT_EQ(b->NoindexURLs, std::vector<std::string>{base + "/hidden"});
  // Just p0 is left: p50 is outside the top 50, p1 has no LCP figure, and the others have no
  // sample.
  EXPECT_EQ(b->PageCWV, (std::map<std::string, settings::CWVRef>{{"https://example.com/p0", {1500, true}}}));
  // Right after the crawl nothing has changed.
  EXPECT_EQ(titles(), std::vector<std::string>{"No critical changes"});
}

}  // namespace
