// The gap reports (entities, schema types, URL templates) of a property and
// its crawled competitors, and the one-line summary of the competitor work.
// Every call recomputes from the stored pages; the sites are read side by
// side and their figures kept in saved-list order, each site through a query
// that reads only the columns its tally uses.
#include <fmt/format.h>

#include "competitor/list.h"
#include "app/calllog.h"
#include "app/competitor_sites.h"
#include "app/page_figures.h"
#include "app/service.h"
#include "competitor/reads.h"
#include "app/url_templates.h"
#include "base/in_runs.h"
#include "base/timeutil.h"
#include "competitor/gaps.h"
#include "db/whole_property.h"
#include "results/results.h"
#include "settings/settings.h"

namespace app {

namespace {

using namespace competitor;

// Both tallies count every stored page of a site, so that their page counts
// and coverage are the site's however large it is; the JSON-LD texts are read
// a batch at a time.
constexpr int64_t kSchemaPageBatch = 10000;

struct EntityTallyResult {
  EntityTally tally;
  int64_t pagesWithEntities = 0;
};

base::Result<EntityTallyResult> entityMentionCounts(const base::Context& ctx, const db::Queries& q,
                                                     int64_t propertyID) {
  auto rows = TRY(q.ListEntityMentionsByProperty(ctx, propertyID));
  // Each page's entities are a parse of their own, done in runs side by side;
  // the tally then takes the pages in their order (an entity's name is that
  // of its first mention).
  std::vector<std::optional<models::ExtractedEntities>> parsed(rows.size());
  constexpr size_t kPagesARun = 4096;
  base::InRuns(rows.size(), kPagesARun, [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) parsed[i] = results::parseExtractedEntities(rows[i].ExtractedEntities);
  });
  EntityTallyResult out;
  for (size_t i = 0; i < rows.size(); ++i) out.pagesWithEntities += addPageEntities(out.tally, rows[i].Url, parsed[i]);
  return out;
}

base::Result<SchemaTypeCounter> schemaTypeCounts(const base::Context& ctx, db::Pool& db, const db::Queries& q,
                                                 int64_t propertyID) {
  SchemaTypeCounter c;
  // A page's findings summary holds the types of its stored JSON-LD, read
  // from an index without the page rows (the tally takes no page in any
  // order, so neither addresses nor an order are read) and taken apart where
  // it lies; a site where some page has no current summary has its JSON-LD
  // texts read and parsed instead.
  {
    auto rows = TRY(db.QueryContext(ctx, "SELECT findings_summary FROM scrape_results WHERE property_id = ?",
                                    {propertyID}));
    results::CurrentStamp stamp;
    bool summarized = true;
    while (summarized && TRY(rows.Next())) {
      auto summary = rows.IsNull(0) ? std::nullopt
                                    : results::ReadFindingsSummary(rows.TextView(0), stamp,
                                                                   {.lists = false, .stamp = false});
      if (summary) c.addTypes(std::move(summary->Types));
      summarized = summary.has_value();
    }
    if (summarized) return c;
    c = SchemaTypeCounter{};
  }
  for (int64_t offset = 0;; offset += kSchemaPageBatch) {
    auto rows = TRY(q.ListScrapeResultJSONLDByProperty(ctx, propertyID, kSchemaPageBatch, offset));
    for (const db::ScrapeResultJSONLDRow& r : rows)
      c.add(r.JsonldJSON.Valid ? std::optional<std::string>(r.JsonldJSON.String) : std::nullopt);
    if (static_cast<int64_t>(rows.size()) < kSchemaPageBatch) break;
  }
  return c;
}

std::string generatedAt() { return base::FormatRFC3339(base::Now()); }

template <class Row>
int64_t countGaps(const std::vector<Row>& rows) {
  int64_t n = 0;
  for (const Row& r : rows) n += r.Status == "trailing" || r.Status == "missing";
  return n;
}

template <class Row>
CompetitorGapSummary trailingSummary(const std::vector<Row>& rows) {
  CompetitorGapSummary s;
  s.EntitiesCompared = static_cast<int64_t>(rows.size());
  s.TrailingEntities = countGaps(rows);
  return s;
}

// The template and the schema figures of your site and of each crawled
// competitor (in list order), each site's read as a task of its own; a part
// not asked for is not read.
struct SiteGapFigures {
  std::optional<base::Result<std::vector<models::UrlTemplate>>> templates;
  std::optional<base::Result<SchemaTypeCounter>> schema;
};
struct GapSites {
  std::vector<const settings::PropertyCompetitor*> crawled;
  std::vector<SiteGapFigures> sites;  // [0] yours, then crawled[i] at i + 1
};

GapSites readGapSites(const base::Context& ctx, db::Pool& db, const db::Queries& q, int64_t propertyID,
                      const std::vector<settings::PropertyCompetitor>& list, bool templates, bool schema,
                      const SiteAddresses* addresses = nullptr) {
  GapSites g;
  for (const auto& c : list)
    if (competitor::HasCrawlData(c)) g.crawled.push_back(&c);
  g.sites.resize(g.crawled.size() + 1);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < g.sites.size(); ++i) {
    const int64_t site = i == 0 ? propertyID : g.crawled[i - 1]->CrawlPropertyID;
    if (templates) tasks.push_back([&, i, site] {
      if (auto known = addresses ? addresses->find(site) : SiteAddresses::const_iterator{};
          addresses && known != addresses->end())
        g.sites[i].templates = urlTemplatesOfAddresses(known->second);
      else
        g.sites[i].templates = urlTemplatesWithoutIssues(ctx, db, site);
    });
    if (schema) tasks.push_back([&, i, site] { g.sites[i].schema = schemaTypeCounts(ctx, db, q, site); });
  }
  db::RunSideBySide(tasks, competitor::ReadsAtOnce(&db));
  return g;
}

