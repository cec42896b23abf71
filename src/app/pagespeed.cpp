// PageSpeed Insights runs of an address, kept per address (as given) and
// strategy in pagespeed_cache for 24 hours. The competitor comparison and
// the Core Web Vitals samples of the analyses read that cache.

#include <chrono>

#include "app/service.h"
#include "pagespeed/pagespeed.h"
#include "relay/relay.h"

namespace app {

namespace {

constexpr auto kPageSpeedFresh = std::chrono::hours(24);

}  // namespace

base::Result<models::PageSpeedResult> AppService::runPageSpeedAPI(const std::string& address,
                                                                  const std::string& strategy) {
  std::string token = TRY(relay::AccountToken(ctx_));
  auto got = pagespeed::RunPageSpeed(ctx_, address, strategy, token);
  if (!got.status) return base::Fail(got.status.error());
  return std::move(got.result);
}

// A fresh run, stored under (address, strategy); a failed run leaves the
// stored row as it was, a failed write is dropped.
base::Result<models::PageSpeedResult> AppService::storePageSpeed(const std::string& address,
                                                                 const std::string& strategy) {
  models::PageSpeedResult r = TRY(runPageSpeedAPI(address, strategy));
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

base::Result<models::PageSpeedResult> AppService::RunPageSpeed(const std::string& address,
                                                               const std::string& strategy) {
  const std::string normalized = pagespeed::NormalizeStrategy(strategy);
  if (db_) {
    models::PageSpeedResult r;
    db::NullString fcp, lcp, si, tbt, cls, fetch, runtimeErr, assessment, crux;
    db::NullFloat64 perf, acc, bp, seo, cruxCLS;
    db::NullInt64 lcpMs, inpMs, fcpMs, ttfbMs;
    base::SysTime updated{};
    auto st = db_->QueryRowContext(ctx_,
                                   "SELECT performance, accessibility, best_practices, seo, fcp, lcp, speed_index, "
                                   "tbt, cls, fetch_time, runtime_error, core_web_vitals_assessment, crux_lcp_ms, "
                                   "crux_inp_ms, crux_cls, crux_fcp_ms, crux_ttfb_ms, crux_json, updated_at "
                                   "FROM pagespeed_cache WHERE url = ? AND strategy = ?",
                                   {address, normalized})
                  .Scan(perf, acc, bp, seo, fcp, lcp, si, tbt, cls, fetch, runtimeErr, assessment, lcpMs, inpMs,
                        cruxCLS, fcpMs, ttfbMs, crux, updated);
    if (!st && !st.error().is(base::ErrorKind::NoRow)) return base::Fail(st.error());
    if (st && now() - updated < kPageSpeedFresh) {
      r.ID = address;
      r.Strategy = normalized;
      r.Performance = perf.Float64;
      r.Accessibility = acc.Float64;
      r.BestPractices = bp.Float64;
      r.SEO = seo.Float64;
      r.FCP = fcp.String;
      r.LCP = lcp.String;
      r.SpeedIndex = si.String;
      r.TBT = tbt.String;
      r.CLS = cls.String;
      r.FetchTime = fetch.String;
      r.RuntimeError = runtimeErr.String;
      r.CoreWebVitalsAssessment = assessment.String;
      r.CruxLCPMs = lcpMs.Int64;
      r.CruxINPMs = inpMs.Int64;
      r.CruxCLS = cruxCLS.Float64;
      r.CruxFCPMs = fcpMs.Int64;
      r.CruxTTFBMs = ttfbMs.Int64;
      r.CruxJSON = crux.String;
      return r;
    }
  }
  return storePageSpeed(address, normalized);
}

base::Result<models::PageSpeedResult> AppService::RunPageSpeedRefresh(const std::string& address,
                                                                      const std::string& strategy) {
  return storePageSpeed(address, pagespeed::NormalizeStrategy(strategy));
}

}  // namespace app
