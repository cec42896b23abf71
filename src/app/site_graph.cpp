// The site link graph: every stored page as a node and every page_links row
// as an edge, in one answer. The graph view lays it out on its own.
//
// A large site's answer is about a hundred bytes an edge and a million edges:
// it is written straight from the rows into buffers sized ahead, never held
// as a list of records (whose strings, and the copies of the buffer as it
// grew, cost more than the reads), and by hand rather than through the JSON
// writer, whose per-value bookkeeping was a fifth of the answer's cost. The
// links are read in ranges side by side, beside the pages (SitePages), and
// each page's issue list is only counted, never decoded into records.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "app/linking.h"
#include "app/page_figures.h"
#include "app/service.h"
#include "db/side_by_side.h"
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

void appendSiteGraphEdge(std::string& out, std::string_view from, std::string_view quotedTo) {
  out.append(R"({"from":)");
  base::json::AppendQuoted(out, from);
  out.append(R"(,"to":)");
  out.append(quotedTo);
  out.push_back('}');
}

void AppService::bindSiteGraph(binding::Binder<AppService>& b) {
  b.Add("GetSiteLinkGraph", &AppService::GetSiteLinkGraph);
}

namespace {

// The edges are read in parts side by side, each a range of target
// addresses on a connection of its own and into a buffer of its own, the
// buffers joined in order at the end: the rows of a range come in the order
// the whole read gives them, so the parts joined are the whole. A property
// of fewer pages than this a part is read in one.
constexpr int64_t kSiteGraphPartPages = 5000;
constexpr size_t kSiteGraphMaxParts = 4;

// The ranges of the parts: as many parts as there are readers to spare, one
// range of everything for a small property.
base::Result<std::vector<db::AddressRange>> siteGraphRanges(const base::Context& ctx, db::Pool& db,
                                                            int64_t propertyID, int64_t pageCount) {
  const size_t parts = std::min({kSiteGraphMaxParts, std::max<size_t>(db::ReadsAtOnce(&db) / 2, 1),
                                 static_cast<size_t>(std::max<int64_t>(pageCount / kSiteGraphPartPages, 1))});
  auto ranges = db::AddressRangesOf(ctx, db, propertyID, pageCount, parts);
  if (!ranges) return base::FailWrap("query nodes", ranges.error());
  return ranges;
}

// The link rows of one range of targets as edges, comma-separated, appended
// to out. The rows come in the order of the index of targets, which is the
// order the whole property's read gives them.
base::Status appendSiteGraphEdges(const base::Context& ctx, db::Pool& db, int64_t propertyID, const db::AddressRange& r,
                                  std::string& out) {
  std::vector<db::Arg> args;
  const std::string sql = db::WithAddressRange(
      "SELECT from_url, to_url FROM page_links INDEXED BY idx_page_links_to_from WHERE property_id = ?", "to_url", r,
      propertyID, args);
  auto rows = db.QueryContext(ctx, sql, args);
  if (!rows) return base::FailWrap("query edges", rows.error());
  // A target's rows come together: its address is quoted once for all of
  // them (a page's address, which changes from row to row, is quoted in
  // place).
  std::string to, quotedTo;
  bool first = true;
  while (TRY(rows->Next())) {
    // Both addresses are written from the row in place; a row that would
    // not scan into texts fails as the scan does.
    if (rows->IsNull(0) || rows->IsNull(1)) {
      std::string a, b;
      if (auto st = rows->Scan(a, b); !st) return base::FailWrap("scan edge", st.error());
    }
    std::string_view t = rows->TextView(1);
    if (first || t != to) {
      to.assign(t);
      quotedTo.clear();
      base::json::AppendQuoted(quotedTo, t);
    }
    if (!first) out.push_back(',');
    first = false;
    appendSiteGraphEdge(out, rows->TextView(0), quotedTo);
  }
  return base::Ok();
}

// Every page as a node, in address order, comma-separated, appended to out,
// with the figures the detail panel shows, read from the caches as they
// stand beside the pages.
base::Status appendSiteGraphNodes(const base::Context& ctx, db::Pool& db, int64_t propertyID, std::string& out) {
  std::optional<base::Result<SitePages>> read;
  std::optional<TrafficFigureTable> cached;
  db::RunSideBySide({[&] { read = SitePages::Read(ctx, db, propertyID, true, "node"); },
                     [&] { cached.emplace(ctx, db, propertyID); }},
                    db::ReadsAtOnce(&db));
  if (!*read) return base::Fail((*read).error());
  const SitePages& pages = **read;
  const TrafficFigureTable& figures = *cached;
  // One node reused page after page, so its texts keep their buffers.
  models::SiteGraphNode n;
  std::string key;
  bool first = true;
  for (const SitePage& p : pages.pages()) {
    n.ID.assign(p.ID);
    n.URL.assign(p.URL);
    n.Title.assign(p.Title);
    n.StatusCode = p.StatusCode;
    n.WordCount = p.WordCount;
    n.InternalLinksCount = p.InternalLinksCount;
    n.ExternalLinksCount = p.ExternalLinksCount;
    n.IssueCount = p.Issues.Count;
    n.WorstIssueSeverity.assign(p.Issues.Worst);
    n.GscClicks = n.GaSessions = 0;
    if (!figures.empty()) {
      urls::MergeKeyInto(n.URL, key);
      if (const PageTrafficFigures* f = figures.find(key)) {
        n.GscClicks = static_cast<double>(f->GscClicks);
        n.GaSessions = static_cast<double>(f->GaSessions);
      }
    }
    if (!first) out.push_back(',');
    first = false;
    appendSiteGraphNode(out, n);
  }
  return base::Ok();
}

// The answer from the parts' buffers: the nodes' and then the edges' joined
// by commas (an empty part adds nothing) inside the answer's brackets. The
// buffers are copied side by side into their places, each by a thread of
// its own: at a hundred megabytes the copy, and the first touch of the
// answer's fresh pages, cost as much as a part's reading.
std::string joinSiteGraphParts(const std::vector<std::string>& nodes, const std::vector<std::string>& edges) {
  struct piece {
    std::string_view text;
    size_t at;
  };
  std::vector<piece> pieces;
  size_t size = 0;
  auto literal = [&](std::string_view text) {
    pieces.push_back({text, size});
    size += text.size();
  };
  auto join = [&](const std::vector<std::string>& parts) {
    bool any = false;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      if (any) literal(",");
      any = true;
      literal(part);
    }
  };
  literal(R"({"nodes":[)");
  join(nodes);
  literal(R"(],"edges":[)");
  join(edges);
  literal("]}");
  std::string out;
  // The size is the one asked for, whatever the second argument says: the
  // standard library at hand passes the room it made there.
  out.resize_and_overwrite(size, [&](char* buf, size_t) {
    std::vector<std::jthread> copies;
    for (const piece& p : pieces) {
      if (p.text.size() < (size_t{1} << 20)) {
        std::memcpy(buf + p.at, p.text.data(), p.text.size());
        continue;
      }
      copies.emplace_back([buf, p] { std::memcpy(buf + p.at, p.text.data(), p.text.size()); });
    }
    return size;
  });
  return out;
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
  const std::vector<db::AddressRange> ranges = TRY(siteGraphRanges(ctx_, *db_, propertyID, pageCount));

