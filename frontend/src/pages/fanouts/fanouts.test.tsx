import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, deferred, property } from '../../test/fakeBridge';
import FanOuts from './FanOuts';
import { orderQueries } from './fanouts';

const q = (query: string, band: string, coverage: number, over: Record<string, unknown> = {}) => ({
  query,
  in_title: false,
  in_meta: false,
  in_body: false,
  lexical_score: coverage,
  coverage_score: coverage,
  covered: band === 'covered',
  band,
  ...over,
});

const report = (seed: string, over: Record<string, unknown> = {}) => ({
  seed_question: seed,
  queries: [
    q('covered high', 'covered', 90, { target_url: 'https://shop.test/a', target_page_id: 'pa', in_title: true }),
    q('weak one', 'weak', 40, { best_page_url: 'https://shop.test/b', best_page_id: 'pb' }),
    q('missing low', 'missing', 5),
    q('covered low', 'covered', 61, { target_url: 'https://shop.test/a', target_page_id: 'pa' }),
    q('missing high', 'missing', 30, { target_url: 'https://shop.test/gone' }),
  ],
  covered_count: 2,
  weak_count: 1,
  gap_count: 2,
  pages_to_fix: [
    { url: 'https://shop.test/gone', gap_count: 1, queries: ['missing high'] },
    { url: '(unassigned)', gap_count: 1, queries: ['missing low'] },
  ],
  message: 'Simulated AI retrieval fan-outs (Gemini). Hybrid lexical coverage.',
  ...over,
});

async function show() {
  await act(async () => {
    render(
      <MemoryRouter initialEntries={['/property/3/fanouts']}>
        <Routes>
          <Route path="/property/:id" element={<Outlet context={property({ id: 3 })} />}>
            <Route path="fanouts" element={<FanOuts />} />
          </Route>
        </Routes>
      </MemoryRouter>,
    );
  });
}

const tableQueries = () =>
  screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell')[0].firstChild!.firstChild!.textContent);

describe('query fan-outs page', () => {
  it('suggests seeds when none are stored and runs the picked one', async () => {
    const run = deferred<unknown>();
    const fake = new FakeBridge({
      GetLastFanOutReport: () => ({ queries: [], covered_count: 0, weak_count: 0, gap_count: 0 }),
      GetCachedFanOutSeeds: () => ({ seeds: [] }),
      SuggestFanOutSeeds: () => ({ seeds: ['Best shoes for flat feet?', 'How to clean suede?'] }),
      RunFanOutAnalysis: () => run.promise,
    });
    await show();
    expect(fake.callsOf('SuggestFanOutSeeds')).toEqual([[3]]);
    expect(screen.getByText('No fan-out yet')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Regenerate with Gemini/ })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'How to clean suede?' }));
    expect((screen.getByLabelText('Seed question') as HTMLInputElement).value).toBe('How to clean suede?');
    fireEvent.click(screen.getByRole('button', { name: /Run fan-out/ }));
    expect(fake.callsOf('RunFanOutAnalysis')).toEqual([[3, 'How to clean suede?', false]]);
    await act(async () => run.resolve(report('How to clean suede?')));

    // Missing, then weak, then covered, each by ascending coverage.
    expect(tableQueries()).toEqual(['missing low', 'missing high', 'weak one', 'covered low', 'covered high']);
    // The target, else the best page; a stored page opens in the viewer.
    const row = (text: string) => screen.getAllByText(text).map((e) => e.closest('tr')).find(Boolean)!;
    expect(within(row('covered high')).getByText('https://shop.test/a').closest('a')!.getAttribute('href')).toBe('/property/3/page/pa');
    expect(within(row('weak one')).getByText('https://shop.test/b').closest('a')!.getAttribute('href')).toBe('/property/3/page/pb');
    expect(within(row('missing high')).getByTitle('Open https://shop.test/gone in the page viewer')).toBeTruthy();
    expect(screen.getByText('Simulated AI retrieval fan-outs (Gemini). Hybrid lexical coverage.')).toBeTruthy();

    const fixes = screen.getByRole('heading', { name: 'Pages to fix' }).closest('section')!;
    expect(within(fixes).getByText('No page of the site fits these queries')).toBeTruthy();
    expect(within(fixes).getAllByRole('listitem').map((li) => li.textContent)).toContain('missing low');

    const regenerate = screen.getByRole('button', { name: /Regenerate with Gemini/ });
    const forced = deferred<unknown>();
    fake.handle('RunFanOutAnalysis', () => forced.promise);
    fireEvent.click(regenerate);
    expect(fake.callsOf('RunFanOutAnalysis')).toEqual([
      [3, 'How to clean suede?', false],
      [3, 'How to clean suede?', true],
    ]);
    await act(async () => forced.resolve(report('How to clean suede?', { queries: [q('fresh', 'weak', 50)], covered_count: 0, weak_count: 1, gap_count: 0, pages_to_fix: [] })));
    expect(tableQueries()).toEqual(['fresh']);
    expect(screen.queryByRole('heading', { name: 'Pages to fix' })).toBeNull();
  });

  it('opens on the last report and the stored seeds without asking the model', async () => {
    const fake = new FakeBridge({
      GetLastFanOutReport: () => report('Stored seed?', { cached: true, used_embeddings: true }),
      GetCachedFanOutSeeds: () => ({ seeds: ['Stored seed?'], cached: true }),
      SuggestFanOutSeeds: () => ({ seeds: [], message: 'No seed questions returned — try again or type your own question.' }),
    });
    await show();
    expect(fake.callsOf('SuggestFanOutSeeds')).toEqual([]);
    expect((screen.getByLabelText('Seed question') as HTMLInputElement).value).toBe('Stored seed?');
    expect(screen.getByText('Lexical + semantic')).toBeTruthy();
    // Asking again without an answer keeps the seeds and says why.
    fireEvent.click(screen.getByRole('button', { name: /Regenerate seeds/ }));
    await act(async () => {});
    expect(screen.getByText('No seed questions returned — try again or type your own question.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Stored seed?' })).toBeTruthy();
  });

  it('shows a failed run inline and keeps the seed', async () => {
    new FakeBridge({
      GetLastFanOutReport: () => ({ queries: null }),
      GetCachedFanOutSeeds: () => ({ seeds: ['A?'] }),
      RunFanOutAnalysis: () => { throw new Error('generate fan-outs: relay down'); },
    });
    await show();
    fireEvent.change(screen.getByLabelText('Seed question'), { target: { value: 'My own question' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Run fan-out/ })));
    expect(screen.getByRole('alert').textContent).toBe('Could not run the fan-out: generate fan-outs: relay down');
    expect((screen.getByLabelText('Seed question') as HTMLInputElement).value).toBe('My own question');
  });
});

describe('fan-out order', () => {
  it('puts unknown bands with the missing ones and keeps ties in report order', () => {
    const rows = [q('c', 'covered', 70), q('x', '', 10, { covered: false }), q('m1', 'missing', 10), q('w', 'weak', 36)];
    expect(orderQueries(rows).map((r) => r.query)).toEqual(['x', 'm1', 'w', 'c']);
  });
});
