// Two tree views of a property's stored pages: by the folders of their URL
// paths, with findings rolled up into folders that have no page of their
// own, and by how the pages are reached through internal links from the
// property's start address (breadth first, capped).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/page_figures.h"
#include "app/text_table.h"
#include "app/service.h"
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

struct dirTreeBuilder {
  std::string path, label, id, url, title;
  int64_t statusCode = 0;
  int64_t issueCount = 0;
  std::string worstIssueSeverity;
  bool hasPage = false;
  std::map<std::string, std::unique_ptr<dirTreeBuilder>> kids;  // byte order of segments
  size_t at = 0;  // the position in the preorder, while the records are built

  dirTreeBuilder* child(const std::string& segment) {
    auto& slot = kids[segment];
    if (!slot) {
      slot = std::make_unique<dirTreeBuilder>();
      slot->label = segment;
      if (path.size() >= kMaxNodePathBytes) {
        slot->path = path;  // cut already: the rest adds nothing
      } else {
        std::string full = (path == "/" ? "" : path) + "/";
        full.append(base::CutBytes(segment, kMaxNodePathBytes - std::min(full.size(), kMaxNodePathBytes)));
        slot->path = std::string(base::CutBytes(full, kMaxNodePathBytes));
      }
    }
    return slot.get();
  }

  // Takes the subtree apart from the leaves up, so a deep tree costs no
  // recursion when it goes.
  ~dirTreeBuilder() {
    std::vector<std::unique_ptr<dirTreeBuilder>> pending;
    for (auto& [seg, kid] : kids) pending.push_back(std::move(kid));
    kids.clear();
    while (!pending.empty()) {
      std::unique_ptr<dirTreeBuilder> n = std::move(pending.back());
      pending.pop_back();
      for (auto& [seg, kid] : n->kids) pending.push_back(std::move(kid));
      n->kids.clear();
    }
  }

  // The page's texts move in: the list they came from is spent after.
  void applyPage(sitePageMeta&& p) {
    hasPage = true;
    id = std::move(p.ID);
    url = std::move(p.URL);
    title = std::move(p.Title);
    statusCode = p.StatusCode;
    issueCount = p.IssueCount;
    worstIssueSeverity = std::move(p.WorstIssueSeverity);
  }

  // The builder and its descendants, each before its children, children in
  // byte order of their segments.
  std::vector<dirTreeBuilder*> preorder() {
    std::vector<dirTreeBuilder*> out, stack{this};
    while (!stack.empty()) {
      dirTreeBuilder* n = stack.back();
      stack.pop_back();
      out.push_back(n);
      for (auto it = n->kids.rbegin(); it != n->kids.rend(); ++it) stack.push_back(it->second.get());
    }
    return out;
  }

  // In reverse of the preorder every child is complete before its parent
  // takes from it.
  void rollup() {
    auto order = preorder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      dirTreeBuilder* n = *it;
      if (n->hasPage) continue;
      for (auto& [seg, kid] : n->kids) {
        n->issueCount += kid->issueCount;
        n->worstIssueSeverity = worseSeverity(n->worstIssueSeverity, kid->worstIssueSeverity);
        if (n->statusCode == 0 && kid->statusCode >= 400) n->statusCode = kid->statusCode;
      }
    }
  }

  // The builder's texts move into the record: the builder is spent after.
  models::SiteTreeNode takeNodeModel() {
    models::SiteTreeNode n{.Path = std::move(path),
                           .Label = std::move(label),
                           .IssueCount = issueCount,
                           .WorstIssueSeverity = std::move(worstIssueSeverity)};
    if (hasPage) {
      if (!title.empty() && n.Path == "/") n.Label = title;
      n.ID = std::move(id);
      n.URL = std::move(url);
      n.Title = std::move(title);
      n.StatusCode = statusCode;
    } else if (statusCode >= 400) {
      n.StatusCode = statusCode;
    }
    return n;
  }

  // The tree as records; the builder's texts are taken.
  models::SiteTreeNode toModel() {
    auto order = preorder();
    for (size_t i = 0; i < order.size(); ++i) order[i]->at = i;
    std::vector<models::SiteTreeNode> built(order.size());
    for (size_t i = order.size(); i-- > 0;) {
      built[i] = order[i]->takeNodeModel();
      built[i].Children.reserve(order[i]->kids.size());
      for (const auto& [seg, kid] : order[i]->kids) built[i].Children.push_back(std::move(built[kid->at]));
    }
    return std::move(built[0]);
  }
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
  std::string issues;
  if (auto st = rows.Scan(m.ID, m.URL, m.Title, m.StatusCode, issues); !st)
    return base::FailWrap("scan page", st.error());
  auto list = verification::ParseIssues(issues);
  m.IssueCount = static_cast<int64_t>(list.size());
  m.WorstIssueSeverity = verification::WorstSeverity(list);
  return m;
}

#define SITE_TREES_PAGE_COLUMNS \
  "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), COALESCE(seo_verification_errors,'') FROM scrape_results "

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

std::vector<std::string> pathSegments(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (!seg.empty() && seg != ".") out.emplace_back(seg);
    i = j + 1;
  }
  return out;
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

base::Result<std::vector<sitePageMeta>> AppService::loadSitePageMeta(int64_t propertyID) const {
  auto rows = db_->QueryContext(ctx_, SITE_TREES_PAGE_COLUMNS "WHERE property_id = ? ORDER BY url", {propertyID});
  if (!rows) return base::FailWrap("query pages", rows.error());
  std::vector<sitePageMeta> out;
  while (TRY(rows->Next())) out.push_back(TRY(scanSitePageMeta(*rows)));
  return out;
}

base::Result<models::SiteDirectoryTree> AppService::GetSiteDirectoryTree(int64_t propertyID) {
  if (!db_) return base::Fail("database not available");
  auto pages = TRY(loadSitePageMeta(propertyID));
  dirTreeBuilder root;
  root.path = "/";
  root.label = "/";
  std::string siteHost;
  for (auto& p : pages) {
    auto u = urls::Parse(p.URL);
    if (!u) continue;
    if (siteHost.empty() && !u->Host.empty()) siteHost = u->Host;
    dirTreeBuilder* node = &root;
    auto segs = pathSegments(u->Path);
    for (size_t i = 0; i < segs.size(); ++i) {
      if (i + 1 == kMaxDirTreeDepth && segs.size() > kMaxDirTreeDepth) {
        std::string rest = segs[i];
        for (size_t j = i + 1; j < segs.size(); ++j) rest += "/" + segs[j];
        node = node->child(rest);
        break;
      }
      node = node->child(segs[i]);
    }
    node->applyPage(std::move(p));
  }
  if (!siteHost.empty()) root.label = siteHost;
  root.rollup();
  return models::SiteDirectoryTree{.Root = root.toModel()};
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
