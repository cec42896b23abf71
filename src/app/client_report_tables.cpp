// The client report's sections built straight from the dashboard figures and
// page lists: high-impact and broken pages, the category and status bars,
// template health and the recommendations; and the frame all sections share.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/client_report.h"
#include "verification/verification.h"

namespace app {

// Holds the shared HTML building blocks and the sections made from dashboard figures and page
// lists. A section builder stops with an empty string if it has no data, builds rows or bars with
// the helpers, and passes the result to reportSectionFrame for the title and outer box. Most
// helpers insert text as given, so escaping falls to whoever passes data in; the two page cells
// escape for themselves. Bar lengths come from reportBarWidth, scaled to the largest value in the
// same chart. sortedIssueCategories feeds both the bars and the recommendations, so they agree on
// the top category.
std::string sectionIntro(std::string_view text) {
  // The text is inserted as HTML, so it would have to be escaped beforehand if it ever held data;
  // the callers here pass fixed sentences.
  return fmt::format("<p style=\"font-size:13px;color:#6b7280;margin-bottom:16px\">{}</p>", text);
}

// Begins with a line break and ends without one, so frames can be appended one after another.
// Title, icon, styles, intro and body go in unescaped. The comment field is written inside an HTML
// comment, so it must not contain the sequence that ends one.
std::string reportSectionFrame(const sectionHead& h, std::string_view body) {
  std::string out = fmt::format("\n<!-- {} -->\n", h.comment);
  if (h.sectionStyle.empty())
    out += "<div class=\"section\">\n";
  else
    out += fmt::format("<div class=\"section\" style=\"{}\">\n", h.sectionStyle);
  out += fmt::format("<div class=\"section-title\"><div class=\"icon\" style=\"background:{}\">{}</div>{}</div>\n",
                     h.iconColor, h.icon, h.title);
  // The line break belongs to the intro, so a section without one gets no blank line before its
  // body.
  if (!h.introHTML.empty()) out += h.introHTML + "\n";
  out += body;
  out += "\n</div>";
  return out;
}

// The tests run from high to low, so each needs only a lower bound: 404 stops at the first, 301 at
// the second. Zero gets its own grey before the final green, which takes everything left, 1xx and
// 2xx alike.
std::string statusCodeColor(int64_t status) {
  if (status >= 400) return "#ef4444";
  if (status >= 300) return "#3b82f6";
  if (status == 0) return "#9ca3af";
  return "#22c55e";
}

// Matches exact strings, so a lower-case letter or B+ falls through to grey, as do the N/A and the
// dash that callers use for a missing grade.
std::string securityGradeColor(std::string_view grade) {
  if (grade == "A+" || grade == "A") return "#22c55e";
  if (grade == "B") return "#84cc16";
  if (grade == "C") return "#f59e0b";
  if (grade == "D") return "#f97316";
  if (grade == "F") return "#ef4444";
  return "#9ca3af";
}

// headerCells are bare th elements, since the header row is added here, while rows must be
// complete tr elements. The wrapper scrolls sideways when the table is too wide. Extra style goes
// after the default, separated by a semicolon, so it can override it.
std::string reportTable(std::string_view headerCells, std::string_view rows, std::string_view wrapperStyle) {
  std::string style = "overflow-x:auto";
  if (!wrapperStyle.empty()) style += ";" + std::string(wrapperStyle);
  return fmt::format("<div style=\"{}\">\n<table>\n<thead><tr>{}</tr></thead>\n<tbody>{}</tbody>\n</table>\n</div>",
                     style, headerCells, rows);
}

// Opens a row and leaves closing it to the caller. Even indexes are white and odd ones take the
// tint, so the first row, index 0, is white.
std::string reportRow(size_t i, std::string_view tint) {
  return fmt::format("<tr style=\"background:{}\">", i % 2 == 0 ? std::string_view("#ffffff") : tint);
}

// An empty title is replaced by the URL, which then appears twice in the cell. extraHTML is
// inserted unescaped after the URL.
std::string reportPageCell(std::string_view title, std::string_view url, std::string_view extraHTML) {
  return fmt::format(
      "<td style=\"padding:10px 14px\"><div style=\"font-weight:600;color:#111827;font-size:13px\">{}</div>"
      "<div style=\"color:#6b7280;font-size:11px;margin-top:2px;word-break:break-all\">{}</div>{}</td>",
      escapeHTML(title.empty() ? url : title), escapeHTML(url), extraHTML);
}

// Inserts its text unescaped, like sectionIntro.
std::string reportSubTitle(std::string_view text) {
  return fmt::format("<div style=\"font-size:13px;font-weight:600;color:#374151;margin-bottom:8px\">{}</div>", text);
}

// cls should be a class whose label and value rules are in the page's style sheet, such as
// hero-stat or metric-card. Label and value are written unescaped, so callers escape a value that
// comes from data.
std::string reportCard(std::string_view cls, std::string_view label, std::string_view value,
                       std::string_view valueStyle) {
  // Without a style the attribute is left out and the colour comes from the style sheet.
  if (valueStyle.empty())
    return fmt::format("<div class=\"{}\"><div class=\"label\">{}</div><div class=\"value\">{}</div></div>", cls,
                       label, value);
  return fmt::format("<div class=\"{}\"><div class=\"label\">{}</div><div class=\"value\" style=\"{}\">{}</div></div>",
                     cls, label, valueStyle, value);
}

// Gives a percentage of the longest bar: 150 of 200 is 75. Small values are lifted to 4 so the bar
// stays visible, for instance 3 of 200, which rounds to 2. Zero is lifted too, so a caller that
// wants no bar for it has to leave it out first. There is no upper limit, so max must be the
// largest value in the chart or a bar could pass 100.
int64_t reportBarWidth(int64_t value, int64_t max) {
  // Covers a chart without positive values and avoids dividing by zero; the minimum of 4 doesn't
  // apply on this path.
  if (max < 1) return 0;
  int64_t w = roundHalfAway(static_cast<double>(value) / static_cast<double>(max) * 100);
  return std::max<int64_t>(w, 4);
}

namespace {

// Leaves the wrapper style of reportTable at its default.
std::string tableBody(std::string_view headerCells, std::string_view rows) { return reportTable(headerCells, rows); }

// Unlike reportPageCell, this makes the URL a link and takes the cell style from the caller,
// because the two tables differ in padding and width. The title falls back to the URL and, if that
// is empty too, to a fixed word.
std::string pageCell(const models::Result& p, std::string_view cellStyle) {
  const std::string& shown = !p.Title.empty() ? p.Title : p.URL;
  std::string title = shown.empty() ? "(untitled)" : escapeHTML(shown);
  return fmt::format(
      "<td style=\"{}\"><div style=\"font-weight:500;color:#1f2937\">{}</div>"
      "<div style=\"color:#6b7280;font-size:11px;margin-top:2px;word-break:break-all\">{}</div></td>",
      cellStyle, title, reportLink(p.URL, "color:#6b7280;text-decoration:none", escapeHTML(p.URL)));
}

}  // namespace

// Keeps the order of the list it is given, so the ranking named in the intro has to be done by the
// caller. Each pass of the loop writes one row of six cells to match the six headings at the end;
// a new column needs a change in both places.
std::string buildHighImpactPagesHTML(const std::vector<models::Result>& pages) {
  if (pages.empty()) return "";
  std::string rows;
  // Takes at most 25 rows from the front: of 40 pages the last 15 are left out, and the section
  // doesn't mention them.
  const size_t n = std::min<size_t>(pages.size(), 25);
  for (size_t i = 0; i < n; ++i) {
    const auto& p = pages[i];
    rows += fmt::format("<tr style=\"background:{}\">", i % 2 == 0 ? "#ffffff" : "#f9fafb");
    rows += pageCell(p, "padding:10px 14px;font-size:13px;min-width:320px");
    rows += fmt::format(
        "<td style=\"padding:10px 14px;text-align:center\"><span style=\"display:inline-block;background:{};"
        "color:white;padding:2px 8px;border-radius:4px;font-size:11px;font-weight:600\">{}</span></td>",
        statusCodeColor(p.StatusCode), p.StatusCode);
    // One style for both number cells. Equal-width digits and right alignment make the figures
    // line up down the column.
    constexpr std::string_view kFigure =
        "padding:10px 14px;text-align:right;font-size:13px;font-variant-numeric:tabular-nums;color:#374151";
    rows += fmt::format("<td style=\"{}\">{}</td><td style=\"{}\">{}</td>", kFigure, p.GaSessions, kFigure,
                        p.GscClicks);
    // Adds SEO and security findings: a page with 3 and 2 shows 5 issues.
    const size_t issues = p.SEOVerificationErrors.size() + p.SecurityVerificationErrors.size();
    rows += fmt::format(
        "<td style=\"padding:10px 14px;text-align:center;font-size:13px;font-weight:600;color:{}\">{}</td>",
        issues > 0 ? "#f59e0b" : "#22c55e", issues > 0 ? fmt::format("{} issues", issues) : "Clean");
    // The dash stands for a missing grade and, matching no letter, gets grey from
    // securityGradeColor.
    const std::string grade = p.SecurityGrade.empty() ? "\u2014" : p.SecurityGrade;
    const std::string k = securityGradeColor(grade);
    // The 20 appended to the background colour is a hexadecimal alpha value, about one eighth
    // opacity, so the badge is a pale tint of its own text colour. This relies on
    // securityGradeColor returning six-digit colours.
    rows += fmt::format(
        "<td style=\"padding:10px 14px;text-align:center\"><span style=\"display:inline-block;background:{}20;"
        "color:{};padding:2px 10px;border-radius:4px;font-size:12px;font-weight:700\">{}</span></td>",
        k, k, escapeHTML(grade));
    rows += "</tr>";
  }
  return reportSectionFrame(
      {"High-Impact Pages", "\U0001F3AF", "#eef2ff", "High-Impact Pages",
       sectionIntro("Pages ranked by traffic volume and issue count. Fix these first for maximum SEO impact.")},
      tableBody("<th>Page</th><th>Status</th><th style=\"text-align:right\">GA Sessions</th>"
                "<th style=\"text-align:right\">GSC Clicks</th><th style=\"text-align:center\">Issues</th>"
                "<th style=\"text-align:center\">Security</th>",
                rows));
}

// Shows the first 15 pages as given and doesn't look at their status codes to choose them, so the
// caller decides what counts as broken. The status badge is red in every row and doesn't go
// through statusCodeColor.
std::string buildBrokenPagesHTML(const std::vector<models::Result>& pages) {
  if (pages.empty()) return "";
  std::string rows;
  const size_t n = std::min<size_t>(pages.size(), 15);
  for (size_t i = 0; i < n; ++i) {
    const auto& p = pages[i];
    rows += fmt::format("<tr style=\"background:{}\">", i % 2 == 0 ? "#ffffff" : "#fef2f2");
    rows += pageCell(p, "padding:8px 14px;font-size:13px;min-width:360px");
    rows += fmt::format(
        "<td style=\"padding:8px 14px;text-align:center\"><span style=\"display:inline-block;background:#fef2f2;"
        "color:#dc2626;padding:2px 8px;border-radius:4px;font-size:11px;font-weight:600\">{}</span></td></tr>",
        p.StatusCode);
  }
  return reportSectionFrame({"Broken Links", "\U0001F517", "#fef2f2", "Broken Pages",
                             sectionIntro("Pages returning error status codes that need immediate attention.")},
                            tableBody("<th>Page</th><th style=\"text-align:center\">Status</th>", rows));
}

namespace {

// Colours go by position in the sorted chart, not by category, so a category's colour can change
// from one report to the next.
constexpr std::array<std::string_view, 8> kCategoryPalette = {"#6366f1", "#8b5cf6", "#a78bfa", "#c4b5fd",
                                                               "#818cf8", "#7c3aed", "#6d28d9", "#5b21b6"};

// width is a percentage of the grey track. labelHTML goes in as it is, so the caller escapes it.
std::string categoryBar(std::string_view labelHTML, int64_t width, std::string_view color, int64_t count) {
  return fmt::format(
      "<div style=\"display:flex;align-items:center;gap:12px;margin-bottom:8px\">"
      "<span style=\"width:160px;font-size:13px;color:#4b5563;text-align:right;flex-shrink:0\">{}</span>"
      "<div style=\"flex:1;background:#f3f4f6;border-radius:6px;height:24px;overflow:hidden\">"
      "<div style=\"width:{}%;height:100%;background:{};border-radius:6px;transition:width .3s\"></div></div>"
      "<span style=\"font-size:13px;font-weight:600;color:#1f2937;width:40px\">{}</span></div>",
      labelHTML, width, color, count);
}

// Same layout as categoryBar with a narrower label column, enough for labels such as 4xx. The
// label isn't escaped, as the caller passes one of four fixed strings.
std::string statusBar(std::string_view label, int64_t width, std::string_view color, int64_t count) {
  return fmt::format(
      "<div style=\"display:flex;align-items:center;gap:12px;margin-bottom:8px\">"
      "<span style=\"width:40px;font-size:13px;font-weight:600;color:#4b5563;text-align:right\">{}</span>"
      "<div style=\"flex:1;background:#f3f4f6;border-radius:6px;height:24px;overflow:hidden\">"
      "<div style=\"width:{}%;height:100%;background:{};border-radius:6px\"></div></div>"
      "<span style=\"font-size:13px;font-weight:600;color:#1f2937;width:50px\">{}</span></div>",
      label, width, color, count);
}

}  // namespace

// Returns the categories largest count first, so front() is the top one. The result can be empty,
// and callers must test for that before using front().
std::vector<catCount> sortedIssueCategories(const models::DashboardMetrics& m) {
  std::vector<catCount> cats;
  // Zero counts are dropped here; left in, they would get the 4 percent minimum bar from
  // reportBarWidth.
  for (const auto& [name, count] : m.IssueCountByCategory)
    if (count > 0) cats.push_back({name, count});
  // Equal counts keep the map's order (by key), so a report is repeatable.
  std::stable_sort(cats.begin(), cats.end(), [](const catCount& a, const catCount& b) { return a.Count > b.Count; });
  return cats;
}

std::string buildIssueCategoriesHTML(const models::DashboardMetrics& m) {
  auto cats = sortedIssueCategories(m);
  if (cats.empty()) return "";
  // The list is sorted and not empty at this point, so the first count is the maximum and its bar
  // takes the full width.
  const int64_t max = cats.front().Count;
  std::string body;
  // The palette index wraps: the ninth category, j = 8, takes the first colour again.
  for (size_t j = 0; j < cats.size(); ++j)
    body += categoryBar(escapeHTML(verification::CategoryLabel(cats[j].Name)), reportBarWidth(cats[j].Count, max),
                        kCategoryPalette[j % kCategoryPalette.size()], cats[j].Count);
  return reportSectionFrame({"Issue Categories", "\u26A0\uFE0F", "#fef3c7", "Issues by Category", ""}, body);
}

// The four groups stay in numeric order, so unlike in the category chart the first isn't
// necessarily the largest and the maximum has to be searched for.
std::string buildStatusDistributionHTML(const models::DashboardMetrics& m) {
  struct Bucket {
    std::string_view label;
    int64_t count;
    std::string_view color;
  };
  const std::array<Bucket, 4> buckets{{{"200", m.Status200Count, "#22c55e"},
                                       {"3xx", m.Status3xxCount, "#3b82f6"},
                                       {"4xx", m.Status4xxCount, "#f59e0b"},
                                       {"5xx", m.Status5xxCount, "#ef4444"}}};
  int64_t max = 0;
  for (const auto& b : buckets) max = std::max(max, b.count);
  std::string body;
  // Zero groups are skipped, because reportBarWidth would still give them a 4 percent bar. With
  // 180 in the 200 group and 20 in 4xx the widths are 100 and 11.
  for (const auto& b : buckets)
    if (b.count != 0) body += statusBar(b.label, reportBarWidth(b.count, max), b.color, b.count);
  if (body.empty()) return "";
  return reportSectionFrame({"Status Codes", "\U0001F310", "#ecfdf5", "HTTP Status Distribution", ""}, body);
}

// Takes its list by value because it sorts and shortens it, so the report inputs stay as they
// were. Templates with equal totals keep the order they arrived in.
std::string buildTemplateHealthHTML(std::vector<models::UrlTemplate> templates) {
  std::stable_sort(templates.begin(), templates.end(), [](const models::UrlTemplate& a, const models::UrlTemplate& b) {
    return a.TotalIssues > b.TotalIssues;
  });
  // Has to follow the sort, so that the eight with the most issues stay; cutting first would keep
  // whichever came first.
  if (templates.size() > 8) templates.resize(8);
  if (templates.empty()) return "";
  int64_t max = 0;
  for (const auto& t : templates) max = std::max(max, t.TotalIssues);
  std::string body;
  // Widths are relative to the worst template: totals of 50 and 10 give bars of 100 and 20
  // percent.
  for (const auto& t : templates)
    body += fmt::format(
        "<div style=\"margin-bottom:10px\"><div style=\"display:flex;justify-content:space-between;margin-bottom:4px\">"
        "<span style=\"font-size:13px;color:#374151;font-weight:500\">{}</span>"
        "<span style=\"font-size:12px;color:#6b7280\">{} issues \u00b7 {} pages</span></div>"
        "<div style=\"background:#f3f4f6;border-radius:6px;height:8px;overflow:hidden\">"
        "<div style=\"width:{}%;height:100%;background:linear-gradient(90deg,#f59e0b,#f97316);border-radius:6px\">"
        "</div></div></div>",
        // With no issues anywhere the maximum is 0, which gives no width;
        // every bar here still shows at its least width.
        escapeHTML(t.Pattern), t.TotalIssues, t.PageCount, std::max<int64_t>(reportBarWidth(t.TotalIssues, max), 4));
  return reportSectionFrame(
      {"Template Health", "\U0001F3D7\uFE0F", "#faf5ff", "Template Health",
       sectionIntro("URL patterns with the most accumulated issues. Fixing template-level problems resolves issues at "
                    "scale.")},
      body);
}

// Collects an item for each figure that calls for one, then renders them numbered. Nothing is
// sorted: the checks themselves run from High through Medium to Low, so a new one must be placed
// by its priority. Texts are stored plain and escaped while rendering, so they must not contain
// markup.
std::string buildRecommendationsHTML(const models::DashboardMetrics& m) {
  // priority is only a view, so it must point at text that outlives the list, such as a literal.
  // description owns its text because figures are formatted into it.
  struct Rec {
    std::string_view priority;
    std::string title;
    std::string description;
  };
  std::vector<Rec> recs;
  if (m.Non200Count > 0)
    recs.push_back({"High", "Fix broken and non-200 pages",
                    fmt::format("{} pages return non-success HTTP status codes. These pages cannot be indexed and "
                                "create poor user experiences. Prioritise fixing 4xx and 5xx errors first.",
                                m.Non200Count)});
  // The count alone decides whether this item appears; the grade is only quoted, with N/A for a
  // missing one.
  if (m.PagesWithSecurityIssues > 0)
    recs.push_back(
        {"High", "Strengthen HTTP security headers",
         fmt::format("{} pages have missing or weak security headers (current avg grade: {}). Add headers like "
                     "Content-Security-Policy, X-Content-Type-Options, and Strict-Transport-Security.",
                     m.PagesWithSecurityIssues, m.AverageSecurityGrade.empty() ? "N/A" : m.AverageSecurityGrade)});
  if (m.DuplicatePageCount > 0)
    recs.push_back({"Medium", "Consolidate duplicate content",
                    fmt::format("{} pages across {} groups share identical content. Use canonical tags or 301 "
                                "redirects to consolidate link equity and avoid keyword cannibalization.",
                                m.DuplicatePageCount, m.DuplicateGroupCount)});
  // The page count is tested as well, because without results there is no average to judge and a
  // stored 0 would look like thin content.
  if (m.AvgWordsPerPage < 300 && m.TotalResults >= 1)
    recs.push_back({"Medium", "Improve thin content pages",
                    fmt::format("Average word count is {:.0f} per page (below recommended 300). Pages with thin "
                                "content rank poorly. Consider expanding key landing pages with original, valuable "
                                "content.",
                                m.AvgWordsPerPage)});
  if (m.Redirect3PlusCount > 0)
    recs.push_back({"Medium", "Reduce long redirect chains",
                    fmt::format("{} pages involve 3 or more redirect hops. Long chains slow page loads and waste "
                                "crawl budget. Update links to point directly to final destinations.",
                                m.Redirect3PlusCount)});
  // Names only the first category, which is also the longest bar in the category chart. When no
  // category has a positive count the list is empty and the item is left out.
  if (auto cats = sortedIssueCategories(m); !cats.empty())
    recs.push_back({"Low", "Address remaining SEO issues by category",
                    fmt::format("The most common issue type is \"{}\" with {} occurrences. Review the verifications "
                                "tab for detailed per-page guidance.",
                                verification::CategoryLabel(cats.front().Name), cats.front().Count)});
  if (recs.empty()) return "";

  std::string body;
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    // Green is the starting pair and serves Low; the two tests below replace it for the other
    // priorities.
    std::string_view fg = "#22c55e", bg = "#f0fdf4";
    if (r.priority == "High") fg = "#dc2626", bg = "#fef2f2";
    if (r.priority == "Medium") fg = "#f59e0b", bg = "#fffbeb";
    // The number shown is the position in the list, i + 1, so items that don't apply leave no gaps
    // in the numbering. The colour pair is used twice, for the number's circle and the priority
    // badge.
    body += fmt::format(
        "<div style=\"display:flex;gap:14px;padding:16px 0;border-bottom:1px solid #f3f4f6\">"
        "<span style=\"flex-shrink:0;width:28px;height:28px;border-radius:50%;background:{};color:{};display:flex;"
        "align-items:center;justify-content:center;font-size:12px;font-weight:700\">{}</span>"
        "<div><div style=\"display:flex;align-items:center;gap:8px;margin-bottom:4px\">"
        "<span style=\"font-size:14px;font-weight:600;color:#1f2937\">{}</span>"
        "<span style=\"font-size:10px;font-weight:600;text-transform:uppercase;letter-spacing:0.05em;padding:2px 8px;"
        "border-radius:4px;background:{};color:{}\">{}</span></div>"
        "<p style=\"font-size:13px;color:#6b7280;margin:0;line-height:1.5\">{}</p></div></div>",
        bg, fg, i + 1, escapeHTML(r.title), bg, fg, r.priority, escapeHTML(r.description));
  }
  return reportSectionFrame({"Recommendations", "\u2705", "#ecfdf5", "Recommendations",
                             sectionIntro("Prioritised action items based on your audit findings.")},
                            body);
}

}  // namespace app
