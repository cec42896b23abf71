// The SEO issue list over stored pages in a real database file, called by
// name with JSON arguments as the front end calls it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/bound_service.h"
#include "models/result.h"
#include "results/results.h"

namespace {

// Builds one finding as a JSON object. The arguments are pasted between the quotes as they are, so
// they must hold nothing JSON would escape, such as a quote or a backslash. Callers join the
// objects with commas inside brackets to form a stored list; the field argument lets a test place
// a telling word outside the category.
std::string issue(std::string_view category, std::string_view severity, std::string_view field = "f") {
  return R"({"category":")" + std::string(category) + R"(","field":")" + std::string(field) +
         R"(","message":"m","severity":")" + std::string(severity) + R"("})";
}

// Fixture for the SEO issue list. It opens a bound service over a database in a temporary
// directory and fills two properties, so that a list which mixed properties up would show p5 of
// property 8 among the pages of property 7.
class IssueListTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use the service
  // without checking it again.
  void SetUp() override {
    testutil::UseVocabularyCache(dir);
    bound.emplace(dir);
    ASSERT_TRUE(bound->ok());
    auto& pool = *bound->pool;
    ASSERT_TRUE(pool.ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES "
                                      "(7, 'u7', 'Site', 'https://a.test/'), (8, 'u8', 'Other', 'https://b.test/')"));
    // The update times make the newest-first order of property 7 p4, p1, p2, p3. The newest page
    // has an empty list, so a filter that failed to drop it would put it at the front.
    struct Page {
      std::string id;
      int64_t property;
      std::string seo, updated;
    } pages[] = {
        {"p1", 7, "[" + issue("robots", "warning") + "," + issue("meta", "error") + "]", "2026-01-05 10:00:00"},
        {"p2", 7, "[" + issue("robots", "warning") + "]", "2026-01-04 10:00:00"},
        {"p3", 7, "[" + issue("meta", "error") + "," + issue("meta", "") + "," + issue("meta", "info") + "]",
         "2026-01-03 10:00:00"},
        {"p4", 7, "[]", "2026-01-06 10:00:00"},
        {"p5", 8, "[" + issue("robots", "warning") + "]", "2026-01-07 10:00:00"},
    };
    // Rows are written by plain SQL with no findings summary, unlike the pages that later tests
    // put through the page store. The html column gets a body so that its absence from the listed
    // records can be checked.
    for (const auto& p : pages)
      ASSERT_TRUE(pool.ExecContext(ctx,
                                   "INSERT INTO scrape_results (id, property_id, url, title, seo_verification_errors, "
                                   "html, updated_at) VALUES (?, ?, ?, ?, ?, '<p>body</p>', ?)",
                                   {p.id, p.property, "https://a.test/" + p.id, "Title " + p.id, p.seo, p.updated}));
  }

  models::PaginatedResults list(std::string_view args) {
    return bound->CallAs<models::PaginatedResults>("ListResultsWithSEOVerificationErrorsForProperty", args);
  }

  // The list's window and total against the SQL list's; whether the window
  // holds any page.
  bool expectTheSQLListsWindow(int64_t property, const std::string& category, const std::string& severity,
                               int32_t page, int32_t limit) {
    // The argument order is property, page, limit, category, severity. Category and severity go
    // between quotes unescaped, so the filters passed in must be plain text as far as JSON is
    // concerned.
    const std::string args = fmt::format(R"([{}, {}, {}, "{}", "{}"])", property, page, limit, category, severity);
    auto got = list(args);
    auto total = bound->queries->CountScrapeResultsWithSEOVerificationIssuesByProperty(ctx, property, category, severity);
    // The SQL query takes an offset where the bound method takes a page: page 9 with limit 3
    // becomes offset 24. Nothing here replaces a zero or negative page or limit, so callers must
    // pass real values of at least 1.
    auto rows = bound->queries->ListScrapeResultsWithSEOVerificationIssuesByProperty(
        ctx, {.PropertyID = property, .Category = category, .Severity = severity, .Limit = limit,
              .Offset = (page - 1) * limit});
    // A fatal ASSERT can only stand in a function returning void, so a failed query is recorded
    // with EXPECT and the function leaves by hand before the results are dereferenced.
    EXPECT_TRUE(total && rows) << args;
    if (!total || !rows) return false;
    // Addresses are gathered in the order returned and not sorted, so the comparison covers the
    // order of the window as well as its content.
    std::vector<std::string> want, listed;
    for (const auto& r : *rows) want.push_back(r.Url);
    for (const auto& r : got.Results) listed.push_back(r.URL);
    EXPECT_EQ(listed, want) << args;
    EXPECT_EQ(got.Total, *total) << args;
    // Tells only whether the SQL window held rows, not whether the two lists agreed; a mismatch is
    // reported by the EXPECT lines above. Callers use it to make sure they did not merely compare
    // empty windows.
    return !want.empty();
  }

  // Members are destroyed in reverse order, so the service goes before the directory that holds
  // its database. Keep dir declared ahead of bound.
  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::optional<testutil::BoundService> bound;
};

