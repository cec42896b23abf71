import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import type { SitemapSummary } from '../../bridge/types';
import { FakeBridge, property } from '../../test/fakeBridge';
import Sitemaps from './Sitemaps';
import { edgeTone, fetchedAt, filterByAddress, footLine, statusLine, summaryChips } from './sitemapView';

const summary = (over: Partial<SitemapSummary>): SitemapSummary => ({
  url: 'https://site.test/sitemap.xml', type: 'urlset', source: 'robots', status_code: 200,
  last_fetched_at: '2026-12-15T06:00:00Z', url_count: 0, error: '', ...over,
});

describe('sitemap summary', () => {
  it.each([
    ['none', [], null, ['0 sitemaps', '0 URLs referenced']],
    ['one sitemap of one address', [summary({ url_count: 1 })], { covered: 1, sitemap_only: 0, crawl_only: 0 },
      ['1 sitemap', '1 URL referenced', '1 in both', '0 sitemap-only', '0 crawl-only']],
    ['counts summed over the sitemaps', [summary({ url_count: 2 }), summary({ url_count: 3 }), summary({ type: 'index' })],
      { covered: 4, sitemap_only: 1, crawl_only: 7 },
      ['3 sitemaps', '5 URLs referenced', '4 in both', '1 sitemap-only', '7 crawl-only']],
    ['an address listed twice', [summary({ url_count: 25 })], { covered: 20, sitemap_only: 4, crawl_only: 1200 },
      ['1 sitemap', '25 URLs referenced', '24 distinct URLs · 1 duplicate entry', '20 in both', '4 sitemap-only', '1,200 crawl-only']],
    ['three entries again', [summary({ url_count: 1500 }), summary({ url_count: 3 })], { covered: 1500, sitemap_only: 0, crawl_only: 0 },
      ['2 sitemaps', '1,503 URLs referenced', '1,500 distinct URLs · 3 duplicate entries', '1,500 in both', '0 sitemap-only', '0 crawl-only']],
  ])('chips: %s', (_name, list, coverage, want) => {
    expect(summaryChips(list, coverage).map((c) => c.text)).toEqual(want);
  });

  it('writes the fetch time in the one date form of every page', () => {
    expect(fetchedAt('2026-12-17T10:48:08')).toBe('2026-12-17 10:48');
    expect(fetchedAt('')).toBe('');
  });

  it('opens the crawl-only list only when it has addresses', () => {
    const opens = (n: number) => summaryChips([], { covered: 0, sitemap_only: 0, crawl_only: n }).find((c) => c.key === 'crawl-only')?.opens;
    expect(opens(0)).toBe(false);
    expect(opens(3)).toBe(true);
  });

  it.each([
    [200, '', 'Status: 200', 'good'],
    [299, '', 'Status: 299', 'good'],
    [301, '', 'Status: 301', 'neutral'],
    [404, '', 'Status: 404', 'bad'],
    [503, '', 'Status: 503', 'bad'],
    [0, 'fetch failed', 'Status: error', 'bad'],
    [200, 'parse failed', 'Status: 200', 'bad'],
    [0, '', 'Status: unknown', 'neutral'],
  ])('status %i with error %j: %s, %s edge', (status, error, line, tone) => {
    const s = summary({ status_code: status, error });
    expect(statusLine(s)).toBe(line);
    expect(edgeTone(s)).toBe(tone);
  });

  it.each([
    ['', ['https://a.test/One', 'https://a.test/two'], '2 URLs'],
    ['ONE', ['https://a.test/One'], '1 of 2 URLs'],
    ['  ', ['https://a.test/One', 'https://a.test/two'], '2 URLs'],
    ['three', [], '0 of 2 URLs'],
  ])('filter %j', (filter, want, foot) => {
    const all = ['https://a.test/One', 'https://a.test/two'];
    const shown = filterByAddress(all, filter, (u) => u);
    expect(shown).toEqual(want);
    expect(footLine(shown.length, all.length, filter.trim() !== '')).toBe(foot);
  });

  it('writes the foot line in one form whatever the count', () => {
    expect(footLine(1, 1, false)).toBe('1 URLs');
    expect(footLine(1, 1, true)).toBe('1 of 1 URLs');
    expect(footLine(0, 1200, true)).toBe('0 of 1,200 URLs');
  });
});

const P = 7;
const index = summary({ url: 'https://site.test/sitemap_index.xml', type: 'index', source: 'default', url_count: 0 });
const pages = summary({ url: 'https://site.test/pages.xml', source: '', type: '', url_count: 3 });
const entries = [
  { url: 'https://site.test/', lastmod: '2026-12-01', priority: 1, changefreq: 'daily' },
  { url: 'https://site.test/About' },
  { url: 'https://site.test/blog/post', priority: 0.5 },
];

