#include "dashboard/metrics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "common/store_fixture.h"

namespace {

// The columns a dashboard page row may set; everything else stays NULL.
struct Page {
  std::string url;
  std::optional<std::string> seo, a11y, a11yResult, security, grade, text, hash, updated;
  std::optional<int64_t> status, redirects, responseMs, words, images, internal, external;
};

std::string issues(std::initializer_list<std::pair<const char*, const char*>> catSeverity) {
  std::string out = "[";
  for (auto& [c, s] : catSeverity) {
    if (out.size() > 1) out += ",";
    out += std::string(R"({"category":")") + c + R"(","message":"m","severity":")" + s + R"("})";
  }
  return out + "]";
}

class Metrics : public testutil::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    id_ = property();
  }
  void add(const Page& p) {
    exec(
        "INSERT INTO scrape_results (id, property_id, url, seo_verification_errors, accessibility_verification_errors, "
        "accessibility_result, security_verification_errors, security_grade, text, content_hash, status_code, "
        "redirect_count, response_time_ms, word_count, image_count, internal_links_count, external_links_count, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, COALESCE(?, CURRENT_TIMESTAMP))",
        {"id-" + std::to_string(++n_), id_, p.url, p.seo, p.a11y, p.a11yResult, p.security, p.grade, p.text, p.hash,
         p.status, p.redirects, p.responseMs, p.words, p.images, p.internal, p.external, p.updated});
  }
  models::DashboardMetrics metrics(bool raw = true) {
    auto m = dashboard::GetMetrics(ctx_, q_, raw ? pool_.get() : nullptr, id_);
    EXPECT_TRUE(m) << m.error().message();
    return m ? *m : models::DashboardMetrics{};
  }
  // The figures on the pool (reads side by side), checked against those of
  // one connection (a transaction, reads one after another).
  models::DashboardMetrics pooledAsOneConnection(const std::string& when = "") {
    dashboard::SEOListSeverities sideBySide, oneByOne;
    auto pooled = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_, &sideBySide);
    EXPECT_TRUE(pooled) << pooled.error().message();
    auto tx = pool_->BeginTx(ctx_);
    EXPECT_TRUE(tx) << tx.error().message();
    if (!pooled || !tx) return {};
    auto single = dashboard::GetMetrics(ctx_, q_, tx->get(), id_, &oneByOne);
    EXPECT_TRUE(single) << single.error().message();
    EXPECT_TRUE((*tx)->Rollback());
    if (!single) return {};
    EXPECT_EQ(base::json::Marshal(*pooled), base::json::Marshal(*single)) << when;
    EXPECT_EQ(std::tuple(sideBySide.errors, sideBySide.warnings, sideBySide.others, sideBySide.entries),
              std::tuple(oneByOne.errors, oneByOne.warnings, oneByOne.others, oneByOne.entries))
        << when;
    return *pooled;
  }
  // The whole call's figures and those of a call without the page sums, the
  // accessibility tally and the categories, each with the severities listed.
  struct WholeAndLean {
    models::DashboardMetrics whole, lean;
    dashboard::SEOListSeverities wholeListed, leanListed;
  };
  WholeAndLean wholeAndLean() {
    WholeAndLean out;
    auto whole = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_, &out.wholeListed);
    EXPECT_TRUE(whole) << whole.error().message();
    auto lean = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_, &out.leanListed,
                                      {.pageFigures = false, .accessibility = false, .categories = false});
    EXPECT_TRUE(lean) << lean.error().message();
    if (whole) out.whole = *whole;
    if (lean) out.lean = *lean;
    return out;
  }
  int64_t id_ = 0;
  int n_ = 0;
};