// "id:category/severity ..." of a listed page.
std::string findings(const models::Result& r) {
  // A finding without a severity leaves a bare slash at its end, as in "p3: meta/error meta/", and
  // a page without findings gives just "p1:". Findings keep the order in which the record holds
  // them.
  std::string s = r.ID + ":";
  for (const auto& i : r.SEOVerificationErrors) s += " " + i.Category + "/" + i.Severity;
  return s;
}

TEST_F(IssueListTest, PagesOfMatchingPagesWithTheirMatchingFindings) {
  // The page and limit fields are the values the reply must report, which can differ from those
  // asked for: page 0 and limit 0 come back as 1 and 50, and page -4 as 1. A page past the end
  // keeps its number and the full total. For page 2147483647 with limit 50 the offset is far
  // beyond 32 bits, and the reply must be an empty window, not one wrapped round to some other
  // place.
  struct Case {
    std::string args;
    std::vector<std::string> pages;
    int64_t total;
    int32_t page, limit;
  } cases[] = {
      {R"([7, 1, 25, "robots", "warning"])", {"p1: robots/warning", "p2: robots/warning"}, 2, 1, 25},
      {R"([7, 0, 0, "robots", "warning"])", {"p1: robots/warning", "p2: robots/warning"}, 2, 1, 50},
      {R"([7, 2, 1, "robots", "warning"])", {"p2: robots/warning"}, 2, 2, 1},
      {R"([7, 3, 1, "robots", "warning"])", {}, 2, 3, 1},
      {R"([7, 2147483647, 50, "robots", "warning"])", {}, 2, 2147483647, 50},
      // The error word also keeps findings without a severity.
      {R"([7, 1, 25, "", "error"])", {"p1: meta/error", "p3: meta/error meta/"}, 2, 1, 25},
      {R"([7, -4, 25, "meta", "improvements"])", {"p3: meta/info"}, 1, 1, 25},
      {R"([7, 1, 25, "", "all"])",
       {"p1: robots/warning meta/error", "p2: robots/warning", "p3: meta/error meta/ meta/info"}, 3, 1, 25},
      {R"([8, 1, 25, "robots", "warning"])", {"p5: robots/warning"}, 1, 1, 25},
      {R"([9, 1, 25, "robots", "warning"])", {}, 0, 1, 25},
  };
  // The arguments are printed with each failure, since they are the only thing that tells the rows
  // of the table apart.
  for (const auto& c : cases) {
    auto got = list(c.args);
    std::vector<std::string> pages;
    for (const auto& r : got.Results) pages.push_back(findings(r));
    // Compares the pages, their order and the findings left on each. In the robots/warning case p1
    // must lose its meta error, though that finding is stored in the same list.
    EXPECT_EQ(pages, c.pages) << c.args;
    EXPECT_EQ(got.Total, c.total) << c.args;
    EXPECT_EQ(got.Page, c.page) << c.args;
    EXPECT_EQ(got.Limit, c.limit) << c.args;
  }
  // The listed records carry the page's own fields, without its bodies.
  auto first = list(R"([7, 1, 1, "robots", "warning"])");
  // Fatal, because the lines below index the first record.
  ASSERT_EQ(first.Results.size(), 1u);
  EXPECT_EQ(first.Results[0].URL, "https://a.test/p1");
  EXPECT_EQ(first.Results[0].Title, "Title p1");
  EXPECT_EQ(first.Results[0].HTML, "");
}

