// Addresses as browsers read them out of a page, put them on the wire and tell
// whether two spellings name one resource.
//
// Pages write addresses loosely: blanks around an href, a line break in the
// middle of a long one, Windows backslashes, a "%" in a product name, a host in
// its own script. Browsers follow all of these, so the crawler must request
// what a browser requests, or it reports broken links that visitors never see.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "urls/url.h"

namespace urls {

// An attribute value that holds an address (a link, the base element, a
// canonical or hreflang link, an image or script source, a meta refresh
// target) as browsers take it before resolving it: ASCII blanks and control
// characters cut from both ends; tabs, carriage returns and line feeds inside
// removed; in an http or https address a backslash before the query read as
// "/"; in its path the characters browsers escape (blanks, controls, '"', '<',
// '>', '`', '{', '}', non-ASCII bytes) written as escapes. A "%" that does not
// start an escape stays as it is. baseScheme is the scheme of the address the
// value will be resolved against, for a value that has none of its own.
std::string BrowserHref(std::string_view href, std::string_view baseScheme);

// href, taken as BrowserHref takes it, read leniently (ParseLenient) and
// resolved against base.
base::Result<URL> ResolveHref(const URL& base, std::string_view href);

// A host name in its ASCII form as browsers map it (UTS 46, non-transitional,
// with joiner and bidi checks and without hyphen or length checks):
// "Bücher.example" gives "xn--bcher-kva.example", "ẞ.com" "xn--zca.com",
// "☃.net" "xn--n3h.net"; the same in every locale. An ASCII name without an
// "xn--" label comes back as it is (its case is left to the callers); nullopt
// when browsers refuse the name ("a\u200cb", a bad "xn--" label, a name that
// maps to a byte no host may hold).
std::optional<std::string> HostToASCII(std::string_view host);

// The host a browser connects to for a host name (not an IPv6 literal): its
// ASCII form, read as an IPv4 address in dotted decimal when its last label
// is a number ("1.2.3.4." and "0x7f.1" give "1.2.3.4" and "127.0.0.1");
// nullopt when browsers refuse it, also for a number that is no address
// ("1.2.3.256", "example.09").
std::optional<std::string> BrowserHost(std::string_view host);

// A query as written, with the bytes browsers escape in one (blanks, controls,
// '"', "'", '<', '>', non-ASCII bytes) written as escapes; escapes already
// there and every other byte stay.
std::string EscapeQueryForWire(std::string_view rawQuery);

// The dotted-decimal form of a host that browsers read as an IPv4 address in
// any of its numeric spellings ("127.1", "2130706433", "0x7f.0.0.1",
// "0177.0.0.1"), or nullopt for any other host.
std::optional<std::string> CanonicalIPv4(std::string_view host);

// One key for all the spellings of an address that name the same resource:
// scheme and host in lower case, the host in its ASCII form without trailing
// dots and with an IPv4 address in dotted decimal, a port without leading
// zeros and without the scheme's default, the path without "." and ".."
// segments in its standard escaping ("/" for none) but for escaped slashes,
// which stay ("/a%2Fb" and "/a/b" are two resources), the query as written,
// no user information and no fragment. A text that does not parse as an address
// with a host gives itself, trimmed.
std::string ResourceKey(std::string_view address);
// The same key as an address (its path set; RawPath set only where an escaped
// slash stays), or nullopt for a text that does not parse as an address with
// a host browsers accept.
std::optional<URL> ResourceURL(std::string_view address);

}  // namespace urls
