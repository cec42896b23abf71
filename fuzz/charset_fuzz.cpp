// A body in whatever character set its Content-Type claims. The input's first
// line is the Content-Type, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http.h"
#include "scraper/collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view type = "text/html; charset=windows-1252", body = in;
  if (size_t nl = in.find('\n'); nl != std::string_view::npos && nl < 200) {
    type = in.substr(0, nl);
    body = in.substr(nl + 1);
  }
  http::Headers h;
  h.Set("Content-Type", type);
  (void)scraper::MediaType(h, body);
  (void)scraper::SniffContentType(body);
  (void)scraper::ToUTF8(h, std::string(body));
  return 0;
}
