// PageSpeed Insights (API version 5) through the vendor relay: one run of an
// address for the "mobile" or the "desktop" strategy, kept as the four
// Lighthouse scores, five lab display texts and the address's own field data.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "models/analytics.h"

namespace pagespeed {

// "mobile" stays "mobile"; anything else ("Mobile" and "" included) is "desktop".
std::string NormalizeStrategy(std::string_view strategy);

// Posts {"url", "strategy"} to the relay's PageSpeed path. The exchange is
// bounded by the relay's whole-exchange time-out (120 s). The result carries
// the normalised strategy also beside an error.
struct Outcome {
  models::PageSpeedResult result;
  base::Status status;
};
Outcome RunPageSpeed(const base::Context& ctx, std::string_view address, std::string_view strategy,
                     std::string_view token);

// Shapes one PageSpeed Insights answer (already a 200) into a result.
base::Result<models::PageSpeedResult> parseAnswer(std::string_view body, std::string_view strategy);

}  // namespace pagespeed
