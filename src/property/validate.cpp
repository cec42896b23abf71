/*
 * Checks an address in steps, from parsing to the host's characters, and returns the first problem
 * as an Invalid error.
 */
#include "base/strings.h"
#include "property/property.h"
#include "urls/url.h"

namespace property {

base::Status ValidateURL(std::string_view address) {
  auto parsed = urls::Parse(address);
  if (!parsed) return base::Fail("invalid URL: " + parsed.error().message(), base::ErrorKind::Invalid);
  urls::URL bare = *parsed;
  bare.RawQuery.clear();
  bare.ForceQuery = false;
  bare.Fragment.clear();
  bare.RawFragment.clear();
  std::string written = bare.String();
  if (written.empty() || written == "http://" || written == "https://")
    return base::Fail("URL must include a host", base::ErrorKind::Invalid);
  if (parsed->Scheme != "http" && parsed->Scheme != "https")
    return base::Fail("URL must use http or https", base::ErrorKind::Invalid);
  if (parsed->Host.empty()) return base::Fail("URL must include a host", base::ErrorKind::Invalid);
  std::string host = parsed->Hostname();
  std::string_view trimmed = base::TrimSpace(host);
  if (trimmed.empty()) return base::Fail("URL must include a valid host", base::ErrorKind::Invalid);
  if (trimmed.find_first_of(" \t\n") != std::string_view::npos)
    return base::Fail("URL host must not contain spaces", base::ErrorKind::Invalid);
  return base::Ok();
}

}  // namespace property
