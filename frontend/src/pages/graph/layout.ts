// Site graph layout: a radial start (pages by click depth from the home page,
// in rings) that draws at once, refined by a force layout in the manner of
// ForceAtlas2 (linear attraction along links, repulsion by degree, strong
// gravity, adaptive speed) until the drawing stops moving.
//
// The refinement works on flat typed arrays and approximates the repulsion
// of distant pages by a Barnes-Hut quadtree: the graph library's own layout
// took seconds for a site of 1,200 pages and 10,000 links, this takes a
// fraction of one.

export interface LayoutInput {
  count: number;
  edges: Int32Array; // pairs of node indices
  positions: Float32Array; // x, y per node
  warm?: boolean; // the positions are those of a settled layout (most of them)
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

// Starting places: a page laid out before keeps its place, a new one goes
// beside the placed pages it links with (or on the radial start when none).
export function seededPositions(count: number, edges: Int32Array, known: (Float32Array | null)[], radial: Float32Array): Float32Array {
  const out = new Float32Array(count * 2);
  const placed = new Uint8Array(count);
  let any = false;
  for (let i = 0; i < count; i++) {
    const p = known[i];
    if (!p) continue;
    out[i * 2] = p[0];
    out[i * 2 + 1] = p[1];
    placed[i] = 1;
    any = true;
  }
  if (!any) return radial.slice();
  const sx = new Float64Array(count);
  const sy = new Float64Array(count);
  const n = new Int32Array(count);
  for (let k = 0; k < edges.length; k += 2) {
    const a = edges[k];
    const b = edges[k + 1];
    if (placed[a] && !placed[b]) {
      sx[b] += out[a * 2];
      sy[b] += out[a * 2 + 1];
      n[b]++;
    } else if (placed[b] && !placed[a]) {
      sx[a] += out[b * 2];
      sy[a] += out[b * 2 + 1];
      n[a]++;
    }
  }
  for (let i = 0; i < count; i++) {
    if (placed[i]) continue;
    if (n[i] > 0) {
      // A little off the middle of its neighbours, so that two new pages
      // with the same neighbours do not start on one spot.
      const a = i * 2.399963;
      out[i * 2] = sx[i] / n[i] + Math.cos(a);
      out[i * 2 + 1] = sy[i] / n[i] + Math.sin(a);
    } else {
      out[i * 2] = radial[i * 2];
      out[i * 2 + 1] = radial[i * 2 + 1];
    }
  }
  return out;
}

export interface ForceSettings {
  scalingRatio: number; // repulsion
  gravity: number;
  theta: number; // Barnes-Hut: a cell this wide for its distance counts as one body
}

export function forceSettings(): ForceSettings {
  return { scalingRatio: 10, gravity: 0.05, theta: 0.8 };
}

// The quadtree's depth limit: pages closer than the drawing's extent / 2^24
// share a cell (and do not push each other).
const maxDepth = 24;

export class ForceLayout {
  readonly count: number;
  readonly x: Float64Array;
  readonly y: Float64Array;
  private readonly mass: Float64Array;
  private readonly src: Int32Array;
  private readonly dst: Int32Array;
  private readonly fx: Float64Array;
  private readonly fy: Float64Array;
  private readonly oldFx: Float64Array;
  private readonly oldFy: Float64Array;
  private readonly settings: ForceSettings;
  private speed = 1;
  private speedEfficiency = 1;
  iterations = 0;
  // The longest step a page may take, as a share of the drawing's extent:
  // the settler lowers it once the drawing has nearly stopped, as the
  // adaptive speed alone keeps pages of dense groups circling one another
  // (it rises as they swing less, whatever scales their steps).
  temperature = 0.05;
  // Quadtree cells: bounds (centre and half width), mass, mass centre, the
  // first of four children (0: a leaf) and a leaf's one body (-1: none).
  private cellCap = 0;
  private cx = new Float64Array(0);
  private cy = new Float64Array(0);
  private half = new Float64Array(0);
  private cm = new Float64Array(0);
  private mx = new Float64Array(0);
  private my = new Float64Array(0);
  private child = new Int32Array(0);
  private body = new Int32Array(0);
  private cells = 0;
  private stack = new Int32Array(0);

