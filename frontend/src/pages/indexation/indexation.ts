// The Indexation view's pure parts: its default dates, the filter's choices
// and the summary bars.
import type { IndexationCoverageSummary } from '../../bridge/google';
import { colors, type Slice } from '../dashboard/charts';

export const INDEXATION_LIMIT = 300;

const isoDay = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

// Yesterday back 28 days and yesterday, local calendar dates.
export function defaultWindow(today: Date = new Date()): { start: string; end: string } {
  const end = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  const start = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 29);
  return { start: isoDay(start), end: isoDay(end) };
}

export const indexationFilters: { value: string; label: string }[] = [
  { value: 'all', label: 'All pages' },
  { value: 'with_traffic', label: 'With traffic' },
  { value: 'no_gsc', label: 'No Search Console data' },
  { value: 'crawl_only', label: 'Crawled, not in a sitemap' },
  { value: 'sitemap_only', label: 'In a sitemap, not crawled' },
];

// The back end reads an empty category as every row.
export const categoryArg = (filter: string) => (filter === 'all' ? '' : filter);

export const categoryLabels: Record<string, string> = {
  crawl_only: 'Crawl only',
  with_traffic: 'With traffic',
  in_gsc: 'In Search Console',
  no_gsc: 'No GSC data',
  sitemap_only: 'Sitemap only',
};

export function summarySlices(s: IndexationCoverageSummary): Slice[] {
  return [
    { name: 'Crawled', value: s.crawled_total, color: colors.primary },
    { name: 'In sitemap', value: s.in_sitemap, color: colors.info },
    { name: 'Crawl only', value: s.crawl_only, color: colors.warn },
    { name: 'Sitemap only', value: s.sitemap_only, color: colors.warn },
    { name: 'With GSC data', value: s.gsc_with_data, color: colors.good },
    { name: 'No GSC data', value: s.gsc_no_data, color: colors.bad },
    { name: 'With traffic', value: s.with_traffic, color: colors.good },
  ];
}

export function indexStatusTone(label: string): 'good' | 'warn' | 'bad' | 'neutral' | 'info' {
  if (label === 'In GSC') return 'good';
  if (label === 'Noindex' || label === 'HTTP error') return 'bad';
  if (label === 'No GSC data' || label === 'Not in sitemap') return 'warn';
  return 'info';
}
