// End-to-end: the Reports page's near-duplicates tab and the Templates page
// over a crawled loopback site.
//
//   node tests/e2e/near_duplicates_templates.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The site is served from this script: pages of the PostgreSQL manual (an
// exact copy and an edited copy of one of them beside distinct pages), and
// product, blog and about pages whose addresses make templates. The property
// is created and crawled through the bridge; the crawl's end is awaited on
// the event stream. Screenshots go to $QV_TEST_OUTPUT (else next to the
// given screenshot).
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

const manual = '/usr/share/doc/postgresql-doc-15/html/';
if (!existsSync(manual + 'sql-insert.html')) {
  console.log('skipped: postgresql-doc-15 is not installed');
  process.exit(0);
}
// A manual page with its links taken out, so that the crawl stays on the
// pages served here.
const manualPage = (name) => readFileSync(manual + name, 'utf8').replaceAll(' href=', ' data-x=');
const insert = manualPage('sql-insert.html');
const start = insert.indexOf('<p>', insert.indexOf('Description'));
const edited =
  insert.slice(0, start) +
  '<p>This copy was edited for the regional site and says less.</p>' +
  insert.slice(insert.indexOf('</p>', start) + 4);

const html = (title, body) =>
  `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title} page">` +
  `</head><body><h1>${title}</h1><p>${body}</p></body></html>`;
const pages = {
  '/docs/sql-insert': insert,
  '/docs/sql-insert-copy': insert,
  '/docs/sql-insert-edited': edited,
  '/docs/sql-update': manualPage('sql-update.html'),
  '/docs/tutorial-start': manualPage('tutorial-start.html'),
  '/about': html('About us', 'A shop for the end-to-end test, founded to sell things.'),
};
const products = [
  ['Kettle', 'boils water quickly on any hob'],
  ['Teapot', 'porcelain vessel brewing loose leaves'],
  ['Mug', 'large handled cup for everyday drinks'],
  ['Saucer', 'small plate catching drips under cups'],
  ['Tray', 'carries several cups across rooms'],
  ['Spoon', 'stirs sugar and milk into hot drinks'],
  ['Strainer', 'fine mesh holding back loose leaves'],
  ['Cosy', 'knitted cover keeping pots warm longer'],
];
products.forEach(([p, words], i) => (pages[`/products/${i + 1}`] = html(p, words)));
for (const [slug, words] of [['spring-sale', 'discounts flowers'], ['brewing-guide', 'water leaves timing'], ['new-shop', 'opening hours street']])
  pages[`/blog/${slug}`] = html(slug, `A post about ${words}.`);
pages['/'] = html('Home', Object.keys(pages).map((p) => `<a href="${p}">${p}</a>`).join(' '));

const site = createServer((req, res) => {
  const body = pages[new URL(req.url, 'http://x').pathname];
  if (body === undefined) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(body);
});
await new Promise((r) => site.listen(0, '127.0.0.1', r));
const siteBase = `http://127.0.0.1:${site.address().port}`;

const shot = screenshotter();
const server = startServer(process.argv[2]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Tea Shop', siteBase + '/');

    const complete = nextEvent(server, base, 'crawl:complete');
    await complete.open;
    await call(server, base, 'StartCrawl', created.id, siteBase + '/');
    const done = await complete.event;
    if (!done || done.total < Object.keys(pages).length) fail('crawl ended with ' + JSON.stringify(done));

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    // Reports, Near-duplicates: the manual page with its two copies is the
    // one group; the distinct pages stay apart.
    await page.goto(`${base}/?token=${server.token}#/property/${created.id}/reports`);
    await page.getByRole('heading', { name: 'Reports', level: 1 }).waitFor({ timeout: 20000 });
    await page.getByRole('tab', { name: 'Near-duplicates' }).click();
    const groups = page.locator('section', { has: page.getByRole('heading', { name: 'Near-duplicate groups' }) });
    await groups.waitFor({ timeout: 20000 });
    const rows = groups.locator('tbody tr');
    if ((await rows.count()) !== 1) fail('near-duplicate rows: ' + (await rows.allTextContents()).join(' | '));
    const members = await rows.first().getByTitle(/in the page viewer$/).allTextContents();
    const want = ['/docs/sql-insert', '/docs/sql-insert-copy', '/docs/sql-insert-edited'].map((p) => siteBase + p);
    if (JSON.stringify([...members].sort()) !== JSON.stringify(want)) fail('group members: ' + members.join(', '));
    const similarity = await rows.first().locator('td').first().textContent();
    const pct = Number(similarity.replace('%', ''));
    if (!(pct > 70 && pct < 100)) fail('group similarity shown as ' + similarity);
    const modes = await page.getByRole('group', { name: 'Comparison' }).getByRole('button').allTextContents();
    if (JSON.stringify(modes) !== JSON.stringify(['Text overlap (Jaccard)', 'Meaning (embeddings)'])) fail('modes: ' + modes.join(', '));
    await shot(page, 'near-duplicates.png');

    // By meaning: the crawl made no embeddings and no AI service is set up,
    // so there are no groups, and the empty state says what the mode needs.
    await page.getByRole('button', { name: 'Meaning (embeddings)' }).click();
    await page.getByText(/close enough in meaning/).waitFor({ timeout: 20000 });
    await shot(page, 'near-duplicates-semantic.png');
    await page.getByRole('button', { name: 'Text overlap (Jaccard)' }).click();
    await rows.first().waitFor({ timeout: 20000 });

    // A member opens in the page viewer.
    await rows.first().getByRole('button', { name: siteBase + '/docs/sql-insert-edited', exact: true }).click();
    await page.waitForURL(/#\/property\/\d+\/page\/[0-9a-f-]{36}$/, { timeout: 10000 });

    // Templates: products and posts collapse, the about page stays literal,
    // the manual pages share /docs/:slug.
    await page.goto(`${base}/#/property/${created.id}/templates`);
    await page.getByRole('heading', { name: 'Templates', level: 1 }).waitFor({ timeout: 20000 });
    const table = page.locator('section', { has: page.getByRole('heading', { name: 'Templates', level: 2 }) });
    await table.locator('tbody tr').first().waitFor({ timeout: 20000 });
    const shown = [];
    for (const r of await table.locator('tbody tr').all()) {
      const cells = await r.locator('td').allTextContents();
      shown.push(cells.slice(0, 2).join(' '));
    }
    const expected = ['/products/:id 8', '/docs/:slug 5', '/blog/:slug 3', '/about 1'];
    if (JSON.stringify(shown) !== JSON.stringify(expected)) fail('templates: ' + shown.join(' | '));
    await table.getByText('and 3 more').waitFor({ timeout: 5000 });
    await page.locator('.template-chart svg .recharts-bar-rectangle').first().waitFor({ timeout: 10000 });
    await shot(page, 'templates.png');

    await table.getByRole('button', { name: siteBase + '/blog/brewing-guide', exact: true }).click();
    await page.waitForURL(/#\/property\/\d+\/page\/[0-9a-f-]{36}$/, { timeout: 10000 });

    if (errors.length) fail('page errors: ' + errors.join('; '));
  });
} finally {
  site.close();
}
