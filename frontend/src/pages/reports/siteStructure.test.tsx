import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import type { SiteTreeNode } from '../../bridge/linking';
import { INDENT_LEVELS, TreeView } from './SiteStructure';

// A chain of n nodes, each the only child of the one before.
function chain(n: number): SiteTreeNode {
  const root: SiteTreeNode = { path: '/', label: 'site' };
  let at = root;
  for (let i = 1; i < n; i++) {
    const next: SiteTreeNode = { path: `/n${i}`, label: `node ${i}` };
    at.children = [next];
    at = next;
  }
  return root;
}

describe('site tree view', () => {
  it('shows a match at the end of a 5,000-node chain with every level on the way', async () => {
    const { container } = render(<MemoryRouter><TreeView root={chain(5000)} label="Crawl tree" /></MemoryRouter>);
    // Rows are counted by selector: role queries over thousands of rows are slow.
    const items = () => container.querySelectorAll('li[role="treeitem"]');
    expect(items()).toHaveLength(2); // the root starts open
    await act(async () => {
      fireEvent.change(screen.getByLabelText('Search the Crawl tree'), { target: { value: 'node 4999' } });
    });
    expect(container.querySelector('.table-count')?.textContent).toBe('1 matching');
    const rows = items();
    expect(rows).toHaveLength(5000);
    expect(rows[4999].getAttribute('aria-level')).toBe('5000');
    expect(rows[4999].classList.contains('tree-hit')).toBe(true);
    // Drawn at the capped indent with its level said, not 90,000 px to the right.
    const indent = (r: Element) => parseInt((r as HTMLElement).style.paddingLeft, 10);
    expect(indent(rows[4999])).toBe(indent(rows[INDENT_LEVELS]));
    expect(indent(rows[4999])).toBeLessThanOrEqual(240);
    expect(indent(rows[3])).toBeLessThan(indent(rows[4]));
    expect(rows[4999].textContent).toContain('Level 5,000');
    expect(rows[3].textContent).not.toContain('Level');
  }, 120_000); // drawing 5,000 rows in the test DOM is slow on a loaded machine

  it('opens and closes a folder, showing its children in order', async () => {
    const root: SiteTreeNode = {
      path: '/', label: 'site',
      children: [
        { path: '/docs', label: 'docs', children: [{ path: '/docs/install', label: 'install' }, { path: '/docs/faq', label: 'faq' }] },
        { path: '/blog', label: 'blog', issue_count: 1 },
      ],
      issue_count: 1200,
    };
    render(<MemoryRouter><TreeView root={root} label="Directory tree" /></MemoryRouter>);
    // Counts say what they count: on-page SEO findings.
    expect(screen.getByText('1,200 SEO issues')).toBeTruthy();
    expect(screen.getByText('1 SEO issue')).toBeTruthy();
    const labels = () => screen.getAllByRole('treeitem').map((r) => r.querySelector('.tree-label > span')?.textContent);
    expect(labels()).toEqual(['site', 'docs', 'blog']);
    await act(async () => {
      fireEvent.click(screen.getByLabelText('Expand docs'));
    });
    expect(labels()).toEqual(['site', 'docs', 'install', 'faq', 'blog']);
    await act(async () => {
      fireEvent.click(screen.getByLabelText('Collapse site'));
    });
    expect(labels()).toEqual(['site']);
  });
});