// The words looked for in a list's text only pass over lists that cannot
// match: spacing, a word standing elsewhere in the list and a category of
// several words leave the answer to the decoded issues.
TEST_F(IssueListTest, ListsAreMatchedByTheirDecodedIssuesWhateverTheirText) {
  // s2 has the word robots only as a field. s3 has both robots and warning, but in different
  // findings, so the pair must not match. s5 has a category that merely begins with robots, and
  // must stay out of the robots list because categories are compared whole.
  struct Page {
    std::string id, seo;
  } pages[] = {
      {"s1", R"([ {"category": "robots", "field": "f", "message": "m", "severity": "warning"} ])"},
      {"s2", "[" + issue("meta", "error", "robots") + "]"},
      {"s3", "[" + issue("robots", "error") + "," + issue("meta", "warning") + "]"},
      {"s4", "[" + issue("core web vitals", "warning") + "]"},
      {"s5", "[" + issue("robots.txt", "info") + "]"},
  };
  ASSERT_TRUE(bound->pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES "
                                            "(9, 'u9', 'Third', 'https://c.test/')"));
  // The update date is made from the digit in the id, so s3 gets 2026-02-03 and the newest-first
  // order runs from s5 down to s1. This works for ids of one letter and one digit.
  for (const auto& p : pages)
    ASSERT_TRUE(bound->pool->ExecContext(ctx,
                                         "INSERT INTO scrape_results (id, property_id, url, title, "
                                         "seo_verification_errors, html, updated_at) VALUES (?, 9, ?, 'T', ?, '', ?)",
                                         {p.id, "https://c.test/" + p.id, p.seo, "2026-02-0" + p.id.substr(1)}));
  // Each expected list fits within the limit of 25, so its length serves as the expected total
  // too.
  struct Case {
    std::string args;
    std::vector<std::string> pages;
  } cases[] = {
      {R"([9, 1, 25, "robots", "warning"])", {"s1: robots/warning"}},
      {R"([9, 1, 25, "robots", "all"])", {"s3: robots/error", "s1: robots/warning"}},
      {R"([9, 1, 25, "", "warning"])", {"s4: core web vitals/warning", "s3: meta/warning", "s1: robots/warning"}},
      {R"([9, 1, 25, "core web vitals", "warning"])", {"s4: core web vitals/warning"}},
      {R"([9, 1, 25, "robots.txt", "improvements"])", {"s5: robots.txt/info"}},
      {R"([9, 1, 25, "meta", "error"])", {"s2: meta/error"}},
  };
  for (const auto& c : cases) {
    auto got = list(c.args);
    std::vector<std::string> listed;
    for (const auto& r : got.Results) listed.push_back(findings(r));
    EXPECT_EQ(listed, c.pages) << c.args;
    EXPECT_EQ(got.Total, static_cast<int64_t>(c.pages.size())) << c.args;
  }
}

// Calls the same list twice with the same arguments and changes only the property's setting in
// between. What the page shows must follow the setting, while its place in the list must not.
TEST_F(IssueListTest, JSONLDFindingsFollowThePropertysMode) {
  // A breadcrumb whose last element has no item: an error in the strict
  // mode only. The stored finding is re-derived on every read.
  ASSERT_TRUE(bound->pool->ExecContext(
      ctx,
      R"(UPDATE scrape_results SET seo_verification_errors = ?, jsonld_json = '[{"@context":"https://schema.org",)"
      R"("@type":"BreadcrumbList","itemListElement":[{"@type":"ListItem","position":1,"name":"Here"}]}]' WHERE id = 'p2')",
      {"[" + issue("jsonld", "error", "itemListElement[0].item") + "]"}));
  // No crawl setting is stored for property 7 yet, so this call shows that the strict mode applies
  // by default.
  auto strict = list(R"([7, 1, 25, "jsonld", "error"])");
  ASSERT_EQ(strict.Results.size(), 1u);
  ASSERT_EQ(strict.Results[0].SEOVerificationErrors.size(), 1u);
  EXPECT_EQ(strict.Results[0].SEOVerificationErrors[0].Field, "itemListElement[0].item");

  // The property id is part of the key. The row is written after the first call on the same
  // service, so the second call must pick up the new mode without a restart.
  ASSERT_TRUE(bound->pool->ExecContext(ctx, R"(INSERT INTO app_settings (key, value_json) VALUES )"
                                            R"(('property_crawl_config:7', '{"jsonld_validation_mode":"google"}'))"));
  // The page is still listed and its findings are empty: selection goes by the stored column,
  // where the jsonld error remains, whereas the findings shown are derived anew under the google
  // mode.
  auto google = list(R"([7, 1, 25, "jsonld", "error"])");
  ASSERT_EQ(google.Results.size(), 1u);  // listed by what is stored
  EXPECT_TRUE(google.Results[0].SEOVerificationErrors.empty());
}

