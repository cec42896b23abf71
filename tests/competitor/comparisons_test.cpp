/*
 * Pins the figures and the wording that the competitor code builds from site snapshots: comparison
 * rows, monitoring changes, the HTML report, the briefing text and the merge of a competitor plan
 * into a main plan. Rules with many edge cases are tables run through a single call, with the case
 * named in the failure message. The other tests fill snapshots or report structs by hand, through
 * small helpers that set just the fields a test needs, and then check fields or search the
 * produced text. The tests share helpers but no variables, so each one builds its own input.
 */
#include <gtest/gtest.h>

#include "competitor/comparisons.h"
#include "competitor/export_report.h"
#include "competitor/plan.h"

namespace {

using namespace competitor;

// The gap is yours minus the best competitor. When lower is better, zeros among the competitors
// are passed over as long as a larger figure exists, so 4 against {0, 9, 6} has best 6 and gap -2.
// Two zeros count as leading, not tied; a tie needs equal figures above zero.
TEST(CompareRow, Rule) {
  struct Case {
    const char* name;
    int64_t yours;
    std::vector<int64_t> theirs;
    bool lower, has;
    int64_t best, gap;
    const char* status;
  } cases[] = {
      {"no competitors", 7, {}, true, false, 0, 7, "no_competitors"},
      {"no competitors, higher", 3, {}, false, false, 0, 3, "no_competitors"},
      {"lower: you 0 against 5 and 0", 0, {5, 0}, true, true, 5, -5, "leading"},
      {"lower: you 2 against all zeros", 2, {0, 0}, true, true, 0, 2, "trailing"},
      {"lower: smallest above 0 is best", 3, {0, 7, 3}, true, true, 3, 0, "tied"},
      {"lower: first zero then larger", 4, {0, 9, 6}, true, true, 6, -2, "leading"},
      {"lower: both zero", 0, {0}, true, true, 0, 0, "leading"},
      {"lower: you 3 against 2", 3, {2}, true, true, 2, 1, "trailing"},
      {"higher: equal positives", 10, {10, 4}, false, true, 10, 0, "tied"},
      {"higher: both zero", 0, {0}, false, true, 0, 0, "leading"},
      {"higher: behind", 95, {100}, false, true, 100, -5, "trailing"},
      {"higher: ahead", 50, {20, 40}, false, true, 40, 10, "leading"},
  };
  // The has flag goes in as its own argument beside the list. The cases without competitors set it
  // to false and expect best 0, so the gap is simply your own value: 7 - 0 = 7.
  for (const auto& c : cases) {
    auto row = BuildIntCompareRows(c.yours, c.theirs, "k", "K", c.lower, c.has);
    EXPECT_EQ(row.BestCompetitor, c.best) << c.name;
    EXPECT_EQ(row.Gap, c.gap) << c.name;
    EXPECT_EQ(row.Status, c.status) << c.name;
    EXPECT_EQ(row.LowerIsBetter, c.lower) << c.name;
  }
}

// Sets three metrics and leaves the others at their defaults. The totals matter to the last row of
// the quality comparison, the grade to its first.
CompetitorSiteQualitySnapshot site(std::string grade, int64_t pagesWithIssues, int64_t total) {
  CompetitorSiteQualitySnapshot s;
  s.Metrics.AverageSecurityGrade = std::move(grade);
  s.Metrics.PagesWithIssues = pagesWithIssues;
  s.Metrics.TotalResults = total;
  return s;
}

// The number of rows depends on the competitors: the security grade row comes first when there is
// one to compare with and is left out otherwise, giving 12 rows or 11. Code that picks rows by
// index must allow for that shift.
TEST(QualityRows, WithAndWithoutCompetitors) {
  auto none = BuildQualityCompareRows(site("A", 2, 10), {});
  // ASSERT rather than EXPECT, because the lines below index into the list and would read past its
  // end if it were shorter.
  ASSERT_EQ(none.size(), 11u);
  EXPECT_EQ(none[0].MetricKey, "pages_with_issues");
  EXPECT_EQ(none[10].MetricKey, "total_pages");
  for (const auto& r : none) {
    EXPECT_EQ(r.Status, "no_competitors") << r.MetricKey;
    EXPECT_EQ(r.BestCompetitor, 0);
    EXPECT_EQ(r.Gap, r.YourValue);
  }

  auto one = BuildQualityCompareRows(site("A", 0, 10), {site("A+", 5, 10)});
  ASSERT_EQ(one.size(), 12u);
  EXPECT_EQ(one[0].MetricKey, "security_grade");
  EXPECT_EQ(one[0].MetricLabel, "Security grade (score)");
  // Grades are compared as scores: A gives 95 and A+ gives 100, so the gap is 95 - 100 = -5. A
  // higher score is better, which makes a negative gap trailing here, while for pages with issues
  // it means leading.
  EXPECT_EQ(one[0].YourValue, 95);
  EXPECT_EQ(one[0].BestCompetitor, 100);
  EXPECT_EQ(one[0].Gap, -5);
  EXPECT_EQ(one[0].Status, "trailing");
  EXPECT_EQ(one[1].Status, "leading");  // 0 pages with issues against 5
  EXPECT_EQ(one[11].Status, "tied");    // 10 pages each
}

// The grade must match exactly. Lower case, a trailing blank, an empty text and a letter outside
// the scale score 0, which is below the 30 given for F.
TEST(QualityRows, SecurityGradeScores) {
  struct Case {
    const char* grade;
    int64_t score;
  } cases[] = {{"A+", 100}, {"A", 95}, {"A-", 90}, {"B", 80}, {"C-", 60}, {"D+", 55},
               {"F", 30},   {"", 0},   {"a", 0},   {"A ", 0}, {"E", 0}};
  for (const auto& c : cases) EXPECT_EQ(SecurityGradeScore(c.grade), c.score) << c.grade;
}

TEST(LinkingRows, TenthsAndDirections) {
  CompetitorLinkingSiteSnapshot you{.OrphanPages = 2, .AvgInlinks = 2.57, .HubPageCount = 1, .GenericAnchorPct = 5.0};
  CompetitorLinkingSiteSnapshot a{.OrphanPages = 0, .AvgInlinks = 12.34, .HubPageCount = 3, .GenericAnchorPct = 0};
  CompetitorLinkingSiteSnapshot b{.OrphanPages = 4, .AvgInlinks = -1, .HubPageCount = 0, .GenericAnchorPct = 0};
  auto rows = BuildLinkingCompareRows(you, {a, b});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].MetricKey, "orphan_pages");
  // Competitor a has 0 orphan pages, but that zero is passed over and b's 4 becomes the best; your
  // 2 is lower, hence leading.
  EXPECT_EQ(rows[0].BestCompetitor, 4);  // smallest above 0
  EXPECT_EQ(rows[0].Status, "leading");
  EXPECT_EQ(rows[2].MetricKey, "avg_inlinks");
  EXPECT_EQ(rows[2].YourValue, 25);       // 2.57 truncated in tenths
  EXPECT_EQ(rows[2].BestCompetitor, 123);  // 12.34; a negative figure reads 0
  EXPECT_EQ(rows[2].Status, "trailing");
  EXPECT_EQ(rows[4].MetricKey, "generic_anchors");
  EXPECT_EQ(rows[4].YourValue, 50);
  // Both competitors stand at 0, so there is no larger figure to fall back on: 0 is the best, the
  // gap is 50 - 0 = 50, and you trail.
  EXPECT_EQ(rows[4].BestCompetitor, 0);
  EXPECT_EQ(rows[4].Gap, 50);
  EXPECT_EQ(rows[4].Status, "trailing");

  // Unlike the quality rows, the linking rows keep their number when there is no competitor.
  auto alone = BuildLinkingCompareRows(you, {});
  ASSERT_EQ(alone.size(), 5u);
  for (const auto& r : alone) EXPECT_EQ(r.Status, "no_competitors");
}

