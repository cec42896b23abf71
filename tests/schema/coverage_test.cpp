/*
 * Checks how schema types are read from JSON-LD, which rich result hints they earn, and how both
 * feed the coverage report. The first two tests call the small functions directly; the rest go
 * through BuildSchemaCoverage, which turns pages into rows per type and a ranked, limited list of
 * pages. Report relies on the built-in validation, while the later tests pass a stub validator to
 * count calls or set the findings. A page brings either JSON-LD text to check or a Summary with
 * ready counts, and for the latter a callback can supply the text once the page is kept.
 */
#include "schema/coverage.h"

#include <gtest/gtest.h>

#include "helpers.h"

#include <tuple>

namespace {

using base::json::Value;
using schema::CoveragePage;

// The parse result is dereferenced unchecked, so the text must be valid JSON.
Value J(std::string_view text) { return *base::json::Parse(text); }

TEST(SchemaTypes, Extraction) {
  struct Case {
    const char* json;
    std::vector<std::string> want;
  };
  // Names are trimmed, repeats dropped and first-seen order kept. In the third case the number and
  // the empty text are skipped, "schema:Product" and "Product" count as different names, and
  // "@graph" then adds "Organization".
  const Case cases[] = {
      {"null", {}},
      {R"({"@type": " Product ", "offers": {"@type": "Offer"}})", {"Product", "Offer"}},
      {R"([{"@type": ["schema:Product", 3, "Product", ""]}, {"@graph": [{"@type": "Organization"}]}])",
       {"schema:Product", "Product", "Organization"}},
      // JSON held in a text is read through.
      {R"("{\"@type\": \"FAQPage\"}")", {"FAQPage"}},
      // Typed objects inside lists of ordinary members are not visited; untyped
      // members are not entered.
      {R"({"@type": "Article", "author": [{"@type": "Person"}], "about": {"x": {"@type": "Thing"}}})", {"Article"}},
  };
  for (const auto& c : cases) EXPECT_EQ(schema::ExtractSchemaTypes(J(c.json)), c.want) << c.json;
}

TEST(SchemaTypes, Hints) {
  // Hints follow the order of the types passed in, unlike the report's rows, where they are sorted
  // by name. "Thing" adds nothing.
  EXPECT_EQ(schema::RichResultHints({"NewsArticle", "Product", "ProductGroup", "LocalBusiness", "Thing"}),
            (std::vector<std::string>{"Article rich result", "Product rich result", "Merchant listings",
                                      "Local business rich result"}));
  // First row wins: a name holding "faq" and "product".
  EXPECT_EQ(schema::richHintsForType("ProductFAQ"),
            std::vector<std::string>{"FAQPage markup (FAQ rich results mostly retired)"});
  // Part of a name is enough for a match, so a type that merely contains "Event" gets the hint.
  EXPECT_EQ(schema::richHintsForType("EventVenue"), std::vector<std::string>{"Event rich result"});
  EXPECT_TRUE(schema::RichResultHints({}).empty());
  // A default-built Value gives no findings, so having nothing to check is not an error.
  EXPECT_TRUE(schema::ValidateJSONLDErrors(Value()).empty());
}

TEST(SchemaCoverage, Report) {
  schematest::RealRegistry();
  // Ends with a comma so that members can follow; each page below adds the outer braces.
  const std::string ctx = R"("@context": "https://schema.org", )";
  std::vector<CoveragePage> pages = {
      {"id1", "https://e.com/a", "A", "{" + ctx + R"("@type": ["Organization", "FAQPage"]})"},  // errors
      {"id2", "https://e.com/b", std::nullopt,
       "{" + ctx + R"("@type": ["Organization", "FAQPage"], "name": "n", "mainEntity": []})"},
      {"id3", "https://e.com/c", "C", std::nullopt},
      {"id4", "https://e.com/d", "D", "   "},
      {"id5", "https://e.com/e", "E", "{broken"},
      {"id6", "https://e.com/f", "F", R"({"name": "untyped"})"},
      {"id7", "https://e.com/g", "G", "{" + ctx + R"("@type": "schema:Product", "name": "p", "image": "i"})"},
      {"id8", "https://e.com/h", "H", "{" + ctx + R"("@type": "Product", "name": "p", "image": "i", "offers": {"@type": "Offer"}})"},
  };
  auto r = schema::BuildSchemaCoverage(pages, "strict", 0);
  EXPECT_EQ(r.TotalPages, 8);
  // id1, id2, id7 and id8 count. Missing, blank, broken and untyped JSON-LD leave a page in
  // TotalPages only.
  EXPECT_EQ(r.TotalWithJSONLD, 4);
  ASSERT_EQ(r.Rows.size(), 5u);
  EXPECT_EQ(r.Rows[0].SchemaType, "FAQPage");
  EXPECT_EQ(r.Rows[1].SchemaType, "Organization");
  // Pages a and b both hold the two types, so each page is counted in both rows. The 1 comes from
  // page a, since b has the members a lacks. Each row also carries the hints of its pages' other
  // types, which is why the FAQ hint shows up under Organization.
  for (int i : {0, 1}) {
    EXPECT_EQ(r.Rows[i].PageCount, 2);
    EXPECT_EQ(r.Rows[i].ErrorCount, 1);
    EXPECT_EQ(r.Rows[i].SampleURL, "https://e.com/a");
    EXPECT_EQ(r.Rows[i].RichResults, (std::vector<std::string>{"FAQPage markup (FAQ rich results mostly retired)",
                                                               "Organization knowledge panel (indirect)"}));
  }
  // A prefixed name is its own row (trimmed), with the same hints.
  EXPECT_EQ(r.Rows[2].SchemaType, "Offer");
  EXPECT_EQ(r.Rows[3].SchemaType, "Product");
  EXPECT_EQ(r.Rows[4].SchemaType, "schema:Product");
  EXPECT_EQ(r.Rows[4].RichResults, r.Rows[3].RichResults);
  EXPECT_EQ(r.Rows[3].RichResults, (std::vector<std::string>{"Merchant listings", "Product rich result"}));

  ASSERT_EQ(r.Pages.size(), 4u);
  EXPECT_EQ(r.Pages[0].URL, "https://e.com/a");  // most errors first
  EXPECT_EQ(r.Pages[1].URL, "https://e.com/g");  // then by finding count: a warning
  EXPECT_EQ(r.Pages[2].URL, "https://e.com/b");
  EXPECT_EQ(r.Pages[3].URL, "https://e.com/h");
  EXPECT_TRUE(r.Pages[3].Errors.empty());
  // id2 has no title, which is reported as an empty string.
  EXPECT_EQ(r.Pages[2].Title, "");
  EXPECT_EQ(r.Pages[0].ResultID, "id1");

  auto json = base::json::Marshal(r.Pages[3]);
  // An empty error list is left out of the JSON altogether, so readers can't count on the key
  // being there.
  EXPECT_EQ(json.find("\"errors\""), std::string::npos);
  EXPECT_NE(json.find(R"("has_jsonld":true)"), std::string::npos);

  EXPECT_EQ(schema::BuildSchemaCoverage(pages, "strict", 2).Pages.size(), 2u);
  // With no pages, "rows" is written as null rather than an empty list, and there is no key for
  // pages.
  EXPECT_EQ(base::json::Marshal(schema::BuildSchemaCoverage({}, "strict", 5)),
            R"({"total_with_jsonld":0,"total_pages":0,"rows":null})");
}

TEST(SchemaCoverage, PageLimitDefaultsToOneHundred) {
  std::vector<CoveragePage> pages;
  // Starting at 1000 keeps the addresses equally long, so their text order matches the order read;
  // plain numbers would put "10" before "2".
  for (int i = 0; i < 150; ++i)
    pages.push_back({std::to_string(i), "https://e.com/" + std::to_string(1000 + i), "t", R"({"@type": "Thing"})"});
  int calls = 0;
  auto validate = [&](const Value&, std::string_view mode) {
    ++calls;
    EXPECT_EQ(mode, "google");
    return std::vector<schema::SchemaError>{};
  };
  for (int limit : {0, -3}) {
    auto r = schema::BuildSchemaCoverage(pages, "google", limit, validate);
    EXPECT_EQ(r.Pages.size(), 100u);
    EXPECT_EQ(r.Pages.front().URL, "https://e.com/1000");
  }
  // Two runs of 150 pages: the limit is applied after validation, because ranking needs every
  // page's counts, and the 100 kept pages are not validated a second time.
  EXPECT_EQ(calls, 300);
}

// Only the kept pages are put in order, yet the rows are the first ones of
// the whole ranking: most errors, most findings, address, then the order
// read (one address stored twice, ties cut by the limit). Summarised pages
// and pages checked here rank together; only a kept summarised page has its
// JSON-LD read and checked again, in the rows' order.
TEST(SchemaCoverage, KeptRowsAreTheFirstOfTheWholeRanking) {
  // The stub's findings: "e" errors and "w" warnings.
  auto validate = [](const Value& v, std::string_view) {
    std::vector<schema::SchemaError> out;
    // A missing member counts as zero, so {"w": 2} gives two warnings and no errors, and c3 has no
    // findings.
    for (int i = 0; i < int(v.find("e") ? v.find("e")->asDouble() : 0); ++i) out.push_back({"T", "", "bad", "error"});
    for (int i = 0; i < int(v.find("w") ? v.find("w")->asDouble() : 0); ++i) out.push_back({"T", "", "hm", "warning"});
    return out;
  };
  auto checked = [](std::string id, std::string url, std::string jsonld) {
    return CoveragePage{std::move(id), std::move(url), std::nullopt, std::move(jsonld)};
  };
  auto summarised = [](std::string id, std::string url, std::vector<std::string> types, int64_t findings,
                       int64_t errors) {
    CoveragePage p{std::move(id), std::move(url), "t", std::nullopt};
    // The findings total includes the errors: s3, with 3 and 1, stands for one error and two
    // lesser findings.
    p.Summary = CoveragePage::Checked{std::move(types), findings, errors};
    return p;
  };
  const std::vector<CoveragePage> pages = {
      checked("c1", "https://e.com/b", R"({"@type": "Product", "e": 1})"),
      summarised("s1", "https://e.com/b", {"Product"}, 1, 1),
      summarised("s2", "https://e.com/a", {"FAQPage", "Product"}, 2, 0),
      checked("c2", "https://e.com/a", R"({"@type": ["Product", "FAQPage"], "w": 2})"),
      summarised("s3", "https://e.com/z", {"Event"}, 3, 1),
      summarised("s4", "https://e.com/none", {}, 4, 4),
      checked("c3", "https://e.com/c", R"({"@type": "Event"})"),
      summarised("s5", "https://e.com/b", {"Product"}, 1, 1),
  };
  // s3, c1, s1 and s5 have one error each, and s3 leads with three findings. The other three tie
  // on address too, so the order read decides, and limits 3 and 4 cut inside and just after that
  // tie. s2 and c2 follow with two warnings each, then c3. s4 is absent despite its four errors
  // because it has no types.
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {0, {"s3", "c1", "s1", "s5", "s2", "c2", "c3"}},
      {3, {"s3", "c1", "s1"}},
      {4, {"s3", "c1", "s1", "s5"}},
      {6, {"s3", "c1", "s1", "s5", "s2", "c2"}},
  };
  for (const auto& [limit, want] : cases) {
    std::vector<std::string> asked;
    auto jsonldOf = [&](const CoveragePage& p) -> std::optional<std::string> {
      asked.push_back(p.ID);
      // Two errors differ from every summary's count, so the rows show that the text was checked
      // again. s2 was ranked with no errors and keeps its place although its row now lists two.
      return R"({"e": 2})";
    };
    auto r = schema::BuildSchemaCoverage(pages, "strict", limit, validate, jsonldOf);
    std::vector<std::string> ids, summarisedIDs;
    for (const auto& row : r.Pages) {
      ids.push_back(row.ResultID);
      if (row.ResultID[0] == 's') summarisedIDs.push_back(row.ResultID);
      // Summarised rows get 2 from the callback's text; c3 has 0, c2 has 2 and c1 has 1.
      EXPECT_EQ(row.Errors.size(), row.ResultID[0] == 's' ? 2u : row.ResultID == "c3" ? 0u : 1u + (row.ResultID == "c2"))
          << row.ResultID;
    }
    EXPECT_EQ(ids, want) << limit;
    // At limit 3 the callback is asked for s3 and s1 alone, so text is not fetched for pages that
    // were cut.
    EXPECT_EQ(asked, summarisedIDs) << limit;
    EXPECT_EQ(r.TotalWithJSONLD, 7);
  }
  // When the callback has no text to give, a summarised page still keeps its row, with types and
  // hints taken from the summary.
  auto r = schema::BuildSchemaCoverage(pages, "strict", 0, validate, [](const CoveragePage&) { return std::nullopt; });
  ASSERT_EQ(r.Pages.size(), 7u);
  // s2 and c2 hold the same two types in opposite order, and each row keeps its own page's order.
  EXPECT_EQ(r.Pages[4].Types, (std::vector<std::string>{"FAQPage", "Product"}));
  EXPECT_EQ(r.Pages[5].Types, (std::vector<std::string>{"Product", "FAQPage"}));
  EXPECT_EQ(r.Pages[4].RichResults, schema::RichResultHints({"FAQPage", "Product"}));
  EXPECT_EQ(r.Pages[5].RichResults, schema::RichResultHints({"Product", "FAQPage"}));
  ASSERT_EQ(r.Rows.size(), 3u);
  // Product is on c1, s1, s2, c2 and s5, with errors 1 + 1 + 0 + 0 + 1 = 3. The sample address is
  // that of c1, the first one read, not the lowest address.
  EXPECT_EQ(std::tuple(r.Rows[0].SchemaType, r.Rows[0].PageCount, r.Rows[0].ErrorCount, r.Rows[0].SampleURL),
            std::tuple(std::string("Product"), int64_t(5), int64_t(3), std::string("https://e.com/b")));
  // Hints merged from five pages must not repeat, so their number equals that of the two types
  // taken together.
  EXPECT_EQ(r.Rows[0].RichResults.size(), schema::RichResultHints({"Product", "FAQPage"}).size());
}

}  // namespace