// Pages stored by the page store carry their list's pairs in the findings
// summary, and the filtered list is picked from those; a page whose pairs
// are not kept (a category written with an escape, a summary of an older
// version, a list changed in place) is checked by SQL. Either way the pages,
// their order (newest first, those of one second in the order they were
// first stored) and the total are the SQL list's.
TEST_F(IssueListTest, KeptPairsPickWhatTheSQLFilterPicks) {
  using models::VerificationIssue;
  auto& pool = *bound->pool;
  ASSERT_TRUE(pool.ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES "
                                    "(11, 'u11', 'Kept', 'https://k.test/')"));
  // Goes through the upsert parameters and not plain SQL, because that is how a row gets its
  // findings summary. Storing a path a second time replaces its findings. An ASSERT that fails
  // inside the lambda ends only the lambda, and the test carries on.
  auto store = [&](std::string_view path, std::vector<VerificationIssue> seo) {
    models::Result r{.URL = "https://k.test" + std::string(path), .Title = std::string(path)};
    r.SEOVerificationErrors = std::move(seo);
    auto params = results::ResultToUpsertParams(11, r);
    auto st = results::UpsertWithRetry(ctx, *bound->queries, params);
    ASSERT_TRUE(st) << st.error().message();
  };
  // The message holds quotes and angle brackets, while the category and severity are plain words.
  // The pair must still be found with such text beside it.
  const VerificationIssue robotsWarning{"robots", "f", R"(says "noindex" in <meta>)", "warning"};
  const VerificationIssue metaError{"meta", "f", "m", "error"};
  // Stored out of address order, so that row order and address order differ
  // among pages of one second.
  store("/z", {robotsWarning, metaError});
  // With /c, this is one of just two robots/warning pages among those given the newer update time
  // further down.
  store("/a", {robotsWarning});
  store("/m", {metaError, {"meta", "g", "m", ""}, {"meta", "h", "m", "info"}});
  store("/b", {{"core web vitals", "f", "m", "warning"}});
  store("/c", {{"a<b", "f", "m", "error"}, robotsWarning});
  store("/d", {{"robots.txt", "f", "m", "info"}});
  store("/e", {});
  store("/f", {{"robots", "f", "m", "Error"}});
  // Stored with an images finding that the recrawl below replaces with a robots one. No other page
  // has that category, so the images filter finds a page only if the old pair outlived the
  // recrawl.
  store("/g", {{"images", "f", "m", "error"}});
  store("/h", {metaError});
  store("/i", {metaError});
  // Enough ordinary pages that the few whose pairs are not kept are checked
  // one by one rather than leaving the whole list to SQL.
  for (int n = 0; n < 24; ++n)
    store(fmt::format("/n{:02}", n), n % 3 == 0   ? std::vector<VerificationIssue>{robotsWarning}
                                     : n % 3 == 1 ? std::vector<VerificationIssue>{metaError, robotsWarning}
                                                  : std::vector<VerificationIssue>{});
  // Recrawled with other findings; one page gone; one list changed in place
  // to a category written with an escape, which the plain-word prefilter
  // does not find.
  store("/g", {{"robots", "f", "m", "info"}});
  // Removed by a direct statement, not through the page store, so neither the window nor the total
  // may still count it.
  ASSERT_TRUE(pool.ExecContext(ctx, "DELETE FROM scrape_results WHERE url = 'https://k.test/h'"));
  // The raw string keeps the escape in the stored text; decoded, the category is robots.txt. Only
  // the list column changes, so the row's summary still describes the meta error it was stored
  // with, and picking by that summary alone would give the wrong answer.
  ASSERT_TRUE(pool.ExecContext(ctx, R"(UPDATE scrape_results SET seo_verification_errors = )"
                                    R"('[{"category":"robots\u002etxt","message":"m","severity":"info"}]' )"
                                    "WHERE url = 'https://k.test/i'"));
  // A summary of the version before the pairs were kept.
  {
    // Takes the summary the page store wrote, drops its pairs and writes it back encoded, so that
    // the rest of the summary stays as it was.
    db::NullString text;
    ASSERT_TRUE(pool.QueryRowContext(ctx, "SELECT findings_summary FROM scrape_results WHERE url = 'https://k.test/d'")
                    .Scan(text));
    results::CurrentStamp stamp;
    auto older = results::ReadFindingsSummary(text, stamp);
    // Checks that the pairs were there to begin with. Without this, dropping them could change
    // nothing and the page would no longer stand for the older form.
    ASSERT_TRUE(older && older->Lists);
    older->Lists.reset();
    ASSERT_TRUE(pool.ExecContext(ctx, "UPDATE scrape_results SET findings_summary = ? WHERE url = 'https://k.test/d'",
                                 {results::EncodeFindingsSummary(*older)}));
  }
  // Two runs of pages stored in the same second, the newer one first.
  ASSERT_TRUE(pool.ExecContext(ctx, "UPDATE scrape_results SET updated_at = CASE WHEN url < 'https://k.test/e' "
                                    "THEN '2026-03-02 10:00:00' ELSE '2026-03-01 10:00:00' END WHERE property_id = 11"));

  // No expected pages are written down: the SQL queries decide each answer. That allows odd
  // filters such as an unknown severity word, a capital letter, a singular "improvement" or a
  // category with a leading space, where the point is that both ways treat them alike.
  const std::pair<const char*, const char*> filters[] = {
      {"", "error"},       {"", "warning"},        {"", "info"},        {"", "improvements"}, {"", "bogus"},
      {"robots", "all"},   {"robots", "warning"},  {"robots", "Error"}, {"robots.txt", "info"},
      {"meta", "improvement"}, {"core web vitals", "all"}, {"a<b", "error"}, {" robots", "warning"},
      {"images", "all"},   {"", "all"},
  };
  // Pairs of page and limit. For robots/warning the newer second holds only /a and /c, so window
  // {2, 2} starts in the older one, where /z leads because it was stored first, although its
  // address sorts last.
  const std::pair<int32_t, int32_t> windows[] = {{1, 50}, {1, 2}, {2, 2}, {4, 1}, {3, 7}, {9, 3}};
  // Counts the windows that held rows, each true adding one. There are 15 filters and 6 windows,
  // 90 checks in all, and more than 20 must have compared something other than two empty lists.
  int64_t nonEmpty = 0;
  for (const auto& [category, severity] : filters)
    for (const auto& [page, limit] : windows) nonEmpty += expectTheSQLListsWindow(11, category, severity, page, limit);
  EXPECT_GT(nonEmpty, 20);
}

