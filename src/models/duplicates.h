// Groups of pages that say nearly the same thing, as the front end receives
// them.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// Pages joined by pairwise similarity, and the mean similarity of every pair
// in the group (pairs joined only through other members count too).
struct NearDuplicateGroup {
  std::vector<std::string> URLs;  // stored addresses, in the order the pages were read
  double SimilarityScore = 0;     // 0..1
  bool operator==(const NearDuplicateGroup&) const = default;
};
JSON_RECORD(NearDuplicateGroup, JSON_FIELD(NearDuplicateGroup, URLs, "urls"),
            JSON_FIELD(NearDuplicateGroup, SimilarityScore, "similarity_score"))

}  // namespace models
