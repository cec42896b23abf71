// Site graph layout: a radial start (pages by click depth from the home page,
// in rings) that draws at once, refined by ForceAtlas2 in the background.
import Graph from 'graphology';
import forceAtlas2 from 'graphology-layout-forceatlas2';

export interface LayoutInput {
  count: number;
  edges: Int32Array; // pairs of node indices
  positions: Float32Array; // x, y per node
}

// Ring positions by breadth-first depth from root; nodes that no link
// reaches go on a ring of their own outside the others.
export function radialPositions(count: number, edges: Int32Array, root: number): Float32Array {
  const out = new Float32Array(count * 2);
  if (count === 0) return out;
  const adj: number[][] = Array.from({ length: count }, () => []);
  for (let i = 0; i < edges.length; i += 2) adj[edges[i]].push(edges[i + 1]);
  const depth = new Int32Array(count).fill(-1);
  const order: number[] = [];
  const start = root >= 0 && root < count ? root : 0;
  depth[start] = 0;
  order.push(start);
  for (let head = 0; head < order.length; head++) {
    const n = order[head];
    for (const m of adj[n])
      if (depth[m] < 0) {
        depth[m] = depth[n] + 1;
        order.push(m);
      }
  }
  let maxDepth = 0;
  for (const n of order) maxDepth = Math.max(maxDepth, depth[n]);
  for (let n = 0; n < count; n++)
    if (depth[n] < 0) {
      depth[n] = maxDepth + 1;
      order.push(n);
    }
  const perRing = new Map<number, number[]>();
  for (const n of order) {
    const d = depth[n];
    if (!perRing.has(d)) perRing.set(d, []);
    perRing.get(d)!.push(n);
  }
  for (const [d, ring] of perRing) {
    const r = d === 0 ? 0 : 10 * d + Math.sqrt(ring.length) * 2;
    ring.forEach((n, i) => {
      const a = (2 * Math.PI * i) / ring.length + d * 0.5;
      out[n * 2] = r * Math.cos(a);
      out[n * 2 + 1] = r * Math.sin(a);
    });
  }
  return out;
}

export function layoutGraph(input: LayoutInput): Graph {
  const g = new Graph({ type: 'directed', multi: false, allowSelfLoops: false });
  for (let i = 0; i < input.count; i++) g.addNode(i, { x: input.positions[i * 2], y: input.positions[i * 2 + 1] });
  for (let i = 0; i < input.edges.length; i += 2) g.mergeEdge(input.edges[i], input.edges[i + 1]);
  return g;
}

export function fa2Settings(count: number) {
  return { ...forceAtlas2.inferSettings(count), barnesHutOptimize: count > 300, barnesHutTheta: 0.8 };
}

// Runs iterations on the graph and copies the positions out.
export function step(g: Graph, iterations: number, settings: ReturnType<typeof fa2Settings>, out: Float32Array) {
  forceAtlas2.assign(g, { iterations, settings });
  g.forEachNode((key, attrs) => {
    const i = Number(key);
    out[i * 2] = attrs.x as number;
    out[i * 2 + 1] = attrs.y as number;
  });
}

// Total refinement passes: fewer for large graphs, whose iterations cost more.
export const totalIterations = (count: number) => (count > 3000 ? 150 : count > 800 ? 250 : 400);
export const chunkIterations = (count: number) => (count > 3000 ? 5 : count > 800 ? 10 : 25);
