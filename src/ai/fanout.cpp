/*
 * Finds the questions and search queries an AI assistant may use around a site, and scores how
 * well a page's words cover a query. The model-backed half goes from seed questions to fan-out
 * queries: each step builds a prompt around formatSiteContext, sends it through askForJSON,
 * decodes the reply and drops blanks and repeats. Target addresses in the reply are matched
 * against a catalogue of the given pages. The lexical half calls no model: it splits a query into
 * tokens and measures what share of them occurs in the title, meta text and body.
 */
#include "ai/fanout.h"

#include <fmt/core.h>
#include <unicode/uchar.h>

#include <set>
#include <unordered_set>

#include "ai/answer.h"
#include "ai/gemini.h"
#include "base/strings.h"

namespace ai {

const std::string_view kFanOutSeedsPrompt = R"PROMPT(You help SEO teams prepare for AI answer engines.
From the site context below, suggest 8-12 seed questions that a user might ask an AI assistant, where this site should be a strong source.
Mix commercial, informational, comparison and "best X for Y" questions. Use the site's language.
Prefer questions that the site's pages could answer.
Return ONLY JSON: {"seeds": ["question", "..."]}
=== SITE ===
)PROMPT";

// The prompt comes in two halves because the seed question is put between them.
const std::string_view kFanOutQueriesHead = R"PROMPT(You simulate how an AI assistant fans out a user question into many retrieval queries before answering.
Seed question: )PROMPT";

// Opens with line breaks that end the seed question's line, as the question itself is added
// without one.
const std::string_view kFanOutQueriesBody = R"PROMPT(

Produce 15-25 diverse fan-out queries that an AI might issue to gather evidence for its answer: definitions, comparisons, constraints, "best X for Y", troubleshooting, alternatives and specs.
For each query, "target_url" is the single best page for it from the important pages list, copied exactly; when none fits well, the closest hub page.

Return ONLY JSON of this form:
{"queries": [{"query": "short search phrase", "intent": "compare", "target_url": "https://example.com/page"}]}
"intent" is one of: "compare", "howto", "spec", "definition", "commercial", "troubleshoot", "other".

Rules:
- Write realistic, short search phrases, not marketing slogans.
- Vary the intents; include long-tail and constraint queries.
- Use the language of the seed question and of the site.
- Copy target addresses exactly from the important pages list; never invent one.

=== SITE CONTEXT ===
)PROMPT";

namespace {

std::string foldURL(std::string_view address) {
  std::string lower = base::ToLower(address);
  std::string_view s = lower;
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  // s points into the local lower, so the result has to be a copy.
  return std::string(s);
}

struct SeedsAnswer {
  std::vector<std::string> seeds;
};
JSON_RECORD(SeedsAnswer, JSON_FIELD(SeedsAnswer, seeds, "seeds"))

struct QueryAnswerItem {
  std::string query;
  std::string intent;
  std::string target_url;
};
JSON_RECORD(QueryAnswerItem, JSON_FIELD(QueryAnswerItem, query, "query"),
            JSON_FIELD(QueryAnswerItem, intent, "intent"), JSON_FIELD(QueryAnswerItem, target_url, "target_url"))

struct QueriesAnswer {
  std::vector<QueryAnswerItem> queries;
};
JSON_RECORD(QueriesAnswer, JSON_FIELD(QueriesAnswer, queries, "queries"))

// Sends one prompt and reads the answer as JSON text with any fence cut.
base::Result<std::string> askForJSON(const base::Context& ctx, std::string_view accountToken, std::string prompt,
                                     std::string_view callError) {
  GeminiClient client = TRY_WRAP("create gemini client", NewGeminiClient(ctx, accountToken));
  auto resp = client.GenerateContent(ctx, kGenerateModel, {UserTurn(std::move(prompt))});
  if (!resp) return base::FailWrap(callError, resp.error());
  std::string answer = stripJSONFence(AnswerText(*resp));
  // Caught here so that a silent model is reported as such and not as a JSON parse error.
  if (answer.empty()) return base::Fail("empty response from model");
  return answer;
}

}  // namespace

std::string formatSiteContext(std::string_view siteName, std::string_view siteURL,
                              const std::vector<SitePageSummary>& pages, const std::vector<std::string>& topics) {
  std::string out = "Site name: " + std::string(siteName) + "\n";
  out += "Site URL: " + std::string(siteURL) + "\n";
  if (!topics.empty()) out += "Topics / entities: " + base::Join(topics, ", ") + "\n";
  if (!pages.empty()) {
    // The prompts tell the model to copy addresses from the "important pages" list, so this
    // heading and their wording belong together.
    out += "Important pages (use these exact URLs as target_url):\n";
    // The cap applies to the prompt only; catalogueURLSet takes in all pages, so an address beyond
    // the listed ones can still be matched.
    for (size_t i = 0; i < pages.size() && i < kSiteContextPageLines; ++i) {
      out += "- " + pages[i].URL;
      if (!pages[i].Title.empty()) out += " | " + pages[i].Title;
      out += "\n";
    }
  }
  return out;
}

