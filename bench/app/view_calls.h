// The calls the front end makes that the views benchmarks time, with the
// arguments it sends: LIST(name, method, arguments) for a paged list (held to
// 200 ms), VIEW(...) for a view or report a page opens (held to 1 s).
// "$name" in the arguments stands for a value of the store it is called on
// (the page looked at, its stored id, the snapshots, the analytics window).
// Both the in-process benchmark (views_bench.cpp) and the one through the dev
// bridge (views_bridge_bench.cpp) expand these lists, so their rows match.
#pragma once

#include <map>
#include <string>
#include <string_view>

// What a page reads: the paged lists, the views and reports, one page, the
// competitors.
#define QV_VIEW_READS(LIST, VIEW)                                                                                          \
  /* paged lists: the first page and one deep in the list */                                                               \
  LIST(StoredFirstPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, 1, 50, "", "desc"])")                    \
  LIST(StoredDeepPage, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, $deepAll, 50, "", "desc"])")              \
  LIST(StoredByClicks, "ListStoredResultsWithAnalyticsForPropertySorted", R"([1, $deepAll, 50, "gsc_clicks", "asc"])")     \
  LIST(StoredPlainFirst, "ListStoredResultsForProperty", "[1, 1, 50]")                                                     \
  LIST(StoredPlainDeep, "ListStoredResultsForProperty", "[1, $deepAll, 50]")                                               \
  LIST(StoredAnalyticsFirst, "ListStoredResultsWithAnalyticsForProperty", "[1, 1, 50]")                                    \
  LIST(StoredAnalyticsDeep, "ListStoredResultsWithAnalyticsForProperty", "[1, $deepAll, 50]")                              \
  LIST(SearchFirstPage, "SearchScrapeResultsForProperty", R"([1, "$words", 1, 50])")                                       \
  LIST(SearchDeepPage, "SearchScrapeResultsForProperty", R"([1, "$words", $deepAll, 50])")                                 \
  LIST(SearchAllProperties, "SearchScrapeResults", R"(["$words", 1, 50])")                                                 \
  LIST(SEOErrorsFirstPage, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "", "all"])")                  \
  LIST(SEOErrorsDeepPage, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, $deepAll, 50, "", "all"])")            \
  LIST(SEOErrorsErrorsOnly, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 50, "", "error"])")               \
  LIST(SEOErrorsImages, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, $deepTwentieth, 50, "images", "all"])")  \
  LIST(SEOErrorsRobots, "ListResultsWithSEOVerificationErrorsForProperty", R"([1, 1, 25, "robots", "warning"])")           \
  LIST(SecurityErrorsFirst, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, 1, 50, "all"])")                \
  LIST(SecurityErrorsOnly, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, 1, 50, "error"])")               \
  LIST(SecurityWarnings, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, 1, 50, "warning"])")               \
  LIST(SecurityErrorsDeep, "ListResultsWithSecurityVerificationErrorsForProperty", R"([1, $deepAll, 50, "all"])")          \
  LIST(AccessibilityErrors, "ListResultsWithAccessibilityVerificationErrorsForProperty", R"([1, 1, 50, "all"])")           \
  LIST(BrokenLinksFirst, "ListBrokenLinksForProperty", "[1, 1, 50]")                                                       \
  LIST(BrokenLinksDeep, "ListBrokenLinksForProperty", "[1, $deepTwentieth, 50]")                                           \
  LIST(RedirectsFirst, "ListRedirectsForProperty", "[1, 1, 50]")                                                           \
  LIST(RedirectsDeep, "ListRedirectsForProperty", "[1, $deepTwentieth, 50]")                                               \
  LIST(OrphanPages, "ListOrphanPagesForProperty", "[1, 1, 50]")                                                            \
  LIST(DuplicateGroupsFirst, "ListDuplicateContentGroupsForProperty", "[1, 1, 20]")                                        \
  LIST(DuplicateGroupsDeep, "ListDuplicateContentGroupsForProperty", "[1, $deepGroups, 20]")                               \
  LIST(HighImpactFirst, "ListHighImpactResultsForProperty", "[1, 1, 50]")                                                  \
  LIST(HighImpactDeep, "ListHighImpactResultsForProperty", "[1, $deepTwentieth, 50]")                                      \
  LIST(UnlinkedMentionsFirst, "SearchUnlinkedMentions", R"([1, "$words", "$page", 1, 50])")                                \
  LIST(UnlinkedMentionsDeep, "SearchUnlinkedMentions", R"([1, "$words", "$page", $deepAll, 50])")                          \
  LIST(EntityCounts, "GetPropertyEntities", R"([1, "", "people", 1, 1, ""])")                                              \
  LIST(EntitiesFirst, "GetPropertyEntities", R"([1, "", "", 1, 50, ""])")                                                  \
  LIST(EntitiesSearch, "GetPropertyEntities", R"([1, "keeper", "", 1, 50, ""])")                                           \
  LIST(SitemapURLs, "GetSitemapURLs", R"([1, "$sitemap"])")                                                                \
  LIST(CrawlOnlyURLs, "GetCrawlOnlyURLsForProperty", "[1, 500]")                                                           \
  LIST(SitemapOnlyURLs, "GetSitemapOnlyURLsForProperty", "[1, 500]")                                                       \
  /* views and reports a page opens */                                                                                     \
  VIEW(DashboardMetrics, "GetPropertyDashboardMetrics", "[1]")                                                             \
  VIEW(ChangeAlerts, "GetChangeAlertsForProperty", "[1]")                                                                  \
  VIEW(PriorityFixes, "GetPriorityFixList", "[1, 50]")                                                                     \
  VIEW(ReportContext, "GetPropertyReportContext", "[1]")                                                                   \
  VIEW(Hreflang, "GetHreflangReport", "[1]")                                                                               \
  VIEW(TopicCoverage, "GetTopicCoverageForProperty", "[1]")                                                                \
  VIEW(CrawlTree, "GetSiteCrawlTree", "[1]")                                                                               \
  VIEW(DirectoryTree, "GetSiteDirectoryTree", "[1]")                                                                       \
  VIEW(LinkGraph, "GetSiteLinkGraph", "[1]")                                                                               \
  VIEW(InlinkCounts, "GetInlinkCountsForProperty", "[1]")                                                                  \
  VIEW(AnchorText, "GetAnchorTextReportForProperty", "[1, 200]")                                                           \
  VIEW(HubPages, "GetHubPagesForProperty", "[1, 50]")                                                                      \
  VIEW(LinkOpportunities, "GetLinkOpportunitiesForProperty", "[1, 100]")                                                   \
  VIEW(PagesLinkingToPage, "GetPagesLinkingToURL", R"([1, "$page"])")                                                      \
  VIEW(PagesLinkingToHome, "GetPagesLinkingToURL", R"([1, "https://big.example/"])")                                       \
  VIEW(TemplateAnalytics, "GetTemplateAnalyticsForProperty", R"([1, "", ""])")                                             \
  VIEW(UrlTemplates, "GetUrlTemplatesForProperty", "[1]")                                                                  \
  VIEW(SchemaCoverage, "GetSchemaCoverageForProperty", "[1, 500]")                                                         \
  VIEW(IndexationCoverage, "GetIndexationCoverageForProperty", R"([1, 300, "$start", "$end", ""])")                        \
  VIEW(NearDuplicates, "GetNearDuplicateGroups", R"([1, "jaccard"])")                                                      \
  VIEW(SitemapCoverage, "GetSitemapCoverageForProperty", "[1]")                                                            \
  VIEW(GeneratedSitemapCount, "PreviewGeneratedSitemapCount", "[1]")                                                       \
  VIEW(PropertySitemaps, "GetPropertySitemaps", "[1]")                                                                     \
  VIEW(CrawlSnapshots, "ListCrawlSnapshots", "[1]")                                                                        \
  VIEW(CompareSnapshots, "CompareCrawlSnapshots", "[1, $snapA, $snapB]")                                                   \
  VIEW(BotVisitReport, "GetBotVisitReport", "[1]")                                                                         \
  VIEW(AIBotAccess, "GetAIBotAccessReport", "[1]")                                                                         \
  VIEW(BotVisitDetailsAll, "GetBotVisitDetails", R"([1, ""])")                                                             \
  VIEW(BotVisitDetailsOne, "GetBotVisitDetails", R"([1, "gptbot"])")                                                       \
  VIEW(InSearchResults, "GetInSearchResults", "[1, false]")                                                                \
  VIEW(InSearchBrowserURLs, "GetInSearchBrowserURLs", "[1]")                                                               \
  VIEW(LastFanOut, "GetLastFanOutReport", "[1]")                                                                           \
  VIEW(CachedFanOutSeeds, "GetCachedFanOutSeeds", "[1]")                                                                   \
  /* one page */                                                                                                           \
  VIEW(ScrapeResult, "GetScrapeResult", R"(["$id"])")                                                                      \
  VIEW(ScrapeResultID, "GetScrapeResultIDByPropertyAndURL", R"([1, "$page"])")                                             \
  VIEW(PageSeries, "GetPageAnalyticsTimeSeries", R"([1, "sc-domain:big.example", "$page", "$start", "$end"])")             \
  VIEW(PageCountries, "GetAnalyticsTopCountriesForPage", R"([1, "$ga", "$path", "$start", "$end"])")                       \
  VIEW(PageCities, "GetAnalyticsTopCitiesForPage", R"([1, "$ga", "$path", "$start", "$end"])")                             \
  VIEW(PageAge, "GetAnalyticsDemographicsAgeForPage", R"([1, "$ga", "$path", "$start", "$end"])")                          \
  VIEW(PageGender, "GetAnalyticsDemographicsGenderForPage", R"([1, "$ga", "$path", "$start", "$end"])")                    \
  /* competitors */                                                                                                        \
  VIEW(Competitors, "GetPropertyCompetitors", "[1]")                                                                       \
  VIEW(CompetitorSummary, "GetCompetitorDashboardSummary", "[1]")                                                          \
  VIEW(CompetitorEntityGap, "GetCompetitorEntityGapAnalysis", "[1]")                                                       \
  VIEW(CompetitorSchemaGap, "GetCompetitorSchemaGap", "[1]")                                                               \
  VIEW(CompetitorTemplateGap, "GetCompetitorTemplateGap", "[1]")                                                           \
  VIEW(CompetitorLinking, "GetCompetitorLinkingComparison", "[1]")                                                         \
  VIEW(CompetitorQuality, "GetCompetitorQualityComparison", "[1]")                                                         \
  VIEW(CompetitorPageSpeed, "GetCompetitorPageSpeedComparison", "[1]")                                                     \
  VIEW(CompetitorMonitoring, "GetCompetitorMonitoringReport", "[1]")                                                      

