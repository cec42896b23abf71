// Crawl snapshots: six facts of every stored page frozen at one moment, and
// the page-by-page comparison of two of them with the cached traffic joined.
#include "app/snapshots.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "app/calllog.h"
#include "app/page_figures.h"
#include "app/service.h"
#include "base/strings.h"
#include "base/timeutil.h"
#include "db/side_by_side.h"
#include "urls/urls.h"

namespace app {

namespace {

// RFC 3339 in local time with its offset ("2025-03-01T14:07:09+01:00").
std::string localRFC3339(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
  return std::string(buf) + zone;
}

struct SnapshotRow {
  std::string URL;
  db::NullInt64 StatusCode;
  db::NullString Title, Description, RedirectChain;
  db::NullInt64 H1Missing;  // 1 without a main heading; NULL in snapshots taken before this was kept
};

struct SnapshotSide {
  std::string label;
  std::vector<SnapshotRow> rows;  // by exact address, ascending byte order
};

// A large comparison reads each snapshot in ranges of addresses, all side by
// side; the ranges are those of the property's pages, which a snapshot's
// addresses mostly repeat.
constexpr int64_t kSnapshotRangePages = 10000;
constexpr size_t kMaxSnapshotRanges = 4;

base::Result<std::string> sideLabel(const base::Context& ctx, db::DBTX& d, int64_t propertyID, int64_t snapshotID) {
  db::NullString label;
  auto st = d.QueryRowContext(ctx, "SELECT label FROM crawl_snapshots WHERE id = ? AND property_id = ?",
                              {snapshotID, propertyID})
                .Scan(label);
  if (!st && st.error().kind() != base::ErrorKind::NoRow) return std::unexpected(st.error());
  return st ? label.String : std::string();
}

// The rows come ordered by address from the snapshot's primary key, the
// order a map by address would hold them in; the addresses are unique there.
base::Status loadSideRange(const base::Context& ctx, db::DBTX& d, int64_t snapshotID, const db::AddressRange& range,
                           std::vector<SnapshotRow>& into) {
  std::vector<db::Arg> args;
  const std::string sql = db::WithAddressRange(
      "SELECT url, status_code, title, description, redirect_chain, h1_missing FROM scrape_result_snapshots "
      "WHERE snapshot_id = ?",
      "url", range, snapshotID, args);
  auto rows = TRY(d.QueryContext(ctx, sql + " ORDER BY url", args));
  while (TRY(rows.Next())) {
    SnapshotRow r;
    TRY(rows.Scan(r.URL, r.StatusCode, r.Title, r.Description, r.RedirectChain, r.H1Missing));
    into.push_back(std::move(r));
  }
  return base::Ok();
}

// Both sides, each range of each side on a connection of its own, beside
// the other read given (the traffic figures); the first error in the order
// A's ranges, B's ranges is the one returned.
base::Status loadSides(const base::Context& ctx, db::DBTX& d, int64_t propertyID, int64_t snapshotA,
                       int64_t snapshotB, SnapshotSide& a, SnapshotSide& b, const std::function<void()>& beside) {
  a.label = TRY(sideLabel(ctx, d, propertyID, snapshotA));
  b.label = TRY(sideLabel(ctx, d, propertyID, snapshotB));
  const std::vector<db::AddressRange> ranges =
      TRY(db::PropertyRanges(ctx, &d, propertyID, kSnapshotRangePages, kMaxSnapshotRanges));
  std::vector<std::vector<SnapshotRow>> parts(2 * ranges.size());
  std::vector<base::Status> reads(parts.size(), base::Ok());
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < parts.size(); ++i)
    tasks.emplace_back([&, i] {
      const int64_t id = i < ranges.size() ? snapshotA : snapshotB;
      reads[i] = loadSideRange(ctx, d, id, ranges[i % ranges.size()], parts[i]);
    });
  tasks.emplace_back(beside);
  db::RunSideBySide(tasks, db::ReadsAtOnce(&d));
  for (const base::Status& r : reads) TRY(r);
  auto byURL = [](const SnapshotRow& x, const SnapshotRow& y) { return x.URL < y.URL; };
  for (size_t s = 0; s < 2; ++s) {
    std::vector<SnapshotRow>& rows = (s == 0 ? a : b).rows;
    size_t total = 0;
    for (size_t i = 0; i < ranges.size(); ++i) total += parts[s * ranges.size() + i].size();
    rows.reserve(total);
    for (size_t i = 0; i < ranges.size(); ++i) {
      auto& part = parts[s * ranges.size() + i];
      std::move(part.begin(), part.end(), std::back_inserter(rows));
      std::vector<SnapshotRow>().swap(part);
    }
    if (!std::is_sorted(rows.begin(), rows.end(), byURL)) std::sort(rows.begin(), rows.end(), byURL);
  }
  return base::Ok();
}

bool brokenStatus(int64_t s) { return s >= 400 && s < 600; }

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

}  // namespace

