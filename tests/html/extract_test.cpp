#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "common/testutil.h"
#include "html/content.h"
#include "html/readability.h"
#include "urls/url.h"

namespace {

std::string fixture(const std::string& name) {
  return testutil::ReadFile(std::string(QV_FIXTURES_DIR) + "/html/extract/" + name);
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

const char* kKept[] = {"Tomatoes grow well in pots", "Start the seeds indoors", "Feed every week",
                       "Gardener's Delight"};
const char* kDropped[] = {"Gardening news every day", "Shop", "Ten best roses", "Share this article",
                          "my tomatoes are thriving", "All rights reserved"};

TEST(MainContent, KeepsArticleDropsFurnitureAndReadsMetadata) {
  auto base = urls::Parse("https://green.example/guides/tomatoes");
  ASSERT_TRUE(base.has_value());
  auto mc = html::ExtractMainContent(fixture("article.html"), &*base);
  ASSERT_TRUE(mc.has_value()) << mc.error().message();
  for (const char* k : kKept) EXPECT_TRUE(has(mc->text, k)) << k << "\n" << mc->text;
  for (const char* d : kDropped) EXPECT_FALSE(has(mc->text, d)) << d << "\n" << mc->text;
  EXPECT_FALSE(has(mc->html, "<img"));
  EXPECT_TRUE(has(mc->html, "<a href=\"https://green.example/guides/feeding\">our feeding guide</a>")) << mc->html;
  EXPECT_TRUE(has(mc->html, "<table>"));
  EXPECT_TRUE(base::HasPrefix(mc->html, "<div>"));
  // JSON-LD wins over the byline and gives both authors; its date keeps its offset.
  EXPECT_EQ(mc->author, "Ada Gardener, Ben Soil");
  EXPECT_EQ(mc->date, "2024-03-05T08:30:00+01:00");
  EXPECT_EQ(mc->language, "en-GB");
  EXPECT_EQ(mc->sitename, "The Green Post");
  // One line per block.
  EXPECT_TRUE(has(mc->text, "small spaces.\nStart the seeds")) << mc->text;
}

TEST(MainContent, MetadataFallbacks) {
  struct Case {
    const char* name;
    const char* page;
    const char* author;
    const char* date;
    const char* lang;
    const char* site;
  };
  const std::string para =
      "<p>A paragraph long enough to count as the text of this page, with a few commas, words and more words "
      "so that the extractor keeps it.</p>";
  const Case cases[] = {
      {"byline element", "<html><body><article><p class=byline>By Jo Writer</p>{P}</article></body></html>",
       "Jo Writer", "", "", ""},
      {"meta author and time element",
       "<html lang=fr><head><meta name=author content='Marie'><meta name=application-name content=Site>"
       "</head><body><article><time datetime='2022-01-31'>31 janvier</time>{P}</article></body></html>",
       "Marie", "2022-01-31T00:00:00Z", "fr", "Site"},
      {"article meta tags",
       "<html><head><meta property='article:published_time' content='2021-06-01T12:00:00.123Z'>"
       "<meta property='article:author' content='https://x.example/me'><meta property='og:locale' content='de_DE'>"
       "</head><body>{P}</body></html>",
       "", "2021-06-01T12:00:00Z", "de-DE", ""},
      {"JSON-LD publisher and string author",
       "<html><head><script type='application/ld+json'>{\"@type\":\"BlogPosting\",\"author\":\"Sam\","
       "\"publisher\":{\"@type\":\"Organization\",\"name\":\"Pub\"},\"datePublished\":\"2020-02-29\"}</script>"
       "</head><body>{P}</body></html>",
       "Sam", "2020-02-29T00:00:00Z", "", "Pub"},
      {"date from the address only", "<html><body>{P}</body></html>", "", "2019-07-04T00:00:00Z", "", ""},
  };
  auto base = urls::Parse("https://x.example/2019/07/04/post");
  ASSERT_TRUE(base.has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = base::ReplaceAll(c.page, "{P}", para);
    auto mc = html::ExtractMainContent(page, std::string_view(c.name) == "date from the address only" ? &*base : nullptr);
    ASSERT_TRUE(mc.has_value()) << mc.error().message();
    EXPECT_EQ(mc->author, c.author);
    EXPECT_EQ(mc->date, c.date);
    EXPECT_EQ(mc->language, c.lang);
    EXPECT_EQ(mc->sitename, c.site);
    EXPECT_TRUE(has(mc->text, "A paragraph long enough"));
  }
}

TEST(MainContent, NavigationHeavyPageKeepsOnlyTheText) {
  auto mc = html::ExtractMainContent(fixture("navheavy.html"), nullptr);
  ASSERT_TRUE(mc.has_value()) << mc.error().message();
  EXPECT_TRUE(has(mc->text, "The library opens from nine")) << mc->text;
  EXPECT_TRUE(has(mc->text, "During the summer months"));
  for (const char* nav : {"Catalogue", "Archives", "Visit", "Privacy", "Accessibility"})
    EXPECT_FALSE(has(mc->text, nav)) << nav << "\n" << mc->text;
  EXPECT_EQ(mc->author, "Town Library");
  EXPECT_EQ(mc->date, "2023-11-02T00:00:00Z");
}

TEST(MainContent, NothingToExtractIsAnError) {
  EXPECT_FALSE(html::ExtractMainContent("", nullptr).has_value());
  EXPECT_FALSE(html::ExtractMainContent("<nav><a href=/>Home</a></nav><script>x()</script>", nullptr).has_value());
}

TEST(Readability, KeepsArticleDropsFurniture) {
  auto base = urls::Parse("https://green.example/guides/tomatoes");
  ASSERT_TRUE(base.has_value());
  auto art = html::ExtractReadable(fixture("article.html"), &*base);
  ASSERT_TRUE(art.has_value()) << art.error().message();
  for (const char* k : kKept) EXPECT_TRUE(has(art->text, k)) << k << "\n" << art->text;
  for (const char* d : kDropped) EXPECT_FALSE(has(art->text, d)) << d << "\n" << art->text;
  EXPECT_TRUE(has(art->html, "https://green.example/guides/feeding")) << art->html;
  EXPECT_TRUE(base::HasPrefix(art->html, "<div>"));
}

TEST(Readability, NavigationHeavyPage) {
  auto art = html::ExtractReadable(fixture("navheavy.html"), nullptr);
  ASSERT_TRUE(art.has_value()) << art.error().message();
  EXPECT_TRUE(has(art->text, "The library opens from nine")) << art->text;
  for (const char* nav : {"Catalogue", "Archives", "Privacy"}) EXPECT_FALSE(has(art->text, nav)) << nav;
}

TEST(Readability, EmptyPageIsAnError) {
  auto art = html::ExtractReadable("<html><body><script>1</script></body></html>", nullptr);
  ASSERT_FALSE(art.has_value());
}

TEST(Dates, NormalizeWrittenForms) {
  struct Case {
    const char* in;
    const char* out;  // "" for not a date
  };
  const Case cases[] = {
      {"2024-05-01", "2024-05-01T00:00:00Z"},
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30Z"},
      {"2024-05-01T10:20:30.5+02:00", "2024-05-01T10:20:30+02:00"},
      {"2024-05-01 10:20", "2024-05-01T10:20:00Z"},
      {"2024-05-01T10:20:30-0530", "2024-05-01T10:20:30-05:30"},
      {"2024-05-01T10:20:30+00:00", "2024-05-01T10:20:30Z"},
      {" 20240501 ", "2024-05-01T00:00:00Z"},
      {"2023-02-29", ""},
      {"2024-13-01", ""},
      {"May 1, 2024", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html::NormalizeDate(c.in).value_or(""), c.out);
  }
}

}  // namespace
