// Registrable domains ("example.co.uk" for "shop.example.co.uk"), from the
// Public Suffix List (ICANN and private sections; an unlisted top-level label
// counts as a public suffix). Used for the crawl scope and for telling internal
// from external links. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace netutil {

// The registrable domain of a host, which may carry a port: lower-cased and
// trimmed, cut at the first ":", then the public suffix plus one label. When
// the list gives none (the host is itself a public suffix, or has an empty
// label such as a trailing dot) the last two labels are returned instead, so
// "localhost" gives "localhost", "co.uk" gives "co.uk" and "example.com."
// gives "com.". Blank input gives "".
std::string RegistrableDomain(std::string_view host);

// True when both hosts have the same non-empty registrable domain.
bool SameRegistrableDomain(std::string_view a, std::string_view b);

// The last two dot-separated labels of host, or host itself when it has no dot.
std::string naiveBaseDomain(std::string_view host);

}  // namespace netutil