TEST_F(Metrics, EmptyPropertyHasEveryKeyAndZeroBuckets) {
  auto m = metrics();
  EXPECT_EQ(m, (models::DashboardMetrics{.IssueCountBySeverity = std::map<std::string, int64_t>{
                                             {"error", 0}, {"warning", 0}, {"info", 0}}}));
  std::string json = base::json::Marshal(m);
  for (const char* key : {"\"issue_count_by_severity\":{\"error\":0,\"info\":0,\"warning\":0}",
                          "\"issue_count_by_category\":{}", "\"average_security_grade\":\"\"",
                          "\"accessibility_usability_available\":false", "\"redirect_0_count\":0",
                          "\"duplicate_page_count\":0", "\"avg_words_per_page\":0"})
    EXPECT_NE(json.find(key), std::string::npos) << key << " in " << json;
}

TEST_F(Metrics, SEOScoreOverThePropertysPages) {
  struct Case {
    const char* name;
    std::vector<std::string> lists;  // one per page; "" = no issues
    int64_t total;                   // pages in all (the rest clean)
    int64_t score;
  };
  const std::vector<Case> cases = {
      {"all clean", {}, 10, 100},
      {"one error and one warning among ten", {issues({{"title", "error"}, {"meta", "warning"}})}, 10, 97},
      {"five errors cap the penalty", {issues({{"a", "error"}, {"a", "error"}, {"a", "error"}, {"a", "error"},
                                               {"a", "error"}})}, 1, 0},
      {"an unknown severity scores 100", {issues({{"a", "notice"}})}, 1, 100},
      {"a half rounds up", {issues({{"a", "info"}, {"a", "info"}}), issues({{"a", "warning"}})}, 2, 97},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM scrape_results");
    for (int64_t i = 0; i < c.total; ++i)
      add({.url = "https://example.com/p" + std::to_string(i),
           .seo = i < static_cast<int64_t>(c.lists.size()) ? std::optional(c.lists[i]) : std::nullopt});
    auto m = metrics();
    EXPECT_EQ(m.TotalResults, c.total);
    EXPECT_EQ(m.ImprovementOpportunityScore, c.score);
  }
  // The last case's tallies: a page with infos only is a suggestion page,
  // a warning page an improvement page, neither has an error.
  auto m = metrics();
  EXPECT_EQ(m.PagesWithIssues, 0);
  EXPECT_EQ(m.PagesWithWarnings, 1);
  EXPECT_EQ(m.PagesWithSuggestions, 1);
  EXPECT_EQ(m.PagesWithImprovements, 2);
  EXPECT_EQ(*m.IssueCountBySeverity, (std::map<std::string, int64_t>{{"error", 0}, {"warning", 1}, {"info", 2}}));
}

TEST_F(Metrics, AccessibilityAndMobileIssuesHaveTheirOwnTally) {
  // An empty scan is no accessibility page; a mobile finding among the SEO
  // findings is, and it still counts as an error page by the stored text.
  add({.url = "https://example.com/scanned-empty", .a11yResult = "{}"});
  add({.url = "https://example.com/mobile", .seo = issues({{"Mobile", "error"}, {"title", "warning"}})});
  add({.url = "https://example.com/a11y", .a11y = issues({{"accessibility", "warning"}}),
       .a11yResult = R"({"violations":[]})"});
  add({.url = "https://example.com/broken-list", .seo = "not json"});
  auto m = metrics();
  EXPECT_EQ(m.PagesWithIssues, 1);
  EXPECT_TRUE(m.AccessibilityUsabilityAvailable);
  EXPECT_EQ(m.PagesWithAccessibilityUsabilityIssues, 2);
  EXPECT_EQ(m.AccessibilityUsabilityScore, (76 + 97) / 2 + 1);  // 86.5 rounds away from zero
  EXPECT_EQ(m.IssueCountByCategory, (std::map<std::string, int64_t>{{"Mobile", 1}, {"accessibility", 1}, {"title", 1}}));
  EXPECT_EQ(*m.IssueCountBySeverity, (std::map<std::string, int64_t>{{"error", 0}, {"warning", 1}, {"info", 0}}));
  EXPECT_EQ(m.PagesWithWarnings, 1);
  EXPECT_EQ(m.ImprovementOpportunityScore, 99);  // (97 + 3 * 100) / 4 = 99.25
}

