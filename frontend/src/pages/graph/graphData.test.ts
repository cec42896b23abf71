import { describe, expect, it } from 'vitest';
import type { SiteGraphNode } from '../../bridge/linking';
import { PairSet, buildDrawnGraph, buildDrawnGraphInSlices, drawnFromParts, drawnPartsFromReply, linksToShown, rootIndex, shownSubgraph } from './graphData';
import { indexTree, searchTree } from '../reports/siteTree';

const node = (url: string): SiteGraphNode => ({
  id: url, url, title: '', status_code: 200, issue_count: 0, word_count: 0,
  internal_links_count: 0, external_links_count: 0, gsc_clicks: 0, ga_sessions: 0,
});

describe('the drawn site graph', () => {
  it('joins edges to nodes by exact address and leaves out self links and repeats', () => {
    const d = buildDrawnGraph({
      nodes: [node('https://a.test'), node('https://a.test/b'), node('https://a.test/c')],
      edges: [
        { from: 'https://a.test', to: 'https://a.test/b' },
        { from: 'https://a.test', to: 'https://a.test/b' }, // repeat
        { from: 'https://a.test/b', to: 'https://a.test/b' }, // self link
        { from: 'https://a.test/b', to: 'https://a.test/b/' }, // no node of that exact address
        { from: 'https://a.test/c', to: 'https://a.test' },
        { from: 'https://a.test/b', to: 'https://a.test' },
      ],
    });
    expect(Array.from(d.edges)).toEqual([0, 1, 2, 0, 1, 0]);
    expect(Array.from(d.inlinks)).toEqual([2, 1, 0]);
    expect(rootIndex(d, 'https://a.test/')).toBe(0);
  });
});

describe('the set of links seen', () => {
  it('tells a pair seen before from a new one, in either direction, as it grows past its first size', () => {
    const seen = new PairSet(1);
    for (let a = 0; a < 100; a++) for (let b = 0; b < 60; b++) expect(seen.add(a, b * 1000)).toBe(true);
    for (let a = 0; a < 100; a++) for (let b = 0; b < 60; b++) expect(seen.add(a, b * 1000)).toBe(false);
    expect(seen.add(1000, 1)).toBe(true);
    expect(seen.add(1, 1000)).toBe(false); // added above (a = 1, b = 1)
    expect(seen.add(2000, 1)).toBe(true);
    expect(seen.add(1, 2000)).toBe(false);
    expect(seen.add(1, 2001)).toBe(true);
  });
});

describe('the drawn site graph built in slices', () => {
  it('gives the graph built in one go, pausing between slices', async () => {
    // Repeats across slices are still dropped: the pairs seen carry over.
    const nodes = Array.from({ length: 50 }, (_, i) => node(`https://s.test/${i}`));
    const edges = [];
    for (let r = 0; r < 3; r++) for (let i = 0; i < 50; i++) for (let j = 1; j <= 60; j++) edges.push({ from: nodes[i].url, to: nodes[(i + j) % 50].url });
    let clock = 0;
    let pauses = 0;
    const sliced = await buildDrawnGraphInSlices({ nodes, edges }, 1, async () => void pauses++, () => clock++);
    const whole = buildDrawnGraph({ nodes, edges });
    expect(pauses).toBeGreaterThan(1);
    expect(Array.from(sliced.edges)).toEqual(Array.from(whole.edges));
    expect(Array.from(sliced.inlinks)).toEqual(Array.from(whole.inlinks));
    expect(whole.edges.length / 2).toBe(50 * 49);
  });
});

