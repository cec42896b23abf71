import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useParams } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { NearDuplicatesView, percent, similarityTone } from './NearDuplicatesView';

const u = (p: string) => `https://example.com${p}`;
const large = Array.from({ length: 8 }, (_, i) => u(`/tag/${i}`));

// As the back end sends it, in no particular order.
const groups = [
  { urls: [u('/a'), u('/a-copy')], similarity_score: 0.7 },
  { urls: large, similarity_score: 1 },
  { urls: [u('/b'), u('/b2'), u('/b3')], similarity_score: 0.8333333333 },
];

function Viewer() {
  return <div>viewer {useParams().pageId}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/7/reports']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
            <Route path="reports" element={<NearDuplicatesView propertyID={7} />} />
            <Route path="page/:pageId" element={<Viewer />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const bodyRows = () => within(screen.getByRole('heading', { name: 'Near-duplicate groups' }).closest('section')!).getAllByRole('row').slice(1);
const stat = (label: string) => screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;

describe('near-duplicates tab', () => {
  it('lists the groups most similar first, with counts at a glance', async () => {
    const fake = new FakeBridge({ GetNearDuplicateGroups: () => groups });
    await show();
    expect(fake.callsOf('GetNearDuplicateGroups')).toEqual([[7, 'jaccard']]);
    // The text overlap is on first; the meaning comparison is the other choice.
    const modes = () => within(screen.getByRole('group', { name: 'Comparison' })).getAllByRole('button');
    expect(modes().map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([
      ['Text overlap (Jaccard)', 'true'],
      ['Meaning (embeddings)', 'false'],
    ]);

    expect(stat('Groups')).toBe('3');
    expect(stat('Largest group')).toBe('8');
    expect(stat('Identical groups')).toBe('1');
    expect(stat('Mean similarity')).toBe('84%');
    const rows = bodyRows();
    expect(rows.map((r) => within(r).getAllByRole('cell').slice(0, 2).map((c) => c.textContent))).toEqual([
      ['100%', '8'],
      ['83%', '3'],
      ['70%', '2'],
    ]);

    // A large group shows five members until asked for all.
    const big = rows[0];
    expect(within(big).getAllByTitle(/in the page viewer$/)).toHaveLength(5);
    fireEvent.click(within(big).getByRole('button', { name: 'Show all 8 pages' }));
    expect(within(big).getAllByTitle(/in the page viewer$/)).toHaveLength(8);
  });

  it('opens a member in the page viewer, and says so when it is gone', async () => {
    const fake = new FakeBridge({
      GetNearDuplicateGroups: () => groups,
      GetScrapeResultIDByPropertyAndURL: (_id: number, url: string) => {
        if (url === u('/a-copy')) throw new Error('sql: no rows in result set');
        return 'page-b2';
      },
    });
    await show();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: u('/a-copy') }));
    });
    expect(screen.getByRole('alert').textContent).toBe('This page is no longer stored');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: u('/b2') }));
    });
    expect(fake.callsOf('GetScrapeResultIDByPropertyAndURL')).toEqual([[7, u('/a-copy')], [7, u('/b2')]]);
    expect(screen.getByText('viewer page-b2')).toBeTruthy();
  });

  it('says so when no pages are alike, and shows a failure with a way to try again', async () => {
    let fail = true;
    const fake = new FakeBridge({
      GetNearDuplicateGroups: () => {
        if (fail) throw new Error('database is locked');
        return null;
      },
    });
    await show();
    expect(screen.getByRole('alert').textContent).toBe('database is locked');
    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    });
    expect(fake.callsOf('GetNearDuplicateGroups')).toHaveLength(2);
    expect(screen.getByText('No near-duplicates found')).toBeTruthy();
  });

  it('asks for the groups by meaning when that comparison is chosen', async () => {
    const fake = new FakeBridge({ GetNearDuplicateGroups: (_id: number, mode: string) => (mode === 'semantic' ? null : groups) });
    await show();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Meaning (embeddings)' }));
    });
    expect(fake.callsOf('GetNearDuplicateGroups')).toEqual([[7, 'jaccard'], [7, 'semantic']]);
    expect(screen.getByRole('button', { name: 'Meaning (embeddings)' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText(/close enough in meaning/)).toBeTruthy();
  });

  it('rounds and colours similarities', () => {
    expect([0.55, 0.8333, 0.999, 1].map(percent)).toEqual(['55%', '83%', '100%', '100%']);
    expect([0.6, 0.75, 0.95].map(similarityTone)).toEqual(['info', 'warn', 'bad']);
  });
});
