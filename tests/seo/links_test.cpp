/*
 * Checks how internal links are read from a page and how they are kept in the database. The string
 * tests compare the extracted pairs of target and anchor text, and the two routes to them: from
 * the HTML itself or from an already parsed tree. The LinkStore tests write pages through
 * UpsertPageLinks, which fills page_links with targets and page_link_anchors with target and text
 * pairs, and read them back by plain SQL or by the counting and lookup functions. Within such a
 * test the later checks build on rows stored earlier, so the order of its statements matters.
 */
#include "seo/links.h"

#include <gtest/gtest.h>

#include "common/testutil.h"
#include "db/open.h"
#include "html/dom.h"
#include "urls/urls.h"

namespace {

using seo::InternalLink;

// One page body with the site it is judged against. The pairs in want stand in document order,
// since the vectors are compared element by element.
struct ExtractCase {
  const char* name;
  std::string html;
  std::string site;
  std::vector<InternalLink> want;
};

TEST(InternalLinks, WhichLinksCountAndTheirStoredForm) {
  // The page lies below /dir/ so that relative links show their base: "next" becomes /dir/next and
  // "../up" becomes /up.
  const std::string page = "https://www.example.com/dir/page";
  std::vector<ExtractCase> cases = {
      {"skipped schemes and fragments",
       R"x(<a href="">e</a><a href="#top">f</a><a href="javascript:void(0)">j</a>
          <a href="mailto:a@example.com">m</a><a href="tel:+1">t</a><a>no href</a>
          <a href="JAVASCRIPT:x">upper</a><area href="/area"><link href="/link">)x",
       "https://www.example.com/", {}},
      {"sub-domains are internal, other domains are not",
       R"(<a href="https://blog.example.com/post">b</a><a href="https://example.org/x">o</a>
          <a href="http://EXAMPLE.com:8080/p?q=1">p</a>)",
       "https://www.example.com/",
       {{"https://blog.example.com/post", "b"}, {"http://EXAMPLE.com:8080/p?q=1", "p"}}},
      {"infrastructure paths are skipped", R"(<a href="/cdn-cgi/l/email-protection">x</a><a href="/a">a</a>)",
       "https://www.example.com/", {{"https://www.example.com/a", "a"}}},
      {"fragments and trailing slash fold into one target, the query does not",
       R"(<a href="/a#one">A</a><a href="/a#two">A</a><a href="/a/">A</a><a href="/a?x=1">A</a>)",
       "https://www.example.com/", {{"https://www.example.com/a", "A"}, {"https://www.example.com/a?x=1", "A"}}},
      {"relative to the page, base element ignored, root made empty",
       R"(<base href="https://other.example.com/x/"><a href="next">n</a><a href="../up">u</a><a href="/">home</a>)",
       "https://www.example.com/",
       {{"https://www.example.com/dir/next", "n"}, {"https://www.example.com/up", "u"},
        {"https://www.example.com", "home"}}},
      {"anchor texts: image only, white space runs, nested text, nofollow",
       "<a href=/img><img alt=logo src=x.png></a><a href=/t rel=nofollow>\n  Two\u00a0 \t words <b>bold</b>\n</a>",
       "https://www.example.com/", {{"https://www.example.com/img", ""}, {"https://www.example.com/t", "Two words bold"}}},
      {"a site address without a scheme has no host", R"(<a href="/a">a</a>)", "www.example.com", {}},
  };
  for (const auto& c : cases) {
    // Names the case in any failure reported from this round of the loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seo::ExtractInternalLinksWithAnchors(c.html, page, c.site), c.want);
  }
  // Same target, two texts: two pairs but one target; the same text twice: one pair.
  std::string twice = R"(<a href="/a">one</a><a href="/a">two</a><a href="/a">one</a>)";
  EXPECT_EQ(seo::ExtractInternalLinksWithAnchors(twice, page, "https://example.com").size(), 2u);
  // This variant returns bare targets, so the two texts of /a collapse into one entry.
  EXPECT_EQ(seo::extractInternalLinks(twice, page, "https://example.com"),
            std::vector<std::string>{"https://www.example.com/a"});
  EXPECT_TRUE(seo::extractInternalLinks("   \n", page, "https://example.com").empty());
  // Without a page address nothing is returned, even though the site is known and the HTML has
  // links.
  EXPECT_TRUE(seo::extractInternalLinks(twice, "", "https://example.com").empty());
}

