import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import type { CompareDiffItem } from '../../bridge/monitoring';
import { FakeBridge } from '../../test/fakeBridge';
import { countItems, olderFirst, snapshotLabel } from './compare';
import { CompareCrawlsView } from './CompareCrawls';

const item = (over: Partial<CompareDiffItem>): CompareDiffItem => ({
  url: 'https://example.com/', in_a_only: false, in_b_only: false, status_code_a: 200, status_code_b: 200,
  title_a: 'T', title_b: 'T', description_a: '', description_b: '', new_broken_in_b: false,
  redirect_chain_a: '', redirect_chain_b: '', title_changed: false, title_removed: false, description_removed: false,
  h1_removed: false, gsc_clicks: 0, gsc_impressions: 0,
  traffic_loss: false, ...over,
});

const snaps = [
  { id: 3, property_id: 7, created_at: '2025-03-02T10:00:00Z', label: 'After redesign' },
  { id: 2, property_id: 7, created_at: '2025-03-01T10:00:00Z', label: '2025-03-01 11:00' },
  { id: 1, property_id: 7, created_at: '2025-03-01T10:00:00Z', label: '' },
];

describe('comparison logic', () => {
  it('labels, orders and counts', () => {
    expect(snapshotLabel('  ')).toBe('Snapshot');
    expect(snapshotLabel(' Before launch ')).toBe('Before launch');
    // The older is A whichever was picked first; the same second falls back to the id.
    expect(olderFirst(snaps[0], snaps[1]).map((s) => s.id)).toEqual([2, 3]);
    expect(olderFirst(snaps[1], snaps[2]).map((s) => s.id)).toEqual([1, 2]);
    const c = countItems([
      item({}),
      item({ url: 'a', in_a_only: true, status_code_b: 0 }),
      item({ url: 'b', in_b_only: true, status_code_a: 0, status_code_b: 404, new_broken_in_b: true }),
      item({ url: 'c', status_code_b: 301 }),
      item({ url: 'd', title_b: 'New', title_changed: true, gsc_clicks: 4, traffic_loss: true }),
      // A page that lost its title, description or H1 and nothing else.
      item({ url: 'e', title_b: '', title_removed: true }),
      item({ url: 'f', description_a: 'D', description_removed: true }),
      item({ url: 'g', h1_removed: true }),
    ]);
    expect(c).toEqual({
      pages: 8, changed: 7, onlyA: 1, onlyB: 1, newBroken: 1, titleChanged: 1, lostContent: 3, statusChanged: 1, trafficLoss: 1,
    });
  });
});

describe('compare crawls page', () => {
  it('creates a snapshot with the default label and compares the older as A', async () => {
    const fake = new FakeBridge({
      ListCrawlSnapshots: () => snaps,
      CreateCrawlSnapshot: (_id: number, label: string) => ({ id: 4, property_id: 7, created_at: '2025-03-03T10:00:00Z', label }),
      CompareCrawlSnapshots: () => ({
        snapshot_a_label: 'After redesign',
        snapshot_b_label: 'Snapshot',
        items: [
          { url: 'https://example.com/', status_code_a: 200, status_code_b: 200, title_a: 'Home', title_b: 'Home' },
          { url: 'https://example.com/gone', status_code_a: 200, status_code_b: 404, title_a: 'G', title_b: 'Not found', new_broken_in_b: true, title_changed: true, gsc_clicks: 3, traffic_loss: true },
          { url: 'https://example.com/new', in_b_only: true, status_code_b: 200, title_b: 'New' },
        ],
      }),
    });
    await act(async () => {
      render(<MemoryRouter><CompareCrawlsView propertyID={7} /></MemoryRouter>);
    });
    expect(screen.getByText('After redesign')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByText('Create snapshot'));
    });
    expect(fake.callsOf('CreateCrawlSnapshot')).toEqual([[7, 'Snapshot']]);
    // Pick the new snapshot as A and the previous newest as B: the call still
    // puts the older first.
    fireEvent.change(screen.getByLabelText('Snapshot A'), { target: { value: '4' } });
    fireEvent.change(screen.getByLabelText('Snapshot B'), { target: { value: '3' } });
    await act(async () => {
      fireEvent.click(screen.getByText('Compare', { selector: 'button' }));
    });
    expect(fake.callsOf('CompareCrawlSnapshots')).toEqual([[7, 3, 4]]);
    const stat = (label: string) => screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;
    expect(stat('Changed pages')).toBe('2');
    expect(stat('Traffic at risk')).toBe('1');
    // Changed pages first; "All pages" shows the unchanged one too.
    const resultRows = () => [...document.querySelectorAll('table')[1].querySelectorAll('tbody tr')];
    expect(resultRows()).toHaveLength(2);
    fireEvent.click(screen.getByText('All pages (3)'));
    expect(resultRows()).toHaveLength(3);
    fireEvent.click(screen.getByText('Traffic at risk (1)'));
    const rows = resultRows();
    expect(rows).toHaveLength(1);
    expect(rows[0].textContent).toContain('https://example.com/gone');
    expect(rows[0].textContent).toContain('New broken');
  });

  it('lists a page that only lost its title as changed', async () => {
    new FakeBridge({
      ListCrawlSnapshots: () => snaps,
      CompareCrawlSnapshots: () => ({
        snapshot_a_label: 'a', snapshot_b_label: 'b',
        items: [
          { url: 'https://example.com/', status_code_a: 200, status_code_b: 200, title_a: 'Home', title_b: 'Home' },
          { url: 'https://example.com/p', status_code_a: 200, status_code_b: 200, title_a: 'Pricing', title_b: '', title_removed: true },
        ],
      }),
    });
    await act(async () => {
      render(<MemoryRouter><CompareCrawlsView propertyID={7} /></MemoryRouter>);
    });
    await act(async () => {
      fireEvent.click(screen.getByText('Compare', { selector: 'button' }));
    });
    expect(screen.queryByText('No page changed between the two snapshots.')).toBeNull();
    const rows = [...document.querySelectorAll('table')[1].querySelectorAll('tbody tr')];
    expect(rows).toHaveLength(1);
    expect(rows[0].textContent).toContain('Title removed');
    expect(screen.getByText('Title, description or H1 removed (1)')).toBeTruthy();
  });

  it('shows a failed comparison and an empty list', async () => {
    new FakeBridge({ ListCrawlSnapshots: () => null });
    await act(async () => {
      render(<MemoryRouter><CompareCrawlsView propertyID={7} /></MemoryRouter>);
    });
    expect(screen.getByText('No snapshots yet')).toBeTruthy();
    expect(screen.queryByText('Compare', { selector: 'button' })).toBeNull();
  });
});