async function mount() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[`/property/${P}/sitemaps`]}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: P, url: 'https://site.test/' })} />}>
            <Route path="sitemaps" element={<Sitemaps />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const chipTexts = () => within(screen.getByLabelText('Summary')).getAllByText(/./).map((c) => c.textContent);
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const click = async (el: HTMLElement) => {
  await act(async () => {
    fireEvent.click(el);
  });
};

describe('sitemaps page', () => {
  it('lists the stored sitemaps with chips and cards, and refreshes only on demand', async () => {
    const fake = new FakeBridge({
      GetPropertySitemaps: () => [index, pages],
      GetSitemapCoverageForProperty: () => ({ covered: 2, sitemap_only: 1, crawl_only: 0 }),
      RefreshPropertySitemaps: () => { throw new Error('property URL is empty'); },
    });
    await mount();
    expect(fake.callsOf('GetPropertySitemaps')).toEqual([[P]]);
    expect(fake.callsOf('GetSitemapCoverageForProperty')).toEqual([[P]]);
    expect(fake.callsOf('RefreshPropertySitemaps')).toHaveLength(0);
    expect(chipTexts()).toEqual(['2 sitemaps', '3 URLs referenced', '2 in both', '1 sitemap-only', '0 crawl-only']);
    expect(button('0 crawl-only').disabled).toBe(true);

    const cards = screen.getAllByRole('listitem').map((li) => li.querySelector('.sitemap-card')!);
    expect(cards.map((c) => c.querySelector('.sitemap-card-url')!.textContent)).toEqual([index.url, pages.url]);
    // Empty type and source read as urlset and robots.
    expect(within(cards[1] as HTMLElement).getByText('urlset')).toBeTruthy();
    expect(within(cards[1] as HTMLElement).getByText('robots')).toBeTruthy();
    expect(within(cards[1] as HTMLElement).getByText('URLs: 3')).toBeTruthy();
    expect(within(cards[1] as HTMLElement).getByText('Status: 200')).toBeTruthy();
    expect(cards[1].className).toContain('edge-good');

    // A failed refresh is shown, and list and coverage are read again anyway.
    await click(button('Refresh'));
    expect(fake.callsOf('RefreshPropertySitemaps')).toEqual([[P]]);
    expect(screen.getByRole('alert').textContent).toBe('property URL is empty');
    expect(fake.callsOf('GetPropertySitemaps')).toHaveLength(2);
    expect(fake.callsOf('GetSitemapCoverageForProperty')).toHaveLength(2);
  });

  it.each([
    ['an empty list', () => [], null],
    ['a list that cannot be read', () => { throw new Error('database is locked'); }, 'database is locked'],
  ])('refreshes at once, and once only, after %s', async (_name, first, failure) => {
    const fake = new FakeBridge({
      GetPropertySitemaps: first,
      GetSitemapCoverageForProperty: () => ({ covered: 0, sitemap_only: 0, crawl_only: 0 }),
      RefreshPropertySitemaps: () => null,
    });
    await mount();
    expect(fake.calls.map((c) => c.name)).toEqual([
      'GetPropertySitemaps', 'GetSitemapCoverageForProperty', 'RefreshPropertySitemaps',
      'GetPropertySitemaps', 'GetSitemapCoverageForProperty',
    ]);
    expect(screen.getByText('No sitemaps discovered')).toBeTruthy();
    expect(screen.getByText('Click Refresh to fetch sitemap information from robots.txt and default locations.')).toBeTruthy();
    expect(button('Crawl sitemap-only URLs').disabled).toBe(true);
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(failure);
  });

  it('crawls the sitemap-only addresses and shows a failure to start', async () => {
    let fail = false;
    const fake = new FakeBridge({
      GetPropertySitemaps: () => [pages],
      GetSitemapCoverageForProperty: () => ({ covered: 0, sitemap_only: 3, crawl_only: 0 }),
      CrawlSitemapOnlyURLs: () => {
        if (fail) throw new Error('invalid property id');
        return null;
      },
    });
    await mount();
    await click(button('Crawl sitemap-only URLs'));
    expect(fake.callsOf('CrawlSitemapOnlyURLs')).toEqual([[P]]);
    expect(screen.queryByRole('alert')).toBeNull();
    fail = true;
    await click(button('Crawl sitemap-only URLs'));
    expect(screen.getByRole('alert').textContent).toBe('invalid property id');
  });

  it('opens a sitemap with its entries, filters them and counts them in the foot line', async () => {
    const fake = new FakeBridge({
      GetPropertySitemaps: () => [pages],
      GetSitemapCoverageForProperty: () => ({ covered: 3, sitemap_only: 0, crawl_only: 0 }),
      GetSitemapURLs: () => entries,
    });
    await mount();
    await click(screen.getByText(pages.url));
    const dialog = screen.getByRole('dialog');
    expect(fake.callsOf('GetSitemapURLs')).toEqual([[P, pages.url]]);
    const items = within(dialog).getAllByRole('listitem');
    expect(items).toHaveLength(3);
    expect(items[0].textContent).toContain('Modified: 2026-12-01');
    expect(items[0].textContent).toContain('Priority: 1');
    expect(items[0].textContent).toContain('daily');
    expect(items[1].textContent).not.toContain('Modified');
    expect(items[1].textContent).not.toContain('Priority');
    expect(items[2].textContent).toContain('Priority: 0.5');
    expect(within(dialog).getByText('3 URLs')).toBeTruthy();

    const filter = within(dialog).getByPlaceholderText('Filter URLs…');
    await act(async () => {
      fireEvent.change(filter, { target: { value: 'about' } });
    });
    expect(within(dialog).getAllByRole('listitem').map((li) => li.querySelector('.sitemap-entry-url')!.textContent)).toEqual([
      'https://site.test/About',
    ]);
    expect(within(dialog).getByText('1 of 3 URLs')).toBeTruthy();
    await act(async () => {
      fireEvent.change(filter, { target: { value: 'nothing' } });
    });
    expect(within(dialog).getByText('No URLs match your filter.')).toBeTruthy();
    expect(within(dialog).getByText('0 of 3 URLs')).toBeTruthy();

    await act(async () => {
      fireEvent.change(filter, { target: { value: '' } });
    });
    await click(within(dialog).getByText('https://site.test/blog/post'));
    expect(fake.opened).toEqual(['https://site.test/blog/post']);
  });

  it('says so when a sitemap has no entries', async () => {
    new FakeBridge({
      GetPropertySitemaps: () => [pages],
      GetSitemapCoverageForProperty: () => ({ covered: 0, sitemap_only: 0, crawl_only: 0 }),
      GetSitemapURLs: () => null,
    });
    await mount();
    await click(screen.getByText(pages.url));
    expect(within(screen.getByRole('dialog')).getByText('No URLs found in this sitemap.')).toBeTruthy();
    expect(within(screen.getByRole('dialog')).getByText('0 URLs')).toBeTruthy();
  });

  it('lists up to 500 crawl-only addresses from the crawl-only chip', async () => {
    const fake = new FakeBridge({
      GetPropertySitemaps: () => [pages],
      GetSitemapCoverageForProperty: () => ({ covered: 1, sitemap_only: 0, crawl_only: 2 }),
      GetCrawlOnlyURLsForProperty: () => ['https://site.test/contact', 'https://site.test/tags/a'],
    });
    await mount();
    await click(button('2 crawl-only'));
    const dialog = screen.getByRole('dialog');
    expect(fake.callsOf('GetCrawlOnlyURLsForProperty')).toEqual([[P, 500]]);
    expect(within(dialog).getByText('Crawl-only URLs')).toBeTruthy();
    expect(within(dialog).getByText('Pages found during crawling that are not listed in any sitemap.')).toBeTruthy();
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(2);
    expect(within(dialog).getByText('2 URLs')).toBeTruthy();
    expect(within(dialog).queryByRole('button', { name: /Create issue/ })).toBeNull();
    await act(async () => {
      fireEvent.change(within(dialog).getByPlaceholderText('Filter URLs…'), { target: { value: 'TAGS' } });
    });
    expect(within(dialog).getByText('1 of 2 URLs')).toBeTruthy();
  });

  it('drafts an issue over the crawl-only addresses the filter shows, once a tracker is set up', async () => {
    new FakeBridge({
      GetPropertySitemaps: () => [pages],
      GetSitemapCoverageForProperty: () => ({ covered: 1, sitemap_only: 0, crawl_only: 2 }),
      GetCrawlOnlyURLsForProperty: () => ['https://site.test/contact', 'https://site.test/tags/a'],
      GetIntegrations: () => ({ linear: { enabled: 'true' } }),
    });
    await mount();
    await click(button('2 crawl-only'));
    const list = screen.getByRole('dialog');
    await act(async () => {
      fireEvent.change(within(list).getByPlaceholderText('Filter URLs…'), { target: { value: 'TAGS' } });
    });
    await click(within(list).getByRole('button', { name: /Create issue/ }));
    const issue = screen.getByRole('dialog', { name: 'Create issue' });
    expect((within(issue).getByRole('textbox', { name: 'Title' }) as HTMLInputElement).value).toBe('Add 1 crawl-only URLs to sitemap for Example');
    const body = (within(issue).getByRole('textbox', { name: 'Description (Markdown)' }) as HTMLTextAreaElement).value;
    expect(body).toContain('- <https://site.test/tags/a>');
    expect(body).not.toContain('contact');
  });
});
