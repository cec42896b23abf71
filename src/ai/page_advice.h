// Advice for one stored page. Both advisers send the model the same
// labelled summary of the page (the page context) and its content; the
// on-page recommendations also send the site's other pages, from which
// internal link targets are chosen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/fanout.h"
#include "base/context.h"
#include "base/error.h"
#include "models/page_advice.h"
#include "models/result.h"

namespace ai {

// Page content above this many bytes is cut (with the cut marker).
inline constexpr size_t kPageContentLimit = 160000;
// Other pages listed in the recommendations prompt; the rest are counted.
inline constexpr size_t kOtherPagesLines = 500;

extern const std::string_view kSeoSuggestionsPrompt;
extern const std::string_view kOnPageRecommendationsPrompt;

// "Page URL: ..." and, when present, title, meta description, canonical
// address, word count, Search Console and Analytics figures, every SEO
// finding (numbered) and the extracted entities, one line each.
std::string buildPageContext(const models::Result& page);
// The main-content HTML, else the stored HTML, else the text; trimmed and
// cut at kPageContentLimit.
std::string pageContent(const models::Result& page);
// The "OTHER PAGES ON THIS SITE" block; "" for no pages.
std::string otherPagesBlock(const std::vector<SitePageSummary>& pages);

// Explanations and fixes for each SEO finding of the page; a page without
// findings gets its address and no issues, without a model call. Errors:
// "Gemini API key required", the client-creation error, "generate seo
// suggestions: ...", "empty response from model", "parse seo suggestions
// JSON: ...".
base::Result<models::SeoSuggestions> GenerateSeoSuggestions(const base::Context& ctx, std::string_view accountToken,
                                                            const models::Result& page);

// Primary and secondary queries, title and description candidates and
// internal links toward otherPages. Errors as above with "generate on-page
// recommendations: ..." and "parse on-page recommendations JSON: ...".
base::Result<models::OnPageRecommendations> GenerateOnPageRecommendations(
    const base::Context& ctx, std::string_view accountToken, const std::vector<SitePageSummary>& otherPages,
    const models::Result& page);

}  // namespace ai
