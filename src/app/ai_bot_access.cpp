// Which crawled pages the property's robots.txt keeps from AI crawlers while
// Googlebot may fetch them: read from the stored pages, no visit log needed.
#include <array>

#include "app/bot_visits.h"
#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "robots/robots.h"
#include "settings/settings.h"
#include "urls/url.h"

namespace app {

// Tests a sample of a property's crawled addresses against its robots.txt, once for each user
// agent in this table, and lists the pages that Googlebot may fetch and at least one other agent
// may not. The rules, the verdicts and r.Agents all share the table's index, so its order and its
// length of 7 must agree everywhere. Entry 0 has to stay Googlebot, as it is the baseline for the
// rest.
const AICrawlerAgent aiCrawlerAgents[7] = {
    {"googlebot", "Googlebot", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
    {"gptbot", "GPTBot", "Mozilla/5.0 (compatible; GPTBot/1.0; +https://openai.com/gptbot)"},
    {"claudebot", "ClaudeBot", "ClaudeBot/1.0 (+https://www.anthropic.com/claude-bot)"},
    {"perplexity", "PerplexityBot",
     "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
     "+https://perplexity.ai/perplexitybot)"},
    {"ccbot", "CCBot", "Mozilla/5.0 (compatible; CCBot/2.0; +https://commoncrawl.org/faq/)"},
    {"ai2bot", "AI2Bot",
     "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; AI2Bot/1.0; +https://www.allenai.org/crawler)"},
    {"bytespider", "Bytespider", "Mozilla/5.0 (compatible; Bytespider; +https://zhanzhang.toutiao.com/)"},
};

namespace {
constexpr int kSampleCap = 2000;
// Limits the listed rows alone: pages past the 200th still add to the agents' counts.
constexpr size_t kListCap = 200;
}  // namespace

base::Result<AIBotAccessReport> AppService::GetAIBotAccessReport(int64_t propertyID) {
  logCall("GetAIBotAccessReport", {{"property_id", propertyID}});
  AIBotAccessReport r;
  r.Agents.reserve(7);
  TRY(needDB());

  std::string text;
  // A lookup that fails and one that finds blank text both lead to the fetch; if that fails too,
  // TRY ends the report with its error.
  auto stored = settings::GetPropertyRobotsFromStore(ctx_, db_.get(), propertyID);
  if (stored && !base::TrimSpace(stored->Content).empty())
    text = std::move(stored->Content);
  else
    text = TRY(GetPropertyRobotsTxt(propertyID));  // an answer of 400 or above comes back empty
  r.HasRobotsTxt = !base::TrimSpace(text).empty();

  r.URLsTotal = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  // The 2000 most recently updated pages; only their addresses are needed.
  std::vector<std::string> sample = TRY(db::QueryAll<std::string>(
      *db_, ctx_, "SELECT url FROM scrape_results WHERE property_id = ? ORDER BY updated_at DESC LIMIT ? OFFSET 0",
      {propertyID, kSampleCap}, [](db::Rows& row) -> base::Result<std::string> { return row.Text(0); }));
  r.URLsSampled = int(sample.size());

  // Pushes in table order, so that r.Agents[i] belongs to aiCrawlerAgents[i].
  auto summaries = [&](int64_t allowed) {
    for (const auto& a : aiCrawlerAgents)
      r.Agents.push_back({.ID = std::string(a.ID), .Label = std::string(a.Label), .UserAgent = std::string(a.UserAgent),
                          .AllowedCount = allowed});
  };
  if (!r.HasRobotsTxt) {
    summaries(r.URLsSampled);
    r.Message = "No robots.txt found — all sampled URLs are treated as allowed for every crawler.";
    return r;
  }
  // Must come before the loop, which indexes r.Agents, and before the empty return, so that a
  // property without pages still gets its agents with zeros.
  summaries(0);
  if (sample.empty()) {
    r.Message = "No crawled URLs yet — run a crawl, then refresh this report.";
    return r;
  }

  std::array<robots::Rules, 7> rules;
  for (size_t i = 0; i < rules.size(); ++i) rules[i] = robots::Parse(text, aiCrawlerAgents[i].UserAgent);
  for (const std::string& address : sample) {
    auto u = urls::Parse(base::TrimSpace(address));
    // A skipped address stays in URLsSampled but is neither allowed nor blocked, so an agent's two
    // counts can add up to less than the sample.
    if (!u || u->Host.empty()) continue;
    std::array<robots::TestResult, 7> verdicts;
    for (size_t i = 0; i < rules.size(); ++i) {
      verdicts[i] = rules[i].Test(*u);
      ++(verdicts[i].Allowed ? r.Agents[i].AllowedCount : r.Agents[i].BlockedCount);
    }
    AIBotAccessURLRow row;
    // Starts at 1 because Googlebot's own verdict is judged separately below.
    for (size_t i = 1; i < rules.size(); ++i) {
      if (verdicts[i].Allowed) continue;
      std::string label(aiCrawlerAgents[i].Label);
      row.BlockedBy.push_back(label);
      // A label in BlockedBy may have no entry in MatchedRules, when the verdict names no disallow
      // rule.
      if (!verdicts[i].MatchedDisallow.empty()) row.MatchedRules[label] = verdicts[i].MatchedDisallow;
    }
    if (verdicts[0].Allowed && !row.BlockedBy.empty() && r.AIBlockedVsGoogle.size() < kListCap) {
      row.URL = address;
      row.Path = verdicts[0].Path.empty() ? u->EscapedPath() : verdicts[0].Path;
      row.GooglebotAllowed = true;
      r.AIBlockedVsGoogle.push_back(std::move(row));
    }
  }
  if (r.AIBlockedVsGoogle.empty())
    r.Message = "No sampled pages are open to Googlebot but blocked for the listed AI crawlers.";
  else if (r.URLsSampled < r.URLsTotal)
    r.Message = "Compared " + std::to_string(r.URLsSampled) + " of " + std::to_string(r.URLsTotal) +
                " crawled URLs (cap " + std::to_string(kSampleCap) + ").";
  return r;
}

}  // namespace app
