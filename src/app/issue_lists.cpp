// The verification and report lists of a property: pages with findings of a
// category and severity (each page carrying only the findings that matched),
// broken, orphan and redirected pages, and groups of pages sharing a content
// hash. Each is one page of rows plus the number of all matches.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/service.h"
#include "base/strings.h"
#include "db/side_by_side.h"
#include "db/whole_property.h"
#include "results/results.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

void AppService::bindIssueLists(binding::Binder<AppService>& b) {
  b.Add("ListResultsWithSEOVerificationErrorsForProperty", &AppService::ListResultsWithSEOVerificationErrorsForProperty);
  b.Add("ListResultsWithSecurityVerificationErrorsForProperty",
        &AppService::ListResultsWithSecurityVerificationErrorsForProperty);
  b.Add("ListResultsWithAccessibilityVerificationErrorsForProperty",
        &AppService::ListResultsWithAccessibilityVerificationErrorsForProperty);
  b.Add("ListBrokenLinksForProperty", &AppService::ListBrokenLinksForProperty);
  b.Add("ListOrphanPagesForProperty", &AppService::ListOrphanPagesForProperty);
  b.Add("ListRedirectsForProperty", &AppService::ListRedirectsForProperty);
  b.Add("ListDuplicateContentGroupsForProperty", &AppService::ListDuplicateContentGroupsForProperty);
}

PageWindow PageWindow::Of(int32_t page, int32_t limit, int32_t defaultLimit) {
  PageWindow w{page < 1 ? 1 : page, limit < 1 ? defaultLimit : limit, 0};
  // A page far past the end reads nothing rather than wrapping around.
  int64_t wide = (static_cast<int64_t>(w.page) - 1) * w.limit;
  w.offset = static_cast<int32_t>(std::min<int64_t>(wide, std::numeric_limits<int32_t>::max()));
  return w;
}

