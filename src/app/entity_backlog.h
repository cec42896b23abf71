// Where a property's entity extraction stands: the pages its crawls stored
// for extraction since its last crawl began, by how each came out.
#pragma once

#include <cstdint>

#include "base/json.h"

namespace app {

struct EntityExtractionStatus {
  int64_t PropertyID = 0;
  int64_t Total = 0;   // pages stored for extraction
  int64_t Queued = 0;  // still to ask the model about (running included)
  int64_t Found = 0;   // pages with entities
  int64_t None = 0;    // pages the model found no entities in
  int64_t Failed = 0;  // pages the model kept failing on
};
JSON_RECORD(EntityExtractionStatus, JSON_FIELD(EntityExtractionStatus, PropertyID, "property_id"),
            JSON_FIELD(EntityExtractionStatus, Total, "total"), JSON_FIELD(EntityExtractionStatus, Queued, "queued"),
            JSON_FIELD(EntityExtractionStatus, Found, "found"), JSON_FIELD(EntityExtractionStatus, None, "none"),
            JSON_FIELD(EntityExtractionStatus, Failed, "failed"))

}  // namespace app
