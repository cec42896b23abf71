/*
 * Compiles CSS selector text and finds the elements of a tree that match it. Selector::Compile
 * runs Parser over the text and keeps the resulting SelectorList in an Impl; First and All walk
 * the nodes below a root, pass over elements whose tag cannot fit, and test the rest. A test
 * starts with the rightmost compound on the element itself and works left through parents and
 * earlier siblings. :not() and :has() hold lists of their own, so matching calls itself for them.
 * The Memo of ancestor searches lives for a single query.
 */
#include "html/selector.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/strings.h"

namespace html {

namespace {

// ---- compiled form ------------------------------------------------------------

enum class Comb { Descendant, Child, Adjacent, Sibling };

struct AttrTest {
  enum Op { Exists, Equals, Includes, Dash, Prefix, Suffix, Substring };
  std::string name;  // lower case
  Op op = Exists;
  std::string value;
  bool icase = false;
};

// Stands for the positions a*n + b with n = 0, 1, 2 and so on, counted from 1 among the element
// siblings. 2n+1 gives 1, 3, 5; -n+3 gives 3, 2, 1.
struct Nth {
  int64_t a = 0, b = 1;
  bool from_end = false;
  bool of_type = false;
};

// Compounds hold selector lists and these hold compounds again. The circle works because
// std::vector may be declared with a type that is not complete yet.
struct SelectorList;
struct Compound;

// A parsed selector has one combinator fewer than it has compounds. "div > p a" gives three
// compounds with Child and Descendant between them.
struct Complex {
  std::vector<Compound> compounds;  // left to right
  std::vector<Comb> combs;          // combs[i] joins compounds[i] and compounds[i + 1]
};

struct SelectorList {
  std::vector<Complex> items;
};

// All the tests in a compound must hold for one element. Within one entry of nots or has, the
// listed selectors are alternatives.
struct Compound {
  std::string tag;  // lower case; empty matches any element
  bool anchor = false;  // the element a :has() is evaluated for
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttrTest> attrs;
  std::vector<Nth> nths;
  bool root = false;
  bool empty = false;
  std::vector<SelectorList> nots;
  std::vector<SelectorList> has;  // each item's first compound is the anchor
};


bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// ---- parser -------------------------------------------------------------------------

constexpr int kMaxNesting = 32;
// Counts the anchor of a :has() too. Matching recurses from compound to compound, so this limit
// also bounds the stack it uses.
constexpr size_t kMaxCompounds = 256;

// Recursive descent over s_ with pos_ as the cursor. The parse methods return false once setError
// has run, and their callers hand that straight up without using what was read so far.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  base::Result<SelectorList> ParseAll() {
    SelectorList list;
    if (!parseList(list, false, 0)) return fail();
    skipWs();
    // parseList stops without an error at what it does not know, such as a stray ")", so leftover
    // text has to be caught here.
    if (pos_ < s_.size()) {
      setError("unexpected character");
      return fail();
    }
    return list;
  }

 private:
  std::unexpected<base::Error> fail() const {
    return base::Fail(fmt::format("invalid selector \"{}\": {} at offset {}", s_, error_, errpos_),
                      base::ErrorKind::Invalid);
  }
  // Keeps the first message and its offset. Returning false lets a caller report and leave in one
  // statement.
  bool setError(std::string_view what) {
    if (error_.empty()) {
      error_ = std::string(what);
      errpos_ = pos_;
    }
    return false;
  }

  bool atEnd() const { return pos_ >= s_.size(); }
  // Past the end this gives a zero byte, so the look-ahead tests need no bounds check. A zero byte
  // in the text looks the same, which is why the end itself is tested with atEnd().
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool skipWs() {
    size_t start = pos_;
    while (!atEnd() && isAsciiSpace(s_[pos_])) ++pos_;
    return pos_ > start;
  }

