// A bound on how deep a parsed tree may be.
//
// The HTML5 tree builder looks through its stack of open elements for many
// tags, so a page that nests 100,000 elements costs it time that grows with
// the square of the depth (minutes of CPU), and every step that walks from an
// element to its ancestors pays the same again. Browsers keep trees of a few
// hundred levels (deeper elements become children of the element at the
// limit); we do the same at kMaxTreeDepth, in two places:
//
// - CapNesting, before the tree builder sees the markup, follows the stream
//   of tags with a cheap model of the builder's stack and leaves out every
//   start tag that would open an element below the limit, with its end tag.
//   Where the model cannot tell whether the builder closes an element it
//   keeps counting it, so it may count deeper than the tree will be, never
//   (for plain nesting) shallower.
// - Parse then keeps no element below the limit in the tree it builds,
//   whatever the markup did (see Document::NestingCapped).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"

namespace html {

inline constexpr size_t kMaxTreeDepth = 512;

// The markup without the start tags (and matching end tags) of elements that
// would sit deeper than max_depth; their content stays where it was. A tag,
// also one the input ends inside, keeps only its first 256 attributes (the
// builder compares each attribute with every earlier one). nullopt when nothing nests that deep and no tag
// has more attributes, the common case. Start tags that would take
// the tree builder (gumbo 0.10.1) to a state where it fails an assertion and
// aborts the process are left out the same way, at any depth (a foreign
// element named select above an open table).
std::optional<std::string> CapNesting(std::string_view html, size_t max_depth = kMaxTreeDepth);
// The same, giving up (the context's error) once ctx is done; it looks every
// few thousand tags. too_deep, when given, is set to whether a tag was left
// out for the depth (not only for the builder's sake).
base::Result<std::optional<std::string>> CapNesting(std::string_view html, const base::Context& ctx,
                                                    size_t max_depth = kMaxTreeDepth, bool* too_deep = nullptr);

// The most elements the model counts open at once in the markup CapNesting
// leaves (html, head and body not counted). The tree builder's tree is at
// most this deep plus three (html, body, and an element it opens and closes
// at once, such as an <img>): formatting elements it opens again before text
// may take the model past max_depth, never the tree past the model.
size_t ModelledDepth(std::string_view html, size_t max_depth = kMaxTreeDepth);

// The depth of the tree the builder itself makes of the markup as given,
// without the cap (html is 1; walked and freed without recursion): what
// ModelledDepth bounds, for checking the model against the builder.
size_t BuilderDepth(std::string_view markup);

}  // namespace html
