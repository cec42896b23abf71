// A group of pages that say nearly the same thing.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace models {

struct NearDuplicateGroup {
  std::vector<std::string> URLs;
  double SimilarityScore = 0;  // mean similarity of the group's pairs
};
JSON_RECORD(NearDuplicateGroup, JSON_FIELD(NearDuplicateGroup, URLs, "urls"),
            JSON_FIELD(NearDuplicateGroup, SimilarityScore, "similarity_score"))

}  // namespace models
