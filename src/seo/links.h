// A page's internal links and the page-link store.
//
// Every stored page leaves one row per distinct internal target in
// page_links and one row per distinct (target, anchor text) in
// page_link_anchors. Both are replaced whole, in one transaction, each time the
// page is stored again, so a reader sees a page's old rows or its new ones.
//
// A link is internal when it is an <a href> whose target, resolved against the
// page address, has a host on the site's registrable domain (sub-domains
// count, any scheme counts, rel=nofollow is not looked at) and is not an
// infrastructure path such as /cdn-cgi/. Targets are kept in stored form
// (urls::NormalizeURL); the text of from_url is whatever the caller passes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/sql.h"
#include "models/linking.h"

namespace html {
class Node;
class Document;
}  // namespace html

namespace seo {

struct InternalLink {
  std::string ToURL;       // stored form of the resolved target
  std::string AnchorText;  // white space collapsed; may be empty
  bool operator==(const InternalLink&) const = default;
};

// One <a> element of a page that may be a link: its href trimmed (never
// empty, never a fragment or a "javascript:" address) and its anchor text
// (textContent). Whether it is internal depends on the addresses it is
// resolved against, which the crawler does not know; the store decides.
struct PageAnchor {
  std::string href;
  std::string text;
  bool operator==(const PageAnchor&) const = default;
};

// The candidate anchors of a page, in document order, read from its parsed
// tree: doc must be html::Parse(html). They are the anchors the link store
// would find by parsing the trimmed HTML itself (the tree is parsed again only
// for the rare page whose trimmed ends could change it); empty for a blank page.
std::vector<PageAnchor> CollectAnchors(const html::Document& doc, std::string_view html);

// The internal links among a page's anchors, under the rule of
// ExtractInternalLinksWithAnchors.
std::vector<InternalLink> InternalLinksFromAnchors(const std::vector<PageAnchor>& anchors, std::string_view pageURL,
                                                   std::string_view siteURL);

// The page's internal links, unique by (target, anchor text), in document
// order of first occurrence. Empty when the trimmed HTML or either address is
// empty or an address does not parse. The page address is the base for
// relative links (a <base> element is not consulted).
std::vector<InternalLink> ExtractInternalLinksWithAnchors(std::string_view html, std::string_view pageURL,
                                                          std::string_view siteURL);
// The distinct targets under the same rule, in order of first occurrence.
std::vector<std::string> extractInternalLinks(std::string_view html, std::string_view pageURL,
                                              std::string_view siteURL);

// Trimmed, with every inner run of Unicode white space made one blank.
std::string normalizeAnchorText(std::string_view text);
// normalizeAnchorText of all text at or below the node; "" for null.
std::string textContent(const html::Node* node);

// Replaces the page's rows in both tables. A null pool, or an empty HTML,
// page address or site address, changes nothing and succeeds (the page keeps
// its earlier rows). HTML without internal links empties the page's rows. A
// database failure rolls back and is returned unchanged.
base::Status UpsertPageLinks(const base::Context& ctx, db::Pool* pool, int64_t propertyID, std::string_view pageURL,
                             std::string_view html, std::string_view siteURL);
// The same replacement inside the caller's transaction, with the links
// already extracted. On failure the caller rolls back.
base::Status ReplacePageLinks(const base::Context& ctx, db::DBTX& tx, int64_t propertyID, std::string_view pageURL,
                              const std::vector<InternalLink>& links);

// Where an ordered index on an address column finds the addresses that
// equal url once trailing "/" are cut from both: exactly Bare or Bare + "/",
// or between From and To (Bare + "//" and Bare + "/0", "0" being the byte
// after "/"), where the rare longer runs sort among addresses that only
// begin with them, so a match there still checks its own trimmed form. A
// plain range from Bare to Bare + "0" would hold every address of a site
// under its home page.
struct SlashRunBounds {
  std::string Bare, Slash, From, To;
};
SlashRunBounds SlashRunBoundsOf(std::string_view url);

// The linking page of every row whose target equals url once trailing
// slashes are cut from both, ordered by from_url (repeats kept). A null
// handle or an empty url gives an empty list.
base::Result<std::vector<std::string>> PagesLinkingToURL(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                                         std::string_view url);

// One page (page from 1, limit rows, both at least 1) of the distinct
// targets of the links stored from fromURL, in target order, each with the
// anchor text of its first link (no longer than the stored text bound, and
// marked when cut), and the number of targets. A null handle gives none.
base::Result<models::PageLinksOut> PageLinksFrom(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                                 std::string_view fromURL, int32_t page, int32_t limit);

// Calls each(target, rows) for every distinct to_url of the property's link
// rows, in to_url order: one ordered pass over the targets' index, with no
// sort, for callers that key the counts their own way. A null handle calls
// nothing. A failed query or row ends the pass with that error.
base::Status ForEachLinkTargetCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                    const std::function<void(std::string_view target, int64_t rows)>& each);
// The same, a property of at least two ranges of pagesPerRange pages read in
// ranges of targets side by side (on a pool of connections), each counted
// whole before each is called on this thread, in the same order.
base::Status ForEachLinkTargetCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                    const std::function<void(std::string_view target, int64_t rows)>& each,
                                    int64_t pagesPerRange);
// Fills out (cleared first) with the merge key of each target -> the rows
// pointing at it, so the variants of one address are summed. A null handle
// leaves it empty. A failed query or row ends the reading with that error and
// the counts read so far.
base::Status ComputeInlinkCounts(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                 std::map<std::string, int64_t>& out);
// Calls each(from, targets) for every distinct from_url of the property's
// anchor rows, in from_url order, with its number of distinct to_url: one
// ordered pass over the key's index. A null handle calls nothing. A failed
// query or row ends the pass with that error.
base::Status ForEachOutlinkCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                 const std::function<void(std::string_view from, int64_t targets)>& each);
// The same, read in ranges of linking pages as ForEachLinkTargetCount reads
// targets, with the same calls in the same order.
base::Status ForEachOutlinkCount(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                                 const std::function<void(std::string_view from, int64_t targets)>& each,
                                 int64_t pagesPerRange);
// Fills out (cleared first) with the merge key of each linking page -> its
// distinct targets. Pages sharing a merge key are not summed: the last group
// read sets the value. Rows that do not scan are skipped.
base::Status CountOutlinks(const base::Context& ctx, db::DBTX* d, int64_t propertyID,
                           std::map<std::string, int64_t>& out);

}  // namespace seo