namespace {

template <class Row>
std::vector<db::ScrapeResult> toScrapeResults(std::vector<Row>&& rows) {
  std::vector<db::ScrapeResult> out;
  out.reserve(rows.size());
  for (auto& r : rows) out.push_back(std::move(r).ToScrapeResult());
  return out;
}

// Where a walk of a property's pages newest first is cut into parts of
// whole update times, about kTimePartPages pages each and at most
// kMaxTimeParts of them: the update times that end the parts, newest first
// (none: one part). nullopt when some page's update time is not a text.
constexpr int64_t kTimePartPages = 10000;
constexpr size_t kMaxTimeParts = 4;
base::Result<std::optional<std::vector<std::string>>> updateTimeBounds(const db::Queries& q, const base::Context& ctx,
                                                                        int64_t propertyID) {
  std::vector<std::string> bounds;
  const db::PropertySplit split = TRY(db::SplitProperty(ctx, q.db, propertyID, kTimePartPages, kMaxTimeParts));
  if (split.parts < 2) return std::optional{bounds};
  const int64_t pages = split.pages;
  const size_t n = split.parts;
  auto rows = TRY(q.db->QueryContext(ctx,
                                     "SELECT typeof(updated_at) = 'text', updated_at FROM scrape_results "
                                     "INDEXED BY idx_scrape_results_property_updated WHERE property_id = ? "
                                     "ORDER BY updated_at DESC",
                                     {propertyID}));
  size_t k = 1;
  for (size_t at = 0; TRY(rows.Next()); ++at) {
    if (rows.Int64(0) == 0) return std::optional<std::vector<std::string>>{};
    // A bound ends its part with the whole run of its time; a time already
    // a bound (a run longer than a part) is not one twice.
    if (k < n && at == static_cast<size_t>(pages) * k / n) {
      ++k;
      std::string_view time = rows.TextView(1);
      if (bounds.empty() || time < bounds.back()) bounds.emplace_back(time);
    }
  }
  return std::optional{bounds};
}

// One window of the SEO findings list filtered by category or severity,
// and its total, picked from the kept findings summaries: a page whose
// summary holds its list's pairs is matched on them, any other page is
// checked by the SQL filter. The order is the SQL list's: newest first, the
// pages stored in the same second in row order. nullopt, for the SQL list,
// when some update time is not a text (whose order only SQLite's comparison
// gives), when the newest page's summary keeps no pairs, or when many pages'
// do not.
base::Result<std::optional<std::pair<int64_t, std::vector<int64_t>>>> summarizedSEOIssueWindow(
    const db::Queries& q, const base::Context& ctx, int64_t propertyID, const db::IssuePairFilter& filter,
    const std::string& category, const std::string& severity, const PageWindow& w) {
  struct Page {
    int64_t rowID;
    int64_t run;  // pages of one run share their update time
    bool matched;
  };
  // A file stored before pairs were kept is left to SQL at once.
  if (!results::KeepsListFigures(TRY(db::NewestFindingsSummary(q, ctx, propertyID)))) return std::nullopt;
  // A large property's summaries are walked in parts side by side, each a
  // span of whole update times (newest first), so no run of pages stored in
  // one second is cut in two. A page whose update time is not a text ends
  // the fast path here already.
  const std::optional<std::vector<std::string>> bounds = TRY(updateTimeBounds(q, ctx, propertyID));
  if (!bounds) return std::nullopt;
  struct Part {
    std::vector<Page> pages;  // runs numbered within the part
    size_t walked = 0;
    int64_t runs = 0;
    bool textTimes = true;
  };
  std::vector<Part> parts(bounds->size() + 1);
  const results::IssuePairMatch match = [&filter](std::string_view category, std::string_view severity) {
    return filter.Matches(category, severity);
  };
  auto walk = [&](size_t i) -> base::Status {
    Part& part = parts[i];
    std::string sql =
        "SELECT rowid, typeof(updated_at) = 'text', updated_at, findings_summary "
        "FROM scrape_results INDEXED BY idx_scrape_results_property_updated_summary WHERE property_id = ?";
    std::vector<db::Arg> args{propertyID};
    // Part i holds the times at or below bound i - 1 and above bound i.
    if (i > 0) {
      sql += " AND updated_at <= ?";
      args.emplace_back(std::string_view((*bounds)[i - 1]));
    }
    if (i < bounds->size()) {
      sql += " AND updated_at > ?";
      args.emplace_back(std::string_view((*bounds)[i]));
    }
    auto rows = TRY(q.db->QueryContext(ctx, sql + " ORDER BY updated_at DESC, url", args));
    std::string lastTime;
    int64_t run = -1;
    while (TRY(rows.Next())) {
      if (rows.Int64(1) == 0) {
        part.textTimes = false;
        return base::Ok();
      }
      ++part.walked;
      if (std::string_view time = rows.TextView(2); run < 0 || time != lastTime) {
        lastTime.assign(time);
        ++run;
      }
      // The summary is read in place: every page of the property passes here.
      auto matched = rows.IsNull(3) ? std::nullopt : results::AnyKeptSEOPair(rows.TextView(3), match);
      if (!matched) {
        part.pages.push_back({rows.Int64(0), run, false});
      } else if (*matched) {
        part.pages.push_back({rows.Int64(0), run, true});
      }
    }
    part.runs = run + 1;
    return base::Ok();
  };
  TRY(db::ReadSideBySide(parts.size(), walk));
  // The parts read the file at nearly the same moment, not at one: a page
  // stored again meanwhile, its time moved into a newer part, can be met in
  // two of them, and counts once, where it is newest.
  std::vector<Page> pages;
  std::vector<int64_t> unsure;
  std::unordered_set<int64_t> met;
  size_t walked = 0;
  int64_t runsBefore = 0;
  for (Part& part : parts) {
    if (!part.textTimes) return std::nullopt;
    for (Page& p : part.pages)
      if (parts.size() == 1 || met.insert(p.rowID).second) {
        pages.push_back({p.rowID, p.run + runsBefore, p.matched});
        if (!p.matched) unsure.push_back(p.rowID);
      }
    walked += part.walked;
    runsBefore += part.runs;
  }
  // Checking a page in SQL reads its row, not an index: past a few such
  // pages the SQL list, which reads its lists from an index, is quicker.
  if (unsure.size() * 8 > walked) return std::nullopt;
  if (!unsure.empty()) {
    auto picked = TRY(db::FilterSEOIssueRowIDs(q, ctx, propertyID, category, severity, unsure));
    std::unordered_set<int64_t> in(picked.begin(), picked.end());
    for (auto& p : pages)
      if (!p.matched) p.matched = in.contains(p.rowID);
  }
  std::erase_if(pages, [](const Page& p) { return !p.matched; });
  std::stable_sort(pages.begin(), pages.end(),
                   [](const Page& a, const Page& b) { return a.run != b.run ? a.run < b.run : a.rowID < b.rowID; });
  const size_t from = std::min(pages.size(), static_cast<size_t>(std::max(w.offset, 0)));
  const size_t to = std::min(pages.size(), from + static_cast<size_t>(std::max(w.limit, 0)));
  std::vector<int64_t> shown;
  for (size_t k = from; k < to; ++k) shown.push_back(pages[k].rowID);
  return std::optional{std::pair{static_cast<int64_t>(pages.size()), std::move(shown)}};
}

}  // namespace

