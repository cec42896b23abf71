// HTML serialisation of a tree, as the HTML5 fragment serialisation
// algorithm writes it: void elements without end tags, the text of raw-text
// elements (script, style, noscript, ...) unescaped, other text with "&",
// "<", ">" and no-break spaces escaped, attribute values in double quotes.
// Parsing the output gives the same tree back. Iterative: any depth is safe.
#pragma once

#include <string>
#include <string_view>

#include "html/dom.h"

namespace html {

// The node with its subtree: for a document node the whole document with
// its doctype; for an element its start tag, content and end tag; for text
// its escaped text. Empty for null.
std::string OuterHTML(const Node* n);
// The serialised children of the node.
std::string InnerHTML(const Node* n);
void AppendOuterHTML(const Node* n, std::string& out);

// True for the elements that never have content or an end tag (br, img, ...).
bool IsVoidElement(std::string_view tag);

}  // namespace html