  // Room is made ahead at two page addresses of a usual length an edge and
  // as many edges as the pages say they link (counting the rows instead
  // would read the whole link index twice). Every part asks for all of it:
  // the parts are not even (a range of pages is not a range of links), and
  // room a part does not write is never touched.
  const size_t edgeRoom = std::min(static_cast<size_t>(std::max<int64_t>(storedLinks, 0)),
                                   kSiteGraphMaxReserve / kSiteGraphEdgeGuess) *
                          kSiteGraphEdgeGuess;
  const size_t nodeRoom =
      std::min(static_cast<size_t>(std::max<int64_t>(pageCount, 0)) * kSiteGraphNodeBytes, kSiteGraphMaxReserve);

  std::vector<std::string> nodes(1), edges(ranges.size());
  base::Status nodesRead = base::Ok();
  std::vector<base::Status> edgesRead(ranges.size(), base::Ok());
  // The nodes come from several reads side by side of their own, joined
  // before they are written: they start first, the edges' ranges beside
  // them.
  std::vector<std::function<void()>> tasks;
  tasks.push_back([&] {
    nodes[0].reserve(nodeRoom);
    nodesRead = appendSiteGraphNodes(ctx_, *db_, propertyID, nodes[0]);
  });
  for (size_t i = 0; i < ranges.size(); ++i)
    tasks.push_back([&, i] {
      edges[i].reserve(std::min(edgeRoom, kSiteGraphMaxReserve / ranges.size()));
      edgesRead[i] = appendSiteGraphEdges(ctx_, *db_, propertyID, ranges[i], edges[i]);
    });
  db::RunSideBySide(tasks, db::ReadsAtOnce(db_.get()));
  if (!nodesRead) return base::Fail(nodesRead.error());
  for (const base::Status& st : edgesRead)
    if (!st) return base::Fail(st.error());

  std::string out = joinSiteGraphParts(nodes, edges);
  return base::json::RawMessage{std::move(out)};
}

}  // namespace app