  constructor(input: LayoutInput, settings: ForceSettings = forceSettings()) {
    const n = input.count;
    this.count = n;
    this.settings = settings;
    this.x = new Float64Array(n);
    this.y = new Float64Array(n);
    // Pages that start on one spot would never push each other apart: each
    // one after the first moves off it, on a small spiral.
    const spots = new Map<string, number>();
    let spread = 1e-3;
    for (let i = 0; i < n; i++) spread = Math.max(spread, Math.abs(input.positions[i * 2]) * 1e-3, Math.abs(input.positions[i * 2 + 1]) * 1e-3);
    for (let i = 0; i < n; i++) {
      const px = input.positions[i * 2];
      const py = input.positions[i * 2 + 1];
      const key = `${px},${py}`;
      const k = spots.get(key) ?? 0;
      spots.set(key, k + 1);
      this.x[i] = px + (k ? spread * Math.sqrt(k) * Math.cos(k * 2.399963) : 0);
      this.y[i] = py + (k ? spread * Math.sqrt(k) * Math.sin(k * 2.399963) : 0);
    }
    // One spring per linked pair, whichever way the links go.
    const seen = new Set<number>();
    const src: number[] = [];
    const dst: number[] = [];
    const degree = new Float64Array(n);
    for (let k = 0; k < input.edges.length; k += 2) {
      const a = Math.min(input.edges[k], input.edges[k + 1]);
      const b = Math.max(input.edges[k], input.edges[k + 1]);
      if (a === b || a < 0 || b >= n) continue;
      const key = a * n + b;
      if (seen.has(key)) continue;
      seen.add(key);
      src.push(a);
      dst.push(b);
      degree[a]++;
      degree[b]++;
    }
    this.src = Int32Array.from(src);
    this.dst = Int32Array.from(dst);
    this.mass = degree.map((d) => d + 1);
    this.fx = new Float64Array(n);
    this.fy = new Float64Array(n);
    this.oldFx = new Float64Array(n);
    this.oldFy = new Float64Array(n);
    this.grow(Math.max(16, 4 * n + 8));
  }

  private grow(cap: number) {
    const copy = <T extends Float64Array | Int32Array>(a: T, make: (n: number) => T) => {
      const b = make(cap);
      b.set(a.subarray(0, this.cells));
      return b;
    };
    const f = (k: number) => new Float64Array(k);
    this.cx = copy(this.cx, f);
    this.cy = copy(this.cy, f);
    this.half = copy(this.half, f);
    this.cm = copy(this.cm, f);
    this.mx = copy(this.mx, f);
    this.my = copy(this.my, f);
    this.child = copy(this.child, (k) => new Int32Array(k));
    this.body = copy(this.body, (k) => new Int32Array(k));
    this.cellCap = cap;
    this.stack = new Int32Array(cap);
  }

  private newCell(x: number, y: number, h: number): number {
    if (this.cells + 1 > this.cellCap) this.grow(this.cellCap * 2);
    const c = this.cells++;
    this.cx[c] = x;
    this.cy[c] = y;
    this.half[c] = h;
    this.cm[c] = 0;
    this.mx[c] = 0;
    this.my[c] = 0;
    this.child[c] = 0;
    this.body[c] = -1;
    return c;
  }

  private split(c: number) {
    const h = this.half[c] / 2;
    const first = this.cells;
    this.newCell(this.cx[c] - h, this.cy[c] - h, h);
    this.newCell(this.cx[c] + h, this.cy[c] - h, h);
    this.newCell(this.cx[c] - h, this.cy[c] + h, h);
    this.newCell(this.cx[c] + h, this.cy[c] + h, h);
    this.child[c] = first;
  }

  private quadrant(c: number, i: number) {
    return this.child[c] + (this.x[i] >= this.cx[c] ? 1 : 0) + (this.y[i] >= this.cy[c] ? 2 : 0);
  }

