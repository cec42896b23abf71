// Two tree views of a property's stored pages: by the folders of their URL
// paths, with findings rolled up into folders that have no page of their
// own, and by how the pages are reached through internal links from the
// property's start address (breadth first, capped).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/page_figures.h"
#include "app/text_table.h"
#include "app/service.h"
#include "base/in_runs.h"
#include "base/strings.h"
#include "urls/url.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

namespace {

constexpr size_t kCrawlTreeNodeCap = 5000;
// A directory tree deeper than this keeps the rest of a deeper path as one
// node's segment, and no node's path is longer than kMaxNodePathBytes: an
// address of tens of thousands of segments must not make an answer that
// grows with the square of its depth, nor one nested past what a reader or
// a JSON reader can follow.
constexpr size_t kMaxDirTreeDepth = 1000;
constexpr size_t kMaxNodePathBytes = 1024;

int severityLevel(std::string_view s) {
  std::string l = base::AsciiLower(s);
  if (l == "error") return 3;
  if (l == "warning") return 2;
  if (l == "info") return 1;
  return 0;
}

// Severities by their level, as a page's worst issue names them.
constexpr std::string_view kSeverityOfLevel[] = {"", "info", "warning", "error"};

// The directory tree while it is built: one flat list of nodes, the root
// first and every node after its parent, children found by (parent,
// segment) in a table. A site's hundred thousand folders and pages as
// records of their own, each with a map of its children and copies of its
// texts, cost more than reading the rows; here the texts are views of one
// arena and the answer is written straight from the list.
class dirTreeBuilder {
 public:
  // Sized for about one node a page, the most a site of pages in folders
  // of their own comes to, so a large site's table is never rebuilt.
  explicit dirTreeBuilder(size_t pages) : byParentAndSegment_(pages + 1024) {
    nodes_.reserve(pages + 1);
    nodes_.push_back({.label = "/", .path = "/"});
  }

  static constexpr uint32_t kRoot = 0;

  // The child of parent for a segment, made when missing: its label is the
  // segment, its path the parent's and the segment, cut at
  // kMaxNodePathBytes.
  uint32_t child(uint32_t parent, std::string_view segment) {
    key_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
    key_.append(segment);
    if (const uint32_t* known = byParentAndSegment_.find(key_)) return *known;
    const std::string_view key = texts_.keep(key_);
    const std::string_view label = key.substr(sizeof parent);
    const std::string_view parentPath = nodes_[parent].path;
    std::string_view path = parentPath;
    if (parentPath.size() < kMaxNodePathBytes) {
      std::string full(parentPath == "/" ? std::string_view() : parentPath);
      full += '/';
      full.append(base::CutBytes(segment, kMaxNodePathBytes - std::min(full.size(), kMaxNodePathBytes)));
      path = texts_.keep(base::CutBytes(full, kMaxNodePathBytes));
    }
    const auto at = static_cast<uint32_t>(nodes_.size());
    nodes_.push_back({.label = label, .path = path});
    nodes_[parent].kids.push_back(at);
    byParentAndSegment_[key] = at;
    return at;
  }

  // A page stored exactly at the node's path; a later one replaces it.
  void applyPage(uint32_t node, std::string_view id, std::string_view url, std::string_view title, int64_t statusCode,
                 const verification::IssueTally& issues) {
    dirTreeNode& n = nodes_[node];
    n.hasPage = true;
    n.id = texts_.keep(id);
    n.url = texts_.keep(url);
    n.title = texts_.keep(title);
    n.statusCode = statusCode;
    n.issueCount = issues.Count;
    n.worst = severityLevel(issues.Worst);
  }

  void setRootLabel(std::string_view label) { nodes_[kRoot].label = texts_.keep(label); }