// A property large enough that its summaries are walked in parts side by
// side, each a span of whole update times: runs of seven pages stored in one
// second, addresses in the reverse of their storing order, so that a part's
// bound falls inside a run. The windows, at the start, across the parts'
// bound and at the end, are the SQL list's.
TEST_F(IssueListTest, ALargePropertysSummariesPickWhatTheSQLFilterPicks) {
  using models::VerificationIssue;
  auto& pool = *bound->pool;
  ASSERT_TRUE(pool.ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES "
                                    "(12, 'u12', 'Large', 'https://l.test/')"));
  const VerificationIssue robotsWarning{"robots", "f", "m", "warning"};
  const VerificationIssue metaError{"meta", "f", "m", "error"};
  // One entry for each kind of page: robots only, both findings, none. The copies below cycle
  // through them, so robots/warning matches two pages in three and the error filter one in three.
  const std::vector<VerificationIssue> kinds[] = {{robotsWarning}, {metaError, robotsWarning}, {}};
  // Only three pages go through the page store. Their lists and summaries are then copied by SQL,
  // which gives every copy a genuine summary without thousands of single upserts.
  for (size_t k = 0; k < std::size(kinds); ++k) {
    models::Result r{.URL = fmt::format("https://l.test/template-{}", k), .Title = "T"};
    r.SEOVerificationErrors = kinds[k];
    auto params = results::ResultToUpsertParams(12, r);
    ASSERT_TRUE(results::UpsertWithRetry(ctx, *bound->queries, params));
  }
  // With seven pages to a second, these fill 3429 seconds, the last run being short: page 23999
  // falls in second 3428.
  constexpr int kPages = 24000;
  // The counter starts at 0, so its bound is one less than the number of pages. Addresses count
  // down from c99999 to c76000 while ORDER BY i stores the rows counting up; a list that broke
  // ties by address would therefore come out in the wrong order.
  ASSERT_TRUE(pool.ExecContext(
      ctx,
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO scrape_results (id, property_id, url, title, status_code, seo_verification_errors, "
      "findings_summary, updated_at) "
      "SELECT 'c' || i, 12, printf('https://l.test/c%05d', 99999 - i), t.title, t.status_code, "
      "t.seo_verification_errors, t.findings_summary, datetime('2026-03-01', '+' || (i / 7) || ' seconds') "
      "FROM n JOIN scrape_results t ON t.url = 'https://l.test/template-' || (i % 3) ORDER BY i",
      {int64_t{kPages - 1}}));
  // The templates belong to the same property and would be listed beside their copies. They can go
  // only now, since the insert above reads them.
  ASSERT_TRUE(pool.ExecContext(ctx, "DELETE FROM scrape_results WHERE url LIKE 'https://l.test/template-%'"));
  const std::pair<const char*, const char*> filters[] = {{"robots", "warning"}, {"", "error"}};
  for (const auto& [category, severity] : filters) {
    auto total = bound->queries->CountScrapeResultsWithSEOVerificationIssuesByProperty(ctx, 12, category, severity);
    ASSERT_TRUE(total);
    ASSERT_GT(*total, 4000);
    // Picks the page of 25 that ends at half the matches. With 16000 matches middle is 320, so
    // that window covers matches 7976 to 8000 and the next one 8001 to 8025: together they
    // straddle the midpoint.
    const auto middle = static_cast<int32_t>(*total / 2 / 25);
    const std::pair<int32_t, int32_t> windows[] = {
        {1, 50}, {middle, 25}, {middle + 1, 25}, {static_cast<int32_t>((*total - 1) / 40 + 1), 40}};
    // Every window here must hold rows, the last included: its page number is the total divided by
    // 40 and rounded up, so 16000 matches give page 400 at offset 15960.
    for (const auto& [page, limit] : windows)
      EXPECT_TRUE(expectTheSQLListsWindow(12, category, severity, page, limit)) << page << " " << limit;
  }
}

