// The few address facts the client needs (scheme checks, Location
// resolution, header rules on redirects), read through the URL type.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace http::detail {

struct AddressParts {
  std::string scheme;    // lower case
  std::string hostname;  // without port, lower case
};

base::Result<AddressParts> SplitAddress(std::string_view url);
// The Location value resolved against the address it came from.
base::Result<std::string> Resolve(std::string_view base, std::string_view ref);
// The address without user information and fragment (for Referer).
std::string StripForReferer(std::string_view url);
// The address as curl should see it on the wire: escaped, no fragment, the
// host in the ASCII form browsers connect to. Fails for a host browsers
// refuse: curl never sees a host that is not ASCII, so its own conversion
// (which depends on the locale) never runs.
base::Result<std::string> WireAddress(std::string_view url);

}  // namespace http::detail
