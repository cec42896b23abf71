import { schemaShare } from './SchemaCoverage';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useParams } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import SchemaCoverage from './SchemaCoverage';

// As the back end sends it: empty lists left out or null.
const report = {
  total_with_jsonld: 2,
  total_pages: 4,
  rows: [
    { schema_type: 'FAQPage', page_count: 2, error_count: 1, rich_results: ['FAQPage markup (FAQ rich results mostly retired)'], sample_url: 'https://e.com/a' },
    { schema_type: 'Organization', page_count: 1, error_count: 0, sample_url: 'https://e.com/b' },
  ],
  pages: [
    { url: 'https://e.com/a', title: 'A', result_id: 'r1', types: ['FAQPage'], has_jsonld: true,
      errors: [{ type: 'FAQPage', field: 'mainEntity', message: "Item 0: FAQPage must have a 'mainEntity' array of Question/Answer objects" },
               { type: 'Common', message: 'Item 0: warning text', severity: 'warning' }],
      rich_results: ['FAQPage markup (FAQ rich results mostly retired)'] },
    { url: 'https://e.com/b', title: '', result_id: 'r2', types: ['FAQPage', 'Organization'], has_jsonld: true },
  ],
};

function Viewer() {
  return <div>viewer {useParams().pageId}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/7/schema']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
            <Route path="schema" element={<SchemaCoverage />} />
            <Route path="page/:pageId" element={<Viewer />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const section = (title: string) => screen.getByRole('heading', { name: title }).closest('section') as HTMLElement;
const bodyRows = (s: HTMLElement) => within(s).getAllByRole('row').slice(1);
const stat = (label: string) => screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;

describe('schema & SERP page', () => {
  it('shows coverage by type and pages by findings, and opens a page in the viewer', async () => {
    const fake = new FakeBridge({ GetSchemaCoverageForProperty: () => report });
    await show();
    expect(fake.callsOf('GetSchemaCoverageForProperty')).toEqual([[7, 500]]);
    expect(stat('Pages with JSON-LD')).toBe('2');
    expect(stat('Pages with errors')).toBe('1');
    expect(bodyRows(section('Coverage by type')).map((r) => within(r).getAllByRole('cell')[0].textContent)).toEqual(['FAQPage', 'Organization']);
    const pages = bodyRows(section('Pages'));
    expect(within(pages[0]).getAllByRole('cell')[2].textContent).toBe('1');
    expect(within(pages[0]).getAllByRole('cell')[3].textContent).toBe('1');
    expect(within(pages[1]).getByText('No findings')).toBeTruthy();
    await act(async () => {
      fireEvent.click(pages[0]);
    });
    expect(screen.getByText('viewer r1')).toBeTruthy();
  });

  it('says so when no page carries structured data', async () => {
    new FakeBridge({ GetSchemaCoverageForProperty: () => ({ total_with_jsonld: 0, total_pages: 3, rows: null }) });
    await show();
    expect(screen.getByText('No structured data found')).toBeTruthy();
    expect(screen.getByText(/None of the 3 crawled pages/)).toBeTruthy();
  });
});

describe('JSON-LD coverage', () => {
  it.each([
    [939, 1000, 93],
    [2, 3, 66],
    [1, 3, 33],
    [5, 5, 100],
    [0, 0, 0],
  ])('%i of %i pages is %i %% here as in the client report', (n, total, want) => {
    expect(schemaShare(n, total)).toBe(want);
  });
});
