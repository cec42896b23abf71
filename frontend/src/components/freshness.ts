// The facts of a report context worth a line on a report page, in order.
import type { PropertyReportContext } from '../bridge/reports';

export interface FreshnessFact {
  text: string;
  stale?: boolean;
}

// "2025-03-05" from an RFC 3339 stamp.
const day = (stamp: string) => stamp.slice(0, 10);

export function freshnessFacts(c: PropertyReportContext): FreshnessFact[] {
  const facts: FreshnessFact[] = [];
  if (!c.last_crawl_at) facts.push({ text: 'Not crawled yet', stale: true });
  else facts.push({ text: `Last crawl: ${day(c.last_crawl_at)}${c.stale_crawl ? ' (over 7 days ago)' : ''}`, stale: c.stale_crawl });
  if (c.gsc_connected)
    facts.push({ text: c.last_gsc_sync_at ? `Search Console data: ${day(c.last_gsc_sync_at)}` : 'Search Console data: not loaded yet' });
  if (c.ga_connected) facts.push({ text: c.last_ga_sync_at ? `GA4 data: ${day(c.last_ga_sync_at)}` : 'GA4 data: not loaded yet' });
  if ((c.gsc_connected || c.ga_connected) && c.analytics_start_date && c.analytics_end_date)
    facts.push({ text: `Analytics window: ${c.analytics_start_date} → ${c.analytics_end_date}` });
  if (c.stale_analytics) facts.push({ text: 'Traffic figures are missing or older than 48 hours', stale: true });
  if (c.latest_snapshot_label || c.latest_snapshot_at)
    facts.push({ text: `Snapshot: ${c.latest_snapshot_label || day(c.latest_snapshot_at)}` });
  return facts;
}
