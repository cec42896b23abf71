// The export frame: the window check, the save dialog, the proposed file
// name and the writing of the chosen file; and the exports of the CSV the
// front end composed, the stored pages as JSON Lines, the dashboard summary
// and the Search Console CSV.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "app/calllog.h"
#include "app/export_service.h"
#include "app/service.h"
#include "base/log.h"
#include "base/strings.h"
#include "fmt/format.h"
#include "results/results.h"
#include "schema/validator.h"

namespace app {

namespace {

// The dashboard figures as they are exported, every member always written.
struct dashboardSummaryExport {
  std::string ExportedAt;
  int64_t PropertyID = 0;
  std::string PropertyName;
  int64_t TotalPages = 0;
  int64_t PagesWithIssues = 0;
  int64_t PagesWithWarnings = 0;
  int64_t PagesWithSuggestions = 0;
  int64_t PagesWithImprovements = 0;
  int64_t ImprovementOpportunityScore = 0;
  std::optional<std::map<std::string, int64_t>> IssueCountBySeverity;
  int64_t Non200Count = 0;
  int64_t TotalWords = 0;
  double AvgWordsPerPage = 0;
  int64_t TotalImages = 0;
  int64_t InternalLinksCount = 0;
  int64_t ExternalLinksCount = 0;
  double AvgRedirects = 0;
  int64_t MaxRedirects = 0;
  double AvgResponseTimeMs = 0;
  int64_t MaxResponseTimeMs = 0;
  std::map<std::string, int64_t> IssueCountByCategory;
};

JSON_RECORD(dashboardSummaryExport, JSON_FIELD(dashboardSummaryExport, ExportedAt, "exported_at"),
            JSON_FIELD(dashboardSummaryExport, PropertyID, "property_id"),
            JSON_FIELD(dashboardSummaryExport, PropertyName, "property_name"),
            JSON_FIELD(dashboardSummaryExport, TotalPages, "total_pages"),
            JSON_FIELD(dashboardSummaryExport, PagesWithIssues, "pages_with_issues"),
            JSON_FIELD(dashboardSummaryExport, PagesWithWarnings, "pages_with_warnings"),
            JSON_FIELD(dashboardSummaryExport, PagesWithSuggestions, "pages_with_suggestions"),
            JSON_FIELD(dashboardSummaryExport, PagesWithImprovements, "pages_with_improvements"),
            JSON_FIELD(dashboardSummaryExport, ImprovementOpportunityScore, "improvement_opportunity_score"),
            JSON_FIELD(dashboardSummaryExport, IssueCountBySeverity, "issue_count_by_severity",
                       base::json::EmptyList),
            JSON_FIELD(dashboardSummaryExport, Non200Count, "non_200_count"),
            JSON_FIELD(dashboardSummaryExport, TotalWords, "total_words"),
            JSON_FIELD(dashboardSummaryExport, AvgWordsPerPage, "avg_words_per_page"),
            JSON_FIELD(dashboardSummaryExport, TotalImages, "total_images"),
            JSON_FIELD(dashboardSummaryExport, InternalLinksCount, "internal_links_count"),
            JSON_FIELD(dashboardSummaryExport, ExternalLinksCount, "external_links_count"),
            JSON_FIELD(dashboardSummaryExport, AvgRedirects, "avg_redirects"),
            JSON_FIELD(dashboardSummaryExport, MaxRedirects, "max_redirects"),
            JSON_FIELD(dashboardSummaryExport, AvgResponseTimeMs, "avg_response_time_ms"),
            JSON_FIELD(dashboardSummaryExport, MaxResponseTimeMs, "max_response_time_ms"),
            JSON_FIELD(dashboardSummaryExport, IssueCountByCategory, "issue_count_by_category",
                       base::json::EmptyList))


dashboardSummaryExport dashboardSummaryExportFromMetrics(int64_t propertyID, const std::string& name,
                                                         const models::DashboardMetrics& m, base::SysTime now) {
  return dashboardSummaryExport{
      .ExportedAt = base::FormatRFC3339(now),
      .PropertyID = propertyID,
      .PropertyName = name,
      .TotalPages = m.TotalResults,
      .PagesWithIssues = m.PagesWithIssues,
      .PagesWithWarnings = m.PagesWithWarnings,
      .PagesWithSuggestions = m.PagesWithSuggestions,
      .PagesWithImprovements = m.PagesWithImprovements,
      .ImprovementOpportunityScore = m.ImprovementOpportunityScore,
      .IssueCountBySeverity = m.IssueCountBySeverity,
      .Non200Count = m.Non200Count,
      .TotalWords = m.TotalWords,
      .AvgWordsPerPage = m.AvgWordsPerPage,
      .TotalImages = m.TotalImages,
      .InternalLinksCount = m.InternalLinksCount,
      .ExternalLinksCount = m.ExternalLinksCount,
      .AvgRedirects = m.AvgRedirects,
      .MaxRedirects = m.MaxRedirects,
      .AvgResponseTimeMs = m.AvgResponseTimeMs,
      .MaxResponseTimeMs = m.MaxResponseTimeMs,
      .IssueCountByCategory = m.IssueCountByCategory,
  };
}

std::string encodeDashboardSummary(const dashboardSummaryExport& doc) {
  return exports::indentJSON(base::json::Marshal(doc));
}

}  // namespace

void DialogExports::Bind(binding::Registry& r) {
  binding::Binder<DialogExports> b(r, this);
  b.Add("SaveVerificationsCSV", &DialogExports::SaveVerificationsCSV);
  b.Add("ExportAnalyticsSectionCSV", &DialogExports::ExportAnalyticsSectionCSV);
  b.Add("ExportSearchConsoleCSV", &DialogExports::ExportSearchConsoleCSV);
  b.Add("ExportWebpagesJSONL", &DialogExports::ExportWebpagesJSONL);
  b.Add("ExportClientReport", &DialogExports::ExportClientReport);
  b.Add("ExportDashboardSummary", &DialogExports::ExportDashboardSummary);
  b.Add("PreviewGeneratedSitemapCount", &DialogExports::PreviewGeneratedSitemapCount);
  b.Add("ExportGeneratedSitemap", &DialogExports::ExportGeneratedSitemap);
  b.Add("SaveCompetitorReportExport", &DialogExports::SaveCompetitorReportExport);
  b.Add("OpenExportFolder", &DialogExports::OpenExportFolder);
  b.Add("ExportWriter", &DialogExports::ExportWriter);
}

// ---- the frame

base::Result<std::string> showSaveDialog(SaveDialogHost& dialogs, const std::string& title, const std::string& name,
                                         const FileFilter& kind) {
  FileDialog d{.title = title, .suggestedName = name, .filters = {kind, {"All files", {"*"}}}};
  return TRY_WRAP("save dialog", dialogs.ShowSaveDialog(d));
}

base::Result<std::string> saveWholeFile(SaveDialogHost& dialogs, const std::string& title, const std::string& name,
                                        const FileFilter& kind, std::string_view bytes, std::string_view writeMessage) {
  std::string path = TRY(showSaveDialog(dialogs, title, name, kind));
  if (path.empty()) return path;
  TRY_WRAP(writeMessage, exports::writeFileWhole(path, bytes));
  return path;
}

base::Result<std::string> saveCSVDialog(SaveDialogHost* dialogs, const std::string& title, const std::string& name,
                                        const std::string& csv) {
  if (!dialogs) return std::unexpected(exports::HeadlessError());
  std::string bytes;
  bytes.reserve(exports::kUTF8BOM.size() + csv.size());
  bytes.append(exports::kUTF8BOM).append(csv);
  return saveWholeFile(*dialogs, title, name, {"CSV files (*.csv)", {"*.csv"}}, bytes, "write file");
}

std::string exportStem(const db::Property& p, base::SysTime now) {
  return exports::fileNameStem(p.Name, p.ID) + "-" + exports::dateStamp(now);
}

base::Result<db::Property> ExportService::property(const base::Context& ctx, int64_t propertyID) const {
  if (!queries_) return base::Fail("app not initialised");
  return TRY_WRAP("get property", queries_->GetProperty(ctx, propertyID));
}

std::pair<std::string, std::string> ExportService::window(const std::string& start, const std::string& end) const {
  if (!start.empty() && !end.empty()) return {start, end};
  return {base::LocalDate(service_->now(), -28), base::LocalDate(service_->now())};
}

void DialogExports::remember(const std::string& path) {
  std::lock_guard l(mu_);
  exported_.insert(path);
}

base::Result<std::string> DialogExports::SaveVerificationsCSV(const std::string& fileName, const std::string& csv) {
  auto path = TRY(saveCSVDialog(dialogs_, "Save verifications CSV", fileName, csv));
  if (!path.empty()) remember(path);
  return path;
}

base::Status DialogExports::OpenExportFolder(const std::string& path) {
  // Only folders of files this run exported: the front end must not be able
  // to open arbitrary places on the disk.
  {
    std::lock_guard l(mu_);
    if (!exported_.contains(path)) return base::Fail("not an exported file", base::ErrorKind::Invalid);
  }
  if (!shell_) return std::unexpected(exports::HeadlessError());
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  std::string uri = "file://";
  for (unsigned char c : dir) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      uri += char(c);
    else
      uri += fmt::format("%{:02X}", c);
  }
  shell_->LaunchURI(uri);
  return base::Ok();
}