  static bool nameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
  }
  static bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
  bool validEscape(size_t at) const {
    return at + 1 < s_.size() && s_[at] == '\\' && s_[at + 1] != '\n' && s_[at + 1] != '\r' && s_[at + 1] != '\f';
  }

  // Reads one escape sequence (pos_ at the backslash) into out.
  void readEscape(std::string& out) {
    ++pos_;  // backslash
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (hex(peek())) {
      uint32_t cp = 0;
      int n = 0;
      while (n < 6 && hex(peek())) {
        char c = s_[pos_++];
        cp = cp * 16 + (c <= '9' ? c - '0' : (c | 32) - 'a' + 10);
        ++n;
      }
      // One white space character after the digits belongs to the escape, and CR LF counts as one.
      // It separates the code from a digit that follows: "\31 23" reads as 123.
      if (isAsciiSpace(peek())) {
        if (peek() == '\r' && peek(1) == '\n') ++pos_;
        ++pos_;
      }
      // Zero, surrogates and numbers past U+10FFFF become the replacement character U+FFFD, so
      // AppendRune is handed only code points that have a UTF-8 form.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      base::AppendRune(out, static_cast<char32_t>(cp));
      return;
    }
    // Callers have checked that a byte follows the backslash. Of a multi-byte character only the
    // first byte is taken here; the rest come in through the caller's loop as ordinary bytes.
    out += s_[pos_++];
  }

  // A hyphen alone starts no name: "-a" and "--x" are names, "-3" is not.
  bool identStartsHere() const {
    size_t i = pos_;
    if (i < s_.size() && s_[i] == '-') {
      ++i;
      if (i < s_.size() && (s_[i] == '-' || nameStart(s_[i]))) return true;
      return validEscape(i);
    }
    if (i < s_.size() && nameStart(s_[i])) return true;
    return validEscape(i);
  }

  bool readIdent(std::string& out) {
    if (!identStartsHere()) return setError("expected a name");
    while (!atEnd()) {
      unsigned char c = s_[pos_];
      if (nameChar(c)) {
        out += static_cast<char>(c);
        ++pos_;
      } else if (validEscape(pos_)) {
        readEscape(out);
      } else {
        break;
      }
    }
    return true;
  }

  bool readString(std::string& out) {
    char quote = s_[pos_++];
    while (true) {
      if (atEnd()) return setError("unterminated string");
      char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        return true;
      }
      if (c == '\n' || c == '\r' || c == '\f') return setError("line break in string");
      // A backslash at the very end is stepped over, so the next turn reports an unterminated
      // string. One before a line break joins the two lines and adds nothing to the value.
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) {
          ++pos_;
          continue;
        }
        char n = s_[pos_ + 1];
        if (n == '\n' || n == '\f') {
          pos_ += 2;
          continue;
        }
        if (n == '\r') {
          pos_ += 2;
          if (peek() == '\n') ++pos_;
          continue;
        }
        readEscape(out);
        continue;
      }
      out += c;
      ++pos_;
    }
  }

  // A list of complex selectors up to the end or a ")" (when nested).
  bool parseList(SelectorList& list, bool relative, int depth) {
    if (depth > kMaxNesting) return setError("selector nested too deeply");
    while (true) {
      skipWs();
      Complex c;
      if (!parseComplex(c, relative, depth)) return false;
      list.items.push_back(std::move(c));
      skipWs();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      return true;
    }
  }

  bool readCombinator(Comb& comb) {
    bool ws = skipWs();
    char c = peek();
    if (c == '>' || c == '+' || c == '~') {
      ++pos_;
      comb = c == '>' ? Comb::Child : c == '+' ? Comb::Adjacent : Comb::Sibling;
      skipWs();
      return true;
    }
    // White space is a combinator only when a further compound follows; before a comma, a ")" or
    // the end it is padding. On false the white space may already be consumed, so the caller puts
    // pos_ back.
    if (ws && !atEnd() && c != ',' && c != ')') {
      comb = Comb::Descendant;
      return true;
    }
    return false;
  }

  bool parseComplex(Complex& c, bool relative, int depth) {
    // Inside :has() a selector starts from the element under test. An anchor compound stands for
    // it, so ":has(> img)" becomes anchor, Child, img; without a leading combinator the link is
    // Descendant.
    if (relative) {
      Compound anchor;
      anchor.anchor = true;
      c.compounds.push_back(std::move(anchor));
      Comb lead = Comb::Descendant;
      char ch = peek();
      if (ch == '>' || ch == '+' || ch == '~') {
        ++pos_;
        lead = ch == '>' ? Comb::Child : ch == '+' ? Comb::Adjacent : Comb::Sibling;
        skipWs();
      }
      c.combs.push_back(lead);
    }
    while (true) {
      Compound comp;
      if (!parseCompound(comp, depth)) return false;
      c.compounds.push_back(std::move(comp));
      if (c.compounds.size() > kMaxCompounds) return setError("selector too long");
      Comb comb;
      size_t save = pos_;
      if (!readCombinator(comb)) {
        pos_ = save;
        skipWs();
        return true;
      }
      c.combs.push_back(comb);
    }
  }

  bool parseCompound(Compound& comp, int depth) {
    // Stays false when neither a tag nor a test was read, which is how "a,,b" or a top-level "> p"
    // is refused.
    bool any = false;
    if (peek() == '*') {
      ++pos_;
      any = true;
    } else if (identStartsHere()) {
      std::string tag;
      readIdent(tag);
      comp.tag = base::AsciiLower(tag);
      any = true;
    }
    if (peek() == '|') return setError("namespaces are not supported");
    while (!atEnd()) {
      char c = peek();
      if (c == '#') {
        ++pos_;
        std::string id;
        if (!readIdent(id)) return false;
        comp.ids.push_back(std::move(id));
      } else if (c == '.') {
        ++pos_;
        std::string cls;
        if (!readIdent(cls)) return false;
        comp.classes.push_back(std::move(cls));
      } else if (c == '[') {
        if (!parseAttr(comp)) return false;
      } else if (c == ':') {
        if (!parsePseudo(comp, depth)) return false;
      } else {
        break;
      }
      any = true;
    }
    if (!any) return setError("expected a selector");
    return true;
  }

  bool parseAttr(Compound& comp) {
    ++pos_;  // [
    skipWs();
    AttrTest t;
    std::string name;
    if (!readIdent(name)) return false;
    t.name = base::AsciiLower(name);
    if (peek() == '|' && peek(1) != '=') return setError("namespaces are not supported");
    skipWs();
    if (peek() == ']') {
      ++pos_;
      comp.attrs.push_back(std::move(t));
      return true;
    }
    char c = peek();
    if (c == '=') {
      t.op = AttrTest::Equals;
      ++pos_;
    } else if ((c == '~' || c == '|' || c == '^' || c == '$' || c == '*') && peek(1) == '=') {
      t.op = c == '~'   ? AttrTest::Includes
             : c == '|' ? AttrTest::Dash
             : c == '^' ? AttrTest::Prefix
             : c == '$' ? AttrTest::Suffix
                        : AttrTest::Substring;
      pos_ += 2;
    } else {
      return setError("expected an attribute operator");
    }
    skipWs();
    if (peek() == '"' || peek() == '\'') {
      if (!readString(t.value)) return false;
    } else if (!readIdent(t.value)) {
      return false;
    }
    skipWs();
    // The flag after a value is i or s, and s leaves the default. After an unquoted value white
    // space must come first, as readIdent would take the letter as part of the value.
    if ((peek() | 32) == 'i' || (peek() | 32) == 's') {
      bool next_ok = pos_ + 1 >= s_.size() || isAsciiSpace(peek(1)) || peek(1) == ']';
      if (!next_ok) return setError("unexpected attribute flag");
      t.icase = (peek() | 32) == 'i';
      ++pos_;
      skipWs();
    }
    if (peek() != ']') return setError("expected ]");
    ++pos_;
    comp.attrs.push_back(std::move(t));
    return true;
  }

  bool parseNth(std::string_view raw, Nth& nth) {
    std::string s;
    for (char c : raw) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view v = base::Trim(s, " \t\n\r\f");
    // The words go first: "even" contains an n and would otherwise be split as a formula.
    if (v == "odd") {
      nth.a = 2;
      nth.b = 1;
      return true;
    }
    if (v == "even") {
      nth.a = 2;
      nth.b = 0;
      return true;
    }
    auto readInt = [](std::string_view t, int64_t& out) {
      if (t.empty()) return false;
      for (char c : t)
        if (c < '0' || c > '9') return false;
      // Nine digits at most keep a and b small, so the sign changes here and the subtraction in
      // nthMatches cannot overflow.
      if (t.size() > 9) return false;
      auto r = std::from_chars(t.data(), t.data() + t.size(), out);
      return r.ec == std::errc();
    };
    size_t n = v.find('n');
    if (n == std::string_view::npos) {
      int64_t sign = 1;
      std::string_view t = v;
      if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        sign = t[0] == '-' ? -1 : 1;
        t.remove_prefix(1);
      }
      int64_t b;
      if (!readInt(t, b)) return setError("bad An+B");
      nth.a = 0;
      nth.b = sign * b;
      return true;
    }
    // What stands before the n is a, what follows is b. For "-n+3" as is "-", so a = -1, and rest
    // is "+3", so b = 3. A missing b is 0, and one without a sign, as in "2n1", is refused.
    std::string_view as = v.substr(0, n);
    std::string_view rest = v.substr(n + 1);
    if (as.empty() || as == "+") nth.a = 1;
    else if (as == "-") nth.a = -1;
    else {
      int64_t sign = 1;
      if (as[0] == '+' || as[0] == '-') {
        sign = as[0] == '-' ? -1 : 1;
        as.remove_prefix(1);
      }
      int64_t a;
      if (!readInt(as, a)) return setError("bad An+B");
      nth.a = sign * a;
    }
    rest = base::Trim(rest, " \t\n\r\f");
    if (rest.empty()) {
      nth.b = 0;
      return true;
    }
    if (rest[0] != '+' && rest[0] != '-') return setError("bad An+B");
    int64_t sign = rest[0] == '-' ? -1 : 1;
    rest = base::Trim(rest.substr(1), " \t\n\r\f");
    int64_t b;
    if (!readInt(rest, b)) return setError("bad An+B");
    nth.b = sign * b;
    return true;
  }

  bool parsePseudo(Compound& comp, int depth) {
    ++pos_;  // :
    if (peek() == ':') return setError("pseudo-elements are not supported");
    std::string name;
    if (!readIdent(name)) return false;
    name = base::AsciiLower(name);
    if (peek() != '(') {
      Nth nth;
      if (name == "first-child") {
        nth = {0, 1, false, false};
      } else if (name == "last-child") {
        nth = {0, 1, true, false};
      } else if (name == "only-child") {
        comp.nths.push_back({0, 1, false, false});
        nth = {0, 1, true, false};
      } else if (name == "first-of-type") {
        nth = {0, 1, false, true};
      } else if (name == "last-of-type") {
        nth = {0, 1, true, true};
      } else if (name == "root") {
        comp.root = true;
        return true;
      } else if (name == "empty") {
        comp.empty = true;
        return true;
      } else {
        return setError("unknown pseudo-class");
      }
      comp.nths.push_back(nth);
      return true;
    }
    ++pos_;  // (
    if (name == "not" || name == "has") {
      // in_has_ stays set while the inner list is parsed, so a :has() is also refused when it sits
      // in a :not() inside another. It is put back afterwards, which lets two stand side by side.
      if (name == "has" && in_has_) return setError(":has() cannot nest");
      bool was = in_has_;
      if (name == "has") in_has_ = true;
      SelectorList inner;
      bool ok = parseList(inner, name == "has", depth + 1);
      in_has_ = was;
      if (!ok) return false;
      skipWs();
      if (peek() != ')') return setError("expected )");
      ++pos_;
      (name == "not" ? comp.nots : comp.has).push_back(std::move(inner));
      return true;
    }
    Nth nth;
    if (name == "nth-child") nth = {0, 0, false, false};
    else if (name == "nth-last-child") nth = {0, 0, true, false};
    else if (name == "nth-of-type") nth = {0, 0, false, true};
    else return setError("unknown pseudo-class");
    size_t close = s_.find(')', pos_);
    if (close == std::string_view::npos) return setError("expected )");
    if (!parseNth(s_.substr(pos_, close - pos_), nth)) return false;
    pos_ = close + 1;
    comp.nths.push_back(nth);
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool in_has_ = false;
  std::string error_;
  size_t errpos_ = 0;
};