// Scores are fractions from 0 to 1. An absent score leaves that run without data, which is how a
// site with no cached result is played. The mobile score is also used for SEO; the desktop run
// gets a performance score alone.
CompetitorPageSpeedSiteSnapshot speed(std::optional<double> mobilePerf, std::optional<double> desktopPerf = {}) {
  CompetitorPageSpeedSiteSnapshot s;
  if (mobilePerf) {
    s.Mobile.HasData = true;
    s.Mobile.Result = models::PageSpeedResult{.Performance = *mobilePerf, .SEO = *mobilePerf};
  }
  if (desktopPerf) {
    s.Desktop.HasData = true;
    s.Desktop.Result = models::PageSpeedResult{.Performance = *desktopPerf};
  }
  return s;
}

// A score is turned into whole percent by cutting, not rounding: 0.29 * 100 is a little under 29
// in binary floating point and so gives 28. Your missing result is reported as missing only where
// a competitor has a score; with nothing cached on either side the row reads 0 against 0 and
// leads, and an empty competitor list gives no_competitors.
TEST(PageSpeedRows, Statuses) {
  struct Case {
    const char* name;
    std::optional<double> yours;
    std::vector<std::optional<double>> theirs;
    int64_t your, best;
    const char* status;
  } cases[] = {
      {"yours not cached", std::nullopt, {0.85}, 0, 85, "missing"},
      {"behind", 0.5, {0.85}, 50, 85, "trailing"},
      {"0.29 truncates to 28", 0.29, {0.29}, 28, 28, "tied"},
      {"1.0 gives 100", 1.0, {0.2}, 100, 20, "leading"},
      {"nothing cached", std::nullopt, {std::nullopt}, 0, 0, "leading"},
      {"no competitors", 0.7, {}, 70, 0, "no_competitors"},
  };
  for (const auto& c : cases) {
    std::vector<CompetitorPageSpeedSiteSnapshot> comps;
    for (const auto& t : c.theirs) comps.push_back(speed(t));
    // The desktop run is left out on both sides here, so the checks below look at row 0, the
    // mobile performance row.
    auto rows = BuildPageSpeedCompareRows(speed(c.yours), comps);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].MetricKey, "performance") << c.name;
    EXPECT_EQ(rows[0].YourScore, c.your) << c.name;
    EXPECT_EQ(rows[0].BestCompetitor, c.best) << c.name;
    EXPECT_EQ(rows[0].Gap, c.your - c.best) << c.name;
    EXPECT_EQ(rows[0].Status, c.status) << c.name;
  }
  // The desktop row reads the desktop run only.
  auto rows = BuildPageSpeedCompareRows(speed(0.9, 0.4), {speed(0.1, 0.6)});
  // The mobile runs would give 90 against 10 and the opposite status, so 40 against 60 can only
  // come from the desktop runs.
  EXPECT_EQ(rows[1].MetricKey, "performance_desktop");
  EXPECT_EQ(rows[1].YourScore, 40);
  EXPECT_EQ(rows[1].BestCompetitor, 60);
  // The JSON of a page speed row has no such key, in contrast to the integer rows, whose
  // LowerIsBetter field is checked above.
  EXPECT_EQ(base::json::Marshal(rows[1]).find("lower_is_better"), std::string::npos);
}

