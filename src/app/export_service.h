// Exports: every file the system saves goes through one frame here — the
// window check, the save dialog with the export's filter and "All files",
// the proposed name (file-name stem and date stamp), and the writing of the
// chosen file. DialogExports holds the bound dialog exports; ExportService
// writes the same bytes into a caller's byte sink, for a host that embeds
// the service without a window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/save_dialog.h"
#include "app/shell_api.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "bind/registry.h"
#include "db/queries.h"
#include "db/sql.h"
#include "export/frame.h"
#include "sitemap/sitemap.h"

namespace app {

class AppService;

// ---- the frame, for every dialog export

// The dialog with the export's own filter and "All files": the path, ""
// when cancelled, "save dialog: ..." when it fails.
base::Result<std::string> showSaveDialog(SaveDialogHost& dialogs, const std::string& title, const std::string& name,
                                         const FileFilter& kind);
// The dialog, then the bytes written whole into the chosen file (0644); a
// write failure wrapped in writeMessage ("write file", "write zip", ...).
base::Result<std::string> saveWholeFile(SaveDialogHost& dialogs, const std::string& title, const std::string& name,
                                        const FileFilter& kind, std::string_view bytes, std::string_view writeMessage);
// The window check, then the byte-order mark and the CSV text exactly as
// given through the dialog with the CSV filter.
base::Result<std::string> saveCSVDialog(SaveDialogHost* dialogs, const std::string& title, const std::string& name,
                                        const std::string& csv);
// "<file-name stem of the property>-<local date of now>".
std::string exportStem(const db::Property& p, base::SysTime now);

// How many addresses the generated sitemap would hold.
struct GeneratedSitemapPreview {
  int64_t URLCount = 0;
};
JSON_RECORD(GeneratedSitemapPreview, JSON_FIELD(GeneratedSitemapPreview, URLCount, "url_count"))

// The writer-based exports. Each shows no dialog, checks for no window,
// writes no call-log line and names no file.
class ExportService {
 public:
  ExportService(AppService& service, const db::Queries* queries, std::shared_ptr<db::Pool> db)
      : service_(&service), queries_(queries), db_(std::move(db)) {}

  // Every operation of the wrapped service stays reachable.
  AppService* operator->() const { return service_; }
  AppService& service() const { return *service_; }

  // The byte-order mark, then the analytics section's CSV.
  base::Status ExportAnalyticsSectionCSVToWriter(const base::Context& ctx, exports::ByteSink& w, int64_t propertyID,
                                                 const std::string& section, const std::string& start,
                                                 const std::string& end);
  // The byte-order mark, then the Search Console CSV (ctx is not used).
  base::Status ExportSearchConsoleCSVToWriter(const base::Context& ctx, exports::ByteSink& w, int64_t propertyID,
                                              const std::string& start, const std::string& end);
  // One JSON line per stored page, newest update first, read 500 at a time
  // and written as each is encoded (ctx is not used).
  base::Status ExportWebpagesJSONLToWriter(const base::Context& ctx, exports::ByteSink& w, int64_t propertyID);
  // The dashboard summary document.
  base::Status ExportDashboardSummaryToWriter(const base::Context& ctx, exports::ByteSink& w, int64_t propertyID);
  // The HTML client report (format must be exactly "html"), handed to the
  // sink in one write.
  base::Status ExportClientReportToWriter(const base::Context& ctx, exports::ByteSink& w, int64_t propertyID,
                                          const std::string& format);

