// The views over every page of a property read each page's findings summary
// in place of its lists and JSON-LD. Their answers must not depend on which
// way a page was read: kept summary, none (a file from before summaries), or
// one made under another vocabulary.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/bound_service.h"
#include "results/results.h"

namespace {

struct SummaryFixturePage {
  std::string path;
  const char* jsonld;  // nullptr: none
  std::vector<models::VerificationIssue> seo;
  std::vector<models::VerificationIssue> security;
};

// A breadcrumb whose last element lacks its item is an error in the strict
// mode only; the product lacks the fields rich results want.
const char* const kBreadcrumb =
    R"([{"@context":"https://schema.org","@type":"BreadcrumbList","itemListElement":[)"
    R"({"@type":"ListItem","position":1,"name":"Here"}]}])";
const char* const kProduct = R"({"@context":"https://schema.org","@type":"Product","name":"Lamp"})";
const char* const kUntyped = R"({"@context":"https://schema.org","name":"no type"})";

// Every kept summary of the file written again in the version before the
// list figures were kept.
void keepFirstVersionSummariesIn(db::Pool& pool, const base::Context& ctx) {
  std::vector<std::pair<int64_t, std::string>> older;
  results::CurrentStamp stamp;
  auto rows = pool.QueryContext(ctx, "SELECT rowid, findings_summary FROM scrape_results");
  ASSERT_TRUE(rows);
  while (rows->Next().value_or(false)) {
    int64_t rowid = 0;
    db::NullString text;
    ASSERT_TRUE(rows->Scan(rowid, text));
    auto summary = results::ReadFindingsSummary(text, stamp);
    ASSERT_TRUE(summary);
    summary->Lists.reset();
    older.emplace_back(rowid, results::EncodeFindingsSummary(*summary));
  }
  for (const auto& [rowid, text] : older) {
    auto r = pool.ExecContext(ctx, "UPDATE scrape_results SET findings_summary = ? WHERE rowid = ?", {text, rowid});
    ASSERT_TRUE(r) << r.error().message();
  }
}

std::vector<SummaryFixturePage> summaryFixturePages() {
  const models::VerificationIssue shortTitle{"meta", "title", "Title too short", models::kSeverityError};
  const models::VerificationIssue staleJSONLD{"jsonld", "name", "stale finding", models::kSeverityError};
  const models::VerificationIssue parseInfo{"jsonld", "parse", "block did not parse", models::kSeverityInfo};
  const models::VerificationIssue hsts{"headers", "strict-transport-security", "Missing", models::kSeverityWarning};
  return {
      {"/", nullptr, {}, {}},
      {"/products/1", kProduct, {shortTitle, staleJSONLD}, {hsts}},
      {"/products/2", kProduct, {parseInfo}, {}},
      {"/products/3", kBreadcrumb, {shortTitle}, {hsts, hsts}},
      {"/help/a", kBreadcrumb, {staleJSONLD, parseInfo}, {}},
      {"/help/b", kUntyped, {}, {hsts}},
      {"/help/c", nullptr, {shortTitle, shortTitle}, {}},
  };
}

class FindingsSummaryViews : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    testutil::UseVocabularyCache(dir);
    ASSERT_TRUE(s.ok());
    auto p = s.queries->CreateProperty(ctx, {.Uuid = "fs", .Name = "Shop", .Url = "https://shop.example/"});
    ASSERT_TRUE(p) << p.error().message();
    id = p->ID;
    if (std::string(GetParam()) == "google")
      exec(fmt::format(R"(INSERT INTO app_settings (key, value_json) VALUES ('property_crawl_config:{}', )"
                       R"('{{"jsonld_validation_mode":"google"}}'))",
                       id));
    // A competitor crawl holding every other page of the fixture under its
    // own host, saved on the property.
    auto r = s.queries->CreateProperty(ctx, {.Uuid = "fr", .Name = "Competitor \xC2\xB7 rival.example",
                                             .Url = "https://rival.example/"});
    ASSERT_TRUE(r) << r.error().message();
    rival = r->ID;
    exec(fmt::format(R"(INSERT INTO app_settings (key, value_json) VALUES ('property_competitors:{}', )"
                     R"('[{{"domain":"rival.example","source":"manual","crawl_property_id":{}}}]'))",
                     id, rival));
    storePages();
    // The same traffic on every page: the impact ranking then orders the
    // pages by the weight of their findings alone.
    for (const auto& f : summaryFixturePages())
      exec(fmt::format("INSERT INTO analytics_page_cache (property_id, url, source, clicks, impressions) "
                       "VALUES ({}, 'https://shop.example{}', 'gsc', 30, 90)",
                       id, f.path));
  }
  void storePages() {
    storePagesOf(id, "https://shop.example", 1);
    storePagesOf(rival, "https://rival.example", 2);
  }
  void storePagesOf(int64_t property, const std::string& origin, size_t every) {
    const auto fixture = summaryFixturePages();
    for (size_t i = 0; i < fixture.size(); i += every) {
      const auto& f = fixture[i];
      models::Result r;
      r.URL = origin + f.path;
      r.Title = f.path;
      r.StatusCode = 200;
      if (f.jsonld) r.JSONLD = base::json::Parse(f.jsonld).value();
      r.SEOVerificationErrors = f.seo;
      r.SecurityVerificationErrors = f.security;
      auto params = results::ResultToUpsertParams(property, r);
      auto st = results::UpsertWithRetry(ctx, *s.queries, params);
      ASSERT_TRUE(st) << st.error().message();
    }
    // One time for every page: lists in update order then give the pages in
    // storing order, whichever seconds a store happened to span.
    exec("UPDATE scrape_results SET updated_at = '2026-01-01 00:00:00'");
  }
  void exec(const std::string& sql) {
    auto r = s.pool->ExecContext(ctx, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The views' answers, as the front end receives them.
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    for (const auto& [method, args] : std::vector<std::pair<const char*, std::string>>{
             {"GetUrlTemplatesForProperty", fmt::format("[{}]", id)},
             {"GetTemplateAnalyticsForProperty", fmt::format(R"([{}, "2026-01-01", "2026-01-28"])", id)},
             {"GetIndexationCoverageForProperty", fmt::format(R"([{}, 300, "2026-01-01", "2026-01-28", ""])", id)},
             {"GetSchemaCoverageForProperty", fmt::format("[{}, 2]", id)},
             {"GetSchemaCoverageForProperty", fmt::format("[{}, 0]", id)},
             {"ListHighImpactResultsForProperty", fmt::format("[{}, 1, 50]", id)},
             {"ListHighImpactResultsForProperty", fmt::format("[{}, 2, 2]", id)},
             {"GetUrlTemplatesForProperty", fmt::format("[{}]", rival)},
             {"GetCompetitorTemplateGap", fmt::format("[{}]", id)},
             {"GetCompetitorSchemaGap", fmt::format("[{}]", id)},
             {"GetCompetitorDashboardSummary", fmt::format("[{}]", id)}}) {
      auto got = s.Call(method, args);
      EXPECT_TRUE(got) << method << ": " << got.error().message();
      out.push_back(got ? withoutTime(*got) : std::string());
    }
    return out;
  }
  // The answer without the time it was made at.
  static std::string withoutTime(const std::string& answer) {
    auto v = base::json::Parse(answer);
    if (!v || !v->isObject() || !v->find("generated_at")) return answer;
    v->set("generated_at", base::json::Value());
    return base::json::Marshal(*v);
  }
  // Every kept summary written again in the version before the list
  // figures were kept.
  void keepFirstVersionSummaries() { keepFirstVersionSummariesIn(*s.pool, ctx); }
  int64_t count(const std::string& where) {
    int64_t n = -1;
    auto st = s.pool->QueryRowContext(ctx, "SELECT COUNT(*) FROM scrape_results WHERE " + where).Scan(n);
    EXPECT_TRUE(st) << st.error().message();
    return n;
  }

  testutil::TempDir dir;
  testutil::BoundService s{dir};
  base::Context ctx = base::Context::Background();
  int64_t id = 0, rival = 0;
};

