// The competitor report saved to a file the user picks: the page is built
// from freshly computed reports before the dialog opens, so a failure is
// reported without one.
#include "app/calllog.h"
#include "app/export_service.h"
#include "app/service.h"
#include "fmt/format.h"

namespace app {

base::Result<std::string> DialogExports::SaveCompetitorReportExport(int64_t propertyID) {
  logCall("SaveCompetitorReportExport", {{"property_id", propertyID}});
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  competitor::CompetitorExportReport report = TRY(writer_->buildCompetitorExportReport(propertyID));
  db::Property p = TRY(writer_.property(writer_.ctx_, propertyID));
  auto path = TRY(saveWholeFile(*dialogs_, "Save competitor report",
                                fmt::format("competitor-report-{}.html", exportStem(p, writer_->now())),
                                {"HTML files (*.html)", {"*.html"}}, report.HTML, "write file"));
  if (!path.empty()) remember(path);
  return path;
}

}  // namespace app
