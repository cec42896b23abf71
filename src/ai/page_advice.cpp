/*
 * Asks the model for advice on one stored page and returns it as a typed record. Each public
 * generator checks its input, has advicePrompt join the fixed instructions, buildPageContext's
 * summary and pageContent's text, and passes the result to askAdvice, which makes the client,
 * sends one turn and decodes the JSON answer. The recommendations add otherPagesBlock at the end
 * of the prompt. The fixed prompts end with the opening marker of the page context, so the pieces
 * must be joined in exactly this order.
 */
#include "ai/page_advice.h"

#include <fmt/core.h>

#include "ai/answer.h"
#include "ai/gemini.h"
#include "base/strings.h"

namespace ai {

// The category and field the model must echo are the ones buildPageContext prints for each issue,
// so the wording here and the format there have to change together. The key names must match what
// DecodeAnswer reads into models::SeoSuggestions.
const std::string_view kSeoSuggestionsPrompt = R"PROMPT(You are an experienced technical and on-page SEO specialist.
You receive a short context block about one web page (its URL, title, meta description, canonical URL, traffic figures and the list of technical SEO verification issues found on it) and the cleaned HTML or text of the page.

For every issue, explain why it matters for this page and propose concrete, copy-paste-ready fixes.

Return ONLY a JSON object with exactly these keys (no other keys; every field present; lists may be empty):
{
  "page_url": "https://example.com/page",
  "issues": [
    {
      "category": "title",
      "field": "length",
      "message": "Title is too short",
      "explanation": "Short titles waste space in search results and say little about the page.",
      "fixes": ["Running Shoes for Flat Feet: Tested Picks for 2025 | Example"]
    }
  ]
}

Guidelines:
- Return exactly one issue object for each issue of the context, with the same "category" and "field".
- Keep each explanation short and specific to this page: one to three sentences.
- Make the fixes concrete and ready to paste: titles, meta descriptions, H1 candidates, content snippets, internal link ideas.
- When a fix is a title or a meta description, write out the full suggested text.
- Write in the language of the page content.

=== PAGE CONTEXT ===
)PROMPT";

// The guideline on link targets names the heading that otherPagesBlock writes; renaming one
// without the other leaves the model without the list it is told to use. With no other pages that
// block is empty and the prompt ends at the content marker.
const std::string_view kOnPageRecommendationsPrompt = R"PROMPT(You are an on-page SEO assistant.
From the page context, its extracted entities, the page content and the list of other pages on the same site, recommend:
- one primary search query that this page should target;
- 2-6 secondary or supporting queries;
- 2-5 strong title tag candidates;
- 2-5 meta description candidates;
- 3-10 internal link suggestions, each with anchor text, a target URL from the site pages list and a reason.

Return ONLY JSON with exactly these keys (no extra keys; lists may be empty):
{
  "page_url": "https://example.com/running-shoes",
  "primary_query": "running shoes for flat feet",
  "secondary_queries": ["best stability running shoes", "flat feet running shoe reviews"],
  "title_candidates": ["Running Shoes for Flat Feet: 9 Tested Picks | Example"],
  "description_candidates": ["We tested 40 stability shoes on flat-footed runners. Compare support, cushioning and fit, and find the right pair for your stride."],
  "internal_links": [
    {"anchor_text": "stability shoe buying guide", "target_url": "https://example.com/guides/stability-shoes", "reason": "Explains the support features this page recommends."}
  ]
}

Guidelines:
- Use realistic search terms that people type, not slogans.
- Write titles and descriptions out in full, ready to paste.
- Aim for titles of about 40-65 characters and descriptions of about 120-170 characters where possible.
- Take link targets only from the "OTHER PAGES ON THIS SITE" list, as full URLs.
- Write in the language of the page.

=== PAGE CONTEXT ===
)PROMPT";

namespace {

// Closes the context that the fixed prompt opened and opens the content, so advicePrompt needs no
// other text between the two.
constexpr std::string_view kContextEnd = "\n=== END CONTEXT ===\n\n=== PAGE CONTENT (HTML or text) ===\n";
constexpr std::string_view kContentEnd = "\n=== END CONTENT ===\n";

// Writes nothing for an empty list, so the model sees no label without names. Rome and Oslo under
// "Places: " give the line "Places: Rome, Oslo".
void appendList(std::string& out, std::string_view label, const std::vector<std::string>& names) {
  if (names.empty()) return;
  out += label;
  out += base::Join(names, ", ");
  out += "\n";
}

// Sends one prompt and decodes its answer into T.
template <class T>
base::Result<T> askAdvice(const base::Context& ctx, std::string_view accountToken, std::string prompt,
                          std::string_view callError, std::string_view parseError) {
  GeminiClient client = TRY_WRAP("create gemini client", NewGeminiClient(ctx, accountToken));
  auto resp = client.GenerateContent(ctx, kGenerateModel, {UserTurn(std::move(prompt))});
  // A failed call and an unreadable answer are wrapped in different texts, so the caller's message
  // shows which step failed.
  if (!resp) return base::FailWrap(callError, resp.error());
  // answer is a view into text, so text has to stay a named variable until decoding is done.
  const std::string text = AnswerText(*resp);
  std::string_view answer = base::TrimSpace(text);
  if (answer.empty()) return base::Fail("empty response from model");
  auto decoded = DecodeAnswer<T>(stripJSONFence(answer));
  if (!decoded) return base::FailWrap(parseError, decoded.error());
  return decoded;
}

std::string advicePrompt(std::string_view fixed, const models::Result& page) {
  std::string prompt(fixed);
  prompt += buildPageContext(page);
  prompt += kContextEnd;
  prompt += pageContent(page);
  prompt += kContentEnd;
  return prompt;
}

}  // namespace

