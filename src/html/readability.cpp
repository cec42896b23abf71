/*
 * Turns a parsed page into its main article, as HTML and as plain text. ExtractReadable runs grab
 * over a fresh copy of the page with up to four sets of Flags, from strict to loose, and keeps the
 * longest text found. The order inside a pass matters: prepare strips the body before it is
 * scored, the best-scoring element and its fitting siblings move into a new div, and cleanArticle
 * then trims that div. The first pass that yields enough text ends the search.
 */
#include "html/readability.h"

#include <unordered_map>
#include <vector>

#include "base/strings.h"
#include "html/dom.h"
#include "html/extract_util.h"
#include "html/render.h"

namespace html {

namespace {

using detail::ClassWeight;
using detail::CollapsedLength;
using detail::LinkDensity;

// Each switch turns on one group of heuristics: removal by role or name in prepare, the say of
// ClassWeight in scoring and cleaning, and cleanConditionally. The passes switch them off one
// after another, in this order.
struct Flags {
  bool strip_unlikely = true;
  bool weight_classes = true;
  bool clean_conditionally = true;
};

// Enough text that a stricter pass is trusted over a looser one.
constexpr size_t kEnoughText = 500;

bool hasContent(const Node* n) {
  if (CollapsedLength(Text(n)) > 0) return true;
  for (const Node* d = Next(n, n); d; d = Next(d, n))
    if (d->IsElement() && detail::IsOneOf(d->name(), {"img", "embed", "object", "iframe", "video", "pre", "table"}))
      return true;
  return false;
}

// Strips what can never be article text and furniture that names itself.
void prepare(Node* body, const Flags& f) {
  detail::RemoveWhere(body, [&](Node* n) {
    if (n->IsComment()) return true;
    if (!n->IsElement()) return false;
    if (detail::IsOneOf(n->name(), {"script", "style", "noscript", "template", "link", "meta", "nav", "dialog"})) return true;
    if (detail::IsHidden(n)) return true;
    // What is above goes in every pass; the guesses below run only while strip_unlikely is on, so
    // a looser pass can win back text that a role or a name cost.
    if (!f.strip_unlikely) return false;
    if (detail::BoilerplateRole(n)) return true;
    if (n->Is("a") || n->Is("body")) return false;
    if (detail::HasAncestor(n, "table", body) || detail::HasAncestor(n, "code", body)) return false;
    return detail::LooksLikeBoilerplate(n);
  });
}

bool isDataTable(const Node* t) {
  std::string_view role = t->AttrOr("role");
  if (role == "presentation") return false;
  if (t->AttrOr("datatable") == "0") return false;
  if (t->HasAttr("summary")) return true;
  // In tree order, whichever comes first decides: a nested table marks this one as layout, while a
  // header, caption or column group marks it as data.
  for (const Node* d = Next(t, t); d; d = Next(d, t)) {
    if (d->Is("table")) return false;
    if (d->Is("caption") || d->Is("thead") || d->Is("tfoot") || d->Is("th") || d->Is("colgroup")) return true;
  }
  size_t rows = detail::CountDescendants(t, "tr");
  size_t cells = detail::CountDescendants(t, "td");
  // A whole-number average, so uneven rows round down: 4 rows with 12 cells give 3 columns and 12
  // > 10, a data table; 4 rows with 11 cells give 2 columns and 8, which is not.
  size_t cols = rows ? cells / rows : 0;
  return rows >= 10 || cols > 4 || rows * cols > 10;
}

bool inside(const Node* n, const Node* root) {
  for (const Node* p = n; p; p = p->parent())
    if (p == root) return true;
  return false;
}

// Drops elements of one kind that look like furniture by their make-up:
// more images or list items than paragraphs, many inputs, little text, many
// links, embedded players.
void cleanConditionally(Node* root, std::string_view tag, const Flags& f) {
  std::vector<Node*> els = ElementsByTag(root, tag);
  for (Node* e : els) {
    if (!inside(e, root)) continue;  // gone with an ancestor
    if (tag == "table" && isDataTable(e)) continue;
    bool in_data_table = false;
    for (Node* p = e->parent(); p && p != root; p = p->parent())
      if (p->Is("table") && isDataTable(p)) in_data_table = true;
    if (in_data_table || detail::HasAncestor(e, "code", root) || detail::HasAncestor(e, "pre", root)) continue;
    int weight = f.weight_classes ? ClassWeight(e) : 0;
    if (weight < 0) {
      e->Remove();
      continue;
    }
    std::string text = Text(e);
    if (detail::CountCommas(text) >= 10) continue;
    bool is_list = tag == "ul" || tag == "ol";
    double p = static_cast<double>(detail::CountDescendants(e, "p"));
    double img = static_cast<double>(detail::CountDescendants(e, "img"));
    double li = static_cast<double>(detail::CountDescendants(e, "li")) - 100;
    double input = static_cast<double>(detail::CountDescendants(e, "input"));
    size_t embeds = detail::CountDescendants(e, "object") + detail::CountDescendants(e, "embed") +
                    detail::CountDescendants(e, "iframe");
    double ld = LinkDensity(e);
    size_t len = CollapsedLength(text);
    bool in_figure = detail::HasAncestor(e, "figure", root);
    // With 3 images and 1 paragraph the ratio is 0.33, so the element goes unless it is in a
    // figure. li was lowered by 100 above, so 120 items against 5 paragraphs count as 20 > 5. With
    // 6 paragraphs 2 inputs pass and 3 do not. Lists skip the item, short-text and 0.2 link tests.
    bool drop = (img > 1 && p / img < 0.5 && !in_figure) || (!is_list && li > p) || (input > p / 3) ||
                (!is_list && len < 25 && (img == 0 || img > 2) && !in_figure && !detail::CountDescendants(e, "pre")) ||
                (!is_list && weight < 25 && ld > 0.2) || (weight >= 25 && ld > 0.5) ||
                (embeds == 1 && len < 75) || embeds > 1;
    if (drop) e->Remove();
  }
}

void cleanArticle(Node* article, const Flags& f) {
  static constexpr std::string_view kPresentational[] = {"style", "align", "bgcolor", "border", "cellpadding",
                                                         "cellspacing", "valign", "frame", "rules", "hspace",
                                                         "vspace"};
  for (Node* n = article; n; n = Next(n, article))
    if (n->IsElement())
      for (auto a : kPresentational) n->RemoveAttr(a);
  // Has to come before the removal below, which takes out the inputs and embedded players that the
  // tests for a fieldset count.
  if (f.clean_conditionally) {
    cleanConditionally(article, "form", f);
    cleanConditionally(article, "fieldset", f);
  }
  detail::RemoveWhere(article, [&](Node* n) {
    if (!n->IsElement()) return false;
    if (detail::IsOneOf(n->name(), {"object", "embed", "footer", "aside", "iframe", "input", "textarea", "select", "button",
                            "form", "header"}))
      return true;
    return f.weight_classes && (n->Is("h1") || n->Is("h2")) && ClassWeight(n) < 0;
  });
  if (f.clean_conditionally) {
    cleanConditionally(article, "table", f);
    cleanConditionally(article, "ul", f);
    cleanConditionally(article, "div", f);
  }
  detail::RemoveWhere(article, [](Node* n) { return n->Is("p") && !hasContent(n); });
  // A line break right before a paragraph only adds space.
  std::vector<Node*> brs = ElementsByTag(article, "br");
  for (Node* br : brs) {
    Node* next = br->next_sibling();
    while (next && next->IsText() && CollapsedLength(next->data()) == 0) next = next->next_sibling();
    if (next && next->Is("p")) br->Remove();
  }
}

// One pass of the extractor over a fresh parse.
Node* grab(Document& doc, const Flags& f) {
  Node* body = doc.body();
  if (!body) return nullptr;
  prepare(body, f);
  // A div that holds nothing but one paragraph is that paragraph.
  std::vector<Node*> divs = ElementsByTag(body, "div");
  for (Node* d : divs) {
    Node* only = d->FirstElementChild();
    if (!only || only != d->LastElementChild() || !only->Is("p")) continue;
    bool stray_text = false;
    for (Node* c = d->first_child(); c; c = c->next_sibling())
      if (c->IsText() && CollapsedLength(c->data()) > 0) stray_text = true;
    if (!stray_text && LinkDensity(d) < 0.25) d->Unwrap();
  }

  std::unordered_map<const Node*, double> scores;
  Node* top = detail::BestCandidate(body, f.weight_classes, scores);
  Node* article = doc.CreateElement("div");
  // Without a candidate below the body, the whole body becomes the article. The loop ends because
  // AppendChild takes the child away from the body.
  if (!top || top == body) {
    while (body->first_child()) article->AppendChild(body->first_child());
  } else {
    double top_score = scores[top];
    // A top score of 80 asks 16 of a sibling; one of 30 asks the floor of 10. A sibling of the
    // same class gets the bonus on top: with 30 that is 6, so a score of 5 gets in.
    double threshold = std::max(10.0, top_score * 0.2);
    std::string_view top_class = top->AttrOr("class");
    // Collected first, because AppendChild below moves a sibling out of this chain and its
    // next_sibling would then lead elsewhere.
    std::vector<Node*> siblings;
    for (Node* s = top->parent()->first_child(); s; s = s->next_sibling())
      if (s->IsElement()) siblings.push_back(s);
    for (Node* s : siblings) {
      bool take = s == top;
      if (!take) {
        double bonus = !top_class.empty() && s->AttrOr("class") == top_class ? top_score * 0.2 : 0;
        auto it = scores.find(s);
        if (it != scores.end() && it->second + bonus >= threshold) {
          take = true;
        } else if (s->Is("p")) {
          // An unscored or low-scored paragraph can still join: a long one with few links, or a
          // short one without links that reads as a sentence. "It rained." is taken, "Read more"
          // is not.
          double ld = LinkDensity(s);
          std::string text = Text(s);
          size_t len = CollapsedLength(text);
          std::string_view trimmed = base::TrimSpace(text);
          if (len > 80 && ld < 0.25) take = true;
          else if (len > 0 && len < 80 && ld == 0 &&
                   (trimmed.find(". ") != std::string_view::npos || base::HasSuffix(trimmed, ".")))
            take = true;
        }
      }
      if (take) article->AppendChild(s);
    }
  }
  cleanArticle(article, f);
  return article;
}

}  // namespace

base::Result<ReadableArticle> ExtractReadable(std::string_view page, const urls::URL* base) {
  auto doc = Parse(page);
  if (!doc) return base::FailWrap("readability", doc.error());
  return ExtractReadable(*doc, base);
}

base::Result<ReadableArticle> ExtractReadable(const Document& page, const urls::URL* base) {
  const Flags attempts[] = {
      {true, true, true},
      {false, true, true},
      {false, false, true},
      {false, false, false},
  };
  ReadableArticle best;
  size_t best_len = 0;
  for (const Flags& f : attempts) {
    // Every pass strips and moves nodes, so each starts from a fresh copy.
    Document doc = page.Clone();
    // The article lives in this pass's doc, so its HTML and text must be copied into best before
    // the loop turns.
    Node* article = grab(doc, f);
    if (!article) continue;
    std::string text = base::CollapseSpace(Text(article));
    // A tie keeps the earlier, stricter pass. Passes giving 300, 450, 420 and 480 bytes return the
    // last; empty text never gets in, so a best_len of 0 means nothing was found.
    if (text.size() <= best_len) continue;
    detail::AbsolutizeLinks(article, base);
    best.html = OuterHTML(article);
    best.text = std::move(text);
    best_len = best.text.size();
    if (best_len >= kEnoughText) break;
  }
  if (best_len == 0) return base::Fail("readability: no readable content", base::ErrorKind::NotFound);
  return best;
}

}  // namespace html
