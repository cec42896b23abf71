#include "html/linkscan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/strings.h"

namespace html {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The named character references the tokenizer also matches without their
// ";" (the legacy Latin-1 set).
constexpr std::string_view kLegacyNames[] = {
    "AElig",  "AMP",    "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "COPY",   "Ccedil", "ETH",
    "Eacute", "Ecirc",  "Egrave", "Euml",   "GT",     "Iacute", "Icirc",  "Igrave", "Iuml",   "LT",     "Ntilde",
    "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",   "QUOT",   "REG",    "THORN",  "Uacute", "Ucirc",
    "Ugrave", "Uuml",   "Yacute", "aacute", "acirc",  "acute",  "aelig",  "agrave", "amp",    "aring",  "atilde",
    "auml",   "brvbar", "ccedil", "cedil",  "cent",   "copy",   "curren", "deg",    "divide", "eacute", "ecirc",
    "egrave", "eth",    "euml",   "frac12", "frac14", "frac34", "gt",     "iacute", "icirc",  "iexcl",  "igrave",
    "iquest", "iuml",   "laquo",  "lt",     "macr",   "micro",  "middot", "nbsp",   "not",    "ntilde", "oacute",
    "ocirc",  "ograve", "ordf",   "ordm",   "oslash", "otilde", "ouml",   "para",   "plusmn", "pound",  "quot",
    "raquo",  "reg",    "sect",   "shy",    "sup1",   "sup2",   "sup3",   "szlig",  "thorn",  "times",  "uacute",
    "ucirc",  "ugrave", "uml",    "uuml",   "yacute", "yen",    "yuml"};

// A code point a numeric reference may stand for unchanged: the parser maps
// or flags the rest (NUL, C1 controls, surrogates, non-characters).
bool plainCodePoint(uint32_t v) {
  return v == '\t' || v == '\n' || (v >= 0x20 && v <= 0x7E) || (v >= 0xA0 && v <= 0xD7FF) ||
         (v >= 0xE000 && v <= 0xFDCF) || (v >= 0xFDF0 && v <= 0xFFFD) ||
         (v >= 0x10000 && v <= 0x10FFFF && (v & 0xFFFE) != 0xFFFE);
}

// Raw UTF-8 the parser takes as it is: valid, and free of the control and
// non-character code points it flags.
bool plainText(std::string_view s) {
  for (size_t k = 0; k < s.size();) {
    auto u = static_cast<unsigned char>(s[k]);
    if (u < 0x80) {
      if ((u < 0x20 && !isSpace(s[k])) || u == 0x7F) return false;
      ++k;
      continue;
    }
    size_t n = 0;
    char32_t r = base::DecodeRune(s, k, &n);
    if (r == 0xFFFD && n == 1) return false;
    if ((r >= 0x80 && r <= 0x9F) || (r >= 0xFDD0 && r <= 0xFDEF) || (r & 0xFFFE) == 0xFFFE) return false;
    k += n;
  }
  return true;
}

// The character reference at raw[k] == '&' of an attribute value, appended
// decoded; false for one this pass does not decode.
bool charRef(std::string_view raw, size_t& k, std::string& out) {
  size_t j = k + 1;
  if (j < raw.size() && raw[j] == '#') {
    size_t d = j + 1;
    bool hex = d < raw.size() && (raw[d] == 'x' || raw[d] == 'X');
    if (hex) ++d;
    const size_t digits = d;
    uint32_t v = 0;
    for (; d < raw.size(); ++d) {
      char c = raw[d];
      uint32_t digit;
      if (isDigit(c)) digit = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else break;
      if (d - digits >= 7) return false;
      v = v * (hex ? 16 : 10) + digit;
    }
    if (d == digits) {  // "&#" or "&#x" without digits stays as it is
      out.append(raw.substr(k, d - k));
      k = d;
      return true;
    }
    if (d < raw.size() && raw[d] == ';') ++d;
    if (!plainCodePoint(v)) return false;
    base::AppendRune(out, static_cast<char32_t>(v));
    k = d;
    return true;
  }
  if (j < raw.size() && isAlnum(raw[j])) {
    size_t e = j;
    while (e < raw.size() && isAlnum(raw[e])) ++e;
    std::string_view name = raw.substr(j, e - j);
    if (e < raw.size() && raw[e] == ';') {
      static constexpr std::pair<std::string_view, char> kBasic[] = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      for (const auto& [n, c] : kBasic) {
        if (name == n) {
          out += c;
          k = e + 1;
          return true;
        }
      }
      return false;
    }
    // Without ";" only a legacy name can match. In an attribute a match that
    // an alphanumeric or "=" follows stays as written; "?a=1&copy=2" keeps
    // its "&copy".
    size_t longest = 0;
    for (std::string_view l : kLegacyNames)
      if (l.size() > longest && name.substr(0, l.size()) == l) longest = l.size();
    if (longest == 0 || longest < name.size() || (e < raw.size() && raw[e] == '=')) {
      out.append(raw.substr(k, e - k));
      k = e;
      return true;
    }
    return false;
  }
  out += '&';
  ++k;
  return true;
}

// An attribute value as the tree holds it; false where it could differ.
bool decodeValue(std::string_view raw, std::string& out) {
  out.clear();
  if (!plainText(raw)) return false;
  out.reserve(raw.size());
  for (size_t k = 0; k < raw.size();) {
    char c = raw[k];
    if (c == '&') {
      if (!charRef(raw, k, out)) return false;
      continue;
    }
    if (c == '\r') {  // the input stream reads CR LF and CR as LF
      out += '\n';
      k += (k + 1 < raw.size() && raw[k + 1] == '\n') ? 2 : 1;
      continue;
    }
    out += c;
    ++k;
  }
  return true;
}

struct Tag {
  bool end = false;
  bool selfClosing = false;
  std::string name;  // lower case
  bool hasHref = false;
  std::string href;  // decoded; read for <a> and <base> only
  bool hasRel = false;
  std::string rel;  // read for <a> when anchors are asked for
};

enum class Read { Tag, End, GiveUp };

// Elements that may sit inside a link without the tree builder closing the
// link early or copying it: phrasing elements, void elements, raw text that
// closes itself, and SVG icons.
bool allowedInLink(std::string_view name) {
  return oneOf(name, {"span",   "b",     "i",    "em",    "strong", "code",  "tt",      "small",   "big",
                      "u",      "s",     "strike", "font", "sub",   "sup",   "abbr",    "acronym", "cite",
                      "dfn",    "kbd",   "samp", "var",   "q",      "mark",  "time",    "data",    "bdi",
                      "bdo",    "label", "ins",  "del",   "picture", "svg",  "script",  "style",   "img",
                      "image",  "br",    "wbr",  "input", "embed",  "area",  "param",   "source",  "track",
                      "link",   "meta",  "base"}) ||
         name.find('-') != std::string_view::npos;
}

bool isVoid(std::string_view name) {
  return oneOf(name, {"img", "image", "br", "wbr", "input", "embed", "area", "param", "source", "track", "link",
                      "meta", "base", "hr", "col", "keygen"});
}

// Drawing elements of an inline SVG that hold no links and no HTML.
bool allowedInSVG(std::string_view name) {
  return oneOf(name, {"svg", "g", "path", "circle", "rect", "line", "polyline", "polygon", "ellipse", "use", "defs",
                      "symbol", "lineargradient", "radialgradient", "stop", "clippath", "mask", "pattern", "filter",
                      "text", "tspan", "image", "marker", "metadata", "title", "desc"}) ||
         (name.size() > 2 && name.compare(0, 2, "fe") == 0);
}

class Scanner {
 public:
  // anchors: keep each link's rel and content in `anchors` instead of its
  // href in out.hrefs. flat: read the tags as a stream, never giving up.
  Scanner(std::string_view s, bool anchors = false, bool flat = false) : s_(s), details_(anchors), flat_(flat) {}

