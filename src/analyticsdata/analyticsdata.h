// The Analytics Data API (report method, v1beta) and the Analytics Admin API
// (account summaries, v1beta) for one GA4 property, written by hand: each
// runner sends one report request through an HTTP client whose traffic goes
// over the vendor relay (relay::ProxyClient) and shapes the answer's rows
// into the shared records. Nothing here holds a credential, chooses a
// Google account, caches, retries or logs.
//
// A reply other than 2xx becomes "Google API error <status>: <message>",
// the message taken from Google's error object (or the body), so a relayed
// re-authorisation reads "...: google_reauth_required".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "models/analytics.h"
#include "net/http.h"

namespace analyticsdata {

// "https://analyticsdata.googleapis.com" and "https://analyticsadmin.googleapis.com".
std::string DataAPIBase();
std::string AdminAPIBase();

// An Analytics Data API client over an HTTP client; it adds no credential.
struct Service {
  http::Client client;
};
base::Result<Service> NewService(http::Client client);

// The request body each runner sends, and the answer's rows, exposed for the
// runners that share them.
struct ReportRequest {
  std::vector<std::string> dimensions;
  std::vector<std::string> metrics;
  int64_t limit = 0;
  bool orderByDate = false;
  base::json::Value dimensionFilter;  // null: none
};
base::json::Value requestBody(const ReportRequest& r, std::string_view start, std::string_view end);

struct Row {
  std::vector<std::string> dimensions;
  std::vector<std::string> metrics;
};
// Posts the request to <resource>:runReport and returns its "rows".
base::Result<std::vector<Row>> runReport(const base::Context& ctx, const Service& svc, std::string_view property,
                                         const ReportRequest& r, std::string_view start, std::string_view end);

// The filter a per-page runner sends: one EXACT match for "/" (also for an
// empty path), else the path without and with its trailing "/" OR-ed.
base::json::Value pageFilter(std::string_view pagePath);

// Totals of the window, with the property and the dates; no row gives zeros.
base::Result<models::AnalyticsReport> RunReport(const base::Context& ctx, const Service& svc,
                                                std::string_view property, std::string_view start,
                                                std::string_view end);
// Up to 10000 paths; "/a" and "/a/" are one key.
base::Result<models::AnalyticsPageMap> RunPageReport(const base::Context& ctx, const Service& svc,
                                                     std::string_view property, std::string_view start,
                                                     std::string_view end);
base::Result<models::AnalyticsSourceMap> RunTopSourcesReport(const base::Context& ctx, const Service& svc,
                                                             std::string_view property, std::string_view start,
                                                             std::string_view end);

using DimensionRows = models::JSONList<models::AnalyticsDimensionRow>;

// Sessions by one dimension, 15 rows in the answer's order.
base::Result<DimensionRows> runDimensionReport(const base::Context& ctx, const Service& svc,
                                               std::string_view property, std::string_view start,
                                               std::string_view end, std::string_view dimension);
base::Result<DimensionRows> runDimensionReportForPage(const base::Context& ctx, const Service& svc,
                                                      std::string_view property, std::string_view pagePath,
                                                      std::string_view start, std::string_view end,
                                                      std::string_view dimension);

// Up to 366 days, oldest first.
base::Result<models::JSONList<models::AnalyticsDailyRow>> RunDailyTrendReport(const base::Context& ctx,
                                                                                 const Service& svc,
                                                                                 std::string_view property,
                                                                                 std::string_view start,
                                                                                 std::string_view end);
base::Result<models::JSONList<models::AnalyticsLandingPageRow>> RunLandingPagesReport(const base::Context& ctx,
                                                                                         const Service& svc,
                                                                                         std::string_view property,
                                                                                         std::string_view start,
                                                                                         std::string_view end);

#define QV_ANALYTICS_BREAKDOWN(Name)                                                                           \
  base::Result<DimensionRows> Name(const base::Context& ctx, const Service& svc, std::string_view property, \
                                   std::string_view start, std::string_view end);
#define QV_ANALYTICS_PAGE_BREAKDOWN(Name)                                                                      \
  base::Result<DimensionRows> Name(const base::Context& ctx, const Service& svc, std::string_view property, \
                                   std::string_view pagePath, std::string_view start, std::string_view end);
QV_ANALYTICS_BREAKDOWN(RunTopCountriesReport)
QV_ANALYTICS_BREAKDOWN(RunTopCitiesReport)
QV_ANALYTICS_BREAKDOWN(RunDeviceCategoryReport)
QV_ANALYTICS_BREAKDOWN(RunNewVsReturningReport)
QV_ANALYTICS_BREAKDOWN(RunBrowsersReport)
QV_ANALYTICS_BREAKDOWN(RunOSReport)
QV_ANALYTICS_BREAKDOWN(RunChannelsReport)
QV_ANALYTICS_BREAKDOWN(RunDemographicsAgeReport)
QV_ANALYTICS_BREAKDOWN(RunDemographicsGenderReport)
QV_ANALYTICS_PAGE_BREAKDOWN(RunTopCountriesReportForPage)
QV_ANALYTICS_PAGE_BREAKDOWN(RunTopCitiesReportForPage)
QV_ANALYTICS_PAGE_BREAKDOWN(RunDemographicsAgeReportForPage)
QV_ANALYTICS_PAGE_BREAKDOWN(RunDemographicsGenderReportForPage)
QV_ANALYTICS_PAGE_BREAKDOWN(RunSourcesReportForPage)
QV_ANALYTICS_PAGE_BREAKDOWN(RunBrowsersReportForPage)
QV_ANALYTICS_PAGE_BREAKDOWN(RunDevicesReportForPage)
#undef QV_ANALYTICS_BREAKDOWN
#undef QV_ANALYTICS_PAGE_BREAKDOWN

// Every GA4 property of every account the client's Google account can see,
// page after page of the Admin listing, in answer order; none travels as
// null. A failed page fails the whole call.
base::Result<std::vector<models::AnalyticsProperty>> ListProperties(const base::Context& ctx, http::Client client);

}  // namespace analyticsdata