// The crawl hands the store the anchors of the tree it parsed from the HTML
// as it came; the store's own rule parses the trimmed HTML. Trailing white
// space after an element the tree builder keeps open makes it copy the
// element (the same href, no text), so the two trees differ exactly there.
TEST(InternalLinks, AnchorsFromTheCrawlersTreeMatchTheStoresOwnParse) {
  // The directory in the path matters for the relative link in the first case: 'b' must come out
  // as /dir/b on both routes.
  const std::string page = "https://example.com/dir/page";
  const std::string site = "https://example.com/";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"plain page with a trailing newline", "<p><a href='/a'>A</a> <a href='b'>B</a></p>\n"},
      {"an anchor left open at the end", "<a href='/a'>A\n\n"},
      {"a closed paragraph leaves its anchor to be copied", "<p><a href='/x'>t</p>\n"},
      {"a copied anchor inside another formatting copy", "<b><p><a href='/x'>t</p>\r\n \t"},
      {"an empty anchor is the very last element", "<a href='/a'>A</a><a href='/e'></a>\n"},
      {"leading non-breaking space before a frameset", "\u00a0<frameset><a href='/f'>f</a></frameset>"},
      {"trailing non-breaking space inside a table", "<table><tr><td><a href='/t'>t</td></tr>\u00a0"},
      {"vertical tab at the start", "\v<a href='/v'>v</a>"},
      {"blank page", " \n\t"},
  };
  for (const auto& [name, html] : cases) {
    SCOPED_TRACE(name);
    auto doc = html::Parse(html);
    // A fatal check, because the next statement dereferences doc.
    ASSERT_TRUE(doc);
    // CollectAnchors gets the raw HTML next to the tree parsed from it. Both must belong together:
    // pass the same untrimmed text that went into Parse.
    std::vector<seo::PageAnchor> anchors = seo::CollectAnchors(*doc, html);
    // The right side parses the HTML again by itself, so the two routes are compared with each
    // other and not with a fixed list. A change of rule made in one route alone shows up here.
    EXPECT_EQ(seo::InternalLinksFromAnchors(anchors, page, site), seo::ExtractInternalLinksWithAnchors(html, page, site));
  }
  // The copy is real: read from the untrimmed tree without care, the closed
  // paragraph's anchor would count twice.
  std::string copied = "<p><a href='/x'>t</p>\n";
  auto doc = html::Parse(copied);
  ASSERT_TRUE(doc);
  size_t anchorsInTree = 0;
  // Walks the whole tree from the root in document order. The condition is added as 0 or 1, and
  // the tag name is asked for elements alone.
  for (const html::Node* n = doc->root(); n; n = html::Next(n, doc->root())) anchorsInTree += n->IsElement() && n->Is("a");
  // One anchor is the written one around "t"; the other is the copy the parser opens for the
  // newline after the closed paragraph. CollectAnchors must return just the first.
  EXPECT_EQ(anchorsInTree, 2u);
  EXPECT_EQ(seo::CollectAnchors(*doc, copied).size(), 1u);
}

// Gives each test a fresh database file in its own temporary directory, plus helpers that store a
// page and read the link tables back as sorted lines of text.
class LinkStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // If opening fails, the fatal check leaves pool_ null and the test body is skipped.
    auto p = db::Open(dir_.file("quorvanel/quorvanel.db"));
    ASSERT_TRUE(p) << p.error().message();
    pool_ = *p;
  }
  void TearDown() override {
    // TearDown runs even after a failed SetUp, so pool_ may still be null here.
    if (pool_) pool_->Close();
  }
  // Must return void, because ASSERT_TRUE leaves the function with a bare return. That ends this
  // helper and not the calling test, which goes on to its next statement.
  void upsert(int64_t property, const std::string& from, const std::string& html) {
    auto st = seo::UpsertPageLinks(ctx_, pool_.get(), property, from, html, site_);
    ASSERT_TRUE(st) << st.error().message();
  }
  // Runs a query and collects its first column as text. A failed query is reported and yields an
  // empty list, so the caller's own comparison usually fails as well.
  std::vector<std::string> rows(const std::string& sql) {
    auto r = db::QueryAll<std::string>(*pool_, ctx_, sql, {}, [](db::Rows& r) -> base::Result<std::string> {
      return r.Text(0);
    });
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::vector<std::string>{};
  }
  // ORDER BY 1 sorts by the joined text, so property ids sort as text too: 10 would come before 2.
  std::vector<std::string> linkRows() {
    return rows("SELECT property_id || ' ' || from_url || ' -> ' || to_url FROM page_links ORDER BY 1");
  }
  // The brackets keep an empty anchor text visible, as "[]".
  std::vector<std::string> anchorRows() {
    return rows(
        "SELECT property_id || ' ' || from_url || ' -> ' || to_url || ' [' || anchor_text || ']' "
        "FROM page_link_anchors ORDER BY 1");
  }

  // Declared before pool_ and therefore destroyed after it: the database handle is released before
  // its directory object goes away.
  testutil::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<db::Pool> pool_;
  std::string site_ = "https://example.com";
};

