/*
 * Runs JSON-LD snippets through the validators and compares the findings as flat text lines. Item
 * adds the context to a body, J parses it, Check and CheckType validate it against the shared real
 * vocabulary, and Lines turns the findings into strings. Family skips all that and calls a single
 * check function with the label "L". Tests of an incomplete or absent vocabulary build their own
 * registry over a temporary cache folder, so the shared one is left alone. Many comparisons cover
 * the whole list, so the order of the findings and any extra finding matter as well as the text.
 */
#include "schema/validator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/strings.h"
#include "helpers.h"
#include "schema/checks.h"

namespace {

using base::json::Value;
using schematest::RealRegistry;

// A text that does not parse records a failure and yields a default Value, so the calling test
// runs on. ASSERT_TRUE is no option here, since it needs a function that returns void.
Value J(std::string_view text) {
  auto v = base::json::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// "type|field|message|severity", one per finding, for whole-list comparisons.
std::vector<std::string> Lines(const std::vector<schema::SchemaError>& errs) {
  // Empty parts keep their separators: a finding without a field shows "||" after its type, and
  // one without a severity ends in "|". ToVerificationIssues turns that empty severity into
  // "error".
  std::vector<std::string> out;
  for (const auto& e : errs) out.push_back(e.Type + "|" + e.Field + "|" + e.Message + "|" + e.Severity);
  return out;
}

// The first call loads the shared registry from the cache file placed by the test environment;
// later calls find it installed.
std::vector<std::string> Check(std::string_view json, std::string mode = "strict") {
  return Lines(schema::ValidateWith(RealRegistry(), J(json), {mode}));
}

// The findings of one family (by Type) only.
std::vector<std::string> CheckType(std::string_view json, const std::string& type, std::string mode = "strict") {
  // Filtering by Type leaves the order alone and drops the vocabulary and common findings, which
  // would otherwise appear in every family's list.
  std::vector<schema::SchemaError> keep;
  for (auto& e : schema::ValidateWith(RealRegistry(), J(json), {mode}))
    if (e.Type == type) keep.push_back(e);
  return Lines(keep);
}

bool Has(const std::vector<std::string>& lines, std::string_view part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The text ends in a comma, so the body given to Item must hold at least one member or the result
// is not valid JSON.
constexpr const char* kCtx = R"("@context": "https://schema.org", )";

std::string Item(std::string body) { return std::string("{") + kCtx + body + "}"; }

TEST(Validate, InputShapes) {
  EXPECT_EQ(Check("null"), std::vector<std::string>{"Unknown||Invalid JSON-LD structure: expected object or array|"});
  EXPECT_EQ(Check("\"text\""), Check("null"));
  EXPECT_TRUE(Check("[]").empty());
  // Item numbers are positions in the array: the faultless person at 0 yields nothing, and the
  // text and the list of a number are reported as 1 and 2. A bad element does not stop the ones
  // after it.
  auto mixed = Check("[" + Item(R"("@type": "Person", "name": "A")") + R"(, "text", [1]])");
  EXPECT_EQ(mixed, (std::vector<std::string>{"Unknown||Item 1: expected JSON object|",
                                             "Unknown||Item 2: expected JSON object|"}));
  EXPECT_EQ(Check(R"({"@type": "Person", "name": "A"})"),
            std::vector<std::string>{
                "Common|@context|Item 0 (name: A): missing @context property (should be 'https://schema.org')|"});
}

TEST(Validate, ABlockThatIsAListOfObjects) {
  // A page's blocks, the first of which is itself a list of two items: each
  // object is an item of its own, numbered across the page.
  std::string person = Item(R"("@type": "Person", "name": "A")");
  std::string noType = Item(R"("name": "B")");
  // Flattened, the three objects become items 0, 1 and 2. The page's second block is thus Item 2
  // and not Item 1, just as in the flat list it is compared with.
  auto nested = Check("[[" + person + "," + noType + "]," + person + "]");
  EXPECT_FALSE(Has(nested, "expected JSON object")) << ::testing::PrintToString(nested);
  EXPECT_EQ(nested, Check("[" + person + "," + noType + "," + person + "]"));
  // The same list validated alone, and basic checks without a vocabulary.
  EXPECT_EQ(Check("[" + person + "," + noType + "]"), Lines(schema::ValidateWith(RealRegistry(),
                                                                                  J("[[" + person + "," + noType + "]]"), {"strict"})));
  auto basic = Lines(schema::ValidateBasic(J("[[" + noType + "]]")));
  EXPECT_TRUE(Has(basic, "Item 0: missing @type property")) << ::testing::PrintToString(basic);
}

// The label takes the first of @id, url and name that is present. Each case drops the one before
// it, and the unknown property bogus is there to produce a message that carries the label.
TEST(Validate, Labels) {
  EXPECT_TRUE(Has(Check(Item(R"("@type": "Thing", "@id": "#a", "url": "/u", "bogus": 1)")), "Item 0 (@id: #a): "));
  EXPECT_TRUE(Has(Check(Item(R"("@type": "Thing", "url": "/u", "name": "N", "bogus": 1)")), "Item 0 (url: /u): "));
  EXPECT_TRUE(Has(Check(Item(R"("@type": "Thing", "name": "N", "bogus": 1)")), "Item 0 (name: N): "));
  // Graph members get neither a url suffix nor a missing-context error; the
  // container needs no type.
  auto graph = Check(Item(R"("@graph": [{"@type": "Thing", "url": "/u", "bogus": 1}, {"@type": "Thing", "name": "B",
                        "author": {"@type": "Person", "bogus": 2}}])"));
  // A nested object adds its member name to the label of the graph member that holds it, and its
  // findings follow those of its parent. The first member has a url but no name, so its label
  // stays bare.
  EXPECT_EQ(graph,
            (std::vector<std::string>{
                "Thing|bogus|Item 0.graph[0]: The property 'bogus' is not recognised by the schema (e.g. schema.org) "
                "for an object of type Thing.|",
                "Thing|author|Item 0.graph[1] (name: B): The property 'author' is not recognised by the schema (e.g. "
                "schema.org) for an object of type Thing.|",
                "Person|bogus|Item 0.graph[1] (name: B).author: The property 'bogus' is not recognised by the schema "
                "(e.g. schema.org) for an object of type Person.|",
                "Person|name|Item 0.graph[1] (name: B).author: Person schema should have 'name' property|warning"}));
}

TEST(Validate, FindingsStayBoundedWhateverTheInput) {
  // A long @id: the label keeps the item's number, the start of the @id and
  // the end of the path, around an ellipsis.
  const std::string longID(100000, 'i');
  // The nested author puts ".author" at the very end of the path. A cut that simply dropped the
  // tail of the label would lose it and leave no hint where the finding belongs.
  auto cut = Check(Item(R"("@type": "Thing", "@id": ")" + longID + R"(", "author": {"@type": "Person", "bogus": 1})"));
  ASSERT_FALSE(cut.empty());
  for (const auto& line : cut) {
    EXPECT_LE(line.size(), 600u) << line.substr(0, 300);
    EXPECT_NE(line.find("Item 0 (@id: iii"), std::string::npos) << line.substr(0, 300);
    EXPECT_NE(line.find("\u2026"), std::string::npos) << line.substr(0, 300);
  }
  EXPECT_TRUE(Has(cut, ".author: The property 'bogus'")) << ::testing::PrintToString(cut);
  // Cuts fall between code points, in the label and in the names the
  // messages quote.
  std::string wide;
  // The pair takes 2 + 3 = 5 bytes in UTF-8, so a cut at an arbitrary byte would usually land
  // inside a character. The text serves both as @id and as an unknown member name, which covers
  // both kinds of cut.
  for (int i = 0; i < 30000; ++i) wide += "\u00e9\u20ac";
  for (const auto& line : Check(Item(R"("@type": "Thing", "@id": ")" + wide + R"(", ")" + wide + R"(": 1)")))
    EXPECT_TRUE(base::ValidUTF8(line)) << line.substr(0, 300);

  // Thousands of unknown properties on one item: a hundred findings, then
  // one that says how many more there were; the next item starts afresh.
  std::string many = R"("@type": "Thing")";
  for (int i = 0; i < 3000; ++i) many += ",\"unknown" + std::to_string(i) + "\": 1";
  auto capped = Check("[" + Item(many) + "," + Item(R"("@type": "Thing", "bogus": 1)") + "]");
  // The first item gives 100 findings and a closing one, the second item gives one: 102 in all.
  // The closing line sits right after the hundredth, at index 100, and counts 3000 - 100 = 2900.
  ASSERT_EQ(capped.size(), schema::kMaxFindingsPerItem + 2);
  EXPECT_EQ(capped[schema::kMaxFindingsPerItem], "Common||Item 0: 2900 more findings not listed|warning");
  EXPECT_TRUE(Has({capped.back()}, "Item 1: The property 'bogus'"));

  // 200,000 empty items, two findings each: the input's bound holds, with
  // the closing finding counting every one left out, with and without a
  // vocabulary.
  std::string empty = "[{}";
  // Each empty object lacks both @context and @type, so the 200,000 items would give 400,000
  // findings. No single item comes near its own limit, which leaves the limit for the whole input
  // to do the work.
  for (int i = 1; i < 200000; ++i) empty += ",{}";
  empty += "]";
  const Value items = J(empty);
  for (const auto& found : {schema::ValidateWith(RealRegistry(), items, {}), schema::ValidateBasic(items)}) {
    // The extra one is the closing finding. It is not counted among those left out, so the number
    // it gives is 400000 less the limit.
    ASSERT_EQ(found.size(), schema::kMaxFindingsPerInput + 1);
    EXPECT_EQ(found.back().Message, fmt::format("{} more JSON-LD findings not listed", 400000 - schema::kMaxFindingsPerInput));
  }
}

TEST(Validate, TypeAndContextShapes) {
  // None of these gives a usable list of names. A single bad entry spoils the list even beside a
  // good one, as in ["Thing", 2]. The item then gets this one finding and no property checks,
  // which would have no type to go by.
  for (const char* t : {R"([])", R"("")", R"("schema:")", R"([1])", R"(["Thing", 2])", "{}"}) {
    auto got = Check(Item(std::string(R"("@type": )") + t));
    EXPECT_EQ(got, std::vector<std::string>{"Unknown||Item 0: @type must be a string or array of strings|"}) << t;
  }
  EXPECT_EQ(Check(R"({"@context": "https://schema.org"})"),
            std::vector<std::string>{"Unknown||Item 0: missing @type property|"});
  struct Case {
    const char* ctx;
    const char* want;  // nullptr: no context finding
  };
  // The search for schema.org ignores case and looks at an object's values, not its keys. In a
  // list one good entry is enough. A list without any usable entry gets the message about the
  // shape, while an empty list or one with a foreign address gets the one about the reference.
  const Case cases[] = {
      {"1", "Item 0: @context should be a string, object, or array"},
      {"null", "Item 0: @context should be a string, object, or array"},
      {"[]", "Item 0: @context should reference schema.org"},
      {R"("HTTP://SCHEMA.ORG/")", nullptr},
      {R"({"schema.org": "http://example.com/"})", "Item 0: @context should reference schema.org"},
      {R"({"@vocab": "https://schema.org/"})", nullptr},
      {R"([1, "https://schema.org"])", nullptr},
      {R"([1, 2])", "Item 0: @context should be a string, object, or array"},
      {R"(["http://example.com", 2])", "Item 0: @context should reference schema.org"},
  };
  for (const auto& c : cases) {
    // The object is written out here because Item would add a context of its own beside the one
    // under test.
    auto got = Check(std::string(R"({"@type": "Thing", "@context": )") + c.ctx + "}");
    if (c.want)
      EXPECT_EQ(got, std::vector<std::string>{std::string("Common|@context|") + c.want + "|warning"}) << c.ctx;
    else
      EXPECT_TRUE(got.empty()) << c.ctx << ": " << (got.empty() ? "" : got[0]);
  }
}

TEST(Validate, PropertiesAgainstTheVocabulary) {
  // Domains are inherited; unknown types are announced once each.
  EXPECT_TRUE(Check(Item(R"("@type": "NewsArticle", "headline": "H", "image": "/i.png", "datePublished": "2024-01-02",
                    "author": {"@type": "Person", "name": "A"}, "dateline": "Paris")"))
                  .empty());
  // The unknown type gives a warning but does not spoil the known one: name is still accepted
  // through Thing, so the warning stands alone.
  auto unknown = Check(Item(R"("@type": ["Thing", "Gizmo"], "name": "x")"));
  EXPECT_EQ(unknown,
            std::vector<std::string>{"Gizmo||Item 0 (name: x): type 'Gizmo' not recognized (validation may be limited)|warning"});
  // A property is fine when one of the types allows it.
  EXPECT_TRUE(Check(Item(R"("@type": ["Person", "Gizmo"], "name": "x", "jobTitle": "y")")).size() == 1);
  // Prefixed member names are looked up as written.
  EXPECT_TRUE(Has(Check(Item(R"("@type": "Person", "schema:name": "x", "name": "x")")),
                  "Person|schema:name|Item 0 (name: x): The property 'schema:name' is not recognised"));
  // Letter case of a member falls back to the case-insensitive lookup.
  EXPECT_TRUE(Check(Item(R"("@type": "Person", "NAME": "x")")).size() == 1);  // only the Person name warning
}

TEST(Validate, ActionAnnotationsOnlyInGoogleMode) {
  std::string site = Item(R"("@type": "WebSite", "url": "https://e.com/", "potentialAction": {"@type": "SearchAction",
      "target": "https://e.com/?q={q}", "query-input": "required name=q"})");
  // The mode is trimmed and compared without regard to case, so " Google " means google.
  EXPECT_TRUE(Check(site, " Google ").empty());
  // The real vocabulary does not know query-input, so it passes only as an exception for actions
  // in google mode. The strict mode reports it like any other unknown property.
  EXPECT_EQ(Check(site, "strict"),
            std::vector<std::string>{"SearchAction|query-input|Item 0 (url: https://e.com/).potentialAction: The "
                                     "property 'query-input' is not recognised by the schema (e.g. schema.org) for an "
                                     "object of type SearchAction.|"});
  // Not on a type that is not an action.
  EXPECT_TRUE(Has(Check(Item(R"("@type": "Thing", "name": "n", "query-input": "x")"), "google"), "'query-input'"));
}

TEST(Validate, FamiliesRunByExactTypeName) {
  // Restaurant is a LocalBusiness, but only the exact name runs the family.
  EXPECT_TRUE(CheckType(Item(R"("@type": "Restaurant")"), "LocalBusiness").empty());
  // The family reports the missing name once. Without this the empty result for Restaurant would
  // prove little, since a family that does not run at all gives the same.
  EXPECT_EQ(CheckType(Item(R"("@type": "LocalBusiness")"), "LocalBusiness").size(), 1u);
  // One run for several names of the same family.
  EXPECT_EQ(CheckType(Item(R"("@type": ["Article", "NewsArticle"], "headline": "h")"), "Article").size(), 3u);
  // WebPage and WebSite share one family, which files its findings under WebPage. The bad address
  // therefore shows up once under that type and not twice.
  EXPECT_EQ(CheckType(Item(R"("@type": ["WebPage", "WebSite"], "url": "http://a b/")"), "WebPage").size(), 1u);
}

TEST(Validate, NestedTypedObjectsDownToTheDepthLimit) {
  // Each level is a typed Thing with a bad member; levels 1..10 are items,
  // level 11 is only looked at by its parent's nested checks.
  std::string json = R"({"@type": "Thing", "bogus": 0})";
  // The object is built from the inside out, so the number in bogus is the level: 1 ends up
  // nearest the item and 11 deepest, around the starting object with 0.
  for (int i = 11; i >= 1; --i)
    json = R"({"@type": "Thing", "bogus": )" + std::to_string(i) + R"(, "subjectOf": [)" + json + "]}";
  json = Item(R"("@type": "Thing", "subjectOf": )" + json);
  auto got = Check(json);
  int bogus = 0;
  for (const auto& l : got) bogus += l.find("'bogus'") != std::string::npos;
  // The outer item has no bogus member, so the ten hits are the levels 1 to 10. Levels 11 and
  // below are in the input but add none.
  EXPECT_EQ(bogus, 10);
  // The first subjectOf holds a single object and gets no index; from there on each is a list,
  // which adds [0] to the path.
  EXPECT_TRUE(Has(got, "Item 0.subjectOf.subjectOf[0]: The property 'bogus'"));
}

TEST(Validate, DeepListsDoNotExhaustTheStack) {
  std::string json = "1";
  // 900 levels stay within what the parser accepts, so the depth reaches the validator itself,
  // which must walk it without running out of stack.
  for (int i = 0; i < 900; ++i) json = "[" + json + "]";
  json = Item(R"("@type": "Thing", "name": )" + json);
  EXPECT_TRUE(Check(json).empty());
  // Beyond the parser's limit it is a parse error, not a crash.
  std::string deeper(5000, '[');
  EXPECT_FALSE(base::json::Parse(deeper + std::string(5000, ']')));
}

TEST(Validate, IncompleteVocabularySkipsDomainChecks) {
  testutil::TempDir dir;
  schematest::SiteServer site;
  // The bulk path has no answer and replies 404, so the load falls back to the context and the
  // vocabulary is marked incomplete.
  site.answer(schematest::kContextPath, 200,
              testutil::ReadFile(std::string(QV_SHARED_DATA_DIR) + "/schemaorg/schemaorgcontext.jsonld"));
  schema::Registry reg(schema::RegistryOptions{.baseURL = site.url(), .cacheBase = dir.path().string()});
  // Without domains the check can still tell whether a property exists at all: headline passes on
  // any type, bogus does not. The unknown type Gizmo is not announced, since an incomplete
  // vocabulary cannot show that a type does not exist.
  auto got = Lines(schema::ValidateWith(reg, J(Item(R"("@type": ["Gizmo"], "headline": "on a gizmo", "bogus": 1)")), {}));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Common||Schema.org vocabulary is incomplete; property-domain checks were skipped|warning",
                     "Gizmo|bogus|Item 0: The property 'bogus' is not recognised by the schema (e.g. schema.org) for "
                     "an object of type Gizmo.|"}));
  // Not even the incomplete warning for an input of the wrong shape.
  EXPECT_EQ(Lines(schema::ValidateWith(reg, Value(), {})).size(), 1u);
}

TEST(Validate, BasicChecksWhenNothingLoads) {
  schematest::LogCapture log;
  testutil::TempDir dir;
  schema::Registry reg(schema::RegistryOptions{.baseURL = schematest::RefusingURL(), .cacheBase = dir.path().string()});
  // The basic checks report neither the unknown property nor the number 5 in the list. The last
  // object passes too: a @graph container needs no type, and its odd context is not examined at
  // this level.
  auto got = Lines(schema::ValidateWith(
      reg, J(R"([{"name": "x", "url": "%zz", "bogus": 1}, 5, {"@graph": [], "@context": "x"}])"), {}));
  EXPECT_EQ(got, (std::vector<std::string>{"Common|@context|Item 0: missing @context property|",
                                           "Unknown||Item 0: missing @type property|",
                                           "Common|url|Item 0: 'url' must be a valid URL|"}));
  EXPECT_TRUE(log.contains("Warning: Failed to load schema.org definitions: failed to fetch schema.org context: "));
}

TEST(Validate, ToVerificationIssues) {
  // An empty severity becomes "error" and a given one is kept. The finding's Type is not carried
  // over; the source "jsonld" takes the first place instead.
  auto issues = schema::ToVerificationIssues(
      {{"Article", "headline", "m1", ""}, {"Common", "", "m2", "warning"}});
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0], (models::VerificationIssue{"jsonld", "headline", "m1", "error"}));
  EXPECT_EQ(issues[1], (models::VerificationIssue{"jsonld", "", "m2", "warning"}));
  // Empty members are left out of the JSON, so a missing severity is absent there and not an empty
  // string.
  EXPECT_EQ(base::json::Marshal(schema::SchemaError{"Common", "", "m", ""}), R"({"type":"Common","message":"m"})");
}

// ---- per-type checks ----

std::vector<std::string> Family(void (*fn)(const Value&, const std::string&, schema::Findings&), std::string_view json) {
  // The function is called with no registry and no item around it, so the result holds the
  // family's own findings alone, without those on the context, the vocabulary or common addresses.
  schema::Findings out;
  fn(J(json), "L", out);
  return Lines(out);
}

TEST(RichResults, ArticleOrderAndDates) {
  EXPECT_EQ(Family(schema::validateArticle, "{}"),
            (std::vector<std::string>{
                "Article|headline|L: Article schema missing required 'headline' property (required for Google rich "
                "results)|",
                "Article|image|L: Article should have 'image' for Google rich results|warning",
                "Article|datePublished|L: Article should have 'datePublished' for Google rich results|warning",
                "Article|author|L: Article should have 'author' for Google rich results|warning"}));
  // For image and author presence is enough, whatever the value. A date that is not a string is
  // not checked for its format, so the empty headline is the one finding.
  EXPECT_EQ(Family(schema::validateArticle, R"({"headline": "", "image": 1, "author": 1, "datePublished": 5})"),
            std::vector<std::string>{"Article|headline|L: Article 'headline' must be a non-empty string|"});
  // A plain date needs a real calendar day: 2024 is a leap year and has a 29 February, 2023 has
  // none. With a time, seconds and a zone are required, T and Z must be capitals, and hour 24 or
  // an offset of 25 hours is out of range.
  const std::pair<const char*, bool> dates[] = {
      {"2024-03-01T10:20:30+02:00", true}, {"2024-03-01T10:20:30.123Z", true}, {"2024-03-01", true},
      {"2024-02-29", true},                {"2023-02-29", false},              {"2024-03-01T10:20Z", false},
      {"2024-03-01T10:20:30", false},      {"2024/03/01", false},              {"2024-03-01T24:00:00Z", false},
      {"2024-03-01t10:20:30z", false},     {"2024-13-01", false},              {"2024-03-01T10:20:30+25:00", false},
  };
  for (auto [d, ok] : dates) EXPECT_EQ(schema::isAcceptedDate(d), ok) << d;
  auto bad = Family(schema::validateArticle, R"({"headline": "h", "image": "i", "author": "a", "datePublished": "2024-03-01T10:20"})");
  EXPECT_EQ(bad, std::vector<std::string>{
                     "Article|datePublished|L: 'datePublished' should be in ISO 8601 or RFC3339 format|warning"});
}

TEST(RichResults, Authors) {
  // The index is the position in the list, so the named author in the middle still takes up number
  // 1. Lists within lists add one index for each level.
  EXPECT_EQ(Family(schema::validateAuthor, R"([{"@type": "Person"}, {"@type": "Person", "name": "n"}, {"@type": "Person"}])"),
            (std::vector<std::string>{"Article|author[0].name|L: Author Person should have 'name' property|",
                                      "Article|author[2].name|L: Author Person should have 'name' property|"}));
  EXPECT_EQ(Family(schema::validateAuthor, R"([[{"@type": "Person"}]])"),
            std::vector<std::string>{"Article|author[0][0].name|L: Author Person should have 'name' property|"});
  // The check applies to objects whose @type is exactly the string "Person". A list holding that
  // name, another letter case, plain text and an organization all pass without a finding.
  for (const char* other : {R"({"@type": ["Person"]})", R"({"@type": "person"})", R"("Jane")", R"({"@type": "Organization"})"})
    EXPECT_TRUE(Family(schema::validateAuthor, other).empty()) << other;
}

TEST(RichResults, WebSiteWithABadAddress) {
  auto got = Check(Item(R"("@type": "WebSite", "url": "http://exa mple.com/")"));
  // The same address is looked at twice, by the family of the type and by the checks common to all
  // items, and both findings are kept. The label quotes the address as it was written.
  EXPECT_EQ(got, (std::vector<std::string>{"WebPage|url|Item 0 (url: http://exa mple.com/): 'url' must be a valid URL|",
                                           "Common|url|Item 0 (url: http://exa mple.com/): 'url' must be a valid URL|"}));
}

TEST(RichResults, BreadcrumbModes) {
  std::string list = Item(R"("@type": "BreadcrumbList", "itemListElement": [
      {"@type": "ListItem", "position": 1, "name": "Home", "item": "https://e.com/"}, "text",
      {"@type": "ListItem", "position": 3, "name": "Here"}])");
  // The last crumb has no item, which google mode accepts and strict mode reports. The text entry
  // gives no finding in either mode.
  EXPECT_TRUE(CheckType(list, "BreadcrumbList", "google").empty());
  // The number 2 is the zero-based index, which counts the text entry as well; it is not taken
  // from the position member, which says 3.
  EXPECT_EQ(CheckType(list, "BreadcrumbList", "strict"),
            std::vector<std::string>{
                "BreadcrumbList|itemListElement[2].item|Item 0: BreadcrumbList item 2 missing 'item' property|"});
  EXPECT_EQ(CheckType(Item(R"("@type": "BreadcrumbList", "itemListElement": {"@type": "ListItem"})"), "BreadcrumbList"),
            std::vector<std::string>{"BreadcrumbList|itemListElement|Item 0: 'itemListElement' must be an array|"});
}

TEST(RichResults, FAQPage) {
  // The answer is an object without text, which is an error. An answer given as plain text, as in
  // the list below, passes.
  auto got = CheckType(Item(R"("@type": "FAQPage", "mainEntity": [{"@type": "Question", "name": "Q",
      "acceptedAnswer": {"@type": "Answer"}}])"), "FAQPage");
  EXPECT_EQ(got, std::vector<std::string>{"FAQPage|mainEntity[0].acceptedAnswer.text|Item 0: FAQPage item 0 "
                                          "acceptedAnswer should have 'text'|"});
  // One bad entry does not stop the list: the number is reported as not an object, the empty
  // object lacks both members and gets two findings, and the third is accepted.
  EXPECT_EQ(Family(schema::validateFAQPage, R"({"mainEntity": [1, {}, {"name": "q", "acceptedAnswer": "a"}]})"),
            (std::vector<std::string>{
                "FAQPage|mainEntity[0]|L: FAQPage mainEntity[0] must be an object (Question with acceptedAnswer)|",
                "FAQPage|mainEntity[1].name|L: FAQPage item 1 should have 'name' (question text)|",
                "FAQPage|mainEntity[1].acceptedAnswer|L: FAQPage item 1 must have 'acceptedAnswer' (Answer with "
                "'text')|"}));
  EXPECT_EQ(Family(schema::validateFAQPage, R"({"mainEntity": {}})"),
            std::vector<std::string>{"FAQPage|mainEntity|L: FAQPage 'mainEntity' must be an array|"});
}

TEST(RichResults, SmallFamilies) {
  // An aggregateOffer satisfies the third of the three product checks even when empty. The empty
  // product below fails all three.
  EXPECT_TRUE(Family(schema::validateProduct, R"({"name": "p", "image": "i", "aggregateOffer": {}})").empty());
  EXPECT_EQ(Family(schema::validateProduct, "{}").size(), 3u);
  // A name of the wrong kind is an error, while a missing one is just a warning, as the next case
  // shows.
  EXPECT_EQ(Family(schema::validateOrganization, R"({"name": 3})"),
            std::vector<std::string>{"Organization|name|L: Organization 'name' must be a non-empty string|"});
  EXPECT_EQ(Family(schema::validateOrganization, "{}"),
            std::vector<std::string>{"Organization|name|L: Organization schema should have 'name' property|warning"});
  EXPECT_EQ(Family(schema::validatePerson, R"({"name": null})").size(), 0u);  // presence is enough
}

TEST(RichResults, CommonAddresses) {
  // The number in sameAs is skipped but keeps its place, so the bad address is reported as index
  // 2. An empty url passes, and the address inside the image object is not examined by this check.
  EXPECT_EQ(Family(schema::validateCommonProperties,
                   R"({"sameAs": ["https://x.com/a", 3, "http://[::1"], "url": "", "image": {"url": "%"}})"),
            std::vector<std::string>{"Common|sameAs[2]|L: 'sameAs[2]' must be a valid URL|"});
  // Relative references count as valid, the empty one included, and a space is accepted in the
  // query. In a host a space is an error, as the WebSite test shows.
  for (const char* ok : {"", "/relative", "page.html?q=a b", "mailto:x@y", "#frag", "//host/p"})
    EXPECT_TRUE(schema::isValidURL(ok)) << ok;
  // Each fails for its own reason: no scheme before the colon, a broken percent escape in the path
  // or the fragment, a port that is not a number, a tab in the host, and a scheme that starts with
  // a digit.
  for (const char* bad : {":nope", "/p%zz", "http://h:port/", "x/y#%z", "http://a\tb", "1a:b"})
    EXPECT_FALSE(schema::isValidURL(bad)) << bad;
}

TEST(RichResults, NestedObjects) {
  struct Case {
    const char* item;
    std::vector<std::string> want;
  };
  // An untyped image passes with url and width but needs a type once it holds license. A @type
  // that is not a string is an error on a single object, yet passes without a finding inside a
  // list. For other members a type is asked for unless the object is empty or a bare @id
  // reference, and names that start with @ are skipped.
  const Case cases[] = {
      {R"({"image": {"url": "/i.png", "width": 10}})", {}},
      {R"({"image": {"@type": "schema:ImageObject", "url": "/i"}})", {}},
      {R"({"image": {"@type": "Photograph"}})",
       {"Unknown|image|L: The property 'image' should have @type 'ImageObject' but found 'Photograph'.|warning"}},
      {R"({"image": {"url": "/i", "license": "x"}})",
       {"Unknown|image|L: The property 'image' contains an object that requires @type 'ImageObject'.|warning"}},
      {R"({"author": {"@type": ["Person"]}})",
       {"Unknown|author|L: The property 'author' has an object with @type that must be a string.|"}},
      {R"({"author": [{"@type": ["Person"]}, {"jobTitle": "x"}]})",
       {"Unknown|author[1]|L: The property 'author[1]' contains an object that requires a @type property (e.g. "
        "ImageObject, Person, Organization).|warning"}},
      {R"({"logo": [{"@type": "Photograph"}, {"@type": 3}]})",
       {"Unknown|logo[0]|L: The property 'logo[0]' should have @type 'ImageObject' but found 'Photograph'.|warning"}},
      {R"({"address": {"streetAddress": "1 Road"}})",
       {"Unknown|address|L: The property 'address' contains an object that requires a @type property (e.g. "
        "ImageObject, Person, Organization).|warning"}},
      {R"({"address": [{"streetAddress": "1 Road"}]})",
       {"Unknown|address[0]|L: The property 'address[0]' contains an object that requires a @type property (e.g. "
        "ImageObject, Person, Organization).|warning"}},
      {R"({"about": {"@id": "#x"}, "mentions": {}, "@reverse": {"a": 1}})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Family(schema::validateNestedObjects, c.item), c.want) << c.item;
}

TEST(Validate, ConcurrentValidationsShareTheRegistry) {
  auto& reg = RealRegistry();
  // The page is faulty on purpose: with an empty list of findings, equal results would show
  // little.
  Value page = J(Item(R"("@type": "Article", "headline": "h", "author": [{"@type": "Person"}], "bogus": 1)"));
  // The expected list is worked out before the threads start, on the same registry, so they
  // compare with a result made without any overlap.
  auto want = schema::ValidateWith(reg, page, {});
  std::vector<std::thread> threads;
  std::atomic<int> same{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Each equal result adds 1, so 8 threads with 50 rounds give 400. A single list that differs
      // in content or order leaves the sum short.
      for (int k = 0; k < 50; ++k) same += schema::ValidateWith(reg, page, {}) == want;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(same.load(), 400);
}

}  // namespace

namespace {
// A role object stands between a property and its value and repeats the property's name. Inside it
// alumniOf is accepted because the role itself sits under alumniOf, although the vocabulary does
// not list it for OrganizationRole. The exception covers that one name, so member is still
// reported, as the only finding.
TEST(Validate, RoleRepeatsTheQualifiedProperty) {
  std::string json = Item(R"("@type": "Person", "name": "P", "alumniOf": {"@type": "OrganizationRole",
      "alumniOf": {"@type": "CollegeOrUniversity", "name": "U"}, "startDate": "2001", "member": "x"})");
  auto got = Check(json);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_TRUE(Has(got, "The property 'member' is not recognised")) << (got.empty() ? "" : got[0]);
}
}  // namespace
