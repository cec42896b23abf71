// Stored issue counts and the cached traffic figures the analyses join.
#include "app/page_figures.h"

#include <unordered_map>

#include "app/service.h"
#include "db/issue_tallies.h"
#include "db/side_by_side.h"
#include "base/in_runs.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace app {

int countVerificationErrors(std::string_view column) {
  return static_cast<int>(verification::ParseIssues(column).size());
}

// A NULL column counts as no issues. The explicit string_view selects the overload above.
int countVerificationErrors(const db::NullString& column) {
  return column.Valid ? countVerificationErrors(std::string_view(column.String)) : 0;
}

// Has three outcomes: an error when the query, a step or a scan fails, false at the first page
// whose summary cannot be read, and true once every page was delivered. Pages before the stopping
// point have already gone to each, so a caller must be ready to discard what it gathered.
base::Result<bool> forEachFindingsSummaryByURL(const base::Context& ctx, db::Pool& db, int64_t propertyID,
                                               results::FindingsSummaryParts parts,
                                               const std::function<void(std::string&& url, results::FindingsSummary&&)>& each) {
  auto rows = TRY(db.QueryContext(
      ctx, "SELECT url, findings_summary FROM scrape_results WHERE property_id = ? ORDER BY url", {propertyID}));
  // Made once and shared by all the rows of this pass.
  results::CurrentStamp stamp;
  std::string url;
  db::NullString text;
  while (TRY(rows.Next())) {
    TRY(rows.Scan(url, text));
    auto summary = results::ReadFindingsSummary(text, stamp, parts);
    if (!summary) return false;
    // url is moved from here and filled again by the next Scan, so nothing may read it in between.
    each(std::move(url), std::move(*summary));
  }
  return true;
}

// Gathers the pages in address order, all or nothing. No value means some page had no readable
// summary and the partial list was dropped; an empty vector means the property has no stored
// pages.
base::Result<std::optional<std::vector<SummarizedPage>>> readFindingsSummariesByURL(
    const base::Context& ctx, db::Pool& db, int64_t propertyID, results::FindingsSummaryParts parts) {
  std::vector<SummarizedPage> out;
  const bool all = TRY(forEachFindingsSummaryByURL(ctx, db, propertyID, parts,
                                                   [&](std::string&& url, results::FindingsSummary&& summary) {
                                                     out.push_back({std::move(url), std::move(summary)});
                                                   }));
  if (!all) return std::optional<std::vector<SummarizedPage>>();
  return std::optional(std::move(out));
}

namespace {

// A page's id, address, title and status as the titles index gives them.
struct sitePageTitles {
  int64_t rowid = 0;
  // Views into the text arena of the SitePages being built, not into the database row.
  std::string_view id, url, title;
  int64_t status = 0;
};
// Counts from a second index, tied to the titles by rowid.
struct sitePageLinkFigures {
  int64_t rowid = 0, words = 0, internal = 0, external = 0;
};

}  // namespace

