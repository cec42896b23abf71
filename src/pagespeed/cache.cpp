/*
 * Reads one stored PageSpeed run back from the database. The row is scanned into nullable holders
 * and then copied into the result, so a null column cannot fail the read. The caller gets one of
 * three answers: a run, an empty optional for a miss, or the database error.
 */
#include "pagespeed/cache.h"

#include "db/types.h"

namespace pagespeed {

base::Result<std::optional<CachedRun>> ReadCachedRun(const base::Context& ctx, db::DBTX& d, std::string_view address,
                                                     std::string_view strategy) {
  CachedRun run;
  models::PageSpeedResult& r = run.result;
  db::NullString fcp, lcp, si, tbt, cls, fetch, runtimeErr, assessment, crux;
  db::NullFloat64 perf, acc, bp, seo, cruxCLS;
  db::NullInt64 lcpMs, inpMs, fcpMs, ttfbMs;
  // Scan fills its targets by position, so the 19 selected columns and the 19 targets must keep
  // the same order; a new column goes into both lists.
  auto st = d.QueryRowContext(ctx,
                              "SELECT performance, accessibility, best_practices, seo, fcp, lcp, speed_index, tbt, cls, "
                              "fetch_time, runtime_error, core_web_vitals_assessment, crux_lcp_ms, crux_inp_ms, "
                              "crux_cls, crux_fcp_ms, crux_ttfb_ms, crux_json, updated_at "
                              "FROM pagespeed_cache WHERE url = ? AND strategy = ?",
                              {address, strategy})
                .Scan(perf, acc, bp, seo, fcp, lcp, si, tbt, cls, fetch, runtimeErr, assessment, lcpMs, inpMs,
                      cruxCLS, fcpMs, ttfbMs, crux, run.updatedAt);
  if (!st) {
    // A missing row is an ordinary cache miss, so it must not reach the caller as an error.
    if (st.error().is(base::ErrorKind::NoRow)) return std::optional<CachedRun>{};
    return std::unexpected(st.error());
  }
  // The key columns are not selected; both values come from the arguments, just as passed.
  r.ID = std::string(address);
  r.Strategy = std::string(strategy);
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
  return std::optional<CachedRun>(std::move(run));
}

}  // namespace pagespeed
