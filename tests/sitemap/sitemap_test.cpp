// Which pages a generated sitemap lists, and its documents read back: each
// URL set and index validated by libxml2 against the protocol's schema, the
// archive opened by libzip.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <zip.h>

#include <map>

#include <fmt/format.h>

#include "sitemap/sitemap.h"

namespace {

using sitemap::Candidate;
using sitemap::Entry;

// The parse result is dereferenced unchecked, so pass only valid RFC 3339 literals; an offset
// other than UTC is fine.
base::SysTime at(std::string_view rfc3339) { return *base::ParseRFC3339(rfc3339); }

// Starts from a page the filter keeps, so a test can change one field and know that field decided
// the outcome.
Candidate ok(std::string url) { return Candidate{.URL = std::move(url), .StatusCode = 200}; }

// Keeps the order of the entries, so comparing the result checks sorting as well as membership.
std::vector<std::string> locs(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Loc);
  return out;
}

TEST(FilterIndexable, KeepsIndexableSelfCanonicalPagesOncePerKey) {
  auto with = [](std::string url, auto&& edit) {
    Candidate c = ok(std::move(url));
    edit(c);
    return c;
  };
  // Both robots words are looked for without regard to case and inside longer words: "None" drops
  // a page, and so does "nonexistent", which contains "none". Only status 200 passes, so 201 is
  // out along with 404. A canonical that differs by a trailing slash, a fragment, padding or being
  // relative still names the page itself, while one naming another page drops it.
  std::vector<Candidate> in = {
      ok("https://a.test/z"),
      with("https://a.test/noindex", [](Candidate& c) { c.XRobotsTag = "noindex, nofollow"; }),
      with("https://a.test/none", [](Candidate& c) { c.XRobotsTag = "None"; }),
      with("https://a.test/inside", [](Candidate& c) { c.XRobotsTag = "max-snippet:0, nonexistent"; }),
      with("https://a.test/ok-robots", [](Candidate& c) { c.XRobotsTag = "max-image-preview:large"; }),
      with("https://a.test/moved", [](Candidate& c) { c.RedirectCount = 1; }),
      with("https://a.test/gone", [](Candidate& c) { c.StatusCode = 404; }),
      with("https://a.test/created", [](Candidate& c) { c.StatusCode = 201; }),
      with("https://a.test/slash", [](Candidate& c) { c.CanonicalURL = "https://a.test/slash/"; }),
      with("https://a.test/frag", [](Candidate& c) { c.CanonicalURL = "https://a.test/frag#top"; }),
      with("https://a.test/dir/rel", [](Candidate& c) { c.CanonicalURL = "  /dir/rel "; }),
      with("https://a.test/dup", [](Candidate& c) { c.CanonicalURL = "https://a.test/other"; }),
      with("  https://a.test/spaced  ", [](Candidate&) {}),
      with("   ", [](Candidate&) {}),
      // Variants of one page: the first read wins.
      ok("http://www.a.test/variant"),
      ok("https://a.test/variant"),
  };
  std::vector<std::string> want = {"http://www.a.test/variant", "https://a.test/dir/rel", "https://a.test/frag",
                                   "https://a.test/ok-robots", "https://a.test/slash", "https://a.test/spaced",
                                   "https://a.test/z"};
  EXPECT_EQ(locs(sitemap::FilterIndexable(in)), want);
  // A filter that only counts keeps the same pages, and counts afresh after
  // Take.
  sitemap::IndexableFilter counter(false);
  for (const auto& c : in) counter.Offer(c);
  // Of the 16 candidates offered, 7 are kept.
  EXPECT_EQ(counter.Count(), want.size());
  // Built with false, the filter holds no entries to hand over, yet Take still resets it.
  EXPECT_TRUE(counter.Take().empty());
  // This page was already counted in the first round. A count of 1 shows that Take cleared the
  // seen keys too; with the keys left in place it would be a duplicate and the count 0.
  counter.Offer(ok("https://a.test/variant"));
  EXPECT_EQ(counter.Count(), 1u);
  EXPECT_TRUE(sitemap::FilterIndexable({with("https://a.test/", [](Candidate& c) { c.StatusCode = 301; })}).empty());
}

// An empty canonical counts as the page itself, and a relative one is resolved against the page
// first: "../d/p" on /d/p goes up to / and back down to /d/p. A canonical that does not parse is
// never a match.
TEST(IsSelfCanonical, Cases) {
  struct Case {
    std::string page, canonical;
    bool want;
  } cases[] = {
      {"https://a.test/p", "", true},
      {"https://a.test/p", "https://a.test/p/", true},
      {"https://a.test/p", "p", true},
      {"https://a.test/d/p", "../d/p", true},
      {"https://a.test/p", "https://b.test/p", false},
      {"https://a.test/p", "http://[::1", false},  // does not parse
  };
  for (const auto& c : cases) EXPECT_EQ(sitemap::isSelfCanonical(c.page, c.canonical), c.want) << c.canonical;
}

