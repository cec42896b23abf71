// Server access logs as a user imports them (combined format and JSON lines).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "botlogs/botlogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)botlogs::ParseAll(in, "https://example.com");
  (void)botlogs::MatchBot(in);
  (void)botlogs::Absolutize(in, "https://example.com/base/");
  return 0;
}