// ---- matching -------------------------------------------------------------------

enum class M { Match, NoMatch, FailsAllSiblings, FailsCompletely };

bool matchesList(const SelectorList& list, const Node* n);

bool hasToken(std::string_view list, std::string_view token, bool icase) {
  if (token.empty()) return false;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && isAsciiSpace(list[i])) ++i;
    size_t start = i;
    while (i < list.size() && !isAsciiSpace(list[i])) ++i;
    std::string_view t = list.substr(start, i - start);
    if (!t.empty() && (icase ? base::AsciiEqualFold(t, token) : t == token)) return true;
  }
  return false;
}

// The first attribute of that name wins, and nullopt tells a missing one from an empty value. The
// view points into the node and holds only while the attribute stays as it is.
std::optional<std::string_view> attrFold(const Node* n, std::string_view lower_name) {
  for (const auto& a : n->attrs())
    if (base::AsciiEqualFold(a.name, lower_name)) return std::string_view(a.value);
  return std::nullopt;
}

bool eq(std::string_view a, std::string_view b, bool icase) { return icase ? base::AsciiEqualFold(a, b) : a == b; }

bool attrMatches(const AttrTest& t, const Node* n) {
  auto v = attrFold(n, t.name);
  if (!v) return false;
  std::string_view val = *v;
  const std::string& want = t.value;
  switch (t.op) {
    case AttrTest::Exists: return true;
    case AttrTest::Equals: return eq(val, want, t.icase);
    case AttrTest::Includes:
      for (char c : want)
        if (isAsciiSpace(c)) return false;
      return hasToken(val, want, t.icase);
    case AttrTest::Dash:
      // For want "en" this case takes "en" and "en-US" but not "english", whose third character is
      // no hyphen.
      if (eq(val, want, t.icase)) return true;
      return val.size() > want.size() && val[want.size()] == '-' && eq(val.substr(0, want.size()), want, t.icase);
    case AttrTest::Prefix:
      // An empty value matches nothing with ^=, and the same goes for $= and *= below.
      return !want.empty() && val.size() >= want.size() && eq(val.substr(0, want.size()), want, t.icase);
    case AttrTest::Suffix:
      return !want.empty() && val.size() >= want.size() && eq(val.substr(val.size() - want.size()), want, t.icase);
    case AttrTest::Substring:
      if (want.empty() || val.size() < want.size()) return false;
      if (!t.icase) return val.find(want) != std::string_view::npos;
      for (size_t i = 0; i + want.size() <= val.size(); ++i)
        if (base::AsciiEqualFold(val.substr(i, want.size()), want)) return true;
      return false;
  }
  return false;
}

