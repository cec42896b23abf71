// Gap rows: your site set against its crawled competitors, one row per key
// (a named entity, a schema.org type or a URL template pattern).
//
// Every builder follows one rule. The best competitor count is the highest
// count among the competitors that have the key (0 when none has it); the gap
// is your count minus that best count; the status is "missing" (you have 0,
// a competitor more), "trailing" (gap below 0), "tied" (gap 0, both above 0)
// or "leading". Rows come largest deficit first (gap ascending), then best
// count descending, then key text byte by byte, and at most kMaxGapRows of
// them are kept.
//
// Competitor inputs are pairs in saved-list order; a pair with an empty
// Domain stands for your own site and replaces your values.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "models/result.h"
#include "models/templates.h"

namespace competitor {

inline constexpr size_t kMaxGapRows = 200;

// One entity of one site: the name and category of its first mention, and
// how many pages mention it.
struct EntityCount {
  std::string Name;
  std::string Category;  // "people", "places", "organizations" or "events"
  int64_t Pages = 0;     // distinct pages naming it
  std::string lastPage;  // the page that named it last: a page naming it twice counts once
};
// Entity key (trimmed, lower-cased name) -> the entity.
using EntityTally = std::unordered_map<std::string, EntityCount>;
// Schema.org type -> pages declaring it.
using SchemaTally = std::unordered_map<std::string, int64_t>;

struct EntityPair {
  std::string Domain;
  EntityTally Counts;
};
struct SchemaPair {
  std::string Domain;
  SchemaTally Types;
};
struct TemplatePair {
  std::string Domain;
  std::vector<models::UrlTemplate> Templates;
};

struct CompetitorEntityGapRow {
  std::string EntityName;
  std::string EntityKey;
  std::string Category;
  int64_t YourPageCount = 0;
  int64_t MaxCompetitor = 0;
  int64_t Gap = 0;
  std::string Status;
  std::map<std::string, int64_t> CompetitorCounts;
  bool operator==(const CompetitorEntityGapRow&) const = default;
};
JSON_RECORD(CompetitorEntityGapRow, JSON_FIELD(CompetitorEntityGapRow, EntityName, "entity_name"),
            JSON_FIELD(CompetitorEntityGapRow, EntityKey, "entity_key", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorEntityGapRow, Category, "category"),
            JSON_FIELD(CompetitorEntityGapRow, YourPageCount, "your_page_count"),
            JSON_FIELD(CompetitorEntityGapRow, MaxCompetitor, "max_competitor"),
            JSON_FIELD(CompetitorEntityGapRow, Gap, "gap"), JSON_FIELD(CompetitorEntityGapRow, Status, "status"),
            JSON_FIELD(CompetitorEntityGapRow, CompetitorCounts, "competitor_counts", ::base::json::OmitEmpty))

struct CompetitorSchemaGapRow {
  std::string SchemaType;
  int64_t YourPageCount = 0;
  int64_t MaxCompetitor = 0;
  std::string BestCompetitorDomain;
  int64_t Gap = 0;
  std::string Status;
  std::map<std::string, int64_t> CompetitorCounts;
  bool operator==(const CompetitorSchemaGapRow&) const = default;
};
JSON_RECORD(CompetitorSchemaGapRow, JSON_FIELD(CompetitorSchemaGapRow, SchemaType, "schema_type"),
            JSON_FIELD(CompetitorSchemaGapRow, YourPageCount, "your_page_count"),
            JSON_FIELD(CompetitorSchemaGapRow, MaxCompetitor, "max_competitor"),
            JSON_FIELD(CompetitorSchemaGapRow, BestCompetitorDomain, "best_competitor_domain", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorSchemaGapRow, Gap, "gap"), JSON_FIELD(CompetitorSchemaGapRow, Status, "status"),
            JSON_FIELD(CompetitorSchemaGapRow, CompetitorCounts, "competitor_counts", ::base::json::OmitEmpty))

struct CompetitorTemplateGapRow {
  std::string Pattern;
  int64_t YourPageCount = 0;
  int64_t MaxCompetitor = 0;
  std::string BestCompetitorDomain;
  int64_t Gap = 0;
  std::string Status;
  std::map<std::string, int64_t> CompetitorCounts;
  std::vector<std::string> ExampleURLs;
  bool operator==(const CompetitorTemplateGapRow&) const = default;
};
JSON_RECORD(CompetitorTemplateGapRow, JSON_FIELD(CompetitorTemplateGapRow, Pattern, "pattern"),
            JSON_FIELD(CompetitorTemplateGapRow, YourPageCount, "your_page_count"),
            JSON_FIELD(CompetitorTemplateGapRow, MaxCompetitor, "max_competitor"),
            JSON_FIELD(CompetitorTemplateGapRow, BestCompetitorDomain, "best_competitor_domain",
                       ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorTemplateGapRow, Gap, "gap"), JSON_FIELD(CompetitorTemplateGapRow, Status, "status"),
            JSON_FIELD(CompetitorTemplateGapRow, CompetitorCounts, "competitor_counts", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorTemplateGapRow, ExampleURLs, "example_urls", ::base::json::OmitEmpty))

// The counts each gap report puts beside its rows.
struct CompetitorGapSummary {
  int64_t EntitiesCompared = 0;
  int64_t LeadingOnYourSite = 0;
  int64_t TrailingEntities = 0;
  int64_t SharedEntities = 0;
  int64_t CompetitorOnly = 0;
  int64_t YourSiteOnly = 0;
  bool operator==(const CompetitorGapSummary&) const = default;
};
JSON_RECORD(CompetitorGapSummary, JSON_FIELD(CompetitorGapSummary, EntitiesCompared, "entities_compared"),
            JSON_FIELD(CompetitorGapSummary, LeadingOnYourSite, "leading_on_your_site"),
            JSON_FIELD(CompetitorGapSummary, TrailingEntities, "trailing_entities"),
            JSON_FIELD(CompetitorGapSummary, SharedEntities, "shared_entities"),
            JSON_FIELD(CompetitorGapSummary, CompetitorOnly, "competitor_only_entities"),
            JSON_FIELD(CompetitorGapSummary, YourSiteOnly, "your_site_only_entities"))

// The status of a key with your count and the best competitor count.
std::string GapStatus(int64_t yours, int64_t best);

// Adds one page's names of one category: each name trimmed (blank ones
// skipped) under its lower-cased key; a new key keeps this name and category.
// A site's pages are added one after another, each page once and all of its
// names together (a site's addresses are unique), so a page is counted once
// for an entity by comparing it with the last page that named it.
void addEntities(EntityTally& tally, std::string_view category, const std::vector<std::string>& names,
                 const std::string& page);
// Adds one page's entities; false when the page carries none (not even an
// empty record). A page with a blank address counts but adds no name.
bool addPageEntities(EntityTally& tally, const std::string& url,
                     const std::optional<models::ExtractedEntities>& entities);

// The keys alone of what addPageEntities adds: for a caller that counts the
// distinct entities and not their pages.
bool addPageEntityKeys(std::unordered_set<std::string>& keys, const std::string& url,
                       const std::optional<models::ExtractedEntities>& entities);

// Tallies schema types over stored JSON-LD texts (an absent, blank or
// malformed text is a page without types); each distinct type counts once
// per page.
class SchemaTypeCounter {
 public:
  void add(const std::optional<std::string>& jsonld);
  // A page whose types were taken from its JSON-LD already (as the page
  // store does for its findings summary).
  void addTypes(std::vector<std::string> types);
  SchemaTally tally;
  int64_t rowsRead = 0;
  int64_t pagesWithTypes = 0;

 private:
  void tallyTypes(std::vector<std::string> types);
};

std::vector<CompetitorEntityGapRow> BuildEntityGapRows(const EntityTally& yours, const std::vector<EntityPair>& pairs);
std::vector<CompetitorSchemaGapRow> BuildSchemaGapRows(const SchemaTally& yours, const std::vector<SchemaPair>& pairs);
std::vector<CompetitorTemplateGapRow> BuildTemplateGapRows(const std::vector<models::UrlTemplate>& yours,
                                                           const std::vector<TemplatePair>& pairs);

}  // namespace competitor