 private:
  friend class DialogExports;
  base::Result<db::Property> property(const base::Context& ctx, int64_t propertyID) const;
  // Both dates as given, else the 28 days up to today.
  std::pair<std::string, std::string> window(const std::string& start, const std::string& end) const;
  base::Result<std::string> buildSearchConsoleExportCSV(int64_t propertyID, const std::string& start,
                                                        const std::string& end);
  base::Result<std::string> dashboardSummary(const base::Context& ctx, int64_t propertyID);
  struct SectionCSV {
    std::string csv, fileName;
  };
  base::Result<SectionCSV> buildAnalyticsSectionCSV(const base::Context& ctx, int64_t propertyID,
                                                    const std::string& section, const std::string& start,
                                                    const std::string& end);
  base::Result<SectionCSV> buildGA4ExportCSV(int64_t propertyID, const db::Property& p, const std::string& start,
                                             const std::string& end);
  base::Result<SectionCSV> buildTemplatesExportCSV(int64_t propertyID, const std::string& start,
                                                   const std::string& end);
  base::Result<SectionCSV> buildTopicsExportCSV(int64_t propertyID);
  base::Result<SectionCSV> buildCannibalizationExportCSV(const db::Property& p, const std::string& start,
                                                         const std::string& end);
  base::Result<SectionCSV> buildHighImpactExportCSV(int64_t propertyID);
  base::Result<std::vector<sitemap::Entry>> loadGeneratedSitemapEntries(int64_t propertyID);
  // Offers every crawled page of the property to filter, with its update
  // time when withDates.
  base::Status offerGeneratedSitemapCandidates(int64_t propertyID, sitemap::IndexableFilter& filter, bool withDates);

  AppService* service_;
  const db::Queries* queries_;
  std::shared_ptr<db::Pool> db_;
  base::Context ctx_ = base::Context::Background();
};

// A bridge call of ExportWriter answers the writer as data: it holds only the
// service, so it travels as an object without members.
[[maybe_unused]] inline auto jsonFields(const ExportService*) { return std::make_tuple(); }

// The bound dialog exports. Each answers the chosen path, "" when the user
// cancelled (nothing written), or an error; without a save dialog host the
// headless error (exports::HeadlessError()) before anything is read.
class DialogExports {
 public:
  // dialogs and shell may be null (no window).
  DialogExports(AppService& service, SaveDialogHost* dialogs, Shell* shell, const db::Queries* queries,
                std::shared_ptr<db::Pool> db)
      : writer_(service, queries, std::move(db)), dialogs_(dialogs), shell_(shell) {}

  void Bind(binding::Registry& r);

  // Saves CSV text the front end composed under the name it proposes.
  base::Result<std::string> SaveVerificationsCSV(const std::string& fileName, const std::string& csv);
  // One CSV of an analytics view: section "ga4", "templates", "topics",
  // "cannibalization" or "high-impact" (any case, spaces around ignored).
  base::Result<std::string> ExportAnalyticsSectionCSV(int64_t propertyID, const std::string& section,
                                                      const std::string& start, const std::string& end);
  // The top queries and pages of the linked Search Console site.
  base::Result<std::string> ExportSearchConsoleCSV(int64_t propertyID, const std::string& start,
                                                   const std::string& end);
  // Every stored page with its traffic figures, one JSON object per line,
  // streamed into the chosen file.
  base::Result<std::string> ExportWebpagesJSONL(int64_t propertyID);
  // The dashboard figures as one indented JSON document.
  base::Result<std::string> ExportDashboardSummary(int64_t propertyID);
  // The HTML client report: every input is read before the dialog opens,
  // the page is rendered only once a file was chosen.
  base::Result<std::string> ExportClientReport(int64_t propertyID, const std::string& format);
  // How many addresses the generated sitemap holds; needs no window.
  base::Result<GeneratedSitemapPreview> PreviewGeneratedSitemapCount(int64_t propertyID);
  // The indexable crawled pages as one sitemap, or above 50,000 as a zip of
  // parts and an index.
  base::Result<std::string> ExportGeneratedSitemap(int64_t propertyID);
  // The standalone HTML competitor report, built before the dialog opens.
  base::Result<std::string> SaveCompetitorReportExport(int64_t propertyID);
  // Opens the folder of a file this run exported in the desktop's file
  // manager; any other path is refused.
  base::Status OpenExportFolder(const std::string& path);

  // The writer-based exports over the same service.
  ExportService ExportWriter() const { return writer_; }

 private:
  bool hasWindow() const { return dialogs_ != nullptr; }
  void remember(const std::string& path);

  ExportService writer_;
  SaveDialogHost* dialogs_;
  Shell* shell_;
  std::mutex mu_;
  std::set<std::string> exported_;  // guarded by mu_: files this run exported
};

}  // namespace app