// ---- the stored pages as JSON Lines

base::Result<std::string> DialogExports::ExportWebpagesJSONL(int64_t propertyID) {
  logCall("ExportWebpagesJSONL", {{"property_id", propertyID}});
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  db::Property p = TRY(writer_.property(writer_.ctx_, propertyID));
  std::string path = TRY(showSaveDialog(*dialogs_, "Export webpages (JSONL)",
                                        fmt::format("webpages-{}.jsonl", exportStem(p, writer_->now())),
                                        {"JSONL files (*.jsonl)", {"*.jsonl"}}));
  if (path.empty()) return path;
  int fd = exports::createExportFile(path, 0666);
  if (fd < 0) return base::FailWrap("create file", exports::pathError("open", path, errno));
  remember(path);
  exports::FdSink file(fd, path);
  exports::BufferedSink sink(file);
  auto st = writer_.ExportWebpagesJSONLToWriter(writer_.ctx_, sink, propertyID);
  if (st)
    if (auto flushed = sink.Flush(); !flushed) st = base::FailWrap("write", flushed.error());
  ::close(fd);  // what was written stays; a close failure changes nothing for the caller
  if (!st) return std::unexpected(st.error());
  return path;
}

namespace {

#define QV_EXPORT_SCAN(col, M, T, P, I, U) row.M,
// One row of the page list with its traffic figures, as the page list reads it.
base::Result<db::ListScrapeResultsWithAnalyticsByPropertyRow> readPageWithFigures(db::Rows& r) {
  db::ListScrapeResultsWithAnalyticsByPropertyRow row;
  TRY(r.Scan(DB_PAGE_FIELDS(QV_EXPORT_SCAN) row.UpdatedAt, row.GscClicks, row.GscImpressions, row.GaSessions,
             row.GaPageViews, row.GaBounceRate, row.GaAvgSessionDuration));
  return row;
}
#undef QV_EXPORT_SCAN

using PageRow = db::ListScrapeResultsWithAnalyticsByPropertyRow;

// About how many bytes a row holds in memory: its texts, and a word for each
// other column.
size_t columnBytes(const db::NullString& v) { return v.String.size(); }
size_t columnBytes(const std::string& v) { return v.size(); }
size_t columnBytes(const auto&) { return sizeof(int64_t); }
#define QV_EXPORT_BYTES(col, M, T, P, I, U) +columnBytes(row.M)
size_t rowBytes(const PageRow& row) { return 0 DB_PAGE_FIELDS(QV_EXPORT_BYTES); }
#undef QV_EXPORT_BYTES

// Turns a batch of page rows into their JSON lines (the record the page list
// gives for each row, without the line feed) on a few threads, each taking a
// contiguous share of the rows; a line depends only on its row, so the lines
// are the same whichever thread made them, and they are handed back in row
// order.
//
// Every JSON-LD check of one export is made against one vocabulary, taken
// when the export begins, and each thread keeps the findings of the JSON-LD
// texts it has checked: the same text parses to the same value, whose
// findings under one vocabulary and mode are always the same, and the pages
// of one template often carry the same block.
class LineEncoder {
 public:
  LineEncoder(std::string mode, size_t threads) : mode_(std::move(mode)) {
    shares_.resize(std::max<size_t>(threads, 1));
    for (size_t k = 1; k < shares_.size(); ++k)
      workers_.emplace_back([this, k] {
        for (;;) {
          {
            std::unique_lock l(mu_);
            posted_.wait(l, [&] { return stop_ || (rows_ && next_ < rows_->size()); });
            if (stop_) return;
          }
          work(shares_[k]);
        }
      });
    for (auto& share : shares_)
      share.validate = [this, &share](const base::json::Value& jsonld, std::string_view mode) {
        auto found = share.checked.find(share.text);
        if (found != share.checked.end()) return found->second;
        // The vocabulary is loaded when a page first has JSON-LD to check, as
        // the checks themselves would, so a site without any loads none.
        std::call_once(basisTaken_, [this] { basis_ = schema::CurrentValidationBasis(); });
        auto issues = schema::ToVerificationIssues(
            schema::ValidateAgainst(basis_, jsonld, schema::ValidateOptions{std::string(mode)}));
        // Kept small: a site whose every block differs gains nothing here,
        // and a block of megabytes is not kept at all.
        if (share.text.size() > kKeptTextBytes) return issues;
        if (share.checked.size() >= kKeptTexts) share.checked.clear();
        share.checked.emplace(share.text, issues);
        return issues;
      };
  }

