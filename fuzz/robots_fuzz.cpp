// robots.txt as any server may send it, read for a named crawler and tested
// against an address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "robots/robots.h"
#include "urls/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  static const auto address = urls::Parse("https://example.com/shop/item?id=1&sort=price");
  (void)robots::Parse(in, "Googlebot");
  (void)robots::IsDisallowed(&*address, in, "Googlebot");
  (void)robots::IsDisallowed(&*address, in, "*");
  (void)robots::ResolveTestURL(in, "https://example.com/");
  return 0;
}
