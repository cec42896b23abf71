import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Outlet, Route, Routes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { decodeProperty } from '../../bridge/decode';
import type { AnchorTextReport } from '../../bridge/linking';
import { FakeBridge, property } from '../../test/fakeBridge';
import InternalLinking, { AnchorsView } from './InternalLinking';

// "Home" on 1,167 links of which the report carries the first 20; the
// figures come from the whole property, not from the rows carried.
const link = (i: number, text: string, issue: string) => ({
  from_url: `https://e.test/p${i}`, to_url: 'https://e.test/', anchor_text: text, issue_type: issue,
});
const report = (groupCount: number): AnchorTextReport => ({
  total_links: 11202, empty_count: 8, generic_count: 40, overused_count: 1167,
  groups: [
    { anchor_text: 'Home', issue_type: 'overused', links: 1167, linking_pages: 1160, targets: 2 },
    { anchor_text: 'here', issue_type: 'generic', links: 40, linking_pages: 12, targets: 30 },
    { anchor_text: '', issue_type: 'empty', links: 8, linking_pages: 8, targets: 1 },
  ],
  group_count: groupCount,
  rows: [
    ...Array.from({ length: 20 }, (_, i) => link(i, 'Home', 'overused')),
    ...Array.from({ length: 20 }, (_, i) => link(i, 'here', 'generic')),
    ...Array.from({ length: 8 }, (_, i) => link(i, '', 'empty')),
  ],
});

const cells = () => [...document.querySelectorAll('tbody tr')].map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent));

describe('anchor texts', () => {
  it('shows each text with its links, pages and targets over the whole property', () => {
    render(<MemoryRouter><AnchorsView report={report(3)} /></MemoryRouter>);
    expect(cells()[0]).toEqual(['“Home”', 'Overused', '1,167', '1,160', '2']);
    expect(cells()[2]).toEqual(['(no text)', 'Empty', '8', '8', '1']);
    fireEvent.click(screen.getByText('“Home”'));
    expect(screen.getByText('1,167 links from 1,160 pages to 2 targets; the first 20 are listed.')).toBeTruthy();
    // The whole list came: headers sort it.
    fireEvent.click(screen.getByRole('button', { name: 'Targets' }));
    expect(cells()[0][0]).toBe('(no text)');
  });

  it('says when only the most used texts came and offers no header sort over them', () => {
    render(<MemoryRouter><AnchorsView report={report(213)} /></MemoryRouter>);
    expect(screen.getByText('The 3 most used of 213 flagged anchor texts are listed, most links first.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Links' })).toBeNull();
    expect(cells().map((c) => c[0])).toEqual(['“Home”', '“here”', '(no text)']);
  });
});

describe('linking figures', () => {
  // The view lists the top 50 hub pages (the client report its top 6): a
  // full list says it is the top of a longer one, not the number of hubs.
  it.each([
    [50, 'Top 50 hub pages', 'Hub pages (top 50)'],
    [7, 'Hub pages', 'Hub pages (7)'],
  ])('%i hub pages listed read %j', async (n, label, tab) => {
    const hub = (i: number) => ({ url: `https://e.test/h${i}`, title: '', inlinks: 3, outlinks: 1, gsc_clicks: 0, ga_sessions: 0, hub_score: 30 });
    new FakeBridge({
      GetAnchorTextReportForProperty: () => report(3),
      GetHubPagesForProperty: () => Array.from({ length: n }, (_, i) => hub(i)),
      GetLinkOpportunitiesForProperty: () => [],
    });
    await act(async () => {
      render(
        <MemoryRouter initialEntries={['/property/1/linking']}>
          <Routes>
            <Route path="/property/:id" element={<Outlet context={decodeProperty(property())} />}>
              <Route path="linking" element={<InternalLinking />} />
            </Route>
          </Routes>
        </MemoryRouter>,
      );
    });
    expect(screen.getByText(label, { selector: '.stat-label' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: tab })).toBeTruthy();
    expect(screen.getByText(/used 8\+ times, to one target or many/)).toBeTruthy();
  });
});
