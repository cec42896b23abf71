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

async function showReports() {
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
}

describe('reports page', () => {
  it('opens on the first report built; each tab shows its report', async () => {
    new FakeBridge({
      GetHreflangReport: () => report,
      ListBrokenLinksForProperty: () => ({ results: [], total: 0, page: 1, limit: 50 }),
      ListRedirectsForProperty: () => ({ results: [], total: 0, page: 1, limit: 50 }),
    });
    await showReports();
    expect(screen.getByRole('tab', { name: 'Broken links' }).getAttribute('aria-selected')).toBe('true');
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Redirects' }));
    });
    expect(screen.getByRole('heading', { name: 'Check more URLs' })).toBeTruthy();
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Hreflang' }));
    });
    expect(stat('Clusters')).toBe('2');
  });

  it('finds the pages that mention words without linking to a page', async () => {
    const page = (id: string, url: string, title: string) => ({ ID: id, URL: url, Title: title, Description: '', status_code: 200,
      redirect_chain: [], seo_verification_errors: [], security_verification_errors: [], accessibility_verification_errors: [], hreflang_links: [], webmcp_tools: [] });
    const fake = new FakeBridge({
      ListBrokenLinksForProperty: () => ({ results: [], total: 0, page: 1, limit: 50 }),
      SearchUnlinkedMentions: (_id: number, words: string) =>
        words === 'nothing here'
          ? { results: null, total: 0, page: 1, limit: 50 }
          : { results: [page('p1', 'https://example.com/blog/a', 'Boots guide'), page('p2', 'https://example.com/faq', '')], total: 2, page: 1, limit: 50 },
    });
    await showReports();
    await act(async () => {
      fireEvent.mouseDown(screen.getByRole('tab', { name: 'Unlinked mentions' }));
    });
    // The target starts as the property's own address; nothing is asked before a search.
    expect((screen.getByLabelText('Page that should be linked') as HTMLInputElement).value).toBe('https://example.com/');
    fireEvent.change(screen.getByLabelText('Page that should be linked'), { target: { value: ' https://example.com/boots ' } });
    fireEvent.change(screen.getByLabelText('Words on the page'), { target: { value: '  winter boots ' } });
    expect(fake.callsOf('SearchUnlinkedMentions')).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Find pages' }));
    });
    expect(fake.callsOf('SearchUnlinkedMentions')).toEqual([[7, 'winter boots', 'https://example.com/boots', 1, 50]]);
    expect(screen.getByRole('link', { name: 'Boots guide' }).getAttribute('href')).toBe('/property/7/page/p1');
    // A page without a title is listed by its address.
    expect(screen.getByRole('link', { name: 'https://example.com/faq' })).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Words on the page'), { target: { value: 'nothing here' } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Find pages' }));
    });
    expect(screen.getByText('No unlinked mentions')).toBeTruthy();
  });
});
