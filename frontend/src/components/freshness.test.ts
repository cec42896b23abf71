import { describe, expect, it } from 'vitest';
import { decodePropertyReportContext } from '../bridge/reports';
import { freshnessFacts } from './freshness';

const ctx = (o: Record<string, unknown>) => decodePropertyReportContext({ property_id: 1, page_count: 3, ...o });

describe('freshnessFacts', () => {
  it('says what is fresh and what is stale, in order', () => {
    const cases: [Record<string, unknown>, { text: string; stale?: boolean }[]][] = [
      // Omitted keys (the back end leaves empty times out) read as empty.
      [{ stale_crawl: true }, [{ text: 'Not crawled yet', stale: true }]],
      [
        { last_crawl_at: '2025-03-05T10:00:00Z', stale_crawl: true, latest_snapshot_label: 'before launch' },
        [{ text: 'Last crawl: 2025-03-05 (over 7 days ago)', stale: true }, { text: 'Snapshot: before launch' }],
      ],
      [
        {
          last_crawl_at: '2025-03-05T10:00:00Z', gsc_connected: true, ga_connected: true,
          last_ga_sync_at: '2025-03-04T08:00:00Z', analytics_start_date: '2025-02-04',
          analytics_end_date: '2025-03-04', latest_snapshot_at: '2025-03-01T00:00:00Z',
        },
        [
          { text: 'Last crawl: 2025-03-05', stale: false },
          { text: 'Search Console data: not loaded yet' },
          { text: 'GA4 data: 2025-03-04' },
          { text: 'Analytics window: 2025-02-04 → 2025-03-04' },
          { text: 'Snapshot: 2025-03-01' },
        ],
      ],
      [
        { last_crawl_at: '2025-03-05T10:00:00Z', gsc_connected: true, stale_analytics: true, analytics_start_date: '2025-02-04' },
        [
          { text: 'Last crawl: 2025-03-05', stale: false },
          { text: 'Search Console data: not loaded yet' },
          { text: 'Traffic figures are missing or older than 48 hours', stale: true },
        ],
      ],
    ];
    for (const [raw, want] of cases) expect(freshnessFacts(ctx(raw)), JSON.stringify(raw)).toEqual(want);
  });
});