TEST(PageSpeedRows, HomePageAddress) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {{"example.com", "https://example.com/"},
               {"  http://example.com  ", "http://example.com/"},
               {"https://example.com/", "https://example.com/"},
               {"https://example.com//", "https://example.com//"},
               {"HTTPS://Example.com", "https://HTTPS://Example.com/"},
               {"", ""},
               {"   ", ""}};
  for (const auto& c : cases) EXPECT_EQ(PageURLForProperty(db::Property{.Url = c.url}), c.want) << c.url;
}

// Leaves the name empty; a test that wants a name in the description sets it afterwards.
settings::CompetitorMonitoringSiteSnapshot mon(std::string domain, int64_t pages, int64_t entities = 0) {
  return {.Domain = std::move(domain), .Name = "", .PageCount = pages, .EntityCount = entities};
}

TEST(Monitoring, Changes) {
  settings::CompetitorMonitoringSnapshot now{.Competitors = {mon("a.test", 135, 10)}};
  // Without an earlier snapshot there is nothing to compare with, and the result is no list at
  // all, which differs from an empty list meaning that nothing changed.
  EXPECT_FALSE(BuildMonitoringChanges(std::nullopt, now).has_value());

  auto same = BuildMonitoringChanges(now, now);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->empty());
  // The difference survives in the JSON: an empty list is written as [] and an absent one as null,
  // so a reader can tell a first run from a quiet one.
  EXPECT_NE(base::json::Marshal(CompetitorMonitoringReport{.Changes = same}).find("\"changes\":[]"),
            std::string::npos);
  EXPECT_NE(base::json::Marshal(CompetitorMonitoringReport{}).find("\"changes\":null"), std::string::npos);

  // Two changes are expected from three sites: new.test was not in the baseline, and a.test grew
  // by 135 - 120 = 15 pages. Its entities stayed at 10 and give no entry, and neither does
  // gone.test, which has left the list.
  settings::CompetitorMonitoringSnapshot before{.Competitors = {mon("a.test", 120, 10), mon("gone.test", 9)}};
  now.Competitors.push_back(mon("new.test", 40));
  now.Competitors.back().Name = "New";
  auto ch = BuildMonitoringChanges(before, now);
  ASSERT_TRUE(ch.has_value());
  ASSERT_EQ(ch->size(), 2u);
  // A new competitor is counted from 0, so its delta is its full page count. At 40 it sorts ahead
  // of the 15 pages of a.test.
  EXPECT_EQ((*ch)[0].Metric, "new_competitor");
  EXPECT_EQ((*ch)[0].Previous, 0);
  EXPECT_EQ((*ch)[0].Current, 40);
  EXPECT_EQ((*ch)[0].Delta, 40);
  EXPECT_EQ((*ch)[0].Description, "New appeared in monitoring baseline comparison");
  EXPECT_EQ((*ch)[1].Metric, "pages");
  EXPECT_EQ((*ch)[1].Delta, 15);
  EXPECT_EQ((*ch)[1].Description, "pages changed from 120 to 135");
}

