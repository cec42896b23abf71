/*
 * Pulls the main content out of an HTML page as plain text and reduced markup, together with its
 * author, language, site name and date. extractMain fixes the order: metadata is read from the
 * intact tree, then the furniture is removed, a container chosen, its kept markup moved under a
 * new div, tidied and written out. The metadata finders share one list of meta elements and one
 * list of JSON-LD objects, and each takes the first source that yields a usable value. Because the
 * work destroys the tree, the public functions hand it either a freshly parsed page or a clone.
 */
#include "html/content.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "html/dom.h"
#include "html/extract_util.h"
#include "html/render.h"
#include "html/selector.h"

namespace html {

namespace {

using base::json::Value;
using detail::CollapsedLength;

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// ---- metadata -----------------------------------------------------------------

// Every JSON object of the page's JSON-LD blocks, @graph members and nested
// values included, in document order.
std::vector<const Value*> jsonLDObjects(const std::vector<Value>& blocks) {
  std::vector<const Value*> out;
  std::vector<const Value*> stack;
  // Pushing in reverse makes the stack pop in document order, an object ahead of those nested in
  // it. The results point into blocks, which must stay alive and unchanged while they are in use.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    if (v->isArray()) {
      const auto& a = v->array();
      for (auto it = a.rbegin(); it != a.rend(); ++it) stack.push_back(&*it);
    } else if (v->isObject()) {
      out.push_back(v);
      const auto& o = v->object();
      for (auto it = o.rbegin(); it != o.rend(); ++it)
        if (it->second.isObject() || it->second.isArray()) stack.push_back(&it->second);
    }
  }
  return out;
}

std::vector<Value> parseJSONLD(const Node* root) {
  std::vector<Value> blocks;
  for (Node* s : ElementsByTag(root, "script")) {
    if (base::AsciiLower(base::TrimSpace(s->AttrOr("type"))) != "application/ld+json") continue;
    std::string text = Text(s);
    std::string_view t = base::TrimSpace(text);
    // In a script element a CDATA marker is ordinary text, and the JSON parser would fail on it.
    if (base::HasPrefix(t, "<![CDATA[")) t.remove_prefix(9);
    if (base::HasSuffix(t, "]]>")) t.remove_suffix(3);
    // A block that does not parse is skipped; the others still count.
    if (auto v = base::json::Parse(t)) blocks.push_back(std::move(*v));
  }
  return blocks;
}

// "@type" may be one string or a list, so ["Organization", "WebSite"] matches "WebSite". The
// comparison is exact, case included.
bool hasType(const Value& obj, std::initializer_list<std::string_view> types) {
  const Value* t = obj.find("@type");
  if (!t) return false;
  auto matches = [&](const Value& v) {
    if (!v.isString()) return false;
    for (auto want : types)
      if (v.asString() == want) return true;
    return false;
  };
  if (matches(*t)) return true;
  if (t->isArray())
    for (const auto& e : t->array())
      if (matches(e)) return true;
  return false;
}

// JSON-LD writes a person or publisher either as a plain string or as an object with a "name";
// anything else gives "".
std::string nameOf(const Value& v) {
  if (v.isString()) return trimmed(v.asString());
  if (v.isObject())
    if (const Value* n = v.find("name"); n && n->isString()) return trimmed(n->asString());
  return "";
}

std::string jsonLDAuthor(const std::vector<const Value*>& objs) {
  for (const Value* o : objs) {
    const Value* a = o->find("author");
    // "creator" is read only when the object has no "author" key at all.
    if (!a) a = o->find("creator");
    if (!a) continue;
    std::vector<std::string> names;
    if (a->isArray()) {
      for (const auto& e : a->array())
        if (auto n = nameOf(e); !n.empty()) names.push_back(n);
    } else if (auto n = nameOf(*a); !n.empty()) {
      names.push_back(n);
    }
    // The first object that yields a name decides, and names from different objects are never
    // mixed. The list [{"name": "Ann"}, "Bob"] gives "Ann, Bob".
    if (!names.empty()) return base::Join(names, ", ");
  }
  return "";
}