// Runs narrow reads side by side, joins them by rowid in memory, and lists the pages in address
// order. Without linkFigures the word and link counts are not read and keep their defaults. A
// failed read fails the whole call.
base::Result<SitePages> SitePages::Read(const base::Context& ctx, db::Pool& db, int64_t propertyID, bool linkFigures,
                                        std::string_view noun) {
  // Error prefixes: the noun "page" gives "query pages" and "scan page".
  const std::string query = "query " + std::string(noun) + "s", scan = "scan " + std::string(noun);
  SitePages out;
  std::vector<sitePageTitles> titles;
  std::vector<sitePageLinkFigures> figures;
  std::vector<std::pair<int64_t, verification::IssueTally>> issues;
  std::vector<int64_t> order;
  // Each task writes only its own status and its own container, so they need no lock. None of
  // these may be looked at before RunSideBySide has returned.
  base::Status titlesRead = base::Ok(), figuresRead = base::Ok(), issuesRead = base::Ok(), orderRead = base::Ok();
  // The pages' ID, URL and Title are views into this arena, so a SitePage must not be used after
  // the arena is gone. Only readTitles adds to it.
  TextArena& texts = *out.texts_;
  auto readTitles = [&]() -> base::Status {
    // The columns, their order and their scan are those of a page's row
    // read whole, so a value that does not scan fails as it did there.
    auto rows = db.QueryContext(ctx,
                                "SELECT id, url, COALESCE(title,''), COALESCE(status_code,0), rowid FROM scrape_results "
                                "INDEXED BY idx_scrape_results_property_updated_summary WHERE property_id = ?",
                                {propertyID});
    if (!rows) return base::FailWrap(query, rows.error());
    std::string id, url, title;
    while (TRY(rows->Next())) {
      sitePageTitles t;
      if (auto st = rows->Scan(id, url, title, t.status); !st) return base::FailWrap(scan, st.error());
      // Scan took the first four columns; rowid is the fifth, at index 4.
      t.rowid = rows->Int64(4);
      t.id = texts.keep(id);
      t.url = texts.keep(url);
      t.title = texts.keep(title);
      titles.push_back(t);
    }
    return base::Ok();
  };
  auto readFigures = [&]() -> base::Status {
    auto rows = db.QueryContext(ctx,
                                "SELECT rowid, COALESCE(word_count,0), COALESCE(internal_links_count,0), "
                                "COALESCE(external_links_count,0) FROM scrape_results INDEXED BY "
                                "idx_scrape_results_property_figures WHERE property_id = ?",
                                {propertyID});
    if (!rows) return base::FailWrap(query, rows.error());
    while (TRY(rows->Next())) {
      sitePageLinkFigures f;
      if (auto st = rows->Scan(f.rowid, f.words, f.internal, f.external); !st)
        return base::FailWrap(scan, st.error());
      figures.push_back(f);
    }
    return base::Ok();
  };
  std::vector<db::PageIssueTally> tallies;
  auto readTallies = [&]() -> base::Status {
    auto read = db::ReadIssueTallies(ctx, db, propertyID);
    if (!read) return base::FailWrap(query, read.error());
    tallies = std::move(*read);
    return base::Ok();
  };
  auto readIssues = [&]() -> base::Status {
    // A page outside this index has a list that tallies as none: NULL,
    // blanks, "[]" or "null".
    auto rows = db.QueryContext(ctx,
                                "SELECT rowid, seo_verification_errors FROM scrape_results INDEXED BY "
                                "idx_scrape_results_property_seo_issues WHERE property_id = ? AND " DB_HAS_LIST(
                                    "seo_verification_errors"),
                                {propertyID});
    if (!rows) return base::FailWrap(query, rows.error());
    while (TRY(rows->Next())) issues.emplace_back(rows->Int64(0), verification::TallyIssues(rows->TextView(1)));
    return base::Ok();
  };
  // The titles query has no ORDER BY, so this separate list of row ids is what supplies the
  // address order.
  auto readOrder = [&]() -> base::Status {
    auto rows = db.QueryContext(ctx, "SELECT rowid FROM scrape_results WHERE property_id = ? ORDER BY url", {propertyID});
    if (!rows) return base::FailWrap(query, rows.error());
    while (TRY(rows->Next())) order.push_back(rows->Int64(0));
    return base::Ok();
  };
  std::vector<std::function<void()>> tasks = {[&] { issuesRead = readTallies(); }, [&] { titlesRead = readTitles(); },
                                              [&] { orderRead = readOrder(); }};
  if (linkFigures) tasks.push_back([&] { figuresRead = readFigures(); });
  db::RunSideBySide(tasks, db::ReadsAtOnce(&db));
  // Checked in a fixed order, so when several reads fail the reported error does not depend on
  // which finished first. figuresRead stays Ok when its task was not started.
  for (const base::Status* st : {&titlesRead, &figuresRead, &issuesRead, &orderRead})
    if (!*st) return base::Fail(st->error());

  // Row id to position in titles; byRow uses the same positions.
  std::unordered_map<int64_t, size_t> at;
  at.reserve(titles.size());
  for (size_t i = 0; i < titles.size(); ++i) at.emplace(titles[i].rowid, i);
  // The kept tallies when every page has one; else every page's list is
  // tallied again.
  size_t tallied = 0;
  // The reads are separate queries, so a tally may belong to a row that the titles read did not
  // see. Such a tally must not make up for a missing one.
  for (const db::PageIssueTally& t : tallies)
    if (at.contains(t.RowID)) ++tallied;
  // With three pages and tallies for two of them, 2 != 3 and the lists themselves are read. A page
  // without issues thus needs a kept tally of zero to count as covered. With no pages, 0 == 0 and
  // nothing more is read.
  if (tallied == titles.size()) {
    for (const db::PageIssueTally& t : tallies)
      if (t.Issues != 0 || t.Worst != 0) issues.emplace_back(t.RowID, verification::TallyOfRank(t.Issues, t.Worst));
  } else if (auto st = readIssues(); !st) {
    return base::Fail(st.error());
  }
  // Assembled in the order of titles first; the figures and issues then find their page through
  // at, and those of unknown rows are skipped.
  std::vector<SitePage> byRow(titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    const sitePageTitles& t = titles[i];
    byRow[i] = SitePage{.ID = t.id, .URL = t.url, .Title = t.title, .StatusCode = t.status};
  }
  for (const sitePageLinkFigures& f : figures)
    if (auto it = at.find(f.rowid); it != at.end()) {
      SitePage& p = byRow[it->second];
      p.WordCount = f.words;
      p.InternalLinksCount = f.internal;
      p.ExternalLinksCount = f.external;
    }
  for (const auto& [rowid, tally] : issues)
    if (auto it = at.find(rowid); it != at.end()) byRow[it->second].Issues = tally;
  out.pages_.reserve(order.size());
  // A page appears only if both the order read and the titles read saw its row. The copy is cheap
  // in text, as it copies views.
  for (int64_t rowid : order)
    if (auto it = at.find(rowid); it != at.end()) out.pages_.push_back(byRow[it->second]);
  return out;
}

