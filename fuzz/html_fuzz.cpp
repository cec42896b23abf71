// Markup into the tree, the CSS selector engine and XPath over it, the
// serialiser, and the crawl's one-pass link scanner. The input's first line
// is the selector (or XPath expression), the rest the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/dom.h"
#include "html/linkscan.h"
#include "html/render.h"
#include "html/selector.h"
#include "html/xpath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view expr, page = in;
  if (size_t nl = in.find('\n'); nl != std::string_view::npos && nl < 200) {
    expr = in.substr(0, nl);
    page = in.substr(nl + 1);
  }
  auto doc = html::Parse(page);
  if (!doc) return 0;
  const html::Node* root = doc->root();
  for (std::string_view sel : {std::string_view("a[href]"), std::string_view("head > meta[name=description]"),
                               std::string_view("div:not(.x) p:first-child, h1 ~ h2"), expr}) {
    for (html::Node* n : html::QueryAll(root, sel)) (void)html::Text(n);
    (void)html::QueryFirst(root, sel);
  }
  std::string out = html::OuterHTML(root);
  // The serialised tree must parse again.
  if (!html::Parse(out)) __builtin_trap();
  (void)html::Text(root);
  (void)html::ScanLinks(page);
  // Each anchor's content lies inside the page, after the one before it.
  size_t after = 0;
  for (const html::ScannedAnchor& a : html::ScanAnchors(page).anchors) {
    if (a.textBegin < after || a.textBegin > a.textEnd || a.textEnd > page.size()) __builtin_trap();
    after = a.textBegin;
  }
  if (!expr.empty() && (expr[0] == '/' || expr[0] == '(')) (void)html::XPathFirstText(page, expr);
  (void)html::XPathFirstText(page, "//title");
  return 0;
}
