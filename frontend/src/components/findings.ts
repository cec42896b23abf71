// Findings (verification issues) for display: category labels, counts by
// severity, the worst severity, and a badge tone per severity.
import type { VerificationIssue } from '../bridge/types';
import type { Tone } from './Badge';

// Category keys the checks write, with their labels, in display order.
export const categoryLabels: Record<string, string> = {
  meta: 'Meta (title/description)',
  h1: 'H1',
  content: 'Content',
  canonical: 'Canonical',
  http: 'HTTP',
  robots: 'Robots.txt',
  x_robots_tag: 'X-Robots-Tag',
  images: 'Images',
  jsonld: 'JSON-LD',
  open_graph: 'Open Graph',
  twitter: 'Twitter Card',
  hreflang: 'Hreflang',
  mobile: 'Mobile usability',
  accessibility: 'Accessibility',
  compression: 'Compression',
  icon: 'Icon',
  webmcp: 'WebMCP',
};

export function categoryLabel(key: string): string {
  const k = key.trim();
  if (k === '') return 'Other';
  // A key without a label of its own is never shown raw: "new_check" reads
  // "New check".
  return categoryLabels[k] ?? (k.charAt(0).toUpperCase() + k.slice(1)).replace(/_/g, ' ');
}

export interface SeverityCounts {
  error: number;
  warning: number;
  info: number;
}

// An empty severity counts as an error, as the checks mean it.
export function countBySeverity(issues: VerificationIssue[]): SeverityCounts {
  const out = { error: 0, warning: 0, info: 0 };
  for (const i of issues) {
    if (i.severity === 'warning') out.warning++;
    else if (i.severity === 'info') out.info++;
    else if (i.severity === 'error' || i.severity === '' || i.severity === undefined) out.error++;
  }
  return out;
}

export function worstSeverity(issues: VerificationIssue[]): 'error' | 'warning' | 'info' | '' {
  const c = countBySeverity(issues);
  return c.error ? 'error' : c.warning ? 'warning' : c.info ? 'info' : '';
}

export function severityTone(severity: string): Tone {
  if (severity === 'warning') return 'warn';
  if (severity === 'info') return 'info';
  return 'bad';
}

export function severityLabel(severity: string): string {
  if (severity === 'warning') return 'Warning';
  if (severity === 'info') return 'Info';
  return 'Error';
}

// Issues grouped by category, groups in label order of first appearance.
export function groupByCategory(issues: VerificationIssue[]): { category: string; issues: VerificationIssue[] }[] {
  const groups = new Map<string, VerificationIssue[]>();
  for (const i of issues) {
    const list = groups.get(i.category) ?? [];
    list.push(i);
    groups.set(i.category, list);
  }
  return [...groups.entries()].map(([category, list]) => ({ category, issues: list }));
}
