#include "dashboard/metrics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/strings.h"
#include "db/side_by_side.h"
#include "urls/urls.h"
#include "verification/verification.h"

namespace dashboard {

namespace {

using models::DashboardMetrics;
using models::VerificationIssue;

bool blankList(std::string_view stored) {
  std::string_view t = base::TrimSpace(stored);
  return t.empty();
}

// accessibility_result holds a scan when it is present and says more than
// nothing: not blank, not "null", not "{}".
bool hasAccessibilityScan(bool isNull, std::string_view stored) {
  if (isNull) return false;
  std::string_view t = base::TrimSpace(stored);
  return !t.empty() && t != "null" && t != "{}";
}

struct IssueStats {
  SeverityTally seo;
  SeverityTally a11y;
  int64_t a11yPages = 0;
  std::map<std::string, int64_t> categories;
  int64_t pagesNamingAnError = 0;
  SEOListSeverities listed;
};

// Every issue of a list by severity, as the list decodes.
void tallyListed(SEOListSeverities& out, std::string_view severity) {
  if (severity == "error") ++out.errors;
  else if (severity == "warning") ++out.warnings;
  else ++out.others;
}
void tallyListed(SEOListSeverities& out, const std::vector<VerificationIssue>& issues) {
  for (const auto& issue : issues) tallyListed(out, issue.Severity);
}

using A11yByPage = std::unordered_map<int64_t, std::vector<VerificationIssue>>;

#define DASHBOARD_HAS_SEO_LIST DB_HAS_LIST("seo_verification_errors")

// A range of the listed pages' update times: newer than after (when set),
// at most upTo (when set). Ranges made from the same bounds take every page
// once, whatever its value.
struct UpdatedRange {
  std::optional<std::string> upTo, after;
};

// The SEO lists are read in ranges of update time side by side (decoding
// them is most of the dashboard's time, and a cold file answers several
// reads at once faster than one): as many ranges as there are readers to
// spare, at even steps between the newest and the oldest listed page, both
// found at the ends of the narrow index of those pages. Times that do not
// read as times make one range.
base::Result<std::vector<UpdatedRange>> seoListRanges(const base::Context& ctx, db::DBTX& raw, int64_t propertyID) {
  constexpr size_t kMaxRanges = 4;
  const size_t n = std::min(kMaxRanges, std::max<size_t>(db::ReadsAtOnce(&raw) / 2, 1));
  std::vector<UpdatedRange> out(1);
  if (n == 1) return out;
  auto end = [&](const char* order) -> base::Result<std::optional<std::string>> {
    auto rows = TRY(raw.QueryContext(ctx,
                                     std::string("SELECT updated_at, typeof(updated_at) = 'text' FROM scrape_results "
                                                 "INDEXED BY idx_scrape_results_property_seo_updated WHERE "
                                                 "property_id = ? AND " DASHBOARD_HAS_SEO_LIST " ORDER BY updated_at ") +
                                         order + " LIMIT 1",
                                     {propertyID}));
    std::optional<std::string> got;
    if (TRY(rows.Next()) && rows.Int64(1) != 0) got = std::string(rows.TextView(0));
    TRY(rows.Close());
    return got;
  };
  const std::optional<std::string> newest = TRY(end("DESC")), oldest = TRY(end("ASC"));
  if (!newest || !oldest || *newest <= *oldest) return out;
  std::vector<std::string> bounds;
  for (size_t k = 1; k < n; ++k) {
    db::NullString bound;
    TRY(raw.QueryRowContext(ctx,
                            "SELECT datetime(strftime('%s', ?1) - (strftime('%s', ?1) - strftime('%s', ?2)) * ?3 / ?4, "
                            "'unixepoch')",
                            {*newest, *oldest, static_cast<int64_t>(k), static_cast<int64_t>(n)})
            .Scan(bound));
    if (!bound.Valid) return out;
    if (bounds.empty() || bound.String < bounds.back()) bounds.push_back(std::move(bound.String));
  }
  out.assign(bounds.size() + 1, {});
  for (size_t i = 0; i < bounds.size(); ++i) {
    out[i].after = bounds[i];
    out[i + 1].upTo = bounds[i];
  }
  return out;
}

// One range's SEO lists: the SEO tally, its categories, the pages naming an
// error and the listed severities, with the accessibility and mobile issues
// by page for the tally of those.
struct SEOListPart {
  IssueStats st;
  A11yByPage a11y;
};

base::Status tallySEOLists(const base::Context& ctx, db::DBTX& raw, int64_t propertyID, const MetricsParts& parts,
                           const UpdatedRange& range, SEOListPart& out) {
  IssueStats& st = out.st;
  // The condition is the pages-with-issues count's without its LIKE, which
  // is worked out here on the text as it goes by.
  std::string sql =
      "SELECT rowid, seo_verification_errors, typeof(seo_verification_errors) != 'blob' FROM scrape_results "
      "WHERE property_id = ? AND " DASHBOARD_HAS_SEO_LIST;
  std::vector<db::Arg> args{db::Arg(propertyID)};
  if (range.upTo) sql += " AND updated_at <= ?", args.emplace_back(std::string_view(*range.upTo));
  if (range.after) sql += " AND updated_at > ?", args.emplace_back(std::string_view(*range.after));
  auto rows = TRY(raw.QueryContext(ctx, sql, args));
  const bool lean = !parts.accessibility && !parts.categories;
  std::vector<VerificationIssue> seo, all, untrimmed;
  while (TRY(rows.Next())) {
    const std::string_view text = rows.TextView(1);
    if (rows.Int64(2) != 0 && NamesAnError(text)) ++st.pagesNamingAnError;
    if (blankList(text)) continue;
    // The severity tally decodes the text as stored, around blanks and
    // all; the list is the same one whenever there are none.
    const bool asStored = base::TrimSpace(text).size() == text.size();
    if (lean) {
      // Without the accessibility tally and the categories only each
      // issue's category and severity count: the list is not built.
      int64_t issues = 0, errors = 0, warnings = 0, infos = 0;
      verification::ForEachParsedIssue(text, [&](std::string_view category, std::string_view severity) {
        ++st.listed.entries;
        if (asStored) tallyListed(st.listed, severity);
        if (isAccessibilityOrMobileCategory(category)) return;
        ++issues;
        errors += severity == "error";
        warnings += severity == "warning";
        infos += severity == "info";
      });
      if (!asStored)
        if (untrimmed.clear(); verification::DecodeIssueList(text, untrimmed)) tallyListed(st.listed, untrimmed);
      st.seo.addCounts(issues, errors, warnings, infos);
      continue;
    }
    seo.clear();
    const int64_t page = rows.Int64(0);
    all = verification::ParseIssues(text);
    st.listed.entries += static_cast<int64_t>(all.size());
    if (asStored) {
      tallyListed(st.listed, all);
    } else if (untrimmed.clear(); verification::DecodeIssueList(text, untrimmed)) {
      tallyListed(st.listed, untrimmed);
    }
    for (auto& issue : all) {
      if (!isAccessibilityOrMobileIssue(issue)) seo.push_back(std::move(issue));
      else if (parts.accessibility) out.a11y[page].push_back(std::move(issue));
    }
    if (parts.categories)
      for (const auto& issue : seo)
        if (!issue.Category.empty()) ++st.categories[issue.Category];
    st.seo.addPage(seo);
  }
  return base::Ok();
}

// Without the accessibility tally its rows are still stepped through, so
// that a read that fails fails the figures all the same.
base::Status readAccessibilityLists(const base::Context& ctx, db::DBTX& raw, int64_t propertyID,
                                    const MetricsParts& parts, A11yByPage& out) {
  auto rows = TRY(raw.QueryContext(
      ctx,
      "SELECT rowid, accessibility_verification_errors FROM scrape_results WHERE property_id = ? AND " DB_HAS_LIST(
          "accessibility_verification_errors"),
      {propertyID}));
  while (TRY(rows.Next())) {
    if (!parts.accessibility || blankList(rows.TextView(1))) continue;
    auto issues = verification::ParseIssues(rows.TextView(1));
    if (issues.empty()) continue;
    auto& list = out[rows.Int64(0)];
    for (auto& issue : issues) list.push_back(std::move(issue));
  }
  return base::Ok();
}

// Values that are no scan by their exact text are outside the index; the
// rest are checked as the scan test reads them.
base::Status readAccessibilityScans(const base::Context& ctx, db::DBTX& raw, int64_t propertyID,
                                    const MetricsParts& parts, A11yByPage& out) {
  auto rows = TRY(raw.QueryContext(ctx,
                                   "SELECT rowid, accessibility_result FROM scrape_results WHERE property_id = ? AND "
                                   "accessibility_result IS NOT NULL AND "
                                   "accessibility_result NOT IN ('', 'null', '{}')",
                                   {propertyID}));
  while (TRY(rows.Next()))
    if (parts.accessibility && hasAccessibilityScan(rows.IsNull(1), rows.TextView(1))) out.try_emplace(rows.Int64(0));
  return base::Ok();
}

void addTally(SeverityTally& into, const SeverityTally& part) {
  into.pagesWithWarnings += part.pagesWithWarnings;
  into.pagesWithSuggestions += part.pagesWithSuggestions;
  into.pagesWithImprovements += part.pagesWithImprovements;
  into.pagesScored += part.pagesScored;
  // Page scores are whole numbers: their sum is the same in any order.
  into.scoreSum += part.scoreSum;
  for (const auto& [severity, n] : part.severityCounts) into.severityCounts[severity] += n;
}

// The property's issue lists, read from the indexes that hold them (only
// pages whose list says something are in them), so the page rows and their
// bodies are never walked; then the pages with an accessibility scan, from
// the index of those. A page's accessibility and mobile findings (from
// either list) are tallied as one page, as the page has them; the
// categories are counted as the issues go by. Parts left out are not
// tallied; the SEO tally still leaves the accessibility and mobile issues of
// the SEO lists out. Every figure is a count or a sum of whole numbers, so
// the reads' parts are added up in any order.
base::Result<IssueStats> loadSEOIssueStats(const base::Context& ctx, db::DBTX& raw, int64_t propertyID,
                                           const MetricsParts& parts) {
  const std::vector<UpdatedRange> ranges = TRY(seoListRanges(ctx, raw, propertyID));
  std::vector<SEOListPart> seoParts(ranges.size());
  std::vector<base::Status> seoRead(ranges.size(), base::Ok());
  A11yByPage a11yLists, scans;
  base::Status listsRead = base::Ok(), scansRead = base::Ok();
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < ranges.size(); ++i)
    tasks.push_back([&, i] { seoRead[i] = tallySEOLists(ctx, raw, propertyID, parts, ranges[i], seoParts[i]); });
  tasks.push_back([&] { listsRead = readAccessibilityLists(ctx, raw, propertyID, parts, a11yLists); });
  tasks.push_back([&] { scansRead = readAccessibilityScans(ctx, raw, propertyID, parts, scans); });
  db::RunSideBySide(tasks, db::ReadsAtOnce(&raw));
  for (const base::Status& st : seoRead)
    if (!st) return std::unexpected(st.error());
  if (!listsRead) return std::unexpected(listsRead.error());
  if (!scansRead) return std::unexpected(scansRead.error());

