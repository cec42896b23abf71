/*
 * Pins down the JSON form of a crawl result and the choice of its extracted text. The first tests
 * compare written records with literal text, then send one through writing and reading and expect
 * an equal record. The page test builds its expected text by writing each item alone, so it
 * depends on the single-record form the earlier tests fix. The last two cover the fallback between
 * HTML and text fields and the tag stripping that this fallback relies on.
 */
#include "models/result.h"

#include <gtest/gtest.h>

namespace {

using base::json::Marshal;

// The whole text is compared, so the order of the keys is fixed as well as their presence. Fields
// missing here, such as status_code, are left out while they hold their default value.
TEST(ResultJson, EmptyRecordHasExactlyTheAlwaysWrittenKeys) {
  models::Result r;
  EXPECT_EQ(Marshal(r),
            R"({"ID":"","URL":"","Title":"","Description":"","HTML":"","ReadableHTML":"","Text":"","JSONLD":null,)"
            R"("OpenGraph":{"Title":"","Description":"","Image":"","URL":""},)"
            R"("TwitterGraph":{"Card":"","Handle":"","Title":"","Description":"","Image":"","URL":""}})");
}

TEST(ResultJson, FilledRecord) {
  models::Result r;
  r.URL = "https://example.com/?a=1&b=<2>";
  r.Title = std::string("Caf\xc3\xa9 \xff");  // invalid byte in a title
  r.StatusCode = 200;
  r.AccessibilityScanned = true;
  r.GaBounceRate = 0.5;
  r.GaAvgDuration = 100;
  // The empty second member leaves no "field" key in the output, but the empty severity is still
  // written.
  r.SEOVerificationErrors = {{"meta", "", "Title too short", ""}};
  // Given in the opposite order to the one expected below: headers are written sorted by name.
  r.SecurityHeaders = {{"x-frame-options", "DENY"}, {"content-security-policy", "default-src 'self'"}};
  // Once set, even an empty entities record is written, with null for each list.
  r.ExtractedEntities = models::ExtractedEntities{};
  std::string js = Marshal(r);
  EXPECT_NE(js.find(R"("URL":"https://example.com/?a=1\u0026b=\u003c2\u003e")"), std::string::npos) << js;
  EXPECT_NE(js.find(R"("Title":"Café \ufffd")"), std::string::npos) << js;
  EXPECT_NE(js.find(R"("status_code":200)"), std::string::npos);
  EXPECT_NE(js.find(R"("ga_bounce_rate":0.5,"ga_avg_duration":100)"), std::string::npos);
  EXPECT_NE(js.find(R"("seo_verification_errors":[{"category":"meta","message":"Title too short","severity":""}])"),
            std::string::npos)
      << js;
  EXPECT_NE(js.find(R"("security_headers":{"content-security-policy":"default-src 'self'","x-frame-options":"DENY"})"),
            std::string::npos);
  EXPECT_NE(js.find(R"("extracted_entities":{"people":null,"places":null,"organizations":null,"events":null})"),
            std::string::npos)
      << js;
  EXPECT_EQ(js.find("ccessibility"), std::string::npos);  // AccessibilityScanned is never written
}

TEST(ResultJson, RoundTrip) {
  // AccessibilityScanned is not set here: it is never written, so its value could not come back
  // from the text.
  models::Result r;
  r.ID = "id";
  r.JSONLD = base::json::Value::MakeArray({base::json::Value::MakeObject({{"@type", "Article"}})});
  r.RedirectChain = {"a", "b"};
  r.AccessibilityResult = models::AccessibilityResult{{{"color-contrast", "serious", "", ""}}, 12};
  r.WebMCPTools = {{"search", "Search", "{}"}};
  r.CustomExtractions = {{"price", "10"}};
  models::Result back;
  ASSERT_TRUE(base::json::Unmarshal(Marshal(r), back));
  EXPECT_EQ(back, r);
}

// A long page of results is written in runs side by side: the text must be
// that of the items one after another, for any length around the runs'
// bounds.
TEST(ResultJson, LongListsReadAsTheirItemsInOrder) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{255}, size_t{512}, size_t{1027}, size_t{5000}}) {
    // Total is 9 whatever the number of items, as it is written as given and not counted from the
    // list.
    models::PaginatedResults page{.Total = 9, .Page = 2, .Limit = 5000};
    std::string items;
    for (size_t i = 0; i < n; ++i) {
      models::Result r;
      r.URL = "https://example.com/p" + std::to_string(i) + "?a=1&b=<2>";
      // Items differ in content and in which keys they have, so a lost or swapped one changes the
      // text. Item 0 has an empty title, no status and an issue; item 1 has a title, status 200
      // and no issue.
      r.Title = i % 3 ? "T\xc3\xa9" + std::to_string(i) : "";
      r.StatusCode = i % 2 ? 200 : 0;
      if (i % 5 == 0) r.SEOVerificationErrors = {{"meta", "", "Title too short " + std::to_string(i), "warning"}};
      if (!items.empty()) items += ',';
      // The record must be written before it is moved into the page below, because a moved-from
      // record no longer holds its values.
      items += Marshal(r);
      page.Results.push_back(std::move(r));
    }
    // A page without items is written with null, not with an empty array.
    const std::string want = R"({"results":)" + (n == 0 ? std::string("null") : "[" + items + "]") +
                             R"(,"total":9,"page":2,"limit":5000})";
    EXPECT_EQ(Marshal(page), want) << n;
  }
}

// HTML is judged by whether anything is left after trimming, text by whether anything is left
// after the tags are removed. So "<p> </p>" is good enough as HTML yet is passed over as text.
TEST(BestExtracted, FallsThroughEmptyContent) {
  models::Result r;
  r.ContentHTML = " \n\t ";
  r.ReadableHTML = "  <p>readable</p>\n";
  r.Text = " body text ";
  EXPECT_EQ(r.BestExtractedHTML(), "<p>readable</p>");
  r.ContentHTML = "<p> </p>";
  EXPECT_EQ(r.BestExtractedHTML(), "<p> </p>");
  EXPECT_EQ(r.BestExtractedText(), "readable");  // content converts to nothing
  // Now both HTML fields convert to nothing, which leaves the trimmed plain text as the last
  // choice.
  r.ReadableHTML = "<div></div>";
  EXPECT_EQ(r.BestExtractedText(), "body text");
}

// A tag runs from a "<" to the next ">", whatever lies between. In "a < b <i>c</i>" the first one
// therefore swallows " b <i", leaving "a c" once runs of space are joined. Entities stay as
// written, and a no-break space counts as a space.
TEST(HtmlToPlainText, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<p>one <b>two</b></p>\n<p>x</p>", "one two x"},
      {"a < b", "a < b"},                 // no ">" follows: stays
      {"a < b <i>c</i>", "a c"},          // a later ">" closes the first "<"
      {"fish &amp; chips", "fish &amp; chips"},
      {"<div\nclass='x'>multi\u00a0line</div>", "multi line"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(models::htmlToPlainText(c.in), c.out) << c.in;
}

}  // namespace
