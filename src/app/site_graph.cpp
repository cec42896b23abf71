// The site link graph: every stored page as a node and every page_links row
// as an edge, in one answer. The graph view lays it out on its own.
//
// A large site's answer is about a hundred bytes an edge and a million edges:
// it is written straight from the rows into one buffer sized ahead, never
// held as a list of records (whose strings, and the copies of the buffer as
// it grew, cost more than the reads).
#include <algorithm>

#include "app/page_figures.h"
#include "app/service.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

namespace {

// What one node costs in the answer besides its address, id and title: the
// keys, the figures and a severity. Enough that a usual node fits.
constexpr size_t kSiteGraphNodeBytes = 320;
// What one edge costs besides its two quoted addresses: the keys, braces
// and the comma.
constexpr size_t kSiteGraphEdgeBytes = 24;

}  // namespace

void AppService::bindSiteGraph(binding::Binder<AppService>& b) {
  b.Add("GetSiteLinkGraph", &AppService::GetSiteLinkGraph);
}

base::Result<base::json::RawMessage> AppService::GetSiteLinkGraph(int64_t propertyID) {
  if (!db_) return base::Fail("database not available");
  // The figures the detail panel shows, read from the caches as they stand.
  auto figures = priorityFixMetricsByURL(propertyID);
  int64_t pageCount = 0;
  if (auto st = db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM scrape_results WHERE property_id = ?", {propertyID})
                    .Scan(pageCount);
      !st)
    return base::FailWrap("query nodes", st.error());

  base::json::Writer w;
  w.str().reserve(static_cast<size_t>(std::max<int64_t>(pageCount, 0)) * kSiteGraphNodeBytes + 32);
  w.BeginObject();
  w.Key("nodes");
  w.BeginArray();
  size_t urlBytes = 0, nodes = 0;
  {
    auto rows = db_->QueryContext(
        ctx_,
        "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), COALESCE(word_count,0), "
        "COALESCE(internal_links_count,0), COALESCE(external_links_count,0), COALESCE(seo_verification_errors,'') "
        "FROM scrape_results WHERE property_id = ? ORDER BY url",
        {propertyID});
    if (!rows) return base::FailWrap("query nodes", rows.error());
    // One node reused row after row, so its texts keep their buffers.
    models::SiteGraphNode n;
    std::string issues;
    while (TRY(rows->Next())) {
      if (auto st = rows->Scan(n.ID, n.URL, n.Title, n.StatusCode, n.WordCount, n.InternalLinksCount,
                               n.ExternalLinksCount, issues);
          !st)
        return base::FailWrap("scan node", st.error());
      auto list = verification::ParseIssues(issues);
      n.IssueCount = static_cast<int64_t>(list.size());
      n.WorstIssueSeverity = verification::WorstSeverity(list);
      n.GscClicks = n.GaSessions = 0;
      if (!figures.empty()) {
        if (auto it = figures.find(urls::MergeKey(n.URL)); it != figures.end()) {
          n.GscClicks = static_cast<double>(it->second.GscClicks);
          n.GaSessions = static_cast<double>(it->second.GaSessions);
        }
      }
      base::json::Encode(w, n);
      urlBytes += n.URL.size();
      ++nodes;
    }
  }
  w.EndArray();

  // The edges are most of the answer: the rest of it is made room for once,
  // at two page addresses an edge, before the first is written.
  int64_t edgeCount = 0;
  if (auto st = db_->QueryRowContext(ctx_, "SELECT COUNT(*) FROM page_links WHERE property_id = ?", {propertyID})
                    .Scan(edgeCount);
      !st)
    return base::FailWrap("query edges", st.error());
  const size_t perEdge = 2 * (nodes ? urlBytes / nodes + 2 : 64) + kSiteGraphEdgeBytes;
  w.str().reserve(w.str().size() + static_cast<size_t>(std::max<int64_t>(edgeCount, 0)) * perEdge + 16);
  w.Key("edges");
  w.BeginArray();
  auto rows = db_->QueryContext(ctx_, "SELECT from_url, to_url FROM page_links WHERE property_id = ?", {propertyID});
  if (!rows) return base::FailWrap("query edges", rows.error());
  while (TRY(rows->Next())) {
    // Both addresses are written from the row in place; a row that would
    // not scan into texts fails as the scan does.
    if (rows->IsNull(0) || rows->IsNull(1)) {
      std::string from, to;
      if (auto st = rows->Scan(from, to); !st) return base::FailWrap("scan edge", st.error());
    }
    w.BeginObject();
    w.Key("from");
    w.String(rows->TextView(0));
    w.Key("to");
    w.String(rows->TextView(1));
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return base::json::RawMessage{w.take()};
}

}  // namespace app