  IssueStats st;
  A11yByPage a11yByPage;
  for (SEOListPart& part : seoParts) {
    addTally(st.seo, part.st.seo);
    for (const auto& [category, n] : part.st.categories) st.categories[category] += n;
    st.pagesNamingAnError += part.st.pagesNamingAnError;
    st.listed.errors += part.st.listed.errors;
    st.listed.warnings += part.st.listed.warnings;
    st.listed.others += part.st.listed.others;
    st.listed.entries += part.st.listed.entries;
    for (auto& [page, list] : part.a11y) a11yByPage[page] = std::move(list);
  }
  for (auto& [page, list] : a11yLists) {
    auto& into = a11yByPage[page];
    for (auto& issue : list) into.push_back(std::move(issue));
  }
  for (const auto& [page, none] : scans) a11yByPage.try_emplace(page);
  for (const auto& [page, list] : a11yByPage) {
    (void)page;
    if (parts.categories)
      for (const auto& issue : list)
        if (!issue.Category.empty()) ++st.categories[issue.Category];
    st.a11y.addPage(list);
    ++st.a11yPages;
  }
  return st;
}

// The pages with a security list, on a connection of the pool's: the same
// statement as the query's, which counts them from the index that holds no
// list.
base::Result<int64_t> countPagesWithSecurityIssues(const base::Context& ctx, db::DBTX& raw, int64_t propertyID) {
  int64_t n = 0;
  TRY(raw.QueryRowContext(ctx, db::sql::CountScrapeResultsWithSecurityVerificationErrorsByProperty, {propertyID})
          .Scan(n));
  return n;
}

// Words are the blanks between them plus one: only the plain space
// separates words, which keeps the count inside one aggregate query.
void countWordsInText(const base::Context& ctx, db::DBTX& raw, int64_t id, DashboardMetrics& m) {
  int64_t words = 0;
  if (!raw.QueryRowContext(ctx,
                           "SELECT COALESCE(SUM(CASE WHEN text IS NULL OR TRIM(text) = '' THEN 0 "
                           "ELSE LENGTH(TRIM(text)) - LENGTH(REPLACE(TRIM(text), ' ', '')) + 1 END), 0) "
                           "FROM scrape_results WHERE property_id = ?",
                           {id})
           .Scan(words))
    return;
  m.TotalWords = words;
  if (m.TotalResults > 0) m.AvgWordsPerPage = static_cast<double>(m.TotalWords) / static_cast<double>(m.TotalResults);
}

// The responses, redirects, timings, sums and buckets of every page in one
// pass over the figures index (each was a pass of its own). A failed read
// leaves them all at 0.
void fillPageFigures(const base::Context& ctx, db::DBTX& raw, int64_t id, DashboardMetrics& m) {
  int64_t non200 = 0, maxRedirects = 0, maxResponse = 0, words = 0, images = 0, internal = 0, external = 0;
  double avgRedirects = 0, avgResponse = 0;
  int64_t s200, s3xx, s4xx, s5xx, sUnknown, r0, r1, r2, r3;
  auto st = raw.QueryRowContext(ctx,
                                "SELECT COALESCE(SUM(CASE WHEN status_code IS NOT NULL AND status_code != 200 "
                                "THEN 1 ELSE 0 END), 0), "
                                "COALESCE(AVG(redirect_count), 0), COALESCE(MAX(redirect_count), 0), "
                                "COALESCE(AVG(response_time_ms), 0), COALESCE(MAX(response_time_ms), 0), "
                                "COALESCE(SUM(word_count), 0), COALESCE(SUM(image_count), 0), "
                                "COALESCE(SUM(internal_links_count), 0), COALESCE(SUM(external_links_count), 0), "
                                "COALESCE(SUM(CASE WHEN status_code = 200 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN status_code >= 300 AND status_code < 400 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN status_code >= 400 AND status_code < 500 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN status_code >= 500 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN status_code IS NULL THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN COALESCE(redirect_count, 0) = 0 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN COALESCE(redirect_count, 0) = 1 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN COALESCE(redirect_count, 0) = 2 THEN 1 ELSE 0 END), 0), "
                                "COALESCE(SUM(CASE WHEN COALESCE(redirect_count, 0) >= 3 THEN 1 ELSE 0 END), 0) "
                                "FROM scrape_results WHERE property_id = ?",
                                {id})
                .Scan(non200, avgRedirects, maxRedirects, avgResponse, maxResponse, words, images, internal, external,
                      s200, s3xx, s4xx, s5xx, sUnknown, r0, r1, r2, r3);
  if (!st) return;
  m.Non200Count = non200;
  m.AvgRedirects = avgRedirects;
  m.MaxRedirects = maxRedirects;
  m.AvgResponseTimeMs = avgResponse;
  m.MaxResponseTimeMs = maxResponse;
  // Stored word counts, when there are any, stand for the words counted in
  // the text: the text, the largest column read, is then not read at all.
  if (words > 0) {
    m.TotalWords = words;
    if (m.TotalResults > 0) m.AvgWordsPerPage = static_cast<double>(words) / static_cast<double>(m.TotalResults);
  } else {
    countWordsInText(ctx, raw, id, m);
  }
  m.TotalImages = images;
  m.InternalLinksCount = internal;
  m.ExternalLinksCount = external;
  m.Status200Count = s200;
  m.Status3xxCount = s3xx;
  m.Status4xxCount = s4xx;
  m.Status5xxCount = s5xx;
  m.StatusUnknownCount = sUnknown;
  m.Redirect0Count = r0;
  m.Redirect1Count = r1;
  m.Redirect2Count = r2;
  m.Redirect3PlusCount = r3;
}

// The pages answering another status than 200, from the index on status
// codes: the figure fillPageFigures gives as Non200Count. A failed read
// leaves it at 0, as there.
void fillNon200Count(const base::Context& ctx, db::DBTX& raw, int64_t id, DashboardMetrics& m) {
  int64_t n = 0;
  if (raw.QueryRowContext(ctx,
                          "SELECT COUNT(*) FROM scrape_results WHERE property_id = ? AND status_code IS NOT NULL AND "
                          "status_code != 200",
                          {id})
          .Scan(n))
    m.Non200Count = n;
}

void fillAverageSecurityGrade(const base::Context& ctx, db::DBTX& raw, int64_t id, DashboardMetrics& m) {
  auto rows = raw.QueryContext(ctx,
                               "SELECT security_grade FROM scrape_results WHERE property_id = ? AND "
                               "security_grade IS NOT NULL AND TRIM(security_grade) != ''",
                               {id});
  if (!rows) return;
  double sum = 0;
  int64_t n = 0;
  for (;;) {
    auto more = rows->Next();
    if (!more || !*more) break;
    double s = gradeToScore(rows->TextView(0));
    if (s < 0) continue;
    sum += s;
    ++n;
  }
  if (n > 0) m.AverageSecurityGrade = scoreToGrade(sum / static_cast<double>(n));
}

// Groups of pages sharing a content hash, as the duplicate-content list
// groups them, with their members' addresses: read in hash order from the
// index that holds both, a group being a run of one hash (a BLOB hash is
// another value than the text of the same bytes, as in a GROUP BY).
void fillDuplicateSummary(const base::Context& ctx, db::DBTX& raw, int64_t id, DashboardMetrics& m) {
  auto rows = raw.QueryContext(ctx,
                               "SELECT content_hash, typeof(content_hash) = 'blob', url FROM scrape_results "
                               "WHERE property_id = ? AND content_hash IS NOT NULL AND TRIM(content_hash) != '' "
                               "ORDER BY content_hash",
                               {id});
  if (!rows) return;  // a failed read leaves both figures at 0
  int64_t count = 0, pages = 0, rowsInGroup = 0;
  std::string hash;
  bool blob = false;
  // Most groups are one page: a group's first address waits in a buffer of
  // its own and joins the members only when a second row comes.
  std::string first;
  std::vector<std::string> members;
  auto closeGroup = [&] {
    if (rowsInGroup > 1 && !urls::IsHostVariantGroup(members)) {
      ++count;
      pages += static_cast<int64_t>(members.size());
    }
    members.clear();
    rowsInGroup = 0;
  };
  for (;;) {
    auto more = rows->Next();
    if (!more) return;
    if (!*more) break;
    const bool isBlob = rows->Int64(1) != 0;
    if (rowsInGroup == 0 || isBlob != blob || rows->TextView(0) != hash) {
      closeGroup();
      hash = rows->TextView(0);
      blob = isBlob;
    }
    ++rowsInGroup;
    std::string_view u = base::TrimSpace(rows->TextView(2));
    if (rowsInGroup == 1) {
      first.assign(u);
      continue;
    }
    if (rowsInGroup == 2 && !first.empty()) members.push_back(first);
    if (!u.empty()) members.emplace_back(u);
  }
  closeGroup();
  m.DuplicateGroupCount = count;
  m.DuplicatePageCount = pages;
}

}  // namespace

