/*
 * Has the model write an action plan from a text briefing and checks the plan's sources against
 * that briefing. The two public generators differ only in their PlanCall and share generatePlan,
 * which sends the prompt and decodes the answer but leaves the sources as the model gave them.
 * SanitizePropertyActionPlan is a separate step, to be given the same briefing: it maps the
 * briefing's addresses by a normalised key and rebuilds each item's sources from that map and from
 * kAppRoutes. Both sides of the page comparison take their key from normalizeSourceURL.
 */
#include "ai/plan.h"

#include <re2/re2.h>

#include <set>

#include "ai/answer.h"
#include "ai/gemini.h"
#include "base/strings.h"
#include "urls/url.h"

namespace ai {

// A route listed here survives sanitizeSources only when kAppRoutes has it too, so a new route
// needs both. The zero property_id and empty name in the sample are blanks that generatePlan fills
// in when the model copies them.
const std::string_view kPropertyPlanPrompt = R"PROMPT(You are an experienced technical SEO and growth consultant. You are given a compact briefing about one website (a property) that was audited with a desktop crawler.
The briefing may contain: crawl methodology and caveats, crawl and verification metrics, the top issue categories with example URLs, duplicate content groups, sitemap-only URLs and robots.txt disallow lines, sitemap vs crawl coverage, orphan pages, Google Analytics figures, Search Console cannibalisation clusters, topics and entities with traffic, high-impact pages with issues, and competitor comparison highlights.

Write a clear, prioritised issues action plan for this property.

Return ONLY JSON with this exact structure (no extra keys; arrays may be empty):
{
  "property_id": 0,
  "property_name": "",
  "summary": "2-4 sentences on the overall state of the site and the main themes of the plan",
  "sections": [
    {
      "title": "Quick Win (Next 7 Days)",
      "items": [
        {
          "title": "Short imperative task title",
          "details": "1-3 sentences: what to do, which metrics or pages are affected, the expected impact and any caveats",
          "sources": [
            {"kind": "app", "route": "verifications", "label": "Verifications"},
            {"kind": "page", "url": "https://example.com/page", "label": "Example page"}
          ]
        }
      ]
    }
  ]
}

Guidelines:
- Item titles are short imperative phrases that fit a task tracker (for example "Fix broken internal links").
- Details are 1-3 sentences naming the affected metrics or pages, the expected impact and any caveats.
- Prefer these section titles, in this order: "Quick Win (Next 7 Days)", "Issues & Verifications", "Technical & Performance", "Content & On-Page SEO", "Site Architecture & Links". Leave out sections that would be empty. Add "Issues & Verifications" when crawl issues are a major theme.
- Only recommend actions that the briefing supports with data. Do not pad the plan with generic SEO advice.
- Attach sources to every item that maps to data in the briefing:
  - "app" sources point to a screen of the application; the route must be one of: verifications, sitemaps, robots, search-console, analytics, linking, entities, competitors, indexation, llm-txt, results, graph, in-search, schema, templates, monitoring.
  - "page" sources point to a page of the site; copy the URL exactly as it appears in the briefing.
  - When no source fits, leave the sources out rather than inventing one. Never invent URLs or routes.
- Do not invent crawl technology, CMS, CDN or client-side rendering causes that the briefing does not state.
- For orphan pages, recommend adding internal links or checking link extraction; do not claim client-side navigation unless JS rendering was enabled and the pages still have no incoming links.
- For sitemaps: when the briefing says that no sitemap URLs were discovered, first recommend confirming /sitemap.xml and the robots.txt Sitemap directives (or refreshing sitemap discovery) rather than creating a new sitemap.
- Respect every NOTE in the briefing: do not draw conclusions that the notes rule out.
- Name concrete figures from the briefing (page counts, clicks, sessions...) in the details where they explain the priority of each task.
- Order items within a section by expected impact, highest first.

=== PROPERTY BRIEFING ===
)PROMPT";

// The routes offered here are a narrower choice than in the property plan, but sanitizeSources
// applies the same kAppRoutes to either plan. The JSON shape must stay the same in both, because
// both answers decode into models::PropertyActionPlan.
const std::string_view kCompetitorPlanPrompt = R"PROMPT(You are a technical SEO strategist specialising in competitive gap analysis.
The briefing below compares one property (your site) with crawled competitor sites. It may contain entity and topic coverage gaps, site quality and crawl health comparisons, URL template and site structure gaps, schema (JSON-LD) coverage gaps, internal linking comparisons and, when present, PageSpeed comparisons and monitoring changes since the last baseline.

Write a competitor-focused action plan that closes the gaps and defends the strengths of the site.

