/*
 * Parses, joins and trims addresses with libcurl's URL parser. Each exported function loads the
 * text into a handle of its own, which UrlHandle frees on return, then reads parts back through
 * getPart. SplitAddress and Resolve report a parser failure as an Invalid error quoting the
 * address that failed.
 */
#include "net/curl_url.h"

#include <curl/curl.h>

#include <fmt/core.h>

#include <memory>

#include "base/strings.h"

namespace http::detail {
namespace {

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string getPart(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  // curl_url_get fails for a part the address lacks, so an absent part comes back as empty text.
  // The buffer belongs to libcurl and must go back through curl_free, hence the copy.
  if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

base::Error parseError(std::string_view url, CURLUcode rc) {
  return base::Error(fmt::format("parse \"{}\": {}", url, curl_url_strerror(rc)),
                     base::ErrorKind::Invalid);
}

}  // namespace

base::Result<AddressParts> SplitAddress(std::string_view url) {
  UrlHandle h(curl_url());
  std::string text(url);
  if (auto rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(), kParseFlags); rc != CURLUE_OK)
    return base::Fail(parseError(url, rc));
  AddressParts parts;
  parts.scheme = base::AsciiLower(getPart(h.get(), CURLUPART_SCHEME));
  parts.hostname = base::AsciiLower(getPart(h.get(), CURLUPART_HOST));
  return parts;
}

base::Result<std::string> Resolve(std::string_view base, std::string_view ref) {
  UrlHandle h(curl_url());
  std::string b(base), r(ref);
  if (auto rc = curl_url_set(h.get(), CURLUPART_URL, b.c_str(), kParseFlags); rc != CURLUE_OK)
    return base::Fail(parseError(base, rc));
  // Setting a URL on a handle that already holds one resolves it against that one: reference "z"
  // on a base with path "/x/y" gives path "/x/z".
  if (auto rc = curl_url_set(h.get(), CURLUPART_URL, r.c_str(), kParseFlags); rc != CURLUE_OK)
    return base::Fail(parseError(ref, rc));
  return getPart(h.get(), CURLUPART_URL, CURLU_URLENCODE);
}

std::string StripForReferer(std::string_view url) {
  UrlHandle h(curl_url());
  std::string text(url);
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK) return text;
  curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return getPart(h.get(), CURLUPART_URL);
}

}  // namespace http::detail