void SeverityTally::addPage(const std::vector<VerificationIssue>& issues) {
  int64_t errors = 0, warnings = 0, infos = 0;
  for (const auto& i : issues) {
    if (i.Severity == "error") ++errors;
    else if (i.Severity == "warning") ++warnings;
    else if (i.Severity == "info") ++infos;
  }
  addCounts(static_cast<int64_t>(issues.size()), errors, warnings, infos);
}

void SeverityTally::addCounts(int64_t issues, int64_t errors, int64_t warnings, int64_t infos) {
  if (issues == 0) return;
  severityCounts["error"] += errors;
  severityCounts["warning"] += warnings;
  severityCounts["info"] += infos;
  int64_t penalty = std::min<int64_t>(24 * errors + 3 * warnings + 2 * infos, 100);
  scoreSum += static_cast<double>(100 - penalty);
  ++pagesScored;
  if (warnings > 0) ++pagesWithWarnings;
  if (infos > 0) ++pagesWithSuggestions;
  if (warnings > 0 || infos > 0) ++pagesWithImprovements;
}

int64_t SeverityTally::score(int64_t n) const {
  if (n < 1) return 0;
  double clean = static_cast<double>(std::max<int64_t>(0, n - pagesScored));
  double s = (scoreSum + clean * 100) / static_cast<double>(n);
  return static_cast<int64_t>(std::round(std::clamp(s, 0.0, 100.0)));
}

