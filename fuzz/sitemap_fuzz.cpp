// Sitemap files as fetched: plain XML, or gzip that is opened first the way
// the sitemap walk opens a .xml.gz body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sitemap/read.h"
#include "net/decode.h"
#include "net/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  (void)sitemap::parseSitemapXML(in);
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    if (auto gz = http::NewGzipBody(std::make_unique<http::StringBody>(in)))
      if (auto plain = http::ReadAll(**gz, size_t(4) << 20)) (void)sitemap::parseSitemapXML(*plain);
  }
  return 0;
}