describe('the drawn site graph from the unparsed reply', () => {
  const graph = {
    nodes: [node('https://a.test'), node('https://a.test/ü'), node('https://a.test/c')],
    edges: [
      { from: 'https://a.test', to: 'https://a.test/ü' },
      { from: 'https://a.test/ü', to: 'https://a.test/c' },
      { from: 'https://a.test/c', to: 'https://a.test/c' },
    ],
  };
  const text = JSON.stringify({ result: graph });
  it.each([
    ['JSON text', text],
    ['its UTF-8 bytes', new TextEncoder().encode(text).buffer],
    ['the parsed envelope', { result: graph }],
  ])('gives the graph built from the answer, from %s', (_what, raw) => {
    const d = drawnFromParts(drawnPartsFromReply(raw));
    const whole = buildDrawnGraph(graph);
    expect(Array.from(d.edges)).toEqual(Array.from(whole.edges));
    expect(Array.from(d.inlinks)).toEqual(Array.from(whole.inlinks));
    expect(Array.from(d.outlinks)).toEqual(Array.from(whole.outlinks));
    expect(d.index.get('https://a.test/ü')).toBe(1);
    expect(d.nodes).toEqual(graph.nodes);
  });
  it('lists left out of the answer as empty, and fails with the method\'s error', () => {
    expect(drawnPartsFromReply('{"result":{"nodes":null}}').nodes).toEqual([]);
    expect(() => drawnPartsFromReply('{"error":"database not available"}')).toThrow('database not available');
  });
});

// A site of n pages where page i links to the next k pages (wrapping), and
// every page links home (page 0); page 1 is linked from every other page too.
function site(n: number, k: number) {
  const nodes = Array.from({ length: n }, (_, i) => node(`https://s.test/${i}`));
  const edges: { from: string; to: string }[] = [];
  for (let i = 0; i < n; i++) {
    for (let j = 1; j <= k; j++) edges.push({ from: nodes[i].url, to: nodes[(i + j) % n].url });
    if (i !== 0) edges.push({ from: nodes[i].url, to: nodes[0].url });
    if (i > 1) edges.push({ from: nodes[i].url, to: nodes[1].url });
  }
  return buildDrawnGraph({ nodes, edges });
}

describe('what the canvas shows of a large site', () => {
  it('shows a small site whole', () => {
    const d = site(50, 3);
    const s = shownSubgraph(d, 0, 100, 1000);
    expect(s.capped).toBe(false);
    expect(s.nodes.length).toBe(50);
    expect(s.edges).toBe(d.edges);
  });

  it.each([
    ['the home page is not among the most linked', 7],
    ['the home page is the most linked', 0],
  ])('keeps the home page and the most linked pages when %s', (_name, home) => {
    const d = site(2000, 2);
    const s = shownSubgraph(d, home, 10, 100_000);
    expect(s.capped).toBe(true);
    expect(s.nodes[0]).toBe(home);
    expect(Array.from(s.nodes)).toContain(1);
    expect(new Set(s.nodes).size).toBe(10);
    const least = Math.min(...Array.from(s.nodes).filter((i) => i !== home).map((i) => d.inlinks[i]));
    const shown = new Set(s.nodes);
    for (let i = 0; i < d.nodes.length; i++) if (!shown.has(i)) expect(d.inlinks[i]).toBeLessThanOrEqual(least);
  });

  it('shares the link budget between the shown pages and draws only links between them', () => {
    const d = site(400, 30);
    const s = shownSubgraph(d, 0, 100, 500);
    const shown = new Set(s.nodes);
    const out = new Map<number, number>();
    expect(s.edges.length / 2).toBeLessThanOrEqual(500);
    for (let k = 0; k < s.edges.length; k += 2) {
      expect(shown.has(s.edges[k]) && shown.has(s.edges[k + 1])).toBe(true);
      out.set(s.edges[k], (out.get(s.edges[k]) ?? 0) + 1);
    }
    expect(Math.max(...out.values())).toBeLessThanOrEqual(5);
    expect(out.size).toBeGreaterThan(50); // not one corner of the site
  });

  it('finds the links of a page that is added later', () => {
    const d = site(20, 1);
    expect(linksToShown(d, 5, (j) => j === 4 || j === 0)).toEqual([[4, 5], [5, 0]]);
  });
});

describe('tree search', () => {
  it('keeps the ancestors of every match and nothing else', () => {
    const root = {
      path: '/', label: 'site',
      children: [
        { path: '/docs', label: 'docs', children: [{ path: '/docs/install', label: 'install' }, { path: '/docs/faq', label: 'faq' }] },
        { path: '/blog', label: 'blog' },
      ],
    };
    // Keys in depth-first order: site 0, docs 1, install 2, faq 3, blog 4.
    const s = searchTree(indexTree(root), 'INSTALL')!;
    expect([...s.matches]).toEqual([2]);
    expect([...s.visible].sort()).toEqual([0, 1, 2]);
    expect(searchTree(indexTree(root), '  ')).toBeNull();
  });
});
