import type { AnchorTextReport, AnchorTextRow } from '../../bridge/linking';

// One flagged anchor text: its figures over every link of the property that
// carries it, and the first of those links.
export interface AnchorGroup {
  text: string;
  issue: string;
  total: number; // links with this text
  sources: number; // distinct linking pages
  targets: number; // distinct targets
  links: AnchorTextRow[]; // the first links, at most total
}

// The report's listed texts, most used first, each with its listed links.
export function anchorGroups(report: AnchorTextReport): AnchorGroup[] {
  const key = (issue: string, text: string) => `${issue}\u0000${text}`;
  const byKey = new Map<string, AnchorTextRow[]>();
  for (const r of report.rows) {
    const k = key(r.issue_type, r.anchor_text);
    const list = byKey.get(k);
    if (list) list.push(r);
    else byKey.set(k, [r]);
  }
  return report.groups.map((g) => ({
    text: g.anchor_text,
    issue: g.issue_type,
    total: g.links,
    sources: g.linking_pages,
    targets: g.targets,
    links: byKey.get(key(g.issue_type, g.anchor_text)) ?? [],
  }));
}

export const anchorIssueLabels: Record<string, string> = {
  empty: 'Empty',
  generic: 'Generic',
  overused: 'Overused',
};
