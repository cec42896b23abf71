// The Analytics methods behind the Analytics page, the page viewer's
// Analytics panels and the GA4 property picker. Every report goes through
// the property's chosen Google account over the relay and is kept for 24
// hours in ga_report_cache under its kind, GA4 property, page and window;
// the per-page totals also become the property's "ga4" page cache rows,
// which the crawl views join with the stored pages.

#include <chrono>

#include "analyticsdata/analyticsdata.h"
#include "app/service.h"
#include "base/in_runs.h"
#include "base/strings.h"
#include "db/analytics_cache.h"
#include "relay/relay.h"

namespace app {

namespace {

// Answers from stored JSON where it can and asks Google where it can't. cachedAnalytics is the
// hub: it builds a key, tries getGAReportCached, and on a miss gets a client through
// analyticsService, runs the lambda its caller passed and stores the result. The cached methods
// differ mainly in that lambda, the kind string and the result type, so macros write out those
// that return AnalyticsRows. GetAnalyticsPageReport goes on after the cache step to turn its map
// into page cache rows. The uncached page methods and GetAnalyticsProperties go straight to the
// service.
constexpr auto kReportFresh = std::chrono::hours(24);

// Accepts both forms of the ID: "42" and "properties/42" both give "properties/42", and so reach
// the same cache entry.
std::string resourceName(const std::string& gaID) {
  return base::HasPrefix(gaID, "properties/") ? gaID : "properties/" + gaID;
}

// kind|properties/N|[page|]start|end: the key names neither our property nor
// the Google account, so two properties on one GA4 property share entries.
std::string cacheKey(std::string_view kind, const std::string& resource, const std::string* pagePath,
                     const std::string& start, const std::string& end) {
  // Kind "cities_page", ID "42" and page "/a" give "cities_page|properties/42|/a|start|end";
  // without a page the "/a|" part is left out. The window goes in as given, so a report for a
  // shorter window is not served from a longer one that covers it.
  std::string key = std::string(kind) + "|" + resource + "|";
  if (pagePath) key += *pagePath + "|";
  return key + start + "|" + end;
}

// A cached report as it was stored. The page report of a large site is an
// object of a hundred thousand paths, decoded in parts side by side.
template <class T>
base::Status decodeCachedReport(std::string_view payload, T& into) {
  return base::json::Unmarshal(payload, into);
}
// Picked when T is AnalyticsPageMap. It has to stand above the first use of the template with that
// type, which is in GetAnalyticsPageReport by way of cachedAnalytics.
template <>
base::Status decodeCachedReport(std::string_view payload, models::AnalyticsPageMap& into) {
  return base::json::UnmarshalObjectInParts(payload, into.map);
}

}  // namespace

// Gives nullopt alike for no database, a failed lookup, no row and a row that is too old, so the
// caller treats them all as a miss. An old row is not deleted here; the next successful fetch
// writes under the same key.
std::optional<std::string> AppService::getGAReportCached(const std::string& key) {
  if (!queries_) return std::nullopt;
  auto row = queries_->GetGAReportCache(ctx_, key);
  if (!row) return std::nullopt;
  // Exactly 24 hours old still counts as fresh.
  if (now() - row->UpdatedAt > kReportFresh) return std::nullopt;
  // The row is local to this call, so its payload, which can be very large for a page report, is
  // moved out rather than copied.
  return std::move(row->PayloadJson);
}

// The result of the write is dropped on purpose: the caller already holds the report, and a lost
// write costs no more than another fetch next time.
void AppService::setGAReportCached(const std::string& key, const std::string& payload) {
  if (!queries_) return;
  (void)queries_->UpsertGAReportCache(ctx_, {.CacheKey = key, .PayloadJson = payload});
}

// Called after a cache miss or by the uncached methods, so a report that is still fresh can be
// shown even when no client can be had for the property. An error from the client is passed on as
// it is.
base::Result<analyticsdata::Service> AppService::analyticsService(int64_t propertyID) {
  http::Client client = TRY(analyticsProxyClient(propertyID));
  return analyticsdata::NewService(std::move(client));
}

// The shared path of the cached reports. T decides how the payload is decoded and encoded, so the
// same kind must not be used with two different types. pagePath is null for reports on the whole
// site and otherwise becomes part of the key. It is not handed to run, so a page report's lambda
// must capture the page itself.
template <class T>
base::Result<T> AppService::cachedAnalytics(
    int64_t propertyID, std::string_view kind, const std::string& gaID, const std::string* pagePath,
    const std::string& start, const std::string& end,
    const std::function<base::Result<T>(const analyticsdata::Service&, const std::string& resource)>& run) {
  // Checked before the key is built: an empty ID would turn into the bare resource "properties/"
  // and be looked up as if it were a real one.
  if (gaID.empty()) return base::Fail("GA property ID is required");
  const std::string resource = resourceName(gaID);
  const std::string key = cacheKey(kind, resource, pagePath, start, end);
  if (auto payload = getGAReportCached(key)) {
    T cached;
    // A payload that does not decode is a miss; the row stays until a fetch
    // replaces it.
    if (decodeCachedReport(*payload, cached)) return cached;
  }
  analyticsdata::Service svc = TRY(analyticsService(propertyID));
  // TRY leaves here on an error, before anything is stored, so a failed report never replaces a
  // cached one.
  T fresh = TRY(run(svc, resource));
  std::string encoded = base::json::Marshal(fresh);
  // An empty encoding is not stored, but the caller still gets the fresh report.
  if (!encoded.empty()) setGAReportCached(key, encoded);
  return fresh;
}

base::Result<models::AnalyticsReport> AppService::GetAnalyticsReport(int64_t propertyID, const std::string& gaID,
                                                                     const std::string& start,
                                                                     const std::string& end) {
  // Repeats the check in cachedAnalytics in order to answer with its own wording.
  if (gaID.empty()) return base::Fail("property ID is required");
  // Carries the finding out of the lambda, which can return no more than the report or its error.
  // It stays false when the report comes from the cache, since the lambda is not run then.
  bool reauth = false;
  auto got = cachedAnalytics<models::AnalyticsReport>(
      propertyID, "report", gaID, nullptr, start, end,
      [&](const analyticsdata::Service& svc, const std::string& resource) -> base::Result<models::AnalyticsReport> {
        auto r = analyticsdata::RunReport(ctx_, svc, resource, start, end);
        // Looks at errors of the report call alone; one from building the client never gets here
        // and reaches the caller as an ordinary failure.
        if (!r && relay::IsReauthRequired(r.error())) reauth = true;
        return r;
      });
  // The page asks the user to connect the Google account again instead of
  // showing a failure; nothing is cached, so the next call asks again.
  if (reauth) return models::AnalyticsReport{.NeedsGoogleReconnect = true};
  return got;
}

base::Result<models::AnalyticsPageMap> AppService::GetAnalyticsPageReport(int64_t propertyID,
                                                                          const std::string& gaID,
                                                                          const std::string& start,
                                                                          const std::string& end) {
  if (gaID.empty()) return base::Fail("GA property ID is required");
  std::string base;
  // The base address for the rows further down. A property that can't be read leaves it empty and
  // does not stop the report.
  if (queries_)
    if (auto prop = queries_->GetProperty(ctx_, propertyID)) base = std::string(base::TrimSpace(prop->Url));
  auto got = cachedAnalytics<models::AnalyticsPageMap>(
      propertyID, "page_report", gaID, nullptr, start, end,
      [&](const analyticsdata::Service& svc, const std::string& resource) {
        return analyticsdata::RunPageReport(ctx_, svc, resource, start, end);
      });
  // With no figures there is nothing to write, so the page cache rows of an earlier call stay as
  // they are.
  if (!got) return got;
  // Served from the cache or not, the window's figures become the page
  // cache rows the crawl views join. A row that fails is skipped, as before;
  // all of them go in one transaction, a few hundred rows a statement, and
  // row by row if no transaction can be had.
  if (!queries_) return got;
  // Each path's address is a parse of its own: a large report's are made in
  // runs side by side.
  std::vector<const std::pair<const std::string, models::AnalyticsPageStats>*> paths;
  // The runs need entries they can reach by index, which the map does not offer. These are
  // pointers into got->map, so the map must not be changed or moved until the runs are done.
  paths.reserve(got->map.size());
  for (const auto& entry : got->map) paths.push_back(&entry);
  // Sized in full beforehand, so that a run fills its own slots without a lock and the vector
  // never reallocates under another run.
  std::vector<db::UpsertAnalyticsCacheParams> rows(paths.size());
  // A report of 100,000 paths makes 13 runs: twelve of 8192 and a last one of 1696.
  constexpr size_t kPathsARun = 8192;
  // May be running several times at once. It reads base, propertyID and the paths, and writes
  // rows[from] up to but not including rows[to]; anything added here has to keep to that, and so
  // does fullURLFromBaseAndPath.
  base::InRuns(paths.size(), kPathsARun, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const auto& [path, s] = *paths[i];
      rows[i] = {
          .PropertyID = propertyID,
          .Url = fullURLFromBaseAndPath(base, path),
          .Source = "ga4",
          .Sessions = db::NullInt64(s.Sessions),
          .PageViews = db::NullInt64(s.PageViews),
          .BounceRate = db::NullFloat64(s.BounceRate),
          .AvgSessionDuration = db::NullFloat64(s.AverageSessionDuration),
      };
    }
  });
  // The lambda returns Ok whatever became of the single rows, so a bad row does not undo the
  // others. inOne is false when there is no database handle or when the transaction itself fails.
  // WithTx ties the queries to this transaction; the plain queries_ would work outside it.
  const bool inOne = db_ && db::InTx(*db_, ctx_, [&](db::Tx& tx) -> base::Status {
                              db::UpsertAnalyticsCacheRows(ctx_, tx, queries_->WithTx(tx), rows);
                              return base::Ok();
                            }).has_value();
  if (!inOne)
    for (const auto& row : rows) (void)queries_->UpsertAnalyticsCache(ctx_, row);
  // The report is returned whether or not its rows could be written.
  return got;
}

