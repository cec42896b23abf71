#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "app/bound_service.h"
#include "app/menu.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "common/fake_gemini.h"
#include "common/fake_vendor.h"
#include "common/testutil.h"
#include "competitor/comparisons.h"
#include "competitor/export_report.h"
#include "seo/anchor_report.h"
#include "settings/secret_store.h"
#include "settings/settings.h"

namespace {

using namespace std::chrono_literals;
using base::json::Value;
using settings::PropertyCompetitor;
using testvendor::Answer;
using testvendor::EnvVar;
using testvendor::Seen;

using testvendor::RelayAction;

// Your site (property 1) and two competitors with crawl properties, their
// pages and links written straight into a real database file; the model and
// PageSpeed answer through a loopback relay, on a clock the test moves.
class CompetitorComparisons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.ok());
    testutil::UseVocabularyCache(dir);
    settings::SetSecretStore(std::make_shared<settings::MemorySecretStore>());
    you = property("Site", "https://site.test/");
    rivalA = property("Competitor \xC2\xB7 a.test", "a.test");
    rivalB = property("Competitor \xC2\xB7 b.test", "https://b.test/");
    relay.handle([this](const Seen& r) -> std::optional<Answer> {
      if (r.path == "/api/proxy/pagespeed") {
        auto env = base::json::Parse(r.body);
        std::string url = env->find("url")->asString();
        double score = url.find("site.test") != std::string::npos ? 0.5 : 0.85;
        return Answer{200, fmt::format(R"({{"id":"{}","lighthouseResult":{{"fetchTime":"f","categories":)"
                                       R"({{"performance":{{"score":{}}},"seo":{{"score":0.29}}}}}}}})",
                                       url, score)};
      }
      if (RelayAction(r.body) == "generateContent") {
        ++generated;
        prompts.push_back(r.body);
        return Answer{200, testvendor::GenerateAnswer(planJSON)};
      }
      return std::nullopt;
    });
    s.svc->setClock([this] { return clock; });
  }
  void TearDown() override { settings::SetSecretStore(nullptr); }

  int64_t property(const std::string& name, const std::string& url) {
    auto p = s.queries->CreateProperty(ctx, {.Uuid = name, .Name = name, .Url = url, .Icon = "Globe"});
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : 0;
  }
  void page(int64_t prop, const std::string& url, int status, const std::string& issues = "") {
    ASSERT_TRUE(s.pool->ExecContext(ctx,
                                    "INSERT INTO scrape_results (id, property_id, url, status_code, "
                                    "seo_verification_errors, title, text) VALUES (?, ?, ?, ?, ?, 'T', 'body')",
                                    {std::to_string(prop) + url, prop, url, status,
                                     issues.empty() ? db::NullString() : db::NullString(issues)}));
  }
  void link(int64_t prop, const std::string& from, const std::string& to, const std::string& anchor) {
    ASSERT_TRUE(s.pool->ExecContext(ctx, "INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)",
                                    {prop, from, to}));
    ASSERT_TRUE(s.pool->ExecContext(
        ctx, "INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES (?, ?, ?, ?)",
        {prop, from, to, anchor}));
  }
  void competitors(std::vector<PropertyCompetitor> list) {
    ASSERT_TRUE(settings::SetPropertyCompetitors(ctx, s.pool.get(), you, list));
  }
  void bothCompetitors() {
    competitors({{.Domain = "a.test", .Name = "Rival A", .CrawlPropertyID = rivalA},
                 {.Domain = "b.test", .CrawlPropertyID = rivalB},
                 {.Domain = "uncrawled.test"}});
  }
  // Your site: 2 pages, one with an error and a warning, one broken; nothing
  // links. Rival A: 4 pages, a hub with 5 inlinks, generic anchors on 2 of 6
  // links. Rival B: no page.
  void sitesOfDifferentFigures() {
    page(you, "https://site.test/", 200, R"([{"category":"seo","message":"m","severity":"error"},)"
                                        R"({"category":"seo","message":"m","severity":"warning"}])");
    page(you, "https://site.test/gone", 404, "not json");
    for (const char* p : {"/", "/a", "/b", "/c"}) page(rivalA, std::string("https://a.test") + p, 200,
                                                       R"([{"category":"seo","message":"m","severity":"Info"}])");
    for (const char* from : {"/", "/a", "/b", "/c", "/x"})
      link(rivalA, std::string("https://a.test") + from, "https://a.test/hub", from[1] == 'a' ? "click here" : "Hub");
    link(rivalA, "https://a.test/", "https://a.test/a", "read more");
    bothCompetitors();
  }
  Value ok(std::string_view name, const std::string& args) {
    auto o = s.Call(name, args);
    EXPECT_TRUE(o) << name << ": " << o.error().message();
    return o ? base::json::Parse(*o).value() : Value();
  }
  std::string fails(std::string_view name, const std::string& args) {
    auto o = s.Call(name, args);
    EXPECT_FALSE(o) << name;
    return o ? "" : o.error().message();
  }
  std::string id() const { return "[" + std::to_string(you) + "]"; }
  // The summary, whose count of trailing quality rows must be the report's
  // (some of them); nullopt when the call fails.
  std::optional<competitor::CompetitorDashboardSummary> summaryTrailingAsReport(
      const competitor::CompetitorQualityComparisonReport& quality) {
    auto summary = s.svc->GetCompetitorDashboardSummary(you);
    EXPECT_TRUE(summary) << summary.error().message();
    if (!summary) return std::nullopt;
    int64_t trailing = 0;
    for (const auto& row : quality.CompareRows) trailing += row.Status == "trailing";
    EXPECT_GT(trailing, 0);
    EXPECT_EQ(summary->QualityTrailing, trailing);
    return *summary;
  }
  static const Value& row(const Value& report, const std::string& key) {
    for (const auto& r : report.find("compare_rows")->array())
      if (r.find("metric_key")->asString() == key) return r;
    static Value none;
    ADD_FAILURE() << "no row " << key;
    return none;
  }
  static int64_t num(const Value& v, const char* key) { return static_cast<int64_t>(v.find(key)->asDouble()); }
  static std::string str(const Value& v, const char* key) { return v.find(key) ? v.find(key)->asString() : "<absent>"; }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  testutil::BoundService s{dir};
  testvendor::FakeVendor relay;
  testvendor::ServerURLEnv relayURL{relay.base()};
  EnvVar token{"QUORVATEL_ACCOUNT_TOKEN", "acct"};
  base::SysTime clock = base::FromUnixSeconds(1'797'000'000);
  std::string planJSON =
      R"({"summary":"Catch up.","sections":[{"title":"Quick Wins","items":[{"title":"Add FAQ pages"}]}]})";
  int generated = 0;
  std::vector<std::string> prompts;  // the generate request bodies
  int64_t you = 0, rivalA = 0, rivalB = 0;
};