TEST_P(FindingsSummaryViews, AnswerAlikeWithKeptStaleAndMissingSummaries) {
  // Every stored page carries a summary the views take as current.
  ASSERT_EQ(count("findings_summary IS NULL"), 0);
  results::CurrentStamp stamp;
  auto rows = s.pool->QueryContext(ctx, "SELECT findings_summary FROM scrape_results");
  ASSERT_TRUE(rows);
  while (rows->Next().value_or(false)) {
    db::NullString text;
    ASSERT_TRUE(rows->Scan(text));
    EXPECT_TRUE(results::ReadFindingsSummary(text, stamp)) << text.String;
  }

  const std::vector<std::string> kept = answers();
  // The fixture reaches the figures that the summaries stand in for.
  EXPECT_NE(kept[1].find(R"("schema_error_count":)"), std::string::npos) << kept[1];
  EXPECT_NE(kept[3].find(R"("schema_type":"BreadcrumbList")"), std::string::npos) << kept[3];
  EXPECT_NE(kept[5].find(R"("total":6)"), std::string::npos) << kept[5];
  // The competitor's templates and types set against the property's.
  EXPECT_NE(kept[8].find(R"("status":"leading")"), std::string::npos) << kept[8];
  EXPECT_NE(kept[9].find(R"("schema_type":"Product")"), std::string::npos) << kept[9];

  // Summaries of the first version: what the views read of them is there.
  keepFirstVersionSummaries();
  EXPECT_EQ(answers(), kept);
  exec("DELETE FROM scrape_results");
  storePages();

  // Made under another vocabulary: the pages with JSON-LD are checked again.
  exec("UPDATE scrape_results SET findings_summary = replace(findings_summary, ' " + stamp.get() +
       "\n', ' 0123456789abcdef\n')");
  EXPECT_EQ(count("findings_summary LIKE '%0123456789abcdef%'"), 7);
  EXPECT_EQ(answers(), kept);

  // A file from before summaries: every page is read the long way.
  exec("UPDATE scrape_results SET findings_summary = NULL");
  EXPECT_EQ(answers(), kept);

  // One page without a summary among pages with one.
  exec("DELETE FROM scrape_results");
  storePages();
  exec("UPDATE scrape_results SET findings_summary = 'f1 garbage' WHERE url LIKE '%/products/3'");
  EXPECT_EQ(answers(), kept);
}

