// The client report's text helpers: numbers, dates, escaping, badges, links,
// the freshness line, the cached traffic cards and the group dividers.
#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "app/client_report.h"
#include "base/strings.h"

namespace app {

// Values below 1000, negatives included, return ungrouped, so the loop only ever sees digits and
// no minus sign.
std::string formatNumber(int64_t n) {
  std::string digits = std::to_string(n);
  if (n < 1000) return digits;
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 has seven
    // digits, so at i = 1 (six left) and i = 4 (three left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Under 100 ms with one decimal (a whole number without it), as the app
// writes an average: 1.6 ms is not rounded to 2 for the client.
std::string formatMs2(double ms) {
  if (ms >= 1000) return fmt::format("{:.1f}s", ms / 1000);
  if (ms < 100) {
    std::string s = fmt::format("{:.1f}", ms);
    // The suffix is cut after rounding, so 12.0 gives "12ms" and 99.96, rounded to "100.0", gives
    // "100ms".
    if (s.ends_with(".0")) s.resize(s.size() - 2);
    return s + "ms";
  }
  return fmt::format("{:.0f}ms", ms);
}

// One pass over the input, so the ampersands it writes are not escaped again. Single quotes pass
// unchanged: attribute values built from it must stand in double quotes.
std::string escapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string boolBadge(bool flag, std::string_view text) {
  if (!flag) return "<span style=\"color:#9ca3af;font-size:11px\">\u2014</span>";
  return "<span style=\"color:#16a34a;font-size:11px;font-weight:600\">" + escapeHTML(text) + "</span>";
}

// Cuts a stamp to its date without parsing or converting the time zone: "2024-05-06T10:00:00Z"
// gives "2024-05-06". Text shorter than ten characters comes back trimmed but whole.
std::string reportDateLabel(std::string_view stamp) {
  std::string_view t = base::TrimSpace(stamp);
  if (t.empty()) return "";
  if (t.size() < 10) return std::string(t);
  if (base::HasPrefix(t, "0001-01-01")) return "";
  return std::string(t.substr(0, 10));
}

// The clock's epoch counts as unset even when the database value is not null.
bool validReportTime(const db::NullTime& t) { return t.Valid && t.Time != base::SysTime{}; }

std::string formatReportTimeRFC3339(base::SysTime t) {
  if (t == base::SysTime{}) return "";
  return base::FormatRFC3339(t);
}

// The day is that of the machine's local time zone, written like "5 March 2024". The epoch is not
// treated as unset here, unlike in formatReportTimeRFC3339.
std::string reportDisplayDate(base::SysTime t) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return fmt::format("{} {} {}", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
}

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. The value must be finite and fit in
// 64 bits, as the cast is undefined otherwise.
int64_t roundHalfAway(double v) { return static_cast<int64_t>(std::round(v)); }

namespace {

bool isWebAddress(std::string_view url) {
  std::string_view t = base::TrimSpace(url);
  auto colon = t.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = base::ToLower(t.substr(0, colon));
  return (scheme == "http" || scheme == "https") && base::HasPrefix(t.substr(colon + 1), "//");
}

}  // namespace

// Only http and https addresses become links; others, such as "javascript:" or a relative path,
// show as plain text. Only the address is escaped here: style and textHTML go in as they are, so
// the caller escapes the text first.
std::string reportLink(std::string_view url, std::string_view style, std::string_view textHTML) {
  if (!isWebAddress(url))
    return fmt::format("<span style=\"{}\">{}</span>", style, textHTML);
  return fmt::format("<a href=\"{}\" target=\"_blank\" rel=\"noopener\" style=\"{}\">{}</a>", escapeHTML(url), style,
                     textHTML);
}

std::string buildReportContextHTML(const clientReportExtras& x) {
  const auto& c = x.ReportContext;
  std::vector<std::string> parts;
  if (std::string d = reportDateLabel(c.LastCrawlAt); !d.empty()) parts.push_back("Last crawl: " + d);
  if (c.GscConnected) parts.emplace_back("Search Console connected");
  if (c.GaConnected) parts.emplace_back("GA4 connected");
  if (!c.AnalyticsStartDate.empty() && !c.AnalyticsEndDate.empty())
    parts.push_back("Analytics window: " + c.AnalyticsStartDate + " \u2192 " + c.AnalyticsEndDate);
  if (!c.LatestSnapshotLabel.empty()) parts.push_back("Snapshot: " + c.LatestSnapshotLabel);
  if (parts.empty()) return "";
  return "<div style=\"margin-top:12px;font-size:12px;color:rgba(255,255,255,0.55);line-height:1.6\">" +
         escapeHTML(base::Join(parts, " \u00b7 ")) + "</div>";
}

std::string trafficMetricsHTML(const clientReportExtras& x) {
  // One non-zero figure is enough to show all four cards.
  if (x.CachedGscClicks == 0 && x.CachedGaSessions == 0) return "";
  std::string out = "\n<div class=\"metrics-grid\" style=\"margin-bottom:20px\">\n";
  out += reportCard("metric-card", "GSC clicks (cached)", formatNumber(x.CachedGscClicks)) + "\n";
  out += reportCard("metric-card", "GA4 sessions (cached)", formatNumber(x.CachedGaSessions)) + "\n";
  out += reportCard("metric-card", "Decaying pages", formatNumber(x.ContentDecay.Total)) + "\n";
  out += reportCard("metric-card", "Priority fixes", std::to_string(x.PriorityFixes.size())) + "\n";
  out += "</div>";
  return out;
}

std::string buildReportSectionDivider(std::string_view title) {
  return "<div style=\"margin:4px 0 20px\"><p style=\"font-size:11px;font-weight:700;text-transform:uppercase;"
         "letter-spacing:0.08em;color:#9ca3af;margin:0\">" +
         escapeHTML(title) + "</p></div>";
}

}  // namespace app