bool nthMatches(const Nth& nth, const Node* n) {
  int64_t idx = 1;
  if (!nth.from_end) {
    for (const Node* s = n->PrevElementSibling(); s; s = s->PrevElementSibling())
      if (!nth.of_type || base::AsciiEqualFold(s->name(), n->name())) ++idx;
  } else {
    for (const Node* s = n->NextElementSibling(); s; s = s->NextElementSibling())
      if (!nth.of_type || base::AsciiEqualFold(s->name(), n->name())) ++idx;
  }
  if (nth.a == 0) return idx == nth.b;
  // Asks for a whole n >= 0 with a*n = d. For -n+3, position 2 gives d = -1 and n = 1, a match;
  // position 4 gives d = 1 and n = -1, none. a = 0 was handled above, so nothing divides by zero.
  int64_t d = idx - nth.b;
  return d % nth.a == 0 && d / nth.a >= 0;
}

bool hasMatches(const SelectorList& list, const Node* anchor);

bool compoundMatches(const Compound& c, const Node* n, const Node* anchor) {
  if (!n->IsElement()) return false;
  if (c.anchor) return n == anchor;
  if (!c.tag.empty() && !base::AsciiEqualFold(n->name(), c.tag)) return false;
  for (const auto& id : c.ids) {
    auto v = attrFold(n, "id");
    if (!v || *v != id) return false;
  }
  if (!c.classes.empty()) {
    auto v = attrFold(n, "class");
    if (!v) return false;
    for (const auto& cls : c.classes)
      if (!hasToken(*v, cls, false)) return false;
  }
  for (const auto& t : c.attrs)
    if (!attrMatches(t, n)) return false;
  // Only an element directly under the document is a root, so the top of a detached subtree is
  // not.
  if (c.root && !(n->parent() && n->parent()->IsDocument())) return false;
  // Comments do not count, but any text does, white space included.
  if (c.empty) {
    for (const Node* ch = n->first_child(); ch; ch = ch->next_sibling())
      if (ch->IsElement() || (ch->IsText() && !ch->data().empty())) return false;
  }
  for (const auto& nth : c.nths)
    if (!nthMatches(nth, n)) return false;
  for (const auto& list : c.nots)
    if (matchesList(list, n)) return false;
  for (const auto& list : c.has)
    if (!hasMatches(list, n)) return false;
  return true;
}

