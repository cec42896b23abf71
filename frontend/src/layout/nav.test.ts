import { describe, expect, it } from 'vitest';
import { headerTitle, isActive, sidebarSections } from './nav';
import { decodeProperty } from '../bridge/decode';
import { property } from '../test/fakeBridge';

const valid = (s: string) => ({ String: s, Valid: true });

function shown(over: Record<string, unknown>) {
  const sections = sidebarSections(decodeProperty(property({ id: 5, ...over })));
  return Object.fromEntries(sections.map((s) => [s.title, s.entries.map((e) => e.label)]));
}

describe('sidebar', () => {
  it('lists every section in order for a fully connected property', () => {
    const s = shown({ gsc_site_url: valid('sc-domain:example.com'), ga_property_id: valid('123') });
    expect(Object.keys(s)).toEqual(['Overview', 'SEO & content', 'Crawl data', 'Integrations', 'Settings']);
    expect(s['Overview']).toEqual(['Dashboard', 'Webpages', 'Action plan', 'Chat']);
    expect(s['SEO & content']).toEqual([
      'Verifications', 'Reports', 'Indexation', 'Templates', 'Internal linking', 'Query fan-outs',
      'Schema & SERP', 'Monitoring', 'Entities', 'Competitors',
    ]);
    expect(s['Crawl data']).toEqual(['Site Graph', 'Compare crawls', 'Sitemaps', 'robots.txt', 'llms.txt', 'In Search']);
    expect(s['Integrations']).toEqual(['Search Console', 'Analytics']);
    expect(s['Settings']).toEqual(['Settings']);
  });

  it.each([
    ['no integrations', {}, undefined, true],
    ['Search Console only', { gsc_site_url: valid('https://e/') }, ['Search Console'], true],
    ['Analytics only', { ga_property_id: valid('9') }, ['Analytics'], true],
    ['an invalid null text', { ga_property_id: { String: '9', Valid: false } }, undefined, true],
    ['no address and no Search Console', { url: '' }, undefined, false],
    ['Search Console without address', { url: '', gsc_site_url: valid('x') }, ['Search Console'], true],
  ])('%s', (_name, over, integrations, indexation) => {
    const s = shown(over);
    expect(s['Integrations']).toEqual(integrations);
    expect(s['SEO & content'].includes('Indexation')).toBe(indexation);
    expect(s['SEO & content'].includes('Monitoring')).toBe(indexation);
  });

  it('uses the lower-cased label as path when none is given', () => {
    const entries = sidebarSections(decodeProperty(property({ id: 5 }))).flatMap((s) => s.entries);
    const to = Object.fromEntries(entries.map((e) => [e.label, e.to]));
    expect(to['Dashboard']).toBe('/property/5');
    expect(to['Verifications']).toBe('/property/5/verifications');
    expect(to['robots.txt']).toBe('/property/5/robots');
    expect(to['llms.txt']).toBe('/property/5/llm-txt');
    expect(to['In Search']).toBe('/property/5/in-search');
  });

  it.each([
    ['/property/5', 'Dashboard'],
    ['/property/5/results', 'Webpages'],
    ['/property/5/page/abc', 'Webpages'],
    ['/page/abc', 'Webpages'],
    ['/property/5/robots', 'robots.txt'],
    ['/property/5/reports/extra', 'Reports'],
  ])('on %s the active entry is %s', (path, label) => {
    const entries = sidebarSections(decodeProperty(property({ id: 5 }))).flatMap((s) => s.entries);
    expect(entries.filter((e) => isActive(e, path, 5)).map((e) => e.label)).toEqual([label]);
  });
});

describe('header title', () => {
  it.each([
    ['results', 'Webpages'], ['page/x', 'Webpages'], ['verifications', 'Verifications'], ['reports', 'Reports'],
    ['sitemaps', 'Sitemaps'], ['entities', 'Entities'], ['monitoring', 'Monitoring'], ['chat', 'Chat'],
    ['settings', 'Settings'], ['indexation', 'Indexation'], ['templates', 'Templates'], ['competitors', 'Competitors'],
    ['robots', 'robots.txt'], ['llm-txt', 'llms.txt'], ['in-search', 'In Search'], ['search-console', 'Search Console'],
    ['analytics', 'Analytics'], ['plan', 'Action plan'], ['linking', 'Internal linking'], ['fanouts', 'Query fan-outs'],
    ['schema', 'Schema & SERP'], ['compare', 'Compare crawls'], ['graph', 'Site Graph'], ['', 'Dashboard'],
    ['unknown', 'Dashboard'],
  ])('/property/3/%s gives %s', (rest, want) => {
    expect(headerTitle(`/property/3/${rest}`)).toBe(want);
  });
});
