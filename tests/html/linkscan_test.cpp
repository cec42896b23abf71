// The quick link scan against the real parse: wherever the scan answers,
// its links must be exactly the tree's a[href] values in document order and
// its base the first base[href]; where the tree differs from the tag stream
// it must give up.
#include "html/linkscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "common/testutil.h"
#include "html/dom.h"
#include "html/selector.h"

namespace {

// The reference answer, taken from the full parse. QueryAll gives the links in document order, and
// base stays unset when no base element has an href. A page that fails to parse gives an empty
// result, which shows up as a difference if the scan found links in it.
html::LinkScan fromTree(std::string_view page) {
  html::LinkScan out;
  auto doc = html::Parse(page);
  if (!doc) return out;
  for (const html::Node* a : html::QueryAll(doc->root(), "a[href]")) out.hrefs.emplace_back(a->AttrOr("href"));
  if (const html::Node* b = html::QueryFirst(doc->root(), "base[href]")) out.base = std::string(b->AttrOr("href"));
  return out;
}

// Quotes each value, so that an empty href shows as "" and a base that is present but empty can be
// told from none.
std::string show(const html::LinkScan& s) {
  std::string out = "[";
  for (const auto& h : s.hrefs) out += "\"" + h + "\" ";
  out += "] base=" + (s.base ? "\"" + *s.base + "\"" : std::string("none"));
  return out;
}

// Empty when the scan agrees with the tree (or gave up); else what differs.
std::string disagreement(std::string_view page, bool* scanned) {
  auto scan = html::ScanLinks(page);
  *scanned = scan.has_value();
  // Giving up counts as no disagreement, so the empty string alone does not show that the scan
  // worked. Callers have to read the flag as well.
  if (!scan) return "";
  html::LinkScan tree = fromTree(page);
  // The vectors compare element by element, so a link in the wrong place or listed twice is a
  // difference just as a missing one is.
  if (scan->hrefs == tree.hrefs && scan->base == tree.base) return "";
  return "scan " + show(*scan) + " but tree " + show(tree);
}

TEST(LinkScan, AgreesWithTheTreeOrGivesUp) {
  enum Want { Scans, GivesUp };
  struct Case {
    const char* name;
    // A std::string and not a character pointer, because the NUL byte case has to carry its
    // length: its 16 bytes include the NUL, at which a plain literal would be cut off.
    std::string html;
    Want want;
  };
  // The first group must be answered and the second refused. In the first, a tag's first href
  // wins, so HREF="1" href="2" gives 1, and an unquoted value takes the slash with it, so href=x/>
  // gives x/. In <a href=1 <a href=2> the second <a is only an attribute name, which leaves one
  // link, to 1. When adding a shape, choose its group by whether the tree still has the same links
  // as the tags in their written order.
  const Case cases[] = {
      // Shapes the scan must read itself.
      {"plain links and a base", R"(<base href="/b/"><p><a href="1">x</a> <a href='2' class=c>y</a><a href=3>z</a>)",
       Scans},
      {"repeated attribute, first wins", R"(<a HREF="1" href="2">x</a>)", Scans},
      {"empty and bare href", R"(<a href="">x</a><a href>y</a><a href=>z</a>)", Scans},
      {"attribute syntax", "<a/href=1 x=y>a</a><a href = 'a b' >b</a><a href=x/>c</a><a title=\"t\"href=\"4\">d</a>"
                           "<a href=1 <a href=2>e</a>",
       Scans},
      {"references decoded", R"(<a href="a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;&#x43">x</a>)", Scans},
      {"references kept as written",
       R"(<a href="?a=1&b=2&copy=3&notit=4&region=5&#;&#x;&">x</a><a href=?x&amp=1>y</a>)", Scans},
      {"line breaks in a value", "<a href=\"a\r\nb\rc\">x</a>", Scans},
      {"UTF-8 in a value", "<a href=\"caf\xc3\xa9/\xe2\x82\xac\">x</a>", Scans},
      {"comments, doctype, bogus comments",
       "<!DOCTYPE html><!-- <a href=0> --><?php <a href=0> ?><!x <a href=0>><a href=1>x</a></ <a href=0>>", Scans},
      {"raw text hides markup",
       "<script>document.write('<a href=0>')</script><style>a{}</style><textarea><a href=0></textarea>"
       "<title><a href=0></title><xmp><a href=0></xmp><iframe><a href=0></iframe><a href=1>x</a>",
       Scans},
      {"raw text end tag needs a delimiter", "<script>'</scripts><a href=0>'</script ><a href=1>x</a>", Scans},
      {"phrasing inside a link", R"(<a href=1><b>x</b><span><em>y</em></span><img src=i><br>z</a><a href=2>w</a>)",
       Scans},
      {"formatting left open inside a link", R"(<a href=1><b>x</a>y<a href=2>z</a>)", Scans},
      {"list items", R"(<ul><li><a href=1>x</a><li><a href=2>y</a></ul>)", Scans},
      {"links in cells", R"(<table><tr><td><a href=1>x</a></td><th><a href=2>y</a><td><a href=3>z</a></table>)",
       Scans},
      {"implied rows and captions", R"(<table><caption><a href=1>c</a></caption><td><a href=2>x</a></table>)",
       Scans},
      {"nested tables",
       R"(<table><tr><td><table><tr><td><a href=1>x</a></td></tr></table><a href=2>y</a></td></tr></table>)",
       Scans},
      {"select closed before a link", R"(<select><option>a<option>b</select><a href=1>x</a>)", Scans},
      {"svg icons", R"(<a href=1><svg viewBox="0 0 1 1"><title>Icon</title><path d="M0"/><g><use href="#i"/></g>)"
                    R"(</svg> Home</a><svg><circle r=1></circle></svg><a href=2>x</a>)",
       Scans},
      {"noscript with a tracking frame",
       R"(<noscript><iframe src="https://t/x" height="0"></iframe></noscript><noscript><img src=p></noscript>)"
       R"(<a href=1>x</a>)",
       Scans},
      {"input ends inside a tag", R"(<a href=1>x</a><a href="2)", Scans},

      // Shapes where the tree is not the tag stream.
      {"link cut by a paragraph end", "<p><a href=1>x</p>y", GivesUp},
      {"link cut by an outer end tag", "<b><a href=1>x</b>y</a>", GivesUp},
      {"link around a block", "<p><a href=1><div>x</div></a>", GivesUp},
      {"nested links", "<a href=1>x<a href=2>y</a>", GivesUp},
      {"link moved before its table", "<table><tr><td><a href=1>x</a></td></tr><a href=2>y</a></table>", GivesUp},
      {"content moved before its table", "<table><tr><td><a href=1>x</a></td></tr><div><a href=2>y</a></div></table>",
       GivesUp},
      {"link in a select", "<select><a href=1>x</a></select>", GivesUp},
      {"template", "<template><a href=1>x</a></template>", GivesUp},
      {"link in svg", R"(<svg><a href="1"><text>x</text></a></svg>)", GivesUp},
      {"markup in an svg title", "<svg><title><a href=1>x</a></title></svg>", GivesUp},
      {"mathml", "<math><mi><a href=1>x</a></mi></math>", GivesUp},
      {"markup in noscript", "<noscript><a href=1>x</a></noscript><a href=2>y</a>", GivesUp},
      {"escaped script", "<script><!--<script></script><a href=0></script><a href=1>x</a>", GivesUp},
      {"abrupt comment", "<!--><a href=1>x</a>", GivesUp},
      {"comment ended by --!>", "<!-- x --!><a href=1>x</a>", GivesUp},
      {"legacy reference decoded", R"(<a href="?x&copy">x</a>)", GivesUp},
      {"named reference", R"(<a href="caf&eacute;">x</a>)", GivesUp},
      {"replaced code points", R"(<a href="&#0;">x</a><a href="&#x80;">y</a>)", GivesUp},
      {"invalid UTF-8", "<a href=\"\xff\">x</a>", GivesUp},
      {"NUL byte", std::string("<a href=1>x\0</a>", 16), GivesUp},
      {"frameset", "<frameset><frame src=x></frameset><a href=1>x</a>", GivesUp},
      {"plaintext", "<plaintext><a href=1>x</a>", GivesUp},
      {"link open across a cell end", "<table><tr><td><a href=1>x</td><td><a href=2>y</td></tr></table>", GivesUp},
  };
  for (const auto& c : cases) {
    bool scanned = false;
    // Agreement is required whatever the case wants, so a scan that answers wrongly fails here
    // even where it should have given up. The checks below then settle whether it should have
    // answered at all.
    EXPECT_EQ(disagreement(c.html, &scanned), "") << c.name;
    if (c.want == Scans) {
      EXPECT_TRUE(scanned) << c.name << ": the scan gave up";
    } else if (c.want == GivesUp) {
      EXPECT_FALSE(scanned) << c.name << ": the scan answered";
    }
  }
}

// Every HTML file of the documentation the machine has installed: the scan
// agrees with the tree wherever it answers, and answers for all but a few
// of the PostgreSQL manual's pages (the crawl's own test site).
TEST(LinkScan, AgreesWithTheTreeOnInstalledDocumentation) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // The documentation directory comes first and is then skipped inside the wider root, so that no
  // file is listed, or counted in the totals, twice.
  for (const char* root : {"/usr/share/doc", "/usr/share"}) {
    auto opts = std::filesystem::directory_options::skip_permission_denied;
    // With an error code, a root that cannot be opened gives the end iterator instead of an
    // exception, so a machine without the directory merely contributes no files.
    for (auto it = std::filesystem::recursive_directory_iterator(root, opts, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (std::string(root) == "/usr/share" && it->path() == "/usr/share/doc") {
        // Keeps the next increment from descending into this directory. The continue still runs
        // that increment, so the walk moves on to the entry after it.
        it.disable_recursion_pending();
        continue;
      }
      auto ext = it->path().extension();
      // The file check leaves out directories that happen to be named like pages. It may leave an
      // error in ec, but the increment overwrites that before the top of the loop tests it.
      if ((ext == ".html" || ext == ".htm" || ext == ".xhtml") && it->is_regular_file(ec)) files.push_back(it->path());
    }
  }
  // The walk's order is unspecified; sorting makes the first failure reported below the same on
  // each run.
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "no HTML documentation installed";
  size_t scanned = 0, manual = 0, manualScanned = 0;
  // Differences are collected rather than reported one by one, so that the run covers all the
  // files and still prints a single short failure.
  std::vector<std::string> failures;
  for (const auto& f : files) {
    std::string page = testutil::ReadFile(f);
    bool ok = false;
    if (std::string d = disagreement(page, &ok); !d.empty()) failures.push_back(f.string() + ": " + d);
    // Adds one when the scan answered and nothing when it gave up. The manual's pages are counted
    // separately because only they have a minimum to reach.
    scanned += ok;
    if (f.string().find("/postgresql-doc-") != std::string::npos) {
      ++manual;
      manualScanned += ok;
    }
  }
  std::printf("link scan: %zu of %zu documentation pages scanned, %zu of %zu of the PostgreSQL manual\n", scanned,
              files.size(), manualScanned, manual);
  // The message is built only when the expectation fails, so front() is never called on an empty
  // list. The cut at 2000 characters is needed because a difference prints each link of both
  // sides.
  EXPECT_TRUE(failures.empty()) << failures.size() << " pages differ, first: " << failures.front().substr(0, 2000);
  if (manual > 0) {
    // At least 99 in 100, written as a product to avoid the rounding of integer division. Of 1,200
    // pages, 1,188 must be answered, as 1188 * 100 equals 1200 * 99.
    EXPECT_GE(manualScanned * 100, manual * 99);
  }
}

// An anchor as a list of links shows it: href, rel and the white-space
// collapsed text of its content.
struct Shown {
  std::string href, rel, text;
  // Compares all three strings, which lets whole lists be checked with one EXPECT_EQ.
  bool operator==(const Shown&) const = default;
};
// Lets the test library print the three parts of an anchor when two lists differ.
std::ostream& operator<<(std::ostream& o, const Shown& a) {
  return o << "{" << a.href << " rel=" << a.rel << " text=" << a.text << "}";
}

// A null node gives the empty string. Collapsing makes the comparison independent of line breaks
// and indentation in the markup.
std::string collapsed(const html::Node* n) { return n ? base::CollapseSpace(html::Text(n)) : ""; }

// The scan gives each anchor's content as a range of byte offsets into the page, so page must be
// the very string that was scanned.
std::vector<Shown> shownOf(std::string_view page, const html::AnchorScan& scan) {
  std::vector<Shown> out;
  for (const auto& a : scan.anchors) {
    // The slice is parsed as a document of its own, which drops inner tags and decodes references
    // just as they are in the tree's text. A slice that fails to parse gives "?", which keeps the
    // failure visible in the comparison.
    auto content = html::Parse(page.substr(a.textBegin, a.textEnd - a.textBegin));
    out.push_back({a.href, a.rel, content ? collapsed(content->root()) : "?"});
  }
  return out;
}

// Where the exact pass answers, each anchor's href, rel and text are the
// tree's; the pages it gives up on are read by the flat pass, never lost.
TEST(LinkScan, AnchorsWithRelAndText) {
  struct Case {
    const char* name;
    std::string html;
    bool exact;
    std::vector<Shown> want;  // checked for the flat pass (the tree decides the exact one)
  };
  // In the flat cases a link's text also ends where the next link starts, so <a href=1>x<a
  // href=2>y</a> gives x and y. Links inside a template are listed, those inside script or
  // textarea are not, and nothing is read after plaintext. The NUL byte case is 34 bytes long and
  // its text comes out as ab, without the NUL.
  const Case cases[] = {
      {"rel and text", R"(<a href="/1" REL="nofollow ugc">One <b>&amp; two</b></a><a href=2 rel=a rel=b>x</a>)", true, {}},
      {"no rel, empty text, link open at the end", R"(<p><a href="1"></a><a href="2">open <i>to the end)", true, {}},
      {"references in text and rel", R"(<a href="1" rel="&#110;ofollow">caf&eacute;&nbsp;!</a>)", true, {}},
      {"white space and an icon", "<a href=\"1\">\n  <svg><path d=\"M0\"/></svg>\r\n Home\t</a>", true, {}},
      {"MathML", "<math><mi><a href=\"m\" rel=nofollow>in <i>math</a></mi></math><a href=o>o", false,
       {{"m", "nofollow", "in math"}, {"o", "", "o"}}},
      {"NUL byte", std::string("<a href=\"1\">a\0b</a><a href=2>c</a>", 34), false, {{"1", "", "ab"}, {"2", "", "c"}}},
      {"a link in a link, a template", "<a href=1>x<a href=2>y</a><template><a href=3>z</a></template>", false,
       {{"1", "", "x"}, {"2", "", "y"}, {"3", "", "z"}}},
      {"raw text hides tags", "<table><tr><script><!--<a href=no></script><a href=1>t</a><textarea><a href=no>",
       false, {{"1", "", "t"}}},
      {"undecodable href kept as written", "<math></math><a href=\"a&hellip;b\">t</a>", false, {{"a&hellip;b", "", "t"}}},
      {"plaintext ends the markup", "<math></math><a href=1>x</a><plaintext><a href=2>y</a>", false, {{"1", "", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    html::AnchorScan scan = html::ScanAnchors(c.html);
    // Which pass answered is part of the contract, and it also decides what the anchors are
    // compared with below.
    EXPECT_EQ(scan.exact, c.exact);
    if (!c.exact) {
      // The flat pass is held to the written list because the tree may legitimately differ from it
      // on such pages, for example by keeping a template's content out of the links.
      EXPECT_EQ(shownOf(c.html, scan), c.want);
      continue;
    }
    auto doc = html::Parse(c.html);
    ASSERT_TRUE(doc);
    std::vector<Shown> tree;
    // For the exact pass the expected list is made from the tree, in document order, with rel
    // taken as the empty string where the tag has none. The want lists of these cases are left
    // empty and are not read.
    for (const html::Node* a : html::QueryAll(doc->root(), "a[href]"))
      tree.push_back({std::string(a->AttrOr("href")), std::string(a->AttrOr("rel")), collapsed(a)});
    EXPECT_EQ(shownOf(c.html, scan), tree);
  }
}

}  // namespace
