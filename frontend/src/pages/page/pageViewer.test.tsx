import { act, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import PageViewer from './PageViewer';
import { linksOut } from './sections/Links';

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

describe('page viewer', () => {
  it('shows the page by section, with its findings and the pages linking to it', async () => {
    const fake = new FakeBridge({
      GetScrapeResult: () => stored,
      GetPagesLinkingToURL: () => ['https://example.com/', 'https://example.com/a'],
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

  it('reads the links of the stored HTML against its base, each address once', () => {
    const out = linksOut(stored.result.HTML, stored.result.URL);
    expect(out.map((l) => [l.href, l.internal, l.nofollow])).toEqual([
      ['https://example.com/docs/intro', true, false],
      ['https://other.example/', false, true],
    ]);
  });
});
