// The nesting cap's model of the tree builder against the tree builder
// itself. Each input byte picks a tag (start or end) from the names whose
// rules the builder treats specially, or a piece of text, and the soup may
// repeat a unit of them (see soup below); the soup is cut
// down by CapNesting to a small depth and then parsed by the real builder.
// The model may count deeper than the builder nests, never shallower: a tree
// deeper than the model's count (plus the html and body elements it leaves
// out, and an empty element such as <embed> under the deepest open one)
// means the model missed an element the builder kept open, and a page
// repeating that pattern would nest without bound. The model itself stays
// near the cap.
#include <algorithm>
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

// The rules where the builder's state lies furthest from its stack of
// elements: templates and their content modes, framesets and the flag that
// lets one replace the body, selects and what they ignore, raw text that
// may or may not start, the parts of a table and its column groups, and
// foreign content with its integration points and the tags that leave it.
constexpr std::string_view kFocused[] = {
    "template", "frameset", "frame",    "noframes", "select",   "option",  "optgroup", "textarea",
    "table",    "caption",  "colgroup", "col",      "tbody",    "thead",   "tfoot",    "tr",
    "td",       "th",       "svg",      "math",     "foreignObject", "desc", "title",  "mi",
    "mo",       "mtext",    "annotation-xml", "annotation-xml encoding=text/html", "mglyph", "malignmark",
    "font color=red", "p",  "div",      "b",        "a",        "nobr",    "html",     "head",
    "body",     "input",    "input type=hidden", "keygen", "script", "style", "plaintext", "noscript",
    "isindex",  "image",    "li",       "button",   "form",     "svg/",    "math/",    "col/",
    "select/",  "xmp",      "iframe",   "g",        "mrow",     "span",    "br",       "hr",
};
constexpr size_t kFocusedCount = sizeof kFocused / sizeof kFocused[0];

// The first byte is a header: the unit that follows is repeated 1 + (h & 7)
// times, its tags come from the focused alphabet when h & 8, and its first
// (h >> 4) bytes are a prefix written once before the repeats. A pattern
// the model counts one level short a unit shows, repeated, as a tree many
// levels deeper than the count.
//
// Each later byte b: the top bit makes an end tag; the rest picks text or a
// tag (a name is the start of the tag as written, attributes included).
void token(uint8_t b, bool focused, std::string& out) {
  const unsigned k = b & 0x7f;
  const unsigned texts = focused ? 4 : 8;
  if (k < texts) {
    out += k < texts / 2 ? "x" : " ";
    return;
  }
  out += b & 0x80 ? "</" : "<";
  out += focused ? kFocused[(k - texts) % kFocusedCount] : kNames[(k - texts) % kCount];
  if (k % 7 == 0) out += " id=a";
  out += '>';
}

std::string soup(const uint8_t* data, size_t size) {
  std::string out;
  if (size == 0) return out;
  const uint8_t h = data[0];
  const size_t repeats = 1 + (h & 7);
  const bool focused = h & 8;
  const size_t prefix = std::min<size_t>(h >> 4, size - 1);
  ++data;
  --size;
  for (size_t i = 0; i < prefix; ++i) token(data[i], focused, out);
  std::string unit;
  for (size_t i = prefix; i < size; ++i) token(data[i], focused, unit);
  out.reserve(out.size() + unit.size() * repeats);
  for (size_t r = 0; r < repeats; ++r) out += unit;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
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
