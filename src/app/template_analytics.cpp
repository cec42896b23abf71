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
  int64_t withJSONLD = 0;  // merged pages: the page count merges address variants, so the coverage share must too
  int64_t errors = 0;
  std::map<std::string, int64_t> typeCounts;
};

// One page's schema types and the JSON-LD errors it adds to its template.
struct templatePageSchema {
  std::vector<std::string> types;
  int64_t errors = 0;
};

bool blank(const db::NullString& s) { return !s.Valid || base::TrimSpace(s.String).empty(); }

constexpr int32_t kNone = -1;

// The pages that share a merge key are one merged page, numbered once, so
// that host and scheme variants of a page meet in every figure. A merged
// page takes the template row of its variants that have one (they share
// their path, so they share their template), and a variant whose address
// gives no template is counted under it too. A blank key joins nothing.
struct mergedPages {
  std::vector<std::string> keys;                        // per page
  std::unordered_map<std::string_view, int32_t> byKey;  // into `row`
  std::vector<int32_t> ofPage;                          // per page; kNone for a blank key
  std::vector<int32_t> row;                             // per merged page; kNone when in no template

  mergedPages(const std::vector<seo::URLWithIssues>& pages, const std::vector<int32_t>& rowOfPage) {
    keys.reserve(pages.size());
    for (const auto& page : pages) keys.push_back(urls::MergeKey(page.URL));
    byKey.reserve(pages.size());
    ofPage.assign(pages.size(), kNone);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (keys[i].empty()) continue;
      auto [it, fresh] = byKey.try_emplace(keys[i], static_cast<int32_t>(row.size()));
      if (fresh) row.push_back(kNone);
      ofPage[i] = it->second;
      if (row[it->second] == kNone) row[it->second] = rowOfPage[i];
    }
  }
  int32_t rowOfPage(size_t i) const { return ofPage[i] == kNone ? kNone : row[ofPage[i]]; }
};

// The merged page of an address that another table holds. Those tables hold
// the pages' own addresses for the most part, the snapshot in the pages'
// order, so an address is first looked for as it is written at a cursor that
// only moves forward through the pages; only one not found there has its
// merge key worked out. An equal address has the page's own key, so the
// answer is the same either way.
class mergedPageFinder {
 public:
  mergedPageFinder(const std::vector<seo::URLWithIssues>& pages, const mergedPages& merged)
      : pages_(pages), merged_(merged) {}
  int32_t operator()(std::string_view url) {
    while (next_ < pages_.size() && pages_[next_].URL < url) ++next_;
    if (next_ < pages_.size() && pages_[next_].URL == url) return merged_.ofPage[next_];
    auto it = merged_.byKey.find(urls::MergeKey(url));
    return it == merged_.byKey.end() ? kNone : it->second;
  }

 private:
  const std::vector<seo::URLWithIssues>& pages_;
  const mergedPages& merged_;
  size_t next_ = 0;
};

