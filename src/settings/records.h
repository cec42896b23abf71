// The records the settings store keeps, one JSON value per key of app_settings,
// and their stored JSON form. Field order here is the order written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "models/result.h"

namespace settings {

using base::json::EmptyList;
using base::json::OmitEmpty;

// Where the crawler may find proxies, and whether it uses them at all.
struct ProxySettings {
  bool Enabled = false;
  std::string ListURL;  // a plain-text list, one proxy address per line
  bool operator==(const ProxySettings&) const = default;
};
JSON_RECORD(ProxySettings, JSON_FIELD(ProxySettings, Enabled, "enabled"),
            JSON_FIELD(ProxySettings, ListURL, "list_url"))

// Integration name -> field name -> text ("jira" -> "api_token" -> ...).
// A switch field is on when its text is exactly "true".
using Integrations = std::map<std::string, std::map<std::string, std::string>>;

struct PropertyGoogleConnectionConfig {
  int64_t GoogleAccountID = 0;  // the integration account linked to the property
  bool operator==(const PropertyGoogleConnectionConfig&) const = default;
};
JSON_RECORD(PropertyGoogleConnectionConfig,
            JSON_FIELD(PropertyGoogleConnectionConfig, GoogleAccountID, "google_account_id"))

struct CompetitorMonitoringSiteSnapshot {
  std::string Domain;
  std::string Name;
  int64_t CrawlPropertyID = 0;
  int64_t PageCount = 0;
  int64_t EntityCount = 0;
  int64_t PagesWithIssues = 0;
  int64_t OrphanPages = 0;
  int64_t BrokenLinks = 0;
  bool operator==(const CompetitorMonitoringSiteSnapshot&) const = default;
};
JSON_RECORD(CompetitorMonitoringSiteSnapshot, JSON_FIELD(CompetitorMonitoringSiteSnapshot, Domain, "domain"),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, Name, "name", OmitEmpty),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, CrawlPropertyID, "crawl_property_id", OmitEmpty),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, PageCount, "page_count"),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, EntityCount, "entity_count"),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, PagesWithIssues, "pages_with_issues"),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, OrphanPages, "orphan_pages"),
            JSON_FIELD(CompetitorMonitoringSiteSnapshot, BrokenLinks, "broken_links"))

struct CompetitorMonitoringSnapshot {
  int64_t PropertyID = 0;  // also names the key it is stored under
  std::string CapturedAt;
  int64_t YourPages = 0;
  std::vector<CompetitorMonitoringSiteSnapshot> Competitors;
  bool operator==(const CompetitorMonitoringSnapshot&) const = default;
};
JSON_RECORD(CompetitorMonitoringSnapshot, JSON_FIELD(CompetitorMonitoringSnapshot, PropertyID, "property_id"),
            JSON_FIELD(CompetitorMonitoringSnapshot, CapturedAt, "captured_at"),
            JSON_FIELD(CompetitorMonitoringSnapshot, YourPages, "your_pages"),
            JSON_FIELD(CompetitorMonitoringSnapshot, Competitors, "competitors"))

struct PropertyCompetitor {
  std::string Domain;
  std::string Name;
  std::string Reason;
  std::string Source;   // "manual" unless something else added it
  std::string AddedAt;  // RFC 3339, UTC
  bool Selected = false;
  int64_t CrawlPropertyID = 0;
  std::string CrawlStatus;
  std::string LastCrawlError;
  bool operator==(const PropertyCompetitor&) const = default;
};
JSON_RECORD(PropertyCompetitor, JSON_FIELD(PropertyCompetitor, Domain, "domain"),
            JSON_FIELD(PropertyCompetitor, Name, "name", OmitEmpty),
            JSON_FIELD(PropertyCompetitor, Reason, "reason", OmitEmpty),
            JSON_FIELD(PropertyCompetitor, Source, "source"),
            JSON_FIELD(PropertyCompetitor, AddedAt, "added_at", OmitEmpty),
            JSON_FIELD(PropertyCompetitor, Selected, "selected", OmitEmpty),
            JSON_FIELD(PropertyCompetitor, CrawlPropertyID, "crawl_property_id", OmitEmpty),
            JSON_FIELD(PropertyCompetitor, CrawlStatus, "crawl_status", OmitEmpty),
            JSON_FIELD(PropertyCompetitor, LastCrawlError, "last_crawl_error", OmitEmpty))

