// Checks and look-ups made when a property (an audited site) is created.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace property {

// Accepts an absolute http(s) address with a host; the error says what is
// wrong ("URL must use http or https", "URL must include a host", ...).
base::Status ValidateURL(std::string_view address);

// The absolute address of the site's icon: the first icon link of the page
// at address, else its og:image, resolved against address. Empty text when
// the page cannot be fetched, does not answer 200 or names no icon. Takes up
// to 15 seconds; never fails.
std::string FetchIconFromURL(std::string_view address);

}  // namespace property
