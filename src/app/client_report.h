// The HTML client report: one self-contained page (style sheet inside, no
// script) that sums up a property's audit for a client. Its inputs are
// gathered by the service (client_report.cpp); everything declared here
// turns those records into markup and reads nothing itself.
//
// Every piece of free text taken from a record goes through escapeHTML; a
// stored address becomes a link only when it is an http or https address
// (anything else, say javascript: or data:, is written as plain text).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timeutil.h"
#include "db/types.h"
#include "models/action_plan.h"
#include "models/dashboard.h"
#include "models/linking.h"
#include "models/report_context.h"
#include "models/result.h"
#include "models/searchconsole.h"
#include "models/templates.h"
#include "schema/coverage.h"

namespace app {

// The report's optional inputs, gathered in one pass; a field whose source
// failed keeps what the source returned (empty).
struct clientReportExtras {
  models::ContentDecayReport ContentDecay;
  models::ChangeAlertsReport ChangeAlerts;
  models::PropertyReportContext ReportContext;
  int64_t CachedGscClicks = 0;
  int64_t CachedGaSessions = 0;
  // Issues now minus those of the newest crawl snapshot; 0 without one.
  int64_t IssueDelta = 0;
  std::vector<models::LinkOpportunityRow> LinkOpportunities;
  std::vector<models::HubPageRow> HubPages;
  models::AnchorTextReport AnchorText;
  schema::SchemaCoverageReport SchemaCoverage;
  std::vector<models::DuplicateContentGroup> DuplicateGroups;
  // "covered", "sitemap_only", "crawl_only"; absent when it could not be
  // computed.
  std::optional<std::map<std::string, int64_t>> SitemapCoverage;
  bool HasLlmsTxt = false;
  std::string LlmsTxtURL;
  bool NeedsGoogleReconnect = false;
};

// ---- formatting

// Digits grouped by commas from 1000 up; below that (negatives included)
// plain digits.
std::string formatNumber(int64_t n);
// "1.3s" from 1000 ms up, else "999ms".
std::string formatMs2(double ms);
// &, <, > and " replaced by their entities; nothing else changes.
std::string escapeHTML(std::string_view s);
// A green text when set, else a grey em dash.
std::string boolBadge(bool flag, std::string_view text);
// The date part of an RFC 3339 stamp; empty for blank text or the zero time.
std::string reportDateLabel(std::string_view stamp);
// Present and not the zero value.
bool validReportTime(const db::NullTime& t);
// RFC 3339 to whole seconds; empty for the zero value.
std::string formatReportTimeRFC3339(base::SysTime t);
// "5 March 2025" in local time.
std::string reportDisplayDate(base::SysTime t);
// Rounded to the nearest integer, halves away from zero.
int64_t roundHalfAway(double v);

// A link to a stored address: an a element (target _blank, rel noopener)
// with the given style and text for http and https addresses, a span with
// the same style and text for anything else. text is markup already escaped.
std::string reportLink(std::string_view url, std::string_view style, std::string_view textHTML);

// ---- shared pieces

// The freshness line under the report's header; empty when there is nothing
// to say.
std::string buildReportContextHTML(const clientReportExtras& x);
// The cached traffic cards of the Key Metrics block; empty without cached
// clicks and sessions.
std::string trafficMetricsHTML(const clientReportExtras& x, size_t priorityFixes);
// The small heading between groups of sections.
std::string buildReportSectionDivider(std::string_view title);

// ---- summary and priority sections (never empty / empty when nothing to show)

struct executiveSummaryInputs {
  size_t priorityFixes = 0;
  int64_t indexationSitemapOnly = 0;
  int64_t indexationCrawlOnly = 0;
};
std::string buildExecutiveSummaryHTML(const clientReportExtras& x, const models::DashboardMetrics& m,
                                      const executiveSummaryInputs& more = {});
std::string buildOptimizationOverviewHTML(const models::DashboardMetrics& m);
std::string buildDecaySectionHTML(const models::ContentDecayReport& r);
std::string buildAlertsSectionHTML(const models::ChangeAlertsReport& r);

// ---- growth and coverage sections

std::string buildActionPlanSectionHTML(const std::optional<models::PropertyActionPlan>& plan);
std::string buildActionPlanSourcesHTML(const std::vector<models::ActionPlanSource>& sources);
std::string actionPlanSourceLabel(const models::ActionPlanSource& s);
std::string buildLinkingSectionHTML(const clientReportExtras& x);
std::string buildSchemaSectionHTML(const schema::SchemaCoverageReport& r);
std::string buildDuplicatesSectionHTML(const std::vector<models::DuplicateContentGroup>& groups);
std::string indexationCategoryLabel(std::string_view category);

// ---- tables, bars and recommendations

std::string buildHighImpactPagesHTML(const std::vector<models::Result>& pages);
std::string buildIssueCategoriesHTML(const models::DashboardMetrics& m);
std::string buildStatusDistributionHTML(const models::DashboardMetrics& m);
std::string buildBrokenPagesHTML(const std::vector<models::Result>& pages);
// Sorts its own copy of the list.
std::string buildTemplateHealthHTML(std::vector<models::UrlTemplate> templates);
std::string buildRecommendationsHTML(const models::DashboardMetrics& m);
std::string statusCodeColor(int64_t status);
std::string securityGradeColor(std::string_view grade);
// value / max as a whole percentage, at least 4; 0 when max is below 1.
int64_t reportBarWidth(int64_t value, int64_t max);

// One category with its count, for the category bars.
struct catCount {
  std::string Name;
  int64_t Count = 0;
};
// The categories with a count above 0, largest first.
std::vector<catCount> sortedIssueCategories(const models::DashboardMetrics& m);

// The section frame every block of the report shares: a line feed, the
// comment naming the block, the card (with sectionStyle when not empty), the
// title with its icon, the introduction (markup, may be empty), the body.
struct sectionHead {
  std::string_view comment, icon, iconColor, title;
  std::string introHTML;
  std::string_view sectionStyle = {};
};
std::string reportSectionFrame(const sectionHead& h, std::string_view body);
// The grey 13px paragraph that introduces most sections.
std::string sectionIntro(std::string_view text);
// A table in its scrolling wrapper: the header cells (markup) and the rows.
std::string reportTable(std::string_view headerCells, std::string_view rows, std::string_view wrapperStyle = {});
// The opening tag of row i: white on even rows, tint on odd ones.
std::string reportRow(size_t i, std::string_view tint);
// A page cell: the title (else the address) above the address as plain text,
// then extraHTML.
std::string reportPageCell(std::string_view title, std::string_view url, std::string_view extraHTML = {});
// A small title over a table.
std::string reportSubTitle(std::string_view text);
// A figure card (class metric-card, or hero-stat) with an optional value style.
std::string reportCard(std::string_view cls, std::string_view label, std::string_view value,
                       std::string_view valueStyle = {});

// ---- the document

struct clientReportInputs {
  std::string name;
  std::string address;
  std::string reportDate;
  std::optional<models::PropertyActionPlan> plan;
  models::DashboardMetrics metrics;
  std::vector<models::Result> highImpact;
  std::vector<models::Result> broken;
  std::vector<models::UrlTemplate> templates;
  clientReportExtras extras;
};
std::string renderClientReportHTML(const clientReportInputs& in);

}  // namespace app
