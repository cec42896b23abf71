// End-to-end: the Indexation page and the dashboard's priority fixes over a
// crawled loopback property whose sitemap, Search Console and Analytics
// figures come from a loopback vendor relay.
//
//   node tests/e2e/indexation_priority.mjs <path to quorvatel-devserver> [screenshot.png]
//
// One loopback server plays the audited site (a home page, two product pages,
// a broken link, a sitemap naming one address never crawled) and the relay
// (Search Console page, page-and-query and query-and-page reports, and the
// Analytics page report). In the browser: the Indexation page's chart, table
// and filter, a page opened in the viewer, then the dashboard's priority
// fixes with their why-now texts.
// Screenshots go to $QV_TEST_OUTPUT (else beside the given screenshot):
// indexation.png, indexation-sitemap-only.png, dashboard-priority.png.
import { createServer } from 'node:http';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

const shot = screenshotter();
let root = '';
const asked = [];

const html = (title, body) =>
  `<!doctype html><html><head><title>${title}</title></head><body>${body}</body></html>`;

const row = (keys, clicks, impressions, position = 4) => ({ keys, clicks, impressions, ctr: 0.05, position });
function gscAnswer(env) {
  const dims = (env.dimensions ?? []).join(',');
  asked.push(dims);
  const rows = {
    page: [
      row([root + '/'], 1200, 9000),
      row([root + '/shoes'], 0, 300),
      row(['/broken'], 40, 400),
      row([root + '/never'], 0, 25),
    ],
    'page,query': [row([root + '/', 'trail shoes'], 700, 4000, 2.1), row([root + '/shoes', 'shoes'], 0, 300, 9)],
    'query,page': [row(['wool socks', root + '/shoes'], 3, 50), row(['wool socks', root + '/socks'], 1, 40)],
  };
  return { rows: rows[dims] ?? [] };
}
const gaRow = (path, m) => ({ dimensionValues: [{ value: path }], metricValues: m.map((v) => ({ value: String(v) })) });
function ga4Answer(env) {
  const dim = (env.dimensions ?? [])[0]?.name ?? '';
  return dim === 'pagePath' ? { rows: [gaRow('/', [650, 900, 40, 0.4]), gaRow('/socks', [12, 20, 30, 0.5])] } : { rows: [] };
}

const server = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const send = (status, type, text) => {
      res.writeHead(status, { 'Content-Type': type });
      res.end(text);
    };
    if (req.method === 'POST' && req.url === '/api/proxy/gsc') return send(200, 'application/json', JSON.stringify(gscAnswer(JSON.parse(body))));
    if (req.method === 'POST' && req.url === '/api/proxy/ga4') return send(200, 'application/json', JSON.stringify(ga4Answer(JSON.parse(body))));
    if (req.url === '/robots.txt') return send(200, 'text/plain', `User-agent: *\nAllow: /\n\nSitemap: ${root}/sitemap.xml\n`);
    if (req.url === '/sitemap.xml')
      return send(200, 'application/xml',
        '<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">' +
        ['/', '/shoes', '/never'].map((p) => `<url><loc>${root}${p}</loc></url>`).join('') + '</urlset>');
    const pages = {
      '/': html('Trail Shop', '<p>Everything for the trail.</p><a href="/shoes">Shoes</a> <a href="/socks">Socks</a> <a href="/broken">Sale</a>'),
      '/shoes': html('Trail shoes', '<h1>Trail shoes</h1><p>Grippy soles.</p><a href="/">Home</a>'),
      '/socks': html('Wool socks', '<h1>Wool socks</h1><p>Warm feet.</p><a href="/">Home</a>'),
    };
    if (req.url in pages) return send(200, 'text/html', pages[req.url]);
    send(404, 'text/html', html('Not found', 'gone'));
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
root = `http://127.0.0.1:${server.address().port}`;
process.env.QUORVATEL_SERVER_URL = root;
process.env.QUORVATEL_ACCOUNT_TOKEN = 'e2e-account';

const dev = startServer(process.argv[2]);
try {
  await run(dev, async (st) => {
    const base = await dev.ready;
    const created = await call(dev, base, 'CreateProperty', 'Trail Shop', root + '/');
    await call(dev, base, 'UpdatePropertyIntegrations', created.id, root + '/', 'properties/123');
    const complete = nextEvent(dev, base, 'crawl:complete');
    await complete.open;
    await call(dev, base, 'StartCrawl', created.id, root + '/');
    await complete.event;
    await call(dev, base, 'RefreshPropertySitemaps', created.id);

    st.browser = await launchBrowser(dev);
    const page = await st.browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    // Indexation: the chart, every row, the sitemap-only address unlinked.
    await page.goto(`${base}/?token=${dev.token}#/property/${created.id}/indexation`);
    await page.getByRole('heading', { name: 'Indexation' }).waitFor({ timeout: 20000 });
    await page.locator('.recharts-bar-rectangle').first().waitFor({ timeout: 30000 });
    const table = page.locator('.card', { hasText: 'Pages' }).last();
    await table.getByRole('link', { name: 'Trail Shop' }).waitFor({ timeout: 30000 });
    await table.getByText('HTTP error').waitFor();
    await table.getByText('trail shoes (700)').waitFor();
    // Never crawled: shown at its address as the sitemap lists it, scheme and
    // port kept (its merge key would lead to another site).
    const neverKey = root + '/never';
    await table.getByText(neverKey, { exact: true }).waitFor();
    if (!asked.includes('page,query')) fail('no top-query report asked: ' + asked.join(' | '));
    await shot(page, 'indexation.png');

    await page.getByLabel('Category', { exact: true }).selectOption('sitemap_only');
    await page.getByText('1 page', { exact: true }).waitFor({ timeout: 20000 });
    if ((await table.getByRole('link').count()) !== 0) fail('a sitemap-only row links to the viewer');
    await table.getByText('In GSC (not crawled)').waitFor();
    await shot(page, 'indexation-sitemap-only.png');

    await page.getByLabel('Category', { exact: true }).selectOption('all');
    await table.getByRole('link', { name: 'Trail shoes' }).click();
    await page.waitForURL(/#\/property\/\d+\/page\/[0-9a-f-]{36}$/, { timeout: 10000 });

    // The dashboard: the home page first, with its traffic in the why-now
    // text; the shared query's leading page (no traffic of its own) last.
    await page.goto(`${base}/#/property/${created.id}`);
    const fixes = page.locator('.card', { hasText: 'Priority fixes' });
    await fixes.getByText(/High impact: 1\.2k GSC clicks · 650 GA sessions/).waitFor({ timeout: 30000 });
    await fixes.getByText('query split across multiple URLs').waitFor({ timeout: 10000 });
    await fixes.getByText('Consolidate or differentiate targeting').waitFor();
    await fixes.getByRole('link', { name: root + '/shoes', exact: true }).waitFor();
    await fixes.scrollIntoViewIfNeeded();
    await shot(page, 'dashboard-priority.png');
    if (errors.length) fail('page errors: ' + errors.join('\n'));
  });
} finally {
  server.close();
}
