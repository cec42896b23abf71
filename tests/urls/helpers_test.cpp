/*
 * Pins the results of the address helpers in urls and netutil, mostly as text. A table row names a
 * helper and its arguments; call looks up the name, runs the helper and turns its result into a
 * string, so one loop can compare rows of different helpers. Page IDs are checked against UUIDs
 * made from the normalised address. The last test builds addresses from pieces and requires
 * MergeKey and MergeKeyInto to agree with MergeKeyByParsing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/hash.h"
#include "base/strings.h"
#include "netutil/netutil.h"
#include "urls/urls.h"

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }

// An empty list and a list holding one empty string both come out as "", so a row wanting "" does
// not tell them apart.
std::string joined(const std::vector<std::string>& v) { return base::Join(v, " | "); }

// Takes only a path and puts a fixed host before it; an address that does not parse gives false.
bool nonContentPath(std::string_view path) {
  auto u = urls::Parse("https://example.com" + std::string(path));
  return u && urls::IsNonContentURL(*u);
}

// Every helper, called by name on its text arguments, with its result as text.
std::string call(std::string_view fn, const std::vector<std::string>& args) {
  // Built once, on the first call. An unlisted name makes at() throw, so a misspelt row fails
  // instead of being skipped. The lambdas index their arguments unchecked, so a row must supply as
  // many as its helper reads; only IsHostVariantGroup takes the whole list, which may be empty.
  static const std::map<std::string_view, std::function<std::string(const std::vector<std::string>&)>> fns = {
      {"NormalizeURL", [](auto& a) { return urls::NormalizeURL(a[0]); }},
      {"NormalizePath", [](auto& a) { return urls::NormalizePath(a[0]); }},
      {"Equal", [](auto& a) { return boolText(urls::Equal(a[0], a[1])); }},
      {"MergeKey", [](auto& a) { return urls::MergeKey(a[0]); }},
      {"LookupVariants", [](auto& a) { return joined(urls::LookupVariants(a[0])); }},
      {"alternateTrailingSlash", [](auto& a) { return urls::alternateTrailingSlash(a[0]); }},
      {"IsHostVariantGroup", [](auto& a) { return boolText(urls::IsHostVariantGroup(a)); }},
      {"IsNonContentURL", [](auto& a) { return boolText(nonContentPath(a[0])); }},
      {"RegistrableDomain", [](auto& a) { return netutil::RegistrableDomain(a[0]); }},
      {"SameRegistrableDomain", [](auto& a) { return boolText(netutil::SameRegistrableDomain(a[0], a[1])); }},
      {"naiveBaseDomain", [](auto& a) { return netutil::naiveBaseDomain(a[0]); }},
  };
  return fns.at(fn)(args);
}

// The wanted text can be a char pointer because call returns std::string, which makes the
// comparison one of contents, not of addresses.
struct Case {
  const char* fn;
  std::vector<std::string> args;
  const char* want;
};

TEST(AddressHelpers, EdgeCases) {
  const Case cases[] = {
      {"NormalizeURL", {"  https://Example.com/Blog/#intro  "}, "https://Example.com/Blog"},
      {"NormalizeURL", {"https://example.com/"}, "https://example.com"},
      {"NormalizeURL", {"https://example.com/?ref=1"}, "https://example.com?ref=1"},
      {"NormalizeURL", {"https://example.com/a/?x=1"}, "https://example.com/a?x=1"},
      {"NormalizeURL", {"https://example.com/a//"}, "https://example.com/a/"},
      {"NormalizeURL", {"HTTP://example.com/x"}, "http://example.com/x"},
      {"NormalizeURL", {"https://example.com:8443/x/"}, "https://example.com:8443/x"},
      {"NormalizeURL", {"https://example.com:port/x//"}, "https://example.com:port/x"},
      {"NormalizeURL", {"blog/post/"}, "/blog/post"},
      {"NormalizeURL", {"   "}, ""},
      {"NormalizePath", {"/"}, "/"},
      {"NormalizePath", {"blog"}, "/blog"},
      {"NormalizePath", {"/blog/"}, "/blog"},
      {"NormalizePath", {"blog//"}, "/blog/"},
      {"Equal", {"https://example.com/a/", "https://example.com/a#top"}, "true"},
      {"Equal", {"http://example.com/a", "https://example.com/a"}, "false"},
      {"MergeKey", {"http://www.Example.com:8080/Blog/?q=1#top"}, "https://example.com/Blog?q=1"},
      {"MergeKey", {"HTTPS://WWW.EXAMPLE.COM"}, "https://example.com"},
      {"MergeKey", {"ftp://Files.Example.com/x/"}, "ftp://files.example.com/x"},
      {"MergeKey", {"Example.com/Page"}, "/example.com/page"},
      {"LookupVariants", {"https://example.com/blog/"}, "https://example.com/blog | https://example.com/blog/"},
      {"LookupVariants", {"https://example.com/"}, "https://example.com"},
      {"LookupVariants", {"https://example.com/a?x=1"}, "https://example.com/a?x=1 | https://example.com/a/?x=1"},
      {"IsHostVariantGroup", {"http://example.com/a/", "https://www.example.com/a"}, "true"},
      {"IsHostVariantGroup", {"https://example.com/a", "https://example.com/b"}, "false"},
      {"IsHostVariantGroup", {}, "false"},
      {"IsNonContentURL", {"/cdn-cgi/l/email-protection"}, "true"},
      {"IsNonContentURL", {"/CDN-CGI/"}, "true"},
      {"IsNonContentURL", {"/cdn-cgi"}, "true"},
      {"IsNonContentURL", {"/cdn-cgi-x"}, "false"},
      {"RegistrableDomain", {"WWW.Example.co.uk:443"}, "example.co.uk"},
      {"RegistrableDomain", {"blog.example.com"}, "example.com"},
      {"RegistrableDomain", {"localhost"}, "localhost"},
      {"RegistrableDomain", {"co.uk"}, "co.uk"},
      {"RegistrableDomain", {"192.168.1.10"}, "1.10"},
      {"RegistrableDomain", {"example.com."}, "com."},
      {"SameRegistrableDomain", {"shop.example.com", "www.example.com:8080"}, "true"},
      {"SameRegistrableDomain", {"", ""}, "false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.fn, c.args), c.want) << c.fn << "(" << base::Join(c.args, ", ") << ")";
  }
}

TEST(AddressHelpers, MoreCases) {
  const Case cases[] = {
      // A trailing-slash cut re-escapes the path in its standard form; an
      // untouched path keeps the escapes it was written with.
      {"NormalizeURL", {"https://example.com/a(b)/"}, "https://example.com/a%28b%29"},
      {"NormalizeURL", {"https://example.com/a(b)"}, "https://example.com/a(b)"},
      {"NormalizeURL", {"https://example.com/a%2Fb"}, "https://example.com/a%2Fb"},
      {"NormalizeURL", {"https://example.com/a%2Fb/"}, "https://example.com/a/b"},
      {"NormalizeURL", {"https://example.com/caf\xc3\xa9/"}, "https://example.com/caf%C3%A9"},
      {"NormalizeURL", {"https://example.com/a b"}, "https://example.com/a%20b"},
      {"NormalizeURL", {"https://example.com/?"}, "https://example.com?"},
      {"NormalizeURL", {"https://example.com/x?b=2&a=1#f"}, "https://example.com/x?b=2&a=1"},
      {"NormalizeURL", {"\u00a0https://example.com/x/\u3000"}, "https://example.com/x"},
      {"NormalizeURL", {"https://exa mple.com/x//"}, "https://exa mple.com/x"},
      {"NormalizeURL", {"https://example.com/x#%zz"}, "https://example.com/x#%zz"},
      {"NormalizeURL", {"http://user:pw@example.com/a/"}, "http://user:pw@example.com/a"},
      {"NormalizeURL", {"mailto:a@example.com"}, "/mailto:a@example.com"},
      {"NormalizeURL", {"/"}, "/"},
      // Normalising twice cuts a second slash.
      {"NormalizeURL", {"https://example.com/a/"}, "https://example.com/a"},
      {"MergeKey", {"http://[::1]:8080/a/"}, "https://::1/a"},
      {"MergeKey", {"https://[2001:DB8::1]/x?y=1"}, "https://2001:db8::1/x?y=1"},
      {"MergeKey", {"https://[::1]"}, "https://::1"},
      {"MergeKey", {"https://www.example.com:/a(b)/"}, "https://example.com/a%28b%29"},
      {"MergeKey", {"https://wwwexample.com/"}, "https://wwwexample.com"},
      {"MergeKey", {"HTTPS://Ex.com:port/A/"}, "https://ex.com:port/a"},
      {"MergeKey", {""}, ""},
      {"LookupVariants", {"  "}, ""},
      {"LookupVariants", {"blog/"}, "/blog | /blog/"},
      {"alternateTrailingSlash", {"https://example.com//"}, "https://example.com/"},
      {"alternateTrailingSlash", {"https://example.com/"}, ""},
      {"alternateTrailingSlash", {"https://example.com:x/a"}, ""},
      {"IsHostVariantGroup", {"", "https://example.com/a"}, "true"},
      {"IsHostVariantGroup", {"", " "}, "false"},
      {"IsNonContentURL", {"/%63dn-cgi/x"}, "false"},
      {"IsNonContentURL", {"/blog/cdn-cgi/"}, "false"},
      {"RegistrableDomain", {"  Shop.Example.COM  "}, "example.com"},
      {"RegistrableDomain", {"a.b.example.github.io"}, "example.github.io"},  // private section
      {"RegistrableDomain", {"host.unlistedtld"}, "host.unlistedtld"},
      {"RegistrableDomain", {"127.0.0.1:8080"}, "0.1"},
      {"RegistrableDomain", {".example.com"}, "example.com"},
      {"RegistrableDomain", {"a..example.com"}, "example.com"},
      {"RegistrableDomain", {""}, ""},
      {"SameRegistrableDomain", {"a.example.com", "b.example.org"}, "false"},
      {"SameRegistrableDomain", {"example.co.uk", "other.co.uk"}, "false"},
      {"naiveBaseDomain", {"a.b.c"}, "b.c"},
      {"naiveBaseDomain", {"localhost"}, "localhost"},
      {"naiveBaseDomain", {".com"}, ".com"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.fn, c.args), c.want) << c.fn << "(" << base::Join(c.args, ", ") << ")";
  }
  // Null is accepted and counts as content; the table cannot pass it, since its rows hold text.
  EXPECT_FALSE(urls::IsNonContentURL(nullptr));
  EXPECT_FALSE(urls::IsNonContentURL(*urls::Parse("mailto:x@example.com")));
}

TEST(AddressHelpers, PageIDIsTheUUIDOfTheStoredForm) {
  // The ID is derived from the normalised address, so a change to NormalizeURL's output changes
  // the IDs of the pages affected.
  EXPECT_EQ(urls::PageID("https://example.com/a/#top"), base::UUIDv5URL("https://example.com/a"));
  EXPECT_EQ(urls::PageID("https://example.com/a/"), urls::PageID("https://example.com/a"));
  // The URL-namespace UUID of "https://example.com".
  EXPECT_EQ(urls::PageID("https://example.com/"), "4fd35a71-71ef-5a55-a9d9-aa75c889a6d0");
  // NormalizeURL turns blank text into "", yet the ID here comes from the two spaces as given, so
  // blank input does not share the ID of an empty string.
  EXPECT_EQ(urls::PageID("  "), base::UUIDv5URL("  "));
}

// MergeKey takes a one-pass route for plain http(s) addresses; whatever the
// route, the key must be the one the parse, normalise and re-write steps give,
// also when it is made into a buffer that still holds the key before it.
TEST(AddressHelpers, MergeKeyOfEveryPieceMixMatchesTheParsedForm) {
  const std::vector<std::string> schemes = {"http://", "https://", "HTTP://", "Https://", "ftp://", "", "https:/"};
  const std::vector<std::string> hosts = {"example.com", "www.Example.COM", "WWW.", "www.", "", "a-b.c",
                                          "ex_ample.com", "ex.com:8080", "ex.com:", "u@ex.com", "[::1]", "%41.com"};
  const std::vector<std::string> paths = {"",       "/",      "//",   "/a/",     "/A/b//", "/a b",
                                          "/a%20b", "/a%zz",  "/a(b)", "/a+b;c=d@e:f,$&~", "/\xc3\xa9", "/a\tb"};
  const std::vector<std::string> queries = {"", "?", "?a=1", "?a=1?", "?%zz", "?x=/y/", "?a b", "??"};
  const std::vector<std::string> fragments = {"", "#", "#top", "#%zz", "#a b", "#x?y"};
  // Declared outside the loops so that each call finds the previous key in it. If MergeKeyInto
  // appended, or left the tail of a longer key behind, the comparison would fail.
  std::string reused;
  for (const auto& scheme : schemes)
    for (const auto& host : hosts)
      for (const auto& path : paths)
        for (const auto& query : queries)
          for (const auto& fragment : fragments)
            for (std::string_view pad : {"", " "}) {
              std::string address = std::string(pad) + scheme + host + path + query + fragment + std::string(pad);
              const std::string want = urls::MergeKeyByParsing(address);
              // ASSERT ends the test at the first mismatch and prints the address, rather than
              // reporting the same fault for thousands of mixes.
              ASSERT_EQ(urls::MergeKey(address), want) << address;
              urls::MergeKeyInto(address, reused);
              ASSERT_EQ(reused, want) << address;
            }
}

}  // namespace
