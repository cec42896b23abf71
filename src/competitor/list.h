// The saved competitor list of a property: domain clean-up, the crawl
// properties that hold competitor crawls, and the list arithmetic of a save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/queries.h"
#include "settings/records.h"

namespace competitor {

// "Competitor · ": the name prefix of every competitor crawl property (the
// middle dot is two bytes, so the prefix is 14).
inline constexpr std::string_view kCrawlPropertyPrefix = "Competitor \xC2\xB7 ";

// The bare host of a domain or address a user typed: lower-cased, trimmed,
// one "https://" then one "http://" dropped, the host taken from an address
// with a path (port and IPv6 brackets dropped with it), a leading "www."
// dropped. Empty when nothing usable is left.
std::string NormalizeCompetitorDomain(std::string_view text);

// "https://" + the domain normalised twice + "/".
std::string CompetitorHomeURL(std::string_view domain);

// Whether a property of this name holds a competitor crawl: its trimmed name
// begins with kCrawlPropertyPrefix.
bool IsCompetitorCrawlPropertyName(std::string_view name);

// The crawl error of a competitor crawl that ended without one page that
// answered: its crawl property holds nothing to compare.
inline constexpr std::string_view kNothingCrawled =
    "no page of the site could be crawled: every page failed or answered with an error status";

// Whether the entry's crawl property holds pages to compare: it has one, and
// its crawl did not end with nothing crawled. A failed competitor counts as
// failed, not as an empty site.
bool HasCrawlData(const settings::PropertyCompetitor& c);
bool CrawlFailed(const settings::PropertyCompetitor& c);

// The crawl properties of entries whose domain left the list, in the order of
// the previous list, each once; never propertyID itself.
std::vector<int64_t> CrawlPropertyIDsRemoved(int64_t propertyID, const std::vector<settings::PropertyCompetitor>& previous,
                                             const std::vector<settings::PropertyCompetitor>& next);

// The id of the first property (in the order given) whose address equals
// address once both are trimmed, lower-cased and stripped of one trailing
// "/"; 0 when none does.
int64_t FindPropertyIDByURL(const std::vector<db::Property>& properties, std::string_view address);

}  // namespace competitor
