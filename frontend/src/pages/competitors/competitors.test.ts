import { describe, expect, it } from 'vitest';
import { crawlStatusView, normalizeDomain } from './competitors';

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