TEST_F(CompetitorComparisons, QualityAndLinkingFigures) {
  sitesOfDifferentFigures();

  Value q = ok("GetCompetitorQualityComparison", id());
  EXPECT_EQ(q.find("compare_rows")->array().size(), 12u);
  EXPECT_EQ(q.find("competitors")->array().size(), 2u);  // the uncrawled entry takes no part
  EXPECT_EQ(str(q.find("competitors")->array()[0], "label"), "Rival A");
  EXPECT_EQ(str(q.find("competitors")->array()[1], "label"), "b.test");  // no name: the domain
  EXPECT_EQ(num(*q.find("your_site")->find("issue_severity"), "errors"), 1);
  EXPECT_EQ(q.find("cannibalization_note"), nullptr);
  EXPECT_EQ(num(*q.find("your_site"), "cannibalization_clusters"), -1);
  const Value& info = row(q, "issue_info");
  EXPECT_EQ(num(info, "your_value"), 0);
  EXPECT_EQ(num(info, "best_competitor"), 4);  // "Info" is neither error nor warning
  EXPECT_EQ(str(info, "status"), "leading");
  const Value& broken = row(q, "broken_links");
  EXPECT_EQ(num(broken, "your_value"), 1);
  EXPECT_EQ(str(broken, "status"), "trailing");  // against competitors with none
  EXPECT_EQ(str(row(q, "total_pages"), "status"), "trailing");  // 2 against 4

  Value l = ok("GetCompetitorLinkingComparison", id());
  ASSERT_EQ(l.find("compare_rows")->array().size(), 5u);
  const Value& a = l.find("competitors")->array()[0];
  EXPECT_EQ(num(a, "hub_page_count"), 1);       // the hub's 5 inlinks; /a has 1
  EXPECT_EQ(num(a, "pages_with_inlinks"), 2);
  EXPECT_DOUBLE_EQ(a.find("avg_inlinks")->asDouble(), 1.5);  // 6 links over 4 pages
  EXPECT_EQ(num(row(l, "avg_inlinks"), "best_competitor"), 15);
  EXPECT_EQ(num(row(l, "hub_pages"), "best_competitor"), 1);
  EXPECT_EQ(str(row(l, "hub_pages"), "status"), "trailing");
  EXPECT_EQ(num(*l.find("your_site"), "avg_inlinks"), 0);
  // The pages, orphans and broken pages the linking comparison shows are the
  // quality comparison's figures of the same sites.
  for (auto [linking, quality] : {std::pair{l.find("your_site"), q.find("your_site")},
                                  std::pair{&a, &q.find("competitors")->array()[0]}}) {
    EXPECT_EQ(num(*linking, "total_pages"), num(*quality->find("metrics"), "total_results"));
    EXPECT_EQ(num(*linking, "orphan_pages"), num(*quality->find("fix_signals"), "orphan_pages"));
    EXPECT_EQ(num(*linking, "broken_links"), num(*quality->find("fix_signals"), "broken_links"));
  }
  EXPECT_EQ(num(*l.find("your_site"), "broken_links"), 1);
  EXPECT_EQ(num(a, "total_pages"), 4);

  // Without any crawled competitor every row reads "no_competitors".
  competitors({{.Domain = "uncrawled.test"}});
  q = ok("GetCompetitorQualityComparison", id());
  EXPECT_EQ(q.find("compare_rows")->array().size(), 11u);
  for (const auto& r : q.find("compare_rows")->array()) EXPECT_EQ(str(r, "status"), "no_competitors");
  EXPECT_EQ(fails("GetCompetitorQualityComparison", "[0]"), "invalid property id");
  EXPECT_EQ(fails("GetCompetitorLinkingComparison", "[999]"), "sql: no rows in result set");
}

