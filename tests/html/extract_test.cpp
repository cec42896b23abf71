/*
 * Runs the two page extractors, the date normaliser and the text summaries on known input and
 * compares what comes back. The extractor tests share a saved article page and a page full of
 * navigation, and look for phrases that must survive or vanish, while the metadata and date tests
 * are tables of small cases. The summary tests all go through expectSameMeasures, which walks a
 * tree and holds the figures gathered in one pass against the same figures measured element by
 * element. They feed it written pages, a tree edited after parsing and, where installed, pages of
 * a real manual.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "common/testutil.h"
#include "html/content.h"
#include "html/dom.h"
#include "html/extract_util.h"
#include "html/readability.h"
#include "html/selector.h"
#include "urls/url.h"

namespace {

// The directory comes from the QV_FIXTURES_DIR macro, so the build must define it as a string
// literal. It is wrapped in std::string first because two character pointers cannot be added.
std::string fixture(const std::string& name) {
  return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/html/extract/" + name);
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Phrases of article.html that must come through. Both extractors' article tests use this list, so
// a change to the fixture's wording has to be matched here.
const char* kKept[] = {"Tomatoes grow well in pots", "Start the seeds indoors", "Feed every week",
                       "Gardener's Delight"};
// Phrases from around the article in the same fixture. A test only proves something with them
// while the fixture still contains them word for word, since a phrase that is nowhere on the page
// is absent from the result too.
const char* kDropped[] = {"Gardening news every day", "Shop", "Ten best roses", "Share this article",
                          "my tomatoes are thriving", "All rights reserved"};

TEST(MainContent, KeepsArticleDropsFurnitureAndReadsMetadata) {
  auto base = urls::Parse("https://green.example/guides/tomatoes");
  ASSERT_TRUE(base.has_value());
  // The address goes in as a pointer into base, which therefore has to outlive the call. Tests
  // without an address pass nullptr instead.
  auto mc = html::ExtractMainContent(fixture("article.html"), &*base);
  ASSERT_TRUE(mc.has_value()) << mc.error().message();
  for (const char* k : kKept) EXPECT_TRUE(has(mc->text, k)) << k << "\n" << mc->text;
  for (const char* d : kDropped) EXPECT_FALSE(has(mc->text, d)) << d << "\n" << mc->text;
  EXPECT_FALSE(has(mc->html, "<img"));
  // The whole tag is matched, not just the address: the link must come out absolute and with no
  // attribute besides href. The next checks hold the markup to the same strictness, a table tag
  // and an outer div without attributes.
  EXPECT_TRUE(has(mc->html, "<a href=\"https://green.example/guides/feeding\">our feeding guide</a>")) << mc->html;
  EXPECT_TRUE(has(mc->html, "<table>"));
  EXPECT_TRUE(base::HasPrefix(mc->html, "<div>"));
  // JSON-LD wins over the byline and gives both authors; its date keeps its offset.
  EXPECT_EQ(mc->author, "Ada Gardener, Ben Soil");
  EXPECT_EQ(mc->date, "2024-03-05T08:30:00+01:00");
  EXPECT_EQ(mc->language, "en-GB");
  EXPECT_EQ(mc->sitename, "The Green Post");
  // One line per block.
  EXPECT_TRUE(has(mc->text, "small spaces.\nStart the seeds")) << mc->text;
}

TEST(MainContent, MetadataFallbacks) {
  // One page and the four metadata values expected of it. An empty string means that the extractor
  // must report nothing for that field.
  struct Case {
    const char* name;
    const char* page;
    const char* author;
    const char* date;
    const char* lang;
    const char* site;
  };
  // Stands in for {P} in each page below. The cases are about metadata, but a page without enough
  // text would fail before any metadata could be compared.
  const std::string para =
      "<p>A paragraph long enough to count as the text of this page, with a few commas, words and more words "
      "so that the extractor keeps it.</p>";
  // The expected values are in normal form, not as written on the page: a bare 2022-01-31 becomes
  // midnight UTC, the .123 of a second is dropped, and de_DE turns into de-DE. An article:author
  // that is an address rather than a name gives an empty author.
  const Case cases[] = {
      {"byline element", "<html><body><article><p class=byline>By Jo Writer</p>{P}</article></body></html>",
       "Jo Writer", "", "", ""},
      {"meta author and time element",
       "<html lang=fr><head><meta name=author content='Marie'><meta name=application-name content=Site>"
       "</head><body><article><time datetime='2022-01-31'>31 janvier</time>{P}</article></body></html>",
       "Marie", "2022-01-31T00:00:00Z", "fr", "Site"},
      {"article meta tags",
       "<html><head><meta property='article:published_time' content='2021-06-01T12:00:00.123Z'>"
       "<meta property='article:author' content='https://x.example/me'><meta property='og:locale' content='de_DE'>"
       "</head><body>{P}</body></html>",
       "", "2021-06-01T12:00:00Z", "de-DE", ""},
      {"JSON-LD publisher and string author",
       "<html><head><script type='application/ld+json'>{\"@type\":\"BlogPosting\",\"author\":\"Sam\","
       "\"publisher\":{\"@type\":\"Organization\",\"name\":\"Pub\"},\"datePublished\":\"2020-02-29\"}</script>"
       "</head><body>{P}</body></html>",
       "Sam", "2020-02-29T00:00:00Z", "", "Pub"},
      {"date from the address only", "<html><body>{P}</body></html>", "", "2019-07-04T00:00:00Z", "", ""},
  };
  // The path of this address holds a date, 2019/07/04, which is the last source the table tries.
  auto base = urls::Parse("https://x.example/2019/07/04/post");
  ASSERT_TRUE(base.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = base::ReplaceAll(c.page, "{P}", para);
    // Only the last case gets the address. Given to the others, it could supply a date to the
    // byline case, which expects none. The name is wrapped in a string_view so that == compares
    // characters and not pointers.
    auto mc = html::ExtractMainContent(page, std::string_view(c.name) == "date from the address only" ? &*base : nullptr);
    ASSERT_TRUE(mc.has_value()) << mc.error().message();
    EXPECT_EQ(mc->author, c.author);
    EXPECT_EQ(mc->date, c.date);
    EXPECT_EQ(mc->language, c.lang);
    EXPECT_EQ(mc->sitename, c.site);
    EXPECT_TRUE(has(mc->text, "A paragraph long enough"));
  }
}

TEST(MainContent, NavigationHeavyPageKeepsOnlyTheText) {
  auto mc = html::ExtractMainContent(fixture("navheavy.html"), nullptr);
  ASSERT_TRUE(mc.has_value()) << mc.error().message();
  EXPECT_TRUE(has(mc->text, "The library opens from nine")) << mc->text;
  EXPECT_TRUE(has(mc->text, "During the summer months"));
  // These words belong to the page's menus and must be gone from the text, although the menus
  // outweigh the text on this page.
  for (const char* nav : {"Catalogue", "Archives", "Visit", "Privacy", "Accessibility"})
    EXPECT_FALSE(has(mc->text, nav)) << nav << "\n" << mc->text;
  EXPECT_EQ(mc->author, "Town Library");
  EXPECT_EQ(mc->date, "2023-11-02T00:00:00Z");
}

// Having nothing to return is reported as an error, not as a success with empty text. That holds
// for empty input and equally for a page whose only words are in a menu and a script.
TEST(MainContent, NothingToExtractIsAnError) {
  EXPECT_FALSE(html::ExtractMainContent("", nullptr).has_value());
  EXPECT_FALSE(html::ExtractMainContent("<nav><a href=/>Home</a></nav><script>x()</script>", nullptr).has_value());
}

// The same fixture and phrase lists as for the main content extractor, so both are held to one
// standard for text. The link check is looser here: the absolute address must appear, whatever the
// markup around it.
TEST(Readability, KeepsArticleDropsFurniture) {
  auto base = urls::Parse("https://green.example/guides/tomatoes");
  ASSERT_TRUE(base.has_value());
  auto art = html::ExtractReadable(fixture("article.html"), &*base);
  ASSERT_TRUE(art.has_value()) << art.error().message();
  for (const char* k : kKept) EXPECT_TRUE(has(art->text, k)) << k << "\n" << art->text;
  for (const char* d : kDropped) EXPECT_FALSE(has(art->text, d)) << d << "\n" << art->text;
  EXPECT_TRUE(has(art->html, "https://green.example/guides/feeding")) << art->html;
  EXPECT_TRUE(base::HasPrefix(art->html, "<div>"));
}

TEST(Readability, NavigationHeavyPage) {
  auto art = html::ExtractReadable(fixture("navheavy.html"), nullptr);
  ASSERT_TRUE(art.has_value()) << art.error().message();
  EXPECT_TRUE(has(art->text, "The library opens from nine")) << art->text;
  for (const char* nav : {"Catalogue", "Archives", "Privacy"}) EXPECT_FALSE(has(art->text, nav)) << nav;
}

TEST(Readability, EmptyPageIsAnError) {
  // The script's 1 is the only text in this page, so this also shows that script source does not
  // count as content.
  auto art = html::ExtractReadable("<html><body><script>1</script></body></html>", nullptr);
  ASSERT_FALSE(art.has_value());
}

TEST(Dates, NormalizeWrittenForms) {
  struct Case {
    const char* in;
    const char* out;  // "" for not a date
  };
  // A missing time becomes midnight, missing seconds become 00 and a missing offset becomes Z. A
  // written offset is kept but respelled, so -0530 gives -05:30 and +00:00 gives Z. Days are
  // checked against the calendar: 2023-02-29 is refused because 2023 is not a leap year.
  const Case cases[] = {
      {"2024-05-01", "2024-05-01T00:00:00Z"},
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.5+02:00", "2024-05-01T10:20:30+02:00"},
      {"2024-05-01 10:20", "2024-05-01T10:20:00Z"},
      {"2024-05-01T10:20:30-0530", "2024-05-01T10:20:30-05:30"},
      {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
      {" 20240501 ", "2024-05-01T00:00:00Z"},
      {"2023-02-29", ""},
      {"2024-13-01", ""},
      {"May 1, 2024", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // A refused date comes back without a value, which value_or folds into the empty string the
    // table uses for it.
    EXPECT_EQ(html::NormalizeDate(c.in).value_or(""), c.out);
  }
}


// The summaries made in one walk must give every element the measures the
// extractors took one element at a time: the collapsed length and commas of
// its whole text, and Measure's sums (each text node collapsed on its own,
// the text of links). Where they could part: white space on either side of
// the seam between text nodes (element edges, comments, blank nodes), empty
// text nodes, links in links, multi-byte commas and letters, the head and
// the html element above the body.
void expectSameMeasures(const html::Document& doc, const std::string& what) {
  // A failed ASSERT returns from this helper only, so the calling test carries on with its next
  // page.
  const html::Node* top = doc.html();
  ASSERT_NE(top, nullptr) << what;
  // Built once for the whole tree, before the loop. The tree must already be in its final shape
  // here, which is why the test that edits a tree calls this helper last.
  html::detail::TextSummaries sums(top);
  size_t checked = 0;
  for (const html::Node* n = top; n; n = html::Next(n, top)) {
    // Text nodes have no comparison of their own; they count through the elements that hold them.
    if (n->IsText()) continue;
    const html::detail::TextSummary* s = sums.Find(n);
    ASSERT_NE(s, nullptr) << what << ": <" << n->name() << ">";
    const std::string text = html::Text(n);
    const html::detail::TextStats st = html::detail::Measure(n);
    SCOPED_TRACE(what + ": <" + n->name() + "> text \"" + text + "\"");
    EXPECT_EQ(s->joined, html::detail::CollapsedLength(text));
    // The same length asked for through the other entry point, which also has to work for nodes
    // without a summary.
    EXPECT_EQ(sums.JoinedLength(n), html::detail::CollapsedLength(text));
    EXPECT_EQ(s->commas, html::detail::CountCommas(text));
    EXPECT_EQ(s->chars, st.chars);
    // For a link element itself the raw sum of link text is not compared. Its density still is, on
    // the next line, so the value callers use is covered for links too.
    if (!n->Is("a")) EXPECT_EQ(s->link_chars, st.link_chars);
    EXPECT_EQ(sums.LinkDensity(n), html::detail::LinkDensity(n));
    ++checked;
  }
  // Guards against a pass that compared nothing.
  EXPECT_GT(checked, 0u) << what;
}

TEST(TextSummaries, MatchMeasuringEachElementAlone) {
  const char* pages[] = {
      // Nested candidates, text split over inline elements with blanks on one
      // side of a seam, the other, both and neither.
      "<html><head><title> Seeds ,\tsoil </title></head><body><div id=main><section><p>Sow  the seeds"
      "<b> thinly </b>and<i>water</i> <em>daily</em>, then wait.</p><div>Plain  div\n\ntext, no block"
      "</div><p>  </p><p>x<span> </span>y</p></section><td>cell</td></div></body></html>",
      // Links: text only in links, links beside text, a link with no text, a
      // link in a link (through foreign content), a link around a block.
      "<body><p><a href=/a>all link text here</a></p><p>before <a href=/b> in </a> after</p>"
      "<ul><li><a href=/c></a></li><li><a href=/d>one</a>, <a href=/e>two</a></li></ul>"
      "<a href=/f><svg><a href=/g>inner</a></svg> outer </a><a href=/h><div>block link</div></a></body>",
      // Comments between text, text made only of white space of every kind.
      "<body><div>a<!-- c -->b</div><div>a <!-- c --> b</div><div>\t\n\r\f\v</div>"
      "<div><span>\v</span>x<span>\f</span>y<span></span></div><pre>\n  kept   as is  \n</pre></body>",
      // Multi-byte text: accents, full-width and ideographic commas next to
      // element edges, a comma-only element.
      "<body><p>caf\xC3\xA9 <b>cr\xC3\xA8me</b>\xEF\xBC\x8C<i>\xE3\x80\x81</i>\xE4\xB8\xAD\xE6\x96\x87,,"
      "</p><div><span>\xEF\xBC\x8C</span><span>\xE3\x80\x81</span></div></body>",
      // No body text at all.
      "<html><head><script>var a = 1, b = 2;</script></head><body></body></html>",
  };
  // The parsed document is a temporary that lives until the call returns, so the nodes stay valid
  // throughout the walk. The page itself serves as the label in failure messages.
  for (const char* page : pages) expectSameMeasures(*html::Parse(page), page);
}

TEST(TextSummaries, MatchAfterTheTreeIsChanged) {
  // The extractors unwrap and remove nodes before they score: neighbouring
  // text nodes and empty ones appear that no parse makes.
  auto doc = html::Parse("<body><div id=d>one <span id=s> two </span>three<b id=b>four</b></div></body>");
  ASSERT_TRUE(doc.has_value());
  html::Node* div = html::QueryFirst(doc->root(), "#d");
  html::QueryFirst(doc->root(), "#s")->Unwrap();
  html::QueryFirst(doc->root(), "#b")->Remove();
  div->AppendChild(doc->CreateText(""));
  div->AppendChild(doc->CreateText("  "));
  div->AppendChild(doc->CreateText("five"));
  html::Node* a = doc->CreateElement("a");
  a->AppendChild(doc->CreateText(" six "));
  // The link goes in front of everything else, so the div's text nodes now read " six ", "one ", "
  // two ", "three", "", "  " and "five". Joined, they have white space on both sides of some
  // seams, on one side of others, and an empty node between three and the blanks.
  div->InsertBefore(a, div->first_child());
  expectSameMeasures(*doc, "changed tree");
}

TEST(TextSummaries, MatchOnTheManualsPages) {
  const std::filesystem::path dir = "/usr/share/doc/postgresql-doc-15/html";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir << " is not installed";
  std::vector<std::filesystem::path> pages;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".html") pages.push_back(e.path());
  // Directory order is unspecified, so without sorting the stride below would pick different pages
  // on different machines. With 1,200 pages it takes 13, at indices 0 to 1164.
  std::sort(pages.begin(), pages.end());
  // A spread of the manual: tables, long reference pages, the index.
  for (size_t i = 0; i < pages.size(); i += 97) {
    auto doc = html::Parse(testutil::ReadFile(pages[i]));
    ASSERT_TRUE(doc.has_value());
    expectSameMeasures(*doc, pages[i].filename().string());
  }
}

TEST(TextSummaries, NodesOutsideTheTreeAreMeasuredAfresh) {
  auto doc = html::Parse("<body><p id=in>inside</p></body>");
  auto other = html::Parse("<body><p>outside <a href=/>link</a></p></body>");
  ASSERT_TRUE(doc.has_value() && other.has_value());
  // The summaries cover doc only, while the paragraph measured below belongs to other.
  html::detail::TextSummaries sums(doc->html());
  const html::Node* p = html::QueryFirst(other->root(), "p");
  // Find answers null for a node it has not summarised. The two calls after it must still give the
  // right figures for such a node, so callers need not check first where it came from.
  EXPECT_EQ(sums.Find(p), nullptr);
  EXPECT_EQ(sums.LinkDensity(p), html::detail::LinkDensity(p));
  EXPECT_EQ(sums.JoinedLength(p), html::detail::CollapsedLength(html::Text(p)));
}

}  // namespace
