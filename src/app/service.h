// AppService: the one object whose methods the front end calls.
//
// Each feature lives in its own file (properties.cpp, menu.cpp, ...) and binds
// its methods in its own bind<Feature> function, one line per method; Bind()
// calls them all. Bound methods only orchestrate: they check arguments, call
// the storage and domain packages and return records or errors.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ai/chat.h"
#include "app/action_plan.h"
#include "app/bot_visits.h"
#include "app/entity_backlog.h"
#include "app/events.h"
#include "app/fanouts.h"
#include "app/linking.h"
#include "app/page_figures.h"
#include "app/priority_fix.h"
#include "app/work_queue.h"
#include "app/settings_methods.h"
#include "app/updates.h"
#include "app/shell_api.h"
#include "app/sitefiles.h"
#include "app/snapshots.h"
#include "base/context.h"
#include "bind/registry.h"
#include "competitor/comparisons.h"
#include "competitor/export_report.h"
#include "competitor/reports.h"
#include "db/queries.h"
#include "db/sql.h"
#include "insearch/insearch.h"
#include "models/action_plan.h"
#include "models/duplicates.h"
#include "models/dashboard.h"
#include "models/entities.h"
#include "models/fanout.h"
#include "models/page_advice.h"
#include "net/http.h"
#include "models/hreflang.h"
#include "models/indexation.h"
#include "models/linking.h"
#include "models/templates.h"
#include "models/searchconsole.h"
#include "models/analytics.h"
#include "integrations/google_accounts.h"
#include "models/result.h"
#include "settings/records.h"
#include "proxy/proxy.h"
#include "scraper/scraper.h"
#include "results/results.h"
#include "schema/coverage.h"
#include "app/client_report.h"

namespace analyticsdata {
struct Service;
}

namespace app {

// One page of a paged list: page < 1 is 1, limit < 1 the list's default, and
// the offset never wraps (a page far past the end reads nothing).
struct PageWindow {
  int32_t page = 1;
  int32_t limit = 50;
  int32_t offset = 0;
  static PageWindow Of(int32_t page, int32_t limit, int32_t defaultLimit);
};

class AppService {
 public:
  // app and emitter may be null; without an emitter but with a shell, events
  // go to the shell. Never fails.
  friend std::unique_ptr<AppService> NewAppService(Shell* app, std::shared_ptr<EventEmitter> emitter,
                                                   const db::Queries* queries, std::shared_ptr<db::Pool> db);

  AppService(const AppService&) = delete;
  AppService& operator=(const AppService&) = delete;
  ~AppService();

  // Ends the service's long work before the process ends: the access-log
  // imports under way, the crawl and the work after it (sitemap walks among
  // it), entity extraction and embeddings; then waits for the background
  // tasks. An import cut short leaves nothing behind; the pages a crawl
  // stored stay. Work asked for afterwards finds itself cancelled. The
  // destructor does the same; calling both is harmless.
  void Close();

  // The shell's start hook: from now on the menu is installed on the main
  // thread, and it is built once the application has started.
  base::Status ServiceStartup(const base::Context& ctx);

  // Binds every exported method.
  void Bind(binding::Registry& r);

  // ---- properties (properties.cpp)
  base::Result<std::vector<db::Property>> ListProperties();
  base::Result<db::Property> CreateProperty(const std::string& name, const std::string& address);
  base::Result<db::Property> GetProperty(int64_t id);
  base::Status UpdatePropertyName(int64_t id, const std::string& name);
  base::Status DeletePropertyData(int64_t id);
  base::Status DeleteProperty(int64_t id);
  base::Status UpdatePropertyIntegrations(int64_t id, const std::string& gscSiteURL, const std::string& gaPropertyID);

  // ---- hreflang report (hreflang_report.cpp)
  base::Result<models::HreflangReport> GetHreflangReport(int64_t propertyID);

  // ---- near-duplicates (near_duplicates.cpp): no call log
  // Groups of pages whose words overlap (any mode but "semantic").
  base::Result<std::vector<models::NearDuplicateGroup>> GetNearDuplicateGroups(int64_t propertyID,
                                                                               const std::string& mode);

  // ---- URL templates (url_templates.cpp): no call log
  // Templates of every stored address of the property, most pages first.
  base::Result<std::vector<models::UrlTemplate>> GetUrlTemplatesForProperty(int64_t propertyID);

  // ---- page lookup (page_lookup.cpp): no call log
  // The id of the property's stored page at url (trailing "/" ignored on
  // both sides); none is a no-row error.
  base::Result<std::string> GetScrapeResultIDByPropertyAndURL(int64_t propertyID, const std::string& url);

  // ---- structured data (schema_coverage.cpp)
  base::Result<schema::SchemaCoverageReport> GetSchemaCoverageForProperty(int64_t propertyID, int32_t pageLimit);
  // "google" or "strict": the property's crawl setting, "strict" without a
  // database, for id 0 or when the settings cannot be read.
  std::string jsonldValidationMode(int64_t propertyID) const;
  // The validator that the stored-page conversion re-validates JSON-LD with.
  static results::JSONLDValidator jsonldValidator();

  // ---- issue lists (issue_lists.cpp): no call log
  // Every list pages with page < 1 read as 1 and limit < 1 as 50 (duplicate
  // groups: 20), echoes both after those defaults, and counts every match in
  // Total.
  // Pages of the property with SEO findings of category (blank: any) and
  // severity (as the issue filters read it), newest first. Each page keeps
  // only its matching SEO findings; the security and accessibility lists
  // likewise keep only their matching findings of their own kind.
  base::Result<models::PaginatedResults> ListResultsWithSEOVerificationErrorsForProperty(
      int64_t propertyID, int32_t page, int32_t limit, const std::string& category, const std::string& severity);
  base::Result<models::PaginatedResults> ListResultsWithSecurityVerificationErrorsForProperty(
      int64_t propertyID, int32_t page, int32_t limit, const std::string& severity);
  base::Result<models::PaginatedResults> ListResultsWithAccessibilityVerificationErrorsForProperty(
      int64_t propertyID, int32_t page, int32_t limit, const std::string& severity);
  // Status 400 and above or none (none first), then by address.
  base::Result<models::PaginatedResults> ListBrokenLinksForProperty(int64_t propertyID, int32_t page, int32_t limit);
  // Pages no stored internal link points to, by address.
  base::Result<models::PaginatedResults> ListOrphanPagesForProperty(int64_t propertyID, int32_t page, int32_t limit);
  // Most redirects first, then by address.
  base::Result<models::PaginatedResults> ListRedirectsForProperty(int64_t propertyID, int32_t page, int32_t limit);
  // Without a database: an all-zero record and no error.
  base::Result<models::PaginatedDuplicateGroups> ListDuplicateContentGroupsForProperty(int64_t propertyID,
                                                                                       int32_t page, int32_t limit);