bool isAccessibilityOrMobileIssue(const VerificationIssue& issue) { return isAccessibilityOrMobileCategory(issue.Category); }

bool isAccessibilityOrMobileCategory(std::string_view category) {
  const std::string_view t = base::TrimSpace(category);
  // Every issue of every list passes here: a category of ASCII letters only
  // lowers as ASCII, without a copy; any other goes the Unicode way.
  if (std::none_of(t.begin(), t.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }))
    return base::AsciiEqualFold(t, "accessibility") || base::AsciiEqualFold(t, "mobile");
  std::string c = base::ToLower(t);
  return c == "accessibility" || c == "mobile";
}

double gradeToScore(std::string_view grade) {
  std::string g = base::ToUpper(base::TrimSpace(grade));
  if (g == "A+") return 4.33;
  if (g == "A") return 4;
  if (g == "B") return 3;
  if (g == "C") return 2;
  if (g == "D") return 1;
  if (g == "F") return 0;
  return -1;
}

std::string scoreToGrade(double mean) {
  if (mean >= 4.16) return "A+";
  if (mean >= 3.5) return "A";
  if (mean >= 2.5) return "B";
  if (mean >= 1.5) return "C";
  if (mean >= 0.5) return "D";
  return "F";
}

bool NamesAnError(std::string_view stored) {
  // LIKE reads the text up to its first NUL and folds ASCII letters only.
  stored = stored.substr(0, stored.find('\0'));
  constexpr std::string_view needle = "\"severity\":\"error\"";
  for (size_t at = stored.find('"'); at != std::string_view::npos && stored.size() - at >= needle.size();
       at = stored.find('"', at + 1))
    if ((stored[at + 1] | 0x20) == 's' && base::AsciiEqualFold(stored.substr(at, needle.size()), needle)) return true;
  return false;
}

