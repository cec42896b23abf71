// What the action plan page derives from a plan: its counts at a glance,
// the task filter, the tone of a section's marker and the plan's age.
import type { ActionPlanItem, PropertyActionPlan } from '../../bridge/assistant';

export function planCounts(plan: PropertyActionPlan) {
  let items = 0;
  let quickWins = 0;
  const pages = new Set<string>();
  const storedPages = new Set<string>();
  const screens = new Set<string>();
  for (const s of plan.sections) {
    items += s.items.length;
    if (/quick win/i.test(s.title)) quickWins += s.items.length;
    for (const i of s.items)
      for (const src of i.sources) {
        if (src.kind === 'page' && src.url) {
          pages.add(src.url);
          if (src.result_id) storedPages.add(src.url);
        } else if (src.kind === 'app' && src.route) screens.add(src.route);
      }
  }
  return {
    sections: plan.sections.length,
    items,
    quickWins,
    pages: pages.size,
    storedPages: storedPages.size,
    screens: screens.size,
  };
}

// A task matches when every word of the filter is in its title, details or
// source labels and addresses, without regard to case.
export function matchesItem(item: ActionPlanItem, filter: string): boolean {
  const words = filter.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const text = [item.title, item.details ?? '', ...item.sources.map((s) => `${s.label ?? ''} ${s.url ?? ''} ${s.route ?? ''}`)]
    .join(' ')
    .toLowerCase();
  return words.every((w) => text.includes(w));
}

// Quick wins stand out; the first sections come before the later ones.
export function sectionTone(title: string, index: number): 'good' | 'warn' | 'info' {
  if (/quick win/i.test(title)) return 'good';
  return index <= 1 ? 'warn' : 'info';
}

// "just now", "5 minutes ago", "3 hours ago", else the date and time.
export function ageText(then: Date, now: Date): string {
  const s = Math.max(0, Math.round((now.getTime() - then.getTime()) / 1000));
  if (s < 60) return 'just now';
  const m = Math.floor(s / 60);
  if (m < 60) return `${m} ${m === 1 ? 'minute' : 'minutes'} ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} ${h === 1 ? 'hour' : 'hours'} ago`;
  return `on ${then.toLocaleString()}`;
}
