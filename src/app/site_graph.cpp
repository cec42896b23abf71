// The site link graph: every stored page as a node and every page_links row
// as an edge, in one answer. The graph view lays it out on its own.
#include <algorithm>

#include "app/page_figures.h"
#include "app/service.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

void AppService::bindSiteGraph(binding::Binder<AppService>& b) {
  b.Add("GetSiteLinkGraph", &AppService::GetSiteLinkGraph);
}

base::Result<models::SiteLinkGraph> AppService::GetSiteLinkGraph(int64_t propertyID) {
  if (!db_) return base::Fail("database not available");
  models::SiteLinkGraph g;
  {
    auto rows = db_->QueryContext(
        ctx_,
        "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), COALESCE(word_count,0), "
        "COALESCE(internal_links_count,0), COALESCE(external_links_count,0), COALESCE(seo_verification_errors,'') "
        "FROM scrape_results WHERE property_id = ? ORDER BY url",
        {propertyID});
    if (!rows) return base::FailWrap("query nodes", rows.error());
    while (TRY(rows->Next())) {
      models::SiteGraphNode n;
      std::string issues;
      if (auto st = rows->Scan(n.ID, n.URL, n.Title, n.StatusCode, n.WordCount, n.InternalLinksCount,
                               n.ExternalLinksCount, issues);
          !st)
        return base::FailWrap("scan node", st.error());
      auto list = verification::ParseIssues(issues);
      n.IssueCount = static_cast<int64_t>(list.size());
      n.WorstIssueSeverity = verification::WorstSeverity(list);
      g.Nodes.push_back(std::move(n));
    }
  }
  // The figures the detail panel shows, read from the caches as they stand.
  auto figures = priorityFixMetricsByURL(propertyID);
  if (!figures.empty()) {
    for (auto& n : g.Nodes) {
      auto it = figures.find(urls::MergeKey(n.URL));
      if (it == figures.end()) continue;
      n.GscClicks = static_cast<double>(it->second.GscClicks);
      n.GaSessions = static_cast<double>(it->second.GaSessions);
    }
  }
  // The edges are most of a large answer: the list is made its full size
  // once instead of growing by copies of itself.
  int64_t edgeCount = 0;
  if (auto st = db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM page_links WHERE property_id = ?", {propertyID})
                    .Scan(edgeCount);
      !st)
    return base::FailWrap("query edges", st.error());
  g.Edges.reserve(static_cast<size_t>(std::max<int64_t>(edgeCount, 0)));
  auto rows = db_->QueryContext(ctx_, "SELECT from_url, to_url FROM page_links WHERE property_id = ?", {propertyID});
  if (!rows) return base::FailWrap("query edges", rows.error());
  while (TRY(rows->Next())) {
    models::SiteGraphEdge e;
    if (auto st = rows->Scan(e.From, e.To); !st) return base::FailWrap("scan edge", st.error());
    g.Edges.push_back(std::move(e));
  }
  return g;
}

}  // namespace app
