// Shared pieces of the two content extractors (readability.h, content.h):
// text measures, class and id weights, visibility and the paragraph scoring
// that finds the element holding a page's main text. Internal to src/html.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "html/dom.h"
#include "urls/url.h"

namespace html::detail {

inline bool IsOneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
  for (auto t : tags)
    if (tag == t) return true;
  return false;
}

// Length in bytes of the text with each run of white space counted as one
// blank and the ends trimmed.
size_t CollapsedLength(std::string_view s);
size_t CountCommas(std::string_view s);

struct TextStats {
  size_t chars = 0;       // CollapsedLength of all text below the node
  size_t link_chars = 0;  // the part of it inside <a> elements
};
TextStats Measure(const Node* n);
// Share of the node's text that sits inside links (0 when it has none).
double LinkDensity(const Node* n);

// "class id" of an element.
std::string ClassAndId(const Node* n);
// +25 for a class or id that names content ("article", "content", ...), -25
// for one that names page furniture ("comment", "sidebar", "footer", ...),
// added up over class and id.
int ClassWeight(const Node* n);
// Class or id names page furniture and nothing in them names content.
bool LooksLikeBoilerplate(const Node* n);
// A role that marks navigation, asides, banners and dialogs.
bool BoilerplateRole(const Node* n);
// hidden attribute, aria-hidden="true", or an inline display:none / visibility:hidden.
bool IsHidden(const Node* n);

bool HasAncestor(const Node* n, std::string_view tag, const Node* stop = nullptr);
size_t CountDescendants(const Node* n, std::string_view tag);

// Paragraph scoring over `body`: scores the ancestors of every paragraph-like
// element (p, pre, td, section, a div of inline content) by its text and returns the element that
// best holds the main text, or null when nothing scored. `scores` receives
// each scored element's final score.
Node* BestCandidate(Node* body, bool weight_classes, std::unordered_map<const Node*, double>& scores);

// Resolves href/src attributes of links and images against base (when set),
// and unwraps links to "javascript:" addresses.
void AbsolutizeLinks(Node* root, const urls::URL* base);

// Removes every element below root (root kept) for which drop(node) holds,
// with its subtree. Never recurses.
template <class Pred>
void RemoveWhere(Node* root, Pred drop) {
  Node* n = root->first_child();
  while (n) {
    if (drop(n)) {
      Node* next = NextSkipChildren(n, root);
      n->Remove();
      n = next;
      continue;
    }
    n = Next(n, root);
  }
}

}  // namespace html::detail
