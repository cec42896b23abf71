// The result pages the browser pass loads, and how each is read.
#include "base/log.h"
#include "insearch/insearch.h"

namespace insearch {

// The order is a contract with parseBrowserPages, which picks the parser by index. Two bases give
// 3 + 2 * 3 = 9 pages: 3 to 5 belong to the first base, 6 to 8 to the second.
std::vector<std::string> browserPageList(const Engines& e, std::string_view query,
                                         const std::vector<std::string>& searxBases) {
  std::vector<std::string> pages = {GoogleURL(e, query), BingURL(e, query), DuckDuckGoURL(e, query, 0)};
  for (const auto& b : searxBases)
    for (int pageno = 1; pageno <= 3; ++pageno) pages.push_back(SearxHTMLURL(b, query, pageno));
  return pages;
}

// A page that failed to load must keep its place as an empty string; removing it would shift later
// pages to the wrong parser. Addresses found by several engines are not merged here.
std::vector<WebResult> parseBrowserPages(const std::vector<std::string>& pageList,
                                         const std::vector<std::string>& htmlByPage) {
  std::vector<WebResult> out;
  for (size_t i = 0; i < htmlByPage.size() && i < pageList.size(); ++i) {
    const std::string& html = htmlByPage[i];
    if (html.empty()) continue;
    std::vector<WebResult> found;
    std::string source;
    switch (i) {
      case 0:
        found = parseGoogleHTMLResults(html);
        source = "google";
        if (!found.empty()) base::Logf("insearch: browser Google: {} results", found.size());
        break;
      case 1:
        found = parseBingHTMLResults(html);
        source = "bing";
        if (!found.empty()) base::Logf("insearch: browser Bing: {} results", found.size());
        break;
      case 2:
        // The page's own address is the base against which its relative redirect links are
        // resolved.
        found = parseDuckDuckGoHTMLResults(html, pageList[2]);
        source = "duckduckgo";
        if (!found.empty()) base::Logf("insearch: browser DuckDuckGo: {} results", found.size());
        break;
      default:
        found = parseSearxngHTMLResults(html);
        source = "searxng";
        // The number counts SearXNG pages across all bases from 1: index 3 logs 1, and index 6,
        // the second base's first page, logs 4.
        if (!found.empty()) base::Logf("insearch: browser SearxNG({}): {} results", i - 2, found.size());
        break;
    }
    for (auto& r : found) {
      r.Source = source;
      out.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace insearch
