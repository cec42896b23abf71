// The Site Graph page in Debian's chromium: time from opening the page to the
// graph's first frame, and the longest main-thread task while the layout is
// refined, for the PostgreSQL manual (crawled from loopback, as a user would)
// and for generated sites of 5,000 and 100,000 pages.
//
//   node bench/graph_page.mjs [path to quorvatel-devserver]   (default build/release/quorvatel-devserver)
//
// Prints one line per site: pages and links drawn (of all), answer size,
// first draw (ms after navigation start, and after the graph's data was
// turned into the drawn graph), the longest main-thread task before the first
// draw (reading the answer, choosing what to draw) and in the 10 s after it
// (ms), and when the layout finished (ms, or "running" when it is still
// refining after 10 s). The start-up splash holds the page for its first
// 2.5 s.
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { call, databaseOf, generateLinkedSite, launchBrowser, nextEvent, run, startServer } from '../tests/e2e/devbridge.mjs';

const server = startServer(process.argv[2] ?? 'build/release/quorvatel-devserver');
const sql = databaseOf(server);
const docDir = '/usr/share/doc/postgresql-doc-15/html';

async function measure(browser, base, id, label) {
  const page = await browser.newPage({ viewport: { width: 1360, height: 900 } });
  await page.addInitScript(() => {
    window.__longest = 0;
    window.__longestBefore = 0;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) {
        if (performance.getEntriesByName('site-graph-first-draw').length) window.__longest = Math.max(window.__longest, e.duration);
        else window.__longestBefore = Math.max(window.__longestBefore, e.duration);
      }
    }).observe({ type: 'longtask', buffered: false });
  });
  await page.goto(`${base}/?token=${server.token}#/property/${id}/graph`);
  await page.waitForFunction(() => performance.getEntriesByName('site-graph-first-draw').length > 0, null, { timeout: 600000 });
  const firstDraw = await page.evaluate(() => performance.getEntriesByName('site-graph-first-draw')[0].startTime);
  const dataAt = await page.evaluate(() => performance.getEntriesByName('site-graph-data')[0].startTime);
  const bytes = await page.evaluate(() =>
    Math.max(0, ...performance.getEntriesByType('resource').filter((r) => r.name.endsWith('/api/call')).map((r) => r.decodedBodySize)));
  const t0 = Date.now();
  let done = null;
  while (Date.now() - t0 < 10000) {
    if (await page.locator('[data-laid-out="yes"]').count()) {
      done = Math.round(firstDraw + (Date.now() - t0));
      break;
    }
    await page.waitForTimeout(100);
  }
  const longest = await page.evaluate(() => window.__longest);
  const longestBefore = await page.evaluate(() => window.__longestBefore);
  const counts = await page.locator('.graph-toolbar .table-count').innerText();
  console.log(`${label}: ${counts}; answer ${(bytes / 1048576).toFixed(1)} MiB; first draw ${Math.round(firstDraw)} ms (${Math.round(firstDraw - dataAt)} ms after the data arrived); ` +
    `longest task before it ${Math.round(longestBefore)} ms, after it ${Math.round(longest)} ms; layout ${done === null ? 'running after 10 s' : `done at ${done} ms`}`);
  await page.close();
}

await run(server, async (state) => {
  const base = await server.ready;
  state.browser = await launchBrowser(server);

  if (existsSync(join(docDir, 'index.html'))) {
    const site = createServer((req, res) => {
      const name = new URL(req.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
      const file = join(docDir, name.replace(/\.\.+/g, ''));
      if (!existsSync(file)) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': name.endsWith('.css') ? 'text/css' : 'text/html' });
      res.end(readFileSync(file));
    });
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    const root = `http://127.0.0.1:${site.address().port}/`;
    const p = await call(server, base, 'CreateProperty', 'PostgreSQL manual', root + 'index.html');
    const complete = nextEvent(server, base, 'crawl:complete');
    await complete.open;
    await call(server, base, 'StartCrawl', p.id, root + 'index.html');
    await complete.event;
    site.close();
    await measure(state.browser, base, p.id, 'PostgreSQL manual');
  } else console.log('PostgreSQL manual: postgresql-doc-15 is not installed');

  for (const pages of [5000, 100000]) {
    const p = await call(server, base, 'CreateProperty', `Generated ${pages}`, `https://gen.example/${pages}`);
    generateLinkedSite(sql, p.id, pages);
    await measure(state.browser, base, p.id, `Generated ${pages.toLocaleString()} pages`);
  }
});