void AppService::bindSnapshots(binding::Binder<AppService>& b) {
  b.Add("CreateCrawlSnapshot", &AppService::CreateCrawlSnapshot);
  b.Add("ListCrawlSnapshots", &AppService::ListCrawlSnapshots);
  b.Add("CompareCrawlSnapshots", &AppService::CompareCrawlSnapshots);
}

base::Result<models::CrawlSnapshot> AppService::CreateCrawlSnapshot(int64_t propertyID, const std::string& label) {
  logCall("CreateCrawlSnapshot", {{"property_id", propertyID}, {"label", label}});
  return insertCrawlSnapshot(propertyID, label);
}

// The snapshot row and the copy of the pages go in one transaction: a copy
// that fails must not leave an empty snapshot behind, which would later pass
// for the newest "before" picture of a site without pages.
base::Result<models::CrawlSnapshot> AppService::insertCrawlSnapshot(int64_t propertyID, const std::string& label) {
  if (!db_) return base::Fail("database not available");
  int64_t id = 0;
  TRY(db::InTx(*db_, ctx_, [&](db::Tx& tx) -> base::Status {
    auto ins = TRY(tx.ExecContext(ctx_, "INSERT INTO crawl_snapshots (property_id, label) VALUES (?, ?)",
                                  {propertyID, label}));
    id = ins.LastInsertId;
    // Issue lists are counted as stored: SEO findings plus security findings.
    // Whether a page has no main heading is read from its findings too: the
    // columns come from the index that holds them, never from the page rows
    // with their bodies.
    TRY(tx.ExecContext(
        ctx_,
        "INSERT INTO scrape_result_snapshots "
        "(snapshot_id, url, status_code, title, description, redirect_chain, h1_missing, issue_count) "
        "SELECT ?, url, status_code, title, description, redirect_chain, "
        "(CASE WHEN seo_verification_errors IS NULL OR TRIM(seo_verification_errors) IN ('', '[]', 'null') THEN 0 "
        "ELSE EXISTS (SELECT 1 FROM json_each(seo_verification_errors) WHERE json_extract(value, '$.category') = 'h1' "
        "AND json_extract(value, '$.message') = 'Missing H1 heading') END), "
        "(CASE WHEN seo_verification_errors IS NULL OR TRIM(seo_verification_errors) IN ('', '[]', 'null') THEN 0 "
        "ELSE (SELECT COUNT(*) FROM json_each(seo_verification_errors)) END) + "
        "(CASE WHEN security_verification_errors IS NULL OR TRIM(security_verification_errors) IN ('', '[]', 'null') "
        "THEN 0 ELSE (SELECT COUNT(*) FROM json_each(security_verification_errors)) END) "
        "FROM scrape_results WHERE property_id = ?",
        {id, propertyID}));
    return base::Ok();
  }));
  return models::CrawlSnapshot{
      .ID = id, .PropertyID = propertyID, .CreatedAt = localRFC3339(std::time(nullptr)), .Label = label};
}

base::Result<std::vector<models::CrawlSnapshot>> AppService::ListCrawlSnapshots(int64_t propertyID) {
  logCall("ListCrawlSnapshots", {{"property_id", propertyID}});
  if (!db_) return base::Fail("database not available");
  return db::QueryAll<models::CrawlSnapshot>(
      *db_, ctx_,
      "SELECT id, property_id, created_at, label FROM crawl_snapshots WHERE property_id = ? ORDER BY created_at DESC",
      {propertyID}, [](db::Rows& r) -> base::Result<models::CrawlSnapshot> {
        models::CrawlSnapshot s;
        std::string created;
        db::NullString label;
        TRY(r.Scan(s.ID, s.PropertyID, created, label));
        auto t = base::ParseSQLiteTime(created);
        if (!t) t = base::ParseRFC3339(created);
        s.CreatedAt = t ? base::FormatRFC3339(*t) : created;
        s.Label = label.String;
        return s;
      });
}