models::PaginatedResults AppService::paginated(std::vector<db::ScrapeResult>&& rows, int64_t propertyID,
                                               int64_t total, const PageWindow& w) const {
  return models::PaginatedResults{
      .Results = results::RowsToResultsWithMode(std::move(rows), jsonldValidationMode(propertyID), jsonldValidator()),
      .Total = total,
      .Page = w.page,
      .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListResultsWithSEOVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& category, const std::string& severity) {
  TRY(needDB());
  auto w = PageWindow::Of(page, limit, 50);
  // A filter that looks inside the lists is matched on the kept summaries
  // when it can be; without one (every listed page) the SQL reads only an
  // index.
  std::optional<std::pair<int64_t, std::vector<int64_t>>> picked;
  if (const auto filter = db::IssuePairFilter::Of(category, severity); filter.Narrows())
    picked = TRY(summarizedSEOIssueWindow(*queries_, ctx_, propertyID, filter, category, severity, w));
  int64_t total = 0;
  std::vector<db::ListScrapeResultsWithSEOVerificationErrorsByPropertyRow> rows;
  if (picked) {
    total = picked->first;
    rows = TRY(db::ListSEOIssueRowsByRowIDs(*queries_, ctx_, picked->second));
  } else {
    total = TRY(queries_->CountScrapeResultsWithSEOVerificationIssuesByProperty(ctx_, propertyID, category, severity));
    rows = TRY(queries_->ListScrapeResultsWithSEOVerificationIssuesByProperty(
        ctx_, {.PropertyID = propertyID, .Category = category, .Severity = severity, .Limit = w.limit,
               .Offset = w.offset}));
  }
  auto out = paginated(toScrapeResults(std::move(rows)), propertyID, total, w);
  std::string_view wanted = base::TrimSpace(category);
  for (auto& r : out.Results) verification::FilterInPlace(r.SEOVerificationErrors, wanted, severity);
  return out;
}

base::Result<models::PaginatedResults> AppService::ListResultsWithSecurityVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& severity) {
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsWithSecurityVerificationIssuesByProperty(ctx_, propertyID, severity));
  auto w = PageWindow::Of(page, limit, 50);
  // A window past the last match (an empty list among them) reads nothing
  // more: the list would walk the same lists again to find no page.
  std::vector<db::ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow> rows;
  if (w.offset < total)
    rows = TRY(queries_->ListScrapeResultsWithSecurityVerificationIssuesByProperty(
        ctx_, {.PropertyID = propertyID, .Severity = severity, .Limit = w.limit, .Offset = w.offset}));
  auto out = paginated(toScrapeResults(std::move(rows)), propertyID, total, w);
  for (auto& r : out.Results)
    verification::FilterInPlace(r.SecurityVerificationErrors, "", severity);
  return out;
}

