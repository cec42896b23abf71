/*
 * Finds the element that holds a page's main prose and supplies the measurements this rests on:
 * collapsed text lengths, comma counts, link share, and hints from class, id, role and style.
 * BestCandidate builds one table of text summaries for the element tree, lets paragraph-like
 * elements hand points to their ancestors, cuts those points by link share, and then moves the
 * winner upward where the prose runs on. The table is a snapshot keyed by node address, so the
 * tree must not change while it is in use. Lengths count UTF-8 bytes, not characters.
 * AbsolutizeLinks stands apart and edits the tree.
 */
#include "html/extract_util.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/strings.h"
#include "urls/href.h"

namespace html::detail {

namespace {

// ASCII white space only, whatever the locale; a no-break space counts as text.
bool isSpaceByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const RE2& unlikelyPattern() {
  // Built once on first use and then shared. Most words match anywhere in the string, but "ad" and
  // "ads" need word boundaries, or "shadow" would match too.
  static const RE2 re(
      "(?i)-ad-|\\bads?\\b|advert|agegate|banner|breadcrumb|combx|comment|community|consent|cookie|cover-wrap|"
      "disqus|extra|footer|gdpr|header|legends|menu|modal|nav|newsletter|pager|pagination|popup|related|remark|"
      "replies|rss|share|shoutbox|sidebar|skip|social|sponsor|subscribe|supplemental|toolbar|widget");
  return re;
}

// Overrules unlikelyPattern: "main-sidebar" matches both and so is not taken for boilerplate.
const RE2& maybeCandidatePattern() {
  static const RE2 re("(?i)article|body|column|content|main|shadow|post|entry|story");
  return re;
}

// Matched against one attribute value at a time, so ^ and $ are the ends of that value. "hid"
// counts only as a whole word between spaces or ends; "orchid" does not match.
const RE2& negativePattern() {
  static const RE2 re(
      "(?i)-ad-|hidden|^hid$| hid$| hid |^hid |banner|breadcrumb|combx|comment|com-|contact|cookie|footer|gdpr|"
      "masthead|media|menu|meta|nav|newsletter|outbrain|pager|pagination|promo|related|scroll|share|shoutbox|"
      "sidebar|skyscraper|social|sponsor|shopping|subscribe|tags|widget");
  return re;
}

const RE2& positivePattern() {
  static const RE2 re("(?i)article|body|content|entry|hentry|h-entry|main|page|post|text|blog|story|prose");
  return re;
}

bool isBlockElement(const Node* n) {
  return n->IsElement() && n->ns() == Namespace::HTML &&
         IsOneOf(n->name(), {"address", "article", "aside", "blockquote", "dl", "div", "figure", "footer", "form",
                             "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "img", "nav", "ol", "p", "pre",
                             "section", "table", "ul", "main"});
}

// Looks at direct children only: a div whose span holds a p has no block child.
bool hasBlockChild(const Node* n) {
  for (const Node* c = n->first_child(); c; c = c->next_sibling())
    if (isBlockElement(c)) return true;
  return false;
}

// The points an element has before any paragraph adds to it. A div of class "sidebar" starts at 5
// - 25 = -20 with weight_classes, at 5 without.
double initialScore(const Node* n, bool weight_classes) {
  const std::string& t = n->name();
  double s = 0;
  if (t == "div") s = 5;
  else if (IsOneOf(t, {"pre", "td", "blockquote"})) s = 3;
  else if (IsOneOf(t, {"address", "ol", "ul", "dl", "dd", "dt", "li", "form"})) s = -3;
  else if (IsOneOf(t, {"h1", "h2", "h3", "h4", "h5", "h6", "th"})) s = -5;
  if (weight_classes) s += ClassWeight(n);
  return s;
}

// A div without block children stands in for a paragraph. A td or section passes even with
// paragraphs inside, so the same text can score at more than one level.
bool paragraphLike(const Node* n) {
  if (!n->IsElement() || n->ns() != Namespace::HTML) return false;
  const std::string& t = n->name();
  if (IsOneOf(t, {"p", "pre", "td", "section"})) return true;
  return t == "div" && !hasBlockChild(n);
}

}  // namespace

// Length of the text once trimmed and with each run of white space reduced to one space, found
// without building that string: "  a  b " gives 3.
size_t CollapsedLength(std::string_view s) {
  size_t n = 0;
  bool pending_space = false;
  for (unsigned char c : s) {
    if (isSpaceByte(c)) {
      // A space is owed only after some text and is counted only when more text follows, so runs
      // at either end add nothing.
      pending_space = n > 0;
      continue;
    }
    if (pending_space) {
      ++n;
      pending_space = false;
    }
    ++n;
  }
  return n;
}

size_t CountCommas(std::string_view s) {
  size_t n = std::count(s.begin(), s.end(), ',');
  // Full-width and ideographic commas of CJK text.
  for (size_t i = s.find("\xEF\xBC\x8C"); i != std::string_view::npos; i = s.find("\xEF\xBC\x8C", i + 3)) ++n;
  for (size_t i = s.find("\xE3\x80\x81"); i != std::string_view::npos; i = s.find("\xE3\x80\x81", i + 3)) ++n;
  return n;
}

// Each text node is collapsed on its own, so white space between nodes is lost: "a", " " and "b"
// give 2 chars, where their joined text gives 3. Links nested in links are added more than once,
// which is why LinkDensity caps its ratio at 1.
TextStats Measure(const Node* root) {
  TextStats st;
  if (!root) return st;
  if (root->IsText()) {
    st.chars = CollapsedLength(root->data());
    return st;
  }
  for (const Node* n = Next(root, root); n; n = Next(n, root)) {
    if (n->IsText()) {
      st.chars += CollapsedLength(n->data());
    } else if (n->Is("a")) {
      for (const Node* t = Next(n, n); t; t = Next(t, n))
        if (t->IsText()) st.link_chars += CollapsedLength(t->data());
    }
  }
  // The walk above starts below the root, so a root that is itself a link needs this: all its text
  // is link text.
  if (root->Is("a")) st.link_chars = st.chars;
  return st;
}

double LinkDensity(const Node* n) {
  TextStats st = Measure(n);
  if (st.chars == 0) return 0;
  return std::min(1.0, static_cast<double>(st.link_chars) / static_cast<double>(st.chars));
}

// White space alone is not empty: it has joined 0 and words false, but its lead and trail still
// separate the neighbours in Append.
TextSummary TextSummary::OfText(std::string_view t) {
  TextSummary s;
  s.joined = s.chars = CollapsedLength(t);
  s.commas = CountCommas(t);
  s.empty = t.empty();
  s.words = s.joined > 0;
  s.lead = !t.empty() && isSpaceByte(static_cast<unsigned char>(t.front()));
  s.trail = !t.empty() && isSpaceByte(static_cast<unsigned char>(t.back()));
  return s;
}

// Works out the collapsed length of two adjoining texts from their summaries alone. It leaves
// chars and link_chars alone; build adds those itself.
void TextSummary::Append(const TextSummary& next) {
  if (next.empty) return;
  if (empty) {
    joined = next.joined;
    lead = next.lead;
  } else {
    // The seam costs one space when both sides have words and white space touches it. "a" then " "
    // stays at 1 but sets trail, so a following "b" gives 1 + 1 + 1 = 3.
    joined += next.joined + (words && next.words && (trail || next.lead) ? 1 : 0);
  }
  // Commas add up: text nodes hold whole UTF-8 characters, so no comma of
  // several bytes spans two of them.
  commas += next.commas;
  words = words || next.words;
  trail = next.trail;
  empty = false;
}

// `top` must not be null. Every node that is not text gets one entry, so these are counted first
// to size the table.
TextSummaries::TextSummaries(const Node* top) {
  size_t elements = 0;
  for (const Node* n = top; n; n = Next(n, top))
    if (!n->IsText()) ++elements;
  // A power of two, so that a mask can replace the modulo, and at least twice the entries: 20
  // elements need 40 slots and get 64. The free slots are what ends a probe in Find and put.
  size_t cap = 16;
  while (cap < elements * 2) cap <<= 1;
  slots_.assign(cap, Slot{});
  build(top);
}

// Null for text nodes and for nodes outside the tree the table was built from.
const TextSummary* TextSummaries::Find(const Node* n) const {
  for (size_t i = slot(n);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].node == n) return &slots_[i].sum;
    if (!slots_[i].node) return nullptr;
  }
}

