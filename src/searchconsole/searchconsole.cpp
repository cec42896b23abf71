/*
 * Turns Search Console calls into JSON envelopes, posts them through the relay and reads the
 * answers into plain structs. ListSites, QuerySearchAnalytics and InspectURL each fill a Fields
 * map and hand it to callProxy, which sends it and gives back either parsed JSON or an error. They
 * report a failed call differently: ListSites returns the error, QuerySearchAnalytics puts it in
 * the outcome's status, and InspectURL keeps its message inside a successful result. Keys missing
 * from an answer are read as empty values, not as errors.
 */
#include "searchconsole/searchconsole.h"

#include <fmt/format.h>

#include "net/http.h"
#include "relay/relay.h"
#include "urls/url.h"

namespace searchconsole {

namespace {

// Takes the pointer from a find call as it is: null or a value of another type gives empty text,
// so callers need no check of their own.
std::string text(const base::json::Value* v) { return v && v->isString() ? v->asString() : std::string(); }
// The same rule with 0 as the fallback, so a row without "ctr" reads like one whose rate is 0. A
// number sent as a JSON string also gives 0.
double number(const base::json::Value* v) { return v && v->isNumber() ? v->asDouble() : 0; }

}  // namespace

std::string APIBase() { return std::string("https://") + relay::kSearchConsoleHost; }
std::string proxyURL() { return relay::ServerURL() + "/api/proxy/gsc"; }

base::Status callProxy(const base::Context& ctx, std::string_view token, std::string_view googleEmail, Fields fields,
                       base::json::Value* dest) {
  // fields was taken by value, so this addition does not show in a map the caller kept.
  if (!googleEmail.empty()) fields["google_email"] = base::json::Value(googleEmail);
  http::Request req;
  // The request to the relay is a POST whatever the "method" field holds; that field travels in
  // the body, as with the "GET" from ListSites.
  req.method = "POST";
  req.url = proxyURL();
  req.ctx = ctx;
  req.body = base::json::Marshal(fields);
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Authorization", "Bearer " + std::string(token));
  auto resp = relay::Send(std::move(req));
  if (!resp) return base::FailWrap("do request", resp.error());
  // Read before the status is looked at, because the error paths need the text as well. A failed
  // read is therefore reported as such under any status.
  auto body = resp->ReadBody();
  if (!body) return base::FailWrap("read response", body.error());
  if (resp->status == 200) {
    // Without dest the body is not parsed, so a 200 counts as success whatever it contains. With
    // it, *dest is assigned only after a good parse and keeps its old value otherwise.
    if (dest) {
      auto v = base::json::Parse(*body);
      if (!v) return base::FailWrap("decode response", v.error());
      *dest = std::move(*v);
    }
    return {};
  }
  // Has to come before the general error below, which would otherwise hide the need to authorise
  // again behind a plain status text.
  if (auto reauth = relay::ErrFromProxyResponse(resp->status, *body)) return base::Fail(*reauth);
  return base::Fail(fmt::format("API returned {}: {}", resp->status, *body), base::ErrorKind::None, resp->status);
}

base::Result<std::vector<std::string>> ListSites(const base::Context& ctx, std::string_view token,
                                                 std::string_view googleEmail) {
  Fields f{{"url", APIBase() + "/webmasters/v3/sites"}, {"method", "GET"}};
  base::json::Value answer;
  TRY(callProxy(ctx, token, googleEmail, std::move(f), &answer));
  std::vector<std::string> sites;
  // An answer without a "siteEntry" array is a success with an empty list.
  if (const auto* entries = answer.find("siteEntry"); entries && entries->isArray())
    for (const auto& e : entries->array())
      if (std::string site = text(e.find("siteUrl")); !site.empty()) sites.push_back(std::move(site));
  return sites;
}

QueryOutcome QuerySearchAnalytics(const base::Context& ctx, std::string_view token, std::string_view googleEmail,
                                  std::string_view siteURL, int rowLimit, std::string_view pageURL,
                                  std::string_view startDate, std::string_view endDate,
                                  const std::vector<std::string>& dimensions) {
  QueryOutcome out;
  out.response.SiteURL = std::string(siteURL);
  if (rowLimit < 1) rowLimit = 1000;
  if (rowLimit > 5000) rowLimit = 5000;
  base::json::Value dims = base::json::Value::MakeArray();
  for (const auto& d : dimensions) dims.push_back(d);
  // The site URL can hold ":" and "/" of its own yet has to fill one path segment, hence the
  // escaping.
  Fields f{{"url", APIBase() + "/webmasters/v3/sites/" + urls::PathEscape(siteURL) + "/searchAnalytics/query"},
           {"method", "POST"},
           {"startDate", std::string(startDate)},
           {"endDate", std::string(endDate)},
           {"dimensions", std::move(dims)},
           {"rowLimit", rowLimit}};
  // Built from the inside out: one filter in one group in the "dimensionFilterGroups" array. With
  // no pageURL the key is left out entirely.
  if (!pageURL.empty()) {
    base::json::Value filter = base::json::Value::MakeObject();
    filter.set("dimension", "page");
    filter.set("operator", "equals");
    filter.set("expression", pageURL);
    base::json::Value group = base::json::Value::MakeObject();
    group.set("filters", base::json::Value::MakeArray({filter}));
    f["dimensionFilterGroups"] = base::json::Value::MakeArray({group});
  }
  base::json::Value answer;
  out.status = callProxy(ctx, token, googleEmail, std::move(f), &answer);
  if (!out.status) return out;
  if (const auto* rows = answer.find("rows"); rows && rows->isArray()) {
    for (const auto& r : rows->array()) {
      models::SearchAnalyticsRow row;
      // A key that is not a string is kept as empty text rather than skipped, so positions still
      // match the dimensions: for query and page, Keys[1] remains the page.
      if (const auto* keys = r.find("keys"); keys && keys->isArray())
        for (const auto& k : keys->array()) row.Keys.push_back(k.isString() ? k.asString() : std::string());
      row.Clicks = number(r.find("clicks"));
      row.Impressions = number(r.find("impressions"));
      row.CTR = number(r.find("ctr"));
      row.Position = number(r.find("position"));
      out.response.Rows.push_back(std::move(row));
    }
  }
  return out;
}

// The order of the tests decides: with no coverage state, verdict "NEUTRAL" and indexing state
// "BLOCKED_BY_META_TAG" give "Excluded", since the indexing state is reached only when the verdict
// is none of the three listed.
std::string coverageStateToIndexStatus(std::string_view coverageState, std::string_view verdict,
                                       std::string_view indexingState) {
  if (!coverageState.empty()) return std::string(coverageState);
  if (verdict == "PASS") return "Indexed";
  if (verdict == "FAIL") return "Error";
  if (verdict == "NEUTRAL") return "Excluded";
  if (indexingState == "INDEXING_ALLOWED") return "Indexing allowed";
  if (indexingState == "BLOCKED_BY_META_TAG") return "Blocked by noindex (meta)";
  if (indexingState == "BLOCKED_BY_HTTP_HEADER") return "Blocked by noindex (header)";
  return "Unknown";
}

base::Result<models::URLInspectionResult> InspectURL(const base::Context& ctx, std::string_view token,
                                                     std::string_view googleEmail, std::string_view siteURL,
                                                     std::string_view inspectionURL) {
  if (siteURL.empty() || inspectionURL.empty()) return base::Fail("siteURL and inspectionURL are required");
  Fields f{{"url", APIBase() + "/v1/urlInspection/index:inspect"},
           {"method", "POST"},
           {"inspectionUrl", std::string(inspectionURL)},
           {"siteUrl", std::string(siteURL)},
           {"languageCode", "en-US"}};
  base::json::Value answer;
  models::URLInspectionResult result;
  // The returned Result is a success even here, so a caller has to look at Error to notice a
  // failed call.
  if (auto st = callProxy(ctx, token, googleEmail, std::move(f), &answer); !st) {
    result.Error = st.error().message();
    return result;
  }
  const auto* inspection = answer.find("inspectionResult");
  const auto* status = inspection && inspection->isObject() ? inspection->find("indexStatusResult") : nullptr;
  // Leaves before IndexStatus is worked out, so an answer without this object gives an empty
  // status, not "Unknown".
  if (!status || !status->isObject()) return result;
  result.Verdict = text(status->find("verdict"));
  result.CoverageState = text(status->find("coverageState"));
  result.IndexingState = text(status->find("indexingState"));
  result.LastCrawlTime = text(status->find("lastCrawlTime"));
  result.PageFetchState = text(status->find("pageFetchState"));
  // Reads three fields of result, so it has to follow their assignment.
  result.IndexStatus = coverageStateToIndexStatus(result.CoverageState, result.Verdict, result.IndexingState);
  return result;
}

}  // namespace searchconsole
