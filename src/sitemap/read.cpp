/*
 * Turns the bytes of a fetched sitemap into child addresses or page entries. A text search for the
 * index root picks the kind, then one streaming pass of libxml2's reader gathers each item's
 * fields into a map and hands it to a callback, which trims the values and drops items with no
 * loc. The pass reports whether the root was closed, and that decides if the items already stored
 * are kept.
 */
#include "sitemap/read.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <charconv>
#include <functional>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "base/strings.h"

namespace sitemap {

namespace {

// Drops the reader's error reports; a parse failure shows only as a read result other than 1.
void silentStructured(void*, xmlErrorPtr) {}

bool containsFold(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    // Jumps to the next exact match of the needle's first byte, so a needle must start with a byte
    // that has no case, such as "<".
    i = hay.find(needle[0], i);
    if (i == std::string_view::npos || i + needle.size() > hay.size()) return false;
    if (base::AsciiEqualFold(hay.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// strconv-style: the whole trimmed text must be a finite number, else 0.
double parsePriority(std::string_view s) {
  s = base::TrimSpace(s);
  // from_chars accepts no leading plus, so "+0.5" loses it here.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Leftover text fails the end test, so "0.8x" gives 0; isfinite turns away "inf" and "nan",
  // which from_chars accepts.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

std::string_view name(const xmlChar* n) { return n ? reinterpret_cast<const char*>(n) : std::string_view(); }

// Reads the direct children of the root named item; for each, the text of
// its direct children by local name, handed to take as the item ends. False
// when the document is not well-formed up to the end of its root element
// (the items taken before the fault stay taken).
using Item = std::unordered_map<std::string, std::string>;
bool readItems(std::string_view body, std::string_view item, const std::function<void(const Item&)>& take) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  xmlTextReaderPtr r = xmlReaderForMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!r) return false;
  xmlTextReaderSetStructuredErrorHandler(r, silentStructured, nullptr);
  bool inItem = false, inField = false, done = false;
  Item cur;
  std::string field, text;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    int type = xmlTextReaderNodeType(r);
    int depth = xmlTextReaderDepth(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      bool empty = xmlTextReaderIsEmptyElement(r) == 1;
      // A self-closed root yields no end-element node, so done has to be set here.
      if (depth == 0 && empty) {
        done = true;
        break;
      }
      if (depth == 1) {
        inItem = name(xmlTextReaderConstLocalName(r)) == item;
        cur.clear();
        // A self-closed item gets no end node either, so it is handed over at once, without
        // fields.
        if (inItem && empty) {
          take(cur);
          inItem = false;
        }
      } else if (depth == 2 && inItem) {
        field = name(xmlTextReaderConstLocalName(r));
        text.clear();
        inField = !empty;
        if (empty) cur[field] = "";
      }
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
               type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
      // With the root at depth 0, an item is at 1, its field at 2 and the field's text at 3; text
      // nested deeper is skipped. Text and CDATA can arrive as several nodes, hence the appending.
      if (inField && depth == 3) text += name(xmlTextReaderConstValue(r));
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (depth == 2 && inField) {
        // A repeated field overwrites the earlier one, so the last loc of an item wins.
        cur[field] = text;
        inField = false;
      } else if (depth == 1 && inItem) {
        take(cur);
        cur.clear();
        inItem = false;
      } else if (depth == 0) {
        done = true;
        break;
      }
    }
  }
  xmlFreeTextReader(r);
  return done;
}

std::string trimmed(const Item& it, const std::string& key) {
  auto f = it.find(key);
  return f == it.end() ? std::string() : std::string(base::TrimSpace(f->second));
}

}  // namespace

ParsedSitemap parseSitemapXML(std::string_view body, bool cut) {
  ParsedSitemap out;
  if (containsFold(body, "<sitemapindex")) {
    out.Type = "index";
    bool whole = readItems(body, "sitemap", [&](const Item& it) {
      if (std::string loc = trimmed(it, "loc"); !loc.empty()) out.Children.push_back(std::move(loc));
    });
    if (!whole && !cut) out.Children.clear();
    return out;
  }
  out.Type = "urlset";
  bool whole = readItems(body, "url", [&](const Item& it) {
    std::string loc = trimmed(it, "loc");
    if (loc.empty()) return;
    out.Entries.push_back(db::SitemapURL{.URL = std::move(loc),
                                         .LastMod = trimmed(it, "lastmod"),
                                         .Priority = parsePriority(trimmed(it, "priority")),
                                         .ChangeFreq = trimmed(it, "changefreq")});
  });
  if (!whole && !cut) out.Entries.clear();
  return out;
}

}  // namespace sitemap
