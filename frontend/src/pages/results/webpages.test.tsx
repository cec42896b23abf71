import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import Webpages from './Webpages';
import { withLiveResult } from './webpages';

const page = (id: string, path: string, over: Record<string, unknown> = {}) => ({
  ID: id,
  URL: `https://example.com${path}`,
  Title: `Title ${id}`,
  Description: '',
  status_code: 200,
  word_count: 120,
  response_time_ms: 35,
  ...over,
});

async function show(fake: FakeBridge, prop = property({ id: 7 })) {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/7/results']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={prop} />}>
            <Route path="results" element={<Webpages />} />
            <Route path="page/:pageId" element={<p>viewer</p>} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
  return fake;
}

const bodyRows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const firstCells = () => bodyRows().map((r) => within(r).getAllByRole('cell')[0].textContent);
const stat = (label: string) => screen.getByText(label).parentElement?.querySelector('.stat-value')?.textContent;

describe('live crawl rows', () => {
  it('replaces a page already shown (by id or address) and appends a new one', () => {
    const rows = [page('a', '/a'), page('b', '/b')] as never[];
    const same = withLiveResult(rows, page('a', '/a', { Title: 'Full' }) as never, 50);
    expect(same.added).toBe(false);
    expect(same.rows.map((r: { Title: string }) => r.Title)).toEqual(['Full', 'Title b']);
    const byURL = withLiveResult(rows, page('', '/b') as never, 50);
    expect(byURL.added).toBe(false);
    expect(withLiveResult(rows, page('c', '/c') as never, 50).rows).toHaveLength(3);
  });

  it('keeps a full list as it is and counts each new page once', () => {
    const rows = [page('a', '/a'), page('b', '/b')] as never[];
    const cases = [
      { name: 'a new page', previous: page('b', '/b'), next: page('c', '/c'), added: true },
      { name: "a page's second record", previous: page('c', '/c'), next: page('c', '/c', { Title: 'Full' }), added: false },
      { name: 'the same address without an id', previous: page('c', '/c'), next: page('', '/c'), added: false },
    ];
    for (const c of cases) {
      const got = withLiveResult(rows, c.next as never, 2, c.previous as never);
      expect(got.added, c.name).toBe(c.added);
      expect(got.rows, c.name).toBe(rows);
    }
  });
});