  bool Run() {
    const size_t n = s_.size();
    if (!flat_ && std::memchr(s_.data(), '\0', n)) return false;
    size_t i = 0;
    Tag t;
    while (i < n) {
      const void* lt = std::memchr(s_.data() + i, '<', n - i);
      if (!lt) break;
      i = static_cast<size_t>(static_cast<const char*>(lt) - s_.data());
      if (i + 1 >= n) break;
      char c = s_[i + 1];
      if (c == '!') {
        if (!markupDeclaration(i)) {
          if (!flat_) return false;
          i = afterBogusComment(i + 2);
        }
        continue;
      }
      if (c == '?') {
        i = afterBogusComment(i + 2);
        continue;
      }
      if (c == '/') {
        if (i + 2 >= n) break;
        char d = s_[i + 2];
        if (d == '>') {
          i += 3;
          continue;
        }
        if (!isAlpha(d)) {
          i = afterBogusComment(i + 2);
          continue;
        }
      } else if (!isAlpha(c)) {
        ++i;
        continue;
      }
      tagStart_ = i;
      Read r = readTag(i, n, t);
      if (r == Read::End) break;
      if (r == Read::GiveUp) return false;
      if (!(flat_ ? flatTag(t, i) : t.end ? endTag(t) : startTag(t, i))) return false;
    }
    closeAnchor(n);
    return true;
  }

