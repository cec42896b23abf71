// Records of the crawler-visit methods: access-log imports, the visit report
// and its detail view, and the AI-crawler access report read from robots.txt.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace app {

using base::json::EmptyList;
using base::json::OmitEmpty;

// Result of importing one log. The counts default to zero and Duplicate to false, so code that
// fills the record sets only what it has learned, and an untouched record reads as an import that
// found nothing.
struct BotLogImportResult {
  std::string FileName;
  std::string FileHash;
  int64_t HitCount = 0;
  int64_t LinesRead = 0;
  int64_t Skipped = 0;
  std::string FormatHint;
  bool Duplicate = false;
  std::string Message;
};
// Binds each member to its JSON key. The key is a separate string, so renaming a member leaves the
// output as it was, while a new member has to be listed here as well as in the struct. Message is
// the one field marked OmitEmpty; the counts and the Duplicate flag carry no mark.
JSON_RECORD(BotLogImportResult, JSON_FIELD(BotLogImportResult, FileName, "file_name"),
            JSON_FIELD(BotLogImportResult, FileHash, "file_hash"), JSON_FIELD(BotLogImportResult, HitCount, "hit_count"),
            JSON_FIELD(BotLogImportResult, LinesRead, "lines_read"), JSON_FIELD(BotLogImportResult, Skipped, "skipped"),
            JSON_FIELD(BotLogImportResult, FormatHint, "format_hint"),
            JSON_FIELD(BotLogImportResult, Duplicate, "duplicate"),
            JSON_FIELD(BotLogImportResult, Message, "message", OmitEmpty))

struct BotVisitAgentSummary {
  std::string ID;
  std::string Label;
  int64_t HitCount = 0;
  int64_t URLCount = 0;
  // Client and server errors are counted apart, and the record has no counter for other status
  // classes. These two counts need not add up to HitCount.
  int64_t Error4xx = 0;
  int64_t Error5xx = 0;
};
JSON_RECORD(BotVisitAgentSummary, JSON_FIELD(BotVisitAgentSummary, ID, "id"),
            JSON_FIELD(BotVisitAgentSummary, Label, "label"), JSON_FIELD(BotVisitAgentSummary, HitCount, "hit_count"),
            JSON_FIELD(BotVisitAgentSummary, URLCount, "url_count"),
            JSON_FIELD(BotVisitAgentSummary, Error4xx, "error_4xx"),
            JSON_FIELD(BotVisitAgentSummary, Error5xx, "error_5xx"))

struct BotVisitURLRow {
  // One row shape serves three lists of BotVisitReport: TopPaths, GoogleOnly and
  // ValuableUnvisitedAI. A change to a field or its JSON key therefore reaches all three.
  std::string URL;
  std::string Path;
  int64_t HitCount = 0;
  std::vector<std::string> Bots;
  int64_t Inlinks = 0;
  int64_t GooglebotHits = 0;
  int64_t AIBotHits = 0;
  // Holds one status, not a breakdown by status. Zero is the default and the field is marked
  // OmitEmpty, so a reader should take a missing status_sample as "no status" and not as a real
  // code.
  int StatusSample = 0;
};
// Only url and hit_count are unmarked. The remaining fields carry OmitEmpty, so a consumer must
// accept rows without them and read a missing number as zero and a missing list as empty.
JSON_RECORD(BotVisitURLRow, JSON_FIELD(BotVisitURLRow, URL, "url"), JSON_FIELD(BotVisitURLRow, Path, "path", OmitEmpty),
            JSON_FIELD(BotVisitURLRow, HitCount, "hit_count"), JSON_FIELD(BotVisitURLRow, Bots, "bots", OmitEmpty),
            JSON_FIELD(BotVisitURLRow, Inlinks, "inlinks", OmitEmpty),
            JSON_FIELD(BotVisitURLRow, GooglebotHits, "googlebot_hits", OmitEmpty),
            JSON_FIELD(BotVisitURLRow, AIBotHits, "ai_bot_hits", OmitEmpty),
            JSON_FIELD(BotVisitURLRow, StatusSample, "status_sample", OmitEmpty))

struct BotVisitImportInfo {
  std::string FileName;
  int64_t HitCount = 0;
  std::string ImportedAt;
  std::string FormatHint;
};
JSON_RECORD(BotVisitImportInfo, JSON_FIELD(BotVisitImportInfo, FileName, "file_name", OmitEmpty),
            JSON_FIELD(BotVisitImportInfo, HitCount, "hit_count"),
            JSON_FIELD(BotVisitImportInfo, ImportedAt, "imported_at", OmitEmpty),
            JSON_FIELD(BotVisitImportInfo, FormatHint, "format_hint", OmitEmpty))