// The method is bound even when the service has no database. The arguments are well formed, so the
// error expected is the one for the missing database and not one for a bad call.
TEST(IssueListMethod, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  auto got = testutil::CallBound(reg, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 25, "robots", "warning"])");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "app not initialised");
}

}  // namespace

namespace {

// A stored page with the columns the report lists read.
struct StoredPage {
  // Normally the part after the host; a value that begins with "http" is taken as the whole
  // address and the host is ignored.
  std::string path;
  // Without a value the column is stored as NULL, which is a different case from any number.
  std::optional<int64_t> status;
  int64_t redirects = 0;
  // Empty means NULL in the column, as for the two lists below. A string of blanks is not empty
  // and is stored as it stands.
  std::string hash;
  std::string security, accessibility;
};

// Fixture for the report lists. It creates the two properties but no pages, so each test stores
// just the rows whose order and totals it checks.
class ReportListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::UseVocabularyCache(dir);
    bound.emplace(dir);
    ASSERT_TRUE(bound->ok());
    ASSERT_TRUE(bound->pool->ExecContext(ctx, "INSERT INTO properties (id, uuid, name, url) VALUES "
                                              "(7, 'u7', 'Site', 'https://a.test/'), (8, 'u8', 'B', 'https://b.test/')"));
  }

  // The id joins the property and the address, so one address may be stored under both properties
  // without a clash. The host applies to paths only.
  void store(int64_t property, const StoredPage& p, std::string_view host = "https://a.test") {
    std::string url = p.path.starts_with("http") ? p.path : std::string(host) + p.path;
    // Turns an empty string into a NULL argument, so a test can leave a column out by not naming
    // its field.
    auto nullable = [](const std::string& s) { return s.empty() ? db::Arg() : db::Arg(s); };
    ASSERT_TRUE(bound->pool->ExecContext(
        ctx,
        "INSERT INTO scrape_results (id, property_id, url, status_code, redirect_count, content_hash, "
        "security_verification_errors, accessibility_verification_errors) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {std::to_string(property) + url, property, url, p.status ? db::Arg(*p.status) : db::Arg(), p.redirects,
         nullable(p.hash), nullable(p.security), nullable(p.accessibility)}));
  }

  // Both addresses are stored exactly as given, with no check that either page exists. The test
  // relies on this for a link whose spelling differs from the page's by a slash.
  void link(int64_t property, const std::string& from, const std::string& to) {
    ASSERT_TRUE(bound->pool->ExecContext(
        ctx, "INSERT INTO page_links (property_id, from_url, to_url) VALUES (?, ?, ?)", {property, from, to}));
  }

  template <class T>
  T call(std::string_view method, std::string_view args) {
    return bound->CallAs<T>(method, args);
  }

  testutil::TempDir dir;
  base::Context ctx = base::Context::Background();
  std::optional<testutil::BoundService> bound;
};

std::vector<std::string> paths(const models::PaginatedResults& r) {
  std::vector<std::string> out;
  for (const auto& p : r.Results) out.push_back(p.URL.substr(std::string("https://a.test").size()));
  return out;
}