TEST(Monitoring, SortAndCap) {
  settings::CompetitorMonitoringSnapshot before{.Competitors = {mon("b.test", 50), mon("a.test", 10)}};
  settings::CompetitorMonitoringSnapshot now{.Competitors = {mon("b.test", 20), mon("a.test", 30)}};
  // The result is dereferenced without a check, which holds because a baseline is passed in; with
  // none the optional would be empty.
  auto ch = *BuildMonitoringChanges(before, now);
  ASSERT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch[0].Domain, "b.test");  // |-30| before |+20|
  EXPECT_EQ(ch[0].Delta, -30);

  // The input lists b.test first, so finding a.test in front shows that the tie was sorted and not
  // left in input order.
  before = {.Competitors = {mon("b.test", 0), mon("a.test", 0)}};
  now = {.Competitors = {mon("b.test", 5), mon("a.test", 5)}};
  ch = *BuildMonitoringChanges(before, now);
  EXPECT_EQ(ch[0].Domain, "a.test");  // equal size: by domain

  before.Competitors.clear();
  now.Competitors.clear();
  // The changes run from 1 to 150 with the largest last in the input. Keeping 150 down to 51 shows
  // that the list is sorted before it is cut to 100; cutting first would keep 1 to 100.
  for (int i = 0; i < 150; ++i) {
    std::string d = "s" + std::to_string(i) + ".test";
    before.Competitors.push_back(mon(d, 0));
    now.Competitors.push_back(mon(d, i + 1));
  }
  ch = *BuildMonitoringChanges(before, now);
  ASSERT_EQ(ch.size(), 100u);
  EXPECT_EQ(ch.front().Delta, 150);
  EXPECT_EQ(ch.back().Delta, 51);
}

// ---- the HTML report ----------------------------------------------------------------

