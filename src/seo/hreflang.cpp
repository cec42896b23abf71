// Per-page alternate-language links: the document walk, its findings and the
// extracted link list.
#include <optional>
#include <set>

#include "base/json.h"
#include "base/strings.h"
#include "html/dom.h"
#include "seo/hreflang.h"
#include "urls/href.h"
#include "urls/urls.h"

namespace seo {
namespace {

// Collects a page's alternate links and turns them into findings or a stored link list. The string
// overloads parse the HTML and hand a document pointer, null for a blank page, to the overloads
// that do the work. Both of those draw on one shared walk, so they see the same trimmed values in
// the same order. Rebuilding a stored page prefers its saved links and falls back to extracting
// them from its HTML.
struct AlternateLink {
  std::string hreflang;  // trimmed
  std::string href;      // trimmed
};

// Every link element whose first rel contains "alternate" (any case), in
// document order; the first hreflang and href of each, trimmed.
std::vector<AlternateLink> alternateLinks(const html::Document* doc) {
  std::vector<AlternateLink> out;
  if (!doc) return out;
  for (html::Node* n = doc->root(); n; n = html::Next(n, doc->root())) {
    if (!n->IsElement() || !n->Is("link")) continue;
    std::string_view rel = n->AttrOr("rel");
    // This is a substring test, so a rel of "Alternate stylesheet" passes too; callers drop such
    // links when they carry no hreflang.
    if (rel.empty() || !base::Contains(base::ToLower(rel), "alternate")) continue;
    out.push_back({std::string(base::TrimSpace(n->AttrOr("hreflang"))),
                   std::string(base::TrimSpace(n->AttrOr("href")))});
  }
  return out;
}

models::VerificationIssue hreflangIssue(std::string field, std::string message) {
  return {"hreflang", std::move(field), std::move(message), models::kSeverityWarning};
}

}  // namespace

std::vector<models::VerificationIssue> VerifyHreflang(std::string_view html, std::string_view pageURL) {
  auto doc = html::ParseUnlessBlank(html);
  return VerifyHreflang(doc ? &*doc : nullptr, pageURL);
}

std::vector<models::HreflangLink> ExtractHreflang(std::string_view html, std::string_view pageURL) {
  auto doc = html::ParseUnlessBlank(html);
  return ExtractHreflang(doc ? &*doc : nullptr, pageURL);
}

std::vector<models::VerificationIssue> VerifyHreflang(const html::Document* doc, std::string_view pageURL) {
  std::vector<models::VerificationIssue> out;
  for (const auto& link : alternateLinks(doc)) {
    if (link.hreflang.empty()) continue;  // a feed or other alternate without a language
    // A bad code does not end the checks: hreflang "en_US" with an empty href yields two findings,
    // one per field.
    if (!IsValidHreflangCode(link.hreflang))
      out.push_back(hreflangIssue("hreflang", "Invalid hreflang code on alternate link: " + link.hreflang));
    if (link.href.empty())
      out.push_back(hreflangIssue("href", "Alternate hreflang link is missing href target"));
    else if (!looksLikeValidURL(pageURL, link.href))
      out.push_back(hreflangIssue("href", "Alternate hreflang link has an invalid URL: " + link.href));
  }
  return out;
}

std::vector<models::HreflangLink> ExtractHreflang(const html::Document* doc, std::string_view pageURL) {
  std::vector<models::HreflangLink> out;
  // A page address with a lone "%" is read as browsers read it; anything
  // else that the strict parser refuses leaves the targets as written.
  auto page = urls::Parse(pageURL);
  if (!page) {
    if (auto lenient = urls::ParseLenient(pageURL); lenient && lenient->IsAbs() && !lenient->Host.empty())
      page = std::move(lenient);
  }
  std::set<std::string> seen;
  for (auto& link : alternateLinks(doc)) {
    if (link.hreflang.empty() || link.href.empty()) continue;
    std::string address = link.href;
    if (page) {
      if (auto resolved = urls::ResolveHref(*page, link.href)) address = resolved->String();
    }
    // The code is part of the key, so "EN" and "en" to one target collapse into the first, while
    // "en" and "de" to that target both stay.
    std::string key = base::ToLower(link.hreflang) + "\n" + urls::NormalizeURL(address);
    if (!seen.insert(std::move(key)).second) continue;
    // The normalized form serves only for comparison; the result keeps the code's own letter case
    // and the resolved address. Moving is possible here because the key was built beforehand.
    out.push_back({std::move(link.hreflang), std::move(address)});
  }
  return out;
}

HreflangPageData hreflangPageFromRow(std::string url, std::optional<int64_t> statusCode,
                                     const std::optional<std::string>& storedLinks,
                                     const std::optional<std::string>& html) {
  HreflangPageData page;
  page.StatusCode = statusCode.value_or(0);
  if (storedLinks && !storedLinks->empty() && *storedLinks != "[]" && *storedLinks != "null") {
    // Clearing after a failed decode discards anything partly filled in, so the emptiness test
    // below can choose the HTML instead.
    if (!base::json::Unmarshal(*storedLinks, page.Links)) page.Links.clear();
  }
  if (page.Links.empty() && html && !base::TrimSpace(*html).empty()) page.Links = ExtractHreflang(*html, url);
  // Moved last, since the extraction above still reads url to resolve relative targets.
  page.URL = std::move(url);
  return page;
}

}  // namespace seo