// The property and its settings, then the Analytics page, served from the
// cached answers. Last: the page report writes its figures back as the page
// cache rows the crawl views join.
#define QV_VIEW_SETTINGS(VIEW)                                                                    \
  /* the property and its settings */                                                             \
  VIEW(Property, "GetProperty", "[1]")                                                            \
  VIEW(Properties, "ListProperties", "[]")                                                        \
  VIEW(CrawlConfig, "GetPropertyCrawlConfig", "[1]")                                              \
  VIEW(Extractors, "GetPropertyExtractors", "[1]")                                                \
  VIEW(GoogleConnection, "GetPropertyGoogleConnection", "[1]")                                    \
  VIEW(Integrations, "GetIntegrations", "[]")                                                     \
  VIEW(ProxySettings, "GetProxySettings", "[]")                                                   \
  VIEW(AnalyticsReport, "GetAnalyticsReport", R"([1, "$ga", "$start", "$end"])")                  \
  VIEW(AnalyticsPageReport, "GetAnalyticsPageReport", R"([1, "$ga", "$start", "$end"])")          \
  VIEW(AnalyticsDailyTrend, "GetAnalyticsDailyTrend", R"([1, "$ga", "$start", "$end"])")          \
  VIEW(AnalyticsChannels, "GetAnalyticsChannels", R"([1, "$ga", "$start", "$end"])")              \
  VIEW(AnalyticsSources, "GetAnalyticsTopSources", R"([1, "$ga", "$start", "$end"])")             \
  VIEW(AnalyticsCountries, "GetAnalyticsTopCountries", R"([1, "$ga", "$start", "$end"])")         \
  VIEW(AnalyticsCities, "GetAnalyticsTopCities", R"([1, "$ga", "$start", "$end"])")               \
  VIEW(AnalyticsDevices, "GetAnalyticsDevices", R"([1, "$ga", "$start", "$end"])")                \
  VIEW(AnalyticsBrowsers, "GetAnalyticsBrowsers", R"([1, "$ga", "$start", "$end"])")              \
  VIEW(AnalyticsOS, "GetAnalyticsOS", R"([1, "$ga", "$start", "$end"])")                          \
  VIEW(AnalyticsNewVsReturning, "GetAnalyticsNewVsReturning", R"([1, "$ga", "$start", "$end"])")  \
  VIEW(AnalyticsAge, "GetAnalyticsDemographicsAge", R"([1, "$ga", "$start", "$end"])")            \
  VIEW(AnalyticsGender, "GetAnalyticsDemographicsGender", R"([1, "$ga", "$start", "$end"])")      \
  VIEW(AnalyticsLanding, "GetAnalyticsLandingPages", R"([1, "$ga", "$start", "$end"])")          

