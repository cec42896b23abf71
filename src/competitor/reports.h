// The competitor records the front end receives: crawl preparation answers,
// discovery results, the three gap reports and the one-line summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/competitor_discovery.h"
#include "base/json.h"
#include "competitor/gaps.h"

namespace competitor {

using ::base::json::EmptyList;
using ::base::json::OmitEmpty;

// The answer for one competitor when its crawl is prepared.
struct CompetitorCrawlStatus {
  std::string Domain;
  // Stays 0 until an id is set. The field carries no OmitEmpty here, unlike the same key in
  // CompetitorSiteSnapshot.
  int64_t CrawlPropertyID = 0;
  std::string PropertyName;
  std::string Status;   // "started" or "error"
  std::string Message;  // "Crawl started", "Crawl queued", "invalid domain" or the error met
  // Compares every member, Message included, so two answers that differ only in wording are
  // unequal. A member added later joins the comparison by itself.
  bool operator==(const CompetitorCrawlStatus&) const = default;
};
// The quoted keys are the names the front end reads, so a member can be renamed while its key
// stays. The fields are listed by hand: a new member needs its own JSON_FIELD line.
JSON_RECORD(CompetitorCrawlStatus, JSON_FIELD(CompetitorCrawlStatus, Domain, "domain"),
            JSON_FIELD(CompetitorCrawlStatus, CrawlPropertyID, "crawl_property_id"),
            JSON_FIELD(CompetitorCrawlStatus, PropertyName, "property_name"),
            JSON_FIELD(CompetitorCrawlStatus, Status, "status"),
            JSON_FIELD(CompetitorCrawlStatus, Message, "message", OmitEmpty))

struct DiscoverCompetitorsResult {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string PropertyURL;
  std::string PropertySummary;
  std::vector<ai::CompetitorSuggestion> Suggestions;
};
// List fields in these records carry EmptyList and not OmitEmpty, so none of them is marked to be
// left out when it has no entries.
JSON_RECORD(DiscoverCompetitorsResult, JSON_FIELD(DiscoverCompetitorsResult, PropertyID, "property_id"),
            JSON_FIELD(DiscoverCompetitorsResult, PropertyName, "property_name"),
            JSON_FIELD(DiscoverCompetitorsResult, PropertyURL, "property_url"),
            JSON_FIELD(DiscoverCompetitorsResult, PropertySummary, "property_summary", OmitEmpty),
            JSON_FIELD(DiscoverCompetitorsResult, Suggestions, "suggestions", EmptyList))

// One saved competitor in the entity report.
struct CompetitorSiteSnapshot {
  std::string Domain;
  // The briefing writes the name first and the domain in brackets after it, with no fallback: an
  // empty name leaves a gap in that line.
  std::string Name;
  int64_t CrawlPropertyID = 0;
  // The figure the briefing prints as "pages crawled"; the two entity figures below are not used
  // there.
  int64_t TotalPages = 0;
  int64_t PagesWithEntities = 0;
  int64_t EntityCount = 0;
  bool operator==(const CompetitorSiteSnapshot&) const = default;
};
JSON_RECORD(CompetitorSiteSnapshot, JSON_FIELD(CompetitorSiteSnapshot, Domain, "domain"),
            JSON_FIELD(CompetitorSiteSnapshot, Name, "name", OmitEmpty),
            JSON_FIELD(CompetitorSiteSnapshot, CrawlPropertyID, "crawl_property_id", OmitEmpty),
            JSON_FIELD(CompetitorSiteSnapshot, TotalPages, "total_pages"),
            JSON_FIELD(CompetitorSiteSnapshot, PagesWithEntities, "pages_with_entities"),
            JSON_FIELD(CompetitorSiteSnapshot, EntityCount, "entity_count"))

struct CompetitorEntityGapReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  int64_t YourTotalPages = 0;
  int64_t YourPagesWithEntities = 0;
  // The briefing takes the length of this list as the number of saved competitors, so an entry
  // left out lowers that count.
  std::vector<CompetitorSiteSnapshot> Competitors;
  // Order matters to the briefing, which looks at the first 25 rows only. Rows that are neither
  // "trailing" nor "missing" use up places without giving a line, so gaps that should be seen have
  // to come early.
  std::vector<CompetitorEntityGapRow> Rows;
  // Held apart from Rows, and nothing in the type ties the two together: whoever changes the rows
  // must bring these counts in line. The briefing prints them as they stand.
  CompetitorGapSummary Summary;
};
JSON_RECORD(CompetitorEntityGapReport, JSON_FIELD(CompetitorEntityGapReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorEntityGapReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorEntityGapReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorEntityGapReport, YourTotalPages, "your_total_pages"),
            JSON_FIELD(CompetitorEntityGapReport, YourPagesWithEntities, "your_pages_with_entities"),
            JSON_FIELD(CompetitorEntityGapReport, Competitors, "competitors", EmptyList),
            JSON_FIELD(CompetitorEntityGapReport, Rows, "rows", EmptyList),
            JSON_FIELD(CompetitorEntityGapReport, Summary, "summary"))

