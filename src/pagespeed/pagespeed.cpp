/*
 * Runs a PageSpeed test through the relay and flattens the nested JSON answer into one flat
 * result. RunPageSpeed builds and sends the request, sorts out transport and status errors, and
 * hands a 200 body to parseAnswer. That decodes the body into the private records below, then lets
 * one helper copy the lab data and another the field data. Either section may be missing from an
 * answer, and its part of the result then keeps its defaults. No state is kept between runs.
 */
#include "pagespeed/pagespeed.h"

#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/strings.h"
#include "relay/relay.h"

namespace pagespeed {

namespace {

// The parts of a PageSpeed Insights answer that are read; other keys are
// ignored. The field data is encoded again from these records, so its JSON
// keeps exactly these keys, in this order.
struct distribution {
  int64_t min = 0;
  int64_t max = 0;
  double proportion = 0;
};
JSON_RECORD(distribution, JSON_FIELD(distribution, min, "min"), JSON_FIELD(distribution, max, "max"),
            JSON_FIELD(distribution, proportion, "proportion"))

struct loadingExperienceMetric {
  // A whole number for each metric, which is why the layout shift needs scaling back in
  // fillFromLoadingExperience.
  int64_t percentile = 0;
  std::string category;
  std::vector<distribution> distributions;
};
JSON_RECORD(loadingExperienceMetric, JSON_FIELD(loadingExperienceMetric, percentile, "percentile"),
            JSON_FIELD(loadingExperienceMetric, category, "category"),
            JSON_FIELD(loadingExperienceMetric, distributions, "distributions"))

struct loadingExperience {
  std::string id;
  std::string overall_category;
  // A std::map iterates in key order, so the metrics in CruxJSON come out sorted by name, whatever
  // order the answer had.
  std::map<std::string, loadingExperienceMetric> metrics;
  std::string initial_url;
};
// These key names end up in CruxJSON through Marshal, so renaming one changes the text that
// readers of the result get, not just what is decoded.
JSON_RECORD(loadingExperience, JSON_FIELD(loadingExperience, id, "id"),
            JSON_FIELD(loadingExperience, overall_category, "overall_category"),
            JSON_FIELD(loadingExperience, metrics, "metrics"),
            JSON_FIELD(loadingExperience, initial_url, "initial_url"))

struct categoryScore {
  // Lighthouse scores are fractions from 0 to 1 and are passed on unscaled: 0.93 stays 0.93.
  double score = 0;
};
JSON_RECORD(categoryScore, JSON_FIELD(categoryScore, score, "score"))

struct audit {
  std::string id;
  std::string displayValue;
  double score = 0;
};
JSON_RECORD(audit, JSON_FIELD(audit, id, "id"), JSON_FIELD(audit, displayValue, "displayValue"),
            JSON_FIELD(audit, score, "score"))

struct runtimeErrorInfo {
  std::string code;
  std::string message;
};
JSON_RECORD(runtimeErrorInfo, JSON_FIELD(runtimeErrorInfo, code, "code"),
            JSON_FIELD(runtimeErrorInfo, message, "message"))

struct lighthouseResult {
  std::string requestedUrl;
  std::string finalUrl;
  std::string fetchTime;
  std::map<std::string, categoryScore> categories;
  std::map<std::string, audit> audits;
  std::optional<runtimeErrorInfo> runtimeError;
};
JSON_RECORD(lighthouseResult, JSON_FIELD(lighthouseResult, requestedUrl, "requestedUrl"),
            JSON_FIELD(lighthouseResult, finalUrl, "finalUrl"), JSON_FIELD(lighthouseResult, fetchTime, "fetchTime"),
            JSON_FIELD(lighthouseResult, categories, "categories"), JSON_FIELD(lighthouseResult, audits, "audits"),
            JSON_FIELD(lighthouseResult, runtimeError, "runtimeError"))

struct pagespeedResponse {
  std::string id;
  std::optional<lighthouseResult> lighthouse;
  std::optional<loadingExperience> loading;
  std::optional<loadingExperience> originLoading;
};
// Here the member names differ from the JSON keys: lighthouse is read from "lighthouseResult",
// loading from "loadingExperience".
JSON_RECORD(pagespeedResponse, JSON_FIELD(pagespeedResponse, id, "id"),
            JSON_FIELD(pagespeedResponse, lighthouse, "lighthouseResult"),
            JSON_FIELD(pagespeedResponse, loading, "loadingExperience"),
            JSON_FIELD(pagespeedResponse, originLoading, "originLoadingExperience"))

void fillFromLighthouse(models::PageSpeedResult& out, const lighthouseResult& lh) {
  out.FetchTime = lh.fetchTime;
  // "NO_ERROR" is a code that means success, so it must not be reported. For a real error the
  // message is preferred, and the code stands in when the message is empty, so RuntimeError is
  // never blank after a failure with a code.
  if (lh.runtimeError && !lh.runtimeError->code.empty() && lh.runtimeError->code != "NO_ERROR")
    out.RuntimeError = lh.runtimeError->message.empty() ? lh.runtimeError->code : lh.runtimeError->message;
  // A category absent from the answer scores 0.0, which the result cannot tell apart from a real
  // score of 0.
  auto score = [&](const char* name) {
    auto it = lh.categories.find(name);
    return it == lh.categories.end() ? 0.0 : it->second.score;
  };
  out.Performance = score("performance");
  out.Accessibility = score("accessibility");
  out.BestPractices = score("best-practices");
  out.SEO = score("seo");
  // Takes the text Lighthouse formatted for display, such as "1.2 s", not a number to calculate
  // with; a missing audit gives an empty text.
  auto display = [&](const char* name) {
    auto it = lh.audits.find(name);
    return it == lh.audits.end() ? std::string() : it->second.displayValue;
  };
  out.FCP = display("first-contentful-paint");
  out.LCP = display("largest-contentful-paint");
  out.SpeedIndex = display("speed-index");
  out.TBT = display("total-blocking-time");
  out.CLS = display("cumulative-layout-shift");
}

// Copies the field data. Each metric is optional, because an address with little traffic may lack
// some of them.
void fillFromLoadingExperience(models::PageSpeedResult& out, const loadingExperience& le) {
  out.CoreWebVitalsAssessment = le.overall_category;
  // Returns nothing for an absent metric, so the field in the result is left untouched. For the
  // layout shift, a percentile of 12 becomes 0.12; the cast to double comes before the division,
  // since whole-number division would give 0.
  auto percentile = [&](const char* name) -> std::optional<int64_t> {
    auto it = le.metrics.find(name);
    if (it == le.metrics.end()) return std::nullopt;
    return it->second.percentile;
  };
  if (auto p = percentile("LARGEST_CONTENTFUL_PAINT_MS")) out.CruxLCPMs = *p;
  if (auto p = percentile("INTERACTION_TO_NEXT_PAINT")) out.CruxINPMs = *p;
  // The layout shift percentile comes multiplied by 100.
  if (auto p = percentile("CUMULATIVE_LAYOUT_SHIFT")) out.CruxCLS = static_cast<double>(*p) / 100.0;
  if (auto p = percentile("FIRST_CONTENTFUL_PAINT_MS")) out.CruxFCPMs = *p;
  if (auto p = percentile("EXPERIMENTAL_TIME_TO_FIRST_BYTE_MS")) out.CruxTTFBMs = *p;
  out.CruxJSON = base::json::Marshal(le);
}

}  // namespace

std::string NormalizeStrategy(std::string_view strategy) { return strategy == "mobile" ? "mobile" : "desktop"; }

// The strategy comes from the caller, not from the answer. A body that does not decode is an
// error, while one that decodes without lab or field data still gives a result.
base::Result<models::PageSpeedResult> parseAnswer(std::string_view body, std::string_view strategy) {
  pagespeedResponse decoded;
  if (auto st = base::json::Unmarshal(body, decoded); !st) return base::Fail(base::Wrap("pagespeed decode", st.error()));
  models::PageSpeedResult out;
  out.Strategy = NormalizeStrategy(strategy);
  // This is the id the answer names, which may differ from the address that was sent;
  // ReadCachedRun puts the requested address in the same field.
  out.ID = decoded.id;
  if (decoded.lighthouse) fillFromLighthouse(out, *decoded.lighthouse);
  if (decoded.loading) fillFromLoadingExperience(out, *decoded.loading);
  return out;
}

Outcome RunPageSpeed(const base::Context& ctx, std::string_view address, std::string_view strategy,
                     std::string_view token) {
  Outcome out;
  // Set before anything can fail, so the early returns below all carry it.
  out.result.Strategy = NormalizeStrategy(strategy);
  base::json::Value body = base::json::Value::MakeObject();
  body.set("url", std::string(address));
  body.set("strategy", out.result.Strategy);

  http::Request req;
  req.method = "POST";
  req.url = relay::ServerURL() + "/api/proxy/pagespeed";
  req.ctx = ctx;
  req.body = base::json::Write(body);
  req.headers.Set("Content-Type", "application/json");
  req.headers.Set("Authorization", "Bearer " + std::string(token));
  auto resp = relay::Send(std::move(req));
  if (!resp) {
    out.status = base::Fail(base::Wrap("pagespeed request", resp.error()));
    return out;
  }
  // The body is read before the status is checked, because an error answer explains itself there.
  auto data = resp->ReadBody();
  if (!data) {
    out.status = base::Fail(base::Wrap("pagespeed read response", data.error()));
    return out;
  }
  if (resp->status != 200) {
    // A view into data, so it is copied into text before use in the message.
    std::string_view shown = base::TrimSpace(*data);
    std::string text = shown.empty() ? resp->statusText : std::string(shown);
    // Last resort when both the body and the status text are blank: a bare 502 is reported as
    // "pagespeed API returned 502: 502 Bad Gateway".
    if (text.empty()) text = fmt::format("{} {}", resp->status, http::StatusText(resp->status));
    out.status = base::Fail(fmt::format("pagespeed API returned {}: {}", resp->status, text));
    return out;
  }
  auto parsed = parseAnswer(*data, strategy);
  if (!parsed) {
    out.status = base::Fail(parsed.error());
    return out;
  }
  // Replaces the whole result, including the strategy set at the start; parseAnswer normalises the
  // same input, so the value does not change.
  out.result = std::move(*parsed);
  return out;
}

}  // namespace pagespeed
