// Address helpers: the stored form of an address, the join key across address
// variants, and the filter for infrastructure paths.
//
// Addresses reach the program in many forms (crawler, links, sitemaps,
// analytics, access logs); these functions make them compare equal. All are
// pure, never fail (bad input has a fixed fallback, listed per function) and
// may be called from any thread. Parsing and writing are those of urls::URL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "urls/url.h"

namespace urls {

// The stored form of an address: trimmed of white space, fragment dropped,
// a path of "/" made empty and otherwise one trailing "/" removed; scheme in
// lower case, host case and query kept. A text without "://" is treated as a
// path (NormalizePath); one that does not parse comes back trimmed with every
// trailing "/" removed. Blank input gives "".
std::string NormalizeURL(std::string_view address);

// The stored form of a path: trimmed, "/" in front, one trailing "/" removed
// (a lone "/" stays). Blank input gives "".
std::string NormalizePath(std::string_view path);

// The address a crawled page's row is stored under: the crawl hands the store
// the stored form of the page's address and the store takes the stored form
// of that again, so an address ending in "//" loses both slashes. Link rows
// name their pages in this form too. An empty result of either step keeps
// the text it was given.
std::string PageRowAddress(std::string_view address);

// True when both addresses have the same stored form.
bool Equal(std::string_view a, std::string_view b);

// The key that joins crawl rows with sitemap, analytics, snapshot, link and
// access-log rows: the stored form with the host lower-cased and without port,
// IPv6 brackets and a leading "www.", and the scheme "https" for http and
// https. A text without "://", or one that does not parse, gives its stored
// form in lower case; blank input gives "".
std::string MergeKey(std::string_view address);
// The same into out, whose room a walk over many addresses keeps from one
// to the next.
void MergeKeyInto(std::string_view address, std::string& out);
// The same key by the general route (parse, normalise, re-write), which
// MergeKey takes for whatever its one-pass route does not handle.
std::string MergeKeyByParsing(std::string_view address);

// The stored form and, when it differs, its twin with the other trailing-slash
// form ([stored] or [stored, twin]); empty for a blank address.
std::vector<std::string> LookupVariants(std::string_view address);

// True when the addresses share exactly one non-empty merge key (addresses
// with an empty key are skipped; no usable address gives false).
bool IsHostVariantGroup(const std::vector<std::string>& addresses);

// True for an infrastructure path such as "/cdn-cgi/..." (case-insensitive);
// an absent address gives false.
bool IsNonContentURL(const URL* address);
inline bool IsNonContentURL(const URL& address) { return IsNonContentURL(&address); }

// The page id: the name-based UUID (version 5, URL namespace) of the stored
// form of the address, or of the address itself when that form is empty.
std::string PageID(std::string_view address);

// The address with one trailing "/" added to or removed from its path, or ""
// when it does not parse or its path is empty or "/". Used by LookupVariants.
std::string alternateTrailingSlash(std::string_view address);

}  // namespace urls
