// PageSpeed Insights runs of an address, kept per address (as given) and
// strategy in pagespeed_cache for 24 hours. The competitor comparison and
// the Core Web Vitals samples of the analyses read that cache.

#include <chrono>

#include "app/service.h"
#include "pagespeed/cache.h"
#include "pagespeed/pagespeed.h"
#include "relay/relay.h"

namespace app {

namespace {

// RunPageSpeed measures a stored row's age against this limit; RunPageSpeedRefresh does not
// consult it.
constexpr auto kPageSpeedFresh = std::chrono::hours(24);

}  // namespace

// Fetches the account token anew for each run and reads or writes no cache itself; storePageSpeed
// does the writing. A token that cannot be had ends the call before any run is started.
base::Result<models::PageSpeedResult> AppService::runPageSpeedAPI(const std::string& address,
                                                                  const std::string& strategy) {
  std::string token = TRY(relay::AccountToken(ctx_));
  auto got = pagespeed::RunPageSpeed(ctx_, address, strategy, token);
  if (!got.status) return base::Fail(got.status.error());
  // The result is a member of a local, which a plain return would copy, hence the explicit move.
  return std::move(got.result);
}

// A fresh run, stored under (address, strategy); a failed run leaves the
// stored row as it was, a failed write is dropped.
base::Result<models::PageSpeedResult> AppService::storePageSpeed(const std::string& address,
                                                                 const std::string& strategy) {
  models::PageSpeedResult r = TRY(runPageSpeedAPI(address, strategy));
  // Without a database the run is still returned, just not kept. The upsert leaves one row per
  // address and strategy, and both of its branches set updated_at to the current time, so a rerun
  // starts the 24 hours again.
  if (db_)
    (void)db_->ExecContext(
        ctx_,
        "INSERT INTO pagespeed_cache (url, strategy, performance, accessibility, best_practices, seo, fcp, lcp, "
        "speed_index, tbt, cls, fetch_time, runtime_error, core_web_vitals_assessment, crux_lcp_ms, crux_inp_ms, "
        "crux_cls, crux_fcp_ms, crux_ttfb_ms, crux_json, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP) "
        "ON CONFLICT(url, strategy) DO UPDATE SET performance = excluded.performance, "
        "accessibility = excluded.accessibility, best_practices = excluded.best_practices, seo = excluded.seo, "
        "fcp = excluded.fcp, lcp = excluded.lcp, speed_index = excluded.speed_index, tbt = excluded.tbt, "
        "cls = excluded.cls, fetch_time = excluded.fetch_time, runtime_error = excluded.runtime_error, "
        "core_web_vitals_assessment = excluded.core_web_vitals_assessment, crux_lcp_ms = excluded.crux_lcp_ms, "
        "crux_inp_ms = excluded.crux_inp_ms, crux_cls = excluded.crux_cls, crux_fcp_ms = excluded.crux_fcp_ms, "
        "crux_ttfb_ms = excluded.crux_ttfb_ms, crux_json = excluded.crux_json, updated_at = CURRENT_TIMESTAMP",
        {address, pagespeed::NormalizeStrategy(strategy), r.Performance, r.Accessibility, r.BestPractices, r.SEO,
         r.FCP, r.LCP, r.SpeedIndex, r.TBT, r.CLS, r.FetchTime, r.RuntimeError, r.CoreWebVitalsAssessment,
         r.CruxLCPMs, r.CruxINPMs, r.CruxCLS, r.CruxFCPMs, r.CruxTTFBMs, r.CruxJSON});
  return r;
}

// Answers from the cache while the stored run is fresh, otherwise makes a new run and stores it.
// The address is used as given, so two spellings of one address have separate rows.
base::Result<models::PageSpeedResult> AppService::RunPageSpeed(const std::string& address,
                                                               const std::string& strategy) {
  // The lookup has to use the normalized strategy because storePageSpeed writes its rows under
  // that form.
  const std::string normalized = pagespeed::NormalizeStrategy(strategy);
  if (db_) {
    // A cache read that fails is returned as an error and does not fall through to a new run.
    auto cached = TRY(pagespeed::ReadCachedRun(ctx_, *db_, address, normalized));
    // The comparison is strict: a row 23 hours old is served, one exactly 24 hours old is run
    // again.
    if (cached && now() - cached->updatedAt < kPageSpeedFresh) return std::move(cached->result);
  }
  return storePageSpeed(address, normalized);
}

// Skips the cache lookup but still stores its result, so a following RunPageSpeed can be served
// from the row written here.
base::Result<models::PageSpeedResult> AppService::RunPageSpeedRefresh(const std::string& address,
                                                                      const std::string& strategy) {
  return storePageSpeed(address, pagespeed::NormalizeStrategy(strategy));
}

}  // namespace app
