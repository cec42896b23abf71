// Query fan-outs: the seed questions suggested for a property and the report
// of one seed question's run (its retrieval queries, how well the stored
// pages cover each, and the pages that most need work).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace models {

struct FanOutSeedsResult {
  std::vector<std::string> Seeds;  // written [] when empty
  bool Cached = false;             // read back from the store
  std::string Message;             // shown to the user
};
JSON_RECORD(FanOutSeedsResult, JSON_FIELD(FanOutSeedsResult, Seeds, "seeds", ::base::json::EmptyList),
            JSON_FIELD(FanOutSeedsResult, Cached, "cached", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutSeedsResult, Message, "message", ::base::json::OmitEmpty))

// One generated query and how the site covers it. Scores run from 0 to 100.
struct FanOutQueryCoverage {
  std::string Query;
  std::string Intent;
  std::string TargetURL;
  std::string TargetPageID;
  bool InTitle = false;
  bool InMeta = false;
  bool InBody = false;
  double LexicalScore = 0;
  double EmbeddingScore = 0;
  double CoverageScore = 0;
  std::string MatchNotes;
  bool Retargeted = false;
  std::string BestPageURL;
  std::string BestPageID;
  bool Covered = false;  // the band is "covered"
  std::string Band;      // "covered", "weak" or "missing"
};
JSON_RECORD(FanOutQueryCoverage, JSON_FIELD(FanOutQueryCoverage, Query, "query"),
            JSON_FIELD(FanOutQueryCoverage, Intent, "intent", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, TargetURL, "target_url", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, TargetPageID, "target_page_id", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, InTitle, "in_title"), JSON_FIELD(FanOutQueryCoverage, InMeta, "in_meta"),
            JSON_FIELD(FanOutQueryCoverage, InBody, "in_body"),
            JSON_FIELD(FanOutQueryCoverage, LexicalScore, "lexical_score"),
            JSON_FIELD(FanOutQueryCoverage, EmbeddingScore, "embedding_score", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, CoverageScore, "coverage_score"),
            JSON_FIELD(FanOutQueryCoverage, MatchNotes, "match_notes", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, Retargeted, "retargeted", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, BestPageURL, "best_page_url", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, BestPageID, "best_page_id", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutQueryCoverage, Covered, "covered"),
            JSON_FIELD(FanOutQueryCoverage, Band, "band", ::base::json::OmitEmpty))

// A page with the weak or missing queries that point at it.
struct FanOutPageFix {
  std::string URL;
  std::string PageID;
  int64_t GapCount = 0;
  std::vector<std::string> Queries;
};
JSON_RECORD(FanOutPageFix, JSON_FIELD(FanOutPageFix, URL, "url"),
            JSON_FIELD(FanOutPageFix, PageID, "page_id", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutPageFix, GapCount, "gap_count"), JSON_FIELD(FanOutPageFix, Queries, "queries"))

struct FanOutReport {
  std::string SeedQuestion;
  std::vector<FanOutQueryCoverage> Queries;  // written [] when empty
  int64_t CoveredCount = 0;
  int64_t WeakCount = 0;
  int64_t GapCount = 0;
  std::vector<FanOutPageFix> PagesToFix;
  bool UsedEmbeddings = false;
  bool Cached = false;
  std::string Message;
};
JSON_RECORD(FanOutReport, JSON_FIELD(FanOutReport, SeedQuestion, "seed_question", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutReport, Queries, "queries", ::base::json::EmptyList),
            JSON_FIELD(FanOutReport, CoveredCount, "covered_count"),
            JSON_FIELD(FanOutReport, WeakCount, "weak_count"), JSON_FIELD(FanOutReport, GapCount, "gap_count"),
            JSON_FIELD(FanOutReport, PagesToFix, "pages_to_fix", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutReport, UsedEmbeddings, "used_embeddings", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutReport, Cached, "cached", ::base::json::OmitEmpty),
            JSON_FIELD(FanOutReport, Message, "message", ::base::json::OmitEmpty))

}  // namespace models