size_t TextSummaries::slot(const Node* n) const {
  auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n));
  v ^= v >> 17;
  v *= 0x9E3779B97F4A7C15ull;
  // Takes the higher bits of the product, which are better mixed than the lowest ones.
  return static_cast<size_t>(v >> 20) & (slots_.size() - 1);
}

void TextSummaries::put(const Node* n, const TextSummary& s) {
  size_t i = slot(n);
  while (slots_[i].node) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = {n, s};
}

// Visits children before parents with a stack of its own, so deep nesting does not use up the call
// stack. `cur` is the next node to take in; when it is null, the children of the top frame are
// finished.
void TextSummaries::build(const Node* top) {
  // A finished child's summary goes into its parent's; the text of an <a>
  // counts as link text of every element above it.
  auto addChild = [](TextSummary& parent, const Node* child, const TextSummary& c) {
    parent.Append(c);
    parent.chars += c.chars;
    parent.link_chars += c.link_chars + (child->Is("a") ? c.chars : 0);
  };
  struct Frame {
    const Node* node;
    TextSummary sum;
  };
  std::vector<Frame> stack{{top, {}}};
  const Node* cur = top->first_child();
  while (true) {
    if (cur) {
      if (cur->IsText()) {
        TextSummary t = TextSummary::OfText(cur->data());
        stack.back().sum.Append(t);
        stack.back().sum.chars += t.chars;
        cur = cur->next_sibling();
      } else if (cur->first_child()) {
        stack.push_back({cur, {}});
        cur = cur->first_child();
      } else {
        // Childless elements and comments get an entry too; the text of a comment is not counted.
        TextSummary none;
        put(cur, none);
        addChild(stack.back().sum, cur, none);
        cur = cur->next_sibling();
      }
      continue;
    }
    Frame done = stack.back();
    stack.pop_back();
    put(done.node, done.sum);
    // Leaves before next_sibling() is read for `top`, so its siblings stay out of the table.
    if (stack.empty()) break;
    addChild(stack.back().sum, done.node, done.sum);
    cur = done.node->next_sibling();
  }
}

