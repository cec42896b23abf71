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

// A page record sent by a running crawl goes on the list on screen: a page
// already there (the provisional record at its headers, then the full one)
// is replaced in place; any other page is appended while the list is shorter
// than limit, and only counted once it is full. previous is the record sent
// just before: a crawl sends a page's records one right after the other, so
// it tells a page that is not on screen but was counted already. Returns the
// rows (the same array when they did not change) and whether the page is new.
// What this keeps and does per record is bounded by limit, never by the
// number of pages the crawl has sent.
export function withLiveResult(
  rows: Result[],
  page: Result,
  limit: number,
  previous: Result | null = null,
): { rows: Result[]; added: boolean } {
  const same = (r: Result) => (page.ID !== '' && r.ID === page.ID) || r.URL === page.URL;
  const at = rows.findIndex(same);
  if (at >= 0) {
    const next = rows.slice();
    next[at] = page;
    return { rows: next, added: false };
  }
  if (previous && same(previous)) return { rows, added: false };
  return { rows: rows.length < limit ? [...rows, page] : rows, added: true };
}

export const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function inlinksOf(counts: Record<string, number> | null, url: string): number | null {
  if (!counts) return null;
  return counts[mergeKey(url)] ?? 0;
}
