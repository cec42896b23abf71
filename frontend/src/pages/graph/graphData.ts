// The drawn graph from the back end's nodes and edges: an edge is drawn only
// when both ends are nodes (exact address), self links and repeats left out.
import type { SiteGraphNode, SiteLinkGraph } from '../../bridge/linking';
import { withLists } from '../../bridge/decode';
import { unwrapReply } from '../../bridge/transport';

export interface DrawnGraph {
  nodes: SiteGraphNode[];
  edges: Int32Array; // pairs of node indices
  inlinks: Int32Array; // drawn edges into each node
  outlinks: Int32Array;
  index: Map<string, number>; // url -> node index
}

// A set of pairs of node indices, open addressing over typed arrays: a Set
// of the numbers a * count + b holds every key past 2^31 as a heap number,
// and a million links make that seconds of garbage collection.
export class PairSet {
  private as: Int32Array;
  private bs: Int32Array;
  private size = 0;

  constructor(expected: number) {
    let n = 1024;
    while (n < expected * 2) n *= 2;
    this.as = new Int32Array(n).fill(-1);
    this.bs = new Int32Array(n);
  }

  // Adds the pair; false when it was there already.
  add(a: number, b: number): boolean {
    if ((this.size + 1) * 2 > this.as.length) this.grow();
    const mask = this.as.length - 1;
    let h = Math.imul(a, 0x9e3779b1) ^ Math.imul(b + 0x7f4a7c15, 0x85ebca6b);
    h = (h ^ (h >>> 15)) & mask;
    for (;;) {
      const x = this.as[h];
      if (x === -1) {
        this.as[h] = a;
        this.bs[h] = b;
        this.size++;
        return true;
      }
      if (x === a && this.bs[h] === b) return false;
      h = (h + 1) & mask;
    }
  }

  private grow() {
    const oldA = this.as;
    const oldB = this.bs;
    this.as = new Int32Array(oldA.length * 2).fill(-1);
    this.bs = new Int32Array(oldA.length * 2);
    this.size = 0;
    for (let i = 0; i < oldA.length; i++) if (oldA[i] !== -1) this.add(oldA[i], oldB[i]);
  }
}

// The work of building the drawn graph, in steps: it yields after every
// `every` edges, so a caller can spread a large site's links over several
// tasks.
function* drawnGraphSteps(g: SiteLinkGraph, every: number): Generator<void, DrawnGraph> {
  const index = new Map<string, number>();
  g.nodes.forEach((n, i) => index.set(n.url, i));
  const seen = new PairSet(Math.min(g.edges.length, 1 << 22));
  const pairs: number[] = [];
  const count = g.nodes.length;
  const inlinks = new Int32Array(count);
  const outlinks = new Int32Array(count);
  for (let k = 0; k < g.edges.length; k++) {
    if (k > 0 && k % every === 0) yield;
    const e = g.edges[k];
    const a = index.get(e.from);
    const b = index.get(e.to);
    if (a === undefined || b === undefined || a === b) continue;
    if (!seen.add(a, b)) continue;
    pairs.push(a, b);
    inlinks[b]++;
    outlinks[a]++;
  }
  return { nodes: g.nodes, edges: Int32Array.from(pairs), inlinks, outlinks, index };
}

export type DrawnParts = Omit<DrawnGraph, 'index'>;

// The drawn graph's parts (all but the index) from the call's reply as the
// transport received it: JSON text, its UTF-8 bytes, or the parsed envelope.
// Throws the method's error as the call would.
export function drawnPartsFromReply(raw: unknown): DrawnParts {
  // By its tag: a buffer made in another realm is no instance of this one's.
  const bytes = Object.prototype.toString.call(raw) === '[object ArrayBuffer]';
  const reply = bytes ? new TextDecoder().decode(raw as ArrayBuffer) : raw;
  const { nodes, edges, inlinks, outlinks } = buildDrawnGraph(withLists<SiteLinkGraph>(unwrapReply(reply), ['nodes', 'edges']));
  return { nodes, edges, inlinks, outlinks };
}

