// The per-site work of the competitor reports: each site's figures are reads
// of their own, run as tasks, as many at once as competitor::ReadsAtOnce
// allows. The answers are built in saved-list order.
#pragma once

#include <map>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "competitor/list.h"
#include "base/context.h"
#include "base/error.h"
#include "competitor/comparisons.h"
#include "competitor/reports.h"
#include "db/queries.h"
#include "competitor/reads.h"
#include "db/side_by_side.h"
#include "settings/records.h"

namespace app {

// The label a competitor's snapshots show: its name, else its domain.
inline std::string competitorLabel(const settings::PropertyCompetitor& c) {
  return c.Name.empty() ? c.Domain : c.Name;
}

// A snapshot of your site and of each crawled competitor, in the list's
// order; a competitor whose snapshot fails is left out.
template <class Snapshot>
struct SiteSnapshots {
  Snapshot yours;
  std::vector<Snapshot> competitors;
};

// Builds the snapshots with build(propertyID, label, domain), all at once.
// Your site's failure is the answer's, and then the list's (as when the list
// was read after your snapshot); without the list only your site is built.
template <class Snapshot, class Build>
base::Result<SiteSnapshots<Snapshot>> buildSiteSnapshots(
    db::DBTX* d, int64_t propertyID, const base::Result<std::vector<settings::PropertyCompetitor>>& list,
    const Build& build) {
  std::vector<const settings::PropertyCompetitor*> crawled;
  if (list)
    for (const auto& c : *list)
      if (competitor::HasCrawlData(c)) crawled.push_back(&c);
  std::vector<std::optional<base::Result<Snapshot>>> got(crawled.size() + 1);
  std::vector<std::function<void()>> tasks;
  tasks.push_back([&] { got[0] = build(propertyID, std::string("Your site"), std::string()); });
  for (size_t i = 0; i < crawled.size(); ++i)
    tasks.push_back([&, i] { got[i + 1] = build(crawled[i]->CrawlPropertyID, competitorLabel(*crawled[i]), crawled[i]->Domain); });
  db::RunSideBySide(tasks, competitor::ReadsAtOnce(d));
  SiteSnapshots<Snapshot> out;
  if (!*got[0]) return std::unexpected(got[0]->error());
  out.yours = std::move(**got[0]);
  if (!list) return std::unexpected(list.error());
  for (size_t i = 1; i < got.size(); ++i)
    if (*got[i]) out.competitors.push_back(std::move(**got[i]));
  return out;
}

// The quality comparison of a property and its crawled competitors, without
// its property name and time stamp. With rowsOnly the sites' snapshots hold
// only the figures the compare rows read (the rows are the same).
base::Result<competitor::CompetitorQualityComparisonReport> compareSiteQuality(const base::Context& ctx,
                                                                              const db::Queries& q, db::Pool* d,
                                                                              int64_t propertyID,
                                                                              bool rowsOnly = false);

// The entity, template and schema gap reports of a property as their bound
// methods return them once the property and the saved list are read, each
// site's figures read as tasks of their own.
struct GapReports {
  base::Result<competitor::CompetitorEntityGapReport> entities;
  base::Result<competitor::CompetitorTemplateGapReport> templates;
  base::Result<competitor::CompetitorSchemaGapReport> schema;
};
// addresses: sites' page addresses in address order, read already by the
// caller; a site among them has its templates made from them.
using SiteAddresses = std::map<int64_t, std::vector<std::string>>;
GapReports readGapReports(const base::Context& ctx, db::Pool& db, const db::Queries& q, int64_t propertyID,
                          const db::Property& prop, const std::vector<settings::PropertyCompetitor>& list,
                          const SiteAddresses* addresses = nullptr);

}  // namespace app