TEST_F(CompetitorComparisons, LinkingOrphansAndGenericAnchorsAsTheirOwnReadsCountThem) {
  // The orphans are found by walking the pages' and the targets' addresses
  // side by side: slash variants, prefixes, upper case and bytes above ASCII
  // around targets that are no page. The generic share skips the anchor
  // report's tally of uses, which only tells overused texts from the rest.
  const std::string site = "https://a.test";
  for (const char* p : {"/", "/a", "/a/", "/a/b", "/A", "/caf\xC3\xA9", "/z", "/~"}) page(rivalA, site + p, 200);
  const std::vector<std::tuple<const char*, const char*, const char*>> links = {
      {"/", "/a/", "click here"},   {"/a", "/a/b", "Read  More "}, {"/z", "/a/b", ""},
      {"/", "/caf\xC3\xA9", "Hub"}, {"/", "/missing", "here"},     {"/a/b", "/~", "Hub"},
      {"/x", "/y", "Hub"},          {"/a", "/0", "Hub"},           {"/A", "/b", "Hub"},
      {"/~", "/c", "Hub"},          {"/z", "/d", "Hub"},           {"/", "/e", "Hub"},
  };
  for (const auto& [from, to, text] : links) link(rivalA, site + from, site + to, text);
  competitors({{.Domain = "a.test", .CrawlPropertyID = rivalA}});

  Value l = ok("GetCompetitorLinkingComparison", id());
  const Value& a = l.find("competitors")->array()[0];
  auto orphans = s.queries->CountOrphanPagesByProperty(ctx, rivalA);
  ASSERT_TRUE(orphans) << orphans.error().message();
  EXPECT_EQ(*orphans, 4);  // "/", "/a", "/A" and "/z"
  EXPECT_EQ(num(a, "orphan_pages"), *orphans);
  auto anchors = seo::AnchorTextReportForProperty(ctx, s.pool.get(), rivalA, 5000);
  ASSERT_TRUE(anchors) << anchors.error().message();
  EXPECT_EQ(anchors->GenericCount, 3);
  EXPECT_GT(anchors->OverusedCount, 0);
  EXPECT_DOUBLE_EQ(a.find("generic_anchor_pct")->asDouble(),
                   static_cast<double>(anchors->GenericCount) / static_cast<double>(anchors->TotalLinks) * 100);
}