const Node* elementParent(const Node* n) {
  const Node* p = n->parent();
  return p && p->IsElement() ? p : nullptr;
}

// Per-query memory of descendant searches: for compound k and a node p, the
// outcome of looking for compound k at p or above. Without it a selector such
// as "div span" walks to the root from every span, which is quadratic on
// deeply nested pages. Filled only once a walk gets long.
struct Memo {
  std::vector<std::unordered_map<const Node*, M>> by_compound;
};
constexpr size_t kMemoAfter = 16;

M matchAt(const Complex& c, size_t k, const Node* n, const Node* anchor, Memo* memo);

M descendantSearch(const Complex& c, size_t k, const Node* start, const Node* anchor, Memo* memo) {
  std::unordered_map<const Node*, M>* seen = nullptr;
  if (memo) {
    // Sized for all compounds on the first call, so seen stays valid while nested searches use the
    // maps of lower k.
    if (memo->by_compound.size() < c.compounds.size()) memo->by_compound.resize(c.compounds.size());
    seen = &memo->by_compound[k];
  }
  std::vector<const Node*> path;
  M result = M::FailsCompletely;
  for (const Node* p = start; p; p = elementParent(p)) {
    if (seen && !seen->empty()) {
      auto it = seen->find(p);
      if (it != seen->end()) {
        result = it->second;
        break;
      }
    }
    if (seen) path.push_back(p);
    M r = matchAt(c, k, p, anchor, memo);
    // FailsCompletely means that no higher ancestor can help either. NoMatch and FailsAllSiblings
    // rule out only p, as the next ancestor has other siblings, so the walk goes on.
    if (r == M::Match || r == M::FailsCompletely) {
      result = r;
      break;
    }
  }
  // Each node passed on the way failed by itself, so a search that starts at any of them ends with
  // this same result.
  if (seen && path.size() > kMemoAfter)
    for (const Node* p : path) seen->emplace(p, result);
  return result;
}

