import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useLocation } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import PageViewer from './PageViewer';

function Where() {
  return <div data-testid="where">{useLocation().pathname}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/7/page/p1']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
            <Route path="page/:pageId" element={<><PageViewer /><Where /></>} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

describe('on-page assistant', () => {
  it('generates the advice, copies candidates and opens suggested link targets', async () => {
    const writeText = vi.fn(async () => {});
    Object.assign(navigator, { clipboard: { writeText } });
    const fake = new FakeBridge({
      GetPagesLinkingToURL: () => [],
      GetPageLinksOut: () => ({ links: [], total: 0, page: 1, limit: 100 }),
      GetPageExternalLinks: () => ({ links: [], total: 0, page: 1, limit: 100 }),
      GetScrapeResult: () => ({ result: { ID: 'p1', URL: 'https://shop.test/shoes', Title: 'Shoes' }, property_id: 7, in_sitemap: false }),
      GetOnPageRecommendations: () => ({
        page_url: 'https://shop.test/shoes',
        primary_query: 'running shoes',
        secondary_queries: ['trail shoes', 'shoes for flat feet'],
        title_candidates: ['Running Shoes for Every Runner | Shop'],
        description_candidates: null,
        internal_links: [{ anchor_text: 'trail guide', target_url: 'https://shop.test/trail', reason: 'Covers trail running.' }],
      }),
      GetScrapeResultIDByPropertyAndURL: () => 'p2',
    });
    await show();
    const card = screen.getByRole('region', { name: 'On-page Assistant (AI)' });
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: /Generate/ })));
    expect(fake.callsOf('GetOnPageRecommendations')).toEqual([['p1']]);
    expect(within(card).getByText('running shoes')).toBeTruthy();
    expect(within(card).getByText('shoes for flat feet')).toBeTruthy();
    expect(within(card).queryByText('Description candidates')).toBeNull();
    expect(within(card).getByText('Covers trail running.')).toBeTruthy();

    await act(async () => fireEvent.click(within(card).getByRole('button', { name: 'Copy “Running Shoes for Every Runner | Shop”' })));
    expect(writeText).toHaveBeenCalledWith('Running Shoes for Every Runner | Shop');

    expect(within(card).getByRole('button', { name: /Refresh/ })).toBeTruthy();
    await act(async () => fireEvent.click(within(card).getByText('https://shop.test/trail')));
    expect(fake.callsOf('GetScrapeResultIDByPropertyAndURL')).toEqual([[7, 'https://shop.test/trail']]);
    expect(screen.getByTestId('where').textContent).toBe('/property/7/page/p2');
  });

  it('shows why generating failed', async () => {
    new FakeBridge({
      GetPagesLinkingToURL: () => [],
      GetPageLinksOut: () => ({ links: [], total: 0, page: 1, limit: 100 }),
      GetPageExternalLinks: () => ({ links: [], total: 0, page: 1, limit: 100 }),
      GetScrapeResult: () => ({ result: { ID: 'p1', URL: 'https://shop.test/x' }, property_id: 7, in_sitemap: false }),
      GetOnPageRecommendations: () => { throw new Error('empty response from model'); },
    });
    await show();
    const card = screen.getByRole('region', { name: 'On-page Assistant (AI)' });
    await act(async () => fireEvent.click(within(card).getByRole('button', { name: /Generate/ })));
    expect(within(card).getByRole('alert').textContent).toBe('Could not generate recommendations: empty response from model');
    expect(within(card).getByRole('button', { name: /Generate/ })).toBeTruthy();
  });
});