// A page and a canonical that are both plain addresses are decided without
// parsing: the answer must be the general route's for every address near
// that line (dot and empty segments, case, ports, users, queries, fragments,
// escapes, odd hosts), for every mix of these hosts and paths, and for every
// pair of them as page and canonical (the same page with and without a
// trailing "/", another scheme, host case, a relative or padded canonical).
TEST(IsSelfCanonical, ShortcutAgreesWithParsing) {
  std::vector<std::string> urls = {
      "https://big.example",     "https://big.example/",     "http://a.test/x/y",      "https://a.test/a/./b",
      "https://a.test/a/../b",   "https://a.test//a",        "https://a.test/a//",     "https://a.test/.",
      "https://a.test/..",       "https://a.test/a/.",       "https://a.test/a/..",    "https://a.test/a.b/c~d_e-f",
      "https://A.test/x",        "HTTPS://a.test/",          "Http://a.test/",         "https://a.test:443/",
      "https://a.test:8080/x",   "https://u@a.test/",        "https://a.test/?q",      "https://a.test/#f",
      "https://a.test/%41",      "https://-a.test/",         "https://a..test/",       "https://a.test/...",
      "https://a.test/a/.hidden", "https://a.test/a/..b",    "https://a.test./",       "https://./",
      "https:///x",              "https://",                 "http:/a.test/",          "https:a.test",
      "ftp://a.test/",           "https://a.test/A/B",       "https://a.test/x y",     "https://1.2.3.4/p",
      "https://a.test/\\x",    "https://a.test/;p",        "https://a.test/caf\xc3\xa9"};
  // Adds 4 hosts x 8 paths x 2 schemes, 64 addresses, mostly plain ones to balance the odd ones
  // above.
  for (std::string host : {"a.test", "x-1.example.org", "0.0", "localhost"})
    for (std::string path : {"", "/", "/p", "/p/", "/a/b/c", "/a-b/_c/~d", "/.x/y.", "/a/b/"})
      urls.push_back("https://" + host + path), urls.push_back("http://" + host + path);
  for (const std::string& u : urls)
    for (const std::string& canonical : {u, " " + u + "\t"})
      EXPECT_EQ(sitemap::isSelfCanonical(u, canonical), sitemap::isSelfCanonicalByParsing(u, canonical))
          << u << " / [" << canonical << "]";
  // A copy, so that the relative forms serve only as canonicals and every page stays an address
  // from urls.
  std::vector<std::string> canonicals = urls;
  for (std::string rel : {"p", "/p", "/p/", "../p", "./", "//a.test/p", "?q", "#f", "P"})
    canonicals.push_back(rel);
  // Appending "/" to "?q" or "#f" puts the slash in the query or fragment, where it is not a
  // trailing slash of the path. ASSERT stops at the first mismatch, as one fault could repeat over
  // tens of thousands of combinations.
  for (const std::string& u : urls)
    for (const std::string& c : canonicals)
      for (const std::string& canonical : {c, c + "/", " " + c + "\n"})
        ASSERT_EQ(sitemap::isSelfCanonical(u, canonical), sitemap::isSelfCanonicalByParsing(u, canonical))
            << u << " / [" << canonical << "]";
}

// Validates a document against the protocol's schema; the first error text,
// or "" when it is valid.
std::string schemaErrors(const std::string& doc) {
  // Parsed on the first call and shared by later ones; a failed load stays null, so every call
  // then reports it.
  static xmlSchemaPtr schema = [] {
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(QV_FIXTURES_DIR "/sitemap/sitemap.xsd");
    xmlSchemaPtr s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    return s;
  }();
  if (!schema) return "schema did not load";
  // NONET keeps the parser off the network; "doc.xml" is only a name for messages.
  xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), "doc.xml", nullptr, XML_PARSE_NONET);
  if (!d) return "not well-formed";
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
  std::string first;
  // The callback has to be a plain C function pointer, so the lambda captures nothing and reaches
  // the string through the context argument. Only the first message is kept, and it is copied
  // because libxml2 owns the original.
  xmlSchemaSetValidStructuredErrors(
      vc, [](void* out, xmlErrorPtr e) {
        auto* s = static_cast<std::string*>(out);
        if (s->empty()) *s = e && e->message ? e->message : "invalid";
      },
      &first);
  int rc = xmlSchemaValidateDoc(vc, d);
  xmlSchemaFreeValidCtxt(vc);
  xmlFreeDoc(d);
  // A failure that left no message still returns "invalid", so "" can only mean a valid document.
  return rc == 0 ? "" : (first.empty() ? "invalid" : first);
}