// The sites of a report are read as tasks that may finish in any order; the
// answer keeps the saved list's order and every site's figures are the ones
// its snapshot has when built alone on one connection. Sites of different
// sizes, an entry without a crawl, one whose crawl property is gone and one
// crawl saved under two domains.
TEST_F(CompetitorComparisons, SitesReadSideBySideKeepTheSavedOrderAndTheirOwnFigures) {
  std::vector<int64_t> sites;
  for (int i = 0; i < 5; ++i) sites.push_back(property("Rival " + std::to_string(i), "r" + std::to_string(i) + ".test"));
  for (size_t i = 0; i < sites.size(); ++i) {
    const std::string host = "https://r" + std::to_string(i) + ".test";
    for (size_t p = 0; p < 2 + 3 * i; ++p)
      page(sites[i], host + "/p" + std::to_string(p), p % 3 == 2 ? 404 : 200,
           p % 2 ? R"([{"category":"seo","message":"m","severity":"warning"}])" : "");
    for (size_t p = 1; p < 1 + 2 * i; ++p) link(sites[i], host + "/p0", host + "/p" + std::to_string(p), "here");
  }
  page(you, "https://site.test/", 200, R"([{"category":"seo","message":"m","severity":"error"}])");
  ASSERT_TRUE(s.pool->ExecContext(ctx, "DELETE FROM properties WHERE id = ?", {rivalB}));
  competitors({{.Domain = "r4.test", .Name = "Four", .CrawlPropertyID = sites[4]},
               {.Domain = "uncrawled.test"},
               {.Domain = "r0.test", .CrawlPropertyID = sites[0]},
               {.Domain = "gone.test", .CrawlPropertyID = rivalB},
               {.Domain = "r2.test", .CrawlPropertyID = sites[2]},
               {.Domain = "again.test", .Name = "Four again", .CrawlPropertyID = sites[4]},
               {.Domain = "r1.test", .CrawlPropertyID = sites[1]},
               {.Domain = "r3.test", .CrawlPropertyID = sites[3]}});
  const std::vector<std::tuple<int64_t, std::string, std::string>> crawled = {
      {you, "Your site", ""},          {sites[4], "Four", "r4.test"},   {sites[0], "r0.test", "r0.test"},
      {rivalB, "gone.test", "gone.test"}, {sites[2], "r2.test", "r2.test"}, {sites[4], "Four again", "again.test"},
      {sites[1], "r1.test", "r1.test"}, {sites[3], "r3.test", "r3.test"}};

  auto quality = s.svc->GetCompetitorQualityComparison(you);
  ASSERT_TRUE(quality) << quality.error().message();
  auto linking = s.svc->GetCompetitorLinkingComparison(you);
  ASSERT_TRUE(linking) << linking.error().message();
  ASSERT_EQ(quality->Competitors.size(), crawled.size() - 1);
  ASSERT_EQ(linking->Competitors.size(), crawled.size() - 1);
  auto tx = s.pool->BeginTx(ctx);
  ASSERT_TRUE(tx) << tx.error().message();
  for (size_t i = 0; i < crawled.size(); ++i) {
    const auto& [site, label, domain] = crawled[i];
    auto q = competitor::BuildSiteQualitySnapshot(ctx, *s.queries, tx->get(), site, label, domain);
    auto l = competitor::BuildLinkingSnapshot(ctx, tx->get(), *s.queries, site, label, domain);
    ASSERT_TRUE(q && l) << label;
    const auto& gotQuality = i == 0 ? quality->YourSite : quality->Competitors[i - 1];
    const auto& gotLinking = i == 0 ? linking->YourSite : linking->Competitors[i - 1];
    EXPECT_EQ(base::json::Marshal(gotQuality), base::json::Marshal(*q)) << label;
    EXPECT_EQ(base::json::Marshal(gotLinking), base::json::Marshal(*l)) << label;
  }
  ASSERT_TRUE((*tx)->Rollback());
  EXPECT_EQ(quality->Competitors[0].Metrics.TotalResults, 14);
  EXPECT_EQ(linking->Competitors[3].TotalPages, 8);
  EXPECT_EQ(quality->CompareRows, competitor::BuildQualityCompareRows(quality->YourSite, quality->Competitors));

  // The entity report lists every saved entry with its site's page count,
  // and the summary's figures are the reports'.
  auto entities = s.svc->GetCompetitorEntityGapAnalysis(you);
  ASSERT_TRUE(entities) << entities.error().message();
  std::vector<std::pair<std::string, int64_t>> pages, want = {{"r4.test", 14}, {"uncrawled.test", 0}, {"r0.test", 2},
                                                               {"gone.test", 0}, {"r2.test", 8},       {"again.test", 14},
                                                               {"r1.test", 5},  {"r3.test", 11}};
  for (const auto& c : entities->Competitors) pages.emplace_back(c.Domain, c.TotalPages);
  EXPECT_EQ(pages, want);
  auto summary = summaryTrailingAsReport(*quality);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->TrailingEntities, entities->Summary.TrailingEntities);
  EXPECT_EQ(summary->CrawledCount, 7);
}