  ~LineEncoder() {
    {
      std::lock_guard l(mu_);
      stop_ = true;
    }
    posted_.notify_all();
    for (auto& t : workers_) t.join();
  }

  // Hands the batch to the workers and returns at once: lines gets one line
  // per row, in the rows' order, and the rows' texts are taken. Neither may
  // be touched until finish returns.
  void post(std::vector<PageRow>& rows, std::vector<std::string>& lines) {
    lines.resize(rows.size());
    if (rows.empty()) return;
    {
      std::lock_guard l(mu_);
      rows_ = &rows;
      lines_ = &lines;
      next_ = done_ = 0;
    }
    posted_.notify_all();
  }
  // Encodes rows of the posted batch on this thread too, then waits for the
  // rest. Rows are claimed a few at a time, so a worker the machine leaves
  // waiting holds up at most the rows it has claimed.
  void finish() {
    work(shares_[0]);
    std::unique_lock l(mu_);
    finished_.wait(l, [&] { return rows_ == nullptr; });
  }

 private:
  static constexpr size_t kKeptTexts = 512;
  static constexpr size_t kKeptTextBytes = size_t(64) << 10;
  struct Share {
    std::string text;  // the JSON-LD text of the row being converted
    std::unordered_map<std::string, std::vector<models::VerificationIssue>> checked;
    results::JSONLDValidator validate;
    base::json::Writer writer;
  };

