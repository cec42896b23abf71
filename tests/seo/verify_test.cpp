/*
 * Checks the page rules by starting from a record that raises no issue, spoiling one part of it
 * and comparing the full list that seo::Verify returns. Because whole lists are compared, a
 * surplus, lost or reordered issue fails a case just as a changed message does. The canonical
 * comparison and several single rules are also called directly, which lets a test pass page
 * addresses, null pointers or blank HTML without building a record. The closing test runs an empty
 * record and pins the order in which the rules report.
 */
#include "seo/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/strings.h"
#include "seo/print.h"

namespace {

using models::Result;
using models::VerificationIssue;

// n counts copies of s, not bytes: 20 copies of a three-byte character give 60 bytes. Zero or a
// negative n gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// Blanks go between words and not before the first or after the last, so words(300) holds 300
// words and 299 spaces. The word count cases depend on that being exact.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += i ? " word" : "word";
  return out;
}

// The icon link and the alt text keep the icon and image rules quiet. Cases that replace this HTML
// to test images keep an icon link of their own, otherwise an icon issue would join the expected
// list.
const char* kPageHTML =
    "<html><head><link rel=icon href=/favicon.png></head>"
    "<body><h1>Hi</h1><img src=a.png alt=\"A chart\"></body></html>";

// A record that no rule objects to; each case spoils one thing.
Result cleanPage() {
  // Several values sit right on their limit: 300 words, 2 redirects and 2000 ms still pass, while
  // the cases below show 299, 3 and 2001 being reported. Moving a limit in the rules can therefore
  // make the clean page itself fail, and with it nearly the whole table.
  Result r;
  r.URL = "https://www.example.com/guide/";
  r.Title = repeat("t", 40);
  r.Description = repeat("d", 140);
  // The fourth member may stay empty: no rule reports it, as the case that fills it and blanks the
  // other three shows.
  r.OpenGraph = {"OG title", "OG description", "https://www.example.com/og.png", ""};
  r.TwitterGraph.Card = "summary";
  r.Text = words(300);
  r.StatusCode = 200;
  r.RedirectCount = 2;
  r.ResponseTimeMs = 2000;
  r.H1Count = 1;
  // This differs from URL by the trailing slash, which the canonical rule has to ignore for the
  // page to count as clean.
  r.CanonicalURL = "https://www.example.com/guide";
  // One element is needed, because an empty array is reported like a page without structured data.
  r.JSONLD = base::json::Value::MakeArray({base::json::Value::MakeObject()});
  r.HTML = kPageHTML;
  r.ContentEncoding = "br";
  return r;
}

// These three helpers differ in the severity they append. Severity is part of the comparison, so
// an issue with the right text but the wrong level still fails.
VerificationIssue warn(std::string cat, std::string field, std::string msg) {
  return {std::move(cat), std::move(field), std::move(msg), "warning"};
}
VerificationIssue err(std::string cat, std::string field, std::string msg) {
  return {std::move(cat), std::move(field), std::move(msg), "error"};
}
VerificationIssue info(std::string cat, std::string field, std::string msg) {
  return {std::move(cat), std::move(field), std::move(msg), "info"};
}

// The texts used by more than one case are kept here; they must match the rule's wording exactly.
const std::string kShortTitle = "Title is too short (under 30 characters); consider expanding for SEO";
const std::string kLongTitle = "Title is too long (over 60 characters); may be truncated in search results";
// Starts with a blank because the count and noun are put in front, as in "1 image" and "3 images".
const std::string kAltMsg = " is missing or has empty alt text; add alt attributes for accessibility and SEO";

// spoil changes a fresh clean record in place, and want is the complete, ordered result expected
// afterwards, so an empty want means that the change must go unnoticed.
struct Case {
  const char* name;
  std::function<void(Result&)> spoil;
  std::vector<VerificationIssue> want;
};

