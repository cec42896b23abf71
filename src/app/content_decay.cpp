// Content decay: pages whose Search Console traffic fell between two
// adjacent 28-day windows ending yesterday, ranked by clicks lost, each with
// a likely cause from the stored crawl and the newest two crawl snapshots.
// Search Console is asked live every time; nothing is cached.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/calllog.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "relay/relay.h"
#include "searchconsole/searchconsole.h"
#include "urls/urls.h"

namespace app {

namespace {

// Finds pages whose search traffic dropped by comparing two periods for one property, and attaches
// a probable reason to each. GetContentDecayForProperty fixes the date ranges, has
// gscPageStatsForRange fetch each period, then filters and ranks the pages of the earlier one. The
// period and snapshot maps built here are keyed by urls::MergeKey, which lets differently written
// addresses of one page meet. Reasons are looked up only after ranking, and a failed snapshot read
// costs a hint, not the report.
struct DecayWindows {
  std::string currentStart, currentEnd, priorStart, priorEnd;
};

// Local calendar dates: current = yesterday-27 .. yesterday, prior = the 28
// days before it.
DecayWindows decayDateRanges(base::SysTime now) {
  // Both ends of each range are inclusive, so the offsets differ by 27. On 30 June this gives 2 to
  // 29 June and 5 May to 1 June, with no shared day.
  return {base::LocalDate(now, -28), base::LocalDate(now, -1), base::LocalDate(now, -56), base::LocalDate(now, -29)};
}

// The first match wins: a snapshot hint, then noindex, then an HTTP error, so a noindex page
// answering 404 is reported as noindex. An empty return means no cause was found, and the caller
// puts in the default text.
std::string likelyDecayCause(bool noindex, int64_t status, const std::string& hint) {
  if (!hint.empty()) return hint;
  if (noindex) return "Page has noindex directive";
  if (status < 400) return {};
  return fmt::format("Page returns HTTP {}", status);
}

struct snapRow {
  std::string url;
  std::string title;
};

// A failed query gives an empty map, and a failed step ends the loop with the rows read so far.
std::map<std::string, snapRow> loadSnapshotRows(const base::Context& ctx, db::DBTX& db, int64_t snapshotID) {
  std::map<std::string, snapRow> out;
  auto rows = db.QueryContext(ctx, "SELECT url, COALESCE(title, '') FROM scrape_result_snapshots WHERE snapshot_id = ?",
                              {snapshotID});
  if (!rows) return out;
  while (true) {
    auto more = rows->Next();
    if (!more || !*more) break;
    snapRow r;
    if (!rows->Scan(r.url, r.title)) continue;
    // The key is worked out before the row is moved into the map, as the move takes r.url with it.
    std::string key = urls::MergeKey(r.url);
    out[key] = std::move(r);
  }
  return out;
}

constexpr const char* kDefaultCause = "Traffic fell — review content freshness, SERP snippet, and competitors";

}  // namespace

base::Result<std::map<std::string, AppService::GscPageStat>> AppService::gscPageStatsForRange(
    int64_t propertyID, const std::string& site, const std::string& start, const std::string& end) {
  GscCallParams p = TRY(gscCallParamsForProperty(propertyID));
  auto got = searchconsole::QuerySearchAnalytics(ctx_, p.token, p.email, site, 5000, "", start, end, {"page"});
  if (!got.status) return base::Fail(got.status.error());
  std::string base;
  // The property's address is needed only to complete rows given as bare paths, so a failed read
  // leaves it empty and the call goes on.
  if (queries_)
    if (auto prop = queries_->GetProperty(ctx_, propertyID)) base = std::string(base::TrimSpace(prop->Url));
  std::map<std::string, GscPageStat> stats;
  for (const auto& row : got.response.Rows) {
    if (row.Keys.empty()) continue;
    std::string page(base::TrimSpace(row.Keys[0]));
    std::string address = base::Contains(page, "://") ? urls::NormalizeURL(page) : fullURLFromBaseAndPath(base, page);
    std::string key = urls::MergeKey(address);
    if (key.empty()) continue;
    stats[key] = {static_cast<int64_t>(std::trunc(row.Clicks)), static_cast<int64_t>(std::trunc(row.Impressions)),
                  base::Contains(page, "://") ? page : address};
  }
  return stats;
}

std::map<std::string, std::string> AppService::decayCauseHints(int64_t propertyID,
                                                               const std::vector<std::string>& keys) {
  std::map<std::string, std::string> hints;
  if (!db_ || keys.empty()) return hints;
  // Returns 0 both for a missing snapshot and for a failed read; either way there is nothing to
  // compare and no hints are given.
  auto snapshotID = [&](const char* sql) -> int64_t {
    int64_t id = 0;
    if (!db_->QueryRowContext(ctx_, sql, {propertyID}).Scan(id)) return 0;
    return id;
  };
  int64_t newer = snapshotID("SELECT id FROM crawl_snapshots WHERE property_id = ? ORDER BY created_at DESC LIMIT 1");
  int64_t older =
      snapshotID("SELECT id FROM crawl_snapshots WHERE property_id = ? ORDER BY created_at DESC LIMIT 1 OFFSET 1");
  if (newer == 0 || older == 0) return hints;
  auto newRows = loadSnapshotRows(ctx_, *db_, newer);
  auto oldRows = loadSnapshotRows(ctx_, *db_, older);
  for (const auto& key : keys) {
    auto n = newRows.find(key);
    auto o = oldRows.find(key);
    if (n == newRows.end() || o == oldRows.end()) continue;
    // A title that is now blank gives no hint, while one that went from blank to filled does.
    if (o->second.title != n->second.title && !base::TrimSpace(n->second.title).empty())
      hints[key] = "Title changed since previous crawl snapshot";
  }
  return hints;
}

base::Result<models::ContentDecayReport> AppService::GetContentDecayForProperty(int64_t propertyID,
                                                                                double minDropPct, int32_t limit) {
  logCall("GetContentDecayForProperty",
          {{"property_id", propertyID}, {"min_drop_pct", minDropPct}, {"limit", static_cast<int64_t>(limit)}});
  TRY(needDB());
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  // The linked Search Console site comes first; the property's own address stands in when that is
  // null or blank.
  std::string site(prop.GscSiteUrl.Valid ? base::TrimSpace(prop.GscSiteUrl.String) : std::string_view());
  if (site.empty()) site = std::string(base::TrimSpace(prop.Url));
  if (site.empty()) return base::Fail("connect Google Search Console for this property to detect content decay");

  models::ContentDecayReport report;
  const DecayWindows w = decayDateRanges(now());
  report.CurrentStart = w.currentStart;
  report.CurrentEnd = w.currentEnd;
  report.PriorStart = w.priorStart;
  report.PriorEnd = w.priorEnd;

  // A lapsed Google sign-in is returned as a successful, otherwise empty report with the flag set,
  // without the dates filled in above. Other errors are passed on.
  auto failed = [&](const base::Error& e) -> base::Result<models::ContentDecayReport> {
    if (relay::IsReauthRequired(e)) {
      models::ContentDecayReport flagged;
      flagged.NeedsGoogleReconnect = true;
      return flagged;
    }
    return base::Fail(e);
  };
  auto current = gscPageStatsForRange(propertyID, site, w.currentStart, w.currentEnd);
  if (!current) return failed(current.error());
  auto prior = gscPageStatsForRange(propertyID, site, w.priorStart, w.priorEnd);
  if (!prior) return failed(prior.error());

  // The drop is given as a positive percentage and compared as a negative change: 30 becomes -30,
  // and zero or less means -20.
  const double threshold = minDropPct > 0 ? -minDropPct : -20;
  struct candidate {
    std::string key;
    models::ContentDecayRow row;
    int64_t loss = 0;
  };
  std::vector<candidate> candidates;
  for (const auto& [key, before] : *prior) {
    // This floor also keeps the impressions division below from dividing by zero.
    if (before.Impressions < 50) continue;
    // A page absent from the current window counts as zero clicks and impressions, a fall of 100%.
    GscPageStat now{};
    if (auto it = current->find(key); it != current->end()) now = it->second;
    // With no earlier clicks the change is taken as 0, so only impressions can qualify the page.
    double clicksPct = before.Clicks == 0 ? 0 : double(now.Clicks - before.Clicks) / double(before.Clicks) * 100;
    double imprPct = double(now.Impressions - before.Impressions) / double(before.Impressions) * 100;
    // One measure reaching the threshold is enough: at -20, going from 100 to 80 clicks qualifies
    // whatever the impressions did.
    if (clicksPct > threshold && imprPct > threshold) continue;
    int64_t loss = before.Clicks - now.Clicks;
    // Matters when minDropPct is under 20. At 10, a page with steady clicks going from 50 to 44
    // impressions is down 12% but lost only 6, so it is skipped.
    if (loss <= 0 && before.Impressions - now.Impressions < 10) continue;
    models::ContentDecayRow row;
    row.PriorClicks = before.Clicks;
    row.CurrentClicks = now.Clicks;
    row.ClicksChangePct = clicksPct;
    row.PriorImpressions = before.Impressions;
    row.CurrentImpressions = now.Impressions;
    row.ImpressionsChangePct = imprPct;
    // The reported figure stops at zero, while the candidate keeps the signed loss, so pages that
    // gained clicks sort below those that held level.
    row.ClicksAtRisk = std::max<int64_t>(loss, 0);
    // A page no stored page matches is shown at its address as Search
    // Console gave it: its merge key has lost the scheme and the port, and
    // leads to another site.
    row.URL = before.URL;
    candidates.push_back({key, std::move(row), loss});
  }
  std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
    if (a.loss != b.loss) return a.loss > b.loss;
    return a.row.PriorClicks > b.row.PriorClicks;
  });
  // Counted before the limit is applied, so it can exceed the number of rows returned.
  report.Total = static_cast<int64_t>(candidates.size());

  std::vector<std::string> keys;
  keys.reserve(candidates.size());
  for (const auto& c : candidates) keys.push_back(c.key);
  auto hints = decayCauseHints(propertyID, keys);
  auto stored = scrapeMetaByURLKey(propertyID);

  const size_t take = std::min<size_t>(candidates.size(), limit < 1 ? 100 : static_cast<size_t>(limit));
  for (size_t i = 0; i < take; ++i) {
    auto& c = candidates[i];
    std::string hint;
    if (auto h = hints.find(c.key); h != hints.end()) hint = h->second;
    // A stored page supplies its own address, title and result id. Without one, the snapshot hint
    // is the only possible cause besides the default.
    if (auto s = stored.find(c.key); s != stored.end()) {
      c.row.URL = s->second.url;
      c.row.Title = s->second.title;
      c.row.ResultID = s->second.resultID;
      c.row.LikelyCause = likelyDecayCause(s->second.noindex, s->second.status, hint);
    } else {
      if (c.row.URL.empty()) c.row.URL = c.key;
      c.row.LikelyCause = hint;
    }
    if (c.row.LikelyCause.empty()) c.row.LikelyCause = kDefaultCause;
    report.Rows.push_back(std::move(c.row));
  }
  return report;
}

}  // namespace app
