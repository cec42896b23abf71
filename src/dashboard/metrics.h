// The dashboard's figures of one property, computed from its stored pages on
// every request with a handful of read-only aggregate queries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "db/queries.h"
#include "models/dashboard.h"
#include "models/result.h"

namespace dashboard {

// Every issue of a property's SEO lists by severity, accessibility and
// mobile ones included: "error", "warning", and any other severity. A list
// is decoded as stored; one that does not decode adds nothing.
struct SEOListSeverities {
  int64_t errors = 0;
  int64_t warnings = 0;
  int64_t others = 0;
  // The issues of the lists as the pages' views read them (blanks around a
  // list trimmed, a list that does not decode counting none), whatever
  // their severity.
  int64_t entries = 0;
  bool operator==(const SEOListSeverities&) const = default;
};

// The figures a caller takes beyond the page counts, the SEO lists' tallies,
// the duplicate groups and the security grade; a part left out keeps its
// fields at zero (or empty). A read that can fail the call is made either
// way, so the call fails as the whole one would.
struct MetricsParts {
  // The sums, averages and buckets of every page; without them Non200Count
  // is read by a count of its own (the same figure).
  bool pageFigures = true;
  // The accessibility and mobile tally (its score, pages and availability).
  bool accessibility = true;
  // The issue counts by category (those of accessibility and mobile issues
  // only with that part).
  bool categories = true;
};

// The figures of the property's pages. With raw == nullptr only the three
// page counts are read (the scores then say 100 and 0, the severity map is
// absent). A failing page count or issue read gives the all-zero record and
// that error; the later aggregate steps leave their fields at zero instead.
// With raw, listed (when given) receives the severities of the lists read.
base::Result<models::DashboardMetrics> GetMetrics(const base::Context& ctx, const db::Queries& q, db::DBTX* raw,
                                                  int64_t propertyID, SEOListSeverities* listed = nullptr,
                                                  MetricsParts parts = {});

// Whether a stored SEO list is one the pages-with-issues count takes: its
// text names the severity "error" (LIKE '%"severity":"error"%', ASCII case
// folded, up to a NUL). A BLOB value is never taken; that is the caller's.
bool NamesAnError(std::string_view stored);
// The count of the property's pages whose SEO list names an error, from the
// index that holds the lists: the figure GetMetrics gives as PagesWithIssues.
base::Result<int64_t> CountPagesWithSEOErrors(const base::Context& ctx, db::DBTX& raw, int64_t propertyID);

// The tally of one kind of issue (SEO, or accessibility and mobile) over the
// pages it was given.
struct SeverityTally {
  int64_t pagesWithWarnings = 0;
  int64_t pagesWithSuggestions = 0;
  int64_t pagesWithImprovements = 0;
  int64_t pagesScored = 0;
  double scoreSum = 0;
  std::map<std::string, int64_t> severityCounts{{"error", 0}, {"warning", 0}, {"info", 0}};

  // Adds one page's list; an empty list changes nothing. The page scores
  // 100 less 24 per error, 3 per warning and 2 per info, never below 0.
  void addPage(const std::vector<models::VerificationIssue>& issues);
  // The same of a list given by its number of issues and those of each
  // severity.
  void addCounts(int64_t issues, int64_t errors, int64_t warnings, int64_t infos);
  // 0 to 100 over n pages, those without any issue of this kind counting 100.
  int64_t score(int64_t n) const;
};

// Whether the issue belongs to the accessibility and mobile tally.
bool isAccessibilityOrMobileIssue(const models::VerificationIssue& issue);
bool isAccessibilityOrMobileCategory(std::string_view category);
// "A+" 4.33 down to "F" 0, trimmed and upper-cased first; -1 for anything else.
double gradeToScore(std::string_view grade);
std::string scoreToGrade(double mean);

}  // namespace dashboard
