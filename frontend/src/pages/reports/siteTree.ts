import type { SiteTreeNode } from '../../bridge/linking';

// Key of a node in its tree: its position, since paths repeat across the
// crawl tree's levels only in odd cases but labels often do.
export type TreeKey = string;

export function countNodes(root: SiteTreeNode): number {
  let n = 0;
  const stack = [root];
  while (stack.length) {
    const x = stack.pop()!;
    n++;
    for (const c of x.children ?? []) stack.push(c);
  }
  return n;
}

// The keys of every node that matches the query (label, path, address or
// title holding every word) and of every ancestor of one, so that a search
// shows matches inside their folders; null when the query is blank.
export function searchTree(root: SiteTreeNode, query: string): { matches: Set<TreeKey>; visible: Set<TreeKey> } | null {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  const matches = new Set<TreeKey>();
  const visible = new Set<TreeKey>();
  // Iterative walk: crawl trees can be thousands of levels deep.
  const stack: { node: SiteTreeNode; key: TreeKey; ancestors: TreeKey[] }[] = [{ node: root, key: '0', ancestors: [] }];
  while (stack.length) {
    const { node, key, ancestors } = stack.pop()!;
    const hay = `${node.label} ${node.path} ${node.url ?? ''} ${node.title ?? ''}`.toLowerCase();
    if (words.every((w) => hay.includes(w))) {
      matches.add(key);
      visible.add(key);
      for (const a of ancestors) visible.add(a);
    }
    const kids = node.children ?? [];
    const next = kids.length ? [...ancestors, key] : ancestors;
    kids.forEach((c, i) => stack.push({ node: c, key: `${key}.${i}`, ancestors: next }));
  }
  return { matches, visible };
}
