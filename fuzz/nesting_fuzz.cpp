// The nesting cap's model of the tree builder against the tree builder
// itself. Each input byte picks a tag (start or end) from the names whose
// rules the builder treats specially, or a piece of text; the soup is cut
// down by CapNesting to a small depth and then parsed by the real builder.
// The model may count deeper than the builder nests, never shallower: a tree
// deeper than the model's count (plus the html and body elements it leaves
// out, and an empty element such as <embed> under the deepest open one)
// means the model missed an element the builder kept open, and a page
// repeating that pattern would nest without bound. The model itself stays
// near the cap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/dom.h"
#include "html/nesting.h"

namespace {

constexpr size_t kCap = 24;

constexpr std::string_view kNames[] = {
    "div",      "p",        "span",    "b",       "i",        "a",       "nobr",       "button",  "li",
    "ul",       "ol",       "dd",      "dt",      "dl",       "h1",      "h2",         "option",  "optgroup",
    "select",   "table",    "tr",      "td",      "th",       "tbody",   "thead",      "caption", "colgroup",
    "col",      "form",     "svg",     "math",    "foreignObject", "mi", "desc",       "title",   "textarea",
    "template", "object",   "applet",  "marquee", "html",     "body",    "head",       "frameset", "frame",
    "image",    "img",      "br",      "input",   "hr",       "pre",     "listing",    "noscript", "iframe",
    "ruby",     "rb",       "rt",      "rp",      "em",       "font",    "s",          "u",       "code",
    "small",    "strike",   "label",   "fieldset", "details", "summary", "menu",       "center",  "address",
    "section",  "header",   "nav",     "main",    "figure",   "keygen",  "isindex",    "menuitem", "dialog",
    "plaintext", "xmp",     "noembed", "style",   "script",   "mtext",   "annotation-xml", "tfoot", "embed",
    // Foreign content: the rest of MathML's text integration points, the
    // elements that stay MathML inside them, annotation-xml with and without
    // an encoding that makes it read HTML, the fonts that leave foreign
    // content (and one that does not), and self-closed foreign elements.
    "mo",       "mn",       "ms",      "mglyph",  "malignmark", "mrow",  "semantics",  "g",
    "annotation-xml encoding=text/html", "annotation-xml encoding='APPLICATION/XHTML+XML'",
    "annotation-xml encoding=text/plain", "font color=red", "font size=2", "font data-face=x",
    "path/",    "svg/",     "math/",   "foreignObject/", "mtext/", "desc class=d",
};
constexpr size_t kCount = sizeof kNames / sizeof kNames[0];

// Byte b: 0-7 text, else a tag; the top bit makes it an end tag. (A name
// is the start of the tag as written, attributes included.)
std::string soup(const uint8_t* data, size_t size) {
  std::string out;
  out.reserve(size * 8);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    const unsigned k = b & 0x7f;
    if (k < 8) {
      out += k < 4 ? "x" : " ";
      continue;
    }
    out += b & 0x80 ? "</" : "<";
    out += kNames[(k - 8) % kCount];
    if (k % 7 == 0) out += " id=a";
    out += '>';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string page = soup(data, size);
  const std::optional<std::string> capped = html::CapNesting(page, kCap);
  const std::string& parsed = capped ? *capped : page;
  // The model of what was kept; formatting elements opened again before
  // text may take it past the cap, the tree never past the model.
  const size_t modelled = html::ModelledDepth(parsed, kCap);
  // Markup on which the builder would abort is left out by CapNesting, so
  // an abort in the builder here is a state it missed.
  const size_t depth = html::BuilderDepth(parsed);
  if (depth > modelled + 3 || modelled > 2 * kCap + 8) {
    std::fprintf(stderr, "model counted shallower than the tree: depth %zu, model %zu, cap %zu\n%s\n", depth, modelled,
                 kCap, parsed.c_str());
    std::abort();
  }
  // The whole parse too: it parses again without the noscripts' content,
  // markup the cap above never saw.
  (void)html::Parse(page);
  return 0;
}
