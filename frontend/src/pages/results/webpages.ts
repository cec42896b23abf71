// The Webpages list's logic: the sort choices the back end knows, the live
// rows of a running crawl, and a page's figures for the table.
import type { Result } from '../../bridge/types';
import { mergeKey } from '../../components/pageLinks';

export interface SortChoice {
  value: string;
  label: string;
  field: string; // the back end's sort key; "" is the update time
  direction: 'asc' | 'desc';
}

export const sortChoices: SortChoice[] = [
  { value: 'newest', label: 'Recently crawled', field: '', direction: 'desc' },
  { value: 'oldest', label: 'Oldest crawled', field: '', direction: 'asc' },
  { value: 'gsc_clicks', label: 'Most clicks', field: 'gsc_clicks', direction: 'desc' },
  { value: 'gsc_impressions', label: 'Most impressions', field: 'gsc_impressions', direction: 'desc' },
  { value: 'ga_views', label: 'Most views', field: 'ga_views', direction: 'desc' },
];

// The columns of the page list that the stored listing can order the whole
// property by, with the listing's sort field of each.
export const sourceSortFields: Record<string, string> = {
  gsc_clicks: 'gsc_clicks',
  gsc_impressions: 'gsc_impressions',
  ga_page_views: 'ga_views',
};

// A header click on a sortable column: largest first, then smallest first,
// then back to the chosen order.
export function nextHeaderSort(s: { key: string; dir: 'asc' | 'desc' } | null, key: string): { key: string; dir: 'asc' | 'desc' } | null {
  if (s?.key !== key) return { key, dir: 'desc' };
  return s.dir === 'desc' ? { key, dir: 'asc' } : null;
}

// A page record sent by a running crawl goes on the list: a page already on
// screen (the provisional record at its headers, then the full one) is
// replaced in place, any other is appended. Returns the new list and whether
// the page was new.
export function withLiveResult(rows: Result[], page: Result): { rows: Result[]; added: boolean } {
  const at = rows.findIndex((r) => (page.ID !== '' && r.ID === page.ID) || r.URL === page.URL);
  if (at < 0) return { rows: [...rows, page], added: true };
  const next = rows.slice();
  next[at] = page;
  return { rows: next, added: false };
}

export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function inlinksOf(counts: Record<string, number> | null, url: string): number | null {
  if (!counts) return null;
  return counts[mergeKey(url)] ?? 0;
}
