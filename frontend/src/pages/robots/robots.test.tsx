import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FakeBridge, property } from '../../test/fakeBridge';
import { RobotsView } from './RobotsTxt';
import type { Property } from '../../bridge/types';

const site = property({ id: 4, url: 'https://example.com' }) as unknown as Property;

const verdict = (url: string, agent: string) => ({
  url, user_agent: agent, allowed: false, path: '/private/a', matched_disallow: '/private',
  message: `Disallowed for ${agent} — matched Disallow: /private`, has_robots_txt: true,
});

function fake(over: Record<string, (...a: any[]) => unknown> = {}) {
  return new FakeBridge({
    GetPropertyRobotsTxt: () => 'User-agent: *\nDisallow: /private\n',
    GetPropertyCrawlConfig: () => ({ user_agent: '', headers: null, js_rendering: false, browser_path: '', scope: 'registrable' }),
    ListResultsWithSEOVerificationErrorsForProperty: () => ({
      results: [
        { ID: 'a', URL: 'https://example.com/private/a', Title: 'Private A' },
        { ID: 'b', URL: 'https://example.com/private/b?x=1', Title: '' },
      ],
      total: 2, page: 1, limit: 25,
    }),
    TestRobotsURL: (_id: number, url: string, agent: string) => verdict(url, agent),
    GetAIBotAccessReport: () => ({ has_robots_txt: true, urls_sampled: 0, urls_total: 0, agents: [], ai_blocked_vs_google: [] }),
    GetBotVisitReport: () => ({ has_data: false, total_hits: 0, unique_urls: 0, agents: [], top_paths: [], google_only: [],
      valuable_unvisited_ai: [], message: 'Import an access log.' }),
    ...over,
  });
}

async function show() {
  await act(async () => {
    render(<RobotsView property={site} />);
  });
}

describe('robots.txt page', () => {
  it('lists the disallowed pages and tests one with the chosen agent', async () => {
    const bridge = fake();
    await show();
    expect(screen.getByTestId('robots-file').textContent).toBe('User-agent: *\nDisallow: /private\n');
    expect(bridge.callsOf('ListResultsWithSEOVerificationErrorsForProperty')).toEqual([[4, 1, 25, 'robots', 'warning']]);
    expect(screen.getByText('Showing 2 of 2 URLs')).toBeTruthy();
    // Quick tests are labelled with the paths; a page without title shows its address.
    expect(screen.getByRole('button', { name: '/private/b?x=1' })).toBeTruthy();
    const untitled = screen.getByRole('button', { name: /^https:\/\/example.com\/private\/b\?x=1/ });

    fireEvent.change(screen.getByLabelText('User agent'), { target: { value: 'all' } });
    await act(async () => fireEvent.click(untitled));
    expect(bridge.callsOf('TestRobotsURL')).toEqual([[4, 'https://example.com/private/b?x=1', '*']]);
    const status = screen.getByRole('status');
    expect(within(status).getByText('Disallowed')).toBeTruthy();
    expect(within(status).getByText('Rule: Disallow: /private')).toBeTruthy();
    expect((screen.getByLabelText('URL or path') as HTMLInputElement).value).toBe('https://example.com/private/b?x=1');
  });

  it('tests Quorvatel for an empty custom agent and offers no crawl agent when none is set', async () => {
    const bridge = fake();
    await show();
    const crawlOption = screen.getByRole('option', { name: 'Property crawl UA' }) as HTMLOptionElement;
    expect(crawlOption.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('User agent'), { target: { value: 'custom' } });
    fireEvent.change(screen.getByLabelText('Custom user agent'), { target: { value: '   ' } });
    fireEvent.change(screen.getByLabelText('URL or path'), { target: { value: '  /private/a ' } });
    await act(async () => fireEvent.submit(screen.getByRole('button', { name: 'Test URL' })));
    expect(bridge.callsOf('TestRobotsURL')).toEqual([[4, '/private/a', 'Quorvatel']]);
    // A blank address asks nothing.
    fireEvent.change(screen.getByLabelText('URL or path'), { target: { value: ' ' } });
    await act(async () => fireEvent.submit(screen.getByRole('button', { name: 'Test URL' })));
    expect(bridge.callsOf('TestRobotsURL')).toHaveLength(1);
  });

  it('shows failures inline and the missing-file texts', async () => {
    fake({
      GetPropertyRobotsTxt: () => '  \n',
      GetPropertyCrawlConfig: () => ({ user_agent: 'MyCrawler/1.0 (+https://example.com/bot)' }),
      ListResultsWithSEOVerificationErrorsForProperty: () => ({ results: null, total: 0, page: 1, limit: 25 }),
      TestRobotsURL: () => ({ url: 'https://example.com', user_agent: 'MyCrawler/1.0 (+https://example.com/bot)', allowed: true,
        message: 'No robots.txt found — crawlers are not blocked by robots rules.', has_robots_txt: false }),
    });
    await show();
    expect(screen.getByText('No robots.txt file was found at the root of this domain.')).toBeTruthy();
    expect(screen.getByText('No URLs in the latest crawl were flagged as disallowed by robots.txt.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('User agent'), { target: { value: 'crawl' } });
    expect(screen.getByRole('option', { name: 'Property crawl UA (MyCrawler/1.0 (+https://…)' })).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Test URL' })));
    await waitFor(() => expect(screen.getByText('No robots.txt on this domain — all paths are treated as allowed.')).toBeTruthy());
    expect(screen.queryByText(/^Path:/)).toBeNull();
  });

  it('reports a failed load and a failed test', async () => {
    fake({
      GetPropertyRobotsTxt: () => { throw new Error('dial tcp: refused'); },
      TestRobotsURL: () => { throw new Error('invalid URL: parse "x": bad'); },
    });
    await show();
    expect(screen.getByRole('alert').textContent).toBe('Failed to load robots.txt: dial tcp: refused');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Test URL' })));
    expect(screen.getByText('invalid URL: parse "x": bad')).toBeTruthy();
  });
});