  // Children in byte order of their segments; then, from the last node to
  // the first (so every child is complete before its parent takes from
  // it), a folder without a page of its own sums its children's issues,
  // takes the worst of their severities and the first error status among
  // them.
  void rollup() {
    for (dirTreeNode& n : nodes_)
      std::sort(n.kids.begin(), n.kids.end(), [&](uint32_t a, uint32_t b) { return nodes_[a].label < nodes_[b].label; });
    for (size_t i = nodes_.size(); i-- > 0;) {
      dirTreeNode& n = nodes_[i];
      if (n.hasPage) continue;
      for (uint32_t k : n.kids) {
        const dirTreeNode& kid = nodes_[k];
        n.issueCount += kid.issueCount;
        n.worst = std::max(n.worst, kid.worst);
        if (n.statusCode == 0 && kid.statusCode >= 400) n.statusCode = kid.statusCode;
      }
    }
  }

  // The tree as its records' codec writes it, each node before its
  // children, without recursion.
  void write(std::string& out) const {
    out.reserve(out.size() + std::min(nodes_.size(), size_t{1} << 22) * 200);
    std::vector<std::pair<uint32_t, size_t>> open;
    auto begin = [&](uint32_t at) {
      writeFields(out, nodes_[at]);
      if (nodes_[at].kids.empty()) {
        out.push_back('}');
        return;
      }
      out.append(R"(,"children":[)");
      open.emplace_back(at, 0);
    };
    begin(kRoot);
    while (!open.empty()) {
      auto& [at, next] = open.back();
      const std::vector<uint32_t>& kids = nodes_[at].kids;
      if (next == kids.size()) {
        out.append("]}");
        open.pop_back();
        continue;
      }
      if (next > 0) out.push_back(',');
      begin(kids[next++]);  // may grow open: nothing of it is used after
    }
  }

 private:
  struct dirTreeNode {
    std::string_view label, path, id, url, title;
    bool hasPage = false;
    int64_t statusCode = 0, issueCount = 0;
    int worst = 0;  // the worst severity's level
    std::vector<uint32_t> kids;
  };

  static void writeNumber(std::string& out, std::string_view key, int64_t v) {
    out.append(key);
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
  }

  // The node's members up to its children, opening brace included: empty
  // ones left out as the record's codec leaves them out.
  static void writeFields(std::string& out, const dirTreeNode& n) {
    out.push_back('{');
    if (n.hasPage && !n.id.empty()) {
      out.append(R"("id":)");
      base::json::AppendQuoted(out, n.id);
      out.push_back(',');
    }
    out.append(R"("path":)");
    base::json::AppendQuoted(out, n.path);
    out.append(R"(,"label":)");
    base::json::AppendQuoted(out, n.hasPage && !n.title.empty() && n.path == "/" ? n.title : n.label);
    if (n.hasPage && !n.url.empty()) {
      out.append(R"(,"url":)");
      base::json::AppendQuoted(out, n.url);
    }
    if (n.hasPage && !n.title.empty()) {
      out.append(R"(,"title":)");
      base::json::AppendQuoted(out, n.title);
    }
    if (n.statusCode != 0 && (n.hasPage || n.statusCode >= 400)) writeNumber(out, R"(,"status_code":)", n.statusCode);
    if (n.issueCount != 0) writeNumber(out, R"(,"issue_count":)", n.issueCount);
    if (n.worst != 0) {
      out.append(R"(,"worst_issue_severity":)");
      base::json::AppendQuoted(out, kSeverityOfLevel[n.worst]);
    }
  }

