// Helpers of the Competitors page: domain clean-up as the back end does it
// (to spot repeats before saving), crawl state labels and gap table columns.
import { createElement } from 'react';
import { Badge, type Tone } from '../../components/Badge';
import type { Column } from '../../components/DataTable';
import type { PropertyCompetitor } from '../../bridge/competitors';

// The bare host the back end keeps for a typed domain or address.
export function normalizeDomain(text: string): string {
  let s = text.toLowerCase().trim();
  if (s.startsWith('https://')) s = s.slice(8);
  if (s.startsWith('http://')) s = s.slice(7);
  if (s === '') return s;
  if (s.includes('/')) {
    try {
      s = new URL('https://' + s).hostname.replace(/^\[|\]$/g, '');
    } catch {
      // kept as typed
    }
  }
  if (s.startsWith('www.')) s = s.slice(4);
  return s;
}

export function statusLabel(c: PropertyCompetitor): string {
  switch (c.crawl_status) {
    case 'pending':
      return 'Queued';
    case 'crawling':
      return 'Crawling';
    case 'complete':
      return 'Crawled';
    case 'error':
      return 'Error';
    default:
      return 'Not crawled';
  }
}

export function crawlStatusView(c: PropertyCompetitor): { label: string; tone: Tone } {
  const tone: Record<string, Tone> = { pending: 'neutral', crawling: 'info', complete: 'good', error: 'bad' };
  return { label: statusLabel(c), tone: tone[c.crawl_status ?? ''] ?? 'neutral' };
}

export function gapTone(status: string): Tone {
  if (status === 'missing') return 'bad';
  if (status === 'trailing') return 'warn';
  if (status === 'tied') return 'info';
  return 'good';
}

interface GapRow {
  your_page_count: number;
  max_competitor: number;
  gap: number;
  status: string;
  competitor_counts: Record<string, number>;
  best_competitor_domain?: string;
  example_urls?: string[];
}

// Columns of a gap table: the key, your count, the best competitor, the gap,
// the status and one count column per crawled competitor.
export function gapColumns<R extends GapRow>(
  sites: { domain: string; label: string }[],
  opts: { key: string; header: string; extra?: Column<R>[]; best?: boolean; examples?: boolean },
): Column<R>[] {
  const cols: Column<R>[] = [{ key: opts.key, header: opts.header }, ...(opts.extra ?? [])];
  cols.push({ key: 'your_page_count', header: 'Your pages', align: 'right' });
  cols.push({
    key: 'max_competitor',
    header: 'Best competitor',
    align: 'right',
    render: (r) =>
      opts.best && r.best_competitor_domain
        ? createElement('span', { title: r.best_competitor_domain }, `${r.max_competitor} (${r.best_competitor_domain})`)
        : r.max_competitor,
  });
  cols.push({ key: 'gap', header: 'Gap', align: 'right', render: (r) => (r.gap > 0 ? `+${r.gap}` : String(r.gap)) });
  cols.push({ key: 'status', header: 'Status', render: (r) => createElement(Badge, { tone: gapTone(r.status), children: compareLabel(r.status) }) });
  for (const { domain, label } of sites)
    cols.push({ key: `c:${domain}`, header: label, align: 'right', value: (r) => r.competitor_counts[domain] ?? 0 });
  if (opts.examples)
    cols.push({
      key: 'example_urls',
      header: 'Example',
      sortable: false,
      value: (r) => r.example_urls?.[0] ?? '',
      render: (r) => createElement('span', { className: 'gap-example', title: r.example_urls?.join('\n') }, r.example_urls?.[0] ?? ''),
    });
  return cols;
}

// A comparison status in words: "no_competitors" reads "No competitor data".
const compareLabels: Record<string, string> = {
  missing: 'Missing', trailing: 'Trailing', tied: 'Tied', leading: 'Leading', no_competitors: 'No competitor data',
};
export const compareLabel = (status: string) => compareLabels[status] ?? status.replace(/_/g, ' ');

// Tone of a comparison status; "no_competitors" and unknown ones are neutral.
export function compareTone(status: string): Tone {
  return ['missing', 'trailing', 'tied', 'leading'].includes(status) ? gapTone(status) : 'neutral';
}

// The two linking metrics kept in tenths, shown with one decimal.
export function compareValueText(value: number, metricKey: string): string {
  if (metricKey === 'avg_inlinks' || metricKey === 'generic_anchors') {
    const sign = value < 0 ? '-' : '';
    const abs = Math.abs(value);
    return `${sign}${Math.floor(abs / 10)}.${abs % 10}`;
  }
  return String(value);
}

export function signed(n: number): string {
  return n > 0 ? `+${n}` : String(n);
}

// The home pages a PageSpeed run covers: every site with an address, once each.
export function pageSpeedTargets(sites: { page_url: string }[]): string[] {
  return [...new Set(sites.map((s) => s.page_url).filter((u) => u !== ''))];
}