struct Reports {
  CompetitorEntityGapReport entities;
  CompetitorQualityComparisonReport quality;
  CompetitorTemplateGapReport templates;
  CompetitorSchemaGapReport schema;
  CompetitorLinkingComparisonReport linking;
  // Builds the page from whatever the fields hold at the time of the call, so a test can change a
  // field and call again. The defaults give a site with a name and an address but no links.
  std::string html(std::string name = "Site", std::string url = "https://site.test/", ExportLinks links = {}) const {
    return BuildExportReport(name, url, entities, quality, templates, schema, linking, links).HTML;
  }
};

// Counts matches that do not overlap, since the search goes on after the end of each one. The text
// looked for must not be empty, or the search would stay at the same place for ever.
size_t count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

TEST(ExportReport, EscapesEveryReportText) {
  Reports r;
  r.entities.GeneratedAt = "2024-03-05T23:30:00-05:00";
  // The empty domain in the middle must leave no stray comma: the line checked below joins just
  // the two others.
  r.entities.Competitors = {{.Domain = "a&b.test"}, {.Domain = ""}, {.Domain = "<c>.test"}};
  r.entities.Rows = {{.EntityName = "<script>alert(1)</script>", .Category = "\"people\"", .Status = "missing"}};
  r.templates.Rows = {{.Pattern = "/x/'{slug}'", .BestCompetitorDomain = "d<e", .Status = "trailing"}};
  // Statuses are matched by their exact case. "Missing" with a capital is not the known "missing"
  // and takes the path for unknown ones.
  r.schema.Rows = {{.SchemaType = "A&B", .BestCompetitorDomain = "\"q\"", .Status = "Missing"}};
  r.quality.CompareRows = {{.MetricLabel = "<b>", .Status = ""}};
  // With an empty address the header shows the property's name in its place, and that copy has to
  // be escaped as well.
  const std::string html = r.html("Tom & <Jerry>", "");
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&#34;people&#34;"), std::string::npos);
  EXPECT_NE(html.find("/x/&#39;{slug}&#39;"), std::string::npos);
  EXPECT_NE(html.find("d&lt;e"), std::string::npos);
  EXPECT_NE(html.find("A&amp;B"), std::string::npos);
  EXPECT_NE(html.find("<title>Competitor Report \xE2\x80\x93 Tom &amp; &lt;Jerry&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"url\">Tom &amp; &lt;Jerry&gt;</div>"), std::string::npos);  // no address
  EXPECT_NE(html.find("Compared against: a&amp;b.test, &lt;c&gt;.test"), std::string::npos);
  // The style sheet is raw text: the font address goes in unescaped.
  EXPECT_NE(html.find("<style>\n@import url('https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700;800"
                      "&display=swap');"),
            std::string::npos);
  EXPECT_EQ(html.find("&amp;display"), std::string::npos);
  // In UTC this moment is already 04:30 on 6 March, so a conversion to UTC or to the machine's
  // zone could show the wrong day.
  EXPECT_EQ(count(html, "5 March 2024"), 2u);  // the date in the text's own offset, header and footer
  // Unknown statuses get the grey badge with their own text.
  EXPECT_NE(html.find("color:#4b5563;padding:2px 10px;border-radius:4px;font-size:11px;font-weight:600\">Missing<"),
            std::string::npos);
  EXPECT_NE(html.find("color:#4b5563;padding:2px 10px;border-radius:4px;font-size:11px;font-weight:600\"></span>"),
            std::string::npos);
}

