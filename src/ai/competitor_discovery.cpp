/*
 * Sends a property briefing to the model and turns its JSON reply into a list of competitor
 * domains without repeats. The prompt is the fixed instructions, the briefing cut to its limit and
 * an end marker. The reply then passes through fence stripping and decoding before its domains are
 * normalised, and a failure at any of these steps ends the call with no partial list.
 */
#include "ai/competitor_discovery.h"

#include <set>

#include "ai/answer.h"
#include "ai/gemini.h"
#include "base/strings.h"

namespace ai {

namespace {

// The literals are split after \x93 because a hex escape takes every hex digit that follows;
// joined to the "8" it would no longer be the last byte of the dash.
constexpr std::string_view kInstructions =
    "You are a market and SEO analyst. Given a website property briefing, identify 5\xE2\x80\x93" "8 likely "
    "competitor websites.\n"
    "Competitors are sites that target a similar audience or niche, cover overlapping topics, products or search "
    "intents, and are not the property itself or its subdomains.\n"
    "\n"
    "Return ONLY JSON (no markdown fences) in exactly this shape:\n"
    "{\n"
    "  \"property_summary\": \"One short paragraph describing what this property appears to be about\",\n"
    "  \"suggestions\": [\n"
    "    {\n"
    "      \"domain\": \"example.com\",\n"
    "      \"name\": \"Human-readable site or brand name\",\n"
    "      \"reason\": \"Why this site competes (1\xE2\x80\x93" "2 sentences)\",\n"
    "      \"overlap\": \"Topics or intents that overlap\",\n"
    "      \"content_type\": \"e.g. SaaS blog, publisher, agency, ecommerce\"\n"
    "    }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- Registrable domains only: no paths, no \"https\".\n"
    "- Prefer real, well-known sites in the same space when that is plausible from the context.\n"
    "- Do not list the property's own domain or obvious sub-brands.\n"
    "- When the niche is unclear, infer it from the titles and topics and state the uncertainty in "
    "property_summary.\n"
    "\n"
    "=== PROPERTY BRIEFING ===\n";

struct Reply {
  std::string property_summary;
  std::vector<CompetitorSuggestion> suggestions;
};
JSON_RECORD(Reply, JSON_FIELD(Reply, property_summary, "property_summary"),
            JSON_FIELD(Reply, suggestions, "suggestions"))

}  // namespace

base::Result<CompetitorDiscovery> DiscoverCompetitors(const base::Context& ctx, std::string_view accountToken,
                                                      std::string_view briefing, http::TransportPtr base) {
  std::string_view trimmed = base::TrimSpace(briefing);
  // Checked before the token, so a call that lacks both reports the empty briefing.
  if (trimmed.empty()) return base::Fail("empty property context");
  if (accountToken.empty()) return base::Fail("Gemini API key required");
  GeminiClient client = TRY_WRAP("create AI client", NewGeminiClient(ctx, accountToken, std::move(base)));

  std::string prompt(kInstructions);
  prompt += CutToLimit(trimmed, kDiscoveryBriefingLimit);
  prompt += kEndBriefingMarker;
  auto resp = client.GenerateContent(ctx, kGenerateModel, {UserTurn(std::move(prompt))});
  if (!resp) return base::FailWrap("generate competitor suggestions", resp.error());

  auto reply = DecodeAnswer<Reply>(stripJSONFence(AnswerText(*resp)));
  if (!reply) return base::FailWrap("parse competitor JSON", reply.error());

  CompetitorDiscovery out;
  out.PropertySummary = std::string(base::TrimSpace(reply->property_summary));
  std::set<std::string> seen;
  for (CompetitorSuggestion& s : reply->suggestions) {
    std::string d = base::ToLower(base::TrimSpace(s.Domain));
    if (d.starts_with("www.")) d.erase(0, 4);
    if (d.empty() || !seen.insert(d).second) continue;
    s.Domain = std::move(d);
    out.Suggestions.push_back(std::move(s));
  }
  return out;
}

}  // namespace ai
