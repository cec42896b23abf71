// The page record: one crawled page as it travels from the crawler through the
// checks and the store to every view, and its companion records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace models {

using base::json::EmptyList;
using base::json::OmitEmpty;

// "error", "warning" or "info"; an empty severity counts as "error" in filters.
using VerificationSeverity = std::string;
inline constexpr const char* kSeverityError = "error";
inline constexpr const char* kSeverityWarning = "warning";
inline constexpr const char* kSeverityInfo = "info";

// A page's own texts beside its bodies (title, description, the social
// cards' title and description, the main content's metadata, a link's anchor
// text) are stored cut to this many bytes and marked as cut: the checks see
// the whole texts while the page is built, and a page cannot make the file
// copy megabytes of one title into every row, index and snapshot that keeps
// it.
inline constexpr size_t kStoredTextBytes = 4096;

struct VerificationIssue {
  std::string Category;
  std::string Field;
  std::string Message;
  VerificationSeverity Severity;
  bool operator==(const VerificationIssue&) const = default;
};
JSON_RECORD(VerificationIssue, JSON_FIELD(VerificationIssue, Category, "category"),
            JSON_FIELD(VerificationIssue, Field, "field", OmitEmpty),
            JSON_FIELD(VerificationIssue, Message, "message"),
            JSON_FIELD(VerificationIssue, Severity, "severity"))

struct OpenGraph {
  std::string Title, Description, Image, URL;
  bool operator==(const OpenGraph&) const = default;
};
JSON_RECORD(OpenGraph, JSON_FIELD(OpenGraph, Title, "Title"), JSON_FIELD(OpenGraph, Description, "Description"),
            JSON_FIELD(OpenGraph, Image, "Image"), JSON_FIELD(OpenGraph, URL, "URL"))

struct TwitterGraph {
  std::string Card, Handle, Title, Description, Image, URL;
  bool operator==(const TwitterGraph&) const = default;
};
JSON_RECORD(TwitterGraph, JSON_FIELD(TwitterGraph, Card, "Card"), JSON_FIELD(TwitterGraph, Handle, "Handle"),
            JSON_FIELD(TwitterGraph, Title, "Title"), JSON_FIELD(TwitterGraph, Description, "Description"),
            JSON_FIELD(TwitterGraph, Image, "Image"), JSON_FIELD(TwitterGraph, URL, "URL"))

struct AccessibilityViolation {
  std::string ID, Impact, Description, NodesSummary;
  bool operator==(const AccessibilityViolation&) const = default;
};
JSON_RECORD(AccessibilityViolation, JSON_FIELD(AccessibilityViolation, ID, "id"),
            JSON_FIELD(AccessibilityViolation, Impact, "impact", OmitEmpty),
            JSON_FIELD(AccessibilityViolation, Description, "description", OmitEmpty),
            JSON_FIELD(AccessibilityViolation, NodesSummary, "nodes_summary", OmitEmpty))

struct AccessibilityResult {
  std::vector<AccessibilityViolation> Violations;
  int64_t Passes = 0;
  bool operator==(const AccessibilityResult&) const = default;
};
JSON_RECORD(AccessibilityResult, JSON_FIELD(AccessibilityResult, Violations, "violations", OmitEmpty),
            JSON_FIELD(AccessibilityResult, Passes, "passes", OmitEmpty))

struct HreflangLink {
  std::string Lang, Href;
  bool operator==(const HreflangLink&) const = default;
};
JSON_RECORD(HreflangLink, JSON_FIELD(HreflangLink, Lang, "lang"), JSON_FIELD(HreflangLink, Href, "href"))

struct WebMCPTool {
  std::string Name, Description;
  std::string InputSchema;  // the tool's input schema as JSON text
  bool operator==(const WebMCPTool&) const = default;
};
JSON_RECORD(WebMCPTool, JSON_FIELD(WebMCPTool, Name, "name"), JSON_FIELD(WebMCPTool, Description, "description"),
            JSON_FIELD(WebMCPTool, InputSchema, "input_schema"))

struct ExtractedEntities {
  std::vector<std::string> People, Places, Organizations, Events;
  std::string Summary;
  bool operator==(const ExtractedEntities&) const = default;
};
JSON_RECORD(ExtractedEntities, JSON_FIELD(ExtractedEntities, People, "people"),
            JSON_FIELD(ExtractedEntities, Places, "places"),
            JSON_FIELD(ExtractedEntities, Organizations, "organizations"),
            JSON_FIELD(ExtractedEntities, Events, "events"),
            JSON_FIELD(ExtractedEntities, Summary, "summary", OmitEmpty))

// One custom extraction rule of a property; the trimmed Name keys CustomExtractions.
struct PropertyExtractor {
  std::string Name, Type, Selector;
  bool operator==(const PropertyExtractor&) const = default;
};
JSON_RECORD(PropertyExtractor, JSON_FIELD(PropertyExtractor, Name, "name"),
            JSON_FIELD(PropertyExtractor, Type, "type"), JSON_FIELD(PropertyExtractor, Selector, "selector"))