TEST(BuildURLSetXML, WritesTheProtocolDocument) {
  // 22:30 at -05:00 is 03:30 UTC on 2 March, hence the lastmod of 2026-03-02. The second entry has
  // no time and must get no lastmod element at all.
  std::vector<Entry> entries = {
      {"https://a.test/?q=a&b=<c>'\"", at("2026-03-01T22:30:00-05:00")},  // the next day in UTC
      {"https://a.test/plain", {}},
  };
  auto doc = sitemap::BuildURLSetXML(entries);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(*doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
            "  <url>\n"
            "    <loc>https://a.test/?q=a&amp;b=&lt;c&gt;&#39;&#34;</loc>\n"
            "    <lastmod>2026-03-02</lastmod>\n"
            "  </url>\n"
            "  <url>\n"
            "    <loc>https://a.test/plain</loc>\n"
            "  </url>\n"
            "</urlset>\n");
  EXPECT_EQ(schemaErrors(*doc), "");

  // One entry over the limit. All share one address, so the limit counts entries, not distinct
  // URLs.
  std::vector<Entry> tooMany(sitemap::kMaxURLs + 1, Entry{"https://a.test/x", {}});
  auto over = sitemap::BuildURLSetXML(tooMany);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "urlset exceeds 50000 URLs");
  // Exactly 50000 entries must still be accepted.
  tooMany.pop_back();
  EXPECT_TRUE(sitemap::BuildURLSetXML(tooMany));
}

TEST(EscapeXML, ReplacesWhatXMLCannotHold) {
  // Written as references, these survive reading back; a raw carriage return would be turned into
  // a newline by an XML parser.
  EXPECT_EQ(sitemap::escapeXML("a\tb\nc\rd"), "a&#x9;b&#xA;c&#xD;d");
  // A control character that XML 1.0 forbids and a byte that is not UTF-8 each become one U+FFFD.
  EXPECT_EQ(sitemap::escapeXML(std::string("x\x01y\xffz", 5)), "x\xEF\xBF\xBDy\xEF\xBF\xBDz");
  EXPECT_EQ(sitemap::escapeXML("Café ✓"), "Café ✓");
}

// The entries of a zip archive read back by libzip: name -> contents, with
// each entry's compression and time.
struct ZipEntry {
  std::string data;
  // Looking up a missing name in the map creates a default entry; -1 keeps it from passing as
  // deflated.
  int32_t method = -1;
  time_t mtime = 0;
};
// The map sorts by name, so the archive's own sequence is appended to order, which must not be
// null. A bad archive records a test failure and returns an empty map.
std::map<std::string, ZipEntry> unzip(const std::string& bytes, std::vector<std::string>* order) {
  std::map<std::string, ZipEntry> out;
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves the buffer with the caller, so bytes must outlive the open archive.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  // CHECKCONS adds stricter consistency checks. Once opened, the archive owns src and zip_close
  // releases it; if opening fails, src is still ours to free.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) {
    ADD_FAILURE() << "not a zip: " << zip_error_strerror(&err);
    zip_source_free(src);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    ZipEntry e;
    e.method = st.comp_method;
    e.mtime = st.mtime;
    e.data.resize(st.size);
    zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
    zip_fread(f, e.data.data(), st.size);
    zip_fclose(f);
    // st.name belongs to the archive, so it is copied into strings before zip_close. A repeated
    // name would show twice here but once in the map.
    order->push_back(st.name);
    out[st.name] = std::move(e);
  }
  zip_close(za);
  return out;
}

TEST(BuildSitemapArchive, SplitsAt50000WithAnIndex) {
  std::vector<Entry> entries;
  // The inclusive bound gives 50001 entries, p000000 to p050000, so exactly one spills into the
  // second file.
  for (size_t i = 0; i <= sitemap::kMaxURLs; ++i)
    entries.push_back({fmt::format("https://a.test/p{:06}", i), at("2026-01-02T03:04:05Z")});
  auto zip = sitemap::BuildSitemapArchive(entries, "https://a.test/", at("2026-12-15T23:59:00Z"));
  ASSERT_TRUE(zip) << zip.error().message();
  std::vector<std::string> order;
  auto files = unzip(*zip, &order);
  EXPECT_EQ(order, (std::vector<std::string>{"sitemap-1.xml", "sitemap-2.xml", "sitemap-index.xml"}));
  for (const auto& [name, e] : files) {
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << name;
    EXPECT_EQ(schemaErrors(e.data), "") << name;
  }
  const std::string& first = files["sitemap-1.xml"].data;
  EXPECT_NE(first.find("<loc>https://a.test/p000000</loc>"), std::string::npos);
  EXPECT_NE(first.find("<loc>https://a.test/p049999</loc>"), std::string::npos);
  EXPECT_EQ(first.find("p050000"), std::string::npos);
  EXPECT_EQ(files["sitemap-2.xml"].data,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
            "  <url>\n"
            "    <loc>https://a.test/p050000</loc>\n"
            "    <lastmod>2026-01-02</lastmod>\n"
            "  </url>\n"
            "</urlset>\n");
  // The index takes its lastmod from the time passed to the builder, 2026-12-15, not from the
  // entries' 2026-01-02. The base's trailing slash is not doubled.
  EXPECT_EQ(files["sitemap-index.xml"].data,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
            "  <sitemap>\n"
            "    <loc>https://a.test/sitemap-1.xml</loc>\n"
            "    <lastmod>2026-12-15</lastmod>\n"
            "  </sitemap>\n"
            "  <sitemap>\n"
            "    <loc>https://a.test/sitemap-2.xml</loc>\n"
            "    <lastmod>2026-12-15</lastmod>\n"
            "  </sitemap>\n"
            "</sitemapindex>\n");
}

}  // namespace