base::Result<models::AnalyticsSourceMap> AppService::GetAnalyticsTopSources(int64_t propertyID,
                                                                            const std::string& gaID,
                                                                            const std::string& start,
                                                                            const std::string& end) {
  // Written out rather than made by the macro below, because its result is an AnalyticsSourceMap
  // and not AnalyticsRows.
  return cachedAnalytics<models::AnalyticsSourceMap>(
      propertyID, "top_sources", gaID, nullptr, start, end,
      [&](const analyticsdata::Service& svc, const std::string& resource) {
        return analyticsdata::RunTopSourcesReport(ctx_, svc, resource, start, end);
      });
}

// Defines one cached method for the whole site. kind becomes the start of the cache key, so it
// must be unique among the methods: two that shared one would read each other's reports. Changing
// a kind leaves its stored entries unused.
#define QV_ANALYTICS_METHOD(Name, kind, runner)                                                              \
  base::Result<AppService::AnalyticsRows> AppService::Name(int64_t propertyID, const std::string& gaID,      \
                                                           const std::string& start, const std::string& end) { \
    return cachedAnalytics<AnalyticsRows>(propertyID, kind, gaID, nullptr, start, end,                       \
                                          [&](const analyticsdata::Service& svc, const std::string& resource) { \
                                            return analyticsdata::runner(ctx_, svc, resource, start, end);   \
                                          });                                                                \
  }
