// The desktop menu's fixed parts and the address check used before anything
// is handed to the system browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// The vendor web site the Help menu links to, and the query every link carries.
inline constexpr std::string_view kVendorSiteURL = "https://quorvatel.com";
inline constexpr std::string_view kHelpLinkQuery = "?utm_source=quorvatel_app&utm_medium=desktop&utm_campaign=help_menu";

struct HelpLink {
  std::string_view label;
  std::string_view path;
};
struct HelpSection {
  std::string_view title;
  std::vector<HelpLink> links;
};
// The Help menu's submenus, in menu order.
const std::vector<HelpSection>& HelpSections();
// The address a help path opens: site + path + the tracking query.
std::string HelpURL(std::string_view path);

// The address in its normal form with the characters a desktop opener could
// misread percent-escaped, or empty text when it is not an http(s) address.
std::string toShellSafeHTTPURL(std::string_view address);

}  // namespace app
