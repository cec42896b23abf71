// Records and client functions of the internal-linking views: anchors, hub
// pages, link opportunities, the site link graph and the site trees. Lists the
// back end sends as null arrive here as empty lists.
import { call } from './index';
import { listOf, withLists } from './decode';

export type AnchorIssueType = 'empty' | 'generic' | 'overused';

export interface AnchorTextRow {
  from_url: string;
  to_url: string;
  from_result_id?: string;
  to_result_id?: string;
  anchor_text: string;
  issue_type: AnchorIssueType | string;
}

// One flagged anchor text, its figures over all of the property's links.
export interface AnchorTextGroup {
  anchor_text: string;
  issue_type: AnchorIssueType | string;
  links: number;
  linking_pages: number;
  targets: number;
}

// Counts over every internal link; groups are the most used flagged texts
// (group_count in all), rows the first links of each listed group.
export interface AnchorTextReport {
  total_links: number;
  empty_count: number;
  generic_count: number;
  overused_count: number;
  rows: AnchorTextRow[];
  groups: AnchorTextGroup[];
  group_count: number;
}

export interface HubPageRow {
  url: string;
  title: string;
  result_id?: string;
  inlinks: number;
  outlinks: number;
  gsc_clicks: number;
  ga_sessions: number;
  hub_score: number;
}

export interface LinkOpportunityRow {
  source_url: string;
  target_url: string;
  source_title?: string;
  target_title?: string;
  source_result_id?: string;
  target_result_id?: string;
  source_clicks: number;
  source_ga_sessions: number;
  topic: string;
  reason: string;
  target_clicks: number;
  target_ga_sessions: number;
}

export interface SiteGraphNode {
  id: string;
  url: string;
  title: string;
  status_code: number;
  issue_count: number;
  worst_issue_severity?: string;
  word_count: number;
  internal_links_count: number;
  external_links_count: number;
  gsc_clicks: number;
  ga_sessions: number;
}

export interface SiteGraphEdge {
  from: string;
  to: string;
}

export interface SiteLinkGraph {
  nodes: SiteGraphNode[];
  edges: SiteGraphEdge[];
}

export interface SiteTreeNode {
  id?: string;
  path: string;
  label: string;
  url?: string;
  title?: string;
  status_code?: number;
  issue_count?: number;
  worst_issue_severity?: string;
  children?: SiteTreeNode[];
}

export interface SiteCrawlTree {
  root: SiteTreeNode;
  truncated: boolean;
}

export const GetAnchorTextReportForProperty = async (propertyID: number, limit: number): Promise<AnchorTextReport> => {
  const r = withLists<AnchorTextReport>(await call('GetAnchorTextReportForProperty', propertyID, limit), ['rows', 'groups']);
  return { ...r, group_count: typeof r.group_count === 'number' ? r.group_count : r.groups.length };
};
export const GetHubPagesForProperty = async (propertyID: number, limit: number): Promise<HubPageRow[]> =>
  listOf(await call('GetHubPagesForProperty', propertyID, limit), (x) => x as HubPageRow);
export const GetLinkOpportunitiesForProperty = async (propertyID: number, limit: number): Promise<LinkOpportunityRow[]> =>
  listOf(await call('GetLinkOpportunitiesForProperty', propertyID, limit), (x) => x as LinkOpportunityRow);
export const GetSiteLinkGraph = async (propertyID: number): Promise<SiteLinkGraph> =>
  withLists<SiteLinkGraph>(await call('GetSiteLinkGraph', propertyID), ['nodes', 'edges']);
export const GetSiteDirectoryTree = async (propertyID: number): Promise<{ root: SiteTreeNode }> =>
  (await call('GetSiteDirectoryTree', propertyID)) as { root: SiteTreeNode };
export const GetSiteCrawlTree = async (propertyID: number): Promise<SiteCrawlTree> =>
  (await call('GetSiteCrawlTree', propertyID)) as SiteCrawlTree;
export const GetPagesLinkingToURL = async (propertyID: number, url: string): Promise<string[]> =>
  listOf(await call('GetPagesLinkingToURL', propertyID, url), (x) => String(x));
