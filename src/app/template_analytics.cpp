// Figures per URL template: pages, issues and their change since the latest
// snapshot, Analytics and Search Console traffic, mobile Core Web Vitals and
// JSON-LD coverage. The property's page figures are refreshed for the window
// first; everything else is computed on each call from what is stored.

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "app/page_figures.h"
#include "app/service.h"
#include "db/whole_property.h"
#include "app/snapshots.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "schema/coverage.h"
#include "seo/templates.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

namespace {

struct agg {
  int64_t pageCount = 0, totalIssues = 0, totalSessions = 0, totalPageViews = 0, totalClicks = 0, totalImpressions = 0;
  double sumBounceRateSessions = 0, sumDurationSessions = 0;
  int64_t snapshotIssues = 0;
  std::vector<int64_t> lcps;
  int64_t passCount = 0;
};

struct templateSchemaAgg {
  int64_t withJSONLD = 0;
  int64_t errors = 0;
  std::map<std::string, int64_t> typeCounts;
  // Pages already counted as having JSON-LD, by merge key: the page count
  // merges address variants, so the coverage share must too.
  std::unordered_set<std::string> keysWithJSONLD;
};

// One page's schema types and the JSON-LD errors it adds to its template.
struct templatePageSchema {
  std::vector<std::string> types;
  int64_t errors = 0;
};

bool blank(const db::NullString& s) { return !s.Valid || base::TrimSpace(s.String).empty(); }

}  // namespace

void AppService::bindTemplateAnalytics(binding::Binder<AppService>& b) {
  b.Add("GetTemplateAnalyticsForProperty", &AppService::GetTemplateAnalyticsForProperty);
}