  private buildTree() {
    const n = this.count;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let i = 0; i < n; i++) {
      minX = Math.min(minX, this.x[i]);
      maxX = Math.max(maxX, this.x[i]);
      minY = Math.min(minY, this.y[i]);
      maxY = Math.max(maxY, this.y[i]);
    }
    this.cells = 0;
    const root = this.newCell((minX + maxX) / 2, (minY + maxY) / 2, Math.max(maxX - minX, maxY - minY, 1e-9) / 2 + 1e-9);
    for (let i = 0; i < n; i++) {
      let c = root;
      for (let depth = 0; ; depth++) {
        // Every cell on the way down carries the body's mass.
        const m = this.mass[i];
        this.mx[c] += this.x[i] * m;
        this.my[c] += this.y[i] * m;
        this.cm[c] += m;
        if (this.child[c] !== 0) {
          c = this.quadrant(c, i);
          continue;
        }
        if (this.body[c] < 0 && this.cm[c] === m) {
          this.body[c] = i;
          break;
        }
        if (depth >= maxDepth) break; // a lump of pages on one spot
        // A leaf with a body: push that body one level down, then go on.
        const other = this.body[c];
        this.body[c] = -1;
        this.split(c);
        if (other >= 0) {
          const o = this.quadrant(c, other);
          const om = this.mass[other];
          this.mx[o] += this.x[other] * om;
          this.my[o] += this.y[other] * om;
          this.cm[o] += om;
          this.body[o] = other;
        }
        c = this.quadrant(c, i);
      }
    }
    for (let c = 0; c < this.cells; c++)
      if (this.cm[c] > 0) {
        this.mx[c] /= this.cm[c];
        this.my[c] /= this.cm[c];
      }
  }

  // One iteration; returns the mean distance a page moved.
  step(): number {
    const n = this.count;
    if (n === 0) return 0;
    const { x, y, fx, fy, mass } = this;
    const kr = this.settings.scalingRatio;
    const theta2 = this.settings.theta * this.settings.theta;
    fx.fill(0);
    fy.fill(0);

    // Repulsion: F = kr * m_i * m_j / d, from the tree.
    this.buildTree();
    const stack = this.stack;
    for (let i = 0; i < n; i++) {
      const xi = x[i];
      const yi = y[i];
      const mi = mass[i];
      let top = 0;
      stack[top++] = 0;
      let sx = 0;
      let sy = 0;
      while (top > 0) {
        const c = stack[--top];
        if (this.cm[c] === 0 || this.body[c] === i) continue;
        const dx = xi - this.mx[c];
        const dy = yi - this.my[c];
        const d2 = dx * dx + dy * dy;
        const w = 2 * this.half[c];
        if (this.child[c] === 0 || w * w < theta2 * d2) {
          if (d2 > 0) {
            const f = (kr * mi * this.cm[c]) / d2;
            sx += dx * f;
            sy += dy * f;
          }
          continue;
        }
        const first = this.child[c];
        stack[top++] = first;
        stack[top++] = first + 1;
        stack[top++] = first + 2;
        stack[top++] = first + 3;
      }
      fx[i] = sx;
      fy[i] = sy;
    }

    // Strong gravity: pulls every page to the middle, harder the further out.
    const kg = this.settings.gravity;
    for (let i = 0; i < n; i++) {
      fx[i] -= kg * mass[i] * x[i];
      fy[i] -= kg * mass[i] * y[i];
    }

    // Attraction along each link: F = d.
    const { src, dst } = this;
    for (let k = 0; k < src.length; k++) {
      const a = src[k];
      const b = dst[k];
      const dx = x[a] - x[b];
      const dy = y[a] - y[b];
      fx[a] -= dx;
      fy[a] -= dy;
      fx[b] += dx;
      fy[b] += dy;
    }

    // Adaptive speed: the whole drawing speeds up while the pages move the
    // way they moved before (traction) and slows down while they swing.
    let swinging = 0;
    let traction = 0;
    for (let i = 0; i < n; i++) {
      const sx = fx[i] - this.oldFx[i];
      const sy = fy[i] - this.oldFy[i];
      const tx = fx[i] + this.oldFx[i];
      const ty = fy[i] + this.oldFy[i];
      swinging += mass[i] * Math.sqrt(sx * sx + sy * sy);
      traction += (mass[i] * Math.sqrt(tx * tx + ty * ty)) / 2;
    }
    const estimatedJitter = 0.05 * Math.sqrt(n);
    const minJt = Math.sqrt(estimatedJitter);
    const maxJt = 10;
    let jt = 1 * Math.max(minJt, Math.min(maxJt, (estimatedJitter * traction) / (n * n)));
    const minSpeedEfficiency = 0.05;
    if (traction > 0 && swinging / traction > 2.0) {
      if (this.speedEfficiency > minSpeedEfficiency) this.speedEfficiency *= 0.5;
      jt = Math.max(jt, 1);
    }
    const target = swinging > 0 ? (jt * this.speedEfficiency * traction) / swinging : this.speed;
    if (swinging > jt * traction) {
      if (this.speedEfficiency > minSpeedEfficiency) this.speedEfficiency *= 0.7;
    } else if (this.speed < 1000) {
      this.speedEfficiency *= 1.3;
    }
    const maxRise = 0.5;
    this.speed += Math.min(target - this.speed, maxRise * this.speed);

    let moved = 0;
    const longest = this.temperature * this.extent();
    for (let i = 0; i < n; i++) {
      const sx = fx[i] - this.oldFx[i];
      const sy = fy[i] - this.oldFy[i];
      const nodeSwinging = mass[i] * Math.sqrt(sx * sx + sy * sy);
      let factor = this.speed / (1 + Math.sqrt(this.speed * nodeSwinging));
      const f = Math.sqrt(fx[i] * fx[i] + fy[i] * fy[i]);
      if (f * factor > longest) factor = longest / f;
      x[i] += fx[i] * factor;
      y[i] += fy[i] * factor;
      moved += f * factor;
      this.oldFx[i] = fx[i];
      this.oldFy[i] = fy[i];
    }
    this.iterations++;
    return moved / n;
  }

