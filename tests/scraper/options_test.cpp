/*
 * Checks how crawl options combine into one configuration, how a scope decides which hosts and
 * URLs belong to a crawl, how cookie headers are parsed and joined, and how crawl events are
 * emitted and tagged. Options travel as a list into ApplyOptions, which lets later entries add to,
 * override or leave alone what earlier ones set, so the order of a list is part of what is tested.
 * Scope text may arrive untidy in any of the scope calls, because blanks and case are settled
 * before hosts are compared. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "scraper/chain.h"
#include "scraper/scraper.h"

namespace {

using scraper::Cookie;

// Headers start absent, which is distinct from an empty map, while the scope already holds its
// effective value and not an empty string.
TEST(OptionsTest, NoOptionsGiveThePlainDefaults) {
  scraper::crawlConfig c = scraper::ApplyOptions({});
  EXPECT_EQ(c.scope, "registrable");
  EXPECT_EQ(c.userAgent, "");
  EXPECT_FALSE(c.proxyPool);
  EXPECT_FALSE(c.headers.has_value());
  EXPECT_TRUE(c.cookies.empty());
  EXPECT_FALSE(c.jsRenderOpts);
}

TEST(OptionsTest, AppendVersusReplace) {
  auto opts = scraper::HeadlessOptions{};
  auto shared = std::make_shared<scraper::HeadlessOptions>(opts);
  auto pool = std::make_shared<proxy::Pool>();
  // Cookies and seed URLs accumulate, and an empty cookie list clears nothing. A second extractor
  // list replaces the first, so "x" is gone. Headers merge by trimmed name: " X-One " becomes
  // "X-One" with "1", then takes "again", and the blank name is dropped. For the user agent the
  // last call wins, after trimming.
  scraper::crawlConfig c = scraper::ApplyOptions({
      scraper::WithCookies({Cookie{"a", "1"}}),
      scraper::WithCookies({}),
      scraper::WithCookies({Cookie{"b", "2"}, Cookie{"a", "3"}}),
      scraper::WithExtractors({{"x", "css", "h1"}}),
      scraper::WithExtractors({{"y", "regex", "\\d+"}}),
      scraper::WithSeedURLs({"https://e.com/a"}),
      scraper::WithSeedURLs({"https://e.com/b"}),
      scraper::WithHeaders({{" X-One ", " 1 "}, {"   ", "dropped"}}),
      scraper::WithHeaders({}),
      scraper::WithHeaders({{"X-Two", "2"}, {"X-One", "again"}}),
      scraper::WithUserAgent("  Bot/1  "),
      scraper::WithUserAgent(" Bot/2 "),
      scraper::WithCrawlScope("  HOST "),
      scraper::WithJsonldValidationMode(" Google "),
      scraper::WithJSRendering(shared),
      scraper::WithProxy(pool, [] { return std::string("http://list"); }),
  });
  // Both cookies named "a" survive at this stage; the duplicate is resolved when
  // CookieHeaderFromCookies writes the header.
  EXPECT_EQ(c.cookies, (std::vector<Cookie>{{"a", "1"}, {"b", "2"}, {"a", "3"}}));
  EXPECT_EQ(c.extractors, (std::vector<scraper::ExtractorConfig>{{"y", "regex", "\\d+"}}));
  EXPECT_EQ(c.seedURLs, (std::vector<std::string>{"https://e.com/a", "https://e.com/b"}));
  ASSERT_TRUE(c.headers);
  EXPECT_EQ(*c.headers, (std::map<std::string, std::string>{{"X-One", "again"}, {"X-Two", "2"}}));
  EXPECT_EQ(c.userAgent, "Bot/2");
  EXPECT_EQ(c.scope, "host");
  EXPECT_EQ(c.jsonldMode, "google");
  EXPECT_EQ(c.jsRenderOpts, shared);  // shared, not copied
  EXPECT_EQ(c.proxyPool, pool);
  ASSERT_TRUE(c.getListURL);
  EXPECT_EQ(c.getListURL(), "http://list");

  // An empty header map leaves the headers absent.
  EXPECT_FALSE(scraper::ApplyOptions({scraper::WithHeaders({})}).headers.has_value());
}

TEST(OptionsTest, ScopeNormalisationAndSearchPreset) {
  // Trimming and lower-casing come first, then an exact match on "host". Near misses such as
  // "hosts", and the empty string, fall back to "registrable" and raise no error.
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"host", "host"}, {" HOST\t", "host"}, {"Host", "host"}, {"", "registrable"}, {"hosts", "registrable"},
           {"registrable", "registrable"}, {"domain", "registrable"}})
    EXPECT_EQ(scraper::NormalizeCrawlScope(in), want) << in;

  scraper::HeadlessOptions s = scraper::SearchFetchOptions("/usr/bin/chromium");
  EXPECT_EQ(s.BrowserPath, "/usr/bin/chromium");
  EXPECT_EQ(s.MaxConcurrency, 5);
  EXPECT_EQ(s.WaitAfterLoad, std::chrono::seconds(2));
  EXPECT_EQ(s.NavigationTimeout, std::chrono::seconds(20));
  EXPECT_FALSE(s.MobileUsability);
}

TEST(ScopeTest, Hosts) {
  struct Case {
    std::string start, host, scope;
    bool want;
  };
  // Two hosts under example.co.uk share a site, but example.co.uk and other.co.uk share just the
  // public suffix and do not. A blank host on either side is out of scope. Addresses are compared
  // as text: "::1" and its long spelling are the same address, yet count as different hosts.
  const Case cases[] = {
      {"example.com", "Shop.Example.com", "registrable", true},
      {"example.com", "Shop.Example.com", "host", false},
      {"example.com", "Shop.Example.com", " HOST ", false},
      {"example.com", "Shop.Example.com", "anything", true},
      {"example.com", "Shop.Example.com", "", true},
      {" Example.COM ", "example.com", "host", true},
      {"example.com", "example.org", "registrable", false},
      {"a.example.co.uk", "b.example.co.uk", "registrable", true},
      {"example.co.uk", "other.co.uk", "registrable", false},
      {"", "example.com", "registrable", false},
      {"example.com", "", "host", false},
      {"example.com", "  ", "registrable", false},
      // An address is its own site: its last two numbers are no domain.
      {"127.0.0.1", "127.0.0.1", "registrable", true},
      {"127.0.0.1", "127.42.0.1", "registrable", false},
      {"192.168.0.1", "10.9.0.1", "registrable", false},
      {"0.1", "10.9.0.1", "registrable", false},
      {"::1", "::1", "registrable", true},
      {"::1", "0:0:0:0:0:0:0:1", "registrable", false},
      {"fe80::1:0:1", "fe80::2:0:1", "registrable", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + " " + c.host + " " + c.scope);
    EXPECT_EQ(scraper::HostInCrawlScope(c.start, c.host, c.scope), c.want);
  }
  // The port takes no part in the comparison, so shop.example.com:8443 is still within
  // example.com. A mailto URL is out of scope even though its address ends in that domain, and a
  // null URL is simply out of scope.
  auto withPort = urls::Parse("https://shop.example.com:8443/x");
  EXPECT_TRUE(scraper::URLInCrawlScope("example.com", &*withPort, "registrable"));
  auto mail = urls::Parse("mailto:someone@example.com");
  EXPECT_FALSE(scraper::URLInCrawlScope("example.com", &*mail, "registrable"));
  EXPECT_FALSE(scraper::URLInCrawlScope("example.com", nullptr, "registrable"));
}

TEST(CookieTest, ParseAndJoin) {
  EXPECT_TRUE(scraper::ParseCookieHeader("   ").empty());
  EXPECT_TRUE(scraper::ParseCookieHeader("").empty());
  EXPECT_EQ(scraper::ParseCookieHeader(" sid = abc ; theme=dark"),
            (std::vector<Cookie>{{"sid", "abc", "", "/"}, {"theme", "dark", "", "/"}}));
  // A piece without "=" is dropped, and so is one whose name is blank after trimming. The split is
  // at the first "=", so "tok=a=b==" keeps "a=b==" as its value, and "empty=" is kept with an
  // empty value.
  EXPECT_EQ(scraper::ParseCookieHeader("flag; =orphan;  = x ;tok=a=b==;;empty="),
            (std::vector<Cookie>{{"tok", "a=b==", "", "/"}, {"empty", "", "", "/"}}));

  EXPECT_EQ(scraper::CookieHeaderFromCookies({}), "");
  // A name set again keeps its place and takes the later value, as a browser does.
  EXPECT_EQ(scraper::CookieHeaderFromCookies({{"a", "1"}, {"", "skip"}, {"b", "2"}, {"a", "3"}}), "a=3; b=2");
  // The path "/" that parsing fills in is not written back, so parsing and joining returns the
  // same text.
  EXPECT_EQ(scraper::CookieHeaderFromCookies(scraper::ParseCookieHeader("x=1; y=2")), "x=1; y=2");
}

TEST(ScraperTest, EmitsOnlyWithAFunction) {
  std::vector<std::string> seen;
  auto s = scraper::New(base::Context::Background(),
                        [&](std::string_view name, const std::string& data) { seen.push_back(std::string(name) + data); });
  // The result is checked straight afterwards, so the callback must have run by the time emit
  // returns.
  s->emit("crawl:complete", "{\"total\":0}");
  EXPECT_EQ(seen, std::vector<std::string>{"crawl:complete{\"total\":0}"});
  scraper::New(base::Context::Background(), nullptr)->emit("crawl:complete", "null");
}

TEST(ScraperTest, CrawlEventsNameTheirProperty) {
  struct Case {
    std::string data, want;
  } cases[] = {
      {R"({"total":3})", R"({"total":3,"property_id":12})"},
      {"{}", R"({"property_id":12})"},
      {" { } ", R"({"property_id":12})"},
      {"null", "null"},  // not an object: unchanged
      {"[1]", "[1]"},
  };
  // The property goes in as the last member, with a comma only if the object already has members;
  // an object holding just blanks counts as empty.
  for (const auto& c : cases) EXPECT_EQ(scraper::WithPropertyID(c.data, 12), c.want) << c.data;
}

}  // namespace
