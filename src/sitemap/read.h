// Fetched sitemap bodies read as the sitemaps protocol. No network and no
// database here: the walk fetches the files and stores what this reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/page_records.h"

namespace sitemap {

// A fetched sitemap body read as the sitemaps protocol: Type "index" with
// the child addresses, or "urlset" with the entries. Elements match by local
// name in any namespace; a body that is not well-formed gives no entries,
// unless it was cut at a read cap (cut): then the entries (or children) read
// before the cut are kept, and an entry the cut runs through is dropped.
struct ParsedSitemap {
  std::string Type;
  std::vector<db::SitemapURL> Entries;
  std::vector<std::string> Children;
};
ParsedSitemap parseSitemapXML(std::string_view body, bool cut = false);

}  // namespace sitemap
