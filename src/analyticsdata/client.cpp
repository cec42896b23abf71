/*
 * Builds Google Analytics report requests as JSON, posts them, and turns the positional text
 * values of the answer into typed records. Each report runner fills a ReportRequest and hands it
 * to runReport, which goes through requestBody and send and returns plain rows; the runner then
 * reads those rows by index, in the order it asked for its metrics. Failures travel back as
 * results, and each runner puts its own name in front of the error. The breakdown runners at the
 * end are stamped out by macros over two shared functions. The property listing uses send directly
 * and walks the Admin API page by page. No state is kept between calls.
 */
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "analyticsdata/analyticsdata.h"
#include "base/strings.h"
#include "urls/url.h"
#include "urls/urls.h"

namespace analyticsdata {

using Json = base::json::Value;

namespace {

// Integers are whole base-10 numbers; anything else (12.7 included) is 0.
int64_t parseInt(std::string_view s) {
  int64_t v = 0;
  // from_chars reports success after reading a numeric prefix, so comparing end with the end of
  // the text is what rejects "12.7", where it stops at the dot. Empty text and values beyond 64
  // bits set ec and also give 0.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// Takes the whole text or nothing: "0.25" gives 0.25, while "3.5x" leaves a rest and gives 0, the
// same value as for empty text.
double parseFloat(std::string_view s) {
  if (s.empty()) return 0;
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  std::string text(s);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return 0;
  return v;
}

// Wraps each name in its own object, so {"date"} becomes [{"name":"date"}], the shape the API
// expects for both dimensions and metrics. The order is kept, and the values of the answer come
// back in that same order.
Json names(const std::vector<std::string>& list) {
  Json out = Json::MakeArray();
  for (const auto& n : list) {
    Json o = Json::MakeObject();
    o.set("name", n);
    out.push_back(std::move(o));
  }
  return out;
}

// The field is fixed to pagePath, so this only serves filters on one page. The result is a
// complete filter expression, usable alone or as a member of an orGroup.
Json exactFilter(std::string_view value) {
  Json stringFilter = Json::MakeObject();
  stringFilter.set("matchType", "EXACT");
  stringFilter.set("value", std::string(value));
  Json filter = Json::MakeObject();
  filter.set("fieldName", "pagePath");
  filter.set("stringFilter", std::move(stringFilter));
  Json expr = Json::MakeObject();
  expr.set("filter", std::move(filter));
  return expr;
}

// Google's error object message, else the trimmed body, else the status text.
base::Error apiError(const http::Response& resp, std::string_view body) {
  std::string message;
  // Each level is checked before it is entered, so a body that is not JSON, or has another shape,
  // leaves the message empty and falls through to the next source.
  if (auto v = base::json::Parse(body); v && v->isObject())
    if (const Json* e = v->find("error"); e && e->isObject())
      if (const Json* m = e->find("message"); m && m->isString()) message = m->asString();
  if (message.empty()) message = std::string(base::TrimSpace(body));
  // The reply's own status text comes first; the standard text for the code stands in when the
  // reply brought none.
  if (message.empty()) message = resp.statusText.empty() ? std::string(http::StatusText(resp.status)) : resp.statusText;
  return base::Error(fmt::format("Google API error {}: {}", resp.status, message));
}

// Sends one API request and returns the decoded answer of a 2xx reply.
base::Result<Json> send(const base::Context& ctx, const http::Client& client, std::string method, std::string url,
                        const Json* body) {
  http::Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.ctx = ctx;
  // A null body means a request without payload, as the property listing sends; then no
  // Content-Type is set either.
  if (body) {
    req.body = base::json::Write(*body);
    req.headers.Set("Content-Type", "application/json");
  }
  http::Response resp = TRY(client.Do(std::move(req)));
  // The body is read before the status is checked because an error reply carries its explanation
  // there.
  std::string data = TRY(resp.ReadBody());
  if (resp.status < 200 || resp.status > 299) return base::Fail(apiError(resp, data));
  auto v = base::json::Parse(data);
  if (!v) return base::Fail(base::Wrap("decode answer", v.error()));
  return std::move(*v);
}

// Flattens a list of {"value": ...} objects into texts. An entry without a value still takes a
// slot as an empty text, so later values keep their index; a missing list gives an empty vector.
std::vector<std::string> values(const Json* list) {
  std::vector<std::string> out;
  if (!list || !list->isArray()) return out;
  out.reserve(list->array().size());
  for (const auto& x : list->array()) {
    const Json* v = x.find("value");
    out.push_back(v ? v->asString() : std::string());
  }
  return out;
}

}  // namespace

std::string DataAPIBase() { return "https://analyticsdata.googleapis.com"; }
std::string AdminAPIBase() { return "https://analyticsadmin.googleapis.com"; }

base::Result<Service> NewService(http::Client client) { return Service{std::move(client)}; }

// Optional parts are left out of the body rather than sent empty: dimensions when there are none,
// the order unless asked for, the filter when it is null. The dates are passed on as the caller
// wrote them.
Json requestBody(const ReportRequest& r, std::string_view start, std::string_view end) {
  Json body = Json::MakeObject();
  Json range = Json::MakeObject();
  range.set("startDate", std::string(start));
  range.set("endDate", std::string(end));
  body.set("dateRanges", Json::MakeArray({std::move(range)}));
  if (!r.dimensions.empty()) body.set("dimensions", names(r.dimensions));
  body.set("metrics", names(r.metrics));
  // The API's JSON form writes 64-bit integers as decimal texts.
  body.set("limit", std::to_string(r.limit));
  // No "desc" is set, and the API sorts ascending by default, so the oldest day comes first.
  if (r.orderByDate) {
    Json dim = Json::MakeObject();
    dim.set("dimensionName", "date");
    Json order = Json::MakeObject();
    order.set("dimension", std::move(dim));
    body.set("orderBys", Json::MakeArray({std::move(order)}));
  }
  if (!r.dimensionFilter.isNull()) body.set("dimensionFilter", r.dimensionFilter);
  return body;
}

// A normalised "/blog" matches rows reported as "/blog" or "/blog/". The root gets a single match,
// because adding a slash to it would ask for "//".
Json pageFilter(std::string_view pagePath) {
  std::string p = urls::NormalizePath(pagePath);
  if (p.empty()) p = "/";
  if (p == "/") return exactFilter(p);
  Json group = Json::MakeObject();
  group.set("expressions", Json::MakeArray({exactFilter(p), exactFilter(p + "/")}));
  Json out = Json::MakeObject();
  out.set("orGroup", std::move(group));
  return out;
}

// The property goes into the address as given, so it must be the full resource name, such as
// "properties/123", not the bare number.
base::Result<std::vector<Row>> runReport(const base::Context& ctx, const Service& svc, std::string_view property,
                                         const ReportRequest& r, std::string_view start, std::string_view end) {
  Json body = requestBody(r, start, end);
  Json answer = TRY(send(ctx, svc.client, "POST", DataAPIBase() + "/v1beta/" + std::string(property) + ":runReport",
                         &body));
  std::vector<Row> rows;
  const Json* list = answer.find("rows");
  // An answer without "rows" is a window with no data, not a failure, so it gives an empty list.
  if (!list || !list->isArray()) return rows;
  rows.reserve(list->array().size());
  for (const auto& row : list->array())
    rows.push_back({values(row.find("dimensionValues")), values(row.find("metricValues"))});
  return rows;
}

namespace {
// The order is a contract: RunReport and RunPageReport read these metrics by position, 0 and 1 as
// integers, 2 and 3 as floating-point numbers. Reordering or inserting here means changing both.
const std::vector<std::string> kTotals = {"sessions", "screenPageViews", "averageSessionDuration", "bounceRate"};
}

base::Result<models::AnalyticsReport> RunReport(const base::Context& ctx, const Service& svc,
                                                std::string_view property, std::string_view start,
                                                std::string_view end) {
  // Property and dates are filled in before the call, so a window without rows still returns a
  // report that says what it covers.
  models::AnalyticsReport out{.PropertyID = std::string(property), .StartDate = std::string(start),
                              .EndDate = std::string(end)};
  // Without dimensions the API folds the whole window into one row, so a limit of 1 is enough.
  auto rows = runReport(ctx, svc, property, {.metrics = kTotals, .limit = 1}, start, end);
  if (!rows) return base::Fail(base::Wrap("analytics runReport", rows.error()));
  if (rows->empty()) return out;
  const auto& m = rows->front().metrics;
  // Each metric is guarded on its own: a row with only two values still sets sessions and page
  // views and leaves the other two at their defaults.
  if (m.size() > 0) out.TotalSessions = parseInt(m[0]);
  if (m.size() > 1) out.TotalPageViews = parseInt(m[1]);
  if (m.size() > 2) out.AverageSessionDuration = parseFloat(m[2]);
  if (m.size() > 3) out.BounceRate = parseFloat(m[3]);
  return out;
}

base::Result<models::AnalyticsPageMap> RunPageReport(const base::Context& ctx, const Service& svc,
                                                     std::string_view property, std::string_view start,
                                                     std::string_view end) {
  auto rows = runReport(ctx, svc, property, {.dimensions = {"pagePath"}, .metrics = kTotals, .limit = 10000}, start,
                        end);
  if (!rows) return base::Fail(base::Wrap("analytics runPageReport", rows.error()));
  models::AnalyticsPageMap out;
  for (const auto& row : *rows) {
    // Unlike the totals report, a page row short of any of the four metrics is dropped whole.
    if (row.dimensions.empty() || row.metrics.size() < 4) continue;
    models::AnalyticsPageStats s{parseInt(row.metrics[0]), parseInt(row.metrics[1]), parseFloat(row.metrics[2]),
                                 parseFloat(row.metrics[3])};
    // The first row for a normalised path is stored as it is; a later one finds the key taken and
    // is merged below. With "/a" at 10 sessions and "/a/" at 5, the entry ends at 15.
    auto [at, fresh] = out.map.try_emplace(urls::NormalizePath(row.dimensions[0]), s);
    if (fresh) continue;
    // Analytics may report a path with and without its trailing slash.
    at->second.Sessions += s.Sessions;
    at->second.PageViews += s.PageViews;
    if (s.AverageSessionDuration > 0) at->second.AverageSessionDuration = s.AverageSessionDuration;
    if (s.BounceRate > 0) at->second.BounceRate = s.BounceRate;
  }
  return out;
}

base::Result<models::AnalyticsSourceMap> RunTopSourcesReport(const base::Context& ctx, const Service& svc,
                                                             std::string_view property, std::string_view start,
                                                             std::string_view end) {
  // The request names no order, so which ten sources arrive, when there are more, is up to the
  // API.
  auto rows = runReport(ctx, svc, property, {.dimensions = {"sessionSource"}, .metrics = {"sessions"}, .limit = 10},
                        start, end);
  if (!rows) return base::Fail(base::Wrap("analytics runTopSourcesReport", rows.error()));
  models::AnalyticsSourceMap out;
  for (const auto& row : *rows)
    if (!row.dimensions.empty() && !row.metrics.empty()) out.map[row.dimensions[0]] = parseInt(row.metrics[0]);
  return out;
}

namespace {
// Shared by the site-wide and the per-page breakdowns. Keeps the answer's order and skips rows
// that lack the dimension or the session count.
DimensionRows dimensionRows(const std::vector<Row>& rows) {
  DimensionRows out;
  out.items.reserve(rows.size());
  for (const auto& row : rows)
    if (!row.dimensions.empty() && !row.metrics.empty())
      out.items.push_back({row.dimensions[0], parseInt(row.metrics[0])});
  return out;
}
}  // namespace

base::Result<DimensionRows> runDimensionReport(const base::Context& ctx, const Service& svc,
                                               std::string_view property, std::string_view start,
                                               std::string_view end, std::string_view dimension) {
  auto rows = runReport(ctx, svc, property,
                        {.dimensions = {std::string(dimension)}, .metrics = {"sessions"}, .limit = 15}, start, end);
  // The dimension is part of the error text because all breakdown runners share this function, and
  // the text is what tells them apart.
  if (!rows) return base::Fail(base::Wrap(fmt::format("analytics runReport {}", dimension), rows.error()));
  return dimensionRows(*rows);
}

base::Result<DimensionRows> runDimensionReportForPage(const base::Context& ctx, const Service& svc,
                                                      std::string_view property, std::string_view pagePath,
                                                      std::string_view start, std::string_view end,
                                                      std::string_view dimension) {
  // The same request as the site-wide breakdown plus the page filter; pagePath is only filtered
  // on, not listed as a dimension, so the rows still hold one dimension value each.
  auto rows = runReport(ctx, svc, property,
                        {.dimensions = {std::string(dimension)},
                         .metrics = {"sessions"},
                         .limit = 15,
                         .dimensionFilter = pageFilter(pagePath)},
                        start, end);
  if (!rows) return base::Fail(base::Wrap(fmt::format("analytics runReport {} for page", dimension), rows.error()));
  return dimensionRows(*rows);
}

base::Result<models::JSONList<models::AnalyticsDailyRow>> RunDailyTrendReport(const base::Context& ctx,
                                                                                 const Service& svc,
                                                                                 std::string_view property,
                                                                                 std::string_view start,
                                                                                 std::string_view end) {
  // One row comes back per date, so 366 covers a full leap year. As the order is oldest first, a
  // longer window keeps its earliest 366 days.
  auto rows = runReport(ctx, svc, property,
                        {.dimensions = {"date"},
                         .metrics = {"sessions", "screenPageViews"},
                         .limit = 366,
                         .orderByDate = true},
                        start, end);
  if (!rows) return base::Fail(base::Wrap("analytics runDailyTrendReport", rows.error()));
  models::JSONList<models::AnalyticsDailyRow> out;
  out.items.reserve(rows->size());
  for (const auto& row : *rows)
    if (!row.dimensions.empty() && row.metrics.size() >= 2)
      out.items.push_back({row.dimensions[0], parseInt(row.metrics[0]), parseInt(row.metrics[1])});
  return out;
}

base::Result<models::JSONList<models::AnalyticsLandingPageRow>> RunLandingPagesReport(const base::Context& ctx,
                                                                                         const Service& svc,
                                                                                         std::string_view property,
                                                                                         std::string_view start,
                                                                                         std::string_view end) {
  // The second metric is a fraction, so it is read with parseFloat below; parseInt would turn 0.42
  // into 0.
  auto rows = runReport(ctx, svc, property,
                        {.dimensions = {"landingPage"}, .metrics = {"sessions", "bounceRate"}, .limit = 25}, start,
                        end);
  if (!rows) return base::Fail(base::Wrap("analytics runLandingPagesReport", rows.error()));
  models::JSONList<models::AnalyticsLandingPageRow> out;
  out.items.reserve(rows->size());
  for (const auto& row : *rows)
    if (!row.dimensions.empty() && row.metrics.size() >= 2)
      out.items.push_back({row.dimensions[0], parseInt(row.metrics[0]), parseFloat(row.metrics[1])});
  return out;
}

// The header uses a macro of the same name to declare these runners and undefines it at its end;
// this one takes the dimension as well and writes the body. Each name needs a line in both places
// with the same parameter list, or callers fail to link.
#define QV_ANALYTICS_BREAKDOWN(Name, dimension)                                                             \
  base::Result<DimensionRows> Name(const base::Context& ctx, const Service& svc, std::string_view property, \
                                   std::string_view start, std::string_view end) {                         \
    return runDimensionReport(ctx, svc, property, start, end, dimension);                                   \
  }
#define QV_ANALYTICS_PAGE_BREAKDOWN(Name, dimension)                                                        \
  base::Result<DimensionRows> Name(const base::Context& ctx, const Service& svc, std::string_view property, \
                                   std::string_view pagePath, std::string_view start, std::string_view end) { \
    return runDimensionReportForPage(ctx, svc, property, pagePath, start, end, dimension);                  \
  }
// Each line ties a runner to the dimension name sent to the API. That name is also what appears in
// its error text.
QV_ANALYTICS_BREAKDOWN(RunTopCountriesReport, "country")
QV_ANALYTICS_BREAKDOWN(RunTopCitiesReport, "city")
QV_ANALYTICS_BREAKDOWN(RunDeviceCategoryReport, "deviceCategory")
QV_ANALYTICS_BREAKDOWN(RunNewVsReturningReport, "newVsReturning")
QV_ANALYTICS_BREAKDOWN(RunBrowsersReport, "browser")
QV_ANALYTICS_BREAKDOWN(RunOSReport, "operatingSystem")
QV_ANALYTICS_BREAKDOWN(RunChannelsReport, "sessionDefaultChannelGroup")
QV_ANALYTICS_BREAKDOWN(RunDemographicsAgeReport, "userAgeBracket")
QV_ANALYTICS_BREAKDOWN(RunDemographicsGenderReport, "userGender")
QV_ANALYTICS_PAGE_BREAKDOWN(RunTopCountriesReportForPage, "country")
QV_ANALYTICS_PAGE_BREAKDOWN(RunTopCitiesReportForPage, "city")
QV_ANALYTICS_PAGE_BREAKDOWN(RunDemographicsAgeReportForPage, "userAgeBracket")
QV_ANALYTICS_PAGE_BREAKDOWN(RunDemographicsGenderReportForPage, "userGender")
QV_ANALYTICS_PAGE_BREAKDOWN(RunSourcesReportForPage, "sessionSource")
QV_ANALYTICS_PAGE_BREAKDOWN(RunBrowsersReportForPage, "browser")
QV_ANALYTICS_PAGE_BREAKDOWN(RunDevicesReportForPage, "deviceCategory")
#undef QV_ANALYTICS_BREAKDOWN
#undef QV_ANALYTICS_PAGE_BREAKDOWN

base::Result<std::vector<models::AnalyticsProperty>> ListProperties(const base::Context& ctx, http::Client client) {
  std::vector<models::AnalyticsProperty> out;
  // Empty on the first round, which asks for the first page; afterwards it holds the token the
  // previous page handed out.
  std::string token;
  // A relay that keeps handing out the same page token would loop for ever.
  for (int page = 0;; ++page) {
    // The token is opaque text and may hold characters with a meaning in a query, so it is
    // escaped.
    auto answer = send(ctx, client, "GET",
                       AdminAPIBase() + "/v1beta/accountSummaries?pageToken=" + urls::QueryEscape(token), nullptr);
    // Pages already gathered are dropped with the error, so a caller does not mistake a partial
    // list for the full one.
    if (!answer) return base::Fail(base::Wrap("list account summaries", answer.error()));
    if (const Json* accounts = answer->find("accountSummaries"); accounts && accounts->isArray())
      for (const auto& account : accounts->array())
        if (const Json* props = account.find("propertySummaries"); props && props->isArray())
          for (const auto& p : props->array()) {
            const Json* id = p.find("property");
            const Json* name = p.find("displayName");
            out.push_back({id ? id->asString() : "", name ? name->asString() : ""});
          }
    const Json* next = answer->find("nextPageToken");
    std::string nextToken = next ? next->asString() : "";
    // A missing or empty next token marks the last page and is the only successful way out of the
    // loop.
    if (nextToken.empty()) return out;
    // The comparison catches a token that repeats at once; tokens that alternate, such as A, B, A,
    // are stopped by the page count. As page starts at 0 and is tested after the request, at most
    // 1001 requests go out.
    if (nextToken == token || page >= 1000)
      return base::Fail("list account summaries: the listing does not end (page token repeated)");
    token = std::move(nextToken);
  }
}

}  // namespace analyticsdata
