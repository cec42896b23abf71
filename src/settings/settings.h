// The settings store: every setting of the program, global or per property, as
// one JSON value per key of app_settings. It is the only code that touches that
// table. Each setting has a typed getter and setter that fill in defaults,
// normalise a few values and stamp times.
//
// Contract shared by every function below:
// - db is the database handle (the pool) or a transaction on it.
// - An absent database handle, or a property id of 0, makes a getter return
//   its default and a setter do nothing, both without error.
// - A missing row, a NULL value or an empty text reads as the default.
// - A stored value that does not decode is an error until the key is written
//   again. Database errors come back unchanged.
// - Credentials (CrawlFormAuth::Password, PropertyCrawlConfig::CookieHeader,
//   the values of credential headers in PropertyCrawlConfig::Headers (see
//   IsCredentialHeader; the row keeps the name with an empty value), the
//   password of the proxy list address (the row keeps the address without it)
//   and the integration fields "api_token" and "api_key") live in the secret store
//   (CurrentSecretStore()), not in value_json. A setter with a non-empty
//   credential fails, writing nothing, when the secret store is not ready; a
//   getter then returns the record without it. A credential found inline in a
//   stored value (an older file) is used and, when the secret store is ready,
//   moved there on that read.
// - Times written are RFC 3339 in UTC with whole seconds ("2026-03-01T09:30:00Z").
// - No lock and no cache: any task may call; the last write of a key wins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timeutil.h"
#include "db/sql.h"
#include "settings/records.h"

namespace settings {

// The proxy list used when none is set: a public free-proxy list, plain text,
// one address (http://, socks4:// or socks5://) per line.
inline constexpr const char* kBuiltInProxyListURL =
    "https://cdn.jsdelivr.net/gh/proxifly/free-proxy-list@main/proxies/all/data.txt";

inline constexpr const char* kProxyKey = "proxy";
inline constexpr const char* kIntegrationsKey = "integrations";
// Per-property keys: the prefix directly followed by the id in decimal.
inline constexpr const char* kGoogleConnectionPrefix = "property_google_connection:";
inline constexpr const char* kCompetitorMonitoringPrefix = "competitor_monitoring:";
inline constexpr const char* kCompetitorsPrefix = "property_competitors:";
inline constexpr const char* kCrawlConfigPrefix = "property_crawl_config:";
inline constexpr const char* kExtractorsPrefix = "property_extractors:";
inline constexpr const char* kMonitorBaselinePrefix = "property_monitor_baseline:";
inline constexpr const char* kRobotsPrefix = "property_robots_txt:";

std::string PropertyKey(std::string_view prefix, int64_t id);

using base::Context;
using base::Result;
using base::Status;

Result<ProxySettings> GetProxySettings(const Context& ctx, db::DBTX* db);
// An empty ListURL stores the built-in list.
Status SetProxySettings(const Context& ctx, db::DBTX* db, ProxySettings p);

Result<Integrations> GetIntegrations(const Context& ctx, db::DBTX* db);
Status SetIntegrations(const Context& ctx, db::DBTX* db, const Integrations& m);

// 0 when the property has no chosen account.
Result<int64_t> GetPropertyGoogleConnection(const Context& ctx, db::DBTX* db, int64_t id);
// Account id 0 deletes the key.
Status SetPropertyGoogleConnection(const Context& ctx, db::DBTX* db, int64_t id, int64_t accountID);

Result<std::optional<CompetitorMonitoringSnapshot>> GetCompetitorMonitoringSnapshot(const Context& ctx,
                                                                                    db::DBTX* db, int64_t id);
// Stored under the key of snap.PropertyID.
Status SetCompetitorMonitoringSnapshot(const Context& ctx, db::DBTX* db, const CompetitorMonitoringSnapshot& snap);
Status SetCompetitorMonitoringSnapshot(const Context& ctx, db::DBTX* db, int64_t id, std::string capturedAt,
                                       int64_t yourPages, std::vector<CompetitorMonitoringSiteSnapshot> competitors);

Result<std::vector<PropertyCompetitor>> GetPropertyCompetitors(const Context& ctx, db::DBTX* db, int64_t id);
// Entries without AddedAt get the current time, without Source "manual".
Status SetPropertyCompetitors(const Context& ctx, db::DBTX* db, int64_t id, std::vector<PropertyCompetitor> list);
// Sets CrawlStatus and LastCrawlError on every entry, in every property's
// competitor list, whose CrawlPropertyID is crawlPropertyID. True when any
// entry changed. Undecodable lists are skipped.
Result<bool> UpdateCompetitorCrawlStatusForCrawlProperty(const Context& ctx, db::DBTX* db, int64_t crawlPropertyID,
                                                        std::string_view status, std::string_view errorText);
// Whether any property's competitor list other than exceptPropertyID's
// holds an entry whose CrawlPropertyID is crawlPropertyID. Undecodable lists
// are skipped.
Result<bool> CompetitorCrawlPropertyInOtherLists(const Context& ctx, db::DBTX* db, int64_t crawlPropertyID,
                                                 int64_t exceptPropertyID);

Result<PropertyCrawlConfig> GetPropertyCrawlConfig(const Context& ctx, db::DBTX* db, int64_t id);
Status SetPropertyCrawlConfig(const Context& ctx, db::DBTX* db, int64_t id, PropertyCrawlConfig cfg);

Result<std::vector<PropertyExtractor>> GetPropertyExtractors(const Context& ctx, db::DBTX* db, int64_t id);
Status SetPropertyExtractors(const Context& ctx, db::DBTX* db, int64_t id, const std::vector<PropertyExtractor>& list);

Result<MonitorBaseline> GetPropertyMonitorBaseline(const Context& ctx, db::DBTX* db, int64_t id);
// An empty CapturedAt gets the current time.
Status SetPropertyMonitorBaseline(const Context& ctx, db::DBTX* db, int64_t id, MonitorBaseline b);

// The stored robots.txt text and its fetch time; both empty when none is stored.
Result<PropertyRobotsConfig> GetPropertyRobotsFromStore(const Context& ctx, db::DBTX* db, int64_t id);
Status SetPropertyRobots(const Context& ctx, db::DBTX* db, int64_t id, std::string_view content,
                         base::SysTime fetchedAt);

// Removes the property's credentials from the secret store (for when the
// property itself is deleted; its rows stay, as every other key's do).
Status ClearPropertyCredentials(const Context& ctx, int64_t id);

// True for a header whose value is a credential: Cookie, and any name that
// holds "auth", "token", "secret", "password", "passwd", "key" or "session"
// (Authorization, X-Api-Key, X-Auth-Token...), in any case.
bool IsCredentialHeader(std::string_view name);
// True for the integration fields that hold a key or token.
bool IsIntegrationSecret(std::string_view field);

// Trimmed and lower-cased: "host" stays, anything else is "registrable".
std::string NormalizeCrawlScope(std::string_view s);
// Trimmed and lower-cased: "google" stays, anything else is "strict".
std::string NormalizeJsonldValidationMode(std::string_view s);

}  // namespace settings