TEST_F(ReportListTest, BrokenOrphanAndRedirectListsPageInTheirOrder) {
  // Nine pages for property 7, stored in neither address nor status order, so that an expected
  // order cannot come from the order of insertion.
  store(7, {"/ok", 200});
  store(7, {"/gone", 410});
  store(7, {"/missing", 404});
  store(7, {"/also-missing", 404});
  store(7, {"/unknown", std::nullopt});
  store(7, {"/error", 500, 0});
  store(7, {"/moved", 200, 1});
  store(7, {"/moved-twice", 200, 2});
  store(7, {"/moved-again", 200, 1});
  // Has both a broken status and the highest redirect count, so it would turn up in two of the
  // lists for property 7 if they ignored the property.
  store(8, {"/elsewhere", 404, 3}, "https://b.test");
  // This link and the next are the two that count, leaving /gone and /moved out of the orphans:
  // seven of the nine pages remain.
  link(7, "https://a.test/ok", "https://a.test/gone");
  link(7, "https://a.test/ok", "https://a.test/moved");
  link(7, "https://a.test/ok", "https://a.test/moved-twice/");  // another spelling: no inlink
  link(8, "https://b.test/x", "https://a.test/error");          // another property's link

  // Redirects come with the highest count first and then by address, which puts /moved before
  // /moved-again; orphans come by address alone. Windows past the end are empty but keep the
  // total.
  struct Case {
    std::string method, args;
    std::vector<std::string> pages;
    int64_t total;
    int32_t page, limit;
  } cases[] = {
      // No stored status first, then by status and address.
      {"ListBrokenLinksForProperty", "[7, 0, 0]", {"/unknown", "/also-missing", "/missing", "/gone", "/error"}, 5, 1, 50},
      {"ListBrokenLinksForProperty", "[7, 2, 2]", {"/missing", "/gone"}, 5, 2, 2},
      {"ListBrokenLinksForProperty", "[7, 9, 2]", {}, 5, 9, 2},
      {"ListRedirectsForProperty", "[7, 1, 10]", {"/moved-twice", "/moved", "/moved-again"}, 3, 1, 10},
      {"ListRedirectsForProperty", "[7, -1, 1]", {"/moved-twice"}, 3, 1, 1},
      {"ListRedirectsForProperty", "[7, 2, 2]", {"/moved-again"}, 3, 2, 2},
      {"ListRedirectsForProperty", "[7, 3, 2]", {}, 3, 3, 2},
      {"ListOrphanPagesForProperty", "[7, 1, 4]", {"/also-missing", "/error", "/missing", "/moved-again"}, 7, 1, 4},
      {"ListOrphanPagesForProperty", "[7, 2, 4]", {"/moved-twice", "/ok", "/unknown"}, 7, 2, 4},
      {"ListBrokenLinksForProperty", "[9, 1, 10]", {}, 0, 1, 10},
  };
  for (const auto& c : cases) {
    auto got = call<models::PaginatedResults>(c.method, c.args);
    EXPECT_EQ(paths(got), c.pages) << c.method << c.args;
    EXPECT_EQ(got.Total, c.total) << c.method << c.args;
    EXPECT_EQ(got.Page, c.page) << c.method << c.args;
    EXPECT_EQ(got.Limit, c.limit) << c.method << c.args;
  }
  auto broken = call<models::PaginatedResults>("ListBrokenLinksForProperty", "[7, 1, 1]");
  ASSERT_EQ(broken.Results.size(), 1u);
  // The first broken page is /unknown, whose status is NULL in the database; the record shows it
  // as 0.
  EXPECT_EQ(broken.Results[0].StatusCode, 0);
  auto redirects = call<models::PaginatedResults>("ListRedirectsForProperty", "[7, 1, 1]");
  ASSERT_EQ(redirects.Results.size(), 1u);
  EXPECT_EQ(redirects.Results[0].RedirectCount, 2);
}

TEST_F(ReportListTest, SecurityAndAccessibilityListsKeepTheirMatchingFindings) {
  // Builds a list with one finding per severity. The text starts as a lone bracket, so a size
  // above 1 means a finding is already there and a comma is due.
  auto issues = [](std::initializer_list<std::string_view> severities) {
    std::string s = "[";
    for (auto sev : severities) s += std::string(s.size() > 1 ? "," : "") + issue("headers", sev);
    return s + "]";
  };
  // Between them the pages hold the forms a list column can take: findings, an empty list, the
  // JSON word null and, for the accessibility of /d, a NULL column. Those without findings must
  // not be listed, even under "all".
  store(7, {.path = "/a", .status = 200, .security = issues({"error", "info"}), .accessibility = issues({"warning"})});
  store(7, {.path = "/b", .status = 200, .security = issues({"warning"}), .accessibility = "[]"});
  store(7, {.path = "/c", .status = 200, .security = "null", .accessibility = issues({"error", ""})});
  // The word "error" in a warning's text: a page the error list's index
  // holds, which the list still passes over.
  store(7, {.path = "/d", .status = 200, .security = "[" + issue("headers", "warning", "error") + "]"});

  // Joins the severities with commas and writes "-" for an empty one, which would otherwise be
  // hard to see: "error" and "" give "error,-".
  auto severities = [](const std::vector<models::VerificationIssue>& list) {
    std::string s;
    for (const auto& i : list) s += (s.empty() ? "" : ",") + (i.Severity.empty() ? std::string("-") : i.Severity);
    return s;
  };
  // Case does not matter in the severity word, and an empty or unknown word acts as "error", which
  // also keeps findings without a severity. IMPROVEMENTS keeps both warnings and infos, so /a is
  // listed with its info alone.
  struct Case {
    std::string method, severity;
    std::vector<std::string> pages;  // "path:severities"
  } cases[] = {
      {"ListResultsWithSecurityVerificationErrorsForProperty", "error", {"/a:error"}},
      {"ListResultsWithSecurityVerificationErrorsForProperty", "IMPROVEMENTS", {"/a:info", "/b:warning", "/d:warning"}},
      {"ListResultsWithSecurityVerificationErrorsForProperty", "Warnings", {"/a:error"}},  // not a word: errors
      {"ListResultsWithSecurityVerificationErrorsForProperty", "all", {"/a:error,info", "/b:warning", "/d:warning"}},
      {"ListResultsWithAccessibilityVerificationErrorsForProperty", "", {"/c:error,-"}},
      {"ListResultsWithAccessibilityVerificationErrorsForProperty", "warning", {"/a:warning"}},
  };
  for (const auto& c : cases) {
    auto got = call<models::PaginatedResults>(c.method, "[7, 1, 50, \"" + c.severity + "\"]");
    std::vector<std::string> listed;
    // Both reports return the same record type, so the method's name decides which of its two
    // finding lists is compared.
    bool security = c.method.find("Security") != std::string::npos;
    for (const auto& r : got.Results)
      listed.push_back(r.URL.substr(14) + ":" +
                       severities(security ? r.SecurityVerificationErrors : r.AccessibilityVerificationErrors));
    // Sorted because this test is about which pages and findings are kept, not their order; the
    // expected lists are written in address order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.pages) << c.method << " " << c.severity;
    EXPECT_EQ(got.Total, static_cast<int64_t>(c.pages.size())) << c.method << " " << c.severity;
  }
  // A window past the matches is empty and still says how many there are.
  for (const char* method :
       {"ListResultsWithSecurityVerificationErrorsForProperty", "ListResultsWithAccessibilityVerificationErrorsForProperty"}) {
    // Each report has a single page with an error, /a for security and /c for accessibility, so
    // page 2 with limit 1 lies just past it.
    auto past = call<models::PaginatedResults>(method, R"([7, 2, 1, "error"])");
    EXPECT_TRUE(past.Results.empty()) << method;
    EXPECT_EQ(past.Total, 1) << method;
    EXPECT_EQ(past.Page, 2) << method;
  }
}