  TextArena texts_;
  std::vector<dirTreeNode> nodes_;
  TextTable<uint32_t> byParentAndSegment_;
  std::string key_;
};

struct crawlNode {
  sitePageMeta meta;
  std::vector<crawlNode*> children;
};

models::SiteTreeNode crawlNodeToModel(const sitePageMeta& m) {
  models::SiteTreeNode n{.ID = m.ID,
                         .URL = m.URL,
                         .Title = m.Title,
                         .StatusCode = m.StatusCode,
                         .IssueCount = m.IssueCount,
                         .WorstIssueSeverity = m.WorstIssueSeverity};
  auto u = urls::Parse(m.URL);
  n.Path = u ? pathOrSlash(u->Path) : "/";
  if (!m.Title.empty())
    n.Label = m.Title;
  else if (!u)
    n.Label = m.URL;
  else if (!u->Host.empty() && (u->Path.empty() || u->Path == "/"))
    n.Label = u->Host;
  else
    n.Label = pathOrSlash(u->Path);
  return n;
}

// One row of id, URL, title, status and issue list as a page's figures.
base::Result<sitePageMeta> scanSitePageMeta(db::Rows& rows) {
  sitePageMeta m;
  if (auto st = rows.Scan(m.ID, m.URL, m.Title, m.StatusCode); !st) return base::FailWrap("scan page", st.error());
  const verification::IssueTally issues = verification::TallyIssues(rows.TextView(4));
  m.IssueCount = issues.Count;
  m.WorstIssueSeverity = std::string(issues.Worst);
  return m;
}

// What the crawl tree's walk reads, a little at a time: it reaches at most
// kCrawlTreeNodeCap addresses and follows the links of fewer, so only the
// addresses of every page and every linking address are read whole (from
// their indexes, never the page rows), and a page's figures and an
// address's links only once the walk gets there. Those two reads run once
// per node, so each is prepared once, and a page's figures come from the
// index that holds them beside its address: the page row holds its bodies
// before its issue list.
//
// Every address and its normalised form are kept once, in large blocks,
// and the tables hold views of them: a site's hundreds of thousands of
// small strings cost more to allocate and free than to read.
class crawlTreeSource {
 public:
  crawlTreeSource(db::Pool& db, const base::Context& ctx, int64_t propertyID)
      : db_(db), ctx_(ctx), propertyID_(propertyID) {}

  // Indexes the pages by normalised address (in URL order, so a later page
  // with the same key replaces an earlier one) and the linking addresses by
  // theirs.
  base::Status load() {
    auto prepare = [&](db::Stmt& into, std::string_view sql) -> base::Status {
      auto st = db_.PrepareContext(ctx_, sql);
      if (!st) return base::FailWrap("prepare", st.error());
      into = std::move(*st);
      return base::Ok();
    };
    TRY(prepare(pageStmt_, "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), "
                           "COALESCE(seo_verification_errors,'') FROM scrape_results INDEXED BY "
                           "idx_scrape_results_property_url_columns WHERE property_id = ? AND url = ?"));
    TRY(prepare(linkStmt_, "SELECT rowid, to_url FROM page_links WHERE property_id = ? AND from_url = ?"));
    // A row whose address would not scan into a text fails as the scan does.
    auto text = [](db::Rows& rows, std::string_view what) -> base::Result<std::string_view> {
      if (rows.IsNull(0)) {
        std::string s;
        if (auto st = rows.Scan(s); !st) return base::FailWrap(what, st.error());
      }
      return rows.TextView(0);
    };
    {
      auto rows = db_.QueryContext(ctx_, "SELECT url FROM scrape_results WHERE property_id = ? ORDER BY url",
                                   {propertyID_});
      if (!rows) return base::FailWrap("query pages", rows.error());
      while (TRY(rows->Next())) {
        auto [url, key] = normalizedEntry(TRY(text(*rows, "scan page")));
        pageByKey_[key] = url;
      }
    }
    auto rows = db_.QueryContext(ctx_, "SELECT DISTINCT from_url FROM page_links WHERE property_id = ?", {propertyID_});
    if (!rows) return base::FailWrap("query page_links", rows.error());
    while (TRY(rows->Next())) {
      auto [from, key] = normalizedEntry(TRY(text(*rows, "scan link")));
      if (key.empty()) continue;
      auto [last, made] = fromByKey_.tryEmplace(key);
      froms_.push_back({from, made ? kNoFrom : *last});
      *last = froms_.size() - 1;
    }
    return base::Ok();
  }

  // The normalised form of an address, worked out once per address.
  std::string_view normalized(std::string_view address) { return normalizedEntry(address).second; }

  // The page stored under a normalised address, if any.
  base::Result<std::optional<sitePageMeta>> page(std::string_view key) {
    const std::string_view* url = pageByKey_.find(key);
    if (!url) return std::optional<sitePageMeta>();
    auto rows = pageStmt_.QueryContext(ctx_, {propertyID_, *url});
    if (!rows) return base::FailWrap("query pages", rows.error());
    if (!TRY(rows->Next())) return std::optional<sitePageMeta>();
    return std::optional<sitePageMeta>(TRY(scanSitePageMeta(*rows)));
  }

