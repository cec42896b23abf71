import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { queryEscape, searchEngineLinks } from '../../bridge/insearch';
import { deferred, FakeBridge, property } from '../../test/fakeBridge';
import InSearch, { mentionCounts } from './InSearch';

const query = '"shop.example:8080/blog" -site:shop.example';
const answer = (results: unknown, extra: Record<string, unknown> = {}) => JSON.stringify({ query, results, ...extra });
const mentions = [
  { title: 'Review of the shop', url: 'https://blog.example.org/review', display_url: 'blog.example.org/review', snippet: 'A fine shop.', source: 'duckduckgo' },
  { title: '', url: 'https://forum.example.net/t/1', display_url: 'forum.example.net › t', source: 'bing' },
  { title: '', url: 'https://www.news.example.com/a', source: 'google', snippet: 'News item' },
];

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/4/in-search']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 4 })} />}>
            <Route path="in-search" element={<InSearch />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const rows = () => within(screen.getByRole('heading', { name: 'Mentions', level: 2 }).closest('section')!).getAllByRole('row').slice(1);

describe('in search page', () => {
  it('counts each mentioning address once and a result without one as none', () => {
    const r = (url: string, title = '') => ({ title, url });
    expect(
      mentionCounts([r('https://blog.example/story', 'Story'), r('https://blog.example/story', 'Story again'), r('', 'No address'),
        r('https://www.news.example/a'), r('https://news.example/b')]),
    ).toEqual({ results: 5, pages: 3, sites: 2, repeated: 1, unaddressed: 1 });
  });

  it('escapes the query as the back end does', () => {
    expect(queryEscape(query)).toBe('%22shop.example%3A8080%2Fblog%22+-site%3Ashop.example');
    expect(queryEscape('a~b_c.d-e é/')).toBe('a~b_c.d-e+%C3%A9%2F');
    expect(searchEngineLinks('x y').map((l) => l.url)).toEqual([
      'https://www.google.com/search?q=x+y',
      'https://www.bing.com/search?q=x+y',
      'https://html.duckduckgo.com/html/?q=x+y',
    ]);
  });

  it('shows the kept answer on open and asks again on Refresh', async () => {
    const fake = new FakeBridge({ GetInSearchResults: () => answer(mentions) });
    await show();
    expect(fake.callsOf('GetInSearchResults')).toEqual([[4, false]]);
    expect(screen.getByTestId('insearch-query').textContent).toBe(query);

    const cells = rows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent));
    expect(cells).toEqual([
      ['Review of the shopblog.example.org/reviewA fine shop.', 'DuckDuckGo', 'blog.example.org'],
      ['forum.example.net › tforum.example.net › t', 'Bing', 'forum.example.net'],
      ['https://www.news.example.com/ahttps://www.news.example.com/aNews item', 'Google', 'news.example.com'],
    ]);
    // Titles open the mentioning page in the browser.
    fireEvent.click(screen.getByRole('link', { name: 'Review of the shop' }));
    expect(fake.opened).toEqual(['https://blog.example.org/review']);
    fireEvent.click(screen.getByRole('button', { name: 'Bing' }));
    expect(fake.opened[1]).toBe('https://www.bing.com/search?q=%22shop.example%3A8080%2Fblog%22+-site%3Ashop.example');

    // One source at a time.
    fireEvent.click(within(screen.getByRole('group', { name: 'Filter by source' })).getByRole('button', { name: /^Google/ }));
    expect(rows()).toHaveLength(1);

    const later = deferred<string>();
    fake.handle('GetInSearchResults', () => later.promise);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(fake.callsOf('GetInSearchResults')[1]).toEqual([4, true]);
    expect(screen.getByRole('status').textContent).toContain('Asking every search engine again');
    await act(async () => later.resolve(answer(null)));
    expect(screen.getByText('No mentions found')).toBeTruthy();
  });

  it('says when no engine answered, and shows a failed call', async () => {
    new FakeBridge({ GetInSearchResults: () => answer(null, { search_failed: true }) });
    await show();
    expect(screen.getByRole('alert').textContent).toContain('The search failed: no search engine answered.');
    expect(screen.queryByText('No mentions found')).toBeNull();
  });

  it('shows a failed call with a way to try again', async () => {
    const fake = new FakeBridge({ GetInSearchResults: () => { throw new Error('property URL has no host'); } });
    await show();
    expect(screen.getByRole('alert').textContent).toBe('Could not search for mentions: property URL has no host');
    fake.handle('GetInSearchResults', () => answer([]));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Refresh' })));
    expect(fake.callsOf('GetInSearchResults')[1]).toEqual([4, true]);
    expect(screen.getByText('No mentions found')).toBeTruthy();
  });
});