TEST_F(Metrics, APageWithAccessibilityFindingsInBothListsIsOneAccessibilityPage) {
  // One page: its accessibility finding among the SEO findings and its mobile
  // finding in the accessibility list make one page of 24 + 24 penalty; a
  // scan text that is only "null" within blanks is no scan.
  add({.url = "https://example.com/both", .seo = issues({{"accessibility", "error"}}),
       .a11y = issues({{"mobile", "error"}})});
  add({.url = "https://example.com/blank-scan", .a11yResult = " null\n"});
  auto m = metrics();
  EXPECT_EQ(m.PagesWithAccessibilityUsabilityIssues, 1);
  EXPECT_EQ(m.AccessibilityUsabilityScore, 52);
  EXPECT_EQ(m.IssueCountByCategory, (std::map<std::string, int64_t>{{"accessibility", 1}, {"mobile", 1}}));
  EXPECT_EQ(m.ImprovementOpportunityScore, 100);
}

TEST_F(Metrics, AverageSecurityGrade) {
  struct Case {
    std::vector<std::string> grades;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"A", "B"}, "A"},      {{"A+", "F"}, "C"}, {{" a+ ", "A+"}, "A+"},
      {{"Z", "  "}, ""},      {{"Z", "d"}, "D"},  {{"F"}, "F"},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM scrape_results");
    for (size_t i = 0; i < c.grades.size(); ++i)
      add({.url = "https://example.com/" + std::to_string(i), .grade = c.grades[i]});
    EXPECT_EQ(metrics().AverageSecurityGrade, c.want) << ::testing::PrintToString(c.grades);
  }
}

TEST_F(Metrics, StatusRedirectAndTimingAggregates) {
  add({.url = "https://example.com/", .text = "  one two three ", .status = 200, .responseMs = 100});
  add({.url = "https://example.com/moved", .status = 301, .redirects = 1, .responseMs = 300});
  add({.url = "https://example.com/gone", .text = "", .status = 404, .redirects = 2});
  add({.url = "https://example.com/err", .text = "x", .status = 503, .redirects = 4});
  add({.url = "https://example.com/created", .status = 201});
  add({.url = "https://example.com/unknown", .security = issues({{"headers", "warning"}})});
  auto m = metrics();
  EXPECT_EQ(m.TotalResults, 6);
  EXPECT_EQ(m.Non200Count, 4);
  EXPECT_EQ(m.PagesWithSecurityIssues, 1);
  EXPECT_EQ(std::vector<int64_t>({m.Status200Count, m.Status3xxCount, m.Status4xxCount, m.Status5xxCount,
                                  m.StatusUnknownCount}),
            std::vector<int64_t>({1, 1, 1, 1, 1}));
  EXPECT_EQ(std::vector<int64_t>({m.Redirect0Count, m.Redirect1Count, m.Redirect2Count, m.Redirect3PlusCount}),
            std::vector<int64_t>({3, 1, 1, 1}));
  EXPECT_EQ(m.TotalWords, 4);
  EXPECT_DOUBLE_EQ(m.AvgWordsPerPage, 4.0 / 6);
  EXPECT_DOUBLE_EQ(m.AvgRedirects, 7.0 / 3);
  EXPECT_EQ(m.MaxRedirects, 4);
  EXPECT_DOUBLE_EQ(m.AvgResponseTimeMs, 200);
  EXPECT_EQ(m.MaxResponseTimeMs, 300);

  // Stored word counts replace the ones read from the text once they sum
  // above zero; the other stored counts are plain sums.
  add({.url = "https://example.com/counted", .words = 120, .images = 3, .internal = 7, .external = 2});
  m = metrics();
  EXPECT_EQ(m.TotalWords, 120);
  EXPECT_DOUBLE_EQ(m.AvgWordsPerPage, 120.0 / 7);
  EXPECT_EQ(std::vector<int64_t>({m.TotalImages, m.InternalLinksCount, m.ExternalLinksCount}),
            std::vector<int64_t>({3, 7, 2}));
}

