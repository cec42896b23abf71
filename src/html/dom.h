// A mutable HTML document tree built from an HTML5 parse.
//
// Parse() runs the HTML5 tree-building algorithm (gumbo) and converts its
// output into our own tree, which callers may query, change and serialise.
// The conversion follows a browser with scripting enabled: the content of a
// <noscript> element is one text node holding its raw source, not markup.
//
// Names: element and attribute names are lower case (SVG elements and
// attributes keep their HTML5 case adjustments, "foreignObject", "viewBox";
// namespaced foreign attributes keep their prefix, "xlink:href"). Where an
// element repeats an attribute, the first one wins, as in browsers.
//
// Ownership: a Document owns every node made for it, including nodes that
// have been detached; node pointers stay valid for the Document's lifetime
// (also across a move of the Document). Nothing here recurses on the depth
// of the tree, so hostile pages nested tens of thousands deep are safe.
//
// Typical use:
//   auto doc = html::Parse(body);             // base::Result<html::Document>
//   if (!doc) return base::FailWrap("parse html", doc.error());
//   for (html::Node* n = doc->root(); n; n = html::Next(n, doc->root()))
//     if (n->Is("img") && !n->Attr("alt")) ...
//   std::string title = html::Text(html::QueryFirst(doc->root(), "title"));
//   std::string markup = html::OuterHTML(node);      (see render.h)
//   auto links = html::QueryAll(doc->root(), "a[href]");  (see selector.h)
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace html {

enum class NodeType : uint8_t { Document, Doctype, Element, Text, Comment };
enum class Namespace : uint8_t { HTML, SVG, MathML };

struct Attribute {
  std::string name;
  std::string value;
};

class Document;

class Node {
 public:
  NodeType type() const { return type_; }
  bool IsElement() const { return type_ == NodeType::Element; }
  bool IsText() const { return type_ == NodeType::Text; }
  bool IsComment() const { return type_ == NodeType::Comment; }
  bool IsDocument() const { return type_ == NodeType::Document; }

  // Element: the tag name. Doctype: the doctype name. Otherwise empty.
  const std::string& name() const { return named() ? text_ : kNone; }
  Namespace ns() const { return ns_; }
  // True for an element of that tag name (ASCII case-insensitive).
  bool Is(std::string_view tag) const;

  // Text and comment nodes: their text (character references decoded).
  const std::string& data() const { return named() ? kNone : text_; }
  // Text and comment nodes only.
  void set_data(std::string data) {
    if (!named()) text_ = std::move(data);
  }

  // Attributes in source order; names as described above.
  const std::vector<Attribute>& attrs() const { return attrs_; }
  // The value of the attribute with this exact name, or nullopt.
  std::optional<std::string_view> Attr(std::string_view name) const;
  // The value, or `fallback` when the attribute is missing.
  std::string_view AttrOr(std::string_view name, std::string_view fallback = {}) const;
  bool HasAttr(std::string_view name) const { return Attr(name).has_value(); }
  // Sets (or adds, at the end) an attribute.
  void SetAttr(std::string_view name, std::string_view value);
  void RemoveAttr(std::string_view name);

  Node* parent() const { return parent_; }
  Node* first_child() const { return first_child_; }
  Node* last_child() const { return last_child_; }
  Node* prev_sibling() const { return prev_; }
  Node* next_sibling() const { return next_; }
  Node* FirstElementChild() const;
  Node* LastElementChild() const;
  Node* NextElementSibling() const;
  Node* PrevElementSibling() const;

  // Tree changes. `child` is first detached from wherever it is; it must
  // belong to the same document and must not be an ancestor of this node.
  void AppendChild(Node* child);
  // Inserts `child` before `ref` (a child of this node); null `ref` appends.
  void InsertBefore(Node* child, Node* ref);
  // Detaches this node (with its subtree) from its parent.
  void Remove();
  // Moves every child of this node into its parent, in its place, and
  // detaches this node ("unwrap").
  void Unwrap();

  // Construction goes through Document; public only for its container.
  Node() = default;

 private:
  friend class Document;
  friend class Builder;
  NodeType type_ = NodeType::Element;
  Namespace ns_ = Namespace::HTML;
  // A node has a name (element, doctype) or a text (text, comment), never
  // both: one string holds either, which keeps a page of a million short
  // paragraphs a fifth smaller.
  bool named() const { return type_ == NodeType::Element || type_ == NodeType::Doctype; }
  static const std::string kNone;
  std::string text_;
  std::vector<Attribute> attrs_;
  Node* parent_ = nullptr;
  Node* first_child_ = nullptr;
  Node* last_child_ = nullptr;
  Node* prev_ = nullptr;
  Node* next_ = nullptr;
};

class Document {
 public:
  Document();
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document node: parent of the doctype and of the <html> element.
  Node* root() const { return root_; }
  // The <html>, <head> and <body> elements (null when absent).
  Node* html() const;
  Node* head() const;
  Node* body() const;

  // A deep copy of the tree under root() (detached nodes are not copied):
  // the same nodes, names, attributes and text, as a new document. Much
  // cheaper than parsing the source again, for a step that changes its tree.
  Document Clone() const;

  // True when the page nested elements deeper than kMaxTreeDepth (see
  // nesting.h) and the tree keeps the deeper ones as children of the
  // element at that depth.
  bool NestingCapped() const { return nesting_capped_; }

  // New detached nodes owned by this document.
  Node* CreateElement(std::string_view name, Namespace ns = Namespace::HTML);
  Node* CreateText(std::string_view data);
  Node* CreateComment(std::string_view data);
  Node* CreateDoctype(std::string_view name);

 private:
  friend class Builder;
  Node* make(NodeType type);
  std::deque<Node> nodes_;
  Node* root_ = nullptr;
  bool nesting_capped_ = false;
};

// Parses a UTF-8 HTML document (invalid bytes read as U+FFFD). Fails only on
// input the parser cannot take (larger than 2 GiB, or out of memory, or
// markup that costs the tree builder more than its work budget below).
// Elements nested deeper than kMaxTreeDepth are kept at that depth.
base::Result<Document> Parse(std::string_view html);
// The same, for a page of a crawl: once ctx is done it gives up (the
// context's error) wherever it is, in the tree builder's run too.
base::Result<Document> Parse(std::string_view html, const base::Context& ctx);

// The tree builder's run is bounded twice: by the nesting cap (nesting.h),
// which keeps its work linear in the markup, and, apart from that model, by
// a budget of CPU time for one page: kParseWorkBase and kParseWorkPerMiB of
// the input (dense markup takes it about a sixth of that). Markup that
// costs more, a construction the cap does not know, fails to parse rather
// than hold the thread for minutes.
inline constexpr std::chrono::milliseconds kParseWorkBase{2000};
inline constexpr std::chrono::milliseconds kParseWorkPerMiB{800};
std::chrono::milliseconds ParseWorkBudget(size_t size);

struct ParseLimits {
  // Whether the markup goes through the nesting cap first (false only to
  // test the budget on its own).
  bool capNesting = true;
  // The builder's CPU time; ParseWorkBudget of the input's size when unset.
  std::optional<std::chrono::milliseconds> work;
};
base::Result<Document> Parse(std::string_view html, const base::Context& ctx, const ParseLimits& limits);
// Parse for steps that read nothing from a blank page: nullopt when the
// text is empty or white space only, or does not parse.
std::optional<Document> ParseUnlessBlank(std::string_view html);

// The node after `n` in document order (pre-order) within the subtree of
// `root`, or null at its end. Walk a subtree with
//   for (Node* n = root; n; n = Next(n, root)) ...
Node* Next(const Node* n, const Node* root);
// Like Next, but skips the descendants of `n`.
Node* NextSkipChildren(const Node* n, const Node* root);

// Every descendant element of `root` (root excluded) with this tag name, in
// document order.
std::vector<Node*> ElementsByTag(const Node* root, std::string_view tag);
// The first ancestor element of `n` with this tag name, or null.
Node* ClosestAncestor(const Node* n, std::string_view tag);

// All text of the node and its descendants concatenated in document order:
// text nodes only (so script and style contents count, comments do not).
// Empty for null.
std::string Text(const Node* n);
// Appends Text(n) to out.
void AppendText(const Node* n, std::string& out);

}  // namespace html
