// Ranking of crawled pages by how much their problems matter: the page's
// traffic (Search Console clicks, Analytics sessions and page views, joined
// into the record beforehand) multiplied by the weight of its SEO and
// security findings and of its status, redirect and response-time problems.
// Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "models/result.h"

namespace seo {

// What the score weighs of a page: its findings counted by severity word
// (an entry of another severity counts among the entries only), its status,
// redirects and response time, and its traffic.
struct ImpactFigures {
  int64_t SEOEntries = 0, SEOErrors = 0, SEOWarnings = 0, SEOInfos = 0;
  int64_t SecurityEntries = 0, SecurityErrors = 0, SecurityWarnings = 0, SecurityInfos = 0;
  int64_t StatusCode = 0, RedirectCount = 0, ResponseTimeMs = 0;
  int64_t GscClicks = 0, GaSessions = 0, GaPageViews = 0;
};
ImpactFigures impactFiguresOf(const models::Result& r);

// The page's score, 0 or more; 0 for a page without findings or without
// traffic. Both give the same value for the same page.
double impactScore(const ImpactFigures& f);
double impactScoreForResult(const models::Result& r);

// Positions of the scores above 0, highest first, equal scores in their
// order.
std::vector<size_t> RankIndicesByScore(const std::vector<double>& scores);

// The pages scoring above 0, highest score first (copies of the records).
std::vector<models::Result> RankByImpact(const std::vector<models::Result>& results);
// The same ranking as positions in results, for a caller that takes only a
// few of the records.
std::vector<size_t> RankIndicesByImpact(const std::vector<models::Result>& results);

}  // namespace seo
