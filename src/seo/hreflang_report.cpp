// The site-wide hreflang report: page index, findings and clusters.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/in_runs.h"
#include "base/strings.h"
#include "seo/hreflang.h"
#include "seo/union_find.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace seo {
namespace {

// One address that takes part in the report: a page that holds a link, or
// an address that a link names. Nodes are numbered as they are first met,
// so every lookup after the first is by number, not by address.
struct hreflangNode {
  std::string_view key;                                // the stored address form
  const std::string* displayURL = nullptr;             // the address of the first input page with this key
  int64_t status = 0;                                  // the status of the last input page with this key
  std::map<std::string, uint32_t> outgoing;            // lang -> target node; a later link replaces
  std::map<uint32_t, std::set<std::string>> byTarget;  // target node -> langs
  bool indexed() const { return displayURL != nullptr; }
  // As the report shows the address: the crawled page's own form if any.
  std::string_view shown() const { return indexed() ? std::string_view(*displayURL) : key; }
};

// The stored address forms of the pages and of their links' targets: each a
// parse of its own, worked out on a few threads for a large site. Links
// with a blank language get no target (they are skipped).
struct PageKeys {
  std::vector<std::string> page;
  std::vector<std::vector<std::string>> targets;
};

PageKeys pageKeys(const std::vector<HreflangPageData>& pages) {
  PageKeys keys;
  keys.page.resize(pages.size());
  keys.targets.resize(pages.size());
  auto range = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      keys.page[i] = urls::NormalizeURL(pages[i].URL);
      if (keys.page[i].empty()) continue;
      auto& targets = keys.targets[i];
      targets.reserve(pages[i].Links.size());
      for (const auto& link : pages[i].Links)
        targets.push_back(base::TrimSpace(link.Lang).empty() ? std::string() : urls::NormalizeURL(link.Href));
    }
  };
  constexpr size_t kPagesPerThread = 8192;
  base::InRuns(pages.size(), kPagesPerThread, range);
  return keys;
}

HreflangIssue makeIssue(std::string type, std::string source, std::string target, std::string lang,
                        std::string message, const char* severity) {
  return {std::move(type), std::move(source), std::move(target), std::move(lang), std::move(message), severity};
}

std::vector<HreflangCluster> buildHreflangClusters(const std::vector<hreflangNode>& nodes,
                                                   const std::vector<uint32_t>& order) {
  // Members: pages with at least one link, and every target of such a page.
  std::vector<char> member(nodes.size(), 0);
  bool any = false;
  for (uint32_t id : order) {
    if (nodes[id].outgoing.empty()) continue;
    member[id] = 1;
    any = true;
    for (const auto& [lang, target] : nodes[id].outgoing) member[target] = 1;
  }
  if (!any) return {};

  // Crawled pages first, in input order; then targets never crawled, by bytes.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> number(nodes.size(), kNone);
  std::vector<uint32_t> names;
  for (uint32_t id : order)
    if (member[id]) {
      number[id] = static_cast<uint32_t>(names.size());
      names.push_back(id);
    }
  std::vector<uint32_t> uncrawled;
  for (uint32_t id = 0; id < nodes.size(); ++id)
    if (member[id] && number[id] == kNone) uncrawled.push_back(id);
  std::sort(uncrawled.begin(), uncrawled.end(), [&](uint32_t a, uint32_t b) { return nodes[a].key < nodes[b].key; });
  for (uint32_t id : uncrawled) {
    number[id] = static_cast<uint32_t>(names.size());
    names.push_back(id);
  }

  unionFind uf = newUnionFind(names.size());
  for (uint32_t id : order) {
    const hreflangNode& node = nodes[id];
    if (node.outgoing.empty()) continue;
    for (const auto& [lang, target] : node.outgoing) uf.Union(number[id], number[target]);
  }

  struct Group {
    std::vector<std::string> urls;
    std::set<std::string> langs;
  };
  std::vector<Group> groups(names.size());  // by root number
  for (size_t i = 0; i < names.size(); i++) {
    Group& g = groups[uf.find(i)];
    const hreflangNode& node = nodes[names[i]];
    g.urls.push_back(node.indexed() && !node.displayURL->empty() ? *node.displayURL : std::string(node.key));
    if (node.indexed())
      for (const auto& [lang, target] : node.outgoing) g.langs.insert(lang);
  }

  std::vector<HreflangCluster> clusters;
  for (Group& g : groups) {
    if (g.urls.empty()) continue;
    std::sort(g.urls.begin(), g.urls.end());
    clusters.push_back({std::move(g.urls), std::vector<std::string>(g.langs.begin(), g.langs.end())});
  }
  return clusters;
}

}  // namespace

bool IsValidHreflangCode(std::string_view code) {
  static const RE2 pattern("^(?i:[a-z]{2,8}(?:-[a-z0-9]{2,8})?|x-default)$");
  return RE2::FullMatch(code, pattern);
}