// The template gap rows: your site's templates must read; a competitor
// whose do not is left out.
base::Result<std::vector<CompetitorTemplateGapRow>> templateGapRows(GapSites& g) {
  std::vector<models::UrlTemplate> yours = TRY(std::move(*g.sites[0].templates));
  std::vector<TemplatePair> pairs;
  for (size_t i = 1; i < g.sites.size(); ++i)
    if (auto& theirs = *g.sites[i].templates) pairs.push_back({g.crawled[i - 1]->Domain, std::move(*theirs)});
  return BuildTemplateGapRows(yours, pairs);
}

// The schema gap rows, by the same rule; coverage (when given) receives the
// best competitor's share of pages with JSON-LD types.
base::Result<std::vector<CompetitorSchemaGapRow>> schemaGapRows(GapSites& g, SchemaTypeCounter& yours,
                                                                double* bestCoverage) {
  yours = TRY(std::move(*g.sites[0].schema));
  std::vector<SchemaPair> pairs;
  for (size_t i = 1; i < g.sites.size(); ++i) {
    auto& theirs = *g.sites[i].schema;
    if (!theirs) continue;
    if (bestCoverage && theirs->rowsRead > 0) {
      double coverage = static_cast<double>(theirs->pagesWithTypes) / static_cast<double>(theirs->rowsRead) * 100;
      *bestCoverage = std::max(*bestCoverage, coverage);
    }
    pairs.push_back({g.crawled[i - 1]->Domain, std::move(theirs->tally)});
  }
  return BuildSchemaGapRows(yours.tally, pairs);
}

