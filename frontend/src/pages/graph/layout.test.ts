import { describe, expect, it } from 'vitest';
import { ForceLayout, PositionMemory, Settler, maxIterations, radialPositions, seededPositions } from './layout';

// Two groups of pages, every page of a group linked with every other, and
// one link between the groups.
function twoGroups(size: number) {
  const edges: number[] = [];
  for (const base of [0, size])
    for (let a = 0; a < size; a++) for (let b = a + 1; b < size; b++) edges.push(base + a, base + b);
  edges.push(0, size);
  return { count: 2 * size, edges: Int32Array.from(edges) };
}

const distance = (l: ForceLayout, a: number, b: number) => Math.hypot(l.x[a] - l.x[b], l.y[a] - l.y[b]);

function settle(l: ForceLayout) {
  const s = new Settler(l);
  while (!s.run(1000));
  return l;
}

describe('the site graph layout', () => {
  it('settles linked groups apart from each other, well before its step limit', () => {
    const { count, edges } = twoGroups(30);
    const l = settle(new ForceLayout({ count, edges, positions: radialPositions(count, edges, 0) }));
    expect(l.iterations).toBeLessThan(maxIterations(count));
    let inside = 0;
    let across = Infinity;
    for (let a = 0; a < count; a++)
      for (let b = a + 1; b < count; b++) {
        const d = distance(l, a, b);
        if (a < 30 === b < 30) inside = Math.max(inside, d);
        else across = Math.min(across, d);
      }
    // The groups' pages sit closer to each other than to any page of the
    // other group, even the two linked pages.
    expect(inside).toBeLessThan(across);
  });

  it('spreads pages that start on one spot, and pages with no links at all', () => {
    const cases = [
      { name: 'one spot', count: 50, edges: twoGroups(25).edges, positions: new Float32Array(100) },
      { name: 'no links', count: 40, edges: new Int32Array(0), positions: radialPositions(40, new Int32Array(0), 0) },
    ];
    for (const c of cases) {
      const l = settle(new ForceLayout(c));
      const p = l.positions();
      expect(p.every(Number.isFinite), c.name).toBe(true);
      const spots = new Set<string>();
      for (let i = 0; i < c.count; i++) spots.add(`${p[i * 2].toFixed(3)},${p[i * 2 + 1].toFixed(3)}`);
      expect(spots.size, c.name).toBeGreaterThan(c.count / 2);
    }
  });

  it('settles again in a few steps from where it settled before', () => {
    const { count, edges } = twoGroups(40);
    const first = settle(new ForceLayout({ count, edges, positions: radialPositions(count, edges, 0) }));
    const s = new Settler(new ForceLayout({ count, edges, positions: first.positions() }), true);
    while (!s.run(1000));
    const again = s.layout;
    expect(first.iterations).toBeGreaterThan(30);
    expect(again.iterations).toBeLessThan(first.iterations / 3);
  });
});

describe('the starting places', () => {
  it('keeps the places known, puts a new page beside its placed neighbours, and starts radial with none known', () => {
    // 0 - 1 - 2 in a line; 3 links with 0 and 2; 4 links with nothing.
    const edges = Int32Array.from([0, 1, 1, 2, 3, 0, 2, 3]);
    const radial = radialPositions(5, edges, 0);
    const known = [Float32Array.of(0, 0), Float32Array.of(10, 0), Float32Array.of(20, 0), null, null];
    const p = seededPositions(5, edges, known, radial);
    expect(Array.from(p.subarray(0, 6))).toEqual([0, 0, 10, 0, 20, 0]);
    expect(Math.hypot(p[6] - 10, p[7])).toBeLessThan(1.5); // between 0 and 2
    expect([p[8], p[9]]).toEqual([radial[8], radial[9]]);
    expect(seededPositions(5, edges, [null, null, null, null, null], radial)).toEqual(radial);
  });

  it('remembers the pages of the properties drawn last, by address', () => {
    const memory = new PositionMemory(2);
    memory.remember(1, ['a', 'b'], Float32Array.of(1, 2, 3, 4));
    memory.remember(2, ['a'], Float32Array.of(5, 6));
    expect(memory.recall(1, ['b', 'c'])?.map((p) => (p ? Array.from(p) : null))).toEqual([[3, 4], null]);
    memory.remember(3, ['a'], Float32Array.of(7, 8));
    // Property 1 was drawn again after 2, so 2 is the one forgotten.
    expect(memory.recall(2, ['a'])).toBeNull();
    expect(memory.recall(1, ['a'])?.[0]).toEqual(Float32Array.of(1, 2));
  });
});