std::string jsonLDString(const std::vector<const Value*>& objs, std::string_view key) {
  for (const Value* o : objs)
    if (const Value* v = o->find(key); v && v->isString() && !base::TrimSpace(v->asString()).empty())
      return trimmed(v->asString());
  return "";
}

// The content of the first meta element whose `attr` is one of `names`
// (compared without case), trimmed; "" when none has content.
std::string metaContent(const std::vector<Node*>& metas, std::string_view attr,
                        std::initializer_list<std::string_view> names) {
  // The order of the elements in the page decides, not the order of names: a "byl" element ahead
  // of an "author" element wins.
  for (Node* m : metas) {
    auto key = m->Attr(attr);
    if (!key) continue;
    std::string k = base::AsciiLower(base::TrimSpace(*key));
    for (auto want : names) {
      if (k != want) continue;
      std::string v = trimmed(m->AttrOr("content"));
      if (!v.empty()) return v;
    }
  }
  return "";
}

std::string stripBy(std::string s) {
  std::string_view t = base::TrimSpace(s);
  // "By Ann" becomes "Ann", while "Byron" stays, since the third character must be a space. The
  // text is already trimmed, so something always follows the prefix.
  if (t.size() > 3 && base::AsciiLower(t.substr(0, 3)) == "by ") t = base::TrimSpace(t.substr(3));
  return std::string(t);
}

// Goes from structured data to visible text: JSON-LD, meta elements, microdata, then links and
// classes that merely suggest a byline.
std::string findAuthor(const Document& doc, const std::vector<Node*>& metas, const std::vector<const Value*>& ld) {
  if (auto a = jsonLDAuthor(ld); !a.empty()) return a;
  if (auto a = metaContent(metas, "name", {"author", "dc.creator", "dcterms.creator", "citation_author",
                                           "parsely-author", "sailthru.author", "byl"});
      !a.empty())
    return stripBy(a);
  // These properties may hold the address of a profile page instead of a name; a value starting
  // with "http" is passed over and the search goes on.
  if (auto a = metaContent(metas, "property", {"article:author", "og:article:author", "book:author"});
      !a.empty() && !base::HasPrefix(base::AsciiLower(a), "http"))
    return a;
  if (Node* el = QueryFirst(doc.root(), "[itemprop~=author]")) {
    // A content attribute outranks the visible text, and a nested name element outranks the whole
    // author block, which may hold more than the name.
    if (auto c = el->Attr("content"); c && !base::TrimSpace(*c).empty()) return trimmed(*c);
    Node* name = QueryFirst(el, "[itemprop~=name]");
    std::string t = base::CollapseSpace(Text(name ? name : el));
    if (!t.empty() && t.size() < 100) return stripBy(t);
  }
  for (const char* sel : {"a[rel~=author]", "[class*=byline]", "[class~=author]"}) {
    if (Node* el = QueryFirst(doc.root(), sel)) {
      // Only the first match of each selector is looked at. The limit of 100 bytes keeps a whole
      // paragraph with a matching class from passing as a name.
      std::string t = base::CollapseSpace(Text(el));
      if (!t.empty() && t.size() < 100) return stripBy(t);
    }
  }
  return "";
}

std::string findLanguage(const Document& doc, const std::vector<Node*>& metas) {
  if (Node* h = doc.html())
    if (auto l = trimmed(h->AttrOr("lang")); !l.empty()) return l;
  std::string l = metaContent(metas, "http-equiv", {"content-language"});
  if (l.empty()) l = metaContent(metas, "name", {"language", "dc.language", "dcterms.language"});
  // A list such as "en, de" is cut to its first entry, "en"; without a comma the whole value
  // stays.
  if (!l.empty()) return trimmed(std::string_view(l).substr(0, l.find(',')));
  l = metaContent(metas, "property", {"og:locale"});
  // og:locale is written like "en_US"; the result uses the hyphen of the lang attribute, "en-US".
  for (char& c : l)
    if (c == '_') c = '-';
  return l;
}