Return ONLY JSON with this exact structure (no extra keys; arrays may be empty):
{
  "property_id": 0,
  "property_name": "",
  "summary": "2-4 sentences on where the site trails and where it leads its competitors",
  "sections": [
    {
      "title": "Quick Wins (Next 7 Days)",
      "items": [
        {
          "title": "Short imperative task title",
          "details": "1-3 sentences: the gap addressed, the expected impact and any caveats",
          "sources": [
            {"kind": "app", "route": "competitors", "label": "Competitors"},
            {"kind": "page", "url": "https://example.com/page", "label": "Example page"}
          ]
        }
      ]
    }
  ]
}

Guidelines:
- Item titles are short imperative phrases that fit a task tracker.
- Group the actions into exactly these sections with these exact titles: "Quick Wins (Next 7 Days)", "Content & Entity Gaps", "Technical & Site Quality", "Structure, Schema & Links", "Performance & Monitoring".
- Put the gaps with the largest competitive distance and the clearest remedy first.
- Name the specific entities, URL templates, schema types or metrics from the briefing in the details.
- When recommending catch-up work, name a competitor domain from the briefing that already does it.
- No generic SEO advice; cite the facts.
- Attach sources when an action maps to briefing data:
  - "app" routes must be one of: competitors, verifications, entities, schema, templates, linking, monitoring.
  - "page" URLs must be copied exactly from the briefing.
  - Leave sources out rather than inventing them.

=== COMPETITOR BRIEFING ===
)PROMPT";

