// End-to-end: a crawl started from the sidebar against the real back end.
//
//   node tests/e2e/crawl_start.mjs <path to quorvatel-devserver>
//
// A loopback site of a dozen linked pages is added through the front end's
// own form; "Start crawl" in the sidebar must turn the crawl bar to running,
// show progress while the crawl is under way, and go back to idle when the
// crawl is complete. Every page must then be in the database file once.
// One page holds its answer until the test has seen the running bar, so the
// mid-crawl state is caught without racing the crawl.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { fail, launchBrowser, run, startServer } from './devbridge.mjs';

const outDir = process.env.QV_TEST_OUTPUT ?? 'build/test-output/e2e';
mkdirSync(outDir, { recursive: true });

// "/" and /page-1 .. /page-11: each page links on to the next, back home and
// (from the home page) to an address off the site, which must not be crawled.
const paths = ['/', ...Array.from({ length: 11 }, (_, i) => `/page-${i + 1}`)];
const held = '/page-6';
let releaseHeld;
const heldAnswer = new Promise((r) => (releaseHeld = r));
let heldArrived;
const heldRequested = new Promise((r) => (heldArrived = r));
const requests = [];

const site = createServer(async (req, res) => {
  const path = req.url.split('?')[0];
  requests.push(path);
  const at = paths.indexOf(path);
  if (at < 0) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not here');
    return;
  }
  // The form's icon lookup reads the home page too: only the crawl meets the hold.
  if (path === held) {
    heldArrived();
    await heldAnswer;
  }
  const next = paths[at + 1];
  const links = [`<a href="/">Home</a>`];
  if (next) links.push(`<a href="${next}">Next</a>`);
  if (path === '/') links.push('<a href="https://elsewhere.invalid/">Elsewhere</a>', '<a href="/page-3#part">Part</a>');
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!doctype html><html><head><title>Loopback ${path}</title></head><body><h1>${path}</h1>${links.join(' ')}</body></html>`);
});
await new Promise((r) => site.listen(0, '127.0.0.1', r));
const siteURL = `http://127.0.0.1:${site.address().port}/`;
const expected = paths.map((p) => (p === '/' ? siteURL.slice(0, -1) : siteURL.slice(0, -1) + p)).sort();

// The progress fill has finished moving (or the bar has already cleared).
function settled() {
  const fill = document.querySelector('[data-testid=sidebar] .crawl-bar .progress-fill');
  return !fill || fill.getAnimations().length === 0;
}

const server = startServer(process.argv[2]);
const { token } = server;
try {
  await run(server, async (state) => {
    const base = await server.ready;
    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(() => {
      // The crawl bar's estimate, 0 while the bar shows none.
      window.progress = () =>
        Number(document.querySelector('[data-testid=sidebar] .crawl-bar [role=progressbar]')?.getAttribute('aria-valuenow') ?? 0);
      // The full bar shows for under a second; on a loaded machine a poll can
      // miss it, a mutation observer cannot.
      window.reachedFull = false;
      new MutationObserver(() => {
        if (window.progress() === 100) window.reachedFull = true;
      }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-valuenow'] });
    });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    await page.goto(`${base}/?token=${token}`);
    await page.getByRole('button', { name: 'Add a new property' }).click({ timeout: 20000 });
    await page.getByPlaceholder('e.g. My Blog').fill('Crawl Site');
    await page.getByPlaceholder('https://www.example.com').fill(siteURL);
    await page.getByRole('button', { name: 'Add property' }).click();
    await page.waitForURL(/#\/property\/\d+$/, { timeout: 20000 });

    // The sidebar's bar (the dashboard shown beside it has one of its own).
    const bar = page.getByTestId('sidebar').locator('.crawl-bar');
    await bar.getByRole('button', { name: 'Start crawl' }).click({ timeout: 20000 });

    // Running: the bar turns on, its status names the page the crawl is
    // waiting for, and its estimate rises while the page is held.
    await heldRequested;
    await bar.getByRole('button', { name: 'Stop' }).waitFor({ timeout: 20000 });
    await bar.locator('.crawl-status', { hasText: held }).waitFor({ timeout: 20000 });
    await page.waitForFunction((seen) => progress() > seen, 0, { timeout: 20000 });
    const first = await page.evaluate(() => progress());
    await page.waitForFunction((seen) => progress() > seen, first, { timeout: 20000 });
    await page.waitForFunction(settled, null, { timeout: 20000 });
    await page.screenshot({ path: join(outDir, 'crawl-running.png') });
    releaseHeld();

    // Complete: the bar fills, then returns to idle.
    await page.waitForFunction(() => window.reachedFull, null, { timeout: 30000 });
    await page.waitForFunction(settled, null, { timeout: 20000 });
    await page.screenshot({ path: join(outDir, 'crawl-done.png') });
    await bar.getByRole('button', { name: 'Start crawl' }).waitFor({ timeout: 20000 });

    // The database file: every page once, nothing from off the site.
    const dbFile = join(server.home, '.config', 'quorvanel', 'quorvanel.db');
    const rows = execFileSync('sqlite3', ['-readonly', dbFile, 'SELECT url, COUNT(*) FROM scrape_results GROUP BY url ORDER BY url'], {
      encoding: 'utf8',
    })
      .trim()
      .split('\n');
    const want = expected.map((u) => `${u}|1`);
    if (JSON.stringify(rows) !== JSON.stringify(want)) fail(`stored pages ${JSON.stringify(rows)}, want ${JSON.stringify(want)}`);
    for (const p of paths) {
      const n = requests.filter((r) => r === p).length;
      if (p !== '/' && n !== 1) fail(`${p} was fetched ${n} times`);
    }
    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: crawl started from the sidebar, stored every page once: ok');
  });
} finally {
  releaseHeld();
  site.closeAllConnections();
  site.close();
}
