// Alternate-language links ("link" elements whose rel names "alternate" and
// that carry an "hreflang" attribute): per-page findings and extraction
// during a crawl, and the site-wide report over a property's stored pages.
//
// Per page, VerifyHreflang and ExtractHreflang walk the whole document (head
// and body) in document order; an empty or unparsable document gives an
// empty list. Per property, BuildHreflangReport indexes the pages by their
// stored address form and reports languages that collide on one address,
// targets that were not crawled or failed, and links not answered by a link
// back, and groups the pages that alternate links join into clusters.
// ComputeHreflangReport feeds it from the stored pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/dom.h"
#include "models/hreflang.h"
#include "models/result.h"

namespace seo {

using models::HreflangCluster;
using models::HreflangIssue;
using models::HreflangReport;

// The input of the site report for one stored page.
struct HreflangPageData {
  std::string URL;         // the address as stored
  int64_t StatusCode = 0;  // 0 when none is stored
  std::vector<models::HreflangLink> Links;
};

// True for a language code the report accepts: two to eight ASCII letters,
// optionally one hyphen and two to eight letters or digits, or x-default, in
// any letter case ("zh-Hant-TW" and "en_US" are rejected).
bool IsValidHreflangCode(std::string_view code);

// Findings ("hreflang" category) for invalid codes and missing or invalid
// targets, in document order, not de-duplicated.
std::vector<models::VerificationIssue> VerifyHreflang(std::string_view html, std::string_view pageURL);

// The page's alternate links with both a code and a target, targets resolved
// against the page address, in document order; a link whose lower-cased code
// and stored target form repeat an earlier one is dropped.
std::vector<models::HreflangLink> ExtractHreflang(std::string_view html, std::string_view pageURL);

// The same two over a page already parsed; doc is null for a blank page.
std::vector<models::VerificationIssue> VerifyHreflang(const html::Document* doc, std::string_view pageURL);
std::vector<models::HreflangLink> ExtractHreflang(const html::Document* doc, std::string_view pageURL);

// The clusters and issues over the given pages (see the file comment).
HreflangReport BuildHreflangReport(const std::vector<HreflangPageData>& pages);

// One stored page as the report reads it: the stored link list when it holds
// data and decodes, else the links extracted again from the stored HTML.
HreflangPageData hreflangPageFromRow(std::string url, std::optional<int64_t> statusCode,
                                     const std::optional<std::string>& storedLinks,
                                     const std::optional<std::string>& html);

// True when href is a usable target on a page at pageURL: it parses as a
// reference and resolves to an absolute address, or is root- or
// fragment-relative.
bool looksLikeValidURL(std::string_view pageURL, std::string_view href);

}  // namespace seo
