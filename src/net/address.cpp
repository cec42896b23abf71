#include "net/address.h"

#include "base/strings.h"
#include "urls/href.h"
#include "urls/url.h"

namespace http::detail {

base::Result<AddressParts> SplitAddress(std::string_view url) {
  urls::URL u = TRY(urls::ParseLenient(url));
  return AddressParts{u.Scheme, base::AsciiLower(u.Hostname())};
}

base::Result<std::string> Resolve(std::string_view base, std::string_view ref) {
  // Read as browsers read addresses: a "%" that starts no escape is kept.
  urls::URL b = TRY(urls::ParseLenient(base));
  urls::URL r = TRY(urls::ParseLenient(ref));
  return b.ResolveReference(r).String();
}

std::string StripForReferer(std::string_view url) {
  auto u = urls::ParseLenient(url);
  if (!u) return std::string(url);
  u->User.reset();
  u->Fragment.clear();
  u->RawFragment.clear();
  return u->String();
}

base::Result<std::string> WireAddress(std::string_view url) {
  auto u = urls::ParseLenient(url);
  if (!u) {
    // curl reads what does not parse here its own way; a non-ASCII host
    // would then go through its conversion.
    for (unsigned char c : url)
      if (c >= 0x80) return base::Fail("invalid host name in " + std::string(url), base::ErrorKind::Invalid);
    return std::string(url);
  }
  u->Fragment.clear();
  u->RawFragment.clear();
  // What a browser sends: the query with blanks, quotes, angle brackets and
  // non-ASCII bytes escaped (curl refuses raw blanks), and the host in the
  // form a browser connects to.
  u->RawQuery = urls::EscapeQueryForWire(u->RawQuery);
  if (!u->Host.empty() && u->Host.front() != '[') {
    std::string hostname = u->Hostname();
    auto host = urls::BrowserHost(hostname);
    if (!host) return base::Fail("invalid host name: " + hostname, base::ErrorKind::Invalid);
    if (*host != hostname) {
      std::string port = u->Port();
      u->Host = port.empty() ? *host : *host + ":" + port;
    }
  }
  return u->String();
}

}  // namespace http::detail
