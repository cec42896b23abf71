// The mention query, the merge, the answer text, and each engine's page
// parser and link decoder over small saved result pages.
#include <gtest/gtest.h>

#include "common/testutil.h"
#include "html/selector.h"
#include "insearch/insearch.h"

namespace {

using insearch::WebResult;

std::string fixture(const std::string& name) {
  return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/insearch/" + name);
}

struct SanitizeCase {
  std::string stored;
  std::string query;  // empty when an error is expected
  // An empty string means the address must be accepted; otherwise this is the beginning of the
  // expected message.
  std::string error;
};

TEST(MentionQuery, FromStoredAddress) {
  // The quoted phrase keeps host, port and path, while -site: takes the host without its port. In
  // the first case the scheme, the query, the fragment and both trailing slashes go, leaving
  // h.example:8080/a/b. The host keeps its letter case, and an IPv6 host loses its brackets after
  // -site: but not in the phrase. A newline inside the address is dropped, yet a tab is a parse
  // error.
  const SanitizeCase cases[] = {
      {"http://h.example:8080/a/b//?x=1#frag", R"("h.example:8080/a/b" -site:h.example)", ""},
      {"https://H.example/blog/", R"("H.example/blog" -site:H.example)", ""},
      {"https://site.example/", R"("site.example" -site:site.example)", ""},
      {"  HTTPS://site.example  ", R"("site.example" -site:site.example)", ""},
      {"https://site.\nexample/x", R"("site.example/x" -site:site.example)", ""},
      {"https://site.example/a b", R"("site.example/a b" -site:site.example)", ""},
      {"https://[::1]:8443/p", R"("[::1]:8443/p" -site:::1)", ""},
      {"", "", "property has no URL"},
      {" \r\n\x01 ", "", "property has no URL"},
      {"ftp://files.example/", "", "property URL must use http or https scheme, got \"ftp\""},
      {"site.example/page", "", "property URL must use http or https scheme, got \"\""},
      {"https:///path-only", "", "property URL has no host"},
      {"https://site.example/\tx", "", "parse property URL: "},
      {"https://site.example:port/", "", "parse property URL: "},
  };
  for (const auto& c : cases) {
    auto t = insearch::sanitizeURLForSearch(c.stored);
    if (c.error.empty()) {
      ASSERT_TRUE(t) << c.stored << ": " << t.error().message();
      EXPECT_EQ(insearch::MentionQuery(*t), c.query) << c.stored;
    } else {
      ASSERT_FALSE(t) << c.stored;
      // Comparing just the prefix leaves the tail open, so "parse property URL: " fits whatever
      // detail the URL parser adds.
      EXPECT_EQ(t.error().message().substr(0, c.error.size()), c.error) << c.stored << ": " << t.error().message();
    }
  }
}

TEST(MentionQuery, LongAddressIsCutBeforeParsing) {
  std::string path(3000, 'p');
  auto t = insearch::sanitizeURLForSearch("https://site.example/" + path);
  ASSERT_TRUE(t);
  // The cut at 2048 characters counts the scheme, which HostPath doesn't hold: 2048 - 8 leaves
  // 2040, so 3000 letters of path can't all survive.
  EXPECT_EQ(t->HostPath.size(), 2048 - std::string("https://").size());
}

TEST(MentionQuery, RequestAddresses) {
  insearch::Engines e;
  std::string q = R"("site.example:8080/a~b_c" -site:site.example)";
  // Spaces turn into plus signs, while dot, hyphen, underscore and tilde stay as they are.
  std::string esc = "%22site.example%3A8080%2Fa~b_c%22+-site%3Asite.example";
  EXPECT_EQ(insearch::EscapeQuery(q), esc);
  // Pages count from 0, and each engine has its own way of naming them. DuckDuckGo has no offset
  // on page 0 and s=100 on page 2, Brave takes the page number itself, and Mojeek takes the
  // position of the first result, s=11 for page 1.
  EXPECT_EQ(insearch::DuckDuckGoURL(e, q, 0), "https://html.duckduckgo.com/html/?q=" + esc);
  EXPECT_EQ(insearch::DuckDuckGoURL(e, q, 2), "https://html.duckduckgo.com/html/?q=" + esc + "&s=100");
  EXPECT_EQ(insearch::BraveURL(e, q, 1), "https://search.brave.com/search?q=" + esc + "&offset=1");
  EXPECT_EQ(insearch::MojeekURL(e, q, 1), "https://www.mojeek.com/search?q=" + esc + "&fmt=html&s=11");
  EXPECT_EQ(insearch::SearxJSONURL("https://sx.example", q), "https://sx.example/search?q=" + esc + "&format=json");
  // The whole JSON text is compared, so the order of the keys is part of the expectation.
  EXPECT_EQ(insearch::EncodeBrowserURLs(e, q),
            R"({"query":"\"site.example:8080/a~b_c\" -site:site.example","urls":{"bing":"https://www.bing.com/search?q=)" +
                esc + R"(","duckduckgo":"https://html.duckduckgo.com/html/?q=)" + esc +
                R"(","google":"https://www.google.com/search?q=)" + esc + R"("}})");
}