// The summary keeps only the quality report's rows, so its snapshots read
// only what the rows take: the rows, and so the summary's count of trailing
// ones, are the whole report's. The sites differ in every figure the lean
// read gives another way (non-200 pages by a count of their own, the SEO
// score and improvements without the accessibility and mobile tally).
TEST_F(CompetitorComparisons, TheSummarysQualityRowsAreTheWholeReportsRows) {
  const std::string err = R"({"category":"title","message":"m","severity":"error"})";
  const std::string warn = R"({"category":"meta","message":"m","severity":"warning"})";
  const std::string info = R"({"category":"images","message":"m","severity":"info"})";
  const std::string mobile = R"({"category":" Mobile","message":"m","severity":"error"})";
  const std::string a11y = R"({"category":"accessibility","message":"m","severity":"info"})";
  page(you, "https://site.test/", 200, "[" + err + "," + mobile + "]");
  page(you, "https://site.test/a", 404, "[" + warn + "," + info + "]");
  page(you, "https://site.test/b", 503, "[" + a11y + "]");
  page(you, "https://site.test/c", 204, " [" + warn + "] ");
  ASSERT_TRUE(s.pool->ExecContext(ctx,
                                  "INSERT INTO scrape_results (id, property_id, url, accessibility_verification_errors, "
                                  "accessibility_result) VALUES ('you-null', ?, 'https://site.test/n', ?, '{\"ok\":1}')",
                                  {you, "[" + a11y + "]"}));
  page(rivalA, "https://a.test/", 200, "[" + mobile + "," + a11y + "]");
  page(rivalA, "https://a.test/a", 301, "[" + info + "," + info + "]");
  page(rivalA, "https://a.test/b", 200, "not json");
  page(rivalB, "https://b.test/", 500, "[" + err + "," + err + "," + warn + "]");
  link(rivalA, "https://a.test/", "https://a.test/a", "more");
  bothCompetitors();

  auto quality = s.svc->GetCompetitorQualityComparison(you);
  ASSERT_TRUE(quality) << quality.error().message();
  ASSERT_EQ(quality->Competitors.size(), 2u);
  std::vector<competitor::CompetitorSiteQualitySnapshot> lean;
  for (int64_t site : {you, rivalA, rivalB}) {
    auto snap = competitor::BuildSiteQualitySnapshot(ctx, *s.queries, s.pool.get(), site, "l", "d", true);
    ASSERT_TRUE(snap) << snap.error().message();
    lean.push_back(std::move(*snap));
  }
  EXPECT_EQ(competitor::BuildQualityCompareRows(lean[0], {lean[1], lean[2]}), quality->CompareRows);
  // Each site's figures differ from the others', so a lean figure read
  // wrong would show in a row.
  EXPECT_EQ(quality->YourSite.Metrics.Non200Count, 3);
  EXPECT_EQ(quality->Competitors[0].Metrics.Non200Count, 1);
  EXPECT_NE(quality->YourSite.Metrics.ImprovementOpportunityScore,
            quality->Competitors[0].Metrics.ImprovementOpportunityScore);
  EXPECT_NE(quality->YourSite.Metrics.PagesWithImprovements, quality->Competitors[0].Metrics.PagesWithImprovements);

  EXPECT_TRUE(summaryTrailingAsReport(*quality));
}

// A large site's link targets may be read in ranges of their index split at
// page addresses: targets equal to a split point, between
// pages, below the first and above the last page, in other cases and bytes
// above ASCII count as in one walk on one connection (a transaction).
TEST_F(CompetitorComparisons, LinkTargetsReadInRangesCountAsOneWalk) {
  // 13,000 pages (three ranges, split at pages 4333 and 8666); every fifth
  // is an orphan, the others have links from five pages. Every 97th page
  // also links to its slash, suffix, upper-case and non-ASCII variants.
  const std::string pages = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 12999) ";
  auto at = [](const std::string& i) { return "printf('https://a.test/p%05d', " + i + ")"; };
  const std::vector<std::string> fill = {
      pages + "INSERT INTO scrape_results (id, property_id, url, status_code) SELECT 'a' || i, ?1, " + at("i") +
          ", 200 FROM n",
      pages + "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) SELECT ?1, " +
          at("(i + d + 13000) % 13000") + ", " + at("i") +
          " FROM n, (SELECT -1 AS d UNION ALL SELECT 7 UNION ALL SELECT 100 UNION ALL SELECT 6500 UNION ALL "
          "SELECT 12000) WHERE i % 5 != 4",
      pages + "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) SELECT ?1, " + at("i") + ", " +
          at("i") + " || v FROM n, (SELECT '/' AS v UNION ALL SELECT 'x' UNION ALL SELECT '/caf\xC3\xA9') "
          "WHERE i % 97 = 0",
      pages + "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) SELECT ?1, " + at("i") +
          ", printf('https://a.test/P%05d', i) FROM n WHERE i % 97 = 0",
      "INSERT OR IGNORE INTO page_links (property_id, from_url, to_url) SELECT ?1, 'https://a.test/p00001', v FROM "
      "(SELECT 'https://a.test/' AS v UNION ALL SELECT 'https://a.test/p' UNION ALL SELECT 'https://a.test/zz' "
      "UNION ALL SELECT 'https://a.test/~' UNION ALL SELECT 'http://a.test/p00003')",
  };
  for (const auto& sql : fill) ASSERT_TRUE(s.pool->ExecContext(ctx, sql, {rivalA})) << sql;
  competitors({{.Domain = "a.test", .CrawlPropertyID = rivalA}});
  auto linking = s.svc->GetCompetitorLinkingComparison(you);
  ASSERT_TRUE(linking) << linking.error().message();
  ASSERT_EQ(linking->Competitors.size(), 1u);
  auto tx = s.pool->BeginTx(ctx);
  ASSERT_TRUE(tx) << tx.error().message();
  auto alone = competitor::BuildLinkingSnapshot(ctx, tx->get(), *s.queries, rivalA, "a.test", "a.test");
  ASSERT_TRUE(alone) << alone.error().message();
  ASSERT_TRUE((*tx)->Rollback());
  EXPECT_EQ(base::json::Marshal(linking->Competitors[0]), base::json::Marshal(*alone));
  auto orphans = s.queries->CountOrphanPagesByProperty(ctx, rivalA);
  ASSERT_TRUE(orphans) << orphans.error().message();
  EXPECT_EQ(linking->Competitors[0].OrphanPages, *orphans);
  EXPECT_GT(linking->Competitors[0].OrphanPages, 2000);
  EXPECT_GT(linking->Competitors[0].HubPageCount, 1000);
}

