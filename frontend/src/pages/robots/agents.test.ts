import { describe, expect, it } from 'vitest';
import { agentOptions, crawlOptionLabel, pathOf, testedAgent, type AgentChoice } from './agents';

describe('robots tester agents', () => {
  it('tests the option, the typed text or the crawl agent, and Quorvatel when that is empty', () => {
    const googlebot = agentOptions.find((o) => o.value === 'googlebot')!.agent;
    const cases: [AgentChoice, string, string, string][] = [
      ['googlebot', 'typed', 'Crawl/1', googlebot],
      ['all', '', '', '*'],
      ['quorvatel', '', '', 'Quorvatel'],
      ['custom', '  MyBot/2 ', '', 'MyBot/2'],
      ['custom', '', 'Crawl/1', 'Quorvatel'],
      ['custom', '   ', '', 'Quorvatel'],
      ['crawl', 'typed', 'Crawl/1', 'Crawl/1'],
      ['crawl', 'typed', ' ', 'Quorvatel'],
    ];
    for (const [choice, custom, crawl, want] of cases) expect(testedAgent(choice, custom, crawl), choice + '/' + custom).toBe(want);
    expect(googlebot).toContain('Googlebot/2.1');
    for (const o of agentOptions.slice(0, 5)) expect(o.agent.toLowerCase(), o.label).toContain(o.label.toLowerCase().replace('bot', ''));
  });

  it('labels the crawl option with the start of the configured agent', () => {
    expect(crawlOptionLabel('')).toBe('Property crawl UA');
    expect(crawlOptionLabel('Mozilla/5.0 (X11; Linux x86_64) Chrome')).toBe('Property crawl UA (Mozilla/5.0 (X11; Linux …)');
    expect(pathOf('https://a.test/private/x?y=1')).toBe('/private/x?y=1');
    expect(pathOf('nope')).toBe('nope');
  });
});
