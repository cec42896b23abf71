// XPath 1.0 over an html:: tree, evaluated by libxml2.
//
// The tree is copied into a libxml2 document once; expressions then run
// against that copy, so XPath sees the same HTML5 tree as the selectors do
// (implied <tbody>, noscript content as text). Element and attribute names
// are those of the DOM (lower case for HTML), without namespaces, so
// "//div[@id='x']/a/@href" works as written. libxml2 never prints anything.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "html/dom.h"

namespace html {

class XPathDocument {
 public:
  // Copies the tree (iteratively: any depth is safe).
  static base::Result<XPathDocument> From(const Document& doc);

  // The text of the first node the expression selects, in document order:
  // all descendant text of an element, the value of an attribute, the text
  // of a text node. nullopt when the expression selects no node (or gives a
  // number, string or boolean rather than nodes). An expression that does
  // not compile or fails to evaluate is an error of kind Invalid.
  base::Result<std::optional<std::string>> FirstText(std::string_view expression) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Parses the HTML and evaluates the expression once (see FirstText).
base::Result<std::optional<std::string>> XPathFirstText(std::string_view html, std::string_view expression);

}  // namespace html