namespace {

// Where each source's figures are cached and which two they are.
struct TrafficSource {
  std::string_view sql, source;
  // Pointers to members let one loop fill either source's pair. first takes the second selected
  // column and second the third, so the order in the SQL and here must agree.
  int64_t PageTrafficFigures::*first;
  int64_t PageTrafficFigures::*second;
};
constexpr TrafficSource kTrafficSources[] = {
    {"SELECT url, sessions, page_views FROM analytics_page_cache WHERE property_id = ? AND source = ?", "ga4",
     &PageTrafficFigures::GaSessions, &PageTrafficFigures::GaPageViews},
    {"SELECT url, clicks, impressions FROM analytics_page_cache WHERE property_id = ? AND source = ?", "gsc",
     &PageTrafficFigures::GscClicks, &PageTrafficFigures::GscImpressions},
};

// NULL and smaller values change nothing, so the order of rows does not matter: with 12 held, 7
// leaves 12 and 20 replaces it.
void keepLarger(int64_t& into, const db::NullInt64& v) {
  if (v.Valid && v.Int64 > into) into = v.Int64;
}

}  // namespace

// Both sources write into one map, so a page known to both ends up with all four figures under one
// merge key. Without a database the map is empty.
std::map<std::string, PageTrafficFigures> AppService::priorityFixMetricsByURL(int64_t propertyID) const {
  std::map<std::string, PageTrafficFigures> out;
  if (!db_) return out;
  // Per merge key the largest non-NULL value of each figure among the
  // source's rows, reading only the address and the two figures; a failed
  // read leaves that source's figures out.
  auto read = [&](std::string_view sql, std::string_view source, int64_t PageTrafficFigures::*first,
                  int64_t PageTrafficFigures::*second) {
    struct Figures {
      std::string key;  // the address as read, then its merge key
      db::NullInt64 first, second;
    };
    auto got = db::QueryAll<Figures>(*db_, ctx_, sql, {propertyID, source}, [](db::Rows& r) -> base::Result<Figures> {
      Figures f;
      TRY(r.Scan(f.key, f.first, f.second));
      return f;
    });
    if (!got) return;
    // Each address's key is a parse of its own, made in runs side by side.
    constexpr size_t kRowsARun = 8192;
    // Each run touches only its own rows and has its own key buffer. The swap gives the row its
    // merge key and leaves the old address's storage for the next key.
    base::InRuns(got->size(), kRowsARun, [&](size_t from, size_t to) {
      std::string key;
      for (size_t i = from; i < to; ++i) {
        urls::MergeKeyInto((*got)[i].key, key);
        (*got)[i].key.swap(key);
      }
    });
    // Filled after the runs and on one thread, since a std::map cannot take concurrent inserts.
    // Addresses sharing a key meet here: clicks of 3 and 9 give 9.
    for (auto& f : *got) {
      if (f.key.empty()) continue;
      PageTrafficFigures& into = out[std::move(f.key)];
      keepLarger(into.*first, f.first);
      keepLarger(into.*second, f.second);
    }
  };
  for (const auto& s : kTrafficSources) read(s.sql, s.source, s.first, s.second);
  return out;
}