TEST(ExportReport, SectionsCapsAndCards) {
  Reports r;
  // Empty reports produce no sections of their own, yet the eight summary cards are still drawn.
  EXPECT_EQ(count(r.html(), "class=\"section\""), 1u);  // only the summary
  EXPECT_NE(r.html().find("No competitor crawls included."), std::string::npos);
  EXPECT_EQ(count(r.html(), "class=\"metric-card\""), 8u);

  // One row more than the limit of 100, so e99 is the last one shown, e100 is dropped and the note
  // appears.
  for (int i = 0; i < 101; ++i) r.entities.Rows.push_back({.EntityName = "e" + std::to_string(i), .Status = "tied"});
  for (int i = 0; i < 75; ++i) r.templates.Rows.push_back({.Pattern = "/p" + std::to_string(i), .Status = "missing"});
  r.schema.Rows = {{.SchemaType = "Article", .Status = "leading"}};
  r.schema.YourJSONLDCoverage = 62.4;
  r.schema.BestJSONLDCoverage = 80;
  r.linking.CompareRows = {{.MetricKey = "avg_inlinks", .MetricLabel = "Avg", .YourValue = 35, .BestCompetitor = 50,
                            .Gap = -15, .Status = "trailing"},
                           {.MetricKey = "generic_anchors", .YourValue = -7, .Status = "leading"}};
  const std::string html = r.html();
  EXPECT_NE(html.find("Showing top 100 of 101 entity rows."), std::string::npos);
  EXPECT_NE(html.find(">e99<"), std::string::npos);
  EXPECT_EQ(html.find(">e100<"), std::string::npos);
  EXPECT_EQ(html.find("URL template rows."), std::string::npos);  // exactly 75: all shown, no note
  EXPECT_NE(html.find("/p74"), std::string::npos);
  EXPECT_NE(html.find("JSON-LD coverage: your site 62%, best competitor 80%."), std::string::npos);
  // The two value cells turn the tenths back into a decimal, 35 into 3.5 and 50 into 5.0, while
  // the gap cell shows the whole number as stored.
  EXPECT_NE(html.find("<td class=\"num\">3.5</td><td class=\"num\">5.0</td><td class=\"num\">-15</td>"),
            std::string::npos);
  // A plain integer division of -7 by 10 gives 0 and loses the sign, so values between -1 and 0
  // need this check.
  EXPECT_NE(html.find("<td class=\"num\">-0.7</td>"), std::string::npos);
  // Cards count over all rows: 75 template gaps, 1 linking gap.
  EXPECT_NE(html.find("Template gaps</div><div class=\"value\">75<"), std::string::npos);
  EXPECT_NE(html.find("Linking gaps</div><div class=\"value\">1<"), std::string::npos);
  // Rows alternate white and grey from the first shown row.
  EXPECT_NE(html.find("<tr style=\"background:#ffffff\"><td>e0<"), std::string::npos);
  EXPECT_NE(html.find("<tr style=\"background:#f9fafb\"><td>e1<"), std::string::npos);

  // The coverage line goes away when both figures are 0, although the schema section still has a
  // row.
  r.schema.YourJSONLDCoverage = r.schema.BestJSONLDCoverage = 0;
  EXPECT_EQ(r.html().find("JSON-LD coverage"), std::string::npos);
}

TEST(ExportReport, LinksOnlyForWebAddresses) {
  struct Case {
    const char* site;
    bool link;
  } cases[] = {{"https://vendor.test/", true},
               {"http://vendor.test/", true},
               {"javascript:alert(1)", false},
               {"data:text/html,<b>x</b>", false},
               {"file:///etc/passwd", false},
               {"", false}};
  // Only http and https addresses may become links. For the others the product name stays as plain
  // text and the address must not turn up anywhere in the page.
  for (const auto& c : cases) {
    Reports r;
    const std::string html = r.html("Site", "https://site.test/", {.siteURL = c.site});
    EXPECT_EQ(html.find("<a ") != std::string::npos, c.link) << c.site;
    EXPECT_NE(html.find("Quorvatel</"), std::string::npos) << c.site;
    // Searching for an empty text succeeds at position 0, so the empty case looks for a control
    // character that the page does not hold.
    if (!c.link) EXPECT_EQ(html.find(c.site[0] ? c.site : "\x01"), std::string::npos) << c.site;
  }
}

// Full timestamps, with or without fractions, and plain dates are rewritten with the day's leading
// zero dropped. Text that is no valid date, such as one with month 13, comes back unchanged.
TEST(ExportReport, Dates) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"2024-03-05T23:30:00-05:00", "5 March 2024"},
               {"2024-12-31T10:00:00.123Z", "31 December 2024"},
               {"2024-01-09", "9 January 2024"},
               {"yesterday", "yesterday"},
               {"2024-13-01", "2024-13-01"}};
  for (const auto& c : cases) EXPECT_EQ(formatExportDate(c.in), c.want) << c.in;
}

