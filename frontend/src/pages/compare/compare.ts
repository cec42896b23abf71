// The comparison's logic apart from its view: which pick is A, what counts
// as a change, and the counts at a glance.
import type { CompareDiffItem, CrawlSnapshot } from '../../bridge/monitoring';

// The label the user typed, trimmed, or "Snapshot" when it is blank.
export const snapshotLabel = (typed: string) => typed.trim() || 'Snapshot';

// Orders two picked snapshots so that A is the older: by creation time,
// then by id (snapshots of the same second).
export function olderFirst(x: CrawlSnapshot, y: CrawlSnapshot): [CrawlSnapshot, CrawlSnapshot] {
  const tx = Date.parse(x.created_at), ty = Date.parse(y.created_at);
  if (!Number.isNaN(tx) && !Number.isNaN(ty) && tx !== ty) return tx < ty ? [x, y] : [y, x];
  return x.id <= y.id ? [x, y] : [y, x];
}

export const statusChanged = (i: CompareDiffItem) => !i.in_a_only && !i.in_b_only && i.status_code_a !== i.status_code_b;

// A title, description or main heading that B no longer has.
export const lostContent = (i: CompareDiffItem) => i.title_removed || i.description_removed || i.h1_removed;

export const isChanged = (i: CompareDiffItem) =>
  i.in_a_only || i.in_b_only || i.new_broken_in_b || i.title_changed || lostContent(i) || statusChanged(i) || i.traffic_loss;

export interface CompareCounts {
  pages: number;
  changed: number;
  onlyA: number;
  onlyB: number;
  newBroken: number;
  titleChanged: number;
  lostContent: number;
  statusChanged: number;
  trafficLoss: number;
}

export function countItems(items: CompareDiffItem[]): CompareCounts {
  const c: CompareCounts = { pages: items.length, changed: 0, onlyA: 0, onlyB: 0, newBroken: 0, titleChanged: 0, lostContent: 0, statusChanged: 0, trafficLoss: 0 };
  for (const i of items) {
    if (isChanged(i)) c.changed++;
    if (i.in_a_only) c.onlyA++;
    if (i.in_b_only) c.onlyB++;
    if (i.new_broken_in_b) c.newBroken++;
    if (i.title_changed) c.titleChanged++;
    if (lostContent(i)) c.lostContent++;
    if (statusChanged(i)) c.statusChanged++;
    if (i.traffic_loss) c.trafficLoss++;
  }
  return c;
}

export type View = 'changed' | 'broken' | 'titles' | 'lost' | 'added' | 'removed' | 'traffic' | 'all';

export function itemsFor(items: CompareDiffItem[], view: View): CompareDiffItem[] {
  switch (view) {
    case 'changed': return items.filter(isChanged);
    case 'broken': return items.filter((i) => i.new_broken_in_b);
    case 'titles': return items.filter((i) => i.title_changed);
    case 'lost': return items.filter(lostContent);
    case 'added': return items.filter((i) => i.in_b_only);
    case 'removed': return items.filter((i) => i.in_a_only);
    case 'traffic': return items.filter((i) => i.traffic_loss);
    default: return items;
  }
}