  // ---- stored pages (stored_results.cpp)
  // Newest update first, in the strict mode, without the counts.
  base::Result<models::PaginatedResults> ListStoredResultsForProperty(int64_t propertyID, int32_t page, int32_t limit);
  // With the cached traffic figures, in the property's JSON-LD mode.
  base::Result<models::PaginatedResults> ListStoredResultsWithAnalyticsForProperty(int64_t propertyID, int32_t page,
                                                                                   int32_t limit);
  // sortField "gsc_clicks", "gsc_impressions" or "ga_views" (anything else:
  // update time); direction "asc" in any case, else descending. No bodies.
  base::Result<models::PaginatedResults> ListStoredResultsWithAnalyticsForPropertySorted(
      int64_t propertyID, int32_t page, int32_t limit, const std::string& sortField, const std::string& sortDirection);
  // Every page with cached traffic ranked by impact; only pages scoring above 0.
  base::Result<models::PaginatedResults> ListHighImpactResultsForProperty(int64_t propertyID, int32_t page,
                                                                          int32_t limit);
  // Full-text search, best match first, no bodies. A blank query: no rows,
  // total 0, page and limit as passed, no error.
  base::Result<models::PaginatedResults> SearchScrapeResults(const std::string& query, int32_t page, int32_t limit);
  base::Result<models::PaginatedResults> SearchScrapeResultsForProperty(int64_t propertyID, const std::string& query,
                                                                        int32_t page, int32_t limit);
  // The property's pages that mention query but hold no stored link to
  // targetURL (compared as written); a blank target is like a blank query.
  base::Result<models::PaginatedResults> SearchUnlinkedMentions(int64_t propertyID, const std::string& query,
                                                                const std::string& targetURL, int32_t page,
                                                                int32_t limit);
  // One page with its traffic figures and the sitemaps listing it; an
  // unknown id is base::ErrorKind::NoRow.
  base::Result<models::ScrapeResultWithPropertyID> GetScrapeResult(const std::string& id);

  // ---- internal linking (linking.cpp, site_graph.cpp, site_trees.cpp)
  // Anchor rows classified, with the stored-result ids of both ends.
  base::Result<models::AnchorTextReport> GetAnchorTextReportForProperty(int64_t propertyID, int32_t limit);
  // Pages with at least 2 inlinks and a hub score of 10 or more, best first;
  // limit < 1 is 50.
  base::Result<models::JSONList<models::HubPageRow>> GetHubPagesForProperty(int64_t propertyID, int32_t limit);
  // Pages sharing a topic with a more-clicked page they do not link to;
  // limit < 1 is 100.
  base::Result<std::vector<models::LinkOpportunityRow>> GetLinkOpportunitiesForProperty(int64_t propertyID,
                                                                                         int32_t limit);
  // The answer's JSON text, a models::SiteLinkGraph as its codec writes it.
  base::Result<base::json::RawMessage> GetSiteLinkGraph(int64_t propertyID);
  base::Result<base::json::RawMessage> GetSiteDirectoryTree(int64_t propertyID);
  // At most 5000 nodes; Truncated says the walk stopped there.
  base::Result<models::SiteCrawlTree> GetSiteCrawlTree(int64_t propertyID);
  // ---- entities (entities.cpp): no call log
  // Asks the model for the entities of a stored page's title, description
  // and text; nothing is stored.
  base::Result<models::ExtractedEntities> ExtractEntitiesForArticle(const std::string& resultID);
  // Stores the page's entities; none clears them. An unknown id is no error.
  base::Status SaveExtractedEntities(const std::string& resultID,
                                     const std::optional<models::ExtractedEntities>& found);
  // Distinct entities (name and type), by count then name unless sort names
  // another order: "name", "type", "count" or "pages", ascending, or with a
  // leading "-" descending (ties by name, then type). Search and type filter
  // without regard to case; page < 1 is 1, limit < 1 is 50. The whole list
  // is ordered before it is paged, so every page follows the one sort.
  base::Result<models::PaginatedEntities> GetPropertyEntities(int64_t propertyID, const std::string& search,
                                                              const std::string& entityType, int32_t page,
                                                              int32_t limit, const std::string& sort);
  // Each entity name as a topic with the traffic of the pages naming it,
  // most clicks first; [] when no page with traffic has entities.
  base::Result<models::JSONList<models::TopicCoverageRow>> GetTopicCoverageForProperty(int64_t propertyID);
  // The property's entity extraction since its last crawl began, read from
  // the store (so it holds across a restart).
  base::Result<EntityExtractionStatus> GetEntityExtractionStatus(int64_t propertyID);
  // The pause before the first retry of a model call that failed for a
  // passing reason; each later retry waits twice as long.
  void setEntityRetryPause(std::chrono::milliseconds d) { entityRetryPause_ = d; }

  // ---- dashboard (dashboard.cpp): no call log
  base::Result<models::DashboardMetrics> GetPropertyDashboardMetrics(int64_t propertyID);

  // ---- client report (client_report.cpp): no call log
  // How fresh the property's crawl, analytics cache and snapshot are; only a
  // property that cannot be read fails (with just PropertyID set).
  base::Result<models::PropertyReportContext> GetPropertyReportContext(int64_t propertyID);
  // The report's optional inputs, one after another; never fails. reads:
  // the lists the report read already (the snapshot is read here);
  // seoIssues: the issues of the SEO lists, when counted already.
  clientReportExtras gatherClientReportExtras(int64_t propertyID, priorityFixReads reads = {},
                                              std::optional<int64_t> seoIssues = std::nullopt);
  // Everything the report shows, read before any file is chosen: the format
  // must be exactly "html"; the metrics and the property must be readable
  // (the property under ctx); every other input may come back empty.
  base::Result<clientReportInputs> clientReportInputsFor(const base::Context& ctx, int64_t propertyID,
                                                         const std::string& format);
  // The page, dated today.
  std::string buildClientReportHTML(clientReportInputs in);

  // ---- crawl snapshots (snapshots.cpp)
  base::Result<models::CrawlSnapshot> CreateCrawlSnapshot(int64_t propertyID, const std::string& label);
  // Newest first; null when none.
  base::Result<std::vector<models::CrawlSnapshot>> ListCrawlSnapshots(int64_t propertyID);
  // Every address of A, then those only in B, with the cached traffic joined.
  base::Result<base::json::RawMessage> CompareCrawlSnapshots(int64_t propertyID, int64_t snapshotA,
                                                              int64_t snapshotB);
  // Takes a snapshot: the row and the copy of the pages in one transaction.
  base::Result<models::CrawlSnapshot> insertCrawlSnapshot(int64_t propertyID, const std::string& label);
  // For the analyses that use the newest snapshot as their "before" picture.
  std::optional<SnapshotMeta> latestSnapshotMeta(int64_t propertyID);
  // Merge key -> the page's issue count in the snapshot.
  std::map<std::string, int64_t> snapshotIssueCountsByURL(int64_t snapshotID);
  // Merge key -> mobile field data over the whole PageSpeed cache.
  std::map<std::string, CWVSample> pagespeedSamplesByURL();

  // ---- change alerts (monitoring.cpp)
  base::Result<models::ChangeAlertsReport> GetChangeAlertsForProperty(int64_t propertyID);
  // Records what the alerts compare against; run after every crawl.
  void captureMonitorBaseline(int64_t propertyID);
  // The stored facts of a page that the alerts and content decay look up.
  struct ScrapeMeta {
    std::string url, title, resultID;
    bool noindex = false;
    int64_t status = 0;
  };
  // Merge key -> every stored page's facts.
  std::map<std::string, ScrapeMeta> scrapeMetaByURLKey(int64_t propertyID);