TEST_F(Metrics, DuplicateGroupsLeaveOutHostVariants) {
  // The same page under its scheme, www and trailing-slash spellings is one
  // page, not duplicate content.
  add({.url = "https://example.com/a", .hash = "h1"});
  add({.url = "http://www.example.com/a/", .hash = "h1"});
  // Two pages, one of whose addresses holds a comma: still two pages.
  add({.url = "https://example.com/list?tags=a,b", .hash = "h2"});
  add({.url = "https://example.com/other", .hash = "h2"});
  add({.url = "https://example.com/x", .hash = "h3"});
  add({.url = "https://example.com/y", .hash = " "});
  add({.url = "https://example.com/z", .hash = " "});
  auto m = metrics();
  EXPECT_EQ(m.DuplicateGroupCount, 1);
  EXPECT_EQ(m.DuplicatePageCount, 2);
}

TEST_F(Metrics, DuplicateGroupsAreTheListsGroups) {
  // A BLOB hash is another value than the text of the same bytes; a blank
  // address still makes its group a group but is no page of it.
  add({.url = "https://example.com/a", .hash = "h1"});
  add({.url = "https://example.com/b", .hash = "h1"});
  add({.url = "https://example.com/c", .hash = "h1"});
  exec("INSERT INTO scrape_results (id, property_id, url, content_hash) VALUES ('b1', ?, 'https://example.com/d', "
       "CAST('h1' AS BLOB)), ('b2', ?, 'https://example.com/e', CAST('h1' AS BLOB))",
       {id_, id_});
  add({.url = "https://example.com/f", .hash = "h2"});
  add({.url = " ", .hash = "h2"});
  add({.url = "https://example.com/f2", .hash = "h2"});
  add({.url = "https://example.com/g", .hash = "h1 "});
  add({.url = "https://example.com/h", .hash = "h3"});
  auto m = metrics();
  EXPECT_EQ(m.DuplicateGroupCount, 3);
  EXPECT_EQ(m.DuplicatePageCount, 7);
  // The groups are the duplicate-content list's.
  auto groups = q_.ListDuplicateContentGroupsByProperty(ctx_, id_, -1, 0);
  ASSERT_TRUE(groups) << groups.error().message();
  EXPECT_EQ(static_cast<int64_t>(groups->size()), m.DuplicateGroupCount);
}

TEST_F(Metrics, PagesWithIssuesAreTheCountedPagesWithAnError) {
  // Counted as the lists are read; without a raw handle the count is its
  // own query, which must agree on every text.
  const std::string error = issues({{"title", "error"}});
  const std::vector<std::pair<std::string, bool>> lists = {
      {error, true},
      {issues({{"title", "warning"}}), false},
      {R"([{"category":"a","message":"m","SEVERITY":"Error"}])", true},  // ASCII case folded
      {R"([{"category":"a","message":"m","severity": "error"}])", false},  // a blank between
      {R"(not a list but "severity":"error")", true},
      {"  " + error + "\n", true},
      {std::string("[{\"message\":\"a") + '\0' + R"(b"}] "severity":"error")", false},  // after a NUL
      {R"([{"message":"\"severity\":\"error\""}])", false},  // escaped quotes in a message
      {"[]", false},
      {" ", false},
  };
  int64_t expected = 0;
  for (const auto& [text, counted] : lists) {
    add({.url = "https://example.com/" + std::to_string(n_), .seo = text});
    expected += counted;
  }
  exec("INSERT INTO scrape_results (id, property_id, url, seo_verification_errors) VALUES ('blob', ?, "
       "'https://example.com/blob', CAST(? AS BLOB))",
       {id_, error});
  auto m = metrics();
  EXPECT_EQ(m.PagesWithIssues, expected);
  EXPECT_EQ(metrics(false).PagesWithIssues, m.PagesWithIssues);
  auto counted = dashboard::CountPagesWithSEOErrors(ctx_, *pool_, id_);
  ASSERT_TRUE(counted) << counted.error().message();
  EXPECT_EQ(*counted, expected);
}

