// The client report's opening sections: the executive summary's findings and
// the optimization overview; and, among the priority actions, the change
// alerts and the pages losing Search Console clicks.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/client_report.h"

namespace app {

namespace {

// Turns crawl results into the report's opening sentences and two of its priority lists.
// buildExecutiveSummaryHTML tests one figure after another, collects a plain-text sentence for
// each finding that applies, then escapes and frames them together; the other three builders
// return an empty string when they have nothing to show. The small map lookups read an absent map
// or a missing key as zero, so the builders can compare counts without checking for data first.
// isNotice is shared by the summary's alert count and the alerts section, so both leave out the
// same entries. The inputs are const and no state is kept.
int64_t coverageKey(const clientReportExtras& x, const char* key) {
  // The map itself may be absent, so it is tested before the lookup. Zero then means either no
  // data or no URLs, and the caller can't tell the two apart.
  if (!x.SitemapCoverage) return 0;
  auto it = x.SitemapCoverage->find(key);
  return it == x.SitemapCoverage->end() ? 0 : it->second;
}

// Integer division drops the fraction, so 199 of 400 pages gives 49, not 50, and falls under the
// summary's limit of 50. The multiplication has to come first: dividing first would give 0 for
// anything short of full coverage. No pages gives 0 instead of a division by zero.
int64_t schemaCoveragePct(const schema::SchemaCoverageReport& r) {
  return r.TotalPages < 1 ? 0 : r.TotalWithJSONLD * 100 / r.TotalPages;
}

// Decides by category alone, whatever the severity says: an alert with category baseline and
// severity warning is still left out by both callers.
bool isNotice(const models::ChangeAlert& a) { return a.Category == "ok" || a.Category == "baseline"; }

// Same reading as coverageKey: an absent map or an unknown severity counts as zero, not as an
// error.
int64_t severityCount(const models::DashboardMetrics& m, const char* key) {
  if (!m.IssueCountBySeverity) return 0;
  auto it = m.IssueCountBySeverity->find(key);
  return it == m.IssueCountBySeverity->end() ? 0 : it->second;
}

// Inserts both arguments unescaped, so callers pass fixed colours and fixed words with formatted
// counts.
std::string legendDot(std::string_view color, std::string_view text) {
  return fmt::format(
      "<span style=\"display:inline-flex;align-items:center;gap:4px\"><span style=\"width:8px;height:8px;"
      "border-radius:50%;background:{};display:inline-block\"></span>{}</span>",
      color, text);
}

}  // namespace

// The order of the checks is the order of the bullets. The sentences must be plain text, because
// escaping happens once in the closing loop; markup put into one would appear literally on the
// page.
std::string buildExecutiveSummaryHTML(const clientReportExtras& x, const models::DashboardMetrics& m,
                                      const executiveSummaryInputs& more) {
  std::vector<std::string> bullets;
  int64_t atRisk = 0;
  // Adds up every row, as buildDecaySectionHTML does, so the two totals on the page agree.
  for (const auto& r : x.ContentDecay.Rows) atRisk += r.ClicksAtRisk;
  if (atRisk > 0)
    bullets.push_back(fmt::format(
        "Approximately {} GSC clicks are at risk on pages with declining search performance.", formatNumber(atRisk)));
  if (more.priorityFixes > 0)
    bullets.push_back(fmt::format("{} high-priority fixes were identified \u2014 start with traffic-bearing URLs that "
                                  "have technical or content issues.",
                                  more.priorityFixes));
  if (m.PagesWithIssues > 0)
    bullets.push_back(
        fmt::format("{} pages have critical SEO errors that should be fixed first.", formatNumber(m.PagesWithIssues)));
  // The praise is an else branch: it needs a score of 95 or more, at least one crawled page and no
  // page with improvements. A single such page brings the other sentence even at a score of 99.
  if (m.PagesWithImprovements > 0)
    bullets.push_back(fmt::format("{} pages have warnings or suggestions (optimization completeness {}% \u2014 "
                                  "suggestions count less than errors).",
                                  formatNumber(m.PagesWithImprovements), m.ImprovementOpportunityScore));
  else if (m.ImprovementOpportunityScore >= 95 && m.TotalResults > 0)
    bullets.emplace_back("Optimization score is strong \u2014 few warnings or suggestions remain across crawled pages.");
  if (m.Non200Count > 0)
    bullets.push_back(fmt::format("{} pages return non-200 status codes and should be corrected to protect crawl "
                                  "budget and user experience.",
                                  formatNumber(m.Non200Count)));
  // Counts only critical and warning alerts. The alerts section lists other severities too and
  // stops after six entries, so this number and that list need not match.
  const auto alerts = std::count_if(x.ChangeAlerts.Alerts.begin(), x.ChangeAlerts.Alerts.end(), [](const auto& a) {
    return (a.Severity == "critical" || a.Severity == "warning") && !isNotice(a);
  });
  if (alerts > 0)
    bullets.push_back(fmt::format(
        "{} change alerts vs the last crawl (robots, indexation, CWV, or traffic shifts) need review.", alerts));
  if (!x.LinkOpportunities.empty())
    bullets.push_back(fmt::format("{} internal link opportunities were found \u2014 pages that share topics with "
                                  "higher-traffic hubs but don't link to them yet.",
                                  x.LinkOpportunities.size()));
  const auto& sc = x.SchemaCoverage;
  // With no pages in the schema report both sentences are skipped; the 0 percent from
  // schemaCoveragePct would otherwise read as a finding.
  if (sc.TotalPages > 0) {
    const int64_t pct = schemaCoveragePct(sc);
    // Counts pages with at least one error, not the errors themselves: two pages with five errors
    // each make 2.
    const auto withErrors =
        std::count_if(sc.Pages.begin(), sc.Pages.end(), [](const auto& p) { return !p.Errors.empty(); });
    // Low coverage takes precedence. At 49 percent only the coverage sentence appears, even if
    // pages have errors; at 50 percent with 3 such pages the validation sentence appears instead.
    if (pct < 50)
      bullets.push_back(fmt::format("Only {}% of crawled pages have JSON-LD structured data \u2014 improving schema "
                                    "coverage can unlock rich results.",
                                    pct));
    else if (withErrors > 0)
      bullets.push_back(fmt::format(
          "{} pages have JSON-LD validation or schema issues that may affect rich result eligibility.", withErrors));
  }
  // v counts URLs found in both sets, s those only in the sitemap and c those only in the crawl.
  const int64_t v = coverageKey(x, "covered"), s = coverageKey(x, "sitemap_only"), c = coverageKey(x, "crawl_only");
  // Tells three kinds of mismatch apart by which counts are zero. v = 0, s = 0, c = 120 means no
  // sitemap data; v = 0, s = 40, c = 120 means the two sets share nothing; v = 80, s = 5, c = 12
  // is an ordinary gap. v = 0, s = 40, c = 0 also ends in the last branch. With s and c both zero
  // no sentence is added, whatever v is.
  if (s >= 1 || c >= 1) {
    // c is at least 1 here, because the outer test passed with s at zero.
    if (v == 0 && s == 0)
      bullets.push_back(fmt::format(
          "Sitemap data was not discovered for this property \u2014 {} crawled URLs could not be checked against a "
          "sitemap. Confirm sitemap.xml / robots.txt Sitemap directives and refresh sitemaps.",
          formatNumber(c)));
    else if (v == 0 && s >= 1 && c >= 1)
      bullets.push_back(fmt::format(
          "Sitemap and crawl URL sets do not overlap ({} sitemap-only, {} crawl-only) \u2014 often a www/apex or "
          "http/https identity mismatch rather than a missing sitemap. Verify host and scheme alignment before "
          "treating these as missing pages.",
          formatNumber(s), formatNumber(c)));
    else
      bullets.push_back(fmt::format(
          "Sitemap coverage gap: {} URLs in sitemap but not crawled, {} crawled but missing from sitemap.",
          formatNumber(s), formatNumber(c)));
  }
  // These figures come from the caller and not from the coverage map, so this sentence can appear
  // together with one of those above.
  if (more.indexationSitemapOnly > 0 || more.indexationCrawlOnly > 0)
    bullets.push_back(fmt::format("Indexation review flagged {} sitemap-only and {} crawl-only URLs when "
                                  "cross-checking crawl, sitemap, and Search Console.",
                                  formatNumber(more.indexationSitemapOnly), formatNumber(more.indexationCrawlOnly)));
  // Groups of kind host_variant are left out, so a list holding only those adds no sentence.
  const auto dupGroups = std::count_if(x.DuplicateGroups.begin(), x.DuplicateGroups.end(),
                                       [](const auto& g) { return g.Kind != "host_variant"; });
  if (dupGroups > 0)
    bullets.push_back(fmt::format("{} duplicate content groups were found \u2014 consolidate with canonical tags or "
                                  "redirects to protect rankings.",
                                  dupGroups));
  if (!x.HasLlmsTxt)
    bullets.emplace_back("No llms.txt file was found on the root domain \u2014 consider publishing one so AI crawlers "
                         "understand your site.");
  // The category may be missing from the map, so it is looked up with find; a stored zero stays
  // silent as well.
  if (auto it = m.IssueCountByCategory.find("webmcp"); it != m.IssueCountByCategory.end() && it->second > 0)
    bullets.push_back(fmt::format(
        "{} WebMCP tool issues were detected \u2014 AI agents may not be able to use exposed tools correctly.",
        formatNumber(it->second)));
  if (x.NeedsGoogleReconnect)
    bullets.emplace_back("Google integration needs reconnection \u2014 reconnect Search Console and GA4 in Quorvatel "
                         "for accurate traffic metrics.");
  // The sign picks the sentence and zero gives none. The negative case is negated for printing, so
  // -7 reads as decreased by 7.
  if (x.IssueDelta > 0)
    bullets.push_back(fmt::format("Total verification issues increased by {} since the latest crawl snapshot.",
                                  formatNumber(x.IssueDelta)));
  else if (x.IssueDelta < 0)
    bullets.push_back(fmt::format(
        "Total verification issues decreased by {} since the latest crawl snapshot \u2014 good progress.",
        formatNumber(-x.IssueDelta)));
  // Has to stay after all the checks, since it stands in only when none of them added anything. It
  // also keeps the list from being empty.
  if (bullets.empty())
    bullets.emplace_back(
        "The site is in reasonable health. Focus on high-traffic pages and template-level fixes for the best ROI.");

  std::string body = "<ul style=\"margin:0;padding-left:20px;color:#374151;font-size:14px;line-height:1.7\">";
  for (const auto& b : bullets) body += "<li style=\"margin-bottom:8px\">" + escapeHTML(b) + "</li>";
  body += "</ul>";
  // The last field is the extra section style, which gives this card its coloured left edge; the
  // empty string before it means no intro.
  return reportSectionFrame(
      {"Executive Summary", "\U0001F4CB", "#eef2ff", "Executive Summary", "", "border-left:4px solid #6366f1"}, body);
}

// Mixes two kinds of figures: the first grid counts pages and the second counts issues by
// severity, so the numbers in one need not add up to those in the other.
std::string buildOptimizationOverviewHTML(const models::DashboardMetrics& m) {
  if (m.TotalResults <= 0) return "";
  const int64_t e = severityCount(m, "error"), w = severityCount(m, "warning"), i = severityCount(m, "info");
  // The section disappears only when all four are zero; a single info entry is enough to keep it.
  if (m.PagesWithImprovements == 0 && e == 0 && w == 0 && i == 0) return "";
  // For 100 results with 30 to improve this is 70. The floor keeps it at 0 if the improvement
  // count exceeds the total.
  const int64_t optimized = std::max<int64_t>(m.TotalResults - m.PagesWithImprovements, 0);
  std::string body = "<div class=\"hero-stats\" style=\"margin-bottom:16px\">\n";
  body += reportCard("hero-stat", "Optimization score", fmt::format("{}%", m.ImprovementOpportunityScore),
                     "color:#2563eb") + "\n";
  body += reportCard("hero-stat", "Pages optimized", formatNumber(optimized), "color:#2563eb") + "\n";
  body += reportCard("hero-stat", "Pages with improvements", formatNumber(m.PagesWithImprovements), "color:#0284c7") +
          "\n";
  body += reportCard("hero-stat", "Pages with warnings", formatNumber(m.PagesWithWarnings), "color:#d97706") + "\n";
  body += reportCard("hero-stat", "Pages with suggestions", formatNumber(m.PagesWithSuggestions), "color:#0284c7") +
          "\n</div>\n";
  body += "<div class=\"metrics-grid\">\n";
  body += reportCard("metric-card", "Error issues", formatNumber(e), "color:#dc2626") + "\n";
  body += reportCard("metric-card", "Warning issues", formatNumber(w), "color:#d97706") + "\n";
  body += reportCard("metric-card", "Suggestion items", formatNumber(i), "color:#0284c7") + "\n</div>\n";
  body += "<div style=\"display:flex;flex-wrap:wrap;gap:8px;margin-top:16px;font-size:12px;color:#6b7280\">";
  body += legendDot("#2563eb", "Optimized (" + formatNumber(optimized) + ")");
  body += legendDot("#0284c7", "Has improvements (" + formatNumber(m.PagesWithImprovements) + ")");
  body += "</div>";
  return reportSectionFrame(
      {"Optimization Overview", "\u2728", "#eff6ff", "Optimization Overview",
       sectionIntro("Health score tracks critical errors. Optimization score is a weighted completeness rating "
                    "\u2014 errors count more than warnings, and suggestions barely move the needle.")},
      body);
}

// Builds the rows first and the intro afterwards, because the intro quotes the total at risk that
// the loop adds up. Rows keep the report's order and are not capped.
std::string buildDecaySectionHTML(const models::ContentDecayReport& r) {
  if (r.Rows.empty()) return "";
  std::string rows;
  int64_t atRisk = 0;
  for (size_t i = 0; i < r.Rows.size(); ++i) {
    const auto& d = r.Rows[i];
    atRisk += d.ClicksAtRisk;
    // An exact half goes to the even neighbour, as fixed-point printing does.
    const auto pct = static_cast<int64_t>(std::nearbyint(d.ClicksChangePct));
    // reportRow only opens the table row. The closing tag comes with the last cell below, so a
    // cell added after that one has to take the closing tag along.
    rows += reportRow(i, "#fff7ed");
    rows += reportPageCell(d.Title, d.URL);
    rows += fmt::format("<td style=\"padding:10px 14px;text-align:right;font-size:13px\">{} \u2192 {}</td>",
                        d.PriorClicks, d.CurrentClicks);
    rows += fmt::format(
        "<td style=\"padding:10px 14px;text-align:right;font-size:13px;font-weight:600;color:#dc2626\">{}%</td>", pct);
    rows += fmt::format("<td style=\"padding:10px 14px;font-size:12px;color:#4b5563\">{}</td></tr>",
                        escapeHTML(d.LikelyCause));
  }
  std::string intro;
  // Without a start date there is no period to name, so the whole intro is dropped, the total
  // included, and the frame leaves its line out.
  if (!r.CurrentStart.empty())
    intro = fmt::format(
        "<p style=\"font-size:12px;color:#6b7280;margin-bottom:12px\">Compared {}\u2013{} vs {}\u2013{} \u00b7 ~{} "
        "clicks at risk on listed pages.</p>",
        escapeHTML(r.CurrentStart), escapeHTML(r.CurrentEnd), escapeHTML(r.PriorStart), escapeHTML(r.PriorEnd),
        formatNumber(atRisk));
  return reportSectionFrame(
      {"Content Decay", "\U0001F4C9", "#fff7ed", "Content Decay", intro},
      reportTable("<th>Page</th><th style=\"text-align:right\">GSC clicks</th><th style=\"text-align:right\">Change</th>"
                  "<th>Likely cause</th>",
                  rows));
}

// Lists alerts in the order received, without sorting by severity, so the sender's order decides
// which ones fit under the limit.
std::string buildAlertsSectionHTML(const models::ChangeAlertsReport& r) {
  std::string body;
  int shown = 0;
  for (const auto& a : r.Alerts) {
    if (isNotice(a)) continue;
    // The counter is compared before it goes up, so the values 0 to 5 let six alerts through and
    // the seventh ends the loop. Notices were skipped above and don't use up a place.
    if (shown++ == 6) break;
    // Critical gets the red pair of colours and every other severity the amber one.
    const bool critical = a.Severity == "critical";
    // The 40 after the border colour is a hexadecimal alpha value, a quarter opacity, so #dc2626
    // becomes #dc262640. This works only with six-digit colours. The outer div stays open until
    // after the optional URL.
    body += fmt::format(
        "<div style=\"padding:14px 16px;border-radius:8px;margin-bottom:10px;border:1px solid {}40;background:{}\">"
        "<div style=\"font-size:14px;font-weight:600;color:#111827;margin-bottom:4px\">{}</div>"
        "<p style=\"font-size:13px;color:#4b5563;margin:0\">{}</p>",
        critical ? "#dc2626" : "#f59e0b", critical ? "#fef2f2" : "#fffbeb", escapeHTML(a.Title),
        escapeHTML(a.Message));
    if (!a.URL.empty())
      body += "<p style=\"font-size:11px;color:#6b7280;margin-top:6px;word-break:break-all\">" + escapeHTML(a.URL) +
              "</p>";
    body += "</div>";
  }
  // Testing the finished body covers both an empty report and one that holds nothing but notices.
  if (body.empty()) return "";
  return reportSectionFrame(
      {"Change Alerts", "\U0001F514", "#fef2f2", "Change Alerts", sectionIntro("Changes detected since the last crawl baseline.")},
      body);
}

}  // namespace app