// The entity gap report of a property and its saved competitors, without
// its property name and time stamp: each crawled site's page count and
// entity tally are read as tasks of their own.
base::Result<CompetitorEntityGapReport> compareEntities(const base::Context& ctx, db::Pool& db, const db::Queries& q,
                                                        int64_t propertyID,
                                                        const std::vector<settings::PropertyCompetitor>& list) {
  struct Site {
    std::optional<base::Result<int64_t>> pages;
    std::optional<base::Result<EntityTallyResult>> tally;
  };
  std::vector<int64_t> ids{propertyID};
  for (const auto& c : list)
    if (competitor::HasCrawlData(c)) ids.push_back(c.CrawlPropertyID);
  std::vector<Site> sites(ids.size());
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < ids.size(); ++i) {
    tasks.push_back([&, i] { sites[i].tally = entityMentionCounts(ctx, q, ids[i]); });
    tasks.push_back([&, i] { sites[i].pages = q.CountScrapeResultsByProperty(ctx, ids[i]); });
  }
  db::RunSideBySide(tasks, competitor::ReadsAtOnce(&db));

  CompetitorEntityGapReport r;
  r.YourTotalPages = TRY(std::move(*sites[0].pages));
  EntityTallyResult yours = TRY(std::move(*sites[0].tally));
  r.YourPagesWithEntities = yours.pagesWithEntities;

  std::vector<EntityPair> pairs;
  size_t next = 1;
  for (const auto& c : list) {
    CompetitorSiteSnapshot& snap = r.Competitors.emplace_back();
    snap.Domain = c.Domain;
    snap.Name = c.Name;
    if (!competitor::HasCrawlData(c)) continue;
    Site& site = sites[next++];
    snap.CrawlPropertyID = c.CrawlPropertyID;
    snap.TotalPages = site.pages->value_or(0);
    if (!*site.tally) continue;
    EntityTallyResult& theirs = **site.tally;
    snap.PagesWithEntities = theirs.pagesWithEntities;
    snap.EntityCount = static_cast<int64_t>(theirs.tally.size());
    pairs.push_back({c.Domain, std::move(theirs.tally)});
  }
  r.Rows = BuildEntityGapRows(yours.tally, pairs);

  CompetitorGapSummary& s = r.Summary;
  s.EntitiesCompared = static_cast<int64_t>(r.Rows.size());
  for (const auto& row : r.Rows) {
    s.LeadingOnYourSite += row.Status == "leading";
    s.TrailingEntities += row.Status == "trailing" || row.Status == "missing";
    s.SharedEntities += row.YourPageCount > 0 && row.MaxCompetitor > 0;
    s.CompetitorOnly += row.YourPageCount == 0 && row.MaxCompetitor > 0;
    s.YourSiteOnly += row.YourPageCount > 0 && row.MaxCompetitor == 0;
  }
  return r;
}

// The three gap reports as their bound methods return them, once the
// property and the saved list are read.
base::Result<CompetitorEntityGapReport> entityGapReport(const base::Context& ctx, db::Pool& db, const db::Queries& q,
                                                        int64_t propertyID, const db::Property& prop,
                                                        const std::vector<settings::PropertyCompetitor>& list) {
  CompetitorEntityGapReport r = TRY(compareEntities(ctx, db, q, propertyID, list));
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.GeneratedAt = generatedAt();
  return r;
}

base::Result<CompetitorTemplateGapReport> templateGapReport(GapSites& sites, int64_t propertyID,
                                                            const db::Property& prop) {
  CompetitorTemplateGapReport r;
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  r.Rows = TRY(templateGapRows(sites));
  r.Summary = trailingSummary(r.Rows);
  r.GeneratedAt = generatedAt();
  return r;
}

base::Result<CompetitorSchemaGapReport> schemaGapReport(GapSites& sites, int64_t propertyID, const db::Property& prop) {
  CompetitorSchemaGapReport r;
  SchemaTypeCounter yours;
  r.Rows = TRY(schemaGapRows(sites, yours, &r.BestJSONLDCoverage));
  r.PropertyID = propertyID;
  r.PropertyName = prop.Name;
  if (yours.rowsRead > 0)
    r.YourJSONLDCoverage = static_cast<double>(yours.pagesWithTypes) / static_cast<double>(yours.rowsRead) * 100;
  r.Summary = trailingSummary(r.Rows);
  r.GeneratedAt = generatedAt();
  return r;
}

}  // namespace

