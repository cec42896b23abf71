// The client report as a saved file, and the same page written into a
// caller's byte sink.
#include "app/calllog.h"
#include "app/client_report.h"
#include "app/export_service.h"
#include "app/service.h"
#include "fmt/format.h"

namespace app {

base::Result<std::string> DialogExports::ExportClientReport(int64_t propertyID, const std::string& format) {
  logCall("ExportClientReport", {{"property_id", propertyID}, {"format", format}});
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  clientReportInputs in = TRY(writer_->clientReportInputsFor(writer_.ctx_, propertyID, format));
  db::Property p;
  p.ID = propertyID;
  p.Name = in.name;
  std::string path = TRY(showSaveDialog(*dialogs_, "Save client report",
                                        fmt::format("client-report-{}.html", exportStem(p, writer_->now())),
                                        {"HTML files (*.html)", {"*.html"}}));
  // Cancelled: the inputs were read (a plan may have been written), but
  // nothing is rendered.
  if (path.empty()) return path;
  TRY_WRAP("write file", exports::writeFileWhole(path, writer_->buildClientReportHTML(std::move(in))));
  remember(path);
  return path;
}

base::Status ExportService::ExportClientReportToWriter(const base::Context& ctx, exports::ByteSink& w,
                                                       int64_t propertyID, const std::string& format) {
  clientReportInputs in = TRY(service_->clientReportInputsFor(ctx, propertyID, format));
  return w.Write(service_->buildClientReportHTML(std::move(in)));
}

}  // namespace app
