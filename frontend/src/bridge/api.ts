// One client function per bound method, named as the method. Arguments are
// positional in the method's order; ids are 64-bit on the back end and plain
// numbers here.
import { call } from './index';
import {
  decodeHreflangReport,
  decodeProperty,
  decodeSchemaCoverageReport,
  decodeScrapeResultWithPropertyID,
  listOf,
} from './decode';
import type {
  AppUpdateInfo,
  HreflangReport,
  Property,
  SchemaCoverageReport,
  ScrapeResultWithPropertyID,
} from './types';
import type { Integrations, PropertyCrawlConfig, PropertyExtractor, ProxySettings } from './types';
import {
  decodeRedirectCheckResult,
  decodeSitemapCoverage,
  decodeSitemapSummary,
  decodeSitemapURLEntry,
} from './decode';
import type {
  RedirectCheckItem,
  RedirectCheckResult,
  SitemapCoverage,
  SitemapSummary,
  SitemapURLEntry,
} from './types';
import { decodePaginatedResults, decodePropertyLlmTxt, decodeRobotsTestResult } from './decode';
import { decodeCounts, decodePaginatedDuplicateGroups } from './decode';
import type { PaginatedDuplicateGroups } from './types';
import type { PageExternalLinks, PageLinksOut, PaginatedResults, PropertyLlmTxt, RobotsTestResult } from './types';
import { decodeNearDuplicateGroup, decodeUrlTemplate } from './decode';
import type { NearDuplicateGroup, NearDuplicateMode, UrlTemplate } from './types';
import { decodeExtractedEntities, decodePaginatedEntities, decodeTopicCoverageRow } from './decode';
import type { ExtractedEntities, PaginatedEntities, TopicCoverageRow } from './types';

// Properties
export const ListProperties = async (): Promise<Property[]> =>
  listOf(await call('ListProperties'), decodeProperty);
export const CreateProperty = async (name: string, url: string): Promise<Property> =>
  decodeProperty(await call('CreateProperty', name, url));
export const GetProperty = async (id: number): Promise<Property> => decodeProperty(await call('GetProperty', id));
export const UpdatePropertyName = (id: number, name: string) => call<void>('UpdatePropertyName', id, name);
export const DeletePropertyData = (id: number) => call<void>('DeletePropertyData', id);
export const DeleteProperty = (id: number) => call<void>('DeleteProperty', id);
export const UpdatePropertyIntegrations = (id: number, gscSiteURL: string, gaPropertyID: string) =>
  call<void>('UpdatePropertyIntegrations', id, gscSiteURL, gaPropertyID);

// Crawl control
export const StartCrawl = (propertyID: number, startURL: string) => call<void>('StartCrawl', propertyID, startURL);
export const StopCrawl = () => call<void>('StopCrawl');
// The crawl running now, if any (one whose crawler has not returned).
export interface CrawlStatus {
  running: boolean;
  property_id: number;
  url: string;
}
export const GetCrawlStatus = () => call<CrawlStatus>('GetCrawlStatus');

// Version and updates
export const GetAppVersion = () => call<string>('GetAppVersion');
export const CheckForUpdates = () => call<AppUpdateInfo>('CheckForUpdates');

// Settings
export const GetPropertyCrawlConfig = (id: number) => call<PropertyCrawlConfig>('GetPropertyCrawlConfig', id);
export const UpdatePropertyCrawlConfig = (id: number, cfg: PropertyCrawlConfig) =>
  call<void>('UpdatePropertyCrawlConfig', id, cfg);
export const GetPropertyExtractors = async (id: number): Promise<PropertyExtractor[]> =>
  (await call<PropertyExtractor[] | null>('GetPropertyExtractors', id)) ?? [];
export const SetPropertyExtractors = (id: number, list: PropertyExtractor[]) =>
  call<void>('SetPropertyExtractors', id, list);
export const GetIntegrations = async (): Promise<Integrations> =>
  (await call<Integrations | null>('GetIntegrations')) ?? {};
export const SetIntegrations = (m: Integrations) => call<void>('SetIntegrations', m);
// Each files one issue and answers with its web address.
export const CreateJiraIssue = (propertyID: number, summary: string, description: string, issueType: string) =>
  call<string>('CreateJiraIssue', propertyID, summary, description, issueType);
export const CreateLinearIssue = (propertyID: number, title: string, description: string) =>
  call<string>('CreateLinearIssue', propertyID, title, description);
export const GetProxySettings = () => call<ProxySettings>('GetProxySettings');
export const SetProxySettings = (p: ProxySettings) => call<void>('SetProxySettings', p);
export const RefreshProxyList = () => call<void>('RefreshProxyList');
export const HasVendorAccountToken = () => call<boolean>('HasVendorAccountToken');
export const SetVendorAccountToken = (token: string) => call<void>('SetVendorAccountToken', token);