// The impact ranking scores a page with a kept summary from its counts, and
// any other page from its lists. Pages of every kind of weight (statuses,
// redirects, slow answers, security findings, severities the score does not
// weigh, traffic from either source) rank alike whichever way each was read,
// ties included, and after a recrawl or a figure changed in place.
TEST(FindingsSummaryImpact, RanksAlikeFromCountsAndFromLists) {
  using models::VerificationIssue;
  testutil::TempDir dir;
  testutil::UseVocabularyCache(dir);
  testutil::BoundService s{dir};
  ASSERT_TRUE(s.ok());
  base::Context ctx = base::Context::Background();
  auto p = s.queries->CreateProperty(ctx, {.Uuid = "im", .Name = "Impact", .Url = "https://im.example/"});
  ASSERT_TRUE(p) << p.error().message();
  const int64_t id = p->ID;
  auto exec = [&](const std::string& sql, db::Args args = {}) {
    auto r = s.pool->ExecContext(ctx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  };
  struct Page {
    std::string path;
    int64_t status, redirects, millis;
    const char* jsonld;
    std::vector<VerificationIssue> seo, security;
  };
  const VerificationIssue err{"meta", "t", "m", "error"}, warn{"links", "a", "m", "warning"},
      info{"images", "i", "m", "info"}, odd{"meta", "x", "m", "Error"}, stale{"jsonld", "name", "m", "error"},
      parse{"jsonld", "parse", "m", "info"};
  const Page pages[] = {
      {"/", 200, 0, 100, nullptr, {err, warn}, {}},
      {"/moved", 301, 3, 100, nullptr, {info}, {}},
      {"/slow", 200, 0, 2500, kProduct, {stale}, {warn}},
      {"/odd", 200, 0, 100, nullptr, {odd}, {}},
      {"/odd-gone", 404, 0, 100, nullptr, {odd}, {}},
      {"/secure", 200, 1, 100, nullptr, {}, {err, warn, info}},
      {"/crumbs", 200, 0, 100, kBreadcrumb, {parse, warn}, {}},
      {"/twin-a", 200, 0, 100, nullptr, {err, warn}, {}},
      {"/twin-b", 200, 0, 100, nullptr, {warn, err}, {}},
      {"/clean", 200, 0, 100, nullptr, {}, {}},
      {"/quiet", 200, 0, 100, nullptr, {err}, {}},
  };
  auto store = [&](const Page& f) {
    models::Result r{.URL = "https://im.example" + f.path, .Title = f.path, .StatusCode = f.status,
                     .RedirectCount = f.redirects, .ResponseTimeMs = f.millis};
    if (f.jsonld) r.JSONLD = base::json::Parse(f.jsonld).value();
    r.SEOVerificationErrors = f.seo;
    r.SecurityVerificationErrors = f.security;
    auto params = results::ResultToUpsertParams(id, r);
    auto st = results::UpsertWithRetry(ctx, *s.queries, params);
    ASSERT_TRUE(st) << st.error().message();
  };
  for (const auto& f : pages) store(f);
  // Traffic of both sources; the two twins alike, "/quiet" none. A page
  // cached under its address with and without a trailing slash has a row of
  // the list for each pair of its rows ("/twin-a", "/slow").
  for (const auto& [path, source, figure, value] :
       std::vector<std::tuple<std::string, std::string, std::string, int>>{
           {"/", "gsc", "clicks", 40},        {"/moved", "ga4", "sessions", 90},  {"/slow", "gsc", "clicks", 5},
           {"/slow", "ga4", "page_views", 7}, {"/odd", "gsc", "clicks", 500},     {"/odd-gone", "gsc", "clicks", 3},
           {"/secure/", "gsc", "clicks", 12}, {"/crumbs", "ga4", "sessions", 60}, {"/twin-a", "gsc", "clicks", 9},
           {"/twin-b", "gsc", "clicks", 9},   {"/clean", "gsc", "clicks", 1000}, {"/twin-a/", "gsc", "clicks", 2},
           {"/slow/", "ga4", "sessions", 4}})
    exec(fmt::format("INSERT INTO analytics_page_cache (property_id, url, source, {}) VALUES ({}, "
                     "'https://im.example{}', '{}', {})",
                     figure, id, path, source, value));
  auto answers = [&] {
    std::vector<std::string> out;
    for (const char* window : {"1, 50", "2, 3"}) {
      auto got = s.Call("ListHighImpactResultsForProperty", fmt::format("[{}, {}]", id, window));
      EXPECT_TRUE(got) << got.error().message();
      out.push_back(got ? *got : std::string());
    }
    return out;
  };
  auto allCounted = [&] {
    results::CurrentStamp stamp;
    auto rows = s.pool->QueryContext(ctx, "SELECT findings_summary FROM scrape_results");
    EXPECT_TRUE(rows);
    bool all = true;
    while (rows && rows->Next().value_or(false)) {
      db::NullString text;
      EXPECT_TRUE(rows->Scan(text));
      auto summary = results::ReadFindingsSummary(text, stamp);
      all = all && summary && summary->Lists;
    }
    return all;
  };
  ASSERT_TRUE(allCounted());
  const std::vector<std::string> counted = answers();
  EXPECT_NE(counted[0].find(R"("total":10)"), std::string::npos) << counted[0];

  // Summaries of the version before the counts were kept.
  keepFirstVersionSummariesIn(*s.pool, ctx);
  EXPECT_FALSE(allCounted());
  EXPECT_EQ(answers(), counted);
  exec("UPDATE scrape_results SET findings_summary = NULL");
  EXPECT_EQ(answers(), counted);

  // Recrawled with other figures and findings: kept summaries and the long
  // way agree again.
  exec("DELETE FROM scrape_results");
  for (const auto& f : pages) store(f);
  store({"/clean", 500, 0, 100, nullptr, {warn}, {}});
  store({"/", 200, 0, 100, nullptr, {info}, {}});
  ASSERT_TRUE(allCounted());
  const std::vector<std::string> recrawled = answers();
  EXPECT_NE(recrawled, counted);
  // A redirect count changed in place leaves no summary to go stale.
  exec("UPDATE scrape_results SET redirect_count = 5 WHERE url = 'https://im.example/twin-b'");
  EXPECT_FALSE(allCounted());
  const std::vector<std::string> moved = answers();
  EXPECT_NE(moved, recrawled);
  exec("UPDATE scrape_results SET findings_summary = NULL");
  EXPECT_EQ(answers(), moved);
}

INSTANTIATE_TEST_SUITE_P(Modes, FindingsSummaryViews, ::testing::Values("strict", "google"));

}  // namespace
