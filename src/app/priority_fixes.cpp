// The priority fix list: pages ranked by impact, then broken pages, then
// orphan pages, then the leading page of each query that several pages
// share, each listed once and enriched with traffic, index status, issue
// change since the latest snapshot and a short why-now text.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "urls/urls.h"

namespace app {

namespace {

// Status code and issue count of a stored page, read straight from its row;
// nullopt when it cannot be read.
std::optional<std::pair<int64_t, int64_t>> storedStatusAndIssues(const base::Context& ctx, db::DBTX& db,
                                                                 const std::string& id) {
  int64_t status = 0;
  db::NullString seo, security;
  auto st = db.QueryRowContext(ctx,
                               "SELECT COALESCE(status_code, 0), seo_verification_errors, "
                               "security_verification_errors FROM scrape_results WHERE id = ?",
                               {id})
                .Scan(status, seo, security);
  if (!st) return std::nullopt;
  return std::pair<int64_t, int64_t>{status, countVerificationErrors(seo) + countVerificationErrors(security)};
}

}  // namespace

base::Result<std::vector<models::PriorityFixItem>> AppService::GetPriorityFixList(int64_t propertyID, int32_t limit) {
  logCall("GetPriorityFixList", {{"property_id", propertyID}, {"limit", static_cast<int64_t>(limit)}});
  return priorityFixList(propertyID, limit, {});
}

std::vector<models::PriorityFixItem> AppService::priorityFixList(int64_t propertyID, int32_t limit,
                                                                 const priorityFixReads& reads) {
  std::vector<models::PriorityFixItem> out;
  if (!queries_) return out;
  ensureAnalyticsCacheForProperty(propertyID, "", "");
  const auto metrics = priorityFixMetricsByURL(propertyID);

  std::string site;
  if (auto prop = queries_->GetProperty(ctx_, propertyID); prop && prop->GscSiteUrl.Valid)
    site = std::string(base::TrimSpace(prop->GscSiteUrl.String));
  std::map<std::string, topQueryEntry> topQueries;
  if (!site.empty()) {
    auto [from, to] = defaultAnalyticsDateRange(now());
    topQueries = topQueriesByPageURL(propertyID, site, from, to);
  }
  if (limit < 1) limit = 50;
  const size_t cap = static_cast<size_t>(limit);
  std::unordered_set<std::string> seen;
  // The listed pages by merge key, whose issue counts in the latest
  // snapshot give their change; the snapshot is read once the list is
  // settled, for these few keys only.
  std::unordered_map<std::string, size_t> fromPages;

  auto add = [&](const models::Result& page, const char* reason) {
    std::string url(base::TrimSpace(page.URL));
    std::string key = urls::MergeKey(url);
    if (url.empty() || key.empty() || !seen.insert(key).second) return;
    models::PriorityFixItem item{
        .URL = std::move(url),
        .Title = page.Title,
        .ResultID = page.ID,
        .Reason = reason,
        .IssueCount = static_cast<int64_t>(page.SEOVerificationErrors.size() + page.SecurityVerificationErrors.size()),
        .StatusCode = page.StatusCode};
    applyExpertPageMetrics(item, &page, &metrics, &topQueries);
    enrichPriorityFixItem(item, &page, -1);
    fromPages.emplace(std::move(key), out.size());
    out.push_back(std::move(item));
  };
  // The change since the snapshot, for the entries that came from pages: the
  // count of the snapshot's last row with the entry's merge key.
  auto addSnapshotDeltas = [&] {
    if (fromPages.empty()) return;
    if (reads.snapshotRead) {
      if (!reads.snapshotByKey) return;
      for (const auto& [key, at] : fromPages)
        if (auto it = reads.snapshotByKey->find(key); it != reads.snapshotByKey->end())
          applyPreviousIssueCount(out[at], it->second);
      return;
    }
    auto snap = latestSnapshotMeta(propertyID);
    if (!snap || !db_ || snap->ID == 0) return;
    std::unordered_map<size_t, int64_t> previous;
    std::string key;
    forEachSnapshotIssueCount(ctx_, *db_, snap->ID, [&](const std::string& url, int64_t n) {
      urls::MergeKeyInto(url, key);
      if (auto it = fromPages.find(key); it != fromPages.end()) previous[it->second] = n;
    });
    for (const auto& [at, n] : previous) applyPreviousIssueCount(out[at], n);
  };
  using Source = base::Result<models::PaginatedResults> (AppService::*)(int64_t, int32_t, int32_t);
  struct SourceOf {
    Source source;
    const char* reason;
    const priorityFixPages* given;
  };
  const SourceOf sources[] = {{&AppService::ListHighImpactResultsForProperty, "high_impact", reads.highImpact},
                              {&AppService::ListBrokenLinksForProperty, "broken", reads.broken},
                              {&AppService::ListOrphanPagesForProperty, "orphan", nullptr}};
  for (const auto& [source, reason, given] : sources) {
    // A list read with at least this many rows holds the rows asked for
    // here as its first ones.
    std::vector<models::Result> read;
    const std::vector<models::Result>* listed = nullptr;
    if (given && given->limit >= limit) {
      if (!given->rows) continue;
      listed = &*given->rows;
    } else {
      auto got = (this->*source)(propertyID, 1, limit);
      if (!got) continue;
      read = std::move(got->Results);
      listed = &read;
    }
    const size_t rows = std::min(listed->size(), cap);
    for (size_t i = 0; i < rows; ++i) {
      const models::Result& page = (*listed)[i];
      add(page, reason);
      if (out.size() >= cap) {
        addSnapshotDeltas();
        return out;
      }
    }
  }
  addSnapshotDeltas();

  if (site.empty()) return out;
  auto clusters = GetSearchConsoleCannibalizationClusters(propertyID, site, base::LocalDate(now(), -30),
                                                          base::LocalDate(now()));
  if (!clusters) return out;
  for (const auto& cluster : clusters->items) {
    if (out.size() >= cap) break;
    if (cluster.Pages.empty()) continue;
    std::string url(base::TrimSpace(cluster.Pages.front().URL));
    std::string key = urls::MergeKey(url);
    if (url.empty() || key.empty() || !seen.insert(key).second) continue;
    models::PriorityFixItem item{.URL = std::move(url), .Reason = "cannibalization"};
    if (auto id = queries_->GetScrapeResultIDByPropertyAndURL(ctx_, propertyID, item.URL)) item.ResultID = *id;
    // A stored page keeps its own status and issue count, so that its index
    // status is not read as an HTTP error for want of a status; no issue
    // delta, as the entry is about the query, not the page's issues.
    if (!item.ResultID.empty() && db_)
      if (auto stored = storedStatusAndIssues(ctx_, *db_, item.ResultID)) {
        item.StatusCode = stored->first;
        item.IssueCount = stored->second;
      }
    applyExpertPageMetrics(item, nullptr, &metrics, &topQueries);
    enrichPriorityFixItem(item, nullptr, -1);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace app