// The drawn graph from its parts as a worker sends them.
export function drawnFromParts(p: DrawnParts): DrawnGraph {
  const index = new Map<string, number>();
  p.nodes.forEach((n, i) => index.set(n.url, i));
  return { ...p, index };
}

export function buildDrawnGraph(g: SiteLinkGraph): DrawnGraph {
  const steps = drawnGraphSteps(g, Number.MAX_SAFE_INTEGER);
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}

// The same in slices of about sliceMs, yielding to the page between them:
// a site of 100,000 pages has a million links, seconds of work in one task.
export async function buildDrawnGraphInSlices(
  g: SiteLinkGraph,
  sliceMs = 50,
  pause: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0)),
  now: () => number = () => performance.now(),
): Promise<DrawnGraph> {
  const steps = drawnGraphSteps(g, 4096);
  let until = now() + sliceMs;
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
    if (now() >= until) {
      await pause();
      until = now() + sliceMs;
    }
  }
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

// What the canvas draws of a large site: software WebGL (and most laptops)
// draw a few thousand nodes and some ten thousand links in one frame; the
// rest of the site stays searchable and is added when looked for.
export const maxShownNodes = 3000;
export const maxShownEdges = 15000;

export interface ShownGraph {
  nodes: Int32Array; // indices into the drawn graph's nodes, most linked first
  edges: Int32Array; // pairs of indices into the drawn graph's nodes
  capped: boolean; // some nodes or links are left out
}

// The home page and the most linked pages up to maxNodes, and the links
// among them up to maxEdges: every shown page keeps an even share of its
// outgoing links, so no corner of the site takes the whole budget.
export function shownSubgraph(d: DrawnGraph, root: number, maxNodes = maxShownNodes, maxEdges = maxShownEdges): ShownGraph {
  const count = d.nodes.length;
  const pairCount = d.edges.length / 2;
  if (count <= maxNodes && pairCount <= maxEdges) {
    return { nodes: Int32Array.from({ length: count }, (_, i) => i), edges: d.edges, capped: false };
  }
  let nodes: Int32Array;
  if (count <= maxNodes) {
    nodes = Int32Array.from({ length: count }, (_, i) => i);
  } else {
    const order = Int32Array.from({ length: count }, (_, i) => i);
    order.sort((a, b) => d.inlinks[b] - d.inlinks[a] || a - b);
    nodes = new Int32Array(maxNodes);
    let n = 0;
    if (root >= 0 && root < count) nodes[n++] = root;
    for (let k = 0; k < count && n < maxNodes; k++) if (order[k] !== root) nodes[n++] = order[k];
  }
  const shown = new Uint8Array(count);
  for (const i of nodes) shown[i] = 1;
  const quota = Math.max(1, Math.ceil(maxEdges / nodes.length));
  const taken = new Int32Array(count);
  const out = new Int32Array(Math.min(maxEdges, pairCount) * 2);
  let m = 0;
  for (let k = 0; k < d.edges.length && m < out.length; k += 2) {
    const a = d.edges[k];
    const b = d.edges[k + 1];
    if (!shown[a] || !shown[b] || taken[a] >= quota) continue;
    taken[a]++;
    out[m++] = a;
    out[m++] = b;
  }
  return { nodes, edges: out.subarray(0, m), capped: nodes.length < count || m / 2 < pairCount };
}

// The links between node i and the shown nodes (both directions), for a
// page added to the canvas after it was found.
export function linksToShown(d: DrawnGraph, i: number, isShown: (j: number) => boolean, limit = 200): [number, number][] {
  const out: [number, number][] = [];
  for (let k = 0; k < d.edges.length && out.length < limit; k += 2) {
    const a = d.edges[k];
    const b = d.edges[k + 1];
    if (a === i && isShown(b)) out.push([a, b]);
    else if (b === i && isShown(a)) out.push([a, b]);
  }
  return out;
}