  LinkScan out;
  std::vector<ScannedAnchor> anchors;

 private:
  size_t afterBogusComment(size_t from) const {
    size_t gt = s_.find('>', from);
    return gt == std::string_view::npos ? s_.size() : gt + 1;
  }

  bool markupDeclaration(size_t& i) {
    if (s_.compare(i, 4, "<!--") == 0) {
      size_t b = i + 4;
      // "<!-->" and "<!--->" end at once; "--!>" also ends a comment.
      if (s_.compare(b, 1, ">") == 0 || s_.compare(b, 2, "->") == 0) return false;
      size_t e = s_.find("-->", b);
      size_t bang = s_.find("--!", b);
      if (bang != std::string_view::npos && (e == std::string_view::npos || bang < e)) return false;
      i = e == std::string_view::npos ? s_.size() : e + 3;
      return true;
    }
    if (s_.compare(i, 9, "<![CDATA[") == 0 && !svg_.empty()) return false;
    // A doctype ends at the first ">" as a bogus comment does.
    i = afterBogusComment(i + 2);
    return true;
  }

  // The tag at s_[i] == '<' (a start tag, or an end tag with "</"), read up
  // to lim; i moves past it. End: the input ends inside the tag, which makes
  // no token.
  Read readTag(size_t& i, size_t lim, Tag& t) const {
    t.end = false;
    t.selfClosing = false;
    t.name.clear();
    t.hasHref = false;
    t.href.clear();
    size_t p = i + 1;
    if (s_[p] == '/') {
      t.end = true;
      ++p;
    }
    while (p < lim && !isSpace(s_[p]) && s_[p] != '/' && s_[p] != '>') t.name += lower(s_[p++]);
    t.hasRel = false;
    t.rel.clear();
    const bool wantHref = !t.end && (t.name == "a" || t.name == "base");
    const bool wantRel = details_ && !t.end && t.name == "a";
    for (;;) {
      while (p < lim && isSpace(s_[p])) ++p;
      if (p >= lim) return Read::End;
      if (s_[p] == '>') {
        ++p;
        break;
      }
      if (s_[p] == '/') {
        ++p;
        if (p >= lim) return Read::End;
        if (s_[p] == '>') {
          t.selfClosing = true;
          ++p;
          break;
        }
        continue;
      }
      // An attribute name (its first character may be "=").
      const size_t nameStart = p++;
      while (p < lim && !isSpace(s_[p]) && s_[p] != '/' && s_[p] != '>' && s_[p] != '=') ++p;
      std::string_view name = s_.substr(nameStart, p - nameStart);
      // Only the first of repeated attributes counts.
      const bool isHref = wantHref && !t.hasHref && base::AsciiEqualFold(name, "href");
      if (isHref) t.hasHref = true;
      const bool isRel = wantRel && !t.hasRel && base::AsciiEqualFold(name, "rel");
      if (isRel) t.hasRel = true;
      while (p < lim && isSpace(s_[p])) ++p;
      if (p >= lim) return Read::End;
      if (s_[p] != '=') continue;  // no value
      ++p;
      while (p < lim && isSpace(s_[p])) ++p;
      if (p >= lim) return Read::End;
      const char q = s_[p];
      if (q == '>') {  // "=" and no value
        ++p;
        break;
      }
      size_t start, stop;
      if (q == '"' || q == '\'') {
        start = p + 1;
        stop = s_.find(q, start);
        if (stop == std::string_view::npos || stop >= lim) return Read::End;
        p = stop + 1;
      } else {
        start = p;
        while (p < lim && !isSpace(s_[p]) && s_[p] != '>') ++p;
        if (p >= lim) return Read::End;
        stop = p;
      }
      std::string_view raw = s_.substr(start, stop - start);
      if (isHref && !decodeValue(raw, t.href)) {
        if (!flat_) return Read::GiveUp;
        t.href.assign(raw);
      }
      // Only its tokens are looked at, which no reference the pass leaves
      // undecoded can spell.
      if (isRel && !decodeValue(raw, t.rel)) t.rel.assign(raw);
    }
    i = p;
    return Read::Tag;
  }