TEST_F(CompetitorComparisons, PageSpeedFromTheCacheOnly) {
  bothCompetitors();
  Value none = ok("GetCompetitorPageSpeedComparison", id());
  EXPECT_TRUE(base::HasPrefix(str(none, "summary_note"), "No cached PageSpeed yet."));
  for (const auto& r : none.find("compare_rows")->array()) EXPECT_EQ(str(r, "status"), "leading");
  EXPECT_EQ(str(none.find("competitors")->array()[0], "page_url"), "https://a.test/");  // bare host
  EXPECT_TRUE(relay.seen().empty());  // the comparison never runs PageSpeed

  // The page's own runs, as its button makes them, fill the cache.
  ASSERT_TRUE(s.svc->RunPageSpeed("https://a.test/", "mobile"));
  Value one = ok("GetCompetitorPageSpeedComparison", id());
  EXPECT_TRUE(base::HasPrefix(str(one, "summary_note"), "Comparisons use cached PageSpeed runs"));
  const Value& perf = row(one, "performance");
  EXPECT_EQ(num(perf, "your_score"), 0);
  EXPECT_EQ(num(perf, "best_competitor"), 85);
  EXPECT_EQ(str(perf, "status"), "missing");
  ASSERT_TRUE(s.svc->RunPageSpeed("https://site.test/", "mobile"));
  Value both = ok("GetCompetitorPageSpeedComparison", id());
  EXPECT_EQ(num(row(both, "performance"), "your_score"), 50);
  EXPECT_EQ(str(row(both, "performance"), "status"), "trailing");
  EXPECT_EQ(num(row(both, "seo"), "your_score"), 28);  // 0.29 truncated
  EXPECT_EQ(str(row(both, "performance_desktop"), "status"), "leading");
  EXPECT_EQ(str(*both.find("your_site"), "label"), "Site");
  EXPECT_EQ(both.find("competitors")->array()[0].find("desktop")->find("has_data")->asBool(), false);

  // A crawl property gone: the competitor stays, without address or data.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "DELETE FROM properties WHERE id = ?", {rivalB}));
  Value gone = ok("GetCompetitorPageSpeedComparison", id());
  const Value& b = gone.find("competitors")->array()[1];
  EXPECT_EQ(str(b, "label"), "b.test");
  EXPECT_EQ(str(b, "page_url"), "");
  EXPECT_EQ(str(*b.find("mobile"), "strategy"), "");
}

