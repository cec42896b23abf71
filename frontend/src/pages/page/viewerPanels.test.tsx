import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import PageViewer from './PageViewer';
import { defaultWindow } from '../searchconsole/scView';

const site = 'https://example.com/';
const stored = (over: Record<string, unknown> = {}) => ({
  result: { ID: 'p1', URL: 'https://example.com/guide', Title: 'The guide', Description: '', ...over },
  property_id: 7,
  in_sitemap: false,
  sitemap_sources: [],
});

async function show(prop: Record<string, unknown> | null, path = '/property/7/page/p1') {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={prop} />}>
            <Route path="page/:pageId" element={<PageViewer />} />
          </Route>
          <Route path="/page/:id" element={<Outlet context={null} />}>
            <Route index element={<PageViewer />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const section = (title: string) => screen.getByRole('region', { name: title });
const withSite = property({ id: 7, gsc_site_url: { String: site, Valid: true } });
const viewerBasics = {
  GetPagesLinkingToURL: () => [],
  GetPageLinksOut: () => ({ links: [], total: 0, page: 1, limit: 100 }),
  GetPageExternalLinks: () => ({ links: [], total: 0, page: 1, limit: 100 }),
};

describe('page viewer panels', () => {
  it('shows the page in Search Console for the default dates: days, queries and the index inspection', async () => {
    const fake = new FakeBridge({
      ...viewerBasics,
      GetScrapeResult: () => stored(),
      GetPageAnalyticsTimeSeries: () => ({ rows: [
        { date: '2026-12-01', clicks: 3, impressions: 100, ctr: 0.03, position: 4 },
        { date: '2026-12-02', clicks: 5, impressions: 300, ctr: 0.016, position: 8 },
      ] }),
      GetSearchConsoleQueriesForPage: () => ({ site_url: site, rows: [{ keys: ['guide to things'], clicks: 8, impressions: 400, ctr: 0.02, position: 7 }] }),
      GetSearchConsoleURLInspection: () => ({ verdict: 'PASS', index_status: 'Submitted and indexed', coverage_state: 'Submitted and indexed', indexing_state: 'INDEXING_ALLOWED', last_crawl_time: '2026-12-10T08:00:00Z', page_fetch_state: 'SUCCESSFUL', error: '' }),
    });
    await show(withSite);
    const { start, end } = defaultWindow(new Date());
    expect(fake.callsOf('GetPageAnalyticsTimeSeries')).toEqual([[7, site, 'https://example.com/guide', start, end]]);
    expect(fake.callsOf('GetSearchConsoleQueriesForPage')).toEqual([[7, site, 'https://example.com/guide', start, end]]);
    expect(fake.callsOf('GetSearchConsoleURLInspection')).toEqual([[7, site, 'https://example.com/guide']]);
    const sc = within(section('Search Console'));
    const stat = (label: string) => sc.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;
    expect(stat('Clicks')).toBe('8');
    expect(stat('Impressions')).toBe('400');
    expect(stat('Average position')).toBe('7.0'); // weighted by impressions
    expect(sc.getByText('guide to things')).toBeTruthy();
    expect(sc.getByText('PASS')).toBeTruthy();
    expect(sc.getByText('Submitted and indexed')).toBeTruthy();
  });

  it('asks to reconnect Google instead of showing the raw failure, and stays out without a site', async () => {
    new FakeBridge({
      ...viewerBasics,
      GetScrapeResult: () => stored(),
      GetPageAnalyticsTimeSeries: () => { throw new Error('google_reauth_required: sign in again'); },
      GetSearchConsoleQueriesForPage: () => { throw new Error('google_reauth_required: sign in again'); },
      GetSearchConsoleURLInspection: () => ({ error: 'google_reauth_required: sign in again' }),
    });
    await show(withSite);
    expect(within(section('Search Console')).getByText('Google account needs to be reconnected')).toBeTruthy();
    expect(screen.queryByText(/google_reauth_required/)).toBeNull();
  });

  it('leaves the Search Console section out when the property has no site', async () => {
    const fake = new FakeBridge({ ...viewerBasics, GetScrapeResult: () => stored() });
    await show(property({ id: 7 }));
    expect(screen.queryByRole('region', { name: 'Search Console' })).toBeNull();
    expect(fake.callsOf('GetSearchConsoleQueriesForPage')).toEqual([]);
  });

  it('reads the property of a page opened by the top-level route for its Search Console site', async () => {
    const fake = new FakeBridge({
      ...viewerBasics,
      GetScrapeResult: () => stored(),
      GetProperty: () => withSite,
      GetPageAnalyticsTimeSeries: () => ({ rows: null }),
      GetSearchConsoleQueriesForPage: () => ({ site_url: '', rows: null }),
      GetSearchConsoleURLInspection: () => ({ error: 'URL is not on the site' }),
    });
    await show(null, '/page/p1');
    expect(fake.callsOf('GetProperty')).toEqual([[7]]);
    const sc = within(section('Search Console'));
    expect(sc.getByText(/Search Console has no data for this page/)).toBeTruthy();
    expect(sc.getByText(/URL is not on the site/)).toBeTruthy();
  });

  it('shows the stored entities and extracts them again on demand', async () => {
    const fake = new FakeBridge({
      ...viewerBasics,
      GetScrapeResult: () => stored({ extracted_entities: { people: ['Ada Lovelace'], places: null, organizations: [], events: [], summary: 'About Ada.' } }),
      ExtractEntitiesForArticle: () => ({ people: ['Ada Lovelace', 'Charles Babbage'], places: ['London'], organizations: null, events: null }),
    });
    await show(property({ id: 7 }));
    const panel = within(section('Entities'));
    expect(panel.getByText('Ada Lovelace')).toBeTruthy();
    expect(panel.getByText('About Ada.')).toBeTruthy();
    await act(async () => fireEvent.click(panel.getByRole('button', { name: /Extract again/ })));
    expect(fake.callsOf('ExtractEntitiesForArticle')).toEqual([['p1']]);
    expect(panel.getByText('Charles Babbage')).toBeTruthy();
    expect(panel.getByText('London')).toBeTruthy();
  });
});