TEST(Merge, DuckDuckGoUncheckedLaterSourcesDeduplicatedByExactAddress) {
  std::vector<WebResult> ddg = {{"a", "https://a.example/", "", "", "duckduckgo"},
                                {"a again", "https://a.example/", "", "", "duckduckgo"},
                                {"no address", "", "", "", "duckduckgo"}};
  std::vector<WebResult> bing = {{"b", "https://b.example/", "", "", "bing"},
                                 {"", "", "", "", "bing"},
                                 {"a", "https://a.example/", "", "", "bing"},
                                 {"b twice", "https://b.example/", "", "", "bing"}};
  std::vector<WebResult> searx = {{"b", "https://b.example/", "", "", "searxng"},
                                  {"B", "https://B.example/", "", "", "searxng"},
                                  {"slash", "https://b.example", "", "", "searxng"}};
  // The first list passes through whole, with its duplicate and its blank address. Later lists add
  // a result only if its address is non-blank and not yet seen: from bing just the first b.example
  // survives, and the empty list changes nothing. From searx the known b.example is dropped, but
  // the capital B and the missing slash make new addresses. That gives 3 + 1 + 2 = 6.
  auto merged = insearch::MergeResults(ddg, {bing, {}, searx});
  std::vector<std::pair<std::string, std::string>> got;
  // Address and source are enough to show which copy of a duplicate was kept.
  for (const auto& r : merged) got.emplace_back(r.URL, r.Source);
  std::vector<std::pair<std::string, std::string>> want = {
      {"https://a.example/", "duckduckgo"}, {"https://a.example/", "duckduckgo"}, {"", "duckduckgo"},
      {"https://b.example/", "bing"},       {"https://B.example/", "searxng"},    {"https://b.example", "searxng"}};
  EXPECT_EQ(got, want);
}

TEST(Answer, KeysInOrderNullWhenEmptyFailureOnlyWhenFailed) {
  // No results are written as null, not as an empty array, and search_failed is left out
  // altogether unless it is true.
  EXPECT_EQ(insearch::EncodeAnswer("\"s\" -site:s", {}, false), R"({"query":"\"s\" -site:s","results":null})");
  EXPECT_EQ(insearch::EncodeAnswer("q", {}, true), R"({"query":"q","results":null,"search_failed":true})");
  EXPECT_EQ(insearch::EncodeAnswer("q", {{"T <b>", "https://x.example/?a=1&b=2", "", "", "bing"}}, false),
            R"({"query":"q","results":[{"title":"T \u003cb\u003e","url":"https://x.example/?a=1\u0026b=2","source":"bing"}]})");
}