// Files a page under its folded address and under its address as given. Both keys lead to the
// trimmed original spelling, so a lookup hands back the page's own address whichever key it hit.
std::map<std::string, std::string> catalogueURLSet(const std::vector<SitePageSummary>& pages) {
  std::map<std::string, std::string> out;
  for (const auto& p : pages) {
    std::string address(base::TrimSpace(p.URL));
    if (address.empty()) continue;
    out[foldURL(address)] = address;
    out[address] = address;
  }
  return out;
}

// Tries the strictest match first: the exact text, then the folded form, then a shared ending. The
// result is either empty or an address from the catalogue, which keeps addresses the model made up
// out of the report.
std::string resolveCatalogueURL(std::string_view candidate, const std::map<std::string, std::string>& catalogue) {
  std::string_view c = base::TrimSpace(candidate);
  if (c.empty()) return "";
  if (auto it = catalogue.find(std::string(c)); it != catalogue.end()) return it->second;
  const std::string folded = foldURL(c);
  if (auto it = catalogue.find(folded); it != catalogue.end()) return it->second;
  for (const auto& [key, address] : catalogue)
    if (base::HasSuffix(key, folded) || base::HasSuffix(folded, key)) return address;
  return "";
}

base::Result<models::FanOutSeedsResult> SuggestFanOutSeeds(const base::Context& ctx, std::string_view accountToken,
                                                           std::string_view siteName, std::string_view siteURL,
                                                           const std::vector<SitePageSummary>& pages,
                                                           const std::vector<std::string>& topics) {
  std::string prompt(kFanOutSeedsPrompt);
  prompt += formatSiteContext(siteName, siteURL, pages, topics);
  prompt += kFanOutSeedsEnd;
  std::string answer = TRY(askForJSON(ctx, accountToken, std::move(prompt), "suggest fan-out seeds"));
  auto decoded = DecodeAnswer<SeedsAnswer>(answer);
  if (!decoded) return base::FailWrap("parse seeds JSON", decoded.error());

  models::FanOutSeedsResult out;
  // Holds lower-cased seeds for comparison only; the result keeps the first spelling seen.
  std::set<std::string> seen;
  for (const auto& s : decoded->seeds) {
    // Counts the seeds kept, not those read, so blanks and repeats use up no places.
    if (out.Seeds.size() >= kMaxFanOutSeeds) break;
    std::string_view seed = base::TrimSpace(s);
    if (seed.empty() || !seen.insert(base::ToLower(seed)).second) continue;
    out.Seeds.emplace_back(seed);
  }
  return out;
}

base::Result<models::FanOutReport> GenerateFanOutFromSeed(const base::Context& ctx, std::string_view seedQuestion,
                                                         std::string_view accountToken, std::string_view siteName,
                                                         std::string_view siteURL,
                                                         const std::vector<SitePageSummary>& pages,
                                                         const std::vector<std::string>& topics) {
  models::FanOutReport report;
  report.SeedQuestion = std::string(base::TrimSpace(seedQuestion));
  // Checked after trimming and before the prompt is built, so a blank seed sends nothing.
  if (report.SeedQuestion.empty()) return base::Fail("seed question is required");

  const auto catalogue = catalogueURLSet(pages);
  std::string prompt(kFanOutQueriesHead);
  prompt += report.SeedQuestion;
  prompt += kFanOutQueriesBody;
  prompt += formatSiteContext(siteName, siteURL, pages, topics);
  prompt += kFanOutQueriesEnd;
  std::string answer = TRY(askForJSON(ctx, accountToken, std::move(prompt), "generate fan-outs"));
  auto decoded = DecodeAnswer<QueriesAnswer>(answer);
  if (!decoded) return base::FailWrap("parse fan-out JSON", decoded.error());

  std::set<std::string> seen;
  for (const auto& item : decoded->queries) {
    if (report.Queries.size() >= kMaxFanOutQueries) break;
    std::string_view q = base::TrimSpace(item.query);
    if (q.empty() || !seen.insert(base::ToLower(q)).second) continue;
    models::FanOutQueryCoverage c;
    c.Query = std::string(q);
    // Taken as the model wrote it, not checked against the intents the prompt lists.
    c.Intent = std::string(base::TrimSpace(item.intent));
    // A target that matches no page leaves this empty, but the query itself is kept.
    c.TargetURL = resolveCatalogueURL(item.target_url, catalogue);
    report.Queries.push_back(std::move(c));
  }
  return report;
}