// The same for a single page. &pagePath puts the page in the key, so that each page has an entry
// of its own, and the runner gets the page as well.
#define QV_ANALYTICS_PAGE_METHOD(Name, kind, runner)                                                          \
  base::Result<AppService::AnalyticsRows> AppService::Name(int64_t propertyID, const std::string& gaID,       \
                                                           const std::string& pagePath, const std::string& start, \
                                                           const std::string& end) {                          \
    return cachedAnalytics<AnalyticsRows>(                                                                    \
        propertyID, kind, gaID, &pagePath, start, end,                                                        \
        [&](const analyticsdata::Service& svc, const std::string& resource) {                                 \
          return analyticsdata::runner(ctx_, svc, resource, pagePath, start, end);                            \
        });                                                                                                   \
  }
// Asks Google on every call. As it goes round cachedAnalytics, it has to check the ID and add the
// "properties/" prefix itself.
#define QV_ANALYTICS_UNCACHED_PAGE_METHOD(Name, runner)                                                       \
  base::Result<AppService::AnalyticsRows> AppService::Name(int64_t propertyID, const std::string& gaID,       \
                                                           const std::string& pagePath, const std::string& start, \
                                                           const std::string& end) {                          \
    if (gaID.empty()) return base::Fail("GA property ID is required");                                        \
    analyticsdata::Service svc = TRY(analyticsService(propertyID));                                           \
    return analyticsdata::runner(ctx_, svc, resourceName(gaID), pagePath, start, end);                       \
  }

