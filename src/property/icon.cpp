/*
 * Finds a site's icon by fetching its page and looking through the parsed HTML. Icon links are
 * tried first, then the og:image, and the address found is made absolute. Each failure along the
 * way ends in an empty text.
 */
#include <array>

#include "html/dom.h"
#include "html/selector.h"
#include "net/http.h"
#include "property/property.h"
#include "urls/url.h"

namespace property {

namespace {
constexpr size_t kMaxPageBytes = 512 * 1024;
constexpr std::string_view kUserAgent = "Mozilla/5.0 (compatible; Morvenhallow/1.0)";
}  // namespace

std::string FetchIconFromURL(std::string_view address) {
  http::Client client;
  client.timeout = std::chrono::seconds(15);
  http::Request req;
  req.url = std::string(address);
  req.headers.Set("User-Agent", kUserAgent);
  auto res = client.Do(std::move(req));
  if (!res) return {};
  if (res->status != 200) {
    (void)res->body->Close();
    return {};
  }
  auto body = res->ReadBody(kMaxPageBytes);
  if (!body) return {};
  auto doc = html::Parse(*body);
  if (!doc) return {};

  std::string found;
  // Stores the first non-empty attribute value in found; an element with an empty or missing
  // attribute is passed over, not taken as the answer.
  auto firstWith = [&](std::string_view selector, std::string_view attr) {
    for (const html::Node* n : html::QueryAll(doc->root(), selector)) {
      auto v = n->Attr(attr);
      if (v && !v->empty()) {
        found = std::string(*v);
        return true;
      }
    }
    return false;
  };
  if (!firstWith("link[rel='icon'], link[rel='shortcut icon'], link[rel='apple-touch-icon']", "href") &&
      !firstWith("meta[property='og:image']", "content"))
    return {};

  // Relative to the address asked for, not to where redirects ended.
  auto base = urls::Parse(address);
  if (!base) return {};
  auto resolved = base->Parse(found);
  if (!resolved) return {};
  return resolved->String();
}

}  // namespace property