// Length limits are inclusive: titles of 30 and 60 characters pass, 29 and 61 do not. Lengths are
// counted in characters after trimming Unicode white space, so 160 copies of a two-byte letter
// pass as a description although they take 320 bytes. A value made of blanks counts as missing,
// which replaces the "too short" warning instead of adding to it.
TEST(Verify, EachRuleAtItsBoundaries) {
  // The X-Robots-Tag cases show that directives are matched without regard to case and reported in
  // a set order, not the header's: "NOFOLLOW, noindex" comes back as "noindex, nofollow". They are
  // matched as whole tokens too, since "noimageindex" must not be taken for "noindex". For tools,
  // a blank description counts as missing, and the field repeats the name untrimmed, giving "tool:
  // search " for " search ".
  const std::vector<Case> cases = {
      {"clean page", [](Result&) {}, {}},
      {"title 30", [](Result& r) { r.Title = repeat("a", 30); }, {}},
      {"title 60", [](Result& r) { r.Title = repeat("a", 60); }, {}},
      {"title 29", [](Result& r) { r.Title = repeat("a", 29); }, {warn("meta", "title", kShortTitle)}},
      {"title 61", [](Result& r) { r.Title = repeat("a", 61); }, {warn("meta", "title", kLongTitle)}},
      {"title 30 plus white space", [](Result& r) { r.Title = "\u3000 " + repeat("a", 30) + "\t\n"; }, {}},
      // 20 characters of three bytes each: 60 bytes, but short.
      {"title in a three-byte script", [](Result& r) { r.Title = repeat("\u65e5", 20); },
       {warn("meta", "title", kShortTitle)}},
      {"title of blanks", [](Result& r) { r.Title = "   \u00a0"; }, {err("meta", "title", "Missing page title")}},
      {"description 119", [](Result& r) { r.Description = repeat("d", 119); },
       {warn("meta", "description", "Meta description is too short (under 120 characters)")}},
      {"description 120 and 160", [](Result& r) { r.Description = repeat("\u00e9", 160); }, {}},
      {"description 161", [](Result& r) { r.Description = repeat("d", 161); },
       {warn("meta", "description", "Meta description is too long (over 160 characters); may be truncated")}},
      {"title before description",
       [](Result& r) {
         // Spoiling both fields at once pins the order, title first, and shows that an error on
         // the title does not stop the description from being checked.
         r.Title = "";
         r.Description = "";
       },
       {err("meta", "title", "Missing page title"), err("meta", "description", "Missing meta description")}},
      {"open graph each missing",
       [](Result& r) { r.OpenGraph = {" ", "", "", "https://x/"}; },
       {info("open_graph", "og:title", "Missing og:title"),
        info("open_graph", "og:description", "Missing og:description"),
        info("open_graph", "og:image", "Missing og:image")}},
      {"og image only", [](Result& r) { r.OpenGraph.Image = ""; },
       {info("open_graph", "og:image", "Missing og:image")}},
      {"twitter card", [](Result& r) { r.TwitterGraph.Card = " "; },
       {info("twitter", "twitter:card", "Missing twitter:card")}},
      {"299 words", [](Result& r) { r.Text = words(299); },
       {info("content", "",
             "Page has thin content (under 300 words); consider adding more substantive content")}},
      {"words split on Unicode white space", [](Result& r) { r.Text = base::ReplaceAll(words(300), " ", "\u2003"); },
       {}},
      {"main content wins over body text",
       [](Result& r) { r.ContentHTML = "<p>" + words(10) + "</p>"; },
       {info("content", "",
             "Page has thin content (under 300 words); consider adding more substantive content")}},
      {"status 0", [](Result& r) { r.StatusCode = 0; }, {}},
      {"status 301", [](Result& r) { r.StatusCode = 301; }, {err("http", "301", "HTTP 301; may affect indexing")}},
      {"status 204", [](Result& r) { r.StatusCode = 204; }, {err("http", "204", "HTTP 204; may affect indexing")}},
      {"redirects 3", [](Result& r) { r.RedirectCount = 3; },
       {warn("http", "redirect_count", "Too many redirects; consider simplifying the redirect chain")}},
      {"2001 ms", [](Result& r) { r.ResponseTimeMs = 2001; },
       {warn("http", "response_time", "Slow response time; may affect user experience and SEO")}},
      {"http rules fire together",
       [](Result& r) {
         // The three http rules are independent: a bad status does not hide the redirect or timing
         // warning, and they report in the order status, redirects, time.
         r.StatusCode = 500;
         r.RedirectCount = 3;
         r.ResponseTimeMs = 2001;
       },
       {err("http", "500", "HTTP 500; may affect indexing"),
        warn("http", "redirect_count", "Too many redirects; consider simplifying the redirect chain"),
        warn("http", "response_time", "Slow response time; may affect user experience and SEO")}},
      {"no h1", [](Result& r) { r.H1Count = 0; }, {warn("h1", "", "Missing H1 heading")}},
      {"two h1", [](Result& r) { r.H1Count = 2; },
       {info("h1", "", "Multiple H1 headings; consider using a single H1 per page")}},
      {"jsonld empty list", [](Result& r) { r.JSONLD = base::json::Value::MakeArray(); },
       {info("jsonld", "", "No JSON-LD structured data found on this page")}},
      {"jsonld not a list", [](Result& r) { r.JSONLD = base::json::Value::MakeObject(); },
       {info("jsonld", "", "No JSON-LD structured data found on this page")}},
      {"one image without alt",
       [](Result& r) { r.HTML = "<link rel=icon href=/i.png><img src=a><img src=b alt=x>"; },
       {warn("images", "alt", "1 image" + kAltMsg)}},
      {"three images without alt",
       [](Result& r) { r.HTML = "<link rel=icon href=/i.png><img src=a><p><img></p><img alt='  '><img alt=x>"; },
       {warn("images", "alt", "3 images" + kAltMsg)}},
      {"first alt counts",
       [](Result& r) { r.HTML = "<link rel=icon href=/i.png><img alt='' alt=later>"; },
       {warn("images", "alt", "1 image" + kAltMsg)}},
      {"image inside noscript is text",
       [](Result& r) { r.HTML = "<link rel=icon href=/i.png><noscript><img src=a></noscript>"; }, {}},
      {"apple touch icon", [](Result& r) { r.HTML = "<link rel=apple-touch-icon href=/t.png>"; }, {}},
      {"shortcut icon in capitals", [](Result& r) { r.HTML = "<link rel=' Shortcut ICON ' href=/f.ico>"; }, {}},
      {"icon without href",
       [](Result& r) { r.HTML = "<link rel=icon href='  '><link rel=stylesheet href=/s.css>"; },
       {info("icon", "favicon",
             "No favicon or app icon found in HTML (add link rel=\"icon\" or apple-touch-icon if not relying on root "
             "/favicon.ico)")}},
      {"x-robots noindex and nofollow", [](Result& r) { r.XRobotsTag = "NOFOLLOW, noindex"; },
       {warn("x_robots_tag", "X-Robots-Tag",
             "Page has X-Robots-Tag that may prevent indexing or following: noindex, nofollow")}},
      {"x-robots none", [](Result& r) { r.XRobotsTag = "none"; },
       {warn("x_robots_tag", "X-Robots-Tag", "Page has X-Robots-Tag that may prevent indexing or following: none")}},
      {"x-robots noimageindex alone", [](Result& r) { r.XRobotsTag = "noimageindex"; },
       {warn("x_robots_tag", "X-Robots-Tag",
             "Page has X-Robots-Tag that may prevent indexing or following: noimageindex")}},
      {"x-robots all tokens in order", [](Result& r) { r.XRobotsTag = "nosnippet noarchive nofollow none noindex"; },
       {warn("x_robots_tag", "X-Robots-Tag",
             "Page has X-Robots-Tag that may prevent indexing or following: noindex, none, nofollow, noarchive, "
             "nosnippet")}},
      {"x-robots harmless", [](Result& r) { r.XRobotsTag = "max-snippet:50"; }, {}},
      {"no compression", [](Result& r) { r.ContentEncoding = " "; },
       {info("compression", "Content-Encoding",
             "Response is not compressed; consider enabling gzip or brotli compression to reduce bandwidth")}},
      {"robots disallowed", [](Result& r) { r.RobotsDisallowed = true; },
       {warn("robots", "robots.txt", "URL is disallowed by robots.txt for this user agent")}},
      {"tools without description",
       [](Result& r) { r.WebMCPTools = {{" search ", "", "{}"}, {"cart", "Adds", "{}"}, {"book", " \t", "{}"}}; },
       {warn("webmcp", "tool: search ", "WebMCP tool is missing a description. AI agents won't know how to use it."),
        warn("webmcp", "tool:book", "WebMCP tool is missing a description. AI agents won't know how to use it.")}},
  };
  for (const auto& c : cases) {
    // Each case needs its own record, since spoil modifies it and a leftover change would show up
    // as an extra issue in the next case.
    Result r = cleanPage();
    c.spoil(r);
    EXPECT_EQ(seo::Verify(r), c.want) << c.name;
  }
}

