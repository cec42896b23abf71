// How fresh a property's data is: the newest crawl, the newest Search
// Console and Analytics cache rows, the default analytics window and the
// newest crawl snapshot. Shown on the report pages and in the client report.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace models {

struct PropertyReportContext {
  int64_t PropertyID = 0;
  int64_t PageCount = 0;
  std::string LastCrawlAt;    // RFC 3339; empty when nothing is stored
  std::string LastGscSyncAt;  // RFC 3339
  std::string LastGaSyncAt;   // RFC 3339
  std::string AnalyticsStartDate;
  std::string AnalyticsEndDate;
  bool GscConnected = false;
  bool GaConnected = false;
  std::string LatestSnapshotAt;  // RFC 3339
  std::string LatestSnapshotLabel;
  // Analytics connected, but the newest cached figures are missing or older
  // than 48 hours.
  bool StaleAnalytics = false;
  // No crawl time, or the newest stored page is older than 7 days.
  bool StaleCrawl = false;
  bool operator==(const PropertyReportContext&) const = default;
};
JSON_RECORD(PropertyReportContext, JSON_FIELD(PropertyReportContext, PropertyID, "property_id"),
            JSON_FIELD(PropertyReportContext, PageCount, "page_count"),
            JSON_FIELD(PropertyReportContext, LastCrawlAt, "last_crawl_at", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, LastGscSyncAt, "last_gsc_sync_at", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, LastGaSyncAt, "last_ga_sync_at", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, AnalyticsStartDate, "analytics_start_date", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, AnalyticsEndDate, "analytics_end_date", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, GscConnected, "gsc_connected"),
            JSON_FIELD(PropertyReportContext, GaConnected, "ga_connected"),
            JSON_FIELD(PropertyReportContext, LatestSnapshotAt, "latest_snapshot_at", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, LatestSnapshotLabel, "latest_snapshot_label", base::json::OmitEmpty),
            JSON_FIELD(PropertyReportContext, StaleAnalytics, "stale_analytics"),
            JSON_FIELD(PropertyReportContext, StaleCrawl, "stale_crawl"))

}  // namespace models
