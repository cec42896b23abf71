// The Site Graph page in Debian's chromium, opened from the property's
// dashboard as a user opens it (after the start-up splash has gone): the
// time from the click to the graph's first frame and until its layout has
// settled (the page's "Arranging…" gone), and the longest main-thread task in
// that time, for the PostgreSQL manual (crawled from loopback, as a user
// would) and for generated sites of 5,000 and 100,000 pages. Each site is
// opened twice: cold (first visit), then warm (back to the dashboard and to
// the graph again, its answer fetched again).
//
//   node bench/graph_page.mjs [path to quorvatel-devserver] [rounds]   (default build/release/quorvatel-devserver, 1)
//
// Prints one line per visit: pages and links drawn (of all), answer size,
// first draw, settled and answering input again once the settled frame is
// out (ms after the click), and the longest main-thread task in that time.
import { createServer } from 'node:http';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { call, databaseOf, generateLinkedSite, launchBrowser, nextEvent, run, startServer } from '../tests/e2e/devbridge.mjs';

const server = startServer(process.argv[2] ?? 'build/release/quorvatel-devserver');
const rounds = Number(process.argv[3] ?? 1);
const sql = databaseOf(server);
const docDir = '/usr/share/doc/postgresql-doc-15/html';

async function visit(page, id) {
  await page.evaluate(() => {
    performance.clearMarks();
    window.__longest = 0;
    window.__from = performance.now();
  });
  await page.evaluate((route) => (location.hash = route), `#/property/${id}/graph`);
  await page.waitForFunction(() => performance.getEntriesByName('site-graph-settled').length > 0, null, { timeout: 600000 });
  // The page answers input again once the settled frame is out: a task
  // queued from the next frame's callback runs after that frame.
  const free = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(Math.round(performance.now() - window.__from))))));
  const v = await page.evaluate(() => {
    const at = (name) => Math.round(performance.getEntriesByName(name)[0].startTime - window.__from);
    const bytes = Math.max(0, ...performance.getEntriesByType('resource').filter((r) => r.name.endsWith('/api/call') && r.startTime >= window.__from).map((r) => r.decodedBodySize));
    return { firstDraw: at('site-graph-first-draw'), settled: at('site-graph-settled'), longest: Math.round(window.__longest), bytes };
  });
  return { ...v, free };
}

async function measure(browser, base, id, label) {
  const page = await browser.newPage({ viewport: { width: 1360, height: 900 } });
  await page.addInitScript(() => {
    window.__longest = 0;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
  });
  await page.goto(`${base}/?token=${server.token}#/property/${id}`);
  await page.locator('.app-root:not([hidden])').waitFor({ timeout: 60000 });
  for (const kind of ['cold', 'warm']) {
    if (kind === 'warm') {
      await page.evaluate((route) => (location.hash = route), `#/property/${id}`);
      await page.getByRole('heading', { name: 'Site Graph' }).waitFor({ state: 'detached' });
    }
    const v = await visit(page, id);
    const counts = await page.locator('.graph-toolbar .table-count').innerText();
    console.log(`${label} (${kind}): ${counts}; answer ${(v.bytes / 1048576).toFixed(1)} MiB; first draw ${v.firstDraw} ms, settled ${v.settled} ms, ` +
      `answering input ${v.free} ms after the click; longest task ${v.longest} ms`);
  }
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
    for (let r = 0; r < rounds; r++) await measure(state.browser, base, p.id, 'PostgreSQL manual');
  } else console.log('PostgreSQL manual: postgresql-doc-15 is not installed');

  for (const pages of [5000, 100000]) {
    const p = await call(server, base, 'CreateProperty', `Generated ${pages}`, `https://gen.example/${pages}`);
    generateLinkedSite(sql, p.id, pages);
    for (let r = 0; r < rounds; r++) await measure(state.browser, base, p.id, `Generated ${pages.toLocaleString()} pages`);
  }
});