struct Result {
  std::string ID;
  std::string URL;
  std::string Title;
  std::string Description;
  std::string HTML;
  std::string ReadableHTML;
  std::string ContentHTML;
  std::string ContentAuthor;
  std::string ContentLanguage;
  std::string ContentDate;
  std::string ContentSitename;
  std::string Text;
  base::json::Value JSONLD;  // list of decoded JSON-LD blocks; null when absent
  models::OpenGraph OpenGraph;
  models::TwitterGraph TwitterGraph;
  int64_t StatusCode = 0;
  int64_t RedirectCount = 0;
  std::vector<std::string> RedirectChain;
  int64_t ResponseTimeMs = 0;
  std::string XRobotsTag;
  std::string ContentEncoding;
  int64_t H1Count = 0;
  std::string CanonicalURL;
  int64_t WordCount = 0;
  int64_t ImageCount = 0;
  int64_t InternalLinksCount = 0;
  int64_t ExternalLinksCount = 0;
  std::vector<VerificationIssue> SEOVerificationErrors;
  std::map<std::string, std::string> SecurityHeaders;
  std::vector<VerificationIssue> SecurityVerificationErrors;
  std::optional<models::AccessibilityResult> AccessibilityResult;
  std::vector<VerificationIssue> AccessibilityVerificationErrors;
  bool AccessibilityScanned = false;  // never written to JSON
  std::map<std::string, std::string> CustomExtractions;
  std::vector<HreflangLink> HreflangLinks;
  std::string SecurityGrade;
  std::optional<models::ExtractedEntities> ExtractedEntities;
  std::string ContentHash;
  int64_t GscClicks = 0;
  int64_t GscImpressions = 0;
  int64_t GaSessions = 0;
  int64_t GaPageViews = 0;
  double GaBounceRate = 0;
  double GaAvgDuration = 0;
  bool RobotsDisallowed = false;
  std::vector<WebMCPTool> WebMCPTools;

  // The best main-content HTML: ContentHTML, else ReadableHTML (trimmed).
  std::string BestExtractedHTML() const;
  // The best main-content text: ContentHTML as text, else ReadableHTML, else Text.
  std::string BestExtractedText() const;

  bool operator==(const Result&) const = default;
};

#define MODELS_RESULT_FIELD(M, K, ...) JSON_FIELD(Result, M, K __VA_OPT__(, ) __VA_ARGS__)
JSON_RECORD(Result, MODELS_RESULT_FIELD(ID, "ID"), MODELS_RESULT_FIELD(URL, "URL"),
            MODELS_RESULT_FIELD(Title, "Title"), MODELS_RESULT_FIELD(Description, "Description"),
            MODELS_RESULT_FIELD(HTML, "HTML"), MODELS_RESULT_FIELD(ReadableHTML, "ReadableHTML"),
            MODELS_RESULT_FIELD(ContentHTML, "content_html", OmitEmpty),
            MODELS_RESULT_FIELD(ContentAuthor, "content_author", OmitEmpty),
            MODELS_RESULT_FIELD(ContentLanguage, "content_language", OmitEmpty),
            MODELS_RESULT_FIELD(ContentDate, "content_date", OmitEmpty),
            MODELS_RESULT_FIELD(ContentSitename, "content_sitename", OmitEmpty),
            MODELS_RESULT_FIELD(Text, "Text"), MODELS_RESULT_FIELD(JSONLD, "JSONLD"),
            MODELS_RESULT_FIELD(OpenGraph, "OpenGraph"), MODELS_RESULT_FIELD(TwitterGraph, "TwitterGraph"),
            MODELS_RESULT_FIELD(StatusCode, "status_code", OmitEmpty),
            MODELS_RESULT_FIELD(RedirectCount, "redirect_count", OmitEmpty),
            MODELS_RESULT_FIELD(RedirectChain, "redirect_chain", OmitEmpty),
            MODELS_RESULT_FIELD(ResponseTimeMs, "response_time_ms", OmitEmpty),
            MODELS_RESULT_FIELD(XRobotsTag, "x_robots_tag", OmitEmpty),
            MODELS_RESULT_FIELD(ContentEncoding, "content_encoding", OmitEmpty),
            MODELS_RESULT_FIELD(H1Count, "h1_count", OmitEmpty),
            MODELS_RESULT_FIELD(CanonicalURL, "canonical_url", OmitEmpty),
            MODELS_RESULT_FIELD(WordCount, "word_count", OmitEmpty),
            MODELS_RESULT_FIELD(ImageCount, "image_count", OmitEmpty),
            MODELS_RESULT_FIELD(InternalLinksCount, "internal_links_count", OmitEmpty),
            MODELS_RESULT_FIELD(ExternalLinksCount, "external_links_count", OmitEmpty),
            MODELS_RESULT_FIELD(SEOVerificationErrors, "seo_verification_errors", OmitEmpty),
            MODELS_RESULT_FIELD(SecurityHeaders, "security_headers", OmitEmpty),
            MODELS_RESULT_FIELD(SecurityVerificationErrors, "security_verification_errors", OmitEmpty),
            MODELS_RESULT_FIELD(AccessibilityResult, "accessibility_result", OmitEmpty),
            MODELS_RESULT_FIELD(AccessibilityVerificationErrors, "accessibility_verification_errors", OmitEmpty),
            MODELS_RESULT_FIELD(CustomExtractions, "custom_extractions", OmitEmpty),
            MODELS_RESULT_FIELD(HreflangLinks, "hreflang_links", OmitEmpty),
            MODELS_RESULT_FIELD(SecurityGrade, "security_grade", OmitEmpty),
            MODELS_RESULT_FIELD(ExtractedEntities, "extracted_entities", OmitEmpty),
            MODELS_RESULT_FIELD(ContentHash, "content_hash", OmitEmpty),
            MODELS_RESULT_FIELD(GscClicks, "gsc_clicks", OmitEmpty),
            MODELS_RESULT_FIELD(GscImpressions, "gsc_impressions", OmitEmpty),
            MODELS_RESULT_FIELD(GaSessions, "ga_sessions", OmitEmpty),
            MODELS_RESULT_FIELD(GaPageViews, "ga_page_views", OmitEmpty),
            MODELS_RESULT_FIELD(GaBounceRate, "ga_bounce_rate", OmitEmpty),
            MODELS_RESULT_FIELD(GaAvgDuration, "ga_avg_duration", OmitEmpty),
            MODELS_RESULT_FIELD(RobotsDisallowed, "robots_disallowed", OmitEmpty),
            MODELS_RESULT_FIELD(WebMCPTools, "webmcp_tools", OmitEmpty))
