#include "urls/href.h"

#include <gtest/gtest.h>

#include <clocale>

#include "urls/urls.h"

namespace {

TEST(LenientParse, KeepsALonePercentAsWritten) {
  struct Case {
    const char* in;
    const char* path;  // decoded
    const char* out;
  };
  const Case cases[] = {
      {"http://h/sale-50%-off", "/sale-50%-off", "http://h/sale-50%-off"},
      {"http://h/50%", "/50%", "http://h/50%"},
      {"http://h/%4/%zz%41", "/%4/%zzA", "http://h/%4/%zz%41"},
      {"http://h/a%20b%", "/a b%", "http://h/a%20b%"},
      {"http://h/x#50%", "/x", "http://h/x#50%"},
  };
  for (const Case& c : cases) {
    auto u = urls::ParseLenient(c.in);
    ASSERT_TRUE(u.has_value()) << c.in;
    EXPECT_EQ(u->Path, c.path) << c.in;
    EXPECT_EQ(u->String(), c.out) << c.in;
    // Resolving against it keeps the lone "%" of its path too.
    EXPECT_EQ(u->ResolveReference(*urls::ParseLenient("")).String(), c.out) << c.in;
  }
  // Hosts and user information stay strict; so does the plain parser, which
  // the stored form rests on.
  EXPECT_FALSE(urls::ParseLenient("http://h%zz/").has_value());
  EXPECT_FALSE(urls::Parse("http://h/50%").has_value());
  EXPECT_EQ(urls::NormalizeURL("http://h/sale-50%-off/"), "http://h/sale-50%-off");
}

// Host names as browsers map them (UTS 46 the way browsers apply it), the
// same in the C locale and in a UTF-8 one.
TEST(HostNames, ASCIIFormInAnyLocale) {
  struct Case {
    const char* host;
    const char* ascii;  // nullptr: refused
  };
  const std::string longLabel = "\xc3\xbc" + std::string(70, 'a');
  const std::string longASCII = "xn--" + std::string(70, 'a') + "-tgh.com";
  const Case cases[] = {
      {"example.com", "example.com"},
      {"Example.COM", "Example.COM"},  // ASCII is left to the callers' case rules
      {"b\xc3\xbc" "cher.example", "xn--bcher-kva.example"},
      {"B\xc3\x9c" "CHER.example", "xn--bcher-kva.example"},  // mapped to lower case first
      {"fa\xc3\x9f.example", "xn--fa-hia.example"},           // non-transitional: no "ss"
      {"\xe1\xba\x9e.com", "xn--zca.com"},                    // capital sharp s is "ß", not "ss"
      {"\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"\xef\xbd\x85xample.com", "example.com"},                // a full-width letter maps to its ASCII twin
      {"\xe2\x98\x83.net", "xn--n3h.net"},                      // symbols are letters of a name for browsers
      {"\xf0\x9f\x92\xa9.la", "xn--ls8h.la"},
      {"-\xc3\xbc.com", "xn----eha.com"},                       // hyphens anywhere
      {"\xc3\xbc-.com", "xn----dha.com"},
      {"ab--\xc3\xbc.com", "xn--ab---3ra.com"},
      {"-a.com", "-a.com"},
      {"a\xe3\x80\x82" "b\xef\xbc\x8e" "c\xef\xbd\xa1" "d", "a.b.c.d"},  // ideographic and full-width dots
      {"\xc2\xad" "example.com", "example.com"},                // a soft hyphen maps to nothing
      {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
      {"xn--zca.com", "xn--zca.com"},
      {"a\xe2\x80\x8c" "b", nullptr},                            // a joiner where none may stand
      {"a\xe2\x80\xae" "b.example", nullptr},                    // a bidi control is no letter of a name
      {"1\xd7\x90.com", nullptr},                                // a right-to-left label starting with a digit
      {"\xd9\x8a" "a", nullptr},                                   // right-to-left and left-to-right in one label
      {"1.\xd9\x8a", "1.xn--mhb"},                                // the bidi rule holds each label to itself
      {"xn--a.com", nullptr},                                    // not Punycode
      {"xn--ls8h\xc3\xbc.la", nullptr},
      {"a\xef\xbc\x85" "b.com", nullptr},                        // full-width "%" maps to a byte no host holds
      {"a\xef\xbc\x8f" "b.com", nullptr},                        // full-width "/"
      {"\xc2\xad", nullptr},                                     // nothing left
  };
  std::string before = setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
    for (const Case& c : cases) {
      auto got = urls::HostToASCII(c.host);
      if (!c.ascii) {
        EXPECT_FALSE(got.has_value()) << locale << " " << c.host << " gave " << got.value_or("");
        continue;
      }
      ASSERT_TRUE(got.has_value()) << locale << " " << c.host;
      EXPECT_EQ(*got, c.ascii) << locale << " " << c.host;
    }
    EXPECT_EQ(urls::HostToASCII(longLabel + ".com").value_or("<refused>"), longASCII) << locale;
    // The host browsers connect to: an address when the last label is a number.
    EXPECT_EQ(urls::BrowserHost("1.2.3.4.").value_or("<refused>"), "1.2.3.4");
    EXPECT_EQ(urls::BrowserHost("0x7f.1").value_or("<refused>"), "127.0.0.1");
    EXPECT_EQ(urls::BrowserHost("\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1").value_or("<refused>"), "127.0.0.1");
    EXPECT_EQ(urls::BrowserHost("1.2.3.256").value_or("<refused>"), "<refused>");
    EXPECT_EQ(urls::BrowserHost("example.09").value_or("<refused>"), "<refused>");
    EXPECT_EQ(urls::BrowserHost("09.example").value_or("<refused>"), "09.example");
    EXPECT_EQ(urls::BrowserHost(".").value_or("<refused>"), ".");
    EXPECT_EQ(urls::BrowserHost("..").value_or("<refused>"), "..");
  }
  setlocale(LC_ALL, before.c_str());
}

TEST(HostNames, NumericIPv4Forms) {
  struct Case {
    const char* host;
    const char* dotted;  // nullptr: not an IPv4 address
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},   {"127.1", "127.0.0.1"},       {"2130706433", "127.0.0.1"},
      {"0x7f.0.0.1", "127.0.0.1"},  {"0X7F.1", "127.0.0.1"},      {"0177.0.0.1", "127.0.0.1"},
      {"127.0.1", "127.0.0.1"},     {"0x7f000001", "127.0.0.1"},  {"127.0.0.1.", "127.0.0.1"},
      {"192.168.257", "192.168.1.1"}, {"0", "0.0.0.0"},           {"4294967295", "255.255.255.255"},
      {"4294967296", nullptr},      {"256.0.0.1", nullptr},       {"1.2.3.4.5", nullptr},
      {"08.0.0.1", nullptr},        {"1..2", nullptr},            {"example.com", nullptr},
      {"1e3", nullptr},             {"", nullptr},
  };
  for (const Case& c : cases) {
    auto got = urls::CanonicalIPv4(c.host);
    if (!c.dotted) {
      EXPECT_FALSE(got.has_value()) << c.host << " gave " << got.value_or("");
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.host;
    EXPECT_EQ(*got, c.dotted) << c.host;
  }
}

TEST(ResourceKeys, SpellingsOfOneResourceShareAKey) {
  const std::vector<std::vector<std::string>> groups = {
      {"http://127.0.0.1:8080/sitemap.xml", "http://127.1:8080/sitemap.xml", "http://2130706433:8080/sitemap.xml",
       "http://0x7f.0.0.1:8080/sitemap.xml", "http://127.0.0.1:08080/sitemap.xml",
       "http://127.0.0.1:8080/./sitemap.xml", "http://127.0.0.1:8080/x/../sitemap.xml",
       "http://127.0.0.1:8080/a/b/%2e%2e/../sitemap.xml", " HTTP://127.0.0.1:8080/sitemap.xml#top"},
      {"https://Example.com/", "https://example.com", "https://example.com:443/", "https://example.com:0443",
       "https://example.com./", "https://user:pw@example.com/"},
      {"http://example.com:80/%7Ea", "http://example.com/~a", "http://example.com:0080/~a"},
      {"http://b\xc3\xbc" "cher.example/x", "http://xn--bcher-kva.example/x", "http://XN--BCHER-KVA.example/x"},
  };
  for (const auto& group : groups)
    for (const auto& spelling : group)
      EXPECT_EQ(urls::ResourceKey(spelling), urls::ResourceKey(group.front())) << spelling;

  // What does tell resources apart stays apart.
  const std::vector<std::string> distinct = {
      "http://example.com/a",      "https://example.com/a",     "http://example.com:8080/a", "http://example.com/A",
      "http://example.com/a?x=1",  "http://example.com/a%3Fx=1", "http://example.com/a/",     "http://127.0.0.2/a",
      "http://example.com:0/a",
  };
  for (size_t i = 0; i < distinct.size(); ++i)
    for (size_t j = i + 1; j < distinct.size(); ++j)
      EXPECT_NE(urls::ResourceKey(distinct[i]), urls::ResourceKey(distinct[j])) << distinct[i] << " " << distinct[j];
}

TEST(PageRows, AddressOfAPageRow) {
  // A row takes the stored form of the stored form; link rows name pages so.
  EXPECT_EQ(urls::PageRowAddress("https://example.com/x//"), "https://example.com/x");
  EXPECT_EQ(urls::PageRowAddress("https://example.com/x/"), "https://example.com/x");
  EXPECT_EQ(urls::PageRowAddress("https://example.com/"), "https://example.com");
  EXPECT_EQ(urls::PageRowAddress("x//"), "/x");
}

}  // namespace
