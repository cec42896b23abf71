import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import PageViewer from './PageViewer';
import { boundedJSON } from './sections/boundedJSON';

const stored = {
  result: {
    ID: 'p1',
    URL: 'https://example.com/guide',
    Title: 'The guide',
    Description: 'How to',
    HTML: '<html><head><base href="/docs/"></head><body><a href="intro#x">Intro</a><a href="https://other.example/" rel="nofollow">Out</a><a href="mailto:a@b">Mail</a><a href="intro">Again</a></body></html>',
    status_code: 200,
    word_count: 420,
    security_grade: 'B',
    security_headers: { 'Strict-Transport-Security': 'max-age=1' },
    seo_verification_errors: [
      { category: 'meta', field: 'description', message: 'Description is short', severity: 'warning' },
      { category: 'jsonld', field: 'author', message: 'Article: author is required', severity: 'error' },
    ],
    JSONLD: [{ '@type': 'Article' }],
  },
  property_id: 7,
  in_sitemap: true,
  sitemap_sources: ['https://example.com/sitemap.xml'],
};

async function show(_fake: FakeBridge, path = '/property/7/page/p1') {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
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

// A fake of the external links read, paged over a fixed list.
const externalsOf =
  <T,>(all: T[]) =>
  (_id: number, _url: string, page: number, limit: number) => ({ links: all.slice((page - 1) * limit, page * limit), total: all.length, page, limit });

describe('page viewer', () => {
  it('shows the page by section, with its findings and the pages linking to it', async () => {
    const fake = new FakeBridge({
      GetScrapeResult: () => stored,
      GetPagesLinkingToURL: () => ['https://example.com/', 'https://example.com/a'],
      GetPageLinksOut: () => ({ links: [{ url: 'https://example.com/docs/intro', anchor_text: 'Intro' }], total: 1, page: 1, limit: 100 }),
      GetPageExternalLinks: externalsOf([]),
    });
    await show(fake);
    expect(fake.callsOf('GetScrapeResult')).toEqual([['p1']]);
    expect(fake.callsOf('GetPagesLinkingToURL')).toEqual([[7, 'https://example.com/guide']]);
    expect(within(section('Findings')).getByText('Description is short')).toBeTruthy();
    expect(within(section('Structured data')).getByText('Article: author is required')).toBeTruthy();
    expect(within(section('Overview')).getByText('https://example.com/sitemap.xml')).toBeTruthy();
    expect(within(section('Links')).getByText('Pages linking here (2)')).toBeTruthy();
    expect(within(section('Links')).getByText('Internal links out (1)')).toBeTruthy();
    // Sections without data stay out.
    expect(screen.queryByRole('region', { name: 'Redirect chain' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Custom extractions' })).toBeNull();
  });

  it('opens by the top-level route too, and says so when the page is not stored', async () => {
    const fake = new FakeBridge({
      GetScrapeResult: () => {
        throw new Error('sql: no rows in result set');
      },
    });
    await show(fake, '/page/gone');
    expect(fake.callsOf('GetScrapeResult')).toEqual([['gone']]);
    expect(screen.getByText('Page not found')).toBeTruthy();
  });

});

// A stored page of hostile size: ten megabytes of markup that the window's
// own parser would be held up by, a JSON-LD block of a million items, and
// findings by the thousand. The viewer draws a bounded part of each and
// reads the links from the store, a page at a time.
describe('page viewer on a huge stored page', () => {
  const realParser = globalThis.DOMParser;
  beforeEach(() => {
    globalThis.DOMParser = class {
      parseFromString(): Document {
        throw new Error('the stored HTML was parsed in the window');
      }
    } as unknown as typeof DOMParser;
  });
  afterEach(() => {
    globalThis.DOMParser = realParser;
  });

  const unit = '<math><annotation-xml><svg><foreignObject><p><b>x';
  const huge = {
    ...stored,
    result: {
      ...stored.result,
      HTML: unit.repeat(Math.ceil((10 << 20) / unit.length)),
      JSONLD: [Array.from({ length: 1_000_000 }, () => ({}))],
      seo_verification_errors: Array.from({ length: 2500 }, (_, i) => ({
        category: i % 2 ? 'jsonld' : 'meta',
        field: `f${i}`,
        message: `Finding ${i}`,
        severity: 'warning',
      })),
      internal_links_count: 250,
      external_links_count: 3,
    },
  };
  const links = Array.from({ length: 250 }, (_, i) => ({ url: `https://example.com/p${String(i).padStart(3, '0')}`, anchor_text: `P${i}` }));
  const inlinks = Array.from({ length: 1500 }, (_, i) => `https://example.com/in${String(i).padStart(4, '0')}`);

  const externals = [
    { url: 'https://other.example/', anchor_text: 'Out', nofollow: true, sponsored: false, ugc: false, count: 2 },
    { url: 'https://ads.example/x', anchor_text: '', nofollow: false, sponsored: true, ugc: true, count: 1 },
    { url: 'https://plain.example/', anchor_text: 'Plain', nofollow: false, sponsored: false, ugc: false, count: 1 },
  ];

  it('lists the external links the back end read from the stored HTML, a page at a time, with their rel badges', async () => {
    const many = Array.from({ length: 150 }, (_, i) => ({
      url: `https://ext${String(i).padStart(3, '0')}.example/`,
      anchor_text: `E${i}`,
      nofollow: i % 2 === 0,
      sponsored: false,
      ugc: false,
      count: 1,
    }));
    const fake = new FakeBridge({
      GetScrapeResult: () => huge,
      GetPagesLinkingToURL: () => [],
      GetPageLinksOut: () => ({ links: [], total: 0, page: 1, limit: 100 }),
      GetPageExternalLinks: externalsOf([...externals, ...many]),
    });
    await show(fake);
    const linksRegion = section('Links');
    expect(fake.callsOf('GetPageExternalLinks')).toEqual([[7, 'https://example.com/guide', 1, 100]]);
    expect(within(linksRegion).getByText('External links (153)')).toBeTruthy();
    // The crawl's count (3) differs from what the stored HTML gives: said so.
    expect(within(linksRegion).getByText(/The crawl counted 3 external links when it read the page/)).toBeTruthy();
    const item = (url: string) => within(linksRegion).getByText(url).closest('li')!;
    expect(within(item('https://other.example/')).getByText('nofollow')).toBeTruthy();
    expect(item('https://other.example/').textContent).toBe('https://other.example/ “Out” ×2nofollow');
    expect(item('https://ads.example/x').textContent).toBe('https://ads.example/xsponsoredugc');
    expect(item('https://plain.example/').querySelector('.badge')).toBeNull();
    expect(within(linksRegion).getAllByText('nofollow').length).toBe(1 + 49);
    expect(within(linksRegion).queryByText('https://ext097.example/')).toBeNull();
    await act(async () => {
      fireEvent.click(within(linksRegion).getByRole('button', { name: 'Next page' }));
    });
    expect(fake.callsOf('GetPageExternalLinks').at(-1)).toEqual([7, 'https://example.com/guide', 2, 100]);
    expect(within(linksRegion).getByText('https://ext097.example/')).toBeTruthy();
    expect(within(linksRegion).queryByText('https://other.example/')).toBeNull();
  });

  it('draws a bounded part of each section and reads the links a page at a time', async () => {
    const fake = new FakeBridge({
      GetScrapeResult: () => huge,
      GetPagesLinkingToURL: () => inlinks,
      GetPageLinksOut: (_id: number, _url: string, page: number, limit: number) => ({
        links: links.slice((page - 1) * limit, page * limit),
        total: links.length,
        page,
        limit,
      }),
      GetPageExternalLinks: externalsOf(externals),
    });
    await show(fake);
    // Everything drawn at once is a small share of the page.
    expect(document.body.textContent!.length).toBeLessThan(200_000);
    // Two groups of 1,250 findings, a hundred of each drawn.
    expect(within(section('Findings')).getAllByText(/^Finding \d+$/).length).toBe(200);
    expect(within(section('Findings')).getAllByText('Showing 1–100 of 1,250 findings').length).toBe(2);

    const linksRegion = section('Links');
    expect(fake.callsOf('GetPageLinksOut')).toEqual([[7, 'https://example.com/guide', 1, 100]]);
    expect(within(linksRegion).getByText('Internal links out (250)')).toBeTruthy();
    expect(within(linksRegion).getByText('Pages linking here (1,500)')).toBeTruthy();
    expect(within(linksRegion).getByText('https://example.com/p099')).toBeTruthy();
    expect(within(linksRegion).queryByText('https://example.com/p100')).toBeNull();
    expect(within(linksRegion).queryByText('https://example.com/in0100')).toBeNull();
    const [inPager, outPager] = within(linksRegion).getAllByRole('button', { name: 'Next page' });
    await act(async () => {
      fireEvent.click(outPager);
    });
    expect(fake.callsOf('GetPageLinksOut').at(-1)).toEqual([7, 'https://example.com/guide', 2, 100]);
    expect(within(linksRegion).getByText('https://example.com/p100')).toBeTruthy();
    await act(async () => {
      fireEvent.click(inPager);
    });
    expect(within(linksRegion).getByText('https://example.com/in0100')).toBeTruthy();
    expect(within(linksRegion).getByText('External links (3)')).toBeTruthy();

    // The one JSON-LD block opens with its start only.
    const block = section('Structured data').querySelector('.jsonld-block pre')!;
    expect(block.textContent!.length).toBeLessThanOrEqual(64 * 1024);
    expect(within(section('Structured data')).getByText(/the rest is cut here/)).toBeTruthy();

    // The source is drawn when opened, its first 256 KB with a note.
    const source = section('Source').querySelector('details')!;
    expect(source.querySelector('pre')).toBeNull();
    await act(async () => {
      source.open = true;
      fireEvent(source, new Event('toggle'));
    });
    expect(source.querySelector('pre')!.textContent!.length).toBe(256 * 1024);
    expect(within(section('Source')).getByText(/^Showing the first 262,144 of 10,4\d\d,\d\d\d characters; the rest is cut here\.$/)).toBeTruthy();
  });
});

describe('boundedJSON', () => {
  it.each([
    [{ '@type': 'Article', n: [1, 'two', null, { x: true }], e: {}, l: [] }],
    [[]],
    ['text'],
    [[{ a: [[]] }]],
  ])('writes %j as JSON.stringify with two blanks does', (v) => {
    expect(boundedJSON(v, 1 << 20)).toEqual({ text: JSON.stringify(v, null, 2), cut: false });
  });
  it('stops at its bound', () => {
    const v = { items: Array.from({ length: 100_000 }, (_, i) => i) };
    const got = boundedJSON(v, 1000);
    expect(got.cut).toBe(true);
    expect(got.text).toBe(JSON.stringify(v, null, 2).slice(0, 1000));
  });
});
