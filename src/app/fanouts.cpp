// Query fan-outs: seed questions for a property, and runs that expand one
// seed question into retrieval queries and score how the stored pages cover
// them. Seeds are kept per property, runs per property and seed question.
#include "app/fanouts.h"

#include <fmt/core.h>

#include <algorithm>
#include <unordered_set>

#include "ai/fanout.h"
#include "app/calllog.h"
#include "app/service.h"
#include "base/hash.h"
#include "base/strings.h"
#include "relay/relay.h"
#include "results/results.h"
#include "seo/embeddings.h"
#include "urls/urls.h"

namespace app {

namespace {

// Turns a seed question into a scored coverage report. RunFanOutAnalysis first looks for a stored
// report; failing that, it gathers site context, has the queries generated, loads pages and
// vectors, and passes each query through scoreFanOutQuery. That step sets the query's scores and
// band and raises the report's counters, so buildFanOutPageFixes has to run after it. Lookups go
// through indexes that hold positions, so a page or vector list must not be reordered once its
// index is built. Hub pages, topics, embeddings and saving may fail without failing the run; the
// account token, query generation and page loading may not.
constexpr int64_t kHubPagesForContext = 20;
constexpr size_t kListedPagesForContext = 40;
constexpr int64_t kEntityRowsForTopics = 30;
constexpr size_t kMaxTopics = 40;
constexpr int64_t kFanOutBodyChars = 6000;
constexpr int64_t kFanOutPageRows = 5000;
constexpr size_t kMaxPagesToFix = 25;

constexpr std::string_view kNoSeedsMessage = "No seed questions returned \u2014 try again or type your own question.";

std::string foldAddress(std::string_view address) {
  std::string lower = base::ToLower(address);
  std::string_view s = lower;
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Both limits are inclusive: 60 is covered, 59.9 is weak, 35 is still weak. The strings are
// compared literally in scoreFanOutQuery and buildFanOutPageFixes, so they must change together.
const char* bandOf(double coverage) {
  if (coverage >= 60) return "covered";
  if (coverage >= 35) return "weak";
  return "missing";
}

// Overwrites MatchNotes as well as the score, so any note to be appended has to come after this
// call.
void applyLexical(models::FanOutQueryCoverage& q, const ai::LexicalScore& l) {
  q.InTitle = l.inTitle;
  q.InMeta = l.inMeta;
  q.InBody = l.inBody;
  q.LexicalScore = l.score;
  q.MatchNotes = l.note;
}

// The tokens and BodyLower are prepared beforehand, while title and meta are lower-cased here on
// each call.
ai::LexicalScore lexicalOn(const std::vector<std::string>& tokens, const fanOutPage& p) {
  return ai::lexicalScoreOfTokens(tokens, base::ToLower(p.Title), base::ToLower(p.Meta), p.BodyLower);
}

}  // namespace

FanOutPageIndex buildFanOutPageIndex(const std::vector<fanOutPage>& pages) {
  FanOutPageIndex index;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Two entries per page, both holding its position, so a lookup can succeed on either form of
    // the address.
    index[urls::MergeKey(pages[i].URL)] = i;
    index[foldAddress(pages[i].URL)] = i;
  }
  return index;
}

const fanOutPage* findFanOutPage(const std::vector<fanOutPage>& pages, const FanOutPageIndex& index,
                                 std::string_view address) {
  std::string_view a = base::TrimSpace(address);
  // A query generated without a target address ends here and counts as having no target page.
  if (a.empty()) return nullptr;
  if (auto it = index.find(urls::MergeKey(a)); it != index.end()) return &pages[it->second];
  if (auto it = index.find(foldAddress(a)); it != index.end()) return &pages[it->second];
  return nullptr;
}

std::string fanOutSeedResourceID(int64_t propertyID, std::string_view seedQuestion) {
  // Trimming and lower-casing first makes " What is SEO?" and "what is seo?" share one key, so a
  // repeat of the question finds the stored run and a new run replaces it.
  const auto digest = base::SHA256(base::ToLower(base::TrimSpace(seedQuestion)));
  return fmt::format("fanout:{}:{}", propertyID, base::HexEncode(digest.data(), 8));
}

double fanOutSemanticScale(double cosine) {
  if (cosine <= 0.35) return 0;
  if (cosine >= 0.85) return 100;
  // The range 0.35 to 0.85 is 0.5 wide, hence the factor 2: a cosine of 0.6 gives 0.25 * 2 * 100 =
  // 50.
  return (cosine - 0.35) * 2 * 100;
}

std::unordered_map<std::string, size_t> buildFanOutVectorIndex(const std::vector<std::string>& vectorURLs) {
  std::unordered_map<std::string, size_t> out;
  // The stored position is used to index the vectors, so vectorURLs and vectors must run in
  // parallel.
  for (size_t i = 0; i < vectorURLs.size(); ++i) out[urls::MergeKey(vectorURLs[i])] = i;
  return out;
}

void scoreFanOutQuery(const FanOutScoring& s, models::FanOutQueryCoverage& q, const std::vector<float>& queryVector,
                      models::FanOutReport& report) {
  const std::vector<std::string> tokens = ai::tokenizeFanOutQuery(q.Query);

  // Target and lexical part.
  const fanOutPage* target = findFanOutPage(s.pages, s.index, q.TargetURL);
  // A target found among the stored pages is scored even if another page would match the words
  // better; its address is replaced by the stored spelling.
  if (target) {
    q.TargetPageID = target->ID;
    q.TargetURL = target->URL;
    applyLexical(q, lexicalOn(tokens, *target));
    q.BestPageURL = target->URL;
    q.BestPageID = target->ID;
  } else {
    const fanOutPage* best = nullptr;
    ai::LexicalScore bestScore;
    // With no stored target, every page is tried. The strict comparison keeps the earlier page on
    // a tie, and a page scoring 0 is not accepted, so a query may end up with no best page.
    for (const auto& p : s.pages) {
      ai::LexicalScore l = lexicalOn(tokens, p);
      if (l.score > 0 && (!best || l.score > bestScore.score)) {
        best = &p;
        bestScore = std::move(l);
      }
    }
    if (best) {
      applyLexical(q, bestScore);
      q.BestPageURL = best->URL;
      q.BestPageID = best->ID;
      // A target address that was generated but matches no stored page is kept; the page found is
      // then recorded just as the best page.
      if (q.TargetURL.empty()) {
        q.TargetURL = best->URL;
        q.TargetPageID = best->ID;
      }
    }
  }
  // Kept apart because retargeting below rewrites q.LexicalScore, while the decision to retarget
  // rests on the score from before.
  const double lexical = q.LexicalScore;

  // Semantic part.
  double semantic = 0;
  // Tells a page that has a vector but scaled to 0 apart from a query with no vector comparison at
  // all.
  bool semanticMatch = false;
  if (!queryVector.empty()) {
    if (target) {
      if (auto it = s.vectorIndex.find(urls::MergeKey(target->URL)); it != s.vectorIndex.end()) {
        semantic = fanOutSemanticScale(seo::CosineSimilarity(queryVector, s.vectors[it->second]));
        semanticMatch = true;
      }
    }
    // The scan over all vectors is skipped when the target's own vector already scores 35 or more.
    if (!semanticMatch || semantic < 35) {
      // Starting from 0 means a vector with a zero or negative cosine is not picked.
      double bestCos = 0;
      std::optional<size_t> closest;
      for (size_t i = 0; i < s.vectors.size(); ++i) {
        const double c = seo::CosineSimilarity(queryVector, s.vectors[i]);
        if (c > bestCos) {
          bestCos = c;
          closest = i;
        }
      }
      if (closest) {
        const double e = fanOutSemanticScale(bestCos);
        // Once the target has a semantic score, another vector must beat it by more than 10
        // points: against 20, a 30 is ignored and a 31 is taken. Without such a score the closest
        // vector is taken as it is.
        if (!semanticMatch || e > semantic + 10) {
          const fanOutPage* p = findFanOutPage(s.pages, s.index, s.vectorURLs[*closest]);
          // Compares merge keys, so two spellings of the target's address do not count as a
          // different page. A vector whose page is not in the loaded list gives no page to switch
          // to.
          const bool differs = p && (!target || urls::MergeKey(p->URL) != urls::MergeKey(target->URL));
          // A stored target with a lexical score of 40 or more keeps its place as best page,
          // whatever the embeddings say.
          if (differs && (lexical < 40 || !target)) {
            q.Retargeted = true;
            q.BestPageURL = p->URL;
            q.BestPageID = p->ID;
            if (q.TargetURL.empty()) {
              q.TargetURL = p->URL;
              q.TargetPageID = p->ID;
            }
            // The lexical score must now describe the new best page. The note is appended
            // afterwards because this call replaces MatchNotes.
            applyLexical(q, lexicalOn(tokens, *p));
            q.MatchNotes += "; retargeted via embedding";
          }
          semanticMatch = true;
          // Taken over even when the best page was not switched.
          semantic = e;
        }
      }
    }
    q.EmbeddingScore = semantic;
  }

  // Coverage and band.
  q.CoverageScore = q.LexicalScore;
  // A semantic score of 0 leaves the lexical score undiluted. Otherwise lexical 50 and semantic 60
  // give 27.5 + 27 = 54.5, which is weak.
  if (semanticMatch && semantic > 0) q.CoverageScore = 0.55 * q.LexicalScore + 0.45 * semantic;
  q.Band = bandOf(q.CoverageScore);

  // A full-text hit anywhere on the site.
  if (!q.InBody && s.fullTextCount) {
    const std::string fts = results::PrepareFTSQuery(q.Query);
    if (!fts.empty()) {
      if (auto n = s.fullTextCount(fts); n && *n > 0) {
        q.InBody = true;
        // The bonus can lift a query by a band: 54.5 becomes 64.5 and is covered. Scores already
        // at 60 or more stay as they are, which also keeps the sum below 70.
        if (q.CoverageScore < 60) {
          q.CoverageScore += 10;
          q.Band = bandOf(q.CoverageScore);
          q.MatchNotes += "; FTS body hit";
        }
      }
    }
  }
  // Set after the bonus, since that may have changed the band.
  q.Covered = q.Band == "covered";

  if (q.Band == "covered")
    ++report.CoveredCount;
  else if (q.Band == "weak")
    ++report.WeakCount;
  else
    ++report.GapCount;
}

std::vector<models::FanOutPageFix> buildFanOutPageFixes(const std::vector<models::FanOutQueryCoverage>& queries) {
  std::vector<models::FanOutPageFix> fixes;
  std::unordered_map<std::string, size_t> byKey;
  for (const auto& q : queries) {
    if (q.Band == "covered") continue;
    // The target comes before the best page, so a retargeted query that had a target address is
    // still listed under that address.
    std::string key = !q.TargetURL.empty() ? q.TargetURL : !q.BestPageURL.empty() ? q.BestPageURL : "(unassigned)";
    // fixes.size() is the position the new entry is about to get. Positions stay valid while the
    // vector grows, where pointers would not, but sorting ends their use.
    auto [it, fresh] = byKey.try_emplace(key, fixes.size());
    if (fresh) {
      models::FanOutPageFix f;
      f.URL = key;
      f.PageID = !q.TargetPageID.empty() ? q.TargetPageID : q.BestPageID;
      fixes.push_back(std::move(f));
    }
    auto& f = fixes[it->second];
    f.Queries.push_back(q.Query);
    f.GapCount = static_cast<int64_t>(f.Queries.size());
  }
  // The stable sort leaves pages with equal counts in the order in which their first uncovered
  // query appeared. Cutting comes afterwards, so the pages dropped are those with the fewest
  // queries.
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const auto& a, const auto& b) { return a.GapCount > b.GapCount; });
  if (fixes.size() > kMaxPagesToFix) fixes.resize(kMaxPagesToFix);
  return fixes;
}

