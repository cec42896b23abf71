import type { AnchorTextRow } from '../../bridge/linking';

// One anchor text with the links that carry it, among the flagged rows.
export interface AnchorGroup {
  text: string;
  issue: string;
  links: AnchorTextRow[];
  sources: number; // distinct linking pages
  targets: number; // distinct targets
}

export function groupAnchors(rows: AnchorTextRow[]): AnchorGroup[] {
  const byKey = new Map<string, AnchorGroup>();
  for (const r of rows) {
    const key = `${r.issue_type}\u0000${r.anchor_text}`;
    let g = byKey.get(key);
    if (!g) {
      g = { text: r.anchor_text, issue: r.issue_type, links: [], sources: 0, targets: 0 };
      byKey.set(key, g);
    }
    g.links.push(r);
  }
  const out = [...byKey.values()];
  for (const g of out) {
    g.sources = new Set(g.links.map((l) => l.from_url)).size;
    g.targets = new Set(g.links.map((l) => l.to_url)).size;
  }
  return out.sort((a, b) => b.links.length - a.links.length || a.text.localeCompare(b.text));
}

export const anchorIssueLabels: Record<string, string> = {
  empty: 'Empty',
  generic: 'Generic',
  overused: 'Overused',
};
