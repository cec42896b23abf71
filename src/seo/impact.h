// Ranking of crawled pages by how much their problems matter: the page's
// traffic (Search Console clicks, Analytics sessions and page views, joined
// into the record beforehand) multiplied by the weight of its SEO and
// security findings and of its status, redirect and response-time problems.
// Pure functions.
#pragma once

#include <cstddef>
#include <vector>

#include "models/result.h"

namespace seo {

// The page's score, 0 or more; 0 for a page without findings or without
// traffic.
double impactScoreForResult(const models::Result& r);

// The pages scoring above 0, highest score first (copies of the records).
std::vector<models::Result> RankByImpact(const std::vector<models::Result>& results);
// The same ranking as positions in results, for a caller that takes only a
// few of the records.
std::vector<size_t> RankIndicesByImpact(const std::vector<models::Result>& results);

}  // namespace seo