base::Result<models::PaginatedResults> AppService::ListResultsWithAccessibilityVerificationErrorsForProperty(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& severity) {
  TRY(needDB());
  int64_t total =
      TRY(queries_->CountScrapeResultsWithAccessibilityVerificationIssuesByProperty(ctx_, propertyID, severity));
  auto w = PageWindow::Of(page, limit, 50);
  std::vector<db::ListScrapeResultsWithSecurityVerificationErrorsByPropertyRow> rows;
  if (w.offset < total)
    rows = TRY(queries_->ListScrapeResultsWithAccessibilityVerificationIssuesByProperty(
        ctx_, {.PropertyID = propertyID, .Severity = severity, .Limit = w.limit, .Offset = w.offset}));
  auto out = paginated(toScrapeResults(std::move(rows)), propertyID, total, w);
  for (auto& r : out.Results)
    verification::FilterInPlace(r.AccessibilityVerificationErrors, "", severity);
  return out;
}

// The report lists share their shape: count, page, rows.
template <class Count, class List>
base::Result<models::PaginatedResults> AppService::reportList(int64_t propertyID, int32_t page, int32_t limit,
                                                              Count count, List list) {
  TRY(needDB());
  int64_t total = TRY((queries_->*count)(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY((queries_->*list)(ctx_, propertyID, w.limit, w.offset));
  return paginated(std::move(rows), propertyID, total, w);
}

base::Result<models::PaginatedResults> AppService::ListBrokenLinksForProperty(int64_t propertyID, int32_t page,
                                                                              int32_t limit) {
  return reportList(propertyID, page, limit, &db::Queries::CountBrokenLinksByProperty,
                    &db::Queries::ListBrokenLinksByProperty);
}

base::Result<models::PaginatedResults> AppService::ListOrphanPagesForProperty(int64_t propertyID, int32_t page,
                                                                              int32_t limit) {
  TRY(needDB());
  auto w = PageWindow::Of(page, limit, 50);
  auto found = TRY(db::ListOrphanPagesWindowByProperty(*queries_, ctx_, propertyID, w.limit, w.offset));
  return paginated(std::move(found.Rows), propertyID, found.Total, w);
}

base::Result<models::PaginatedResults> AppService::ListRedirectsForProperty(int64_t propertyID, int32_t page,
                                                                            int32_t limit) {
  return reportList(propertyID, page, limit, &db::Queries::CountRedirectsByProperty,
                    &db::Queries::ListRedirectsByProperty);
}

base::Result<models::PaginatedDuplicateGroups> AppService::ListDuplicateContentGroupsForProperty(int64_t propertyID,
                                                                                                 int32_t page,
                                                                                                 int32_t limit) {
  if (!db_) return models::PaginatedDuplicateGroups{};
  auto w = PageWindow::Of(page, limit, 20);
  auto [total, rows] = TRY(db::ListDuplicateContentGroupsWindowByProperty(*queries_, ctx_, propertyID, w.limit, w.offset));
  models::PaginatedDuplicateGroups out{.Total = total, .Page = w.page, .Limit = w.limit};
  out.Groups.reserve(rows.size());
  for (auto& g : rows) {
    models::DuplicateContentGroup group{.ContentHash = std::move(g.ContentHash), .Count = g.Count};
    group.URLs.reserve(g.URLs.size());
    for (const auto& u : g.URLs) group.URLs.emplace_back(base::TrimSpace(u));
    group.Kind = urls::IsHostVariantGroup(group.URLs) ? "host_variant" : "duplicate";
    out.Groups.push_back(std::move(group));
  }
  return out;
}

}  // namespace app
