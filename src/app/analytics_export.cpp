// The CSV exports of the analytics views: GA4 traffic breakdown, URL
// templates, topics, Search Console cannibalisation and high-impact pages.
// Each builder renders the whole text in memory; the dialog export and its
// writer twin only differ in where the bytes go.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "ai/answer.h"
#include "app/export_service.h"
#include "app/service.h"
#include "base/strings.h"
#include "fmt/format.h"

namespace app {

namespace {

using exports::csvEscape;

// Each byte goes to std::tolower as unsigned char, because a plain char may be signed and a
// negative value other than EOF is undefined there. The argument itself stays untouched; the
// result is a copy.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The separator depends on whether text has been written so far, not on the position: {"a", "b"}
// gives "a; b", while an empty first entry leaves no leading "; ". Callers pass the result through
// csvEscape so the whole list stays one CSV field.
std::string joinPages(const std::vector<std::string>& pages) {
  std::string out;
  for (const auto& p : pages) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

}  // namespace

// Picks the builder for a section; the dialog export and the writer export both come through here,
// so a new section needs a branch here and its name in the error text. The property is loaded
// first, so a failed lookup is reported before an unknown section is. Topics and high-impact take
// no dates, so start and end do not affect them.
base::Result<ExportService::SectionCSV> ExportService::buildAnalyticsSectionCSV(const base::Context& ctx,
                                                                          int64_t propertyID,
                                                                          const std::string& section,
                                                                          const std::string& start,
                                                                          const std::string& end) {
  db::Property p = TRY(property(ctx, propertyID));
  auto [from, to] = window(start, end);
  // Section names match regardless of case and surrounding space: " GA4 " becomes "ga4". The error
  // below quotes the caller's own spelling, not this key.
  std::string key = lower(base::TrimSpace(section));
  if (key == "ga4") return buildGA4ExportCSV(propertyID, p, from, to);
  if (key == "templates") return buildTemplatesExportCSV(propertyID, from, to);
  if (key == "topics") return buildTopicsExportCSV(propertyID);
  if (key == "cannibalization") return buildCannibalizationExportCSV(p, from, to);
  if (key == "high-impact") return buildHighImpactExportCSV(propertyID);
  return base::Fail("unknown section: " + ai::GoQuote(section) +
                    " (use ga4, templates, topics, cannibalization, high-impact)");
}

base::Result<std::string> DialogExports::ExportAnalyticsSectionCSV(int64_t propertyID, const std::string& section,
                                                                   const std::string& start, const std::string& end) {
  // Checked before anything is built, so a run without a window fails without querying any
  // reports.
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  auto built = TRY(writer_.buildAnalyticsSectionCSV(writer_.ctx_, propertyID, section, start, end));
  auto path = TRY(saveCSVDialog(dialogs_, "Save CSV", built.fileName, built.csv));
  // An empty path is returned as a success like any other, but it is not remembered.
  if (!path.empty()) remember(path);
  return path;
}

// The text is built completely before the first byte goes to the sink, so a failed build writes
// nothing. The byte order mark is added at this point and is not part of built.csv; the suggested
// file name is unused here.
base::Status ExportService::ExportAnalyticsSectionCSVToWriter(const base::Context& ctx, exports::ByteSink& w,
                                                              int64_t propertyID, const std::string& section,
                                                              const std::string& start, const std::string& end) {
  auto built = TRY(buildAnalyticsSectionCSV(ctx, propertyID, section, start, end));
  return exports::writeCSVWithBOM(w, built.csv);
}

// Only the totals report can fail the export once a GA4 property is linked. Each breakdown after
// it is optional: if its read returns an error, its rows are left out and the next one follows.
base::Result<ExportService::SectionCSV> ExportService::buildGA4ExportCSV(int64_t propertyID, const db::Property& p,
                                                                   const std::string& start, const std::string& end) {
  std::string ga(p.GaPropertyID.Valid ? base::TrimSpace(p.GaPropertyID.String) : "");
  // A null, empty or blank id all end up here, since the value was trimmed above.
  if (ga.empty()) return base::Fail("property has no GA4 linked; set it in Settings → Integrations");
  // The page reports refresh the analytics page cache for the window, as
  // every analytics view does before it reads; what they answer is not
  // this export's concern.
  (void)service_->GetAnalyticsPageReport(propertyID, ga, start, end);
  if (p.GscSiteUrl.Valid && !base::TrimSpace(p.GscSiteUrl.String).empty())
    (void)service_->GetSearchConsolePageAnalytics(propertyID, p.GscSiteUrl.String, start, end);
  models::AnalyticsReport totals = TRY_WRAP("get GA report", service_->GetAnalyticsReport(propertyID, ga, start, end));
  // The denominator of every share in the file, so shares are of the whole property's sessions and
  // not of the rows listed in a section.
  const int64_t total = totals.TotalSessions;
  // 25 of 200 sessions gives "12.5%". With no sessions in total the cell stays empty, which also
  // avoids a division by zero.
  auto share = [total](int64_t s) { return total > 0 ? fmt::format("{:.1f}%", double(s) / double(total) * 100) : ""; };

  std::string csv = "Section,Name,Sessions,Page views,Pages/session,Bounce rate,Pct of sessions\n";
  // Writes the rows that have only a session count. The run of four commas leaves page views,
  // pages/session and bounce rate empty, so the share still lands in the seventh column; a change
  // to the header must be matched here and in the page rows below.
  auto row = [&](std::string_view section, const std::string& name, int64_t sessions, bool withShare) {
    csv += fmt::format("{},{},{},,,,{}\n", csvEscape(section), csvEscape(name), sessions,
                       withShare ? share(sessions) : "");
  };
  if (auto pages = service_->GetAnalyticsPageReport(propertyID, ga, start, end))
    for (const auto& [path, s] : pages->map) {
      // 30 page views in 12 sessions print as 2.50; a page without sessions prints 0.00. The
      // bounce rate is held as a fraction, so 0.425 prints as 42.5%.
      double perSession = s.Sessions > 0 ? double(s.PageViews) / double(s.Sessions) : 0;
      csv += fmt::format("{},{},{},{},{:.2f},{:.1f}%,{}\n", csvEscape("Top pages"), csvEscape(path), s.Sessions,
                         s.PageViews, perSession, s.BounceRate * 100, share(s.Sessions));
    }
  if (auto sources = service_->GetAnalyticsTopSources(propertyID, ga, start, end))
    for (const auto& [source, sessions] : sources->map) row("Traffic sources", source, sessions, true);
  using Reader = base::Result<AppService::AnalyticsRows> (AppService::*)(int64_t, const std::string&, const std::string&,
                                                             const std::string&);
  // The readers share one signature, so a breakdown is added by adding an entry. Table order is
  // the order in the file, and the flag says whether the share column is filled or left blank.
  const std::tuple<std::string_view, Reader, bool> groups[] = {
      {"Countries", &AppService::GetAnalyticsTopCountries, true},
      {"Cities", &AppService::GetAnalyticsTopCities, false},
      {"Devices", &AppService::GetAnalyticsDevices, true},
      {"New vs returning", &AppService::GetAnalyticsNewVsReturning, true},
      {"Demographics (age)", &AppService::GetAnalyticsDemographicsAge, false},
      {"Demographics (gender)", &AppService::GetAnalyticsDemographicsGender, false},
  };
  // The parentheses around service_->*read are required, because a call binds tighter than ->*.
  for (const auto& [label, read, withShare] : groups)
    if (auto rows = (service_->*read)(propertyID, ga, start, end))
      for (const auto& r : rows->items) row(label, r.Value, r.Sessions, withShare);
  return SectionCSV{csv, fmt::format("ga4-export-{}.csv", exports::dateStamp(service_->now()))};
}

base::Result<ExportService::SectionCSV> ExportService::buildTemplatesExportCSV(int64_t propertyID, const std::string& start,
                                                                         const std::string& end) {
  auto rows = TRY(service_->GetTemplateAnalyticsForProperty(propertyID, start, end));
  std::string csv = "Template,Pages,Sessions,Page views,Clicks,Impressions,Bounce rate,Avg session duration (s)\n";
  // The bounce rate is scaled from a fraction to a percentage but printed without a percent sign,
  // unlike in the GA4 export; anything not above zero prints as 0.0. Durations round to whole
  // seconds, halves away from zero: 92.5 becomes 93.
  for (const auto& r : rows)
    csv += fmt::format("{},{},{},{},{},{},{:.1f},{}\n", csvEscape(r.Pattern), r.PageCount, r.TotalSessions,
                       r.TotalPageViews, r.TotalClicks, r.TotalImpressions,
                       r.AvgBounceRate > 0 ? r.AvgBounceRate * 100 : 0.0, std::llround(r.AvgSessionDurationSec));
  return SectionCSV{csv, fmt::format("templates-export-{}.csv", exports::dateStamp(service_->now()))};
}

base::Result<ExportService::SectionCSV> ExportService::buildTopicsExportCSV(int64_t propertyID) {
  auto rows = TRY(service_->GetTopicCoverageForProperty(propertyID));
  std::string csv = "Topic,Clicks,Impressions,Sessions,Page count,Pages\n";
  // All pages of a topic share one cell, so there is one line per topic, and the count before it
  // is the length of that same list.
  for (const auto& r : rows.items)
    csv += fmt::format("{},{},{},{},{},{}\n", csvEscape(r.Topic), r.TotalClicks, r.TotalImpressions, r.TotalSessions,
                       r.Pages.size(), csvEscape(joinPages(r.Pages)));
  return SectionCSV{csv, fmt::format("topics-export-{}.csv", exports::dateStamp(service_->now()))};
}

base::Result<ExportService::SectionCSV> ExportService::buildCannibalizationExportCSV(const db::Property& p,
                                                                               const std::string& start,
                                                                               const std::string& end) {
  // Refused before the cluster query, which needs the site address.
  if (!p.GscSiteUrl.Valid || base::TrimSpace(p.GscSiteUrl.String).empty())
    return base::Fail("property has no Search Console site linked");
  auto clusters = TRY(service_->GetSearchConsoleCannibalizationClusters(p.ID, p.GscSiteUrl.String, start, end)).items;
  auto clicks = [](const models::CannibalizationCluster& c) {
    // The start value sets the type of the sum: a plain 0 would add up in int and could lose large
    // totals.
    return std::accumulate(c.Pages.begin(), c.Pages.end(), int64_t(0),
                           [](int64_t n, const models::CannibalizationPage& pg) { return n + pg.Clicks; });
  };
  // Clusters with the most clicks over all their pages come first: pages with 3 and 4 clicks (7)
  // go before pages with 5 and 1 (6). std::sort is not stable, so clusters with equal sums come in
  // no particular order.
  std::sort(clusters.begin(), clusters.end(), [&](const auto& a, const auto& b) { return clicks(a) > clicks(b); });
  std::string csv = "Query,Pages,Total clicks,Total impressions,Page URLs\n";
  for (const auto& c : clusters) {
    int64_t impressions = 0;
    std::vector<std::string> urls;
    for (const auto& pg : c.Pages) {
      impressions += pg.Impressions;
      urls.push_back(pg.URL);
    }
    csv += fmt::format("{},{},{},{},{}\n", csvEscape(c.Query), c.Pages.size(), clicks(c), impressions,
                       csvEscape(joinPages(urls)));
  }
  return SectionCSV{csv, fmt::format("cannibalization-export-{}.csv", exports::dateStamp(service_->now()))};
}

base::Result<ExportService::SectionCSV> ExportService::buildHighImpactExportCSV(int64_t propertyID) {
  auto ranked = TRY(service_->ListHighImpactResultsForProperty(propertyID, 1, 500));
  std::string csv = "Page,URL,GA sessions,GSC clicks,Issues,Security grade\n";
  for (const auto& r : ranked.Results) {
    // Falls back from title to address to a fixed text, so the Page column is never empty even
    // when the URL column is.
    std::string label = !r.Title.empty() ? r.Title : !r.URL.empty() ? r.URL : "(untitled)";
    // SEO and security errors are added into one figure: 3 and 2 give 5.
    size_t issues = r.SEOVerificationErrors.size() + r.SecurityVerificationErrors.size();
    // A missing grade is shown as a dash, which tells it apart from an actual grade.
    csv += fmt::format("{},{},{},{},{},{}\n", csvEscape(label), csvEscape(r.URL), r.GaSessions, r.GscClicks, issues,
                       csvEscape(r.SecurityGrade.empty() ? "—" : r.SecurityGrade));
  }
  return SectionCSV{csv, fmt::format("high-impact-export-{}.csv", exports::dateStamp(service_->now()))};
}

}  // namespace app
