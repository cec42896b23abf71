/*
 * Checks hreflang handling at two levels: the findings and links taken from one page's markup, and
 * the site report that joins many pages into clusters and issues. The report tests build
 * HreflangPageData rows by hand with page() and pass them to BuildHreflangReport, so they need no
 * database; the last test covers how a stored row becomes such a page. Expected values are whole
 * lists compared in order, which makes the order of findings and issues part of what is fixed
 * here. Addresses are matched without trailing slash or fragment and codes without regard to case,
 * and many cases mix these forms on purpose.
 */
#include "seo/hreflang.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "seo/print.h"

namespace {

using models::HreflangLink;
using models::VerificationIssue;
using seo::HreflangCluster;
using seo::HreflangIssue;
using seo::HreflangPageData;

// Puts the links inside a complete document, so a case lists nothing but its link tags.
std::string head(std::string links) { return "<html><head>" + links + "</head><body><p>x</p></body></html>"; }

VerificationIssue warning(std::string field, std::string msg) {
  return {"hreflang", std::move(field), std::move(msg), "warning"};
}

// The first part has two to eight letters, and one further part after a hyphen needs at least two
// characters. "x-default" breaks the first rule and passes as a special case. Nothing is trimmed
// here, so "en " fails; VerifyHreflang trims the code before it asks.
TEST(HreflangCodes, Pattern) {
  for (const char* ok : {"en", "EN", "zh-hant", "zh-Hant", "X-Default", "x-default", "de-AT", "abcdefgh-12345678"})
    EXPECT_TRUE(seo::IsValidHreflangCode(ok)) << ok;
  for (const char* bad : {"e", "en_US", "zh-Hant-TW", "abcdefghi", "en-", "en-a", "x-defaults", "", "en ", "d\u00e9"})
    EXPECT_FALSE(seo::IsValidHreflangCode(bad)) << bad;
}

// Code and target are checked independently, so one link can give two findings, the code's first.
// A link without a hreflang attribute is passed over, whatever else it lacks. Repeated links are
// not merged: two bad links give four findings. Messages quote the trimmed value, as " xx_1 "
// shows. An HTML parser keeps the first of two equal attributes, so rel=canonical followed by
// rel=alternate is not an alternate link.
TEST(VerifyHreflang, FindingsPerLink) {
  const std::string page = "https://example.com/en/";
  struct C {
    const char* name;
    std::string links;
    std::vector<VerificationIssue> want;
  };
  const std::vector<C> cases = {
      {"valid", "<link rel=alternate hreflang=de href=/de/>", {}},
      {"underscore code", "<link rel=alternate hreflang=en_US href=/en>",
       {warning("hreflang", "Invalid hreflang code on alternate link: en_US")}},
      {"missing href", "<link rel=alternate hreflang=fr>",
       {warning("href", "Alternate hreflang link is missing href target")}},
      {"bad code and missing href", "<link rel=alternate hreflang=' xx_1 ' href=' '>",
       {warning("hreflang", "Invalid hreflang code on alternate link: xx_1"),
        warning("href", "Alternate hreflang link is missing href target")}},
      {"feed link without code", "<link rel=alternate type=application/rss+xml href=/feed>", {}},
      {"rel in capitals counts", "<link rel=Alternate hreflang=e href=/x>",
       {warning("hreflang", "Invalid hreflang code on alternate link: e")}},
      {"alternate stylesheet counts", "<link rel='alternate stylesheet' hreflang=e href=/x>",
       {warning("hreflang", "Invalid hreflang code on alternate link: e")}},
      {"only the first rel counts", "<link rel=canonical rel=alternate hreflang=e href=/x>", {}},
      {"unparsable target", "<link rel=alternate hreflang=de href='http://[::1'>",
       {warning("href", "Alternate hreflang link has an invalid URL: http://[::1")}},
      {"repeated link repeats findings", "<link rel=alternate hreflang=q><link rel=alternate hreflang=q>",
       {warning("hreflang", "Invalid hreflang code on alternate link: q"),
        warning("href", "Alternate hreflang link is missing href target"),
        warning("hreflang", "Invalid hreflang code on alternate link: q"),
        warning("href", "Alternate hreflang link is missing href target")}},
  };
  for (const auto& c : cases) EXPECT_EQ(seo::VerifyHreflang(head(c.links), page), c.want) << c.name;

  // Links in the body count as well.
  EXPECT_EQ(seo::VerifyHreflang("<body><link rel=alternate hreflang=e_ href=/x></body>", page).size(), 1u);
  // Markup of nothing but whitespace gives no findings and is not an error.
  EXPECT_TRUE(seo::VerifyHreflang("   ", page).empty());
}

TEST(VerifyHreflang, RelativeTargetsOnARelativePage) {
  // Without an absolute page address only root- and fragment-relative targets resolve usefully.
  EXPECT_TRUE(seo::looksLikeValidURL("", "/de/"));
  EXPECT_TRUE(seo::looksLikeValidURL("", "#de"));
  EXPECT_TRUE(seo::looksLikeValidURL("", "https://example.com/de"));
  EXPECT_FALSE(seo::looksLikeValidURL("", "de/"));
  // "%zz" is a broken percent escape. A page address that does not parse fails even a
  // root-relative target that an empty address lets through.
  EXPECT_FALSE(seo::looksLikeValidURL("%zz", "/de/"));
  EXPECT_FALSE(seo::looksLikeValidURL("https://example.com/", ""));
  EXPECT_TRUE(seo::looksLikeValidURL("https://example.com/", "de/"));
  EXPECT_EQ(seo::VerifyHreflang(head("<link rel=alternate hreflang=de href=de/>"), "en/"),
            std::vector<VerificationIssue>{warning("href", "Alternate hreflang link has an invalid URL: de/")});
}

// Seven links give four results. The second repeats the first once case and trailing slash are
// ignored, and the first one's spelling is kept. The feed link has no code and the French one no
// target, so both are left out. en_US stays although VerifyHreflang reports it, since extraction
// does not judge codes.
TEST(ExtractHreflang, ResolvesAndDeduplicates) {
  auto links = seo::ExtractHreflang(head("<link rel=alternate hreflang=en href='/en/'>"
                                         "<link rel=alternate hreflang=EN href='https://example.com/en'>"
                                         "<link rel=alternate hreflang=de href='../de/page#top'>"
                                         "<link rel=alternate hreflang=en_US href='/us'>"
                                         "<link rel=alternate href='/feed'>"
                                         "<link rel=alternate hreflang=fr>"
                                         "<link rel=alternate hreflang=' X-Default ' href=' / '>"),
                                    "https://example.com/en/index.html");
  // Results follow document order. "../de/page#top" is resolved from /en/, so it lands in /de/ and
  // keeps its fragment; " / " is trimmed before it is resolved.
  std::vector<HreflangLink> want = {
      {"en", "https://example.com/en/"},
      {"de", "https://example.com/de/page#top"},
      {"en_US", "https://example.com/us"},
      {"X-Default", "https://example.com/"},
  };
  EXPECT_EQ(links, want);

  // A page address that does not parse leaves targets as written.
  EXPECT_EQ(seo::ExtractHreflang(head("<link rel=alternate hreflang=de href=' de/ '>"), "%zz"),
            (std::vector<HreflangLink>{{"de", "de/"}}));
  EXPECT_TRUE(seo::ExtractHreflang("", "https://example.com/").empty());
}

// ---- the site report --------------------------------------------------------

HreflangPageData page(std::string url, int64_t status, std::vector<HreflangLink> links) {
  return {std::move(url), status, std::move(links)};
}

// Builds the expected issue, message included. The arguments are the linking page, its target and
// the language code on the link.
HreflangIssue missingReturn(std::string src, std::string dst, std::string lang) {
  return {"missing_return", src, dst, lang,
          "Missing return tag: " + src + " points to " + dst + " (" + lang + ") but target does not point back",
          "error"};
}

// Clusters come in no fixed order; compare them as a sorted list.
std::vector<HreflangCluster> sorted(std::vector<HreflangCluster> c) {
  // Orders the outer list and nothing else; the addresses and languages inside a cluster are still
  // compared in the order the report gives them.
  std::sort(c.begin(), c.end(), [](const auto& a, const auto& b) { return a.URLs < b.URLs; });
  return c;
}

// Written without trailing slash, the form in which the report shows a target that was never
// crawled.
const std::string A = "https://example.com/a";
const std::string B = "https://example.com/b";
const std::string C = "https://example.com/c";
const std::string X = "https://example.com/x";

TEST(HreflangReport, ReciprocalPairIsClean) {
  // Each side is spelled differently: the second page is stored with a slash and links to A with a
  // slash, while A links to B without one. The links still count as mutual. The cluster shows B in
  // its stored form, with "DE" folded into "de".
  auto r = seo::BuildHreflangReport({
      page(A, 200, {{"en", A}, {"de", B}}),
      page(B + "/", 200, {{"en", A + "/"}, {"DE", B}}),
  });
  EXPECT_TRUE(r.Issues.empty());
  EXPECT_EQ(r.Clusters, (std::vector<HreflangCluster>{{{A, B + "/"}, {"de", "en"}}}));
}

TEST(HreflangReport, Findings) {
  // Named C_ because C is one of the addresses above; a local struct C would hide it from the rows
  // that use it.
  struct C_ {
    const char* name;
    std::vector<HreflangPageData> pages;
    std::vector<HreflangIssue> want;
  };
  // A target that was not crawled or failed gets uncrawlable_target and no missing_return on top.
  // Statuses up to 399 pass, 404 is an error, and status 0 or an unknown page is a warning. In the
  // duplicate rows case the last status, 200, replaces the 404, but the link from the first row
  // still counts: without it B's link to A would lack a return. Issues sort by type first, so
  // conflicts come before missing returns and those before uncrawlable targets.
  const std::vector<C_> cases = {
      {"x-default and en on one address",
       {page(A, 200, {{"x-default", A}, {"en", A}})},
       {{"conflicting_lang", A, A, "", "Conflicting hreflang languages for the same URL: en, x-default", "error"}}},
      {"two pages disagree on a target",
       {page(A, 200, {{"en", X}}), page(B, 200, {{"de", X}})},
       {{"conflicting_lang", X, X, "", "Conflicting hreflang languages for the same URL: de, en", "error"},
        {"uncrawlable_target", A, X, "en", "Hreflang target was not crawled: " + X, "warning"},
        {"uncrawlable_target", B, X, "de", "Hreflang target was not crawled: " + X, "warning"}}},
      {"never-crawled target under its stored form", {page(A, 200, {{"en", X + "/#top"}})},
       {{"uncrawlable_target", A, X, "en", "Hreflang target was not crawled: " + X, "warning"}}},
      {"no link back", {page(A, 200, {{"fr", B}}), page(B, 200, {})}, {missingReturn(A, B, "fr")}},
      {"link back under any code", {page(A, 200, {{"fr", B}}), page(B, 200, {{"zz", A}})}, {}},
      {"a redirecting target counts as crawled", {page(A, 200, {{"fr", B}}), page(B, 301, {})},
       {missingReturn(A, B, "fr")}},
      {"404 target", {page(A, 200, {{"fr", B}}), page(B, 404, {})},
       {{"uncrawlable_target", A, B, "fr", "Hreflang target is not crawlable (HTTP 404): " + B, "error"}}},
      {"target without status", {page(A, 200, {{"fr", B}}), page(B, 0, {})},
       {{"uncrawlable_target", A, B, "fr", "Hreflang target has no HTTP status: " + B, "warning"}}},
      {"self link on a good page", {page(A, 399, {{"en", A}})}, {}},
      {"self link on a failed page", {page(A, 404, {{"en", A}})},
       {{"uncrawlable_target", A, A, "en", "Hreflang target is not crawlable (HTTP 404): " + A, "error"}}},
      {"self link without status", {page(A, 0, {{"en", A}})},
       {{"uncrawlable_target", A, A, "en", "Hreflang target has no HTTP status: " + A, "warning"}}},
      // C, never crawled, is not reported: B replaced it.
      {"later link of a language replaces the earlier target",
       {page(A, 200, {{"fr", C}, {"FR", B}}), page(B, 200, {{"en", A}})},
       {}},
      {"duplicate rows: first address shown, last status used",
       {page(A + "/", 404, {{"en", B}}), page(A, 200, {}), page(B, 200, {{"de", A}})}, {}},
      {"sorted by type, source, target; one source in language order",
       {page(B, 200, {{"it", C}, {"de", C + "/d"}}), page(A, 200, {{"fr", B}}), page(C, 200, {})},
       {missingReturn(A, B, "fr"), missingReturn(B, C, "it"),
        {"uncrawlable_target", B, C + "/d", "de", "Hreflang target was not crawled: " + C + "/d", "warning"}}},
      {"pages without an address are skipped", {page(" ", 200, {{"en", A}})}, {}},
      {"no pages", {}, {}},
  };
  // Only the issues are compared here; the clusters have their own test.
  for (const auto& c : cases) EXPECT_EQ(seo::BuildHreflangReport(c.pages).Issues, c.want) << c.name;
}

TEST(HreflangReport, Clusters) {
  // A page that links to itself alone still forms a cluster of one, as "/solo/" and "/solo" are
  // the same address. The page without links forms none. The target on the other host loses its
  // slash and fragment but keeps the capital C in its path.
  auto r = seo::BuildHreflangReport({
      page(A, 200, {{"en", A}, {"de", B}}),
      page(B, 200, {{"en", A}}),
      page("https://example.com/solo", 200, {{"en", "https://example.com/solo/"}}),
      page(C, 200, {{"EN", "https://other.example/C/#top"}}),
      page("https://example.com/plain", 200, {}),
  });
  EXPECT_EQ(sorted(r.Clusters), (std::vector<HreflangCluster>{
                                    {{A, B}, {"de", "en"}},
                                    {{C, "https://other.example/C"}, {"en"}},
                                    {{"https://example.com/solo"}, {"en"}},
                                }));
  // A cluster made only of targets that were never crawled has no languages.
  auto json = base::json::Marshal(seo::BuildHreflangReport({}));
  // Empty lists are written as null, not as [], and readers of the JSON have to accept that.
  EXPECT_EQ(json, R"({"clusters":null,"issues":null})");
  // A target that was never crawled still joins the cluster of the page that names it, besides
  // causing the warning.
  auto one = base::json::Marshal(seo::BuildHreflangReport({page(A, 200, {{"en", X}})}));
  EXPECT_EQ(one, R"({"clusters":[{"urls":["https://example.com/a","https://example.com/x"],"langs":["en"]}],)"
                 R"("issues":[{"type":"uncrawlable_target","source_url":"https://example.com/a",)"
                 R"("target_url":"https://example.com/x","lang":"en",)"
                 R"("message":"Hreflang target was not crawled: https://example.com/x","severity":"warning"}]})");
}

// A large site's addresses are worked out on a few threads in slices of the
// page list: a page stored twice, first near the start and again at the end
// (another slice), keeps its first address and takes its last status.
TEST(HreflangReport, ALargeSiteReadsAsASmallOne) {
  // Large enough for the page list to be divided into slices, which the small cases above do not
  // test.
  constexpr int kPages = 40000;
  auto at = [](int i) { return "https://example.com/p" + std::to_string(i); };
  auto lang = [](int i) { return std::string(i % 2 ? "de" : "fr"); };
  std::vector<HreflangPageData> pages;
  // i ^ 1 pairs neighbours: 4 with 5, 6 with 7. Each page names itself and its partner, the
  // partner with a trailing slash, so the links are mutual and no issue arises. Even pages are
  // "fr" and odd ones "de".
  for (int i = 0; i < kPages; ++i)
    pages.push_back(page(at(i), 200, {{lang(i), at(i)}, {lang(i ^ 1), at(i ^ 1) + "/"}}));
  // Stores page 5 again with a slash, status 404 and no links. Page 4's link and page 5's link to
  // itself both turn into errors, shown under the first address, without the slash. The links from
  // page 5's first row still count, so page 4 gets its return link.
  pages.push_back(page(at(5) + "/", 404, {}));
  auto r = seo::BuildHreflangReport(pages);
  EXPECT_EQ(r.Issues, (std::vector<HreflangIssue>{
                          {"uncrawlable_target", at(4), at(5), "de",
                           "Hreflang target is not crawlable (HTTP 404): " + at(5), "error"},
                          {"uncrawlable_target", at(5), at(5), "de",
                           "Hreflang target is not crawlable (HTTP 404): " + at(5), "error"}}));
  // The repeated row must not add a cluster: 40000 pages make 20000 pairs.
  ASSERT_EQ(r.Clusters.size(), size_t(kPages / 2));
  // Clusters are read by index without sorting, so the pairs have to come in page order: cluster 7
  // holds pages 14 and 15. The last index checks the far end of the list.
  for (int j : {0, 2, 7, kPages / 2 - 1})
    EXPECT_EQ(r.Clusters[j], (HreflangCluster{{at(2 * j), at(2 * j + 1)}, {"de", "fr"}})) << j;
}

TEST(HreflangReport, StoredRows) {
  // The markup names "de" and the stored list below "fr", so the result shows which of the two was
  // used.
  const std::string html = head("<link rel=alternate hreflang=de href=/de>");
  // The stored list wins when it holds data.
  auto p = seo::hreflangPageFromRow(A, 200, R"([{"lang":"fr","href":"https://example.com/fr"}])", html);
  EXPECT_EQ(p.Links, (std::vector<HreflangLink>{{"fr", "https://example.com/fr"}}));
  EXPECT_EQ(p.URL, A);
  EXPECT_EQ(p.StatusCode, 200);
  // Empty, "[]", "null", broken JSON or a list of the wrong shape fall back to the markup.
  for (std::optional<std::string> stored : std::vector<std::optional<std::string>>{
           std::nullopt, "", "[]", "null", "[{", R"([{"lang":1}])", R"({"lang":"fr"})"}) {
    // The relative /de in the markup is resolved against the page's own address. A missing status
    // becomes 0, which the report words as "has no HTTP status".
    auto q = seo::hreflangPageFromRow(A, std::nullopt, stored, html);
    EXPECT_EQ(q.Links, (std::vector<HreflangLink>{{"de", "https://example.com/de"}})) << stored.value_or("NULL");
    EXPECT_EQ(q.StatusCode, 0);
  }
  // With an empty list and blank or absent markup the page simply has no links; neither case is a
  // failure.
  EXPECT_TRUE(seo::hreflangPageFromRow(A, 200, "[]", "  \n ").Links.empty());
  EXPECT_TRUE(seo::hreflangPageFromRow(A, 200, std::nullopt, std::nullopt).Links.empty());
}

}  // namespace
