// Pure helpers of the Analytics and PageSpeed views: number formats, the
// API's dates, Core Web Vitals ratings and a page's path.
import type { AnalyticsDimensionRow } from '../../bridge/analytics';

// "20261201" -> "2026-12-01"; any other text is kept.
export const gaDate = (d: string) => (/^\d{8}$/.test(d) ? `${d.slice(0, 4)}-${d.slice(4, 6)}-${d.slice(6)}` : d);

// Seconds as "1m 05s" (or "42s").
export function fmtDuration(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const m = Math.floor(s / 60);
  return m > 0 ? `${m}m ${String(s % 60).padStart(2, '0')}s` : `${s}s`;
}

// Shares of a breakdown, largest first, for bar lists.
// Each row's share of total sessions: the period's sessions when given (a
// breakdown lists only its top rows, and some sessions carry no value), else
// of the rows listed.
export function shares(rows: AnalyticsDimensionRow[], total?: number): { value: string; sessions: number; share: number }[] {
  const of = total !== undefined && total > 0 ? total : rows.reduce((n, r) => n + r.sessions, 0);
  return [...rows]
    .sort((a, b) => b.sessions - a.sessions)
    .map((r) => ({ value: r.value || '(not set)', sessions: r.sessions, share: of > 0 ? Math.min(1, r.sessions / of) : 0 }));
}

export type Rating = 'good' | 'warn' | 'bad';

// The field-data limits of "good" and "needs improvement" per metric.
const limits: Record<string, [number, number]> = {
  lcp: [2500, 4000],
  inp: [200, 500],
  cls: [0.1, 0.25],
  fcp: [1800, 3000],
  ttfb: [800, 1800],
};
export function rate(metric: keyof typeof limits, value: number): Rating {
  const [good, poor] = limits[metric];
  if (value <= good) return 'good';
  return value <= poor ? 'warn' : 'bad';
}
// Lighthouse scores (0 to 1): 0.9 and up is good, under 0.5 poor.
export const scoreRating = (score: number): Rating => (score >= 0.9 ? 'good' : score >= 0.5 ? 'warn' : 'bad');
// The field data's overall verdict.
export const assessmentRating = (a: string): Rating | undefined =>
  a === 'FAST' || a === 'PASS' ? 'good' : a === 'AVERAGE' ? 'warn' : a === 'SLOW' || a === 'FAIL' ? 'bad' : undefined;

export const fmtMs = (ms: number) => (ms >= 1000 ? `${(ms / 1000).toFixed(1)} s` : `${Math.round(ms)} ms`);

// The path Analytics records for an address: its path and query.
export function pagePath(address: string): string {
  try {
    const u = new URL(address);
    return (u.pathname || '/') + u.search;
  } catch {
    return address.startsWith('/') ? address : `/${address}`;
  }
}

// The stored address of a reported path on the property's address.
export function addressOf(base: string, path: string): string {
  const b = base.trim().replace(/\/$/, '');
  if (!b || path.includes('://')) return path;
  return path === '/' || path === '' ? b : b + (path.startsWith('/') ? path : `/${path}`);
}
