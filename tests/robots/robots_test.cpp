/*
 * Pins down how robots.txt text decides whether a URL may be fetched, and how a typed address is
 * resolved against a site. The table test goes from text to verdict in one call to
 * robots::IsDisallowed, while the next test calls robots::Parse and then Rules::Test, so the
 * stored values can be looked at in between. The last test covers robots::ResolveTestURL, whose
 * result is an error, an empty optional or a URL. The tests share no state.
 */
#include <gtest/gtest.h>

#include "robots/robots.h"

namespace {

// A bad address is recorded with EXPECT because gtest's ASSERT macros need a void function; the
// empty URL then lets the caller carry on to its next row.
urls::URL mustParse(const std::string& s) {
  auto u = urls::Parse(s);
  EXPECT_TRUE(u) << s;
  return u ? *u : urls::URL{};
}

TEST(RobotsTest, Cases) {
  struct Case {
    std::string name, content, agent, url;
    bool allowed;
    std::string matched;
  };
  const std::string star = "User-agent: *\nDisallow: /private\n";
  // Each User-agent line replaces the verdict of the one before it, even with no rule between
  // them. With "*" then "somebot" above "Disallow: /x", agent "other" may fetch /x, while
  // "SomeBot/2.0" is blocked.
  const Case cases[] = {
      {"prefix blocks", star, "Quorvatel/1.0", "https://e.com/private/x", false, "/private"},
      {"case-sensitive match", star, "Quorvatel/1.0", "https://e.com/Private/x", true, ""},
      {"query not tested", star, "bot", "https://e.com/public?/private", true, ""},
      {"empty disallow blocks nothing", "User-agent: *\nDisallow:\n", "bot", "https://e.com/x", true, ""},
      {"slash blocks bare host", "User-agent: *\nDisallow: /\n", "bot", "https://e.com", false, "/"},
      {"disallow before any group", "Disallow: /x\nUser-agent: *\n", "bot", "https://e.com/x", true, ""},
      {"later star line decides", "User-agent: somebot\nUser-agent: *\nDisallow: /x\n", "other", "https://e.com/x",
       false, "/x"},
      {"later named line decides, other agent", "User-agent: *\nUser-agent: somebot\nDisallow: /x\n", "other",
       "https://e.com/x", true, ""},
      {"later named line decides, named agent", "User-agent: *\nUser-agent: somebot\nDisallow: /x\n",
       "SomeBot/2.0", "https://e.com/x", false, "/x"},
      {"comment is part of value", "User-agent: *\nDisallow: /a # old\n", "bot", "https://e.com/a", true, ""},
      {"comment value matches whole text", "User-agent: *\nDisallow: /a # old\n", "bot", "https://e.com/a%20#",
       true, ""},
      {"wildcard is literal", "User-agent: *\nDisallow: /*.pdf\n", "bot", "https://e.com/x.pdf", true, ""},
      {"wildcard literal prefix", "User-agent: *\nDisallow: /*.pdf\n", "bot", "https://e.com/*.pdf/1", false,
       "/*.pdf"},
      {"crlf lines", "User-agent: *\r\nDisallow: /x\r\n", "bot", "https://e.com/x/y", false, "/x"},
      {"token in capitals, agent padded", "User-agent: GOOGLEBOT\nDisallow: /g\n", "  mozilla googlebot/2.1 ",
       "https://e.com/g", false, "/g"},
      {"non-matching group ignored", "User-agent: otherbot\nDisallow: /\n", "bot", "https://e.com/x", true, ""},
      {"blank line keeps group", "User-agent: *\n\nDisallow: /x\n", "bot", "https://e.com/x", false, "/x"},
      {"allow does not reopen", "User-agent: *\nDisallow: /x\nAllow: /x/y\n", "bot", "https://e.com/x/y", false,
       "/x"},
      {"field names in any case", "USER-AGENT: *\nDISALLOW: /x\n", "bot", "https://e.com/x", false, "/x"},
      {"escaped path is tested", "User-agent: *\nDisallow: /a%20b\n", "bot", "https://e.com/a b", false, "/a%20b"},
      {"both groups contribute", "User-agent: *\nDisallow: /a\nUser-agent: bot\nDisallow: /b\n", "bot",
       "https://e.com/b", false, "/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    urls::URL u = mustParse(c.url);
    robots::TestResult r = robots::IsDisallowed(&u, c.content, c.agent);
    EXPECT_EQ(r.Allowed, c.allowed);
    // Allowed rows expect an empty string, so a rule reported alongside an allowed verdict fails
    // too.
    EXPECT_EQ(r.MatchedDisallow, c.matched);
  }
}

TEST(RobotsTest, KeepsEveryDisallowValueAndTestsNullAsAllowed) {
  // Repeats and the empty value stay in file order, although an empty Disallow blocks nothing.
  robots::Rules rules = robots::Parse("User-agent: *\nDisallow: /a\nDisallow:\nDisallow: /a\n", "x");
  EXPECT_EQ(rules.disallowPaths(), (std::vector<std::string>{"/a", "", "/a"}));
  robots::TestResult none = rules.Test(nullptr);
  EXPECT_TRUE(none.Allowed);
  EXPECT_EQ(none.Path, "");
  urls::URL bare = mustParse("https://e.com");
  // A URL without a path is tested as "/", which is why "Disallow: /" blocks the bare host in the
  // table.
  EXPECT_EQ(rules.Test(bare).Path, "/");
}

TEST(RobotsTest, ResolveTestURL) {
  struct Case {
    std::string input, site, want;
  };
  for (const Case& c : {Case{"/p?q=1", "https://e.com/", "https://e.com/p?q=1"},
                        Case{"  /p  ", "http://e.com:8080/dir/", "http://e.com:8080/p"},
                        Case{"https://other.org/x", "https://e.com", "https://other.org/x"},
                        Case{"page", "https://e.com/dir/", "https://e.com/dir/page"},
                        Case{"/p?q", "//e.com", "https://e.com/p?q"}}) {
    SCOPED_TRACE(c.input);
    auto got = robots::ResolveTestURL(c.input, c.site);
    // The error layer must be ruled out before the optional inside can be read.
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->String(), c.want);
    EXPECT_EQ((*got)->Scheme, c.want.substr(0, c.want.find(':')));
  }
  auto blank = robots::ResolveTestURL("   ", "https://e.com");
  // Blank input is a success without a URL, so callers must tell it apart from the failures below,
  // where first the site and then the input is malformed.
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->has_value());
  EXPECT_FALSE(robots::ResolveTestURL("/x", "http://e.com:port/"));
  EXPECT_FALSE(robots::ResolveTestURL("http://a b/", "https://e.com"));
}

}  // namespace
