// The stored pages of a property: plain and traffic-joined listings, the
// impact ranking, full-text search, and the lookups that open one page.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/calllog.h"
#include "app/service.h"
#include "app/text_table.h"
#include "db/whole_property.h"
#include "base/strings.h"
#include "seo/impact.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

void AppService::bindStoredResults(binding::Binder<AppService>& b) {
  b.Add("ListStoredResultsForProperty", &AppService::ListStoredResultsForProperty);
  b.Add("ListStoredResultsWithAnalyticsForProperty", &AppService::ListStoredResultsWithAnalyticsForProperty);
  b.Add("ListStoredResultsWithAnalyticsForPropertySorted",
        &AppService::ListStoredResultsWithAnalyticsForPropertySorted);
  b.Add("ListHighImpactResultsForProperty", &AppService::ListHighImpactResultsForProperty);
  b.Add("SearchScrapeResults", &AppService::SearchScrapeResults);
  b.Add("SearchScrapeResultsForProperty", &AppService::SearchScrapeResultsForProperty);
  b.Add("SearchUnlinkedMentions", &AppService::SearchUnlinkedMentions);
  b.Add("GetScrapeResult", &AppService::GetScrapeResult);
}

namespace {

void logListing(std::string_view method, int64_t propertyID, int32_t page, int32_t limit) {
  logCall(method, {{"property_id", propertyID}, {"page", static_cast<int64_t>(page)},
                   {"limit", static_cast<int64_t>(limit)}});
}

// What the impact score weighs of a page, as the whole read in the strict
// mode would give it: the validator's findings on its JSON-LD are taken from
// the kept findings summary when it is current (they are errors or
// warnings, and only their severities weigh), and checked again otherwise,
// with the JSON-LD read from the page's row (readJSONLD).
template <class ReadJSONLD>
base::Result<models::Result> impactWeighedPage(const db::TrafficPageFindings& f,
                                               const results::JSONLDValidator& validate,
                                               results::CurrentStamp& stamp, ReadJSONLD&& readJSONLD) {
  models::Result r;
  db::ScrapeResult row;
  row.SeoVerificationErrors = f.SeoVerificationErrors;
  row.JsonldSchemaErrors = f.JsonldSchemaErrors;
  if (auto summary = results::ReadFindingsSummary(f.FindingsSummary, stamp)) {
    const int64_t errors = summary->Errors("strict"), findings = summary->Findings("strict");
    auto fromSummary = [&](const base::json::Value&, std::string_view) {
      std::vector<models::VerificationIssue> out;
      for (int64_t i = 0; i < findings; ++i)
        out.push_back({.Category = "jsonld",
                       .Severity = i < errors ? models::kSeverityError : models::kSeverityWarning});
      return out;
    };
    // The JSON-LD itself is not parsed again: only whether there was any.
    const base::json::Value present = summary->HasJSONLD ? base::json::Value::MakeObject() : base::json::Value();
    r.SEOVerificationErrors = results::refreshJSONLDIssues(
        present, results::parseSEOErrorsFromRow("strict", row, nullptr), "strict", fromSummary);
  } else {
    row.JsonldJson = TRY(readJSONLD(f.RowID));
    r.SEOVerificationErrors = results::parseSEOErrorsFromRow("strict", row, validate);
  }
  row.SecurityVerificationErrors = f.SecurityVerificationErrors;
  row.StatusCode = f.StatusCode;
  row.RedirectCount = f.RedirectCount;
  row.ResponseTimeMs = f.ResponseTimeMs;
  results::applyOptionalRowFields(r, row);
  r.GscClicks = f.GscClicks.Int64;
  r.GaSessions = f.GaSessions.Int64;
  r.GaPageViews = f.GaPageViews.Int64;
  return r;
}

// The same from a kept summary that counts the page's lists, as the whole
// read in the strict mode would count them: the entries a refresh keeps
// and, when the page has JSON-LD, the checks' findings, errors and warnings.
// The status and the traffic are the caller's to add.
seo::ImpactFigures summaryImpactFigures(const results::FindingsSummary& s) {
  const auto& l = *s.Lists;
  const int64_t findings = s.HasJSONLD ? s.Findings("strict") : 0, errors = s.HasJSONLD ? s.Errors("strict") : 0;
  return seo::ImpactFigures{.SEOEntries = l.KeptSEO.Entries + findings,
                            .SEOErrors = l.KeptSEO.Errors + errors,
                            .SEOWarnings = l.KeptSEO.Warnings + (findings - errors),
                            .SEOInfos = l.KeptSEO.Infos,
                            .SecurityEntries = l.Security.Entries,
                            .SecurityErrors = l.Security.Errors,
                            .SecurityWarnings = l.Security.Warnings,
                            .SecurityInfos = l.Security.Infos,
                            .RedirectCount = l.RedirectCount,
                            .ResponseTimeMs = l.ResponseTimeMs};
}

// The impact ranking's entries: a page with traffic once for each pair of
// its cached rows of the two sources, as the joined page list gives it, in
// update order; each with its score.
struct ImpactEntries {
  std::vector<int64_t> rowIDs;
  std::vector<std::string_view> ids;
  std::vector<double> scores;
};

// A page's cached figures of one source, as the page list's join reads them.
struct CachedImpactFigures {
  db::NullInt64 clicks, sessions, pageViews;
};

// The entries scored from the kept summaries alone, in one walk of the
// summaries index that takes each summary in place; the cached rows of both
// sources are gathered by address key first, in the order the joins meet
// them. false when a page with traffic has no summary that counts its
// lists: the caller then reads the pages the long way.
base::Result<bool> impactEntriesFromSummaries(const db::Queries& q, const base::Context& ctx, int64_t propertyID,
                                              TextArena& arena, ImpactEntries& out) {
  struct Cached {
    std::vector<CachedImpactFigures> gsc, ga;
    bool traffic = false;  // a row of either source has a figure above 0
  };
  std::vector<Cached> cached;
  TextTable<uint32_t> cachedAt(0, &arena);  // address key -> 1 + index in cached
  {
    auto rows = TRY(q.db->QueryContext(ctx, db::kTrafficCacheRowsSQL, {propertyID}));
    while (TRY(rows.Next())) {
      CachedImpactFigures f;
      TRY(rows.scanColumn(2, f.clicks));
      TRY(rows.scanColumn(3, f.sessions));
      TRY(rows.scanColumn(4, f.pageViews));
      const bool gsc = rows.TextView(1) == "gsc", traffic = rows.Int64(5) != 0;
      auto [at, added] = cachedAt.tryEmplace(rows.TextView(0));
      if (added) {
        cached.emplace_back();
        *at = static_cast<uint32_t>(cached.size());
      }
      Cached& c = cached[*at - 1];
      (gsc ? c.gsc : c.ga).push_back(f);
      c.traffic = c.traffic || traffic;
    }
  }
  if (cached.empty()) return true;
  results::CurrentStamp stamp;
  const std::vector<CachedImpactFigures> none(1);
  // The page a cached row with traffic names, by its address without
  // trailing slashes; nullptr for the others.
  auto withTraffic = [&](std::string_view url) -> const Cached* {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    const uint32_t* at = cachedAt.find(url);
    return at && cached[*at - 1].traffic ? &cached[*at - 1] : nullptr;
  };
  // Most pages have no traffic: the walk tests each address in SQL, so that
  // it copies the id and the summary out of the index only for the pages it
  // keeps, in the index's order all the same.
  const db::TextFilter keep = [&](std::string_view url) { return withTraffic(url) != nullptr; };
  auto rows = TRY(q.db->QueryContext(ctx,
                                     "SELECT url, rowid, id, status_code, findings_summary FROM scrape_results "
                                     "INDEXED BY idx_scrape_results_property_updated_summary WHERE property_id = ? "
                                     "AND text_filter(?, url) ORDER BY updated_at DESC, url",
                                     {propertyID, keep}));
  while (TRY(rows.Next())) {
    const Cached* kept = withTraffic(rows.TextView(0));
    if (!kept) continue;
    const Cached& c = *kept;
    if (rows.IsNull(4)) return false;
    auto summary = results::ReadFindingsSummaryCounts(rows.TextView(4), stamp);
    if (!summary || !summary->Lists) return false;
    if (rows.IsNull(2)) {
      std::string id;  // the long way's error for a page without an id
      TRY(rows.scanColumn(2, id));
    }
    const std::string_view id = arena.keep(rows.TextView(2));
    db::NullInt64 status;
    TRY(rows.scanColumn(3, status));
    seo::ImpactFigures figures = summaryImpactFigures(*summary);
    figures.StatusCode = status.Valid ? status.Int64 : 0;
    const auto& gsc = c.gsc.empty() ? none : c.gsc;
    const auto& ga = c.ga.empty() ? none : c.ga;
    for (const auto& g : gsc)
      for (const auto& a : ga) {
        figures.GscClicks = g.clicks.Int64;
        figures.GaSessions = a.sessions.Int64;
        figures.GaPageViews = a.pageViews.Int64;
        out.rowIDs.push_back(rows.Int64(1));
        out.ids.push_back(id);
        out.scores.push_back(seo::impactScore(figures));
      }
  }
  return true;
}

}  // namespace