std::string fanOutReportMessage(bool usedEmbeddings) {
  std::string m = "Simulated AI retrieval fan-outs (Gemini). Hybrid lexical";
  if (usedEmbeddings) m += " + embedding";
  m += " coverage. Not live ChatGPT/Perplexity citation data.";
  if (!usedEmbeddings)
    m += " Enable \u201cExtract embeddings during crawl\u201d in Gemini settings for semantic matching.";
  return m;
}

// ---- the service's side

void AppService::bindFanOuts(binding::Binder<AppService>& b) {
  b.Add("SuggestFanOutSeeds", &AppService::SuggestFanOutSeeds);
  b.Add("GetCachedFanOutSeeds", &AppService::GetCachedFanOutSeeds);
  b.Add("RunFanOutAnalysis", &AppService::RunFanOutAnalysis);
  b.Add("GetLastFanOutReport", &AppService::GetLastFanOutReport);
  b.Add("GetSeoSuggestionsForPage", &AppService::GetSeoSuggestionsForPage);
  b.Add("GetOnPageRecommendations", &AppService::GetOnPageRecommendations);
}

base::Result<FanOutSiteContext> AppService::buildFanOutSiteContext(int64_t propertyID) {
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  FanOutSiteContext c;
  c.siteName = prop.Name;
  c.siteURL = prop.Url;

  // A failed hub lookup is treated like an empty one: the plain page list below takes over.
  if (auto hubs = GetHubPagesForProperty(propertyID, kHubPagesForContext))
    for (const auto& h : hubs->items) c.pages.push_back({.URL = h.URL, .Title = h.Title});
  if (c.pages.empty()) {
    if (auto rows = queries_->ListPageSummariesByProperty(ctx_, propertyID, ""))
      for (const auto& r : *rows) {
        if (c.pages.size() >= kListedPagesForContext) break;
        c.pages.push_back({.URL = r.Url, .Title = r.Title.String});
      }
  }

  auto rows = db_->QueryContext(ctx_,
                                "SELECT extracted_entities FROM scrape_results WHERE property_id = ? "
                                "AND extracted_entities IS NOT NULL AND TRIM(extracted_entities) != '' "
                                "AND extracted_entities != 'null' LIMIT ?",
                                {propertyID, kEntityRowsForTopics});
  // Topics are optional; a failed query or an unreadable row means fewer topics, not an error.
  if (rows) {
    std::unordered_set<std::string> seen;
    while (c.topics.size() < kMaxTopics) {
      auto more = rows->Next();
      if (!more || !*more) break;
      db::NullString text;
      if (!rows->Scan(text)) continue;
      auto entities = results::parseExtractedEntities(text);
      if (!entities) continue;
      for (const auto* list : {&entities->Organizations, &entities->People, &entities->Places, &entities->Events})
        for (const auto& raw : *list) {
          // Leaves just the innermost loop; the remaining lists stop at this same check, and the
          // while condition then ends the reading.
          if (c.topics.size() >= kMaxTopics) break;
          std::string name(base::TrimSpace(raw));
          // The insert copies the name into the set, so it can still be moved into topics on the
          // next line. Names differing in case count as distinct.
          if (name.size() < 2 || !seen.insert(name).second) continue;
          c.topics.push_back(std::move(name));
        }
    }
  }
  return c;
}