// How a crawl logs in through a form before it starts.
struct CrawlFormAuth {
  std::string LoginURL;
  std::string Username;
  std::string Password;  // a credential: kept in the secret store, never in the row
  std::string UsernameSelector;
  std::string PasswordSelector;
  std::string SubmitSelector;
  bool operator==(const CrawlFormAuth&) const = default;
};
JSON_RECORD(CrawlFormAuth, JSON_FIELD(CrawlFormAuth, LoginURL, "login_url"),
            JSON_FIELD(CrawlFormAuth, Username, "username"), JSON_FIELD(CrawlFormAuth, Password, "password"),
            JSON_FIELD(CrawlFormAuth, UsernameSelector, "username_selector"),
            JSON_FIELD(CrawlFormAuth, PasswordSelector, "password_selector"),
            JSON_FIELD(CrawlFormAuth, SubmitSelector, "submit_selector"))

struct PropertyCrawlConfig {
  std::string UserAgent;
  std::map<std::string, std::string> Headers;
  bool JSRendering = false;
  std::string BrowserPath;
  std::string Scope = "registrable";  // "host" or "registrable"
  std::string CookieHeader;           // a credential, like CrawlFormAuth::Password
  std::optional<CrawlFormAuth> FormAuth;
  std::string JsonldValidationMode;  // "google" or "strict"; empty reads as "strict"
  bool operator==(const PropertyCrawlConfig&) const = default;
};
JSON_RECORD(PropertyCrawlConfig, JSON_FIELD(PropertyCrawlConfig, UserAgent, "user_agent"),
            JSON_FIELD(PropertyCrawlConfig, Headers, "headers", EmptyList),
            JSON_FIELD(PropertyCrawlConfig, JSRendering, "js_rendering"),
            JSON_FIELD(PropertyCrawlConfig, BrowserPath, "browser_path"),
            JSON_FIELD(PropertyCrawlConfig, Scope, "scope"),
            JSON_FIELD(PropertyCrawlConfig, CookieHeader, "cookie_header", OmitEmpty),
            JSON_FIELD(PropertyCrawlConfig, FormAuth, "form_auth", OmitEmpty),
            JSON_FIELD(PropertyCrawlConfig, JsonldValidationMode, "jsonld_validation_mode", OmitEmpty))

using PropertyExtractor = models::PropertyExtractor;

struct CWVRef {
  int64_t LCPMs = 0;
  bool Pass = false;
  bool operator==(const CWVRef&) const = default;
};
JSON_RECORD(CWVRef, JSON_FIELD(CWVRef, LCPMs, "lcp_ms"), JSON_FIELD(CWVRef, Pass, "pass"))

// What a property looked like after a crawl, for the change alerts.
struct MonitorBaseline {
  std::string CapturedAt;
  std::string RobotsHash;
  int64_t SitemapURLCount = 0;
  std::vector<std::string> NoindexURLs;
  std::map<std::string, CWVRef> PageCWV;  // page address -> its Core Web Vitals
  bool operator==(const MonitorBaseline&) const = default;
};
JSON_RECORD(MonitorBaseline, JSON_FIELD(MonitorBaseline, CapturedAt, "captured_at"),
            JSON_FIELD(MonitorBaseline, RobotsHash, "robots_hash"),
            JSON_FIELD(MonitorBaseline, SitemapURLCount, "sitemap_url_count"),
            JSON_FIELD(MonitorBaseline, NoindexURLs, "noindex_urls", OmitEmpty),
            JSON_FIELD(MonitorBaseline, PageCWV, "page_cwv", OmitEmpty))

// The property's last fetched robots.txt.
struct PropertyRobotsConfig {
  std::string Content;
  std::string FetchedAt;  // RFC 3339, UTC; empty when never fetched
  bool operator==(const PropertyRobotsConfig&) const = default;
};
JSON_RECORD(PropertyRobotsConfig, JSON_FIELD(PropertyRobotsConfig, Content, "content"),
            JSON_FIELD(PropertyRobotsConfig, FetchedAt, "fetched_at"))

}  // namespace settings