TEST_F(CompetitorComparisons, MonitoringBaselineAndChanges) {
  competitors({{.Domain = "a.test", .Name = "Rival A", .CrawlPropertyID = rivalA}});
  for (int i = 0; i < 3; ++i) page(rivalA, "https://a.test/" + std::to_string(i), 200);
  Value report = ok("GetCompetitorMonitoringReport", id());
  EXPECT_FALSE(report.find("has_baseline")->asBool());
  EXPECT_EQ(report.find("changes")->type(), Value::Type::Null);
  EXPECT_EQ(report.find("baseline_captured_at"), nullptr);

  Value base = ok("SaveCompetitorMonitoringBaseline", id());
  EXPECT_EQ(num(base.find("competitors")->array()[0], "page_count"), 3);
  report = ok("GetCompetitorMonitoringReport", id());
  EXPECT_TRUE(report.find("has_baseline")->asBool());
  EXPECT_EQ(report.find("changes")->type(), Value::Type::Array);
  EXPECT_TRUE(report.find("changes")->array().empty());

  // The competitor grows by two pages (one broken), you by one; B appears.
  page(rivalA, "https://a.test/new", 200);
  page(rivalA, "https://a.test/broken", 500);
  page(you, "https://site.test/", 200);
  page(rivalB, "https://b.test/", 200);
  competitors({{.Domain = "a.test", .Name = "Rival A", .CrawlPropertyID = rivalA},
               {.Domain = "b.test", .Name = "B", .CrawlPropertyID = rivalB}});
  report = ok("GetCompetitorMonitoringReport", id());
  EXPECT_EQ(num(report, "your_page_delta"), 1);
  const auto& changes = report.find("changes")->array();
  // The two new pages are also orphans; changes of one domain with the same
  // size have no fixed order.
  ASSERT_EQ(changes.size(), 4u);
  std::set<std::string> first{str(changes[0], "metric"), str(changes[1], "metric")};
  EXPECT_EQ(first, (std::set<std::string>{"pages", "orphan_pages"}));
  for (int i : {0, 1}) EXPECT_EQ(num(changes[i], "delta"), 2);
  const Value& pages = str(changes[0], "metric") == "pages" ? changes[0] : changes[1];
  EXPECT_EQ(str(pages, "description"), "pages changed from 3 to 5");
  EXPECT_EQ(str(changes[2], "metric"), "broken_links");
  EXPECT_EQ(str(changes[2], "domain"), "a.test");  // |1| ties with B's arrival: by domain
  EXPECT_EQ(str(changes[3], "metric"), "new_competitor");
  EXPECT_EQ(num(changes[3], "current"), 1);

  // A baseline that does not decode fails the report until a new one is saved.
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE app_settings SET value_json = 'not json' WHERE key = ?",
                                  {"competitor_monitoring:" + std::to_string(you)}));
  EXPECT_FALSE(s.Call("GetCompetitorMonitoringReport", id()));
  ok("SaveCompetitorMonitoringBaseline", id());
  EXPECT_TRUE(ok("GetCompetitorMonitoringReport", id()).find("changes")->array().empty());
}

// What the monitoring snapshot keeps of a competitor's quality is what the
// quality comparison shows for that site.
TEST_F(CompetitorComparisons, MonitoringKeepsTheQualityComparisonsCounts) {
  competitors({{.Domain = "a.test", .Name = "Rival A", .CrawlPropertyID = rivalA}});
  page(rivalA, "https://a.test/", 200, R"([{"category":"meta","message":"Missing","severity":"error"}])");
  page(rivalA, "https://a.test/listed", 200, "[]");
  page(rivalA, "https://a.test/gone", 404, "not json");
  page(rivalA, "https://a.test/lonely", 200, R"([{"category":"h1","message":"m","severity":"info"}])");
  link(rivalA, "https://a.test/", "https://a.test/listed", "listed");
  link(rivalA, "https://a.test/", "https://a.test/gone", "gone");
  Value quality = ok("GetCompetitorQualityComparison", id());
  const Value& site = quality.find("competitors")->array()[0];
  Value base = ok("SaveCompetitorMonitoringBaseline", id());
  const Value& kept = base.find("competitors")->array()[0];
  EXPECT_EQ(num(kept, "pages_with_issues"), num(*site.find("metrics"), "pages_with_issues"));
  for (const char* k : {"orphan_pages", "broken_links"}) EXPECT_EQ(num(kept, k), num(*site.find("fix_signals"), k)) << k;
  EXPECT_EQ(num(kept, "pages_with_issues"), 1);  // the one list with an error
  EXPECT_GT(num(kept, "orphan_pages"), 0);
  EXPECT_GT(num(kept, "broken_links"), 0);
}