// Stored pages
export const GetScrapeResult = async (pageID: string): Promise<ScrapeResultWithPropertyID> =>
  decodeScrapeResultWithPropertyID(await call('GetScrapeResult', pageID));

// Reports
export const GetHreflangReport = async (propertyID: number): Promise<HreflangReport> =>
  decodeHreflangReport(await call('GetHreflangReport', propertyID));
export const GetSchemaCoverageForProperty = async (propertyID: number, pageLimit: number): Promise<SchemaCoverageReport> =>
  decodeSchemaCoverageReport(await call('GetSchemaCoverageForProperty', propertyID, pageLimit));

// Sitemaps and coverage
export const GetPropertySitemaps = async (propertyID: number): Promise<SitemapSummary[]> =>
  listOf(await call('GetPropertySitemaps', propertyID), decodeSitemapSummary);
export const RefreshPropertySitemaps = (propertyID: number) => call<void>('RefreshPropertySitemaps', propertyID);
export const GetSitemapURLs = async (propertyID: number, sitemapURL: string): Promise<SitemapURLEntry[]> =>
  listOf(await call('GetSitemapURLs', propertyID, sitemapURL), decodeSitemapURLEntry);
export const GetSitemapCoverageForProperty = async (propertyID: number): Promise<SitemapCoverage> =>
  decodeSitemapCoverage(await call('GetSitemapCoverageForProperty', propertyID));
export const GetCrawlOnlyURLsForProperty = async (propertyID: number, limit: number): Promise<string[]> =>
  listOf(await call('GetCrawlOnlyURLsForProperty', propertyID, limit), (v) => String(v));
export const CrawlSitemapOnlyURLs = (propertyID: number) => call<void>('CrawlSitemapOnlyURLs', propertyID);

// Redirect checker
export const CheckRedirectList = async (urls: string[]): Promise<RedirectCheckResult[]> =>
  listOf(await call('CheckRedirectList', urls), decodeRedirectCheckResult);
export const CheckRedirectListWithExpected = async (items: RedirectCheckItem[]): Promise<RedirectCheckResult[]> =>
  listOf(await call('CheckRedirectListWithExpected', items), decodeRedirectCheckResult);

// robots.txt, llms.txt and remote text
export const GetPropertyRobotsTxt = async (propertyID: number): Promise<string> =>
  (await call<string | null>('GetPropertyRobotsTxt', propertyID)) ?? '';
export const TestRobotsURL = async (propertyID: number, url: string, userAgent: string): Promise<RobotsTestResult> =>
  decodeRobotsTestResult(await call('TestRobotsURL', propertyID, url, userAgent));
export const GetPropertyLlmTxt = async (propertyID: number): Promise<PropertyLlmTxt> =>
  decodePropertyLlmTxt(await call('GetPropertyLlmTxt', propertyID));
export const FetchRemoteText = async (url: string): Promise<string> =>
  (await call<string | null>('FetchRemoteText', url)) ?? '';

// Issue lists
export const ListResultsWithSEOVerificationErrorsForProperty = async (
  propertyID: number,
  page: number,
  limit: number,
  category: string,
  severity: string,
): Promise<PaginatedResults> =>
  decodePaginatedResults(
    await call('ListResultsWithSEOVerificationErrorsForProperty', propertyID, page, limit, category, severity),
  );

// Near-duplicates and URL templates
export const GetNearDuplicateGroups = async (propertyID: number, mode: NearDuplicateMode): Promise<NearDuplicateGroup[]> =>
  listOf(await call('GetNearDuplicateGroups', propertyID, mode), decodeNearDuplicateGroup);
export const GetUrlTemplatesForProperty = async (propertyID: number): Promise<UrlTemplate[]> =>
  listOf(await call('GetUrlTemplatesForProperty', propertyID), decodeUrlTemplate);
// The id of the property's stored page at url, to open it in the page viewer.
export const GetScrapeResultIDByPropertyAndURL = (propertyID: number, url: string) =>
  call<string>('GetScrapeResultIDByPropertyAndURL', propertyID, url);
export const ListResultsWithSecurityVerificationErrorsForProperty = async (
  propertyID: number,
  page: number,
  limit: number,
  severity: string,
): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('ListResultsWithSecurityVerificationErrorsForProperty', propertyID, page, limit, severity));
export const ListResultsWithAccessibilityVerificationErrorsForProperty = async (
  propertyID: number,
  page: number,
  limit: number,
  severity: string,
): Promise<PaginatedResults> =>
  decodePaginatedResults(
    await call('ListResultsWithAccessibilityVerificationErrorsForProperty', propertyID, page, limit, severity),
  );