// No semicolons are needed, since each line expands to a complete function. The page variants
// carry a "_page" suffix in their kind, which keeps them apart from the site reports.
QV_ANALYTICS_METHOD(GetAnalyticsTopCountries, "countries", RunTopCountriesReport)
QV_ANALYTICS_METHOD(GetAnalyticsTopCities, "cities", RunTopCitiesReport)
QV_ANALYTICS_METHOD(GetAnalyticsDevices, "devices", RunDeviceCategoryReport)
QV_ANALYTICS_METHOD(GetAnalyticsNewVsReturning, "new_vs_returning", RunNewVsReturningReport)
QV_ANALYTICS_METHOD(GetAnalyticsBrowsers, "browsers", RunBrowsersReport)
QV_ANALYTICS_METHOD(GetAnalyticsOS, "os", RunOSReport)
QV_ANALYTICS_METHOD(GetAnalyticsChannels, "channels", RunChannelsReport)
QV_ANALYTICS_METHOD(GetAnalyticsDemographicsAge, "demographics_age", RunDemographicsAgeReport)
QV_ANALYTICS_METHOD(GetAnalyticsDemographicsGender, "demographics_gender", RunDemographicsGenderReport)
QV_ANALYTICS_PAGE_METHOD(GetAnalyticsTopCountriesForPage, "countries_page", RunTopCountriesReportForPage)
QV_ANALYTICS_PAGE_METHOD(GetAnalyticsTopCitiesForPage, "cities_page", RunTopCitiesReportForPage)
QV_ANALYTICS_PAGE_METHOD(GetAnalyticsDemographicsAgeForPage, "demographics_age_page", RunDemographicsAgeReportForPage)
QV_ANALYTICS_PAGE_METHOD(GetAnalyticsDemographicsGenderForPage, "demographics_gender_page",
                         RunDemographicsGenderReportForPage)
QV_ANALYTICS_UNCACHED_PAGE_METHOD(GetAnalyticsSourcesForPage, RunSourcesReportForPage)
QV_ANALYTICS_UNCACHED_PAGE_METHOD(GetAnalyticsBrowsersForPage, RunBrowsersReportForPage)
QV_ANALYTICS_UNCACHED_PAGE_METHOD(GetAnalyticsDevicesForPage, RunDevicesReportForPage)
#undef QV_ANALYTICS_METHOD
#undef QV_ANALYTICS_PAGE_METHOD
#undef QV_ANALYTICS_UNCACHED_PAGE_METHOD

base::Result<models::JSONList<models::AnalyticsDailyRow>> AppService::GetAnalyticsDailyTrend(
    int64_t propertyID, const std::string& gaID, const std::string& start, const std::string& end) {
  // Called directly because the rows have a type of their own; the macros are fixed to
  // AnalyticsRows.
  return cachedAnalytics<models::JSONList<models::AnalyticsDailyRow>>(
      propertyID, "daily_trend", gaID, nullptr, start, end,
      [&](const analyticsdata::Service& svc, const std::string& resource) {
        return analyticsdata::RunDailyTrendReport(ctx_, svc, resource, start, end);
      });
}