// Gives the same largest-value figures as priorityFixMetricsByURL, but looks them up by views of
// keys held in keys_, which must live as long as byKey_.
TrafficFigureTable::TrafficFigureTable(const base::Context& ctx, db::DBTX& d, int64_t propertyID) {
  // A source's rows are applied only once all of them have read, so a read
  // that fails part way leaves that source out as the map's reader does.
  struct Row {
    std::string_view key;
    db::NullInt64 first, second;
  };
  std::vector<Row> read;
  std::string url;
  for (const auto& s : kTrafficSources) {
    read.clear();
    // The lambda confines TRY: a failure returns from it, not from the constructor, and the next
    // source is still read.
    auto st = [&]() -> base::Status {
      auto rows = TRY(d.QueryContext(ctx, s.sql, {propertyID, s.source}));
      while (TRY(rows.Next())) {
        Row r;
        TRY(rows.Scan(url, r.first, r.second));
        std::string key = urls::MergeKey(url);
        if (key.empty()) continue;
        // key ends with this iteration, so the row must refer to the kept copy.
        r.key = keys_.keep(key);
        read.push_back(r);
      }
      return base::Ok();
    }();
    if (!st) continue;
    for (const Row& r : read) {
      PageTrafficFigures& into = byKey_[r.key];
      keepLarger(into.*s.first, r.first);
      keepLarger(into.*s.second, r.second);
    }
  }
}

// Best effort: without queries_ or a readable property it does nothing, and a source with no
// configured id is skipped. Callers read the cache afterwards and cannot tell from this call
// whether it was refreshed.
void AppService::ensureAnalyticsCacheForProperty(int64_t propertyID, const std::string& start, const std::string& end) {
  if (!queries_) return;
  auto prop = queries_->GetProperty(ctx_, propertyID);
  if (!prop) return;
  std::string from = start, to = end;
  // One blank date replaces both, so a given start is not paired with a default end.
  if (base::TrimSpace(from).empty() || base::TrimSpace(to).empty()) {
    to = base::LocalDate(now());
    from = base::LocalDate(now(), -28);
  }
  // Both reports rewrite the property's cache rows; what they answer, a
  // failure or a re-authorisation included, is not this caller's concern.
  if (prop->GaPropertyID.Valid && !base::TrimSpace(prop->GaPropertyID.String).empty())
    (void)GetAnalyticsPageReport(propertyID, prop->GaPropertyID.String, from, to);
  if (prop->GscSiteUrl.Valid && !base::TrimSpace(prop->GscSiteUrl.String).empty())
    (void)GetSearchConsolePageAnalytics(propertyID, prop->GscSiteUrl.String, from, to);
}

// Reports no errors: a failed query makes no calls, and a failed step ends the loop after the
// counts already delivered. The address passed to each is reused for the next row, so it must be
// copied to be kept.
void forEachSnapshotIssueCount(const base::Context& ctx, db::DBTX& d, int64_t snapshotID,
                               const std::function<void(const std::string& url, int64_t issues)>& each) {
  auto rows = d.QueryContext(
      ctx, "SELECT url, COALESCE(issue_count, 0) FROM scrape_result_snapshots WHERE snapshot_id = ?", {snapshotID});
  if (!rows) return;
  std::string url;
  for (;;) {
    auto more = rows->Next();
    if (!more || !*more) break;
    int64_t n = 0;
    // A row that does not scan is skipped and the rest still count.
    if (!rows->Scan(url, n)) continue;
    each(url, n);
  }
}

}  // namespace app