  // The drawing's half width: the settled test is relative to it.
  extent(): number {
    let e = 1;
    for (let i = 0; i < this.count; i++) e = Math.max(e, Math.abs(this.x[i]), Math.abs(this.y[i]));
    return e;
  }

  positions(): Float32Array {
    const out = new Float32Array(this.count * 2);
    for (let i = 0; i < this.count; i++) {
      out[i * 2] = this.x[i];
      out[i * 2 + 1] = this.y[i];
    }
    return out;
  }
}

// The layout has settled when, over a window of steps, the pages have moved
// less than a small share of the drawing's extent on average (measured from
// the window's start, so pages jittering on the spot count as still). Once a
// window moves less than a larger share the layout cools down, step by
// step, so that it comes to rest. It stops after maxIterations whatever it
// does.
export const settledWindow = 10;
export const settledFraction = 0.003;
export const coolingFraction = 0.03;
export const coolingRate = 0.85;
export const maxIterations = (count: number) => (count > 2000 ? 400 : 600);

// Runs a layout in slices of time until it settles: `run` steps until the
// slice is used up and says whether the layout has settled.
export class Settler {
  private calm = false;
  private cooling: boolean;
  private readonly fromX: Float64Array;
  private readonly fromY: Float64Array;
  // A layout started from settled places cools from its first step: only
  // the pages new since then have far to go.
  constructor(readonly layout: ForceLayout, warm = false) {
    this.cooling = warm;
    this.fromX = layout.x.slice();
    this.fromY = layout.y.slice();
  }

  get settled(): boolean {
    return this.calm || this.layout.iterations >= maxIterations(this.layout.count);
  }

  run(budgetMs: number, now: () => number = () => performance.now()): boolean {
    const until = now() + budgetMs;
    const l = this.layout;
    while (!this.settled) {
      if (this.cooling) l.temperature *= coolingRate;
      l.step();
      if (l.iterations % settledWindow === 0) {
        let moved = 0;
        for (let i = 0; i < l.count; i++) moved += Math.hypot(l.x[i] - this.fromX[i], l.y[i] - this.fromY[i]);
        const share = moved / Math.max(1, l.count) / l.extent();
        this.calm = share < settledFraction;
        this.cooling ||= share < coolingFraction;
        this.fromX.set(l.x);
        this.fromY.set(l.y);
      }
      if (now() >= until) break;
    }
    return this.settled;
  }
}

// Where the pages of a property were when their layout last settled, by
// address, for the properties drawn last: drawing one of them again starts
// from there and settles in a few steps.
export class PositionMemory {
  private byProperty = new Map<number, Map<string, Float32Array>>();
  constructor(private readonly properties = 4) {}

  remember(propertyID: number, urls: string[], positions: Float32Array) {
    const places = new Map<string, Float32Array>();
    urls.forEach((u, k) => places.set(u, positions.subarray(k * 2, k * 2 + 2)));
    this.byProperty.delete(propertyID);
    this.byProperty.set(propertyID, places);
    while (this.byProperty.size > this.properties) this.byProperty.delete(this.byProperty.keys().next().value!);
  }

  recall(propertyID: number, urls: string[]): (Float32Array | null)[] | null {
    const places = this.byProperty.get(propertyID);
    if (!places) return null;
    this.byProperty.delete(propertyID);
    this.byProperty.set(propertyID, places);
    return urls.map((u) => places.get(u) ?? null);
  }
}
