/*
 * Holds the serialiser to exact output strings, from whole documents down to a single text node.
 * Snippets go through the parser first, so an expected string shows the parser's repairs as well
 * as the writer's quoting and escaping. The round-trip test compares two passes with each other
 * and needs no expected text.
 */
#include "html/render.h"

#include <gtest/gtest.h>

#include "html/selector.h"

namespace {

std::string bodyHTML(std::string_view s) {
  auto doc = html::Parse(s);
  EXPECT_TRUE(doc.has_value());
  return html::InnerHTML(doc->body());
}

TEST(Render, SerialisesByHtml5Rules) {
  struct Case {
    const char* in;
    const char* body;
  };
  // A double quote is escaped inside an attribute value but left alone in text, and script, style
  // and noscript content comes out raw. The parser drops one newline right after an opening pre or
  // textarea tag. So the single newline in pre is gone from the output, while both newlines in
  // textarea must reappear, or the next parse would lose one more.
  const Case cases[] = {
      {"<p class=a>x<br>y<img src=i.png alt=''></p>", "<p class=\"a\">x<br>y<img src=\"i.png\" alt=\"\"></p>"},
      {"<p>a &lt; b &amp;&amp; c &gt; d&nbsp;e \"q\"</p>", "<p>a &lt; b &amp;&amp; c &gt; d&nbsp;e \"q\"</p>"},
      {"<a title='say \"hi\" &amp; <go>'>t</a>", "<a title=\"say &quot;hi&quot; &amp; &lt;go&gt;\">t</a>"},
      {"<body><script>if (a < b && c) {}</script><style>a > b {}</style>",
       "<script>if (a < b && c) {}</script><style>a > b {}</style>"},
      {"<body><noscript><img src=x></noscript>", "<noscript><img src=x></noscript>"},
      {"<textarea>\n\nx</textarea>", "<textarea>\n\nx</textarea>"},
      {"<pre>\nx</pre>", "<pre>x</pre>"},
      {"<body><!-- note --><p>x</p>", "<!-- note --><p>x</p>"},
      {"<svg><path d='M0 0'/></svg>", "<svg><path d=\"M0 0\"></path></svg>"},
      {"<input disabled>", "<input disabled=\"\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bodyHTML(c.in), c.body);
  }
}

TEST(Render, RoundTripsThroughTheParser) {
  const char* pages[] = {
      "<!DOCTYPE html><html lang=en><head><title>A &amp; B</title></head><body><div id=x><p>1<b>2<i>3</b>4</i></p>"
      "<table><tr><td>c</td></tr></table><pre>\n\nindented</pre><ul><li>a<li>b</ul></div></body></html>",
      "<p>text with \xC2\xA0 no-break and <code>&lt;tag&gt;</code></p><template><p>t</p></template>",
      "<select><option selected>x</select><svg viewBox='0 0 2 2'><foreignObject><p>f</p></foreignObject></svg>",
  };
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    auto first = html::Parse(page);
    ASSERT_TRUE(first.has_value());
    std::string once = html::OuterHTML(first->root());
    auto second = html::Parse(once);
    ASSERT_TRUE(second.has_value());
    // Compared with the first output and not with the page, because parsing adds the missing
    // tbody, end tags and quotes.
    EXPECT_EQ(html::OuterHTML(second->root()), once);
  }
}

TEST(Render, OuterAndInnerOfOneNode) {
  auto doc = html::Parse("<!DOCTYPE html><div id=d><span>s</span>t</div>");
  ASSERT_TRUE(doc.has_value());
  html::Node* d = html::QueryFirst(doc->root(), "#d");
  EXPECT_EQ(html::OuterHTML(d), "<div id=\"d\"><span>s</span>t</div>");
  EXPECT_EQ(html::InnerHTML(d), "<span>s</span>t");
  EXPECT_EQ(html::OuterHTML(d->last_child()), "t");
  EXPECT_EQ(html::OuterHTML(nullptr), "");
  // 15 characters of doctype and 6 of the html tag make 21; the input has no html tag, so the
  // parser supplied it.
  EXPECT_EQ(html::OuterHTML(doc->root()).substr(0, 21), "<!DOCTYPE html><html>");
}

}  // namespace
