// Where a property's entity extraction stands: the pages its crawls stored
// for extraction since its last crawl began, by how each came out; and where
// a crawl stands.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace app {

struct EntityExtractionStatus {
  int64_t PropertyID = 0;
  int64_t Total = 0;   // pages stored for extraction
  int64_t Queued = 0;  // still to ask the model about (running included)
  int64_t Found = 0;   // pages with entities
  int64_t None = 0;    // pages the model found no entities in
  int64_t Failed = 0;  // pages the model kept failing on
  int64_t Stopped = 0; // pages never read: the crawl that stored them was stopped
  int64_t Ahead = 0;   // other properties' pages queued before this one's, read first
};
JSON_RECORD(EntityExtractionStatus, JSON_FIELD(EntityExtractionStatus, PropertyID, "property_id"),
            JSON_FIELD(EntityExtractionStatus, Total, "total"), JSON_FIELD(EntityExtractionStatus, Queued, "queued"),
            JSON_FIELD(EntityExtractionStatus, Found, "found"), JSON_FIELD(EntityExtractionStatus, None, "none"),
            JSON_FIELD(EntityExtractionStatus, Failed, "failed"), JSON_FIELD(EntityExtractionStatus, Stopped, "stopped"),
            JSON_FIELD(EntityExtractionStatus, Ahead, "ahead"))

// The crawl running now, if any: one whose crawler has not returned (its
// later work done after it is no longer the crawl).
struct CrawlStatus {
  bool Running = false;
  int64_t PropertyID = 0;  // 0 when none runs
  std::string URL;         // its start address, password masked; "" when none runs
};
JSON_RECORD(CrawlStatus, JSON_FIELD(CrawlStatus, Running, "running"), JSON_FIELD(CrawlStatus, PropertyID, "property_id"),
            JSON_FIELD(CrawlStatus, URL, "url"))

}  // namespace app
