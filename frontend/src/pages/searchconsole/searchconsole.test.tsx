import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes, useParams } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import SearchConsole from './SearchConsole';
import { defaultWindow, totalsOf } from './scView';

describe('scView', () => {
  it('defaults to the 28 days before yesterday through yesterday, across month and year ends', () => {
    const cases: [Date, string, string][] = [
      [new Date(2026, 11, 15, 9), '2026-11-16', '2026-12-14'],
      [new Date(2027, 0, 1, 23), '2026-12-03', '2026-12-31'],
      [new Date(2028, 2, 1, 0, 30), '2028-02-01', '2028-02-29'],
    ];
    for (const [today, start, end] of cases) expect(defaultWindow(today)).toEqual({ start, end });
  });

  it('totals weigh the position by impressions and leave CTR at 0 without impressions', () => {
    const t = totalsOf([
      { keys: ['a'], clicks: 10, impressions: 100, ctr: 0.1, position: 2 },
      { keys: ['b'], clicks: 0, impressions: 300, ctr: 0, position: 10 },
    ]);
    expect(t).toEqual({ clicks: 10, impressions: 400, ctr: 0.025, position: 8 });
    expect(totalsOf([])).toEqual({ clicks: 0, impressions: 0, ctr: 0, position: 0 });
  });
});

function Viewer() {
  return <div>viewer {useParams().pageId}</div>;
}

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/7/search-console']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 7, gsc_site_url: { String: 'https://e.com/', Valid: true } })} />}>
            <Route path="search-console" element={<SearchConsole />} />
            <Route path="page/:pageId" element={<Viewer />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const rows = (keys: string[][]) => ({ site_url: 'https://e.com/', rows: keys.map((k, i) => ({ keys: k, clicks: 10 - i, impressions: 100, ctr: 0.1, position: 3 })) });

describe('SearchConsole', () => {
  it('shows totals and tables, and opens a best page in the viewer', async () => {
    const fake = new FakeBridge({
      GetSearchConsoleDailyTrend: () => rows([['2026-11-02'], ['2026-11-01']]),
      GetSearchConsoleSearchAnalytics: () => rows([['shoes']]),
      GetSearchConsolePageAnalytics: () => ({ site_url: 'https://e.com/', rows: null }),
      GetSearchConsoleDevices: () => rows([['MOBILE']]),
      GetSearchConsoleCountries: () => { throw new Error('API returned 500: quota'); },
      GetSearchConsoleCannibalizationClusters: () => [],
      GetKeywordCoverageReport: () => ({ start_date: 'a', end_date: 'b', queries_checked: 1, gap_count: 1,
        rows: [{ query: 'shoes', clicks: 1, impressions: 9, ctr: 0.1, position: 2, in_title: true, in_meta: false, in_body: true,
          best_page_url: 'https://e.com/shoes', best_page_id: 'pid-1', gap_score: 18 }] }),
    });
    await show();
    expect(screen.getByText('19')).toBeTruthy(); // 10 + 9 clicks
    expect(screen.getByText('shoes')).toBeTruthy();
    expect(fake.callsOf('GetSearchConsoleSearchAnalytics')[0].slice(0, 2)).toEqual([7, 'https://e.com/']);
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: /Countries/ }));
    });
    expect(screen.getByRole('alert').textContent).toContain('API returned 500: quota');
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: /Keyword coverage/ }));
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'https://e.com/shoes' }));
    });
    expect(screen.getByText('viewer pid-1')).toBeTruthy();
  });

  it('without a site leads to the property settings', async () => {
    new FakeBridge({});
    await act(async () => {
      render(
        <MemoryRouter initialEntries={['/property/7/search-console']}>
          <Routes>
            <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
              <Route path="search-console" element={<SearchConsole />} />
              <Route path="settings" element={<div>settings of 7</div>} />
            </Route>
          </Routes>
        </MemoryRouter>,
      );
    });
    expect(screen.getByText('No Search Console site')).toBeTruthy();
    expect(screen.getByText("Pick a Search Console site in the property's Integrations settings.")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Open property settings' }));
    });
    expect(screen.getByText('settings of 7')).toBeTruthy();
  });

  it('turns a re-authorisation into the reconnect notice, not raw text', async () => {
    const reauth = () => { throw new Error('google_reauth_required: sign in again'); };
    new FakeBridge({
      GetSearchConsoleDailyTrend: reauth,
      GetSearchConsoleSearchAnalytics: () => ({ site_url: '', rows: null, needs_google_reconnect: true }),
      GetSearchConsolePageAnalytics: reauth,
      GetSearchConsoleDevices: reauth,
      GetSearchConsoleCountries: reauth,
      GetSearchConsoleCannibalizationClusters: reauth,
      GetKeywordCoverageReport: () => ({ start_date: 'a', end_date: 'b', queries_checked: 0, gap_count: 0, rows: [],
        message: 'Google account needs reconnect before Search Console data can load.' }),
      StartGoogleOAuth: () => null,
    });
    await show();
    expect(screen.getByText('Google account needs to be reconnected')).toBeTruthy();
    expect(screen.queryByText(/google_reauth_required/)).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Reconnect Google' }));
    });
    expect(screen.getByText('Finish the sign-in in your browser, then refresh.')).toBeTruthy();
  });
});
