#include "net/address.h"

#include "base/strings.h"
#include "urls/url.h"

namespace http::detail {

base::Result<AddressParts> SplitAddress(std::string_view url) {
  urls::URL u = TRY(urls::Parse(url));
  return AddressParts{u.Scheme, base::AsciiLower(u.Hostname())};
}

base::Result<std::string> Resolve(std::string_view base, std::string_view ref) {
  urls::URL b = TRY(urls::Parse(base));
  urls::URL r = TRY(b.Parse(ref));
  return r.String();
}

std::string StripForReferer(std::string_view url) {
  auto u = urls::Parse(url);
  if (!u) return std::string(url);
  u->User.reset();
  u->Fragment.clear();
  u->RawFragment.clear();
  return u->String();
}

std::string WireAddress(std::string_view url) {
  auto u = urls::Parse(url);
  if (!u) return std::string(url);
  u->Fragment.clear();
  u->RawFragment.clear();
  // Go sends a query as written; curl refuses raw blanks in it.
  u->RawQuery = base::ReplaceAll(u->RawQuery, " ", "%20");
  return u->String();
}

}  // namespace http::detail
