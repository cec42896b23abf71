// Which links of a page are internal, and their anchor texts.
#include <set>
#include <utility>

#include "base/strings.h"
#include "html/dom.h"
#include "netutil/netutil.h"
#include "seo/links.h"
#include "urls/urls.h"

namespace seo {

std::string normalizeAnchorText(std::string_view text) { return base::CollapseSpace(text); }

std::string textContent(const html::Node* node) {
  if (!node) return "";
  return normalizeAnchorText(html::Text(node));
}

namespace {

// Calls fn(target, anchorElement) for each internal link in document order.
template <class F>
void forEachInternalLink(std::string_view htmlText, std::string_view pageURL, std::string_view siteURL, F fn) {
  if (base::TrimSpace(htmlText).empty() || pageURL.empty() || siteURL.empty()) return;
  auto base = urls::Parse(pageURL);
  auto site = urls::Parse(siteURL);
  if (!base || !site) return;
  const std::string siteHost = site->Hostname();
  auto doc = html::Parse(base::TrimSpace(htmlText));
  if (!doc) return;
  for (html::Node* n = doc->root(); n; n = html::Next(n, doc->root())) {
    if (!n->IsElement() || !n->Is("a")) continue;
    std::string_view href = base::TrimSpace(n->AttrOr("href"));
    if (href.empty() || href.front() == '#' || href.starts_with("javascript:")) continue;
    auto resolved = base->Parse(href);
    if (!resolved || resolved->Host.empty()) continue;
    if (!netutil::SameRegistrableDomain(resolved->Hostname(), siteHost) || urls::IsNonContentURL(*resolved)) continue;
    std::string target = urls::NormalizeURL(resolved->String());
    if (target.empty()) continue;
    fn(std::move(target), n);
  }
}

}  // namespace

std::vector<InternalLink> ExtractInternalLinksWithAnchors(std::string_view html, std::string_view pageURL,
                                                          std::string_view siteURL) {
  std::vector<InternalLink> out;
  std::set<std::pair<std::string, std::string>> seen;
  forEachInternalLink(html, pageURL, siteURL, [&](std::string target, const html::Node* a) {
    std::string anchor = textContent(a);
    if (!seen.emplace(target, anchor).second) return;
    out.push_back({std::move(target), std::move(anchor)});
  });
  return out;
}

std::vector<std::string> extractInternalLinks(std::string_view html, std::string_view pageURL,
                                              std::string_view siteURL) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  forEachInternalLink(html, pageURL, siteURL, [&](std::string target, const html::Node*) {
    if (seen.insert(target).second) out.push_back(std::move(target));
  });
  return out;
}

}  // namespace seo
