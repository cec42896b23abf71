/*
 * Pins down how a fetched page and its response facts become one result record plus a list of
 * links to follow. The first tests run the whole build, once from page text and once over an
 * already parsed document, and compare record fields, finding order and link lists. The later ones
 * drive single steps directly: JSON-LD blocks, character references, link walks, custom
 * extractors, content hashing and accessibility reports. Tables of named cases run under a scoped
 * trace, so a failure names its row. Build results are asserted to hold a value before they are
 * dereferenced, which keeps a failed build from being read.
 */
#include "scraper/builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/hash.h"
#include "base/json.h"
#include "html/render.h"
#include "seo/verify.h"

namespace scraper {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Baseline facts for an ordinary 200 response. Security headers stay empty here, and the
// empty-page test depends on that for its count of six missing headers; a test that needs headers
// sets them on its own copy.
ResponseFacts okFacts() {
  ResponseFacts f;
  f.statusCode = 200;
  f.redirectChain = {"https://shop.example.com/a"};
  f.responseTimeMs = 42;
  f.contentEncoding = "gzip";
  return f;
}

// Takes the document out of the parse result without looking at the error side, so it is meant for
// markup that is expected to parse.
html::Document parse(std::string_view s) { return std::move(*html::Parse(s)); }

// Keeps input order and duplicates, so a caller can check how findings are grouped without tying
// itself to their wording.
std::vector<std::string> categories(const std::vector<models::VerificationIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.Category);
  return out;
}

// Most oddities in this page back an assertion below: repeated title, og:title and h1 elements, an
// og:url on another host, blanks around the canonical address, an invalid hreflang code, an image
// without alt text, and two links that differ only in their fragment. Changing one element usually
// means changing an expected value.
constexpr const char* kFullPage = R"html(<!doctype html>
<html lang="en"><head>
<title>Winter boots</title><title> and more</title>
<meta name="description" content="Warm boots for cold days.">
<meta property="og:title" content="OG boots"><meta property="og:title" content="second">
<meta property="og:description" content="OG desc"><meta property="og:image" content="https://cdn.example.com/b.png">
<meta property="og:url" content="https://elsewhere.example.org/">
<meta name="twitter:card" content="summary"><meta name="twitter:site" content="@shop">
<meta name="twitter:title" content="TW boots"><meta name="twitter:description" content="TW desc">
<meta name="twitter:image" content="https://cdn.example.com/t.png">
<link rel="canonical" href=" https://shop.example.com/a ">
<link rel="alternate" hreflang="de" href="https://shop.example.com/de/a">
<link rel="alternate" hreflang="bad code!" href="https://shop.example.com/x/a">
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Product","name":"Boot","weight":1.0}</script>
</head><body>
<h1>Boots</h1><h1>Second</h1>
<img src="a.png" alt="a"><img src="b.png">
<p>Our boots keep you warm. <span class="price">  49 EUR </span></p>
<a href="/b">b</a><a href="/b#top">b again</a><a href="https://www.example.com/c">sub</a>
<a href="https://other.org/">ext</a><a href="mailto:x@example.com">mail</a>
<form data-webmcp-tool="search" title="Search the shop"></form>
<svg><title>icon</title></svg>
</body></html>)html";