base::Result<FanOutPages> AppService::loadFanOutPages(int64_t propertyID) {
  FanOutPages out;
  auto rows = TRY(db_->QueryContext(ctx_,
                                    "SELECT id, url, COALESCE(title, ''), COALESCE(description, ''), "
                                    "COALESCE(substr(text, 1, ?), '') FROM scrape_results WHERE property_id = ? "
                                    "ORDER BY updated_at DESC LIMIT ?",
                                    {kFanOutBodyChars, propertyID, kFanOutPageRows}));
  // Unlike the topics, a read error here fails the whole load, so no run is scored on part of the
  // pages.
  while (TRY(rows.Next())) {
    fanOutPage p;
    std::string body;
    TRY(rows.Scan(p.ID, p.URL, p.Title, p.Meta, body));
    p.BodyLower = base::ToLower(body);
    out.pages.push_back(std::move(p));
  }
  out.index = buildFanOutPageIndex(out.pages);
  return out;
}

base::Result<models::FanOutSeedsResult> AppService::SuggestFanOutSeeds(int64_t propertyID) {
  logCall("SuggestFanOutSeeds", {{"property_id", propertyID}});
  TRY(needDB());
  std::string token = TRY(relay::AccountToken(ctx_));
  FanOutSiteContext c = TRY(buildFanOutSiteContext(propertyID));
  models::FanOutSeedsResult out = TRY(ai::SuggestFanOutSeeds(ctx_, token, c.siteName, c.siteURL, c.pages, c.topics));
  // Returning before the insert keeps previously stored seeds from being replaced by an empty
  // list.
  if (out.Seeds.empty()) {
    out.Message = std::string(kNoSeedsMessage);
    return out;
  }
  (void)db_->ExecContext(ctx_,
                         "INSERT INTO fanout_seeds (property_id, seeds_json) VALUES (?, ?) "
                         "ON CONFLICT(property_id) DO UPDATE SET seeds_json = excluded.seeds_json, "
                         "updated_at = CURRENT_TIMESTAMP",
                         {propertyID, base::json::Marshal(out.Seeds)});
  return out;
}

