// What an issue filed from a finding says: the trackers a user has set up,
// the title and Markdown body drafted for each place a finding can be filed
// from, and the key shown for the created issue.
import type { Integrations, Property, Result, VerificationIssue } from '../../bridge/types';
import { categoryLabel, severityLabel } from '../findings';

export type Tracker = 'jira' | 'linear';

export const trackerLabel: Record<Tracker, string> = { jira: 'Jira', linear: 'Linear' };

export interface IssueDraft {
  title: string;
  body: string;
}

// The trackers switched on in the integrations setting, Jira first. The back
// end names anything that is still missing when an issue is filed.
export function configuredTrackers(m: Integrations): Tracker[] {
  return (['jira', 'linear'] as Tracker[]).filter((t) => m[t]?.enabled === 'true');
}

// The issue key of a created issue's address: the Jira key after "/browse/",
// the Linear identifier after "/issue/"; else the last path segment.
export function issueKey(address: string): string {
  let path = address;
  try {
    path = new URL(address).pathname;
  } catch {
    // not an absolute address: read it as a path
  }
  const parts = path.split('/').filter(Boolean).map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return p;
    }
  });
  for (const marker of ['browse', 'issue']) {
    const at = parts.lastIndexOf(marker);
    if (at >= 0 && at + 1 < parts.length) return parts[at + 1];
  }
  return parts[parts.length - 1] ?? address;
}

// The property as a title names it: its name, else its address, else its id.
export function propertyLabel(p: Pick<Property, 'id' | 'name' | 'url'>): string {
  return p.name.trim() || p.url.trim() || `Property ${p.id}`;
}

// Markdown text that shows as written: the characters that would start
// emphasis, links, code or HTML are escaped.
export function mdText(s: string): string {
  return s.replace(/[\\`*_[\]<>|#]/g, (c) => '\\' + c).replace(/\s+/g, ' ').trim();
}

// An address as a Markdown link (angle brackets keep spaces and parentheses
// inside it from ending the link).
export function mdLink(url: string): string {
  return `<${url.replace(/[<>\s]/g, encodeURIComponent)}>`;
}

const plural = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;

export function crawlOnlyDraft(p: Pick<Property, 'id' | 'name' | 'url'>, urls: string[]): IssueDraft {
  return {
    title: `Add ${urls.length} crawl-only URLs to sitemap for ${propertyLabel(p)}`,
    body: [
      'These pages were found while crawling but are not listed in any sitemap. Add the ones that should be indexed to the sitemap:',
      '',
      ...urls.map((u) => `- ${mdLink(u)}`),
    ].join('\n'),
  };
}

export function findingLine(i: VerificationIssue, withCategory: boolean): string {
  const where = [withCategory && i.category ? categoryLabel(i.category) : '', i.field ? `\`${i.field.replace(/`/g, '')}\`` : '']
    .filter(Boolean)
    .join(' · ');
  return `- **${severityLabel(i.severity)}**${where ? ` (${where})` : ''}: ${mdText(i.message)}`;
}

// The page's address, title and status, one paragraph each (so that they
// stay on their own lines both as Markdown and as plain text).
function pageHead(page: Pick<Result, 'URL' | 'Title' | 'status_code'>): string {
  return [
    `**Page:** ${mdLink(page.URL)}`,
    ...(page.Title ? [`**Title:** ${mdText(page.Title)}`] : []),
    ...(typeof page.status_code === 'number' && page.status_code ? [`**Status:** ${page.status_code}`] : []),
  ].join('\n\n');
}

// One page's findings of one kind ("SEO", "Security", "Accessibility").
export function pageFindingsDraft(page: Pick<Result, 'URL' | 'Title' | 'status_code'>, kindLabel: string,
  issues: VerificationIssue[], withCategory: boolean): IssueDraft {
  const title = issues.length === 1
    ? `${issues[0].message.trim()} on ${page.URL}`
    : `Fix ${plural(issues.length, `${kindLabel} finding`)} on ${page.URL}`;
  return {
    title,
    body: [
      pageHead(page),
      '',
      `**${kindLabel} findings:**`,
      '',
      ...issues.map((i) => findingLine(i, withCategory)),
    ].join('\n'),
  };
}

// The page viewer's findings: every kind that has any, one section each.
export function pageViewerDraft(page: Pick<Result, 'URL' | 'Title' | 'status_code'>,
  groups: { label: string; issues: VerificationIssue[]; withCategory: boolean }[]): IssueDraft {
  const filled = groups.filter((g) => g.issues.length > 0);
  const total = filled.reduce((n, g) => n + g.issues.length, 0);
  const only = filled.length === 1 ? filled[0] : null;
  if (only) return pageFindingsDraft(page, only.label, only.issues, only.withCategory);
  return {
    title: `Fix ${plural(total, 'finding')} on ${page.URL}`,
    body: [
      pageHead(page),
      ...filled.flatMap((g) => ['', `**${g.label} findings:**`, '', ...g.issues.map((i) => findingLine(i, g.withCategory))]),
    ].join('\n'),
  };
}

// A report list: its name ("Broken pages"), what its rows are ("broken
// pages"), how many it has in all, and the rows shown, each one Markdown line.
export function reportListDraft(p: Pick<Property, 'id' | 'name' | 'url'>, list: string, noun: string, total: number,
  lines: string[]): IssueDraft {
  const more = total > lines.length ? ['', `Showing ${lines.length.toLocaleString('en-US')} of ${total.toLocaleString('en-US')}; the rest are in the ${list} report.`] : [];
  return {
    title: `Fix ${total.toLocaleString('en-US')} ${noun} on ${propertyLabel(p)}`,
    body: [`**${list}** (${total.toLocaleString('en-US')}):`, '', ...lines.map((l) => `- ${l}`), ...more].join('\n'),
  };
}