// Each merged page's issue count in a snapshot. The snapshot keeps one count
// per address; of the variants of one merged page, the last row read gives
// its count, and a row that does not read is passed over. A snapshot that
// cannot be read counts nothing.
std::vector<int64_t> snapshotIssuesByMergedPage(const base::Context& ctx, db::Pool& db, int64_t snapshotID,
                                                mergedPageFinder find, size_t mergedPages) {
  std::vector<int64_t> out(mergedPages);
  if (snapshotID == 0) return out;
  forEachSnapshotIssueCount(ctx, db, snapshotID, [&](const std::string& url, int64_t n) {
    if (int32_t m = find(url); m != kNone) out[m] = n;
  });
  return out;
}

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
  // Of a summary only what the figures read is kept, as it is read: the
  // whole summaries of a large site, held at once, cost more than reading
  // them.
  std::vector<templatePageSchema> summarizedSchema;
  const bool summarized = TRY(forEachFindingsSummaryByURL(
      ctx_, *db_, propertyID, {.lists = false}, [&](std::string&& url, results::FindingsSummary&& s) {
        pages.push_back({std::move(url), s.SEOIssues + s.SecurityIssues});
        const int64_t errors = (s.Types.empty() ? 0 : s.Findings(mode)) + s.StoredJSONLDIssues;
        summarizedSchema.push_back({std::move(s.Types), errors});
      }));
  std::vector<db::ListUrlsAndErrorsByPropertyRow> rows;
  std::vector<std::vector<models::VerificationIssue>> seoIssues;
  if (summarized) {
    // Asked once per page: its types are handed over.
    schemaOf = [&](size_t i) { return std::move(summarizedSchema[i]); };
  } else {
    pages.clear();
    summarizedSchema.clear();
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
  if (inferred.templates.empty()) return out;

  // The rows are one per pattern, in pattern order before the final sort;
  // each template's page index points at its pattern's row.
  std::map<std::string_view, size_t> rowOfPattern;
  for (const auto& t : inferred.templates) rowOfPattern.emplace(t.Pattern, 0);
  std::vector<std::string_view> patterns;
  patterns.reserve(rowOfPattern.size());
  for (auto& [pattern, row] : rowOfPattern) row = patterns.size(), patterns.push_back(pattern);
  std::vector<int32_t> rowOfTemplate;
  rowOfTemplate.reserve(inferred.templates.size());
  for (const auto& t : inferred.templates) rowOfTemplate.push_back(static_cast<int32_t>(rowOfPattern.at(t.Pattern)));
  std::vector<int32_t> rowOfPage(pages.size(), kNone);
  for (size_t i = 0; i < pages.size(); ++i)
    if (int32_t t = inferred.templateOf[i]; t != kNone) rowOfPage[i] = rowOfTemplate[t];
  const mergedPages merged(pages, rowOfPage);
  // The row of an address from another table, by its merged page.
  auto rowOfFound = [&](int32_t m) { return m == kNone ? kNone : merged.row[m]; };

  std::vector<templateSchemaAgg> schema(patterns.size());
  std::vector<bool> mergedWithJSONLD(merged.row.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const int32_t row = merged.rowOfPage(i);
    if (row == kNone) continue;
    templateSchemaAgg& s = schema[row];
    templatePageSchema page = schemaOf(i);
    if (!page.types.empty() && !mergedWithJSONLD[merged.ofPage[i]]) {
      mergedWithJSONLD[merged.ofPage[i]] = true;
      s.withJSONLD++;
      for (const auto& t : page.types) s.typeCounts[t]++;
    }
    s.errors += page.errors;
  }

  std::optional<SnapshotMeta> snapshot = latestSnapshotMeta(propertyID);
  std::vector<int64_t> snapshotIssues;
  if (snapshot) snapshotIssues = snapshotIssuesByMergedPage(ctx_, *db_, snapshot->ID, mergedPageFinder(pages, merged), merged.row.size());

  auto ga4 = TRY(queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = "ga4"}));
  auto gsc = TRY(queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = "gsc"}));

  std::vector<agg> byPattern(patterns.size());
  for (size_t m = 0; m < merged.row.size(); ++m) {
    if (merged.row[m] == kNone) continue;
    agg& a = byPattern[merged.row[m]];
    a.pageCount++;
    if (!snapshotIssues.empty()) a.snapshotIssues += snapshotIssues[m];
  }
  for (const auto& [key, sample] : pagespeedSamplesByURL()) {
    auto it = merged.byKey.find(key);
    if (it == merged.byKey.end() || merged.row[it->second] == kNone || sample.LCPMs <= 0) continue;
    agg& a = byPattern[merged.row[it->second]];
    a.lcps.push_back(sample.LCPMs);
    if (sample.Pass) a.passCount++;
  }
  // Issues count every stored variant.
  for (size_t i = 0; i < pages.size(); ++i)
    if (const int32_t row = merged.rowOfPage(i); row != kNone) byPattern[row].totalIssues += pages[i].Issues;
  mergedPageFinder findGA4(pages, merged), findGSC(pages, merged);
  for (const auto& r : ga4) {
    const int32_t row = rowOfFound(findGA4(r.Url));
    if (row == kNone) continue;
    agg& a = byPattern[row];
    int64_t sessions = r.Sessions.Valid ? r.Sessions.Int64 : 0;
    a.totalSessions += sessions;
    a.totalPageViews += r.PageViews.Valid ? r.PageViews.Int64 : 0;
    if (sessions > 0) {
      a.sumBounceRateSessions += r.BounceRate.Float64 * static_cast<double>(sessions);
      a.sumDurationSessions += r.AvgSessionDuration.Float64 * static_cast<double>(sessions);
    }
  }
  for (const auto& r : gsc) {
    const int32_t row = rowOfFound(findGSC(r.Url));
    if (row == kNone) continue;
    agg& a = byPattern[row];
    a.totalClicks += r.Clicks.Valid ? r.Clicks.Int64 : 0;
    a.totalImpressions += r.Impressions.Valid ? r.Impressions.Int64 : 0;
  }

  out.reserve(byPattern.size());
  for (size_t row = 0; row < patterns.size(); ++row) {
    agg& a = byPattern[row];
    models::TemplateAnalyticsRow r{.Pattern = std::string(patterns[row]),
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
    const templateSchemaAgg& s = schema[row];
    r.PagesWithJSONLD = s.withJSONLD;
    r.SchemaErrorCount = s.errors;
    if (r.PageCount > 0)
      r.SchemaCoveragePct = static_cast<double>(s.withJSONLD) / static_cast<double>(r.PageCount) * 100;
    r.TopSchemaTypes = topSchemaTypeNames(s.typeCounts, 3);
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return x.TotalSessions != y.TotalSessions ? x.TotalSessions > y.TotalSessions : x.PageCount > y.PageCount;
  });
  return out;
}

}  // namespace app