  void work(Share& share) {
    constexpr size_t kClaim = 8;
    std::unique_lock l(mu_);
    while (rows_ && next_ < rows_->size()) {
      const size_t from = next_, to = std::min(rows_->size(), from + kClaim);
      next_ = to;
      std::vector<PageRow>& rows = *rows_;
      std::vector<std::string>& lines = *lines_;
      l.unlock();
      for (size_t i = from; i < to; ++i) encodeOne(share, rows[i], lines[i]);
      l.lock();
      done_ += to - from;
      if (done_ == rows.size()) {
        rows_ = nullptr;
        lines_ = nullptr;
        finished_.notify_all();
      }
    }
  }

  void encodeOne(Share& share, PageRow& row, std::string& line) {
    share.text = row.JsonldJson.Valid ? row.JsonldJson.String : std::string();
    // The record borrows the row's page texts and hands them back once
    // written, so the bodies are freed with the batch by the reading thread
    // that allocated them.
    models::Result record = results::BorrowRowWithAnalytics(row, mode_, share.validate);
    // The line's text from the batch before is the encoder's buffer for this
    // one, so the lines' buffers grow once rather than per batch.
    share.writer.str().swap(line);
    share.writer.str().clear();
    base::json::Encode(share.writer, record);
    share.writer.str().swap(line);
    results::ReturnPageTexts(record, row);
  }