// Gives what detail::LinkDensity gives without walking the subtree, except for a node not in the
// table, which is measured afresh.
double TextSummaries::LinkDensity(const Node* n) const {
  const TextSummary* s = Find(n);
  if (!s) return detail::LinkDensity(n);
  if (s->chars == 0) return 0;
  // A link's own text goes only into the link_chars of the elements above it, so for the link
  // itself all chars count.
  size_t link_chars = n->Is("a") ? s->chars : s->link_chars;
  return std::min(1.0, static_cast<double>(link_chars) / static_cast<double>(s->chars));
}

size_t TextSummaries::JoinedLength(const Node* n) const {
  const TextSummary* s = Find(n);
  return s ? s->joined : CollapsedLength(Text(n));
}

// The space between the two is there even when both are missing, so an empty result has size 1;
// LooksLikeBoilerplate relies on that.
std::string ClassAndId(const Node* n) {
  std::string s(n->AttrOr("class"));
  s += ' ';
  s += n->AttrOr("id");
  return s;
}

// Ranges from -50 to 50, as each attribute counts at most once per pattern. Class "post-footer"
// matches both patterns and comes to 0.
int ClassWeight(const Node* n) {
  int w = 0;
  for (std::string_view attr : {"class", "id"}) {
    std::string_view v = n->AttrOr(attr);
    if (v.empty()) continue;
    if (RE2::PartialMatch(v, negativePattern())) w -= 25;
    if (RE2::PartialMatch(v, positivePattern())) w += 25;
  }
  return w;
}

