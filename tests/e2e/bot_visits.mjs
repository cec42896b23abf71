// End-to-end: an access log imported through the open dialog of the dev
// bridge, the robots page's crawler cards and the crawler-visits view.
//
//   node tests/e2e/bot_visits.mjs <path to quorvatel-devserver> [screenshot.png]
//
// A loopback site of five pages whose robots.txt keeps GPTBot out of /docs
// is crawled through the bridge; the dev bridge is started with the log's
// path as the answer of its open dialog. Screenshots go to $QV_TEST_OUTPUT
// (else next to the given screenshot).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { browserPage, call, crawl, fail, listen, run, screenshotter, siteServer, startServer } from './devbridge.mjs';

const robots = 'User-agent: GPTBot\nDisallow: /docs\n';
const html = (title, body) =>
  `<!doctype html><html lang="en"><head><title>${title}</title></head><body><h1>${title}</h1>${body}</body></html>`;
const files = {
  '/robots.txt': ['text/plain', robots],
  '/': ['text/html', html('Home', '<a href="/docs/start">Start</a> <a href="/docs/api">API</a> <a href="/blog">Blog</a>')],
  '/docs/start': ['text/html', html('Start', '<a href="/docs/api">API</a> <a href="/blog">Blog</a>')],
  '/docs/api': ['text/html', html('API', '<a href="/">Home</a>')],
  '/blog': ['text/html', html('Blog', '<a href="/docs/api">API</a> <a href="/about">About</a>')],
  '/about': ['text/html', html('About', '<a href="/">Home</a>')],
};
const site = siteServer((path) => files[path]);
const siteBase = await listen(site);

// Three days of visits: Googlebot everywhere, GPTBot on the home page and an
// old address, ClaudeBot as JSON lines, a browser and a comment.
const uas = {
  google: 'Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)',
  gpt: 'Mozilla/5.0 (compatible; GPTBot/1.0; +https://openai.com/gptbot)',
  browser: 'Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0',
};
const lines = ['# access log'];
const combined = (day, hour, path, status, ua) =>
  `203.0.113.5 - - [${day}/May/2024:${hour}:00:00 +0000] "GET ${path} HTTP/1.1" ${status} 1200 "-" "${ua}"`;
for (const [day, n] of [['01', 3], ['02', 5], ['03', 2]]) {
  for (let i = 0; i < n; i++) {
    lines.push(combined(day, 10 + i, '/', 200, uas.google));
    lines.push(combined(day, 10 + i, '/docs/start', 200, uas.google));
  }
  lines.push(combined(day, 9, '/', 200, uas.gpt));
  lines.push(combined(day, 9, '/old-page', 404, uas.gpt));
  lines.push(combined(day, 8, '/', 200, uas.browser));
  lines.push(JSON.stringify({ ClientRequestUserAgent: 'ClaudeBot/1.0', ClientRequestPath: '/blog', EdgeResponseStatus: 200, EdgeStartTimestamp: `2024-05-${day}T12:00:00Z` }));
}
lines.push(combined('03', 20, '/docs/api', 503, uas.google));
const logDir = mkdtempSync(join(tmpdir(), 'qv-e2e-log-'));
const logPath = join(logDir, 'access.log');
writeFileSync(logPath, lines.join('\n') + '\n');

const shot = screenshotter();

