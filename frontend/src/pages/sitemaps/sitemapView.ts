// What the sitemaps page says about the stored sitemaps and their coverage:
// the summary chips, each card's status line and coloured edge, and the
// filter and foot line of the address dialogs.
import type { SitemapCoverage, SitemapSummary } from '../../bridge/types';

// "1 sitemap", "2 sitemaps".
export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export interface Chip {
  key: string;
  text: string;
  // Only the crawl-only chip opens a list, and only when it has addresses.
  opens?: boolean;
}

export function summaryChips(sitemaps: SitemapSummary[], coverage: SitemapCoverage | null): Chip[] {
  const referenced = sitemaps.reduce((n, s) => n + s.url_count, 0);
  const chips: Chip[] = [
    { key: 'sitemaps', text: plural(sitemaps.length, 'sitemap') },
    { key: 'referenced', text: `${plural(referenced, 'URL')} referenced` },
  ];
  if (coverage)
    chips.push(
      { key: 'covered', text: `${coverage.covered} in both` },
      { key: 'sitemap-only', text: `${coverage.sitemap_only} sitemap-only` },
      { key: 'crawl-only', text: `${coverage.crawl_only} crawl-only`, opens: coverage.crawl_only !== 0 },
    );
  return chips;
}

export function statusLine(s: SitemapSummary): string {
  if (s.status_code) return `Status: ${s.status_code}`;
  return s.error ? 'Status: error' : 'Status: unknown';
}

// Red for a failure or an error status, green for a success, neutral else.
export function edgeTone(s: SitemapSummary): 'bad' | 'good' | 'neutral' {
  if (s.error || s.status_code >= 400) return 'bad';
  if (s.status_code >= 200 && s.status_code < 300) return 'good';
  return 'neutral';
}

// The stored fetch time in the viewer's local form; "" when never fetched.
export function fetchedAt(rfc3339: string): string {
  if (!rfc3339) return '';
  const d = new Date(rfc3339);
  return Number.isNaN(d.getTime()) ? rfc3339 : d.toLocaleString();
}

// Entries whose address contains the filter text, whatever the letter case.
export function filterByAddress<T>(rows: T[], filter: string, address: (row: T) => string): T[] {
  const needle = filter.trim().toLowerCase();
  return needle ? rows.filter((r) => address(r).toLowerCase().includes(needle)) : rows;
}

export function footLine(shown: number, total: number, filtering: boolean): string {
  return filtering ? `${shown} of ${total} URLs` : `${total} URLs`;
}
