// The client report's page: head and style sheet, header with the freshness
// line, the Site Health Overview with its ring chart and Key Metrics, the
// sections in their fixed order, the group dividers and the footer.
#include <fmt/format.h>

#include <algorithm>
#include <numbers>

#include "app/client_report.h"
#include "app/menu.h"

namespace app {

namespace {

// Assembles the whole report page as one HTML string, from the doctype to the closing html tag.
// renderClientReportHTML is the entry point: it appends the head and header, then the section
// builders' results in a fixed order, then the footer. The head opens a page container that stays
// open through the sections and is closed by the footer, so those two pieces must bracket the
// rest. healthOf turns the dashboard metrics into counts and arc lengths once, and healthOverview
// draws the ring and its legend from that one result. Nothing is kept between calls.
constexpr std::string_view kFontImport =
    "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700;800&display=swap";

// One rule per line. The print rules keep cards whole on a page and drop
// the shadows, so the page prints cleanly to PDF from a browser.
constexpr std::string_view kStyleRules[] = {
    "* { margin: 0; padding: 0; box-sizing: border-box; }",
    "body { font-family: 'Inter', system-ui, -apple-system, sans-serif; color: #1f2937; background: #f8fafc; "
    "line-height: 1.6; -webkit-font-smoothing: antialiased; }",
    ".page { max-width: 1200px; margin: 0 auto; padding: 40px 32px; }",
    ".header { background: linear-gradient(135deg, #0f172a 0%, #1e293b 50%, #334155 100%); border-radius: 16px; "
    "padding: 48px 40px; margin-bottom: 32px; color: white; position: relative; overflow: hidden; }",
    ".header::before { content: ''; position: absolute; top: -50%; right: -20%; width: 400px; height: 400px; "
    "border-radius: 50%; background: radial-gradient(circle, rgba(99,102,241,0.15) 0%, transparent 70%); }",
    ".header::after { content: ''; position: absolute; bottom: -30%; left: -10%; width: 300px; height: 300px; "
    "border-radius: 50%; background: radial-gradient(circle, rgba(139,92,246,0.1) 0%, transparent 70%); }",
    ".header-content { position: relative; z-index: 1; }",
    ".header h1 { font-size: 28px; font-weight: 800; letter-spacing: -0.02em; margin-bottom: 6px; }",
    ".header .url { font-size: 14px; color: rgba(255,255,255,0.6); margin-bottom: 4px; }",
    ".header .date { font-size: 13px; color: rgba(255,255,255,0.4); }",
    ".header .badge { display: inline-block; background: rgba(255,255,255,0.1); border: 1px solid "
    "rgba(255,255,255,0.15); padding: 4px 12px; border-radius: 20px; font-size: 11px; font-weight: 600; "
    "letter-spacing: 0.05em; text-transform: uppercase; margin-top: 12px; color: rgba(255,255,255,0.7); }",
    ".section { background: white; border-radius: 12px; border: 1px solid #e5e7eb; padding: 28px 32px; "
    "margin-bottom: 24px; box-shadow: 0 1px 3px rgba(0,0,0,0.04); }",
    ".section-title { font-size: 16px; font-weight: 700; color: #111827; margin-bottom: 20px; display: flex; "
    "align-items: center; gap: 10px; }",
    ".section-title .icon { width: 32px; height: 32px; border-radius: 8px; display: flex; align-items: center; "
    "justify-content: center; font-size: 16px; flex-shrink: 0; }",
    ".hero-grid { display: grid; grid-template-columns: 160px 1fr; gap: 32px; align-items: center; }",
    ".ring-chart { position: relative; width: 160px; height: 160px; margin: 0 auto; flex-shrink: 0; }",
    ".ring-chart svg { width: 160px; height: 160px; display: block; }",
    ".ring-chart-label { position: absolute; inset: 0; display: flex; flex-direction: column; align-items: center; "
    "justify-content: center; pointer-events: none; text-align: center; line-height: 1.15; }",
    ".ring-chart-label .pct { font-size: 32px; font-weight: 800; color: #111827; font-variant-numeric: "
    "tabular-nums; letter-spacing: -0.02em; }",
    ".ring-chart-label .caption { font-size: 11px; font-weight: 500; color: #9ca3af; margin-top: 4px; "
    "text-transform: lowercase; }",
    ".hero-stats { display: grid; grid-template-columns: repeat(3, 1fr); gap: 12px; }",
    ".hero-stat { padding: 14px 16px; border-radius: 10px; background: #f9fafb; border: 1px solid #f3f4f6; "
    "min-width: 0; }",
    ".hero-stat .label { font-size: 11px; font-weight: 600; text-transform: uppercase; letter-spacing: 0.05em; "
    "color: #6b7280; margin-bottom: 4px; }",
    ".hero-stat .value { font-size: 22px; font-weight: 800; color: #111827; font-variant-numeric: tabular-nums; "
    "line-height: 1.2; overflow-wrap: anywhere; }",
    ".hero-stat .sub { font-size: 11px; color: #9ca3af; margin-top: 2px; }",
    ".metrics-grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 12px; }",
    ".metric-card { padding: 14px 16px; border-radius: 10px; background: #f9fafb; border: 1px solid #f3f4f6; "
    "min-width: 0; text-align: center; }",
    ".metric-card .label { font-size: 11px; font-weight: 500; color: #6b7280; text-transform: uppercase; "
    "letter-spacing: 0.04em; margin-bottom: 4px; }",
    ".metric-card .value { font-size: 20px; font-weight: 700; color: #111827; font-variant-numeric: tabular-nums; "
    "line-height: 1.2; }",
    "table { width: 100%; border-collapse: separate; border-spacing: 0; border-radius: 8px; overflow: hidden; "
    "border: 1px solid #e5e7eb; }",
    "th { background: #f9fafb; padding: 10px 14px; font-size: 11px; font-weight: 600; text-transform: uppercase; "
    "letter-spacing: 0.05em; color: #6b7280; text-align: left; border-bottom: 2px solid #e5e7eb; }",
    "td { padding: 10px 14px; border-bottom: 1px solid #f3f4f6; vertical-align: top; }",
    "tr:last-child td { border-bottom: none; }",
    ".footer { text-align: center; padding: 32px 0 16px; color: #9ca3af; font-size: 12px; }",
    ".footer a { color: #6366f1; text-decoration: none; }",
    "@media print { body { background: white; } .page { padding: 20px; } .header, .section { break-inside: avoid; "
    "page-break-inside: avoid; } .section { box-shadow: none; } }",
    "@media (max-width: 900px) { .hero-stats { grid-template-columns: repeat(2, 1fr); } .metrics-grid { "
    "grid-template-columns: repeat(2, 1fr); } }",
    "@media (max-width: 640px) { .hero-grid { grid-template-columns: 1fr; justify-items: center; } .header { "
    "padding: 32px 24px; } .hero-stats { grid-template-columns: repeat(2, 1fr); } .metrics-grid { "
    "grid-template-columns: repeat(2, 1fr); } }",
};

// Leaves the body and the page div open, since footer() closes both; the header's own two divs are
// closed here. The result ends without a newline because the section frames begin with one. Name,
// address and date are escaped as they are written, so they must arrive as plain text.
std::string headAndHeader(const clientReportInputs& in) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  out += "<title>SEO Audit Report \u2013 " + escapeHTML(in.name) + "</title>\n";
  out += "<style>\n";
  // An @import counts only ahead of the ordinary rules in a style sheet. Written after them it
  // would be ignored by browsers, and the page would fall back to the system fonts named in the
  // body rule.
  out += fmt::format("@import url('{}');\n", kFontImport);
  // Long rules are built from adjacent literals that the language joins, so the comma is what ends
  // an element; without it two rules would merge into one.
  for (std::string_view rule : kStyleRules) out += std::string(rule) + "\n";
  out += "</style>\n</head>\n<body>\n<div class=\"page\">\n\n<!-- Header -->\n";
  out += "<div class=\"header\">\n<div class=\"header-content\">\n<h1>SEO Audit Report</h1>\n";
  // An empty address falls back to the property name. The choice is made before escaping, so both
  // get the same treatment.
  out += "<div class=\"url\">" + escapeHTML(in.address.empty() ? in.name : in.address) + "</div>\n";
  out += "<div class=\"date\">Generated on " + escapeHTML(in.reportDate) + "</div>\n";
  out += "<div class=\"badge\">Powered by Quorvatel</div>\n";
  // Inserted as ready HTML, unlike the fields above, so any escaping has to happen inside that
  // builder.
  out += buildReportContextHTML(in.extras) + "\n";
  out += "</div>\n</div>";
  return out;
}

// Filled by healthOf and read by healthOverview. The integers are printed as counts and a
// percentage; the doubles are lengths along the ring, in the SVG's own units.
struct healthFigures {
  // H is T minus E, floored at zero, and P is H as a whole percentage of T. E and N are copied as
  // they come, so nothing here ensures that N is a part of E.
  int64_t T, E, N, H, P;
  // Green, amber and red arc lengths. r is the remainder, so the three add up to the circumference
  // unless g and a already pass it.
  double g, a, r;
};

// About 339.29. The 54 is also the r attribute of the circles drawn in arc() and healthOverview;
// changing the radius in one place alone would leave the arcs too long or too short for the ring.
constexpr double kRingCircumference = 2 * std::numbers::pi * 54;

// Worked example: 200 pages, 50 with issues and 20 non-200 give H = 150 and P = 75. The amber
// share is (50 - 20) / 200 = 15 percent, so g is about 254.5, a about 50.9 and r the remaining
// 33.9. Green is measured from the rounded P, so the ring agrees with the printed percentage.
healthFigures healthOf(const models::DashboardMetrics& m) {
  healthFigures f{};
  f.T = m.TotalResults;
  f.E = m.PagesWithIssues;
  f.N = m.Non200Count;
  // The floor covers figures with more problem pages than results; without it the healthy count
  // and the percentage would go negative.
  f.H = std::max<int64_t>(f.T - f.E, 0);
  // The test on T avoids dividing by zero, and the casts keep the fraction that integer division
  // would drop: 150 / 200 would come out as 0.
  f.P = f.T < 1 ? 0 : roundHalfAway(static_cast<double>(f.H) / static_cast<double>(f.T) * 100);
  double s = f.T < 1 ? 0 : static_cast<double>(f.E - f.N) / static_cast<double>(f.T) * 100;
  // More non-200 pages than pages with issues makes the difference negative: E = 5 and N = 8 of
  // 100 give -3. At zero the amber arc has no length and red takes what green leaves.
  if (s < 0) s = 0;
  f.g = static_cast<double>(f.P) / 100 * kRingCircumference;
  f.a = s / 100 * kRingCircumference;
  // Rounding P up can push g and a together past the full circle: 995 healthy pages of 1000 round
  // to 100 percent while the other 5 still add 0.5 of amber. The floor stops red from getting a
  // negative length.
  f.r = std::max(kRingCircumference - f.g - f.a, 0.0);
  return f;
}

// The dash is len long and the gap fills the rest of the circle, so the pattern shows once per
// turn. An SVG circle starts at three o'clock; the -90 degree turn moves the start to the top. A
// negative offset slides the dash forward along the ring.
std::string arc(std::string_view color, double len, std::string_view offset) {
  return fmt::format(
      "<circle cx=\"80\" cy=\"80\" r=\"54\" fill=\"none\" stroke=\"{}\" stroke-width=\"12\" "
      "stroke-dasharray=\"{:.1f} {:.1f}\" stroke-dashoffset=\"{}\" stroke-linecap=\"round\" "
      "transform=\"rotate(-90 80 80)\"/>",
      color, len, kRingCircumference - len, offset);
}

// Returns two framed sections, Site Health Overview and Key Metrics. priorityFixes plays no part
// in the health figures; it is only handed on to trafficMetricsHTML.
std::string healthOverview(const models::DashboardMetrics& m, const clientReportExtras& x, size_t priorityFixes) {
  sectionHead h{"Health Score", "\U0001F48A", "#f0fdf4", "Site Health Overview", ""};
  // Without crawled pages the ring would claim 0 percent healthy, so a notice takes its place.
  // This return also skips Key Metrics, and it comes before the intro is set, so the notice stands
  // alone.
  if (m.TotalResults == 0) {
    return reportSectionFrame(h, "<p style=\"font-size:14px;color:#6b7280;margin:0\">No crawl data for this property "
                                 "yet. Run a crawl before treating health or optimization scores as meaningful.</p>") +
           "\n";
  }
  const healthFigures f = healthOf(m);
  h.introHTML =
      "<p style=\"font-size:13px;color:#6b7280;margin:0 0 16px\">Health score reflects pages without critical SEO "
      "errors. See the optimization section below for warnings and suggestions.</p>";
  std::string body = "<div class=\"hero-grid\">\n<div class=\"ring-chart\">\n";
  body += "<svg width=\"160\" height=\"160\" viewBox=\"0 0 160 160\" aria-hidden=\"true\">\n";
  // The grey track goes first because SVG paints in document order; added later it would cover the
  // arcs.
  body += "<circle cx=\"80\" cy=\"80\" r=\"54\" fill=\"none\" stroke=\"#f3f4f6\" stroke-width=\"12\"/>\n";
  // Offsets chain the arcs: green from the top, amber after it, red last.
  body += arc("#22c55e", f.g, "0") + "\n";
  // With P = 75 and an amber share of 15 percent the offsets run 0, -254.5, -305.4: each arc
  // starts where the lengths before it end.
  body += arc("#f59e0b", f.a, fmt::format("{:.1f}", -f.g));
  // Red is skipped when half a unit or less remains, since round line caps would make even a tiny
  // remainder show as a clear dot.
  if (f.r > 0.5) body += arc("#ef4444", f.r, fmt::format("{:.1f}", -(f.g + f.a)));
  body += "\n</svg>\n";
  // The label is an HTML block laid over the SVG by the ring-chart-label rule, so it has to stay
  // inside the ring-chart div, which the last closing tag here ends.
  body += fmt::format("<div class=\"ring-chart-label\"><div class=\"pct\">{}%</div><div class=\"caption\">healthy</div>"
                      "</div>\n</div>\n",
                      f.P);
  // N/A matches no letter in securityGradeColor, so a missing grade gets the neutral grey.
  const std::string grade = m.AverageSecurityGrade.empty() ? "N/A" : m.AverageSecurityGrade;
  body += "<div class=\"hero-stats\">\n";
  body += reportCard("hero-stat", "Total pages", formatNumber(f.T)) + "\n";
  body += reportCard("hero-stat", "Pages with errors", formatNumber(f.E), "color:#f59e0b") + "\n";
  body += reportCard("hero-stat", "Optimization score", fmt::format("{}%", m.ImprovementOpportunityScore),
                     "color:#2563eb") + "\n";
  body += reportCard("hero-stat", "Pages with improvements", formatNumber(m.PagesWithImprovements), "color:#0284c7") +
          "\n";
  body += reportCard("hero-stat", "Non-200 pages", formatNumber(f.N), "color:#ef4444") + "\n";
  // reportCard inserts values as they are, so the grade, a text taken from the metrics, is escaped
  // here. Its colour is looked up from the unescaped form.
  body += reportCard("hero-stat", "Security grade", escapeHTML(grade), "color:" + securityGradeColor(grade)) + "\n";
  body += "</div>\n</div>\n";
  body += "<div style=\"display:flex;flex-wrap:wrap;gap:8px;margin-top:16px;font-size:12px;color:#6b7280\">\n";
  // The text goes in unescaped, which holds as long as callers pass fixed words and numbers.
  auto legend = [](std::string_view color, const std::string& text) {
    return fmt::format(
        "<span style=\"display:inline-flex;align-items:center;gap:4px\"><span style=\"width:8px;height:8px;"
        "border-radius:50%;background:{};display:inline-block\"></span>{}</span>\n",
        color, text);
  };
  body += legend("#22c55e", fmt::format("Healthy ({})", f.H));
  body += legend("#f59e0b", fmt::format("With errors ({})", f.E));
  body += legend("#ef4444", fmt::format("Non-200 ({})", f.N));
  body += "</div>";
  std::string out = reportSectionFrame(h, body) + "\n";

  std::string keyBody;
  // An empty result adds nothing, not even a line break, and the grid then opens the section body.
  if (std::string traffic = trafficMetricsHTML(x, priorityFixes); !traffic.empty()) keyBody += traffic + "\n";
  keyBody += "<div class=\"metrics-grid\">\n";
  keyBody += reportCard("metric-card", "Total words", formatNumber(m.TotalWords)) + "\n";
  keyBody += reportCard("metric-card", "Avg words/page", fmt::format("{:.0f}", m.AvgWordsPerPage)) + "\n";
  keyBody += reportCard("metric-card", "Images", formatNumber(m.TotalImages)) + "\n";
  keyBody += reportCard("metric-card", "Internal links", formatNumber(m.InternalLinksCount)) + "\n";
  keyBody += reportCard("metric-card", "External links", formatNumber(m.ExternalLinksCount)) + "\n";
  keyBody += reportCard("metric-card", "Avg response", formatMs2(m.AvgResponseTimeMs)) + "\n";
  keyBody += reportCard("metric-card", "Duplicate groups", formatNumber(m.DuplicateGroupCount)) + "\n";
  keyBody += reportCard("metric-card", "Duplicate pages", formatNumber(m.DuplicatePageCount)) + "\n";
  keyBody += "</div>";
  out += reportSectionFrame({"Key Metrics", "\U0001F4CA", "#eff6ff", "Key Metrics", ""}, keyBody);
  return out;
}

// Ends with the tags that headAndHeader left open: the first closing div belongs to the footer,
// the second to the page container. Anything appended after this would land outside the document.
std::string footer(const clientReportInputs& in) {
  return fmt::format(
      "\n<!-- Footer -->\n<div class=\"footer\">\n<p>Report generated on {} by <a href=\"{}\">Quorvatel</a></p>\n"
      "<p style=\"margin-top:4px\">This report is a snapshot of the site at crawl time. Re-crawl periodically to "
      "track progress.</p>\n</div>\n\n</div>\n</body>\n</html>",
      escapeHTML(in.reportDate), kVendorSiteURL);
}

}  // namespace