base::Result<models::FanOutSeedsResult> AppService::GetCachedFanOutSeeds(int64_t propertyID) {
  TRY(needDB());
  models::FanOutSeedsResult out;
  db::NullString seeds;
  auto st = db_->QueryRowContext(ctx_, "SELECT seeds_json FROM fanout_seeds WHERE property_id = ?", {propertyID})
                .Scan(seeds);
  if (!st) {
    // No stored seeds is a normal state: the result is empty with Cached left unset, while other
    // database errors are passed on.
    if (st.error().kind() == base::ErrorKind::NoRow) return out;
    return std::unexpected(st.error());
  }
  if (!seeds.Valid || seeds.String.empty()) return out;
  (void)base::json::Unmarshal(seeds.String, out.Seeds);
  out.Cached = true;
  return out;
}

base::Result<models::FanOutReport> AppService::RunFanOutAnalysis(int64_t propertyID, const std::string& seedQuestion,
                                                                 bool force) {
  logCall("RunFanOutAnalysis", {{"property_id", propertyID}, {"force", force}});
  const std::string seed(base::TrimSpace(seedQuestion));
  if (seed.empty()) return base::Fail("seed question is required");
  TRY(needDB());
  const std::string seedKey = fanOutSeedResourceID(propertyID, seed);

  // A failed read, a blank payload, unparsable JSON or a report without queries falls through to a
  // fresh run.
  if (!force) {
    db::NullString payload;
    if (db_->QueryRowContext(ctx_,
                             "SELECT payload_json FROM fanout_runs WHERE property_id = ? AND seed_key = ? "
                             "ORDER BY updated_at DESC LIMIT 1",
                             {propertyID, seedKey})
            .Scan(payload) &&
        payload.Valid && !base::TrimSpace(payload.String).empty()) {
      models::FanOutReport stored;
      if (base::json::Unmarshal(payload.String, stored) && !stored.Queries.empty()) {
        stored.Cached = true;
        return stored;
      }
    }
  }

  std::string token = TRY(relay::AccountToken(ctx_));
  FanOutSiteContext c = TRY(buildFanOutSiteContext(propertyID));
  models::FanOutReport report =
      TRY(ai::GenerateFanOutFromSeed(ctx_, seed, token, c.siteName, c.siteURL, c.pages, c.topics));
  FanOutPages pages = TRY(loadFanOutPages(propertyID));

  seo::StoredEmbeddings stored;
  // Resets whatever a failed load may have filled in, so the run goes on with lexical scores
  // alone.
  if (!seo::LoadStoredEmbeddings(ctx_, db_.get(), propertyID, stored)) stored = {};
  report.UsedEmbeddings = !stored.vectors.empty();
  std::vector<std::vector<float>> queryVectors;
  if (!stored.vectors.empty() && !report.Queries.empty()) {
    std::vector<std::string> texts;
    // The texts keep the order of report.Queries, because the scoring loop pairs queries and
    // vectors by position.
    for (const auto& q : report.Queries) texts.push_back(q.Query);
    if (auto embedded = seo::EmbedTexts(ctx_, token, texts)) {
      queryVectors = std::move(*embedded);
    } else {
      report.UsedEmbeddings = false;
      // Setting the message here keeps the standard closing note from replacing it further down.
      report.Message = "Embedding queries failed; using lexical coverage only. " + embedded.error().message();
    }
  }

  const auto vectorIndex = buildFanOutVectorIndex(stored.urls);
  // Holds references to pages, stored and vectorIndex, so these locals must outlive it and stay
  // unchanged during scoring.
  const FanOutScoring scoring{
      .pages = pages.pages,
      .index = pages.index,
      .vectorURLs = stored.urls,
      .vectors = stored.vectors,
      .vectorIndex = vectorIndex,
      .fullTextCount = [this, propertyID](const std::string& fts) -> std::optional<int64_t> {
        auto n = queries_->CountSearchScrapeResultsByProperty(ctx_, fts, propertyID);
        if (!n) return std::nullopt;
        return *n;
      }};
  // Stands in where a query has no vector; being empty, it makes scoreFanOutQuery skip the
  // semantic part.
  static const std::vector<float> noVector;
  // scoreFanOutQuery just adds to these counters, so they have to start from zero.
  report.CoveredCount = report.WeakCount = report.GapCount = 0;
  for (size_t i = 0; i < report.Queries.size(); ++i)
    scoreFanOutQuery(scoring, report.Queries[i], i < queryVectors.size() ? queryVectors[i] : noVector, report);
  report.PagesToFix = buildFanOutPageFixes(report.Queries);
  if (report.Message.empty()) report.Message = fanOutReportMessage(report.UsedEmbeddings);

  (void)db_->ExecContext(ctx_,
                         "INSERT INTO fanout_runs (property_id, seed_key, seed_question, payload_json) "
                         "VALUES (?, ?, ?, ?) ON CONFLICT(property_id, seed_key) DO UPDATE SET "
                         "seed_question = excluded.seed_question, payload_json = excluded.payload_json, "
                         "updated_at = CURRENT_TIMESTAMP",
                         {propertyID, seedKey, seed, base::json::Marshal(report)});
  // The result of the save is ignored, so a finished report reaches the caller even if it could
  // not be stored.
  return report;
}

base::Result<models::FanOutReport> AppService::GetLastFanOutReport(int64_t propertyID) {
  logCall("GetLastFanOutReport", {{"property_id", propertyID}});
  TRY(needDB());
  models::FanOutReport out;
  db::NullString payload;
  // Looks across all seed questions of the property; a rerun renews updated_at and so moves its
  // report to the front.
  auto st = db_->QueryRowContext(ctx_,
                                 "SELECT payload_json FROM fanout_runs WHERE property_id = ? "
                                 "ORDER BY updated_at DESC LIMIT 1",
                                 {propertyID})
                .Scan(payload);
  if (!st) {
    // A property without runs gets an empty report with Cached unset, not an error.
    if (st.error().kind() == base::ErrorKind::NoRow) return out;
    return std::unexpected(st.error());
  }
  if (!payload.Valid || payload.String.empty()) return out;
  (void)base::json::Unmarshal(payload.String, out);
  out.Cached = true;
  return out;
}

}  // namespace app
