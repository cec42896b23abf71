// The Search Console client: the sites an account may see, search analytics
// rows and the URL Inspection verdict of one address. No Google library is
// involved: each call builds the relay's Google envelope itself and posts it
// to the vendor relay's Search Console path.
//
// Every call takes the vendor account token and the Google e-mail to act as
// (empty: the account's default Google connection, and no "google_email" is
// sent). None retries; each is bounded by the relay's time-outs and ends
// when ctx is cancelled.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "models/searchconsole.h"

namespace searchconsole {

// "https://searchconsole.googleapis.com": what the envelopes' "url" values carry.
std::string APIBase();
// The relay address for Search Console calls (the service address + "/api/proxy/gsc").
std::string proxyURL();

using Fields = std::map<std::string, base::json::Value>;

// Sends one relay request with fields (which hold "url", "method" and the
// request's own keys) and decodes a 200 answer into *dest when dest is given.
// Another status is the re-authorisation error when the relay says so, else
// "API returned <status>: <answer>".
base::Status callProxy(const base::Context& ctx, std::string_view token, std::string_view googleEmail, Fields fields,
                       base::json::Value* dest);

// The non-empty site URLs, in the order given.
base::Result<std::vector<std::string>> ListSites(const base::Context& ctx, std::string_view token,
                                                 std::string_view googleEmail);

// The response beside the call's outcome: SiteURL is always the site URL
// given, also when the call failed.
struct QueryOutcome {
  models::SearchAnalyticsResponse response;
  base::Status status;
};

// Rows for the site and the inclusive window, grouped by dimensions, in
// Google's order; pageURL (exact, as Search Console records it) filters to
// one page when not empty. rowLimit below 1 asks for 1000 and above 5000 for
// 5000.
QueryOutcome QuerySearchAnalytics(const base::Context& ctx, std::string_view token, std::string_view googleEmail,
                                  std::string_view siteURL, int rowLimit, std::string_view pageURL,
                                  std::string_view startDate, std::string_view endDate,
                                  const std::vector<std::string>& dimensions);

// Only a missing site or address is an error ("siteURL and inspectionURL are
// required"); a failed call comes back in the result's Error.
base::Result<models::URLInspectionResult> InspectURL(const base::Context& ctx, std::string_view token,
                                                     std::string_view googleEmail, std::string_view siteURL,
                                                     std::string_view inspectionURL);

// The readable status: the coverage state when given, else from the verdict,
// else from the indexing state, else "Unknown".
std::string coverageStateToIndexStatus(std::string_view coverageState, std::string_view verdict,
                                       std::string_view indexingState);

}  // namespace searchconsole
