import { act, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { decodeDashboardMetrics } from '../../bridge/monitoring';
import { categorySlices, DashboardView, RELOAD_WHILE_CRAWLING_MS } from './Dashboard';

const metrics = {
  total_results: 12, pages_with_issues: 3, pages_with_warnings: 5, improvement_opportunity_score: 87,
  accessibility_usability_available: false, issue_count_by_severity: { error: 4, warning: 9, info: 2 },
  average_security_grade: 'B', non_200_count: 2, status_200_count: 10, status_4xx_count: 2,
  issue_count_by_category: { title: 4, canonical: 4, images: 1 },
};

const alerts = {
  alerts: [{ severity: 'critical', category: 'noindex', title: 'New noindex on traffic page', message: 'Page gained a noindex directive but had 5 GSC clicks in cache.', url: 'https://example.com/p', result_id: 'abc' }],
  baseline_at: '2025-03-01T13:07:09Z',
  checked_at: '2025-03-02T13:07:09Z',
};

const stat = (label: string) => screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;

describe('dashboard', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  afterEach(() => vi.useRealTimers());

  it('decodes a sparse record and orders the categories', () => {
    const m = decodeDashboardMetrics({ total_results: 1, issue_count_by_severity: null });
    expect(m.issue_count_by_severity).toEqual({ error: 0, warning: 0, info: 0 });
    expect(m.issue_count_by_category).toEqual({});
    expect(categorySlices(decodeDashboardMetrics(metrics)).map((s) => s.name)).toEqual(['Canonical', 'Title', 'Images']);
    // No raw key on screen: known keys by their label, others in words.
    const keys = decodeDashboardMetrics({ ...metrics, issue_count_by_category: { open_graph: 3, x_robots_tag: 2, new_check: 1 } });
    expect(categorySlices(keys).map((s) => s.name)).toEqual(['Open Graph', 'X-Robots-Tag', 'New check']);
  });

  it('shows the figures and alerts, reloads every 8 s while a crawl runs and once more when it ends', async () => {
    const fake = new FakeBridge({ GetPropertyDashboardMetrics: () => metrics, GetChangeAlertsForProperty: () => alerts });
    await act(async () => {
      render(<MemoryRouter><DashboardView property={property({ id: 7 })} /></MemoryRouter>);
    });
    expect(stat('Pages crawled')).toBe('12');
    expect(stat('SEO score')).toBe('87');
    expect(stat('Security grade')).toBe('B');
    expect(stat('Accessibility score')).toBe('—');
    // The average leaves out pages that answered under 1 ms, and says so.
    expect(stat('Avg response (pages of 1 ms or more)')).toMatch(/ ms$/);
    expect(screen.getByRole('link', { name: 'https://example.com/p' }).getAttribute('href')).toBe('/property/7/page/abc');
    expect(fake.callsOf('GetPropertyDashboardMetrics')).toHaveLength(1);

    await act(async () => fake.emit('crawl:start', { url: 'https://example.com/' }));
    await act(async () => void vi.advanceTimersByTime(2 * RELOAD_WHILE_CRAWLING_MS + 100));
    expect(fake.callsOf('GetPropertyDashboardMetrics')).toHaveLength(3);
    expect(fake.callsOf('GetChangeAlertsForProperty')).toHaveLength(1);

    await act(async () => fake.emit('crawl:complete', {}));
    expect(fake.callsOf('GetPropertyDashboardMetrics')).toHaveLength(4);
    expect(fake.callsOf('GetChangeAlertsForProperty')).toHaveLength(2);
    await act(async () => void vi.advanceTimersByTime(3 * RELOAD_WHILE_CRAWLING_MS));
    expect(fake.callsOf('GetPropertyDashboardMetrics')).toHaveLength(4);
  });

  it('says when nothing was crawled and shows a failed load', async () => {
    new FakeBridge({ GetPropertyDashboardMetrics: () => ({ total_results: 0 }), GetChangeAlertsForProperty: () => { throw new Error('settings unreadable'); } });
    await act(async () => {
      render(<MemoryRouter><DashboardView property={property({ id: 7 })} /></MemoryRouter>);
    });
    expect(screen.getByText('No pages crawled yet')).toBeTruthy();
    expect(screen.getByText('settings unreadable')).toBeTruthy();
  });

  it('reads the freshness line again once the priority fixes have refreshed the traffic figures', async () => {
    let fixesAsked = false;
    const fake = new FakeBridge({
      GetPropertyDashboardMetrics: () => metrics,
      GetChangeAlertsForProperty: () => alerts,
      // The figures are cached only once the priority fixes ask for them.
      GetPriorityFixList: () => {
        fixesAsked = true;
        return [{ url: 'https://example.com/p', title: 'P', result_id: 'p', reason: 'high_impact', gsc_clicks: 40 }];
      },
      GetPropertyReportContext: () => ({
        last_crawl_at: '2026-12-15T10:00:00Z', gsc_connected: true,
        last_gsc_sync_at: fixesAsked ? '2026-12-15T11:00:00Z' : '', stale_analytics: !fixesAsked,
      }),
    });
    await act(async () => {
      render(<MemoryRouter><DashboardView property={property({ id: 7 })} /></MemoryRouter>);
    });
    expect(fake.callsOf('GetPriorityFixList')).toHaveLength(1);
    const line = screen.getByLabelText('Data freshness').textContent;
    expect(line).toContain('Search Console data: 2026-12-15');
    expect(line).not.toContain('not loaded yet');
    expect(line).not.toContain('older than 48 hours');
  });

  it('reads the snapshot time again when the work after the crawl ends', async () => {
    let snapshot = 'first';
    const fake = new FakeBridge({
      GetPropertyDashboardMetrics: () => metrics,
      GetChangeAlertsForProperty: () => alerts,
      GetPropertyReportContext: () => ({ last_crawl_at: '2026-12-15T10:00:00Z', latest_snapshot_label: snapshot }),
    });
    await act(async () => {
      render(<MemoryRouter><DashboardView property={property({ id: 7 })} /></MemoryRouter>);
    });
    const line = () => screen.getByLabelText('Data freshness').textContent;
    expect(line()).toContain('Snapshot: first');
    await act(async () => fake.emit('crawl:stopped', { property_id: 7 }));
    // The snapshot of the stopped crawl is written after the stop.
    snapshot = 'after the stop';
    await act(async () => fake.emit('crawl:work_done', { property_id: 9 }));
    expect(line()).toContain('Snapshot: first');
    await act(async () => fake.emit('crawl:work_done', { property_id: 7 }));
    expect(line()).toContain('Snapshot: after the stop');
  });

  it('leaves another property\'s crawl to that property', async () => {
    const fake = new FakeBridge({ GetPropertyDashboardMetrics: () => metrics, GetChangeAlertsForProperty: () => alerts });
    await act(async () => {
      render(<MemoryRouter><DashboardView property={property({ id: 7 })} /></MemoryRouter>);
    });
    await act(async () => fake.emit('crawl:start', { url: 'https://other.example/', property_id: 9 }));
    await act(async () => void vi.advanceTimersByTime(2 * RELOAD_WHILE_CRAWLING_MS + 100));
    await act(async () => fake.emit('crawl:complete', { total: 3, property_id: 9 }));
    expect(fake.callsOf('GetPropertyDashboardMetrics')).toHaveLength(1);
    expect(fake.callsOf('GetChangeAlertsForProperty')).toHaveLength(1);
  });
});