const server = startServer(process.argv[2], ['--open-file', logPath]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Visited Site', siteBase + '/');
    const done = await crawl(server, base, created.id, siteBase + '/');
    if (!done || done.total < 5) fail('crawl ended with ' + JSON.stringify(done));
    // The post-crawl work stores robots.txt; wait until the report reads it.
    for (let i = 0; i < 100; i++) {
      const r = await call(server, base, 'GetAIBotAccessReport', created.id);
      if (r.has_robots_txt && r.urls_sampled >= 5) break;
      await new Promise((res) => setTimeout(res, 100));
    }

    const { page, errors } = await browserPage(state, server);

    await page.goto(`${base}/?token=${server.token}#/property/${created.id}/robots`);
    await page.getByRole('heading', { name: 'robots.txt', level: 1 }).waitFor({ timeout: 20000 });

    // AI bot access: GPTBot may not fetch the two /docs pages Googlebot may.
    const ai = page.locator('section.card').filter({ has: page.getByRole('heading', { name: 'AI bot access' }) });
    await ai.getByText('Open to Googlebot, blocked for AI').waitFor({ timeout: 20000 });
    await ai.getByText('2 URLs · sampled 5 crawled pages').waitFor({ timeout: 5000 });
    await ai.getByText('2 blocked', { exact: true }).waitFor({ timeout: 5000 });
    await ai.getByText('3 allowed · 40% blocked').waitFor({ timeout: 5000 });
    if ((await ai.getByText('GPTBot: /docs').count()) !== 2) fail('expected two GPTBot badges with their rule');
    // A listed page goes to the tester.
    await ai.getByRole('button', { name: /\/docs\/api/ }).click();
    await page.getByRole('status').filter({ hasText: 'URL: ' }).getByText(`URL: ${siteBase}/docs/api`).waitFor({ timeout: 10000 });

    // Live bot visits: empty, then the log through the dialog.
    const live = page.locator('section.card').filter({ has: page.getByRole('heading', { name: 'Live bot visits' }) });
    await live.getByText('Import an access log (nginx/Apache Combined or Cloudflare JSON) to see which AI bots hit your pages.').waitFor({ timeout: 20000 });
    await live.getByRole('button', { name: 'Import log' }).click();
    await live.getByText('Imported 30 bot hits from access.log.').waitFor({ timeout: 20000 });
    await live.getByText('Last import: access.log · 30 hits · combined').waitFor({ timeout: 10000 });
    await live.getByText('21 hits', { exact: true }).waitFor({ timeout: 5000 });
    await live.getByText('High-inlink pages with no AI bot hits').waitFor({ timeout: 5000 });
    await shot(page, 'bot-cards.png');
    // The same file again is refused.
    await live.getByRole('button', { name: 'Import log' }).click();
    await live.getByText('This file was already imported for this property.').waitFor({ timeout: 20000 });

    // The visits view, with its chart.
    await live.getByRole('link', { name: /Open crawler visits/ }).click();
    await page.getByRole('heading', { name: 'Crawler visits', level: 1 }).waitFor({ timeout: 20000 });
    await page.getByTestId('visits-chart').locator('.recharts-line').first().waitFor({ timeout: 20000 });
    await page.getByTestId('status-chart').locator('.recharts-bar-rectangle').first().waitFor({ timeout: 5000 });
    const stat = (label) => page.locator('.stat-card').filter({ hasText: label }).locator('.stat-value');
    if ((await stat('Hits').textContent()) !== '30') fail('hits shown as ' + (await stat('Hits').textContent()));
    if ((await stat('Fetched, not in the crawl').textContent()) !== '1') fail('not-in-crawl count wrong');
    const notInCrawl = page.locator('section.card').filter({ has: page.getByRole('heading', { name: 'Fetched but not in the crawl' }) });
    await notInCrawl.getByRole('cell', { name: '/old-page' }).waitFor({ timeout: 5000 });
    const never = page.locator('section.card').filter({ has: page.getByRole('heading', { name: 'Crawled pages crawlers never fetched' }) });
    await never.getByRole('link', { name: 'About' }).waitFor({ timeout: 5000 });
    await shot(page, 'bot-visits.png');

    // One crawler: GPTBot fetched two addresses.
    await page.getByLabel('Crawler').selectOption('gptbot');
    await page.waitForFunction(() => document.querySelector('.stat-card .stat-value')?.textContent === '6', null, { timeout: 10000 });
    await shot(page, 'bot-visits-gptbot.png');

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: access log import, crawler cards and visits view: ok');
  });
} finally {
  site.close();
  site.closeAllConnections?.();
  rmSync(logDir, { recursive: true, force: true });
}