TEST_F(LinkStore, ReplacesAPagesRowsWhole) {
  const std::string page = "https://example.com/p";
  // Gives three targets but four pairs, because /a appears under two texts. The link of the page
  // to itself is stored like the others.
  upsert(1, page, R"(<a href="/a">one</a><a href="/a">two</a><a href="/b">b</a><a href="/p">self</a>)");
  upsert(2, page, R"(<a href="/z">z</a>)");  // another property keeps its own rows
  EXPECT_EQ(linkRows(), (std::vector<std::string>{
                            "1 https://example.com/p -> https://example.com/a",
                            "1 https://example.com/p -> https://example.com/b",
                            "1 https://example.com/p -> https://example.com/p",
                            "2 https://example.com/p -> https://example.com/z",
                        }));
  // Four pairs of property 1 and one of property 2.
  EXPECT_EQ(anchorRows().size(), 5u);

  // Stored again: only the new links remain.
  upsert(1, page, R"(<a href="/c">c</a>)");
  EXPECT_EQ(linkRows(), (std::vector<std::string>{
                            "1 https://example.com/p -> https://example.com/c",
                            "2 https://example.com/p -> https://example.com/z",
                        }));
  EXPECT_EQ(anchorRows(), (std::vector<std::string>{
                              "1 https://example.com/p -> https://example.com/c [c]",
                              "2 https://example.com/p -> https://example.com/z [z]",
                          }));

  // An HTML text of length zero keeps the rows; one without links empties them.
  upsert(1, page, "");
  EXPECT_EQ(linkRows().size(), 2u);
  upsert(1, page, "<p>no links here</p>");
  // Property 2 stored the same page address and must survive the clearing, so rows are replaced
  // per property and page, not per address.
  EXPECT_EQ(linkRows(), std::vector<std::string>{"2 https://example.com/p -> https://example.com/z"});
  EXPECT_EQ(anchorRows().size(), 1u);

  // No database: nothing to do, no error.
  EXPECT_TRUE(seo::UpsertPageLinks(ctx_, nullptr, 1, page, "<a href=/a>a</a>", site_));
}

TEST_F(LinkStore, AFailedWriteKeepsTheOldRows) {
  const std::string page = "https://example.com/p";
  // Has to be stored before the trigger exists, which would refuse its anchor as well.
  upsert(1, page, R"(<a href="/a">a</a>)");
  // Makes inserts into the anchor table fail while page_links stays writable, so the write can
  // break between the two tables.
  ASSERT_TRUE(pool_->ExecContext(ctx_,
                                 "CREATE TRIGGER no_anchor BEFORE INSERT ON page_link_anchors "
                                 "BEGIN SELECT RAISE(ABORT, 'anchors refused'); END"));
  auto st = seo::UpsertPageLinks(ctx_, pool_.get(), 1, page, R"(<a href="/b">b</a>)", site_);
  ASSERT_FALSE(st);
  // The text given to RAISE reaches the caller unchanged.
  EXPECT_EQ(st.error().message(), "anchors refused");
  // The link to /a is still there and /b is not: both tables change together or not at all.
  // Without one transaction around them, a page could keep links from one crawl and anchors from
  // another.
  EXPECT_EQ(linkRows(), std::vector<std::string>{"1 https://example.com/p -> https://example.com/a"});
}

