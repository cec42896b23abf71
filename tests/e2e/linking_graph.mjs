// End-to-end: the internal-linking views over a property crawled from a
// loopback site that this script serves itself: the Internal linking tables,
// the Site Graph drawn with a node clicked and its side panel filled, and the
// Reports page's Site structure tab with both trees expanded and searched.
//
//   node tests/e2e/linking_graph.mjs <path to quorvatel-devserver> [screenshot.png]
//
// Screenshots go to $QV_TEST_OUTPUT (else beside the given screenshot):
// linking-anchors.png, linking-hubs.png, linking-opportunities.png,
// graph.png, graph-panel.png, structure-directory.png, structure-crawl.png.
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { call, fail, launchBrowser, nextEvent, run, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
if (outDir) mkdirSync(outDir, { recursive: true });
const shot = (page, name) => (outDir ? page.screenshot({ path: join(outDir, name), fullPage: true }) : null);
const dbFile = join(server.env.XDG_CONFIG_HOME, 'quorvanel', 'quorvanel.db');
const sql = (text) => execFileSync('sqlite3', ['-bail', dbFile], { input: '.timeout 5000\n' + text });

// The audited site: a home page, a docs section whose pages all carry a
// "Docs" link back (an overused anchor), "click here" and image-only links,
// and two guides that share a title without linking to each other.
const docs = Array.from({ length: 9 }, (_, i) => `/docs/page-${i + 1}`);
const pages = {
  '/': { title: 'Acme Home', links: [['/docs/', 'Documentation'], ['/blog/', 'Blog'], ['/pricing', 'click here'], ['/about', '<img src="/logo.png" alt="About">']] },
  '/docs': { title: 'Documentation', links: docs.map((d, i) => [d, `Chapter ${i + 1}`]).concat([['/', 'Home']]) },
  '/blog': { title: 'Blog', links: [['/blog/setup-guide', 'Read more'], ['/blog/old-setup-guide', 'here'], ['/', 'Home']] },
  '/blog/setup-guide': { title: 'Setup guide', links: [['/', 'Home'], ['/pricing', 'Pricing']] },
  '/blog/old-setup-guide': { title: 'Setup guide', links: [['/', 'Home']] },
  '/pricing': { title: 'Pricing', links: [['/', 'Home'], ['/missing', 'An old offer']] },
  '/about': { title: 'About Acme', links: [['/', 'Home']] },
};
for (const d of docs) pages[d] = { title: `Docs ${d.slice(-1)}`, links: [['/docs/', 'Docs'], ['/', 'Home']] };

const site = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname.replace(/(.)\/$/, '$1');
  const p = pages[path];
  if (path === '/robots.txt') {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    return res.end('User-agent: *\nAllow: /\n');
  }
  if (!p) {
    res.writeHead(404, { 'Content-Type': 'text/html' });
    return res.end('<html><head><title>Not found</title></head><body>gone</body></html>');
  }
  const links = p.links.map(([href, text]) => `<li><a href="${href}">${text}</a></li>`).join('');
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!DOCTYPE html><html lang="en"><head><title>${p.title}</title><meta name="description" content="${p.title}."></head>` +
    `<body><h1>${p.title}</h1><p>Words about ${p.title} for the reader of this page.</p><ul>${links}</ul></body></html>`);
});

await run(server, async (state) => {
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  const root = `http://127.0.0.1:${site.address().port}`;
  const base = await server.ready;
  const created = await call(server, base, 'CreateProperty', 'Acme', root + '/');
  const id = created.id;
  const complete = nextEvent(server, base, 'crawl:complete');
  await complete.open;
  await call(server, base, 'StartCrawl', id, root + '/');
  await complete.event;
  // Search Console clicks for the newer guide, as the cache would hold them.
  sql(`INSERT INTO analytics_page_cache (property_id, url, source, clicks) VALUES (${id}, '${root}/blog/setup-guide', 'gsc', 42);`);

  state.browser = await launchBrowser(server);
  const page = await state.browser.newPage({ viewport: { width: 1360, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('response', (r) => r.status() >= 400 && errors.push(`${r.status()} ${r.url()} ${r.request().postData() ?? ''}`));
  const open = (path) => page.goto(`${base}/?token=${server.token}#/property/${id}/${path}`);

  // ---- Internal linking
  await open('linking');
  await page.getByRole('heading', { name: 'Internal linking' }).waitFor({ timeout: 20000 });
  const stat = (label) => page.locator('.stat-card', { hasText: label }).locator('.stat-value').innerText();
  await page.locator('.stat-card', { hasText: 'Generic anchors' }).waitFor({ timeout: 20000 });
  if ((await stat('Empty anchors')) !== '1') fail('empty anchors: ' + (await stat('Empty anchors')));
  if ((await stat('Generic anchors')) !== '3') fail('generic anchors: ' + (await stat('Generic anchors')));
  if ((await stat('Overused anchors')) === '0') fail('no overused anchor');
  await page.getByRole('row', { name: /“click here”/ }).click();
  const detail = page.locator('.anchor-detail');
  await detail.getByText('Pages behind “click here”').waitFor({ timeout: 5000 });
  await detail.getByRole('link', { name: root + '/pricing' }).waitFor({ timeout: 5000 });
  await shot(page, 'linking-anchors.png');
  await page.getByRole('button', { name: /^Overused/ }).click();
  await page.getByRole('row', { name: /“Docs”/ }).waitFor({ timeout: 5000 });
  if (await page.getByRole('row', { name: /“click here”/ }).count()) fail('the overused filter shows a generic anchor');

  await page.getByRole('tab', { name: /Hub pages/ }).click();
  const hubRows = page.locator('[role="tabpanel"] tbody tr');
  await hubRows.first().waitFor({ timeout: 5000 });
  const firstHub = await hubRows.first().innerText();
  if (!firstHub.includes(root + '/docs') && !firstHub.includes('Acme Home')) fail('top hub page: ' + firstHub);
  await shot(page, 'linking-hubs.png');

  await page.getByRole('tab', { name: /Link opportunities/ }).click();
  const opp = page.locator('[role="tabpanel"] tbody tr', { hasText: 'setup guide' });
  await opp.waitFor({ timeout: 5000 });
  const oppText = await opp.innerText();
  if (!oppText.includes(root + '/blog/old-setup-guide') || !oppText.includes('42')) fail('opportunity row: ' + oppText);
  await shot(page, 'linking-opportunities.png');
  // A table's address leads to the page viewer of the stored page.
  const href = await opp.getByRole('link', { name: root + '/blog/setup-guide' }).getAttribute('href');
  if (!new RegExp(`#/property/${id}/page/[0-9a-f-]{36}$`).test(href ?? '')) fail('page viewer link: ' + href);

  // ---- Site graph
  await open('graph');
  await page.getByRole('heading', { name: 'Site Graph' }).waitFor({ timeout: 20000 });
  const canvas = page.getByTestId('graph-canvas');
  await canvas.locator('canvas').first().waitFor({ timeout: 20000 });
  await page.locator('[data-laid-out="yes"]').waitFor({ timeout: 30000 });
  const counts = await page.locator('.graph-toolbar .table-count').innerText();
  if (!counts.startsWith('17 pages')) fail('graph counts: ' + counts);
  await shot(page, 'graph.png');
  // Search centres the camera on a page; a click there opens its panel.
  await page.getByLabel('Find a page').fill('pricing');
  await page.getByRole('option', { name: /Pricing/ }).click();
  const panel = page.getByLabel('Page details');
  await panel.waitFor({ timeout: 5000 });
  await page.getByRole('button', { name: 'Close details' }).click();
  await page.waitForTimeout(600); // the camera's move to the page ends
  const box = await canvas.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await panel.waitFor({ timeout: 5000 });
  await panel.getByText(root + '/pricing', { exact: true }).waitFor({ timeout: 5000 });
  await panel.getByText('Linked from (2)').waitFor({ timeout: 5000 });
  await panel.getByRole('button', { name: 'Acme Home' }).waitFor({ timeout: 5000 });
  await panel.getByText('GSC Clicks').waitFor();
  await shot(page, 'graph-panel.png');

  // ---- Site structure
  await open('reports');
  await page.getByRole('tab', { name: 'Site structure' }).click({ timeout: 20000 });
  const dirTree = page.getByRole('tree', { name: 'Directory tree' });
  await dirTree.waitFor({ timeout: 20000 });
  await dirTree.getByRole('button', { name: 'Expand docs' }).click();
  await dirTree.getByRole('link', { name: 'page-9' }).waitFor({ timeout: 5000 });
  await page.getByLabel('Search the Directory tree').fill('old-setup');
  await dirTree.getByRole('link', { name: 'old-setup-guide' }).waitFor({ timeout: 5000 });
  if (await dirTree.getByRole('link', { name: 'page-9' }).count()) fail('the directory search keeps a page that does not match');
  await page.getByLabel('Search the Directory tree').fill('');
  await shot(page, 'structure-directory.png');

  await page.getByRole('button', { name: /Crawl tree/ }).click();
  const crawlTree = page.getByRole('tree', { name: 'Crawl tree' });
  await crawlTree.waitFor({ timeout: 5000 });
  await crawlTree.getByRole('button', { name: 'Expand Documentation' }).click();
  await crawlTree.getByRole('link', { name: 'Docs 9' }).waitFor({ timeout: 5000 });
  await page.getByLabel('Search the Crawl tree').fill('missing');
  await crawlTree.getByText('/missing', { exact: true }).first().waitFor({ timeout: 5000 });
  await shot(page, 'structure-crawl.png');
  if (await page.getByText(/Truncated/).count()) fail('a small crawl tree is shown as truncated');

  if (errors.length) fail('page errors: ' + errors.join('; '));
  console.log('e2e: internal linking, site graph and site structure over a crawled site: ok');
});
site.close();