base::Result<models::JSONList<models::AnalyticsLandingPageRow>> AppService::GetAnalyticsLandingPages(
    int64_t propertyID, const std::string& gaID, const std::string& start, const std::string& end) {
  return cachedAnalytics<models::JSONList<models::AnalyticsLandingPageRow>>(
      propertyID, "landing_pages", gaID, nullptr, start, end,
      [&](const analyticsdata::Service& svc, const std::string& resource) {
        return analyticsdata::RunLandingPagesReport(ctx_, svc, resource, start, end);
      });
}

// Takes an account and not one of our properties, because this list is what a property's GA4
// choice is made from. Nothing is cached, so a GA4 property added at Google can show up on the
// next call.
base::Result<std::vector<models::AnalyticsProperty>> AppService::GetAnalyticsProperties(int64_t accountID) {
  http::Client client = TRY(connectionProxyClient(accountID));
  return analyticsdata::ListProperties(ctx_, std::move(client));
}

// The strings are the names the methods are bound under, apart from the C++ names, so renaming a
// method here must leave its string alone unless the callers change too.
void AppService::bindAnalytics(binding::Binder<AppService>& b) {
  b.Add("GetAnalyticsReport", &AppService::GetAnalyticsReport);
  b.Add("GetAnalyticsPageReport", &AppService::GetAnalyticsPageReport);
  b.Add("GetAnalyticsTopSources", &AppService::GetAnalyticsTopSources);
  b.Add("GetAnalyticsTopCountries", &AppService::GetAnalyticsTopCountries);
  b.Add("GetAnalyticsTopCities", &AppService::GetAnalyticsTopCities);
  b.Add("GetAnalyticsDevices", &AppService::GetAnalyticsDevices);
  b.Add("GetAnalyticsNewVsReturning", &AppService::GetAnalyticsNewVsReturning);
  b.Add("GetAnalyticsBrowsers", &AppService::GetAnalyticsBrowsers);
  b.Add("GetAnalyticsOS", &AppService::GetAnalyticsOS);
  b.Add("GetAnalyticsChannels", &AppService::GetAnalyticsChannels);
  b.Add("GetAnalyticsDemographicsAge", &AppService::GetAnalyticsDemographicsAge);
  b.Add("GetAnalyticsDemographicsGender", &AppService::GetAnalyticsDemographicsGender);
  b.Add("GetAnalyticsDailyTrend", &AppService::GetAnalyticsDailyTrend);
  b.Add("GetAnalyticsLandingPages", &AppService::GetAnalyticsLandingPages);
  b.Add("GetAnalyticsTopCountriesForPage", &AppService::GetAnalyticsTopCountriesForPage);
  b.Add("GetAnalyticsTopCitiesForPage", &AppService::GetAnalyticsTopCitiesForPage);
  b.Add("GetAnalyticsDemographicsAgeForPage", &AppService::GetAnalyticsDemographicsAgeForPage);
  b.Add("GetAnalyticsDemographicsGenderForPage", &AppService::GetAnalyticsDemographicsGenderForPage);
  b.Add("GetAnalyticsSourcesForPage", &AppService::GetAnalyticsSourcesForPage);
  b.Add("GetAnalyticsBrowsersForPage", &AppService::GetAnalyticsBrowsersForPage);
  b.Add("GetAnalyticsDevicesForPage", &AppService::GetAnalyticsDevicesForPage);
  b.Add("GetAnalyticsProperties", &AppService::GetAnalyticsProperties);
  b.Add("RunPageSpeed", &AppService::RunPageSpeed);
  b.Add("RunPageSpeedRefresh", &AppService::RunPageSpeedRefresh);
}

}  // namespace app