TEST_F(CompetitorComparisons, PlanCachesAndTheMergeReplacingItsOwnSections) {
  competitors({{.Domain = "a.test"}});
  const std::string crawlFirst = "crawl at least one competitor before generating a plan";
  EXPECT_EQ(fails("GetCompetitorActionPlan", "[" + std::to_string(you) + ", false]"), crawlFirst);
  EXPECT_EQ(fails("ChatWithCompetitorContext", "[" + std::to_string(you) + ", \"  \", []]"), crawlFirst);
  EXPECT_EQ(fails("MergeCompetitorPlanIntoActionPlan", id()), "competitor plan: " + crawlFirst);
  EXPECT_EQ(generated, 0);

  bothCompetitors();
  page(you, "https://site.test/", 200);
  page(rivalA, "https://a.test/", 200);
  page(rivalA, "https://a.test/more", 200);
  auto plan = [&](bool force) {
    return ok("GetCompetitorActionPlan", "[" + std::to_string(you) + (force ? ", true]" : ", false]"));
  };
  EXPECT_EQ(str(plan(false), "summary"), "Catch up.");
  EXPECT_EQ(generated, 1);
  clock += 899s;
  plan(false);
  EXPECT_EQ(generated, 1);  // memory
  clock += 1s;
  plan(false);
  EXPECT_EQ(generated, 1);  // the table row, still within a day
  plan(true);
  EXPECT_EQ(generated, 2);  // forced
  clock += 24h;
  plan(false);
  EXPECT_EQ(generated, 3);  // both caches stale

  // The main plan comes from the model too; merging twice keeps one copy of
  // the competitive sections.
  planJSON = R"({"summary":"Main.","sections":[{"title":"Fix errors","items":[{"title":"Fix titles"}]}]})";
  ok("GetPropertyActionPlan", "[" + std::to_string(you) + ", true]");
  // Its briefing carries the competitor highlights of the same reports.
  EXPECT_NE(prompts.back().find("=== Competitor comparison highlights ==="), std::string::npos);
  EXPECT_NE(prompts.back().find("- Quality gap: trailing on Pages crawled (you: 1, best competitor: 2)"),
            std::string::npos);
  planJSON = R"({"summary":"Unused.","sections":[]})";
  Value merged = ok("MergeCompetitorPlanIntoActionPlan", id());
  Value again = ok("MergeCompetitorPlanIntoActionPlan", id());
  EXPECT_EQ(base::json::Marshal(merged), base::json::Marshal(again));
  EXPECT_EQ(str(again, "summary"), "Main.\n\nCompetitive focus: Catch up.");
  const auto& sections = again.find("sections")->array();
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(str(sections[1], "title"), "Competitive: Quick Wins");
  Value mainPlan = ok("GetPropertyActionPlan", "[" + std::to_string(you) + ", false]");
  EXPECT_EQ(mainPlan.find("sections")->array().size(), 2u);

  // The chat answers from the briefing through the relay.
  planJSON = "They cover FAQs.";
  Value answer = ok("ChatWithCompetitorContext", "[" + std::to_string(you) + ", \"Where do I trail?\", []]");
  EXPECT_EQ(answer.asString(), "They cover FAQs.");
  EXPECT_EQ(fails("ChatWithCompetitorContext", "[" + std::to_string(you) + ", \"  \", []]"), "empty query");
}

TEST_F(CompetitorComparisons, TheExportedPageIsThePageOfTheFiveReports) {
  // The report builds its five reports together, sharing what they have in
  // common: its page must be the one built from the reports as their own
  // methods give them, for sites whose every figure differs.
  sitesOfDifferentFigures();
  page(rivalB, "https://b.test/", 500);
  link(you, "https://site.test/", "https://site.test/missing", "here");
  auto entities = s.svc->GetCompetitorEntityGapAnalysis(you);
  auto quality = s.svc->GetCompetitorQualityComparison(you);
  auto templates = s.svc->GetCompetitorTemplateGap(you);
  auto schema = s.svc->GetCompetitorSchemaGap(you);
  auto linking = s.svc->GetCompetitorLinkingComparison(you);
  ASSERT_TRUE(entities && quality && templates && schema && linking);
  auto prop = s.queries->GetProperty(ctx, you);
  ASSERT_TRUE(prop);
  const std::string expected =
      competitor::BuildExportReport(prop->Name, prop->Url, *entities, *quality, *templates, *schema, *linking,
                                    competitor::ExportLinks{.siteURL = std::string(app::kVendorSiteURL)})
          .HTML;
  auto exported = s.svc->ExportCompetitorReport(you);
  ASSERT_TRUE(exported) << exported.error().message();
  EXPECT_EQ(exported->HTML, expected);
  EXPECT_NE(expected.find("Broken internal links"), std::string::npos);
}

TEST_F(CompetitorComparisons, ExportedReportAsData) {
  ASSERT_TRUE(s.pool->ExecContext(ctx, "UPDATE properties SET name = 'A & <B>' WHERE id = ?", {you}));
  page(you, "https://site.test/", 200);
  page(rivalA, "https://a.test/", 200);
  bothCompetitors();
  Value r = ok("ExportCompetitorReport", id());
  EXPECT_EQ(num(r, "property_id"), you);
  const std::string html = str(r, "html");
  EXPECT_NE(html.find("Competitor Report \xE2\x80\x93 A &amp; &lt;B&gt;"), std::string::npos);
  EXPECT_NE(html.find("Compared against: a.test, b.test, uncrawled.test"), std::string::npos);
  EXPECT_NE(html.find("Site Quality Comparison"), std::string::npos);
  EXPECT_NE(html.find("Internal Linking Comparison"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"https://quorvatel.com\">Quorvatel</a>"), std::string::npos);
  EXPECT_EQ(fails("ExportCompetitorReport", "[0]"), "invalid property id");
}

}  // namespace
