/*
 * Turns a page's stored findings and traffic figures into the texts and labels of a priority-fix
 * item, and filters indexation coverage rows by category. An item is filled in stages:
 * applyExpertPageMetrics sets traffic, index status and top query, then enrichPriorityFixItem sets
 * the primary issue, fix category and effort hint and ends by building the "why now" text. That
 * text reads the click and session counts, the issue delta and the primary issue, so these must be
 * in place before it is built. The functions keep no state between calls, and a null page means
 * that only the item's own fields can be used.
 */
#include "app/priority_fix.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "urls/urls.h"

namespace app {

// The end offset is -1, not 0, so the range stops short of the current day.
std::pair<std::string, std::string> defaultAnalyticsDateRange(base::SysTime now) {
  return {base::LocalDate(now, -29), base::LocalDate(now, -1)};
}

// The order of the checks sets the precedence: noindex wins over everything, then for a crawled
// page an HTTP error wins over search data. A crawled page with status 500 and GSC data is thus
// "HTTP error", while one with status 301 and GSC data is "In GSC".
std::string indexStatusLabel(std::string_view xRobotsTag, int64_t statusCode, bool hasGscData, bool crawled,
                             bool inSitemap) {
  if (base::Contains(base::ToLower(base::TrimSpace(xRobotsTag)), "noindex")) return "Noindex";
  if (crawled) {
    // Status 0, where no HTTP status is held, counts as an error too.
    if (statusCode == 0 || statusCode >= 400) return "HTTP error";
    if (hasGscData) return "In GSC";
    return inSitemap ? "No GSC data" : "Not in sitemap";
  }
  return hasGscData ? "In GSC (not crawled)" : "Sitemap only";
}

// Gives a null filter for an unknown or empty category, which callers must test before calling it.
IndexationRowFilter indexationRowFilter(std::string_view category) {
  if (category == "crawl_only") return [](const models::IndexationCoverageRow& r) { return r.Category == "crawl_only"; };
  if (category == "sitemap_only")
    return [](const models::IndexationCoverageRow& r) { return r.Category == "sitemap_only"; };
  if (category == "with_traffic")
    return [](const models::IndexationCoverageRow& r) { return r.GscClicks > 0 || r.GaSessions > 0; };
  // Rows outside the crawl are left out here even when they have no GSC data.
  if (category == "no_gsc") return [](const models::IndexationCoverageRow& r) { return r.InCrawl && !r.HasGscData; };
  return nullptr;
}

std::vector<models::IndexationCoverageRow> filterIndexationRows(std::vector<models::IndexationCoverageRow> rows,
                                                                std::string_view category) {
  const IndexationRowFilter keep = indexationRowFilter(category);
  // With no filter for the category, all rows are returned rather than none.
  if (!keep) return rows;
  std::erase_if(rows, [&](const models::IndexationCoverageRow& r) { return !keep(r); });
  return rows;
}

// Any of the three pointers may be null, and the matching step is then skipped. The page's own
// figures come first and the cached ones only fill gaps.
void applyExpertPageMetrics(models::PriorityFixItem& item, const models::Result* page,
                            const std::map<std::string, PageTrafficFigures>* metrics,
                            const std::map<std::string, topQueryEntry>* topQueries) {
  std::string_view robots;
  if (page) {
    item.GscClicks = page->GscClicks;
    item.GscImpressions = page->GscImpressions;
    item.GaSessions = page->GaSessions;
    item.GaPageViews = page->GaPageViews;
    robots = page->XRobotsTag;
  }
  // Both maps are looked up by merge key, not by the raw address.
  const std::string key = urls::MergeKey(item.URL);
  if (metrics) {
    if (auto m = metrics->find(key); m != metrics->end()) {
      // Clicks and impressions are replaced as a pair, and only when both are zero, so that
      // figures from two sources are not mixed. With 0 clicks and 40 impressions on the page, a
      // cached 5 and 90 is ignored. The GA pair below is decided on its own.
      if (item.GscClicks == 0 && item.GscImpressions == 0) {
        item.GscClicks = m->second.GscClicks;
        item.GscImpressions = m->second.GscImpressions;
      }
      if (item.GaSessions == 0 && item.GaPageViews == 0) {
        item.GaSessions = m->second.GaSessions;
        item.GaPageViews = m->second.GaPageViews;
      }
    }
  }
  // Has to follow the merging above, since cached figures also count as GSC data. Without a page
  // the robots value is empty, so noindex cannot be reported. A result id alone is enough to count
  // as crawled.
  item.IndexStatus = indexStatusLabel(robots, item.StatusCode, item.GscClicks >= 1 || item.GscImpressions > 0,
                                      page != nullptr || !item.ResultID.empty(), true);
  if (topQueries) {
    if (auto q = topQueries->find(key); q != topQueries->end()) {
      item.TopQuery = q->second.Query;
      item.TopQueryClicks = q->second.Clicks;
      item.TopQueryPosition = q->second.Position;
    }
  }
}

// Three passes in falling priority: SEO errors, SEO issues of any severity, then security issues.
// Within a pass the first one in list order wins, and messages that are blank after trimming are
// passed over.
std::string primaryIssueFromResult(const models::Result& page) {
  auto blank = [](const models::VerificationIssue& i) { return base::TrimSpace(i.Message).empty(); };
  for (const auto& i : page.SEOVerificationErrors)
    if (i.Severity == models::kSeverityError && !blank(i)) return i.Message;
  for (const auto& i : page.SEOVerificationErrors)
    if (!blank(i)) return i.Message;
  for (const auto& i : page.SecurityVerificationErrors)
    if (!blank(i)) return i.Message;
  return {};
}

namespace {

bool isContentCategory(std::string_view c) {
  return c == "h1" || c == "meta" || c == "content" || c == "twitter" || c == "open_graph";
}
bool isTechnicalCategory(std::string_view c) { return c == "http" || c == "jsonld" || c == "canonical"; }

// Only the text is lowered, so the word must be given in lower case.
bool containsFold(std::string_view text, std::string_view word) { return base::Contains(base::ToLower(text), word); }

// The hint a single SEO issue settles, or empty when it settles nothing.
std::string hintForIssue(const models::VerificationIssue& i) {
  if (i.Category == "h1") return "Adjust H1 on page";
  // A meta issue about neither title nor description settles nothing, which lets effortHintForItem
  // go on to the next issue.
  if (i.Category == "meta") {
    if (i.Field == "title" || containsFold(i.Message, "title")) return "Edit title tag in CMS";
    if (i.Field == "description" || containsFold(i.Message, "description")) return "Edit meta description in CMS";
    return {};
  }
  if (i.Category == "jsonld") return "Fix structured data markup";
  if (i.Category == "canonical") return "Fix canonical tag";
  return {};
}

}  // namespace

// The item's reason decides before the page is looked at. Otherwise the first SEO issue with a
// known category decides: a list of "http" then "h1" gives "technical". Security findings count
// only when no SEO issue has settled it.
std::string fixCategoryForItem(const models::PriorityFixItem& item, const models::Result* page) {
  if (item.Reason == "broken") return "technical";
  if (item.Reason == "orphan") return "internal_links";
  if (item.Reason == "cannibalization") return "consolidation";
  if (!page) return "content";
  for (const auto& i : page->SEOVerificationErrors) {
    if (isContentCategory(i.Category)) return "content";
    if (isTechnicalCategory(i.Category)) return "technical";
  }
  return page->SecurityVerificationErrors.empty() ? "content" : "technical";
}

std::string effortHintForItem(const models::PriorityFixItem& item, const models::Result* page) {
  if (item.Reason == "broken") {
    // Other statuses, including 0 and 403, fall through to the general hint below.
    if (item.StatusCode >= 500) return "Needs dev — server error";
    if (item.StatusCode == 404) return "Restore page or add redirect";
    return "Check redirect chain / server config";
  }
  if (item.Reason == "orphan") return "Add internal links from hub pages";
  if (item.Reason == "cannibalization") return "Consolidate or differentiate targeting";
  if (!page) return "Review in page viewer";
  for (const auto& i : page->SEOVerificationErrors)
    if (std::string hint = hintForIssue(i); !hint.empty()) return hint;
  // Reached when no issue gave a hint: 3 issues ask for a review, 2 or fewer count as a quick fix.
  return item.IssueCount > 2 ? "Review issues in page viewer" : "Quick CMS fix";
}

// 999 stays "999" and 12345 becomes "12.3k"; negative numbers are printed whole.
std::string formatCompactInt(int64_t n) {
  if (n < 1000) return fmt::format("{}", n);
  return fmt::format("{:.1f}k", static_cast<double>(n) / 1000);
}

// Collects traffic parts first, then at most one kind of explanation. A broken page with 1500
// clicks, 20 sessions and no new issues gives "High impact: 1.5k GSC clicks · broken page with
// search traffic".
std::string buildWhyNow(const models::PriorityFixItem& item) {
  std::vector<std::string> parts;
  if (item.GscClicks > 0) parts.push_back(formatCompactInt(item.GscClicks) + " GSC clicks");
  if (item.GaSessions >= 500) parts.push_back(formatCompactInt(item.GaSessions) + " GA sessions");
  // New issues take precedence over the reason texts in the branches below, so a broken page that
  // gained issues shows the gain instead.
  if (item.NewIssuesDelta > 0) {
    parts.push_back(fmt::format("+{} issue(s) since last snapshot", item.NewIssuesDelta));
    if (!item.PrimaryIssue.empty()) parts.push_back(item.PrimaryIssue);
  } else if (item.Reason == "broken" && item.GscClicks > 0) {
    parts.push_back("broken page with search traffic");
  } else if (item.Reason == "orphan" && item.GscClicks > 0) {
    parts.push_back("orphan with search traffic");
  } else if (item.Reason == "high_impact" && item.IssueCount > 0) {
    parts.push_back(!item.PrimaryIssue.empty() ? item.PrimaryIssue : fmt::format("{} open issue(s)", item.IssueCount));
  } else if (item.Reason == "cannibalization") {
    parts.push_back("query split across multiple URLs");
  }
  // A single part stands alone, without the "High impact" prefix.
  if (parts.size() == 1) return parts.front();
  if (parts.size() > 1) return "High impact: " + base::Join(parts, " · ");
  // No part applied, as for a page with 40 sessions and no clicks; the result is empty if it has
  // no issues either.
  return item.IssueCount > 0 ? fmt::format("{} issue(s) on page", item.IssueCount) : std::string();
}

// The primary issue must be set before the last call, which puts it into the text. Without a page
// the item keeps the one it had.
void enrichPriorityFixItem(models::PriorityFixItem& item, const models::Result* page, int64_t previousIssueCount) {
  if (page) item.PrimaryIssue = primaryIssueFromResult(*page);
  item.FixCategory = fixCategoryForItem(item, page);
  item.EffortHint = effortHintForItem(item, page);
  applyPreviousIssueCount(item, previousIssueCount);
}

void applyPreviousIssueCount(models::PriorityFixItem& item, int64_t previousIssueCount) {
  // A negative previous count means there is none to compare with and leaves the delta as it was.
  // Zero is a real count: 5 issues now against 0 before gives 5. A drop gives a negative delta,
  // which buildWhyNow does not mention.
  if (previousIssueCount >= 0) item.NewIssuesDelta = item.IssueCount - previousIssueCount;
  item.WhyNow = buildWhyNow(item);
}

}  // namespace app
