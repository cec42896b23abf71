import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import Analytics from './Analytics';
import { addressOf, fmtDuration, pagePath, rate, scoreRating } from './analyticsView';
import { PageSpeedSection } from '../page/sections/PageSpeed';
import type { Result } from '../../bridge/types';

describe('analyticsView', () => {
  it('rates field data at the good and poor limits', () => {
    const cases: [Parameters<typeof rate>[0], number, string][] = [
      ['lcp', 2500, 'good'], ['lcp', 2501, 'warn'], ['lcp', 4001, 'bad'],
      ['inp', 200, 'good'], ['inp', 500, 'warn'], ['inp', 501, 'bad'],
      ['cls', 0.1, 'good'], ['cls', 0.25, 'warn'], ['cls', 0.31, 'bad'],
    ];
    for (const [m, v, want] of cases) expect(rate(m, v), `${m} ${v}`).toBe(want);
    expect([0.9, 0.89, 0.5, 0.49].map(scoreRating)).toEqual(['good', 'warn', 'warn', 'bad']);
  });

  it('turns addresses into Analytics paths and back', () => {
    expect(pagePath('https://e.com/blog/post/?x=1')).toBe('/blog/post/?x=1');
    expect(pagePath('https://e.com')).toBe('/');
    expect(addressOf('https://e.com/', '/blog')).toBe('https://e.com/blog');
    expect(addressOf('https://e.com/', '/')).toBe('https://e.com');
    expect(fmtDuration(65.4)).toBe('1m 05s');
    expect(fmtDuration(42)).toBe('42s');
  });
});

const gaProperty = property({ id: 7, url: 'https://e.com/', ga_property_id: { String: 'properties/9', Valid: true } });

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/7/analytics']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={gaProperty} />}>
            <Route path="analytics" element={<Analytics />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const dims = (...pairs: [string, number][]) => pairs.map(([value, sessions]) => ({ value, sessions }));
const reports = (over: Record<string, (...a: unknown[]) => unknown> = {}) => ({
  GetAnalyticsReport: () => ({ property_id: 'properties/9', start_date: 'a', end_date: 'b', total_sessions: 1234,
    total_page_views: 3000, average_session_duration: 65, bounce_rate: 0.42 }),
  GetAnalyticsDailyTrend: () => [],
  GetAnalyticsChannels: () => dims(['Organic Search', 75], ['Direct', 25]),
  GetAnalyticsTopSources: () => ({ google: 600 }),
  GetAnalyticsTopCountries: () => null,
  GetAnalyticsTopCities: () => dims(['London', 300]),
  GetAnalyticsDevices: () => dims(['mobile', 3]),
  GetAnalyticsBrowsers: () => [],
  GetAnalyticsOS: () => { throw new Error('analytics runReport operatingSystem: Google API error 500: backend error'); },
  GetAnalyticsNewVsReturning: () => [],
  GetAnalyticsDemographicsAge: () => [],
  GetAnalyticsDemographicsGender: () => [],
  GetAnalyticsLandingPages: () => [{ path: '/pricing', sessions: 30, bounce_rate: 0.25 }],
  GetAnalyticsPageReport: () => ({}),
  ...over,
});

describe('Analytics', () => {
  it('asks every report for the window and shows figures, shares and a failed card', async () => {
    const fake = new FakeBridge(reports());
    await show();
    expect(screen.getByText('1,234')).toBeTruthy();
    expect(screen.getByText('1m 05s')).toBeTruthy();
    expect(screen.getByText('42.0%')).toBeTruthy();
    const channels = screen.getByRole('list', { name: 'Channels' });
    expect(channels.textContent).toContain('Organic Search');
    // Shares are of the period's 1,234 sessions, not of the rows listed.
    expect(channels.textContent).toContain('6%');
    expect(screen.getByRole('list', { name: 'Cities' }).textContent).toBe('London30024%');
    expect(screen.getByRole('alert').textContent).toContain('Google API error 500: backend error');
    expect(screen.getByRole('button', { name: '/pricing' })).toBeTruthy();
    expect(fake.callsOf('GetAnalyticsChannels')[0]).toEqual([7, 'properties/9', expect.any(String), expect.any(String)]);
    expect(fake.calls.length).toBe(14);
  });

  it('shows the reconnect notice for a re-authorisation, never the marker', async () => {
    const reauth = () => { throw new Error('analytics runReport country: Google API error 401: google_reauth_required'); };
    new FakeBridge(reports({ GetAnalyticsReport: () => ({ property_id: '', start_date: '', end_date: '', total_sessions: 0,
      total_page_views: 0, average_session_duration: 0, bounce_rate: 0, needs_google_reconnect: true }), GetAnalyticsTopCountries: reauth }));
    await show();
    expect(screen.getByText('Google account needs to be reconnected')).toBeTruthy();
    expect(screen.queryByText(/google_reauth_required/)).toBeNull();
  });
  it('names the Analytics property as its account lists it, and keeps the id when the list cannot say', async () => {
    const named = new FakeBridge(
      reports({
        GetPropertyGoogleConnection: () => 3,
        GetAnalyticsProperties: (account: unknown) =>
          account === 3 ? [{ id: 'properties/8', display_name: 'Other' }, { id: 'properties/9', display_name: 'Shop web' }] : [],
      }),
    );
    await show();
    expect(screen.getByText('Shop web (9)')).toBeTruthy();
    expect(named.callsOf('GetAnalyticsProperties')).toEqual([[3]]);
    cleanup();
    new FakeBridge(reports({ GetPropertyGoogleConnection: () => 0 }));
    await show();
    expect(screen.getByText('properties/9')).toBeTruthy();
  });

});

describe('PageSpeedSection', () => {
  it('runs on demand, rates the field data and runs the other strategy once', async () => {
    const fake = new FakeBridge({
      RunPageSpeed: (url: string, strategy: string) => ({ id: url, strategy, performance: strategy === 'mobile' ? 0.42 : 0.95,
        accessibility: 1, best_practices: 1, seo: 1, fcp: '1.0 s', lcp: '2.0 s', speed_index: '', tbt: '', cls: '', fetch_time: '',
        runtime_error: '', ...(strategy === 'mobile' ? { core_web_vitals_assessment: 'AVERAGE', crux_lcp_ms: 4100, crux_cls: 0.05 } : {}) }),
    });
    const page = { URL: 'https://e.com/a', Title: 'A' } as Result;
    await act(async () => {
      render(<PageSpeedSection view={{ page, propertyID: 7, inSitemap: false, sitemapSources: [], gscSite: '', property: null }} />);
    });
    expect(fake.calls.length).toBe(0);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Run PageSpeed' }));
    });
    expect(screen.getByLabelText('Performance 42').className).toContain('rating-bad');
    const field = screen.getByLabelText('Field data');
    expect(field.querySelector('.rating-bad')?.textContent).toContain('4.1 s');
    expect(field.querySelector('.rating-good')?.textContent).toContain('0.05');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Desktop' }));
    });
    expect(screen.getByLabelText('Performance 95')).toBeTruthy();
    expect(screen.getByText(/have not reported enough visits/)).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Mobile' }));
    });
    expect(fake.callsOf('RunPageSpeed')).toEqual([['https://e.com/a', 'mobile'], ['https://e.com/a', 'desktop']]);
  });
});
