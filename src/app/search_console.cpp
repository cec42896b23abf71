// The Search Console methods behind the Search Console page, the page
// viewer's panels and the analyses that join Search Console figures with
// crawled pages. Each finds the account token and the property's chosen
// Google account, runs Search Console calls through the relay and shapes
// the answer; page figures and a page's daily series are also cached.

#include <cmath>
#include <unordered_map>

#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "relay/relay.h"
#include "searchconsole/searchconsole.h"
#include "urls/urls.h"

namespace app {

namespace {

// Search Console figures arrive as doubles while the records and the cache hold whole numbers. The
// fraction is dropped toward zero, never rounded: 12.9 becomes 12. The value must be finite and
// fit int64_t, since the cast is undefined otherwise.
int64_t cut(double v) { return static_cast<int64_t>(std::trunc(v)); }

// A fetched series is served again for the same window for a day: Search
// Console's figures lag two to three days, so a cache that had to reach the
// end date would never be hit for a window ending today.
constexpr auto kSeriesWindowFresh = std::chrono::hours(24);

// The days a fetch really brought figures for, which can be narrower than the window asked for.
// Dates are kept as text and compared as text, so they must be in a form that sorts by time.
struct FetchedDays {
  std::string first, last;
};

// The first and last day of the series fetched from Search Console for
// exactly this window less than a day before now; nullopt when there is no
// such fetch.
std::optional<FetchedDays> freshSeriesWindow(const base::Context& ctx, db::DBTX* db, base::SysTime now,
                                             int64_t propertyID, const std::string& url, const std::string& start,
                                             const std::string& end) {
  if (!db) return std::nullopt;
  FetchedDays days;
  std::string fetchedAt;
  // Trailing slashes are stripped from both addresses, so a window recorded under one spelling of
  // a page is found under the other. Both spellings may have a row, hence the newest fetch is
  // taken.
  auto row = db->QueryRowContext(ctx,
                                 "SELECT first_date, last_date, fetched_at FROM analytics_timeseries_windows "
                                 "WHERE property_id = ? AND rtrim(url, '/') = rtrim(?, '/') AND start_date = ? AND "
                                 "end_date = ? ORDER BY fetched_at DESC LIMIT 1",
                                 {propertyID, url, start, end});
  // A failed read and a missing row look the same to the caller: no fresh fetch, so the figures
  // are asked for again.
  if (!row.Scan(days.first, days.last, fetchedAt)) return std::nullopt;
  auto when = base::ParseSQLiteTime(fetchedAt);
  // A fetch exactly 24 hours old already counts as stale, and a time that cannot be parsed counts
  // as no fetch.
  if (!when || now - *when >= kSeriesWindowFresh) return std::nullopt;
  return days;
}

// Keeps one row per property, address and window: fetching the same window again replaces its days
// and renews its time. The write's outcome is dropped because losing it costs at most another
// fetch, not the answer.
void rememberSeriesWindow(const base::Context& ctx, db::DBTX* db, base::SysTime now, int64_t propertyID,
                          const std::string& url, const std::string& start, const std::string& end,
                          const FetchedDays& days) {
  if (!db) return;
  (void)db->ExecContext(ctx,
                        "INSERT INTO analytics_timeseries_windows (property_id, url, start_date, end_date, first_date, "
                        "last_date, fetched_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
                        "ON CONFLICT(property_id, url, start_date, end_date) DO UPDATE SET first_date = "
                        "excluded.first_date, last_date = excluded.last_date, fetched_at = excluded.fetched_at",
                        {propertyID, url, start, end, days.first, days.last, base::FormatSQLiteTime(now)});
}

}  // namespace

// With base "B/", both "a" and "/a" are joined as "B/a" before normalising, so exactly one slash
// is put between them when the path has none or one.
std::string fullURLFromBaseAndPath(std::string_view base, std::string_view path) {
  std::string_view b = base::TrimSpace(base);
  if (!b.empty() && b.back() == '/') b.remove_suffix(1);
  // This exit hands the path back untrimmed and not normalised; callers that store the result get
  // the reported text as it was.
  if (b.empty()) return std::string(path);
  std::string_view p = base::TrimSpace(path);
  // A blank path or "/" means the base itself, so no slash is appended before normalising.
  if (p.empty() || p == "/") return urls::NormalizeURL(b);
  std::string joined(b);
  if (p.front() != '/') joined += '/';
  joined += p;
  return urls::NormalizeURL(joined);
}

// Shared by the report methods that need no fallback between accounts or cached data. The account
// parameters are looked up anew on each call, and pageURL is passed on as given; the whole-site
// reports pass "".
base::Result<models::SearchAnalyticsResponse> AppService::queryForProperty(
    int64_t propertyID, const std::string& siteURL, int rowLimit, const std::string& pageURL,
    const std::string& start, const std::string& end, const std::vector<std::string>& dimensions) {
  GscCallParams p = TRY(gscCallParamsForProperty(propertyID));
  auto got = searchconsole::QuerySearchAnalytics(ctx_, p.token, p.email, siteURL, rowLimit, pageURL, start, end,
                                                 dimensions);
  // The call reports its status beside the response. Folding both into one Result lets callers use
  // TRY, and keeping the original error lets GetSearchConsoleSearchAnalytics recognise a
  // re-authorisation.
  if (!got.status) return base::Fail(got.status.error());
  return std::move(got.response);
}

base::Result<std::vector<std::string>> AppService::GetSearchConsoleSites(int64_t accountID) {
  GscCallParams p = TRY(gscCallParamsForConnection(accountID));
  return searchconsole::ListSites(ctx_, p.token, p.email);
}

base::Result<models::SearchAnalyticsResponse> AppService::GetSearchConsoleSearchAnalytics(int64_t propertyID,
                                                                                          const std::string& siteURL,
                                                                                          const std::string& start,
                                                                                          const std::string& end) {
  auto got = queryForProperty(propertyID, siteURL, 100, "", start, end, {"query"});
  // Only the re-authorisation error becomes a successful, flagged answer without rows; every other
  // error goes through unchanged. The other methods here do not make this distinction and return
  // it as an ordinary failure.
  if (!got && relay::IsReauthRequired(got.error())) {
    models::SearchAnalyticsResponse flagged;
    flagged.NeedsGoogleReconnect = true;
    return flagged;
  }
  return got;
}

base::Result<models::SearchAnalyticsResponse> AppService::GetSearchConsoleDailyTrend(int64_t propertyID,
                                                                                     const std::string& siteURL,
                                                                                     const std::string& start,
                                                                                     const std::string& end) {
  // One row comes back per date, so 5000 rows cover more than 13 years of days.
  return queryForProperty(propertyID, siteURL, 5000, "", start, end, {"date"});
}

base::Result<models::SearchAnalyticsResponse> AppService::GetSearchConsoleDevices(int64_t propertyID,
                                                                                  const std::string& siteURL,
                                                                                  const std::string& start,
                                                                                  const std::string& end) {
  return queryForProperty(propertyID, siteURL, 15, "", start, end, {"device"});
}

base::Result<models::SearchAnalyticsResponse> AppService::GetSearchConsoleCountries(int64_t propertyID,
                                                                                    const std::string& siteURL,
                                                                                    const std::string& start,
                                                                                    const std::string& end) {
  // At most 15 rows are asked for, so a sum over them is not the site's total when more countries
  // have figures.
  return queryForProperty(propertyID, siteURL, 15, "", start, end, {"country"});
}

// Finds queries for which two or more pages appear. One request brings query and page pairs, which
// are then grouped by query: pairs (q1, a), (q1, b), (q2, a) give a single cluster, q1 with a and
// b. The limit of 5000 counts pairs, not queries, so a query whose second page falls beyond it is
// not reported.
base::Result<models::JSONList<models::CannibalizationCluster>> AppService::GetSearchConsoleCannibalizationClusters(
    int64_t propertyID, const std::string& siteURL, const std::string& start, const std::string& end) {
  auto got = TRY(queryForProperty(propertyID, siteURL, 5000, "", start, end, {"query", "page"}));
  // Groups keep the order their pages came in; the groups themselves come
  // out in no fixed order.
  std::unordered_map<std::string, std::vector<models::CannibalizationPage>> byQuery;
  for (const auto& row : got.Rows) {
    // The size test must come first, as the two keys are read by index after it.
    if (row.Keys.size() < 2 || row.Keys[0].empty() || row.Keys[1].empty()) continue;
    byQuery[row.Keys[0]].push_back({row.Keys[1], cut(row.Clicks), cut(row.Impressions), row.Position});
  }
  models::JSONList<models::CannibalizationCluster> out;
  // The page lists are moved out of the map, so byQuery must not be read after this loop.
  for (auto& [query, pages] : byQuery)
    if (pages.size() >= 2) out.items.push_back({query, std::move(pages)});
  return out;
}

// Returns the answer just as it came while writing a cached copy under normalised addresses.
// Nothing is deleted here: a page absent from this answer keeps the cache row it had. A failed
// query returns before any row is written.
base::Result<models::SearchAnalyticsResponse> AppService::GetSearchConsolePageAnalytics(int64_t propertyID,
                                                                                        const std::string& siteURL,
                                                                                        const std::string& start,
                                                                                        const std::string& end) {
  auto got = TRY(queryForProperty(propertyID, siteURL, 5000, "", start, end, {"page"}));
  // Stays empty when the property cannot be read; a key that is only a path is then cached as that
  // bare path.
  std::string base;
  if (queries_)
    if (auto prop = queries_->GetProperty(ctx_, propertyID)) base = std::string(base::TrimSpace(prop->Url));
  for (const auto& row : got.Rows) {
    // Without the query store, rows are merely not cached; the caller still gets them all.
    if (row.Keys.empty() || !queries_) continue;
    std::string key(base::TrimSpace(row.Keys[0]));
    // A key with a scheme is already absolute and must not be joined to the base; any other key is
    // taken as a path on the property's address.
    std::string address = base::Contains(key, "://") ? urls::NormalizeURL(key) : fullURLFromBaseAndPath(base, key);
    (void)queries_->UpsertAnalyticsCache(ctx_, db::UpsertAnalyticsCacheParams{
                                                   .PropertyID = propertyID,
                                                   .Url = address,
                                                   .Source = "gsc",
                                                   .Clicks = db::NullInt64(cut(row.Clicks)),
                                                   .Impressions = db::NullInt64(cut(row.Impressions)),
                                               });
  }
  return got;
}

models::URLInspectionResult AppService::GetSearchConsoleURLInspection(int64_t propertyID, const std::string& siteURL,
                                                                      const std::string& inspectURL) {
  models::URLInspectionResult failed;
  // TRY cannot be used in this method, as it returns a plain record: both the account lookup and
  // the call have to turn their error into the Error text.
  auto p = gscCallParamsForProperty(propertyID);
  if (!p) {
    failed.Error = p.error().message();
    return failed;
  }
  auto got = searchconsole::InspectURL(ctx_, p->token, p->email, siteURL, inspectURL);
  if (!got) {
    failed.Error = got.error().message();
    return failed;
  }
  return *got;
}

base::Result<models::SearchAnalyticsResponse> AppService::GetSearchConsoleQueriesForPage(int64_t propertyID,
                                                                                         const std::string& siteURL,
                                                                                         const std::string& pageURL,
                                                                                         const std::string& start,
                                                                                         const std::string& end) {
  // A page may be known under another spelling of its address, so the variants are asked in order
  // and the first with rows wins; rows of several variants are never merged. An error on any
  // variant ends the search at once, unlike in GetPageAnalyticsTimeSeries, which goes on to the
  // next.
  for (const auto& variant : urls::LookupVariants(urls::NormalizeURL(pageURL))) {
    auto got = TRY(queryForProperty(propertyID, siteURL, 25, variant, start, end, {"query"}));
    if (!got.Rows.empty()) return got;
  }
  // No variant had rows: an empty answer, not an error.
  return models::SearchAnalyticsResponse{};
}

// Works in two stages: look for a cached series under each variant of the address, then ask Search
// Console variant by variant, storing the days of the first that has rows together with the window
// they were fetched for. That window record is what lets a series with missing first or last days
// be served from the cache next time.
base::Result<models::TimeSeriesResponse> AppService::GetPageAnalyticsTimeSeries(int64_t propertyID,
                                                                                const std::string& siteURL,
                                                                                const std::string& pageURL,
                                                                                const std::string& start,
                                                                                const std::string& end) {
  const std::vector<std::string> variants = urls::LookupVariants(urls::NormalizeURL(pageURL));

  // A cached series serves the window when it starts on the first day and
  // reaches the last day that can have figures (the end date, or yesterday
  // when the window runs on into today or later); a series cut short would
  // otherwise be served for ever. It also serves a window it was fetched for
  // lately, wherever its figures begin and end, as long as it still holds
  // every day that fetch stored.
  const std::string yesterday = base::LocalDate(now(), -1);
  // The earlier of the two dates by text comparison. For a window from day 1 to day 28 with today
  // being day 20, day 19 is needed; once today is day 30, day 28 is.
  const std::string lastNeeded = std::min(end, yesterday);
  if (queries_) {
    for (const auto& variant : variants) {
      auto cached = queries_->GetAnalyticsTimeSeriesByUrl(ctx_, {.PropertyID = propertyID, .Url = variant, .Date = start});
      // A failed cache read is treated as a miss and the next variant is tried.
      if (!cached || cached->empty()) continue;
      models::TimeSeriesResponse out;
      for (const auto& day : *cached) {
        // The read is given only the start date, so days past the window have to be cut here.
        // Stopping at the first one relies on the rows coming in ascending date order.
        if (day.Date > end) break;
        out.Rows.push_back({day.Date, day.Clicks.Int64, day.Impressions.Int64, day.Ctr.Float64, day.Position.Float64});
      }
      if (out.Rows.empty()) continue;
      // Example: a window ending today, day 30, needs day 29. If the figures stop at day 27 this
      // test fails, and the series is served only through the fetch record below, when that names
      // day 27 or earlier as its last day.
      if (cached->front().Date == start && out.Rows.back().Date >= lastNeeded) return out;
      if (auto fetched = freshSeriesWindow(ctx_, db_.get(), now(), propertyID, variant, start, end);
          fetched && out.Rows.front().Date <= fetched->first && out.Rows.back().Date >= fetched->last)
        return out;
    }
  }

  // Reached only when the cache could not answer, so a cached series is served even if the account
  // lookup would fail.
  GscCallParams p = TRY(gscCallParamsForProperty(propertyID));
  std::optional<models::SearchAnalyticsResponse> winner;
  std::string cacheURL;
  base::Status last;
  for (const auto& variant : variants) {
    auto got = searchconsole::QuerySearchAnalytics(ctx_, p.token, p.email, siteURL, 5000, variant, start, end,
                                                   {"date"});
    // Overwritten on each pass, so it ends up describing the last variant asked. A failed variant
    // does not stop the search, and its error is forgotten once a later one answers.
    last = got.status;
    if (!got.status || got.response.Rows.empty()) continue;
    winner = std::move(got.response);
    // Stored under the normalised address rather than the variant that matched, so that the page's
    // days gather under one address.
    cacheURL = urls::NormalizeURL(variant);
    break;
  }
  if (!winner) {
    // The error is reported only if the last variant failed; when that one simply had no rows, the
    // result is an empty series.
    if (!last) return base::Fail(last.error());
    return models::TimeSeriesResponse{};
  }
  models::TimeSeriesResponse out;
  FetchedDays days;
  for (const auto& row : winner->Rows) {
    if (row.Keys.empty()) continue;
    const std::string& date = row.Keys[0];
    // Days outside the window are neither returned nor cached, and must not widen the recorded
    // first and last day.
    if (date < start || date > end) continue;
    models::TimeSeriesRow day{date, cut(row.Clicks), cut(row.Impressions), row.CTR, row.Position};
    if (queries_)
      (void)queries_->UpsertAnalyticsTimeSeries(ctx_, {.PropertyID = propertyID,
                                                       .Url = cacheURL,
                                                       .Date = date,
                                                       .Clicks = db::NullInt64(day.Clicks),
                                                       .Impressions = db::NullInt64(day.Impressions),
                                                       .Ctr = db::NullFloat64(day.CTR),
                                                       .Position = db::NullFloat64(day.Position)});
    // An empty string sorts before every date, so first needs its own test for "not set yet"; last
    // does not, because any date beats "" in the max. Neither relies on the order of the rows.
    if (days.first.empty() || date < days.first) days.first = date;
    days.last = std::max(days.last, date);
    // The move comes last because the cache write above still reads day; date refers to the
    // response row and is unaffected.
    out.Rows.push_back(std::move(day));
  }
  // An answer without usable days is not recorded, so the next call asks Search Console again
  // instead of treating the window as fetched.
  if (!out.Rows.empty()) rememberSeriesWindow(ctx_, db_.get(), now(), propertyID, cacheURL, start, end, days);
  return out;
}

void AppService::bindSearchConsole(binding::Binder<AppService>& b) {
  b.Add("GetSearchConsoleSites", &AppService::GetSearchConsoleSites);
  b.Add("GetSearchConsoleSearchAnalytics", &AppService::GetSearchConsoleSearchAnalytics);
  b.Add("GetSearchConsoleDailyTrend", &AppService::GetSearchConsoleDailyTrend);
  b.Add("GetSearchConsoleDevices", &AppService::GetSearchConsoleDevices);
  b.Add("GetSearchConsoleCountries", &AppService::GetSearchConsoleCountries);
  b.Add("GetSearchConsoleCannibalizationClusters", &AppService::GetSearchConsoleCannibalizationClusters);
  b.Add("GetSearchConsolePageAnalytics", &AppService::GetSearchConsolePageAnalytics);
  b.Add("GetSearchConsoleURLInspection", &AppService::GetSearchConsoleURLInspection);
  b.Add("GetPageAnalyticsTimeSeries", &AppService::GetPageAnalyticsTimeSeries);
  b.Add("GetSearchConsoleQueriesForPage", &AppService::GetSearchConsoleQueriesForPage);
  // These two methods are implemented with their own features but have no bind function of their
  // own, so removing them here would leave the front end without them.
  b.Add("GetKeywordCoverageReport", &AppService::GetKeywordCoverageReport);
  b.Add("GetContentDecayForProperty", &AppService::GetContentDecayForProperty);
}

}  // namespace app
