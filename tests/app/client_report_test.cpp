// The client report's markup, section by section, on small records: what
// each section shows, leaves out and how it formats figures and free text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/client_report.h"
#include "base/strings.h"
#include "html/dom.h"
#include "html/selector.h"
#include "verification/verification.h"

namespace {

using app::clientReportExtras;
using base::Contains;

// Holds a parsed piece of report markup together with the queries the tests run on it. The tests
// keep a Parsed in a local variable while they use nodes found through doc, because those pointers
// lead into the document it holds.
struct Parsed {
  html::Document doc;
  size_t count(std::string_view sel) const { return html::QueryAll(doc.root(), sel).size(); }
  std::string text(std::string_view sel) const {
    auto* n = html::QueryFirst(doc.root(), sel);
    return n ? html::Text(n) : "<none>";
  }
  // Collects the matches in document order, so comparing the result with a vector checks the order
  // and the count as well as the words.
  std::vector<std::string> texts(std::string_view sel) const {
    std::vector<std::string> out;
    for (auto* n : html::QueryAll(doc.root(), sel)) out.push_back(html::Text(n));
    return out;
  }
};

// The sections under test are bare fragments, yet some tests ask for body, so they rely on the
// parser building a whole document around the fragment. Text read back through it has its entities
// decoded, which is why checks on escaping look at the raw string instead.
Parsed parse(const std::string& fragment) { return {html::Parse(fragment).value()}; }

// Builds a page with empty finding lists and no security grade, so it shows as "Clean" and
// ungraded until a test fills those fields in.
models::Result reportPage(std::string url, std::string title = "", int64_t status = 200) {
  models::Result r;
  r.URL = std::move(url);
  r.Title = std::move(title);
  r.StatusCode = status;
  return r;
}

// ---- formatting helpers

TEST(ReportFormat, NumbersDurationsAndDates) {
  // Grouping begins at 1000. A negative number comes back without separators, as -1234 shows, so a
  // caller that wants "1,234" for a decrease has to pass the magnitude.
  struct {
    int64_t n;
    const char* want;
  } numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1234"}, {100000, "100,000"}};
  for (const auto& c : numbers) EXPECT_EQ(app::formatNumber(c.n), c.want) << c.n;

  // The unit is chosen before rounding: 999.6 is below 1000, so it prints as "1000ms", while 1000
  // itself becomes "1.0s". Below 100 a fraction keeps one decimal (1.6, and 99.94 as 99.9) but a
  // whole value has none; from 100 up the decimals go, so 100.4 is "100ms".
  struct {
    double ms;
    const char* want;
  } durations[] = {{999.4, "999ms"}, {999.6, "1000ms"}, {1000, "1.0s"}, {1260, "1.3s"}, {0, "0ms"},
                   {1.6, "1.6ms"}, {2, "2ms"}, {99.94, "99.9ms"}, {100.4, "100ms"}};
  for (const auto& c : durations) EXPECT_EQ(app::formatMs2(c.ms), c.want) << c.ms;

  // The label is the trimmed stamp cut to its first ten characters, and a shorter stamp such as
  // "2025-03" passes through whole. The year 1 time stands for no time and gives an empty label.
  struct {
    const char* stamp;
    const char* want;
  } dates[] = {{"2025-03-05T10:00:00Z", "2025-03-05"}, {"0001-01-01T00:00:00Z", ""}, {"  2025-03  ", "2025-03"},
               {"   ", ""}, {"2025-03-05", "2025-03-05"}};
  for (const auto& c : dates) EXPECT_EQ(app::reportDateLabel(c.stamp), c.want) << c.stamp;
}

TEST(ReportFormat, EscapingAndBadges) {
  // The ampersand of an existing entity is escaped again, so text must go through escapeHTML
  // exactly once. An apostrophe is left as it is, which means the result fits element text and
  // double-quoted attributes but not single-quoted ones.
  struct {
    const char* in;
    const char* want;
  } cases[] = {{"a<b", "a&lt;b"}, {"R&D", "R&amp;D"}, {"say \"hi\"", "say &quot;hi&quot;"},
               {"it's", "it's"}, {"&amp;", "&amp;amp;"}, {"x>y", "x&gt;y"}};
  for (const auto& c : cases) EXPECT_EQ(app::escapeHTML(c.in), c.want) << c.in;

  // The label has no effect on a false badge: both calls give the same markup, a dash in place of
  // the text.
  EXPECT_EQ(app::boolBadge(false, "Sitemap"), app::boolBadge(false, "<anything>"));
  EXPECT_TRUE(Contains(app::boolBadge(false, "Sitemap"), "\u2014"));
  EXPECT_TRUE(Contains(app::boolBadge(true, "A&B"), ">A&amp;B</span>"));
}

TEST(ReportFormat, LinksOnlyForWebAddresses) {
  struct {
    const char* url;
    bool link;
  } cases[] = {{"https://e.test/a", true},  {"HTTP://e.test/", true},           {"javascript:alert(1)", false},
               {"data:text/html,x", false}, {"mailto:a@e.test", false},         {"/relative", false},
               {"", false},                 {"  javascript:alert(1)", false}};
  for (const auto& c : cases) {
    // The text has to survive in both outcomes: a refused address loses its anchor, not its
    // wording.
    auto p = parse(app::reportLink(c.url, "color:red", "t"));
    EXPECT_EQ(p.count("a"), c.link ? 1u : 0u) << c.url;
    EXPECT_EQ(p.text("body"), "t") << c.url;
  }
  auto p = parse(app::reportLink("https://e.test/?a=1&b=\"2\"", "", "x"));
  // The quotes in the address are escaped in the markup and decoded again by the parser.
  // Unescaped, the first quote would end the attribute and the href would stop at "b=".
  EXPECT_EQ(html::QueryFirst(p.doc.root(), "a")->AttrOr("href"), "https://e.test/?a=1&b=\"2\"");
}

TEST(ReportFormat, ContextLineAndTrafficCards) {
  // An untouched record has no facts to show, and the result is an empty string rather than an
  // empty element, so the header can leave the line out.
  clientReportExtras x;
  EXPECT_EQ(app::buildReportContextHTML(x), "");
  x.ReportContext.LastCrawlAt = "2025-03-05T10:00:00Z";
  x.ReportContext.GscConnected = true;
  x.ReportContext.AnalyticsStartDate = "2025-02-04";
  x.ReportContext.AnalyticsEndDate = "2025-03-04";
  x.ReportContext.LatestSnapshotLabel = "before <launch>";
  // The flag is set, yet the expected line below has no word about a stale crawl: the line gives
  // the dates and leaves the judgement out.
  x.ReportContext.StaleCrawl = true;
  auto line = parse(app::buildReportContextHTML(x)).text("div");
  // The parts come in a fixed order joined by middle dots. GA4 is not connected here, so its part
  // is dropped together with its separator.
  EXPECT_EQ(line,
            "Last crawl: 2025-03-05 \u00b7 Search Console connected \u00b7 Analytics window: 2025-02-04 \u2192 "
            "2025-03-04 \u00b7 Snapshot: before <launch>");
  // Reading the label through the parser would decode it, so only the raw markup can show that it
  // was escaped.
  EXPECT_TRUE(Contains(app::buildReportContextHTML(x), "before &lt;launch&gt;"));
  // Only one window date: no window part.
  x = {};
  x.ReportContext.AnalyticsStartDate = "2025-02-04";
  x.ReportContext.GaConnected = true;
  EXPECT_EQ(parse(app::buildReportContextHTML(x)).text("div"), "GA4 connected");

  // Decaying pages and fixes alone do not make traffic cards.
  x = {};
  x.ContentDecay.Total = 5;
  x.PriorityFixes.resize(3);
  EXPECT_EQ(app::trafficMetricsHTML(x), "");
  // One cached figure is enough to bring in the whole set of four cards. Search Console clicks
  // then show as "0" instead of disappearing, and the decay total and the three fixes, which could
  // not open the block by themselves, take the last two cards.
  x.CachedGaSessions = 12345;
  auto cards = parse(app::trafficMetricsHTML(x));
  EXPECT_EQ(cards.texts(".metric-card .value"), (std::vector<std::string>{"0", "12,345", "5", "3"}));
  EXPECT_EQ(cards.texts(".metric-card .label"),
            (std::vector<std::string>{"GSC clicks (cached)", "GA4 sessions (cached)", "Decaying pages",
                                      "Priority fixes"}));
}

// ---- tables, bars and recommendations

TEST(ReportTables, ColoursAndBarWidths) {
  // The colour goes by range: 0 means no status and is grey, the 2xx codes are green, 3xx blue,
  // and 400 upward red. 399 and 400 pin the edge between the last two.
  struct {
    int64_t status;
    const char* color;
  } statuses[] = {{0, "#9ca3af"}, {301, "#3b82f6"}, {404, "#ef4444"}, {503, "#ef4444"}, {200, "#22c55e"},
                  {204, "#22c55e"}, {399, "#3b82f6"}, {400, "#ef4444"}};
  for (const auto& c : statuses) EXPECT_EQ(app::statusCodeColor(c.status), c.color) << c.status;

  // Grades are matched exactly, so a lower-case "a" falls to the same grey as an empty or unknown
  // grade.
  struct {
    const char* grade;
    const char* color;
  } grades[] = {{"A+", "#22c55e"}, {"A", "#22c55e"}, {"B", "#84cc16"}, {"C", "#f59e0b"}, {"D", "#f97316"},
                {"F", "#ef4444"}, {"", "#9ca3af"},  {"N/A", "#9ca3af"}, {"a", "#9ca3af"}, {"\u2014", "#9ca3af"}};
  for (const auto& c : grades) EXPECT_EQ(app::securityGradeColor(c.grade), c.color) << c.grade;

  // The width is the share of the maximum as a rounded percentage with a floor of 4, so small bars
  // stay visible: 1 of 50 is 2% and becomes 4, while 1 of 8 is 12.5% and becomes 13. A value of 0
  // gets the floor as well, but a maximum of 0 gives 0, which avoids the division.
  struct {
    int64_t v, max, want;
  } bars[] = {{50, 50, 100}, {1, 50, 4}, {8, 8, 100}, {1, 8, 13}, {1, 0, 0}, {0, 5, 4}, {1, 200, 4}, {5, 200, 4},
              {9, 200, 5}};  // 4.5 rounds away from zero
  for (const auto& c : bars) EXPECT_EQ(app::reportBarWidth(c.v, c.max), c.want) << c.v << "/" << c.max;
}

// Walks the table column by column. The cells are found by position, so adding or moving a column
// shifts the nth-child numbers used below.
TEST(ReportTables, HighImpactPages) {
  EXPECT_EQ(app::buildHighImpactPagesHTML({}), "");
  std::vector<models::Result> pages;
  auto untitled = reportPage("https://e.test/a?x=1&y=\"2\"", "", 0);
  // Two SEO findings and one security finding: the issues column adds both lists, hence "3 issues"
  // further down.
  untitled.SEOVerificationErrors.resize(2);
  untitled.SecurityVerificationErrors.resize(1);
  untitled.SecurityGrade = "A+";
  pages.push_back(untitled);
  auto clean = reportPage("https://e.test/b", "B <page>", 301);
  clean.SecurityGrade = "F";
  pages.push_back(clean);
  pages.push_back(reportPage("https://e.test/c", "C", 404));  // ungraded
  std::string out = app::buildHighImpactPagesHTML(pages);
  auto p = parse(out);
  // An ASSERT, because the checks below index into the rows and would read past the end if one
  // were absent.
  ASSERT_EQ(p.count("tbody tr"), 3u);
  // The address stands in for a missing title, above the same address as link.
  auto first = html::QueryFirst(p.doc.root(), "tbody tr td div");
  EXPECT_EQ(html::Text(first), "https://e.test/a?x=1&y=\"2\"");
  // The address appears twice in the markup, as an attribute and as link text, and has to be
  // escaped in both places.
  EXPECT_TRUE(Contains(out, "href=\"https://e.test/a?x=1&amp;y=&quot;2&quot;\""));
  EXPECT_TRUE(Contains(out, ">https://e.test/a?x=1&amp;y=&quot;2&quot;</a>"));
  EXPECT_TRUE(Contains(out, "B &lt;page&gt;"));
  EXPECT_EQ(p.texts("tbody tr td:nth-child(5)"), (std::vector<std::string>{"3 issues", "Clean", "Clean"}));
  auto issueStyle = [&](int row) {
    return std::string(html::QueryAll(p.doc.root(), "tbody tr td:nth-child(5)")[row]->AttrOr("style"));
  };
  EXPECT_TRUE(Contains(issueStyle(0), "color:#f59e0b"));
  EXPECT_TRUE(Contains(issueStyle(1), "color:#22c55e"));
  // The pill's background is the grade colour with "20" appended. In CSS an eight-digit hex colour
  // ends in its alpha value, so this is a faint tint of the text colour; a colour in any other
  // notation could not be extended this way.
  auto pills = html::QueryAll(p.doc.root(), "tbody tr td:nth-child(6) span");
  EXPECT_TRUE(Contains(pills[0]->AttrOr("style"), "background:#22c55e20;color:#22c55e"));
  EXPECT_TRUE(Contains(pills[1]->AttrOr("style"), "background:#ef444420;color:#ef4444"));
  EXPECT_EQ(html::Text(pills[2]), "\u2014");
  EXPECT_TRUE(Contains(pills[2]->AttrOr("style"), "color:#9ca3af"));
  auto badges = html::QueryAll(p.doc.root(), "tbody tr td:nth-child(2) span");
  EXPECT_EQ(html::Text(badges[0]), "0");
  EXPECT_TRUE(Contains(badges[0]->AttrOr("style"), "#9ca3af"));
  EXPECT_TRUE(Contains(badges[1]->AttrOr("style"), "#3b82f6"));
  // Rows alternate white and grey.
  EXPECT_TRUE(Contains(html::QueryAll(p.doc.root(), "tbody tr")[1]->AttrOr("style"), "#f9fafb"));

  // One page more than the table takes: the rows stop at 25.
  pages.assign(26, reportPage("https://e.test/p", "P"));
  EXPECT_EQ(parse(app::buildHighImpactPagesHTML(pages)).count("tbody tr"), 25u);
}

TEST(ReportTables, BrokenPagesAndUnsafeAddresses) {
  // This table has its own, lower limit: 30 pages give 15 rows.
  std::vector<models::Result> pages(30, reportPage("https://e.test/gone", "", 404));
  EXPECT_EQ(parse(app::buildBrokenPagesHTML(pages)).count("tbody tr"), 15u);
  EXPECT_EQ(app::buildBrokenPagesHTML({}), "");
  // A stored address of another scheme is shown, never made a link.
  auto p = parse(app::buildBrokenPagesHTML({reportPage("javascript:alert(1)", "", 500)}));
  EXPECT_EQ(p.count("a"), 0u);
  // With no title the address fills the title line too, so the same text is expected twice, both
  // times as plain text.
  EXPECT_EQ(p.texts("tbody td div"), (std::vector<std::string>{"javascript:alert(1)", "javascript:alert(1)"}));
}

TEST(ReportTables, CategoryAndStatusBars) {
  models::DashboardMetrics m;
  // The largest count sets the scale: 50 fills the bar, and 1 of 50 is 2%, raised to the 4% floor.
  m.IssueCountByCategory = {{"meta", 50}, {"links", 1}, {"zero", 0}};
  auto p = parse(app::buildIssueCategoriesHTML(m));
  // The bars carry no class of their own, so they are reached by nesting: row, track, fill.
  // Another wrapper inside the section would make this selector match something else.
  auto fills = html::QueryAll(p.doc.root(), ".section > div > div > div");
  ASSERT_EQ(fills.size(), 2u);  // the empty category is left out
  EXPECT_TRUE(base::HasPrefix(fills[0]->AttrOr("style"), "width:100%;"));
  EXPECT_TRUE(base::HasPrefix(fills[1]->AttrOr("style"), "width:4%;"));

  // Nine categories: the ninth takes the first colour again.
  m.IssueCountByCategory.clear();
  // The counts run from 90 down to 82 without ties, so the place of every bar is settled and the
  // colours can be checked by index. With eight colours in the cycle, index 8 meets the colour of
  // index 0.
  for (int i = 0; i < 9; ++i) m.IssueCountByCategory["c" + std::to_string(i)] = 90 - i;
  auto nine = parse(app::buildIssueCategoriesHTML(m));
  fills = html::QueryAll(nine.doc.root(), ".section > div > div > div");
  ASSERT_EQ(fills.size(), 9u);
  EXPECT_TRUE(Contains(fills[0]->AttrOr("style"), "background:#6366f1"));
  EXPECT_TRUE(Contains(fills[8]->AttrOr("style"), "background:#6366f1"));
  EXPECT_TRUE(Contains(fills[1]->AttrOr("style"), "background:#8b5cf6"));
  // If the zero counts were dropped without a second look, a heading over nothing would remain;
  // the section goes as a whole instead.
  m.IssueCountByCategory = {{"x", 0}};
  EXPECT_EQ(app::buildIssueCategoriesHTML(m), "");

  models::DashboardMetrics s;
  EXPECT_EQ(app::buildStatusDistributionHTML(s), "");
  // A single known bucket becomes the maximum and so fills its bar.
  s.Status200Count = 7;
  s.StatusUnknownCount = 3;  // pages without a status are not a bucket
  p = parse(app::buildStatusDistributionHTML(s));
  EXPECT_EQ(p.texts(".section > div > span:first-child"), (std::vector<std::string>{"200"}));
  EXPECT_TRUE(base::HasPrefix(html::QueryFirst(p.doc.root(), ".section > div > div > div")->AttrOr("style"),
                              "width:100%;"));
}

TEST(ReportTables, TemplateHealth) {
  std::vector<models::UrlTemplate> ts;
  // The page counts are equal and the issues run from 0 to 9, so the order can only come from the
  // issues. The list starts with the worst and stops at eight, which leaves out /t1 and /t0.
  for (int i = 0; i < 10; ++i) ts.push_back({.Pattern = "/t" + std::to_string(i), .PageCount = 2, .TotalIssues = i});
  auto p = parse(app::buildTemplateHealthHTML(ts));
  EXPECT_EQ(p.texts(".section > div > div > span:first-child"),
            (std::vector<std::string>{"/t9", "/t8", "/t7", "/t6", "/t5", "/t4", "/t3", "/t2"}));
  EXPECT_TRUE(Contains(app::buildTemplateHealthHTML(ts), "9 issues \u00b7 2 pages"));
  std::vector<models::UrlTemplate> clean{{.Pattern = "/a<b>", .PageCount = 1}, {.Pattern = "/c", .PageCount = 3}};
  std::string out = app::buildTemplateHealthHTML(clean);
  EXPECT_TRUE(Contains(out, "/a&lt;b&gt;"));
  // Splitting gives one piece more than there are matches, so 3 pieces mean two bars of 4%. Both
  // templates have no issues, and reportBarWidth gives 0 for a maximum of 0, so clean templates
  // need a different maximum to keep a visible bar.
  EXPECT_EQ(base::Split(out, "width:4%;").size(), 3u) << out;
  EXPECT_EQ(app::buildTemplateHealthHTML({}), "");
}

TEST(ReportTables, RecommendationRules) {
  struct Case {
    const char* name;
    models::DashboardMetrics m;
    std::vector<std::string> titles;
  };
  // Each figure set here trips one rule, so the expected titles also fix the order in which the
  // advice appears.
  models::DashboardMetrics all;
  all.TotalResults = 10;
  all.Non200Count = 2;
  all.PagesWithSecurityIssues = 4;
  all.DuplicatePageCount = 6;
  all.DuplicateGroupCount = 2;
  all.AvgWordsPerPage = 299.6;
  all.Redirect3PlusCount = 1;
  all.IssueCountByCategory = {{"meta", 3}, {"links", 9}};
  models::DashboardMetrics wordy;
  // The thin-content limit is strict: an average of exactly 300 words brings no advice.
  wordy.TotalResults = 3;
  wordy.AvgWordsPerPage = 300;
  models::DashboardMetrics thinButEmpty;  // no pages: no thin-content advice
  Case cases[] = {
      {"every rule", all,
       {"Fix broken and non-200 pages", "Strengthen HTTP security headers", "Consolidate duplicate content",
        "Improve thin content pages", "Reduce long redirect chains", "Address remaining SEO issues by category"}},
      {"300 words exactly", wordy, {}},
      {"no pages", thinButEmpty, {}},
  };
  for (const auto& c : cases) {
    std::string out = app::buildRecommendationsHTML(c.m);
    // With no advice to give, the function returns an empty string, so there is nothing to parse
    // and the loop moves on.
    if (c.titles.empty()) {
      EXPECT_EQ(out, "") << c.name;
      continue;
    }
    auto p = parse(out);
    EXPECT_EQ(p.texts(".section > div > div > div > span:first-child"), c.titles) << c.name;
    // The numbers and priorities are written out for the one case that trips six rules. A new case
    // with fewer titles would need its own lists here.
    EXPECT_EQ(p.texts(".section > div > span"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    // The title and the priority badge are the first and last span of the same line, so a span
    // added after the badge would be read as the priority.
    EXPECT_EQ(p.texts(".section > div > div > div > span:last-child"),
              (std::vector<std::string>{"High", "High", "Medium", "Medium", "Medium", "Low"}));
  }
  auto p = parse(app::buildRecommendationsHTML(all));
  auto texts = p.texts(".section > div > div > p");
  ASSERT_EQ(texts.size(), 6u);
  // The average grade was not set, and the sentence prints "N/A" in its place rather than leaving
  // a gap.
  EXPECT_EQ(texts[1],
            "4 pages have missing or weak security headers (current avg grade: N/A). Add headers like "
            "Content-Security-Policy, X-Content-Type-Options, and Strict-Transport-Security.");
  // The comparison uses the unrounded 299.6, which is below 300, while the sentence prints it
  // rounded. That is how the advice can speak of 300 words being below 300.
  EXPECT_TRUE(base::HasPrefix(texts[3], "Average word count is 300 per page (below recommended 300)."));
  // "links" wins with 9 over "meta" with 3. The expected label is taken from CategoryLabel, so
  // rewording a category does not break this test.
  EXPECT_EQ(texts[5], "The most common issue type is \"" + verification::CategoryLabel("links") +
                          "\" with 9 occurrences. Review the verifications tab for detailed per-page guidance.");
  EXPECT_TRUE(Contains(app::buildRecommendationsHTML(all), "&quot;" + app::escapeHTML(verification::CategoryLabel("links")) + "&quot;"));
  // Priority colours.
  auto badges = html::QueryAll(p.doc.root(), ".section > div > span");
  // Badges 0, 2 and 5 are one each of High, Medium and Low, following the order checked in the
  // loop above.
  EXPECT_TRUE(Contains(badges[0]->AttrOr("style"), "background:#fef2f2;color:#dc2626"));
  EXPECT_TRUE(Contains(badges[2]->AttrOr("style"), "background:#fffbeb;color:#f59e0b"));
  EXPECT_TRUE(Contains(badges[5]->AttrOr("style"), "background:#f0fdf4;color:#22c55e"));
}

// ---- summary and priority sections

std::vector<std::string> bullets(const clientReportExtras& x, const models::DashboardMetrics& m) {
  return parse(app::buildExecutiveSummaryHTML(x, m)).texts("li");
}

TEST(ReportSummary, ExecutiveSummaryBullets) {
  const std::string llms =
      "No llms.txt file was found on the root domain \u2014 consider publishing one so AI crawlers understand your "
      "site.";
  clientReportExtras x;
  models::DashboardMetrics m;
  // A default record already says there is no llms.txt, and that bullet keeps the fallback away.
  // The later cases set HasLlmsTxt to true to leave just the bullet they are about.
  EXPECT_EQ(bullets(x, m), (std::vector<std::string>{llms}));
  x.HasLlmsTxt = true;
  EXPECT_EQ(bullets(x, m), (std::vector<std::string>{"The site is in reasonable health. Focus on high-traffic pages "
                                                     "and template-level fixes for the best ROI."}));

  const std::string strong =
      "Optimization score is strong \u2014 few warnings or suggestions remain across crawled pages.";
  // Praise needs a score of at least 95 and at least one crawled page: 94 misses the limit, and 95
  // with no pages says nothing about the site.
  struct {
    int64_t score, total;
    bool strongBullet;
  } scores[] = {{95, 1, true}, {94, 1, false}, {95, 0, false}};
  for (const auto& c : scores) {
    models::DashboardMetrics s;
    s.ImprovementOpportunityScore = c.score;
    s.TotalResults = c.total;
    auto b = bullets(x, s);
    // Both the count and the words are compared, since a case without praise can still hold one
    // bullet, the fallback.
    EXPECT_EQ(b.size() == 1 && b[0] == strong, c.strongBullet) << c.score << " " << c.total;
  }

  // Schema coverage: 1 of 3 is 33 %; 2 of 3 (66 %) without page errors says nothing.
  struct {
    int64_t with, total;
    bool pageErrors;
    const char* want;
  } schemas[] = {
      {1, 3, false,
       "Only 33% of crawled pages have JSON-LD structured data \u2014 improving schema coverage can unlock rich "
       "results."},
      {2, 3, false, nullptr},
      {2, 3, true, "1 pages have JSON-LD validation or schema issues that may affect rich result eligibility."},
      {0, 0, false, nullptr},
  };
  for (const auto& c : schemas) {
    clientReportExtras s;
    s.HasLlmsTxt = true;
    s.SchemaCoverage.TotalWithJSONLD = c.with;
    s.SchemaCoverage.TotalPages = c.total;
    // There are two pages but findings are put on the second alone, so the expected "1 pages"
    // shows that pages with errors are counted and not the length of the list.
    s.SchemaCoverage.Pages.resize(2);
    if (c.pageErrors) s.SchemaCoverage.Pages[1].Errors.resize(1);
    auto b = bullets(s, m);
    if (c.want)
      EXPECT_EQ(b, (std::vector<std::string>{c.want})) << c.with << "/" << c.total;
    else
      EXPECT_EQ(b.size(), 1u);  // the fallback only
  }

  // The split decides the sentence. No coverage and nothing sitemap-only reads as an undiscovered
  // sitemap; no coverage with URLs on both sides reads as a host or scheme mismatch; other gaps
  // get the plain counts. In the fourth case the absent keys count as 0, and with no crawl-only
  // URLs there is no mismatch to suspect. Without a map there is no bullet.
  struct {
    std::optional<std::map<std::string, int64_t>> coverage;
    const char* want;
  } sitemaps[] = {
      {std::map<std::string, int64_t>{{"covered", 0}, {"sitemap_only", 0}, {"crawl_only", 12}},
       "Sitemap data was not discovered for this property \u2014 12 crawled URLs could not be checked against a "
       "sitemap. Confirm sitemap.xml / robots.txt Sitemap directives and refresh sitemaps."},
      {std::map<std::string, int64_t>{{"covered", 0}, {"sitemap_only", 3}, {"crawl_only", 5}},
       "Sitemap and crawl URL sets do not overlap (3 sitemap-only, 5 crawl-only) \u2014 often a www/apex or "
       "http/https identity mismatch rather than a missing sitemap. Verify host and scheme alignment before treating "
       "these as missing pages."},
      {std::map<std::string, int64_t>{{"covered", 40}, {"sitemap_only", 3}, {"crawl_only", 0}},
       "Sitemap coverage gap: 3 URLs in sitemap but not crawled, 0 crawled but missing from sitemap."},
      {std::map<std::string, int64_t>{{"sitemap_only", 1500}},
       "Sitemap coverage gap: 1,500 URLs in sitemap but not crawled, 0 crawled but missing from sitemap."},
      {std::nullopt, nullptr},
  };
  for (const auto& c : sitemaps) {
    clientReportExtras s;
    s.HasLlmsTxt = true;
    s.SitemapCoverage = c.coverage;
    auto b = bullets(s, m);
    if (c.want)
      EXPECT_EQ(b, (std::vector<std::string>{c.want}));
    else
      EXPECT_EQ(b.size(), 1u);
  }

  clientReportExtras d;
  d.HasLlmsTxt = true;
  // Host variants of one page are not duplicate content. These two groups leave the fallback
  // alone, and after the third is added the sentence counts 1 group, not 3.
  d.DuplicateGroups = {{.Count = 2, .Kind = "host_variant"}, {.Count = 2, .Kind = "host_variant"}};
  EXPECT_EQ(bullets(d, m).size(), 1u);
  d.DuplicateGroups.push_back({.Count = 3, .Kind = "duplicate"});
  EXPECT_EQ(bullets(d, m)[0],
            "1 duplicate content groups were found \u2014 consolidate with canonical tags or redirects to protect "
            "rankings.");

  clientReportExtras delta;
  delta.HasLlmsTxt = true;
  // The sign picks the wording and the magnitude is what gets printed, so -1234 reads "decreased
  // by 1,234". A delta of 0 adds no bullet.
  delta.IssueDelta = -1234;
  EXPECT_EQ(bullets(delta, m),
            (std::vector<std::string>{"Total verification issues decreased by 1,234 since the latest crawl snapshot "
                                      "\u2014 good progress."}));
  delta.IssueDelta = 0;
  EXPECT_EQ(bullets(delta, m).size(), 1u);
}

// Sets off many bullets together to fix their order, and compares the complete list, so a new
// bullet has to be given its place here.
TEST(ReportSummary, BulletOrderAndEscaping) {
  clientReportExtras x;
  // The clicks at risk are summed over the rows: 700 + 800 gives the 1,500 in the first bullet.
  x.ContentDecay.Rows = {{.ClicksAtRisk = 700}, {.ClicksAtRisk = 800}};
  // Two of the four alerts count: the "ok" entry reports no change, and the one of severity "info"
  // is left out as well.
  x.ChangeAlerts.Alerts = {{.Severity = "critical", .Category = "robots"},
                           {.Severity = "warning", .Category = "ok"},
                           {.Severity = "info", .Category = "sitemap"},
                           {.Severity = "warning", .Category = "noindex"}};
  x.LinkOpportunities.resize(4);
  x.NeedsGoogleReconnect = true;
  x.IssueDelta = 5;
  models::DashboardMetrics m;
  m.PagesWithIssues = 2;
  m.PagesWithImprovements = 1200;
  // Below the 95 that earns the praise bullet, so the score appears inside the sentence about
  // warnings and suggestions instead.
  m.ImprovementOpportunityScore = 81;
  m.Non200Count = 3;
  m.IssueCountByCategory = {{"webmcp", 2}};
  // The sentence counts all twelve fixes, although the fix table itself stops at ten rows.
  x.PriorityFixes.resize(12);
  x.Indexation.Summary.SitemapOnly = 4;
  auto b = bullets(x, m);
  EXPECT_EQ(b, (std::vector<std::string>{
                   "Approximately 1,500 GSC clicks are at risk on pages with declining search performance.",
                   "12 high-priority fixes were identified \u2014 start with traffic-bearing URLs that have technical "
                   "or content issues.",
                   "2 pages have critical SEO errors that should be fixed first.",
                   "1,200 pages have warnings or suggestions (optimization completeness 81% \u2014 suggestions count "
                   "less than errors).",
                   "3 pages return non-200 status codes and should be corrected to protect crawl budget and user "
                   "experience.",
                   "2 change alerts vs the last crawl (robots, indexation, CWV, or traffic shifts) need review.",
                   "4 internal link opportunities were found \u2014 pages that share topics with higher-traffic hubs "
                   "but don't link to them yet.",
                   "Indexation review flagged 4 sitemap-only and 0 crawl-only URLs when cross-checking crawl, "
                   "sitemap, and Search Console.",
                   "No llms.txt file was found on the root domain \u2014 consider publishing one so AI crawlers "
                   "understand your site.",
                   "2 WebMCP tool issues were detected \u2014 AI agents may not be able to use exposed tools "
                   "correctly.",
                   "Google integration needs reconnection \u2014 reconnect Search Console and GA4 in Quorvatel for "
                   "accurate traffic metrics.",
                   "Total verification issues increased by 5 since the latest crawl snapshot.",
               }));
}

TEST(ReportSummary, OptimizationOverview) {
  models::DashboardMetrics m;
  m.TotalResults = 10;
  EXPECT_EQ(app::buildOptimizationOverviewHTML(m), "");  // nothing to improve
  // A map that is present but holds zeros counts as nothing to improve, the same as no map.
  m.IssueCountBySeverity = std::map<std::string, int64_t>{{"error", 0}, {"warning", 0}, {"info", 0}};
  EXPECT_EQ(app::buildOptimizationOverviewHTML(m), "");
  m.PagesWithImprovements = 12;
  m.PagesWithWarnings = 1500;
  // The map has no "error" or "info" key, and their cards must show "0" rather than drop out; the
  // three values are expected in the order error, warning, info.
  m.IssueCountBySeverity = std::map<std::string, int64_t>{{"warning", 2000}};
  auto p = parse(app::buildOptimizationOverviewHTML(m));
  EXPECT_EQ(p.texts(".hero-stat .value"), (std::vector<std::string>{"0%", "0", "12", "1,500", "0"}));
  EXPECT_EQ(p.texts(".metric-card .value"), (std::vector<std::string>{"0", "2,000", "0"}));
  // Without crawled pages the section goes away, whatever the other figures say.
  m.TotalResults = 0;
  EXPECT_EQ(app::buildOptimizationOverviewHTML(m), "");
}

TEST(ReportSummary, ContentDecay) {
  models::ContentDecayReport r;
  EXPECT_EQ(app::buildDecaySectionHTML(r), "");
  // The two changes both end in a half so that they show the rounding used here: -12.5 becomes
  // -12% and -13.5 becomes -14%, halves going to the even number. The bar widths differ, where 4.5
  // goes up to 5.
  r.Rows = {{.URL = "https://e.test/a", .PriorClicks = 80, .CurrentClicks = 70, .ClicksChangePct = -12.5,
             .ClicksAtRisk = 10, .LikelyCause = "noindex <meta>"},
            {.URL = "https://e.test/b", .Title = "B", .PriorClicks = 2000, .CurrentClicks = 0,
             .ClicksChangePct = -13.5, .ClicksAtRisk = 2000}};
  auto p = parse(app::buildDecaySectionHTML(r));
  EXPECT_EQ(p.texts("tbody td:nth-child(3)"), (std::vector<std::string>{"-12%", "-14%"}));
  // Clicks in the table cells have no thousands separator, while the total in the sentence above
  // the table does.
  EXPECT_EQ(p.texts("tbody td:nth-child(2)"), (std::vector<std::string>{"80 \u2192 70", "2000 \u2192 0"}));
  EXPECT_EQ(p.texts("tbody td:nth-child(4)")[0], "noindex <meta>");
  EXPECT_EQ(p.count(".section > p"), 0u);  // no compared windows without dates
  // With both windows dated, the comparison line appears. Its figure is the sum over the rows, 10
  // + 2000, printed as 2,010.
  r.CurrentStart = "2025-02-01";
  r.CurrentEnd = "2025-02-28";
  r.PriorStart = "2025-01-04";
  r.PriorEnd = "2025-01-31";
  p = parse(app::buildDecaySectionHTML(r));
  EXPECT_EQ(p.texts(".section > p"),
            (std::vector<std::string>{"Compared 2025-02-01\u20132025-02-28 vs 2025-01-04\u20132025-01-31 \u00b7 ~2,010 "
                                      "clicks at risk on listed pages."}));
}

TEST(ReportSummary, ChangeAlerts) {
  models::ChangeAlertsReport r;
  // An "ok" alert is the report's way of saying nothing changed, so by itself it does not open the
  // section.
  r.Alerts = {{.Severity = "info", .Category = "ok", .Title = "No critical changes"}};
  EXPECT_EQ(app::buildAlertsSectionHTML(r), "");
  // Seven alerts give six boxes, the limit of this section.
  r.Alerts.assign(7, {.Severity = "warning", .Category = "cwv", .Title = "t"});
  EXPECT_EQ(parse(app::buildAlertsSectionHTML(r)).count(".section > div[style*='padding:14px']"), 6u);
  r.Alerts = {{.Severity = "info", .Category = "robots", .Title = "robots.txt changed", .URL = "https://e.test/"},
              {.Severity = "critical", .Category = "noindex", .Title = "<b>"}};
  auto p = parse(app::buildAlertsSectionHTML(r));
  // The alert boxes are told apart from other divs by their inline padding, so changing that style
  // in the renderer means changing this selector.
  auto boxes = html::QueryAll(p.doc.root(), ".section > div[style*='padding:14px']");
  ASSERT_EQ(boxes.size(), 2u);
  // The box of severity "info" gets the amber pair of colours and the critical one the red pair.
  // The "40" ending the border colour is its alpha value.
  EXPECT_TRUE(Contains(boxes[0]->AttrOr("style"), "#f59e0b40;background:#fffbeb"));
  EXPECT_TRUE(Contains(boxes[1]->AttrOr("style"), "#dc262640;background:#fef2f2"));
  EXPECT_EQ(html::Text(boxes[1]), "<b>");
  // Neither alert has a message, yet both boxes keep that paragraph, while the address paragraph
  // is left out when there is no address.
  EXPECT_EQ(p.count(".section > div > p"), 3u);  // two messages, one address
}

// ---- growth and coverage sections

TEST(ReportGrowth, ActionPlanNumberingAndChips) {
  EXPECT_EQ(app::buildActionPlanSectionHTML(std::nullopt), "");
  models::PropertyActionPlan plan;
  // A summary without sections is not enough to show a plan.
  plan.Summary = "Do <this>.";
  EXPECT_EQ(app::buildActionPlanSectionHTML(plan), "");
  // Section B has no items and is skipped, but it still uses up its number: the headings are 1A
  // and 3C, matching the positions in the stored plan.
  plan.Sections = {{.Title = "A", .Items = {{.Title = "a1"}, {.Title = "a2", .Details = "d"}}},
                   {.Title = "B"},
                   {.Title = "C", .Items = {{.Title = "c1"}}}};
  auto p = parse(app::buildActionPlanSectionHTML(plan));
  EXPECT_EQ(p.texts("h3"), (std::vector<std::string>{"1A", "3C"}));
  EXPECT_EQ(p.texts("h4"), (std::vector<std::string>{"a1", "a2", "c1"}));
  EXPECT_EQ(p.text(".section > div > p"), "Do <this>.");

  // The sections exist but are empty now, unlike the plan above that had none, and in this case
  // the summary is still shown.
  for (auto& s : plan.Sections) s.Items.clear();
  p = parse(app::buildActionPlanSectionHTML(plan));
  EXPECT_EQ(p.count("h3"), 0u);
  EXPECT_EQ(p.text(".section > div > p"), "Do <this>.");

  using models::ActionPlanSource;
  // An app source is labelled from its trimmed route, and an unknown route shows as written. A
  // page source prefers its trimmed label, then its address, then the word "Source". The link
  // depends on the address, so the script address keeps its label without an anchor.
  struct {
    ActionPlanSource s;
    const char* label;
    bool link;
  } sources[] = {
      {{.Kind = "app", .Route = "  linking "}, "Internal linking", false},
      {{.Kind = "app", .Route = "nowhere"}, "nowhere", false},
      {{.Kind = "page", .URL = "https://e.test/x"}, "https://e.test/x", true},
      {{.Kind = "page"}, "Source", false},
      {{.Kind = "app"}, "", false},
      {{.Kind = "page", .URL = "https://e.test/y", .Label = "  Home  "}, "Home", true},
      {{.Kind = "page", .URL = "javascript:alert(1)", .Label = "x"}, "x", false},
  };
  for (const auto& c : sources) {
    EXPECT_EQ(app::actionPlanSourceLabel(c.s), c.label);
    auto chip = parse(app::buildActionPlanSourcesHTML({c.s}));
    EXPECT_EQ(chip.count("a"), c.link ? 1u : 0u) << c.label;
    EXPECT_EQ(chip.text("div"), c.label);
  }
  EXPECT_EQ(app::buildActionPlanSourcesHTML({}), "");
}

TEST(ReportGrowth, InternalLinking) {
  clientReportExtras x;
  // A total alone is no finding; the section opens once some anchor text is empty or generic.
  x.AnchorText.TotalLinks = 5000;
  EXPECT_EQ(app::buildLinkingSectionHTML(x), "");
  x.AnchorText.EmptyCount = 1;
  x.AnchorText.GenericCount = 1200;
  auto p = parse(app::buildLinkingSectionHTML(x));
  // The third card adds up the anchor problems, 1 empty and 1,200 generic, while the sentence
  // below lists them separately.
  EXPECT_EQ(p.texts(".metric-card .value"), (std::vector<std::string>{"0", "0", "1,201", "5,000"}));
  EXPECT_EQ(p.count("table"), 0u);
  EXPECT_EQ(p.text(".section > p:last-child"),
            "Anchor text: 1 empty, 1,200 generic (e.g. \"click here\"), 0 overused across multiple targets.");

  x = {};
  // Twelve opportunities against a limit of eight rows.
  for (int i = 0; i < 12; ++i)
    x.LinkOpportunities.push_back({.SourceURL = "https://e.test/s" + std::to_string(i), .TargetURL = "https://e.test/t",
                                   .TargetTitle = "Hub", .Topic = "seo", .TargetClicks = 40});
  x.HubPages = {{.URL = "https://e.test/t", .Inlinks = 9, .Outlinks = 2, .GscClicks = 40}};
  p = parse(app::buildLinkingSectionHTML(x));
  auto tables = html::QueryAll(p.doc.root(), "table");
  // The opportunities come first and the hub pages second; the checks below depend on that order.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(html::QueryAll(tables[0], "tbody tr").size(), 8u);
  auto first = html::QueryAll(tables[0], "tbody tr:first-child td");
  EXPECT_EQ(html::Text(first[0]), "https://e.test/s0https://e.test/s0");  // no title: the address twice
  EXPECT_EQ(html::Text(first[1]), "Hubhttps://e.test/t");
  EXPECT_EQ(html::Text(first[3]), "40");
  std::vector<std::string> hub;
  for (auto* td : html::QueryAll(tables[1], "tbody td")) hub.push_back(html::Text(td));
  EXPECT_EQ(hub, (std::vector<std::string>{"https://e.test/thttps://e.test/t", "9", "2", "40"}));
}

TEST(ReportGrowth, SchemaReadiness) {
  schema::SchemaCoverageReport r;
  EXPECT_EQ(app::buildSchemaSectionHTML(r), "");
  // Pages without any structured data still make a section, since the absence is the finding. It
  // has three cards; the fourth, for pages with errors, appears further down once there are some.
  r.TotalPages = 10;
  auto p = parse(app::buildSchemaSectionHTML(r));
  EXPECT_EQ(p.texts(".metric-card .value"), (std::vector<std::string>{"10", "0", "0%"}));
  EXPECT_TRUE(Contains(p.text(".section > p:last-child"), "No JSON-LD was detected on crawled pages."));
  EXPECT_EQ(p.text(".section-title"), "\U0001F9E9Schema & SERP Readiness");

  r.TotalPages = 30;
  // 20 of 30 is 66.7%, and the card shows 66%: the share is cut, not rounded.
  r.TotalWithJSONLD = 20;
  for (int i = 0; i < 15; ++i) r.Rows.push_back({.SchemaType = "T" + std::to_string(i), .PageCount = 1});
  r.Rows[0].ErrorCount = 2;
  r.Rows[0].RichResults = {"Article", "Breadcrumb"};
  for (int i = 0; i < 20; ++i) r.Pages.push_back({.URL = "https://e.test/p" + std::to_string(i), .Types = {"Article"}});
  // These findings have no severity and count as errors. With three on a page the table shows the
  // first message and "(+2 more)".
  for (auto& pg : r.Pages) pg.Errors = {{.Message = "missing headline"}, {.Message = "b"}, {.Message = "c"}};
  // A page without findings: it adds nothing to the card of 20 and has no row in the second table.
  r.Pages.push_back({.URL = "https://e.test/ok"});
  p = parse(app::buildSchemaSectionHTML(r));
  EXPECT_EQ(p.texts(".metric-card .value"), (std::vector<std::string>{"30", "20", "66%", "20"}));
  auto tables = html::QueryAll(p.doc.root(), "table");
  ASSERT_EQ(tables.size(), 2u);
  // Both tables are cut, at ten of the 15 types and at eight of the 20 pages with findings, while
  // the card keeps the full 20.
  EXPECT_EQ(html::QueryAll(tables[0], "tbody tr").size(), 10u);
  EXPECT_EQ(html::QueryAll(tables[1], "tbody tr").size(), 8u);
  auto typeCells = html::QueryAll(tables[0], "tbody tr td");
  EXPECT_EQ(html::Text(typeCells[3]), "Article, Breadcrumb");
  EXPECT_TRUE(Contains(typeCells[2]->AttrOr("style"), "#dc2626"));
  EXPECT_EQ(html::Text(html::QueryAll(tables[0], "tbody tr:nth-child(2) td")[3]), "\u2014");
  EXPECT_EQ(html::Text(html::QueryAll(tables[1], "tbody tr:first-child td")[2]), "missing headline (+2 more)");

  // Pages whose findings are all warnings are issues, not pages with errors.
  for (int i = 0; i < 3; ++i)
    r.Pages.insert(r.Pages.begin(), {.URL = "https://e.test/w" + std::to_string(i),
                                     .Errors = {{.Message = "recommended image", .Severity = "warning"}}});
  // After three insertions at the front, index 5 is the former third page. It now has a warning
  // and one real error, and a single error is enough to keep it in the count of 20.
  r.Pages[5].Errors = {{.Message = "odd", .Severity = "warning"}, {.Message = "no name", .Severity = "error"}};
  p = parse(app::buildSchemaSectionHTML(r));
  EXPECT_EQ(p.texts(".metric-card .value").at(3), "20");
  tables = html::QueryAll(p.doc.root(), "table");
  // The table still lists pages that have nothing but warnings, in the order of the record, so one
  // of the pages inserted at the front is the first row.
  EXPECT_EQ(html::Text(html::QueryAll(tables[1], "tbody tr:first-child td")[2]), "recommended image");
}

TEST(ReportGrowth, DuplicatesAndIndexationLabels) {
  EXPECT_EQ(app::buildDuplicatesSectionHTML({}), "");
  // Six addresses against a limit of four gives four links and a last line "+2 more URLs".
  models::DuplicateContentGroup six{.Count = 6, .Kind = "duplicate"};
  for (int i = 0; i < 6; ++i) six.URLs.push_back("https://e.test/d" + std::to_string(i));
  // The group claims 9 pages but holds four addresses. The remainder is worked out from the
  // addresses held, so no "more" line appears, while the count cell still says 9.
  models::DuplicateContentGroup partial{.Count = 9, .URLs = {"https://e.test/1", "https://e.test/2",
                                                              "https://e.test/3", "https://e.test/4"}};
  auto p = parse(app::buildDuplicatesSectionHTML({six, partial}));
  auto rows = html::QueryAll(p.doc.root(), "tbody tr");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(html::QueryAll(rows[0], "a").size(), 4u);
  EXPECT_EQ(html::Text(html::QueryAll(rows[0], "td:last-child > div").back()), "+2 more URLs");
  EXPECT_EQ(html::QueryAll(rows[1], "td:last-child > div").size(), 4u);
  EXPECT_EQ(html::Text(html::QueryFirst(rows[1], "td")), "9");

  // Blanks are trimmed for the lookup only: " covered " finds its label, but a value without a
  // label comes back untouched, even three spaces. Just the empty string turns into a dash.
  struct {
    const char* category;
    const char* label;
  } labels[] = {{"no_gsc", "No GSC data"}, {" covered ", "Covered"}, {"crawl_only", "Crawl only"},
                {"sitemap_only", "Sitemap only"}, {"with_traffic", "With traffic"}, {"in_gsc", "in_gsc"},
                {"   ", "   "}, {"", "\u2014"}};
  for (const auto& c : labels) EXPECT_EQ(app::indexationCategoryLabel(c.category), c.label) << c.category;
}

TEST(ReportSummary, FixThisWeek) {
  EXPECT_EQ(app::buildPriorityFixesHTML({}), "");
  // Twelve fixes against the limit of ten rows.
  std::vector<models::PriorityFixItem> fixes(12, {.URL = "https://e.test/p", .Reason = "broken"});
  EXPECT_EQ(parse(app::buildPriorityFixesHTML(fixes)).count("tbody tr"), 10u);
  // The first item covers the gaps: an unknown reason shows as written, and the category, the
  // blank effort and the absent query become dashes. The note under the address is WhyNow where
  // there is one, as in the second item, and otherwise the primary issue.
  fixes = {{.URL = "https://e.test/a", .Title = "A", .Reason = "odd_reason", .IssueCount = 3, .GscClicks = 1200,
            .EffortHint = "   ", .PrimaryIssue = "Missing <title>"},
           {.URL = "https://e.test/b", .Reason = "high_impact", .TopQuery = "shoes", .WhyNow = "Traffic & errors",
            .FixCategory = "internal_links", .EffortHint = " Small "}};
  auto p = parse(app::buildPriorityFixesHTML(fixes));
  auto row = [&](int i) {
    std::vector<std::string> out;
    for (auto* td : html::QueryAll(html::QueryAll(p.doc.root(), "tbody tr")[i], "td")) out.push_back(html::Text(td));
    return out;
  };
  EXPECT_EQ(row(0), (std::vector<std::string>{"Ahttps://e.test/aMissing <title>", "odd_reason", "\u2014", "\u2014",
                                              "\u2014", "1200", "3"}));
  EXPECT_EQ(row(1), (std::vector<std::string>{"https://e.test/bhttps://e.test/bTraffic & errors", "High impact",
                                              "Internal links", "Small", "shoes", "0", "0"}));
}

TEST(ReportGrowth, IndexationSectionAndHighlights) {
  using Row = models::IndexationCoverageRow;
  // The input order is deliberately different from the result. Highlights are ranked by category:
  // sitemap-only, crawl-only, no data, with traffic, then in_gsc. Covered pages and rows with a
  // blank category are not highlights at all.
  std::vector<Row> rows = {{.URL = "t", .GscClicks = 50, .Category = "with_traffic"},
                           {.URL = "c", .Category = "crawl_only"},
                           {.URL = "s", .Category = "sitemap_only"},
                           {.URL = "v", .Category = "covered"},
                           {.URL = "n", .Category = " no_gsc "},
                           {.URL = "g", .Category = "in_gsc"},
                           {.URL = "b", .Category = "  "}};
  auto urls = [](const std::vector<Row>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.URL);
    return out;
  };
  EXPECT_EQ(urls(app::indexationHighlightRows(rows, 8)), (std::vector<std::string>{"s", "c", "n", "t", "g"}));
  // The limit is applied after the ranking, so the three kept are the first by category and not
  // the first in the input.
  EXPECT_EQ(urls(app::indexationHighlightRows(rows, 3)), (std::vector<std::string>{"s", "c", "n"}));
  // A limit of 0 does not mean no rows: the five that qualify all come back.
  EXPECT_EQ(urls(app::indexationHighlightRows(rows, 0)).size(), 5u);
  EXPECT_EQ(app::indexationHighlightRows(rows, 8)[2].Category, " no_gsc ");  // rows come back unchanged
  // Within one category the page with more clicks goes first.
  std::vector<Row> traffic = {{.URL = "low", .GscClicks = 2, .Category = "with_traffic"},
                              {.URL = "high", .GscClicks = 90, .Category = "with_traffic"}};
  EXPECT_EQ(urls(app::indexationHighlightRows(traffic, 8)), (std::vector<std::string>{"high", "low"}));

  clientReportExtras x;
  EXPECT_EQ(app::buildIndexationSectionHTML(x), "");
  // A coverage map full of zeros is still a result, so it brings three zero cards, whereas a
  // record without a map gives no section.
  x.SitemapCoverage = std::map<std::string, int64_t>{{"covered", 0}, {"sitemap_only", 0}, {"crawl_only", 0}};
  auto p = parse(app::buildIndexationSectionHTML(x));
  EXPECT_EQ(p.texts(".metric-card .label"), (std::vector<std::string>{"Covered", "Sitemap only", "Crawl only"}));
  EXPECT_EQ(p.texts(".metric-card .value"), (std::vector<std::string>{"0", "0", "0"}));

  x = {};
  // Highlights alone open the section. The grid element is written but stays empty, as there are
  // no totals to put into it.
  x.IndexationHighlights = {{.URL = "https://e.test/s", .InSitemap = true, .GscClicks = 3, .Category = "sitemap_only"}};
  p = parse(app::buildIndexationSectionHTML(x));
  EXPECT_EQ(p.count(".metrics-grid"), 1u);
  EXPECT_EQ(p.count(".metric-card"), 0u);
  EXPECT_EQ(p.texts("tbody td"), (std::vector<std::string>{"https://e.test/shttps://e.test/s", "Sitemap only", "3",
                                                           "Sitemap", "\u2014"}));

  // With crawl totals the grid has five cards. The last one is 0 although GscNoData is 1, so that
  // figure does not feed it.
  x.Indexation.Summary = {.CrawledTotal = 1200, .InSitemap = 1000, .SitemapOnly = 5, .CrawlOnly = 200, .GscNoData = 1};
  p = parse(app::buildIndexationSectionHTML(x));
  EXPECT_EQ(p.texts(".metric-card .value"), (std::vector<std::string>{"1,200", "1,000", "5", "200", "0"}));
}

// ---- the document

TEST(ReportDocument, RingChartArcs) {
  // The full ring is 339.3 long. Green uses the rounded percentage: 2 of 3 healthy is 67%, hence
  // 227.3 and not 226.2. Amber is the pages with errors less the non-200 ones, not below zero. Red
  // may take no more than what is left: in the third case 3 of 8 would be 127.2, but after 88%
  // green the remaining 12% gives 40.7. Without non-200 pages there is no red arc.
  struct {
    int64_t T, E, N;
    const char* pct;
    std::vector<std::string> arcs;  // dash array @ offset, green, amber, red
  } cases[] = {
      {3, 1, 0, "67%", {"227.3 112.0 @0", "113.1 226.2 @-227.3"}},
      {10, 4, 2, "60%", {"203.6 135.7 @0", "67.9 271.4 @-203.6", "67.9 271.4 @-271.4"}},
      {8, 1, 3, "88%", {"298.6 40.7 @0", "0.0 339.3 @-298.6", "40.7 298.6 @-298.6"}},
      {5, 0, 0, "100%", {"339.3 0.0 @0", "0.0 339.3 @-339.3"}},
      {4, 4, 0, "0%", {"0.0 339.3 @0", "339.3 0.0 @-0.0"}},
  };
  for (const auto& c : cases) {
    app::clientReportInputs in{.name = "Site", .address = "https://e.test/", .reportDate = "5 March 2025"};
    in.metrics.TotalResults = c.T;
    in.metrics.PagesWithIssues = c.E;
    in.metrics.Non200Count = c.N;
    auto p = parse(app::renderClientReportHTML(in));
    EXPECT_EQ(p.text(".ring-chart-label .pct"), c.pct) << c.T << c.E << c.N;
    std::vector<std::string> arcs;
    // An arc is moved along the ring by a negative offset equal to the length before it. Negating
    // a zero length prints "-0.0", so that text is expected as it stands.
    for (auto* n : html::QueryAll(p.doc.root(), ".ring-chart circle[stroke-dasharray]"))
      arcs.push_back(std::string(n->AttrOr("stroke-dasharray")) + " @" + std::string(n->AttrOr("stroke-dashoffset")));
    EXPECT_EQ(arcs, c.arcs) << c.T << " " << c.E << " " << c.N;
    // The legend keeps the plain counts even where the arcs are limited: the third case says
    // "Non-200 (3)" beside a red arc for 12%.
    EXPECT_EQ(p.texts("span[style^='display:inline-flex']"),
              (std::vector<std::string>{"Healthy (" + std::to_string(std::max<int64_t>(c.T - c.E, 0)) + ")",
                                        "With errors (" + std::to_string(c.E) + ")",
                                        "Non-200 (" + std::to_string(c.N) + ")"}));
  }
}

TEST(ReportDocument, EmptyPropertyHeaderAndFooter) {
  app::clientReportInputs in{.name = "Tom & <Jerry>", .reportDate = "5 March 2025"};
  // Removes the llms.txt bullet, leaving the record with nothing to report.
  in.extras.HasLlmsTxt = true;
  const std::string out = app::renderClientReportHTML(in);
  auto p = parse(out);
  EXPECT_EQ(p.text("title"), "SEO Audit Report \u2013 Tom & <Jerry>");
  EXPECT_TRUE(Contains(out, "<title>SEO Audit Report \u2013 Tom &amp; &lt;Jerry&gt;</title>"));
  EXPECT_EQ(p.text(".header .url"), "Tom & <Jerry>");  // no address: the name
  EXPECT_EQ(p.text(".header .date"), "Generated on 5 March 2025");
  EXPECT_EQ(p.count(".header-content > div"), 3u);  // no context line
  EXPECT_EQ(p.texts(".section-title"),
            (std::vector<std::string>{"\U0001F4CBExecutive Summary", "\U0001F48ASite Health Overview"}));
  EXPECT_EQ(p.count(".ring-chart"), 0u);
  EXPECT_TRUE(Contains(html::Text(html::QueryAll(p.doc.root(), ".section")[1]), "No crawl data for this property yet."));
  // The four wrappers are written although most of their sections are absent. The selector
  // compares the whole style attribute, so any change to that style makes the count 0.
  EXPECT_EQ(p.count("div[style='margin:4px 0 20px']"), 4u);
  EXPECT_EQ(p.text(".footer p"), "Report generated on 5 March 2025 by Quorvatel");
  EXPECT_EQ(p.count("script"), 0u);
  EXPECT_TRUE(base::HasPrefix(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"));
  EXPECT_TRUE(base::HasSuffix(out, "</div>\n</body>\n</html>"));
  EXPECT_TRUE(Contains(out, "@media print {"));

  // Cached traffic: the Key Metrics block gains the four traffic cards first.
  in.metrics.TotalResults = 2;
  in.metrics.AvgResponseTimeMs = 1260;
  // Another half that goes to the even number: 512.5 words print as "512".
  in.metrics.AvgWordsPerPage = 512.5;
  auto plain = parse(app::renderClientReportHTML(in));
  EXPECT_EQ(plain.count(".metrics-grid"), 1u);
  EXPECT_EQ(plain.texts(".metric-card .value"),
            (std::vector<std::string>{"0", "512", "0", "0", "0", "1.3s", "0", "0"}));
  in.extras.CachedGscClicks = 1500;
  auto traffic = parse(app::renderClientReportHTML(in));
  EXPECT_EQ(traffic.count(".metrics-grid"), 2u);
  // text() takes the first match in the document, so finding 1,500 here shows that the traffic
  // cards stand ahead of the other metrics.
  EXPECT_EQ(traffic.text(".metric-card .value"), "1,500");
}

}  // namespace