// The order of the appends is the order on the page. Builders such as those for decay, alerts,
// page lists and bars return an empty string when they have nothing to show, so they are called
// without a test. The dividers are appended regardless, so a group heading stays even if the
// sections under it drop out.
std::string renderClientReportHTML(const clientReportInputs& in) {
  const auto& m = in.metrics;
  const auto& x = in.extras;
  const size_t fixes = 0;
  std::string out = headAndHeader(in);
  out += buildExecutiveSummaryHTML(x, m, {.priorityFixes = fixes});
  out += healthOverview(m, x, fixes);
  // Keeps the scores off the page when nothing was crawled, in step with the notice healthOverview
  // shows in that case.
  if (m.TotalResults > 0) out += buildOptimizationOverviewHTML(m);
  out += buildActionPlanSectionHTML(in.plan);
  out += buildReportSectionDivider("Priority actions");
  out += buildAlertsSectionHTML(x.ChangeAlerts);
  out += buildDecaySectionHTML(x.ContentDecay);
  out += buildHighImpactPagesHTML(in.highImpact);
  out += buildReportSectionDivider("Growth opportunities");
  out += buildLinkingSectionHTML(x);
  out += buildSchemaSectionHTML(x.SchemaCoverage);
  out += buildDuplicatesSectionHTML(x.DuplicateGroups);
  out += buildReportSectionDivider("Technical detail");
  out += buildIssueCategoriesHTML(m);
  out += buildStatusDistributionHTML(m);
  out += buildBrokenPagesHTML(in.broken);
  out += buildTemplateHealthHTML(in.templates);
  out += buildReportSectionDivider("Recommendations");
  out += buildRecommendationsHTML(m);
  out += footer(in);
  return out;
}

}  // namespace app
