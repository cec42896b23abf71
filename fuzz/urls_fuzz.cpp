// Addresses as pages, sitemaps and logs hand them over: the URL type, the
// normaliser and keys built on it, and the address helpers of the HTTP layer.
// The input's first line is read as a base address, the rest as a reference.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/address.h"
#include "urls/href.h"
#include "urls/url.h"
#include "urls/urls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view base = in, ref;
  if (size_t nl = in.find('\n'); nl != std::string_view::npos) {
    base = in.substr(0, nl);
    ref = in.substr(nl + 1);
  }

  if (auto u = urls::Parse(in)) {
    // An absolute address the type writes out must read back in. (A path
    // that starts with "//" and has no host does not, as in Go's net/url
    // whose behaviour the type keeps: its first segment reads as a host.)
    if (!u->Scheme.empty() && !u->Host.empty() && !urls::Parse(u->String())) __builtin_trap();
    (void)urls::IsNonContentURL(*u);
  }
  if (auto u = urls::ParseLenient(in)) {
    // The lenient reading writes a lone "%" back as it came, so what it
    // writes reads back to the same text.
    if (!u->Scheme.empty() && !u->Host.empty()) {
      auto again = urls::ParseLenient(u->String());
      if (!again || again->String() != u->String()) __builtin_trap();
    }
  }
  if (auto b = urls::ParseLenient(base)) (void)urls::ResolveHref(*b, ref);
  (void)urls::BrowserHref(in, "http");
  (void)urls::ResourceKey(in);
  (void)urls::HostToASCII(in);
  (void)urls::CanonicalIPv4(in);
  (void)urls::ParseRequestURI(in);
  (void)urls::ParseQuery(in);
  (void)urls::PathUnescape(in);
  (void)urls::QueryUnescape(in);
  (void)urls::PathEscape(in);
  (void)urls::QueryEscape(in);
  (void)urls::NormalizeURL(in);
  (void)urls::NormalizePath(in);
  (void)urls::MergeKey(in);
  (void)urls::LookupVariants(in);
  (void)urls::PageID(in);
  (void)urls::Equal(base, ref);

  (void)http::detail::SplitAddress(in);
  (void)http::detail::Resolve(base, ref);
  (void)http::detail::StripForReferer(in);
  (void)http::detail::WireAddress(in);
  return 0;
}
