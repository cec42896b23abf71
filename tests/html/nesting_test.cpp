// The nesting cap against the tree builder itself, on markup made to get
// past it. The model may count deeper than the builder nests, never
// shallower; where it counted too shallow, a page repeating the pattern
// nested without bound and the builder's time grew with the square of the
// page (84 s for 2.2 MB of "<optgroup></p>").
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/context.h"
#include "html/dom.h"
#include "html/nesting.h"
#include "html/selector.h"

namespace {

struct HostileMarkup {
  const char* name;
  const char* unit;
  int repeats;
  size_t cap;
};

// Repeated, the first seven nested past the cap (to thousands of levels);
// the next nine are patterns the differential fuzz target found short, the
// last six of them nesting hundreds of levels past the cap before the model
// followed the builder's handling of formatting end tags, of a template
// that starts with a column, of a table started in a row, of plaintext in a
// select and of a frameset after an isindex. The ones repeated once are what it
// found later, the model counting a few levels short (the first three of
// them before this model, the others against it as it was written, or as
// it was being changed).
const HostileMarkup kHostile[] = {
    {"optgroups outside a select", "<optgroup></p>", 3000, 64},
    {"a form closed around an open block", "<form><div></form>", 3000, 64},
    {"a heading's end tag closing a heading inside it", "<h1><span><h2></h1>", 3000, 64},
    {"xmp closing a paragraph", "<p><xmp></xmp><span></p>", 3000, 64},
    {"table parts after foster-parented content", "<table>x<li><th>", 3000, 64},
    {"html in an svg inside mathml", "<math><svg><title id=a><frame>", 3000, 64},
    {"foreign end tags with attributes", "<math><figure id=a><template></figure id=a><annotation-xml>", 3000, 64},
    {"formatting around blocks", "<b><div>x</b>", 3000, 64},
    {"svg in a select", "<select><svg></select><div>", 3000, 64},
    {"svg in a select in a cell", "<table><td><select><svg><title></select><div>", 3000, 64},
    {"formatting end tags the builder ignores", "<em><mi><em><em><em></em></em></em></em>", 3000, 64},
    {"formatting adopted past a fourth element", "<p><nobr><h1 id=a><u><span><span><span>", 3000, 64},
    {"raw text a column template ignores", "<template><col><textarea><template>", 3000, 64},
    {"a table started in a table's row", "<table><tr><table></table><div><tfoot>", 3000, 64},
    {"plaintext in a select in a template", "<template><select><plaintext><option><template>", 3000, 64},
    {"a frameset after an isindex", "<isindex><frameset><annotation-xml>", 3000, 64},
    {"an isindex", "<isindex>", 1, 24},
    {"an svg image", "<svg><option><image><tr><mi><tr><tr><keygen></html>", 1, 24},
    {"plaintext after closed formatting", "<i><u></i><figure id=a><dt><plaintext><foreignObject>", 1, 24},
    {"formatting around blocks, adopted past three levels",
     "<i><b><u><span><b><li><u><u><u></i></b><i><menu id=a><menu id=a><u><nobr>", 1, 24},
    {"formatting reopened at a button", "<button id=a><a><u><button id=a><address><address>", 1, 24},
    {"formatting reopened by text at the end", "<p><strike><strike><address><dl><ol>x", 1, 24},
    {"formatting reopened after an a is adopted",
     "<tfoot><a><a><a><a><a><a><button id=a><dd><u><u><u></i><button id=a><pre><a><a></i><u><dd><u><a>", 1, 24},
    {"a select opened in a template's row", "<template><tr><select></tr id=a><strike><button><p><strike>", 1, 24},
    {"formatting kept past a row's end", "<template><tr><applet><a><strike></tr id=a><applet><nobr><option><p>", 1, 24},
    {"a template read as a body", "<template><head><tfoot><applet><colgroup><b><applet></br>", 1, 24},
    {"frames after a body start tag", "<body id=a><frameset><svg><svg><svg>", 1, 24},
    {"names gumbo does not know", "<p><rt><dialog><rt>", 1, 24},
    {"a templated frameset", "<template><frameset><address><embed>", 1, 24},
    {"svg in mathml", "<math><svg><title id=a><frame><frame>", 1, 24},
    {"a noscript's end tag past a paragraph", "<noscript><p></noscript><nobr><b><embed>", 1, 24},
    {"formatting adopted past blocks near the cap",
     "<nobr id=a><b><b><b><listing><listing><listing><listing><listing><listing><listing><listing><listing><listing>"
     "<listing><listing></b></b></b></b></b></b><nobr id=a>",
     1, 24},
    {"a frameset after text in mathml", "<math>x<div><frameset><table><tr>", 1, 24},
    {"foreign content in a template",
     "<template><tfoot><h1 id=a><math></h1><th><foreignObject><table><template><address>", 1, 24},
    {"an isindex after raw text a column template ignores", "<template><col id=a><textarea><template><isindex>", 1,
     24},
    {"a template read as a body from its body tag", "<template><body id=a><col id=a><ol><ol>", 1, 24},
    {"formatting closed in a template", "<template><b>x</b><i><b></i>y</b>z", 1, 24},
    {"a table started after a row's end",
     "<table><tr></tr id=a><table></table><dialog><dialog><dd><tfoot><strike><button id=a><dd><embed>", 1, 24},
    {"a cell after plaintext in a select in a template", "<template><select><plaintext><option><template><td>", 1,
     24},
    {"an isindex first in a template near the cap",
     "<template><template><b><i><optgroup><template><optgroup><dd><span><optgroup><template><optgroup><optgroup><b><dd>"
     "<optgroup><template><optgroup><dd><span><optgroup><template><isindex>",
     1, 24},
    {"an isindex after a frameset after an isindex", "<isindex><frameset><annotation-xml><isindex>", 1, 24},
    {"a frameset after a link adopted past a block", "<a><menu><a><frameset>", 1, 24},
    {"a noscript in the head around mathml", "<noscript><math><marquee><applet></noscript><marquee><applet><a><a>", 1,
     24},
    {"svg in an annotation-xml, back to html through a foreignObject",
     "<math><annotation-xml><svg><foreignObject><p><b>x", 3000, 64},
    {"an annotation-xml whose attributes only mention html", "<math><annotation-xml data=text/html><option><option>",
     3000, 64},
    {"fonts in svg whose attributes only mention a colour", "<svg><font data-color=1>", 3000, 64},
    {"a noscript in the head after a comment",
     "<!-- x --><noscript><math><marquee><applet></noscript><marquee><applet><a><a>", 1, 24},
    // A template read by the head's rules ends the time when a frameset may
    // replace a body that has begun (the model took the frameset and then
    // read nothing more); an svg colgroup left the builder in the mode of a
    // column group, where a textarea in a select is ignored, not the start
    // of raw text.
    {"a frameset after a template and a paragraph, then blocks around formatting",
     "<template></template><p><frameset><div><b>x<div><b>x<div><b>x", 1000, 64},
    {"a column group, title, select, textarea and template in svg",
     "<svg><colgroup><title><select><textarea><template>", 3000, 64},
    // What the differential fuzz target found over templates, framesets,
    // selects, table parts and foreign content, repeated: the end tag of one
    // name the builder does not know closes an element of another, a
    // menuitem holds nothing, a list item closes the item before it before
    // the paragraph, the end tag of raw text in foreign content closes no
    // foreign element, a template closes foreign elements below the current
    // one, a tag that leaves foreign content does so in a template too, and
    // a frameset still replaces the body after a hidden input, a </br>, or
    // an isindex the form around it makes the builder ignore.
    {"end tags of names the builder does not know", "<mrow></g><g>", 3000, 64},
    {"menuitems around MathML names", "<menuitem><mn></menuitem>", 3000, 64},
    {"list items after a noscript in a paragraph", "<li><p><noscript id=a><li><template><template><iframe>", 300, 64},
    {"raw text in svg closed by its own end tag", "<svg><xmp><title><xmp></xmp>", 3000, 64},
    {"svg script closed past a desc in a template",
     "<template><svg><script><desc></script><style><noframes><annotation-xml encoding=text/html><svg>", 300, 64},
    {"framesets after a hidden input", "<input type=hidden><frameset><frameset>", 3000, 64},
    {"framesets after an end tag br", "</br id=a><frameset><frameset>", 3000, 64},
    {"framesets after an isindex in a form", "<form><isindex></span><frameset><frameset>", 3000, 64},
    {"framesets after a template in the head", "<template></template><frameset>", 3000, 64},
    {"a tag that leaves MathML in a template", "<template><math><br><select/><p><xmp>", 3000, 64},
};

// What the builder is fed (the markup as CapNesting leaves it) is never
// deeper than the model counted, and the model stays near the cap, so the
// builder's work is linear in the page whatever it repeats.
TEST(NestingCap, TheBuilderNestsNoDeeperThanTheModelCounts) {
  for (const HostileMarkup& c : kHostile) {
    SCOPED_TRACE(c.name);
    std::string page;
    for (int i = 0; i < c.repeats; ++i) page += c.unit;
    const std::optional<std::string> capped = html::CapNesting(page, c.cap);
    const std::string& fed = capped ? *capped : page;
    const size_t modelled = html::ModelledDepth(fed, c.cap);
    // html and body, and an element opened and closed at once under the
    // deepest one, are not counted.
    EXPECT_LE(html::BuilderDepth(fed), modelled + 3);
    EXPECT_LE(modelled, 2 * c.cap);
  }
}

// The builder checks each attribute of a tag against every earlier one; a
// tag keeps its first 256 as written, whatever follows them, and the tag
// still ends where it did.
TEST(NestingCap, ATagKeepsItsFirstAttributesOnly) {
  struct Case {
    const char* name;
    std::string attr;  // one attribute, with %d for its number
    const char* close;
    const char* tag;
  };
  const Case cases[] = {
      {"plain values", " a%d=1", ">inside</section>after", "section"},
      {"quoted values holding > and /", " data-%d='x>/y'", ">inside</section>after", "section"},
      {"a self-closed element", " a%d", "/>after", "br"},
      {"names only, no blanks before the end", " a%d=\"v\"", ">inside</span>after", "span"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = std::string("<div id=w><") + c.tag;
    for (int i = 0; i < 20000; ++i) {
      std::string a = c.attr;
      a.replace(a.find("%d"), 2, std::to_string(i));
      page += a;
    }
    page += c.close;
    auto doc = html::Parse(page);
    ASSERT_TRUE(doc);
    const html::Node* el = html::QueryFirst(doc->root(), c.tag);
    ASSERT_NE(el, nullptr);
    ASSERT_EQ(el->attrs().size(), 256u);
    EXPECT_NE(el->attrs().front().name.find('0'), std::string::npos);
    EXPECT_NE(el->attrs().back().name.find("255"), std::string::npos);
    const std::string text = html::Text(html::QueryFirst(doc->root(), "#w"));
    EXPECT_EQ(text, std::string_view(c.close).starts_with("/>") ? "after" : "insideafter");
  }
}

// Markup on which the tree builder (0.10.1) fails an assertion and aborts
// the process: it resets its insertion mode by tag name alone, so a foreign
// element named select above an open table leaves it reading a select in a
// table with no select open, and the next table tag pops the whole stack.
// Each is parsed in a child process, so that an abort fails the case; the
// child exits 0 with a parsed document holding the text that follows.
const char* const kAbortingMarkup[] = {
    "<table><th><svg><select><title><select></th>after",
    "<table><td><svg><select><title><select></select></td>after",
    "<table><td><svg><select><title><select></select><table>after",
    "<table><td><svg><select><title><select><table>after",
    "<table><td><math><select><mi><select></td>after",
    "<table><td><svg><select><title><table></table><tr>after",
    "<table><caption><svg><select><desc><select></caption>after",
    "<table><td><math><select><annotation-xml encoding=text/html><select></td>after",
    "<table><td><svg><g><select id=a><foreignObject><select></select><tr>after",
    "<table><td><SVG><SELECT><TITLE><SELECT></TD>after",
    "<table><td><noscript></td></table></noscript><svg><select><title><select></td>after",
};

TEST(NestingCap, MarkupThatAbortsTheBuilderParsesInAChildProcess) {
  for (const char* markup : kAbortingMarkup) {
    SCOPED_TRACE(markup);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto doc = html::Parse(markup);
      const bool ok = doc.has_value() && html::Text(doc->root()).find("after") != std::string::npos;
      _exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "no document, or its text is missing";
    }
  }
}

// Foreign content, selects and tables apart, or a select outside foreign
// content, reach the builder unchanged.
TEST(NestingCap, SelectsAndForeignContentInOrdinaryMarkupAreKept) {
  for (const char* markup : {
           "<table><tr><td><svg><title>t</title></svg><select><option>a</select></td></tr></table>",
           "<table><td><svg><rect/></svg><math><mi>x</mi></math></td></table>",
           "<table><td><svg><select/></svg></td></table>",
       }) {
    SCOPED_TRACE(markup);
    EXPECT_FALSE(html::CapNesting(markup).has_value());
  }
}

// The builder resets its insertion mode by tag name, whatever the
// namespace, so a foreign element named like a table part, a select or a
// template would lead it where the model does not follow: no SVG or MathML
// element has these names, and they are left out with their end tags; what
// they held stays.
TEST(NestingCap, ForeignElementsNamedLikeTablePartsAreLeftOut) {
  for (const char* markup : {"<svg><select><title>held</title></select></svg>", "<math><colgroup>held</colgroup></math>",
                             "<svg><g><template>held</template></g></svg>", "<svg><td><desc>held</desc></td></svg>",
                             "<math><html><mi>held</mi></html></math>"}) {
    SCOPED_TRACE(markup);
    const std::optional<std::string> capped = html::CapNesting(markup);
    ASSERT_TRUE(capped.has_value());
    EXPECT_NE(capped->find("held"), std::string::npos);
    for (const char* gone : {"<select", "<colgroup", "<template", "<td", "<html"}) EXPECT_EQ(capped->find(gone), std::string::npos) << *capped;
  }
}

// A page that ends inside a tag (cut there by a body cap, or written so):
// the tokenizer makes no element of it, but compares each of its attributes
// with every earlier one first, so it keeps the first 256 like a tag that
// ends (1.5 MB of them took the builder 118 s).
TEST(NestingCap, ATagThePageEndsInsideKeepsItsFirstAttributesOnly) {
  for (const char* ending : {"", " b=\"never closed", " b='x", " c=", " /"}) {
    SCOPED_TRACE(ending);
    std::string page = "<p>before</p><div";
    for (int i = 0; i < 160000; ++i) page += " a" + std::to_string(i) + "=1";
    page += ending;
    const std::optional<std::string> capped = html::CapNesting(page);
    ASSERT_TRUE(capped.has_value());
    EXPECT_LT(capped->size(), 4000u);
    auto doc = html::Parse(page);
    ASSERT_TRUE(doc);
    EXPECT_EQ(html::Text(doc->body()), "before");
    EXPECT_EQ(html::QueryFirst(doc->root(), "div"), nullptr);
  }
}

// The builder's own bound, apart from the model: markup the nesting cap lets
// through unchanged (here the cap is off, and 100,000 divs nest; with the
// cap they parse at once) fails once the builder has had its budget of CPU
// time, and a context done while the builder runs ends the parse where it
// stands, in both of the parse's kinds of memory (pages up to a megabyte,
// and larger).
TEST(NestingCap, TheBuildersWorkIsBoundedApartFromTheModel) {
  for (size_t padding : {size_t(0), size_t(2) << 20}) {
    SCOPED_TRACE(padding);
    std::string page = "<body><p>" + std::string(padding, 'x');
    for (int i = 0; i < 100000; ++i) page += "<div>";
    auto budgeted = html::Parse(page, base::Context::Background(),
                                {.capNesting = false, .work = std::chrono::milliseconds(300)});
    ASSERT_FALSE(budgeted.has_value());
    EXPECT_TRUE(budgeted.error().is(base::ErrorKind::Invalid));
    EXPECT_NE(budgeted.error().message().find("300 ms"), std::string::npos) << budgeted.error().message();

    auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::milliseconds(200));
    auto stopped = html::Parse(page, ctx, {.capNesting = false});
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().is(base::ErrorKind::DeadlineExceeded)) << stopped.error().message();

