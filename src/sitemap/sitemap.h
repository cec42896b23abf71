// The generated sitemap: which stored pages a sitemap lists, and the URL
// set, sitemap index and zip archive documents of the sitemap protocol 0.9.
// No database and no window here: the service reads the pages and saves
// the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text_table.h"
#include "base/timeutil.h"

namespace sitemap {

inline constexpr std::string_view kNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";
// The protocol's limit of addresses per URL set, also the size of each part
// of an archive.
inline constexpr size_t kMaxURLs = 50000;

// One stored page offered to the generator; UpdatedAt is the zero time when
// unknown.
struct Candidate {
  std::string URL;
  int64_t StatusCode = 0;
  int64_t RedirectCount = 0;
  std::string CanonicalURL;
  std::string XRobotsTag;
  base::SysTime UpdatedAt{};
};

// One address of a sitemap; LastMod is the zero time when unknown.
struct Entry {
  std::string Loc;
  base::SysTime LastMod{};
  bool operator==(const Entry&) const = default;
};

// The candidates a sitemap lists: status 200, no redirect, no noindex,
// their own canonical, one per merge key (the first read wins), sorted by
// address.
std::vector<Entry> FilterIndexable(const std::vector<Candidate>& candidates);

// The same choice made one candidate at a time, in the order read, so that
// a reader of stored rows holds the pages kept and not every row it read.
class IndexableFilter {
 public:
  // A filter that only counts keeps no entries: Take gives none.
  explicit IndexableFilter(bool keepEntries = true) : keepEntries_(keepEntries) {}
  IndexableFilter(const IndexableFilter&) = delete;  // its key table points into its own arena
  IndexableFilter& operator=(const IndexableFilter&) = delete;

  void Offer(const Candidate& c);
  // The entries kept, sorted by address; the filter is empty afterwards.
  std::vector<Entry> Take();
  // How many entries Take would give.
  size_t Count() const { return count_; }

 private:
  bool keepEntries_ = true;
  size_t count_ = 0;
  std::vector<Entry> kept_;
  // The merge keys of the pages kept: a site's worth of keys, held in one
  // array of slots and copied into blocks rather than one node each.
  base::TextArena keys_;
  base::TextTable<char> seen_{0, &keys_};
};
// Whether an X-Robots-Tag keeps the page out: it mentions "noindex" or
// "none" anywhere, in any case.
bool hasNoindex(std::string_view xRobotsTag);
// Whether the canonical (possibly relative, blank meaning none) names the
// page itself.
bool isSelfCanonical(std::string_view pageURL, std::string_view canonical);
// The same answer by the general route (parse both, resolve, compare), which
// isSelfCanonical takes for whatever its shortcut does not decide.
bool isSelfCanonicalByParsing(std::string_view pageURL, std::string_view canonical);

// A urlset document of at most kMaxURLs entries, each lastmod the UTC date.
base::Result<std::string> BuildURLSetXML(std::span<const Entry> entries);
// A sitemapindex document naming each location, every lastmod the UTC date
// of at (none when at is the zero time).
base::Result<std::string> BuildSitemapIndexXML(const std::vector<std::string>& locations, base::SysTime at);

// Text escaped as XML character data.
std::string escapeXML(std::string_view text);

// A zip archive of parts of kMaxURLs entries ("sitemap-1.xml", ...) and
// "sitemap-index.xml" naming them as indexBase + part name (indexBase may
// be empty: bare names), every lastmod of the index the UTC date of now.
// Every entry is deflated and carries no modification time.
base::Result<std::string> BuildSitemapArchive(const std::vector<Entry>& entries, std::string_view indexBase,
                                              base::SysTime now);

}  // namespace sitemap
