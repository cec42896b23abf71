// The page result builder: one fetched (or rendered) page in, its page record
// out, with every finding the page audit checks give for it, and the
// same-site addresses a crawl may follow next.
//
// Everything here is a plain function without shared state. Only an HTML
// parse failure fails a build; every other fault of the page (an address
// that does not parse, JSON-LD that is not JSON, a bad custom selector, an
// extractor that finds nothing) leaves a field empty or becomes a finding.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "html/dom.h"
#include "models/linking.h"
#include "models/result.h"
#include "scraper/extractor.h"

namespace scraper {

// What the response says that the HTML does not.
struct ResponseFacts {
  int64_t statusCode = 0;
  int64_t redirectCount = 0;
  std::vector<std::string> redirectChain;
  int64_t responseTimeMs = 0;
  std::string contentEncoding;
  std::string xRobotsTag;
  std::map<std::string, std::string> securityHeaders;  // as collected from the response
  bool robotsDisallowed = false;
  std::string jsonldMode;  // JSON-LD validation mode ("strict", "google")
};

// Links to addresses longer than this are not followed; the linking page
// gets one finding that says how many it has.
inline constexpr size_t kMaxURLLength = 8192;

struct BuildOutput {
  models::Result result;
  // Same-site addresses as written (no fragment), one per page, first
  // appearance order, but for those over kMaxURLLength.
  std::vector<std::string> links;
};

// Builds the page record of one page. pageURL is used exactly as given (the
// record's id is the UUID of that text); domain is the registrable domain of
// the crawl's start address. Fails only when the HTML parser rejects the input.
base::Result<BuildOutput> BuildResultFromHTML(std::string_view pageHTML, std::string_view pageURL,
                                              std::string_view domain,
                                              const std::vector<ExtractorConfig>& extractors,
                                              const ResponseFacts& facts);
// The same with the page already parsed: doc must be html::Parse(pageHTML).
// Every step that reads the tree shares it; the steps that change a tree work
// on copies, so doc is left as it was. Once ctx (when given) is done, the
// steps still to come are left out: the record is then incomplete, for a
// crawl that has stopped and stores nothing more.
BuildOutput BuildResultFromHTML(const html::Document& doc, std::string_view pageHTML, std::string_view pageURL,
                                std::string_view domain, const std::vector<ExtractorConfig>& extractors,
                                const ResponseFacts& facts, const base::Context* ctx = nullptr);

// SHA-256 (64 lower-case hex digits) of the text's words joined by single
// blanks; "" for a blank text.
std::string computeContentHash(std::string_view text);

// The "a[href]" targets on the same registrable domain as domain, resolved
// against the page address (a base element is not consulted), without their
// fragment, one per page (two spellings with the same stored form count once,
// the first kept), in order of first appearance. Empty when pageURL does not parse.
std::vector<std::string> extractSameDomainLinks(const html::Document& doc, std::string_view pageURL,
                                                std::string_view domain);

struct LinkCounts {
  int64_t internal = 0;
  int64_t external = 0;
};
// Distinct link targets (by stored form) on and off the registrable domain.
LinkCounts countLinksByDomain(const html::Document& doc, std::string_view pageURL, std::string_view domain);

// One page (page from 1, limit rows, both at least 1) of the external links
// of a page's HTML: the "a[href]" targets the link counts above call
// external, resolved against the page's <base href> where it has one (as a
// browser follows them), one per stored form as those counts go, in order of
// first appearance. Read with html::ScanAnchors, so the cost stays linear in
// the markup whatever it holds; anchor texts are cut to the stored text bound.
models::PageExternalLinks ExternalLinksOf(std::string_view pageHTML, std::string_view pageURL, std::string_view domain,
                                          int32_t page, int32_t limit);

// The readability-style article as HTML.
base::Result<std::string> extractReadableContent(std::string_view pageHTML, std::string_view pageURL);
base::Result<std::string> extractReadableContent(const html::Document& doc, std::string_view pageURL);

struct MainContentFields {
  std::string html, author, language, date, sitename, text;
};
// The main content and its metadata; all empty when the extractor finds nothing.
MainContentFields extractMainContent(std::string_view pageHTML, std::string_view pageURL);
MainContentFields extractMainContent(const html::Document& doc, std::string_view pageURL);

struct JSONLDBlocks {
  base::json::Value values = base::json::Value::MakeArray();  // the decoded blocks, numbers as doubles
  std::vector<models::VerificationIssue> issues;            // one "jsonld" "parse" issue per bad block
};
// The page's application/ld+json script blocks, decoded.
JSONLDBlocks extractJSONLD(std::string_view pageHTML);

// The accessibility engine's report, as decoded from its JSON.
struct AxeNode {
  std::string HTML;
};
JSON_RECORD(AxeNode, JSON_FIELD(AxeNode, HTML, "html"))
struct AxeViolation {
  std::string ID, Impact, Description;
  std::vector<AxeNode> Nodes;
};
JSON_RECORD(AxeViolation, JSON_FIELD(AxeViolation, ID, "id"), JSON_FIELD(AxeViolation, Impact, "impact"),
            JSON_FIELD(AxeViolation, Description, "description"), JSON_FIELD(AxeViolation, Nodes, "nodes"))
struct AxeResult {
  std::vector<AxeViolation> Violations;
  std::vector<base::json::Value> Passes;
};
JSON_RECORD(AxeResult, JSON_FIELD(AxeResult, Violations, "violations"), JSON_FIELD(AxeResult, Passes, "passes"))

struct AccessibilityFindings {
  std::optional<models::AccessibilityResult> result;
  std::vector<models::VerificationIssue> issues;
};
// The record's accessibility fields from the engine's report; nothing for
// no report or a report without violations.
AccessibilityFindings axeResultToAccessibility(const AxeResult* report);

// Decodes HTML character references (named and numeric) as in text content.
std::string unescapeHTML(std::string_view s);

}  // namespace scraper
