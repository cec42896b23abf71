// Stored issue counts and the cached traffic figures the analyses join.
#include "app/page_figures.h"

#include "app/service.h"
#include "base/strings.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

int countVerificationErrors(std::string_view column) {
  return static_cast<int>(verification::ParseIssues(column).size());
}

int countVerificationErrors(const db::NullString& column) {
  return column.Valid ? countVerificationErrors(std::string_view(column.String)) : 0;
}

std::map<std::string, PageTrafficFigures> AppService::priorityFixMetricsByURL(int64_t propertyID) const {
  std::map<std::string, PageTrafficFigures> out;
  if (!queries_) return out;
  // Per merge key the largest non-NULL value of each figure among the
  // source's rows; a failed read leaves that source's figures out.
  auto read = [&](std::string_view source, auto apply) {
    auto rows = queries_->GetAnalyticsCache(ctx_, {.PropertyID = propertyID, .Source = std::string(source)});
    if (!rows) return;
    for (const auto& row : *rows) {
      std::string key = urls::MergeKey(row.Url);
      if (!key.empty()) apply(out[key], row);
    }
  };
  auto keep = [](int64_t& into, const db::NullInt64& v) {
    if (v.Valid && v.Int64 > into) into = v.Int64;
  };
  read("ga4", [&](PageTrafficFigures& f, const db::AnalyticsPageCache& row) {
    keep(f.GaSessions, row.Sessions);
    keep(f.GaPageViews, row.PageViews);
  });
  read("gsc", [&](PageTrafficFigures& f, const db::AnalyticsPageCache& row) {
    keep(f.GscClicks, row.Clicks);
    keep(f.GscImpressions, row.Impressions);
  });
  return out;
}

void AppService::ensureAnalyticsCacheForProperty(int64_t propertyID, const std::string& start, const std::string& end) {
  (void)start;
  (void)end;
  if (!queries_) return;
  auto prop = queries_->GetProperty(ctx_, propertyID);
  if (!prop) return;
  // The Search Console and Analytics page reports refresh the cache rows once
  // their clients are bound to the property; until then the analyses read the
  // rows as they stand.
}

}  // namespace app