std::string findSitename(const std::vector<Node*>& metas, const std::vector<const Value*>& ld) {
  if (auto s = metaContent(metas, "property", {"og:site_name"}); !s.empty()) return s;
  // Publishers of all objects are asked before any WebSite object, so a publisher further down the
  // page still wins over a WebSite name.
  for (const Value* o : ld) {
    if (const Value* p = o->find("publisher"))
      if (auto n = nameOf(*p); !n.empty()) return n;
  }
  for (const Value* o : ld)
    if (hasType(*o, {"WebSite"}))
      if (auto n = nameOf(*o); !n.empty()) return n;
  return metaContent(metas, "name", {"application-name", "og:site_name"});
}

std::string findDate(const Document& doc, const std::vector<Node*>& metas, const std::vector<const Value*>& ld,
                     const urls::URL* base) {
  // A date NormalizeDate cannot read counts as missing, so the search moves on to the next source
  // instead of returning raw text.
  auto accept = [](std::string_view s) { return NormalizeDate(s).value_or(""); };
  if (auto d = accept(jsonLDString(ld, "datePublished")); !d.empty()) return d;
  if (auto d = accept(metaContent(metas, "property",
                                  {"article:published_time", "og:published_time", "og:article:published_time"}));
      !d.empty())
    return d;
  static const std::initializer_list<std::string_view> kNames = {
      "datepublished", "date", "pubdate", "publishdate", "publish-date", "publish_date", "publication_date",
      "dc.date", "dc.date.issued", "dc.date.created", "dcterms.date", "dcterms.created", "dcterms.issued",
      "citation_publication_date", "citation_date", "sailthru.date", "parsely-pub-date", "article.published"};
  if (auto d = accept(metaContent(metas, "name", kNames)); !d.empty()) return d;
  if (auto d = accept(metaContent(metas, "itemprop", kNames)); !d.empty()) return d;
  for (Node* el : QueryAll(doc.root(), "[itemprop~=datePublished]")) {
    for (auto attr : {"datetime", "content"})
      if (auto d = accept(el->AttrOr(attr)); !d.empty()) return d;
    if (auto d = accept(Text(el)); !d.empty()) return d;
  }
  for (const char* sel : {"time[pubdate][datetime]", "article time[datetime]", "main time[datetime]",
                          "time[datetime]"})
    if (Node* t = QueryFirst(doc.root(), sel))
      if (auto d = accept(t->AttrOr("datetime")); !d.empty()) return d;
  // A creation date need not be the date of publication, so it is asked only after the sources
  // above have failed.
  if (auto d = accept(jsonLDString(ld, "dateCreated")); !d.empty()) return d;
  if (base) {
    // A path such as /2024/3/7/title gives 2024, 3 and 7. They are padded to 2024-03-07 because
    // NormalizeDate wants two digits, and it also refuses impossible dates such as /2024/13/40/.
    static const RE2 kPathDate("/((?:19|20)\\d\\d)[/-](\\d\\d?)[/-](\\d\\d?)(?:/|[-_.]|$)");
    std::string y, m, d;
    if (RE2::PartialMatch(base->Path, kPathDate, &y, &m, &d)) {
      if (auto got = accept(fmt::format("{}-{:0>2}-{:0>2}", y, m, d)); !got.empty()) return got;
    }
  }
  return "";
}

// ---- content ------------------------------------------------------------------

bool isFurniture(const Node* n, const Node* body) {
  if (n->IsComment()) return true;
  if (!n->IsElement()) return false;
  if (detail::IsOneOf(n->name(), {"script", "style", "noscript", "template", "iframe", "object", "embed", "svg", "math",
                          "canvas", "video", "audio", "map", "picture", "img", "source", "form", "input", "button",
                          "select", "textarea", "nav", "aside", "footer", "header", "dialog", "link", "meta"}))
    return true;
  // This comes before the exemption below, so even an article or main element goes when it is
  // hidden or has a boilerplate role.
  if (detail::IsHidden(n) || detail::BoilerplateRole(n)) return true;
  if (detail::IsOneOf(n->name(), {"article", "main", "body", "a"})) return false;
  // Inside tables, preformatted text and code the guess by LooksLikeBoilerplate is not made; only
  // the firm rules above remove anything there.
  if (detail::HasAncestor(n, "table", body) || detail::HasAncestor(n, "pre", body) ||
      detail::HasAncestor(n, "code", body))
    return false;
  return detail::LooksLikeBoilerplate(n);
}

