// End-to-end: the Webpages list, the page viewer, the Verifications page and
// the Reports tabs over a crawled loopback site.
//
//   node tests/e2e/webpages_viewer.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The site is served from this script: a home page that nothing links back
// to (an orphan), a guide, an article whose JSON-LD lacks its author, two
// pages with the same text, a redirect to the guide and a missing page. The
// property is created and crawled through the bridge; the crawl's end is
// awaited on the event stream. Screenshots go to $QV_TEST_OUTPUT (else next
// to the given screenshot).
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { call, fail, launchBrowser, nextEvent, run, startServer } from './devbridge.mjs';

const html = (title, body, head = '') =>
  `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title} page">${head}` +
  `</head><body><h1>${title}</h1>${body}</body></html>`;
const same = '<p>The same paragraph about tide tables, twice over, word for word.</p><a href="/guide">Guide</a>';
const article =
  '<script type="application/ld+json">{"@context":"https://schema.org","@type":"Article","headline":"Beacons"}</script>';
const pages = {
  '/': html('Home', '<p>Welcome, keepers.</p><a href="/guide">Guide</a> <a href="/article">Article</a> ' +
    '<a href="/copy-a">Copy A</a> <a href="/copy-b">Copy B</a> <a href="/old">Old</a> <a href="/missing">Missing</a>'),
  '/guide': html('Lamp guide', '<p>How to trim a lighthouse lamp wick before the evening watch.</p><a href="/article">Article</a>'),
  '/article': html('Beacons of the coast', '<p>A history of beacons along the northern coast and the keepers who lit them.</p>' +
    '<a href="/guide">Guide</a>', article),
  '/copy-a': html('Tide tables', same),
  '/copy-b': html('Tide tables', same),
};
const site = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  if (path === '/old') {
    res.writeHead(301, { Location: '/guide' });
    res.end();
    return;
  }
  if (path === '/robots.txt') {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('User-agent: *\nAllow: /\n');
    return;
  }
  const body = pages[path];
  res.writeHead(body ? 200 : 404, { 'Content-Type': body ? 'text/html' : 'text/plain' });
  res.end(body ?? 'not found');
});
await new Promise((r) => site.listen(0, '127.0.0.1', r));
const root = `http://127.0.0.1:${site.address().port}`;

const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
if (outDir) mkdirSync(outDir, { recursive: true });
const shot = (page, name) => (outDir ? page.screenshot({ path: join(outDir, name), fullPage: true }) : null);

const server = startServer(process.argv[2]);

const rowTexts = async (locator) => (await locator.allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());

