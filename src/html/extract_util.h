// Shared pieces of the two content extractors (readability.h, content.h):
// text measures, class and id weights, visibility and the paragraph scoring
// that finds the element holding a page's main text. Internal to src/html.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The text measures of one element, added up from its children's.
struct TextSummary {
  size_t joined = 0;      // CollapsedLength(Text(n)): the whole text, collapsed
  size_t commas = 0;      // CountCommas(Text(n))
  size_t chars = 0;       // Measure(n).chars: each text node collapsed on its own
  size_t link_chars = 0;  // text of the <a> elements below n (Measure(n) unless n is one)
  // Two neighbours' collapsed lengths add up but for the one blank that
  // joins them when either side of the seam is white space, so a summary
  // keeps how its text starts and ends.
  bool empty = true;   // Text(n) is ""
  bool words = false;  // Text(n) holds something other than white space
  bool lead = false;   // Text(n) starts with white space
  bool trail = false;  // Text(n) ends with white space

  static TextSummary OfText(std::string_view t);
  // This text followed by next's.
  void Append(const TextSummary& next);
};

// The summaries of every node but text under top (top included), made in
// one walk, so that nested elements are not measured again for each
// ancestor that asks. Valid while the tree is unchanged.
class TextSummaries {
 public:
  explicit TextSummaries(const Node* top);
  // Null for a node outside the tree (or a text node).
  const TextSummary* Find(const Node* n) const;
  // LinkDensity(n) and CollapsedLength(Text(n)), measured afresh for a
  // node outside the tree.
  double LinkDensity(const Node* n) const;
  size_t JoinedLength(const Node* n) const;

 private:
  struct Slot {
    const Node* node = nullptr;
    TextSummary sum;
  };
  size_t slot(const Node* n) const;
  void put(const Node* n, const TextSummary& s);
  void build(const Node* top);
  std::vector<Slot> slots_;  // open addressing by address: one allocation
};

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
