// Pure helpers of the Search Console views: the default date window, totals
// of a daily series, and number formats.
import type { SearchAnalyticsRow } from '../../bridge/google';

export function localDate(d: Date, days = 0): string {
  const x = new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, 12);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${x.getFullYear()}-${p(x.getMonth() + 1)}-${p(x.getDate())}`;
}

// From 28 days before yesterday to yesterday, in local calendar dates.
export function defaultWindow(today: Date): { start: string; end: string } {
  return { start: localDate(today, -29), end: localDate(today, -1) };
}

export interface Totals {
  clicks: number;
  impressions: number;
  ctr: number; // fraction
  position: number; // impression-weighted average, 0 without impressions
}

export function totalsOf(rows: SearchAnalyticsRow[]): Totals {
  let clicks = 0;
  let impressions = 0;
  let weighted = 0;
  for (const r of rows) {
    clicks += r.clicks;
    impressions += r.impressions;
    weighted += r.position * r.impressions;
  }
  return {
    clicks,
    impressions,
    ctr: impressions > 0 ? clicks / impressions : 0,
    position: impressions > 0 ? weighted / impressions : 0,
  };
}

const whole = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
export const fmtInt = (n: number) => whole.format(Math.trunc(n));
export const fmtPct = (fraction: number) => `${(fraction * 100).toFixed(1)}%`;
export const fmtPos = (n: number) => (n > 0 ? n.toFixed(1) : '—');

// Whether a failure asks for the Google account to be connected again.
export const isReauth = (message: string) => message.includes('google_reauth_required');
