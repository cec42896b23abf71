// Query fan-outs: the model proposes seed questions for a site and expands
// one seed question into the retrieval queries an AI answer engine would
// issue, each with a target page of the site. Both prompts carry the same
// site context: name, address, topics and the important pages, whose
// addresses the model's targets are resolved against.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "models/fanout.h"

namespace ai {

// One page of a site's catalogue.
struct SitePageSummary {
  std::string URL;
  std::string Title;
  std::string Description;
};

// At most this many pages are listed in the site context.
inline constexpr size_t kSiteContextPageLines = 40;
// Seeds kept from an answer; queries kept from an answer.
inline constexpr size_t kMaxFanOutSeeds = 12;
inline constexpr size_t kMaxFanOutQueries = 30;

extern const std::string_view kFanOutSeedsPrompt;
inline constexpr std::string_view kFanOutSeedsEnd = "\n=== END SITE ===\n";
extern const std::string_view kFanOutQueriesHead;  // ends with "Seed question: "
extern const std::string_view kFanOutQueriesBody;
inline constexpr std::string_view kFanOutQueriesEnd = "\n=== END SITE CONTEXT ===\n";

// "Site name: ...", "Site URL: ...", the topics line (when there are
// topics) and the important pages (when there are pages, the first 40),
// each line ending with a line feed.
std::string formatSiteContext(std::string_view siteName, std::string_view siteURL,
                              const std::vector<SitePageSummary>& pages, const std::vector<std::string>& topics);

// Page catalogue: for each page, its trimmed address and that address
// lower-cased without trailing slashes, both mapped to the trimmed address.
std::map<std::string, std::string> catalogueURLSet(const std::vector<SitePageSummary>& pages);

// A model-given address as a catalogue address: exact key, then the folded
// form, then the first key that ends with the folded form or that the folded
// form ends with; "" when nothing matches.
std::string resolveCatalogueURL(std::string_view candidate, const std::map<std::string, std::string>& catalogue);

// Seed questions for the site: at most 12, trimmed, blanks and repeats (in
// any letter case) dropped. Errors: the client-creation error, "suggest
// fan-out seeds: ...", "empty response from model", "parse seeds JSON: ...".
base::Result<models::FanOutSeedsResult> SuggestFanOutSeeds(const base::Context& ctx, std::string_view accountToken,
                                                           std::string_view siteName, std::string_view siteURL,
                                                           const std::vector<SitePageSummary>& pages,
                                                           const std::vector<std::string>& topics);

// The seed question's queries (query, intent, target_url resolved against
// the catalogue), at most 30, repeats in any letter case dropped. Errors:
// "seed question is required", the client-creation error, "generate
// fan-outs: ...", "empty response from model", "parse fan-out JSON: ...".
base::Result<models::FanOutReport> GenerateFanOutFromSeed(const base::Context& ctx, std::string_view seedQuestion,
                                                         std::string_view accountToken, std::string_view siteName,
                                                         std::string_view siteURL,
                                                         const std::vector<SitePageSummary>& pages,
                                                         const std::vector<std::string>& topics);

// ---- lexical matching of a query against a page

// Lower-cased letters and decimal digits (any script) in runs; runs shorter
// than two bytes and stop words dropped; order and repeats kept.
std::vector<std::string> tokenizeFanOutQuery(std::string_view query);
bool isFanOutStopWord(std::string_view word);
// Tokens found anywhere in text as substrings (a repeated token counts each
// time); the rate is 0 without tokens or text.
size_t countHits(const std::vector<std::string>& tokens, std::string_view text);
double tokenHitRate(const std::vector<std::string>& tokens, std::string_view text);

struct LexicalScore {
  bool inTitle = false;
  bool inMeta = false;
  bool inBody = false;
  std::string note;
  double score = 0;  // 0 to 100
};
// Title weighs 0.5, meta description 0.3, body 0.2; the flags need a hit
// rate of 0.5 (title, meta) or 0.4 (body).
LexicalScore lexicalFanOutScore(std::string_view query, std::string_view title, std::string_view meta,
                                std::string_view body);
// The same over a query's tokens and texts already in lower case (the
// scoring of a run tokenises each query once and keeps bodies lowered).
LexicalScore lexicalScoreOfTokens(const std::vector<std::string>& tokens, std::string_view titleLower,
                                  std::string_view metaLower, std::string_view bodyLower);

}  // namespace ai
