// Display forms of times and counts shared by the dashboard, the comparison
// and the monitoring pages.

// A stored RFC 3339 time in the viewer's local time ("2025-03-01 14:07"); text
// that does not read as a time is shown as it is.
export function formatTime(iso: string): string {
  const t = Date.parse(iso);
  if (!iso || Number.isNaN(t)) return iso;
  const d = new Date(t);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export const formatCount = (n: number) => Math.round(n).toLocaleString('en-US');

// One decimal for small averages, whole numbers above 100.
export const formatAverage = (n: number) => (n >= 100 ? formatCount(n) : (Math.round(n * 10) / 10).toLocaleString('en-US'));

export const plural = (n: number, one: string, many = `${one}s`) => `${formatCount(n)} ${n === 1 ? one : many}`;

// A page's response time: a page that answered in under a millisecond is
// stored as 0 and reads "< 1 ms"; only a page without an answer has none.
export const formatResponse = (ms: number, answered: boolean) =>
  !answered && !ms ? '—' : ms < 1 ? '< 1 ms' : `${formatCount(ms)} ms`;
