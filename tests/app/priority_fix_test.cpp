// The plain steps behind indexation coverage and the priority fix list: the
// index status label, the row filter, the page metrics, and the category,
// effort hint and why-now text of one entry at their edges.

#include <gtest/gtest.h>

#include <ctime>

#include "app/priority_fix.h"

namespace {

using models::PriorityFixItem;
using models::Result;
using models::VerificationIssue;

// Builds one finding. The parameters put message before field so that most rows can leave out
// severity and field, while the designated initialisers follow the order Category, Field, Message,
// Severity, as C++ requires them in declaration order.
VerificationIssue fixIssue(std::string category, std::string message, std::string severity = "warning",
                        std::string field = "") {
  return {.Category = std::move(category), .Field = std::move(field), .Message = std::move(message),
          .Severity = std::move(severity)};
}

// The rows pin the order of the checks by setting up several matches at once. A noindex directive
// beats even status 0 on an uncrawled address, and an HTTP error beats Search Console data. Search
// Console data in turn beats a missing sitemap entry, as the status 399 row shows, which also
// keeps 399 on the good side of the error limit.
TEST(IndexStatusLabel, FirstMatchWins) {
  struct Case {
    std::string robots;
    int64_t status;
    bool gsc, crawled, sitemap;
    std::string want;
  };
  // Values run robots, status, gsc, crawled, sitemap. Status 0 reads as an HTTP error only when
  // crawled is true; with crawled false the same 0 gives "In GSC (not crawled)" or "Sitemap only".
  // For a crawled page without Search Console data, the missing sitemap entry is reported ahead of
  // the missing data.
  const Case cases[] = {
      {"  Max-Snippet:20, NOINDEX ", 200, true, true, true, "Noindex"},
      {"noindex", 0, false, false, true, "Noindex"},
      {"", 0, true, true, true, "HTTP error"},  // stored without a response
      {"", 404, true, true, true, "HTTP error"},
      {"nofollow", 399, true, true, false, "In GSC"},
      {"", 200, false, true, true, "No GSC data"},
      {"", 200, false, true, false, "Not in sitemap"},
      {"", 0, true, false, true, "In GSC (not crawled)"},
      {"", 0, false, false, true, "Sitemap only"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::indexStatusLabel(c.robots, c.status, c.gsc, c.crawled, c.sitemap), c.want)
        << c.robots << " " << c.status;
}

TEST(FilterIndexationRows, CategoriesKeepTheirRowsInOrder) {
  auto row = [](std::string url, std::string category, bool crawled, bool gsc, int64_t clicks, int64_t sessions) {
    return models::IndexationCoverageRow{.URL = std::move(url), .InCrawl = crawled, .HasGscData = gsc,
                                         .GscClicks = clicks, .GaSessions = sessions, .Category = std::move(category)};
  };
  // Category and figures disagree on purpose: "crawl-traffic" is labelled crawl_only yet has
  // Search Console data and 12 clicks. That separates filters that go by the label from filters
  // that go by the figures.
  const std::vector<models::IndexationCoverageRow> rows = {
      row("crawl-traffic", "crawl_only", true, true, 12, 0), row("traffic", "with_traffic", true, false, 0, 3),
      row("gsc", "in_gsc", true, true, 0, 0),                row("none", "no_gsc", true, false, 0, 0),
      row("crawl-bare", "crawl_only", true, false, 0, 0),    row("sitemap", "sitemap_only", false, false, 0, 0),
  };
  struct Case {
    std::string category;
    std::vector<std::string> want;
  };
  const std::vector<std::string> every = {"crawl-traffic", "traffic", "gsc", "none", "crawl-bare", "sitemap"};
  // with_traffic picks up the crawl_only row with 12 clicks as well as the row with 3 sessions, so
  // the label alone does not decide. no_gsc takes crawled rows without Search Console data
  // whatever their label, and leaves out "sitemap", which has no such data either but was not
  // crawled. An unknown or empty category filters nothing.
  const Case cases[] = {
      {"", every},
      {"bogus", every},
      {"Crawl_Only", every},  // exact values only
      {"crawl_only", {"crawl-traffic", "crawl-bare"}},
      {"sitemap_only", {"sitemap"}},
      {"with_traffic", {"crawl-traffic", "traffic"}},
      {"no_gsc", {"traffic", "none", "crawl-bare"}},
  };
  // The vectors are compared element by element, so a filter that returned the right rows in
  // another order would fail too.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& r : app::filterIndexationRows(rows, c.category)) got.push_back(r.URL);
    EXPECT_EQ(got, c.want) << c.category;
  }
}

// The end is yesterday, 28 February, and the start lies 28 days before it, 31 January. Counting
// both ends, the window covers 29 dates.
TEST(DefaultAnalyticsDateRange, YesterdayBackTwentyEightDays) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;  // 1 March: the window crosses February
  tm.tm_mday = 1;
  tm.tm_hour = 9;
  // A negative value makes mktime work out for itself whether daylight saving time applies, so 9
  // o'clock is local time in whatever zone the test runs.
  tm.tm_isdst = -1;
  auto [start, end] = app::defaultAnalyticsDateRange(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
  EXPECT_EQ(start, "2026-01-31");
  EXPECT_EQ(end, "2026-02-28");
}

TEST(ApplyExpertPageMetrics, PageFiguresThenMapPairsThenStatusAndQuery) {
  const std::map<std::string, app::PageTrafficFigures> metrics = {
      {"https://example.com/a", {.GscClicks = 9, .GscImpressions = 90, .GaSessions = 40, .GaPageViews = 60}}};
  const std::map<std::string, app::topQueryEntry> queries = {{"https://example.com/a", {"red shoes", 7, 2.5}}};

  // The page has Analytics figures of its own but no Search Console pair.
  Result page;
  // One non-zero figure is enough for the page's Analytics pair to count as present. Sessions stay
  // 3 and page views stay 0 instead of being filled with 60 from the map. The Search Console pair
  // is 0 and 0 on the page, so 9 and 90 come from the map.
  page.GaSessions = 3;
  page.XRobotsTag = "";
  PriorityFixItem item{.URL = "https://www.example.com/a/", .ResultID = "id", .StatusCode = 200};
  app::applyExpertPageMetrics(item, &page, &metrics, &queries);
  EXPECT_EQ(item.GscClicks, 9);
  EXPECT_EQ(item.GscImpressions, 90);
  EXPECT_EQ(item.GaSessions, 3);
  EXPECT_EQ(item.GaPageViews, 0);
  EXPECT_EQ(item.IndexStatus, "In GSC");
  EXPECT_EQ(item.TopQuery, "red shoes");
  EXPECT_EQ(item.TopQueryClicks, 7);
  EXPECT_DOUBLE_EQ(item.TopQueryPosition, 2.5);

  // Without a page or id the address is not crawled; a noindex page wins.
  PriorityFixItem bare{.URL = "https://example.org/x"};
  // The address is not in the metrics map, and the query map may be null. With no clicks or
  // impressions and nothing crawled, the label falls through to the last one.
  app::applyExpertPageMetrics(bare, nullptr, &metrics, nullptr);
  EXPECT_EQ(bare.IndexStatus, "Sitemap only");
  page.XRobotsTag = "NoIndex";
  PriorityFixItem hidden{.URL = "https://example.org/x", .StatusCode = 200};
  // Both maps are null here, and the item has no ResultID. The directive is read from the page and
  // matched without regard to case.
  app::applyExpertPageMetrics(hidden, &page, nullptr, nullptr);
  EXPECT_EQ(hidden.IndexStatus, "Noindex");
}

// Values below 1000 are printed as they are, larger ones are divided by 1000 with one decimal, so
// 1234 becomes 1.2k. There is no unit above k: two million stays 2000.0k.
TEST(FormatCompactInt, Edges) {
  const std::pair<int64_t, std::string> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1.0k"}, {1234, "1.2k"}, {15500, "15.5k"}, {2000000, "2000.0k"}};
  for (const auto& [n, want] : cases) EXPECT_EQ(app::formatCompactInt(n), want) << n;
}

// Each step removes the current winner to expose the next choice. Messages of blanks only are
// passed over, even at error severity.
TEST(PrimaryIssue, ErrorFirstThenAnySeoThenSecurity) {
  Result r;
  r.SEOVerificationErrors = {fixIssue("meta", "  "), fixIssue("h1", "Missing H1"), fixIssue("meta", " Bad title ", "error"),
                             fixIssue("content", "   ", "error")};
  r.SecurityVerificationErrors = {fixIssue("security", "No HSTS", "error")};
  EXPECT_EQ(app::primaryIssueFromResult(r), " Bad title ");  // untrimmed
  // Index 2 is the "Bad title" error. The error left over has a blank message, so the choice falls
  // to the first SEO finding with text, "Missing H1". That warning still goes ahead of the
  // security finding, although the latter is an error.
  r.SEOVerificationErrors.erase(r.SEOVerificationErrors.begin() + 2);
  EXPECT_EQ(app::primaryIssueFromResult(r), "Missing H1");
  r.SEOVerificationErrors = {fixIssue("meta", "")};
  EXPECT_EQ(app::primaryIssueFromResult(r), "No HSTS");
  r.SecurityVerificationErrors.clear();
  EXPECT_EQ(app::primaryIssueFromResult(r), "");
}

// Category and effort hint are checked on the same row because they can come from different
// findings. In "http before meta" the http finding makes the category technical, while the hint
// comes from the title finding after it.
TEST(FixCategoryAndEffort, Tables) {
  struct Case {
    std::string name;
    std::string reason;
    int64_t status;
    bool withPage;
    std::vector<VerificationIssue> seo;
    size_t security;
    std::string category, hint;
  };
  // For broken and orphan items the reason settles both results and the h1 finding is ignored.
  // Otherwise findings that suggest no edit are skipped until one does: images gives way to h1,
  // and a meta finding about keywords gives way to canonical. If none does, the issue count
  // decides: 2 in "robots and security" still gives "Quick CMS fix", 3 in "many undecided" asks
  // for a review.
  const Case cases[] = {
      {"server error", "broken", 503, true, {}, 0, "technical", "Needs dev — server error"},
      {"not found", "broken", 404, true, {fixIssue("h1", "x")}, 0, "technical", "Restore page or add redirect"},
      {"gone", "broken", 410, true, {}, 0, "technical", "Check redirect chain / server config"},
      {"no status", "broken", 0, false, {}, 0, "technical", "Check redirect chain / server config"},
      {"orphan", "orphan", 200, true, {fixIssue("h1", "x")}, 0, "internal_links", "Add internal links from hub pages"},
      {"split query", "cannibalization", 0, false, {}, 0, "consolidation", "Consolidate or differentiate targeting"},
      {"no record", "high_impact", 200, false, {}, 0, "content", "Review in page viewer"},
      {"images then h1", "high_impact", 200, true, {fixIssue("images", "alt"), fixIssue("h1", "x")}, 0, "content",
       "Adjust H1 on page"},
      {"robots and security", "high_impact", 200, true, {fixIssue("robots", "blocked")}, 1, "technical",
       "Quick CMS fix"},
      {"http before meta", "high_impact", 200, true, {fixIssue("http", "slow"), fixIssue("meta", "x", "warning", "title")},
       0, "technical", "Edit title tag in CMS"},
      {"title in message", "high_impact", 200, true, {fixIssue("meta", "The TITLE is too long")}, 0, "content",
       "Edit title tag in CMS"},
      {"description field", "high_impact", 200, true, {fixIssue("meta", "too short", "warning", "description")}, 0,
       "content", "Edit meta description in CMS"},
      {"undecided meta, then canonical", "high_impact", 200, true,
       {fixIssue("meta", "keywords present", "warning", "keywords"), fixIssue("canonical", "missing")}, 0, "content",
       "Fix canonical tag"},
      {"jsonld", "high_impact", 200, true, {fixIssue("jsonld", "bad type")}, 0, "technical",
       "Fix structured data markup"},
      {"many undecided", "high_impact", 200, true, {fixIssue("images", "a"), fixIssue("links", "b"), fixIssue("http", "c")}, 0,
       "technical", "Review issues in page viewer"},
      {"nothing", "high_impact", 200, true, {}, 0, "content", "Quick CMS fix"},
  };
  for (const auto& c : cases) {
    Result page;
    page.SEOVerificationErrors = c.seo;
    page.SecurityVerificationErrors.assign(c.security, fixIssue("security", "s"));
    // The count is derived from the findings of the row, so it stays in step with the page. It is
    // also set when the page itself is withheld.
    PriorityFixItem item{.Reason = c.reason,
                         .IssueCount = static_cast<int64_t>(c.seo.size() + c.security),
                         .StatusCode = c.status};
    const Result* p = c.withPage ? &page : nullptr;
    EXPECT_EQ(app::fixCategoryForItem(item, p), c.category) << c.name;
    EXPECT_EQ(app::effortHintForItem(item, p), c.hint) << c.name;
  }
}

TEST(BuildWhyNow, PartsAndJoins) {
  struct Case {
    std::string name;
    PriorityFixItem item;
    std::string want;
  };
  // Clicks bring the "High impact:" prefix; sessions alone do not. Sessions are named from 500, so
  // 450 is dropped and 999 is shown. An issue count appears only where there is no primary issue,
  // and a negative delta is left out of the text.
  const Case cases[] = {
      {"traffic then primary issue",
       {.Reason = "high_impact", .IssueCount = 4, .GscClicks = 1200, .GaSessions = 450, .PrimaryIssue = "M"},
       "High impact: 1.2k GSC clicks · M"},
      {"sessions from 500", {.Reason = "high_impact", .GaSessions = 500}, "500 GA sessions"},
      {"no primary issue", {.Reason = "high_impact", .IssueCount = 3}, "3 open issue(s)"},
      {"delta after traffic",
       {.Reason = "high_impact", .IssueCount = 5, .GscClicks = 15500, .GaSessions = 999, .NewIssuesDelta = 2,
        .PrimaryIssue = "Missing H1"},
       "High impact: 15.5k GSC clicks · 999 GA sessions · +2 issue(s) since last snapshot · Missing H1"},
      {"fewer issues than before", {.Reason = "orphan", .IssueCount = 1, .NewIssuesDelta = -2}, "1 issue(s) on page"},
      {"broken with clicks", {.Reason = "broken", .StatusCode = 503, .GscClicks = 40},
       "High impact: 40 GSC clicks · broken page with search traffic"},
      {"broken without clicks", {.Reason = "broken", .StatusCode = 404}, ""},
      {"orphan with clicks", {.Reason = "orphan", .GscClicks = 1}, "High impact: 1 GSC clicks · orphan with search traffic"},
      {"quiet orphan", {.Reason = "orphan"}, ""},
      {"quiet orphan with issues", {.Reason = "orphan", .IssueCount = 2}, "2 issue(s) on page"},
      {"split query", {.Reason = "cannibalization"}, "query split across multiple URLs"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::buildWhyNow(c.item), c.want) << c.name;
}

// The last argument is the earlier issue count: 5 now against 3 before gives a delta of 2. The
// text is built from the delta and the primary issue, so both have to be set before it.
TEST(EnrichPriorityFixItem, DeltaOnlyAgainstAKnownCount) {
  Result page;
  page.SEOVerificationErrors = {fixIssue("h1", "Missing H1"), fixIssue("meta", "a"), fixIssue("meta", "b"),
                                fixIssue("images", "c"), fixIssue("links", "d")};
  PriorityFixItem item{.Reason = "high_impact", .IssueCount = 5, .GscClicks = 12};
  app::enrichPriorityFixItem(item, &page, 3);
  EXPECT_EQ(item.NewIssuesDelta, 2);
  EXPECT_EQ(item.PrimaryIssue, "Missing H1");
  EXPECT_EQ(item.FixCategory, "content");
  EXPECT_EQ(item.EffortHint, "Adjust H1 on page");
  EXPECT_EQ(item.WhyNow, "High impact: 12 GSC clicks · +2 issue(s) since last snapshot · Missing H1");

  PriorityFixItem unknown{.Reason = "high_impact", .IssueCount = 5};
  // -1 means that no earlier count is known. Subtracting it like a real count would report 5 -
  // (-1) = 6 new issues.
  app::enrichPriorityFixItem(unknown, &page, -1);
  EXPECT_EQ(unknown.NewIssuesDelta, 0);
  EXPECT_EQ(unknown.WhyNow, "Missing H1");
  PriorityFixItem same{.Reason = "high_impact", .IssueCount = 5};
  app::enrichPriorityFixItem(same, &page, 5);
  EXPECT_EQ(same.NewIssuesDelta, 0);
}

}  // namespace