  // The targets, as stored, of every link from an address normalising to
  // key, in the order the rows were stored: self links and targets without
  // an address left out, each normalised target once (its first row wins).
  base::Result<std::vector<std::string>> targets(std::string_view key) {
    std::vector<std::string> out;
    const size_t* last = fromByKey_.find(key);
    if (!last) return out;
    std::vector<std::pair<int64_t, std::string>> found;
    for (size_t at = *last; at != kNoFrom; at = froms_[at].next) {
      auto rows = linkStmt_.QueryContext(ctx_, {propertyID_, froms_[at].address});
      if (!rows) return base::FailWrap("query page_links", rows.error());
      int64_t rowid = 0;
      std::string to;
      while (TRY(rows->Next())) {
        if (auto st = rows->Scan(rowid, to); !st) return base::FailWrap("scan link", st.error());
        found.emplace_back(rowid, std::move(to));
      }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_set<std::string_view> seen;
    for (auto& [rowid, to] : found) {
      std::string_view target = normalized(to);
      if (target.empty() || target == key) continue;
      if (seen.insert(target).second) out.push_back(std::move(to));
    }
    return out;
  }

 private:
  static constexpr size_t kNoFrom = SIZE_MAX;

  // The kept copy of an address and its normalised form.
  std::pair<std::string_view, std::string_view> normalizedEntry(std::string_view address) {
    if (const auto* known = normal_.find(address)) return *known;
    std::string key = urls::NormalizeURL(address);
    std::string_view kept = texts_.keep(address);
    auto& entry = normal_[kept];
    entry = {kept, key == address ? kept : texts_.keep(key)};
    return entry;
  }

  db::Pool& db_;
  const base::Context& ctx_;
  int64_t propertyID_;
  db::Stmt pageStmt_, linkStmt_;
  TextArena texts_;
  // Stored address -> itself and its normalised form, views of the kept
  // texts.
  TextTable<std::pair<std::string_view, std::string_view>> normal_;
  TextTable<std::string_view> pageByKey_;
  // The linking addresses of one normalised form, as a chain through froms_.
  struct linkingAddress {
    std::string_view address;
    size_t next;
  };
  std::vector<linkingAddress> froms_;
  TextTable<size_t> fromByKey_;
};

}  // namespace

std::string worseSeverity(const std::string& a, const std::string& b) {
  return severityLevel(b) > severityLevel(a) ? b : a;
}

namespace {

// The segments of pathSegments, as views of the path, into out.
void pathSegmentViews(std::string_view path, std::vector<std::string_view>& out) {
  out.clear();
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (!seg.empty() && seg != ".") out.push_back(seg);
    i = j + 1;
  }
}

}  // namespace

std::vector<std::string> pathSegments(std::string_view path) {
  std::vector<std::string_view> views;
  pathSegmentViews(path, views);
  return {views.begin(), views.end()};
}

std::string seedLabel(const std::string& address) {
  auto u = urls::Parse(address);
  if (!u || u->Host.empty()) return address;
  return u->Host;
}

std::string pathOrSlash(const std::string& path) { return path.empty() ? "/" : path; }

void AppService::bindSiteTrees(binding::Binder<AppService>& b) {
  b.Add("GetSiteDirectoryTree", &AppService::GetSiteDirectoryTree);
  b.Add("GetSiteCrawlTree", &AppService::GetSiteCrawlTree);
}

