import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '../../test/fakeBridge';
import { AIBotAccessCard, LiveBotVisitsCard, importOutcome } from './BotCards';
import { pivotDays } from '../botvisits/bots';

const agent = (id: string, label: string, allowed: number, blocked: number) =>
  ({ id, label, user_agent: `${label}/1.0`, allowed_count: allowed, blocked_count: blocked });
const visits = (id: string, label: string, hits: number, urls = 1, e4 = 0, e5 = 0) =>
  ({ id, label, hit_count: hits, url_count: urls, error_4xx: e4, error_5xx: e5 });

const noData = {
  has_data: false, total_hits: 0, unique_urls: 0, agents: [], top_paths: [], google_only: [], valuable_unvisited_ai: [],
  message: 'Import an access log (nginx/Apache Combined or Cloudflare JSON) to see which AI bots hit your pages.',
};
const withData = {
  has_data: true, total_hits: 9, unique_urls: 3,
  agents: [visits('googlebot', 'Googlebot', 0, 0), visits('bingbot', 'Bingbot', 0, 0), visits('gptbot', 'GPTBot', 6, 2, 1, 1),
    visits('claudebot', 'ClaudeBot', 3, 1), visits('ccbot', 'CCBot', 0, 0)],
  top_paths: [{ url: 'https://example.com/a', path: '/a', hit_count: 5, bots: ['gptbot', 'claudebot'] }],
  google_only: [],
  valuable_unvisited_ai: [{ url: 'https://example.com/b', path: '/b', hit_count: 0, inlinks: 7 }],
  last_import: { file_name: 'access.log', hit_count: 9, imported_at: '2024-05-01T10:00:00Z', format_hint: 'json' },
};

async function show(node: React.ReactNode) {
  await act(async () => {
    render(<MemoryRouter>{node}</MemoryRouter>);
  });
}

describe('AI bot access card', () => {
  it('shows each crawler, the pages open to Googlebot only and tests one', async () => {
    new FakeBridge({
      GetAIBotAccessReport: () => ({
        has_robots_txt: true, urls_sampled: 40, urls_total: 90,
        agents: [agent('googlebot', 'Googlebot', 40, 0), agent('gptbot', 'GPTBot', 30, 10), agent('claudebot', 'ClaudeBot', 39, 1)],
        ai_blocked_vs_google: [{ url: 'https://example.com/docs/x?y=1', path: '/docs/x', googlebot_allowed: true,
          blocked_by: ['GPTBot', 'ClaudeBot'], matched_rules: { GPTBot: '/docs' } }],
        message: 'Compared 40 of 90 crawled URLs (cap 2000).',
      }),
    });
    const onTest = vi.fn();
    await show(<AIBotAccessCard propertyID={3} onTest={onTest} />);
    const cards = screen.getByTestId('ai-agents');
    expect(within(cards).getByText('open')).toBeTruthy();
    expect(within(cards).getByText('10 blocked')).toBeTruthy();
    expect(within(cards).getByText('30 allowed · 25% blocked')).toBeTruthy();
    expect(within(cards).getByText('39 allowed · 3% blocked')).toBeTruthy();
    expect(cards.querySelector('.highlight')?.textContent).toContain('Googlebot');
    expect(screen.getByText('Compared 40 of 90 crawled URLs (cap 2000).')).toBeTruthy();
    expect(screen.getByText('1 URL · sampled 40 crawled pages')).toBeTruthy();
    // One badge per blocking crawler; the rule where the report named one.
    expect(screen.getByText('GPTBot: /docs')).toBeTruthy();
    expect(document.querySelectorAll('.bot-row-badges .badge')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: /\/docs\/x/ }));
    expect(onTest).toHaveBeenCalledWith('https://example.com/docs/x?y=1');
  });

  it('shows a failure', async () => {
    new FakeBridge({ GetAIBotAccessReport: () => { throw new Error('app not initialised'); } });
    await show(<AIBotAccessCard propertyID={3} onTest={() => {}} />);
    expect(screen.getByRole('alert').textContent).toContain('app not initialised');
  });
});