  // Where the raw text from `from` ends: the next "</name" that white
  // space, "/" or ">" follows; npos when it runs to the end.
  size_t rawTextEnd(size_t from, std::string_view name, size_t lim) const {
    for (size_t k = s_.find("</", from); k != std::string_view::npos && k < lim; k = s_.find("</", k + 2)) {
      size_t after = k + 2 + name.size();
      if (after >= lim) return std::string_view::npos;
      if (!base::AsciiEqualFold(s_.substr(k + 2, name.size()), name)) continue;
      if (isSpace(s_[after]) || s_[after] == '/' || s_[after] == '>') return k;
    }
    return std::string_view::npos;
  }

  // Moves i to the end tag that closes the raw text (or to the end).
  void skipRawText(size_t& i, std::string_view name) const {
    size_t e = rawTextEnd(i, name, s_.size());
    i = e == std::string_view::npos ? s_.size() : e;
  }

  bool skipScript(size_t& i) const {
    size_t e = rawTextEnd(i, "script", s_.size());
    if (e == std::string_view::npos) e = s_.size();
    // "<!--" in a script changes where the script ends.
    if (s_.substr(i, e - i).find("<!--") != std::string_view::npos) return false;
    i = e;
    return true;
  }

  // The tree keeps a noscript's content as its raw text. What the parser made
  // of that content as markup must not change the rest of the tree: images
  // and iframes (as tracking snippets use) are fine, anything else gives up.
  bool skipNoscript(size_t& i) const {
    size_t end = rawTextEnd(i, "noscript", s_.size());
    if (end == std::string_view::npos) end = s_.size();
    Tag t;
    for (size_t p = i;;) {
      size_t q = s_.find('<', p);
      if (q == std::string_view::npos || q + 1 >= end) break;
      char c = s_[q + 1];
      if (!isAlpha(c)) {
        if (c == '/' || c == '!' || c == '?') return false;
        p = q + 1;
        continue;
      }
      size_t r = q;
      if (readTag(r, end, t) != Read::Tag) return false;
      if (t.name == "img") {
        p = r;
        continue;
      }
      if (t.name != "iframe") return false;
      size_t close = rawTextEnd(r, "iframe", end);
      if (close == std::string_view::npos) return false;
      if (readTag(close, end, t) != Read::Tag) return false;
      p = close;
    }
    i = end;
    return true;
  }

  bool startTag(const Tag& t, size_t& i) {
    const std::string& name = t.name;
    if (!svg_.empty()) {
      if (!allowedInSVG(name)) return false;
      if ((name == "title" || name == "desc") && !t.selfClosing) {
        // Text only: these are where HTML could start again inside the SVG.
        size_t q = s_.find('<', i);
        if (q != std::string_view::npos && rawTextEnd(q, name, s_.size()) != q) return false;
      }
      if (!t.selfClosing) svg_.push_back(name);
      return true;
    }
    if (oneOf(name, {"template", "frameset", "math", "plaintext"})) return false;
    if (select_) {
      if (oneOf(name, {"option", "optgroup", "hr"})) return true;
      if (name == "script") return skipScript(i);
      return false;
    }
    if (!tables_.empty() && !tables_.back()) {
      // In a table outside its cells most content is moved in front of
      // the table.
      if (oneOf(name, {"caption", "td", "th"})) {
        tables_.back() = true;
        return true;
      }
      if (oneOf(name, {"colgroup", "col", "tbody", "thead", "tfoot", "tr", "form", "input", "img", "br", "hr", "wbr"}))
        return true;
      if (name == "script") return skipScript(i);
      if (name == "style") {
        skipRawText(i, name);
        return true;
      }
      return false;
    }
    if (inLink_) {
      if (!allowedInLink(name)) return false;
      if (!isVoid(name) && name != "svg") linkOpen_.push_back(name);
    }
    if (name == "a") {
      inLink_ = true;
      linkOpen_.clear();
      if (t.hasHref) addLink(t, i);
      return true;
    }
    if (name == "base") {
      if (t.hasHref && !out.base) out.base = t.href;
      return true;
    }
    if (name == "table") {
      tables_.push_back(false);
      return true;
    }
    if (!tables_.empty() && oneOf(name, {"tr", "tbody", "thead", "tfoot", "colgroup", "col"})) {
      tables_.back() = false;  // the cell is closed
      return true;
    }
    if (name == "select") {
      select_ = true;
      return true;
    }
    if (name == "svg") {
      if (!t.selfClosing) svg_.push_back(name);
      return true;
    }
    if (name == "script") return skipScript(i);
    if (oneOf(name, {"style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"})) {
      skipRawText(i, name);
      return true;
    }
    if (name == "noscript") return skipNoscript(i);
    return true;
  }

