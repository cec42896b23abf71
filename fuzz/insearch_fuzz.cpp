// Search engines' result pages and the redirect links they wrap results in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "insearch/insearch.h"

// Runs one input through each engine's result-page parser and, when it is short, the link helpers
// too; results are discarded, so only a crash, hang or sanitizer report shows a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)insearch::parseDuckDuckGoHTMLResults(in, "https://html.duckduckgo.com/html/");
  (void)insearch::parseBingHTMLResults(in);
  (void)insearch::parseGoogleHTMLResults(in);
  (void)insearch::parseSearxngHTMLResults(in);
  (void)insearch::parseBraveHTMLResults(in);
  (void)insearch::parseMojeekHTMLResults(in);
  // An input of 4095 bytes still reaches the link helpers; one of 4096 stops at the page parsers.
  if (size < 4096) {
    // Static, so the base is built once, not for every input.
    static const std::string base = "https://duckduckgo.com/";
    (void)insearch::resolveDuckDuckGoRedirectURL(in, &base);
    (void)insearch::resolveBingResultURL(in);
    (void)insearch::decodeBingUParam(in);
    (void)insearch::decodeBingBase64URL(in);
    (void)insearch::httpURLOrEmpty(in);
    (void)insearch::sanitizeURLForSearch(in);
  }
  return 0;
}
