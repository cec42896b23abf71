// Records and helpers of the site-file methods: robots.txt, llms.txt, remote
// Markdown, sitemaps and the redirect checker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "db/queries.h"
#include "sitemap/read.h"

namespace app {

// The first llms.txt found on a property's host; both empty when none.
struct PropertyLlmTxt {
  std::string URL;   // the probe address asked for (not where redirects ended)
  std::string Text;  // the body as received
};
JSON_RECORD(PropertyLlmTxt, JSON_FIELD(PropertyLlmTxt, URL, "url"), JSON_FIELD(PropertyLlmTxt, Text, "text"))

struct RobotsTestResult {
  std::string URL;
  std::string UserAgent;
  bool Allowed = false;
  std::string Path;
  std::string MatchedDisallow;
  std::string Message;
  bool HasRobotsTxt = false;
};
JSON_RECORD(RobotsTestResult, JSON_FIELD(RobotsTestResult, URL, "url"),
            JSON_FIELD(RobotsTestResult, UserAgent, "user_agent"), JSON_FIELD(RobotsTestResult, Allowed, "allowed"),
            JSON_FIELD(RobotsTestResult, Path, "path", base::json::OmitEmpty),
            JSON_FIELD(RobotsTestResult, MatchedDisallow, "matched_disallow", base::json::OmitEmpty),
            JSON_FIELD(RobotsTestResult, Message, "message"),
            JSON_FIELD(RobotsTestResult, HasRobotsTxt, "has_robots_txt"))

struct SitemapSummary {
  std::string URL;
  std::string Type;
  std::string Source;
  int StatusCode = 0;
  std::string LastFetchedAt;  // RFC 3339 UTC, "" for the zero time
  int64_t URLCount = 0;
  std::string Error;
};
JSON_RECORD(SitemapSummary, JSON_FIELD(SitemapSummary, URL, "url"), JSON_FIELD(SitemapSummary, Type, "type"),
            JSON_FIELD(SitemapSummary, Source, "source"), JSON_FIELD(SitemapSummary, StatusCode, "status_code"),
            JSON_FIELD(SitemapSummary, LastFetchedAt, "last_fetched_at"),
            JSON_FIELD(SitemapSummary, URLCount, "url_count"), JSON_FIELD(SitemapSummary, Error, "error"))

struct SitemapURLEntry {
  std::string URL;
  std::string LastMod;
  double Priority = 0;
  std::string ChangeFreq;
};
JSON_RECORD(SitemapURLEntry, JSON_FIELD(SitemapURLEntry, URL, "url"),
            JSON_FIELD(SitemapURLEntry, LastMod, "lastmod", base::json::OmitEmpty),
            JSON_FIELD(SitemapURLEntry, Priority, "priority", base::json::OmitEmpty),
            JSON_FIELD(SitemapURLEntry, ChangeFreq, "changefreq", base::json::OmitEmpty))

struct RedirectCheckItem {
  std::string URL;
  std::string ExpectedFinalURL;
};
JSON_RECORD(RedirectCheckItem, JSON_FIELD(RedirectCheckItem, URL, "url"),
            JSON_FIELD(RedirectCheckItem, ExpectedFinalURL, "expected_final_url"))

struct RedirectCheckResult {
  std::string URL;
  int StatusCode = 0;
  std::string FinalURL;
  std::string Error;
  std::string ExpectedFinalURL;
  bool Match = false;
};
JSON_RECORD(RedirectCheckResult, JSON_FIELD(RedirectCheckResult, URL, "url"),
            JSON_FIELD(RedirectCheckResult, StatusCode, "status_code"),
            JSON_FIELD(RedirectCheckResult, FinalURL, "final_url"), JSON_FIELD(RedirectCheckResult, Error, "error"),
            JSON_FIELD(RedirectCheckResult, ExpectedFinalURL, "expected_final_url"),
            JSON_FIELD(RedirectCheckResult, Match, "match"))

// The sitemap reader, under the names the walk and its tests use.
using sitemap::ParsedSitemap;
using sitemap::parseSitemapXML;

struct SitemapSeed {
  std::string URL;
  std::string Source;  // "robots" or "default"
};
// The Sitemap lines of robots.txt in file order, then the two well-known
// addresses of the host; each address once.
std::vector<SitemapSeed> sitemapDiscoverySeeds(std::string_view scheme, std::string_view host,
                                               std::string_view robotsText);

// Where a property's site files live: its address's scheme ("https" when it
// has none) and host with port; its path, query and user information are
// not part of it.
struct SiteRoot {
  std::string scheme;
  std::string host;
  std::string at(std::string_view path) const { return scheme + "://" + host + std::string(path); }
};
base::Result<SiteRoot> propertySiteRoot(const base::Context& ctx, const db::Queries& q, int64_t propertyID);

}  // namespace app
