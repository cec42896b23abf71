import { describe, expect, it } from 'vitest';
import type { SiteGraphNode } from '../../bridge/linking';
import { buildDrawnGraph, rootIndex } from './graphData';
import { searchTree } from '../reports/siteTree';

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

describe('tree search', () => {
  it('keeps the ancestors of every match and nothing else', () => {
    const root = {
      path: '/', label: 'site',
      children: [
        { path: '/docs', label: 'docs', children: [{ path: '/docs/install', label: 'install' }, { path: '/docs/faq', label: 'faq' }] },
        { path: '/blog', label: 'blog' },
      ],
    };
    const s = searchTree(root, 'INSTALL')!;
    expect([...s.matches]).toEqual(['0.0.0']);
    expect([...s.visible].sort()).toEqual(['0', '0.0', '0.0.0']);
    expect(searchTree(root, '  ')).toBeNull();
  });
});