// Matches compounds[0..k] of c with compounds[k] at n. The failure kinds let
// the callers stop early: a failure that no other ancestor (or sibling) can
// mend ends their search.
M matchAt(const Complex& c, size_t k, const Node* n, const Node* anchor, Memo* memo) {
  if (!compoundMatches(c.compounds[k], n, anchor)) return M::NoMatch;
  if (k == 0) return M::Match;
  switch (c.combs[k - 1]) {
    case Comb::Descendant:
      return descendantSearch(c, k - 1, elementParent(n), anchor, memo);
    case Comb::Child: {
      const Node* p = elementParent(n);
      if (!p) return M::FailsCompletely;
      // A sibling-level failure propagates: n's siblings share this parent.
      return matchAt(c, k - 1, p, anchor, memo);
    }
    case Comb::Adjacent: {
      const Node* s = n->PrevElementSibling();
      // n is the first element among its siblings, so a caller stepping left has nowhere further
      // to go.
      if (!s) return M::FailsAllSiblings;
      return matchAt(c, k - 1, s, anchor, memo);
    }
    case Comb::Sibling:
      // Only NoMatch lets the loop go on. In "a b ~ c", a b without an a above it returns
      // FailsCompletely, and its siblings share those ancestors, so trying them is pointless.
      for (const Node* s = n->PrevElementSibling(); s; s = s->PrevElementSibling()) {
        M r = matchAt(c, k - 1, s, anchor, memo);
        if (r == M::Match || r == M::FailsAllSiblings || r == M::FailsCompletely) return r;
      }
      return M::FailsAllSiblings;
  }
  return M::NoMatch;
}

bool complexMatches(const Complex& c, const Node* n, const Node* anchor, Memo* memo = nullptr) {
  // Lists inside :not() and :has() run without a memo. For :has() an outcome depends on the
  // anchor, which the memo's key does not hold.
  return matchAt(c, c.compounds.size() - 1, n, anchor, memo) == M::Match;
}

