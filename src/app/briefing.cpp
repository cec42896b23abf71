// The property briefing: a compact plain-text account of everything the
// service knows about a property, written for the model before it drafts the
// action plan, and later the list of addresses a plan may cite. Each block
// is written only when its source has data; a source that fails leaves its
// block out. Several blocks carry guard sentences that keep the model from
// reading more into the figures than they hold.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "competitor/list.h"
#include "ai/answer.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "settings/settings.h"

namespace app {

namespace {

// The word "above" refers to the JS rendering line, so the overview has to write that line before
// this sentence.
constexpr std::string_view kLinkExtractionNote =
    "Link extraction uses the server-returned HTML anchors only unless JS rendering is enabled (above).";
constexpr std::string_view kOrphanDefinitionNote =
    "Orphan pages are crawled URLs with no incoming internal link in this crawl's link graph — this is not proof of client-side script navigation.";
// Points at "the numbers below", and so belongs in the methodology block, ahead of the figures.
constexpr std::string_view kNoInventedCausesNote =
    "Do not invent root causes (script-rendered navigation, SPA routing, CDN quirks, CMS faults) unless the numbers below prove it.";
constexpr std::string_view kNoCrawlDataNote =
    "NOTE: This property has no crawl data. Do not invent health or optimisation percentages, orphan counts or sitemap gaps; recommend running a crawl first.";
// Chosen when no address is covered or sitemap-only but some were crawled. It keeps the model from
// reading an unfound sitemap as a missing one.
constexpr std::string_view kNoSitemapNote =
    "NOTE: No sitemap URLs were discovered for this property. Do not recommend creating a sitemap as a quick win until /sitemap.xml and the robots.txt Sitemap directives are confirmed missing; prefer a sitemap refresh or discovery check, first.";
constexpr std::string_view kZeroOverlapNote =
    "NOTE: Zero overlap between large sitemap and crawl sets often means they name the site differently (www or not, other scheme). Do not call the sitemap missing or abandoned until host and scheme match up.";
// Makes its advice depend on whether JS rendering was on, so the ENABLED or DISABLED line is
// written just before it.
constexpr std::string_view kOrphanAdviceNote =
    "Recommend adding internal links to these pages or verifying link extraction; do not call the navigation client-side script unless JS rendering was enabled and these pages still lack any inlinks now.";

// Rows requested from the orphan list; kBriefingOrphans limits how many of them are written.
constexpr int32_t kBriefingOrphanPageSize = 10;
constexpr size_t kBriefingOrphans = 5;
constexpr int32_t kBriefingHighImpactPages = 50;
constexpr size_t kBriefingTopics = 20;
constexpr size_t kBriefingClusters = 15;
constexpr size_t kBriefingClusterPages = 4;
constexpr size_t kBriefingCategories = 8;
constexpr size_t kBriefingCategoryExamples = 3;
// Larger than kBriefingCategoryExamples, so rows with a blank address can be passed over: with
// five rows fetched, two may be blank and three examples are still found.
constexpr int32_t kBriefingCategoryRows = 5;
constexpr size_t kBriefingDuplicateGroups = 3;
constexpr size_t kBriefingDuplicateURLs = 3;
constexpr int32_t kBriefingSitemapOnly = 5;
constexpr size_t kBriefingRobotsLines = 8;
constexpr size_t kBriefingEntityGapRows = 8;
constexpr size_t kBriefingTemplateGapRows = 5;
// The analytics heading says "last 30 days" as fixed text, so a change here needs the same change
// there.
constexpr int kBriefingWindowDays = 30;

// Gives "=== Orphan Pages ===" for the title "Orphan Pages". It adds no blank line before itself,
// so each block ends with one to stay apart from the next.
void header(std::string& b, std::string_view title) { b += fmt::format("=== {} ===\n", title); }

// A missing key counts as zero. Using find leaves the const map untouched, where operator[] would
// try to insert.
int64_t countOf(const std::map<std::string, int64_t>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

// Judges each line by itself and keeps Disallow lines in file order, up to kBriefingRobotsLines.
// User-agent lines are not kept, so the result does not say which crawler a rule is for. From
// "User-agent: *", "Disallow: /$" and "disallow: /cart" only the last comes back.
std::vector<std::string> robotsDisallowHighlights(std::string_view robotsTxt) {
  std::vector<std::string> kept;
  for (const std::string& raw : base::Split(robotsTxt, "\n")) {
    std::string_view line = base::TrimSpace(raw);
    // "disallow:" has 9 characters. The length test also guards the substr(9) below, which throws
    // when the line is shorter; at exactly 9 it yields an empty value. A space before the colon
    // makes the comparison fail, so such a line is skipped.
    if (line.size() < 9 || !base::AsciiEqualFold(line.substr(0, 9), "disallow:")) continue;
    // "Disallow: /$" blocks only the home page; everything else, an empty
    // value and a bare "/" included, is worth the model's attention.
    if (base::TrimSpace(line.substr(9)) == "/$") continue;
    // Copies the text, because line is a view into a string from Split that is gone once the loop
    // ends.
    kept.emplace_back(line);
    if (kept.size() == kBriefingRobotsLines) break;
  }
  return kept;
}

// Appends to b and never clears it, so the caller can put text before or after. The order of
// blocks matters, as several guard sentences refer to what stands above or below them. The metrics
// come from the caller; the other figures are looked up here, and the crawl total decides whether
// the sitemap and orphan blocks are tried at all.
void AppService::writeBriefingOverview(std::string& b, int64_t propertyID, const db::Property& prop,
                                       const models::DashboardMetrics& m) {
  // 1. Head.
  b += "Property name: " + prop.Name + "\n";
  b += "Property URL: " + prop.Url + "\n\n";

  // 2. How the pages were fetched.
  bool jsRendering = false;
  // Without a config the false set above stands. The value is used twice, here in the methodology
  // block and again in the orphan block, so the two agree.
  if (auto cfg = settings::GetPropertyCrawlConfig(ctx_, db_.get(), propertyID)) jsRendering = cfg->JSRendering;
  header(b, "Crawl methodology");
  b += fmt::format("JS rendering (headless): {}\n", jsRendering);
  b += std::string(kLinkExtractionNote) + "\n";
  b += std::string(kOrphanDefinitionNote) + "\n";
  b += std::string(kNoInventedCausesNote) + "\n\n";

  // 3. Crawl and verification figures.
  const int64_t total = m.TotalResults;
  header(b, "Crawl & verification overview");
  b += fmt::format("Total pages: {}\n", total);
  // With no pages, the scores and counts would be zeros that look like measurements. The else
  // branch writes a plain warning in their place.
  if (total != 0) {
    b += fmt::format("Pages with critical SEO errors: {}\n", m.PagesWithIssues);
    b += fmt::format("Pages with warnings: {}\n", m.PagesWithWarnings);
    b += fmt::format("Pages with suggestions: {}\n", m.PagesWithSuggestions);
    b += fmt::format("Pages with improvements (warnings and/or suggestions): {}\n", m.PagesWithImprovements);
    b += fmt::format("Optimization score: {}%\n", m.ImprovementOpportunityScore);
    // Tested before it is dereferenced, since the severity counts may be absent as well as empty.
    if (m.IssueCountBySeverity && !m.IssueCountBySeverity->empty()) {
      b += "Issue counts by severity:\n";
      // A fixed list puts the gravest first; the map itself would sort them as error, info,
      // warning. A severity with no findings gets no line.
      for (const char* sev : {"error", "warning", "info"})
        if (int64_t n = countOf(*m.IssueCountBySeverity, sev); n > 0) b += fmt::format("- {}: {}\n", sev, n);
    }
    b += fmt::format("Pages with security issues: {}\n", m.PagesWithSecurityIssues);
    b += fmt::format("Average security grade: {}\n", m.AverageSecurityGrade);
    b += fmt::format("Non-200 responses: {}\n", m.Non200Count);
    b += fmt::format("Duplicate page count: {} (across {} groups)\n", m.DuplicatePageCount, m.DuplicateGroupCount);
    // The average is rounded to whole milliseconds, so 249.6 is written as 250.
    b += fmt::format("Average response time (ms): {:.0f}; max: {}\n", m.AvgResponseTimeMs, m.MaxResponseTimeMs);
    if (!m.IssueCountByCategory.empty()) {
      b += "Issue counts by category:\n";
      for (const auto& [category, n] : m.IssueCountByCategory) b += fmt::format("- {}: {}\n", category, n);
    }
    b += "\n";
  } else {
    b += std::string(kNoCrawlDataNote) + "\n\n";
  }

  // 4. Sitemap against crawl.
  if (total > 0) {
    auto coverage = GetSitemapCoverageForProperty(propertyID);
    if (coverage && !coverage->empty()) {
      // Reads the three figures through countOf, so a key absent from the map is zero and takes
      // part in the choice of note below.
      const int64_t covered = countOf(*coverage, "covered"), sitemapOnly = countOf(*coverage, "sitemap_only"),
                    crawlOnly = countOf(*coverage, "crawl_only");
      header(b, "Sitemap vs crawl coverage");
      b += fmt::format("URLs in both sitemap & crawl (covered): {}\n", covered);
      b += fmt::format("URLs only in sitemap (not crawled): {}\n", sitemapOnly);
      b += fmt::format("URLs only in crawl (not in sitemap): {}\n", crawlOnly);
      // Both notes need covered to be zero and some crawled addresses. With 0 covered, 0
      // sitemap-only and 120 crawl-only the sitemap note is written; with 0, 80 and 120 it is the
      // overlap note. A single covered address rules out both, as it shows that the two sets can
      // match.
      if (covered == 0 && sitemapOnly == 0 && crawlOnly > 0)
        b += std::string(kNoSitemapNote) + "\n";
      else if (covered == 0 && sitemapOnly > 0 && crawlOnly > 0)
        b += std::string(kZeroOverlapNote) + "\n";
      b += "\n";
    }
  }

  // 5. Orphan pages.
  if (total > 0) {
    // Total covers the whole list while Results is one page of it. With 42 orphans the block
    // states 42 and lists five addresses, which spares the model a long list without hiding its
    // size.
    auto orphans = ListOrphanPagesForProperty(propertyID, 1, kBriefingOrphanPageSize);
    if (orphans && orphans->Total > 0) {
      header(b, "Orphan Pages");
      b += fmt::format("Total Orphan Pages (0 incoming internal links): {}\n", orphans->Total);
      b += fmt::format("JS rendering was {} for this crawl.\n", jsRendering ? "ENABLED" : "DISABLED");
      b += std::string(kOrphanAdviceNote) + "\n";
      for (size_t i = 0; i < orphans->Results.size() && i < kBriefingOrphans; ++i)
        b += "- " + orphans->Results[i].URL + "\n";
      b += "\n";
    }
  }

  // One pair of dates serves both the analytics and the search blocks, so their figures cover the
  // same window. On 31 March the start is 1 March.
  const std::string start = base::LocalDate(now(), -kBriefingWindowDays), end = base::LocalDate(now(), 0);

  // 6. Analytics.
  if (prop.GaPropertyID.Valid && !base::TrimSpace(prop.GaPropertyID.String).empty()) {
    // The id is nullable and may be blank, so both are ruled out first. It is trimmed again here
    // because the test above does not change the stored value.
    auto report = briefingAnalyticsReport(propertyID, std::string(base::TrimSpace(prop.GaPropertyID.String)), start,
                                          end);
    // A report can come back without an error and still have no property id; that is treated as
    // having no analytics.
    if (report && !report->PropertyID.empty()) {
      header(b, "Analytics (GA4, last 30 days)");
      b += fmt::format("Sessions: {}, page views: {}\n", report->TotalSessions, report->TotalPageViews);
      b += fmt::format("Average session duration (s): {:.1f}\n", report->AverageSessionDuration);
      // The rate is written as given, with three decimals and no percent sign: 0.4567 becomes
      // 0.457. The second line break closes the block.
      b += fmt::format("Bounce rate: {:.3f}\n\n", report->BounceRate);
    }
  }

  // 7. Topics with traffic.
  if (auto topics = GetTopicCoverageForProperty(propertyID); topics && !topics->items.empty()) {
    header(b, "Top topics/entities with traffic");
    // Takes the topics in the order they were returned, with no sorting here, so the cut at
    // kBriefingTopics depends on that order.
    for (size_t i = 0; i < topics->items.size() && i < kBriefingTopics; ++i) {
      const auto& t = topics->items[i];
      b += fmt::format("- {}: clicks={}, impressions={}, sessions={}, pages={}\n", t.Topic, t.TotalClicks,
                       t.TotalImpressions, t.TotalSessions, t.Pages.size());
    }
    b += "\n";
  }

  // 8. Queries that several pages compete for.
  if (prop.GscSiteUrl.Valid && !base::TrimSpace(prop.GscSiteUrl.String).empty()) {
    auto clusters = GetSearchConsoleCannibalizationClusters(
        propertyID, std::string(base::TrimSpace(prop.GscSiteUrl.String)), start, end);
    if (clusters && !clusters->items.empty()) {
      header(b, "Example cannibalisation clusters (query with multiple pages)");
      // Two limits nest here: 15 queries with 4 pages each, so at most 60 page lines.
      for (size_t i = 0; i < clusters->items.size() && i < kBriefingClusters; ++i) {
        const auto& c = clusters->items[i];
        // The query is free text typed by searchers, so it is quoted to mark where it begins and
        // ends. The page count is the full one: a cluster of 7 says "(7 pages)" and then lists 4.
        b += fmt::format("Query: {} ({} pages)\n", ai::GoQuote(c.Query), c.Pages.size());
        for (size_t j = 0; j < c.Pages.size() && j < kBriefingClusterPages; ++j) {
          const auto& p = c.Pages[j];
          b += fmt::format("  - {} (clicks={}, impressions={}, position={:.1f})\n", p.URL, p.Clicks, p.Impressions,
                           p.Position);
        }
      }
      b += "\n";
    }
  }

  // 9. Pages with traffic and findings.
  if (auto impact = ListHighImpactResultsForProperty(propertyID, 1, kBriefingHighImpactPages);
      impact && !impact->Results.empty()) {
    // Every returned row is written, so the page size in the request is the only limit. The issues
    // figure adds the two finding lists: 3 SEO and 2 security findings give issues=5.
    header(b, "High-impact pages with issues");
    for (const auto& r : impact->Results)
      b += fmt::format("- {} (URL={}) — GA sessions={}, GSC clicks={}, issues={}, security_grade={}\n",
                       base::TrimSpace(r.Title), r.URL, r.GaSessions, r.GscClicks,
                       r.SEOVerificationErrors.size() + r.SecurityVerificationErrors.size(), r.SecurityGrade);
    b += "\n";
  }
}

// Adds the evidence blocks that follow on from the overview's totals. Each helper returns before
// writing its heading when it lacks a source or data, so they can be reordered or dropped one by
// one. Only the first uses the metrics; the others do their own lookups.
void AppService::appendActionPlanIssueContext(std::string& b, int64_t propertyID, const models::DashboardMetrics& m) {
  appendTopVerificationExamples(b, propertyID, m);
  appendDuplicateContentContext(b, propertyID);
  appendSitemapOnlyContext(b, propertyID);
  appendStoredRobotsContext(b, propertyID);
}

// Takes its counts from the metrics and its example addresses from one query per category. Without
// queries_ or categories it returns before the heading.
void AppService::appendTopVerificationExamples(std::string& b, int64_t propertyID, const models::DashboardMetrics& m) {
  if (!queries_ || m.IssueCountByCategory.empty()) return;
  std::vector<std::pair<std::string, int64_t>> categories;
  for (const auto& [name, n] : m.IssueCountByCategory)
    if (!base::TrimSpace(name).empty() && n > 0) categories.emplace_back(name, n);
  // Largest count first, ties by name, so equal counts always come out in the same order. With
  // title 12, meta 40 and h1 12 the order is meta, h1, title.
  std::sort(categories.begin(), categories.end(), [](const auto& x, const auto& y) {
    return x.second != y.second ? x.second > y.second : x.first < y.first;
  });
  // Must follow the sort, so that the categories dropped are the smallest. It also bounds the loop
  // below to eight queries.
  if (categories.size() > kBriefingCategories) categories.resize(kBriefingCategories);

  header(b, "Top verification issues (with example URLs)");
  for (const auto& [name, n] : categories) {
    // Written before the query runs, so the category and its count remain even if no examples can
    // be fetched.
    b += fmt::format("- {}: {} pages\n", name, n);
    // The first rows of the category's issue list, as its first page lists
    // them; only their addresses are written, so neither the list's count
    // (a pass over every page's findings) nor the records are decoded.
    auto pages = queries_->ListScrapeResultsWithSEOVerificationIssuesByProperty(
        ctx_, {.PropertyID = propertyID, .Category = name, .Severity = "all", .Limit = kBriefingCategoryRows});
    if (!pages) continue;
    // Counts the examples written, not the rows seen. If the second of five rows has a blank
    // address, the first, third and fourth are used.
    size_t written = 0;
    for (const auto& r : *pages) {
      if (written == kBriefingCategoryExamples) break;
      std::string_view url = base::TrimSpace(r.Url);
      if (url.empty()) continue;
      b += fmt::format("  example: {}\n", url);
      ++written;
    }
  }
  b += "Review in-app: verifications\n\n";
}

void AppService::appendDuplicateContentContext(std::string& b, int64_t propertyID) {
  if (!db_) return;
  // Asks for five groups but writes three at most. Total is the figure for the whole property, so
  // it can be larger than either.
  auto groups = ListDuplicateContentGroupsForProperty(propertyID, 1, 5);
  if (!groups || groups->Groups.empty()) return;
  header(b, "Duplicate content groups");
  b += fmt::format("Duplicate groups: {}\n", groups->Total);
  for (size_t i = 0; i < groups->Groups.size() && i < kBriefingDuplicateGroups; ++i) {
    const auto& g = groups->Groups[i];
    // Count is the size of the group and is written in full, even though no more than three of its
    // addresses follow.
    b += fmt::format("- {} URLs sharing content\n", g.Count);
    for (size_t j = 0; j < g.URLs.size() && j < kBriefingDuplicateURLs; ++j) b += "  " + g.URLs[j] + "\n";
  }
  b += "Review in-app: verifications\n\n";
}

void AppService::appendSitemapOnlyContext(std::string& b, int64_t propertyID) {
  auto urls = GetSitemapOnlyURLsForProperty(propertyID, kBriefingSitemapOnly);
  if (!urls || urls->empty()) return;
  header(b, "Sitemap URLs not yet crawled (indexation gap)");
  // The number is the size of the sample, at most five, and the wording says "shown" so that it is
  // not taken for the size of the whole gap. The overview's coverage block carries the full count.
  b += fmt::format("Sample of sitemap-only URLs ({} shown):\n", urls->size());
  for (const auto& u : *urls) b += "- " + u + "\n";
  b += "Review in-app: sitemaps, indexation\n\n";
}

void AppService::appendStoredRobotsContext(std::string& b, int64_t propertyID) {
  if (!db_) return;
  auto stored = settings::GetPropertyRobotsFromStore(ctx_, db_.get(), propertyID);
  if (!stored || base::TrimSpace(stored->Content).empty()) return;
  auto lines = robotsDisallowHighlights(stored->Content);
  // A robots.txt may hold no Disallow line, or just the home page rule that the filter drops.
  // Returning here avoids a heading with nothing under it.
  if (lines.empty()) return;
  header(b, "robots.txt disallow highlights");
  for (const auto& l : lines) b += "- " + l + "\n";
  b += "Review in-app: robots\n\n";
}

// Stands apart from appendActionPlanIssueContext, which does not call it, so a caller that wants
// the comparison has to ask for it.
void AppService::appendCompetitorActionPlanContext(std::string& b, int64_t propertyID) {
  if (!db_) return;
  auto competitors = settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID);
  if (!competitors) return;
  // One competitor with crawl data is enough to go on. An empty list also returns here, because
  // none_of is true for an empty range.
  if (std::none_of(competitors->begin(), competitors->end(), [](const auto& c) { return competitor::HasCrawlData(c); }))
    return;
  header(b, "Competitor comparison highlights");
  const briefingCompetitorFigures f = briefingCompetitorComparison(propertyID);
  // The entity figures may be absent while quality and templates still have rows, so only this
  // part depends on them.
  if (f.entities) {
    b += fmt::format("Entity gaps: {} trailing/missing of {} compared entities; {} competitor-only topics\n",
                     f.entities->trailing, f.entities->compared, f.entities->competitorOnly);
    // The limit bounds the rows looked at, not the lines written: if three of the first eight are
    // neither trailing nor missing, five lines come out. The summary line above still gives the
    // full counts.
    for (size_t i = 0; i < f.entities->rows.size() && i < kBriefingEntityGapRows; ++i) {
      const auto& r = f.entities->rows[i];
      if (r.status == "trailing" || r.status == "missing")
        b += fmt::format("- Entity gap: {} ({}) — your pages: {}, best competitor: {}\n", r.name, r.category,
                         r.yours, r.best);
    }
  }
  // Has no limit, and unlike the entity and template loops it picks up "trailing" alone.
  for (const auto& q : f.quality)
    if (q.status == "trailing")
      b += fmt::format("- Quality gap: trailing on {} (you: {}, best competitor: {})\n", q.label, q.yours, q.best);
  // As with the entity rows, the limit is on rows examined, here the first five.
  for (size_t i = 0; i < f.templates.size() && i < kBriefingTemplateGapRows; ++i) {
    const auto& t = f.templates[i];
    if (t.status == "missing" || t.status == "trailing")
      b += fmt::format("- URL template gap: {} — you: {} pages, best competitor: {} ({})\n", t.pattern, t.yours,
                       t.best, t.bestDomain);
  }
  b += "\n";
}

}  // namespace app
