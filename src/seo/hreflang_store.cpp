#include "seo/hreflang_store.h"

#include "seo/hreflang.h"

namespace seo {
namespace {

template <class N, class V>
std::optional<V> optionalOf(const N& n, V N::*value) {
  if (!n.Valid) return std::nullopt;
  return n.*value;
}

}  // namespace

base::Result<models::HreflangReport> ComputeHreflangReport(const base::Context& ctx, db::DBTX* d,
                                                           int64_t propertyID) {
  if (!d) return base::Fail("database not available");
  // A page's body is only parsed when its stored list is empty, and it can
  // only hold hreflang links when the attribute's name occurs in it (LIKE is
  // blind to ASCII case, as HTML attribute names are): the other bodies are
  // never handed over, let alone parsed.
  auto rows = TRY(d->QueryContext(ctx,
                                  "SELECT url, status_code, hreflang_links, "
                                  "CASE WHEN html LIKE '%hreflang%' THEN html END "
                                  "FROM scrape_results WHERE property_id = ?",
                                  {propertyID}));
  std::vector<HreflangPageData> pages;
  while (TRY(rows.Next())) {
    std::string url;
    db::NullInt64 status;
    db::NullString links, html;
    TRY(rows.Scan(url, status, links, html));
    pages.push_back(hreflangPageFromRow(std::move(url), optionalOf(status, &db::NullInt64::Int64),
                                        optionalOf(links, &db::NullString::String),
                                        optionalOf(html, &db::NullString::String)));
  }
  return BuildHreflangReport(pages);
}

}  // namespace seo