struct BotVisitReport {
  // Kept as a flag of its own, default false, so that a reader need not infer the absence of data
  // from zero totals or empty lists.
  bool HasData = false;
  int64_t TotalHits = 0;
  int64_t UniqueURLs = 0;
  std::vector<BotVisitAgentSummary> Agents;
  std::vector<BotVisitURLRow> TopPaths;
  std::vector<BotVisitURLRow> GoogleOnly;
  std::vector<BotVisitURLRow> ValuableUnvisitedAI;
  // Optional, so that "no import yet" differs from an import whose HitCount is zero. Test it
  // before reading its fields.
  std::optional<BotVisitImportInfo> LastImport;
  std::string Message;
};
// Two marks are used on purpose: the four lists take EmptyList, while LastImport and Message take
// OmitEmpty. A client can thus loop over the lists directly but has to check that last_import and
// message are there.
JSON_RECORD(BotVisitReport, JSON_FIELD(BotVisitReport, HasData, "has_data"),
            JSON_FIELD(BotVisitReport, TotalHits, "total_hits"), JSON_FIELD(BotVisitReport, UniqueURLs, "unique_urls"),
            JSON_FIELD(BotVisitReport, Agents, "agents", EmptyList),
            JSON_FIELD(BotVisitReport, TopPaths, "top_paths", EmptyList),
            JSON_FIELD(BotVisitReport, GoogleOnly, "google_only", EmptyList),
            JSON_FIELD(BotVisitReport, ValuableUnvisitedAI, "valuable_unvisited_ai", EmptyList),
            JSON_FIELD(BotVisitReport, LastImport, "last_import", OmitEmpty),
            JSON_FIELD(BotVisitReport, Message, "message", OmitEmpty))

// ---- the visits view: the hits of one bot (or all of them) in detail

struct BotVisitDay {
  // A row belongs to one day and one bot, so a day on which three bots came takes three rows. The
  // day's total is the sum of their Hits.
  std::string Day;  // "2024-05-01" (UTC)
  std::string Bot;  // bot key
  int64_t Hits = 0;
};
JSON_RECORD(BotVisitDay, JSON_FIELD(BotVisitDay, Day, "day"), JSON_FIELD(BotVisitDay, Bot, "bot"),
            JSON_FIELD(BotVisitDay, Hits, "hits"))

struct BotVisitStatusCount {
  int Status = 0;  // 0: the log gave none
  int64_t Hits = 0;
};
// Status has no OmitEmpty mark, because its zero carries meaning: it is the row for hits without a
// status.
JSON_RECORD(BotVisitStatusCount, JSON_FIELD(BotVisitStatusCount, Status, "status"),
            JSON_FIELD(BotVisitStatusCount, Hits, "hits"))

struct BotVisitPageRow {
  // Shared by MostCrawled, LeastCrawled and NotInCrawl in BotVisitDetails. InCrawl travels with
  // the row, so a row can be read without knowing which list it came from.
  std::string URL;
  std::string Path;
  int64_t Hits = 0;
  std::string LastSeen;  // RFC 3339, empty when no hit had a time
  int Status = 0;        // the status of the latest hit
  std::vector<std::string> Bots;
  bool InCrawl = false;
  std::string PageID;  // the crawled page's id when InCrawl
};
// Unlike the report's row, path and status are unmarked here and bots takes EmptyList. Code that
// reads both row kinds cannot treat them as the same JSON shape.
JSON_RECORD(BotVisitPageRow, JSON_FIELD(BotVisitPageRow, URL, "url"), JSON_FIELD(BotVisitPageRow, Path, "path"),
            JSON_FIELD(BotVisitPageRow, Hits, "hits"), JSON_FIELD(BotVisitPageRow, LastSeen, "last_seen", OmitEmpty),
            JSON_FIELD(BotVisitPageRow, Status, "status"), JSON_FIELD(BotVisitPageRow, Bots, "bots", EmptyList),
            JSON_FIELD(BotVisitPageRow, InCrawl, "in_crawl"),
            JSON_FIELD(BotVisitPageRow, PageID, "page_id", OmitEmpty))

struct BotUnvisitedPage {
  // Describes a page that had no visit, so it has no hit, time or status fields. Inlinks gives the
  // reader a measure of how well the site itself links to the page.
  std::string URL;
  std::string Title;
  int64_t Inlinks = 0;
  std::string PageID;
};
JSON_RECORD(BotUnvisitedPage, JSON_FIELD(BotUnvisitedPage, URL, "url"), JSON_FIELD(BotUnvisitedPage, Title, "title"),
            JSON_FIELD(BotUnvisitedPage, Inlinks, "inlinks"), JSON_FIELD(BotUnvisitedPage, PageID, "page_id"))

