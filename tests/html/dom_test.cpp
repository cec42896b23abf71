#include "html/dom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "html/nesting.h"
#include "html/render.h"
#include "html/selector.h"

namespace {

html::Document mustParse(std::string_view s) {
  auto doc = html::Parse(s);
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

TEST(Parse, BuildsHtml5TreeWithImpliedElements) {
  auto doc = mustParse("<!DOCTYPE html><title>T</title><p>one<p>two<table><tr><td>x</table>");
  ASSERT_NE(doc.html(), nullptr);
  ASSERT_NE(doc.head(), nullptr);
  ASSERT_NE(doc.body(), nullptr);
  EXPECT_EQ(html::Text(doc.head()), "T");
  auto ps = html::ElementsByTag(doc.root(), "p");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(html::Text(ps[0]), "one");
  // The parser inserts the tbody a browser shows.
  EXPECT_EQ(html::OuterHTML(doc.body()),
            "<body><p>one</p><p>two</p><table><tbody><tr><td>x</td></tr></tbody></table></body>");
}

TEST(Parse, EmptyInputGivesSkeleton) {
  auto doc = mustParse("");
  EXPECT_NE(doc.body(), nullptr);
  EXPECT_EQ(html::Text(doc.root()), "");
}

TEST(Parse, NamesLowerCasedFirstDuplicateAttributeWins) {
  auto doc = mustParse(
      "<DIV ID=a Class=x class=y DATA-X='1'></DIV>"
      "<svg viewBox='0 0 1 1'><foreignObject></foreignObject><a xlink:href='#h'></a></svg><Custom-El>c</Custom-El>");
  html::Node* div = html::QueryFirst(doc.root(), "div");
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(div->name(), "div");
  ASSERT_EQ(div->attrs().size(), 3u);
  EXPECT_EQ(div->attrs()[0].name, "id");
  EXPECT_EQ(div->AttrOr("class"), "x");
  EXPECT_EQ(div->AttrOr("data-x"), "1");
  html::Node* svg = html::QueryFirst(doc.root(), "svg");
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(svg->ns(), html::Namespace::SVG);
  EXPECT_EQ(svg->AttrOr("viewBox"), "0 0 1 1");
  ASSERT_NE(svg->first_child(), nullptr);
  EXPECT_EQ(svg->first_child()->name(), "foreignObject");
  EXPECT_EQ(html::QueryFirst(doc.root(), "svg a")->AttrOr("xlink:href"), "#h");
  EXPECT_EQ(html::QueryFirst(doc.root(), "custom-el")->name(), "custom-el");
}

TEST(Parse, TextIncludesScriptAndStyleNotComments) {
  auto doc = mustParse("<body>a<!-- hidden --><script>var x=1;</script><style>p{}</style>b &amp; c</body>");
  EXPECT_EQ(html::Text(doc.body()), "avar x=1;p{}b & c");
}

TEST(Parse, InvalidUtf8BecomesReplacementCharacter) {
  auto doc = mustParse("<p>a\xff" "b</p>");
  EXPECT_EQ(html::Text(doc.body()), "a\xEF\xBF\xBD" "b");
}

// A browser with scripting on reads noscript content as text; so do we.
TEST(Parse, NoscriptContentIsText) {
  struct Case {
    const char* name;
    const char* html;
    const char* noscript_text;  // text of the first noscript
    int imgs;                   // img elements in the whole tree
    const char* body_text;
  };
  const Case cases[] = {
      {"in body", "<body><p>a</p><noscript><img src=x.gif><p>b</p></noscript><p>c</p></body>",
       "<img src=x.gif><p>b</p>", 0, "a<img src=x.gif><p>b</p>c"},
      // gumbo would move the img out of the head and into the body.
      {"in head", "<head><noscript><img src=t.gif></noscript><title>T</title></head><body>x</body>",
       "<img src=t.gif>", 0, "x"},
            // Before <body>, a noscript (and so its text) belongs to the head.
      {"entities stay raw", "<noscript>a &amp; b</noscript>", "a &amp; b", 0, ""},
      {"end tag in any case", "<noscript>x</NOSCRIPT ><img>", "x", 1, ""},
      // Foster-parented out of the table, as a browser does.
      {"in a table", "<body><table><tr><td>a</td></tr><noscript><tr><td>b</td></tr></noscript></table>",
       "<tr><td>b</td></tr>", 0, "<tr><td>b</td></tr>a"},
      {"unclosed runs to the end", "<p>a<noscript><img>b", "<img>b", 0, "a<img>b"},
      {"start tag in any case", "<p>a<NoScRiPt><img>b</NOSCRIPT>c", "<img>b", 0, "a<img>bc"},
      {"comment inside is text", "<body><noscript><!-- c --></noscript>", "<!-- c -->", 0, "<!-- c -->"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = mustParse(c.html);
    html::Node* ns = html::QueryFirst(doc.root(), "noscript");
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(html::Text(ns), c.noscript_text);
    ASSERT_NE(ns->first_child(), nullptr);
    EXPECT_TRUE(ns->first_child()->IsText());
    EXPECT_EQ(ns->first_child(), ns->last_child());
    EXPECT_EQ(html::ElementsByTag(doc.root(), "img").size(), static_cast<size_t>(c.imgs));
    EXPECT_EQ(html::Text(doc.body()), c.body_text);
  }
  // The head keeps what follows the noscript.
  auto doc = mustParse("<head><noscript><img src=t.gif></noscript><title>T</title></head><body>x</body>");
  html::Node* title = html::QueryFirst(doc.root(), "title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->parent(), doc.head());
}

TEST(Parse, NoscriptInsideSvgIsAnElement) {
  auto doc = mustParse("<svg><noscript><g></g></noscript></svg>");
  EXPECT_NE(html::QueryFirst(doc.root(), "svg g"), nullptr);
}

TEST(Dom, MutationsKeepLinksConsistent) {
  auto doc = mustParse("<div id=a><p>1</p><p>2</p></div><div id=b></div>");
  html::Node* a = html::QueryFirst(doc.root(), "#a");
  html::Node* b = html::QueryFirst(doc.root(), "#b");
  html::Node* first = a->first_child();
  b->AppendChild(first);
  EXPECT_EQ(html::OuterHTML(a), "<div id=\"a\"><p>2</p></div>");
  EXPECT_EQ(html::OuterHTML(b), "<div id=\"b\"><p>1</p></div>");
  html::Node* span = doc.CreateElement("span");
  span->AppendChild(doc.CreateText("s"));
  b->InsertBefore(span, first);
  a->SetAttr("class", "k");
  a->SetAttr("id", "a2");
  b->RemoveAttr("id");
  EXPECT_EQ(html::OuterHTML(doc.body()),
            "<body><div id=\"a2\" class=\"k\"><p>2</p></div><div><span>s</span><p>1</p></div></body>");
  first->Unwrap();
  EXPECT_EQ(html::OuterHTML(b), "<div><span>s</span>1</div>");
  b->Remove();
  EXPECT_EQ(html::OuterHTML(doc.body()), "<body><div id=\"a2\" class=\"k\"><p>2</p></div></body>");
  EXPECT_EQ(b->parent(), nullptr);
}

TEST(Dom, DocumentMoveKeepsNodes) {
  auto doc = mustParse("<p>x</p>");
  html::Node* p = html::QueryFirst(doc.root(), "p");
  html::Document moved = std::move(doc);
  EXPECT_EQ(html::QueryFirst(moved.root(), "p"), p);
  EXPECT_EQ(html::Text(p), "x");
}

// Steps that edit a page work on a clone of the one shared parse; the clone
// must be the same tree, node for node, and stay apart from the original.
TEST(Dom, CloneCopiesEveryNodeAndStaysSeparate) {
  auto doc = mustParse(
      "<!DOCTYPE html><html lang=en><head><title>T &amp; U</title><noscript><p>raw</p></noscript></head>"
      "<body class=b><!-- note --><p id=a>one<b>two</b></p><template><i>t</i></template>"
      "<svg viewBox='0 0 1 1'><a xlink:href='#h'><foreignObject>f</foreignObject></a></svg><math><mi>x</mi></math>"
      "<table><tr><td>c</table></body></html>");
  doc.body()->AppendChild(doc.CreateElement("detached-then-attached"));
  doc.CreateElement("never-attached");
  html::Document clone = doc.Clone();
  const html::Node* a = doc.root();
  const html::Node* b = clone.root();
  size_t nodes = 0;
  for (; a && b; a = html::Next(a, doc.root()), b = html::Next(b, clone.root()), ++nodes) {
    ASSERT_NE(a, b);
    EXPECT_EQ(a->type(), b->type());
    EXPECT_EQ(a->ns(), b->ns());
    EXPECT_EQ(a->name(), b->name());
    EXPECT_EQ(a->data(), b->data());
    ASSERT_EQ(a->attrs().size(), b->attrs().size());
    for (size_t i = 0; i < a->attrs().size(); ++i) {
      EXPECT_EQ(a->attrs()[i].name, b->attrs()[i].name);
      EXPECT_EQ(a->attrs()[i].value, b->attrs()[i].value);
    }
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_GT(nodes, 20u);
  EXPECT_EQ(html::OuterHTML(clone.root()), html::OuterHTML(doc.root()));
  ASSERT_NE(clone.body(), nullptr);
  EXPECT_NE(clone.body(), doc.body());

  std::string before = html::OuterHTML(doc.root());
  html::QueryFirst(clone.root(), "p")->Remove();
  clone.body()->SetAttr("class", "changed");
  html::QueryFirst(clone.root(), "title")->first_child()->set_data("x");
  EXPECT_EQ(html::OuterHTML(doc.root()), before);
}

// Walks, serialisation, queries and destruction must not recurse on depth
// (trees built by hand may be deeper than a parse keeps).
TEST(Dom, DeepNestingDoesNotOverflowTheStack) {
  constexpr int kDepth = 50000;
  auto doc = mustParse("<body>");
  html::Node* deepest = doc.body();
  for (int i = 0; i < kDepth; ++i) {
    html::Node* span = doc.CreateElement("span");
    deepest->AppendChild(span);
    deepest = span;
  }
  deepest->AppendChild(doc.CreateText("x"));
  EXPECT_EQ(html::Text(doc.root()), "x");
  std::string out = html::OuterHTML(doc.root());
  std::string want = "<html><head></head><body>";
  for (int i = 0; i < kDepth; ++i) want += "<span>";
  want += "x";
  for (int i = 0; i < kDepth; ++i) want += "</span>";
  want += "</body></html>";
  EXPECT_EQ(out, want);
  EXPECT_EQ(html::QueryAll(doc.root(), "body span span").size(), static_cast<size_t>(kDepth - 1));
  EXPECT_EQ(html::QueryAll(doc.root(), "div span").size(), 0u);
  html::Document copy = doc.Clone();
  EXPECT_EQ(html::OuterHTML(copy.root()), out);
}

size_t treeDepth(const html::Document& doc) {
  size_t best = 0;
  std::vector<std::pair<const html::Node*, size_t>> stack{{doc.root(), 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    best = std::max(best, d);
    for (const html::Node* c = n->first_child(); c; c = c->next_sibling())
      if (c->IsElement()) stack.push_back({c, d + 1});
  }
  return best;
}

// Markup built to nest without end: the tree keeps what a browser keeps, the
// text is all there, the document says it was cut down, and the parse costs
// no more than the markup's length (before, some of these took minutes).
TEST(Parse, NestingIsCappedWhateverTheMarkupDoes) {
  struct Case {
    const char* name;
    const char* unit;  // repeated; each holds one "x" or none
    bool text;
  };
  const Case cases[] = {
      {"plain blocks", "<div>", false},
      {"phrasing", "<span>x", true},
      {"formatting reopened after its end tag", "<b><i>x</b>", true},
      {"formatting across blocks", "<b><div>x</b>", true},
      {"links around blocks", "<a href=#><div>x", true},
      {"nested tables", "<table><tr><td>x", true},
      {"lists", "<ul><li>x", true},
      {"definition lists", "<dl><dt>x<dd>x", true},
      {"headings in blocks", "<h1><div>", false},
      {"svg groups", "<svg><g>", false},
      {"html inside svg", "<svg><foreignObject><div/>", false},
      {"mathml text", "<math><mi><div>", false},
      {"templates", "<template><div>", false},
      {"noscript", "<noscript><div>", false},
      {"frames beside blocks", "<iframe></iframe><div>", false},
      {"close tags the builder ignores", "<div><table></div>", false},
  };
  constexpr int kUnits = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page;
    for (int i = 0; i < kUnits; ++i) page += c.unit;
    auto doc = html::Parse(page);
    ASSERT_TRUE(doc.has_value());
    EXPECT_LE(treeDepth(*doc), html::kMaxTreeDepth);
    if (treeDepth(*doc) >= html::kMaxTreeDepth / 2) EXPECT_TRUE(doc->NestingCapped());
    if (c.text) {
      std::string text = html::Text(doc->root());
      EXPECT_GE(std::count(text.begin(), text.end(), 'x'), kUnits);
    }
  }
}

// What a cap leaves: the levels up to the limit as they were, everything
// deeper inside the deepest kept element, and the rest of the page after it
// unchanged.
TEST(Parse, CappedTreeKeepsDeepContentAndWhatFollows) {
  std::string page = "<body>";
  for (size_t i = 0; i < html::kMaxTreeDepth + 100; ++i) page += "<div class=d>";
  page += "<p>deep <a href=/x>link</a></p>";
  for (size_t i = 0; i < html::kMaxTreeDepth + 100; ++i) page += "</div>";
  page += "<p id=after>after</p>";
  auto doc = mustParse(page);
  EXPECT_TRUE(doc.NestingCapped());
  EXPECT_LE(treeDepth(doc), html::kMaxTreeDepth);
  EXPECT_EQ(base::CollapseSpace(html::Text(doc.body())), "deep linkafter");
  html::Node* after = html::QueryFirst(doc.root(), "#after");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->parent(), doc.body());
  EXPECT_TRUE(doc.Clone().NestingCapped());
}

// Ordinary pages, sloppy ones included, are never cut: what the builder
// closes by itself (paragraphs, list items, cells, reopened formatting)
// does not count as nesting.
TEST(Parse, SloppyButShallowMarkupIsNotCapped) {
  const char* units[] = {
      "<p>para", "<li>item", "<tr><td>a<td>b", "<p><font face=x>text</p>", "<b><i>x</i></b>", "<dt>t<dd>d",
      "<option>o", "<a href=#>x<a href=#>y", "<p>x<div>y</div>", "<!-- <div> --><div>x</div>",
      "<script>if (a<b) document.write('<div>')</script>", "<textarea><div></textarea>",
  };
  for (const char* unit : units) {
    SCOPED_TRACE(unit);
    std::string page = "<body><table><tr><td><ul>";
    for (int i = 0; i < 3000; ++i) page += unit;
    auto doc = mustParse(page);
    EXPECT_FALSE(doc.NestingCapped());
  }
}


// Pages are parsed in a region of the thread's memory up to a size and with
// the allocator above it; a region grown for one page serves the next. Each
// tree must be the whole page whatever came before it.
TEST(Parse, PagesOfEverySizeParseWholeOneAfterAnother) {
  auto list = [](size_t items, std::string_view word) {
    std::string ul = "<ul>";
    for (size_t i = 0; i < items; ++i)
      ul += "<li class=\"c" + std::to_string(i % 7) + "\">" + std::string(word) + " " + std::to_string(i) + " &amp; more</li>";
    return ul + "</ul>";
  };
  struct Case {
    size_t items;
    const char* word;
  };
  // About 40 bytes an item: a few bytes, past the region's first chunk,
  // just past the size parsed in a region, and small again after each.
  const Case cases[] = {{3, "a"}, {15000, "b"}, {2, "c"}, {30000, "d"}, {1, "e"}, {15000, "f"}, {4, "g"}};
  for (const Case& c : cases) {
    const std::string ul = list(c.items, c.word);
    html::Document doc = mustParse("<!DOCTYPE html><html><head></head><body>" + ul + "</body></html>");
    const html::Node* got = html::QueryFirst(doc.root(), "ul");
    ASSERT_NE(got, nullptr) << c.items;
    EXPECT_EQ(html::ElementsByTag(got, "li").size(), c.items);
    EXPECT_TRUE(html::OuterHTML(got) == ul) << c.items << " items of " << c.word;
  }
}

}  // namespace