TEST_F(Metrics, ListedSeveritiesCountEveryIssueOfTheListsAsStored) {
  add({.url = "https://example.com/a", .seo = issues({{"title", "error"}, {"accessibility", "warning"}})});
  add({.url = "https://example.com/b", .seo = issues({{"mobile", "info"}, {"meta", "notice"}, {"meta", "Error"}})});
  add({.url = "https://example.com/c", .seo = "  " + issues({{"meta", "warning"}}) + " "});
  add({.url = "https://example.com/d", .seo = "[{\"category\":\"x\"} broken"});
  // A blank the JSON decoder does not skip: the dashboard's trimmed list
  // counts, the severity tally's list as stored does not decode.
  add({.url = "https://example.com/e", .seo = "\u00a0" + issues({{"meta", "error"}})});
  dashboard::SEOListSeverities listed;
  auto m = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_, &listed);
  ASSERT_TRUE(m) << m.error().message();
  // The entries are those of the trimmed lists: the last page's counts.
  EXPECT_EQ(listed, (dashboard::SEOListSeverities{.errors = 1, .warnings = 2, .others = 3, .entries = 7}));
  EXPECT_EQ(m->IssueCountBySeverity->at("error"), 2);
}

TEST_F(Metrics, WithoutARawHandleOnlyThePageCountsAreRead) {
  add({.url = "https://example.com/", .seo = issues({{"title", "error"}}), .status = 404});
  auto m = metrics(false);
  EXPECT_EQ(m.TotalResults, 1);
  EXPECT_EQ(m.PagesWithIssues, 1);
  EXPECT_EQ(m.ImprovementOpportunityScore, 100);
  EXPECT_EQ(m.AccessibilityUsabilityScore, 0);
  EXPECT_EQ(m.Non200Count, 0);
  EXPECT_FALSE(m.IssueCountBySeverity);
  EXPECT_NE(base::json::Marshal(m).find("\"issue_count_by_severity\":null"), std::string::npos);
}

// The pages with a security list are counted from the index of those pages
// alone: each stored form of a list counts as the condition on the text
// says, with or without the raw handle.
TEST_F(Metrics, PagesWithSecurityIssuesTakeEveryFormTheConditionTakes) {
  const std::optional<std::string> lists[] = {std::nullopt, "", "   ", "[]", "null",  // not counted
                                              " [] ", "[ ]", "not json", "NULL", issues({{"headers", "warning"}})};
  for (const auto& list : lists) add({.url = "https://example.com/" + std::to_string(n_), .security = list});
  EXPECT_EQ(metrics().PagesWithSecurityIssues, 5);
  EXPECT_EQ(metrics(false).PagesWithSecurityIssues, 5);
}

// On a pool the issue lists and the page figures are read side by side, on
// one connection (a transaction) one after another: every figure is the same.
TEST_F(Metrics, SideBySideReadsGiveTheFiguresOfOneConnection) {
  add({.url = "https://example.com/", .seo = issues({{"title", "error"}, {"meta", "warning"}}), .grade = "A",
       .text = "one two", .hash = "h1", .status = 200, .responseMs = 90});
  add({.url = "https://example.com/b", .seo = issues({{"accessibility", "info"}, {"links", "Info"}}),
       .a11y = issues({{"mobile", "warning"}}), .a11yResult = "{\"ok\":1}", .grade = "c", .hash = "h1",
       .status = 301, .redirects = 2, .words = 40, .images = 2});
  add({.url = "https://example.com/c", .seo = " [] ", .security = issues({{"headers", "error"}}), .grade = "F",
       .hash = "h2", .status = 404, .internal = 3, .external = 1});
  add({.url = "http://www.example.com/c/", .seo = "not json", .hash = "h2", .status = 500, .redirects = 5});
  const auto pooled = pooledAsOneConnection();
  // The fixture has a figure of each read: lists, figures, grades, duplicates.
  EXPECT_EQ(pooled.PagesWithIssues, 1);
  EXPECT_EQ(pooled.Non200Count, 3);
  EXPECT_EQ(pooled.AverageSecurityGrade, "C");
  EXPECT_EQ(pooled.DuplicateGroupCount, 1);
}

