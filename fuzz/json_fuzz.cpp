// The JSON layer: reading any text, and writing back what was read. What it
// writes must read again and write the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)base::json::Valid(in);
  (void)base::json::Compact(in);
  (void)base::json::Quote(in);
  auto v = base::json::Parse(in);
  if (!v) return 0;
  std::string once = base::json::Write(*v);
  auto again = base::json::Parse(once);
  if (!again) __builtin_trap();
  if (base::json::Write(*again) != once) __builtin_trap();
  return 0;
}