std::string buildPageContext(const models::Result& page) {
  std::string out = "Page URL: " + page.URL + "\n";
  if (!page.Title.empty()) out += "Title: " + page.Title + "\n";
  if (!page.Description.empty()) out += "Meta description: " + page.Description + "\n";
  if (!page.CanonicalURL.empty()) out += "Canonical URL: " + page.CanonicalURL + "\n";
  if (page.WordCount > 0) out += fmt::format("Word count: {}\n", page.WordCount);
  // One positive figure is enough to print the pair, so a page with impressions but no clicks
  // shows that gap.
  if (page.GscClicks > 0 || page.GscImpressions > 0)
    out += fmt::format("GSC: clicks={}, impressions={}\n", page.GscClicks, page.GscImpressions);
  // Bounce rate and duration do not decide whether the line appears. They are rounded to three
  // decimals and one: 0.41666 is printed as 0.417 and 83.46 as 83.5.
  if (page.GaSessions > 0 || page.GaPageViews > 0)
    out += fmt::format("GA4: sessions={}, page_views={}, bounce_rate={:.3f}, avg_session_duration={:.1f}\n",
                       page.GaSessions, page.GaPageViews, page.GaBounceRate, page.GaAvgDuration);
  if (!page.SEOVerificationErrors.empty()) {
    out += "\nSEO verification issues:\n";
    int n = 0;
    for (const auto& issue : page.SEOVerificationErrors)
      out += fmt::format("{}. category={} field={} severity={}: {}\n", ++n, issue.Category, issue.Field,
                         issue.Severity, issue.Message);
  }
  if (page.ExtractedEntities) {
    const auto& e = *page.ExtractedEntities;
    // The heading is written whenever entities are stored, even if the lists and the summary are
    // empty.
    out += "\nExtracted entities (from content):\n";
    appendList(out, "People: ", e.People);
    appendList(out, "Places: ", e.Places);
    appendList(out, "Organizations: ", e.Organizations);
    appendList(out, "Events: ", e.Events);
    if (!e.Summary.empty()) out += "Content summary: " + e.Summary + "\n";
  }
  return out;
}

std::string pageContent(const models::Result& page) {
  std::string content = page.BestExtractedHTML();
  if (content.empty()) content = page.HTML;
  if (content.empty()) content = page.Text;
  return CutToLimit(base::TrimSpace(content), kPageContentLimit);
}

std::string otherPagesBlock(const std::vector<SitePageSummary>& pages) {
  if (pages.empty()) return "";
  std::string out = "\n=== OTHER PAGES ON THIS SITE (use these for internal link suggestions) ===\n";
  // The first entries in the caller's order are listed, so that order decides which pages the
  // model sees when there are too many: of 730 pages, 500 get a line and the note below says that
  // 230 were omitted.
  for (size_t i = 0; i < pages.size() && i < kOtherPagesLines; ++i) {
    out += "- " + pages[i].URL;
    if (!pages[i].Title.empty()) out += " | " + pages[i].Title;
    if (!pages[i].Description.empty()) out += " | " + pages[i].Description;
    out += "\n";
  }
  if (pages.size() > kOtherPagesLines)
    out += fmt::format("[... {} more pages omitted ...]\n", pages.size() - kOtherPagesLines);
  out += "=== END SITE PAGES ===\n";
  return out;
}

base::Result<models::SeoSuggestions> GenerateSeoSuggestions(const base::Context& ctx, std::string_view accountToken,
                                                            const models::Result& page) {
  models::SeoSuggestions empty{.PageURL = page.URL, .Issues = std::vector<models::SeoSuggestionIssue>{}};
  // The token is checked before the findings, so a missing token fails even for a page that would
  // need no call.
  if (accountToken.empty()) return base::Fail("Gemini API key required");
  if (page.SEOVerificationErrors.empty()) return empty;
  auto out = TRY(askAdvice<models::SeoSuggestions>(ctx, accountToken, advicePrompt(kSeoSuggestionsPrompt, page),
                                                   "generate seo suggestions", "parse seo suggestions JSON"));
  // Only an empty address is filled in; one the model wrote is left as it is.
  if (out.PageURL.empty()) out.PageURL = page.URL;
  return out;
}

base::Result<models::OnPageRecommendations> GenerateOnPageRecommendations(
    const base::Context& ctx, std::string_view accountToken, const std::vector<SitePageSummary>& otherPages,
    const models::Result& page) {
  if (accountToken.empty()) return base::Fail("Gemini API key required");
  std::string prompt = advicePrompt(kOnPageRecommendationsPrompt, page);
  // Added after the content marker, so the site list is not subject to the cut that pageContent
  // makes at kPageContentLimit.
  prompt += otherPagesBlock(otherPages);
  auto out = TRY(askAdvice<models::OnPageRecommendations>(ctx, accountToken, std::move(prompt),
                                                          "generate on-page recommendations",
                                                          "parse on-page recommendations JSON"));
  if (out.PageURL.empty()) out.PageURL = page.URL;
  return out;
}

}  // namespace ai