describe('webpages', () => {
  it('lists stored pages with status, words, inlinks and findings; searches; pages through the list', async () => {
    const fake = new FakeBridge({
      ListStoredResultsWithAnalyticsForPropertySorted: (_id: number, pageNo: number) => ({
        results: pageNo === 1
          ? [
              page('a', '/a', { seo_verification_errors: [{ category: 'meta', message: 'm', severity: 'error' }, { category: 'h1', message: 'm', severity: 'warning' }] }),
              page('b', '/b/', { status_code: 404 }),
            ]
          : [page('c', '/c')],
        total: 51,
        page: pageNo,
        limit: 50,
      }),
      SearchScrapeResultsForProperty: () => ({ results: [page('b', '/b/')], total: 1, page: 1, limit: 50 }),
      GetInlinkCountsForProperty: () => ({ 'https://example.com/b': 3 }),
    });
    await show(fake);
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted')).toEqual([[7, 1, 50, '', 'desc']]);
    expect(firstCells()).toEqual(['Title ahttps://example.com/a', 'Title bhttps://example.com/b/']);
    const cells = (i: number) => within(bodyRows()[i]).getAllByRole('cell').map((c) => c.textContent);
    expect(cells(0).slice(1)).toEqual(['200', '120', '0', '11', '35 ms']);
    expect(cells(1).slice(1, 4)).toEqual(['404', '120', '3']); // inlinks joined by merge key

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
    });
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted')[1]).toEqual([7, 2, 50, '', 'desc']);
    expect(screen.getByText('Showing 51–51 of 51 pages')).toBeTruthy();

    // A search starts again at page 1 with the best matches.
    fireEvent.change(screen.getByLabelText('Search pages'), { target: { value: ' broken page ' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Search' }));
    });
    expect(fake.callsOf('SearchScrapeResultsForProperty')).toEqual([[7, 'broken page', 1, 50]]);
    expect(firstCells()).toEqual(['Title bhttps://example.com/b/']);
  });

  it('keeps the first page of a long crawl on screen and counts its pages, whatever its length', async () => {
    const fake = new FakeBridge({
      ListStoredResultsWithAnalyticsForPropertySorted: () => ({ results: [page('old', '/old')], total: 1, page: 1, limit: 50 }),
      GetInlinkCountsForProperty: () => ({}),
    });
    await show(fake);
    await act(async () => fake.emit('crawl:start'));
    // 100,000 events: each of 50,000 pages sends its provisional record at
    // its headers and then its full one.
    const pages = 50_000;
    const perRender = 5_000;
    for (let from = 0; from < pages; from += perRender) {
      await act(async () => {
        for (let i = from; i < from + perRender; i++) {
          fake.emit('crawl:result', page(`p${i}`, `/p/${i}`, { Title: '', word_count: 0 }));
          fake.emit('crawl:result', page(`p${i}`, `/p/${i}`));
        }
      });
    }
    expect(stat('Crawled now')).toBe((50_000).toLocaleString());
    expect(stat('Shown')).toBe('50');
    const shown = firstCells();
    expect(shown).toHaveLength(50);
    expect(shown[0]).toBe('Title p0https://example.com/p/0');
    expect(shown[49]).toBe('Title p49https://example.com/p/49');

    // A new crawl starts the count and the rows again.
    await act(async () => {
      fake.emit('crawl:start');
      fake.emit('crawl:result', page('q', '/q'));
    });
    expect(stat('Crawled now')).toBe('1');
    expect(firstCells()).toEqual(['Title qhttps://example.com/q']);
    // Decoding 100,000 records takes a while on a machine busy with builds.
  }, 120_000);

  it('reads the stored list again when the bridge\'s stream comes back or skipped records', async () => {
    let stored = [page('a', '/a')];
    const fake = new FakeBridge({
      ListStoredResultsWithAnalyticsForPropertySorted: () => ({ results: stored, total: stored.length, page: 1, limit: 50 }),
      GetInlinkCountsForProperty: () => ({}),
    });
    await show(fake);
    await act(async () => {
      fake.emit('crawl:start');
      fake.emit('crawl:result', page('b', '/b'));
    });
    expect(stat('Crawled now')).toBe('1');
    // Pages c and d were stored while their records were lost.
    stored = [page('a', '/a'), page('b', '/b'), page('c', '/c'), page('d', '/d')];
    const lists = fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted').length;
    const inlinks = fake.callsOf('GetInlinkCountsForProperty').length;
    await act(async () => fake.emit('bridge:resync'));
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted').length).toBe(lists + 1);
    expect(fake.callsOf('GetInlinkCountsForProperty').length).toBe(inlinks + 1);
    expect(stat('Stored pages')).toBe('4');
    expect(firstCells()).toHaveLength(4);
    // The crawl's later pages join the list read again.
    await act(async () => fake.emit('crawl:result', page('e', '/e')));
    expect(stat('Stored pages')).toBe('5');
  });

  it('bounds a stored page that a running crawl adds to', async () => {
    const stored = Array.from({ length: 50 }, (_, i) => page(`s${i}`, `/s/${i}`));
    const fake = new FakeBridge({
      ListStoredResultsWithAnalyticsForPropertySorted: () => ({ results: stored, total: 120, page: 1, limit: 50 }),
      GetInlinkCountsForProperty: () => ({}),
    });
    await show(fake);
    await act(async () => {
      fake.emit('crawl:result', page('s3', '/s/3', { Title: 'Crawled again' }));
      for (let i = 0; i < 1_000; i++) {
        fake.emit('crawl:result', page(`n${i}`, `/n/${i}`, { Title: '' }));
        fake.emit('crawl:result', page(`n${i}`, `/n/${i}`));
      }
    });
    expect(stat('Stored pages')).toBe((1_120).toLocaleString());
    expect(firstCells()).toHaveLength(50);
    expect(firstCells()[3]).toBe('Crawled againhttps://example.com/s/3');
  });

  it('orders by traffic only where the property has it, and a crawl shows its pages as they come', async () => {
    const fake = new FakeBridge({
      ListStoredResultsWithAnalyticsForPropertySorted: () => ({ results: [page('old', '/old')], total: 1, page: 1, limit: 50 }),
      GetInlinkCountsForProperty: () => ({}),
    });
    await show(fake, property({ id: 7, gsc_site_url: { String: 'sc-domain:example.com', Valid: true } }));
    const order = screen.getByLabelText('Order pages by') as HTMLSelectElement;
    expect(Array.from(order.options).map((o) => o.textContent)).toEqual(['Recently crawled', 'Oldest crawled', 'Most clicks', 'Most impressions']);
    await act(async () => {
      fireEvent.change(order, { target: { value: 'gsc_clicks' } });
    });
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted').at(-1)).toEqual([7, 1, 50, 'gsc_clicks', 'desc']);

    await act(async () => fake.emit('crawl:start'));
    expect(screen.getByText('No pages yet')).toBeTruthy();
    await act(async () => {
      fake.emit('crawl:result', page('n1', '/new', { Title: '' , status_code: 200 }));
      fake.emit('crawl:result', page('n1', '/new', { Title: 'New page' }));
      fake.emit('crawl:result', page('n2', '/second'));
    });
    expect(firstCells()).toEqual(['New pagehttps://example.com/new', 'Title n2https://example.com/second']);

    await act(async () => {
      fireEvent.click(bodyRows()[0]);
    });
    expect(screen.getByText('viewer')).toBeTruthy();
  });

  it('takes no part in another property\'s crawl', async () => {
    const fake = new FakeBridge({
      ListStoredResultsWithAnalyticsForPropertySorted: () => ({ results: [page('old', '/old')], total: 1, page: 1, limit: 50 }),
      GetInlinkCountsForProperty: () => ({}),
    });
    await show(fake);
    const stored = screen.getByText(/Stored pages/).parentElement!.textContent;
    await act(async () => {
      fake.emit('crawl:start', { url: 'https://other.example/', property_id: 9 });
      fake.emit('crawl:result', { ...page('x', '/x'), URL: 'https://other.example/x', property_id: 9 });
      fake.emit('crawl:complete', { total: 1, property_id: 9 });
    });
    expect(firstCells()).toEqual(['Title oldhttps://example.com/old']);
    expect(screen.getByText(/Stored pages/).parentElement!.textContent).toBe(stored);
    expect(fake.callsOf('GetInlinkCountsForProperty')).toHaveLength(1);

    // Its own crawl's events still apply.
    await act(async () => {
      fake.emit('crawl:start', { url: 'https://example.com/', property_id: 7 });
      fake.emit('crawl:result', { ...page('n', '/n'), property_id: 7 });
      fake.emit('crawl:complete', { total: 1, property_id: 7 });
    });
    expect(firstCells()).toEqual(['Title nhttps://example.com/n']);
    expect(fake.callsOf('GetInlinkCountsForProperty')).toHaveLength(2);
  });

  it('sorts the whole property from a column header, and only by what the listing can sort', async () => {
    const fake = new FakeBridge({
      // The listing answers in its own order; the page shows it as it came.
      ListStoredResultsWithAnalyticsForPropertySorted: (_id: number, _p: number, _l: number, field: string, dir: string) => ({
        results: field === 'gsc_clicks' && dir === 'desc'
          ? [page('b', '/b', { gsc_clicks: 9, word_count: 29 }), page('a', '/a', { gsc_clicks: 1, word_count: 24 })]
          : [page('a', '/a', { gsc_clicks: 1, word_count: 24 }), page('b', '/b', { gsc_clicks: 9, word_count: 29 })],
        total: 120,
        page: 1,
        limit: 50,
      }),
      GetInlinkCountsForProperty: () => ({}),
    });
    await show(fake, property({ id: 7, gsc_site_url: { String: 'sc-domain:example.com', Valid: true } }));
    const header = (name: string) => screen.getByRole('columnheader', { name: new RegExp(`^${name}`) });
    // Words, response time and the rest cannot be ordered by the listing: no header sort.
    for (const name of ['Page', 'Status', 'Words', 'Inlinks', 'Findings', 'Response'])
      expect(within(header(name)).queryByRole('button')).toBeNull();

    await act(async () => {
      fireEvent.click(within(header('Clicks')).getByRole('button'));
    });
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted').at(-1)).toEqual([7, 1, 50, 'gsc_clicks', 'desc']);
    expect(firstCells()).toEqual(['Title bhttps://example.com/b', 'Title ahttps://example.com/a']);
    expect(header('Clicks').getAttribute('aria-sort')).toBe('descending');
    await act(async () => {
      fireEvent.click(within(header('Clicks')).getByRole('button'));
    });
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted').at(-1)).toEqual([7, 1, 50, 'gsc_clicks', 'asc']);
    // The rows stay in the listing's order: nothing sorts one screen in place.
    expect(firstCells()).toEqual(['Title ahttps://example.com/a', 'Title bhttps://example.com/b']);
    await act(async () => {
      fireEvent.click(within(header('Clicks')).getByRole('button'));
    });
    expect(fake.callsOf('ListStoredResultsWithAnalyticsForPropertySorted').at(-1)).toEqual([7, 1, 50, '', 'desc']);
  });
});