Node* chooseContainer(Document& doc, Node* body) {
  static const char* kSelectors[] = {
      "[itemprop~=articleBody]", "article", "main", "[role=main]", "#content", "#main-content",
      ".entry-content", ".post-content", ".article-content", ".article-body", ".post-body", ".story-body"};
  // The selectors are tried in order, and the first with a good enough element ends the search,
  // even if a later one would match more text.
  for (const char* sel : kSelectors) {
    Node* best = nullptr;
    size_t best_chars = 0;
    for (Node* el : QueryAll(body, sel)) {
      detail::TextStats st = detail::Measure(el);
      if (st.chars > best_chars) {
        best = el;
        best_chars = st.chars;
      }
    }
    // Under 200 characters, or with half its text or more in links, an element is more likely a
    // teaser or a link list than the article, so the next selector gets its turn.
    if (best && best_chars >= 200 && detail::LinkDensity(best) < 0.5) return best;
  }
  std::unordered_map<const Node*, double> scores;
  // When no selector fits, the scored candidate is taken, and the whole body if there is none.
  if (Node* top = detail::BestCandidate(body, true, scores)) return top;
  return body;
}

// Looks at direct children only. copyClean turns a div without such a child into a paragraph and
// dissolves the others, so paragraphs do not end up nested.
bool hasBlockChild(const Node* n) {
  for (const Node* c = n->first_child(); c; c = c->next_sibling())
    if (c->IsElement() && detail::IsOneOf(c->name(), {"p", "div", "section", "article", "ul", "ol", "dl", "table", "pre",
                                              "blockquote", "h1", "h2", "h3", "h4", "h5", "h6", "figure", "main"}))
      return true;
  return false;
}

// Rebuilds the container under `out` with only the markup we keep. The
// container's text nodes, and its elements that are kept bare, are moved
// rather than copied: nothing reads the container afterwards, and a dense
// page would otherwise hold its tree a second time.
void copyClean(Document& doc, Node* container, Node* out) {
  // src is a node still to be handled; parent is the node under out that receives whatever is kept
  // of it.
  struct Item {
    Node* src;
    Node* parent;
  };
  std::vector<Item> stack;
  // Every node's children are stacked before any of them is moved, so a
  // move never disturbs a walk still to come.
  for (Node* c = container->last_child(); c; c = c->prev_sibling()) stack.push_back({c, out});
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    Node* s = it.src;
    if (s->IsText()) {
      it.parent->AppendChild(s);
      continue;
    }
    if (!s->IsElement()) continue;
    const std::string& t = s->name();
    Node* target = it.parent;
    if (detail::IsOneOf(t, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt", "dd", "blockquote",
                    "pre", "code", "table", "thead", "tbody", "tfoot", "tr", "caption", "br", "hr", "b", "strong",
                    "i", "em", "u", "sub", "sup", "kbd", "mark", "q", "s", "del", "ins", "small", "cite", "abbr",
                    "var", "samp"})) {
      if (s->ns() == Namespace::HTML) {
        // The children are stacked first and then detached, since each comes back through the
        // stack to be kept, replaced or dissolved; left attached, unwanted ones would stay. The
        // attribute name is copied before RemoveAttr, which destroys the string it came from.
        for (Node* c = s->last_child(); c; c = c->prev_sibling()) stack.push_back({c, s});
        while (Node* c = s->first_child()) c->Remove();
        while (!s->attrs().empty()) s->RemoveAttr(std::string(s->attrs().back().name));
        it.parent->AppendChild(s);
        continue;
      }
      target = doc.CreateElement(t);
    } else if (t == "td" || t == "th") {
      // Cells keep their spans, without which the columns of the remaining table would no longer
      // line up.
      target = doc.CreateElement(t);
      for (auto a : {"colspan", "rowspan"})
        if (auto v = s->Attr(a)) target->SetAttr(a, *v);
    } else if (t == "a" && s->HasAttr("href")) {
      // A link without href does not get here; it is dissolved and its text stays in the
      // surrounding element.
      target = doc.CreateElement("a");
      target->SetAttr("href", s->AttrOr("href"));
    } else if (t == "figcaption" || (t == "div" && !hasBlockChild(s))) {
      target = doc.CreateElement("p");
    }
    // For an element no case above matched, target is still the parent, so its children move up
    // one level: a span holding "x" leaves just "x".
    if (target != it.parent) it.parent->AppendChild(target);
    for (Node* c = s->last_child(); c; c = c->prev_sibling()) stack.push_back({c, target});
  }
}