describe('Live bot visits card', () => {
  it('imports, refuses a duplicate and clears', async () => {
    let report: object = noData;
    let answer: object = { file_name: 'access.log', hit_count: 9, duplicate: false, message: 'Imported 9 bot hits from access.log.' };
    const bridge = new FakeBridge({
      GetBotVisitReport: () => report,
      ImportBotAccessLog: () => {
        report = withData;
        return answer;
      },
      ClearBotAccessLogs: () => {
        report = noData;
      },
    });
    await show(<LiveBotVisitsCard propertyID={5} />);
    expect(screen.getByText(noData.message)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Import log' })));
    expect(bridge.callsOf('ImportBotAccessLog')).toEqual([[5]]);
    expect(screen.getByRole('status').textContent).toBe('Imported 9 bot hits from access.log.');
    expect(screen.getByText('Last import: access.log · 9 hits · json')).toBeTruthy();
    // Googlebot and GPTBot always, other crawlers only with hits.
    const cards = within(screen.getByTestId('visit-agents'));
    expect([...screen.getByTestId('visit-agents').querySelectorAll('.bot-agent-label')].map((e) => e.textContent))
      .toEqual(['Googlebot', 'GPTBot', 'ClaudeBot']);
    expect(cards.getByText('2 URLs · 2 errors')).toBeTruthy();
    expect(screen.getByText('7 inlinks')).toBeTruthy();
    expect(screen.getByRole('link', { name: /Open crawler visits/ })).toBeTruthy();

    answer = { file_name: 'access.log', hit_count: 9, duplicate: true };
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Import log' })));
    expect(screen.getByRole('status').textContent).toBe('Already imported.');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Clear' })));
    expect(screen.getByRole('status').textContent).toBe('Cleared imported bot hits.');
    expect(screen.getByText(noData.message)).toBeTruthy();
  });

  it('shows the progress of a large import', async () => {
    let finish!: (v: unknown) => void;
    const bridge = new FakeBridge({
      GetBotVisitReport: () => noData,
      ImportBotAccessLog: () => new Promise((r) => (finish = r)),
    });
    await show(<LiveBotVisitsCard propertyID={5} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Import log' })));
    await act(async () => {
      bridge.emit('botlogs:import_progress', { property_id: 9, file_name: 'other.log', total_bytes: 100, bytes_read: 10, lines_read: 1, hits: 1 });
      bridge.emit('botlogs:import_progress', { property_id: 5, file_name: 'big.log', total_bytes: 1000, bytes_read: 250, lines_read: 1200, hits: 40 });
    });
    const bar = screen.getByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe('25');
    expect(bar.textContent).toContain('Reading big.log: 1,200 lines, 40 bot hits');
    await act(async () => finish({ hit_count: 0, duplicate: false, message: 'No GPTBot/ClaudeBot/Googlebot/… hits found in this file.' }));
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('No GPTBot/ClaudeBot/Googlebot/… hits found in this file.');
  });
  it('cancels an import in progress', async () => {
    let finish!: (v: unknown) => void;
    const bridge = new FakeBridge({
      GetBotVisitReport: () => noData,
      ImportBotAccessLog: () => new Promise((r) => (finish = r)),
      CancelBotAccessLogImport: () => finish({ file_name: '', file_hash: '', hit_count: 0, lines_read: 0, skipped: 0, format_hint: '', duplicate: false, message: 'Import cancelled.' }),
    });
    await show(<LiveBotVisitsCard propertyID={5} />);
    expect(screen.queryByRole('button', { name: 'Cancel import' })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Import log' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel import' })));
    expect(bridge.callsOf('CancelBotAccessLogImport')).toEqual([[]]);
    expect(screen.getByRole('status').textContent).toBe('Import cancelled.');
    expect(screen.queryByRole('button', { name: 'Cancel import' })).toBeNull();
  });
});

describe('helpers', () => {
  it('words an import answer', () => {
    expect(importOutcome({ file_name: '', file_hash: '', hit_count: 4, lines_read: 0, skipped: 0, format_hint: '', duplicate: false }))
      .toBe('Imported 4 hits.');
  });

  it('pivots the visits per day into one row per day with a column per crawler', () => {
    const { rows, bots } = pivotDays([
      { day: '2024-05-02', bot: 'gptbot', hits: 2 },
      { day: '2024-05-01', bot: 'googlebot', hits: 5 },
      { day: '2024-05-02', bot: 'googlebot', hits: 1 },
    ]);
    expect(bots).toEqual(['googlebot', 'gptbot']);
    expect(rows).toEqual([
      { day: '2024-05-01', googlebot: 5, gptbot: 0 },
      { day: '2024-05-02', googlebot: 1, gptbot: 2 },
    ]);
  });
});