  bool endTag(const Tag& t) {
    const std::string& name = t.name;
    if (!svg_.empty()) {
      for (size_t k = svg_.size(); k-- > 0;) {
        if (svg_[k] == name) {
          svg_.resize(k);
          return true;
        }
      }
      return false;
    }
    if (select_) {
      if (name == "select") {
        select_ = false;
        return true;
      }
      return !oneOf(name, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"});
    }
    if (inLink_) {
      if (name == "a") {
        inLink_ = false;
        linkOpen_.clear();
        closeAnchor(tagStart_);
        return true;
      }
      // Only what the link itself opened may close inside it.
      for (size_t k = linkOpen_.size(); k-- > 0;) {
        if (linkOpen_[k] == name) {
          linkOpen_.resize(k);
          return true;
        }
      }
      return false;
    }
    if (!tables_.empty()) {
      if (name == "table") tables_.pop_back();
      else if (oneOf(name, {"td", "th", "caption", "tr", "tbody", "thead", "tfoot"})) tables_.back() = false;
    }
    return true;
  }

  void addLink(const Tag& t, size_t contentStart) {
    if (!details_) {
      out.hrefs.push_back(t.href);
      return;
    }
    closeAnchor(tagStart_);
    anchors.push_back({t.href, t.rel, contentStart, std::string_view::npos});
  }

  // Ends the content of the anchor still open, if any, at `at`.
  void closeAnchor(size_t at) {
    if (!anchors.empty() && anchors.back().textEnd == std::string_view::npos) anchors.back().textEnd = at;
  }

  // The flat pass: links, the base, and the raw text that would hide tags.
  bool flatTag(const Tag& t, size_t& i) {
    const std::string& name = t.name;
    if (t.end) {
      if (name == "a") closeAnchor(tagStart_);
      return true;
    }
    if (name == "a") {
      closeAnchor(tagStart_);
      if (t.hasHref) addLink(t, i);
    } else if (name == "base") {
      if (t.hasHref && !out.base) out.base = t.href;
    } else if (name == "plaintext") {
      i = s_.size();
    } else if (oneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title", "noscript"})) {
      skipRawText(i, name);
    }
    return true;
  }

  std::string_view s_;
  const bool details_;
  const bool flat_;
  size_t tagStart_ = 0;  // where the tag being handled starts
  std::vector<bool> tables_;  // open tables, innermost last: true inside a cell or caption
  std::vector<std::string> svg_;
  std::vector<std::string> linkOpen_;  // elements opened inside the open link
  bool inLink_ = false;
  bool select_ = false;
};

}  // namespace

std::optional<LinkScan> ScanLinks(std::string_view html) {
  Scanner s(html);
  if (!s.Run()) return std::nullopt;
  return std::move(s.out);
}

AnchorScan ScanAnchors(std::string_view html) {
  AnchorScan out;
  Scanner exact(html, true);
  if (exact.Run()) {
    out.anchors = std::move(exact.anchors);
    out.base = std::move(exact.out.base);
    return out;
  }
  Scanner flat(html, true, true);
  (void)flat.Run();
  out.anchors = std::move(flat.anchors);
  out.base = std::move(flat.out.base);
  out.exact = false;
  return out;
}

}  // namespace html