// On a pool the SEO lists are read in ranges of update time: pages spread
// over a day (several on one second, one at each end), then one whose time
// reads as no time, give every figure one read of them all gives.
TEST_F(Metrics, ListsReadInRangesOfUpdateTimeGiveTheFiguresOfOneRead) {
  const char* times[] = {"2026-01-01 00:00:00", "2026-01-01 05:59:59", "2026-01-01 06:00:00", "2026-01-01 06:00:00",
                         "2026-01-01 12:00:00", "2026-01-01 17:30:00", "2026-01-02 00:00:00"};
  const std::string lists[] = {issues({{"title", "error"}, {"accessibility", "warning"}}),
                               issues({{"meta", "warning"}, {"links", "info"}}),
                               issues({{"Mobile", "info"}, {"title", "error"}, {"images", "warning"}}),
                               " [] ",
                               issues({{"meta", "info"}}),
                               "not json",
                               issues({{"headings", "error"}, {"headings", "error"}})};
  for (size_t i = 0; i < std::size(times); ++i) {
    Page p{.url = "https://example.com/" + std::to_string(i), .seo = lists[i], .updated = times[i]};
    if (i % 2) p.a11y = issues({{"accessibility", "error"}});
    if (i % 3 == 0) p.a11yResult = "{\"ok\":1}";
    add(p);
  }
  EXPECT_EQ(pooledAsOneConnection("times of a day").PagesWithIssues, 3);
  add({.url = "https://example.com/odd", .seo = issues({{"title", "warning"}}), .updated = "soon"});
  EXPECT_EQ(pooledAsOneConnection("with a time that is no time").PagesWithIssues, 3);
}

TEST_F(Metrics, AFailingIssueReadFailsTheCall) {
  exec("ALTER TABLE scrape_results RENAME COLUMN accessibility_result TO accessibility_result_gone");
  auto m = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_);
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().message().find("accessibility_result"), std::string::npos) << m.error().message();
  // Without the accessibility tally the call reads the same and fails alike.
  auto lean = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_, nullptr, {.accessibility = false});
  ASSERT_FALSE(lean);
  EXPECT_EQ(lean.error().message(), m.error().message());
}

