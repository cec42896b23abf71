import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import type { EntitySummary } from '../../bridge/types';
import { FakeBridge } from '../../test/fakeBridge';
import { EntitiesView } from './Entities';

// 120 entities, more than one page of 50: "Zeta" is mentioned most, the
// names run A to Z the other way round from the counts, and "Expo" is named
// on 120 pages of which the list carries 20.
const all: EntitySummary[] = Array.from({ length: 120 }, (_, i) => ({
  name: i === 0 ? 'Expo' : `Name ${String(i).padStart(3, '0')}`,
  type: 'organizations',
  count: i === 0 ? 500 : 200 - i,
  page_refs: Array.from({ length: i === 0 ? 20 : 1 }, (_, j) => ({ id: `p${i}-${j}`, url: `https://e.test/${i}/${j}`, title: `Page ${j}` })),
  page_count: i === 0 ? 120 : 1,
}));

// The back end's order over the whole list, then the page asked for.
function backend() {
  return new FakeBridge({
    GetPropertyEntities: (_id: number, _q: string, type: string, page: number, limit: number, sort: string) => {
      const rows = type && type !== 'organizations' ? [] : all.slice();
      const desc = sort.startsWith('-');
      const key = sort.replace(/^-/, '');
      if (key === 'name') rows.sort((a, b) => a.name.localeCompare(b.name) * (desc ? -1 : 1));
      if (key === 'count') rows.sort((a, b) => (a.count - b.count) * (desc ? -1 : 1));
      return { entities: rows.slice((page - 1) * limit, page * limit), total: rows.length, page, limit };
    },
    GetTopicCoverageForProperty: () => [],
    SaveVerificationsCSV: () => '/home/u/entities-acme-shop.csv',
    OpenExportFolder: () => null,
  });
}

const rows = () => [...document.querySelectorAll('.card')[0].querySelectorAll('tbody tr')].map((r) => r.querySelector('td')!.textContent);

describe('entities list', () => {
  it('sorts the whole list in the back end and pages through that order', async () => {
    const fake = backend();
    await act(async () => {
      render(<MemoryRouter><EntitiesView property={{ id: 3, name: 'Acme Shop' }} /></MemoryRouter>);
    });
    expect(rows()[0]).toBe('Expo');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Entity' }));
    });
    expect(fake.callsOf('GetPropertyEntities').at(-1)!.slice(3)).toEqual([1, 50, 'name']);
    expect(rows()[0]).toBe('Expo');
    expect(rows()[1]).toBe('Name 001');
    // Mentions, smallest first: the least mentioned of all 120, not of the 50 shown.
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Mentions' }));
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Mentions' }));
    });
    expect(fake.callsOf('GetPropertyEntities').at(-1)!.slice(3)).toEqual([1, 50, 'count']);
    expect(rows()[0]).toBe('Name 119');
    await act(async () => {
      fireEvent.click(screen.getByLabelText('Next page'));
    });
    expect(fake.callsOf('GetPropertyEntities').at(-1)!.slice(3)).toEqual([2, 50, 'count']);
    expect(screen.getByText('51–100 of 120 entities')).toBeTruthy();
  });

  it('counts the pages beyond the listed ones over all that name the entity', async () => {
    backend();
    await act(async () => {
      render(<MemoryRouter><EntitiesView property={{ id: 3, name: 'Acme Shop' }} /></MemoryRouter>);
    });
    const expo = [...document.querySelectorAll('tbody tr')][0];
    expect(within(expo as HTMLElement).getByText('and 117 more pages')).toBeTruthy();
  });

  it('exports through the save dialog with the property in the file name and says where it went', async () => {
    const fake = backend();
    await act(async () => {
      render(<MemoryRouter><EntitiesView property={{ id: 3, name: 'Acme Shop' }} /></MemoryRouter>);
    });
    const button = within(document.querySelectorAll('.card')[0] as HTMLElement).getByRole('button', { name: /Export CSV/ });
    await act(async () => {
      fireEvent.click(button);
    });
    const [[name, csv]] = fake.callsOf('SaveVerificationsCSV') as [string, string][];
    expect(name).toMatch(/^entities-acmeshop-\d{4}-\d\d-\d\d\.csv$/);
    expect(csv.split('\n')[0]).toBe('name,type,count,page_count,pages');
    expect(csv.split('\n')).toHaveLength(122); // header, 120 rows, final line feed
    expect(screen.getByRole('status').textContent).toContain('Saved to /home/u/entities-acme-shop.csv');
    expect(document.querySelector('a[download]')).toBeNull();
  });
});
