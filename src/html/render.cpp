/*
 * Writes a node tree as HTML text. The public functions hand a node to serialise, which walks the
 * subtree by its parent and sibling links in place of recursion, calling open on the way down and
 * close on the way up. Both append to one string, so AppendOuterHTML can add to text already
 * there. hasEndTag decides both whether an end tag is written and whether children are visited,
 * which keeps the two in step.
 */
#include "html/render.h"

#include <array>

namespace html {

namespace {

bool isOneOf(const Node* n, std::initializer_list<std::string_view> tags) {
  if (!n || !n->IsElement() || n->ns() != Namespace::HTML) return false;
  for (auto t : tags)
    if (n->name() == t) return true;
  return false;
}

// Only the direct parent counts. isOneOf turns down null and foreign elements, so text in an SVG
// style element is escaped.
bool rawTextParent(const Node* parent) {
  return isOneOf(parent, {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"});
}

// start marks the first byte not yet written, and unchanged runs are copied whole. For a<b the run
// a goes out at i = 1, then the entity; start becomes 2 and the last append writes b.
void escape(std::string_view s, bool attribute, std::string& out) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    std::string_view rep;
    size_t len = 1;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"':
        if (attribute) rep = "&quot;";
        break;
      // The no-break space is the byte pair C2 A0 in UTF-8. Other characters share the first byte,
      // so both are checked and both skipped.
      case '\xC2':
        if (i + 1 < s.size() && s[i + 1] == '\xA0') {
          rep = "&nbsp;";
          len = 2;
        }
        break;
      default: break;
    }
    if (rep.empty()) continue;
    out.append(s.data() + start, i - start);
    out += rep;
    i += len - 1;
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

void startTag(const Node* n, std::string& out) {
  out += '<';
  out += n->name();
  for (const auto& a : n->attrs()) {
    out += ' ';
    out += a.name;
    out += "=\"";
    escape(a.value, true, out);
    out += '"';
  }
  out += '>';
  // The parser drops one newline right after these start tags; write one
  // more so that content starting with a newline keeps it.
  if (isOneOf(n, {"pre", "textarea", "listing"}) && n->first_child() && n->first_child()->IsText() &&
      !n->first_child()->data().empty() && n->first_child()->data()[0] == '\n')
    out += '\n';
}

// The namespace test matters: a foreign element named link is not void and keeps its children and
// end tag.
bool hasEndTag(const Node* n) { return !(n->ns() == Namespace::HTML && IsVoidElement(n->name())); }

// Writes everything of n except, for elements, the end tag and the children.
void open(const Node* n, std::string& out) {
  switch (n->type()) {
    case NodeType::Document: break;
    case NodeType::Doctype:
      out += "<!DOCTYPE ";
      out += n->name();
      out += '>';
      break;
    case NodeType::Element: startTag(n, out); break;
    case NodeType::Text:
      if (rawTextParent(n->parent())) out += n->data();
      else escape(n->data(), false, out);
      break;
    case NodeType::Comment:
      out += "<!--";
      out += n->data();
      out += "-->";
      break;
  }
}

void close(const Node* n, std::string& out) {
  if (n->IsElement() && hasEndTag(n)) {
    out += "</";
    out += n->name();
    out += '>';
  }
}

// Serialises the subtree of root; with include_root false only its children.
void serialise(const Node* root, bool include_root, std::string& out) {
  if (!root) return;
  if (include_root) open(root, out);
  if (root->IsElement() && !hasEndTag(root)) return;
  const Node* n = root->first_child();
  while (n) {
    open(n, out);
    bool descend = n->first_child() && !(n->IsElement() && !hasEndTag(n));
    if (descend) {
      n = n->first_child();
      continue;
    }
    close(n, out);
    // Climbs until a node has a next sibling, closing each parent left behind. The walk stops at
    // root, whose own siblings are not looked at and whose end tag is written after the loop.
    while (n != root && !n->next_sibling()) {
      n = n->parent();
      if (n != root) close(n, out);
    }
    if (n == root) break;
    n = n->next_sibling();
  }
  if (include_root) close(root, out);
}

}  // namespace

bool IsVoidElement(std::string_view tag) {
  static constexpr std::array<std::string_view, 18> kVoid = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
      "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  for (auto v : kVoid)
    if (v == tag) return true;
  return false;
}

void AppendOuterHTML(const Node* n, std::string& out) { serialise(n, true, out); }

std::string OuterHTML(const Node* n) {
  std::string out;
  serialise(n, true, out);
  return out;
}

std::string InnerHTML(const Node* n) {
  std::string out;
  serialise(n, false, out);
  return out;
}

}  // namespace html
