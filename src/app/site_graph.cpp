// The site link graph: every stored page as a node and every page_links row
// as an edge, in one answer. The graph view lays it out on its own.
//
// A large site's answer is about a hundred bytes an edge and a million edges:
// it is written straight from the rows into one buffer sized ahead, never
// held as a list of records (whose strings, and the copies of the buffer as
// it grew, cost more than the reads), and by hand rather than through the
// JSON writer, whose per-value bookkeeping was a fifth of the answer's cost.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "app/linking.h"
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
// An edge with two addresses of a usual page address's length.
constexpr size_t kSiteGraphEdgeGuess = 2 * 50 + kSiteGraphEdgeBytes;
// Room is made ahead only up to this much: a page's stored link count is a
// guess at its edges, and an absurd one must not ask for absurd memory (an
// answer past it grows as any string does). Room asked for and not written
// is never touched, so a guess on the high side costs nothing.
constexpr size_t kSiteGraphMaxReserve = size_t{1} << 30;

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// As the records' codec writes a double; most figures are 0.
void appendFigure(std::string& out, double d) {
  if (d == 0 && !std::signbit(d)) {
    out.push_back('0');
    return;
  }
  base::json::Writer w;
  w.Double(d);
  out.append(w.str());
}

}  // namespace

void appendSiteGraphNode(std::string& out, const models::SiteGraphNode& n) {
  out.append(R"({"id":)");
  base::json::AppendQuoted(out, n.ID);
  out.append(R"(,"url":)");
  base::json::AppendQuoted(out, n.URL);
  out.append(R"(,"title":)");
  base::json::AppendQuoted(out, n.Title);
  out.append(R"(,"status_code":)");
  appendInt(out, n.StatusCode);
  out.append(R"(,"issue_count":)");
  appendInt(out, n.IssueCount);
  if (!n.WorstIssueSeverity.empty()) {
    out.append(R"(,"worst_issue_severity":)");
    base::json::AppendQuoted(out, n.WorstIssueSeverity);
  }
  out.append(R"(,"word_count":)");
  appendInt(out, n.WordCount);
  out.append(R"(,"internal_links_count":)");
  appendInt(out, n.InternalLinksCount);
  out.append(R"(,"external_links_count":)");
  appendInt(out, n.ExternalLinksCount);
  out.append(R"(,"gsc_clicks":)");
  appendFigure(out, n.GscClicks);
  out.append(R"(,"ga_sessions":)");
  appendFigure(out, n.GaSessions);
  out.push_back('}');
}

void appendSiteGraphEdge(std::string& out, std::string_view quotedFrom, std::string_view to) {
  out.append(R"({"from":)");
  out.append(quotedFrom);
  out.append(R"(,"to":)");
  base::json::AppendQuoted(out, to);
  out.push_back('}');
}

void AppService::bindSiteGraph(binding::Binder<AppService>& b) {
  b.Add("GetSiteLinkGraph", &AppService::GetSiteLinkGraph);
}

namespace {

// Every link row of the property as an edge, comma-separated, appended to out.
base::Status appendSiteGraphEdges(const base::Context& ctx, db::Pool& db, int64_t propertyID, std::string& out) {
  auto rows = db.QueryContext(ctx, "SELECT from_url, to_url FROM page_links WHERE property_id = ?", {propertyID});
  if (!rows) return base::FailWrap("query edges", rows.error());
  // A page's rows come together: its address is quoted once for all of them.
  std::string from, quotedFrom;
  bool first = true;
  while (TRY(rows->Next())) {
    // Both addresses are written from the row in place; a row that would
    // not scan into texts fails as the scan does.
    if (rows->IsNull(0) || rows->IsNull(1)) {
      std::string a, b;
      if (auto st = rows->Scan(a, b); !st) return base::FailWrap("scan edge", st.error());
    }
    std::string_view f = rows->TextView(0);
    if (first || f != from) {
      from.assign(f);
      quotedFrom.clear();
      base::json::AppendQuoted(quotedFrom, f);
    }
    if (!first) out.push_back(',');
    first = false;
    appendSiteGraphEdge(out, quotedFrom, rows->TextView(1));
  }
  return base::Ok();
}

}  // namespace

base::Result<base::json::RawMessage> AppService::GetSiteLinkGraph(int64_t propertyID) {
  if (!db_) return base::Fail("database not available");
  // The pages and what they say they link, from the narrow index of the
  // pages' figures: enough to make room for the answer once.
  int64_t pageCount = 0, storedLinks = 0;
  if (auto st = db_->QueryRowContext(ctx_,
                                     "SELECT COUNT(*), COALESCE(SUM(MIN(MAX(COALESCE(internal_links_count, 0), 0), "
                                     "1048576)), 0) FROM scrape_results INDEXED BY "
                                     "idx_scrape_results_property_figures WHERE property_id = ?",
                                     {propertyID})
                    .Scan(pageCount, storedLinks);
      !st)
    return base::FailWrap("query nodes", st.error());

  // The edges are most of the answer: they are read on a connection of
  // their own while the nodes are written, into a buffer of their own that
  // is appended last (a copy that costs far less than the reading). Room is
  // made ahead at two page addresses of a usual length an edge and as many
  // edges as the pages say they link (counting the rows instead would read
  // the whole link index twice).
  const size_t edgeRoom = std::min(static_cast<size_t>(std::max<int64_t>(storedLinks, 0)),
                                   kSiteGraphMaxReserve / kSiteGraphEdgeGuess) *
                          kSiteGraphEdgeGuess;
  std::string edges;
  edges.reserve(std::min(edgeRoom, kSiteGraphMaxReserve));
  base::Status edgesRead = base::Ok();
  std::jthread edgeReader([&] { edgesRead = appendSiteGraphEdges(ctx_, *db_, propertyID, edges); });

  // The figures the detail panel shows, read from the caches as they stand.
  const TrafficFigureTable figures(ctx_, *db_, propertyID);
  std::string out;
  out.reserve(std::min(static_cast<size_t>(std::max<int64_t>(pageCount, 0)) * kSiteGraphNodeBytes + edgeRoom + 32,
                       kSiteGraphMaxReserve));
  out.append(R"({"nodes":[)");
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
    bool first = true;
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
        if (const PageTrafficFigures* f = figures.find(urls::MergeKey(n.URL))) {
          n.GscClicks = static_cast<double>(f->GscClicks);
          n.GaSessions = static_cast<double>(f->GaSessions);
        }
      }
      if (!first) out.push_back(',');
      first = false;
      appendSiteGraphNode(out, n);
    }
  }
  out.append(R"(],"edges":[)");
  edgeReader.join();
  if (!edgesRead) return base::Fail(edgesRead.error());
  out.append(edges);
  out.append("]}");
  return base::json::RawMessage{std::move(out)};
}

}  // namespace app
