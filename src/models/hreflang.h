// The site-wide hreflang report as the front end receives it: the clusters of
// pages joined by alternate-language links and the findings across pages.
// Filled by seo::BuildHreflangReport; kept here beside the other shared
// records so that the storage and service layers can carry it without
// depending on the checks.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// One site-wide hreflang finding.
struct HreflangIssue {
  std::string Type;  // "conflicting_lang", "uncrawlable_target" or "missing_return"
  std::string SourceURL;
  std::string TargetURL;
  std::string Lang;  // lower-cased language code
  std::string Message;
  std::string Severity;  // "error" or "warning"
  bool operator==(const HreflangIssue&) const = default;
};
JSON_RECORD(HreflangIssue, JSON_FIELD(HreflangIssue, Type, "type"),
            JSON_FIELD(HreflangIssue, SourceURL, "source_url"),
            JSON_FIELD(HreflangIssue, TargetURL, "target_url", base::json::OmitEmpty),
            JSON_FIELD(HreflangIssue, Lang, "lang", base::json::OmitEmpty),
            JSON_FIELD(HreflangIssue, Message, "message"), JSON_FIELD(HreflangIssue, Severity, "severity"))

// One group of pages joined by alternate links.
struct HreflangCluster {
  std::vector<std::string> URLs;   // sorted by bytes
  std::vector<std::string> Langs;  // lower-cased codes of the cluster's crawled pages, sorted, unique
  bool operator==(const HreflangCluster&) const = default;
};
JSON_RECORD(HreflangCluster, JSON_FIELD(HreflangCluster, URLs, "urls"),
            JSON_FIELD(HreflangCluster, Langs, "langs", base::json::OmitEmpty))

// Empty lists travel as null.
struct HreflangReport {
  std::vector<HreflangCluster> Clusters;
  std::vector<HreflangIssue> Issues;
  bool operator==(const HreflangReport&) const = default;
};
JSON_RECORD(HreflangReport, JSON_FIELD(HreflangReport, Clusters, "clusters"),
            JSON_FIELD(HreflangReport, Issues, "issues"))

}  // namespace models
