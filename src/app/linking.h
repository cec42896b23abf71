// Helpers of the internal-linking views and the site trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/linking.h"
#include "models/result.h"

namespace app {

// One stored page as both site trees use it.
struct sitePageMeta {
  std::string ID;
  std::string URL;
  std::string Title;
  int64_t StatusCode = 0;
  int64_t IssueCount = 0;
  std::string WorstIssueSeverity;
};

// The more severe of two severity texts ("error" > "warning" > "info" >
// anything else, letter case ignored); equal levels keep a. Returns the
// argument as written.
std::string worseSeverity(const std::string& a, const std::string& b);
// The non-empty segments of a URL path, "." dropped ("..": kept).
std::vector<std::string> pathSegments(std::string_view path);
// The host (with any port) of a start address that is no stored page; the
// text itself when it does not parse or has no host.
std::string seedLabel(const std::string& address);
std::string pathOrSlash(const std::string& path);

// A page's topics: its extracted people, places, organisations and events
// as stored, then its trimmed title when there is one.
std::vector<std::string> collectTopics(const std::optional<models::ExtractedEntities>& entities,
                                       std::string_view title);

// The link graph's records as its codec writes them, appended to out: a
// node, and an edge whose to address is given already quoted (the edges of
// a target come one after another, so its address is quoted once for all).
void appendSiteGraphNode(std::string& out, const models::SiteGraphNode& n);
void appendSiteGraphEdge(std::string& out, std::string_view from, std::string_view quotedTo);

}  // namespace app
