// Stored issue counts and the cached traffic figures the analyses join.
#include "app/page_figures.h"

#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

int countVerificationErrors(std::string_view column) {
  return static_cast<int>(verification::ParseIssues(column).size());
}

int countVerificationErrors(const db::NullString& column) {
  return column.Valid ? countVerificationErrors(std::string_view(column.String)) : 0;
}

base::Result<bool> forEachFindingsSummaryByURL(const base::Context& ctx, db::Pool& db, int64_t propertyID,
                                               results::FindingsSummaryParts parts,
                                               const std::function<void(std::string&& url, results::FindingsSummary&&)>& each) {
  auto rows = TRY(db.QueryContext(
      ctx, "SELECT url, findings_summary FROM scrape_results WHERE property_id = ? ORDER BY url", {propertyID}));
  results::CurrentStamp stamp;
  std::string url;
  db::NullString text;
  while (TRY(rows.Next())) {
    TRY(rows.Scan(url, text));
    auto summary = results::ReadFindingsSummary(text, stamp, parts);
    if (!summary) return false;
    each(std::move(url), std::move(*summary));
  }
  return true;
}

base::Result<std::optional<std::vector<SummarizedPage>>> readFindingsSummariesByURL(
    const base::Context& ctx, db::Pool& db, int64_t propertyID, results::FindingsSummaryParts parts) {
  std::vector<SummarizedPage> out;
  const bool all = TRY(forEachFindingsSummaryByURL(ctx, db, propertyID, parts,
                                                   [&](std::string&& url, results::FindingsSummary&& summary) {
                                                     out.push_back({std::move(url), std::move(summary)});
                                                   }));
  if (!all) return std::optional<std::vector<SummarizedPage>>();
  return std::optional(std::move(out));
}

namespace {

// Where each source's figures are cached and which two they are.
struct TrafficSource {
  std::string_view sql, source;
  int64_t PageTrafficFigures::*first;
  int64_t PageTrafficFigures::*second;
};
constexpr TrafficSource kTrafficSources[] = {
    {"SELECT url, sessions, page_views FROM analytics_page_cache WHERE property_id = ? AND source = ?", "ga4",
     &PageTrafficFigures::GaSessions, &PageTrafficFigures::GaPageViews},
    {"SELECT url, clicks, impressions FROM analytics_page_cache WHERE property_id = ? AND source = ?", "gsc",
     &PageTrafficFigures::GscClicks, &PageTrafficFigures::GscImpressions},
};

void keepLarger(int64_t& into, const db::NullInt64& v) {
  if (v.Valid && v.Int64 > into) into = v.Int64;
}

}  // namespace

std::map<std::string, PageTrafficFigures> AppService::priorityFixMetricsByURL(int64_t propertyID) const {
  std::map<std::string, PageTrafficFigures> out;
  if (!db_) return out;
  // Per merge key the largest non-NULL value of each figure among the
  // source's rows, reading only the address and the two figures; a failed
  // read leaves that source's figures out.
  auto read = [&](std::string_view sql, std::string_view source, int64_t PageTrafficFigures::*first,
                  int64_t PageTrafficFigures::*second) {
    struct Figures {
      std::string key;
      db::NullInt64 first, second;
    };
    auto got = db::QueryAll<Figures>(*db_, ctx_, sql, {propertyID, source}, [](db::Rows& r) -> base::Result<Figures> {
      Figures f;
      std::string url;
      TRY(r.Scan(url, f.first, f.second));
      f.key = urls::MergeKey(url);
      return f;
    });
    if (!got) return;
    for (auto& f : *got) {
      if (f.key.empty()) continue;
      PageTrafficFigures& into = out[std::move(f.key)];
      keepLarger(into.*first, f.first);
      keepLarger(into.*second, f.second);
    }
  };
  for (const auto& s : kTrafficSources) read(s.sql, s.source, s.first, s.second);
  return out;
}

TrafficFigureTable::TrafficFigureTable(const base::Context& ctx, db::DBTX& d, int64_t propertyID) {
  // A source's rows are applied only once all of them have read, so a read
  // that fails part way leaves that source out as the map's reader does.
  struct Row {
    std::string_view key;
    db::NullInt64 first, second;
  };
  std::vector<Row> read;
  std::string url;
  for (const auto& s : kTrafficSources) {
    read.clear();
    auto st = [&]() -> base::Status {
      auto rows = TRY(d.QueryContext(ctx, s.sql, {propertyID, s.source}));
      while (TRY(rows.Next())) {
        Row r;
        TRY(rows.Scan(url, r.first, r.second));
        std::string key = urls::MergeKey(url);
        if (key.empty()) continue;
        r.key = keys_.keep(key);
        read.push_back(r);
      }
      return base::Ok();
    }();
    if (!st) continue;
    for (const Row& r : read) {
      PageTrafficFigures& into = byKey_[r.key];
      keepLarger(into.*s.first, r.first);
      keepLarger(into.*s.second, r.second);
    }
  }
}

void AppService::ensureAnalyticsCacheForProperty(int64_t propertyID, const std::string& start, const std::string& end) {
  if (!queries_) return;
  auto prop = queries_->GetProperty(ctx_, propertyID);
  if (!prop) return;
  std::string from = start, to = end;
  if (base::TrimSpace(from).empty() || base::TrimSpace(to).empty()) {
    to = base::LocalDate(now());
    from = base::LocalDate(now(), -28);
  }
  // Both reports rewrite the property's cache rows; what they answer, a
  // failure or a re-authorisation included, is not this caller's concern.
  if (prop->GaPropertyID.Valid && !base::TrimSpace(prop->GaPropertyID.String).empty())
    (void)GetAnalyticsPageReport(propertyID, prop->GaPropertyID.String, from, to);
  if (prop->GscSiteUrl.Valid && !base::TrimSpace(prop->GscSiteUrl.String).empty())
    (void)GetSearchConsolePageAnalytics(propertyID, prop->GscSiteUrl.String, from, to);
}

void forEachSnapshotIssueCount(const base::Context& ctx, db::DBTX& d, int64_t snapshotID,
                               const std::function<void(const std::string& url, int64_t issues)>& each) {
  auto rows = d.QueryContext(
      ctx, "SELECT url, COALESCE(issue_count, 0) FROM scrape_result_snapshots WHERE snapshot_id = ?", {snapshotID});
  if (!rows) return;
  std::string url;
  for (;;) {
    auto more = rows->Next();
    if (!more || !*more) break;
    int64_t n = 0;
    if (!rows->Scan(url, n)) continue;
    each(url, n);
  }
}

}  // namespace app
