import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { DashboardView } from '../dashboard/Dashboard';
import { IndexationView } from './Indexation';
import { defaultWindow } from './indexation';

const summary = { crawled_total: 2, in_sitemap: 2, sitemap_only: 1, crawl_only: 1, gsc_with_data: 2, gsc_no_data: 1, with_traffic: 1 };
const report = {
  summary,
  rows: [
    { url: 'https://example.com/shoes', title: 'Shoes', result_id: 'p1', status_code: 200, in_sitemap: false, in_crawl: true, has_gsc_data: true,
      gsc_clicks: 12, gsc_impressions: 80, top_query: 'trail shoes', top_query_clicks: 8, index_status: 'In GSC', category: 'crawl_only' },
    { url: 'https://example.com/never', title: '', result_id: '', in_sitemap: true, in_crawl: false, has_gsc_data: true,
      gsc_impressions: 20, index_status: 'In GSC (not crawled)', category: 'sitemap_only' },
  ],
  total: 2,
};

async function mount(node: React.ReactNode) {
  await act(async () => {
    render(<MemoryRouter>{node}</MemoryRouter>);
  });
}

describe('indexation', () => {
  it.each([
    ['2026-12-15T09:00', '2026-11-16', '2026-12-14'],
    ['2026-03-01T00:30', '2026-01-31', '2026-02-28'],
    ['2027-01-01T23:59', '2026-12-03', '2026-12-31'],
  ])('on %s the window is %s to %s', (now, start, end) => {
    expect(defaultWindow(new Date(now))).toEqual({ start, end });
  });

  it('asks for 300 rows of the window, maps "all" to no category and asks again on a new filter or date', async () => {
    const fake = new FakeBridge({ GetIndexationCoverageForProperty: () => report });
    await mount(<IndexationView property={property({ id: 7, url: 'https://example.com/' })} />);
    const { start, end } = defaultWindow();
    expect(fake.callsOf('GetIndexationCoverageForProperty')).toEqual([[7, 300, start, end, '']]);
    expect(screen.getByRole('link', { name: 'Shoes' }).getAttribute('href')).toBe('/property/7/page/p1');
    expect(screen.getByText('https://example.com/never')).toBeTruthy(); // never crawled: not linked
    expect(screen.getByText('In GSC (not crawled)')).toBeTruthy();
    expect(screen.getByLabelText('Pages by indexation category')).toBeTruthy();

    await act(async () => fireEvent.change(screen.getByLabelText('Category'), { target: { value: 'sitemap_only' } }));
    await act(async () => fireEvent.change(screen.getByLabelText('Start date'), { target: { value: '2026-10-01' } }));
    expect(fake.callsOf('GetIndexationCoverageForProperty').slice(1)).toEqual([
      [7, 300, start, end, 'sitemap_only'],
      [7, 300, '2026-10-01', end, 'sitemap_only'],
    ]);
  });
});

describe('indexation header sorts', () => {
  it.each([
    ['the whole list', 2, true],
    ['a list cut at the limit', 900, false],
  ])('on %s offers header sorts: %s', async (_name, total, sortable) => {
    new FakeBridge({ GetIndexationCoverageForProperty: () => ({ ...report, total }) });
    await mount(<IndexationView property={property({ id: 7, url: 'https://example.com/' })} />);
    expect(screen.queryByRole('button', { name: 'Issues' }) !== null).toBe(sortable);
    expect(screen.queryByRole('button', { name: 'Clicks' }) !== null).toBe(sortable);
    if (!sortable) expect(screen.getByText(/The 2 pages with the most traffic of 900 are shown, most traffic first/)).toBeTruthy();
  });
});

describe('dashboard priority fixes', () => {
  const metrics = { total_results: 3, issue_count_by_severity: {}, issue_count_by_category: {} };
  const alerts = { alerts: [], baseline_at: '', checked_at: '' };
  const fixes = [
    { url: 'https://example.com/', title: 'Home', result_id: 'h1', reason: 'high_impact', gsc_clicks: 1200, fix_category: 'content',
      effort_hint: 'Adjust H1 on page', why_now: 'High impact: 1.2k GSC clicks · Missing H1', top_query: 'shoes' },
    { url: 'https://example.com/split', title: '', result_id: '', reason: 'cannibalization', fix_category: 'consolidation',
      effort_hint: 'Consolidate or differentiate targeting', why_now: 'query split across multiple URLs' },
  ];

  it('lists 50 fixes with why now, opens stored pages in the viewer and loads again when a crawl ends', async () => {
    const fake = new FakeBridge({
      GetPropertyDashboardMetrics: () => metrics,
      GetChangeAlertsForProperty: () => alerts,
      GetPriorityFixList: () => fixes,
    });
    await mount(<DashboardView property={property({ id: 7 })} />);
    expect(fake.callsOf('GetPriorityFixList')).toEqual([[7, 50]]);
    expect(screen.getByRole('link', { name: 'Home' }).getAttribute('href')).toBe('/property/7/page/h1');
    expect(screen.getByText('High impact: 1.2k GSC clicks · Missing H1')).toBeTruthy();
    expect(screen.getByText('Cannibalisation')).toBeTruthy();
    expect(screen.getByText('Consolidate or differentiate targeting')).toBeTruthy();
    await act(async () => fake.emit('crawl:complete', {}));
    expect(fake.callsOf('GetPriorityFixList')).toEqual([[7, 50], [7, 50]]);
  });

  it('says when there is nothing to fix, and asks nothing before a crawl', async () => {
    const fake = new FakeBridge({ GetPropertyDashboardMetrics: () => metrics, GetChangeAlertsForProperty: () => alerts, GetPriorityFixList: () => null });
    await mount(<DashboardView property={property({ id: 7 })} />);
    expect(screen.getByText('Nothing to fix first')).toBeTruthy();
    fake.calls = [];
    new FakeBridge({ GetPropertyDashboardMetrics: () => ({ total_results: 0 }), GetChangeAlertsForProperty: () => alerts });
    await mount(<DashboardView property={property({ id: 8 })} />);
    expect(fake.callsOf('GetPriorityFixList')).toEqual([]);
  });
});