struct BotVisitDetails {
  // The filter is repeated in the answer and is not marked OmitEmpty, since the empty value is
  // itself a choice.
  std::string Bot;  // the filter: a bot key, or empty for every bot
  int64_t TotalHits = 0;
  int64_t UniqueURLs = 0;
  std::string FirstSeen;
  std::string LastSeen;
  std::vector<BotVisitDay> Days;
  std::vector<BotVisitStatusCount> Statuses;
  std::vector<BotVisitPageRow> MostCrawled;
  std::vector<BotVisitPageRow> LeastCrawled;
  // The count stands apart from the list below, so NotInCrawl may hold fewer rows than there are
  // such addresses. Show this number as the total, not the length of the list.
  int64_t NotInCrawlCount = 0;
  std::vector<BotVisitPageRow> NotInCrawl;
  int64_t CrawledPages = 0;
  // Same split as for NotInCrawl: the total is here and the rows are in NeverVisited. CrawledPages
  // is the figure to set it against.
  int64_t NeverVisitedCount = 0;
  std::vector<BotUnvisitedPage> NeverVisited;
};
JSON_RECORD(BotVisitDetails, JSON_FIELD(BotVisitDetails, Bot, "bot"),
            JSON_FIELD(BotVisitDetails, TotalHits, "total_hits"),
            JSON_FIELD(BotVisitDetails, UniqueURLs, "unique_urls"),
            JSON_FIELD(BotVisitDetails, FirstSeen, "first_seen", OmitEmpty),
            JSON_FIELD(BotVisitDetails, LastSeen, "last_seen", OmitEmpty),
            JSON_FIELD(BotVisitDetails, Days, "days", EmptyList),
            JSON_FIELD(BotVisitDetails, Statuses, "statuses", EmptyList),
            JSON_FIELD(BotVisitDetails, MostCrawled, "most_crawled", EmptyList),
            JSON_FIELD(BotVisitDetails, LeastCrawled, "least_crawled", EmptyList),
            JSON_FIELD(BotVisitDetails, NotInCrawlCount, "not_in_crawl_count"),
            JSON_FIELD(BotVisitDetails, NotInCrawl, "not_in_crawl", EmptyList),
            JSON_FIELD(BotVisitDetails, CrawledPages, "crawled_pages"),
            JSON_FIELD(BotVisitDetails, NeverVisitedCount, "never_visited_count"),
            JSON_FIELD(BotVisitDetails, NeverVisited, "never_visited", EmptyList))

// ---- AI-crawler access from robots.txt

struct AIBotAgentSummary {
  std::string ID;
  std::string Label;
  std::string UserAgent;
  int64_t AllowedCount = 0;
  int64_t BlockedCount = 0;
};
JSON_RECORD(AIBotAgentSummary, JSON_FIELD(AIBotAgentSummary, ID, "id"), JSON_FIELD(AIBotAgentSummary, Label, "label"),
            JSON_FIELD(AIBotAgentSummary, UserAgent, "user_agent"),
            JSON_FIELD(AIBotAgentSummary, AllowedCount, "allowed_count"),
            JSON_FIELD(AIBotAgentSummary, BlockedCount, "blocked_count"))

struct AIBotAccessURLRow {
  std::string URL;
  std::string Path;
  bool GooglebotAllowed = false;
  std::vector<std::string> BlockedBy;  // labels
  // A std::map keeps its keys sorted, so the rules come out in label order whatever order they
  // were added in. A label holds one rule at most.
  std::map<std::string, std::string> MatchedRules;  // label -> Disallow value
};
JSON_RECORD(AIBotAccessURLRow, JSON_FIELD(AIBotAccessURLRow, URL, "url"),
            JSON_FIELD(AIBotAccessURLRow, Path, "path", OmitEmpty),
            JSON_FIELD(AIBotAccessURLRow, GooglebotAllowed, "googlebot_allowed"),
            JSON_FIELD(AIBotAccessURLRow, BlockedBy, "blocked_by", EmptyList),
            JSON_FIELD(AIBotAccessURLRow, MatchedRules, "matched_rules", OmitEmpty))

struct AIBotAccessReport {
  bool HasRobotsTxt = false;
  // Held beside URLsTotal so that a reader can tell how much of the whole the figures rest on, for
  // example 200 sampled of 5000.
  int URLsSampled = 0;
  int64_t URLsTotal = 0;
  std::vector<AIBotAgentSummary> Agents;
  std::vector<AIBotAccessURLRow> AIBlockedVsGoogle;
  std::string Message;
};
JSON_RECORD(AIBotAccessReport, JSON_FIELD(AIBotAccessReport, HasRobotsTxt, "has_robots_txt"),
            JSON_FIELD(AIBotAccessReport, URLsSampled, "urls_sampled"),
            JSON_FIELD(AIBotAccessReport, URLsTotal, "urls_total"),
            JSON_FIELD(AIBotAccessReport, Agents, "agents", EmptyList),
            JSON_FIELD(AIBotAccessReport, AIBlockedVsGoogle, "ai_blocked_vs_google", EmptyList),
            JSON_FIELD(AIBotAccessReport, Message, "message", OmitEmpty))

struct AICrawlerAgent {
  // The three fields are views and own no text. Whatever they point at must outlive the entry,
  // which string literals do; a view of a temporary string would dangle.
  std::string_view ID;
  std::string_view Label;
  std::string_view UserAgent;
};
// Googlebot first: every other row is compared with it.
extern const AICrawlerAgent aiCrawlerAgents[7];

// The parts of text between commas, trimmed, empty ones dropped.
std::vector<std::string> splitCSV(std::string_view text);
// The decoded path of an address ("/" when empty), or its parse error.
base::Result<std::string> parseURLPath(std::string_view address);

}  // namespace app