  std::string mode_;
  std::once_flag basisTaken_;
  schema::ValidationBasis basis_;
  std::vector<Share> shares_;
  std::mutex mu_;  // guards the batch below
  std::condition_variable posted_, finished_;
  std::vector<PageRow>* rows_ = nullptr;  // the batch being encoded; null when none is
  std::vector<std::string>* lines_ = nullptr;
  size_t next_ = 0, done_ = 0;  // the first row not yet claimed; rows encoded
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last: they start once everything above is set
};

size_t encodingThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores == 0 ? 1 : cores / 2, 1, 4);
}

}  // namespace

base::Status ExportService::ExportWebpagesJSONLToWriter(const base::Context&, exports::ByteSink& w,
                                                        int64_t propertyID) {
  constexpr int32_t kPageSize = 500;
  // A batch also ends once its rows hold this many bytes: a page's bodies
  // run to tens of megabytes, and two batches and one's lines are held at
  // once, so the export's memory follows this bound, not the pages' sizes.
  constexpr size_t kBatchBytes = size_t(32) << 20;
  if (!db_ || !queries_) return base::FailWrap("list results", base::Error("app not initialised"));
  const std::string mode = service_->jsonldValidationMode(propertyID);
  // The page list read by one statement, 500 rows at a time: a statement
  // sees the file as it stood when it began for as long as it runs, so a
  // crawl storing meanwhile moves no page between the pages of the walk
  // (by offset, some would come twice and others not at all).
  auto rows = queries_->query(ctx_, queries_->listScrapeResultsWithAnalyticsByPropertyStmt,
                              db::sql::ListScrapeResultsWithAnalyticsByProperty, {propertyID, int64_t(-1), int64_t(0)});
  if (!rows) return base::FailWrap("list results", rows.error());
  // The statement is stepped and the sink written on this thread only; while
  // the encoder turns one batch into lines, the next is read. The call-log
  // line of each page of 500 is written as its first row is asked for.
  int64_t read = 0;
  bool exhausted = false;
  auto readBatch = [&](std::vector<PageRow>& batch) -> base::Status {
    batch.clear();
    size_t bytes = 0;
    while (!exhausted && batch.size() < size_t(kPageSize) && bytes < kBatchBytes) {
      if (read % kPageSize == 0)
        logCall("ListStoredResultsWithAnalyticsForProperty", {{"property_id", propertyID},
                                                              {"page", read / kPageSize + 1},
                                                              {"limit", static_cast<int64_t>(kPageSize)}});
      auto more = rows->Next();
      if (!more) return base::FailWrap("list results", more.error());
      if (!*more) {
        exhausted = true;
        break;
      }
      auto row = readPageWithFigures(*rows);
      if (!row) return base::FailWrap("list results", row.error());
      ++read;
      bytes += rowBytes(*row);
      batch.push_back(std::move(*row));
    }
    return base::Ok();
  };
  LineEncoder encoder(mode, encodingThreads());
  std::vector<PageRow> current, next;
  std::vector<std::string> lines;
  TRY(readBatch(current));
  for (;;) {
    const bool last = exhausted;
    encoder.post(current, lines);
    base::Status readNext = base::Ok();
    if (!last) readNext = readBatch(next);
    encoder.finish();
    for (auto& line : lines) {
      TRY_WRAP("write", w.Write(line));
      TRY_WRAP("write newline", w.Write("\n"));
      // A line's buffer serves the next batch's line in its place, unless a
      // large page made it large: such a buffer is let go, or a run of
      // batches could leave one in every place.
      if (line.capacity() > kBatchBytes / 32) std::string().swap(line);
    }
    if (!readNext) return readNext;
    if (last) return base::Ok();
    std::swap(current, next);
  }
}

// ---- the dashboard summary

