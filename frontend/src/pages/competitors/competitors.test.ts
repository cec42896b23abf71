import { describe, expect, it } from 'vitest';
import { compareValueText, crawlStatusView, normalizeDomain, pageSpeedTargets } from './competitors';

describe('normalizeDomain', () => {
  // The same clean-up the back end applies when the list is saved, so the
  // page can tell a repeat before it sends one.
  it.each([
    ['Example.COM', 'example.com'],
    ['  https://www.Example.com/blog/post?x=1  ', 'example.com'],
    ['http://www.example.com', 'example.com'],
    ['example.com:8080', 'example.com:8080'],
    ['example.com:8080/shop', 'example.com'],
    ['https://[::1]:9000/x', '::1'],
    ['https://', ''],
    ['www.', ''],
  ])('%s -> %s', (typed, want) => expect(normalizeDomain(typed)).toBe(want));
});

describe('crawlStatusView', () => {
  it.each([
    [undefined, 'Not crawled'],
    ['pending', 'Queued'],
    ['crawling', 'Crawling'],
    ['complete', 'Crawled'],
    ['error', 'Error'],
  ])('%s reads %s', (status, label) =>
    expect(crawlStatusView({ domain: 'a.test', source: 'manual', crawl_status: status }).label).toBe(label),
  );
});

describe('compareValueText', () => {
  // The linking metrics kept in tenths show one decimal; others as stored.
  it.each([
    [35, 'avg_inlinks', '3.5'],
    [0, 'generic_anchors', '0.0'],
    [-7, 'avg_inlinks', '-0.7'],
    [-15, 'generic_anchors', '-1.5'],
    [35, 'hub_pages', '35'],
  ])('%d as %s -> %s', (v, key, want) => expect(compareValueText(v, key)).toBe(want));
});

describe('pageSpeedTargets', () => {
  it('runs each home page once and skips sites without an address', () =>
    expect(
      pageSpeedTargets([{ page_url: 'https://a.test/' }, { page_url: '' }, { page_url: 'https://a.test/' }, { page_url: 'https://b.test/' }]),
    ).toEqual(['https://a.test/', 'https://b.test/']));
});