// Members left out of an expected row are empty strings, so a short row also demands that the
// parser found no display address or snippet.
void expectResults(const std::vector<WebResult>& got, const std::vector<WebResult>& want) {
  // The loop indexes both vectors by the length of got, so a mismatch has to end the helper here.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Title, want[i].Title) << i;
    EXPECT_EQ(got[i].URL, want[i].URL) << i;
    EXPECT_EQ(got[i].DisplayURL, want[i].DisplayURL) << i;
    EXPECT_EQ(got[i].Snippet, want[i].Snippet) << i;
    // The page parsers leave Source blank; parseBrowserPages, tested below, returns results with
    // it filled in.
    EXPECT_EQ(got[i].Source, "") << i;
  }
}

TEST(Parsers, DuckDuckGoResolvesRedirectsAgainstThePage) {
  auto got = insearch::parseDuckDuckGoHTMLResults(fixture("duckduckgo.html"), "https://html.duckduckgo.com/html/?q=x");
  // The parser neither drops nor merges rows: the entry without an href stays with a blank
  // address, and the repeated story appears twice. Removing duplicates is left to later steps.
  expectResults(got, {{"Blog post about the site", "https://blog.example.org/post?a=1&b=2", "blog.example.org/post",
                       "Mentions example.com in passing."},
                      {"Story", "https://news.example.net/story"},
                      {"Text only, no href", ""},
                      {"Relative redirect", "https://rel.example.org/a+b"},
                      {"Story again", "https://news.example.net/story"}});
  // Without a base the redirect links stay as written.
  auto noBase = insearch::parseDuckDuckGoHTMLResults(fixture("duckduckgo.html"), "::not a url");
  ASSERT_EQ(noBase.size(), 5u);
  EXPECT_EQ(noBase[0].URL, "//duckduckgo.com/l/?uddg=https%3A%2F%2Fblog.example.org%2Fpost%3Fa%3D1%26b%3D2&rut=9f");
}

