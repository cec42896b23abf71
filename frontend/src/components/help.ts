// Help articles on the vendor web site, by page. A page header shows a
// "Read more" link to its article; an entry with a text also gets an
// information dialog.
export const vendorSite = 'https://quorvatel.com';

export interface HelpEntry {
  title?: string;
  text?: string;
  article: string; // path on the vendor site
}

export function articleURL(article: string): string {
  return vendorSite + article;
}

export const help: Record<string, HelpEntry> = {
  dashboard: { article: '/blog/dashboard-page-guide' },
  results: { article: '/blog/webpages-page-guide' },
  verifications: { article: '/blog/verifications-page-guide' },
  reports: { article: '/blog/reports-page-complete-guide' },
  plan: { article: '/blog/action-plan-page-guide' },
  chat: { article: '/blog/chat-page-guide' },
  compare: { article: '/blog/compare-crawls-page-guide' },
  entities: { article: '/blog/entities-page-guide' },
  'in-search': { article: '/blog/in-search-page-guide' },
  'llm-txt': { article: '/blog/llm-txt-page-guide' },
  page: { article: '/blog/page-viewer-guide' },
  settings: { article: '/blog/property-settings-guide' },
  robots: { article: '/blog/robots-txt-page-guide' },
  'search-console': { article: '/blog/search-console-page-guide' },
  analytics: { article: '/blog/analytics-page-guide' },
  graph: { article: '/blog/site-graph-page-guide' },
  sitemaps: { article: '/blog/sitemaps-page-guide' },
};
