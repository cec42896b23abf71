/*
 * Evaluates XPath expressions on parsed HTML and checks the text of the first match. Results have
 * two levels: an outer error for an expression that can't be evaluated, and an inner empty
 * optional for one that selects no node. An expression runs either on a prepared XPathDocument or
 * straight on page text through XPathFirstText.
 */
#include "html/xpath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kPage =
    "<!DOCTYPE html><html><head><title>T</title><meta name=description content='Desc'></head><body>"
    "<div id=main class=c><h1>Head <b>line</b></h1><p class=price data-v='9'>9.99</p><p>second</p>"
    "<table><tr><td>cell</td></tr></table><a href='/x'>link</a><noscript><img src=n.gif></noscript>"
    "<!-- comment --></div></body></html>";

TEST(XPath, SelectsElementsAttributesAndText) {
  auto doc = html::Parse(kPage);
  ASSERT_TRUE(doc.has_value());
  auto x = html::XPathDocument::From(*doc);
  ASSERT_TRUE(x.has_value());
  struct Case {
    const char* expr;
    std::optional<std::string> want;
  };
  // The content of noscript is plain text in the tree, so its markup comes back as a string and
  // //img finds nothing. count(//p) is valid but yields a number instead of nodes, hence no value
  // and no error.
  const Case cases[] = {
      {"//title", "T"},
      {"//h1", "Head line"},
      {"//p[@class='price']", "9.99"},
      {"//p[@class='price']/@data-v", "9"},
      {"//meta[@name='description']/@content", "Desc"},
      {"//div[@id='main']/p[2]", "second"},
      {"//p", "9.99"},  // the first in document order
      {"//a/@href", "/x"},
      {"/html/body/div/table/tbody/tr/td", "cell"},  // the tbody a browser shows
      {"//noscript", "<img src=n.gif>"},
      {"//img", std::nullopt},
      {"//h1/text()", "Head "},
      {"//span", std::nullopt},
      {"count(//p)", std::nullopt},
      {"//*[contains(@class,'c')]/h1/b", "line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    auto got = x->FirstText(c.expr);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Invalid expressions are errors, and libxml2 prints nothing about them.
TEST(XPath, InvalidExpressionsAreQuietErrors) {
  fflush(stderr);
  int saved = dup(2);
  FILE* sink = tmpfile();
  ASSERT_NE(sink, nullptr);
  dup2(fileno(sink), 2);
  const char* bad[] = {"//", "//p[", "//p[@class=", "nosuchfn(//p)", ""};
  for (const char* b : bad) {
    auto got = html::XPathFirstText(kPage, b);
    EXPECT_FALSE(got.has_value()) << b;
    if (!got.has_value()) {
      EXPECT_TRUE(got.error().is(base::ErrorKind::Invalid)) << b;
    }
  }
  // Output still buffered must reach the sink before descriptor 2 is pointed back at the real
  // standard error.
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // After dup2, descriptor 2 and the sink share one file offset, so anything written to standard
  // error has moved the position read here.
  EXPECT_EQ(ftell(sink), 0) << "libxml2 wrote to standard error";
  fclose(sink);
}

TEST(XPath, DeepTreesAreSafe) {
  std::string s = "<body>";
  // The spans are never closed and nest 50000 deep; a conversion or text walk that recursed once
  // per level could exhaust the stack.
  for (int i = 0; i < 50000; ++i) s += "<span>";
  s += "deep";
  auto got = html::XPathFirstText(s, "//body");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "deep");
  // The parentheses make last() count over the whole set of spans, which picks the innermost one.
  got = html::XPathFirstText(s, "(//span)[last()]");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "deep");
}

}  // namespace