  // ---- competitors (competitors.cpp, competitor_analysis.cpp)
  // Nothing saved: no list (null).
  base::Result<std::vector<settings::PropertyCompetitor>> GetPropertyCompetitors(int64_t propertyID);
  // Replaces the list (domains normalised, repeats dropped) and deletes the
  // crawl properties of removed competitors that no other list holds.
  base::Status SavePropertyCompetitors(int64_t propertyID, std::vector<settings::PropertyCompetitor> list);
  // Links every saved competitor to its crawl property (created when there
  // is none) and queues its crawl; the crawls run one after another.
  base::Result<std::vector<competitor::CompetitorCrawlStatus>> PrepareCompetitorCrawls(int64_t propertyID);
  base::Result<competitor::CompetitorCrawlStatus> PrepareCompetitorCrawlForDomain(int64_t propertyID,
                                                                                  const std::string& domain);
  base::Result<competitor::DiscoverCompetitorsResult> DiscoverPropertyCompetitors(int64_t propertyID);
  base::Result<competitor::CompetitorEntityGapReport> GetCompetitorEntityGapAnalysis(int64_t propertyID);
  base::Result<competitor::CompetitorTemplateGapReport> GetCompetitorTemplateGap(int64_t propertyID);
  base::Result<competitor::CompetitorSchemaGapReport> GetCompetitorSchemaGap(int64_t propertyID);
  base::Result<competitor::CompetitorDashboardSummary> GetCompetitorDashboardSummary(int64_t propertyID);
  // Saved competitors that have a crawl property.
  base::Result<int64_t> competitorCrawledCount(int64_t propertyID);
  // "app not initialised" or "invalid property id", else success.
  base::Status requireCompetitors(int64_t propertyID) const;
  // ---- competitor comparisons, monitoring, report, plan (competitor_comparisons.cpp, competitor_plan.cpp)
  base::Result<competitor::CompetitorQualityComparisonReport> GetCompetitorQualityComparison(int64_t propertyID);
  base::Result<competitor::CompetitorLinkingComparisonReport> GetCompetitorLinkingComparison(int64_t propertyID);
  // Reads only the PageSpeed cache; never starts a run.
  base::Result<competitor::CompetitorPageSpeedComparisonReport> GetCompetitorPageSpeedComparison(int64_t propertyID);
  base::Result<settings::CompetitorMonitoringSnapshot> SaveCompetitorMonitoringBaseline(int64_t propertyID);
  base::Result<competitor::CompetitorMonitoringReport> GetCompetitorMonitoringReport(int64_t propertyID);
  base::Result<settings::CompetitorMonitoringSnapshot> buildCompetitorMonitoringSnapshot(int64_t propertyID);
  // Distinct entities over the property's newest stored pages (the entity
  // report's tally).
  base::Result<int64_t> competitorEntityCount(int64_t propertyID);
  // The HTML report as data (ExportCompetitorReport), built from the five
  // reports; a report that fails is left empty.
  base::Result<competitor::CompetitorExportReport> buildCompetitorExportReport(int64_t propertyID);
  base::Result<competitor::CompetitorExportReport> ExportCompetitorReport(int64_t propertyID);
  // The competitor plan, cached 15 minutes in memory and 24 hours in the
  // table unless forceRefresh.
  base::Result<models::PropertyActionPlan> GetCompetitorActionPlan(int64_t propertyID, bool forceRefresh);
  base::Result<std::string> ChatWithCompetitorContext(int64_t propertyID, const std::string& question,
                                                      const std::vector<ai::ChatMessage>& history);
  // The competitor plan merged into the main plan, stored in the main plan's
  // caches.
  base::Result<models::PropertyActionPlan> MergeCompetitorPlanIntoActionPlan(int64_t propertyID);
  base::Result<std::string> buildCompetitorPlanBriefing(int64_t propertyID);
  std::optional<models::PropertyActionPlan> loadCachedCompetitorPlan(int64_t propertyID, bool forceRefresh);
  // Keeps plan in both caches as of now (its GeneratedAt set to that time).
  void storeCompetitorPlan(int64_t propertyID, models::PropertyActionPlan& plan);
  // ---- action plan and chat over pages (action_plan.cpp, briefing.cpp, chat.cpp)
  // The plan kept in memory (15 minutes) or in the table (24 hours), unless
  // forceRefresh; otherwise a new one from the model, stored in both.
  base::Result<models::PropertyActionPlan> GetPropertyActionPlan(int64_t propertyID, bool forceRefresh);
  // Answers from the property's pages with stored embeddings; history is the
  // conversation so far as the front end keeps it.
  base::Result<std::string> ChatWithPages(int64_t propertyID, const std::string& question,
                                          const std::vector<ai::ChatMessage>& history);
  // Sources checked against the briefing, page sources linked to stored pages.
  models::PropertyActionPlan finalizeActionPlan(int64_t propertyID, std::string_view briefing,
                                                models::PropertyActionPlan plan);
  // Keeps plan as the property's plan in both caches, as of now (its
  // GeneratedAt is set to that time).
  void storeActionPlan(int64_t propertyID, models::PropertyActionPlan& plan);

  // ---- query fan-outs (fanouts.cpp) and page advice (page_advice.cpp)
  // Seed questions from the model for the property, stored when there are any.
  base::Result<models::FanOutSeedsResult> SuggestFanOutSeeds(int64_t propertyID);
  // The stored seeds; seeds [] when there are none. No call log.
  base::Result<models::FanOutSeedsResult> GetCachedFanOutSeeds(int64_t propertyID);
  // The seed question's stored report (unless force, or it has no queries),
  // else a new run, scored and stored.
  base::Result<models::FanOutReport> RunFanOutAnalysis(int64_t propertyID, const std::string& seedQuestion,
                                                       bool force);
  // The property's most recently stored report; queries [] when none.
  base::Result<models::FanOutReport> GetLastFanOutReport(int64_t propertyID);
  // Explanations and fixes for the page's SEO findings; nothing stored.
  base::Result<models::SeoSuggestions> GetSeoSuggestionsForPage(const std::string& scrapeResultID);
  // The page's stored recommendations, else new ones from the model, stored
  // on the page until a crawl stores it again.
  base::Result<models::OnPageRecommendations> GetOnPageRecommendations(const std::string& scrapeResultID);
  // Name, address, important pages and topics of the property for the prompts.
  base::Result<FanOutSiteContext> buildFanOutSiteContext(int64_t propertyID);
  // At most 5000 pages, each with the first 6000 characters of its text.
  base::Result<FanOutPages> loadFanOutPages(int64_t propertyID);

  // ---- version and update check (updates.cpp)
  std::string GetAppVersion();
  AppUpdateInfo CheckForUpdates();

  // ---- settings (settings_methods.cpp)
  base::Result<settings::PropertyCrawlConfig> GetPropertyCrawlConfig(int64_t propertyID);
  base::Status UpdatePropertyCrawlConfig(int64_t propertyID, settings::PropertyCrawlConfig cfg);
  base::Result<ExtractorList> GetPropertyExtractors(int64_t propertyID);
  base::Status SetPropertyExtractors(int64_t propertyID, const std::vector<settings::PropertyExtractor>& list);
  base::Result<settings::Integrations> GetIntegrations();
  base::Status SetIntegrations(const settings::Integrations& m);
  base::Result<settings::ProxySettings> GetProxySettings();
  base::Status SetProxySettings(settings::ProxySettings p);
  base::Status RefreshProxyList();
  bool HasVendorAccountToken();
  // An empty token removes the stored one.
  base::Status SetVendorAccountToken(const std::string& token);

