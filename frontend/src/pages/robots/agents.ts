// The user agents the robots tester offers, and the agent text each choice
// sends to the back end.
import { userAgentPresets } from '../settings/crawlForm';

export type AgentChoice =
  | 'googlebot'
  | 'bingbot'
  | 'gptbot'
  | 'claudebot'
  | 'perplexity'
  | 'all'
  | 'quorvatel'
  | 'crawl'
  | 'custom';

// The crawler texts are the same as the crawl settings' presets.
const preset = (label: string): string =>
  userAgentPresets.flatMap((g) => g.options).find((o) => o.label === label)?.value ?? label;

export const agentOptions: { value: AgentChoice; label: string; agent: string }[] = [
  { value: 'googlebot', label: 'Googlebot', agent: preset('Googlebot') },
  { value: 'bingbot', label: 'Bingbot', agent: preset('Bingbot') },
  { value: 'gptbot', label: 'GPTBot', agent: preset('OpenAI GPTBot') },
  { value: 'claudebot', label: 'ClaudeBot', agent: preset('Anthropic ClaudeBot') },
  { value: 'perplexity', label: 'PerplexityBot', agent: preset('PerplexityBot') },
  { value: 'all', label: 'All crawlers (*)', agent: '*' },
  { value: 'quorvatel', label: 'Quorvatel', agent: 'Quorvatel' },
  { value: 'crawl', label: 'Property crawl UA', agent: '' },
  { value: 'custom', label: 'Custom…', agent: '' },
];

// The agent tested for a choice: the option's own text, the typed text
// (trimmed) for "Custom…", the configured crawl agent for "Property crawl
// UA"; whichever comes out empty is "Quorvatel".
export function testedAgent(choice: AgentChoice, custom: string, crawlAgent: string): string {
  let agent: string;
  if (choice === 'custom') agent = custom.trim();
  else if (choice === 'crawl') agent = crawlAgent;
  else agent = agentOptions.find((o) => o.value === choice)?.agent ?? '';
  return agent.trim() === '' ? 'Quorvatel' : agent;
}

// The label of the crawl-agent option: the start of the configured agent.
export function crawlOptionLabel(crawlAgent: string): string {
  return crawlAgent.trim() === '' ? 'Property crawl UA' : `Property crawl UA (${crawlAgent.slice(0, 24)}…)`;
}

// The path of an address for a quick-test button; the address itself when it
// does not parse.
export function pathOf(address: string): string {
  try {
    const u = new URL(address);
    return u.pathname + u.search;
  } catch {
    return address;
  }
}
