/*
 * Runs compiled selectors over parsed pages and compares the elements found, in document order.
 * The fixture's tests share one page, parsed once for the suite and read through its ids, so a
 * result list becomes a short string such as "li1 li3". The last test brings its own page and
 * checks All and First against a plain walk that tests each element. Compile reports a bad
 * selector as an error, whereas QueryAll and QueryFirst take the selector text directly and answer
 * a bad one with nothing.
 */
#include "html/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testutil.h"

namespace {

// The tests of the suite read the same document, so none of them may change it: a later test would
// see the altered tree.
class SelectorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto parsed = html::Parse(testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/html/selectors.html"));
    ASSERT_TRUE(parsed.has_value());
    // The parsed value is local to this function; moving it to the heap keeps the tree alive until
    // TearDownTestSuite deletes it.
    doc_ = new html::Document(std::move(*parsed));
  }
  static void TearDownTestSuite() {
    delete doc_;
    doc_ = nullptr;
  }
  static std::string ids(const std::vector<html::Node*>& nodes) {
    std::string out;
    for (auto* n : nodes) {
      if (!out.empty()) out += ' ';
      // An element without an id shows up as "?", so an unexpected match can't vanish from the
      // string.
      out += n->AttrOr("id", "?");
    }
    return out;
  }
  static html::Document* doc_;
};
html::Document* SelectorTest::doc_ = nullptr;

TEST_F(SelectorTest, MatchesInDocumentOrder) {
  struct Case {
    const char* selector;
    const char* ids;
  };
  // Attribute values and class names keep their letter case unless the i flag is given: a[lang=en]
  // finds nothing where a[lang=en i] finds a2. A list answers in document order, so "h1, #s1,
  // title" starts with title. For :nth-child(-n+2), n=0 gives 2 and n=1 gives 1, hence li1 and
  // li2. In the escaped id the hex number 70 is the letter p and the space merely ends the escape,
  // leaving #p2.
  const Case cases[] = {
      {"title", "title"},
      {"META[NAME='description']", "m1 m2"},
      {"meta[property='og:title']", "m3"},
      {"link[rel='canonical']", "l1"},
      {"link[rel~=canonical]", "l1 l2"},
      {"#p2", "p2"},
      {".item", "li1 li2 li3"},
      {".item.last", "li3"},
      {"li.item:not(.first):not(.last)", "li2"},
      {"*[data-role]", "nav"},
      {"a[href]", "a1 a2"},
      {"a[href^='https://']", "a2"},
      {"a[href$=one]", "a1"},
      {"a[href*=other]", "a2"},
      {"a[hreflang|=en]", "a1"},
      {"a[lang=en]", ""},
      {"a[lang=en i]", "a2"},
      {"img[src$='.png' i]", "i1 i2"},
      {"img[alt]", "i1"},
      {"p[title~=note]", "p2"},
      {"p[data-x='abc']", ""},
      {"div.footer", ""},
      {"div.Footer p", "p5"},
      {"#main > p", "p1 p2 p3 p4"},
      {"#nav a", "a1 a2 a3"},
      {"body > div > p", "p1 p2 p3 p4 p5"},
      {"h1 + p", "p1"},
      {"h1 ~ p", "p1 p2 p3 p4"},
      {"span ~ p", "p3 p4"},
      {"h1, #s1, title", "title h1 s1"},
      {"li:first-child", "li1"},
      {"li:last-child", "li3"},
      {"em:only-child", "em1"},
      {"#footer p:only-child", "p5"},
      {"li:nth-child(2)", "li2"},
      {"li:nth-child(odd)", "li1 li3"},
      {"li:nth-child(2n)", "li2"},
      {"li:nth-child(-n+2)", "li1 li2"},
      {"li:nth-child( 2n + 1 )", "li1 li3"},
      {"li:nth-last-child(1)", "li3"},
      {"#main p:nth-of-type(2)", "p2"},
      {"#main p:first-of-type", "p1"},
      {"#main p:last-of-type", "p4"},
      {"#main img:first-of-type", "i1"},
      {"#main :empty", "s1 p3 i1 i2 f1 f2"},
      {":root", "root"},
      {"div:has(> h1)", "main"},
      {"div:has(a[href])", "nav"},
      {"li:has(+ li.last)", "li2"},
      {"li:has(~ .last)", "li1 li2"},
      {"p:has(em)", "p1"},
      {"div:not(:has(p))", "nav"},
      {"form[data-webmcp-tool], form[rel='webmcp-tool']", "f1 f2"},
      {"ul li a:not([href])", "a3"},
      {"html body div ul li a", "a1 a2 a3"},
      {"div#nav.menu.top > ul#ul1 > li.item:nth-child(3) > a", "a3"},
      {"#\\70 2", "p2"},
      {"[id=\"p1\"]", "p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    auto sel = html::Selector::Compile(c.selector);
    ASSERT_TRUE(sel.has_value()) << sel.error().message();
    EXPECT_EQ(ids(sel->All(doc_->root())), c.ids);
    html::Node* first = sel->First(doc_->root());
    // The text up to the first space is the first id. Without a space find returns npos and substr
    // keeps the whole string, which covers single ids and the empty list.
    std::string want_first = std::string(c.ids).substr(0, std::string(c.ids).find(' '));
    EXPECT_EQ(first ? std::string(first->AttrOr("id")) : "", want_first);
  }
}

TEST_F(SelectorTest, InvalidSelectorsAreReportedAndMatchNothing) {
  // p::before and p:hover are ordinary CSS, but Compile refuses them. A selector also can't begin
  // or end with a combinator or comma, an id can't start with a bare digit, and :has can't be
  // nested in :has.
  const char* bad[] = {"",        "  ",        "p::before", "p:hover",   "div >",      "> p",
                       "a[href",  "a[href=]",  "a[x~y]",    "p:not()",   "li:nth-child(x)", ",p",
                       "p,",      "ns|p",      "#1a",       "p:has(:has(a))", "a[href='x]", "p)"};
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    auto sel = html::Selector::Compile(s);
    ASSERT_FALSE(sel.has_value());
    EXPECT_TRUE(sel.error().is(base::ErrorKind::Invalid));
    // The text queries have no error to return, so their caller can't tell a bad selector from one
    // that finds nothing.
    EXPECT_TRUE(html::QueryAll(doc_->root(), s).empty());
    EXPECT_EQ(html::QueryFirst(doc_->root(), s), nullptr);
  }
}

