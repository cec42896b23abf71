// Routes and bodies that play a hostile web site on a loopback test server:
// sitemap trees without end, small compressed files that open into huge
// ones, redirect loops that never repeat an address, and pages nested deeper
// than any real one. Each route names its own links from the request's Host,
// so the same server can be reached under several host names.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "net/compress.h"

namespace hostile {

inline std::string origin(const httplib::Request& req) { return "http://" + req.get_header_value("Host"); }

// "/tree/<fanout>/<n>.xml": a sitemap index of fanout children
// "/tree/<fanout>/<n*fanout+i>.xml", each an index of the same kind: a tree of
// indexes that never ends and never names an address twice.
inline void SitemapTree(httplib::Server& s) {
  s.Get(R"(/tree/(\d+)/(\d+)\.xml)", [](const httplib::Request& req, httplib::Response& res) {
    unsigned long long fanout = std::stoull(req.matches[1]), n = std::stoull(req.matches[2]);
    std::string xml = "<sitemapindex>";
    for (unsigned long long i = 1; i <= fanout; ++i)
      xml += "<sitemap><loc>" + origin(req) + "/tree/" + std::to_string(fanout) + "/" +
             std::to_string(n * fanout + i) + ".xml</loc></sitemap>";
    res.set_content(xml + "</sitemapindex>", "application/xml");
  });
}

// A urlset padded with blanks to size bytes, gzip-compressed: about a
// thousandth of its size on the wire. Made once per size.
inline const std::string& CompressedSitemap(size_t size) {
  static std::string cached;
  static size_t cachedSize = 0;
  if (cachedSize != size) {
    std::string open = "<urlset><url><loc>https://bomb.test/</loc></url>";
    std::string close = "</urlset>";
    std::string plain = open + std::string(size - open.size() - close.size(), ' ') + close;
    cached = testnet::Gzip(plain);
    cachedSize = size;
  }
  return cached;
}

// "/bombs/<count>.xml": an index of count children "/bomb/<i>.xml.gz", each
// the compressed sitemap above opening to size bytes.
inline void SitemapBombs(httplib::Server& s, size_t size) {
  const std::string& gz = CompressedSitemap(size);
  s.Get(R"(/bombs/(\d+)\.xml)", [](const httplib::Request& req, httplib::Response& res) {
    std::string xml = "<sitemapindex>";
    for (int i = 0; i < std::stoi(req.matches[1]); ++i)
      xml += "<sitemap><loc>" + origin(req) + "/bomb/" + std::to_string(i) + ".xml.gz</loc></sitemap>";
    res.set_content(xml + "</sitemapindex>", "application/xml");
  });
  s.Get(R"(/bomb/\d+\.xml\.gz)", [&gz](const httplib::Request&, httplib::Response& res) {
    res.set_content(gz, "application/gzip");
  });
}

// "/loop/<n>": a redirect to "/loop/<n+1>", for ever.
inline void RedirectLoop(httplib::Server& s) {
  s.Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/loop/" + std::to_string(std::stoull(req.matches[1]) + 1), 302);
  });
}

// An HTML page whose body holds depth nested elements of tag (each opened
// and never closed when unclosed), then a paragraph of text and a link.
inline std::string NestedHTML(size_t depth, std::string_view tag = "div", bool unclosed = false) {
  std::string open = "<" + std::string(tag) + ">";
  std::string close = "</" + std::string(tag) + ">";
  std::string out = "<!doctype html><html><head><title>Deep</title></head><body>";
  out.reserve(out.size() + depth * (open.size() + close.size()) + 128);
  for (size_t i = 0; i < depth; ++i) out += open;
  out += "<p>Deep text at the bottom.</p><a href='/after'>after</a>";
  if (!unclosed)
    for (size_t i = 0; i < depth; ++i) out += close;
  return out + "</body></html>";
}

// An HTML page titled title whose body is body.
inline std::string Page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

inline std::string JSONLDPage(const std::string& json) {
  return Page("LD", "<script type=\"application/ld+json\">" + json + "</script>");
}

// One JSON-LD item with an @id of idBytes and that many properties the
// vocabulary does not know: each finding starts with the item's label, which
// holds the @id.
inline std::string UnknownPropertiesJSONLD(size_t idBytes, int properties) {
  std::string out = R"({"@context":"https://schema.org","@type":"Thing","@id":"https://site.test/)" +
                    std::string(idBytes, 'i') + "\"";
  for (int i = 0; i < properties; ++i) out += ",\"unknown" + std::to_string(i) + "\":1";
  return out + "}";
}

// A list of n empty JSON-LD items, two findings each.
inline std::string EmptyItemsJSONLD(size_t n) {
  std::string out = "[{}";
  out.reserve(3 * n + 2);
  for (size_t i = 1; i < n; ++i) out += ",{}";
  return out + "]";
}

// One div with n distinct attributes.
inline std::string ManyAttributes(int n) {
  std::string out = "<div";
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=1";
  return out + ">many attributes</div>";
}

// Units that go into MathML, on into SVG through an annotation-xml, back to
// HTML through a foreignObject, and open a formatting element before text:
// the tree builder nests five deeper per unit.
inline std::string ForeignNesting(int units) {
  std::string out;
  for (int i = 0; i < units; ++i) out += "<math><annotation-xml><svg><foreignObject><p><b>x";
  return out;
}

}  // namespace hostile
