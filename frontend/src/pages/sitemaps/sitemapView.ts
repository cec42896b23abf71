// What the sitemaps page says about the stored sitemaps and their coverage:
// the summary chips, each card's status line and coloured edge, and the
// filter and foot line of the address dialogs.
import type { SitemapCoverage, SitemapSummary } from '../../bridge/types';
import { formatTime } from '../monitoring/format';

// "1 sitemap", "2 sitemaps", "1,200 URLs".
export function plural(n: number, word: string): string {
  return `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;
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
  if (coverage) {
    // Entries count each listing; the coverage counts each address once, as
    // Indexation does. A gap between the two is entries listed twice.
    const distinct = coverage.covered + coverage.sitemap_only;
    if (referenced > distinct)
      chips.push({ key: 'duplicates', text: `${plural(distinct, 'distinct URL')} · ${plural(referenced - distinct, 'duplicate entry').replace(/entrys$/, 'entries')}` });
    chips.push(
      { key: 'covered', text: `${coverage.covered.toLocaleString('en-US')} in both` },
      { key: 'sitemap-only', text: `${coverage.sitemap_only.toLocaleString('en-US')} sitemap-only` },
      { key: 'crawl-only', text: `${coverage.crawl_only.toLocaleString('en-US')} crawl-only`, opens: coverage.crawl_only !== 0 },
    );
  }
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

// The stored fetch time in local time, in the form every page uses
// ("2026-12-17 10:48"); "" when never fetched.
export function fetchedAt(rfc3339: string): string {
  return rfc3339 ? formatTime(rfc3339) : '';
}

// Entries whose address contains the filter text, whatever the letter case.
export function filterByAddress<T>(rows: T[], filter: string, address: (row: T) => string): T[] {
  const needle = filter.trim().toLowerCase();
  return needle ? rows.filter((r) => address(r).toLowerCase().includes(needle)) : rows;
}

export function footLine(shown: number, total: number, filtering: boolean): string {
  return filtering
    ? `${shown.toLocaleString('en-US')} of ${total.toLocaleString('en-US')} URLs`
    : `${total.toLocaleString('en-US')} URLs`;
}