// Checks one build field by field, then the order in which the separate sources of findings are
// appended.
TEST(BuildResultFromHTML, FillsTheRecordFromPageAndFacts) {
  std::vector<ExtractorConfig> ex = {{"price", "css", ".price"}};
  ResponseFacts facts = okFacts();
  // X-Frame-Options is one of the graded headers, while Server is there to raise a finding of its
  // own, checked further down as the last one.
  facts.securityHeaders = {{"X-Frame-Options", "DENY"}, {"Server", "nginx"}};
  facts.xRobotsTag = "noindex";
  facts.robotsDisallowed = true;
  auto out = BuildResultFromHTML(kFullPage, "https://shop.example.com/a", "example.com", ex, facts);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  const models::Result& r = out->result;

  // The ID is computed from the page address alone, so building the same address again gives the
  // same ID.
  EXPECT_EQ(r.ID, base::UUIDv5URL("https://shop.example.com/a"));
  EXPECT_EQ(r.URL, "https://shop.example.com/a");
  EXPECT_EQ(r.Title, "Winter boots and moreicon");  // every title element, the SVG one too
  EXPECT_EQ(r.Description, "Warm boots for cold days.");
  EXPECT_EQ(r.HTML, kFullPage);
  // The first og:title wins over the second, and the last field is the page address, not the
  // og:url that the page declares.
  EXPECT_EQ(r.OpenGraph, (models::OpenGraph{"OG boots", "OG desc", "https://cdn.example.com/b.png",
                                            "https://shop.example.com/a"}));
  // The page has no twitter:url element; the last field is filled with the page address.
  EXPECT_EQ(r.TwitterGraph, (models::TwitterGraph{"summary", "@shop", "TW boots", "TW desc",
                                                  "https://cdn.example.com/t.png", "https://shop.example.com/a"}));
  EXPECT_EQ(r.H1Count, 2);
  EXPECT_EQ(r.ImageCount, 2);
  // The canonical address is stored as written, blanks included, so code that compares it has to
  // trim it first.
  EXPECT_EQ(r.CanonicalURL, " https://shop.example.com/a ");
  // /b twice, the www subdomain (same registrable domain) and other.org;
  // mailto has no host.
  EXPECT_EQ(r.InternalLinksCount, 2);
  // Counts are of distinct addresses with the fragment removed: /b and /b#top collapse into one,
  // which with the www link makes 2 internal, and other.org makes 1 external.
  EXPECT_EQ(r.ExternalLinksCount, 1);
  EXPECT_EQ(r.ContentHash, computeContentHash(r.Text));
  EXPECT_NE(r.Text.find("Our boots keep you warm."), std::string::npos);
  EXPECT_GT(r.WordCount, 0);
  // The span holds "  49 EUR " and the extractor trims it to "49 EUR".
  EXPECT_EQ(r.CustomExtractions, (std::map<std::string, std::string>{{"price", "49 EUR"}}));
  EXPECT_THAT(r.WebMCPTools, ElementsAre(models::WebMCPTool{"search", "Search the shop", "declarative"}));
  EXPECT_THAT(r.HreflangLinks,
              ElementsAre(models::HreflangLink{"de", "https://shop.example.com/de/a"},
                          models::HreflangLink{"bad code!", "https://shop.example.com/x/a"}));

  // The JSON-LD block is kept, its numbers written as doubles are.
  EXPECT_EQ(base::json::Write(r.JSONLD),
            R"([{"@context":"https://schema.org","@type":"Product","name":"Boot","weight":1}])");

  // Response facts travel unchanged.
  EXPECT_EQ(r.StatusCode, 200);
  EXPECT_EQ(r.RedirectChain, facts.redirectChain);
  EXPECT_EQ(r.ResponseTimeMs, 42);
  EXPECT_EQ(r.ContentEncoding, "gzip");
  EXPECT_EQ(r.XRobotsTag, "noindex");
  EXPECT_TRUE(r.RobotsDisallowed);
  EXPECT_EQ(r.SecurityHeaders, facts.securityHeaders);

  // Security: an https page with only X-Frame-Options of the graded headers.
  EXPECT_FALSE(r.SecurityVerificationErrors.empty());
  // The Server finding comes after those for the graded headers, so it must be the last element.
  EXPECT_EQ(r.SecurityVerificationErrors.back().Category, "server");
  EXPECT_FALSE(r.SecurityGrade.empty());

  // Findings: the on-page rules over the record first, then JSON-LD, then hreflang.
  models::Result forRules = r;
  // The rules are run again on a copy without findings, so that the expected prefix does not
  // depend on what the build has already appended.
  forRules.SEOVerificationErrors.clear();
  auto rules = seo::Verify(forRules);
  // This has to be a fatal check: the comparison and the iterator arithmetic below would run past
  // the end if the record held fewer findings than the rules return. The extra one leaves room for
  // a JSON-LD or hreflang finding.
  ASSERT_GE(r.SEOVerificationErrors.size(), rules.size() + 1);
  EXPECT_TRUE(std::equal(rules.begin(), rules.end(), r.SEOVerificationErrors.begin()));
  auto cats = categories(r.SEOVerificationErrors);
  std::vector<std::string> tail(cats.begin() + rules.size(), cats.end());
  // Splits what follows the rule findings at the first hreflang entry. For a tail of jsonld,
  // jsonld, hreflang the split falls at index 2; a jsonld entry after that point would fail the
  // second all_of below.
  auto firstHreflang = std::find(tail.begin(), tail.end(), "hreflang");
  ASSERT_NE(firstHreflang, tail.end());
  EXPECT_TRUE(std::all_of(tail.begin(), firstHreflang, [](auto& c) { return c == "jsonld"; }));
  EXPECT_TRUE(std::all_of(firstHreflang, tail.end(), [](auto& c) { return c == "hreflang"; }));
  EXPECT_NE(firstHreflang, tail.begin()) << "a Product without offers or reviews has JSON-LD findings";

  // The links to follow are the two internal addresses, in page order, made absolute and without
  // fragments.
  EXPECT_THAT(out->links, ElementsAre("https://shop.example.com/b", "https://www.example.com/c"));
}

// Every step of a build reads one shared parse; the steps that rework a tree
// (the readable article, the main content) must do so on their own copy, or
// the steps after them, and the collector's link walk over the same parse,
// would read a stripped page.
TEST(BuildResultFromHTML, SharedParseIsLeftAsItWas) {
  // Puts navigation, a sidebar, a form and a footer around and inside the article, the sort of
  // elements a readable-text step removes, so a step working on the shared tree would show up as a
  // difference.
  const std::string article =
      "<html><head><link rel=icon href=/f.ico><link rel=alternate hreflang=fr href=/fr></head><body>"
      "<nav><a href=/n>nav</a></nav><div class=sidebar><a href=/s>side</a></div>"
      "<article><h1>Title</h1><p>Short first paragraph, with a comma.</p>"
      "<div><p>Second paragraph text that goes on.</p></div>"
      "<form><input></form><footer>foot</footer></article><img src=x.png></body></html>";
  // The last two pages give the extractors little or nothing to work on, which covers the fallback
  // paths as well as the normal ones.
  struct Case {
    const char* name;
    std::string page;
  } cases[] = {
      {"full page", kFullPage},
      {"article with furniture", article},
      {"blank", "  \n "},
      {"no body text", "<html><head><title>t</title></head><body></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::Document doc = parse(c.page);
    // Serialised before the first build, because this is the reference that the tree is compared
    // with afterwards.
    const std::string tree = html::OuterHTML(doc.root());
    std::vector<ExtractorConfig> ex = {{.Name = "h1", .Type = "css", .Selector = "h1"}};
    // This overload takes a finished parse and returns the output directly; the one taking page
    // text returns a result that has to be checked first.
    BuildOutput first = BuildResultFromHTML(doc, c.page, "https://shop.example.com/a", "example.com", ex, okFacts());
    EXPECT_EQ(html::OuterHTML(doc.root()), tree);
    // A second build over the same document must give the same record and links, which would also
    // expose a change that the serialised tree does not reveal.
    BuildOutput second = BuildResultFromHTML(doc, c.page, "https://shop.example.com/a", "example.com", ex, okFacts());
    EXPECT_EQ(base::json::Marshal(second.result), base::json::Marshal(first.result));
    EXPECT_EQ(second.links, first.links);
    // Building from text must agree with building from the shared parse, so callers can use either
    // entry point.
    auto fromText = BuildResultFromHTML(c.page, "https://shop.example.com/a", "example.com", ex, okFacts());
    ASSERT_TRUE(fromText.has_value());
    EXPECT_EQ(base::json::Marshal(fromText->result), base::json::Marshal(first.result));
  }
}

TEST(BuildResultFromHTML, EmptyPageBuildsAnEmptyRecord) {
  auto out = BuildResultFromHTML("", "https://example.com/", "example.com", {}, okFacts());
  ASSERT_TRUE(out.has_value());
  const models::Result& r = out->result;
  EXPECT_EQ(r.Title, "");
  EXPECT_EQ(r.Description, "");
  EXPECT_EQ(r.Text, "");
  EXPECT_EQ(r.H1Count, 0);
  EXPECT_EQ(r.WordCount, 0);
  // No text gives an empty hash, not the digest of an empty string, so pages without text can be
  // told apart from hashed ones.
  EXPECT_EQ(r.ContentHash, "");
  // Without any block the field is still an array, so it is written as [] and not as null.
  EXPECT_TRUE(r.JSONLD.isArray());
  EXPECT_EQ(base::json::Write(r.JSONLD), "[]");
  EXPECT_TRUE(r.CustomExtractions.empty());
  EXPECT_THAT(out->links, IsEmpty());
  models::Result forRules = r;
  forRules.SEOVerificationErrors.clear();
  // With no JSON-LD and no hreflang links, the on-page rules are the only source of findings, so
  // the lists must be equal and not merely share a prefix.
  EXPECT_EQ(r.SEOVerificationErrors, seo::Verify(forRules));
  // An empty map on https: six missing headers, grade D.
  EXPECT_EQ(r.SecurityVerificationErrors.size(), 6u);
  EXPECT_EQ(r.SecurityGrade, "D");
}

// The blank in the host makes the page address unparsable. Without a base, even the absolute link
// to example.com/y is neither counted nor collected.
TEST(BuildResultFromHTML, UnparsableAddressLeavesLinksEmptyAndAssumesHttps) {
  const char* page = R"(<body><a href="/x">x</a><a href="https://example.com/y">y</a></body>)";
  auto out = BuildResultFromHTML(page, "http://exa mple.com/", "example.com", {}, {});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->result.InternalLinksCount, 0);
  EXPECT_EQ(out->result.ExternalLinksCount, 0);
  EXPECT_THAT(out->links, IsEmpty());
  // A missing strict_transport_security header is reported although the address is spelled with
  // http, which shows that the scheme falls back to https when the address cannot be parsed.
  bool hsts = std::any_of(out->result.SecurityVerificationErrors.begin(), out->result.SecurityVerificationErrors.end(),
                          [](auto& i) { return i.Category == "strict_transport_security"; });
  EXPECT_TRUE(hsts);
}

TEST(BuildResultFromHTML, WordCountFallsBackToTheBodyText) {
  // Too little text for either extractor: the words of the body count.
  auto out = BuildResultFromHTML("<body>one two  three</body>", "https://example.com/", "example.com", {}, {});
  ASSERT_TRUE(out.has_value());
  // Words are split on runs of blanks: the double blank before "three" adds no empty word, so the
  // count is 3.
  EXPECT_EQ(out->result.WordCount, 3);
}

// Blocks are searched for in the page text, not in a parsed tree, which is why the spelling of the
// tag matters in the last case.
TEST(ExtractJSONLD, BlocksAndTheirFaults) {
  struct Case {
    const char* name;
    std::string html;
    std::string values;                 // the decoded list as JSON
    std::vector<std::string> messages;  // parse issue messages
  };
  std::vector<Case> cases = {
      {"second block is not JSON",
       R"(<script type="application/ld+json">{"a":1}</script><script type='application/ld+json'>{"a":</script>)",
       R"([{"a":1}])",
       {"JSON-LD script 2 is not valid JSON: unexpected end of JSON input"}},
      {"CDATA exactly", "<script type=\"application/ld+json\"><![CDATA[ {\"a\":2} ]]></script>", R"([{"a":2}])", {}},
      {"script assignment", R"(<script type="application/ld+json">window.data = {"a":3};</script>)", R"([{"a":3}])",
       {}},
      {"template markers", R"(<script type="application/ld+json">{% {"a":4} %}</script>)", R"([{"a":4}])", {}},
      {"character references", R"(<script type="application/ld+json">{&quot;a&quot;:&quot;&eacute;&#x41;&lt;b&quot;}</script>)",
       R"([{"a":"éA\u003cb"}])", {}},
      {"numbers as doubles", R"(<script type="application/ld+json">[1.50, 12345678901234567890, 1e2]</script>)",
       R"([[1.5,12345678901234567000,100]])", {}},
      {"text after the value",
       R"(<script type="application/ld+json">{"a":1} x {"b":2}</script>)", "[]",
       {"JSON-LD script 1 is not valid JSON: invalid character 'x' after top-level value"}},
      {"empty and blank blocks are skipped but counted",
       R"(<script type="application/ld+json"> </script><script type="application/ld+json">nope</script>)", "[]",
       {"JSON-LD script 2 is not valid JSON: invalid character 'o' in literal null (expecting 'u')"}},
      {"other script types", R"(<script type="text/javascript">{"a":1}</script>)", "[]", {}},
      {"type written in capitals is not matched", R"(<SCRIPT type="application/ld+json">{"a":1}</SCRIPT>)", "[]",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JSONLDBlocks got = extractJSONLD(c.html);
    EXPECT_EQ(base::json::Write(got.values), c.values);
    std::vector<std::string> messages;
    // Parse issues share category, field and severity; only the message varies, so that is what
    // the table lists.
    for (const auto& i : got.issues) {
      EXPECT_EQ(i.Category, "jsonld");
      EXPECT_EQ(i.Field, "parse");
      EXPECT_EQ(i.Severity, "error");
      messages.push_back(i.Message);
    }
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(UnescapeHTML, NamedNumericAndAngleBrackets) {
  EXPECT_EQ(unescapeHTML("a &amp; b"), "a & b");
  // Decimal 233 and hexadecimal e9 are the same code point, so both give é. Literal angle brackets
  // pass through next to decoded ones, as the input is treated as plain text and not as markup.
  EXPECT_EQ(unescapeHTML("&lt;/title&gt; &#233;&#xe9; <x> &amp;"), "</title> éé <x> &");
  EXPECT_EQ(unescapeHTML("</title>&amp;"), "</title>&");
  EXPECT_EQ(unescapeHTML("no refs <b>"), "no refs <b>");
  // An unknown name and a lone ampersand are left as they are, so text that merely looks like a
  // reference is not lost.
  EXPECT_EQ(unescapeHTML("&bogus; &"), "&bogus; &");
}

TEST(LinkWalks, SameDomainLinksAndCounts) {
  // The raw string needs its own delimiter, because void(0)" in a link below contains the sequence
  // that would end a plain one.
  auto doc = parse(R"html(<base href="https://elsewhere.org/"><body>
    <a href="#top">frag</a><a href="javascript:void(0)">js</a><a href="JavaScript:x">JS caps</a>
    <a href="mailto:a@example.com">mail</a><a href="https://other.org/p">other</a>
    <a href="rel/page/">rel</a><a href="rel/page/#sec">rel frag</a><a href="">empty</a>
    <a href="https://blog.example.com/x">sub</a><a href="/cdn-cgi/l/email-protection">cdn</a>
    <a href="http://[::1">bad</a><a href="//example.com">root</a>
  </body>)html");
  // A base element is not consulted; "JavaScript:" in capitals is an
  // opaque address without host and so dropped like the others.
  EXPECT_THAT(extractSameDomainLinks(doc, "https://example.com/dir/index.html", "example.com"),
              ElementsAre("https://example.com/dir/rel/page/", "https://blog.example.com/x", "https://example.com"));
  // The counts match the list above: three distinct internal addresses and other.org as the one
  // external. Relative links resolve against the directory of the page, so rel/page/ becomes
  // /dir/rel/page/, and //example.com takes the scheme of the page. The links to the page itself,
  // the cdn-cgi path and the malformed host appear in neither.
  LinkCounts c = countLinksByDomain(doc, "https://example.com/dir/index.html", "example.com");
  EXPECT_EQ(c.internal, 3);
  EXPECT_EQ(c.external, 1);
}

TEST(RunCustomExtractors, TypesSelectorsAndNames) {
  const char* page = R"(<html><body><div id="sku"> SKU-1 </div><p class="price">Price: 49 EUR</p>
    <span data-x="7">seven</span></body></html>)";
  auto doc = parse(page);
  struct Case {
    const char* name;
    std::vector<ExtractorConfig> ex;
    // No value at all is expected as nullopt, not as an empty map, whether there were no
    // extractors or none of them produced anything.
    std::optional<std::map<std::string, std::string>> want;
  };
  using M = std::map<std::string, std::string>;
  // Names and selectors are trimmed and the type ignores case, but a blank in the type makes it
  // unknown. A regex yields its first group if it has one, otherwise the whole match: "Price:
  // (\d+) (EUR)" gives 49. An invalid extractor is skipped without stopping the next. Extractors
  // sharing a name run in order, so v goes from SKU-1 to 49, yet an empty later result does not
  // erase the earlier one.
  std::vector<Case> cases = {
      {"none", {}, std::nullopt},
      {"css, trimmed text", {{" sku ", "css", " #sku "}}, M{{"sku", "SKU-1"}}},
      {"type in capitals", {{"sku", "CSS", "#sku"}}, M{{"sku", "SKU-1"}}},
      {"type with a blank is skipped", {{"sku", " css", "#sku"}}, std::nullopt},
      {"unknown type", {{"sku", "jq", "#sku"}}, std::nullopt},
      {"blank name", {{"  ", "css", "#sku"}}, std::nullopt},
      {"blank selector", {{"sku", "css", "  "}}, std::nullopt},
      {"invalid css", {{"sku", "css", "div[["}}, std::nullopt},
      {"regex without groups", {{"p", "regex", "Price: \\d+"}}, M{{"p", "Price: 49"}}},
      {"regex with a group", {{"p", "regex", "Price: (\\d+) (EUR)"}}, M{{"p", "49"}}},
      {"regex no match", {{"p", "regex", "Cost: (\\d+)"}}, std::nullopt},
      {"invalid regex", {{"p", "regex", "(unclosed"}}, std::nullopt},
      {"xpath element text", {{"x", "xpath", "//span[@data-x='7']"}}, M{{"x", "seven"}}},
      {"xpath attribute", {{"x", "xpath", "//span/@data-x"}}, M{{"x", "7"}}},
      {"invalid xpath", {{"x", "xpath", "//span[@"}, {"sku", "css", "#sku"}}, M{{"sku", "SKU-1"}}},
      {"later value replaces", {{"v", "css", "#sku"}, {"v", "regex", "(\\d+) EUR"}}, M{{"v", "49"}}},
      {"later empty value keeps the earlier", {{"v", "css", "#sku"}, {"v", "css", "#none"}}, M{{"v", "SKU-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runCustomExtractors(doc, page, c.ex), c.want);
  }
}

// A form counts as a tool if it has the data attribute, even empty, or the matching rel;
// rel="other" is ignored. An empty tool name falls back to the name attribute and then to
// unnamed_tool. Descriptions work differently: a title that is present but empty still wins, so
// the third form ends up with "" and its aria-label is not used.
TEST(DeclaredTools, NamesAndDescriptions) {
  auto out = BuildResultFromHTML(R"(<body>
      <form data-webmcp-tool="" name="byname" aria-label="label"></form>
      <form data-webmcp-tool=""></form>
      <form rel="webmcp-tool" title="" aria-label="ignored"></form>
      <form rel="webmcp-tool" data-webmcp-tool="both" name=""></form>
      <form rel="other"></form>
    </body>)",
                                 "https://example.com/", "example.com", {}, {});
  ASSERT_TRUE(out.has_value());
  EXPECT_THAT(out->result.WebMCPTools,
              ElementsAre(models::WebMCPTool{"byname", "label", "declarative"},
                          models::WebMCPTool{"unnamed_tool", "Declarative WebMCP form tool", "declarative"},
                          models::WebMCPTool{"unnamed_tool", "", "declarative"},
                          models::WebMCPTool{"both", "Declarative WebMCP form tool", "declarative"}));
}

TEST(ComputeContentHash, WordsJoinedBySingleBlanks) {
  // Text made only of blanks hashes to an empty string, matching what the empty page yields in the
  // full build.
  EXPECT_EQ(computeContentHash(" \n\t "), "");
  // The no-break space counts as a blank too, so all three words are joined as "a b c" before
  // hashing. Pages that differ only in spacing therefore share a hash.
  EXPECT_EQ(computeContentHash("  a \n b\u00a0c "), base::SHA256Hex("a b c"));
  EXPECT_EQ(computeContentHash("a b c"), computeContentHash("a\tb  c"));
}

TEST(AxeResultToAccessibility, ViolationsBecomeFindings) {
  // A null report is accepted and means that no accessibility result exists.
  EXPECT_FALSE(axeResultToAccessibility(nullptr).result.has_value());
  AxeResult passesOnly;
  // Passes alone do not produce a result; at least the violations below are needed to get one.
  passesOnly.Passes = {base::json::Value("p1")};
  auto none = axeResultToAccessibility(&passesOnly);
  EXPECT_FALSE(none.result.has_value());
  EXPECT_THAT(none.issues, IsEmpty());

  // The markup of the first node is 250 characters long so that it exceeds the summary limit, and
  // the second violation has neither an id nor nodes.
  auto report = base::json::Parse(R"({"violations":[
      {"id":"image-alt","impact":"critical","description":"Images need alt","nodes":[{"html":")" +
                                  std::string(250, 'x') + R"("}]},
      {"id":"","impact":"moderate","description":"No id","nodes":[]}],
    "passes":[{},{},{}]})");
  ASSERT_TRUE(report.has_value());
  AxeResult axe;
  // The report is written out and decoded again, so the test also covers how AxeResult is filled
  // from JSON.
  ASSERT_TRUE(base::json::Unmarshal(base::json::Write(*report), axe).has_value());
  auto got = axeResultToAccessibility(&axe);
  ASSERT_TRUE(got.result.has_value());
  // The record keeps the number of passes, here 3 for three empty objects, and not the entries
  // themselves.
  EXPECT_EQ(got.result->Passes, 3);
  ASSERT_EQ(got.result->Violations.size(), 2u);
  // The summary is cut after 200 characters and "..." is added, giving 203 characters for the 250
  // in the report.
  EXPECT_EQ(got.result->Violations[0].NodesSummary, std::string(200, 'x') + "...");
  EXPECT_EQ(got.result->Violations[1].NodesSummary, "");
  // Impact decides severity: critical becomes error and moderate becomes warning. The id is put in
  // brackets before the description, and an empty id leaves the description without a prefix.
  EXPECT_THAT(got.issues,
              ElementsAre(models::VerificationIssue{"accessibility", "image-alt", "[image-alt] Images need alt", "error"},
                          models::VerificationIssue{"accessibility", "", "No id", "warning"}));
}

}  // namespace
}  // namespace scraper
