import { act, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import type { Result } from '../../bridge/types';
import { FakeBridge } from '../../test/fakeBridge';
import type { PageView } from './sections';
import { LinksSection } from './sections/Links';
import { OverviewSection } from './sections/Overview';
import { formatResponse } from '../monitoring/format';

const view = (page: Partial<Result> & Record<string, unknown>): PageView => ({
  page: { ID: 'p1', URL: 'https://e.test/a', Title: 'A', Description: '', seo_verification_errors: [], ...page } as Result,
  propertyID: 7, inSitemap: false, sitemapSources: [], gscSite: '', property: null,
});

describe('page figures', () => {
  it.each([
    [0, true, '< 1 ms'],
    [0, false, '—'],
    [2, true, '2 ms'],
    [1234, true, '1,234 ms'],
  ])('a response of %s ms (answered: %s) reads %j', (ms, answered, want) => {
    expect(formatResponse(ms, answered)).toBe(want);
  });

  it('shows a page that answered in under a millisecond as such, not as missing', () => {
    render(<MemoryRouter><OverviewSection view={view({ status_code: 200, response_time_ms: 0 })} /></MemoryRouter>);
    const stat = screen.getByText('Response time', { selector: '.stat-label' }).parentElement!;
    expect(stat.querySelector('.stat-value')!.textContent).toBe('< 1 ms');
  });

  it('says so when the links stored and the links the crawl counted differ', async () => {
    const links = ['https://e.test/b', 'https://e.test/b/', 'https://e.test/c'].map((url) => ({ url, anchor_text: 'b' }));
    const external = { url: 'https://o.test/', anchor_text: '', nofollow: false, sponsored: false, ugc: false, count: 1 };
    new FakeBridge({
      GetPagesLinkingToURL: () => [],
      GetPageLinksOut: () => ({ links, total: 3, page: 1, limit: 100 }),
      GetPageExternalLinks: () => ({ links: [external], total: 1, page: 1, limit: 100 }),
    });
    await act(async () => {
      render(<MemoryRouter><LinksSection view={view({ internal_links_count: 2, external_links_count: 1 })} /></MemoryRouter>);
    });
    expect(screen.getByText('Internal links out (3)')).toBeTruthy();
    expect(screen.getByText(/The crawl counted 2 internal links when it read the page/)).toBeTruthy();
    // The external links agree with the crawl's count: no note.
    expect(screen.getByText('External links (1)')).toBeTruthy();
    expect(screen.queryByText(/external link when it read the page/)).toBeNull();
  });
});
