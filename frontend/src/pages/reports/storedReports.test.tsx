import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { Reports } from './Reports';

const page = (id: string, path: string, over: Record<string, unknown> = {}) => ({
  ID: id,
  URL: `https://example.com${path}`,
  Title: '',
  Description: '',
  ...over,
});
const pages = (results: unknown[], total = results.length) => ({ results, total, page: 1, limit: 50 });

describe('stored-page report tabs', () => {
  it('open on broken pages; each tab lists its pages with a link to the viewer', async () => {
    const fake = new FakeBridge({
      ListBrokenLinksForProperty: () => pages([page('x', '/unknown'), page('m', '/missing', { status_code: 404 })], 120),
      ListRedirectsForProperty: () => pages([page('r', '/new', { redirect_count: 2, redirect_chain: ['https://example.com/old', 'https://example.com/mid'], status_code: 200 })]),
      ListOrphanPagesForProperty: () => pages([]),
      ListDuplicateContentGroupsForProperty: () => ({
        groups: [{ content_hash: 'h', count: 2, urls: ['https://example.com/a,b', 'https://example.com/c'], kind: 'duplicate' }],
        total: 1,
        page: 1,
        limit: 20,
      }),
    });
    await act(async () => {
      render(
        <MemoryRouter initialEntries={['/property/7/reports']}>
          <Routes>
            <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
              <Route path="reports" element={<Reports />} />
            </Route>
          </Routes>
        </MemoryRouter>,
      );
    });
    expect(screen.getByRole('tab', { name: 'Broken links' }).getAttribute('aria-selected')).toBe('true');
    expect(fake.callsOf('ListBrokenLinksForProperty')).toEqual([[7, 1, 50]]);
    const rows = within(screen.getByRole('table')).getAllByRole('row').slice(1);
    expect(rows.map((r) => within(r).getAllByRole('cell').map((c) => c.textContent))).toEqual([
      ['https://example.com/unknown', 'no answer'],
      ['https://example.com/missing', '404'],
    ]);
    expect(within(rows[1]).getByRole('link').getAttribute('href')).toBe('/property/7/page/m');
    expect(screen.getByText('Showing 1–2 of 120 broken pages')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
    });
    expect(fake.callsOf('ListBrokenLinksForProperty')[1]).toEqual([7, 2, 50]);

    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Redirects' }));
    });
    expect(screen.getByText('https://example.com/mid')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Check more URLs' })).toBeTruthy();

    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Duplicates' }));
    });
    // An address holding a comma stays one address.
    expect(screen.getByText('https://example.com/a,b')).toBeTruthy();

    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Orphan pages' }));
    });
    expect(screen.getByText('No orphan pages')).toBeTruthy();
  });
});

describe('stored-page report exports', () => {
  it('names the property in the default file name of a list it saves', async () => {
    const fake = new FakeBridge({
      ListBrokenLinksForProperty: () => pages([page('m', '/missing', { status_code: 404 })]),
      SaveVerificationsCSV: () => '/home/u/broken.csv',
      OpenExportFolder: () => null,
    });
    await act(async () => {
      render(
        <MemoryRouter initialEntries={['/property/7/reports']}>
          <Routes>
            <Route path="/property/:id" element={<Outlet context={property({ id: 7, name: 'Acme Shop' })} />}>
              <Route path="reports" element={<Reports />} />
            </Route>
          </Routes>
        </MemoryRouter>,
      );
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Export CSV/ }));
    });
    const [[name]] = fake.callsOf('SaveVerificationsCSV') as [string, string][];
    expect(name).toMatch(/^broken-pages-acmeshop-\d{4}-\d\d-\d\d\.csv$/);
  });
});
