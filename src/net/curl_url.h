// Address pieces as libcurl reads them, for the client's own needs
// (scheme checks, Location resolution, header rules on redirects).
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
base::Result<std::string> Resolve(std::string_view base, std::string_view ref);
// The address without user information and fragment (for Referer).
std::string StripForReferer(std::string_view url);

}  // namespace http::detail