bool LooksLikeBoilerplate(const Node* n) {
  std::string s = ClassAndId(n);
  if (s.size() <= 1) return false;
  return RE2::PartialMatch(s, unlikelyPattern()) && !RE2::PartialMatch(s, maybeCandidatePattern());
}

bool BoilerplateRole(const Node* n) {
  std::string role = base::AsciiLower(base::TrimSpace(n->AttrOr("role")));
  return IsOneOf(role, {"navigation", "complementary", "banner", "contentinfo", "menu", "menubar", "search",
                        "dialog", "alertdialog", "alert"});
}

// Judges the element by its own attributes; a hidden ancestor does not show here.
bool IsHidden(const Node* n) {
  if (!n->IsElement()) return false;
  if (n->HasAttr("hidden")) return true;
  if (base::AsciiLower(n->AttrOr("aria-hidden")) == "true") return true;
  auto style = n->Attr("style");
  if (!style) return false;
  // Dropping white space and lowering case lets "Display : None" match "display:none".
  std::string s;
  for (char c : *style)
    if (!isSpaceByte(static_cast<unsigned char>(c))) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s.find("display:none") != std::string::npos || s.find("visibility:hidden") != std::string::npos;
}

// `stop` itself is not tested; with a null `stop` the search runs to the root.
bool HasAncestor(const Node* n, std::string_view tag, const Node* stop) {
  for (const Node* p = n->parent(); p && p != stop; p = p->parent())
    if (p->Is(tag)) return true;
  return false;
}

size_t CountDescendants(const Node* n, std::string_view tag) {
  size_t c = 0;
  for (const Node* d = Next(n, n); d; d = Next(d, n))
    if (d->Is(tag)) ++c;
  return c;
}

