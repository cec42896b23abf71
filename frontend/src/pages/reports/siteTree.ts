import type { SiteTreeNode } from '../../bridge/linking';

// Key of a node in its tree: its place in a depth-first walk (root 0), since
// paths repeat across the crawl tree's levels only in odd cases but labels
// often do. A number per node keeps deep trees linear in size.
export type TreeKey = number;

// The nodes of a tree in depth-first order, with each node's parent and depth,
// walked without recursion: crawl and directory trees can be thousands of
// levels deep.
export interface IndexedTree {
  nodes: SiteTreeNode[];
  parent: number[];
  depth: number[];
  // The keys of each node's children, in order.
  children: number[][];
}

export function indexTree(root: SiteTreeNode): IndexedTree {
  const t: IndexedTree = { nodes: [], parent: [], depth: [], children: [] };
  const stack: [SiteTreeNode, number, number][] = [[root, -1, 0]];
  while (stack.length) {
    const [node, parent, depth] = stack.pop()!;
    const k = t.nodes.length;
    t.nodes.push(node);
    t.parent.push(parent);
    t.depth.push(depth);
    t.children.push([]);
    if (parent >= 0) t.children[parent].push(k);
    const kids = node.children ?? [];
    for (let i = kids.length - 1; i >= 0; i--) stack.push([kids[i], k, depth + 1]);
  }
  return t;
}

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
export function searchTree(t: IndexedTree, query: string): { matches: Set<TreeKey>; visible: Set<TreeKey> } | null {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  const matches = new Set<TreeKey>();
  const visible = new Set<TreeKey>();
  t.nodes.forEach((node, k) => {
    const hay = `${node.label} ${node.path} ${node.url ?? ''} ${node.title ?? ''}`.toLowerCase();
    if (!words.every((w) => hay.includes(w))) return;
    matches.add(k);
    // Up to the first ancestor already shown: each node is added once.
    for (let a = k; a >= 0 && !visible.has(a); a = t.parent[a]) visible.add(a);
  });
  return { matches, visible };
}

// The rows to draw, in order: the root, then the children of every open node
// (during a search, of every node on the way to a match), one flat list.
export function visibleRows(t: IndexedTree, open: Set<TreeKey>, search: { visible: Set<TreeKey> } | null): TreeKey[] {
  const rows: TreeKey[] = [];
  if (t.nodes.length === 0) return rows;
  const stack: TreeKey[] = [0];
  while (stack.length) {
    const k = stack.pop()!;
    rows.push(k);
    if (!isExpanded(t, k, open, search)) continue;
    const kids = t.children[k];
    for (let i = kids.length - 1; i >= 0; i--) if (!search || search.visible.has(kids[i])) stack.push(kids[i]);
  }
  return rows;
}

export function isExpanded(t: IndexedTree, k: TreeKey, open: Set<TreeKey>, search: { visible: Set<TreeKey> } | null): boolean {
  return search ? t.children[k].some((c) => search.visible.has(c)) : open.has(k);
}