base::Result<models::PaginatedResults> AppService::ListStoredResultsForProperty(int64_t propertyID, int32_t page,
                                                                                int32_t limit) {
  logListing("ListStoredResultsForProperty", propertyID, page, limit);
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsByProperty(
      ctx_, {.PropertyID = propertyID, .Limit = w.limit, .Offset = w.offset}));
  std::vector<db::ScrapeResult> stored;
  stored.reserve(rows.size());
  for (const auto& r : rows) stored.push_back(r.ToScrapeResult());
  return models::PaginatedResults{.Results = results::RowsToResultsWithMode(stored, "strict", jsonldValidator()),
                                  .Total = total,
                                  .Page = w.page,
                                  .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListStoredResultsWithAnalyticsForProperty(int64_t propertyID,
                                                                                             int32_t page,
                                                                                             int32_t limit) {
  logListing("ListStoredResultsWithAnalyticsForProperty", propertyID, page, limit);
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithAnalyticsByProperty(
      ctx_, {.PropertyID = propertyID, .Limit = w.limit, .Offset = w.offset}));
  return models::PaginatedResults{
      .Results = results::RowsWithAnalyticsToResultsWithMode(rows, jsonldValidationMode(propertyID), jsonldValidator()),
      .Total = total,
      .Page = w.page,
      .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListStoredResultsWithAnalyticsForPropertySorted(
    int64_t propertyID, int32_t page, int32_t limit, const std::string& sortField, const std::string& sortDirection) {
  logCall("ListStoredResultsWithAnalyticsForPropertySorted",
          {{"property_id", propertyID}, {"page", static_cast<int64_t>(page)}, {"limit", static_cast<int64_t>(limit)},
           {"sort_field", sortField}, {"sort_direction", sortDirection}});
  TRY(needDB());
  int64_t total = TRY(queries_->CountScrapeResultsByProperty(ctx_, propertyID));
  std::string field = sortField == "ga_views" || sortField == "gsc_impressions" || sortField == "gsc_clicks"
                          ? sortField
                          : std::string();
  auto w = PageWindow::Of(page, limit, 50);
  auto rows = TRY(queries_->ListScrapeResultsWithAnalyticsByPropertySorted(ctx_, propertyID, w.limit, w.offset, field,
                                                                          sortDirection));
  return models::PaginatedResults{
      .Results = results::RowsWithAnalyticsToResultsWithMode(rows, jsonldValidationMode(propertyID), jsonldValidator()),
      .Total = total,
      .Page = w.page,
      .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::ListHighImpactResultsForProperty(int64_t propertyID, int32_t page,
                                                                                    int32_t limit) {
  logListing("ListHighImpactResultsForProperty", propertyID, page, limit);
  TRY(needDB());
  ensureAnalyticsCacheForProperty(propertyID, "", "");
  // Only pages with traffic can score above 0, so every such page is ranked,
  // however many pages are stored, without reading the others; the ranking
  // weighs only a few columns of each, and only the page shown is read whole.
  // A page whose kept summary counts its findings is scored from the
  // summary alone; the others are read and weighed the long way.
  // A file whose newest page has no summary of this version (one stored
  // before) is read the long way at once, without the wider index.
  const bool summarized = results::KeepsListFigures(TRY(db::NewestFindingsSummary(*queries_, ctx_, propertyID)));
  TextArena arena;
  ImpactEntries entries;
  std::vector<db::TrafficPageFindings> found;
  const results::JSONLDValidator validate = jsonldValidator();
  if (!summarized || !TRY(impactEntriesFromSummaries(*queries_, ctx_, propertyID, arena, entries))) {
    entries = {};
    results::CurrentStamp stamp;
    std::unordered_map<int64_t, seo::ImpactFigures> counted;
    auto fromSummary = [&](int64_t rowID, const db::NullString& text) {
      auto summary = results::ReadFindingsSummary(text, stamp);
      if (!summary || !summary->Lists) return false;
      counted.emplace(rowID, summaryImpactFigures(*summary));
      return true;
    };
    using StandsIn = std::function<bool(int64_t, const db::NullString&)>;
    found = TRY(db::ListTrafficPageFindingsByProperty(*queries_, ctx_, propertyID,
                                                      summarized ? StandsIn(fromSummary) : StandsIn()));
    auto readJSONLD = [this](int64_t rowID) { return db::GetScrapeResultJSONLDByRowID(*queries_, ctx_, rowID); };
    for (const auto& f : found) {
      entries.rowIDs.push_back(f.RowID);
      entries.ids.push_back(f.ID);
      if (auto it = counted.find(f.RowID); it != counted.end()) {
        seo::ImpactFigures figures = it->second;
        figures.StatusCode = f.StatusCode.Valid ? f.StatusCode.Int64 : 0;
        figures.GscClicks = f.GscClicks.Int64;
        figures.GaSessions = f.GaSessions.Int64;
        figures.GaPageViews = f.GaPageViews.Int64;
        entries.scores.push_back(seo::impactScore(figures));
      } else {
        entries.scores.push_back(seo::impactScoreForResult(TRY(impactWeighedPage(f, validate, stamp, readJSONLD))));
      }
    }
  }
  const std::vector<size_t> ranked = seo::RankIndicesByScore(entries.scores);
  auto w = PageWindow::Of(page, limit, 50);
  models::PaginatedResults out{.Total = static_cast<int64_t>(ranked.size()), .Page = w.page, .Limit = w.limit};
  const size_t from = std::min(static_cast<size_t>(w.offset), ranked.size());
  const size_t to = std::min(ranked.size(), from + static_cast<size_t>(w.limit));
  std::vector<int64_t> shown;
  for (size_t k = from; k < to; ++k) shown.push_back(entries.rowIDs[ranked[k]]);
  auto rows = TRY(db::ListScrapeResultsWithAnalyticsByRowIDs(*queries_, ctx_, propertyID, shown));
  // The rows come in update order: each goes to its place in the ranking.
  std::unordered_map<std::string_view, size_t> slotOf;
  for (size_t k = from; k < to; ++k) slotOf.emplace(entries.ids[ranked[k]], k - from);
  std::vector<std::optional<models::Result>> slots(to - from);
  for (auto& r : results::RowsWithAnalyticsToResultsWithMode(std::move(rows), "strict", validate))
    if (auto it = slotOf.find(r.ID); it != slotOf.end()) slots[it->second] = std::move(r);
  for (auto& r : slots)
    if (r) out.Results.push_back(std::move(*r));
  return out;
}

base::Result<models::PaginatedResults> AppService::searchPages(std::optional<int64_t> propertyID,
                                                               const std::string& query, int32_t page, int32_t limit,
                                                               std::optional<std::string_view> unlinkedTo) {
  std::string match = results::PrepareFTSQuery(base::TrimSpace(query));
  if (match.empty() || (unlinkedTo && unlinkedTo->empty())) return models::PaginatedResults{.Page = page, .Limit = limit};
  TRY(needDB());
  auto w = PageWindow::Of(page, limit, 50);
  auto found = TRY(db::SearchScrapeResultsPage(*queries_, ctx_, match, propertyID, unlinkedTo, w.limit, w.offset));
  return models::PaginatedResults{.Results = results::RowsToResultsWithMode(found.Rows, "strict", jsonldValidator()),
                                  .Total = found.Total,
                                  .Page = w.page,
                                  .Limit = w.limit};
}

base::Result<models::PaginatedResults> AppService::SearchScrapeResults(const std::string& query, int32_t page,
                                                                       int32_t limit) {
  return searchPages(std::nullopt, query, page, limit);
}

base::Result<models::PaginatedResults> AppService::SearchScrapeResultsForProperty(int64_t propertyID,
                                                                                  const std::string& query,
                                                                                  int32_t page, int32_t limit) {
  return searchPages(propertyID, query, page, limit);
}

base::Result<models::PaginatedResults> AppService::SearchUnlinkedMentions(int64_t propertyID, const std::string& query,
                                                                          const std::string& targetURL, int32_t page,
                                                                          int32_t limit) {
  return searchPages(propertyID, query, page, limit, base::TrimSpace(targetURL));
}

base::Result<models::ScrapeResultWithPropertyID> AppService::GetScrapeResult(const std::string& id) {
  TRY(needDB());
  auto row = TRY(queries_->GetScrapeResultWithAnalytics(ctx_, id));
  models::ScrapeResultWithPropertyID out;
  auto converted = results::RowsWithAnalyticsToResultsWithMode({row}, jsonldValidationMode(row.PropertyID),
                                                               jsonldValidator());
  if (converted.empty()) return out;
  out.Result = std::move(converted.front());
  out.PropertyID = row.PropertyID;
  if (auto sources = queries_->ListSitemapSourcesForURL(ctx_, row.PropertyID, row.Url)) {
    out.SitemapSources = std::move(*sources);
    out.InSitemap = !out.SitemapSources.empty();
  }
  return out;
}

}  // namespace app