namespace {

// What sets the property plan and the competitor plan apart on their common road.
struct PlanCall {
  std::string_view prompt;
  std::string_view emptyMessage;
  std::string_view callError;
  std::string_view parseError;
};

base::Result<models::PropertyActionPlan> generatePlan(const base::Context& ctx, const PlanCall& call,
                                                      int64_t propertyID, std::string_view propertyName,
                                                      std::string_view briefing, std::string_view accountToken) {
  // A missing token and a blank briefing are refused before a client exists, so neither costs a
  // request.
  if (accountToken.empty()) return base::Fail("Gemini API key required");
  std::string_view data = base::TrimSpace(briefing);
  if (data.empty()) return base::Fail(std::string(call.emptyMessage));
  GeminiClient client = TRY_WRAP("create gemini client", NewGeminiClient(ctx, accountToken));

  std::string prompt(call.prompt);
  // Only the briefing is cut. The marker is added after the cut, so the model sees where the
  // briefing ends even when its tail is gone.
  prompt += CutToLimit(data, kPlanBriefingLimit);
  prompt += kEndBriefingMarker;
  auto resp = client.GenerateContent(ctx, kGenerateModel, {UserTurn(std::move(prompt))});
  if (!resp) return base::FailWrap(call.callError, resp.error());

  // The trimmed text is copied into a string, since a view into AnswerText's temporary result
  // would dangle after this statement.
  std::string answer(base::TrimSpace(AnswerText(*resp)));
  if (answer.empty()) return base::Fail("empty response from model");
  auto plan = DecodeAnswer<models::PropertyActionPlan>(stripJSONFence(answer));
  if (!plan) return base::FailWrap(call.parseError, plan.error());
  // For property 42, an answer that keeps the sample's 0 comes back with 42; a non-zero id from
  // the model is kept. The name is replaced only when it is blank after trimming.
  if (plan->PropertyID == 0) plan->PropertyID = propertyID;
  if (base::TrimSpace(plan->PropertyName).empty()) plan->PropertyName = std::string(propertyName);
  return plan;
}

// The briefing's addresses: the scheme, then anything up to white space,
// a closing bracket, a quote or an angle bracket.
const RE2& briefingURLPattern() {
  // Compiled on first use and shared afterwards. FindAndConsume fills its output from the
  // capturing group, and without that group the search would fail. Closing round brackets and
  // commas can still match, so ExtractBriefingURLs trims them from the end.
  static const RE2 re(R"re((https?://[^\s\]"'<>]+))re");
  return re;
}

}  // namespace

base::Result<models::PropertyActionPlan> GeneratePropertyActionPlan(const base::Context& ctx, int64_t propertyID,
                                                                    std::string_view propertyName,
                                                                    std::string_view briefing,
                                                                    std::string_view accountToken) {
  static const PlanCall call{kPropertyPlanPrompt, "empty context for action plan",
                                 "generate property action plan", "parse property action plan JSON"};
  return generatePlan(ctx, call, propertyID, propertyName, briefing, accountToken);
}

base::Result<models::PropertyActionPlan> GenerateCompetitorActionPlan(const base::Context& ctx, int64_t propertyID,
                                                                      std::string_view propertyName,
                                                                      std::string_view briefing,
                                                                      std::string_view accountToken) {
  static const PlanCall call{kCompetitorPlanPrompt, "empty context for competitor action plan",
                                 "generate competitor action plan", "parse competitor action plan JSON"};
  return generatePlan(ctx, call, propertyID, propertyName, briefing, accountToken);
}

// The pointer leads into kAppRoutes, which is why the loop takes each entry by reference: a copy
// would be gone on return. Null means an unknown route, and sanitizeSources drops the source.
const std::string_view* appRouteLabel(std::string_view route) {
  for (const AppRoute& r : kAppRoutes)
    if (r.route == route) return &r.label;
  return nullptr;
}

std::pair<std::string, std::string> normalizeSourceURL(std::string_view text) {
  auto u = urls::Parse(base::TrimSpace(text));
  if (!u || u->Host.empty() || (u->Scheme != "http" && u->Scheme != "https")) return {};
  u->Fragment.clear();
  u->RawFragment.clear();
  std::string key = base::ToLower(u->Host) + base::ToLower(u->EscapedPath());
  if (!u->RawQuery.empty()) key += "?" + u->RawQuery;
  return {std::move(key), u->String()};
}

std::map<std::string, std::string> ExtractBriefingURLs(std::string_view briefing) {
  std::map<std::string, std::string> out;
  re2::StringPiece input(briefing.data(), briefing.size());
  re2::StringPiece match;
  while (RE2::FindAndConsume(&input, briefingURLPattern(), &match)) {
    std::string_view m(match.data(), match.size());
    while (!m.empty() && std::string_view(".,);]").find(m.back()) != std::string_view::npos) m.remove_suffix(1);
    auto [key, display] = normalizeSourceURL(m);
    // The first spelling in the briefing wins when several share a key. An address with nothing
    // left after its scheme has no host, so its key is empty and it is skipped.
    if (!key.empty()) out.try_emplace(std::move(key), std::move(display));
  }
  return out;
}

// Lets the model answer with a path instead of a bare route. " /Property/12/Verifications?tab=1"
// is lower-cased, trimmed and cut at the question mark to "property/12/verifications", and the
// last segment is returned if kAppRoutes has it. Otherwise the whole remaining path is returned
// and the caller's lookup decides.
std::string normalizeAppRoute(std::string_view route) {
  std::string r = base::ToLower(route);
  std::string_view s = base::Trim(base::TrimSpace(r), "/");
  if (size_t q = s.find('?'); q != std::string_view::npos) s = s.substr(0, q);
  if (size_t slash = s.rfind('/'); slash != std::string_view::npos) {
    std::string_view last = s.substr(slash + 1);
    if (appRouteLabel(last)) return std::string(last);
  }
  return std::string(s);
}

// Builds a new list in the old order, leaving out other kinds, unknown routes, pages absent from
// the briefing and repeats. The limit counts kept sources, so a dropped one uses up no place.
std::vector<models::ActionPlanSource> sanitizeSources(const std::vector<models::ActionPlanSource>& sources,
                                                      const std::map<std::string, std::string>& briefingURLs) {
  std::vector<models::ActionPlanSource> kept;
  std::set<std::string> seen;
  for (const auto& src : sources) {
    if (kept.size() >= kMaxSourcesPerItem) break;
    const std::string kind = base::ToLower(base::TrimSpace(src.Kind));
    std::string label(base::TrimSpace(src.Label));
    if (kind == "app") {
      std::string route = normalizeAppRoute(src.Route);
      const std::string_view* tableLabel = appRouteLabel(route);
      // The prefix keeps routes and page keys apart in the one set. insert runs only for a known
      // route, and its second is false for a repeat.
      if (!tableLabel || !seen.insert("app:" + route).second) continue;
      if (label.empty()) label = std::string(*tableLabel);
      kept.push_back({.Kind = "app", .Route = std::move(route), .Label = std::move(label)});
    } else if (kind == "page") {
      auto [key, display] = normalizeSourceURL(src.URL);
      if (key.empty()) continue;
      auto it = briefingURLs.find(key);
      if (it == briefingURLs.end() || !seen.insert("page:" + key).second) continue;
      if (label.empty()) label = it->second;
      kept.push_back({.Kind = "page", .URL = it->second, .Label = std::move(label)});
    }
  }
  return kept;
}

void SanitizePropertyActionPlan(models::PropertyActionPlan& plan, std::string_view briefing) {
  const auto briefingURLs = ExtractBriefingURLs(briefing);
  // Each item gets its own call and so its own set of seen sources: the same page may support
  // several items but appears once in each. With a briefing that holds no addresses, page sources
  // all go, while app sources with a known route can stay.
  for (auto& section : plan.Sections)
    for (auto& item : section.Items) item.Sources = sanitizeSources(item.Sources, briefingURLs);
}

}  // namespace ai
