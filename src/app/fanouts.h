// Scoring of a fan-out run: each generated query gets a target page, a
// lexical score on its best page, a semantic score from the embeddings, and
// a band (covered, weak, missing); the weak and missing queries are then
// grouped into the pages that most need work.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ai/fanout.h"
#include "models/fanout.h"

namespace app {

// One stored page prepared for scoring.
struct fanOutPage {
  std::string ID;
  std::string URL;
  std::string Title;
  std::string Meta;
  std::string BodyLower;  // the first 6000 characters of the text, lower-cased
};

// Merge key and lower-cased address without trailing slashes -> index into
// the page list; of pages sharing a key, the later one in the list.
using FanOutPageIndex = std::unordered_map<std::string, size_t>;

// The stored pages of a property, most recently updated first, with their index.
struct FanOutPages {
  std::vector<fanOutPage> pages;
  FanOutPageIndex index;
};

// What both fan-out prompts say about the site.
struct FanOutSiteContext {
  std::string siteName;
  std::string siteURL;
  std::vector<ai::SitePageSummary> pages;  // at most 20 hub pages, else at most 40 pages by address
  std::vector<std::string> topics;         // at most 40 distinct entity names
};
FanOutPageIndex buildFanOutPageIndex(const std::vector<fanOutPage>& pages);
// The page at address (by merge key, else folded address), or nullptr.
const fanOutPage* findFanOutPage(const std::vector<fanOutPage>& pages, const FanOutPageIndex& index,
                                 std::string_view address);

// "fanout:<property id>:" and the first 8 bytes of the SHA-256 of the
// trimmed, lower-cased seed question in hexadecimal.
std::string fanOutSeedResourceID(int64_t propertyID, std::string_view seedQuestion);

// 0 up to a cosine of 0.35, 100 from 0.85, linear in between.
double fanOutSemanticScale(double cosine);

std::unordered_map<std::string, size_t> buildFanOutVectorIndex(const std::vector<std::string>& vectorURLs);

// What the scoring of one run works on.
struct FanOutScoring {
  const std::vector<fanOutPage>& pages;
  const FanOutPageIndex& index;
  // Stored page vectors in stored order, with their addresses.
  const std::vector<std::string>& vectorURLs;
  const std::vector<std::vector<float>>& vectors;
  // Merge key of a vector's address -> its index (the later one on a shared key).
  const std::unordered_map<std::string, size_t>& vectorIndex;
  // Pages of the property matching every word of a query anywhere in their
  // text; nullopt when the count failed.
  std::function<std::optional<int64_t>(const std::string& query)> fullTextCount;
};

// Scores q (as generated: query, intent, target_url) with the query's vector
// (empty when the run has none) and raises the report's band counter.
void scoreFanOutQuery(const FanOutScoring& s, models::FanOutQueryCoverage& q, const std::vector<float>& queryVector,
                      models::FanOutReport& report);

// The queries that are not covered, grouped by target (else best page,
// else "(unassigned)"), most queries first, at most 25.
std::vector<models::FanOutPageFix> buildFanOutPageFixes(const std::vector<models::FanOutQueryCoverage>& queries);

// The report's closing note on how coverage was measured.
std::string fanOutReportMessage(bool usedEmbeddings);

}  // namespace app