base::Result<int64_t> CountPagesWithSEOErrors(const base::Context& ctx, db::DBTX& raw, int64_t propertyID) {
  auto rows = TRY(raw.QueryContext(
      ctx,
      "SELECT seo_verification_errors, typeof(seo_verification_errors) != 'blob' FROM scrape_results "
      "WHERE property_id = ? AND " DASHBOARD_HAS_SEO_LIST,
      {propertyID}));
  int64_t n = 0;
  while (TRY(rows.Next())) n += rows.Int64(1) != 0 && NamesAnError(rows.TextView(0));
  return n;
}

base::Result<DashboardMetrics> GetMetrics(const base::Context& ctx, const db::Queries& q, db::DBTX* raw,
                                          int64_t propertyID, SEOListSeverities* listed, MetricsParts parts) {
  DashboardMetrics m;
  auto fail = [](const base::Error& e) -> base::Result<DashboardMetrics> { return std::unexpected(e); };
  auto total = q.CountScrapeResultsByProperty(ctx, propertyID);
  if (!total) return fail(total.error());
  // With a raw handle the pages with an error are counted as their lists
  // are read.
  if (!raw) {
    auto withErrors = q.CountScrapeResultsWithSEOVerificationErrorsByProperty(ctx, propertyID);
    if (!withErrors) return fail(withErrors.error());
    m.PagesWithIssues = *withErrors;
  }
  m.TotalResults = *total;
  if (!raw) {
    auto withSecurity = q.CountScrapeResultsWithSecurityVerificationErrorsByProperty(ctx, propertyID);
    if (!withSecurity) return fail(withSecurity.error());
    m.PagesWithSecurityIssues = *withSecurity;
  }

  IssueStats stats;
  if (raw) {
    // The issue lists, the security count and the page figures are reads of
    // their own, each filling other fields: on a pool they run side by side.
    // The figures of a call whose count or lists fail to read are dropped
    // with it.
    std::optional<base::Result<IssueStats>> loaded;
    std::optional<base::Result<int64_t>> withSecurity;
    db::RunSideBySide({[&] { withSecurity = countPagesWithSecurityIssues(ctx, *raw, propertyID); },
                       [&] { loaded = loadSEOIssueStats(ctx, *raw, propertyID, parts); },
                       [&] {
                         if (parts.pageFigures) fillPageFigures(ctx, *raw, propertyID, m);
                         else fillNon200Count(ctx, *raw, propertyID, m);
                       },
                       [&] { fillDuplicateSummary(ctx, *raw, propertyID, m); },
                       [&] { fillAverageSecurityGrade(ctx, *raw, propertyID, m); }},
                      db::ReadsAtOnce(raw));
    if (!*withSecurity) return fail(withSecurity->error());
    m.PagesWithSecurityIssues = **withSecurity;
    if (!*loaded) return fail(loaded->error());
    stats = std::move(**loaded);
    m.PagesWithIssues = stats.pagesNamingAnError;
    if (listed) *listed = stats.listed;
  }
  m.ImprovementOpportunityScore = stats.seo.score(m.TotalResults);
  m.AccessibilityUsabilityScore = stats.a11y.score(stats.a11yPages);
  m.PagesWithWarnings = stats.seo.pagesWithWarnings;
  m.PagesWithSuggestions = stats.seo.pagesWithSuggestions;
  m.PagesWithImprovements = stats.seo.pagesWithImprovements;
  if (raw) m.IssueCountBySeverity = stats.seo.severityCounts;
  m.PagesWithAccessibilityUsabilityIssues = stats.a11y.pagesScored;
  m.AccessibilityUsabilityAvailable = stats.a11yPages > 0;
  m.IssueCountByCategory = std::move(stats.categories);
  return m;
}

}  // namespace dashboard
