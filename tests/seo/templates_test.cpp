#include "seo/templates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "seo/print.h"

namespace {

using models::UrlTemplate;
using seo::URLWithIssues;

// Templates sorted by pattern, so that cases can list them in one order.
std::vector<UrlTemplate> sortedTemplates(const std::vector<URLWithIssues>& pages) {
  auto t = seo::ExtractTemplates(pages);
  std::sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.Pattern < b.Pattern; });
  return t;
}

std::vector<URLWithIssues> at(const std::vector<std::string>& paths) {
  std::vector<URLWithIssues> out;
  for (const auto& p : paths) out.push_back({"https://s.test" + p, 0});
  return out;
}

// pattern -> page count, for the cases that only look at the shape.
std::vector<std::pair<std::string, int64_t>> shape(const std::vector<UrlTemplate>& ts) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& t : ts) out.emplace_back(t.Pattern, t.PageCount);
  return out;
}

TEST(UrlTemplates, PatternsFromAddresses) {
  std::vector<std::string> firstSegments;
  for (int i = 0; i < 51; i++) firstSegments.push_back("/section" + std::string(1, char('a' + i % 26)) + std::to_string(i));
  std::vector<std::string> fifty(firstSegments.begin(), firstSegments.begin() + 50);
  std::vector<std::pair<std::string, int64_t>> fiftyWant;
  for (const auto& s : fifty) fiftyWant.emplace_back(s, 1);
  std::sort(fiftyWant.begin(), fiftyWant.end());

  struct Case {
    std::string name;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, int64_t>> want;
  } cases[] = {
      {"three words collapse", {"/blog/a", "/blog/b", "/blog/c"}, {{"/blog/:slug", 3}}},
      {"numbers beside a word branch first",
       {"/products/1", "/products/2", "/about/team"},
       {{"/about/team", 1}, {"/products/:id", 2}}},
      {"two words branch", {"/a/x", "/a/y"}, {{"/a/x", 1}, {"/a/y", 1}}},
      {"three words collapse further in", {"/a/x", "/a/y", "/a/z"}, {{"/a/:slug", 3}}},
      {"dates", {"/news/2024-01-15", "/news/2024-02-01"}, {{"/news/:date", 2}}},
      {"ids", {"/item/0f8fad5b-d9cb-469f-a165-70867728950e", "/item/deadbeef99"}, {{"/item/:id", 2}}},
      {"upper and lower case are one value", {"/Blog/X", "/blog/y"}, {{"/blog/x", 1}, {"/blog/y", 1}}},
      {"a lone value stays literal, number or not", {"/products/1"}, {{"/products/1", 1}}},
      {"dates mixed with words", {"/news/2024-01-15", "/news/2024-02-01", "/news/latest"},
       {{"/news/:slug", 3}}},
      {"the root belongs to no template", {"/", "", "/blog/a"}, {{"/blog/a", 1}}},
      {"a trailing slash is one path", {"/docs/", "/docs"}, {{"/docs", 2}}},
      {"depths apart", {"/a", "/a/b", "/a/b/c"}, {{"/a", 1}, {"/a/b", 1}, {"/a/b/c", 1}}},
      {"empty segments are values", {"/a//b", "/a/x/b", "/a/y/b"}, {{"/a/:slug/b", 3}}},
      {"fifty first segments branch", fifty, fiftyWant},
      {"fifty-one first segments collapse", firstSegments, {{"/:slug", 51}}},
      {"query and fragment are not the path", {"/p?id=1", "/p?id=2#top"}, {{"/p", 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(sortedTemplates(at(c.paths))), c.want) << c.name;
}

TEST(UrlTemplates, CountsIssuesAndKeepsFiveExamplesInInputOrder) {
  std::vector<URLWithIssues> pages;
  for (int i = 10; i < 22; i++) pages.push_back({"https://s.test/p/" + std::to_string(i), i - 10});
  pages.push_back({"http://[::1/broken", 99});  // does not parse: left out
  pages.push_back({"https://s.test/", 7});      // the root: in no template

  auto got = seo::ExtractTemplatesWithMapping(pages);
  ASSERT_EQ(got.templates.size(), 1u);
  EXPECT_EQ(got.templates[0], (UrlTemplate{"/p/:id", 12, 66,
                                           {"https://s.test/p/10", "https://s.test/p/11", "https://s.test/p/12",
                                            "https://s.test/p/13", "https://s.test/p/14"}}));
  // Every page of the template points at it; the broken address and the
  // root at none.
  ASSERT_EQ(got.templateOf.size(), pages.size());
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(got.templateOf[i], 0) << pages[i].URL;
  EXPECT_EQ(got.templateOf[12], -1);
  EXPECT_EQ(got.templateOf[13], -1);
  EXPECT_TRUE(seo::ExtractTemplates({}).empty());
}

// The path of a plain address is read in place and any other through the
// address parser: each case must group as its parsed path does. Two pages a
// case: the address and a twin that only the parser reads (a port, or the
// path's first letter escaped), so the pair is one template exactly when
// both routes give one path; "" means the address is left out.
TEST(UrlTemplates, PlainAndParsedAddressesGiveOnePath) {
  struct Case {
    std::string address, twin, want;
  } cases[] = {
      {"https://s.test/Blog/Post/", "https://s.test:443/Blog/Post", "/blog/post"},
      {"HTTP://S.test/blog/post?x=1#top", "http://s.test:80/%62log/post", "/blog/post"},
      {"https://s.test/blog/post?q=%zz", "https://s.test:1/blog/post", "/blog/post"},
      {"https://s.test/blog/post#a?b", "https://s.test:1/blog/post?", "/blog/post"},
      {"https://s.test/blog/post/ ", "https://s.test:1/%62log/post", "/blog/post"},
      {"https://s.test/blog//post", "https://s.test:1/%62log//post", "/blog//post"},
      {"https://s.test/Blog/p\xE2\x82\xAC", "https://s.test:1/blog/p%E2%82%AC", "/blog/p\xE2\x82\xAC"},
      {"https://user@s.test/blog/post", "https://s.test:1/blog/post", "/blog/post"},
      {"https://s.test/a%2Fb", "https://s.test:1/a/b", "/a/b"},
      {"https://s.test/blog/post#%zz", "", ""},
      {"https://s.test/blog/post\x01", "", ""},
      {"https://s.test/blog/%zz", "", ""},
      {"https://s.test bad/blog/post", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<URLWithIssues> pages{{c.address, 1}};
    if (!c.twin.empty()) pages.push_back({c.twin, 2});
    std::vector<std::pair<std::string, int64_t>> want;
    if (!c.want.empty()) want.emplace_back(c.want, static_cast<int64_t>(pages.size()));
    EXPECT_EQ(shape(sortedTemplates(pages)), want) << c.address;
  }
  // The root and an address without a path belong to no template.
  EXPECT_TRUE(seo::ExtractTemplates({{"https://s.test", 0}, {"https://s.test?x#y", 0}, {"https://s.test/ ", 0}}).empty());
}

TEST(UrlTemplates, VeryDeepPathsDoNotExhaustTheStack) {
  std::string deep;
  for (int i = 0; i < 20000; i++) deep += "/s";
  auto t = seo::ExtractTemplates({{"https://s.test" + deep, 0}, {"https://s.test" + deep, 0}});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].PageCount, 2);
  EXPECT_EQ(t[0].Pattern, deep);
}

}  // namespace