TEST(Parsers, DuckDuckGoRedirectDecoder) {
  std::string base = "https://html.duckduckgo.com/html/";
  struct Case {
    // The uddg value is decoded twice. In the second case %253A first becomes %3A and then a
    // colon, and %2520 ends up as a space. A link without uddg gives an empty string, even when it
    // is a good address itself.
    std::string link, want;
  } cases[] = {
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fx.example%2Fp", "https://x.example/p"},
      {"/l/?uddg=https%253A%252F%252Fx.example%252Fa%2520b", "https://x.example/a b"},
      {"/l/?uddg=%25zz", "%zz"},  // the second decoding fails: the value as it was
      {"/l/?kh=1", ""},
      {"https://x.example/page", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(insearch::resolveDuckDuckGoRedirectURL(c.link, &base), c.want) << c.link;
  // With a null base, a relative link gives nothing although its uddg value is readable.
  EXPECT_EQ(insearch::resolveDuckDuckGoRedirectURL("/l/?uddg=https%3A%2F%2Fx.example", nullptr), "");
}

TEST(Parsers, BingDecodesClickLinksAndFallsBackToCite) {
  auto got = insearch::parseBingHTMLResults(fixture("bing.html"));
  // The host must really be Bing's for a link to be unwrapped: notbing.com has the same path and a
  // u parameter, yet its address comes back untouched.
  expectResults(got, {{"Forum thread", "https://forum.example.org/thread/42", "", "Someone links example.com"},
                      {"Without the prefix", "https://noa1.example.org/"},
                      {"Percent-encoded", "https://pct.example.org/p"},
                      {"Cite fallback", "https://cite.example.org"},
                      {"Direct", "https://direct.example.org/page"},
                      {"Look-alike host", "https://notbing.com/ck/a?u=a1zzz"}});
}

TEST(Parsers, BingLinkDecoders) {
  struct Case {
    std::string in, want;
  };
  // The a1 prefix is optional, surrounding spaces are ignored, and a value that is percent-encoded
  // or already an address is accepted too. Whatever the route, the outcome must be an http or
  // https address; the ftp one and the undecodable "a1!!!" give an empty string.
  const Case uParams[] = {
      {"a1aHR0cHM6Ly9mb3J1bS5leGFtcGxlLm9yZy90aHJlYWQvNDI", "https://forum.example.org/thread/42"},
      {"aHR0cHM6Ly9ub2ExLmV4YW1wbGUub3JnLw==", "https://noa1.example.org/"},
      {"  https%3A%2F%2Fpct.example.org%2Fp  ", "https://pct.example.org/p"},
      {"https://plain.example.org/", "https://plain.example.org/"},
      {"a1", ""},
      {"a1!!!", ""},
      {"", ""},
      {"a1" "ZnRwOi8vZmlsZXMuZXhhbXBsZS8", ""},  // ftp://files.example/
  };
  for (const auto& c : uParams) EXPECT_EQ(insearch::decodeBingUParam(c.in), c.want) << c.in;
  // Standard-alphabet characters are taken as their URL-safe twins.
  EXPECT_EQ(insearch::decodeBingBase64URL("aHR0cHM6Ly94LmV4YW1wbGUvP2E9Pj9+"), "https://x.example/?a=>?~");
  EXPECT_EQ(insearch::decodeBingBase64URL("aHR0cHM6Ly94LmV4YW1wbGUvfj4/"), "https://x.example/~>?");
  // Trailing padding makes no difference, and the underscore here gives the same result as the
  // slash in the line before.
  EXPECT_EQ(insearch::decodeBingBase64URL("aHR0cHM6Ly94LmV4YW1wbGUvfj4_=="), "https://x.example/~>?");

  // Host and path of a click link are matched without regard to letter case. Other absolute http
  // and https links pass through trimmed, Bing's own search page included, while mailto and
  // relative links give an empty string.
  const Case links[] = {
      {"https://www.bing.com/ck/a?u=", ""},
      {"https://WWW.BING.COM/CK/a?u=a1aHR0cHM6Ly9ub2ExLmV4YW1wbGUub3JnLw", "https://noa1.example.org/"},
      {"https://www.bing.com/aclick?u=https%3A%2F%2Fad.example%2F", "https://ad.example/"},
      {"https://www.bing.com/search?q=x", "https://www.bing.com/search?q=x"},
      {" http://other.example/p ", "http://other.example/p"},
      {"mailto:someone@example.org", ""},
      {"/relative", ""},
  };
  for (const auto& c : links) EXPECT_EQ(insearch::resolveBingResultURL(c.in), c.want) << c.in;

  // Leading separators are skipped and the text is cut at the next one, so "cite.example.org ›
  // blog › post" keeps just the host. A missing scheme becomes https, also for a text starting
  // with two slashes. A scheme that is present is lowered, but the host keeps its capitals.
  const Case cites[] = {
      {"<cite>cite.example.org › blog › post</cite>", "https://cite.example.org"},
      {"<cite>›https://a.example/x|</cite>", "https://a.example/x"},
      {"<cite>//b.example/p · more</cite>", "https://b.example/p"},
      {"<cite>HTTP://C.example/</cite>", "http://C.example/"},
      {"<cite>   </cite>", ""},
      {"<span>no cite</span>", ""},
  };
  for (const auto& c : cites) {
    // bingCiteURL takes a result block and looks for the cite inside it, so each snippet is
    // wrapped in a list item first.
    auto doc = html::Parse("<li class=b_algo>" + c.in + "</li>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(insearch::bingCiteURL(html::QueryFirst(doc->root(), "li")), c.want) << c.in;
  }
}

TEST(Parsers, GoogleOuterBlocksOnlyRedirectsAndOwnPagesSkipped) {
  auto got = insearch::parseGoogleHTMLResults(fixture("google.html"));
  // expectResults compares the count as well, so a nested block reported twice or a skipped link
  // let through would fail as an extra row.
  expectResults(got, {{"Nested result", "https://nested.example.org/a", "", "Snippet of the nested one"},
                      {"Redirect title", "https://redir.example.org/x"},
                      {"Plain link text", "https://plain.example.org/", "", "Plain snippet"}});
}

TEST(Parsers, SearxngBraveMojeek) {
  expectResults(insearch::parseSearxngHTMLResults(fixture("searxng.html")),
                {{"SearXNG one", "https://sx1.example.org/page", "", "First content"},
                 {"SX two", "https://sx2.example.org/", "", "Second"}});
  expectResults(insearch::parseBraveHTMLResults(fixture("brave.html")),
                {{"Real Page Title", "https://brave1.example.org/", "", "First part two"},
                 {"Link text only", "https://brave2.example.org/x"}});
  expectResults(insearch::parseMojeekHTMLResults(fixture("mojeek.html")),
                {{"Mojeek one", "https://mj1.example.org/", "", "First snippet"}});
}

TEST(Parsers, PagesWithoutResultBlocksGiveNothing) {
  // An empty page, a human check and stray bytes before a cut-off tag all give an empty vector.
  // The parsers have no error to return, so a caller can't tell a refused search from one without
  // hits.
  for (std::string page : {"", "<html><body><p>Please confirm you are human</p></body></html>", "\x01\xff<div"}) {
    EXPECT_TRUE(insearch::parseDuckDuckGoHTMLResults(page, "https://x.example/").empty());
    EXPECT_TRUE(insearch::parseBingHTMLResults(page).empty());
    EXPECT_TRUE(insearch::parseGoogleHTMLResults(page).empty());
    EXPECT_TRUE(insearch::parseSearxngHTMLResults(page).empty());
    EXPECT_TRUE(insearch::parseBraveHTMLResults(page).empty());
    EXPECT_TRUE(insearch::parseMojeekHTMLResults(page).empty());
  }
}

TEST(BrowserPages, ListAndParsingByPosition) {
  insearch::Engines e;
  auto none = insearch::browserPageList(e, "q", {});
  ASSERT_EQ(none.size(), 3u);
  EXPECT_EQ(none[0], "https://www.google.com/search?q=q");
  auto two = insearch::browserPageList(e, "q", {"https://a.example", "https://b.example"});
  // Three fixed pages come first, then three for each SearXNG address: 3 + 2 * 3 = 9. Index 5 is
  // therefore the third page of the first address and 8 the third of the second. The pageno
  // parameter is missing on a first page.
  ASSERT_EQ(two.size(), 9u);
  EXPECT_EQ(two[3], "https://a.example/search?q=q");
  EXPECT_EQ(two[5], "https://a.example/search?q=q&pageno=3");
  EXPECT_EQ(two[8], "https://b.example/search?q=q&pageno=3");

  // The page at an index belongs to the address at the same index in the list, so the empty string
  // has to hold the second place.
  std::vector<std::string> html = {fixture("google.html"), "", fixture("duckduckgo.html"), fixture("searxng.html")};
  auto pages = insearch::browserPageList(e, "q", {"https://a.example"});
  // The list has 3 + 3 = 6 addresses but just four pages were given; resize fills the rest with
  // empty strings, which yield no results.
  html.resize(pages.size());
  auto got = insearch::parseBrowserPages(pages, html);
  // Results follow the order of the pages: 0 to 2 come from Google, 3 to 7 from DuckDuckGo, 8 and
  // 9 from SearXNG. Index 6 is thus the fourth DuckDuckGo row, the relative redirect.
  ASSERT_EQ(got.size(), 3u + 5u + 2u);
  EXPECT_EQ(got[0].Source, "google");
  EXPECT_EQ(got[3].Source, "duckduckgo");
  EXPECT_EQ(got[6].URL, "https://rel.example.org/a+b");  // resolved against the DuckDuckGo page
  EXPECT_EQ(got[8].Source, "searxng");
}

}  // namespace