// `scores` must come in empty, since an ancestor already in it is not made a candidate. On return
// it also holds the scores of the candidates. Null means that nothing below the body was long
// enough to score.
Node* BestCandidate(Node* body, bool weight_classes, std::unordered_map<const Node*, double>& scores) {
  // Candidates reach up to five levels above a paragraph, past the body: the
  // summaries cover the whole element tree the body is in.
  const Node* top_element = body;
  while (top_element->parent() && top_element->parent()->IsElement()) top_element = top_element->parent();
  const TextSummaries sums(top_element);
  auto linkDensity = [&](const Node* n) { return sums.LinkDensity(n); };
  auto joinedLength = [&](const Node* n) { return sums.JoinedLength(n); };

  std::vector<Node*> candidates;
  for (Node* el = Next(body, body); el; el = Next(el, body)) {
    if (!paragraphLike(el)) continue;
    const TextSummary* sum = sums.Find(el);
    TextSummary own;
    if (!sum) {
      std::string text = Text(el);
      own.joined = CollapsedLength(text);
      own.commas = CountCommas(text);
      sum = &own;
    }
    size_t len = sum->joined;
    if (len < 25) continue;
    // The division is on integers: 250 bytes with 4 commas score 1 + 4 + 2 = 7. Length adds at
    // most 3.
    double score = 1 + static_cast<double>(sum->commas) + std::min<double>(static_cast<double>(len / 100), 3);
    int level = 0;
    for (Node* anc = el->parent(); anc && anc->IsElement() && level < 5; anc = anc->parent(), ++level) {
      auto [it, fresh] = scores.try_emplace(anc, 0.0);
      if (fresh) {
        it->second = initialScore(anc, weight_classes);
        candidates.push_back(anc);
      }
      // The parent gets the whole score, the grandparent half, the next three a sixth, a ninth and
      // a twelfth, so nearby ancestors win over the body.
      double divider = level == 0 ? 1 : level == 1 ? 2 : level * 3;
      it->second += score / divider;
    }
  }
  if (candidates.empty()) return nullptr;
  // Has to follow the loop above, when all points are in. A score of 40 with a quarter of link
  // text becomes 30.
  for (Node* c : candidates) scores[c] *= 1 - linkDensity(c);
  // Stable, so equal scores keep the order in which the candidates were found.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Node* a, const Node* b) { return scores[a] > scores[b]; });
  Node* top = candidates[0];
  double top_score = scores[top];

  // When several strong candidates share an ancestor, the text is split over
  // siblings (say, one element per section): take the common ancestor.
  std::vector<Node*> alternatives;
  // Only the next four are looked at, and those within 75% of the top count. The test for a
  // positive top score keeps the ratio meaningful.
  for (size_t i = 1; i < candidates.size() && i < 5; ++i)
    if (top_score > 0 && scores[candidates[i]] / top_score >= 0.75) alternatives.push_back(candidates[i]);
  if (alternatives.size() >= 3) {
    for (Node* p = top->parent(); p && p != body && p->IsElement(); p = p->parent()) {
      int containing = 0;
      // The climb starts at the alternative itself, so one that is `p` counts as contained.
      for (Node* alt : alternatives)
        for (Node* a = alt; a; a = a->parent())
          if (a == p) {
            ++containing;
            break;
          }
      if (containing >= 3) {
        top = p;
        break;
      }
    }
    // The common ancestor may lie too far above the paragraphs to have a score; an existing score
    // is kept.
    scores.try_emplace(top, initialScore(top, weight_classes));
  }

  // Climb while a parent scores better: the text runs on beside the top.
  double last = scores[top];
  // Fixed at a third of the starting score, while `last` follows each scored parent. From 30, a
  // parent at 20 is passed and a grandparent at 24 is taken, because it beats 20; a parent at 9
  // ends the climb.
  double threshold = last / 3;
  for (Node* p = top->parent(); p && p != body && p->IsElement(); p = p->parent()) {
    auto it = scores.find(p);
    if (it == scores.end()) continue;
    if (it->second < threshold) break;
    if (it->second > last) {
      top = p;
      break;
    }
    last = it->second;
  }
  // An only child says nothing its parent does not.
  while (top->parent() && top->parent() != body && top->parent()->IsElement() &&
         top->parent()->FirstElementChild() == top && top->parent()->LastElementChild() == top)
    top = top->parent();
  // Text split over sibling sections, or an introduction above a big table:
  // take the parent while it holds further prose and few links.
  for (Node* p = top->parent(); p && p != body && p->IsElement(); p = top->parent()) {
    if (linkDensity(p) >= 0.25) break;
    bool prose_beside = false;
    // Steps over the subtree of `top`, as its own paragraphs would otherwise count as prose beside
    // it.
    for (Node* d = Next(p, p); d && !prose_beside; d = d == top ? NextSkipChildren(d, p) : Next(d, p))
      if (d != top && d->Is("p") && joinedLength(d) >= 25 && linkDensity(d) < 0.5) prose_beside = true;
    if (!prose_beside) break;
    top = p;
  }
  // Makes sure the returned element has an entry in `scores`, even when a climb ended on one that
  // was never scored.
  scores.try_emplace(top, initialScore(top, weight_classes));
  return top;
}

// With a null `base` only javascript: links are dealt with. An address that does not resolve stays
// as it was.
void AbsolutizeLinks(Node* root, const urls::URL* base) {
  std::vector<Node*> scripts;
  for (Node* n = root; n; n = Next(n, root)) {
    if (!n->IsElement()) continue;
    if (n->Is("a")) {
      auto href = n->Attr("href");
      if (!href) continue;
      if (base::HasPrefix(base::AsciiLower(base::TrimSpace(*href)), "javascript:")) {
        // Put off until the walk is over: Unwrap detaches the node, and Next could not go on from
        // it.
        scripts.push_back(n);
        continue;
      }
      if (base) {
        if (auto abs = urls::ResolveHref(*base, *href)) n->SetAttr("href", abs->String());
      }
    } else if (n->Is("img") && base) {
      if (auto src = n->Attr("src")) {
        if (auto abs = urls::ResolveHref(*base, *src)) n->SetAttr("src", abs->String());
      }
    }
  }
  for (Node* a : scripts) {
    // The root keeps its place, as the caller holds it, and loses only its href. Other script
    // links give way to their children, so their text remains.
    if (a == root) {
      a->RemoveAttr("href");
      continue;
    }
    a->Unwrap();
  }
}

}  // namespace html::detail