namespace benchapp {

// The arguments as the front end sends them, with $names standing for the
// store's own values.
inline std::string ViewArgs(const std::map<std::string, std::string>& vars, std::string args) {
  // Values go in as raw text with no JSON escaping, so each must fit where its name stands: a bare
  // number for $deepAll, text for inside the quotes for "$page". With 10,000 pages makeStore sets
  // $deepAll to "100", and "[1, $deepAll, 50]" becomes "[1, 100, 50]". The map yields names in
  // sorted order, so a name that begins another, longer one would be replaced inside it first;
  // keep new names free of such prefixes, and never empty. The search resumes after the inserted
  // value, so a value holding its own name is not expanded again, though names sorted later are
  // still looked for inside it.
  for (const auto& [name, value] : vars)
    for (size_t at = args.find(name); at != std::string::npos; at = args.find(name, at + value.size()))
      args.replace(at, name.size(), value);
  // The parameter is the working copy, so the literal in the call list stays as written. A name
  // the map has no value for is left in the text: unquoted, as $snapA is, it makes the JSON parse
  // in callView fail and the benchmark is skipped with the arguments shown; inside quotes it
  // parses and reaches the method as literal text. A new name in the lists therefore needs its
  // value set in makeStore or shapeVars.
  return args;
}

// An answer with the times it was made at blanked, so that two builds' answers
// made at different times digest alike.
inline std::string WithoutGeneratedAt(std::string answer) {
  // The key carries its own opening quote, so a longer field name that merely ends in generated_at
  // does not match, and it runs on through the colon and the quote that opens the value. Only the
  // compact spelling with a string value is found: a space after the colon, a number or a null
  // leaves the field as it is, and its digest would then vary from run to run.
  constexpr std::string_view kKey = "\"generated_at\":\"";
  // Every occurrence is blanked, nested ones included, because the text is scanned without parsing
  // it. In {"generated_at":"2026-11-20","n":1} the key is found at 1, at moves 16 on to 17, the
  // closing quote is at 27, and the ten characters between are erased, leaving
  // {"generated_at":"","n":1}. After the erase, at stands on the closing quote, past the key just
  // handled, so the next search cannot find it again and the loop ends, even when the value was
  // already empty. The value is taken to end at the first quote, so it must hold no escaped one;
  // with no closing quote the rest is left untouched.
  for (size_t at = answer.find(kKey); at != std::string::npos; at = answer.find(kKey, at)) {
    at += kKey.size();
    const size_t end = answer.find('"', at);
    if (end == std::string::npos) break;
    answer.erase(at, end - at);
  }
  // The field itself stays with an empty value, so an answer that gains or loses a generated_at
  // still digests differently. Times held under other keys are not touched and do change the
  // digest. callView passes its answer by copy, with the timer paused, and takes the byte count on
  // its digest line from the answer before blanking, so that count still includes the times.
  return answer;
}

}  // namespace benchapp