namespace {

void appendCompareBool(std::string& out, std::string_view key, bool v) {
  out.append(key);
  out.append(v ? "true" : "false");
}

void appendCompareNumber(std::string& out, std::string_view key, int64_t v) {
  out.append(key);
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void appendCompareText(std::string& out, std::string_view key, std::string_view v) {
  out.append(key);
  base::json::AppendQuoted(out, v);
}

// One item as its record's codec writes it, the flags that are false and the
// figures that are 0 left out.
void appendCompareDiffItem(std::string& out, const models::CompareDiffItem& it) {
  appendCompareText(out, R"({"url":)", it.URL);
  appendCompareBool(out, R"(,"in_a_only":)", it.InAOnly);
  appendCompareBool(out, R"(,"in_b_only":)", it.InBOnly);
  appendCompareNumber(out, R"(,"status_code_a":)", it.StatusCodeA);
  appendCompareNumber(out, R"(,"status_code_b":)", it.StatusCodeB);
  appendCompareText(out, R"(,"title_a":)", it.TitleA);
  appendCompareText(out, R"(,"title_b":)", it.TitleB);
  appendCompareText(out, R"(,"description_a":)", it.DescriptionA);
  appendCompareText(out, R"(,"description_b":)", it.DescriptionB);
  appendCompareBool(out, R"(,"new_broken_in_b":)", it.NewBrokenInB);
  appendCompareText(out, R"(,"redirect_chain_a":)", it.RedirectChainA);
  appendCompareText(out, R"(,"redirect_chain_b":)", it.RedirectChainB);
  if (it.TitleChanged) out.append(R"(,"title_changed":true)");
  if (it.TitleRemoved) out.append(R"(,"title_removed":true)");
  if (it.DescriptionRemoved) out.append(R"(,"description_removed":true)");
  if (it.H1Removed) out.append(R"(,"h1_removed":true)");
  if (it.GscClicks != 0) appendCompareNumber(out, R"(,"gsc_clicks":)", it.GscClicks);
  if (it.GscImpressions != 0) appendCompareNumber(out, R"(,"gsc_impressions":)", it.GscImpressions);
  if (it.TrafficLoss) out.append(R"(,"traffic_loss":true)");
  out.push_back('}');
}

}  // namespace

// The answer is written straight from the two sides' rows as each item is
// made, never held as a list of records first: at a hundred thousand pages
// the records and their encoding through the writer cost more than reading
// the rows.
base::Result<base::json::RawMessage> AppService::CompareCrawlSnapshots(int64_t propertyID, int64_t snapshotA,
                                                                       int64_t snapshotB) {
  logCall("CompareCrawlSnapshots", {{"property_id", propertyID}, {"snapshot_a", snapshotA}, {"snapshot_b", snapshotB}});
  if (!db_) return base::Fail("database not available");
  // The traffic figures are refreshed first, then read beside the two sides.
  ensureAnalyticsCacheForProperty(propertyID, "", "");
  SnapshotSide a, b;
  std::optional<TrafficFigureTable> read;
  TRY(loadSides(ctx_, *db_, propertyID, snapshotA, snapshotB, a, b, [&] { read.emplace(ctx_, *db_, propertyID); }));
  const TrafficFigureTable& figures = *read;
  std::string key;
  // The figures and the traffic-loss flag, then the item onto the answer.
  auto finish = [&](models::CompareDiffItem& it, std::string& out) {
    it.GscClicks = it.GscImpressions = 0;
    if (!figures.empty()) {
      urls::MergeKeyInto(it.URL, key);
      if (const PageTrafficFigures* f = figures.find(key)) {
        it.GscClicks = f->GscClicks;
        it.GscImpressions = f->GscImpressions;
      }
    }
    it.TrafficLoss = it.GscClicks >= 1 && (it.NewBrokenInB || it.TitleChanged || it.TitleRemoved ||
                                           it.DescriptionRemoved || it.H1Removed);
    appendCompareDiffItem(out, it);
  };

  std::string out = R"({"snapshot_a_label":)";
  base::json::AppendQuoted(out, a.label);
  out.append(R"(,"snapshot_b_label":)");
  base::json::AppendQuoted(out, b.label);
  out.append(R"(,"items":)");
  if (a.rows.empty() && b.rows.empty()) {
    out.append("null}");
    return base::json::RawMessage{std::move(out)};
  }
  // About what an item costs besides its texts.
  size_t room = 0;
  for (const SnapshotSide* side : {&a, &b})
    for (const SnapshotRow& r : side->rows)
      room += 330 + r.URL.size() + r.Title.String.size() + r.Description.String.size() + r.RedirectChain.String.size();
  out.reserve(out.size() + room + 8);
  out.push_back('[');
  bool first = true;
  auto next = [&] {
    if (!first) out.push_back(',');
    first = false;
  };
  // Both sides are in address order: one walk pairs them. A's addresses come
  // first, then those only in B, each in address order. One record serves
  // every item in turn, its texts moved in from the rows.
  models::CompareDiffItem it;
  std::vector<SnapshotRow*> onlyB;
  size_t j = 0;
  for (SnapshotRow& ra : a.rows) {
    while (j < b.rows.size() && b.rows[j].URL < ra.URL) onlyB.push_back(&b.rows[j++]);
    it = models::CompareDiffItem{.StatusCodeA = ra.StatusCode.Int64,
                                 .TitleA = std::move(ra.Title.String),
                                 .DescriptionA = std::move(ra.Description.String),
                                 .RedirectChainA = std::move(ra.RedirectChain.String)};
    it.InAOnly = j == b.rows.size() || b.rows[j].URL != ra.URL;
    if (!it.InAOnly) {
      SnapshotRow& rb = b.rows[j++];
      it.StatusCodeB = rb.StatusCode.Int64;
      it.TitleB = std::move(rb.Title.String);
      it.DescriptionB = std::move(rb.Description.String);
      it.RedirectChainB = std::move(rb.RedirectChain.String);
      it.NewBrokenInB = brokenStatus(it.StatusCodeB) && it.StatusCodeA < 400;
      it.TitleChanged = it.TitleA != it.TitleB && !blank(it.TitleB);
      it.TitleRemoved = !blank(it.TitleA) && blank(it.TitleB);
      it.DescriptionRemoved = !blank(it.DescriptionA) && blank(it.DescriptionB);
      it.H1Removed = ra.H1Missing.Valid && rb.H1Missing.Valid && ra.H1Missing.Int64 == 0 && rb.H1Missing.Int64 != 0;
    }
    it.URL = std::move(ra.URL);
    next();
    finish(it, out);
  }
  while (j < b.rows.size()) onlyB.push_back(&b.rows[j++]);
  for (SnapshotRow* rb : onlyB) {
    it = models::CompareDiffItem{.URL = std::move(rb->URL),
                                 .InBOnly = true,
                                 .StatusCodeB = rb->StatusCode.Int64,
                                 .TitleB = std::move(rb->Title.String),
                                 .DescriptionB = std::move(rb->Description.String),
                                 .NewBrokenInB = brokenStatus(rb->StatusCode.Int64),
                                 .RedirectChainB = std::move(rb->RedirectChain.String)};
    next();
    finish(it, out);
  }
  out.append("]}");
  return base::json::RawMessage{std::move(out)};
}

std::optional<SnapshotMeta> AppService::latestSnapshotMeta(int64_t propertyID) {
  if (!db_) return std::nullopt;
  SnapshotMeta m;
  db::NullString label;
  auto st = db_->QueryRowContext(
                   ctx_, "SELECT id, label FROM crawl_snapshots WHERE property_id = ? ORDER BY created_at DESC LIMIT 1",
                   {propertyID})
                .Scan(m.ID, label);
  if (!st) return std::nullopt;
  m.Label = label.String;
  return m;
}

std::map<std::string, int64_t> AppService::snapshotIssueCountsByURL(int64_t snapshotID) {
  std::map<std::string, int64_t> out;
  if (!db_ || snapshotID == 0) return out;
  forEachSnapshotIssueCount(ctx_, *db_, snapshotID,
                            [&](const std::string& url, int64_t n) { out[urls::MergeKey(url)] = n; });
  return out;
}

namespace {

// Whether a stored field-data verdict passes. The cache keeps PageSpeed's
// overall category as it comes ("FAST", "AVERAGE", "SLOW", "NONE"); only
// "FAST" means every metric is good, which is what a pass is. "PASS" counts
// too, as a verdict written in those words.
bool cwvVerdictPasses(std::string_view verdict) { return verdict == "FAST" || verdict == "PASS"; }

}  // namespace

std::map<std::string, CWVSample> AppService::pagespeedSamplesByURL() {
  std::map<std::string, CWVSample> out;
  if (!db_) return out;
  auto rows = db_->QueryContext(ctx_,
                                "SELECT url, COALESCE(crux_lcp_ms, 0), COALESCE(core_web_vitals_assessment, '') "
                                "FROM pagespeed_cache WHERE strategy = 'mobile'");
  if (!rows) return out;
  for (;;) {
    auto more = rows->Next();
    if (!more || !*more) break;
    std::string url, verdict;
    int64_t lcp = 0;
    if (!rows->Scan(url, lcp, verdict)) continue;
    std::string key = urls::MergeKey(url);
    auto [at, fresh] = out.try_emplace(key, CWVSample{.LCPMs = lcp, .Pass = cwvVerdictPasses(verdict)});
    if (fresh) continue;
    at->second.LCPMs = std::max(at->second.LCPMs, lcp);
    at->second.Pass = at->second.Pass && cwvVerdictPasses(verdict);
  }
  return out;
}

int64_t medianInt64(std::vector<int64_t>& values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<std::string> topSchemaTypeNames(const std::map<std::string, int64_t>& tally, int n) {
  std::vector<std::string> out;
  if (tally.empty() || n < 1) return out;
  std::vector<std::pair<std::string, int64_t>> pairs(tally.begin(), tally.end());
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) {
    return x.second != y.second ? x.second > y.second : x.first < y.first;
  });
  for (size_t i = 0; i < pairs.size() && i < static_cast<size_t>(n); ++i) out.push_back(pairs[i].first);
  return out;
}

}  // namespace app
