// The rules that read the page's markup, and Verify, which parses the page
// once for all of them.
#include <fmt/format.h>

#include "base/strings.h"
#include "html/dom.h"
#include "seo/verify.h"

namespace seo {
namespace {

Issues imageAlts(const html::Document* doc) {
  Issues out;
  if (!doc) return out;
  size_t missing = 0;
  for (html::Node* n = doc->root(); n; n = html::Next(n, doc->root())) {
    if (!n->IsElement() || !n->Is("img")) continue;
    auto alt = n->Attr("alt");
    // An absent alt and a blank one count alike, so alt="" on a decorative image is counted too.
    if (!alt || base::TrimSpace(*alt).empty()) missing++;
  }
  if (missing == 0) return out;
  std::string message = "1 image is missing or has empty alt text; add alt attributes for accessibility and SEO";
  // Only the leading count is swapped, so 3 gives "3 images" before the unchanged rest. The length
  // replaced is that of "1 image", which must stay equal to the opening of the message above.
  if (missing > 1) message.replace(0, std::string_view("1 image").size(), fmt::format("{} images", missing));
  out.push_back({"images", "alt", std::move(message), models::kSeverityWarning});
  return out;
}

Issues icon(const html::Document* doc) {
  Issues out;
  // Null stands for a blank page, which gets no finding for lacking an icon.
  if (!doc) return out;
  for (html::Node* n = doc->root(); n; n = html::Next(n, doc->root())) {
    if (!n->IsElement() || !n->Is("link")) continue;
    // Searching for "icon" inside rel accepts "shortcut icon" and "apple-touch-icon" alike. A link
    // with a blank href does not count, and the walk goes on; the first usable one ends it without
    // a finding.
    if (base::Contains(base::ToLower(base::TrimSpace(n->AttrOr("rel"))), "icon") &&
        !base::TrimSpace(n->AttrOr("href")).empty())
      return out;
  }
  out.push_back({"icon", "favicon",
                 "No favicon or app icon found in HTML (add link rel=\"icon\" or apple-touch-icon if not relying on "
                 "root /favicon.ico)",
                 models::kSeverityInfo});
  return out;
}

void append(Issues& out, Issues more) {
  for (auto& i : more) out.push_back(std::move(i));
}

}  // namespace

Issues VerifyImageAlts(std::string_view markup) {
  auto doc = html::ParseUnlessBlank(markup);
  return imageAlts(doc ? &*doc : nullptr);
}

Issues VerifyIcon(std::string_view markup) {
  auto doc = html::ParseUnlessBlank(markup);
  if (!doc) return {};
  return icon(&*doc);
}

Issues Verify(const models::Result& r) {
  // Both markup rules read the same document; parse it once.
  auto doc = html::ParseUnlessBlank(r.HTML);
  // The parsed document is owned here and only lent for the call, so it must stay alive until the
  // inner Verify returns.
  return Verify(r, doc ? &*doc : nullptr);
}

Issues Verify(const models::Result& r, const html::Document* doc) {
  Issues out;
  append(out, VerifyMeta(r.Title, r.Description));
  // The address of a member is never null, so on this path blank Open Graph fields are always
  // reported, even for a page that has no such tags.
  append(out, VerifyOpenGraph(&r.OpenGraph));
  append(out, VerifyTwitterCard(&r.TwitterGraph));
  append(out, VerifyContent(r.BestExtractedText()));
  append(out, VerifyHTTP(r.StatusCode, r.RedirectCount, r.ResponseTimeMs));
  append(out, VerifyH1(r.H1Count));
  append(out, VerifyCanonical(r.CanonicalURL, r.URL));
  append(out, VerifyJSONLD(r.JSONLD));
  append(out, imageAlts(doc));
  if (doc) append(out, icon(doc));
  append(out, VerifyXRobotsTag(r.XRobotsTag));
  append(out, VerifyCompression(r.ContentEncoding));
  append(out, VerifyRobots(r.RobotsDisallowed));
  append(out, VerifyWebMCP(r.WebMCPTools));
  return out;
}

}  // namespace seo
