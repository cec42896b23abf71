// CSS selectors over the html:: tree.
//
// Supported: type and universal selectors, #id, .class, attribute tests
// ([a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v], each value as an
// identifier or a quoted string, with an optional "i" flag for ASCII
// case-insensitive values), the combinators " ", ">", "+", "~", selector
// lists ("a, b"), and the pseudo-classes :first-child, :last-child,
// :only-child, :nth-child(An+B), :nth-last-child(An+B), :nth-of-type(An+B),
// :first-of-type, :last-of-type, :not(list), :empty, :root and
// :has(relative list).
//
// Element and attribute names match in any letter case; attribute values
// (and ids and classes) match exactly unless the "i" flag is given.
// Anything else (pseudo-elements, unknown pseudo-classes, namespaces, syntax
// errors) makes the whole selector invalid: Compile reports it, and the
// convenience queries below match nothing.
//
// Queries look at the descendants of the given root (the root itself is not
// a candidate), in document order; combinators may still look at ancestors
// and siblings outside it, as in a browser's querySelectorAll.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "html/dom.h"

namespace html {

class Selector {
 public:
  // Compiles a selector list; an invalid one gives an error of kind Invalid.
  static base::Result<Selector> Compile(std::string_view text);

  // True when the element matches any selector of the list.
  bool Matches(const Node* element) const;
  // The first matching descendant of root, or null.
  Node* First(const Node* root) const;
  // Every matching descendant of root, in document order.
  std::vector<Node*> All(const Node* root) const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> impl_;
};

// Compile-and-run helpers for callers that treat an invalid selector as one
// that matches nothing. Compile once with Selector::Compile in loops.
Node* QueryFirst(const Node* root, std::string_view selector);
std::vector<Node*> QueryAll(const Node* root, std::string_view selector);

}  // namespace html
