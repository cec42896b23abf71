// A readability-style article extractor: finds the element that holds a
// page's main text by scoring its paragraphs, gathers the sibling blocks that
// belong to it, and cleans the result of navigation, forms, asides, link
// lists and other page furniture. Links and images get absolute addresses.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "html/dom.h"
#include "urls/url.h"

namespace html {

struct ReadableArticle {
  std::string html;  // the article as one <div> element
  std::string text;  // its text, white space collapsed
};

// Fails when the HTML cannot be parsed or holds no readable text.
// base may be null (links then stay as written).
base::Result<ReadableArticle> ExtractReadable(std::string_view page, const urls::URL* base);
// The same over a page already parsed; the document is not changed (each
// pass works on its own copy).
base::Result<ReadableArticle> ExtractReadable(const Document& page, const urls::URL* base);

}  // namespace html