#undef MODELS_RESULT_FIELD

struct PaginatedResults {
  std::vector<Result> Results;
  int64_t Total = 0;
  int32_t Page = 0;
  int32_t Limit = 0;
};
JSON_RECORD(PaginatedResults, JSON_FIELD(PaginatedResults, Results, "results"),
            JSON_FIELD(PaginatedResults, Total, "total"), JSON_FIELD(PaginatedResults, Page, "page"),
            JSON_FIELD(PaginatedResults, Limit, "limit"))

// Pages of one property sharing a content hash. Kind is "host_variant" when
// the addresses are one page under several spellings (scheme, "www.", port),
// else "duplicate".
struct DuplicateContentGroup {
  std::string ContentHash;
  int64_t Count = 0;
  std::vector<std::string> URLs;
  std::string Kind;
};
JSON_RECORD(DuplicateContentGroup, JSON_FIELD(DuplicateContentGroup, ContentHash, "content_hash"),
            JSON_FIELD(DuplicateContentGroup, Count, "count"), JSON_FIELD(DuplicateContentGroup, URLs, "urls"),
            JSON_FIELD(DuplicateContentGroup, Kind, "kind", OmitEmpty))

struct PaginatedDuplicateGroups {
  std::vector<DuplicateContentGroup> Groups;  // null in JSON when there is none
  int64_t Total = 0;
  int32_t Page = 0;
  int32_t Limit = 0;
};
JSON_RECORD(PaginatedDuplicateGroups, JSON_FIELD(PaginatedDuplicateGroups, Groups, "groups"),
            JSON_FIELD(PaginatedDuplicateGroups, Total, "total"), JSON_FIELD(PaginatedDuplicateGroups, Page, "page"),
            JSON_FIELD(PaginatedDuplicateGroups, Limit, "limit"))

struct ScrapeResultWithPropertyID {
  models::Result Result;
  int64_t PropertyID = 0;
  bool InSitemap = false;
  std::vector<std::string> SitemapSources;
};
JSON_RECORD(ScrapeResultWithPropertyID, JSON_FIELD(ScrapeResultWithPropertyID, Result, "result"),
            JSON_FIELD(ScrapeResultWithPropertyID, PropertyID, "property_id"),
            JSON_FIELD(ScrapeResultWithPropertyID, InSitemap, "in_sitemap"),
            JSON_FIELD(ScrapeResultWithPropertyID, SitemapSources, "sitemap_sources", OmitEmpty))

// The crawler's return value; never sent as JSON.
struct ResultWrapper {
  std::optional<base::Error> Error;
  std::optional<std::vector<Result>> Results;
};

// Tags removed (each replaced by a blank) and white space collapsed; character
// references are left as they are.
std::string htmlToPlainText(std::string_view html);

}  // namespace models

// A page of results is written side by side in runs once it is long (the
// Verifications page reads thousands of pages at a time, each with its
// findings).
template <>
inline constexpr bool base::json::kWriteListInRuns<models::Result> = true;