// Drops link lists and elements left without text.
void tidy(Node* out) {
  // A list with more than 60 percent of its text in links is taken for navigation or related
  // articles.
  detail::RemoveWhere(out, [](Node* n) {
    return (n->Is("ul") || n->Is("ol") || n->Is("dl")) && detail::LinkDensity(n) > 0.6;
  });
  std::vector<Node*> els;
  for (Node* n = Next(out, out); n; n = Next(n, out))
    if (n->IsElement()) els.push_back(n);
  std::unordered_map<const Node*, bool> has_text;
  // Walking the document order backwards meets children before their parents, so has_text is
  // already filled in for each child that is looked up.
  for (auto it = els.rbegin(); it != els.rend(); ++it) {
    Node* e = *it;
    // A br or hr has no text but counts as content, so a paragraph holding just a br stays.
    bool text = e->Is("br") || e->Is("hr");
    for (Node* c = e->first_child(); c && !text; c = c->next_sibling()) {
      if (c->IsText()) text = CollapsedLength(c->data()) > 0;
      else if (c->IsElement()) text = has_text[c];
    }
    has_text[e] = text;
    // An empty cell stays to hold its column, but it does not count as text, so a row of nothing
    // but empty cells is removed as a whole.
    if (!text && !e->Is("td") && !e->Is("th")) e->Remove();
  }
}

// Table cells are not listed: plainText separates them with " | " and not with a line break.
bool isBlock(const Node* n) {
  return n->IsElement() && detail::IsOneOf(n->name(), {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "dl", "dt",
                                               "dd", "blockquote", "pre", "table", "tr", "caption", "hr", "div"});
}