base::Result<std::string> ExportService::dashboardSummary(const base::Context& ctx, int64_t propertyID) {
  models::DashboardMetrics m = TRY_WRAP("get metrics", service_->GetPropertyDashboardMetrics(propertyID));
  db::Property p = TRY(property(ctx, propertyID));
  return encodeDashboardSummary(dashboardSummaryExportFromMetrics(propertyID, p.Name, m, service_->now()));
}

base::Result<std::string> DialogExports::ExportDashboardSummary(int64_t propertyID) {
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  models::DashboardMetrics m = TRY_WRAP("get metrics", writer_->GetPropertyDashboardMetrics(propertyID));
  db::Property p = TRY(writer_.property(writer_.ctx_, propertyID));
  std::string path = TRY(showSaveDialog(*dialogs_, "Save dashboard summary",
                                        fmt::format("dashboard-summary-{}.json", exportStem(p, writer_->now())),
                                        {"JSON files (*.json)", {"*.json"}}));
  if (path.empty()) return path;
  std::string doc = encodeDashboardSummary(dashboardSummaryExportFromMetrics(propertyID, p.Name, m, writer_->now()));
  TRY_WRAP("write file", exports::writeFileWhole(path, doc));
  remember(path);
  return path;
}

base::Status ExportService::ExportDashboardSummaryToWriter(const base::Context& ctx, exports::ByteSink& w,
                                                           int64_t propertyID) {
  std::string doc = TRY(dashboardSummary(ctx, propertyID));
  return w.Write(doc);
}

// ---- the Search Console CSV

namespace {

void appendSearchConsoleRows(std::string& csv, std::string_view label,
                             const std::vector<models::SearchAnalyticsRow>& rows) {
  for (const auto& r : rows) {
    double ctr = r.Impressions > 0 ? r.Clicks / r.Impressions * 100 : 0;
    csv += fmt::format("{},{},{},{},{:.2f},{:.1f}\n", label, exports::csvEscape(r.Keys.empty() ? "" : r.Keys[0]),
                       std::llround(r.Clicks), std::llround(r.Impressions), ctr, r.Position);
  }
}

}  // namespace

base::Result<std::string> ExportService::buildSearchConsoleExportCSV(int64_t propertyID, const std::string& start,
                                                                     const std::string& end) {
  db::Property p = TRY(property(ctx_, propertyID));
  if (!p.GscSiteUrl.Valid || base::TrimSpace(p.GscSiteUrl.String).empty())
    return base::Fail("property has no Search Console site linked; set it in Settings → Integrations");
  auto [from, to] = window(start, end);
  models::SearchAnalyticsResponse queries = TRY_WRAP(
      "get query data", service_->GetSearchConsoleSearchAnalytics(propertyID, p.GscSiteUrl.String, from, to));
  models::SearchAnalyticsResponse pages = TRY_WRAP(
      "get page data", service_->GetSearchConsolePageAnalytics(propertyID, p.GscSiteUrl.String, from, to));
  std::string csv = "Section,Query or URL,Clicks,Impressions,CTR %,Position\n";
  appendSearchConsoleRows(csv, "Query", queries.Rows);
  appendSearchConsoleRows(csv, "Page", pages.Rows);
  return csv;
}

base::Result<std::string> DialogExports::ExportSearchConsoleCSV(int64_t propertyID, const std::string& start,
                                                                const std::string& end) {
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  std::string csv = TRY(writer_.buildSearchConsoleExportCSV(propertyID, start, end));
  auto path = TRY(saveCSVDialog(dialogs_, "Save CSV",
                                fmt::format("search-console-export-{}.csv", exports::dateStamp(writer_->now())), csv));
  if (!path.empty()) remember(path);
  return path;
}

base::Status ExportService::ExportSearchConsoleCSVToWriter(const base::Context&, exports::ByteSink& w,
                                                           int64_t propertyID, const std::string& start,
                                                           const std::string& end) {
  std::string csv = TRY(buildSearchConsoleExportCSV(propertyID, start, end));
  return exports::writeCSVWithBOM(w, csv);
}

}  // namespace app