// ---- briefing and merge ------------------------------------------------------------

TEST(Briefing, CapsAndSigns) {
  BriefingReports r{.propertyName = "Site", .propertyURL = "https://site.test/", .crawledCount = 1};
  r.entities.Competitors = {{.Domain = "a.test", .Name = "A", .TotalPages = 12}};
  // These 25 leading rows use up the rows that are examined, so the one real gap added after them
  // stays out of the text. The limit applies to rows looked at, not to gaps found.
  for (int i = 0; i < 25; ++i) r.entities.Rows.push_back({.EntityName = "lead" + std::to_string(i), .Status = "leading"});
  r.entities.Rows.push_back({.EntityName = "late", .Status = "trailing"});
  // A row with the status missing is enough for the heading to be written, but it is not listed
  // itself; the heading is followed directly by a blank line.
  r.pagespeed.CompareRows = {{.MetricLabel = "Performance (mobile)", .Strategy = "mobile", .Status = "missing"}};
  r.monitoring.Changes = std::vector<CompetitorMonitoringChange>{
      {.Domain = "a.test", .Metric = "pages", .Previous = 1, .Current = 6, .Delta = 5},
      {.Domain = "a.test", .Metric = "entities", .Previous = 3, .Current = 3, .Delta = 0},
      {.Domain = "a.test", .Metric = "orphan_pages", .Previous = 4, .Current = 1, .Delta = -3}};
  const std::string b = WriteCompetitorBriefing(r);
  EXPECT_TRUE(b.starts_with("Property name: Site\nProperty URL: https://site.test/\n\n=== Competitor setup ===\n"
                            "Saved competitors: 1; crawled for comparison: 1\n- A (a.test): 12 pages crawled\n\n"));
  EXPECT_EQ(b.find("- late ("), std::string::npos);  // row 26 is not examined
  EXPECT_NE(b.find("=== PageSpeed comparison ===\n\n"), std::string::npos);
  // Deltas carry an explicit sign, and zero counts as positive: 5 gives +5, 0 gives +0 and -3
  // stays as it is.
  EXPECT_NE(b.find("(delta +5)"), std::string::npos);
  EXPECT_NE(b.find("(delta +0)"), std::string::npos);
  EXPECT_NE(b.find("(delta -3)"), std::string::npos);
  EXPECT_NE(b.find("- pages (a.test): 1 \xE2\x86\x92 6"), std::string::npos);

  // With no rows and no changes, these two sections lose their headings as well, whereas the
  // linking heading is still written and closes the text.
  r.pagespeed.CompareRows.clear();
  r.monitoring.Changes = std::vector<CompetitorMonitoringChange>{};
  const std::string bare = WriteCompetitorBriefing(r);
  EXPECT_EQ(bare.find("PageSpeed"), std::string::npos);
  EXPECT_EQ(bare.find("Monitoring"), std::string::npos);
  EXPECT_TRUE(bare.ends_with("=== Internal linking comparison ===\n\n"));
}

// Items get numbered titles; a count of 0 makes the empty section that a merge is expected to
// drop.
models::ActionPlanSection section(std::string title, int items) {
  models::ActionPlanSection s{.Title = std::move(title)};
  for (int i = 0; i < items; ++i) s.Items.push_back({.Title = "item" + std::to_string(i)});
  return s;
}