std::string plainText(const Node* out) {
  // The tree is walked without recursion into raw, with extra separators, and the loop at the end
  // cleans them up. A row with cells a and b first becomes "a | b | " between line breaks and ends
  // as "a | b".
  std::string raw;
  const Node* n = out->first_child();
  auto leave = [&](const Node* e) {
    if (isBlock(e)) raw += '\n';
    else if (e->Is("td") || e->Is("th")) raw += " | ";
  };
  while (n) {
    if (n->IsText()) {
      // Line breaks in the source are mere spaces in HTML, and kept as they are they would split a
      // paragraph into several lines. Inside pre they are real and stay.
      if (ClosestAncestor(n, "pre")) raw += n->data();
      else {
        for (char c : n->data()) raw += (c == '\n' || c == '\t' || c == '\r' || c == '\f') ? ' ' : c;
      }
    } else if (n->Is("br")) {
      raw += '\n';
    } else if (isBlock(n)) {
      raw += '\n';
    }
    if (n->first_child()) {
      n = n->first_child();
      continue;
    }
    if (n->IsElement()) leave(n);
    // Climbs from a last child until an ancestor has a next sibling, closing each element it
    // leaves. out itself is never closed, and reaching it ends the walk.
    while (n != out && !n->next_sibling()) {
      n = n->parent();
      if (n != out) leave(n);
    }
    if (n == out) break;
    n = n->next_sibling();
  }
  // Line by line in place: a page of a million short paragraphs would
  // otherwise hold a string for each of them twice over.
  std::string text;
  std::string_view rest = raw;
  while (true) {
    // Without a further line feed, end is npos and the rest is the last line, which is handled
    // before the loop breaks.
    size_t end = rest.find('\n');
    std::string_view l = base::TrimSpace(rest.substr(0, end));
    while (base::HasSuffix(l, "|")) l = base::TrimSpace(l.substr(0, l.size() - 1));
    while (base::HasPrefix(l, "|")) l = base::TrimSpace(l.substr(1));
    if (!l.empty()) {
      if (!text.empty()) text += '\n';
      text += base::CollapseSpace(l);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return text;
}

}  // namespace

// Accepts dates with or without hyphens, optionally with time and zone, and nothing else around
// them but white space. "2024-03-07T14:30+0200" becomes "2024-03-07T14:30:00+02:00" and "20240307"
// becomes "2024-03-07T00:00:00Z". The time is not converted to another zone, and a missing zone is
// written as Z.
std::optional<std::string> NormalizeDate(std::string_view written) {
  static const RE2 kDate(
      "\\s*(\\d{4})-?(\\d{2})-?(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?)?\\s*"
      "(Z|z|UTC|GMT|[+-]\\d{2}:?\\d{2})?\\s*");
  std::string y, mo, d, h, mi, s, zone;
  if (!RE2::FullMatch(written, kDate, &y, &mo, &d, &h, &mi, &s, &zone)) return std::nullopt;
  // The pattern lets only short runs of digits through, so stoi cannot throw; a group that did not
  // take part is empty and counts as 0.
  auto num = [](const std::string& t) { return t.empty() ? 0 : std::stoi(t); };
  int year = num(y), month = num(mo), day = num(d), hour = num(h), minute = num(mi), second = num(s);
  // February has 29 days here, and the leap year test below refuses the 29th in other years:
  // 2024-02-29 passes, 2023-02-29 and 1900-02-29 do not.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return std::nullopt;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  // Second 60 is let through, as a leap second is written that way.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::string offset = "Z";
  if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    std::string digits;
    for (char c : zone)
      if (c >= '0' && c <= '9') digits += c;
    // The pattern guarantees four digits after the sign, so both substr calls are in range.
    int oh = std::stoi(digits.substr(0, 2)), om = std::stoi(digits.substr(2, 2));
    if (oh > 23 || om > 59) return std::nullopt;
    // An offset of zero, whichever its sign, stays "Z", so the same instant is not written in two
    // ways.
    if (oh != 0 || om != 0) offset = fmt::format("{}{:02}:{:02}", zone[0], oh, om);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", year, month, day, hour, minute, second, offset);
}

namespace {

// The extraction proper; it removes the furniture from doc in place.
base::Result<MainContent> extractMain(Document& doc, const urls::URL* base) {
  MainContent mc;
  // All metadata must be read before RemoveWhere runs below: the script, meta and header elements
  // it draws on are among the furniture.
  std::vector<Node*> metas = ElementsByTag(doc.root(), "meta");
  std::vector<Value> blocks = parseJSONLD(doc.root());
  // ld holds pointers into blocks, so blocks has to live until findDate has returned.
  std::vector<const Value*> ld = jsonLDObjects(blocks);
  mc.author = findAuthor(doc, metas, ld);
  mc.language = findLanguage(doc, metas);
  mc.sitename = findSitename(metas, ld);
  mc.date = findDate(doc, metas, ld, base);

  Node* body = doc.body();
  if (!body) return base::Fail("main content: no body", base::ErrorKind::NotFound);
  // Furniture goes before the container is chosen, so that menus and sidebars do not count towards
  // its text length or link density.
  detail::RemoveWhere(body, [&](Node* n) { return isFurniture(n, body); });
  Node* container = chooseContainer(doc, body);
  Node* out = doc.CreateElement("div");
  copyClean(doc, container, out);
  tidy(out);
  // Runs after tidy, so only links that survived are rewritten, and before the markup is written
  // out.
  detail::AbsolutizeLinks(out, base);
  mc.text = plainText(out);
  // A page whose content was tidied away completely is an error, not an empty result; the metadata
  // found so far is dropped with it.
  if (mc.text.empty()) return base::Fail("main content: no main text", base::ErrorKind::NotFound);
  mc.html = OuterHTML(out);
  return mc;
}

}  // namespace

base::Result<MainContent> ExtractMainContent(std::string_view page, const urls::URL* base) {
  auto parsed = Parse(page);
  if (!parsed) return base::FailWrap("main content", parsed.error());
  return extractMain(*parsed, base);
}

base::Result<MainContent> ExtractMainContent(const Document& page, const urls::URL* base) {
  Document doc = page.Clone();
  return extractMain(doc, base);
}

}  // namespace html
