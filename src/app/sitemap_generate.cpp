// The generated sitemap of a property's crawled pages: its size for the
// sitemaps page's button, and the export of one XML file or, above the
// protocol's limit, a zip of numbered parts with an index.
#include "app/calllog.h"
#include "app/export_service.h"
#include "app/service.h"
#include "fmt/format.h"
#include "sitemap/sitemap.h"
#include "urls/url.h"

namespace app {

base::Status ExportService::offerGeneratedSitemapCandidates(int64_t propertyID, sitemap::IndexableFilter& filter,
                                                            bool withDates) {
  if (!db_) return base::Fail("database not available");
  // Each row goes through the filter as it is read: only the pages kept
  // stay in memory, not every row of the property. A page that cannot be
  // listed (not 200, or redirected) has its other columns left unread, and
  // a count reads no dates: neither changes which pages are kept.
  auto rows = TRY_WRAP("query crawl urls",
                       db_->QueryContext(ctx_,
                                         "SELECT url, COALESCE(status_code, 0), COALESCE(redirect_count, 0), "
                                         "COALESCE(canonical_url, ''), COALESCE(x_robots_tag, ''), updated_at "
                                         "FROM scrape_results WHERE property_id = ?",
                                         {propertyID}));
  sitemap::Candidate c;
  db::NullString updated;
  while (TRY(rows.Next())) {
    TRY(rows.Scan(c.URL, c.StatusCode, c.RedirectCount));
    if (c.StatusCode != 200 || c.RedirectCount > 0) continue;
    TRY(rows.scanColumn(3, c.CanonicalURL));
    TRY(rows.scanColumn(4, c.XRobotsTag));
    c.UpdatedAt = {};
    if (withDates) {
      TRY(rows.scanColumn(5, updated));
      if (updated.Valid) {
        if (auto t = base::ParseRFC3339(updated.String))
          c.UpdatedAt = *t;
        else if (auto s = base::ParseSQLiteTime(updated.String))
          c.UpdatedAt = *s;
      }
    }
    filter.Offer(c);
  }
  return base::Ok();
}

base::Result<std::vector<sitemap::Entry>> ExportService::loadGeneratedSitemapEntries(int64_t propertyID) {
  sitemap::IndexableFilter filter;
  TRY(offerGeneratedSitemapCandidates(propertyID, filter, true));
  return filter.Take();
}

base::Result<GeneratedSitemapPreview> DialogExports::PreviewGeneratedSitemapCount(int64_t propertyID) {
  logCall("PreviewGeneratedSitemapCount", {{"property_id", propertyID}});
  sitemap::IndexableFilter filter(false);
  TRY(writer_.offerGeneratedSitemapCandidates(propertyID, filter, false));
  return GeneratedSitemapPreview{.URLCount = int64_t(filter.Count())};
}

namespace {

// Where the index says the parts live: beside it at the root of the
// property's site, the place a sitemap is published by default.
std::string partBase(const std::string& propertyURL) {
  auto u = urls::Parse(propertyURL);
  if (!u || u->Scheme.empty() || u->Host.empty()) return "";
  return u->Scheme + "://" + u->Host + "/";
}

}  // namespace

base::Result<std::string> DialogExports::ExportGeneratedSitemap(int64_t propertyID) {
  logCall("ExportGeneratedSitemap", {{"property_id", propertyID}});
  if (!hasWindow()) return std::unexpected(exports::HeadlessError());
  db::Property p = TRY(writer_.property(writer_.ctx_, propertyID));
  std::vector<sitemap::Entry> entries = TRY(writer_.loadGeneratedSitemapEntries(propertyID));
  if (entries.empty()) return base::Fail("no indexable crawled URLs to include in a sitemap");
  std::string path;
  if (entries.size() <= sitemap::kMaxURLs) {
    std::string doc = TRY(sitemap::BuildURLSetXML(entries));
    path = TRY(saveWholeFile(*dialogs_, "Export generated sitemap",
                             fmt::format("sitemap-{}.xml", exportStem(p, writer_->now())),
                             {"XML sitemap (*.xml)", {"*.xml"}}, doc, "write sitemap"));
  } else {
    std::string zip = TRY(sitemap::BuildSitemapArchive(entries, partBase(p.Url), writer_->now()));
    path = TRY(saveWholeFile(*dialogs_, "Export generated sitemaps (zip)",
                             fmt::format("sitemaps-{}.zip", exportStem(p, writer_->now())),
                             {"ZIP archive (*.zip)", {"*.zip"}}, zip, "write zip"));
  }
  if (!path.empty()) remember(path);
  return path;
}

}  // namespace app