struct CompetitorTemplateGapReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  // The briefing looks at the first 20 of these, in the order given.
  std::vector<CompetitorTemplateGapRow> Rows;
  // The summary type is shared with the entity report, so here its TrailingEntities counts
  // templates; the briefing prints it as "Trailing/missing templates".
  CompetitorGapSummary Summary;
};
JSON_RECORD(CompetitorTemplateGapReport, JSON_FIELD(CompetitorTemplateGapReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorTemplateGapReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorTemplateGapReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorTemplateGapReport, Rows, "rows", EmptyList),
            JSON_FIELD(CompetitorTemplateGapReport, Summary, "summary"))

struct CompetitorSchemaGapReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  // On a scale of 0 to 100, as the briefing adds the percent sign without multiplying: 62.4 prints
  // as 62%, whereas a fraction of 0.624 would print as 1%.
  double YourJSONLDCoverage = 0;  // percent of your read pages declaring a type
  double BestJSONLDCoverage = 0;  // the highest such percent among the competitors
  std::vector<CompetitorSchemaGapRow> Rows;
  // The briefing does not read this one; its schema section is made from the two coverages and the
  // rows.
  CompetitorGapSummary Summary;
};
// The two coverage keys end in "_pct", which the member names do not show.
JSON_RECORD(CompetitorSchemaGapReport, JSON_FIELD(CompetitorSchemaGapReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorSchemaGapReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorSchemaGapReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorSchemaGapReport, YourJSONLDCoverage, "your_jsonld_coverage_pct"),
            JSON_FIELD(CompetitorSchemaGapReport, BestJSONLDCoverage, "best_jsonld_coverage_pct"),
            JSON_FIELD(CompetitorSchemaGapReport, Rows, "rows", EmptyList),
            JSON_FIELD(CompetitorSchemaGapReport, Summary, "summary"))

struct CompetitorDashboardSummary {
  int64_t PropertyID = 0;
  int64_t SavedCount = 0;
  // This and FailedCount need not add up to SavedCount: a saved competitor without a crawl belongs
  // to neither, so 5 saved may go with 3 crawled and 1 failed.
  int64_t CrawledCount = 0;  // competitors whose crawl holds pages to compare
  int64_t FailedCount = 0;   // competitors whose crawl found no page
  int64_t TrailingEntities = 0;
  // Counts metrics, as its key "quality_trailing_metrics" says, not pages or competitors.
  int64_t QualityTrailing = 0;
  int64_t TemplateGaps = 0;
  int64_t SchemaGaps = 0;
  // Starts false, so a summary that was never filled does not pass for a finished one whose counts
  // are all 0.
  bool Ready = false;
  std::string SummaryLine;
  bool operator==(const CompetitorDashboardSummary&) const = default;
};
// Of the counts only FailedCount carries OmitEmpty, so a reader should take a missing
// "failed_count" as 0.
JSON_RECORD(CompetitorDashboardSummary, JSON_FIELD(CompetitorDashboardSummary, PropertyID, "property_id"),
            JSON_FIELD(CompetitorDashboardSummary, SavedCount, "saved_count"),
            JSON_FIELD(CompetitorDashboardSummary, CrawledCount, "crawled_count"),
            JSON_FIELD(CompetitorDashboardSummary, FailedCount, "failed_count", OmitEmpty),
            JSON_FIELD(CompetitorDashboardSummary, TrailingEntities, "trailing_entities"),
            JSON_FIELD(CompetitorDashboardSummary, QualityTrailing, "quality_trailing_metrics"),
            JSON_FIELD(CompetitorDashboardSummary, TemplateGaps, "template_gaps"),
            JSON_FIELD(CompetitorDashboardSummary, SchemaGaps, "schema_gaps"),
            JSON_FIELD(CompetitorDashboardSummary, Ready, "ready"),
            JSON_FIELD(CompetitorDashboardSummary, SummaryLine, "summary_line", OmitEmpty))

}  // namespace competitor
