// The site-wide hreflang report: page index, findings and clusters.
#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/strings.h"
#include "seo/hreflang.h"
#include "seo/union_find.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace seo {
namespace {

// One indexed page, keyed by its stored address form.
struct hreflangPageInfo {
  std::string displayURL;  // the address of the first input page with this key
  int64_t status = 0;      // the status of the last input page with this key
  std::map<std::string, std::string> outgoing;            // lang -> target; a later link replaces
  std::map<std::string, std::set<std::string>> byTarget;  // target -> langs
};

// Looked up by key only: every walk over it gathers into ordered containers.
using PageIndex = std::unordered_map<std::string, hreflangPageInfo>;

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
  const unsigned cores = std::thread::hardware_concurrency();
  const size_t threads = std::clamp<size_t>(pages.size() / kPagesPerThread, 1, std::clamp<unsigned>(cores / 2, 1, 4));
  const size_t step = (pages.size() + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t)
    helpers.emplace_back(range, std::min(pages.size(), t * step), std::min(pages.size(), (t + 1) * step));
  range(0, std::min(pages.size(), step));
  for (auto& h : helpers) h.join();
  return keys;
}

std::string displayAddress(const PageIndex& pages, const std::string& key) {
  auto it = pages.find(key);
  return it != pages.end() ? it->second.displayURL : key;
}

HreflangIssue makeIssue(std::string type, std::string source, std::string target, std::string lang,
                        std::string message, const char* severity) {
  return {std::move(type), std::move(source), std::move(target), std::move(lang), std::move(message), severity};
}

std::vector<HreflangCluster> buildHreflangClusters(const PageIndex& pages, const std::vector<std::string>& order) {
  // Nodes: pages with at least one link, and every target of such a page.
  std::unordered_set<std::string> nodes;
  for (const auto& [key, info] : pages) {
    if (info.outgoing.empty()) continue;
    nodes.insert(key);
    for (const auto& [lang, target] : info.outgoing) nodes.insert(target);
  }
  if (nodes.empty()) return {};

  // Indexed pages first, in input order; then targets never crawled, by bytes.
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> number;
  number.reserve(nodes.size());
  for (const auto& key : order) {
    if (nodes.contains(key) && !number.contains(key)) {
      number[key] = names.size();
      names.push_back(key);
    }
  }
  std::vector<std::string> uncrawled;
  for (const auto& node : nodes)
    if (!number.contains(node)) uncrawled.push_back(node);
  std::sort(uncrawled.begin(), uncrawled.end());
  for (auto& node : uncrawled) {
    number[node] = names.size();
    names.push_back(std::move(node));
  }

  unionFind uf = newUnionFind(names.size());
  for (const auto& key : order) {
    const auto& info = pages.at(key);
    if (info.outgoing.empty()) continue;
    const size_t from = number.at(key);
    for (const auto& [lang, target] : info.outgoing) uf.Union(from, number.at(target));
  }

  struct Group {
    std::vector<std::string> urls;
    std::set<std::string> langs;
  };
  std::map<size_t, Group> groups;  // by root number
  for (size_t i = 0; i < names.size(); i++) {
    Group& g = groups[uf.find(i)];
    auto it = pages.find(names[i]);
    bool indexed = it != pages.end();
    g.urls.push_back(indexed && !it->second.displayURL.empty() ? it->second.displayURL : names[i]);
    if (indexed)
      for (const auto& [lang, target] : it->second.outgoing) g.langs.insert(lang);
  }

  std::vector<HreflangCluster> clusters;
  clusters.reserve(groups.size());
  for (auto& [root, g] : groups) {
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
  // keys, which outlives the set.
  std::unordered_set<std::string_view> linked;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (keys.page[i].empty()) continue;
    bool any = false;
    for (size_t l = 0; l < pages[i].Links.size(); ++l) {
      const std::string& target = keys.targets[i][l];
      if (target.empty() || base::TrimSpace(pages[i].Links[l].Lang).empty()) continue;
      linked.insert(target);
      any = true;
    }
    if (any) linked.insert(keys.page[i]);
  }
  PageIndex index;
  index.reserve(linked.size());
  std::vector<std::string> order;
  for (size_t i = 0; i < pages.size(); ++i) {
    const HreflangPageData& page = pages[i];
    const std::string& key = keys.page[i];
    if (key.empty() || !linked.contains(key)) continue;
    auto [it, inserted] = index.try_emplace(key);
    hreflangPageInfo& info = it->second;
    if (inserted) {
      info.displayURL = page.URL;
      order.push_back(key);
    }
    info.status = page.StatusCode;
    for (size_t l = 0; l < page.Links.size(); ++l) {
      const auto& link = page.Links[l];
      std::string_view lang = base::TrimSpace(link.Lang);
      std::string& target = keys.targets[i][l];
      if (lang.empty() || target.empty()) continue;
      std::string lower = base::ToLower(lang);
      info.outgoing[lower] = target;
      info.byTarget[target].insert(lower);
    }
  }

  HreflangReport report;
  auto& issues = report.Issues;

  // Two different languages declared for one address, across all pages.
  std::map<std::string, std::set<std::string>> langsByTarget;
  for (const auto& [key, info] : index)
    for (const auto& [target, langs] : info.byTarget) langsByTarget[target].insert(langs.begin(), langs.end());
  for (const auto& [target, langs] : langsByTarget) {
    if (langs.size() < 2) continue;
    std::string shown = displayAddress(index, target);
    issues.push_back(makeIssue("conflicting_lang", shown, shown, "",
                               "Conflicting hreflang languages for the same URL: " +
                                   base::Join(std::vector<std::string>(langs.begin(), langs.end()), ", "),
                               models::kSeverityError));
  }

  // Each link: a target that failed or was never crawled, or one that does
  // not link back.
  for (const auto& key : order) {
    const hreflangPageInfo& source = index.at(key);
    for (const auto& [lang, target] : source.outgoing) {
      std::string shown = displayAddress(index, target);
      auto it = index.find(target);
      if (it == index.end()) {
        issues.push_back(makeIssue("uncrawlable_target", source.displayURL, shown, lang,
                                   "Hreflang target was not crawled: " + shown, models::kSeverityWarning));
        continue;
      }
      const hreflangPageInfo& dest = it->second;
      if (dest.status >= 400) {
        issues.push_back(makeIssue("uncrawlable_target", source.displayURL, shown, lang,
                                   fmt::format("Hreflang target is not crawlable (HTTP {}): {}", dest.status, shown),
                                   models::kSeverityError));
      } else if (dest.status == 0) {
        issues.push_back(makeIssue("uncrawlable_target", source.displayURL, shown, lang,
                                   "Hreflang target has no HTTP status: " + shown, models::kSeverityWarning));
      } else if (target != key && !dest.byTarget.contains(key)) {
        issues.push_back(makeIssue("missing_return", source.displayURL, shown, lang,
                                   "Missing return tag: " + source.displayURL + " points to " + shown + " (" + lang +
                                       ") but target does not point back",
                                   models::kSeverityError));
      }
    }
  }

  std::stable_sort(issues.begin(), issues.end(), [](const HreflangIssue& a, const HreflangIssue& b) {
    return std::tie(a.Type, a.SourceURL, a.TargetURL) < std::tie(b.Type, b.SourceURL, b.TargetURL);
  });

  report.Clusters = buildHreflangClusters(index, order);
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