export const ListBrokenLinksForProperty = async (propertyID: number, page: number, limit: number): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('ListBrokenLinksForProperty', propertyID, page, limit));
export const ListOrphanPagesForProperty = async (propertyID: number, page: number, limit: number): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('ListOrphanPagesForProperty', propertyID, page, limit));
export const ListRedirectsForProperty = async (propertyID: number, page: number, limit: number): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('ListRedirectsForProperty', propertyID, page, limit));
export const ListDuplicateContentGroupsForProperty = async (
  propertyID: number,
  page: number,
  limit: number,
): Promise<PaginatedDuplicateGroups> =>
  decodePaginatedDuplicateGroups(await call('ListDuplicateContentGroupsForProperty', propertyID, page, limit));

// Stored pages: listings, search and lookups
export const ListStoredResultsWithAnalyticsForProperty = async (
  propertyID: number,
  page: number,
  limit: number,
): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('ListStoredResultsWithAnalyticsForProperty', propertyID, page, limit));
export const ListStoredResultsWithAnalyticsForPropertySorted = async (
  propertyID: number,
  page: number,
  limit: number,
  sortField: string,
  sortDirection: string,
): Promise<PaginatedResults> =>
  decodePaginatedResults(
    await call('ListStoredResultsWithAnalyticsForPropertySorted', propertyID, page, limit, sortField, sortDirection),
  );
export const ListHighImpactResultsForProperty = async (propertyID: number, page: number, limit: number): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('ListHighImpactResultsForProperty', propertyID, page, limit));
export const SearchScrapeResultsForProperty = async (
  propertyID: number,
  query: string,
  page: number,
  limit: number,
): Promise<PaginatedResults> => decodePaginatedResults(await call('SearchScrapeResultsForProperty', propertyID, query, page, limit));
// Pages that mention the words but hold no stored link to targetURL.
export const SearchUnlinkedMentions = async (
  propertyID: number,
  query: string,
  targetURL: string,
  page: number,
  limit: number,
): Promise<PaginatedResults> =>
  decodePaginatedResults(await call('SearchUnlinkedMentions', propertyID, query, targetURL, page, limit));
// Merge key of each linked page -> the number of stored links to it.
export const GetInlinkCountsForProperty = async (propertyID: number): Promise<Record<string, number>> =>
  decodeCounts(await call('GetInlinkCountsForProperty', propertyID));
export const GetPagesLinkingToURL = async (propertyID: number, url: string): Promise<string[]> =>
  listOf(await call('GetPagesLinkingToURL', propertyID, url), (v) => String(v));
export const GetPageLinksOut = async (propertyID: number, url: string, page: number, limit: number): Promise<PageLinksOut> => {
  const o = ((await call('GetPageLinksOut', propertyID, url, page, limit)) ?? {}) as Record<string, unknown>;
  return {
    links: listOf(o.links, (v) => {
      const l = (v ?? {}) as Record<string, unknown>;
      return { url: String(l.url ?? ''), anchor_text: String(l.anchor_text ?? '') };
    }),
    total: typeof o.total === 'number' ? o.total : 0,
    page: typeof o.page === 'number' ? o.page : page,
    limit: typeof o.limit === 'number' ? o.limit : limit,
  };
};
export const GetPageExternalLinks = async (propertyID: number, url: string, page: number, limit: number): Promise<PageExternalLinks> => {
  const o = ((await call('GetPageExternalLinks', propertyID, url, page, limit)) ?? {}) as Record<string, unknown>;
  return {
    links: listOf(o.links, (v) => {
      const l = (v ?? {}) as Record<string, unknown>;
      return {
        url: String(l.url ?? ''),
        anchor_text: String(l.anchor_text ?? ''),
        nofollow: l.nofollow === true,
        sponsored: l.sponsored === true,
        ugc: l.ugc === true,
        count: typeof l.count === 'number' ? l.count : 1,
      };
    }),
    total: typeof o.total === 'number' ? o.total : 0,
    page: typeof o.page === 'number' ? o.page : page,
    limit: typeof o.limit === 'number' ? o.limit : limit,
  };
};
// Entities and topics
export const ExtractEntitiesForArticle = async (resultID: string): Promise<ExtractedEntities> =>
  decodeExtractedEntities(await call('ExtractEntitiesForArticle', resultID));
export const SaveExtractedEntities = (resultID: string, entities: ExtractedEntities | null) =>
  call<void>('SaveExtractedEntities', resultID, entities);
export const GetPropertyEntities = async (
  propertyID: number,
  search: string,
  entityType: string,
  page: number,
  limit: number,
  // "name", "type", "count" or "pages", "-" first for descending; "" is most mentions first
  sort = '',
): Promise<PaginatedEntities> =>
  decodePaginatedEntities(await call('GetPropertyEntities', propertyID, search, entityType, page, limit, sort));
export const GetTopicCoverageForProperty = async (propertyID: number): Promise<TopicCoverageRow[]> =>
  listOf(await call('GetTopicCoverageForProperty', propertyID), decodeTopicCoverageRow);