// ---- lexical matching

bool isFanOutStopWord(std::string_view word) {
  // Built once, on the first call. The views point to string literals, which live as long as the
  // program.
  static const std::unordered_set<std::string_view> words{
      "a",    "an",    "the",   "and",   "or",    "but",   "in",    "on",   "at",    "to",   "for",   "of",
      "as",   "by",    "with",  "from",  "is",    "are",   "was",   "were", "be",    "been", "being", "have",
      "has",  "had",   "do",    "does",  "did",   "will",  "would", "could", "should", "may", "might", "can",
      "what", "which", "who",   "whom",  "this",  "that",  "these", "those", "i",     "you",  "he",    "she",
      "it",   "we",    "they",  "how",   "why",   "when",  "where", "about", "into",  "over", "after"};
  return words.contains(word);
}

// "How to fix a 404 page?" gives "fix", "404" and "page". Repeated words stay in the list and so
// weigh more in the hit rates.
std::vector<std::string> tokenizeFanOutQuery(std::string_view query) {
  const std::string lower = base::ToLower(query);
  std::vector<std::string> tokens;
  std::string current;
  auto finish = [&] {
    // The length is in bytes: a lone "e" is dropped, while a lone accented letter, two bytes in
    // UTF-8, passes.
    if (current.size() >= 2 && !isFanOutStopWord(current)) tokens.push_back(current);
    current.clear();
  };
  for (size_t i = 0; i < lower.size();) {
    size_t n = 1;
    char32_t r = base::DecodeRune(lower, i, &n);
    const auto cp = static_cast<UChar32>(r);
    // Any character other than a letter or decimal digit ends the token, so "e-mail" leaves only
    // "mail".
    if (u_isalpha(cp) || u_charType(cp) == U_DECIMAL_DIGIT_NUMBER)
      current.append(lower, i, n);
    else
      finish();
    i += n;
  }
  // The last word may have no separator after it and would be lost without this call.
  finish();
  return tokens;
}

// Looks for substrings, not whole words, so "art" also hits "start". The comparison is exact, so
// text must already be lower-cased like the tokens.
size_t countHits(const std::vector<std::string>& tokens, std::string_view text) {
  size_t hits = 0;
  for (const auto& t : tokens)
    if (text.find(t) != std::string_view::npos) ++hits;
  return hits;
}

double tokenHitRate(const std::vector<std::string>& tokens, std::string_view text) {
  // Empty tokens would otherwise mean a division by zero.
  if (tokens.empty() || text.empty()) return 0;
  return static_cast<double>(countHits(tokens, text)) / static_cast<double>(tokens.size());
}

// Expects lower-cased texts and tokens from tokenizeFanOutQuery, so a caller can split a query
// once and score many pages with it.
LexicalScore lexicalScoreOfTokens(const std::vector<std::string>& tokens, std::string_view titleLower,
                                  std::string_view metaLower, std::string_view bodyLower) {
  LexicalScore out;
  if (tokens.empty()) {
    out.note = "no tokens";
    return out;
  }
  const double rt = tokenHitRate(tokens, titleLower);
  const double rm = tokenHitRate(tokens, metaLower);
  const double rb = tokenHitRate(tokens, bodyLower);
  // With 4 tokens, 2 found in the title, 4 in the meta text and 1 in the body, the rates are 0.5,
  // 1 and 0.25. Title and meta count as covered, the body does not, and the score is (0.25 + 0.3 +
  // 0.05) * 100 = 60.
  out.inTitle = rt >= 0.5;
  out.inMeta = rm >= 0.5;
  out.inBody = rb >= 0.4;
  out.score = ((0.5 * rt + 0.3 * rm) + 0.2 * rb) * 100;
  // The leading fraction covers the title alone; the example above reads "2/4 tokens title=50%
  // meta=100% body=25%".
  out.note = fmt::format("{}/{} tokens title={:.0f}% meta={:.0f}% body={:.0f}%", countHits(tokens, titleLower),
                         tokens.size(), 100 * rt, 100 * rm, 100 * rb);
  return out;
}

LexicalScore lexicalFanOutScore(std::string_view query, std::string_view title, std::string_view meta,
                                std::string_view body) {
  // The lower-cased temporaries live until the call returns, which is as long as the views into
  // them are used.
  return lexicalScoreOfTokens(tokenizeFanOutQuery(query), base::ToLower(title), base::ToLower(meta),
                              base::ToLower(body));
}

}  // namespace ai
