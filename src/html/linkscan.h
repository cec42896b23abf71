// The links of a page from one pass over its markup, without building its
// tree: the href of every <a> element that has one, in document order, and
// the href of the first <base> that has one, exactly as Parse followed by
// the selectors "a[href]" and "base[href]" would give them.
//
// A crawler needs a page's links before it can fetch the next page, and a
// full parse costs many times more than this pass. The pass follows the
// HTML5 tokenizer (tags, attributes, character references in attribute
// values, comments, raw-text elements such as script, style, textarea and
// noscript) and keeps of the tree builder only what decides whether a start
// tag becomes an element and where it lands. Wherever the tree can differ
// from the stream of tags, it gives up instead of guessing, and the caller
// parses: a link outside the cells of a table (foster parenting), inside a
// select, template or frameset, a link left open across an end tag or a
// block it does not own (the tree builder would clone it), MathML, SVG
// beyond plain drawing elements, named character references other than the
// five basic ones, NUL bytes, and attribute values with characters the
// parser may replace.
//
//   if (auto links = html::ScanLinks(body)) use(links->hrefs, links->base);
//   else ...parse the page and query "a[href]".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace html {

struct LinkScan {
  std::vector<std::string> hrefs;   // each <a href>'s value, decoded, in document order
  std::optional<std::string> base;  // the first <base href>'s value, when there is one
};

// The page's links, or nullopt where only a full parse can tell.
std::optional<LinkScan> ScanLinks(std::string_view html);

// One <a href> of a page with what a list of its links shows: its rel value
// and where its content lies in the markup (textBegin to textEnd, the bytes
// between its start tag and its end tag, or the end of the page).
struct ScannedAnchor {
  std::string href;  // decoded as ScanLinks decodes it
  std::string rel;   // the first rel attribute's value, decoded where it can be
  size_t textBegin = 0, textEnd = 0;
};
struct AnchorScan {
  std::vector<ScannedAnchor> anchors;  // in document order
  std::optional<std::string> base;
  // False where the exact pass gave up and a flat pass over the tags read
  // the page instead: every <a> start tag outside comments and raw text
  // counts, its content running to the next <a> or </a>. A tree may place
  // such links elsewhere or drop a few (in a template, inside a select).
  bool exact = true;
};

// The page's anchors in one pass (two where the exact pass gives up), never
// more than linear in the markup's length, whatever the markup.
AnchorScan ScanAnchors(std::string_view html);

}  // namespace html