  // ---- crawl control (crawl.cpp, crawl_options.cpp, postcrawl.cpp)
  base::Status StartCrawl(int64_t propertyID, const std::string& startURL);
  void StopCrawl();
  CrawlStatus GetCrawlStatus();
  // Crawls the addresses the property's sitemaps list and no crawl has stored
  // yet, before its own address. Nothing new to crawl: success, and a running
  // crawl goes on.
  base::Status CrawlSitemapOnlyURLs(int64_t propertyID);
  // Merge key of each linked page -> rows linking to it ({} when none).
  base::Result<base::json::RawMessage> GetInlinkCountsForProperty(int64_t propertyID);
  base::Result<std::vector<std::string>> GetPagesLinkingToURL(int64_t propertyID, const std::string& url);
  // One page of the internal links stored from the page at url (the page
  // viewer's links out): page 0 or below is 1, limit 0 or below is 50, and a
  // limit above kMaxPageLinksOut is that.
  static constexpr int32_t kMaxPageLinksOut = 500;
  base::Result<models::PageLinksOut> GetPageLinksOut(int64_t propertyID, const std::string& url, int32_t page,
                                                     int32_t limit);
  // One page of the external links of the page stored at url, read from its
  // stored HTML, under the same paging rules; none for a page not stored or
  // stored without HTML.
  base::Result<models::PageExternalLinks> GetPageExternalLinks(int64_t propertyID, const std::string& url,
                                                               int32_t page, int32_t limit);
  // The crawler's per-page callback: stores the page under its normalised
  // address, rebuilds its link rows and queues its entity extraction.
  base::Status upsertScrapeResult(int64_t propertyID, models::Result page, uint64_t crawlGen = 0);
  // The same for several pages in one write transaction (the HTTP crawl's
  // batches); a provisional record that a later record of the batch replaces
  // is not written. One status per page.
  // crawlGen is the crawl whose entity backlog the pages join.
  std::vector<base::Status> upsertScrapeResults(int64_t propertyID, std::span<const scraper::StoredPage> pages,
                                                uint64_t crawlGen = 0);
  // The crawler options from the "proxy" setting and the property's crawl
  // settings, logging in first when a form login is configured. Never fails.
  std::vector<scraper::CrawlOption> propertyCrawlOptions(const base::Context& ctx, int64_t propertyID);
  // What a crawl task runs between its options and its post-crawl work.
  using CrawlRunner = std::function<void(const base::Context&, int64_t, const std::string&,
                                         const scraper::ResultCallback&, std::vector<scraper::CrawlOption>)>;
  void setCrawlRunner(CrawlRunner r) { crawlRunner_ = std::move(r); }
  // The free bytes of the file system that holds the database; a crawl
  // stops before the store would eat into kDiskReserve of them.
  using FreeSpaceProbe = std::function<std::optional<uint64_t>()>;
  void setFreeSpaceProbe(FreeSpaceProbe p) {
    std::lock_guard lock(diskMu_);
    freeSpace_ = std::move(p);
  }
  static constexpr uint64_t kDiskReserve = uint64_t(1) << 30;
  // How long a site file may keep a view (or the work after a crawl)
  // waiting: the time-out of one fetch (shorter in tests).
  static constexpr std::chrono::seconds kSiteFileFetchLimit{30};
  void setSiteFileFetchLimit(std::chrono::milliseconds limit) { siteFileLimit_ = limit; }
  // Waits until every crawl task and post-crawl task has ended, then until
  // the queued entity work has run.
  void waitForBackgroundWork();

  // ---- robots.txt, llms.txt, remote text (sitefiles.cpp)
  base::Result<std::string> GetPropertyRobotsTxt(int64_t propertyID);
  // Whether the property's robots.txt (the stored copy, else a fresh fetch)
  // lets userAgent ("Quorvatel" when blank) fetch address, a path or an
  // absolute address on any host.
  base::Result<RobotsTestResult> TestRobotsURL(int64_t propertyID, const std::string& address,
                                               const std::string& userAgent);
  base::Result<PropertyLlmTxt> GetPropertyLlmTxt(int64_t propertyID);
  base::Result<std::string> FetchRemoteText(const std::string& address);

  // ---- sitemaps and coverage (sitemaps.cpp)
  base::Status RefreshPropertySitemaps(int64_t propertyID);
  base::Result<std::vector<SitemapSummary>> GetPropertySitemaps(int64_t propertyID);
  base::Result<std::vector<SitemapURLEntry>> GetSitemapURLs(int64_t propertyID, const std::string& sitemapURL);
  // {"covered", "crawl_only", "sitemap_only"}: counts of merge keys.
  base::Result<std::map<std::string, int64_t>> GetSitemapCoverageForProperty(int64_t propertyID);
  // limit <= 0: all of them.
  base::Result<std::vector<std::string>> GetSitemapOnlyURLsForProperty(int64_t propertyID, int32_t limit);
  // limit <= 0: 100.
  base::Result<std::vector<std::string>> GetCrawlOnlyURLsForProperty(int64_t propertyID, int32_t limit);

  // ---- crawler visits from access logs (bot_visits.cpp, ai_bot_access.cpp)
  // Asks for a log in the open dialog and imports it.
  base::Result<BotLogImportResult> ImportBotAccessLog(int64_t propertyID);
  base::Result<BotLogImportResult> ImportBotAccessLogPath(int64_t propertyID, const std::string& path);
  // Ends the imports in progress: each stores nothing and answers
  // "Import cancelled.".
  base::Status CancelBotAccessLogImport();
  base::Status ClearBotAccessLogs(int64_t propertyID);
  base::Result<BotVisitReport> GetBotVisitReport(int64_t propertyID);
  // The visits page: hits per day, statuses and visited pages for one bot key
  // (blank: every bot), beside the crawl's pages.
  base::Result<BotVisitDetails> GetBotVisitDetails(int64_t propertyID, const std::string& bot);
  base::Result<AIBotAccessReport> GetAIBotAccessReport(int64_t propertyID);

  // ---- mentions in search engines (in_search.cpp)
  // The merged mentions of the property's address as JSON text, from the
  // 24-hour cache unless forceRefresh.
  base::Result<std::string> GetInSearchResults(int64_t propertyID, bool forceRefresh);
  // The mention query with its Google, Bing and DuckDuckGo addresses; fetches nothing.
  base::Result<std::string> GetInSearchBrowserURLs(int64_t propertyID);
  // Where the mention search sends its requests (tests point it at loopback).
  void setSearchEngines(insearch::Engines e) { searchEngines_ = std::move(e); }

  // ---- redirect checker (redirects.cpp): no call log, no database
  base::Result<std::vector<RedirectCheckResult>> CheckRedirectList(const std::vector<std::string>& addresses);
  base::Result<std::vector<RedirectCheckResult>> CheckRedirectListWithExpected(
      const std::vector<RedirectCheckItem>& items);

  // ---- Jira and Linear issues (issue_trackers.cpp)
  // Each files one issue with the "integrations" setting's account and
  // returns the new issue's web address.
  base::Result<std::string> CreateJiraIssue(int64_t propertyID, const std::string& summary,
                                            const std::string& description, const std::string& issueType);
  base::Result<std::string> CreateLinearIssue(int64_t propertyID, const std::string& title,
                                              const std::string& description);
  // Replaces the Linear API address (tests point it at a loopback fake).
  static constexpr const char* kLinearAPIURLEnv = "QUORVATEL_LINEAR_API_URL";

  // ---- Google accounts and property connections (google_accounts.cpp): no call log
  base::Status StartGoogleOAuth(const std::string& provider);
  base::Result<std::vector<integrations::Account>> ListGoogleIntegrationAccounts();
  base::Status RemoveGoogleIntegrationAccount(int64_t accountID);
  base::Result<int64_t> GetPropertyGoogleConnection(int64_t propertyID);
  base::Status SetPropertyGoogleConnection(int64_t propertyID, int64_t accountID);