TEST_F(SelectorTest, ScopedQueriesLookBelowTheRootOnly) {
  html::Node* nav = html::QueryFirst(doc_->root(), "#nav");
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(ids(html::QueryAll(nav, "a")), "a1 a2 a3");
  EXPECT_EQ(ids(html::QueryAll(nav, "div")), "");  // the root itself is no candidate
  // Combinators still see the ancestors outside the scope.
  EXPECT_EQ(ids(html::QueryAll(nav, "body li:first-child")), "li1");
  auto sel = html::Selector::Compile("li.item");
  ASSERT_TRUE(sel.has_value());
  EXPECT_TRUE(sel->Matches(html::QueryFirst(doc_->root(), "#li2")));
  EXPECT_FALSE(sel->Matches(nav));
}


// Queries pass by the elements whose name no selector of the list ends
// with; they must find what testing every element finds. Where the two
// could part: lists that mix named and unnamed selectors, repeated names,
// names in other letter cases (the element's or the selector's), foreign
// elements named in camel case, combinators and :has on the named element.
TEST(SelectorQueries, FindWhatTestingEveryElementFinds) {
  auto doc = html::Parse(
      "<!DOCTYPE html><html><head><META NAME=description content=x><meta property=og:title content=y>"
      "<link rel=canonical href=/c></head><body><div id=d1 class=c><p id=p1>one <a id=a1 href=/1>a</a></p>"
      "<P id=p2 class=c>two</P><section id=s1><p id=p3><a id=a2>b</a></p></section></div>"
      "<svg id=g><foreignObject id=f1><p id=p4>in svg</p></foreignObject><a id=a3 href=/3>svg link</a></svg>"
      "<ul id=u1><li id=l1><a id=a4 href=/4>x</a></li><li id=l2 class=c>y</li></ul></body></html>");
  ASSERT_TRUE(doc.has_value());
  // With "P, p" a paragraph fits both selectors, yet it may be reported once only, since the walk
  // below pushes each node a single time.
  const char* selectors[] = {
      "p",          "P, p",          "a[href]",          "p, .c",       "meta[name='description'], link",
      "div > p",    "section p, li", "foreignobject",    "svg a",       "p:has(a), li:not(.c)",
      "*",          "ul li, #p2",    "li + li, p ~ p",   "body a[id]",  "[id], p",
  };
  const html::Node* top = doc->root();
  for (const char* text : selectors) {
    SCOPED_TRACE(text);
    auto sel = html::Selector::Compile(text);
    ASSERT_TRUE(sel.has_value());
    std::vector<html::Node*> every;
    // Starting at Next(top, top) leaves out top itself, in line with queries that don't count
    // their root as a candidate.
    for (html::Node* n = html::Next(top, top); n; n = html::Next(n, top))
      if (sel->Matches(n)) every.push_back(n);
    // The vectors hold pointers, so this demands the same nodes in the same order.
    EXPECT_EQ(sel->All(top), every);
    EXPECT_EQ(sel->First(top), every.empty() ? nullptr : every.front());
  }
}

}  // namespace