// A call that leaves parts out gives every other figure as the whole call
// does: accessibility and mobile findings in either list still stay out of
// the SEO tally, and the non-200 count read on its own is the figures' one
// (a status of NULL, 2xx other than 200, 3xx, 4xx and 5xx).
TEST_F(Metrics, PartsLeftOutLeaveTheOtherFiguresAsTheWholeCallGivesThem) {
  add({.url = "https://example.com/", .seo = issues({{"title", "error"}, {"Mobile", "warning"}}), .grade = "A",
       .hash = "h1", .status = 200, .redirects = 1, .responseMs = 90, .words = 10});
  add({.url = "https://example.com/b", .seo = issues({{"accessibility", "error"}, {"links", "Info"}, {"meta", "info"}}),
       .a11y = issues({{"mobile", "warning"}}), .a11yResult = "{\"ok\":1}", .grade = "c", .hash = "h1",
       .status = 301});
  add({.url = "https://example.com/c", .seo = " " + issues({{"meta", "warning"}}), .security = issues({{"h", "error"}}),
       .grade = "F", .hash = "h2", .status = 404});
  add({.url = "https://example.com/d", .seo = "not json", .hash = "h2", .status = 503});
  add({.url = "https://example.com/e", .a11yResult = "{\"ok\":2}", .status = 204});
  add({.url = "https://example.com/f", .seo = issues({{"ACCESSIBILITY ", "warning"}})});
  const auto [whole, lean, wholeListed, leanListed] = wholeAndLean();
  EXPECT_EQ(leanListed, wholeListed);
  // The figures kept, taken from the whole call; the rest as an empty call has them.
  models::DashboardMetrics want;
  want.TotalResults = whole.TotalResults;
  want.PagesWithIssues = whole.PagesWithIssues;
  want.PagesWithSecurityIssues = whole.PagesWithSecurityIssues;
  want.Non200Count = whole.Non200Count;
  want.ImprovementOpportunityScore = whole.ImprovementOpportunityScore;
  want.PagesWithWarnings = whole.PagesWithWarnings;
  want.PagesWithSuggestions = whole.PagesWithSuggestions;
  want.PagesWithImprovements = whole.PagesWithImprovements;
  want.IssueCountBySeverity = whole.IssueCountBySeverity;
  want.DuplicateGroupCount = whole.DuplicateGroupCount;
  want.DuplicatePageCount = whole.DuplicatePageCount;
  want.AverageSecurityGrade = whole.AverageSecurityGrade;
  EXPECT_EQ(base::json::Marshal(lean), base::json::Marshal(want));
  // The fixture gives the figures something to differ by.
  EXPECT_EQ(whole.Non200Count, 4);
  EXPECT_EQ(whole.PagesWithAccessibilityUsabilityIssues, 3);
  EXPECT_NE(whole.ImprovementOpportunityScore, 100);
  EXPECT_EQ(whole.PagesWithSuggestions, 1);
  EXPECT_EQ(whole.DuplicatePageCount, 4);

  // Each part alone leaves the other parts' figures as the whole call gives them.
  auto noCategories = dashboard::GetMetrics(ctx_, q_, pool_.get(), id_, nullptr, {.categories = false});
  ASSERT_TRUE(noCategories) << noCategories.error().message();
  noCategories->IssueCountByCategory = whole.IssueCountByCategory;
  EXPECT_EQ(base::json::Marshal(*noCategories), base::json::Marshal(whole));
}

// Without the accessibility tally and the categories the lists are weighed
// without being built: lists the plain reading leaves to the JSON decoder
// (an escape, a number where a text goes, a broken one) and a category that
// lowers to "accessibility" only the Unicode way weigh as in the whole call.
TEST_F(Metrics, LeanListsWeighAsTheWholeCallReadsThem) {
  add({.url = "https://example.com/g",
       .seo = R"([{"category":"mob\u0069le","severity":"warning"},{"category":"meta","severity":"err\u006fr"}])"});
  add({.url = "https://example.com/h", .seo = R"([{"category":"meta","severity":"info","line":3},{"category":"x"}])"});
  add({.url = "https://example.com/i", .seo = "[{\"category\":\"ACCESS\u0130B\u0130L\u0130TY\",\"severity\":\"info\"},"
                                             "{\"category\":\"h1\",\"severity\":\"warning\"}]"});
  add({.url = "https://example.com/j", .seo = " " + issues({{"Mobile", "error"}, {"meta", "info"}}) + "\n"});
  add({.url = "https://example.com/k", .seo = R"([{"category":"meta","severity":"error"},)"});
  const auto [whole, lean, wholeListed, leanListed] = wholeAndLean();
  EXPECT_EQ(leanListed, wholeListed);
  EXPECT_EQ(leanListed.entries, 8);
  EXPECT_EQ(lean.ImprovementOpportunityScore, whole.ImprovementOpportunityScore);
  EXPECT_EQ(lean.PagesWithWarnings, whole.PagesWithWarnings);
  EXPECT_EQ(lean.PagesWithSuggestions, whole.PagesWithSuggestions);
  EXPECT_EQ(lean.PagesWithImprovements, whole.PagesWithImprovements);
  EXPECT_EQ(lean.IssueCountBySeverity, whole.IssueCountBySeverity);
  EXPECT_EQ(lean.PagesWithIssues, whole.PagesWithIssues);
}

}  // namespace
