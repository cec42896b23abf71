#include "urls/url.h"

#include <gtest/gtest.h>

namespace {

using urls::URL;

URL mustParse(std::string_view s) {
  auto u = urls::Parse(s);
  EXPECT_TRUE(u.has_value()) << s << ": " << (u ? "" : u.error().message());
  return u ? *u : URL{};
}

TEST(URLParse, WritesBackAsGoDoes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://www.Example.com:8080/Blog/?q=1#top", "http://www.Example.com:8080/Blog/?q=1#top"},
      {"HTTP://example.com/x", "http://example.com/x"},
      {"https://example.com:443", "https://example.com:443"},
      {"https://example.com?", "https://example.com?"},           // a lone "?" stays
      {"https://example.com/?b=2&a=1&a=%zz&c", "https://example.com/?b=2&a=1&a=%zz&c"},  // query verbatim
      {"https://example.com/a b", "https://example.com/a%20b"},   // blanks in the path are escaped
      {"https://example.com/a%2Fb", "https://example.com/a%2Fb"}, // a foreign escape survives untouched
      {"https://example.com/a%2fb", "https://example.com/a%2fb"},
      {"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9"},
      {"https://example.com/caf%c3%a9", "https://example.com/caf%c3%a9"},
      {"https://example.com/a(b)", "https://example.com/a(b)"},
      {"https://example.com/a?b", "https://example.com/a?b"},
      {"https://example.com/#a%20b", "https://example.com/#a%20b"},
      {"https://example.com/#a b", "https://example.com/#a%20b"},
      {"https://example.com/#a#b", "https://example.com/#a%23b"},
      {"mailto:joe@example.com", "mailto:joe@example.com"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.2.1]/"},
      {"http://[fe80::1%25en0]/", "http://[fe80::1%25en0]/"},
      {"http://user:p%40ss@example.com/", "http://user:p%40ss@example.com/"},
      {"http://user@example.com", "http://user@example.com"},
      {"//example.com/x", "//example.com/x"},
      {"/a/./b/../c", "/a/./b/../c"},  // no dot removal on parse
      {"file:///etc/hosts", "file:///etc/hosts"},
      {"http:/x", "http:/x"},
      {"http:", "http:"},
      {"a/b", "a/b"},
      {"", ""},
      {"*", "*"},
      {"http://caf\xc3\xa9.example/", "http://caf%C3%A9.example/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mustParse(c.in).String(), c.out) << c.in;
  }
}

TEST(URLParse, Fields) {
  URL u = mustParse("http://user:p%40ss@www.Example.com:8080/a%2Fb/c?x=1&y#frag%21");
  EXPECT_EQ(u.Scheme, "http");
  ASSERT_TRUE(u.User);
  EXPECT_EQ(u.User->Username, "user");
  EXPECT_EQ(u.User->Password, "p@ss");
  EXPECT_TRUE(u.User->PasswordSet);
  EXPECT_EQ(u.Host, "www.Example.com:8080");
  EXPECT_EQ(u.Hostname(), "www.Example.com");
  EXPECT_EQ(u.Port(), "8080");
  EXPECT_EQ(u.Path, "/a/b/c");
  EXPECT_EQ(u.RawPath, "/a%2Fb/c");
  EXPECT_EQ(u.EscapedPath(), "/a%2Fb/c");
  EXPECT_EQ(u.RawQuery, "x=1&y");
  EXPECT_EQ(u.Fragment, "frag!");
  EXPECT_EQ(u.RequestURI(), "/a%2Fb/c?x=1&y");
  EXPECT_EQ(u.Redacted(), "http://user:xxxxx@www.Example.com:8080/a%2Fb/c?x=1&y#frag%21");

  // Hostname and Port: IPv6 brackets go, a non-numeric tail is not a port.
  struct HP {
    const char* in;
    const char* host;
    const char* port;
  };
  const HP hp[] = {
      {"http://[::1]:8080/", "::1", "8080"},
      {"http://[::1]/", "::1", ""},
      {"http://example.com:/", "example.com", ""},
      {"http://example.com/", "example.com", ""},
      {"http://[fe80::1%25en0]:80/", "fe80::1%en0", "80"},
  };
  for (const auto& c : hp) {
    URL x = mustParse(c.in);
    EXPECT_EQ(x.Hostname(), c.host) << c.in;
    EXPECT_EQ(x.Port(), c.port) << c.in;
  }

  URL opaque = mustParse("mailto:joe@example.com?subject=hi");
  EXPECT_EQ(opaque.Opaque, "joe@example.com");
  EXPECT_EQ(opaque.RawQuery, "subject=hi");
  EXPECT_TRUE(opaque.Host.empty());
  EXPECT_FALSE(mustParse("/x").IsAbs());
}

TEST(URLParse, EditingThePathDropsForeignEscapes) {
  // The raw path is only used while it still decodes to the path.
  URL u = mustParse("https://example.com/a(b)/");
  EXPECT_EQ(u.EscapedPath(), "/a(b)/");
  u.Path = "/a(b)";
  EXPECT_EQ(u.String(), "https://example.com/a%28b%29");
  URL v = mustParse("https://example.com/a%2Fb");
  v.Path += "/";
  EXPECT_EQ(v.String(), "https://example.com/a/b/");
  // A relative path whose first segment holds ":" is written with "./".
  URL rel;
  rel.Path = "a:b/c";
  EXPECT_EQ(rel.String(), "./a:b/c");
}

TEST(URLParse, Failures) {
  struct Case {
    const char* in;
    const char* message;
  };
  const Case cases[] = {
      {"https://example.com:port/x", "parse \"https://example.com:port/x\": invalid port \":port\" after host"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
      {"http://exa mple.com/", "parse \"http://exa mple.com/\": invalid character \" \" in host name"},
      {"http://example.com/a\x01", "parse \"http://example.com/a\\x01\": net/url: invalid control character in URL"},
      {"http://example.com/a\nb", "parse \"http://example.com/a\\nb\": net/url: invalid control character in URL"},
      {"http://example.com/#a\tb", "parse \"http://example.com/#a\\tb\": net/url: invalid control character in URL"},
      {"http://example.com/%zz", "parse \"http://example.com/%zz\": invalid URL escape \"%zz\""},
      {"http://example.com/%4", "parse \"http://example.com/%4\": invalid URL escape \"%4\""},
      {"http://example.com/x#%zz", "parse \"http://example.com/x#%zz\": invalid URL escape \"%zz\""},
      {"http://%41.com/", "parse \"http://%41.com/\": invalid URL escape \"%41\""},
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://[example.com]/", "parse \"http://[example.com]/\": invalid IPv6 address \"example.com\" in host"},
      {"http://[127.0.0.1]:80/", "parse \"http://[127.0.0.1]:80/\": invalid IPv6 address \"127.0.0.1\" in host"},
      {"http://us er@example.com/", "parse \"http://us er@example.com/\": net/url: invalid userinfo"},
  };
  for (const auto& c : cases) {
    auto u = urls::Parse(c.in);
    ASSERT_FALSE(u.has_value()) << c.in;
    EXPECT_EQ(u.error().message(), c.message);
    EXPECT_TRUE(u.error().is(base::ErrorKind::Invalid));
  }
}

TEST(URLParse, RequestURI) {
  auto req = urls::ParseRequestURI("/a/b?x#y");  // a request line has no fragment
  ASSERT_TRUE(req.has_value());
  EXPECT_EQ(req->Path, "/a/b");
  EXPECT_EQ(req->RawQuery, "x#y");
  EXPECT_FALSE(urls::ParseRequestURI("a/b").has_value());
  EXPECT_FALSE(urls::ParseRequestURI("").has_value());
  EXPECT_EQ(urls::ParseRequestURI("///x")->Path, "///x");
  EXPECT_EQ(mustParse("https://example.com").RequestURI(), "/");
}

TEST(URLResolve, ReferenceResolution) {
  // The normal and abnormal examples of RFC 3986 section 5.4.
  URL base = mustParse("http://a/b/c/d;p?q");
  struct Case {
    const char* ref;
    const char* out;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base.ResolveReference(mustParse(c.ref)).String(), c.out) << c.ref;
  }
}

TEST(URLResolve, PageLinks) {
  URL page = mustParse("https://example.com/blog/post/?x=1#top");
  struct Case {
    const char* ref;
    const char* out;
  };
  const Case cases[] = {
      {"../a", "https://example.com/blog/a"},
      {"//h/x", "https://h/x"},
      {"//h", "https://h"},
      {"#f", "https://example.com/blog/post/?x=1#f"},
      {"", "https://example.com/blog/post/?x=1#top"},
      {"?q", "https://example.com/blog/post/?q"},
      {"/caf\xc3\xa9", "https://example.com/caf%C3%A9"},
      {"other", "https://example.com/blog/post/other"},
      {"http://Other.example/a/../b", "http://Other.example/b"},
      {"mailto:x@example.com", "mailto:x@example.com"},
      {"a%2Fb", "https://example.com/blog/post/a%2Fb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page.ResolveReference(mustParse(c.ref)).String(), c.out) << c.ref;
  }
  // Resolving against a host-only address gives a rooted path.
  EXPECT_EQ(mustParse("https://example.com").Parse("a/b")->String(), "https://example.com/a/b");
  EXPECT_EQ(mustParse("https://example.com").Parse("")->String(), "https://example.com");
  EXPECT_EQ(mustParse("https://example.com").Parse(".//x")->String(), "https://example.com//x");
  EXPECT_EQ(mustParse("https://example.com").Parse("../x")->String(), "https://example.com/x");
  EXPECT_FALSE(page.Parse("http://[::1/").has_value());
}

TEST(Query, ValuesAndEscapes) {
  auto v = urls::ParseQuery("a=1&b=x+y%21&a=3&empty=&flag");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->All("a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(v->Get("b"), "x y!");
  EXPECT_TRUE(v->Has("empty"));
  EXPECT_EQ(v->Get("flag"), "");
  EXPECT_TRUE(v->Has("flag"));
  EXPECT_EQ(v->Encode(), "a=1&a=3&b=x+y%21&empty=&flag=");

  urls::Values w;
  w.Set("z", "1");
  w.Add("k y", "a&b=c/\xc3\xa9");
  w.Set("z", "2");
  EXPECT_EQ(w.Encode(), "k+y=a%26b%3Dc%2F%C3%A9&z=2");
  w.Del("z");
  EXPECT_EQ(w.Encode(), "k+y=a%26b%3Dc%2F%C3%A9");
  EXPECT_EQ(urls::Values{}.Encode(), "");

  // A bad pair fails the strict parse; the lenient one keeps the rest.
  EXPECT_EQ(urls::ParseQuery("a=1;b=2").error().message(), "invalid semicolon separator in query");
  EXPECT_EQ(urls::ParseQuery("a=%zz&b=1").error().message(), "invalid URL escape \"%zz\"");
  urls::Values kept;
  EXPECT_TRUE(urls::ParseQueryInto(kept, "a=%zz&b=1").has_value());
  EXPECT_EQ(kept.Encode(), "b=1");
  EXPECT_EQ(mustParse("https://example.com/?x=1&x=2&bad=%zz").Query().All("x").size(), 2u);

  EXPECT_EQ(urls::PathEscape("a b/c;d,e?f@g"), "a%20b%2Fc%3Bd%2Ce%3Ff@g");
  EXPECT_EQ(urls::QueryEscape("a b+c~d"), "a+b%2Bc~d");
  EXPECT_EQ(*urls::PathUnescape("a+b%20c"), "a+b c");
  EXPECT_EQ(*urls::QueryUnescape("a+b%20c"), "a b c");
  EXPECT_FALSE(urls::QueryUnescape("%g1").has_value());
}

}  // namespace
