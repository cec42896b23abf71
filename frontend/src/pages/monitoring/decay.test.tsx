import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { DashboardView } from '../dashboard/Dashboard';
import { MonitoringView } from './Monitoring';
import { minDropOf } from './ContentDecay';

const withSite = property({ id: 7, gsc_site_url: { String: 'https://example.com/', Valid: true } });
const report = {
  current_start: '2026-11-17', current_end: '2026-12-14', prior_start: '2026-10-20', prior_end: '2026-11-16',
  rows: [
    { url: 'https://example.com/guide', title: 'The guide', result_id: 'p1', prior_clicks: 120, current_clicks: 30, clicks_change_pct: -75,
      prior_impressions: 2000, current_impressions: 900, impressions_change_pct: -55, clicks_at_risk: 90, likely_cause: 'Page has noindex directive' },
    { url: 'example.com/gone', title: '', prior_clicks: 10, current_clicks: 2, clicks_change_pct: -80,
      prior_impressions: 80, current_impressions: 20, impressions_change_pct: -75, clicks_at_risk: 8, likely_cause: 'Traffic fell — review content freshness, SERP snippet, and competitors' },
  ],
  total: 14,
};
const alerts = { alerts: [], baseline_at: '', checked_at: '2026-12-15T10:00:00Z' };

async function mount(node: React.ReactNode) {
  await act(async () => {
    render(<MemoryRouter>{node}</MemoryRouter>);
  });
}

describe('content decay', () => {
  it.each([['', 20], ['0', 20], ['-5', 20], ['abc', 20], ['35', 35], ['12.5', 12.5]])('reads the minimum drop %j as %d', (field, want) => {
    expect(minDropOf(field)).toBe(want);
  });

  it('lists the decaying pages on the Monitoring page, links stored ones to the viewer and asks again with a new minimum drop', async () => {
    const fake = new FakeBridge({ GetChangeAlertsForProperty: () => alerts, GetContentDecayForProperty: () => report });
    await mount(<MonitoringView property={withSite} />);
    expect(fake.callsOf('GetContentDecayForProperty')).toEqual([[7, 20, 100]]);
    expect(screen.getByRole('link', { name: 'The guide' }).getAttribute('href')).toBe('/property/7/page/p1');
    expect(screen.getByText('example.com/gone')).toBeTruthy(); // no stored page: shown, not linked
    expect(screen.getByText('Page has noindex directive')).toBeTruthy();
    expect(screen.getByText(/2 of 14 pages shown/)).toBeTruthy();

    await act(async () => fireEvent.change(screen.getByLabelText('Minimum drop in percent'), { target: { value: '40' } }));
    await act(async () => new Promise((r) => setTimeout(r, 500)));
    expect(fake.callsOf('GetContentDecayForProperty')).toEqual([[7, 20, 100], [7, 40, 100]]);
  });

  it('asks to reconnect Google, and points to the settings without a Search Console site', async () => {
    const fake = new FakeBridge({ GetChangeAlertsForProperty: () => alerts, GetContentDecayForProperty: () => ({ needs_google_reconnect: true }) });
    await mount(<MonitoringView property={withSite} />);
    expect(screen.getByText('Google account needs to be reconnected')).toBeTruthy();
    fake.calls = [];
    await mount(<MonitoringView property={property({ id: 8 })} />);
    expect(screen.getByText('Search Console not connected')).toBeTruthy();
    expect(fake.callsOf('GetContentDecayForProperty')).toEqual([]);
  });

  it('shows the top five on the dashboard and loads them again when a crawl ends', async () => {
    const fake = new FakeBridge({
      GetPropertyDashboardMetrics: () => ({ total_results: 0 }),
      GetChangeAlertsForProperty: () => alerts,
      GetContentDecayForProperty: () => report,
    });
    await mount(<DashboardView property={withSite} />);
    expect(fake.callsOf('GetContentDecayForProperty')).toEqual([[7, 20, 5]]);
    expect(screen.getByRole('link', { name: 'The guide' })).toBeTruthy();
    await act(async () => fake.emit('crawl:complete', {}));
    expect(fake.callsOf('GetContentDecayForProperty')).toEqual([[7, 20, 5], [7, 20, 5]]);
  });
});