    auto capped = html::Parse(page);
    ASSERT_TRUE(capped.has_value());
    EXPECT_TRUE(capped->NestingCapped());
  }
  // The builder's long stretch without a block to ask for: at the end of
  // the input it closes each of thousands of templates with a walk of the
  // stack (this markup nests them; the model reads it wrong). A timer on
  // the thread's CPU time bounds that too.
  std::string templates;
  while (templates.size() < 1'000'000) templates += "</template></textarea><template><select/><textarea>";
  auto held = html::Parse(templates, base::Context::Background(),
                          {.capNesting = false, .work = std::chrono::milliseconds(300)});
  ASSERT_FALSE(held.has_value());
  EXPECT_TRUE(held.error().is(base::ErrorKind::Invalid)) << held.error().message();
}

// A template holding a menu of 600 links: each link and emphasis closes
// there as anywhere, so the template nests three levels, not a level a link.
TEST(NestingCap, ATemplateWithALongMenuIsLeftAsWritten) {
  std::string page = "<ul><template>";
  for (int i = 0; i < 600; ++i) page += "<li><a href=/x>y</a> <b>z</b></li>";
  page += "</template></ul>";
  EXPECT_FALSE(html::CapNesting(page).has_value());
  EXPECT_LE(html::ModelledDepth(page), 8u);
}

