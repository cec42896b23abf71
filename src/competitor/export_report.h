// The competitor report a user saves to disk: one standalone HTML page (no
// scripts, an inline style sheet) built from five finished reports. It renders
// what those reports computed and never recomputes a gap or a status. Every
// text taken from a report is HTML-escaped; numbers are plain decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "competitor/comparisons.h"
#include "competitor/reports.h"

namespace competitor {

struct CompetitorExportReport {
  int64_t PropertyID = 0;
  std::string PropertyName;
  std::string GeneratedAt;
  std::string HTML;
};
JSON_RECORD(CompetitorExportReport, JSON_FIELD(CompetitorExportReport, PropertyID, "property_id"),
            JSON_FIELD(CompetitorExportReport, PropertyName, "property_name"),
            JSON_FIELD(CompetitorExportReport, GeneratedAt, "generated_at"),
            JSON_FIELD(CompetitorExportReport, HTML, "html"))

// The page's outside addresses: the footer link and the web font.
struct ExportLinks {
  std::string siteURL = "https://quorvatel.com";
  std::string fontCSSURL = "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700;800&display=swap";
};

inline constexpr size_t kExportEntityRows = 100;
inline constexpr size_t kExportTemplateRows = 75;

// The page for the property; PropertyID stays 0. GeneratedAt is the entity
// report's time, else now (UTC).
CompetitorExportReport BuildExportReport(std::string propertyName, std::string propertyURL,
                                         const CompetitorEntityGapReport& entities,
                                         const CompetitorQualityComparisonReport& quality,
                                         const CompetitorTemplateGapReport& templates,
                                         const CompetitorSchemaGapReport& schema,
                                         const CompetitorLinkingComparisonReport& linking,
                                         const ExportLinks& links = {});

// Ampersand, apostrophe, less-than, greater-than and double quote replaced by
// entities; nothing else changes.
std::string escapeHTML(std::string_view s);
// "5 March 2024" in the text's own offset (RFC 3339, or a bare date as UTC);
// empty: today's local date; anything else unchanged.
std::string formatExportDate(std::string_view text);
// The avg-inlinks and generic-anchor figures (kept in tenths) with one
// decimal; other metrics as plain integers.
std::string formatCompareValue(int64_t value, std::string_view metricKey);
std::string statusBadge(std::string_view status);
// An anchor for an http or https address; any other text is written as
// escaped plain text, never as a link.
std::string linkOrText(std::string_view href, std::string_view text);

}  // namespace competitor
