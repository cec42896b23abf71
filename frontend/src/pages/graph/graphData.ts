// The drawn graph from the back end's nodes and edges: an edge is drawn only
// when both ends are nodes (exact address), self links and repeats left out.
import type { SiteGraphNode, SiteLinkGraph } from '../../bridge/linking';

export interface DrawnGraph {
  nodes: SiteGraphNode[];
  edges: Int32Array; // pairs of node indices
  inlinks: Int32Array; // drawn edges into each node
  outlinks: Int32Array;
  index: Map<string, number>; // url -> node index
}

export function buildDrawnGraph(g: SiteLinkGraph): DrawnGraph {
  const index = new Map<string, number>();
  g.nodes.forEach((n, i) => index.set(n.url, i));
  const seen = new Set<number>();
  const pairs: number[] = [];
  const count = g.nodes.length;
  const inlinks = new Int32Array(count);
  const outlinks = new Int32Array(count);
  for (const e of g.edges) {
    const a = index.get(e.from);
    const b = index.get(e.to);
    if (a === undefined || b === undefined || a === b) continue;
    const key = a * count + b;
    if (seen.has(key)) continue;
    seen.add(key);
    pairs.push(a, b);
    inlinks[b]++;
    outlinks[a]++;
  }
  return { nodes: g.nodes, edges: Int32Array.from(pairs), inlinks, outlinks, index };
}

export const severityColors: Record<string, string> = {
  error: '#dc2626',
  warning: '#d97706',
  info: '#2563eb',
  none: '#16a34a',
};

export const nodeColor = (n: SiteGraphNode) => severityColors[n.worst_issue_severity || 'none'] ?? severityColors.none;

export function nodeSize(inlinks: number, maxInlinks: number) {
  return 3 + (maxInlinks > 0 ? 15 * Math.sqrt(inlinks / maxInlinks) : 0);
}

// The home page: the node at the property's address, else the most linked.
export function rootIndex(d: DrawnGraph, propertyURL: string): number {
  const bare = propertyURL.trim().replace(/\/+$/, '');
  for (const candidate of [bare, `${bare}/`]) {
    const i = d.index.get(candidate);
    if (i !== undefined) return i;
  }
  let best = 0;
  for (let i = 1; i < d.inlinks.length; i++) if (d.inlinks[i] > d.inlinks[best]) best = i;
  return best;
}

// Nodes whose address or title holds every word of the query.
export function searchNodes(nodes: SiteGraphNode[], query: string, limit = 8): number[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const out: number[] = [];
  for (let i = 0; i < nodes.length && out.length < limit; i++) {
    const hay = `${nodes[i].url} ${nodes[i].title}`.toLowerCase();
    if (words.every((w) => hay.includes(w))) out.push(i);
  }
  return out;
}