  // ---- Search Console (search_console.cpp): no call log, no argument checks
  base::Result<std::vector<std::string>> GetSearchConsoleSites(int64_t accountID);
  // A re-authorisation comes back as needs_google_reconnect, not as a failure.
  base::Result<models::SearchAnalyticsResponse> GetSearchConsoleSearchAnalytics(int64_t propertyID,
                                                                                const std::string& siteURL,
                                                                                const std::string& start,
                                                                                const std::string& end);
  base::Result<models::SearchAnalyticsResponse> GetSearchConsoleDailyTrend(int64_t propertyID,
                                                                           const std::string& siteURL,
                                                                           const std::string& start,
                                                                           const std::string& end);
  base::Result<models::SearchAnalyticsResponse> GetSearchConsoleDevices(int64_t propertyID, const std::string& siteURL,
                                                                        const std::string& start,
                                                                        const std::string& end);
  base::Result<models::SearchAnalyticsResponse> GetSearchConsoleCountries(int64_t propertyID,
                                                                          const std::string& siteURL,
                                                                          const std::string& start,
                                                                          const std::string& end);
  base::Result<models::JSONList<models::CannibalizationCluster>> GetSearchConsoleCannibalizationClusters(
      int64_t propertyID, const std::string& siteURL, const std::string& start, const std::string& end);
  // Also stores each page's clicks and impressions as the property's "gsc"
  // cache rows.
  base::Result<models::SearchAnalyticsResponse> GetSearchConsolePageAnalytics(int64_t propertyID,
                                                                              const std::string& siteURL,
                                                                              const std::string& start,
                                                                              const std::string& end);
  // Never fails: a failure is the result's error text.
  models::URLInspectionResult GetSearchConsoleURLInspection(int64_t propertyID, const std::string& siteURL,
                                                            const std::string& inspectURL);
  // Served from the daily cache when it covers the window.
  base::Result<models::TimeSeriesResponse> GetPageAnalyticsTimeSeries(int64_t propertyID, const std::string& siteURL,
                                                                      const std::string& pageURL,
                                                                      const std::string& start,
                                                                      const std::string& end);
  base::Result<models::SearchAnalyticsResponse> GetSearchConsoleQueriesForPage(int64_t propertyID,
                                                                               const std::string& siteURL,
                                                                               const std::string& pageURL,
                                                                               const std::string& start,
                                                                               const std::string& end);

  // ---- keyword coverage (keyword_coverage.cpp) and content decay (content_decay.cpp)
  base::Result<models::KeywordCoverageReport> GetKeywordCoverageReport(int64_t propertyID, const std::string& start,
                                                                       const std::string& end);
  base::Result<models::ContentDecayReport> GetContentDecayForProperty(int64_t propertyID, double minDropPct,
                                                                      int32_t limit);

  // ---- indexation coverage (indexation.cpp) and the priority fix list
  // (priority_fixes.cpp). Blank dates mean the default analytics window;
  // category "all" or "" keeps every row.
  base::Result<models::IndexationCoverageReport> GetIndexationCoverageForProperty(int64_t propertyID, int32_t limit,
                                                                                  const std::string& start,
                                                                                  const std::string& end,
                                                                                  const std::string& category);
  // Never fails: each source that fails only leaves out what it would add.
  base::Result<std::vector<models::PriorityFixItem>> GetPriorityFixList(int64_t propertyID, int32_t limit);
  // The same list without the call log line, taking what reads has read.
  std::vector<models::PriorityFixItem> priorityFixList(int64_t propertyID, int32_t limit,
                                                       const priorityFixReads& reads);

  // ---- Analytics (analytics.cpp): no call log, no property id check. Each
  // report is kept 24 hours under its kind, GA4 property, page and window.
  base::Result<models::AnalyticsReport> GetAnalyticsReport(int64_t propertyID, const std::string& gaID,
                                                           const std::string& start, const std::string& end);
  // Also rewrites the property's "ga4" page cache rows, on a cache hit too.
  base::Result<models::AnalyticsPageMap> GetAnalyticsPageReport(int64_t propertyID, const std::string& gaID,
                                                                const std::string& start, const std::string& end);
  base::Result<models::AnalyticsSourceMap> GetAnalyticsTopSources(int64_t propertyID, const std::string& gaID,
                                                                  const std::string& start, const std::string& end);
  using AnalyticsRows = models::JSONList<models::AnalyticsDimensionRow>;
#define QV_ANALYTICS_METHOD(Name)                                                                       \
  base::Result<AnalyticsRows> Name(int64_t propertyID, const std::string& gaID, const std::string& start, \
                                   const std::string& end);
#define QV_ANALYTICS_PAGE_METHOD(Name)                                                                  \
  base::Result<AnalyticsRows> Name(int64_t propertyID, const std::string& gaID, const std::string& pagePath, \
                                   const std::string& start, const std::string& end);
  QV_ANALYTICS_METHOD(GetAnalyticsTopCountries)
  QV_ANALYTICS_METHOD(GetAnalyticsTopCities)
  QV_ANALYTICS_METHOD(GetAnalyticsDevices)
  QV_ANALYTICS_METHOD(GetAnalyticsNewVsReturning)
  QV_ANALYTICS_METHOD(GetAnalyticsBrowsers)
  QV_ANALYTICS_METHOD(GetAnalyticsOS)
  QV_ANALYTICS_METHOD(GetAnalyticsChannels)
  QV_ANALYTICS_METHOD(GetAnalyticsDemographicsAge)
  QV_ANALYTICS_METHOD(GetAnalyticsDemographicsGender)
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsTopCountriesForPage)
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsTopCitiesForPage)
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsDemographicsAgeForPage)
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsDemographicsGenderForPage)
  // Not cached: asked anew on every call.
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsSourcesForPage)
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsBrowsersForPage)
  QV_ANALYTICS_PAGE_METHOD(GetAnalyticsDevicesForPage)