try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Keepers', root + '/');
    const complete = nextEvent(server, base, 'crawl:complete');
    await complete.open;
    await call(server, base, 'StartCrawl', created.id, root + '/');
    const done = await complete.event;
    if (!done || done.total < 6) fail('crawl ended with ' + JSON.stringify(done));

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const prop = `${base}/?token=${server.token}#/property/${created.id}`;

    // Webpages: every stored page, then a search and a sort.
    await page.goto(`${prop}/results`);
    const table = page.locator('.data-table table');
    const rows = table.locator('tbody tr');
    await table.getByText(root + '/article', { exact: true }).waitFor({ timeout: 20000 });
    const count = await rows.count();
    if (count < 6) fail(`Webpages shows ${count} rows: ${JSON.stringify(await rowTexts(rows))}`);
    const missingRow = rows.filter({ hasText: root + '/missing' });
    if (!(await missingRow.textContent()).includes('404')) fail('the missing page shows no 404');
    // The stored listing cannot order by words, so that header offers no
    // sort (one that ordered only the rows on screen would mislead); the
    // order menu sorts the whole property through the back end.
    if (await table.getByRole('button', { name: 'Words' }).count()) fail('the Words header offers a sort of one screen');
    await page.getByLabel('Order pages by').selectOption('oldest');
    await page.waitForFunction(
      (n) => document.querySelectorAll('.data-table tbody tr').length === n,
      count,
    );
    await shot(page, 'webpages.png');
    await page.getByLabel('Search pages').fill('lamp wick');
    await page.getByRole('button', { name: 'Search', exact: true }).click();
    await page.getByText('Best matches for “lamp wick” first.').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.data-table tbody tr').length === 1);
    const hit = await rows.first().textContent();
    if (!hit.includes(root + '/guide')) fail('search found ' + hit);
    await shot(page, 'webpages-search.png');

    // The viewer of the guide: its sections and the pages linking to it.
    await rows.first().click();
    await page.getByRole('heading', { name: 'Lamp guide', level: 1 }).waitFor({ timeout: 10000 });
    const links = page.getByRole('region', { name: 'Links' });
    await links.getByText(/^Pages linking here \((\d+)\)$/).waitFor();
    const linking = await links.getByText(/^Pages linking here/).textContent();
    if (!/\((3|4)\)/.test(linking)) fail('guide inlinks: ' + linking);
    await links.getByRole('button', { name: root + '/article' }).first().waitFor();
    for (const title of ['Overview', 'Findings', 'Security', 'Open Graph & Twitter'])
      await page.getByRole('region', { name: title }).waitFor();
    // The last crumb shows the page's title once the viewer has it.
    await page.locator('.breadcrumb', { hasText: 'Lamp guide' }).waitFor({ timeout: 10000 }).catch(() => {});
    const crumbs = await page.locator('.breadcrumb').textContent();
    if (!crumbs.includes('Webpages') || !crumbs.includes('Lamp guide')) fail('breadcrumb: ' + crumbs);
    await shot(page, 'page-viewer.png');
    // From an inlink to that page's own viewer.
    await links.getByRole('button', { name: root + '/article' }).first().click();
    await page.getByRole('heading', { name: 'Beacons of the coast', level: 1 }).waitFor({ timeout: 10000 });
    const structured = page.getByRole('region', { name: 'Structured data' });
    await structured.getByText(/author/i).first().waitFor();
    await shot(page, 'page-viewer-jsonld.png');

    // Verifications narrowed to JSON-LD warnings: the article only (the
    // other pages carry a JSON-LD info, that they have none).
    await page.goto(`${prop}/verifications`);
    await page.getByLabel('Category').selectOption('jsonld');
    await page.getByRole('button', { name: 'Warnings', exact: true }).click();
    const vrows = page.locator('.verification-table tbody tr');
    try {
      await page.waitForFunction(() => {
        const r = document.querySelectorAll('.verification-table tbody tr');
        return r.length === 1 && r[0].textContent.includes('Beacons');
      }, null, { timeout: 10000 });
    } catch {
      await shot(page, 'verifications-failed.png');
      fail('verification rows: ' + JSON.stringify(await rowTexts(vrows)));
    }
    if (!(await vrows.first().textContent()).includes('JSON-LD')) fail('verification row: ' + (await vrows.first().textContent()));
    await shot(page, 'verifications.png');

    // Each report tab with its rows.
    await page.goto(`${prop}/reports`);
    const tabs = [
      ['Broken links', (b) => b.getByRole('link', { name: root + '/missing', exact: true }), 'reports-broken.png'],
      ['Redirects', (b) => b.locator('.report-table tbody tr').filter({ hasText: '/old' }), 'reports-redirects.png'],
      ['Duplicates', (b) => b.getByText(root + '/copy-b', { exact: true }), 'reports-duplicates.png'],
      ['Orphan pages', (b) => b.getByRole('link', { name: root, exact: true }), 'reports-orphans.png'],
    ];
    for (const [tab, want, file] of tabs) {
      await page.getByRole('tab', { name: tab, exact: true }).click();
      const body = page.locator('.report-tab-body[data-state="active"]');
      try {
        await want(body).first().waitFor({ timeout: 10000 });
      } catch {
        fail(`${tab} rows: ${JSON.stringify(await rowTexts(body.locator('.report-table tbody tr')))}`);
      }
      await shot(page, file);
    }
    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: webpages, page viewer, verifications and report tabs over a crawled loopback site: ok');
  });
} finally {
  site.close();
}
