import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { HreflangView } from './HreflangView';
import { Reports } from './Reports';

const A = 'https://example.com/en';
const B = 'https://example.com/de';
const C = 'https://example.com/fr';

// As the back end sends it: keys left out when empty.
const report = {
  clusters: [
    { urls: [B, A, C], langs: ['de', 'en', 'fr'] },
    { urls: ['https://example.com/solo', 'https://other.example/x'] },
  ],
  issues: [
    { type: 'conflicting_lang', source_url: A, target_url: A, message: 'Conflicting hreflang languages for the same URL: en, x-default', severity: 'error' },
    { type: 'missing_return', source_url: A, target_url: B, lang: 'de', message: `Missing return tag: ${A} points to ${B} (de) but target does not point back`, severity: 'error' },
    { type: 'uncrawlable_target', source_url: A, target_url: C, lang: 'fr', message: `Hreflang target is not crawlable (HTTP 404): ${C}`, severity: 'error' },
    { type: 'uncrawlable_target', source_url: 'https://example.com/solo', target_url: 'https://other.example/x', lang: 'en', message: 'Hreflang target was not crawled: https://other.example/x', severity: 'warning' },
  ],
};

async function show(propertyID = 7) {
  await act(async () => {
    render(<HreflangView propertyID={propertyID} />);
  });
}

const table = (title: string) => screen.getByRole('heading', { name: title }).closest('section') as HTMLElement;
const bodyRows = (section: HTMLElement) => within(section).getAllByRole('row').slice(1);
const stat = (label: string) => screen.getByText(label, { selector: '.stat-label' }).parentElement!.querySelector('.stat-value')!.textContent;

describe('hreflang report', () => {
  it('asks for the property, counts the findings and filters them by type', async () => {
    const fake = new FakeBridge({ GetHreflangReport: () => report });
    await show(7);
    expect(fake.callsOf('GetHreflangReport')).toEqual([[7]]);
    expect(stat('Clusters')).toBe('2');
    expect(stat('Errors')).toBe('3');
    expect(stat('Warnings')).toBe('1');

    const issues = table('Issues');
    expect(bodyRows(issues)).toHaveLength(4);
    fireEvent.click(within(issues).getByRole('button', { name: 'Broken targets (2)' }));
    const broken = bodyRows(issues);
    expect(broken).toHaveLength(2);
    expect(broken.map((r) => within(r).getAllByRole('cell')[1].textContent)).toEqual(['Broken target', 'Broken target']);
    fireEvent.click(within(issues).getByRole('button', { name: 'Missing return links (1)' }));
    expect(within(bodyRows(issues)[0]).getByText(/but target does not point back/)).toBeTruthy();
    fireEvent.click(within(issues).getByRole('button', { name: 'Conflicts (1)' }));
    expect(within(bodyRows(issues)[0]).getByText('Conflicting languages')).toBeTruthy();

    // Largest cluster first; a cluster of targets never crawled has no languages.
    const clusters = bodyRows(table('Clusters'));
    expect(clusters.map((r) => within(r).getAllByRole('cell')[0].textContent)).toEqual(['3', '2']);
    expect(within(clusters[0]).getAllByRole('listitem').map((li) => li.textContent)).toEqual([B, A, C]);
    expect(within(clusters[1]).getByText('none crawled')).toBeTruthy();
  });

  it('opens an address in the browser', async () => {
    const fake = new FakeBridge({ GetHreflangReport: () => report });
    await show();
    await act(async () => {
      fireEvent.click(within(table('Clusters')).getAllByRole('button', { name: `Open ${C} in the browser` })[0]);
    });
    expect(fake.opened).toEqual([C]);
  });

  it('says so when no page declares alternates', async () => {
    new FakeBridge({ GetHreflangReport: () => ({ clusters: null, issues: null }) });
    await show();
    expect(screen.getByText('No hreflang annotations found')).toBeTruthy();
  });

  it('shows a failure and loads again on refresh', async () => {
    let fail = true;
    const fake = new FakeBridge({
      GetHreflangReport: () => {
        if (fail) throw new Error('database not available');
        return report;
      },
    });
    await show();
    expect(screen.getByRole('alert').textContent).toBe('database not available');
    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    });
    expect(fake.callsOf('GetHreflangReport')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(stat('Clusters')).toBe('2');
  });
});

describe('reports page', () => {
  it('opens on the first report built; each tab shows its report; reports not built yet say so', async () => {
    new FakeBridge({
      GetHreflangReport: () => report,
      ListBrokenLinksForProperty: () => ({ results: [], total: 0, page: 1, limit: 50 }),
      ListRedirectsForProperty: () => ({ results: [], total: 0, page: 1, limit: 50 }),
    });
    await act(async () => {
      render(
        <MemoryRouter initialEntries={['/property/7/reports']}>
          <Routes>
            <Route path="/property/:id" element={<Outlet context={property({ id: 7 })} />}>
              <Route path="reports" element={<Reports />} />
            </Route>
          </Routes>
        </MemoryRouter>,
      );
    });
    expect(screen.getByRole('tab', { name: 'Broken links' }).getAttribute('aria-selected')).toBe('true');
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Redirects' }));
    });
    expect(screen.getByRole('heading', { name: 'Check more URLs' })).toBeTruthy();
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Hreflang' }));
    });
    expect(stat('Clusters')).toBe('2');
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Unlinked mentions' }));
    });
    expect(screen.getByText('Not available yet')).toBeTruthy();
  });
});