#undef QV_ANALYTICS_METHOD
#undef QV_ANALYTICS_PAGE_METHOD
  base::Result<models::JSONList<models::AnalyticsDailyRow>> GetAnalyticsDailyTrend(int64_t propertyID,
                                                                                      const std::string& gaID,
                                                                                      const std::string& start,
                                                                                      const std::string& end);
  base::Result<models::JSONList<models::AnalyticsLandingPageRow>> GetAnalyticsLandingPages(
      int64_t propertyID, const std::string& gaID, const std::string& start, const std::string& end);
  // The GA4 properties the Google account can see; not cached.
  base::Result<std::vector<models::AnalyticsProperty>> GetAnalyticsProperties(int64_t accountID);

  // ---- template analytics (template_analytics.cpp): no call log. Blank
  // dates mean the last 28 days up to today; most sessions first.
  base::Result<std::vector<models::TemplateAnalyticsRow>> GetTemplateAnalyticsForProperty(int64_t propertyID,
                                                                                       const std::string& start,
                                                                                       const std::string& end);

  // ---- PageSpeed (pagespeed.cpp): no call log, the address sent as given.
  // Served from the cache while under 24 hours old.
  base::Result<models::PageSpeedResult> RunPageSpeed(const std::string& address, const std::string& strategy);
  // Always a fresh run, stored.
  base::Result<models::PageSpeedResult> RunPageSpeedRefresh(const std::string& address, const std::string& strategy);

  // What "now" is for the date windows; tests fix it.
  void setClock(std::function<base::SysTime()> now) { now_ = std::move(now); }
  base::SysTime now() const { return now_ ? now_() : base::Now(); }

  // ---- menu (menu.cpp)
  void setupMenu();
  void openExternalURL(const std::string& address);

  EventEmitter* emitter() const { return emitter_.get(); }
  // The crawler object and the proxy pool, one each for the service's life.
  const std::shared_ptr<scraper::Scraper>& crawler() const { return scraper_; }
  const std::shared_ptr<proxy::Pool>& proxyPool() const { return proxyPool_; }

 private:
  AppService() = default;
  void emit(std::string_view name, const std::string& dataJSON) {
    if (emitter_) emitter_->Emit(name, dataJSON);
  }
  // "app not initialised" unless the service has its database.
  base::Status needDB() const;
  void proxyRefreshTicker();
  // Shared readers of the analyses (page_figures.cpp). The refresh asks the
  // Search Console and Analytics page reports to rewrite the cache rows; blank
  // dates mean the last 28 days. Neither reports a failure.
  void ensureAnalyticsCacheForProperty(int64_t propertyID, const std::string& start, const std::string& end);
  // Merge key -> the largest cached figures of the page's rows.
  std::map<std::string, PageTrafficFigures> priorityFixMetricsByURL(int64_t propertyID) const;
  // Merge key of every address the property's sitemaps list.
  // The merge keys of the property's listed addresses, each with the first
  // address listed under it.
  base::Result<std::unordered_map<std::string, std::string>> sitemapURLSet(int64_t propertyID) const;
  // Merge key -> the page's Search Console query with the most clicks over
  // the window; empty when Search Console cannot be asked.
  std::map<std::string, topQueryEntry> topQueriesByPageURL(int64_t propertyID, const std::string& site,
                                                           const std::string& start, const std::string& end);
  // Merge key of each stored page whose key is among keys -> its id; of two
  // variants the less recently updated wins.
  std::map<std::string, std::string> urlResultIDMap(int64_t propertyID,
                                                    const std::unordered_set<std::string>& keys) const;
  // Reads the "proxy" setting; when it is enabled with a list address, loads
  // the pool from it. Failures leave the pool as it was.
  void loadProxyList(const base::Context& ctx);
  base::Status reloadProxyPool(const base::Context& ctx, const std::string& listURL);
  // (id, label) of each property for the File menu, newest first.
  base::Result<std::vector<std::pair<int64_t, std::string>>> menuProperties();

  // Crawl tasks (crawl.cpp, postcrawl.cpp).
  struct CrawlKind {
    std::vector<std::string> seedURLs;  // a sitemap-only crawl's addresses
  };
  void replaceCrawl(int64_t propertyID, const std::string& startURL, CrawlKind kind);
  void replaceCrawlLocked(int64_t propertyID, const std::string& startURL, CrawlKind kind);  // holds crawlMu_
  void crawlTask(const base::Context& crawlCtx, uint64_t gen, int64_t propertyID, const std::string& startURL,
                 const CrawlKind& kind);
  void runCrawler(const base::Context& crawlCtx, int64_t propertyID, const std::string& startURL,
                  const scraper::ResultCallback& perPage, std::vector<scraper::CrawlOption> opts);
  base::Result<std::vector<scraper::Cookie>> formLogin(const base::Context& ctx, const settings::CrawlFormAuth& auth,
                                                       const std::string& browserPath, const std::string& userAgent);
  // Reads the stored page back and saves the entities found in its main
  // content; a page without main content, or no account token, asks nothing.
  // Only a page still queued for that crawl run is asked about; the outcome
  // is written to its backlog row.
  void extractEntitiesForPage(uint64_t run, const std::string& pageID);
  // Queues again what the store says is still to extract (at start-up).
  void resumeEntityBacklog();
  // Sends "entities:progress" with the property's status.
  void emitEntityProgress(int64_t propertyID);
  void refreshAnalyticsCacheForTopics(int64_t propertyID);
  // A page as topic coverage reads it: its entities and cached figures.
  struct topicPage {
    std::string URL;
    std::optional<models::ExtractedEntities> ExtractedEntities;
    int64_t GscClicks = 0, GscImpressions = 0, GaSessions = 0;
  };
  base::Result<std::vector<topicPage>> topicPagesOfProperty(int64_t propertyID) const;
  // How a crawl task's crawler came to return.
  enum class CrawlEnd { Finished, Stopped, Replaced };
  void onCrawlComplete(int64_t propertyID, const std::string& startURL, CrawlEnd end = CrawlEnd::Finished);
  // Each step gets the post-crawl work's own context: the service's, ended
  // only by a StopCrawl that comes while the work runs (or by teardown).
  using PostCrawlStep = std::function<void(const base::Context& ctx, int64_t propertyID)>;
  std::vector<PostCrawlStep> postCrawlSteps(CrawlEnd end);
  // robots.txt, then the sitemaps, within one fetch limit together.
  void refreshSiteFilesAfterCrawl(const base::Context& ctx, int64_t propertyID);
  // GetPropertyRobotsTxt without its call-log line, on the caller's context.
  base::Result<std::string> fetchRobotsTxt(const base::Context& ctx, int64_t propertyID);
  // Cancels every post-crawl work in progress.
  void stopPostCrawlWork();
  // Runs work with a context that StopCrawl (and the end of the service)
  // cancels: the work after a crawl, and a sitemap refresh asked for by hand.
  void runStoppable(int64_t propertyID, const std::function<void(const base::Context&)>& work);
  void markCompetitorCrawlComplete(int64_t propertyID, CrawlEnd end);
  // Cancels the crawl of the property, running or queued, and waits until
  // its task (the post-crawl work included) has ended, so nothing writes for
  // the property once this returns. The post-crawl work of a crawl stopped
  // this way does nothing.
  void stopCrawlOfProperty(int64_t propertyID);
  // At start-up: removes what imports cut short by the program's end left.
  void dropUnfinishedBotLogImports();
  // Removes an import that did not complete: its hits (with ids from first
  // to last) in short steps, then its row.
  void dropBotLogImport(int64_t importID, int64_t firstHitID, int64_t lastHitID);
  struct MonitorPageRow {
    std::string url;
    db::NullString title;
    std::string id;
    db::NullInt64 status;
    db::NullString xRobots;
  };
  std::vector<MonitorPageRow> monitorPages(int64_t propertyID);
  void startEmbeddingsTask(int64_t propertyID);
  void extractEmbeddingsPostCrawl(int64_t propertyID);
  void startBackgroundTask(std::function<void()> fn);
  // RefreshPropertySitemaps without its call-log line, on a context of the
  // caller's (the post-crawl work's own, which StopCrawl ends).
  // fetchUntil: when the walk's fetches must have ended (one fetch limit from
  // now when not given).
  base::Status refreshSitemaps(const base::Context& ctx, int64_t propertyID,
                               std::optional<std::chrono::steady_clock::time_point> fetchUntil = std::nullopt);
  // At teardown: cancels the running crawl, waits for every task, stops the
  // entity queue.
  void stopCrawlWork();

  // Stored rows as one page of records in the property's JSON-LD mode.
  models::PaginatedResults paginated(std::vector<db::ScrapeResult>&& rows, int64_t propertyID, int64_t total,
                                     const PageWindow& w) const;
  template <class Count, class List>
  base::Result<models::PaginatedResults> reportList(int64_t propertyID, int32_t page, int32_t limit, Count count,
                                                    List list);
  // Full-text matches of all properties, of one, or of one on pages that
  // hold no stored link to unlinkedTo (exact text).
  base::Result<models::PaginatedResults> searchPages(std::optional<int64_t> propertyID, const std::string& query,
                                                     int32_t page, int32_t limit,
                                                     std::optional<std::string_view> unlinkedTo = std::nullopt);
  // Google call parameters (google_accounts.cpp).
  struct GscCallParams {
    std::string token;
    std::string email;  // empty: the account's default Google connection
  };
  std::string getGoogleEmailForConnection(int64_t accountID);
  std::string googleEmailForProperty(int64_t propertyID);
  base::Result<GscCallParams> gscCallParamsForConnection(int64_t accountID);
  base::Result<GscCallParams> gscCallParamsForProperty(int64_t propertyID);
  // Relay clients for the Analytics Data API of a property and the Admin API
  // of an account (google_accounts.cpp).
  base::Result<http::Client> analyticsProxyClient(int64_t propertyID);
  base::Result<http::Client> connectionProxyClient(int64_t accountID);
  // The Analytics report cache (analytics.cpp): a payload while it is at
  // most 24 hours old; every read failure is a miss, write failures are
  // dropped.
  std::optional<std::string> getGAReportCached(const std::string& key);
  void setGAReportCached(const std::string& key, const std::string& payload);
  template <class T>
  base::Result<T> cachedAnalytics(int64_t propertyID, std::string_view kind, const std::string& gaID, const std::string* pagePath,
                                  const std::string& start, const std::string& end,
                                  const std::function<base::Result<T>(const analyticsdata::Service&,
                                                                      const std::string& resource)>& run);
  // The client of a property's Analytics calls, over the relay.
  base::Result<analyticsdata::Service> analyticsService(int64_t propertyID);
  base::Result<models::PageSpeedResult> runPageSpeedAPI(const std::string& address, const std::string& strategy);
  base::Result<models::PageSpeedResult> storePageSpeed(const std::string& address, const std::string& strategy);
  // Search Console query for a property's chosen account.
  base::Result<models::SearchAnalyticsResponse> queryForProperty(int64_t propertyID, const std::string& siteURL,
                                                                 int rowLimit, const std::string& pageURL,
                                                                 const std::string& start, const std::string& end,
                                                                 const std::vector<std::string>& dimensions);
  // Content decay helpers (content_decay.cpp).
  struct GscPageStat {
    int64_t Clicks = 0;
    int64_t Impressions = 0;
    std::string URL;  // the page's address as Search Console gave it (made absolute)
  };
  base::Result<std::map<std::string, GscPageStat>> gscPageStatsForRange(int64_t propertyID, const std::string& site,
                                                                        const std::string& start,
                                                                        const std::string& end);
  std::map<std::string, std::string> decayCauseHints(int64_t propertyID, const std::vector<std::string>& keys);

  // Action plan (action_plan.cpp, briefing.cpp, briefing_sources.cpp).
  std::optional<models::PropertyActionPlan> cachedActionPlan(int64_t propertyID);
  // GetPropertyActionPlan with the property's dashboard figures when the
  // caller already holds them (null: read them).
  base::Result<models::PropertyActionPlan> actionPlanWithMetrics(int64_t propertyID, bool forceRefresh,
                                                                 const models::DashboardMetrics* known);
  // One plan cache: the memory map under its lock and its table (both plan
  // tables have the same columns).
  struct PlanCache {
    std::mutex& mu;
    std::map<int64_t, propertyPlanCacheEntry>& byID;
    std::string_view table;
  };
  PlanCache mainPlanCache() { return {planCacheMu_, planCacheByID_, "action_plan_cache"}; }
  PlanCache competitorPlanCache() {
    return {competitorPlanCacheMu_, competitorPlanCacheByID_, "competitor_plan_cache"};
  }
  // A fresh memory entry, else a fresh table row (which then enters memory
  // with the row's time); every failure is a miss.
  std::optional<models::PropertyActionPlan> readPlanCache(PlanCache c, int64_t propertyID);
  // Both caches get the plan as of t; a failed table write is dropped.
  void writePlanCache(PlanCache c, int64_t propertyID, const models::PropertyActionPlan& plan, base::SysTime t);
  void resolveActionPlanSourcePages(int64_t propertyID, models::PropertyActionPlan& plan);
  // Briefing blocks up to the high-impact pages; the issue blocks; the
  // competitor highlights.
  void writeBriefingOverview(std::string& b, int64_t propertyID, const db::Property& prop,
                             const models::DashboardMetrics& m);
  void appendActionPlanIssueContext(std::string& b, int64_t propertyID, const models::DashboardMetrics& m);
  void appendTopVerificationExamples(std::string& b, int64_t propertyID, const models::DashboardMetrics& m);
  void appendDuplicateContentContext(std::string& b, int64_t propertyID);
  void appendSitemapOnlyContext(std::string& b, int64_t propertyID);
  void appendStoredRobotsContext(std::string& b, int64_t propertyID);
  void appendCompetitorActionPlanContext(std::string& b, int64_t propertyID);
  base::Result<briefingAnalytics> briefingAnalyticsReport(int64_t propertyID, const std::string& gaID,
                                                          const std::string& start, const std::string& end);
  briefingCompetitorFigures briefingCompetitorComparison(int64_t propertyID);

  // One per feature file.
  void bindProperties(binding::Binder<AppService>& b);
  void bindCrawl(binding::Binder<AppService>& b);
  void bindHreflangReport(binding::Binder<AppService>& b);
  void bindSchemaCoverage(binding::Binder<AppService>& b);
  void bindNearDuplicates(binding::Binder<AppService>& b);
  void bindUrlTemplates(binding::Binder<AppService>& b);
  void bindPageLookup(binding::Binder<AppService>& b);
  void bindIssueLists(binding::Binder<AppService>& b);
  void bindStoredResults(binding::Binder<AppService>& b);
  void bindUpdates(binding::Binder<AppService>& b);
  void bindSettingsMethods(binding::Binder<AppService>& b);
  void bindSiteFiles(binding::Binder<AppService>& b);
  void bindSitemaps(binding::Binder<AppService>& b);
  void bindRedirects(binding::Binder<AppService>& b);
  void bindLinking(binding::Binder<AppService>& b);
  void bindSiteGraph(binding::Binder<AppService>& b);
  void bindSiteTrees(binding::Binder<AppService>& b);
  void bindBotVisits(binding::Binder<AppService>& b);
  void bindIssueTrackers(binding::Binder<AppService>& b);

  // The description with a closing line naming the property, when it is found.
  std::string issueDescriptionWithProperty(int64_t propertyID, const std::string& description) const;

  void bindInSearch(binding::Binder<AppService>& b);

  // The mention search's sources that read settings (in_search.cpp).
  base::Result<std::string> mentionQueryForProperty(int64_t propertyID);
  std::vector<std::string> searxngBases(size_t configuredCap, size_t directoryCap);
  std::vector<std::string> getSearxngInstanceBases();
  insearch::SourceResults searxngSearchBacklinks(std::string_view query);
  insearch::SourceResults braveSearchBacklinks(std::string_view query);
  insearch::SourceResults mojeekSearchBacklinks(std::string_view query);
  insearch::SourceResults inSearchViaBrowser(std::string_view query, int64_t propertyID);

  // Streams the log at path into the property's hits (see bot_visits.cpp).
  base::Result<BotLogImportResult> importBotAccessLogPath(int64_t propertyID, const std::string& propertyURL,
                                                         const std::string& path);
  void bindDashboard(binding::Binder<AppService>& b);
  void bindClientReport(binding::Binder<AppService>& b);
  void bindSnapshots(binding::Binder<AppService>& b);
  void bindMonitoring(binding::Binder<AppService>& b);
  void bindGoogleAccounts(binding::Binder<AppService>& b);
  void bindSearchConsole(binding::Binder<AppService>& b);
  void bindEntities(binding::Binder<AppService>& b);
  void bindCompetitors(binding::Binder<AppService>& b);

  // Competitor crawls (competitors.cpp). The queue runs them one after
  // another: the next starts when the crawl before it has ended.
  struct QueuedCompetitorCrawl {
    int64_t crawlPropertyID = 0;
    std::string address;
  };
  // Queues the crawl (or starts it at once when the queue is idle). A crawl
  // of the property that runs or waits already is left as it is.
  enum class QueueOutcome { Started, Queued, AlreadyQueued, AlreadyRunning };
  QueueOutcome queueCompetitorCrawl(QueuedCompetitorCrawl q);
  // After a crawl task of generation gen ended: starts the next queued crawl
  // unless a newer crawl runs.
  void advanceCompetitorQueue(uint64_t gen);
  // Holds crawlMu_: marks the competitor crawling and starts its crawl.
  void startCompetitorCrawlLocked(const QueuedCompetitorCrawl& q);
  // Drops the waiting crawls, marking each entry with the reason.
  void dropCompetitorQueue(const std::string& reason);
  void setCompetitorCrawlState(int64_t crawlPropertyID, std::string_view status, std::string_view errorText);
  // Applies fn to the saved entry of domain (normalised) of the property's
  // list and stores the list; nothing when the entry is gone.
  base::Status updateCompetitorEntry(int64_t propertyID, const std::string& domain,
                                     const std::function<void(settings::PropertyCompetitor&)>& fn);
  base::Status deleteCompetitorCrawlProperty(int64_t id);
  struct PreparedCrawl {
    competitor::CompetitorCrawlStatus status;
    std::optional<base::Error> failure;  // what fails a single-domain call
  };
  PreparedCrawl prepareCompetitorCrawl(int64_t propertyID, const settings::PropertyCompetitor& entry,
                                       std::vector<db::Property>& properties, bool single);
  void bindActionPlan(binding::Binder<AppService>& b);
  void bindFanOuts(binding::Binder<AppService>& b);
  void bindAnalytics(binding::Binder<AppService>& b);
  void bindTemplateAnalytics(binding::Binder<AppService>& b);
  void bindIndexation(binding::Binder<AppService>& b);

  Shell* app_ = nullptr;
  std::shared_ptr<EventEmitter> emitter_;
  base::Context rootCtx_ = base::Context::Background();
  base::Context ctx_ = base::Context::Background();
  const db::Queries* queries_ = nullptr;
  std::shared_ptr<db::Pool> db_;
  std::shared_ptr<scraper::Scraper> scraper_;
  std::shared_ptr<proxy::Pool> proxyPool_;
  insearch::Engines searchEngines_;
  std::function<base::SysTime()> now_;

  std::mutex crawlMu_;
  std::function<void()> crawlCancel_;  // guarded by crawlMu_
  uint64_t crawlGen_ = 0;              // guarded by crawlMu_: whose cancel function is stored
  int64_t crawlPropertyID_ = 0;        // guarded by crawlMu_: the property of crawl crawlGen_
  std::string crawlStartURL_;          // guarded by crawlMu_: the start address of crawl crawlGen_, masked
  uint64_t crawlerReturnedGen_ = 0;    // guarded by crawlMu_: the last crawl whose crawler has returned
  // Crawl tasks not yet ended, by property; signalled as each ends.
  std::map<int64_t, int> crawlTasksByProperty_;  // guarded by crawlMu_
  std::condition_variable crawlTaskEnded_;
  // Properties being deleted: their post-crawl work is skipped.
  std::set<int64_t> propertiesGoing_;  // guarded by crawlMu_
  // The post-crawl works in progress, by a number of their own: the
  // property each works for and its cancel function.
  std::map<uint64_t, std::pair<int64_t, std::function<void()>>> postCrawlCancels_;  // guarded by crawlMu_
  uint64_t postCrawlGen_ = 0;                                    // guarded by crawlMu_
  CrawlRunner crawlRunner_;
  std::atomic<std::chrono::milliseconds> siteFileLimit_{kSiteFileFetchLimit};
  // The disk check's own lock: the store thread takes it on every batch, and
  // must not wait on the crawl lock for that.
  std::mutex diskMu_;
  FreeSpaceProbe freeSpace_;           // guarded by diskMu_; statvfs of the database's file when empty
  uint64_t diskStoppedGen_ = 0;        // guarded by diskMu_: the crawl last stopped for want of disk space
  std::string databaseFile_;           // guarded by diskMu_: the database's file, once asked
  std::chrono::steady_clock::time_point nextDiskCheck_{};  // guarded by diskMu_
  // Stops the crawl gen when the database's file system is nearly full;
  // true when that crawl is (now or already) stopped for it.
  bool stopCrawlIfDiskFull(int64_t propertyID, uint64_t gen);
  std::optional<uint64_t> databaseFreeBytes();
  std::map<uint64_t, CrawlEnd> crawlCancelled_;           // guarded by crawlMu_: why a crawl was cancelled
  std::deque<QueuedCompetitorCrawl> competitorQueue_;     // guarded by crawlMu_
  uint64_t competitorQueueGen_ = 0;                       // guarded by crawlMu_: the queue's running crawl, 0 when none
  // Serialises every read-modify-write of saved competitor lists.
  std::mutex competitorListMu_;
  std::mutex tasksMu_;
  std::condition_variable tasksDone_;
  int runningTasks_ = 0;  // guarded by tasksMu_
  // Pages waiting for entity extraction, by the crawl (its generation) that
  // stored them; a few model calls run at a time.
  PageWorkQueue entityQueue_{4, [this](uint64_t run, const std::string& id) { extractEntitiesForPage(run, id); }};
  std::chrono::milliseconds entityRetryPause_{2000};
  // The access-log imports in progress, by a number of their own.
  std::mutex importMu_;
  std::map<uint64_t, std::function<void()>> importCancels_;  // guarded by importMu_
  uint64_t importGen_ = 0;                                   // guarded by importMu_

  std::atomic<bool> menuOnMainThread_{false};

  std::mutex planCacheMu_;
  std::map<int64_t, propertyPlanCacheEntry> planCacheByID_;  // guarded by planCacheMu_
  std::mutex competitorPlanCacheMu_;
  std::map<int64_t, propertyPlanCacheEntry> competitorPlanCacheByID_;  // guarded by competitorPlanCacheMu_

  base::Context stopCtx_ = base::Context::Background();
  std::function<void()> stop_;

  // The redirect check in progress: a newer one cancels it.
  base::Result<std::vector<RedirectCheckResult>> runRedirectCheck(const std::vector<RedirectCheckItem>& items,
                                                                  bool withExpected);
  std::mutex redirectMu_;
  std::function<void()> redirectCancel_;  // guarded by redirectMu_
  uint64_t redirectGen_ = 0;              // guarded by redirectMu_

  // Properties whose sitemaps are being walked; a second refresh waits.
  std::mutex sitemapMu_;
  std::condition_variable sitemapDone_;
  std::set<int64_t> sitemapWalks_;  // guarded by sitemapMu_
  std::thread ticker_;
};

// A page path reported by Search Console or Analytics as a stored page
// address on the property's address: the base (trimmed, one trailing "/"
// cut) joined to the path and normalised; the path unchanged when the base
// is empty. The second argument is always taken as a path.
std::string fullURLFromBaseAndPath(std::string_view base, std::string_view path);

// queries and db may be null (no database: the methods that need one fail
// with "app not initialised"); queries must outlive the service.
std::unique_ptr<AppService> NewAppService(Shell* app, std::shared_ptr<EventEmitter> emitter,
                                          const db::Queries* queries = nullptr, std::shared_ptr<db::Pool> db = nullptr);

}  // namespace app
