// The known crawlers of the access-log reader, in report order, with the
// colour each is drawn in.
import type { BotVisitDay } from '../../bridge/botvisits';

export const knownBots = [
  { id: 'googlebot', label: 'Googlebot', colour: '#2563eb' },
  { id: 'bingbot', label: 'Bingbot', colour: '#0891b2' },
  { id: 'gptbot', label: 'GPTBot', colour: '#16a34a' },
  { id: 'claudebot', label: 'ClaudeBot', colour: '#d97706' },
  { id: 'perplexity', label: 'PerplexityBot', colour: '#7c3aed' },
  { id: 'ccbot', label: 'CCBot', colour: '#db2777' },
  { id: 'ai2bot', label: 'AI2Bot', colour: '#65a30d' },
  { id: 'bytespider', label: 'Bytespider', colour: '#dc2626' },
];

export const botLabel = (id: string) => knownBots.find((b) => b.id === id)?.label ?? id;
export const botColour = (id: string) => knownBots.find((b) => b.id === id)?.colour ?? '#6b7280';

// One row per day with a column per crawler (0 where it made no visit that
// day), days in order; the crawlers that appear, in report order.
export function pivotDays(days: BotVisitDay[]): { rows: Record<string, string | number>[]; bots: string[] } {
  const seen = new Set(days.map((d) => d.bot));
  const bots = [...knownBots.map((b) => b.id).filter((id) => seen.has(id)), ...[...seen].filter((id) => !knownBots.some((b) => b.id === id))];
  const byDay = new Map<string, Record<string, string | number>>();
  for (const d of days) {
    let row = byDay.get(d.day);
    if (!row) {
      row = { day: d.day, ...Object.fromEntries(bots.map((b) => [b, 0])) };
      byDay.set(d.day, row);
    }
    row[d.bot] = (Number(row[d.bot]) || 0) + d.hits;
  }
  return { rows: [...byDay.values()].sort((a, b) => String(a.day).localeCompare(String(b.day))), bots };
}
