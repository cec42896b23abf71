// End-to-end: two crawls of a loopback site that changes between them (a
// page removed from the links, a page turned 404, a title changed, a lost
// canonical, a new page), the second started from the dashboard's own crawl
// bar; then the dashboard's cards, charts and change alerts (robots.txt and
// the sitemaps changed after the last crawl), the Monitoring page and the
// Compare crawls page's result.
//
//   node tests/e2e/dashboard_compare.mjs <path to quorvatel-devserver> [screenshot.png]
//
// Screenshots go to $QV_TEST_OUTPUT (else beside the given screenshot):
// dashboard.png, monitoring.png, compare.png.
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { call, fail, launchBrowser, nextEvent, run, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
if (outDir) mkdirSync(outDir, { recursive: true });
const shot = (page, name) => (outDir ? page.screenshot({ path: join(outDir, name), fullPage: true }) : null);

// The site as it is at each crawl: path -> [status, title, links, extra head].
const before = {
  '/': [200, 'Home', ['/a', '/b', '/c', '/gone']],
  '/a': [200, 'Alpha', ['/']],
  '/b': [200, 'Before the change', ['/']],
  '/c': [200, 'Canonical page', ['/'], (root) => `<link rel="canonical" href="${root}/c">`],
  '/gone': [200, 'Soon removed', ['/']],
};
const after = {
  '/': [200, 'Home', ['/a', '/b', '/c', '/new']],
  '/b': [200, 'After the change', ['/']],
  '/c': [200, 'Canonical page', ['/']],
  '/new': [200, 'A new page', ['/']],
};
let pages = before;
let robots = 'User-agent: *\nAllow: /\n';
let sitemapCount = 40;

const site = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname.replace(/(.)\/$/, '$1');
  const root = `http://${req.headers.host}`;
  const send = (status, type, body) => {
    res.writeHead(status, { 'Content-Type': type });
    res.end(body);
  };
  if (path === '/robots.txt') return send(200, 'text/plain', robots + `Sitemap: ${root}/sitemap.xml\n`);
  if (path === '/sitemap.xml')
    return send(200, 'application/xml',
      '<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">' +
      Array.from({ length: sitemapCount }, (_, i) => `<url><loc>${root}/listed-${i}</loc></url>`).join('') +
      '</urlset>');
  const p = pages[path];
  if (!p) return send(404, 'text/html', '<!DOCTYPE html><html><head><title>Not found</title></head><body>Not found</body></html>');
  const [status, title, links, head] = p;
  send(status, 'text/html; charset=utf-8',
    `<!DOCTYPE html><html lang="en"><head><title>${title}</title><meta name="description" content="About ${title}.">` +
    `${head ? head(root) : ''}</head><body><h1>${title}</h1><p>Some words about ${title} for the reader of this page.</p>` +
    `<ul>${links.map((l) => `<li><a href="${l}">${l}</a></li>`).join('')}</ul></body></html>`);
});

// The snapshot is the post-crawl work's fifth step, after crawl:complete.
async function snapshotsReach(base, propertyID, n) {
  for (let i = 0; i < 200; i++) {
    const list = (await call(server, base, 'ListCrawlSnapshots', propertyID)) ?? [];
    if (list.length >= n) return list;
    await new Promise((r) => setTimeout(r, 100));
  }
  fail(`fewer than ${n} snapshots after the crawl`);
}

await run(server, async (state) => {
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  try {
    await body(state);
  } finally {
    site.closeAllConnections();
    site.close();
  }
});

