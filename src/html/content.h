// Main-content and metadata extraction: the text a reader came for, cleaned
// to simple markup (headings, paragraphs, lists, quotes, code, tables, links
// with absolute addresses; no images, forms, navigation, asides, headers,
// footers, comment sections or other page furniture), with the page's
// author, language, publication date and site name read from its meta tags,
// Open Graph, JSON-LD, time elements and lang attributes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "html/dom.h"
#include "urls/url.h"

namespace html {

struct MainContent {
  std::string html;      // the content as one <div> element
  std::string text;      // its plain text: one line per block, trimmed
  std::string author;    // "" when unknown
  std::string language;  // as the page declares it ("en", "de-CH"), "" when unknown
  std::string date;      // publication time in RFC 3339 ("2024-05-01T00:00:00Z"), "" when unknown
  std::string sitename;  // "" when unknown
};

// Fails when the HTML cannot be parsed or holds no main text.
// base may be null (links then stay as written).
base::Result<MainContent> ExtractMainContent(std::string_view page, const urls::URL* base);
// The same over a page already parsed; the document is not changed (the
// extraction works on a copy).
base::Result<MainContent> ExtractMainContent(const Document& page, const urls::URL* base);

// Reads a date or date and time as pages write them ("2024-05-01",
// "2024-05-01T10:20:30.5+02:00", "2024-05-01 10:20", "20240501") and writes
// it as RFC 3339 with seconds, keeping the written offset ("Z" for UTC or
// none). nullopt when it is not such a date.
std::optional<std::string> NormalizeDate(std::string_view written);

}  // namespace html