// A title that already begins with "Competitive", in either case, is kept; other titles get the
// prefix, and an empty one becomes "Competitive actions". The section without items is dropped,
// which leaves one main section plus three. An empty main summary gives the focus line alone,
// without blank lines in front.
TEST(PlanMerge, TitlesSummaryAndRepeat) {
  models::PropertyActionPlan mainPlan{.PropertyID = 1, .PropertyName = "Site", .Summary = "",
                                      .Sections = {section("Fix errors", 1)}};
  models::PropertyActionPlan comp{.Summary = "S",
                                  .Sections = {section("COMPETITIVE gaps", 1), section("Quick Wins (Next 7 Days)", 2),
                                               section("", 1), section("Empty", 0)}};
  auto merged = mergeCompetitorIntoMainPlan(mainPlan, comp);
  EXPECT_EQ(merged.Summary, "Competitive focus: S");
  ASSERT_EQ(merged.Sections.size(), 4u);
  EXPECT_EQ(merged.Sections[0].Title, "Fix errors");
  EXPECT_EQ(merged.Sections[1].Title, "COMPETITIVE gaps");
  EXPECT_EQ(merged.Sections[2].Title, "Competitive: Quick Wins (Next 7 Days)");
  EXPECT_EQ(merged.Sections[2].Items.size(), 2u);
  EXPECT_EQ(merged.Sections[3].Title, "Competitive actions");

  mainPlan.Summary = "Main";
  merged = mergeCompetitorIntoMainPlan(mainPlan, comp);
  EXPECT_EQ(merged.Summary, "Main\n\nCompetitive focus: S");

  // Merging again into the merged plan replaces what the first merge added.
  comp.Summary = "T";
  comp.Sections = {section("Backlinks", 1)};
  // The input is the merged plan, not the main one. Its three competitor sections and the old
  // focus line must go before the new ones are added, leaving 1 + 1 sections.
  auto again = mergeCompetitorIntoMainPlan(merged, comp);
  EXPECT_EQ(again.Summary, "Main\n\nCompetitive focus: T");
  ASSERT_EQ(again.Sections.size(), 2u);
  EXPECT_EQ(again.Sections[0].Title, "Fix errors");
  EXPECT_EQ(again.Sections[1].Title, "Competitive: Backlinks");
  // Merging the same plan once more changes nothing; comparing the JSON covers the written fields
  // at once.
  EXPECT_EQ(base::json::Marshal(mergeCompetitorIntoMainPlan(again, comp)), base::json::Marshal(again));
}

// Sections the model itself titled "Competitive ..." belong to the main
// plan: no merge, the first or a later one, takes them away; a later merge
// replaces only what the earlier merge added.
TEST(PlanMerge, KeepsTheMainPlansOwnCompetitiveSections) {
  models::PropertyActionPlan mainPlan{.PropertyID = 1,
                                      .Summary = "Main",
                                      .Sections = {section("Competitive Landscape", 2), section("Fix errors", 1)}};
  models::PropertyActionPlan comp{.Summary = "S", .Sections = {section("Competitive gaps", 1), section("Links", 1)}};
  auto titles = [](const models::PropertyActionPlan& p) {
    std::vector<std::string> out;
    for (const auto& s : p.Sections) out.push_back(s.Title);
    return out;
  };
  // Main sections come first in their own order, then those of the competitor plan. "Competitive
  // gaps" needs no prefix, so its title looks just like the main plan's own "Competitive
  // Landscape", and the title alone cannot tell which one to replace.
  const std::vector<std::string> want = {"Competitive Landscape", "Fix errors", "Competitive gaps",
                                         "Competitive: Links"};
  auto merged = mergeCompetitorIntoMainPlan(mainPlan, comp);
  EXPECT_EQ(titles(merged), want);
  EXPECT_EQ(merged.Sections[0].Items.size(), 2u);
  auto again = mergeCompetitorIntoMainPlan(merged, comp);
  EXPECT_EQ(titles(again), want);
  EXPECT_EQ(again.Summary, "Main\n\nCompetitive focus: S");
  // The mark travels with the stored plan.
  models::PropertyActionPlan stored;
  ASSERT_TRUE(base::json::Unmarshal(base::json::Marshal(again), stored));
  // This competitor plan has no summary, so the merge must take out the old focus line and add
  // none, leaving "Main". Had the mark been lost in the JSON, the sections of the earlier merge
  // would remain or the main plan's own would vanish.
  comp = {.Sections = {section("Other", 1)}};
  auto third = mergeCompetitorIntoMainPlan(stored, comp);
  EXPECT_EQ(titles(third), (std::vector<std::string>{"Competitive Landscape", "Fix errors", "Competitive: Other"}));
  EXPECT_EQ(third.Summary, "Main");
}

}  // namespace