async function body(state) {
  const root = `http://127.0.0.1:${site.address().port}`;
  const base = await server.ready;
  const created = await call(server, base, 'CreateProperty', 'Changing Site', root + '/');
  const id = created.id;

  const first = nextEvent(server, base, 'crawl:complete');
  await first.open;
  await call(server, base, 'StartCrawl', id, root + '/');
  await first.event;
  await snapshotsReach(base, id, 1);

  state.browser = await launchBrowser(server);
  const page = await state.browser.newPage({ viewport: { width: 1280, height: 1000 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/?token=${server.token}#/property/${id}`);
  const main = page.locator('main');
  const stat = (label) => main.locator('.stat-card', { has: page.locator('.stat-label', { hasText: label }) }).locator('.stat-value');
  await stat('Pages crawled').getByText('5', { exact: true }).waitFor({ timeout: 30000 });

  // The second crawl, from the dashboard's own crawl bar.
  pages = after;
  const second = nextEvent(server, base, 'crawl:complete');
  await second.open;
  await main.getByRole('button', { name: 'Start crawl' }).click();
  await second.event;
  await snapshotsReach(base, id, 2);
  await stat('Pages crawled').getByText('6', { exact: true }).waitFor({ timeout: 30000 });

  // After the crawl: robots.txt changes and the sitemap loses addresses; the
  // refreshes store them and the alerts compare with the crawl's baseline.
  robots = 'User-agent: *\nDisallow: /private/\n';
  sitemapCount = 30;
  await call(server, base, 'GetPropertyRobotsTxt', id);
  await call(server, base, 'RefreshPropertySitemaps', id);
  const report = await call(server, base, 'GetChangeAlertsForProperty', id);
  const titles = report.alerts.map((a) => a.title);
  if (JSON.stringify(titles) !== JSON.stringify(['robots.txt changed', 'Sitemap URL count dropped'])) fail('alerts: ' + JSON.stringify(titles));

  await page.reload();
  await stat('Pages crawled').getByText('6', { exact: true }).waitFor({ timeout: 30000 });
  await stat('Non-200 pages').getByText('1', { exact: true }).waitFor({ timeout: 5000 });
  for (const chart of ['Pages by status code', 'SEO issues by severity', 'Issues by category', 'Pages by number of redirects'])
    await main.locator(`figure[aria-label="${chart}"] svg.recharts-surface`).first().waitFor({ timeout: 10000 });
  await main.getByText('robots.txt changed').waitFor({ timeout: 10000 });
  await main.getByText('Sitemap URLs fell from 40 to 30 (25%). URLs may have been removed or sitemaps failed to refresh.').waitFor({ timeout: 5000 });
  await shot(page, 'dashboard.png');

  await page.goto(`${base}/?token=${server.token}#/property/${id}/monitoring`);
  await page.getByRole('heading', { name: 'Monitoring' }).first().waitFor({ timeout: 20000 });
  await main.getByText('robots.txt changed').waitFor({ timeout: 10000 });
  await main.getByText(/^Baseline from /).waitFor({ timeout: 5000 });
  await shot(page, 'monitoring.png');

  // Compare: the newest two by default, the older as A.
  await page.goto(`${base}/?token=${server.token}#/property/${id}/compare`);
  await main.getByRole('button', { name: 'Compare', exact: true }).click({ timeout: 20000 });
  await stat('Pages compared').getByText('6', { exact: true }).waitFor({ timeout: 20000 });
  await stat('New broken').getByText('1', { exact: true }).waitFor({ timeout: 5000 });
  await stat('New in B').getByText('1', { exact: true }).waitFor({ timeout: 5000 });
  const table = main.locator('table').nth(1);
  const row = (path) => table.locator('tbody tr', { hasText: root + path });
  await row('/a').getByText('New broken').waitFor({ timeout: 5000 });
  await row('/b').getByText('Title changed').waitFor({ timeout: 5000 });
  await row('/new').getByText('New in B').waitFor({ timeout: 5000 });
  if ((await row('/gone').count()) !== 0) fail('an unchanged page is listed among the changed ones');
  await shot(page, 'compare.png');

  // Taking one by hand: a blank label becomes "Snapshot".
  await main.getByRole('button', { name: 'Create snapshot' }).click();
  await main.locator('table').first().getByText('Snapshot', { exact: true }).waitFor({ timeout: 10000 });
  if (errors.length) fail('page errors: ' + errors.join('; '));
}