// Real pages nobody here wrote (the installed PostgreSQL manual, nearly
// 1,200 pages with tables, forms and inline markup) reach the builder as
// written.
TEST(NestingCap, InstalledDocumentationPagesAreLeftAsWritten) {
  const std::filesystem::path dir = "/usr/share/doc/postgresql-doc-15/html";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is missing (scripts/setup installs it)";
  size_t pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    ++pages;
    EXPECT_FALSE(html::CapNesting(body.str()).has_value()) << entry.path();
  }
  EXPECT_GT(pages, 100u);
}

// A crawl's parse ends when its context does, before the builder runs on a
// 10 MB hostile page; with the context live the page parses capped.
TEST(NestingCap, ACancelledParseOfAHostilePageEndsWithTheContext) {
  std::string page;
  while (page.size() < 10'000'000) page += "<optgroup></p>";
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto doc = html::Parse(page, ctx);
  ASSERT_FALSE(doc.has_value());
  EXPECT_TRUE(doc.error().is(base::ErrorKind::Canceled));
  auto capped = html::CapNesting(page, ctx);
  ASSERT_FALSE(capped.has_value());
  EXPECT_TRUE(capped.error().is(base::ErrorKind::Canceled));

  auto live = html::CapNesting(page, base::Context::Background());
  ASSERT_TRUE(live.has_value());
  ASSERT_TRUE(live->has_value());
  EXPECT_LE(html::ModelledDepth(**live), html::kMaxTreeDepth);
}

}  // namespace
