#include "html/nesting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "base/strings.h"

namespace html {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(std::string_view n) {
  return oneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "image", "input",
                   "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content the tokenizer reads as text up to their end tag.
bool isRawText(std::string_view n) {
  return oneOf(n, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// Foreign elements where HTML starts again.
bool isIntegrationPoint(std::string_view n) {
  return oneOf(n, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
}

// The tree builder's "special" elements: an end tag of another element does
// not close them.
bool isSpecial(std::string_view n, bool foreign) {
  if (foreign) return isIntegrationPoint(n);
  return oneOf(n, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                   "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
                   "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
                   "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
                   "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav",
                   "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script",
                   "search", "section", "select", "source", "style", "summary", "table", "tbody", "td",
                   "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp"});
}

// Where the builder stops looking for the element an end tag closes.
enum Stopper { kSpecial, kScope, kListScope, kButtonScope, kTableScope, kStoppers };

bool isScopeBoundary(std::string_view n, bool foreign) {
  if (foreign) return isIntegrationPoint(n);
  return oneOf(n, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
}

bool stops(Stopper s, std::string_view n, bool foreign) {
  switch (s) {
    case kSpecial: return isSpecial(n, foreign);
    case kScope: return isScopeBoundary(n, foreign);
    case kListScope: return isScopeBoundary(n, foreign) || (!foreign && (n == "ol" || n == "ul"));
    case kButtonScope: return isScopeBoundary(n, foreign) || (!foreign && n == "button");
    case kTableScope: return !foreign && (n == "html" || n == "table" || n == "template");
    default: return false;
  }
}

bool closesParagraph(std::string_view n) {
  return oneOf(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
                   "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                   "p", "search", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
                   "listing", "form", "table", "hr", "li", "dd", "dt", "xmp", "plaintext"});
}

bool isFormatting(std::string_view n) {
  return oneOf(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

bool isHeading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// Tags that leave foreign content for HTML.
bool breaksOutOfForeign(std::string_view n) {
  return oneOf(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
                   "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
                   "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                   "table", "tt", "u", "ul", "var"});
}

struct Tag {
  bool end = false;
  bool selfClosing = false;
  std::string name;
  std::string_view attrs;  // the source after the name, as written
};

class Capper {
 public:
  Capper(std::string_view s, size_t maxDepth) : s_(s), max_(maxDepth) {}

  std::optional<std::string> Run() {
    const size_t n = s_.size();
    size_t i = 0;
    size_t textFrom = 0;  // where the text after the last tag starts
    Tag t;
    while (i < n) {
      const void* lt = std::memchr(s_.data() + i, '<', n - i);
      if (!lt) break;
      i = static_cast<size_t>(static_cast<const char*>(lt) - s_.data());
      if (i + 1 >= n) break;
      const char c = s_[i + 1];
      if (c == '!') {
        i = afterDeclaration(i);
        continue;
      }
      if (c == '?') {
        i = afterBogus(i + 2);
        continue;
      }
      if (c == '/') {
        if (i + 2 >= n) break;
        if (s_[i + 2] == '>') {
          i += 3;
          continue;
        }
        if (!isAlpha(s_[i + 2])) {
          i = afterBogus(i + 2);
          continue;
        }
      } else if (!isAlpha(c)) {
        ++i;
        continue;
      }
      if (i > textFrom) reconstruct();  // text before the tag
      const size_t start = i;
      if (!readTag(i, t)) break;  // the input ends inside the tag
      if (t.end) {
        endTag(t.name, start, i);
      } else if (!startTag(t, start, i)) {
        break;
      }
      textFrom = i;
    }
    if (!capped_) return std::nullopt;
    out_.append(s_.substr(copied_));
    return std::move(out_);
  }

 private:
  struct Entry {
    std::string name;
    bool foreign;
    uint32_t id;
    // Per stopper, the index of the nearest entry at or below this one that
    // stops a search (-1 for none).
    std::array<int32_t, kStoppers> below;
  };

  size_t afterBogus(size_t from) const {
    size_t gt = s_.find('>', from);
    return gt == std::string_view::npos ? s_.size() : gt + 1;
  }

  size_t afterDeclaration(size_t i) const {
    if (s_.compare(i, 4, "<!--") != 0) return afterBogus(i + 2);
    size_t b = i + 4;
    // "<!-->" and "<!--->" are whole comments; "--!>" ends one too.
    if (s_.compare(b, 1, ">") == 0) return b + 1;
    if (s_.compare(b, 2, "->") == 0) return b + 2;
    size_t e = s_.find("--", b);
    while (e != std::string_view::npos) {
      if (s_.compare(e + 2, 1, ">") == 0) return e + 3;
      if (s_.compare(e + 2, 2, "!>") == 0) return e + 4;
      e = s_.find("--", e + 1);
    }
    return s_.size();
  }

  // The tag at s_[i] == '<'; i moves past it. False when the input ends
  // inside it.
  bool readTag(size_t& i, Tag& t) const {
    const size_t n = s_.size();
    t.end = false;
    t.selfClosing = false;
    t.name.clear();
    size_t p = i + 1;
    if (s_[p] == '/') {
      t.end = true;
      ++p;
    }
    while (p < n && !isSpace(s_[p]) && s_[p] != '/' && s_[p] != '>') t.name += lower(s_[p++]);
    const size_t attrsFrom = p;
    for (;;) {
      while (p < n && isSpace(s_[p])) ++p;
      if (p >= n) return false;
      if (s_[p] == '>') {
        ++p;
        break;
      }
      if (s_[p] == '/') {
        ++p;
        if (p < n && s_[p] == '>') {
          t.selfClosing = true;
          ++p;
          break;
        }
        continue;
      }
      ++p;  // an attribute name's first character may be "="
      while (p < n && !isSpace(s_[p]) && s_[p] != '/' && s_[p] != '>' && s_[p] != '=') ++p;
      while (p < n && isSpace(s_[p])) ++p;
      if (p >= n) return false;
      if (s_[p] != '=') continue;
      ++p;
      while (p < n && isSpace(s_[p])) ++p;
      if (p >= n) return false;
      const char q = s_[p];
      if (q == '"' || q == '\'') {
        size_t close = s_.find(q, p + 1);
        if (close == std::string_view::npos) return false;
        p = close + 1;
      } else if (q != '>') {
        while (p < n && !isSpace(s_[p]) && s_[p] != '>') ++p;
      }
    }
    t.attrs = s_.substr(attrsFrom, p - 1 - attrsFrom);
    i = p;
    return true;
  }

  // The position of the "</name" that ends raw text started at `from`, or
  // the end of the input.
  size_t rawTextEnd(size_t from, std::string_view name) const {
    for (size_t k = s_.find("</", from); k != std::string_view::npos; k = s_.find("</", k + 2)) {
      size_t after = k + 2 + name.size();
      if (after >= s_.size()) break;
      if (!base::AsciiEqualFold(s_.substr(k + 2, name.size()), name)) continue;
      if (isSpace(s_[after]) || s_[after] == '/' || s_[after] == '>') return k;
    }
    return s_.size();
  }

  bool foreignContext() const { return !stack_.empty() && stack_.back().foreign && !isIntegrationPoint(stack_.back().name); }
  const std::string* top() const { return stack_.empty() ? nullptr : &stack_.back().name; }
  bool topIs(std::initializer_list<std::string_view> names) const {
    return !stack_.empty() && !stack_.back().foreign && oneOf(stack_.back().name, names);
  }

  void push(std::string_view name, bool foreign) {
    stack_.push_back({std::string(name), foreign, ++lastId_, {}});
    link(stack_.size() - 1);
    positions_[stack_.back().name].push_back(static_cast<int32_t>(stack_.size() - 1));
  }

  // Sets the stoppers of the entry at k from the one below it.
  void link(size_t k) {
    Entry& e = stack_[k];
    for (int s = 0; s < kStoppers; ++s) {
      e.below[s] = stops(static_cast<Stopper>(s), e.name, e.foreign) ? static_cast<int32_t>(k)
                   : k == 0                                          ? -1
                                                                     : stack_[k - 1].below[s];
    }
  }

  // A formatting element the builder closed stays on its list of active
  // formatting elements and is opened again before the next text (or
  // phrasing tag), so nesting can grow through end tags. Entries: the
  // element's name and attributes as written, and the id of its open copy
  // (0 while it is closed).
  struct Formatting {
    std::string name;
    std::string_view attrs;
    uint32_t id;
  };

  // Pops the current element; a formatting element stays on the list unless
  // `forget`.
  void pop(bool forget = false) {
    Entry& e = stack_.back();
    if (!e.foreign && isFormatting(e.name)) {
      for (size_t k = active_.size(); k-- > 0;) {
        if (active_[k].id != e.id) continue;
        if (forget) active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
        else active_[k].id = 0;
        break;
      }
    }
    auto it = positions_.find(e.name);
    it->second.pop_back();
    stack_.pop_back();
  }

  // Pops down to (and including) the element at idx, which the end tag
  // closes for good.
  void popTo(size_t idx) {
    while (stack_.size() > idx + 1) pop();
    pop(true);
  }

  void addFormatting(std::string_view name, std::string_view attrs) {
    // At most three alike on the list: the earliest goes.
    int alike = 0;
    size_t earliest = 0;
    for (size_t k = active_.size(); k-- > 0;) {
      if (active_[k].name == name && active_[k].attrs == attrs) {
        ++alike;
        earliest = k;
      }
    }
    if (alike >= 3) active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(earliest));
    active_.push_back({std::string(name), attrs, stack_.back().id});
  }

  // Opens again the closed formatting elements at the end of the list.
  void reconstruct() {
    if (active_.empty() || active_.back().id != 0 || foreignContext()) return;
    size_t k = active_.size();
    while (k > 0 && active_[k - 1].id == 0) --k;
    for (; k < active_.size(); ++k) {
      push(active_[k].name, false);
      active_[k].id = stack_.back().id;
    }
  }

  // Pops down to the nearest open element of that name (HTML, not foreign)
  // when no stopper of s stands above it.
  void closeInScope(std::string_view name, Stopper s) {
    auto pos = positions_.find(std::string(name));
    if (pos == positions_.end() || pos->second.empty() || stack_.empty()) return;
    const int32_t at = pos->second.back();
    if (stack_[at].foreign) return;
    const int32_t stopper = stack_.back().below[s];
    if (stopper > at) return;
    popTo(static_cast<size_t>(at));
  }

  // The builder's walk for a new list item: down from the current element,
  // the first of names closes (with all above it); a special element other
  // than address, div and p ends the walk.
  void closeListItem(std::initializer_list<std::string_view> names) {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& e = stack_[k];
      if (!e.foreign && oneOf(e.name, names)) {
        popTo(k);
        return;
      }
      if (isSpecial(e.name, e.foreign) && (e.foreign || !oneOf(e.name, {"address", "div", "p"}))) return;
    }
  }

  // Leaves s_[from, to) out of the output.
  void drop(size_t from, size_t to) {
    if (!capped_) {
      capped_ = true;
      out_.reserve(s_.size());
    }
    out_.append(s_.substr(copied_, from - copied_));
    copied_ = to;
  }

  bool startTag(const Tag& t, size_t start, size_t& i) {
    const std::string& name = t.name;
    bool foreign = false;
    std::vector<std::string_view> implied;
    if (name == "svg" || name == "math") {
      foreign = true;
    } else if (foreignContext()) {
      if (breaksOutOfForeign(name)) {
        while (foreignContext()) pop();
      } else {
        foreign = true;
      }
    }
    if (foreign) {
      if (t.selfClosing) return true;
    } else {
      if (name == "html" || name == "head" || name == "body") return true;
      if (name == "plaintext") return false;  // the rest is text
      if (isRawText(name)) {
        size_t e = rawTextEnd(i, name);
        i = e;
        return true;
      }
      if (!isSpecial(name, false) || oneOf(name, {"img", "input", "br", "embed", "wbr", "keygen", "area"}))
        reconstruct();
      // An isindex opens as a form holding a label holding an input, all
      // closed at once.
      if (name == "isindex") {
        if (stack_.size() + 2 >= max_) {
          ++dropped_[name];
          drop(start, i);
        }
        return true;
      }
      if (isVoid(name)) return true;
      // The closings the builder implies when only the current element is
      // concerned; anything less certain stays counted.
      // The builder closes an open p (in button scope), an open button (in
      // scope), and the nearest list item when no other special element
      // stands above it, with everything above them: an element the model
      // kept open where the builder closed it would later let an end tag
      // close what the builder keeps.
      if (closesParagraph(name)) closeInScope("p", kButtonScope);
      if (name == "button") closeInScope("button", kScope);
      // A select inside a select (with only options above it) ends the open
      // one and opens nothing.
      if (name == "select") {
        if (auto open = positions_.find("select"); open != positions_.end() && !open->second.empty()) {
          const size_t at = static_cast<size_t>(open->second.back());
          bool inSelect = !stack_[at].foreign;
          for (size_t k = at + 1; k < stack_.size() && inSelect; ++k)
            inSelect = !stack_[k].foreign && oneOf(stack_[k].name, {"option", "optgroup"});
          if (inSelect) {
            popTo(at);
            return true;
          }
        }
      }
      if (name == "li") closeListItem({"li"});
      if (name == "dd" || name == "dt") closeListItem({"dd", "dt"});
      if (isHeading(name) && !stack_.empty() && isHeading(*top())) pop();
      // An option ends the option before it wherever it stands. A new
      // optgroup ends an open one only while the builder reads a select's
      // content, which this model does not follow (a select it thinks open
      // may be long closed), so an open optgroup stays counted.
      if ((name == "option" || name == "optgroup") && topIs({"option"})) pop();
      if (oneOf(name, {"td", "th", "tr", "tbody", "thead", "tfoot"})) {
        while (topIs({"td", "th"})) pop();
        if (name != "td" && name != "th" && topIs({"tr"})) pop();
        if (oneOf(name, {"tbody", "thead", "tfoot"}))
          while (topIs({"tbody", "thead", "tfoot"})) pop();
      }
      if ((name == "a" || name == "nobr") && topIs({name})) pop(true);
      // Rows and cells straight in a table get the body (and row) the
      // builder puts around them.
      if (oneOf(name, {"tr", "td", "th"}) && topIs({"table"})) implied.push_back("tbody");
      if ((name == "td" || name == "th") && (!implied.empty() || topIs({"tbody", "thead", "tfoot"})))
        implied.push_back("tr");
    }
    if (stack_.size() + implied.size() >= max_) {
      ++dropped_[name];
      drop(start, i);
      return true;
    }
    for (auto im : implied) push(im, false);
    push(name, foreign);
    if (!foreign && isFormatting(name)) addFormatting(name, t.attrs);
    return true;
  }


  void endTag(const std::string& name, size_t start, size_t end) {
    if (auto d = dropped_.find(name); d != dropped_.end() && d->second > 0) {
      --d->second;
      drop(start, end);
      return;
    }
    if (name == "html" || name == "body" || name == "br") return;
    if (isFormatting(name)) {
      // The builder acts on the latest list entry of that name: a closed
      // one is only forgotten; an open one closes unless a special
      // element above it keeps the nesting.
      for (size_t k = active_.size(); k-- > 0;) {
        if (active_[k].name != name) continue;
        if (active_[k].id == 0) {
          active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
          return;
        }
        break;
      }
    }
    auto pos = positions_.find(name);
    if (pos == positions_.end() || pos->second.empty()) return;
    const int32_t at = pos->second.back();
    // Outside a table the builder ignores the parts of one, start and end
    // tags alike, while the model counts the start tag: its end tag must
    // not close what opened after it.
    if (!stack_[at].foreign && oneOf(name, {"caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"})) {
      auto table = positions_.find("table");
      if (table == positions_.end() || table->second.empty() || table->second.front() > at) return;
    }
    Stopper s = kSpecial;
    if (!stack_[at].foreign && isSpecial(name, false)) {
      s = name == "li"                                                              ? kListScope
          : name == "p"                                                             ? kButtonScope
          : oneOf(name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th"}) ? kTableScope
                                                                                    : kScope;
    }
    // The nearest stopper above the element (the element itself may be one).
    const int32_t stopper = stack_.back().below[s];
    if (stopper > at) {
      if (isFormatting(name) && !stack_[at].foreign) moveIntoBlock(static_cast<size_t>(at));
      return;
    }
    popTo(static_cast<size_t>(at));
  }

  // A formatting element closed around a block it does not own: the builder
  // takes it off the stack and opens a copy inside the first such block
  // (the "furthest block"), so the depth stays and the copy closes with
  // that block.
  void moveIntoBlock(size_t at) {
    size_t block = at + 1;
    while (!isSpecial(stack_[block].name, stack_[block].foreign)) ++block;
    for (size_t k = stack_.size(); k-- > at;) positions_[stack_[k].name].pop_back();
    Entry moved = std::move(stack_[at]);
    const uint32_t oldId = moved.id;
    moved.id = ++lastId_;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
    stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(block), std::move(moved));
    for (auto& f : active_)
      if (f.id == oldId) f.id = stack_[block].id;
    for (size_t k = at; k < stack_.size(); ++k) {
      link(k);
      positions_[stack_[k].name].push_back(static_cast<int32_t>(k));
    }
  }

  std::string_view s_;
  size_t max_;
  std::vector<Entry> stack_;
  std::unordered_map<std::string, std::vector<int32_t>> positions_;
  std::unordered_map<std::string, int> dropped_;
  std::vector<Formatting> active_;
  uint32_t lastId_ = 0;
  bool capped_ = false;
  std::string out_;
  size_t copied_ = 0;
};

}  // namespace

std::optional<std::string> CapNesting(std::string_view html, size_t max_depth) {
  if (max_depth == 0) max_depth = 1;
  return Capper(html, max_depth).Run();
}

}  // namespace html
