// Asking the model which sites compete with a property, from a short
// briefing about it. Nothing is stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "net/http.h"

namespace ai {

// Briefings longer than this are cut (and marked) before they are sent.
inline constexpr size_t kDiscoveryBriefingLimit = 120000;

struct CompetitorSuggestion {
  std::string Domain;
  std::string Name;
  std::string Reason;
  std::string Overlap;
  std::string ContentType;
  bool operator==(const CompetitorSuggestion&) const = default;
};
JSON_RECORD(CompetitorSuggestion, JSON_FIELD(CompetitorSuggestion, Domain, "domain"),
            JSON_FIELD(CompetitorSuggestion, Name, "name", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorSuggestion, Reason, "reason"),
            JSON_FIELD(CompetitorSuggestion, Overlap, "overlap", ::base::json::OmitEmpty),
            JSON_FIELD(CompetitorSuggestion, ContentType, "content_type", ::base::json::OmitEmpty))

struct CompetitorDiscovery {
  std::string PropertySummary;
  std::vector<CompetitorSuggestion> Suggestions;
};

// One request over the vendor relay with the account token. The reply's
// domains are trimmed, lower-cased and stripped of a leading "www.", and
// repeats and blank ones dropped (the first one wins); nothing else is
// cleaned, so a scheme or path the model wrote stays until the user saves.
// Fails with "Gemini API key required" (no token, nothing sent), "empty
// property context", "create AI client: ...", "generate competitor
// suggestions: ..." or "parse competitor JSON: ...".
base::Result<CompetitorDiscovery> DiscoverCompetitors(const base::Context& ctx, std::string_view accountToken,
                                                      std::string_view briefing, http::TransportPtr base = nullptr);

}  // namespace ai
