#include "html/nesting.h"

#include <gumbo.h>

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
  // (The builder, 0.10.1, keeps a menuitem empty too.)
  return oneOf(n, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "image", "input",
                   "keygen", "link", "menuitem", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content the tokenizer reads as text up to their end tag.
bool isRawText(std::string_view n) {
  return oneOf(n, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// The tree builder's "special" elements: an end tag of another element does
// not close them.
bool isSpecial(std::string_view n, bool foreign) {
  if (foreign) return false;
  return oneOf(n, {"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
                   "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
                   "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
                   "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
                   "input", "keygen", "li", "link", "listing", "marquee", "menu", "meta", "nav",
                   "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script",
                   "section", "select", "source", "style", "summary", "table", "tbody", "td",
                   "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp"});
}

// Where the builder stops looking for the element an end tag closes.
enum Stopper { kSpecial, kScope, kListScope, kButtonScope, kTableScope, kStoppers };

// Where the builder is before the body: in the head (or before it), in a
// noscript in the head, or after the head.
enum class Head : uint8_t { kIn, kNoscript, kAfter, kBody };

bool isScopeBoundary(std::string_view n, bool foreign) {
  if (foreign) return false;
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
  return oneOf(n, {"address", "article", "aside", "blockquote", "center", "details", "dir", "div", "dl",
                   "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
                   "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
                   "listing", "form", "table", "hr", "li", "dd", "dt", "xmp", "plaintext"});
}

bool isFormatting(std::string_view n) {
  return oneOf(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// The builder (0.10.1) tells HTML elements apart by its list of known tags:
// every name it does not know is one tag to it, so the end tag of one
// unknown element closes the nearest open element of any unknown name
// (</g> closes an <mrow>). Such names are kept under this one name.
std::string_view htmlName(std::string_view n) {
  static constexpr std::string_view kUnknown = "(unknown)";  // no tag can have it: tags start with a letter
  return gumbo_tagn_enum(n.data(), static_cast<unsigned>(n.size())) == GUMBO_TAG_UNKNOWN ? kUnknown : n;
}

// The names the builder's reset of its insertion mode looks for on the
// stack (table, head and body leave foreign content, so no foreign element
// has those).
bool resetsModeByName(std::string_view n) {
  return oneOf(n, {"select", "td", "th", "tr", "tbody", "thead", "tfoot", "caption", "colgroup", "template",
                   "frameset", "html"});
}

bool isHeading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// Tags that leave foreign content for HTML.
bool breaksOutOfForeign(std::string_view n) {
  return oneOf(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
                   "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
                   "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup",
                   "table", "tt", "u", "ul", "var"});
}

// Whether a doctype (the text after "<!doctype") puts the builder in quirks
// mode, where a table does not close an open paragraph.
bool quirksDoctype(std::string_view d) {
  std::string low = base::AsciiLower(d);
  size_t p = 0;
  while (p < low.size() && isSpace(low[p])) ++p;
  size_t e = p;
  while (e < low.size() && !isSpace(low[e]) && low[e] != '>') ++e;
  if (low.substr(p, e - p) != "html") return true;
  auto quoted = [&](size_t from) -> std::optional<std::string> {
    size_t q = low.find_first_of("\"'", from);
    if (q == std::string::npos) return std::nullopt;
    size_t close = low.find(low[q], q + 1);
    if (close == std::string::npos) return std::nullopt;
    return low.substr(q + 1, close - q - 1);
  };
  std::optional<std::string> pub, sys;
  if (size_t k = low.find("public", e); k != std::string::npos) {
    pub = quoted(k + 6);
    if (pub) {
      size_t after = low.find(*pub, k) + pub->size() + 1;
      sys = quoted(after);
    }
  } else if (size_t k = low.find("system", e); k != std::string::npos) {
    sys = quoted(k + 6);
  }
  if (sys && *sys == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") return true;
  if (!pub) return false;
  const std::string& id = *pub;
  if (id == "-//w3o//dtd w3 html strict 3.0//en//" || id == "-/w3c/dtd html 4.0 transitional/en" || id == "html")
    return true;
  for (std::string_view prefix :
       {"+//silmaril//", "-//as//", "-//advasoft ltd//", "-//ietf//", "-//metrius//", "-//microsoft//",
        "-//netscape comm. corp.//", "-//o'reilly and associates//", "-//softquad", "-//spyglass//", "-//sq//",
        "-//sun microsystems corp.//", "-//w3c//dtd html 3", "-//w3c//dtd html 2", "-//w3c//dtd html 4.0 frameset//",
        "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental", "-//w3c//dtd w3 html//",
        "-//w3o//dtd w3 html 3.0//", "-//webtechs//"})
    if (id.starts_with(prefix)) return true;
  if (!sys && (id.starts_with("-//w3c//dtd html 4.01 frameset//") || id.starts_with("-//w3c//dtd html 4.01 transitional//")))
    return true;
  return false;
}

// The tree builder checks each attribute of a tag against every earlier one
// (160,000 attributes on one tag: minutes of CPU). A tag keeps its first
// kMaxAttributes as written; no real markup has more.
constexpr size_t kMaxAttributes = 256;

// Calls each(name lower-cased, value as written, without its quotes) for
// the attributes in a tag's source after its name, in order, until each
// returns false.
template <class F>
void forEachAttribute(std::string_view a, F&& each) {
  const size_t n = a.size();
  size_t p = 0;
  for (;;) {
    while (p < n && (isSpace(a[p]) || a[p] == '/')) ++p;
    if (p >= n || a[p] == '>') return;
    const size_t from = p++;  // a name's first character may be "="
    while (p < n && !isSpace(a[p]) && a[p] != '/' && a[p] != '>' && a[p] != '=') ++p;
    const std::string name = base::AsciiLower(a.substr(from, p - from));
    while (p < n && isSpace(a[p])) ++p;
    std::string_view value;
    if (p < n && a[p] == '=') {
      ++p;
      while (p < n && isSpace(a[p])) ++p;
      if (p < n && (a[p] == '"' || a[p] == '\'')) {
        size_t close = a.find(a[p], p + 1);
        if (close == std::string_view::npos) close = n;
        value = a.substr(p + 1, close - p - 1);
        p = close + 1;
      } else {
        const size_t v = p;
        while (p < n && !isSpace(a[p]) && a[p] != '>') ++p;
        value = a.substr(v, p - v);
      }
    }
    if (!each(name, value)) return;
  }
}

bool hasAttribute(std::string_view attrs, std::initializer_list<std::string_view> names) {
  bool found = false;
  forEachAttribute(attrs, [&](const std::string& name, std::string_view) {
    found = oneOf(name, names);
    return !found;
  });
  return found;
}

// The value of the first attribute of that name (the builder keeps the first
// of several); nullopt without one.
std::optional<std::string_view> attributeValue(std::string_view attrs, std::string_view wanted) {
  std::optional<std::string_view> out;
  forEachAttribute(attrs, [&](const std::string& name, std::string_view value) {
    if (name == wanted) out = value;
    return !out;
  });
  return out;
}

struct Tag {
  bool end = false;
  bool selfClosing = false;
  std::string name;
  std::string_view attrs;  // the source after the name, as written (the attributes kept)
  // Where the attributes past kMaxAttributes start; npos when there are none.
  size_t attrsCut = std::string_view::npos;
};

class Capper {
 public:
  Capper(std::string_view s, size_t maxDepth, const base::Context* ctx = nullptr)
      : s_(s), max_(maxDepth), ctx_(ctx) {}

  // True when Run gave up because its context was done.
  bool Stopped() const { return stopped_; }

  // True when a tag was left out because it nested too deep (not only
  // because the builder would abort on it).
  bool TooDeep() const { return tooDeep_; }

  // The most elements the model had open at once.
  size_t Deepest() const { return deepest_; }

  std::optional<std::string> Run() {
    const size_t n = s_.size();
    size_t i = 0;
    size_t textFrom = 0;  // where the text after the last tag starts
    Tag t;
    size_t tags = 0;
    // The text since the last tag or comment, up to `to`.
    auto textBefore = [&](size_t to) {
      if (to <= textFrom) return;
      text(textFrom, to);
      deepest_ = std::max(deepest_, stack_.size());
      for (size_t k = textFrom; k < to && !seenContent_; ++k) seenContent_ = !isSpace(s_[k]);
    };
    while (i < n) {
      if (ctx_ && (++tags & 4095) == 0 && ctx_->Done()) {
        stopped_ = true;
        return std::nullopt;
      }
      const void* lt = std::memchr(s_.data() + i, '<', n - i);
      if (!lt) break;
      i = static_cast<size_t>(static_cast<const char*>(lt) - s_.data());
      if (i + 1 >= n) break;
      const char c = s_[i + 1];
      // Comments (and what the tokenizer reads as one) are not text: before
      // the body, text opens it, a comment does not.
      if (c == '!') {
        textBefore(i);
        const size_t from = i;
        i = afterDeclaration(i);
        textFrom = i;
        if (!seenContent_ && s_.size() - from > 9 && base::AsciiEqualFold(s_.substr(from, 9), "<!doctype")) {
          quirks_ = quirksDoctype(s_.substr(from + 9, i - from - 9));
          seenContent_ = true;
        }
        continue;
      }
      if (c == '?') {
        textBefore(i);
        i = afterBogus(i + 2);
        textFrom = i;
        continue;
      }
      if (c == '/') {
        if (i + 2 >= n) break;
        if (s_[i + 2] == '>' || !isAlpha(s_[i + 2])) {
          textBefore(i);
          i = s_[i + 2] == '>' ? i + 3 : afterBogus(i + 2);
          textFrom = i;
          continue;
        }
      } else if (!isAlpha(c)) {
        ++i;
        continue;
      }
      textBefore(i);  // text before the tag
      seenContent_ = true;
      const size_t start = i;
      if (!readTag(i, t)) {
        // The input ends inside the tag: the tokenizer makes no token of it,
        // but it reads and compares every attribute before it gets there, so
        // the attributes past the bound go as from a tag that ends.
        if (t.attrsCut != std::string_view::npos) drop(t.attrsCut, n);
        break;
      }
      const size_t tagEnd = i;
      bool more = true;
      if (t.end)
        endTag(t.name, start, i);
      else
        more = startTag(t, start, i);
      // A tag kept (not left out whole) loses its attributes past the bound;
      // its ending ("/>" or ">") stays.
      if (t.attrsCut != std::string_view::npos && copied_ <= start)
        drop(t.attrsCut, tagEnd - (t.selfClosing ? 2 : 1));
      if (!more) break;
      textFrom = i;
      deepest_ = std::max(deepest_, stack_.size());
    }
    if (textFrom < n && !plaintext_) {  // text after the last tag
      text(textFrom, n);
      deepest_ = std::max(deepest_, stack_.size());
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
    // Foreign elements: MathML (else SVG); one where the builder reads HTML
    // again (start tags and text).
    bool mathml = false;
    bool integration = false;
    // A template: how the builder reads its content, set by the first start
    // tag in it (a Mode plus one; 0 before).
    uint8_t content = 0;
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
    t.attrsCut = std::string_view::npos;
    size_t attributes = 0;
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
      if (++attributes > kMaxAttributes && t.attrsCut == std::string_view::npos) t.attrsCut = p;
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
    t.attrs = s_.substr(attrsFrom, (t.attrsCut == std::string_view::npos ? p - 1 : t.attrsCut) - attrsFrom);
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

  // Past the end tag that ends raw text started at `from` (the builder
  // reads that tag as the end of the text, never by the rules for end
  // tags: in foreign content it would close a foreign element of its name),
  // or the end of the input.
  size_t pastRawText(size_t from, std::string_view name) const {
    size_t k = rawTextEnd(from, name);
    Tag end;
    return k < s_.size() && readTag(k, end) ? k : s_.size();
  }

  bool foreignContext() const { return !stack_.empty() && stack_.back().foreign && !stack_.back().integration; }

  // Whether the builder reads a start tag of this name by the rules for
  // foreign content. Where it reads HTML again (an integration point) it
  // still does so for an mglyph or malignmark at one of MathML's text
  // integration points (they stay MathML); and an svg in an annotation-xml
  // opens an SVG element, not a MathML one of that name.
  bool foreignStartTag(std::string_view name) const {
    if (stack_.empty() || !stack_.back().foreign) return false;
    const Entry& e = stack_.back();
    if (e.mathml && e.name == "annotation-xml" && name == "svg") return false;
    if (!e.integration) return true;
    return e.mathml && e.name != "annotation-xml" && (name == "mglyph" || name == "malignmark");
  }

  // A foreign element that is special (and bounds every scope).
  static bool foreignSpecial(const Entry& e) {
    return e.mathml ? oneOf(e.name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"})
                    : oneOf(e.name, {"foreignobject", "desc", "title"});
  }
  static bool special(const Entry& e) { return e.foreign ? foreignSpecial(e) : isSpecial(e.name, false); }
  const std::string* top() const { return stack_.empty() ? nullptr : &stack_.back().name; }
  bool topIs(std::initializer_list<std::string_view> names) const {
    return !stack_.empty() && !stack_.back().foreign && oneOf(stack_.back().name, names);
  }

  void push(std::string_view name, bool foreign, std::string_view attrs = {}) {
    if (undo_.active) undo_.changes.push_back({Change::kPushed, {}, {}});
    stack_.push_back({std::string(foreign ? name : htmlName(name)), foreign, ++lastId_, {}});
    if (foreign) {
      Entry& e = stack_.back();
      // In foreign content an element takes its parent's namespace, even an
      // <svg> in MathML.
      const bool inherits = stack_.size() > 1 && stack_[stack_.size() - 2].foreign && !(name == "svg" || name == "math");
      e.mathml = inheritsNamespace_ ? stack_.size() > 1 && stack_[stack_.size() - 2].mathml
                 : inherits         ? stack_[stack_.size() - 2].mathml
                                    : name == "math";
      if (e.mathml) {
        e.integration = oneOf(name, {"mi", "mo", "mn", "ms", "mtext"});
        if (name == "annotation-xml")
          if (auto enc = attributeValue(attrs, "encoding"))
            e.integration = base::AsciiEqualFold(*enc, "text/html") || base::AsciiEqualFold(*enc, "application/xhtml+xml");
      } else {
        e.integration = oneOf(name, {"foreignobject", "desc", "title"});
      }
    }
    link(stack_.size() - 1);
    positions_[stack_.back().name].push_back(static_cast<int32_t>(stack_.size() - 1));
  }

  // Sets the stoppers of the entry at k from the one below it.
  void link(size_t k) {
    Entry& e = stack_[k];
    for (int s = 0; s < kStoppers; ++s) {
      e.below[s] = (e.foreign ? foreignSpecial(e) && s != kTableScope : stops(static_cast<Stopper>(s), e.name, false))
                       ? static_cast<int32_t>(k)
                   : k == 0                                          ? -1
                                                                     : stack_[k - 1].below[s];
    }
  }

  // The builder's list of active formatting elements: a formatting element
  // it closed stays on the list and is opened again before the next text
  // (or phrasing tag), so nesting can grow through end tags. Entries: the
  // element's name and attributes as written, and the id of its open copy
  // (0 while it is closed). A marker (empty name) is set by cells,
  // captions, templates, applets, marquees and objects; the list is not
  // searched or reopened past it.
  struct Formatting {
    std::string name;
    std::string_view attrs;
    uint32_t id;
  };

  static bool setsMarker(const Entry& e) {
    return !e.foreign && oneOf(e.name, {"applet", "object", "marquee", "td", "th", "caption", "template"});
  }

  // What one start tag changed, kept while the stack is near the cap so that
  // a tag left out leaves the model as the builder (which never sees it)
  // leaves its own state.
  struct ListChange {
    size_t at;
    Formatting entry;  // as it was
    bool erased;       // else only closed
  };
  struct Change {
    enum Kind { kPushed, kPopped, kListed } kind;
    Entry entry;      // kPopped: the element popped
    ListChange list;  // kListed
  };
  struct Undo {
    std::vector<Change> changes;
    uint32_t formPtr = 0;
    Head head = Head::kIn;
    bool active = false;
    bool irreversible = false;
  };

  void eraseListAt(size_t k) {
    if (undo_.active) undo_.changes.push_back({Change::kListed, {}, {k, active_[k], true}});
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
  }

  // Pops the current element; a formatting element stays on the list unless
  // `forget`.
  void pop(bool forget = false) {
    Entry& e = stack_.back();
    if (!e.foreign && isFormatting(e.name)) {
      for (size_t k = active_.size(); k-- > 0;) {
        if (active_[k].id != e.id) continue;
        if (forget) {
          eraseListAt(k);
        } else {
          if (undo_.active) undo_.changes.push_back({Change::kListed, {}, {k, active_[k], false}});
          active_[k].id = 0;
        }
        break;
      }
    }
    auto it = positions_.find(e.name);
    it->second.pop_back();
    if (undo_.active) undo_.changes.push_back({Change::kPopped, std::move(e), {}});
    stack_.pop_back();
    dropPlaceholders();
  }

  // Pops down to (and including) the element at idx.
  void popTo(size_t idx) {
    while (stack_.size() > idx + 1) pop();
    pop(true);
  }

  // Closes a cell, caption, applet, marquee, object or template at idx:
  // the formatting elements opened inside it are forgotten. (Popped any
  // other way, it leaves them on the list.)
  void closeMarked(size_t idx) {
    popTo(idx);
    while (!active_.empty()) {
      const bool marker = active_.back().name.empty();
      eraseListAt(active_.size() - 1);
      if (marker) break;
    }
  }

  // Pops until the element at idx is the current one.
  void popAbove(size_t idx) {
    while (stack_.size() > idx + 1) pop();
  }

  void beginTag() {
    undo_.changes.clear();
    undo_.formPtr = formPtr_;
    undo_.head = head_;
    undo_.irreversible = false;
    undo_.active = true;
  }

  // Puts back what the tag being left out changed.
  void rollBack() {
    undo_.active = false;
    for (size_t k = undo_.changes.size(); k-- > 0;) {
      Change& c = undo_.changes[k];
      switch (c.kind) {
        case Change::kPushed:
          positions_[stack_.back().name].pop_back();
          stack_.pop_back();
          break;
        case Change::kPopped:
          stack_.push_back(std::move(c.entry));
          link(stack_.size() - 1);
          positions_[stack_.back().name].push_back(static_cast<int32_t>(stack_.size() - 1));
          break;
        case Change::kListed:
          if (c.list.erased) active_.insert(active_.begin() + static_cast<std::ptrdiff_t>(c.list.at), std::move(c.list.entry));
          else active_[c.list.at] = std::move(c.list.entry);
          break;
      }
    }
    formPtr_ = undo_.formPtr;
    head_ = undo_.head;
  }

  // The index of the nearest HTML element of that name, or -1.
  int32_t latest(std::string_view name) const {
    auto pos = positions_.find(name);
    if (pos == positions_.end()) return -1;
    for (size_t k = pos->second.size(); k-- > 0;)
      if (!stack_[pos->second[k]].foreign) return pos->second[k];
    return -1;
  }

  // The nearest HTML element of that name when no stopper of s stands above
  // it (it may be one itself), or -1.
  int32_t inScope(std::string_view name, Stopper s) const {
    const int32_t at = latest(name);
    if (at < 0) return -1;
    return stack_.back().below[s] > at ? -1 : at;
  }

  void addFormatting(std::string_view name, std::string_view attrs) {
    // At most three alike since the last marker: the earliest goes.
    int alike = 0;
    size_t earliest = 0;
    for (size_t k = active_.size(); k-- > 0;) {
      if (active_[k].name.empty()) break;
      if (active_[k].name == name && active_[k].attrs == attrs) {
        ++alike;
        earliest = k;
      }
    }
    if (alike >= 3) eraseListAt(earliest);
    active_.push_back({std::string(name), attrs, stack_.back().id});
  }

  // Opens again the closed formatting elements at the end of the list.
  void reconstruct() {
    if (active_.empty() || active_.back().name.empty() || active_.back().id != 0 || foreignContext()) return;
    size_t k = active_.size();
    while (k > 0 && !active_[k - 1].name.empty() && active_[k - 1].id == 0) --k;
    for (; k < active_.size(); ++k) {
      push(active_[k].name, false);
      if (undo_.active) undo_.changes.push_back({Change::kListed, {}, {k, active_[k], false}});
      active_[k].id = stack_.back().id;
    }
  }

  // The builder's insertion mode, which follows from the open elements: the
  // nearest one that decides it (at receives its index).
  enum class Mode {
    kBody, kTable, kTableBody, kRow, kCell, kCaption, kColGroup, kSelect, kSelectInTable, kTemplate, kFrameset
  };
  Mode mode(size_t* at = nullptr) const {
    if (latest("table") < 0 && latest("select") < 0 && latest("template") < 0 && latest("frameset") < 0)
      return Mode::kBody;
    for (size_t k = stack_.size(); k-- > 0;) {
      const Entry& e = stack_[k];
      if (e.foreign) continue;
      const std::string& n = e.name;
      Mode m;
      if (n == "select") {
        // Opened in a table's part, it ends with that part.
        m = Mode::kSelect;
        for (size_t j = k; j-- > 0;) {
          if (stack_[j].foreign) continue;
          const std::string& below = stack_[j].name;
          if (oneOf(below, {"table", "caption", "tbody", "thead", "tfoot", "tr", "td", "th"})) {
            m = Mode::kSelectInTable;
            break;
          }
          if (oneOf(below, {"template", "colgroup", "select"})) break;
        }
      } else if (n == "td" || n == "th") {
        m = Mode::kCell;
      } else if (n == "tr") {
        m = Mode::kRow;
      } else if (n == "tbody" || n == "thead" || n == "tfoot") {
        m = Mode::kTableBody;
      } else if (n == "caption") {
        m = Mode::kCaption;
      } else if (n == "colgroup") {
        m = Mode::kColGroup;
      } else if (n == "table") {
        m = Mode::kTable;
      } else if (n == "frameset") {
        m = Mode::kFrameset;
      } else if (n == "template") {
        m = e.content ? static_cast<Mode>(e.content - 1) : Mode::kTemplate;
      } else {
        continue;
      }
      if (at) *at = k;
      return m;
    }
    return Mode::kBody;
  }

  static bool isTablePart(std::string_view n) {
    return oneOf(n, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
  }

  // Text between tags.
  void text(size_t from, size_t to) {
    bool space = true;
    for (size_t k = from; k < to && space; ++k) space = isSpace(s_[k]);
    if (!space) framesetOk_ = false;
    if (!space && head_ != Head::kBody && latest("template") < 0) {
      if (head_ == Head::kNoscript) pop();
      head_ = Head::kBody;
    }
    if (foreignContext()) return;
    Mode m = mode();
    if (m == Mode::kSelect || m == Mode::kSelectInTable) return;
    if (m == Mode::kColGroup) {
      if (space) return;
      if (topIs({"colgroup"})) pop();
      m = mode();
    }
    if (m == Mode::kFrameset) return;
    if ((m == Mode::kTable || m == Mode::kTableBody || m == Mode::kRow) && space) return;
    if (!space) framesetOk_ = false;
    reconstruct();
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
      if (special(e) && (e.foreign || !oneOf(e.name, {"address", "div", "p"}))) return;
    }
  }

  void closeParagraph() {
    if (int32_t p = inScope("p", kButtonScope); p >= 0) popTo(static_cast<size_t>(p));
  }

  // Pops while the current element is one the builder closes by implication
  // (except `except`).
  void impliedEnds(std::string_view except = {}) {
    while (!stack_.empty() && !stack_.back().foreign && stack_.back().name != except &&
           oneOf(stack_.back().name, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}))
      pop();
  }

  // A plaintext element: the rest (from i) is text, in it, with the closed
  // formatting elements opened again around it. False, as the rules return
  // when the rest of the input is text.
  bool openPlaintext(size_t i) {
    undo_.active = false;
    push("plaintext", false);
    if (i < s_.size()) reconstruct();
    plaintext_ = true;
    deepest_ = std::max(deepest_, stack_.size());
    return false;
  }

  // Before the body the builder reads tags by the head's rules (the model
  // otherwise by the body's, which agree there but for these). With
  // scripting off, a noscript in the head holds only what a head may hold:
  // any other tag, or text, closes it and opens the body, and its own end
  // tag is the only one it reads; a noscript after the head is the body's.
  // True when the tag is done with.
  bool headStartTag(std::string_view name, size_t& i, std::vector<std::string_view>& pushes) {
    if (head_ == Head::kNoscript) {
      if (oneOf(name, {"basefont", "bgsound", "link", "meta", "html", "head", "noscript"})) return true;
      if (name == "style" || name == "noframes") {
        i = pastRawText(i, name);
        return true;
      }
      pop();
      head_ = Head::kIn;
    }
    if (name == "menuitem" && head_ == Head::kIn) return true;  // empty, in the head
    if (name == "noscript" && head_ == Head::kIn) {
      head_ = Head::kNoscript;
      pushes.push_back(name);
      return true;
    }
    if (!oneOf(name, {"html", "head", "base", "basefont", "bgsound", "link", "meta", "title", "noframes", "style",
                      "script", "template"}))
      head_ = Head::kBody;
    return false;
  }

  // End tags before the body: all but these few are ignored there.
  bool headEndTag(std::string_view name) {
    if (head_ == Head::kNoscript) {
      if (name != "noscript" && name != "br") return true;
      pop();
      head_ = Head::kIn;
      if (name == "noscript") return true;
    }
    if (name == "head") {
      head_ = Head::kAfter;
      return true;
    }
    if (name != "body" && name != "html" && name != "br") return true;
    head_ = Head::kBody;
    return false;
  }

  bool startTag(const Tag& t, size_t start, size_t& i) {
    beginTag();
    pushes_.clear();
    std::vector<std::string_view>& pushes = pushes_;  // implied elements, then the tag's own
    bool foreign = false;
    dropAnyway_ = false;
    unsafe_ = false;
    inheritsNamespace_ = false;
    templateContent_ = 0;
    isindexDepth_ = 0;
    // The template the tag may be the first start tag in (in a template
    // the rules only open elements above it).
    const size_t templateAt = stack_.size() - 1;
    if (!startTagRules(t, i, pushes, foreign)) return false;
    const bool keep = (pushes.empty() && !dropAnyway_ && !unsafe_) ||
                      !((unsafe_ || dropAnyway_ || stack_.size() + pushes.size() > max_) && !undo_.irreversible);
    if (!keep) {
      rollBack();
      if (!unsafe_) tooDeep_ = true;
      ++dropped_[t.name];
      drop(start, i);
      return true;
    }
    if (templateContent_ != 0) stack_[templateAt].content = templateContent_;
    deepest_ = std::max(deepest_, isindexDepth_);
    undo_.active = false;
    if (pushes.empty()) return true;
    const std::string_view own = pushes.back();
    for (auto p : pushes) push(p, foreign && p == own, t.attrs);
    if (foreign) return true;
    if (isFormatting(own) && own == t.name) addFormatting(own, t.attrs);
    if (setsMarker(stack_.back())) active_.push_back({std::string(), {}, 0});
    if (own == "form" && latest("template") < 0) formPtr_ = stack_.back().id;
    return true;
  }

  // The builder's handling of a start tag, on the stack: pops what it
  // closes, and leaves in `pushes` what it opens (false: the rest of the
  // input is text).
  bool startTagRules(const Tag& t, size_t& i, std::vector<std::string_view>& pushes, bool& foreign) {
    std::string_view name = t.name;
    // Before the body a frameset replaces it whatever came before (the
    // rules after the head do not ask whether one may).
    const bool beforeBody = head_ != Head::kBody;
    if (head_ != Head::kBody && latest("template") < 0 && headStartTag(name, i, pushes)) return true;
    if (foreignStartTag(name)) {
      const bool fontBreaks = name == "font" && hasAttribute(t.attrs, {"color", "face", "size"});
      if (!breaksOutOfForeign(name) && !fontBreaks) {
        if (!t.selfClosing) {
          foreign = true;
          inheritsNamespace_ = true;
          pushes.push_back(name);
          // The builder (0.10.1) resets its insertion mode by tag name alone,
          // whatever the namespace: a foreign element named select, colgroup,
          // a table part or template on the stack puts it in that element's
          // mode when an element above is closed (a select above an open
          // table: the mode of a select in a table with no select open,
          // where the next table tag pops the whole stack and gumbo aborts).
          // From there it reads tags as the model never does: an svg
          // colgroup made a textarea in a select be ignored, not the start
          // of raw text, and nesting ran on. No real SVG or MathML element
          // has these names: they are left out.
          if (resetsModeByName(name)) unsafe_ = true;
        }
        return true;
      }
      // (In a template too: the tags that follow are read as HTML.)
      while (foreignContext()) pop();
    }
    if (name == "image") name = "img";
    // A template, also one read by the head's rules, ends the time when a
    // frameset may still replace the body.
    if (name == "template") framesetOk_ = false;
    if (latest("template") >= 0) return templateStartTag(t, name, i, pushes, foreign);
    for (;;) {
      size_t at = 0;
      const Mode m = mode(&at);
      if (m == Mode::kFrameset) {
        // Frames: nothing else opens.
        if (name == "frameset") pushes.push_back(name);
        if (name == "noframes") i = pastRawText(i, name);
        return true;
      }
      if (m == Mode::kSelect || m == Mode::kSelectInTable) {
        const int32_t sel = latest("select");
        if (m == Mode::kSelectInTable && oneOf(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"})) {
          popTo(static_cast<size_t>(sel));
          continue;
        }
        if (name == "option") {
          if (topIs({"option"})) pop();
          pushes.push_back(name);
          return true;
        }
        if (name == "optgroup") {
          if (topIs({"option"})) pop();
          if (topIs({"optgroup"})) pop();
          pushes.push_back(name);
          return true;
        }
        if (name == "select") {
          popTo(static_cast<size_t>(sel));
          return true;
        }
        if (oneOf(name, {"input", "keygen", "textarea"})) {
          popTo(static_cast<size_t>(sel));
          continue;
        }
        if (name == "script") {
          i = pastRawText(i, name);
          return true;
        }
        if (name != "template") return true;  // ignored
      }
      if (name == "body") framesetOk_ = false;
      if (name == "html" || name == "head" || name == "body") return true;
      // In a template's content, what would close the template is ignored.
      if (at < stack_.size() && stack_[at].name == "template" && !stack_[at].foreign) {
        if (m == Mode::kTable && name == "table") return true;
        if (m == Mode::kTableBody && isTablePart(name) && name != "tr" && name != "td" && name != "th") return true;
        if (m == Mode::kRow && isTablePart(name) && name != "td" && name != "th") return true;
        if (m == Mode::kColGroup && name != "col" && name != "template") return true;
      }
      if (m == Mode::kCell && isTablePart(name)) {
        closeMarked(at);
        continue;
      }
      if (m == Mode::kCaption && isTablePart(name)) {
        closeMarked(at);
        continue;
      }
      // In a row or a table's body, a table start tag is read as in the
      // table: it closes the table (and starts another after it).
      if ((m == Mode::kRow || m == Mode::kTableBody) && name == "table") {
        popTo(static_cast<size_t>(latest("table")));
        continue;
      }
      if (m == Mode::kRow && isTablePart(name)) {
        if (name == "td" || name == "th") {
          popAbove(at);
          pushes.push_back(name);
          return true;
        }
        popTo(at);
        continue;
      }
      if (m == Mode::kTableBody && isTablePart(name)) {
        if (name == "tr" || name == "td" || name == "th") {
          popAbove(at);
          if (name != "tr") pushes.push_back("tr");
          pushes.push_back(name);
          return true;
        }
        popTo(at);
        continue;
      }
      if (m == Mode::kTable && (isTablePart(name) || name == "table")) {
        if (name == "table") {
          popTo(at);
          continue;
        }
        popAbove(at);
        if (name == "col") {
          pushes.push_back("colgroup");
          return true;
        }
        if (name == "tr" || name == "td" || name == "th") pushes.push_back("tbody");
        if (name == "td" || name == "th") pushes.push_back("tr");
        pushes.push_back(name);
        return true;
      }
      if (m == Mode::kColGroup && name != "col" && name != "template") {
        if (topIs({"colgroup"})) {
          pop();
          continue;
        }
      }
      if (m == Mode::kColGroup && name == "col") return true;
      if (m == Mode::kTemplate &&
          !oneOf(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
        const Mode content = oneOf(name, {"caption", "colgroup", "tbody", "tfoot", "thead"}) ? Mode::kTable
                             : name == "col"                                                  ? Mode::kColGroup
                             : name == "tr"                                                   ? Mode::kTableBody
                             : name == "td" || name == "th"                                   ? Mode::kRow
                                                                                              : Mode::kBody;
        stack_[at].content = static_cast<uint8_t>(static_cast<int>(content) + 1);
        undo_.irreversible = true;
        continue;
      }
      if (isTablePart(name) || name == "frame") return true;  // ignored in a body
      const bool inTable = m == Mode::kTable || m == Mode::kTableBody || m == Mode::kRow;
      if (inTable && name == "form") {
        if (latest("template") < 0 && formPtr_ == 0) formPtr_ = ++lastId_;  // opened and closed at once
        return true;
      }
      break;
    }
    if (name == "frameset") {
      // Before anything that shows, a frameset replaces the body.
      if ((!framesetOk_ && !beforeBody) || latest("template") >= 0) return true;
      undo_.irreversible = true;
      // (Popped one at a time: an element left on the stack only to count
      // may stand at the bottom.)
      while (!stack_.empty()) pop();
      pushes.push_back(name);
      return true;
    }
    // (An isindex opens an hr and an input.)
    // (A hidden input shows nothing and leaves it as it was.)
    if (oneOf(name, {"li", "dd", "dt", "pre", "listing", "button", "applet", "marquee", "object", "table", "area",
                     "br", "embed", "img", "keygen", "wbr", "hr", "textarea", "xmp", "iframe", "select"}) ||
        (name == "isindex" && (formPtr_ == 0 || latest("template") >= 0)) ||  // (else ignored)
        (name == "input" && !base::AsciiEqualFold(attributeValue(t.attrs, "type").value_or(""), "hidden")))
      framesetOk_ = false;
    if (name == "svg" || name == "math") {
      reconstruct();
      if (!t.selfClosing) {
        foreign = true;
        pushes.push_back(name);
      }
      return true;
    }
    if (name == "plaintext") {
      closeParagraph();
      return openPlaintext(i);
    }
    if (name == "xmp") {
      closeParagraph();
      reconstruct();
    }
    if (isRawText(name)) {
      i = pastRawText(i, name);
      return true;
    }
    // (An a reopens them after closing the one before it.)
    if ((!isSpecial(name, false) && !oneOf(name, {"a", "main", "rb", "rtc", "rp", "rt"})) ||
        oneOf(name, {"img", "input", "br", "embed", "wbr", "keygen", "area", "applet", "marquee", "object", "select",
                     "menuitem", "noscript"}))
      reconstruct();
    if (name == "form" || name == "isindex") {
      if (formPtr_ != 0 && latest("template") < 0) return true;  // ignored
      closeParagraph();
      // An isindex opens a form holding a label holding an input, all closed
      // at once.
      if (name == "isindex") {
        dropAnyway_ = stack_.size() + 2 >= max_;
        isindexDepth_ = stack_.size() + 2;
        return true;
      }
      pushes.push_back(name);
      return true;
    }
    if (name == "hr") closeParagraph();
    if (isVoid(name)) return true;
    // A list item first closes the item it follows (a special element
    // between ends the walk), then an open paragraph.
    if (name == "li") closeListItem({"li"});
    if (name == "dd" || name == "dt") closeListItem({"dd", "dt"});
    if (name == "table") {
      if (!quirks_) closeParagraph();
    } else if (closesParagraph(name)) {
      closeParagraph();
    }
    if (name == "button") {
      if (int32_t b = inScope("button", kScope); b >= 0) popTo(static_cast<size_t>(b));
      reconstruct();
    }
    if (isHeading(name) && !stack_.empty() && !stack_.back().foreign && isHeading(*top())) pop();
    if ((name == "option" || name == "optgroup") && topIs({"option"})) pop();
    if (oneOf(name, {"rb", "rtc", "rp", "rt"}) && inScope("ruby", kScope) >= 0)
      impliedEnds(name == "rp" || name == "rt" ? "rtc" : "");
    if (name == "a") {
      // An open a since the last marker is closed first, as its end tag would,
      // and taken off the stack wherever the closing left it.
      if (int32_t f = listed("a"); f >= 0) {
        const uint32_t id = active_[static_cast<size_t>(f)].id;
        adoption("a");
        undo_.irreversible = true;
        for (size_t k = active_.size(); k-- > 0;)
          if (active_[k].id == id && active_[k].name == "a") active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
        if (id != 0) removeFromStack(id);
      }
      reconstruct();
    }
    if (name == "nobr" && inScope("nobr", kScope) >= 0) {
      adoption("nobr");
      undo_.irreversible = true;
      reconstruct();
    }
    pushes.push_back(name);
    return true;
  }

  // Inside a template the builder (0.10.1) keeps modes of its own that the
  // model follows only in part: every start tag that is not void counts as
  // a level until an end tag of its name finds it the current element
  // (a formatting one also the latest of its name on the list), or the
  // template's end tag closes it all. Nothing closes by implication there,
  // so the model may count deeper than the builder, never shallower.
  bool templateStartTag(const Tag& t, std::string_view name, size_t& i, std::vector<std::string_view>& pushes,
                        bool& foreign) {
    // The first start tag in a template (other than those read as in a
    // head) sets how the builder reads the rest of its content: after a
    // <col> it ignores everything there but columns and templates, raw text
    // elements too, whose content it then reads as tags.
    if (Entry& top = stack_.back(); !top.foreign && top.name == "template") {
      // (Set once the tag is kept: the builder never sees one left out.)
      if (top.content == 0 && !oneOf(name, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script",
                                            "style", "template", "title"}))
        templateContent_ = static_cast<uint8_t>(static_cast<int>(name == "col" ? Mode::kColGroup : Mode::kBody) + 1);
      const uint8_t content = top.content != 0 ? top.content : templateContent_;
      if (content == static_cast<int>(Mode::kColGroup) + 1 && name != "template") return true;
    }
    if (name == "html" || name == "head" || name == "body" || name == "frameset") return true;
    // In a select the builder ignores most tags, plaintext and raw text
    // ones too.
    const bool inSelect = latest("select") > latest("template");
    if (name == "plaintext" && !inSelect) return openPlaintext(i);
    if (isRawText(name) && (name == "script" || !inSelect)) {
      i = pastRawText(i, name);
      return true;
    }
    if ((!isSpecial(name, false) && !oneOf(name, {"main", "rb", "rtc", "rp", "rt"})) ||
        oneOf(name, {"img", "input", "br", "embed", "wbr", "keygen", "area", "applet", "marquee", "object", "select",
                     "button", "xmp", "isindex", "noscript"}))
      reconstruct();
    if (name == "isindex") {
      dropAnyway_ = stack_.size() + 2 >= max_;
      isindexDepth_ = stack_.size() + 2;
      return true;
    }
    // Table parts count the body, row and column group the builder may
    // open around them.
    if (oneOf(name, {"tr", "td", "th"})) pushes.push_back("tbody");
    if (name == "td" || name == "th") pushes.push_back("tr");
    if (name == "col") {
      pushes.push_back("colgroup");
      return true;
    }
    if (isVoid(name) || name == "frame") return true;
    if ((name == "svg" || name == "math") && t.selfClosing) return true;
    foreign = name == "svg" || name == "math";
    pushes.push_back(name);
    return true;
  }

  // key: the name as the builder compares it with HTML elements (see
  // htmlName).
  void templateEndTag(std::string_view name, std::string_view key, bool asWritten) {
    if (name == "br") {
      reconstruct();
      return;
    }
    if (name == "template") {
      closeMarked(static_cast<size_t>(latest("template")));
      return;
    }
    const Entry& top = stack_.back();
    // (A foreign element's end tag closes it only as written: see endTag.)
    if (top.name != (top.foreign ? name : key) || (top.foreign && !asWritten)) return;
    if (top.foreign || !isFormatting(name)) {
      pop();
      return;
    }
    // A formatting element closes when it is the current element and the
    // list holds no later one of its name (a menu of links in a template
    // would otherwise count a level a link); past that, the builder may
    // ignore the tag or move elements, and the model keeps counting.
    const int32_t f = listed(name);
    if (listIndexOf(top.id) < 0) pop();
    else if (f >= 0 && active_[static_cast<size_t>(f)].id == top.id) pop(true);
  }

  // The index in the list of the latest entry of that name since the last
  // marker, or -1.
  int32_t listed(std::string_view name) const {
    for (size_t k = active_.size(); k-- > 0;) {
      if (active_[k].name.empty()) return -1;
      if (active_[k].name == name) return static_cast<int32_t>(k);
    }
    return -1;
  }

  int32_t stackIndexOf(uint32_t id) const {
    if (id == 0) return -1;
    for (size_t k = stack_.size(); k-- > 0;)
      if (stack_[k].id == id) return static_cast<int32_t>(k);
    return -1;
  }

  int32_t listIndexOf(uint32_t id) const {
    if (id == 0) return -1;
    for (size_t k = active_.size(); k-- > 0;)
      if (active_[k].id == id && !active_[k].name.empty()) return static_cast<int32_t>(k);
    return -1;
  }

  // Drops the index of the entries from k up, before the stack changes
  // there; reindex(k) sets it again after.
  void unindex(size_t k) {
    for (size_t j = stack_.size(); j-- > k;) positions_[stack_[j].name].pop_back();
  }
  void reindex(size_t k) {
    for (size_t j = k; j < stack_.size(); ++j) {
      link(j);
      positions_[stack_[j].name].push_back(static_cast<int32_t>(j));
    }
  }

  // Takes an element off the stack without closing what it holds: in the
  // tree, those stay inside it, so it still counts for their depth, as a
  // nameless entry that closes with them.
  void removeFromStack(uint32_t id) {
    const int32_t at = stackIndexOf(id);
    if (at < 0) return;
    unindex(static_cast<size_t>(at));
    stack_[at].name.clear();
    stack_[at].id = ++lastId_;
    reindex(static_cast<size_t>(at));
    dropPlaceholders();
  }

  void dropPlaceholders() {
    while (!stack_.empty() && stack_.back().name.empty()) {
      positions_[std::string()].pop_back();
      if (undo_.active) undo_.changes.push_back({Change::kPopped, std::move(stack_.back()), {}});
      stack_.pop_back();
    }
  }

  // The builder's handling of the end tag of a formatting element (the
  // "adoption agency"); it never falls back to the rules for other end tags.
  void adoption(std::string_view name) {
    if (!stack_.empty() && !stack_.back().foreign && stack_.back().name == name && listIndexOf(stack_.back().id) < 0) {
      pop();
      return;
    }
    for (int outer = 0; outer < 8; ++outer) {
      // Not on the list: the builder ignores the end tag.
      const int32_t f = listed(name);
      if (f < 0) return;
      const uint32_t feId = active_[static_cast<size_t>(f)].id;
      const int32_t fe = stackIndexOf(feId);
      if (fe < 0) {
        active_.erase(active_.begin() + f);
        return;
      }
      if (inScope(name, kScope) < 0) return;  // ignored
      size_t fb = static_cast<size_t>(fe) + 1;
      while (fb < stack_.size() && !special(stack_[fb])) ++fb;
      if (fb == stack_.size()) {
        popTo(static_cast<size_t>(fe));  // forgets it on the list too
        return;
      }
      // Elements between the formatting one and the furthest block that are
      // on the list are copied, the others leave the stack; a copy of the
      // formatting element opens above the furthest block. The builder
      // should move the furthest block up the tree, but does not always:
      // the elements that left the stack stay counted (nameless) until the
      // block closes.
      const size_t from = static_cast<size_t>(fe);
      unindex(from);
      uint32_t bookmarkAfter = 0;  // 0: the formatting element's place
      size_t node = fb;
      for (int inner = 1;; ++inner) {
        --node;
        if (node == from) break;
        const int32_t li = listIndexOf(stack_[node].id);
        if (inner > 3 && li >= 0) {
          // Past the third, the builder (0.10.1) forgets the element on the
          // list but leaves it open where it was, still taking content.
          active_.erase(active_.begin() + li);
          continue;
        }
        if (li < 0) {
          stack_[node].name.clear();
          stack_[node].id = ++lastId_;
          continue;
        }
        const uint32_t copy = ++lastId_;
        stack_[node].id = copy;
        active_[static_cast<size_t>(li)].id = copy;
        if (bookmarkAfter == 0) bookmarkAfter = copy;
      }
      Entry moved = stack_[from];
      moved.id = ++lastId_;
      const uint32_t newId = moved.id;
      stack_[from].name.clear();
      stack_[from].id = ++lastId_;
      stack_.insert(stack_.begin() + static_cast<std::ptrdiff_t>(fb + 1), std::move(moved));
      const int32_t old = listIndexOf(feId);
      if (old >= 0) {
        Formatting entry = active_[static_cast<size_t>(old)];
        entry.id = newId;
        if (bookmarkAfter == 0) {
          active_[static_cast<size_t>(old)] = entry;
        } else {
          active_.erase(active_.begin() + old);
          const int32_t after = listIndexOf(bookmarkAfter);
          active_.insert(active_.begin() + (after < 0 ? static_cast<std::ptrdiff_t>(active_.size()) : after + 1), entry);
        }
      }
      reindex(from);
    }
  }

  void endTag(const std::string& tag, size_t start, size_t end) {
    if (auto d = dropped_.find(tag); d != dropped_.end() && d->second > 0) {
      --d->second;
      drop(start, end);
      return;
    }
    std::string_view name = tag;
    const std::string_view key = htmlName(tag);
    if (head_ != Head::kBody && latest("template") < 0 && headEndTag(name)) return;
    // Foreign elements close by name (in a template too), down to the first
    // HTML element, from where the HTML rules apply; the builder compares
    // the end tag as written, so one with anything after its name closes
    // none.
    if (!stack_.empty() && stack_.back().foreign && end - start == name.size() + 3) {
      for (size_t k = stack_.size(); k-- > 0;) {
        if (!stack_[k].foreign) break;
        if (base::AsciiEqualFold(stack_[k].name, name)) {
          popTo(k);
          return;
        }
      }
    }
    if (latest("template") >= 0) {
      templateEndTag(name, key, end - start == name.size() + 3);
      return;
    }
    name = key;  // from here on, HTML elements
    for (;;) {
      size_t at = 0;
      const Mode m = mode(&at);
      if (m == Mode::kFrameset) {
        if (name == "frameset" && topIs({"frameset"})) pop();
        return;
      }
      if (m == Mode::kSelect || m == Mode::kSelectInTable) {
        const int32_t sel = latest("select");
        if (m == Mode::kSelectInTable && oneOf(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"})) {
          if (inScope(name, kTableScope) < 0) return;
          popTo(static_cast<size_t>(sel));
          continue;
        }
        if (name == "optgroup") {
          if (topIs({"option"}) && stack_.size() >= 2 && !stack_[stack_.size() - 2].foreign &&
              stack_[stack_.size() - 2].name == "optgroup")
            pop();
          if (topIs({"optgroup"})) pop();
          return;
        }
        if (name == "option") {
          if (topIs({"option"})) pop();
          return;
        }
        if (name == "select") {
          popTo(static_cast<size_t>(sel));
          return;
        }
        if (name != "template") return;
      }
      if (name == "html" || name == "body") return;
      const bool tablePart = isTablePart(name);
      if (m != Mode::kBody && m != Mode::kTemplate && stack_[at].name == "template" && !stack_[at].foreign &&
          name != "template") {
        if (m == Mode::kColGroup || tablePart || name == "table") return;
      }
      if (m == Mode::kCell) {
        if (name == "td" || name == "th") {
          if (int32_t c = inScope(name, kTableScope); c >= 0) closeMarked(static_cast<size_t>(c));
          return;
        }
        if (oneOf(name, {"caption", "col", "colgroup"})) return;
        if (oneOf(name, {"table", "tbody", "tfoot", "thead", "tr"})) {
          if (inScope(name, kTableScope) < 0) return;
          closeMarked(at);
          continue;
        }
      } else if (m == Mode::kColGroup) {
        if (name == "col") return;
        if (name == "colgroup") {
          if (topIs({"colgroup"})) pop();
          return;
        }
        if (name != "template") {
          if (!topIs({"colgroup"})) return;
          pop();
          continue;
        }
      } else if (m == Mode::kCaption || m == Mode::kRow || m == Mode::kTableBody || m == Mode::kTable) {
        const bool section = name == "tbody" || name == "tfoot" || name == "thead";
        if (m == Mode::kRow && section) {
          if (inScope(name, kTableScope) < 0) return;
          popTo(at);
          continue;
        }
        if (m == Mode::kTableBody && section) {
          if (int32_t b = inScope(name, kTableScope); b >= 0) {
            popAbove(at);
            pop();
          }
          return;
        }
        // The part's own end tag closes it; the table's closes it and is
        // read again by the part around it; other table parts' are ignored.
        const bool own = name == stack_[at].name;
        if (own || name == "table") {
          if (stack_[at].name == "caption") closeMarked(at);
          else popTo(at);
          if (own) return;
          continue;
        }
        if (tablePart) return;
      } else if (tablePart) {
        return;  // no table open: the builder ignores it
      }
      break;
    }
    if (name == "br") {
      reconstruct();  // read as a <br> (which the builder lets a frameset follow)
      return;
    }
    if (isFormatting(name)) {
      // Near the cap, an end tag that would move the element past a block
      // (which leaves a level behind each time) is left out.
      if (stack_.size() + 8 > max_) {
        const int32_t f = listed(name);
        const int32_t fe = f < 0 ? -1 : stackIndexOf(active_[static_cast<size_t>(f)].id);
        bool block = false;
        for (size_t k = fe < 0 ? stack_.size() : static_cast<size_t>(fe) + 1; k < stack_.size() && !block; ++k)
          block = special(stack_[k]);
        if (block) {
          tooDeep_ = true;
          drop(start, end);
          return;
        }
      }
      adoption(name);
      return;
    }
    if (name == "form" && latest("template") < 0) {
      const uint32_t id = formPtr_;
      formPtr_ = 0;
      const int32_t f = stackIndexOf(id);
      if (f < 0 || inScope("form", kScope) != f) return;
      impliedEnds();
      removeFromStack(id);
      return;
    }
    if (isHeading(name)) {
      int32_t h = -1;
      for (std::string_view hn : {"h1", "h2", "h3", "h4", "h5", "h6"}) h = std::max(h, latest(hn));
      if (h >= 0 && stack_.back().below[kScope] <= h) popTo(static_cast<size_t>(h));
      return;
    }
    if (name == "p" && inScope("p", kButtonScope) < 0) return;  // an empty p opens and closes
    // Any other element: the nearest HTML one of that name, unless a
    // special element (or the scope the tag needs) stands above it.
    const int32_t at = latest(name);
    if (at < 0) return;
    Stopper s = kSpecial;
    // Blocks, list items and the like close in scope; other special
    // elements (noscript, frames, ...) as any other end tag.
    if (name == "li" || name == "p" || oneOf(name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th"}) ||
        oneOf(name, {"address", "article", "aside", "blockquote", "button", "center", "details", "dir", "div", "dl",
                     "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu",
                     "nav", "ol", "pre", "section", "summary", "ul", "dd", "dt", "applet", "marquee", "object",
                     "template"})) {
      s = name == "li"                                 ? kListScope
          : name == "p"                                ? kButtonScope
          : oneOf(name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th"}) ? kTableScope
                                                       : kScope;
    }
    if (stack_.back().below[s] > at) return;
    // Foreign elements of that name above it are passed over by the walk.
    if (oneOf(name, {"applet", "marquee", "object", "template"})) closeMarked(static_cast<size_t>(at));
    else popTo(static_cast<size_t>(at));
  }

  std::string_view s_;
  size_t max_;
  std::vector<Entry> stack_;
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<int32_t>, NameHash, std::equal_to<>> positions_;
  std::unordered_map<std::string, int> dropped_;
  std::vector<Formatting> active_;
  std::vector<std::string_view> pushes_;
  Undo undo_;
  uint32_t formPtr_ = 0;  // the builder's form element pointer (an id)
  bool quirks_ = true;    // no doctype, or an old one
  bool dropAnyway_ = false;
  uint8_t templateContent_ = 0;  // how the template being started reads its content
  size_t isindexDepth_ = 0;      // an isindex kept: the depth of its label
  bool unsafe_ = false;   // the tag would take the builder where it aborts
  bool tooDeep_ = false;  // a tag was left out for the depth
  bool plaintext_ = false;
  bool framesetOk_ = true;
  Head head_ = Head::kIn;
  const base::Context* ctx_ = nullptr;
  bool stopped_ = false;
  bool inheritsNamespace_ = false;
  size_t deepest_ = 0;
  bool seenContent_ = false;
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

base::Result<std::optional<std::string>> CapNesting(std::string_view html, const base::Context& ctx,
                                                    size_t max_depth, bool* too_deep) {
  if (max_depth == 0) max_depth = 1;
  Capper c(html, max_depth, &ctx);
  std::optional<std::string> out = c.Run();
  if (c.Stopped()) return std::unexpected(*ctx.Err());
  if (too_deep) *too_deep = c.TooDeep();
  return out;
}

size_t ModelledDepth(std::string_view html, size_t max_depth) {
  if (max_depth == 0) max_depth = 1;
  Capper c(html, max_depth);
  c.Run();
  return c.Deepest();
}

}  // namespace html
