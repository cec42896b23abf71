#include "db/queries.h"

// The page-row statements are prepared with the others once their texts are
// here; until then each is unprepared and its text (empty) is never run.
namespace db::sql {

const std::string_view CountScrapeResultsByProperty;
const std::string_view CountScrapeResultsWithSEOVerificationErrorsByProperty;
const std::string_view CountScrapeResultsWithSecurityVerificationErrorsByProperty;
const std::string_view DeleteScrapeResultsByProperty;
const std::string_view GetOnPageRecommendationsCached;
const std::string_view GetScrapeResult;
const std::string_view GetScrapeResultWithAnalytics;
const std::string_view ListScrapeResultsByProperty;
const std::string_view ListScrapeResultsWithAnalyticsByProperty;
const std::string_view ListScrapeResultsWithSEOVerificationErrorsByProperty;
const std::string_view ListScrapeResultsWithSecurityVerificationErrorsByProperty;
const std::string_view UpdateEmbedding;
const std::string_view UpdateExtractedEntities;
const std::string_view UpdateOnPageRecommendations;
const std::string_view UpsertScrapeResult;

}  // namespace db::sql
