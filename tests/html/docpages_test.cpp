// Both extractors on real pages nobody here wrote: the HTML manual of the
// Debian package postgresql-doc-15 (installed by scripts/setup). For each page
// the main text must hold the page's first paragraph and none of the
// navigation bars that every page carries above and below its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/strings.h"
#include "common/testutil.h"
#include "html/content.h"
#include "html/dom.h"
#include "html/readability.h"
#include "html/selector.h"
#include "urls/url.h"

namespace {

// Measures two extractors over a directory of HTML pages, taking the expected result from each
// page's own tree. Each file is parsed into facts, then its raw markup goes to both extractors,
// and the same check judges each returned text. Pages without prose leave the count. The others
// feed two separate tallies, and only the final shares are asserted, so a few failing pages are
// tolerated.
constexpr const char* kDocDir = "/usr/share/doc/postgresql-doc-15/html";

struct PageFacts {
  std::string first_paragraph;       // white space collapsed; empty when the page has none
  std::vector<std::string> nav_bars;  // the navigation bars' texts, collapsed
};

// Sizes are bytes of collapsed text, and exactly half is not heavy: 10 link bytes of 20 give
// false, 11 give true. A paragraph without text counts as heavy, so the caller skips it.
bool linkHeavy(const html::Node* p) {
  size_t all = base::CollapseSpace(html::Text(p)).size();
  size_t links = 0;
  for (html::Node* a : html::QueryAll(p, "a")) links += base::CollapseSpace(html::Text(a)).size();
  return all == 0 || links * 2 > all;
}

PageFacts factsOf(const html::Document& doc) {
  PageFacts f;
  for (html::Node* bar : html::QueryAll(doc.root(), ".navheader, .navfooter")) {
    std::string t = base::CollapseSpace(html::Text(bar));
    // An empty bar would be found in every text and fail the page in passes().
    if (!t.empty()) f.nav_bars.push_back(t);
  }
  for (html::Node* p : html::QueryAll(doc.root(), "body p")) {
    bool in_furniture = false;
    // Climbs through all ancestors, since a paragraph may sit several levels inside a bar or
    // contents list.
    for (html::Node* a = p->parent(); a; a = a->parent()) {
      std::string_view cls = a->AttrOr("class");
      if (cls == "navheader" || cls == "navfooter" || cls == "toc") in_furniture = true;
    }
    if (in_furniture || linkHeavy(p)) continue;
    f.first_paragraph = base::CollapseSpace(html::Text(p));
    if (!f.first_paragraph.empty()) break;
  }
  return f;
}

// An empty first paragraph would match any text, so the caller must drop such pages first. A bar
// counts only when its whole collapsed text appears in one run.
bool passes(const PageFacts& f, const std::string& main_text) {
  std::string text = base::CollapseSpace(main_text);
  if (text.find(f.first_paragraph) == std::string::npos) return false;
  for (const auto& bar : f.nav_bars)
    if (text.find(bar) != std::string::npos) return false;
  return true;
}

TEST(DocumentationPages, BothExtractorsFindTheTextAndDropTheNavigation) {
  if (!std::filesystem::is_directory(kDocDir))
    GTEST_SKIP() << "postgresql-doc-15 is not installed (scripts/setup installs it); " << kDocDir << " is missing";
  std::vector<std::filesystem::path> pages;
  for (const auto& e : std::filesystem::directory_iterator(kDocDir))
    if (e.path().extension() == ".html") pages.push_back(e.path());
  // Directory order is unspecified; sorting keeps the failure names listed below the same from run
  // to run.
  std::sort(pages.begin(), pages.end());
  ASSERT_GT(pages.size(), 1000u);

  size_t checked = 0, readable_ok = 0, main_ok = 0;
  std::vector<std::string> readable_failures, main_failures;
  for (const auto& path : pages) {
    std::string page = testutil::ReadFile(path);
    auto doc = html::Parse(page);
    ASSERT_TRUE(doc.has_value()) << path;
    PageFacts facts = factsOf(*doc);
    if (facts.first_paragraph.empty()) continue;  // an index or contents page without prose
    ++checked;
    auto base = urls::Parse("file://" + path.string());
    // Points into base, so it is valid only within this iteration; null when the URL did not
    // parse.
    const urls::URL* basep = base ? &*base : nullptr;
    auto art = html::ExtractReadable(page, basep);
    // No result at all counts as a failure, just like a wrong text.
    if (art && passes(facts, art->text)) ++readable_ok;
    else readable_failures.push_back(path.filename().string());
    auto mc = html::ExtractMainContent(page, basep);
    if (mc && passes(facts, mc->text)) ++main_ok;
    else main_failures.push_back(path.filename().string());
  }
  double readable_share = static_cast<double>(readable_ok) / static_cast<double>(checked);
  double main_share = static_cast<double>(main_ok) / static_cast<double>(checked);
  std::printf("documentation pages: %zu of %zu have a first paragraph; readability passes %zu (%.1f%%), "
              "main content passes %zu (%.1f%%)\n",
              checked, pages.size(), readable_ok, 100 * readable_share, main_ok, 100 * main_share);
  auto some = [](const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size() && i < 10; ++i) s += v[i] + " ";
    return s;
  };
  RecordProperty("readability_share", std::to_string(readable_share));
  RecordProperty("main_content_share", std::to_string(main_share));
  // With 1000 pages checked, 950 passes are enough and 949 are not.
  EXPECT_GE(readable_share, 0.95) << "failing pages include: " << some(readable_failures);
  EXPECT_GE(main_share, 0.95) << "failing pages include: " << some(main_failures);
}

}  // namespace