TEST_F(ReportListTest, DuplicateGroupsCarryEveryAddressWhole) {
  // Compares the raw reply, since decoding would hide that the groups are null and not an empty
  // array. Page 0 and limit 0 are reported as 1 and 20, a smaller default than the 50 of the page
  // lists.
  auto none = bound->Call("ListDuplicateContentGroupsForProperty", "[7, 0, 0]");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, R"({"groups":null,"total":0,"page":1,"limit":20})");

  store(7, {.path = "/a,b", .hash = "h1"});  // a comma inside an address
  store(7, {.path = "/c", .hash = "h1"});
  store(7, {.path = "/d", .hash = "h1"});
  store(7, {.path = "http://a.test/e", .hash = "h2"});  // one page under two schemes
  store(7, {.path = "https://www.a.test/e", .hash = "h2"});
  // Its hash occurs again only under property 8, so it must not form a group. The two blank hashes
  // after it are equal yet must not form one either.
  store(7, {.path = "/alone", .hash = "h3"});
  store(7, {.path = "/blank1", .hash = "  "});
  store(7, {.path = "/blank2", .hash = "  "});
  store(8, {.path = "/other", .hash = "h3"}, "https://b.test");

  auto got = call<models::PaginatedDuplicateGroups>("ListDuplicateContentGroupsForProperty", "[7, 0, 0]");
  // The total counts groups, not pages: h1 and h2, though five pages share a hash.
  EXPECT_EQ(got.Total, 2);
  EXPECT_EQ(got.Page, 1);
  EXPECT_EQ(got.Limit, 20);
  ASSERT_EQ(got.Groups.size(), 2u);
  EXPECT_EQ(got.Groups[0].ContentHash, "h1");
  EXPECT_EQ(got.Groups[0].Count, 3);
  EXPECT_EQ(got.Groups[0].Kind, "duplicate");
  // A sorted copy, so that the order of addresses within a group is left open. The comma in "/a,b"
  // must not split that address in two.
  auto members = got.Groups[0].URLs;
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"https://a.test/a,b", "https://a.test/c", "https://a.test/d"}));
  // These two addresses differ only in scheme and the www prefix, so the group is marked as a host
  // variant and not as duplicate content.
  EXPECT_EQ(got.Groups[1].ContentHash, "h2");
  EXPECT_EQ(got.Groups[1].Kind, "host_variant");

  auto second = call<models::PaginatedDuplicateGroups>("ListDuplicateContentGroupsForProperty", "[7, 2, 1]");
  ASSERT_EQ(second.Groups.size(), 1u);
  EXPECT_EQ(second.Groups[0].ContentHash, "h2");
  EXPECT_EQ(second.Total, 2);
}

// The two methods answer differently without a database. The broken links list fails, while the
// duplicate groups succeed with an empty reply whose page and limit are 0, neither the 1 and 25
// asked for nor the usual defaults.
TEST(ReportListMethods, WithoutDatabase) {
  auto svc = app::NewAppService(nullptr, nullptr);
  binding::Registry reg;
  svc->Bind(reg);
  auto broken = testutil::CallBound(reg, "ListBrokenLinksForProperty", "[1, 1, 25]");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "app not initialised");
  auto groups = testutil::CallBound(reg, "ListDuplicateContentGroupsForProperty", "[1, 1, 25]");
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, R"({"groups":null,"total":0,"page":0,"limit":0})");
}

}  // namespace
