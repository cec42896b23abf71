// AI advice for one stored page: explanations and fixes for its SEO
// findings, and on-page recommendations (queries to target, title and
// description candidates, internal links).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

struct SeoSuggestionIssue {
  std::string Category;
  std::string Field;
  std::string Message;
  std::string Explanation;
  std::vector<std::string> Fixes;
};
JSON_RECORD(SeoSuggestionIssue, JSON_FIELD(SeoSuggestionIssue, Category, "category"),
            JSON_FIELD(SeoSuggestionIssue, Field, "field", ::base::json::OmitEmpty),
            JSON_FIELD(SeoSuggestionIssue, Message, "message", ::base::json::OmitEmpty),
            JSON_FIELD(SeoSuggestionIssue, Explanation, "explanation"),
            JSON_FIELD(SeoSuggestionIssue, Fixes, "fixes"))

// The lists are absent (null) when a model answer left them out and [] when
// they are known to be empty.
struct SeoSuggestions {
  std::string PageURL;
  std::optional<std::vector<SeoSuggestionIssue>> Issues;
};
JSON_RECORD(SeoSuggestions, JSON_FIELD(SeoSuggestions, PageURL, "page_url"),
            JSON_FIELD(SeoSuggestions, Issues, "issues", ::base::json::EmptyList))

struct InternalLinkSuggestion {
  std::string AnchorText;
  std::string TargetURL;
  std::string Reason;
};
JSON_RECORD(InternalLinkSuggestion, JSON_FIELD(InternalLinkSuggestion, AnchorText, "anchor_text"),
            JSON_FIELD(InternalLinkSuggestion, TargetURL, "target_url"),
            JSON_FIELD(InternalLinkSuggestion, Reason, "reason", ::base::json::OmitEmpty))

struct OnPageRecommendations {
  std::string PageURL;
  std::string PrimaryQuery;
  std::optional<std::vector<std::string>> SecondaryQueries;
  std::optional<std::vector<std::string>> TitleCandidates;
  std::optional<std::vector<std::string>> DescriptionCandidates;
  std::optional<std::vector<InternalLinkSuggestion>> InternalLinks;
};
JSON_RECORD(OnPageRecommendations, JSON_FIELD(OnPageRecommendations, PageURL, "page_url"),
            JSON_FIELD(OnPageRecommendations, PrimaryQuery, "primary_query"),
            JSON_FIELD(OnPageRecommendations, SecondaryQueries, "secondary_queries", ::base::json::EmptyList),
            JSON_FIELD(OnPageRecommendations, TitleCandidates, "title_candidates", ::base::json::EmptyList),
            JSON_FIELD(OnPageRecommendations, DescriptionCandidates, "description_candidates",
                       ::base::json::EmptyList),
            JSON_FIELD(OnPageRecommendations, InternalLinks, "internal_links", ::base::json::EmptyList))

}  // namespace models
