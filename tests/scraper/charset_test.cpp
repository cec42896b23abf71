// Pages read in the encoding browsers read them in: the bytes a site sends,
// the text the stored record holds, through the page builder and through a
// crawl of a loopback site with one page per encoding.
#include "scraper/charset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "net/loopback.h"
#include "scraper/builder.h"
#include "scraper/collector.h"
#include "scraper/crawl.h"

namespace scraper {
namespace {

// A page whose title and body hold text in some encoding, with an optional
// declaration in its head.
std::string page(std::string_view head, std::string_view text) {
  // Nothing is escaped or converted, so the bytes reach the decoder as written; the text must hold
  // no markup of its own. The declaration sits ahead of the title, where the prescan meets it
  // before the text it governs.
  return "<!doctype html><html><head>" + std::string(head) + "<title>" + std::string(text) +
         "</title></head><body><p>" + std::string(text) + "</p></body></html>";
}

// The title and text the builder stores for a response.
std::pair<std::string, std::string> stored(std::string_view contentType, const std::string& body) {
  http::Headers h;
  // With no type the header is left out altogether, which is a case of its own: the page is still
  // decoded as HTML would be.
  if (!contentType.empty()) h.Set("Content-Type", std::string(contentType));
  std::string html = ToUTF8(h, body);
  ResponseFacts facts;
  facts.statusCode = 200;
  auto out = BuildResultFromHTML(html, "https://example.com/p", "example.com", {}, facts);
  // A failed build comes back as a title no case expects, so the comparison fails and shows it
  // instead of dereferencing an empty result.
  if (!out) return {"<build failed>", ""};
  return {out->result.Title, out->result.Text};
}

struct PageCase {
  const char* name;
  const char* contentType;
  std::string head;   // declaration
  std::string bytes;  // title and text as sent
  std::string text;   // as stored
};

// The cases fix an order of evidence: the header's charset, if browsers know the label; then a
// declaration in the page; then UTF-8, if the bytes are valid as such; then windows-1252. With
// nothing declared, caf\xC3\xA9 is valid UTF-8 and stays, while caf\xE9 is not, so its last byte
// is read as é from windows-1252. The label x-user-defined means windows-1252 in markup but is
// taken at its word in a header.
const PageCase kPages[] = {
    {"iso-8859-2 by meta charset", "text/html", "<meta charset=\"iso-8859-2\">",
     "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", "Zażółć gęślą jaźń"},
    {"EUC-JP by http-equiv", "text/html",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">",
     "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xDA\xA1\xBC\xA5\xB8", "日本語のページ"},
    {"windows-1251 by meta, single quotes", "text/html", "<META CHARSET='windows-1251'>",
     "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", "Привет мир"},
    {"koi8-r by the header", "text/html; charset=KOI8-R", "", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
    {"x-sjis, a label iconv lacks", "text/html", "<meta charset=x-sjis>", "\x93\xFA\x96{\x8C\xEA", "日本語"},
    {"gb2312 reads as GBK", "text/html", "<meta charset=gb2312>", "\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3", "中文网页"},
    {"gb18030 four-byte codes and the euro byte", "text/html; charset=gb18030", "",
     "\xD6\xD0\xCE\xC4\xA2\xE3\x95\x32\x82\x36\x80", "中文€𠀀€"},
    {"big5", "text/html", "<meta http-equiv=content-type content='text/html;charset=big5'>",
     "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5", "繁體中文"},
    {"ks_c_5601-1987, the label old Korean sites send", "text/html; charset=ks_c_5601-1987", "",
     "\xC7\xD1\xB1\xB9\xBE\xEE \xC6\xE4\xC0\xCC\xC1\xF6", "한국어 페이지"},
    {"iso-8859-8-i", "text/html", "<meta charset=iso-8859-8-i>", "\xF9\xEC\xE5\xED", "שלום"},
    {"latin1 is windows-1252", "text/html", "<meta charset=latin1>", "\x80 caf\xE9", "€ café"},
    {"no declaration, not UTF-8: windows-1252", "text/html", "", "caf\xE9 \x96 na\xEFve", "café – naïve"},
    {"no declaration, valid UTF-8", "text/html", "", "caf\xC3\xA9", "café"},
    {"no Content-Type at all", "", "", "caf\xE9", "café"},
    {"the header wins over the page", "text/html; charset=koi8-r", "<meta charset=windows-1251>",
     "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
    {"a header label browsers do not know leaves it to the page", "text/html; charset=no-such-thing",
     "<meta charset=windows-1251>", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    {"UTF-16 named in markup means UTF-8", "text/html", "<meta charset=utf-16>", "caf\xC3\xA9", "café"},
    {"x-user-defined named in markup means windows-1252", "text/html", "<meta charset=x-user-defined>",
     "caf\xE9", "café"},
    {"x-user-defined named by the header", "text/html; charset=x-user-defined", "", "a\x80\xFF",
     "a\xEF\x9E\x80\xEF\x9F\xBF"},
    {"declared UTF-8 with bad bytes", "text/html; charset=utf-8", "", "a\xC0\xE2\x82z", "a\uFFFD\uFFFDz"},
    {"a declaration inside a comment does not count", "text/html", "<!-- <meta charset=koi8-r> -->",
     "caf\xC3\xA9", "café"},
    {"a declaration inside another tag's value does not count", "text/html",
     "<link title='<meta charset=koi8-r>'>", "caf\xC3\xA9", "café"},
    {"a content type without http-equiv does not count", "text/html",
     "<meta name=x content='text/html; charset=koi8-r'>", "caf\xC3\xA9", "café"},
    {"the first of charset and content holds", "text/html",
     "<meta http-equiv=content-type content='charset=koi8-r' charset=windows-1251>", "\xF0\xD2\xC9\xD7\xC5\xD4",
     "Привет"},
};

TEST(PageEncoding, StoredTextOfEachEncoding) {
  for (const PageCase& c : kPages) {
    auto [title, text] = stored(c.contentType, page(c.head, c.bytes));
    EXPECT_EQ(title, c.text) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// ToUTF8 is called directly and its whole output compared, since a built record would not show
// what happens to marks and markup. A UTF-8 mark stays in the output; a UTF-16 mark does not.
TEST(PageEncoding, MarksAndWholeDocumentRules) {
  struct Case {
    const char* name;
    const char* contentType;
    // Bodies with zero bytes are built with an explicit length, because a plain literal would end
    // at the first zero; changing such a body means changing its count. The big-endian case has 2
    // bytes of mark, 10 for five characters and 1 left over, 13 in all, and the odd byte becomes
    // U+FFFD.
    std::string body;
    std::string want;
  } cases[] = {
      {"UTF-8 mark over the header and the page", "text/html; charset=iso-8859-1",
       "\xEF\xBB\xBF<meta charset=shift_jis><p>\xC3\xA9", "\xEF\xBB\xBF<meta charset=shift_jis><p>\xC3\xA9"},
      {"UTF-16LE mark", "text/html; charset=iso-8859-1", std::string("\xFF\xFE<\0p\0>\0\xE9\0\xAC\x20", 12),
       "<p>\u00e9\u20ac"},
      {"UTF-16BE mark, odd last byte", "text/html", std::string("\xFE\xFF\0<\0p\0>\0\xE9\x20\xAC!", 13),
       "<p>\u00e9\u20ac\uFFFD"},
      {"UTF-16 markup without a mark", "text/html", std::string("<\0?\0x\0m\0l\0", 10), "<?xml"},
      {"a replacement encoding reads as one U+FFFD", "text/html", "<meta charset=iso-2022-kr><p>x",
       "\uFFFD"},
      {"an XML declaration", "text/html", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><p>\xF0",
       "<?xml version=\"1.0\" encoding=\"koi8-r\"?><p>П"},
      {"a declaration after the first 1,024 bytes does not count", "text/html",
       std::string(1020, ' ') + "<meta charset=koi8-r><p>\xC3\xA9", std::string(1020, ' ') + "<meta charset=koi8-r><p>é"},
      {"a body that is not text stays as it is", "application/pdf", "%PDF\xE9\xFF", "%PDF\xE9\xFF"},
      {"an image stays as it is", "image/png; charset=koi8-r", "\x89PNG\xF0", "\x89PNG\xF0"},
      {"other text follows its header", "text/plain; charset=windows-1251", "\xCF", "П"},
      {"other text without a charset stays", "text/css", "a{content:'\xE9'}", "a{content:'\xE9'}"},
  };
  // The 1,024-byte case puts its tag at offset 1,020, so just "<met" falls within the prescan's
  // reach. The tag counts as cut off, and the body, being valid UTF-8, passes through unchanged.
  for (const Case& c : cases) {
    http::Headers h;
    // The type decides whether a charset matters at all: image/png keeps its bytes even with one
    // in the header, text/plain follows its header, and text/css without one is left alone.
    h.Set("Content-Type", c.contentType);
    EXPECT_EQ(ToUTF8(h, c.body), c.want) << c.name;
  }
}

// The prescan reads the first bytes as browsers do, attribute rules and all.
TEST(PageEncoding, PrescanOfTheFirstBytes) {
  // The answer is the encoding's standard name, not the label as written: koi8-r gives KOI8-R. An
  // unclosed tag or quote gives nothing, while an unknown label lets the scan go on to the next
  // tag. In content="charsetx charset=gbk" the first "charset" has no equals sign after it, so the
  // search moves on to the second and finds GBK. A content value may stand on either side of
  // http-equiv, but counts only when that says content-type.
  struct Case {
    std::string bytes;
    const char* want;  // "" for none
  } cases[] = {
      {"<meta charset=koi8-r>", "KOI8-R"},
      {"<meta charset = ' KOI8-R '>", "KOI8-R"},
      {"<meta/charset=koi8-r>", "KOI8-R"},
      {"<meta\tcharset=\"koi8-r\"/>", "KOI8-R"},
      {"<metacharset=koi8-r>", ""},
      {"<meta charset=koi8-r", ""},                    // cut off: no answer
      {"<meta charset='koi8-r>", ""},                  // an unclosed quote runs off the end
      {"<meta charset=no-such><meta charset=koi8-r>", "KOI8-R"},
      {"<meta charset=koi8-r charset=big5>", "KOI8-R"},  // a repeated attribute is skipped
      {"<meta http-equiv=Content-Type content=\"text/html; charset=EUC-KR\">", "EUC-KR"},
      {"<meta content=\"text/html; charset='EUC-KR'\" http-equiv=content-type>", "EUC-KR"},
      {"<meta http-equiv=content-type content=\"charset = gbk ; x\">", "GBK"},
      {"<meta http-equiv=content-type content=\"charset='gbk\">", ""},
      {"<meta http-equiv=content-type content=\"charsetx charset=gbk\">", "GBK"},
      {"<meta http-equiv=refresh content=\"charset=gbk\">", ""},
      {"<meta http-equiv=content-type>", ""},
      {"<meta charset=utf-16be>", "UTF-8"},
      {"<meta charset=x-user-defined>", "windows-1252"},
      {"<meta charset=ascii>", "windows-1252"},
      {"<!--><meta charset=koi8-r>", "KOI8-R"},  // "<!-->" is a whole comment
      {"<!-- --><meta charset=koi8-r>", "KOI8-R"},
      {"<!-- <meta charset=big5> --><meta charset=koi8-r>", "KOI8-R"},
      {"<!-- <meta charset=big5>", ""},
      {"<!doctype html><meta charset=koi8-r>", "KOI8-R"},
      {"<! <meta charset=big5>><meta charset=koi8-r>", "KOI8-R"},
      {"<?php <meta charset=big5> ?><meta charset=koi8-r>", "KOI8-R"},
      {"</p <meta charset=big5>><meta charset=koi8-r>", "KOI8-R"},
      {"<div title=\"<meta charset=big5>\"><meta charset=koi8-r>", "KOI8-R"},
      {"<div title=<meta charset=big5>", ""},  // the value ends at the blank: "charset" is the div's
      {"<p/><meta charset=koi8-r>", "KOI8-R"},
      {"< meta charset=big5>", ""},  // "< " opens no tag, and "meta" alone is text
      {"<?xml version='1.0' encoding='Shift_JIS'?>", "Shift_JIS"},
      {"<?xml version='1.0' encoding = \"utf-16\"?>", "UTF-8"},
      {"<?xml version='1.0'?><meta charset=koi8-r>", "KOI8-R"},
      {" <?xml version='1.0' encoding='Shift_JIS'?>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PrescanEncoding(c.bytes), c.want) << c.bytes;
}

// Blanks around a label and its case are ignored, but the rest must match exactly: latin1 is known
// and latin-1 is not. Here utf-16 gives UTF-16LE, whereas the prescan turns a UTF-16 label into
// UTF-8. That swap belongs to markup alone; moved into this lookup, it would break the table
// below.
TEST(PageEncoding, LabelsBrowsersKnow) {
  struct Case {
    const char* label;
    // Empty for a label browsers do not know. That differs from "replacement", which is a known
    // encoding whose page reads as a single U+FFFD.
    const char* encoding;
  } cases[] = {
      {"utf8", "UTF-8"},         {" UTF-8\t", "UTF-8"},          {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"}, {"us-ascii", "windows-1252"}, {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"}, {"x-sjis", "Shift_JIS"},        {"windows-31j", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"}, {"windows-949", "EUC-KR"},    {"gb2312", "GBK"},
      {"big5-hkscs", "Big5"},    {"iso-8859-8-i", "ISO-8859-8-I"}, {"koi8-ru", "KOI8-U"},
      {"utf-16", "UTF-16LE"},    {"hz-gb-2312", "replacement"},  {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"iso-8859-16", "ISO-8859-16"}, {"utf-7", ""},              {"latin-1", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodingForLabel(c.label), c.encoding) << c.label;
}

// Bytes where ICU's tables differ from what browsers decode.
TEST(PageEncoding, DecodersAgreeWithBrowsers) {
  struct Case {
    const char* encoding;
    // A hex escape takes in every hex digit that follows, so a digit or a letter from A to F right
    // after one must be escaped too: \x82\x41 ends in an A, while \x82A would be one escape too
    // large for a char.
    std::string bytes;
    // The number of U+FFFD is part of the expectation. The UTF-8 bytes ED A0 80 give three, one a
    // byte, since A0 may not follow ED; the cut-off sequence E2 82 in kPages gives one for both
    // bytes.
    std::string want;
  } cases[] = {
      {"windows-1252", "\x80\x81\x8D\x9F", "€\u0081\u008d\u0178"},
      {"windows-874", "\xA1\xDB", "ก\uFFFD"},
      {"ISO-8859-16", "\xAA\xDE\xA4", "ȘȚ€"},
      {"KOI8-U", "\xAE\xBE\xA4", "ўЎє"},
      {"Shift_JIS", "\x80\x82\xA0\xA0\x82\x41", "\u0080あ\uFFFD\uFFFDA"},
      {"EUC-KR", "\x80\xB0\xA1\xC9\xA1", "\uFFFD가\uFFFD"},
      {"Big5", "\x88\x62\xA4\x40", "\u00ca\u0304\u4e00"},
      {"gb18030", std::string("\x80\x81\x30\x81\x30\x81 ", 7), "€\u0080\uFFFD "},
      {"EUC-JP", "\x8E\xB1\xA4\xA2\xFF", "ｱあ\uFFFD"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(Bx", "あx"},
      {"UTF-16LE", std::string("\x3D\xD8\x00\xDE\x00\xD8", 6), "😀\uFFFD"},
      {"UTF-8", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"replacement", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeToUTF8(c.bytes, c.encoding), c.want) << c.encoding;
}

// A site with one page per encoding class: the crawl stores each page's
// title as its visitors read it.
TEST(PageEncoding, CrawlStoresEachPageAsBrowsersReadIt) {
  struct SitePage {
    const char* path;
    const char* contentType;
    std::string body;
    const char* title;
  };
  // Two pages carry declarations that disagree: in /header-first the header beats the meta tag,
  // and in /mark-first the UTF-8 mark beats both.
  const SitePage pages[] = {
      {"/latin2", "text/html", page("<meta charset=iso-8859-2>", "Za\xBF\xF3\xB3\xE6"), "Zażółć"},
      {"/cp1251", "text/html", page("<meta charset=windows-1251>", "\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет"},
      {"/koi8", "text/html; charset=koi8-r", page("", "\xF0\xD2\xC9\xD7\xC5\xD4"), "Привет"},
      {"/sjis", "text/html", page("<meta charset=shift_jis>", "\x93\xFA\x96{\x8C\xEA"), "日本語"},
      {"/eucjp", "text/html",
       page("<meta http-equiv=Content-Type content='text/html; charset=euc-jp'>", "\xC6\xFC\xCB\xDC\xB8\xEC"),
       "日本語"},
      {"/gbk", "text/html", page("<meta charset=gbk>", "\xD6\xD0\xCE\xC4"), "中文"},
      {"/gb18030", "text/html", page("<meta charset=gb18030>", "\x95\x32\x82\x36"), "𠀀"},
      {"/big5", "text/html", page("<meta charset=big5>", "\xA4\xA4\xA4\xE5"), "中文"},
      {"/euckr", "text/html; charset=euc-kr", page("", "\xC7\xD1\xB1\xB9\xBE\xEE"), "한국어"},
      {"/fallback", "text/html", page("", "caf\xE9"), "café"},
      {"/header-first", "text/html; charset=koi8-r", page("<meta charset=windows-1251>", "\xF0\xD2\xC9\xD7"),
       "Прив"},
      {"/mark-first", "text/html; charset=koi8-r",
       "\xEF\xBB\xBF" + page("<meta charset=windows-1251>", "\xC3\xA9t\xC3\xA9"), "été"},
  };
  // The start page links to every entry of the table, so a page added there is crawled without
  // further wiring.
  std::string index = "<html><body>";
  for (const SitePage& p : pages) index += std::string("<a href='") + p.path + "'>x</a>";
  index += "</body></html>";

  testnet::LoopbackServer srv;
  // The handler answers each request itself, so no routes are registered. It refers to index and
  // pages, which are declared before srv and so outlive the server.
  srv.server().set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") {
      res.set_content(index, "text/html");
      return httplib::Server::HandlerResponse::Handled;
    }
    for (const SitePage& p : pages)
      if (req.path == p.path) {
        res.set_content(p.body, p.contentType);
        return httplib::Server::HandlerResponse::Handled;
      }
    // This also answers the request for the robots file, and a 404 there leaves every page
    // allowed.
    res.status = 404;
    return httplib::Server::HandlerResponse::Handled;
  });
  srv.Start();
  std::mutex mu;
  std::map<std::string, std::string> titles;
  auto s = New(base::Context::Background(), [](std::string_view, const std::string&) {});
  auto w = s->Crawl(
      base::Context::Background(), 7, srv.urlAs("localhost", "/"),
      [&](int64_t, const models::Result& r) {
        std::lock_guard lock(mu);
        // A page's record can arrive twice, first a provisional one without a title and then the
        // full one. Skipping empty titles keeps just the records that were built from a page.
        if (!r.Title.empty()) titles[r.URL] = r.Title;
        return base::Status{};
      },
      {});
  ASSERT_TRUE(w.Results.has_value());
  std::lock_guard lock(mu);
  // A page the crawl missed has no entry; operator[] then makes an empty title, which fails the
  // comparison and names the path. The key uses localhost because the crawl was started under that
  // name.
  for (const SitePage& p : pages) EXPECT_EQ(titles[srv.urlAs("localhost", p.path)], p.title) << p.path;
}

}  // namespace
}  // namespace scraper
