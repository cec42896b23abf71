// Addresses as they may be shown or logged.
#pragma once

#include <string>
#include <string_view>

namespace urls {

// The address with a password in it written as "xxxxx" (see URL::Redacted).
// An address that does not parse, or holds no password, comes back as it is;
// one without "@" is not parsed at all.
std::string MaskPassword(std::string_view address);

// The text with every "user:password@" of the address, as the address
// writes it, masked the same way: for what is made of a page fetched with
// such an address, whose resolved links and fields repeat it.
std::string MaskPasswordIn(std::string text, std::string_view address);

}  // namespace urls
