import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useParams } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import Templates from './Templates';

const u = (p: string) => `https://shop.example${p}`;
const products = [1, 2, 3, 4, 5].map((i) => u(`/products/${i}`));

// As the back end sends it: most pages first.
const templates = [
  { pattern: '/products/:id', page_count: 40, total_issues: 12, example_urls: products },
  { pattern: '/blog/:slug', page_count: 3, total_issues: 9, example_urls: [u('/blog/a'), u('/blog/b'), u('/blog/c')] },
  { pattern: '/about', page_count: 1, total_issues: 0, example_urls: [u('/about')] },
];

function Viewer() {
  return <div>viewer {useParams().pageId}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/3/templates']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 3 })} />}>
            <Route path="templates" element={<Templates />} />
            <Route path="page/:pageId" element={<Viewer />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const bodyRows = () => within(screen.getByRole('heading', { name: 'Templates', level: 2 }).closest('section')!).getAllByRole('row').slice(1);
const stat = (label: string) => screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;

describe('templates page', () => {
  it('shows each template with its pages, findings and examples', async () => {
    const fake = new FakeBridge({ GetUrlTemplatesForProperty: () => templates, GetScrapeResultIDByPropertyAndURL: () => 'p-2' });
    await show();
    expect(fake.callsOf('GetUrlTemplatesForProperty')).toEqual([[3]]);
    expect(stat('Templates')).toBe('3');
    expect(screen.getByText('2 with placeholders')).toBeTruthy();
    expect(stat('Pages in templates')).toBe('44');
    expect(stat('Findings')).toBe('21');
    expect(screen.getByText('SEO and security findings of the pages')).toBeTruthy();
    expect(stat('Most findings per page')).toBe('3.0');

    const rows = bodyRows();
    expect(rows.map((r) => within(r).getAllByRole('cell').slice(0, 4).map((c) => c.textContent))).toEqual([
      ['/products/:id', '40', '12', '0.3'],
      ['/blog/:slug', '3', '9', '3.0'],
      ['/about', '1', '0', '0.0'],
    ]);
    // Placeholders are marked and explained.
    expect(within(rows[0]).getByTitle('Varies: numbers or hexadecimal ids').textContent).toBe(':id');
    // Five examples of forty, and the rest counted.
    expect(within(rows[0]).getAllByTitle(/in the page viewer$/)).toHaveLength(5);
    expect(within(rows[0]).getByText('and 35 more')).toBeTruthy();

    // Sorting by findings per page puts the blog first.
    fireEvent.click(screen.getByRole('button', { name: 'Per page' }));
    fireEvent.click(screen.getByRole('button', { name: 'Per page' }));
    expect(within(bodyRows()[0]).getAllByRole('cell')[0].textContent).toBe('/blog/:slug');

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: u('/products/2') }));
    });
    expect(fake.callsOf('GetScrapeResultIDByPropertyAndURL')).toEqual([[3, u('/products/2')]]);
    expect(screen.getByText('viewer p-2')).toBeTruthy();
  });

  it('says so before the first crawl', async () => {
    new FakeBridge({ GetUrlTemplatesForProperty: () => null });
    await show();
    expect(screen.getByText('No URL templates yet')).toBeTruthy();
  });
});
