// A Cookie header as a user types it into the crawl settings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scraper/scraper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto cookies = scraper::ParseCookieHeader(in);
  for (const auto& c : cookies)
    if (c.Name.empty()) __builtin_trap();  // blank names are dropped
  (void)scraper::CookieHeaderFromCookies(cookies);
  return 0;
}