base::Result<std::vector<models::TemplateAnalyticsRow>> AppService::GetTemplateAnalyticsForProperty(
    int64_t propertyID, const std::string& start, const std::string& end) {
  TRY(needDB());
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  std::string from = start, to = end;
  if (base::TrimSpace(from).empty() || base::TrimSpace(to).empty()) {
    to = base::LocalDate(now());
    from = base::LocalDate(now(), -28);
  }
  // Fresh "ga4" and "gsc" rows for the window; what the reports answer is
  // not this view's concern.
  if (!blank(prop.GaPropertyID)) (void)GetAnalyticsPageReport(propertyID, prop.GaPropertyID.String, from, to);
  if (!blank(prop.GscSiteUrl)) (void)GetSearchConsolePageAnalytics(propertyID, prop.GscSiteUrl.String, from, to);

  // Each page's address and issue count, and (asked for once per page) its
  // schema types and JSON-LD errors: from the findings summaries when every
  // page has a current one, else from the stored lists and JSON-LD.
  const std::string mode = jsonldValidationMode(propertyID);
  std::vector<seo::URLWithIssues> pages;
  std::function<templatePageSchema(size_t)> schemaOf;
  auto summarized = TRY(readFindingsSummariesByURL(ctx_, *db_, propertyID));
  std::vector<db::ListUrlsAndErrorsByPropertyRow> rows;
  std::vector<std::vector<models::VerificationIssue>> seoIssues;
  if (summarized) {
    pages.reserve(summarized->size());
    for (auto& p : *summarized) pages.push_back({std::move(p.Url), p.Summary.SEOIssues + p.Summary.SecurityIssues});
    // Asked once per page: its types are handed over.
    schemaOf = [&](size_t i) {
      results::FindingsSummary& s = (*summarized)[i].Summary;
      const int64_t errors = (s.Types.empty() ? 0 : s.Findings(mode)) + s.StoredJSONLDIssues;
      return templatePageSchema{std::move(s.Types), errors};
    };
  } else {
    rows = TRY(queries_->ListUrlsAndErrorsByProperty(ctx_, propertyID, db::kEveryRow));
    // Each page's SEO findings are decoded once: they give its issue count
    // and its stored JSON-LD errors.
    pages.reserve(rows.size());
    seoIssues.reserve(rows.size());
    for (const auto& r : rows) {
      seoIssues.push_back(r.SeoVerificationErrors.Valid ? verification::ParseIssues(r.SeoVerificationErrors.String)
                                                        : std::vector<models::VerificationIssue>());
      pages.push_back({r.Url, static_cast<int64_t>(seoIssues.back().size()) +
                                  countVerificationErrors(r.SecurityVerificationErrors)});
    }
    schemaOf = [&](size_t i) {
      templatePageSchema out;
      base::json::Value value;
      if (!blank(rows[i].JsonldJson))
        if (auto v = base::json::Parse(rows[i].JsonldJson.String)) value = std::move(*v);
      out.types = schema::ExtractSchemaTypes(value);
      if (!out.types.empty()) out.errors = static_cast<int64_t>(schema::ValidateJSONLDErrors(value, mode).size());
      for (const auto& issue : seoIssues[i])
        if (issue.Category == "jsonld" && issue.Severity != models::kSeverityInfo) out.errors++;
      return out;
    };
  }
  std::vector<models::TemplateAnalyticsRow> out;
  if (pages.empty()) return out;

  seo::TemplatesWithMapping inferred = seo::ExtractTemplatesWithMapping(pages);
  if (inferred.mapping.empty()) return out;

  // Every lookup below goes by the page's merge key, so host and scheme
  // variants of one page meet. The same addresses come back from the pages,
  // the mapping and the caches: each is keyed once.
  std::unordered_map<std::string, std::string> keyByURL;
  keyByURL.reserve(pages.size());
  auto keyOf = [&](const std::string& url) -> const std::string& {
    auto it = keyByURL.find(url);
    if (it == keyByURL.end()) it = keyByURL.emplace(url, urls::MergeKey(url)).first;
    return it->second;
  };
  std::unordered_map<std::string, std::string> patternByKey;
  for (const auto& [url, pattern] : inferred.mapping) {
    const std::string& key = keyOf(url);
    if (!key.empty() && !pattern.empty()) patternByKey[key] = pattern;
  }
  auto patternOf = [&](const std::string& url) -> const std::string* {
    auto it = patternByKey.find(keyOf(url));
    return it == patternByKey.end() ? nullptr : &it->second;
  };

  std::map<std::string, templateSchemaAgg> schema;
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string* pattern = patternOf(pages[i].URL);
    if (!pattern) continue;
    templateSchemaAgg& s = schema[*pattern];
    templatePageSchema page = schemaOf(i);
    if (!page.types.empty() && s.keysWithJSONLD.insert(keyOf(pages[i].URL)).second) {
      s.withJSONLD++;
      for (const auto& t : page.types) s.typeCounts[t]++;
    }
    s.errors += page.errors;
  }

  std::optional<SnapshotMeta> snapshot = latestSnapshotMeta(propertyID);
  std::map<std::string, int64_t> snapshotIssues;
  if (snapshot) snapshotIssues = snapshotIssueCountsByURL(snapshot->ID);
  std::map<std::string, CWVSample> samples = pagespeedSamplesByURL();

  auto ga4 = TRY(queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = "ga4"}));
  auto gsc = TRY(queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = "gsc"}));

  std::map<std::string, agg> byPattern;
  std::unordered_set<std::string> counted;
  for (const auto& [url, pattern] : inferred.mapping) {
    if (pattern.empty()) continue;
    const std::string& key = keyOf(url);
    if (!counted.insert(key).second) continue;
    agg& a = byPattern[pattern];
    a.pageCount++;
    if (auto it = snapshotIssues.find(key); it != snapshotIssues.end()) a.snapshotIssues += it->second;
    if (auto it = samples.find(key); it != samples.end() && it->second.LCPMs > 0) {
      a.lcps.push_back(it->second.LCPMs);
      if (it->second.Pass) a.passCount++;
    }
  }
  // Issues count every stored variant.
  for (const auto& page : pages)
    if (const std::string* pattern = patternOf(page.URL)) byPattern[*pattern].totalIssues += page.Issues;
  for (const auto& row : ga4) {
    const std::string* pattern = patternOf(row.Url);
    if (!pattern) continue;
    agg& a = byPattern[*pattern];
    int64_t sessions = row.Sessions.Valid ? row.Sessions.Int64 : 0;
    a.totalSessions += sessions;
    a.totalPageViews += row.PageViews.Valid ? row.PageViews.Int64 : 0;
    if (sessions > 0) {
      a.sumBounceRateSessions += row.BounceRate.Float64 * static_cast<double>(sessions);
      a.sumDurationSessions += row.AvgSessionDuration.Float64 * static_cast<double>(sessions);
    }
  }
  for (const auto& row : gsc) {
    const std::string* pattern = patternOf(row.Url);
    if (!pattern) continue;
    agg& a = byPattern[*pattern];
    a.totalClicks += row.Clicks.Valid ? row.Clicks.Int64 : 0;
    a.totalImpressions += row.Impressions.Valid ? row.Impressions.Int64 : 0;
  }

  out.reserve(byPattern.size());
  for (auto& [pattern, a] : byPattern) {
    models::TemplateAnalyticsRow r{.Pattern = pattern,
                                   .PageCount = a.pageCount,
                                   .TotalIssues = a.totalIssues,
                                   .TotalSessions = a.totalSessions,
                                   .TotalPageViews = a.totalPageViews,
                                   .TotalClicks = a.totalClicks,
                                   .TotalImpressions = a.totalImpressions};
    if (snapshot) {
      r.IssuesDelta = a.totalIssues - a.snapshotIssues;
      r.SnapshotLabel = snapshot->Label;
    }
    if (!a.lcps.empty()) {
      r.PagesWithCWVData = static_cast<int64_t>(a.lcps.size());
      r.WorstLCPMs = *std::max_element(a.lcps.begin(), a.lcps.end());
      r.MedianLCPMs = medianInt64(a.lcps);
      r.CwvPassPct = static_cast<double>(a.passCount) / static_cast<double>(r.PagesWithCWVData) * 100;
    }
    if (a.totalSessions > 0) {
      r.AvgBounceRate = a.sumBounceRateSessions / static_cast<double>(a.totalSessions);
      r.AvgSessionDurationSec = a.sumDurationSessions / static_cast<double>(a.totalSessions);
    }
    if (auto s = schema.find(pattern); s != schema.end()) {
      r.PagesWithJSONLD = s->second.withJSONLD;
      r.SchemaErrorCount = s->second.errors;
      if (r.PageCount > 0)
        r.SchemaCoveragePct = static_cast<double>(s->second.withJSONLD) / static_cast<double>(r.PageCount) * 100;
      r.TopSchemaTypes = topSchemaTypeNames(s->second.typeCounts, 3);
    }
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return x.TotalSessions != y.TotalSessions ? x.TotalSessions > y.TotalSessions : x.PageCount > y.PageCount;
  });
  return out;
}

}  // namespace app