TEST_F(LinkStore, CountsAndInlinks) {
  // Three variants of one page's address are summed under its merge key.
  upsert(1, "http://www.example.com/x", R"(<a href="http://www.example.com/t">t</a>)");
  upsert(1, "https://example.com/y", R"(<a href="http://www.example.com/t">t</a><a href="/u">u</a>)");
  upsert(1, "https://example.com/z", R"(<a href="https://example.com/t/">t</a>)");
  // Same page and target under another property; it must not raise the counts of property 1.
  upsert(2, "https://example.com/z", R"(<a href="https://example.com/t">t</a>)");

  std::map<std::string, int64_t> in;
  ASSERT_TRUE(seo::ComputeInlinkCounts(ctx_, pool_.get(), 1, in));
  EXPECT_EQ(in, (std::map<std::string, int64_t>{{"https://example.com/t", 3}, {"https://example.com/u", 1}}));

  std::map<std::string, int64_t> out;
  ASSERT_TRUE(seo::CountOutlinks(ctx_, pool_.get(), 1, out));
  EXPECT_EQ(out, (std::map<std::string, int64_t>{
                     {"https://example.com/x", 1}, {"https://example.com/y", 2}, {"https://example.com/z", 1}}));

  // Outlinks counted as the rows pass against the database's own distinct
  // count per linking address: one target under several anchor texts, two
  // forms of one page (the last group in address order sets the value), a
  // target that sorts between another's repeats, another property's rows.
  ASSERT_TRUE(pool_->ExecContext(ctx_, "DELETE FROM page_link_anchors"));
  // Rows are inserted directly, since the upsert stores targets without a trailing slash and could
  // not produce both /t and /t/.
  struct Anchor {
    int64_t property;
    const char *from, *to, *text;
  };
  for (const Anchor& a : std::vector<Anchor>{{1, "https://example.com/m", "https://example.com/t", "a"},
                                             {1, "https://example.com/m", "https://example.com/t", "b"},
                                             {1, "https://example.com/m", "https://example.com/t/", "a"},
                                             {1, "https://example.com/m", "https://example.com/s", "a"},
                                             {1, "https://example.com/m/", "https://example.com/t", "a"},
                                             {1, "https://example.com/m/", "https://example.com/t", "c"},
                                             {1, "https://example.com/m/", "https://example.com/u", ""},
                                             {1, "https://example.com/n", "https://example.com/n", "x"},
                                             {2, "https://example.com/n", "https://example.com/q", "x"}})
    ASSERT_TRUE(pool_->ExecContext(
        ctx_, "INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) VALUES (?, ?, ?, ?)",
        {a.property, a.from, a.to, a.text}));
  // Assigned, not summed: /m has the three distinct targets t, t/ and s, then /m/ has t and u and
  // overwrites the 3 with 2 under the same merge key.
  std::map<std::string, int64_t> grouped;
  // The ORDER BY is essential, because it decides which of two address forms is written last.
  auto rows = pool_->QueryContext(ctx_,
                                  "SELECT from_url, COUNT(DISTINCT to_url) FROM page_link_anchors WHERE property_id = 1 "
                                  "GROUP BY from_url ORDER BY from_url");
  ASSERT_TRUE(rows);
  while (*rows->Next()) grouped[urls::MergeKey(rows->Text(0))] = rows->Int64(1);
  // The map still holds x, y and z from the count above. They must be gone afterwards, so the
  // function replaces the content of the map. Their rows in page_links remain, which shows that
  // outlinks are counted from the anchor table.
  ASSERT_TRUE(seo::CountOutlinks(ctx_, pool_.get(), 1, out));
  EXPECT_EQ(out, grouped);
  EXPECT_EQ(out, (std::map<std::string, int64_t>{{"https://example.com/m", 2}, {"https://example.com/n", 1}}));

  // Asked with a trailing slash, found without it; variants of scheme and host are not merged.
  auto from = seo::PagesLinkingToURL(ctx_, pool_.get(), 1, "https://example.com/t/");
  ASSERT_TRUE(from);
  // Page /m links to t in the anchor table and is not returned, so this lookup reads page_links.
  EXPECT_EQ(*from, std::vector<std::string>{"https://example.com/z"});
  from = seo::PagesLinkingToURL(ctx_, pool_.get(), 1, "http://www.example.com/t");
  ASSERT_TRUE(from);
  EXPECT_EQ(*from, (std::vector<std::string>{"http://www.example.com/x", "https://example.com/y"}));

  // Any run of trailing slashes matches; addresses that only begin alike do not.
  for (const char* to : {"https://example.com/t//", "https://example.com/t0", "https://example.com/t-x",
                         "https://example.com/t/a", "https://example.com/t.", "https://example.com/t/.",
                         "https://example.com/t//a", "https://example.com/t///"})
    ASSERT_TRUE(pool_->ExecContext(ctx_, "INSERT INTO page_links (property_id, from_url, to_url) VALUES (1, ?, ?)",
                                   {std::string("https://example.com/from") + to, to}));
  // The near misses sit on both sides of the slash in byte order: '-' and '.' come right before it
  // and '0' right after. A range search with a bound off by one would let them in.
  from = seo::PagesLinkingToURL(ctx_, pool_.get(), 1, "https://example.com/t///");
  ASSERT_TRUE(from);
  // The result is in order of the linking address: z was stored first and comes last.
  EXPECT_EQ(*from, (std::vector<std::string>{"https://example.com/fromhttps://example.com/t//",
                                             "https://example.com/fromhttps://example.com/t///", "https://example.com/z"}));
  // The bare address finds the same rows, and the one-slash row among them.
  from = seo::PagesLinkingToURL(ctx_, pool_.get(), 1, "https://example.com/t");
  ASSERT_TRUE(from);
  EXPECT_EQ(*from, (std::vector<std::string>{"https://example.com/fromhttps://example.com/t//",
                                             "https://example.com/fromhttps://example.com/t///", "https://example.com/z"}));

  // A null pool is a success with no rows, and it still empties the map filled earlier.
  ASSERT_TRUE(seo::ComputeInlinkCounts(ctx_, nullptr, 1, in));
  EXPECT_TRUE(in.empty());
  // An empty address finds nothing and is no error.
  EXPECT_TRUE(seo::PagesLinkingToURL(ctx_, pool_.get(), 1, "")->empty());
}

}  // namespace
