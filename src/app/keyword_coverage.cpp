// Keyword coverage: whether the property's pages answer the queries people
// already find it with. Each of the top Search Console queries is looked for
// in stored titles and descriptions and in the full-text index; a query seen
// often and found nowhere scores the highest gap.

#include <algorithm>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "results/results.h"

namespace app {

namespace {

// The lower-cased copies serve matching only; ID and URL stay as stored because they go into the
// report.
struct keywordPage {
  std::string ID;
  std::string URL;
  std::string TitleLower;
  std::string MetaLower;
};

// Every stored page of the property, newest first, titles and descriptions
// lower-cased once. Every page, because "some stored page title contains the
// query" must hold however old the page is on a large site.
base::Result<std::vector<keywordPage>> loadKeywordCoveragePages(const base::Context& ctx, db::DBTX& db,
                                                                int64_t propertyID) {
  // COALESCE turns a NULL title or description into an empty string, which no query can match
  // since blank queries are skipped. The newest-first order also settles ties when the best page
  // is picked.
  auto rows = TRY(db.QueryContext(ctx,
                                  "SELECT id, url, COALESCE(title, ''), COALESCE(description, '') FROM scrape_results "
                                  "WHERE property_id = ? ORDER BY updated_at DESC",
                                  {propertyID}));
  std::vector<keywordPage> pages;
  // A failed read fails the whole load, because a partial list would show covered queries as gaps.
  while (TRY(rows.Next())) {
    keywordPage p;
    std::string title, meta;
    TRY(rows.Scan(p.ID, p.URL, title, meta));
    p.TitleLower = base::ToLower(title);
    p.MetaLower = base::ToLower(meta);
    pages.push_back(std::move(p));
  }
  return pages;
}

}  // namespace

base::Result<models::KeywordCoverageReport> AppService::GetKeywordCoverageReport(int64_t propertyID,
                                                                                 const std::string& start,
                                                                                 const std::string& end) {
  logCall("GetKeywordCoverageReport", {{"property_id", propertyID}, {"start_date", start}, {"end_date", end}});
  // States the user can resolve return this report with a Message and no rows; failures return an
  // error instead.
  models::KeywordCoverageReport report;
  report.StartDate = start;
  report.EndDate = end;
  if (!db_ || !queries_) return base::Fail("app not initialised");
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  if (!prop.GscSiteUrl.Valid || base::TrimSpace(prop.GscSiteUrl.String).empty()) {
    report.Message = "Connect a Search Console site for this property to run keyword coverage.";
    return report;
  }
  auto answer = TRY(GetSearchConsoleSearchAnalytics(propertyID, prop.GscSiteUrl.String, start, end));
  if (answer.NeedsGoogleReconnect) {
    report.Message = "Google account needs reconnect before Search Console data can load.";
    return report;
  }
  std::vector<keywordPage> pages = TRY(loadKeywordCoveragePages(ctx_, *db_, propertyID));
  if (pages.empty()) {
    report.Message = "No crawled pages yet — run a crawl, then refresh this report.";
    return report;
  }

  // Takes the first 100 rows in the order the answer gives them. QueriesChecked is set from this
  // number, so it also counts rows skipped below for a missing or blank query.
  const size_t n = std::min<size_t>(answer.Rows.size(), 100);
  report.QueriesChecked = static_cast<int64_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const auto& src = answer.Rows[i];
    if (src.Keys.empty()) continue;
    std::string query(base::TrimSpace(src.Keys[0]));
    if (query.empty()) continue;
    models::KeywordCoverageRow row;
    row.Query = query;
    row.Clicks = src.Clicks;
    row.Impressions = src.Impressions;
    row.CTR = src.CTR;
    row.Position = src.Position;
    const std::string lower = base::ToLower(query);

    // Points into pages, which must therefore not be changed while the rows are built.
    const keywordPage* best = nullptr;
    int bestScore = 0;
    for (const auto& page : pages) {
      bool inTitle = page.TitleLower.find(lower) != std::string::npos;
      bool inMeta = page.MetaLower.find(lower) != std::string::npos;
      if (!inTitle && !inMeta) continue;
      // These flags gather over all pages: a title match on one page and a description match on
      // another set both, although only one page is named as best.
      row.InTitle |= inTitle;
      row.InMeta |= inMeta;
      // A title match gives 2, a description match 1, both 3. The strict comparison below keeps
      // the earlier page on a tie, which is the more recently updated one.
      int score = (inTitle ? 2 : 0) + (inMeta ? 1 : 0);
      if (score > bestScore) {
        bestScore = score;
        best = &page;
      }
    }
    if (best) {
      row.BestPageURL = best->URL;
      row.BestPageID = best->ID;
    }

    // A query found in both places counts as found in the body without asking the full-text index.
    // Otherwise the index decides, and a failed count leaves InBody false.
    if (row.InTitle && row.InMeta) {
      row.InBody = true;
    } else if (std::string match = results::PrepareFTSQuery(lower); !match.empty()) {
      auto count = queries_->CountSearchScrapeResultsByProperty(ctx_, match, propertyID);
      if (count && *count > 0) {
        row.InBody = true;
        // The index names a page only when no title or description matched, so it never replaces a
        // page chosen above.
        if (!best) {
          auto first = queries_->SearchScrapeResultsByProperty(ctx_, match, propertyID, 1, 0);
          if (first && !first->empty()) {
            row.BestPageURL = first->front().Url;
            row.BestPageID = first->front().ID;
          }
        }
      }
    }

    if (!row.InTitle || !row.InMeta || !row.InBody) ++report.GapCount;
    // Missing title, description and body weigh 3, 2 and 1. With 200 impressions, a query found
    // only in the body scores (3 + 2 + 0) * 200 = 1000, one found nowhere 1200, and a fully
    // covered one 0.
    row.GapScore = ((row.InTitle ? 0 : 3) + (row.InMeta ? 0 : 2) + (row.InBody ? 0 : 1)) * row.Impressions;
    report.Rows.push_back(std::move(row));
  }
  // Equal scores, such as the zeros of fully covered queries, are ordered by impressions. Rows
  // equal in both keep the order of the Search Console answer.
  std::stable_sort(report.Rows.begin(), report.Rows.end(), [](const auto& a, const auto& b) {
    if (a.GapScore != b.GapScore) return a.GapScore > b.GapScore;
    return a.Impressions > b.Impressions;
  });
  if (report.Rows.empty()) report.Message = "No Search Console queries in this date range.";
  return report;
}

}  // namespace app
