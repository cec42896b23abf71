// Records of the property-wide views over extracted entities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

// One entity name as a topic: the pages with traffic that mention it and
// what those pages bring.
struct TopicCoverageRow {
  std::string Topic;
  std::vector<std::string> Pages;
  int64_t TotalClicks = 0;
  int64_t TotalImpressions = 0;
  int64_t TotalSessions = 0;
};
JSON_RECORD(TopicCoverageRow, JSON_FIELD(TopicCoverageRow, Topic, "topic"), JSON_FIELD(TopicCoverageRow, Pages, "pages"),
            JSON_FIELD(TopicCoverageRow, TotalClicks, "total_clicks"),
            JSON_FIELD(TopicCoverageRow, TotalImpressions, "total_impressions"),
            JSON_FIELD(TopicCoverageRow, TotalSessions, "total_sessions"))

// One page that mentions an entity.
struct EntityPageRef {
  std::string ID;
  std::string URL;
  std::string Title;
};
JSON_RECORD(EntityPageRef, JSON_FIELD(EntityPageRef, ID, "id"), JSON_FIELD(EntityPageRef, URL, "url"),
            JSON_FIELD(EntityPageRef, Title, "title"))

// One distinct entity of a property: its type ("people", "places",
// "organizations" or "events"), how often it is named and up to 20 pages.
struct EntitySummary {
  std::string Name;
  std::string Type;
  int64_t Count = 0;
  std::vector<EntityPageRef> PageRefs;
  // Distinct pages that name it; PageRefs holds only the first few of them.
  int64_t PageCount = 0;
};
JSON_RECORD(EntitySummary, JSON_FIELD(EntitySummary, Name, "name"), JSON_FIELD(EntitySummary, Type, "type"),
            JSON_FIELD(EntitySummary, Count, "count"), JSON_FIELD(EntitySummary, PageRefs, "page_refs"),
            JSON_FIELD(EntitySummary, PageCount, "page_count"))

// One page of entities; the list is [] (never null) when empty.
struct PaginatedEntities {
  std::vector<EntitySummary> Entities;
  int64_t Total = 0;
  int32_t Page = 0;
  int32_t Limit = 0;
};
JSON_RECORD(PaginatedEntities,
            JSON_FIELD(PaginatedEntities, Entities, "entities", ::base::json::EmptyList),
            JSON_FIELD(PaginatedEntities, Total, "total"), JSON_FIELD(PaginatedEntities, Page, "page"),
            JSON_FIELD(PaginatedEntities, Limit, "limit"))

}  // namespace models