base::Result<CompetitorEntityGapReport> AppService::GetCompetitorEntityGapAnalysis(int64_t propertyID) {
  logCall("GetCompetitorEntityGapAnalysis", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  return entityGapReport(ctx_, *db_, *queries_, propertyID, prop, list);
}

base::Result<CompetitorTemplateGapReport> AppService::GetCompetitorTemplateGap(int64_t propertyID) {
  logCall("GetCompetitorTemplateGap", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  GapSites sites = readGapSites(ctx_, *db_, *queries_, propertyID, list, true, false);
  return templateGapReport(sites, propertyID, prop);
}

base::Result<CompetitorSchemaGapReport> AppService::GetCompetitorSchemaGap(int64_t propertyID) {
  logCall("GetCompetitorSchemaGap", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  db::Property prop = TRY(queries_->GetProperty(ctx_, propertyID));
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  GapSites sites = readGapSites(ctx_, *db_, *queries_, propertyID, list, false, true);
  return schemaGapReport(sites, propertyID, prop);
}

GapReports readGapReports(const base::Context& ctx, db::Pool& db, const db::Queries& q, int64_t propertyID,
                          const db::Property& prop, const std::vector<settings::PropertyCompetitor>& list,
                          const SiteAddresses* addresses) {
  GapReports out;
  std::optional<GapSites> sites;
  db::RunSideBySide({[&] { sites = readGapSites(ctx, db, q, propertyID, list, true, true, addresses); },
                     [&] { out.entities = entityGapReport(ctx, db, q, propertyID, prop, list); }},
                    competitor::ReadsAtOnce(&db));
  out.templates = templateGapReport(*sites, propertyID, prop);
  out.schema = schemaGapReport(*sites, propertyID, prop);
  return out;
}

base::Result<int64_t> AppService::competitorEntityCount(int64_t propertyID) {
  if (!queries_) return base::Fail("app not initialised");
  // The distinct entities of the tally, without the pages of each.
  auto rows = TRY(queries_->ListEntityMentionsByProperty(ctx_, propertyID));
  std::unordered_set<std::string> keys;
  for (const db::EntityMentionRow& r : rows)
    addPageEntityKeys(keys, r.Url, results::parseExtractedEntities(r.ExtractedEntities));
  return static_cast<int64_t>(keys.size());
}

base::Result<CompetitorDashboardSummary> AppService::GetCompetitorDashboardSummary(int64_t propertyID) {
  logCall("GetCompetitorDashboardSummary", {{"property_id", propertyID}});
  TRY(requireCompetitors(propertyID));
  auto list = TRY(settings::GetPropertyCompetitors(ctx_, db_.get(), propertyID));
  CompetitorDashboardSummary s;
  s.PropertyID = propertyID;
  s.SavedCount = static_cast<int64_t>(list.size());
  for (const auto& c : list) {
    s.CrawledCount += competitor::HasCrawlData(c);
    s.FailedCount += competitor::CrawlFailed(c);
  }
  s.Ready = s.CrawledCount > 0;
  if (s.Ready) {
    // The entity and quality reports and the template and schema gaps, as
    // tasks; the call log still names the two reports, in their order.
    // Every report fails without the property. Of the quality report only
    // its rows are kept, so its snapshots hold only what the rows read.
    logCall("GetCompetitorEntityGapAnalysis", {{"property_id", propertyID}});
    logCall("GetCompetitorQualityComparison", {{"property_id", propertyID}});
    const bool known = queries_->GetProperty(ctx_, propertyID).has_value();
    std::optional<base::Result<CompetitorEntityGapReport>> entities;
    std::optional<base::Result<CompetitorQualityComparisonReport>> quality;
    std::optional<GapSites> gaps;
    db::RunSideBySide(
        {[&] { if (known) quality = compareSiteQuality(ctx_, *queries_, db_.get(), propertyID, true); },
         [&] { if (known) gaps = readGapSites(ctx_, *db_, *queries_, propertyID, list, true, true); },
         [&] { if (known) entities = compareEntities(ctx_, *db_, *queries_, propertyID, list); }},
        competitor::ReadsAtOnce(db_.get()));
    if (entities && *entities) s.TrailingEntities = (*entities)->Summary.TrailingEntities;
    if (quality && *quality)
      for (const auto& row : (*quality)->CompareRows) s.QualityTrailing += row.Status == "trailing";
    if (gaps) {
      // As the two reports count them; a report that fails counts none.
      if (auto rows = templateGapRows(*gaps)) s.TemplateGaps = countGaps(*rows);
      SchemaTypeCounter yours;
      if (auto rows = schemaGapRows(*gaps, yours, nullptr)) s.SchemaGaps = countGaps(*rows);
    }
    s.SummaryLine = fmt::format("{} trailing entities \xC2\xB7 {} quality gaps \xC2\xB7 {} template gaps",
                                s.TrailingEntities, s.QualityTrailing, s.TemplateGaps);
  } else if (s.FailedCount > 0 && s.FailedCount == s.SavedCount) {
    s.SummaryLine = fmt::format("{} \xE2\x80\x94 no page of {} could be crawled",
                                s.FailedCount == 1 ? "1 competitor saved" : fmt::format("{} competitors saved", s.SavedCount),
                                s.FailedCount == 1 ? "its site" : "their sites");
  } else if (!list.empty()) {
    s.SummaryLine = fmt::format("{} competitor(s) saved \xE2\x80\x94 crawl them to compare", s.SavedCount);
  }
  return s;
}

}  // namespace app