// Calls the canonical rule with the two addresses alone, so no other rule can add to the result.
TEST(Verify, Canonical) {
  struct C {
    const char* canonical;
    const char* page;
    std::vector<VerificationIssue> want;
  };
  const std::vector<C> cases = {
      {"  ", "https://example.com/a", {warn("canonical", "", "Missing canonical URL")}},
      {"https://example.com/a/", "https://example.com/a", {}},
      {"http://example.com/a", "https://example.com/a", {}},
      {"https://EXAMPLE.com:8443/a?x=1#top", "https://example.com/a?y=2", {}},
      {"/a", "https://example.com/a", {}},
      {"https://example.com", "https://example.com/", {}},
      {"https://example.com/", "https://www.example.com/",
       {info("canonical", "canonical",
             "Canonical uses the alternate www/apex host (https://example.com/). Prefer a 301 between hosts; "
             "canonical alone is a weaker signal.")}},
      {"https://example.com/a", "https://www.example.com/a",
       {info("canonical", "canonical",
             "Canonical uses the alternate www/apex host (https://example.com/a). Prefer a 301 between hosts; "
             "canonical alone is a weaker signal.")}},
      {"https://example.com/b", "https://www.example.com/a",
       {warn("canonical", "canonical", "Canonical URL points to a different page (https://example.com/b)")}},
      {"https://blog.example.com/a", "https://www.example.com/a",
       {warn("canonical", "canonical", "Canonical URL points to a different page (https://blog.example.com/a)")}},
      {"../b", "https://example.com/x/a",
       {warn("canonical", "canonical", "Canonical URL points to a different page (https://example.com/b)")}},
      {" https://exa mple.com/a ", "https://example.com/a",
       {warn("canonical", "canonical", "Canonical URL is not parseable: https://exa mple.com/a")}},
      // The canonical is tested before the page address.
      {"%zz", "%zz", {warn("canonical", "canonical", "Canonical URL is not parseable: %zz")}},
      {"https://example.com/a", "http://[::1", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(seo::VerifyCanonical(c.canonical, c.page), c.want) << c.canonical << " on " << c.page;
}

// Covers input that means there is nothing to judge. Null graphs and blank HTML give no issue at
// all, whereas the EmptyRecord test shows that graphs which exist but are empty are reported.
TEST(Verify, RuleFunctionsWithoutValues) {
  EXPECT_TRUE(seo::VerifyOpenGraph(nullptr).empty());
  EXPECT_TRUE(seo::VerifyTwitterCard(nullptr).empty());
  EXPECT_TRUE(seo::VerifyImageAlts("  \n").empty());
  EXPECT_TRUE(seo::VerifyIcon("").empty());
  // HTML that has content but no icon link does count as a finding, unlike the empty string above.
  EXPECT_EQ(seo::VerifyIcon("<p>no head</p>").size(), 1u);
  EXPECT_FALSE(seo::isWWWApexHostVariant(nullptr, nullptr));
  auto www = urls::Parse("https://www.com/").value();
  auto bare = urls::Parse("https://com/").value();
  EXPECT_TRUE(seo::isWWWApexHostVariant(&www, &bare));
  auto dotted = urls::Parse("https://www./").value();
  auto empty = urls::Parse("https:///").value();
  EXPECT_FALSE(seo::isWWWApexHostVariant(&dotted, &empty));
}

// Fixes the order of the rules across categories, which single-fault cases cannot show. Images and
// icon are absent from the list because blank HTML silences both, and http is absent because a
// status of 0 is not reported.
TEST(Verify, EmptyRecordGivesTheDefaultRulesInOrder) {
  // Category and message are enough to identify a rule here; fields and severities are compared by
  // the table tests.
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& i : seo::Verify(Result{})) got.emplace_back(i.Category, i.Message);
  std::vector<std::pair<std::string, std::string>> want = {
      {"meta", "Missing page title"},
      {"meta", "Missing meta description"},
      {"open_graph", "Missing og:title"},
      {"open_graph", "Missing og:description"},
      {"open_graph", "Missing og:image"},
      {"twitter", "Missing twitter:card"},
      {"content", "Page has thin content (under 300 words); consider adding more substantive content"},
      {"h1", "Missing H1 heading"},
      {"canonical", "Missing canonical URL"},
      {"jsonld", "No JSON-LD structured data found on this page"},
      {"compression",
       "Response is not compressed; consider enabling gzip or brotli compression to reduce bandwidth"},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