base::Result<base::json::RawMessage> AppService::GetSiteDirectoryTree(int64_t propertyID) {
  if (!db_) return base::Fail("database not available");
  std::optional<dirTreeBuilder> built;
  std::string siteHost;
  {
    const SitePages pages = TRY(SitePages::Read(ctx_, *db_, propertyID, false, "page"));
    // Each address is a parse of its own, made in runs side by side; the
    // tree then takes the pages in their order.
    struct Parsed {
      bool ok = false;
      std::string host, path;
    };
    std::vector<Parsed> parsed(pages.pages().size());
    constexpr size_t kPagesARun = 8192;
    base::InRuns(parsed.size(), kPagesARun, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i)
        if (auto u = urls::Parse(pages.pages()[i].URL))
          parsed[i] = {.ok = true, .host = std::move(u->Host), .path = std::move(u->Path)};
    });
    dirTreeBuilder& tree = built.emplace(parsed.size());
    std::vector<std::string_view> segs;
    for (size_t p = 0; p < parsed.size(); ++p) {
      const SitePage& page = pages.pages()[p];
      const Parsed& u = parsed[p];
      if (!u.ok) continue;
      if (siteHost.empty() && !u.host.empty()) siteHost = u.host;
      uint32_t node = dirTreeBuilder::kRoot;
      pathSegmentViews(u.path, segs);
      for (size_t i = 0; i < segs.size(); ++i) {
        if (i + 1 == kMaxDirTreeDepth && segs.size() > kMaxDirTreeDepth) {
          std::string rest(segs[i]);
          for (size_t j = i + 1; j < segs.size(); ++j) (rest += '/') += segs[j];
          node = tree.child(node, rest);
          break;
        }
        node = tree.child(node, segs[i]);
      }
      tree.applyPage(node, page.ID, page.URL, page.Title, page.StatusCode, page.Issues);
    }
  }
  dirTreeBuilder& tree = *built;
  if (!siteHost.empty()) tree.setRootLabel(siteHost);
  tree.rollup();
  std::string out = R"({"root":)";
  tree.write(out);
  out.push_back('}');
  return base::json::RawMessage{std::move(out)};
}

base::Result<models::SiteCrawlTree> AppService::GetSiteCrawlTree(int64_t propertyID) {
  if (!db_ || !queries_) return base::Fail("database not available");
  auto prop = TRY(queries_->GetProperty(ctx_, propertyID));
  std::string start(base::TrimSpace(prop.Url));
  if (start.empty()) return base::Fail("property has no seed URL");

  crawlTreeSource source(*db_, ctx_, propertyID);
  TRY(source.load());

  // Nodes live in a deque so the pointers held by parents stay valid.
  std::deque<crawlNode> nodes;
  std::string_view rootKey = source.normalized(start);
  if (auto root = TRY(source.page(rootKey)))
    nodes.push_back({.meta = std::move(*root)});
  else
    nodes.push_back({.meta = {.URL = start, .Title = seedLabel(start)}});
  std::unordered_set<std::string_view> visited{rootKey};
  bool truncated = false;
  for (size_t head = 0; head < nodes.size() && !truncated; ++head) {
    crawlNode* cur = &nodes[head];
    std::vector<std::string> targets = TRY(source.targets(source.normalized(cur->meta.URL)));
    std::sort(targets.begin(), targets.end());
    for (std::string& target : targets) {
      std::string_view key = source.normalized(target);
      if (key.empty() || visited.contains(key)) continue;
      if (nodes.size() >= kCrawlTreeNodeCap) {
        truncated = true;
        break;
      }
      visited.insert(key);
      auto page = TRY(source.page(key));
      nodes.push_back({.meta = page ? std::move(*page) : sitePageMeta{.URL = std::move(target)}});
      cur->children.push_back(&nodes.back());
    }
  }

  // Build the records from the leaves up, so deep chains cost no recursion.
  std::vector<models::SiteTreeNode> built(nodes.size());
  for (size_t i = nodes.size(); i-- > 0;) {
    built[i] = crawlNodeToModel(nodes[i].meta);
    built[i].Children.reserve(nodes[i].children.size());
  }
  std::unordered_map<const crawlNode*, size_t> index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) index[&nodes[i]] = i;
  // Children were appended after their parent, so every child's index is
  // larger than its parent's: moving in reverse order completes each subtree
  // before its parent takes it.
  for (size_t i = nodes.size(); i-- > 0;)
    for (const crawlNode* c : nodes[i].children) built[i].Children.push_back(std::move(built[index[c]]));
  return models::SiteCrawlTree{.Root = std::move(built[0]), .Truncated = truncated};
}

}  // namespace app
