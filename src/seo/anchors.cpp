// Which links of a page are internal, and their anchor texts.
#include <set>
#include <utility>

#include "base/strings.h"
#include "html/dom.h"
#include "netutil/netutil.h"
#include "seo/links.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace seo {

std::string normalizeAnchorText(std::string_view text) { return base::CollapseSpace(text); }

std::string textContent(const html::Node* node) {
  if (!node) return "";
  return normalizeAnchorText(html::Text(node));
}

namespace {

bool htmlSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Formatting elements: the only ones the tree builder re-creates on its own
// (as copies of elements still open) when more text arrives.
bool formatting(const html::Node* n) {
  static constexpr std::string_view kTags[] = {"a",     "b",      "big", "code", "em", "font", "i",
                                               "nobr",  "s",      "small", "strike", "strong", "tt", "u"};
  for (auto t : kTags)
    if (n->Is(t)) return true;
  return false;
}

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

void collect(const html::Document& doc, std::vector<PageAnchor>& out, bool* cloneSuspect) {
  // A suspect: an <a> after which only blank text and formatting elements
  // follow, the shape of a copy the tree builder made for trailing white space.
  bool afterLastA = false, onlyBlankSince = false;
  for (const html::Node* n = doc.root(); n; n = html::Next(n, doc.root())) {
    if (n->IsText()) {
      if (afterLastA && !blank(n->data())) onlyBlankSince = false;
      continue;
    }
    if (!n->IsElement()) continue;
    if (!n->Is("a")) {
      if (afterLastA && !formatting(n)) onlyBlankSince = false;
      continue;
    }
    afterLastA = onlyBlankSince = true;
    std::string_view href = base::TrimSpace(n->AttrOr("href"));
    if (href.empty() || href.front() == '#' || href.starts_with("javascript:")) continue;
    out.push_back({std::string(href), textContent(n)});
  }
  if (cloneSuspect) *cloneSuspect = afterLastA && onlyBlankSince;
}

}  // namespace

std::vector<PageAnchor> CollectAnchors(const html::Document& doc, std::string_view htmlText) {
  std::vector<PageAnchor> out;
  std::string_view trimmed = base::TrimSpace(htmlText);
  if (trimmed.empty()) return out;
  // The store parses the trimmed text. Leading HTML white space never reaches
  // the tree; trailing HTML white space only adds text, or copies of open
  // formatting elements holding it at the very end. Any other cut (a
  // non-breaking space, a vertical tab) may change the tree.
  std::string_view head = htmlText.substr(0, trimmed.data() - htmlText.data());
  std::string_view tail = htmlText.substr(head.size() + trimmed.size());
  bool plain = true;
  for (unsigned char c : head) plain = plain && htmlSpace(c);
  for (unsigned char c : tail) plain = plain && htmlSpace(c);
  bool suspect = false;
  if (plain) {
    collect(doc, out, tail.empty() ? nullptr : &suspect);
    if (!suspect) return out;
    out.clear();
  }
  if (auto again = html::Parse(trimmed)) collect(*again, out, nullptr);
  return out;
}

std::vector<InternalLink> InternalLinksFromAnchors(const std::vector<PageAnchor>& anchors, std::string_view pageURL,
                                                   std::string_view siteURL) {
  std::vector<InternalLink> out;
  if (anchors.empty() || pageURL.empty() || siteURL.empty()) return out;
  auto base = urls::ParseLenient(pageURL);
  auto site = urls::ParseLenient(siteURL);
  if (!base || !site) return out;
  const std::string siteHost = site->Hostname();
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::vector<std::string> targets;  // stable storage for the keys of seen
  targets.reserve(anchors.size());
  for (const PageAnchor& a : anchors) {
    auto resolved = urls::ResolveHref(*base, a.href);
    if (!resolved || resolved->Host.empty()) continue;
    if (!netutil::SameRegistrableDomain(resolved->Hostname(), siteHost) || urls::IsNonContentURL(*resolved)) continue;
    // The target as the row of the page it leads to will name it.
    std::string target = urls::PageRowAddress(resolved->String());
    if (target.empty()) continue;
    targets.push_back(std::move(target));
    if (!seen.emplace(targets.back(), a.text).second) continue;
    out.push_back({targets.back(), a.text});
  }
  return out;
}

std::vector<InternalLink> ExtractInternalLinksWithAnchors(std::string_view html, std::string_view pageURL,
                                                          std::string_view siteURL) {
  if (base::TrimSpace(html).empty() || pageURL.empty() || siteURL.empty()) return {};
  if (!urls::ParseLenient(pageURL) || !urls::ParseLenient(siteURL)) return {};
  auto doc = html::Parse(base::TrimSpace(html));
  if (!doc) return {};
  std::vector<PageAnchor> anchors;
  collect(*doc, anchors, nullptr);
  return InternalLinksFromAnchors(anchors, pageURL, siteURL);
}

std::vector<std::string> extractInternalLinks(std::string_view html, std::string_view pageURL,
                                              std::string_view siteURL) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (InternalLink& l : ExtractInternalLinksWithAnchors(html, pageURL, siteURL))
    if (seen.insert(l.ToURL).second) out.push_back(std::move(l.ToURL));
  return out;
}

}  // namespace seo