// Top-level matching during one query, with a memo per complex selector.
bool matchesListMemo(const SelectorList& list, const Node* n, std::vector<Memo>& memos) {
  if (memos.size() < list.items.size()) memos.resize(list.items.size());
  for (size_t i = 0; i < list.items.size(); ++i)
    if (complexMatches(list.items[i], n, nullptr, &memos[i])) return true;
  return false;
}

bool matchesList(const SelectorList& list, const Node* n) {
  for (const auto& c : list.items)
    if (complexMatches(c, n, nullptr)) return true;
  return false;
}

bool hasMatches(const SelectorList& list, const Node* anchor) {
  for (const auto& c : list.items) {
    // parseComplex put the leading combinator at index 0. For + and ~ the match may be a later
    // sibling or sit below one, as in ":has(+ ul a)", so those subtrees are walked; complexMatches
    // then checks the link back to the anchor.
    Comb lead = c.combs[0];
    if (lead == Comb::Descendant || lead == Comb::Child) {
      for (const Node* d = Next(anchor, anchor); d; d = Next(d, anchor))
        if (d->IsElement() && complexMatches(c, d, anchor)) return true;
    } else {
      for (const Node* s = anchor->NextElementSibling(); s; s = s->NextElementSibling())
        for (const Node* d = s; d; d = Next(d, s))
          if (d->IsElement() && complexMatches(c, d, anchor)) return true;
    }
  }
  return false;
}

}  // namespace

struct Selector::Impl {
  SelectorList list;
  // When every selector of the list names the element's tag at its right
  // end, those tags (lower case): an element of another name cannot match,
  // so a query passes it by with one comparison. Empty otherwise.
  std::vector<std::string> tags;

  // Only a quick no: an element that passes still gets the full match.
  bool mayMatch(const Node* n) const {
    if (tags.empty()) return true;
    for (const auto& t : tags)
      if (base::AsciiEqualFold(n->name(), t)) return true;
    return false;
  }
};

base::Result<Selector> Selector::Compile(std::string_view text) {
  if (base::TrimSpace(text).empty()) return base::Fail("invalid selector: empty", base::ErrorKind::Invalid);
  Parser p(text);
  auto list = p.ParseAll();
  if (!list) return std::unexpected(list.error());
  Selector s;
  auto impl = std::make_shared<Impl>();
  impl->list = std::move(*list);
  for (const Complex& c : impl->list.items) {
    // A single selector without a tag at its right end, as in "div, .note", can match an element
    // of any name, so the filter is dropped for the whole list.
    if (c.compounds.empty() || c.compounds.back().tag.empty() || c.compounds.back().anchor) {
      impl->tags.clear();
      break;
    }
    const std::string& tag = c.compounds.back().tag;
    if (std::find(impl->tags.begin(), impl->tags.end(), tag) == impl->tags.end()) impl->tags.push_back(tag);
  }
  s.impl_ = std::move(impl);
  return s;
}

bool Selector::Matches(const Node* element) const {
  return impl_ && element && element->IsElement() && matchesList(impl_->list, element);
}

// root itself is not tested, but it and its ancestors still count as context: with a ul as root,
// "body li" finds the items in it. The memos last for this call only, because the tree may change
// before the next.
Node* Selector::First(const Node* root) const {
  if (!impl_ || !root) return nullptr;
  std::vector<Memo> memos;
  for (Node* n = Next(root, root); n; n = Next(n, root))
    if (n->IsElement() && impl_->mayMatch(n) && matchesListMemo(impl_->list, n, memos)) return n;
  return nullptr;
}

std::vector<Node*> Selector::All(const Node* root) const {
  std::vector<Node*> out;
  if (!impl_ || !root) return out;
  std::vector<Memo> memos;
  for (Node* n = Next(root, root); n; n = Next(n, root))
    if (n->IsElement() && impl_->mayMatch(n) && matchesListMemo(impl_->list, n, memos)) out.push_back(n);
  return out;
}

// A selector that does not compile gives null, just like one that matches nothing; call
// Selector::Compile to get the error.
Node* QueryFirst(const Node* root, std::string_view selector) {
  auto s = Selector::Compile(selector);
  return s ? s->First(root) : nullptr;
}

std::vector<Node*> QueryAll(const Node* root, std::string_view selector) {
  auto s = Selector::Compile(selector);
  return s ? s->All(root) : std::vector<Node*>{};
}

}  // namespace html