HreflangReport BuildHreflangReport(const std::vector<HreflangPageData>& pages) {
  PageKeys keys = pageKeys(pages);
  // Only the addresses that hold a link and those that a link names take
  // part: every other page is neither a source, nor a target, nor a node of
  // a cluster, and most pages of a site are such pages. The keys stay in
  // keys, which outlives the numbering.
  std::vector<hreflangNode> nodes;
  std::unordered_map<std::string_view, uint32_t> number;
  number.reserve(pages.size() * 2);
  auto node = [&](std::string_view key) {
    auto [it, fresh] = number.try_emplace(key, static_cast<uint32_t>(nodes.size()));
    if (fresh) nodes.push_back({.key = key});
    return it->second;
  };
  for (size_t i = 0; i < pages.size(); ++i) {
    if (keys.page[i].empty()) continue;
    bool any = false;
    for (size_t l = 0; l < pages[i].Links.size(); ++l) {
      const std::string& target = keys.targets[i][l];
      if (target.empty() || base::TrimSpace(pages[i].Links[l].Lang).empty()) continue;
      node(target);
      any = true;
    }
    if (any) node(keys.page[i]);
  }
  std::vector<uint32_t> order;  // the crawled nodes, by their first input page
  for (size_t i = 0; i < pages.size(); ++i) {
    const HreflangPageData& page = pages[i];
    const std::string& key = keys.page[i];
    if (key.empty()) continue;
    auto found = number.find(key);
    if (found == number.end()) continue;
    hreflangNode& info = nodes[found->second];
    if (!info.indexed()) {
      info.displayURL = &page.URL;
      order.push_back(found->second);
    }
    info.status = page.StatusCode;
    for (size_t l = 0; l < page.Links.size(); ++l) {
      const auto& link = page.Links[l];
      std::string_view lang = base::TrimSpace(link.Lang);
      const std::string& target = keys.targets[i][l];
      if (lang.empty() || target.empty()) continue;
      const uint32_t to = number.at(target);
      std::string lower = base::ToLower(lang);
      info.outgoing[lower] = to;
      info.byTarget[to].insert(std::move(lower));
    }
  }

  HreflangReport report;
  auto& issues = report.Issues;

  // Two different languages declared for one address, across all pages: one
  // pass finds the addresses with a second language, and only their
  // languages are gathered, in address order.
  {
    std::vector<const std::string*> firstLang(nodes.size(), nullptr);
    std::vector<uint32_t> conflicting;
    for (const hreflangNode& n : nodes)
      for (const auto& [target, langs] : n.byTarget)
        for (const std::string& lang : langs) {
          if (!firstLang[target])
            firstLang[target] = &lang;
          else if (*firstLang[target] != lang)
            conflicting.push_back(target);
        }
    std::sort(conflicting.begin(), conflicting.end());
    conflicting.erase(std::unique(conflicting.begin(), conflicting.end()), conflicting.end());
    std::map<std::string_view, std::set<std::string>> langsByTarget;
    std::vector<char> wanted(nodes.size(), 0);
    for (uint32_t t : conflicting) wanted[t] = 1;
    for (const hreflangNode& n : nodes)
      for (const auto& [target, langs] : n.byTarget)
        if (wanted[target]) langsByTarget[nodes[target].key].insert(langs.begin(), langs.end());
    for (const auto& [target, langs] : langsByTarget) {
      if (langs.size() < 2) continue;
      const std::string shown(nodes[number.at(target)].shown());
      issues.push_back(makeIssue("conflicting_lang", shown, shown, "",
                                 "Conflicting hreflang languages for the same URL: " +
                                     base::Join(std::vector<std::string>(langs.begin(), langs.end()), ", "),
                                 models::kSeverityError));
    }
  }

  // Each link: a target that failed or was never crawled, or one that does
  // not link back.
  for (uint32_t id : order) {
    const hreflangNode& source = nodes[id];
    for (const auto& [lang, target] : source.outgoing) {
      const hreflangNode& dest = nodes[target];
      const std::string shown(dest.shown());
      if (!dest.indexed()) {
        issues.push_back(makeIssue("uncrawlable_target", *source.displayURL, shown, lang,
                                   "Hreflang target was not crawled: " + shown, models::kSeverityWarning));
        continue;
      }
      if (dest.status >= 400) {
        issues.push_back(makeIssue("uncrawlable_target", *source.displayURL, shown, lang,
                                   fmt::format("Hreflang target is not crawlable (HTTP {}): {}", dest.status, shown),
                                   models::kSeverityError));
      } else if (dest.status == 0) {
        issues.push_back(makeIssue("uncrawlable_target", *source.displayURL, shown, lang,
                                   "Hreflang target has no HTTP status: " + shown, models::kSeverityWarning));
      } else if (target != id && !dest.byTarget.contains(id)) {
        issues.push_back(makeIssue("missing_return", *source.displayURL, shown, lang,
                                   "Missing return tag: " + *source.displayURL + " points to " + shown + " (" + lang +
                                       ") but target does not point back",
                                   models::kSeverityError));
      }
    }
  }

  std::stable_sort(issues.begin(), issues.end(), [](const HreflangIssue& a, const HreflangIssue& b) {
    return std::tie(a.Type, a.SourceURL, a.TargetURL) < std::tie(b.Type, b.SourceURL, b.TargetURL);
  });

  report.Clusters = buildHreflangClusters(nodes, order);
  return report;
}

bool looksLikeValidURL(std::string_view pageURL, std::string_view href) {
  if (href.empty()) return false;
  auto page = urls::Parse(pageURL);
  if (!page) return false;
  auto resolved = urls::ResolveHref(*page, href);
  if (!resolved) return false;
  return resolved->IsAbs() || base::HasPrefix(href, "/") || base::HasPrefix(href, "#");
}

}  // namespace seo
