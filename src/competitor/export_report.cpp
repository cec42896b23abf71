/*
 * Turns five finished comparison reports into one HTML page. BuildExportReport settles the
 * generation time and its display date, then hands everything to buildExportHTML, which appends to
 * a single string in page order: styles, header, summary cards, one table section per report,
 * footer. A section builder returns an empty string when its report has no rows, so that section
 * leaves no trace on the page. Text is escaped where it is joined to markup: cell and num write
 * what they get unchanged, so their callers escape first. The rows are shown in the order the
 * reports hold them; nothing here sorts or recomputes them.
 */
#include "competitor/export_report.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/timeutil.h"

namespace competitor {

namespace {

constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

// The year is padded to four digits and the day is not: 2024, 3, 5 gives "5 March 2024". The month
// must be 1 to 12, or the lookup reads outside kMonths; both calls run only after leadingDate has
// checked it.
std::string dateText(int year, int month, int day) {
  return fmt::format("{} {} {:04d}", day, kMonths[month - 1], year);
}

// Takes ASCII digits only, whatever the locale.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // An empty text has no wrong character, so it needs its own refusal.
  return !s.empty();
}

// The y-m-d at the front of a text that already parsed as a date or time.
bool leadingDate(std::string_view s, int& y, int& m, int& d) {
  // The size test has to come first, because the later ones index up to position 7 and slice up to
  // 10. Whatever follows the tenth character is ignored, so "2024-03-05T10:00:00Z" gives 2024, 3
  // and 5.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digits(s.substr(0, 4)) || !digits(s.substr(5, 2)) ||
      !digits(s.substr(8, 2)))
    return false;
  // atoi needs a terminated string, which a slice of a view is not, hence the copies. The digits
  // are already checked, and a leading zero does not mean octal: "08" gives 8.
  y = std::atoi(std::string(s.substr(0, 4)).c_str());
  m = std::atoi(std::string(s.substr(5, 2)).c_str());
  d = std::atoi(std::string(s.substr(8, 2)).c_str());
  // Only the ranges are checked, so day 31 passes for every month; refusing 31 February is left to
  // the earlier parse. The three outputs are already overwritten when this returns false.
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// The import line must stay first, since browsers ignore an @import that follows other style
// rules.
std::string css(const ExportLinks& links) {
  // Style text is raw text: an entity there would reach the browser as
  // written ("&amp;display=swap"), so the address goes in as it is.
  std::string s = "@import url('" + links.fontCSSURL + "');\n";
  // The class names below are repeated by hand in the builders' markup, so a rename has to be made
  // in both places. The raw literal ends at the first closing parenthesis followed by a double
  // quote, so a rule containing that pair needs a custom delimiter.
  s += R"(*{margin:0;padding:0;box-sizing:border-box}
body{font-family:'Inter',system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;color:#1f2937;background:#f8fafc;line-height:1.6;-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}
.page{max-width:1200px;margin:0 auto;padding:40px 32px}
.header{background:linear-gradient(135deg,#0f172a 0%,#1e293b 50%,#334155 100%);border-radius:16px;padding:48px 40px;color:#fff;margin-bottom:24px;position:relative;overflow:hidden}
.header::before{content:'';position:absolute;top:-80px;right:-80px;width:260px;height:260px;border-radius:50%;background:rgba(99,102,241,0.25)}
.header::after{content:'';position:absolute;bottom:-90px;left:-60px;width:220px;height:220px;border-radius:50%;background:rgba(139,92,246,0.2)}
.header-content{position:relative;z-index:1}
.header h1{font-size:28px;font-weight:800;letter-spacing:-0.02em;margin-bottom:8px}
.header .url{font-size:14px;color:rgba(255,255,255,0.6);word-break:break-all}
.header .date{font-size:13px;color:rgba(255,255,255,0.4);margin-top:4px}
.header .badge{display:inline-block;margin-top:14px;padding:4px 12px;border-radius:999px;background:rgba(255,255,255,0.08);border:1px solid rgba(255,255,255,0.15);font-size:11px;font-weight:600;text-transform:uppercase;letter-spacing:0.06em;color:rgba(255,255,255,0.7)}
.header .competitors{font-size:13px;color:rgba(255,255,255,0.55);margin-top:12px}
.section{background:#fff;border-radius:12px;border:1px solid #e5e7eb;padding:28px 32px;margin-bottom:24px;box-shadow:0 1px 3px rgba(0,0,0,0.04)}
.section-title{font-size:16px;font-weight:700;color:#111827;display:flex;align-items:center;gap:10px;margin-bottom:16px}
.section-title .icon{width:32px;height:32px;border-radius:8px;display:flex;align-items:center;justify-content:center;font-size:16px}
.section-note{font-size:13px;color:#6b7280;margin-bottom:12px}
.metrics-grid{display:grid;grid-template-columns:repeat(4,1fr);gap:12px}
.metric-card{text-align:center;padding:14px 16px;border-radius:10px;background:#f9fafb;border:1px solid #f3f4f6}
.metric-card .label{font-size:11px;text-transform:uppercase;color:#6b7280;letter-spacing:0.04em}
.metric-card .value{font-size:20px;font-weight:700;color:#111827;font-variant-numeric:tabular-nums}
table{width:100%;border-collapse:separate;border-spacing:0;border-radius:8px;border:1px solid #e5e7eb;overflow:hidden}
th{background:#f9fafb;font-size:11px;text-transform:uppercase;font-weight:600;color:#6b7280;text-align:left;padding:10px 14px;border-bottom:2px solid #e5e7eb;letter-spacing:0.04em}
td{font-size:13px;color:#374151;padding:10px 14px;border-bottom:1px solid #f3f4f6}
td.num{text-align:right;font-variant-numeric:tabular-nums}
.footer{text-align:center;font-size:12px;color:#9ca3af;padding:24px 0}
.footer a{color:#6366f1;text-decoration:none}
@media (max-width:640px){.metrics-grid{grid-template-columns:repeat(2,1fr)}.header{padding:32px 24px}}
@media print{body{background:#fff}.page{padding:16px}.section{box-shadow:none;break-inside:avoid}.header{break-inside:avoid}}
)";
  return s;
}

void writeMetricCard(std::string& b, std::string_view label, int64_t value) {
  b += "<div class=\"metric-card\"><div class=\"label\">" + escapeHTML(label) + "</div><div class=\"value\">" +
       std::to_string(value) + "</div></div>\n";
}

// Opens a section: title row, note, and the table head. A column named with
// a leading '>' is numeric (right-aligned).
void openSection(std::string& b, std::string_view background, std::string_view icon, std::string_view title,
                 std::string_view note, std::initializer_list<std::string_view> columns) {
  // Background and icon go in unescaped, so they must be literals, as in the calls below. The
  // outer div, the table and its body are left open for the rows; each call needs a closeSection
  // after them.
  b += "<div class=\"section\"><div class=\"section-title\"><div class=\"icon\" style=\"background:";
  b += background;
  b += "\">";
  b += icon;
  b += "</div>" + escapeHTML(title) + "</div>\n";
  if (!note.empty()) b += "<p class=\"section-note\">" + escapeHTML(note) + "</p>\n";
  b += "<table><thead><tr>";
  for (std::string_view c : columns) {
    // The marker is cut off before escaping, so ">Gap" shows as a right-aligned "Gap". It aligns
    // the heading only; the cells below it line up because the row code uses num for that column.
    if (c.starts_with('>')) b += "<th style=\"text-align:right\">" + escapeHTML(c.substr(1)) + "</th>";
    else b += "<th>" + escapeHTML(c) + "</th>";
  }
  b += "</tr></thead><tbody>\n";
}

void closeSection(std::string& b) { b += "</tbody></table></div>\n"; }

// The index starts at 0 in each section, so every table begins with a white row.
std::string rowOpen(size_t i) {
  return i % 2 == 0 ? "<tr style=\"background:#ffffff\">" : "<tr style=\"background:#f9fafb\">";
}
// Unescaped on purpose: statusBadge's span and the code element around a pattern pass through here
// as markup.
std::string cell(std::string_view escapedText) { return "<td>" + std::string(escapedText) + "</td>"; }
// For figures that are already formatted, such as "3.4"; plain integers take the overload below.
std::string num(std::string_view text) { return "<td class=\"num\">" + std::string(text) + "</td>"; }
std::string num(int64_t v) { return num(std::to_string(v)); }

// A template because the reports have different row types; all it needs is a Status text.
template <class Row>
int64_t countStatus(const std::vector<Row>& rows, bool withMissing) {
  int64_t n = 0;
  // The comparisons are evaluated before the addition, so a row adds 1 or 0, never more.
  for (const Row& r : rows) n += r.Status == "trailing" || (withMissing && r.Status == "missing");
  return n;
}

std::string buildQualitySection(const CompetitorQualityComparisonReport& r) {
  if (r.CompareRows.empty()) return "";
  std::string b;
  openSection(b, "#f0fdf4", "\xF0\x9F\x92\x8A", "Site Quality Comparison",
              "Crawl health and issue signals compared across your site and competitor crawls.",
              {"Metric", ">Your site", ">Best competitor", ">Gap", "Status"});
  for (size_t i = 0; i < r.CompareRows.size(); ++i) {
    const auto& row = r.CompareRows[i];
    // The cells must follow the order of the column list given to openSection, as nothing ties the
    // two together.
    b += rowOpen(i) + cell(escapeHTML(row.MetricLabel)) + num(row.YourValue) + num(row.BestCompetitor) +
         num(row.Gap) + cell(statusBadge(row.Status)) + "</tr>\n";
  }
  closeSection(b);
  return b;
}

std::string buildEntityGapSection(const CompetitorEntityGapReport& r) {
  if (r.Rows.empty()) return "";
  std::string note;
  // The note appears only when rows are cut off; a report of exactly kExportEntityRows rows is
  // shown whole and without one.
  if (r.Rows.size() > kExportEntityRows)
    note = fmt::format("Showing top {} of {} entity rows.", kExportEntityRows, r.Rows.size());
  std::string b;
  openSection(b, "#faf5ff", "\xF0\x9F\xA7\xA9", "Entity Gap Analysis", note,
              {"Entity", "Category", ">Your pages", ">Best competitor", ">Gap", "Status"});
  // The cut keeps the front of the list, so the report's own order decides which rows are shown.
  for (size_t i = 0; i < r.Rows.size() && i < kExportEntityRows; ++i) {
    const auto& row = r.Rows[i];
    b += rowOpen(i) + cell(escapeHTML(row.EntityName)) + cell(escapeHTML(row.Category)) + num(row.YourPageCount) +
         num(row.MaxCompetitor) + num(row.Gap) + cell(statusBadge(row.Status)) + "</tr>\n";
  }
  closeSection(b);
  return b;
}

std::string buildTemplateSection(const CompetitorTemplateGapReport& r) {
  if (r.Rows.empty()) return "";
  std::string note;
  if (r.Rows.size() > kExportTemplateRows)
    note = fmt::format("Showing top {} of {} URL template rows.", kExportTemplateRows, r.Rows.size());
  std::string b;
  openSection(b, "#eff6ff", "\xF0\x9F\x8F\x97\xEF\xB8\x8F", "URL Template Comparison", note,
              {"Pattern", ">Your pages", ">Best competitor", "Best domain", ">Gap", "Status"});
  for (size_t i = 0; i < r.Rows.size() && i < kExportTemplateRows; ++i) {
    const auto& row = r.Rows[i];
    // Only the pattern is escaped, not the element around it, which would otherwise appear as
    // text.
    b += rowOpen(i) + cell("<code style=\"font-size:12px\">" + escapeHTML(row.Pattern) + "</code>") +
         num(row.YourPageCount) + num(row.MaxCompetitor) + cell(escapeHTML(row.BestCompetitorDomain)) + num(row.Gap) +
         cell(statusBadge(row.Status)) + "</tr>\n";
  }
  closeSection(b);
  return b;
}

std::string buildSchemaSection(const CompetitorSchemaGapReport& r) {
  if (r.Rows.empty()) return "";
  std::string note;
  // Coverage is taken as a percentage already and rounded to a whole number: 62.4 shows as 62%.
  // With both figures at 0 the note is left out.
  if (r.YourJSONLDCoverage > 0 || r.BestJSONLDCoverage > 0)
    note = fmt::format("JSON-LD coverage: your site {:.0f}%, best competitor {:.0f}%.", r.YourJSONLDCoverage,
                       r.BestJSONLDCoverage);
  std::string b;
  openSection(b, "#fff7ed", "\xF0\x9F\x94\x96", "Schema Comparison", note,
              {"Schema type", ">Your pages", ">Best competitor", "Best domain", ">Gap", "Status"});
  // No row limit here, unlike the entity and template tables.
  for (size_t i = 0; i < r.Rows.size(); ++i) {
    const auto& row = r.Rows[i];
    b += rowOpen(i) + cell(escapeHTML(row.SchemaType)) + num(row.YourPageCount) + num(row.MaxCompetitor) +
         cell(escapeHTML(row.BestCompetitorDomain)) + num(row.Gap) + cell(statusBadge(row.Status)) + "</tr>\n";
  }
  closeSection(b);
  return b;
}

std::string buildLinkingSection(const CompetitorLinkingComparisonReport& r) {
  if (r.CompareRows.empty()) return "";
  std::string b;
  openSection(b, "#ecfdf5", "\xF0\x9F\x94\x97", "Internal Linking Comparison",
              "Link graph health metrics compared across crawled sites.",
              {"Metric", ">Your site", ">Best competitor", ">Gap", "Status"});
  for (size_t i = 0; i < r.CompareRows.size(); ++i) {
    const auto& row = r.CompareRows[i];
    // The metric key decides how a value is written: 34 shows as 3.4 for "avg_inlinks" and as 34
    // for a plain count.
    b += rowOpen(i) + cell(escapeHTML(row.MetricLabel)) + num(formatCompareValue(row.YourValue, row.MetricKey)) +
         num(formatCompareValue(row.BestCompetitor, row.MetricKey)) + num(row.Gap) + cell(statusBadge(row.Status)) +
         "</tr>\n";
  }
  closeSection(b);
  return b;
}

std::string buildExportHTML(std::string_view propertyName, std::string_view propertyURL, std::string_view date,
                            const CompetitorEntityGapReport& entities,
                            const CompetitorQualityComparisonReport& quality,
                            const CompetitorTemplateGapReport& templates, const CompetitorSchemaGapReport& schema,
                            const CompetitorLinkingComparisonReport& linking, const ExportLinks& links) {
  std::string b;
  // Only spares regrowth while appending; a longer page still fits.
  b.reserve(64 * 1024);
  b += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
  b += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  b += "<title>Competitor Report \xE2\x80\x93 " + escapeHTML(propertyName) + "</title>\n";
  b += "<style>\n" + css(links) + "</style>\n</head>\n<body>\n<div class=\"page\">\n";

  // The names come from the entity report alone, and competitors without a domain are skipped.
  std::vector<std::string> domains;
  for (const auto& c : entities.Competitors)
    if (!c.Domain.empty()) domains.push_back(c.Domain);
  // Already escaped here, so it goes into the header below as it is; escaping it again would show
  // the entities as text.
  const std::string competitorsLine =
      domains.empty() ? "No competitor crawls included." : "Compared against: " + escapeHTML(base::Join(domains, ", "));

  b += "<div class=\"header\"><div class=\"header-content\">\n<h1>Competitor Analysis Report</h1>\n";
  // Without an address the property name takes its place.
  b += "<div class=\"url\">" + escapeHTML(propertyURL.empty() ? propertyName : propertyURL) + "</div>\n";
  b += "<div class=\"date\">Generated on " + escapeHTML(date) + "</div>\n";
  b += "<div class=\"badge\">Powered by Quorvatel</div>\n";
  b += "<div class=\"competitors\">" + competitorsLine + "</div>\n</div></div>\n";

  b += "<div class=\"section\"><div class=\"section-title\"><div class=\"icon\" style=\"background:#eef2ff\">"
       "\xF0\x9F\x93\x8A</div>Summary</div>\n<div class=\"metrics-grid\">\n";
  writeMetricCard(b, "Entities compared", entities.Summary.EntitiesCompared);
  writeMetricCard(b, "Trailing / missing entities", entities.Summary.TrailingEntities);
  writeMetricCard(b, "Competitor-only topics", entities.Summary.CompetitorOnly);
  // The gap cards count over all rows, including those beyond a table's row limit. Quality and
  // linking pass false because their compare rows are never "missing".
  writeMetricCard(b, "Quality gaps", countStatus(quality.CompareRows, false));
  writeMetricCard(b, "Template gaps", countStatus(templates.Rows, true));
  writeMetricCard(b, "Schema gaps", countStatus(schema.Rows, true));
  writeMetricCard(b, "Linking gaps", countStatus(linking.CompareRows, false));
  writeMetricCard(b, "Your total pages", entities.YourTotalPages);
  b += "</div></div>\n";

  b += buildQualitySection(quality);
  b += buildEntityGapSection(entities);
  b += buildTemplateSection(templates);
  b += buildSchemaSection(schema);
  b += buildLinkingSection(linking);

  // linkOrText returns finished markup with its text escaped, so it is joined without another
  // escape.
  b += "<div class=\"footer\"><p>Report generated on " + escapeHTML(date) + " by " +
       linkOrText(links.siteURL, "Quorvatel") + "</p>\n";
  b += "<p style=\"margin-top:4px\">Competitor data reflects crawled snapshots. Re-crawl periodically to track "
       "changes.</p></div>\n";
  b += "</div>\n</body>\n</html>\n";
  return b;
}

}  // namespace

// Covers text as well as quoted attribute values. Each input character is handled once, so an
// ampersand written here is not escaped again, but a second call would do so: "A&B" becomes
// "A&amp;B", then "A&amp;amp;B". UTF-8 bytes pass through unchanged.
std::string escapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

// Empty text gives today's local date, and text that is no date comes back unchanged, so the
// result still needs escaping.
std::string formatExportDate(std::string_view text) {
  if (text.empty()) {
    std::string today = base::LocalDate(base::Now());
    int y, m, d;
    return leadingDate(today, y, m, d) ? dateText(y, m, d) : today;
  }
  int y, m, d;
  // An RFC 3339 time's own date is the calendar date in its offset.
  const bool parsed = base::ParseRFC3339(text).has_value() || (text.size() == 10 && base::ParseDate(text));
  // Both tests are needed: leadingDate alone would accept any text that merely starts like a date.
  // No conversion to local time takes place: "2024-03-05T23:30:00-05:00" gives "5 March 2024",
  // although it is already 6 March in UTC.
  if (parsed && leadingDate(text, y, m, d)) return dateText(y, m, d);
  return std::string(text);
}

std::string formatCompareValue(int64_t value, std::string_view metricKey) {
  if (metricKey == "avg_inlinks" || metricKey == "generic_anchors") {
    // The sign is written separately because the whole part can be 0 and lose it: -5 gives 0 and
    // 5, shown as "-0.5", and -34 gives "-3.4".
    const int64_t whole = std::llabs(value) / 10, tenth = std::llabs(value) % 10;
    return fmt::format("{}{}.{}", value < 0 ? "-" : "", whole, tenth);
  }
  return std::to_string(value);
}

std::string statusBadge(std::string_view status) {
  struct Look {
    std::string_view status, label, background, color;
  };
  static constexpr Look looks[] = {{"trailing", "Trailing", "#fef2f2", "#dc2626"},
                                   {"missing", "Missing", "#fffbeb", "#d97706"},
                                   {"tied", "Tied", "#eff6ff", "#2563eb"},
                                   {"leading", "Leading", "#f0fdf4", "#16a34a"},
                                   {"no_competitors", "No competitors", "#f3f4f6", "#6b7280"}};
  // The fallback look: a status not in the table shows its own text in grey.
  std::string_view label = status, background = "#f3f4f6", color = "#4b5563";
  for (const Look& l : looks)
    if (l.status == status) label = l.label, background = l.background, color = l.color;
  // The label is escaped because it may be an unlisted status; both colours come only from the
  // literals above.
  return fmt::format(
      "<span style=\"display:inline-block;background:{};color:{};padding:2px 10px;border-radius:4px;font-size:11px;"
      "font-weight:600\">{}</span>",
      background, color, escapeHTML(label));
}

std::string linkOrText(std::string_view href, std::string_view text) {
  // The lowered copy serves the scheme test only; the link keeps the trimmed address in its own
  // case, since paths can be case-sensitive. Any other scheme, a relative address or an empty one
  // gives the text without a link.
  const std::string lower = base::ToLower(base::TrimSpace(href));
  if (lower.starts_with("http://") || lower.starts_with("https://"))
    return "<a href=\"" + escapeHTML(base::TrimSpace(href)) + "\">" + escapeHTML(text) + "</a>";
  return escapeHTML(text);
}

CompetitorExportReport BuildExportReport(std::string propertyName, std::string propertyURL,
                                         const CompetitorEntityGapReport& entities,
                                         const CompetitorQualityComparisonReport& quality,
                                         const CompetitorTemplateGapReport& templates,
                                         const CompetitorSchemaGapReport& schema,
                                         const CompetitorLinkingComparisonReport& linking, const ExportLinks& links) {
  // Settled once and used for both the page's date and GeneratedAt, so the two agree even when the
  // clock has to supply it.
  std::string generated = entities.GeneratedAt.empty() ? base::FormatRFC3339(base::Now()) : entities.GeneratedAt;
  std::string date = formatExportDate(generated);
  CompetitorExportReport r;
  // The page must be built before the moves below, which leave the name and time strings with
  // unspecified content.
  r.HTML = buildExportHTML(propertyName, propertyURL, date, entities, quality, templates, schema, linking, links);
  r.PropertyName = std::move(propertyName);
  r.GeneratedAt = std::move(generated);
  return r;
}

}  // namespace competitor
