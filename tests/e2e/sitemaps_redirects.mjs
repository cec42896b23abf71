// End-to-end: the sitemaps page and the redirect checker over a property
// crawled from a loopback site that this script serves itself: robots.txt
// names a sitemap index, the index lists a plain and a gzip sitemap, some
// pages are only in a sitemap, one only in the crawl, and some addresses
// redirect (one through a chain).
//
//   node tests/e2e/sitemaps_redirects.mjs <path to quorvatel-devserver> [screenshot.png]
//
// Screenshots go to $QV_TEST_OUTPUT (else beside the given screenshot):
// sitemaps.png, sitemap-dialog.png, redirects.png.
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { call, fail, launchBrowser, nextEvent, run, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
if (outDir) mkdirSync(outDir, { recursive: true });
const shot = (page, name) => (outDir ? page.screenshot({ path: join(outDir, name), fullPage: true }) : null);

// The audited site.
const pageLinks = {
  '/': ['/about', '/blog/', '/contact'],
  '/about': ['/'],
  '/blog': ['/blog/post-1'],
  '/blog/post-1': ['/blog/'],
  '/contact': [],
  '/only-in-sitemap-1': [],
  '/only-in-sitemap-2': [],
};
const redirects = { '/old-page': [301, '/about'], '/chain-1': [302, '/chain-2'], '/chain-2': [301, '/chain-3'], '/chain-3': [308, '/blog/'] };
const site = createServer((req, res) => {
  // The crawl asks for addresses without their trailing slash: both forms are one page.
  const path = new URL(req.url, 'http://x').pathname.replace(/(.)\/$/, '$1');
  const root = `http://${req.headers.host}`;
  const send = (status, type, body) => {
    res.writeHead(status, { 'Content-Type': type });
    res.end(body);
  };
  const urlset = (entries) =>
    '<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">' +
    entries.map((e) => `<url><loc>${root}${e.path}</loc>${e.extra ?? ''}</url>`).join('') +
    '</urlset>';
  if (path === '/robots.txt')
    return send(200, 'text/plain', `User-agent: *\nDisallow: /private/\n\nSitemap: ${root}/sitemap-index.xml\n`);
  if (path === '/sitemap-index.xml')
    return send(200, 'application/xml',
      '<?xml version="1.0" encoding="UTF-8"?>\n<sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">' +
      `<sitemap><loc>${root}/sitemap-pages.xml</loc></sitemap>` +
      `<sitemap><loc>${root}/sitemap-more.xml.gz</loc></sitemap>` +
      // The index names itself too: fetched once all the same.
      `<sitemap><loc>${root}/sitemap-index.xml</loc></sitemap></sitemapindex>`);
  if (path === '/sitemap-pages.xml')
    return send(200, 'application/xml', urlset([
      { path: '/', extra: '<lastmod>2026-12-01</lastmod><priority>1.0</priority><changefreq>daily</changefreq>' },
      { path: '/about', extra: '<lastmod>2026-11-20</lastmod><priority>0.8</priority>' },
      { path: '/blog/post-1', extra: '<changefreq>monthly</changefreq>' },
      { path: '/only-in-sitemap-1', extra: '<priority>0.3</priority>' },
    ]));
  if (path === '/sitemap-more.xml.gz')
    return send(200, 'application/gzip', gzipSync(urlset([{ path: '/blog/' }, { path: '/only-in-sitemap-2' }])));
  if (redirects[path]) {
    res.writeHead(redirects[path][0], { Location: redirects[path][1] });
    return res.end();
  }
  if (pageLinks[path]) {
    const links = pageLinks[path].map((l) => `<li><a href="${l}">${l}</a></li>`).join('');
    return send(200, 'text/html; charset=utf-8',
      `<!DOCTYPE html><html lang="en"><head><title>Page ${path}</title><meta name="description" content="The page at ${path}."></head>` +
      `<body><h1>Page ${path}</h1><p>Some words about ${path} for the reader.</p><ul>${links}</ul></body></html>`);
  }
  send(404, 'text/plain', 'not found');
});

// A crawl and the post-crawl work it starts. The crawl ends with
// crawl:complete; robots.txt and the sitemaps are then fetched again by the
// post-crawl steps, which send no event, so the script fetches them itself
// (each call returns when its fetch is stored).
async function crawled(base, start) {
  const complete = nextEvent(server, base, 'crawl:complete');
  await complete.open;
  await start();
  await complete.event;
  await call(server, base, 'GetPropertyRobotsTxt', propertyID);
  await call(server, base, 'RefreshPropertySitemaps', propertyID);
}

let propertyID = 0;

await run(server, async (state) => {
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  const root = `http://127.0.0.1:${site.address().port}`;
  const base = await server.ready;
  try {
    const created = await call(server, base, 'CreateProperty', 'Sitemap Site', root + '/');
    propertyID = created.id;
    await crawled(base, () => call(server, base, 'StartCrawl', propertyID, root + '/'));

    // What the back end holds: three sitemaps (the index walked to its two
    // children, the gzip one unpacked) and the coverage by merge key.
    const stored = await call(server, base, 'GetPropertySitemaps', propertyID);
    const counts = Object.fromEntries(stored.map((s) => [s.url.slice(root.length), [s.type, s.source, s.url_count]]));
    const want = {
      '/sitemap-index.xml': ['index', 'robots', 0],
      '/sitemap-more.xml.gz': ['urlset', 'robots', 2],
      '/sitemap-pages.xml': ['urlset', 'robots', 4],
    };
    if (JSON.stringify(counts) !== JSON.stringify(want)) fail('stored sitemaps: ' + JSON.stringify(counts));
    const cov = await call(server, base, 'GetSitemapCoverageForProperty', propertyID);
    if (JSON.stringify(cov) !== '{"covered":4,"crawl_only":1,"sitemap_only":2}') fail('coverage: ' + JSON.stringify(cov));

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${base}/?token=${server.token}#/property/${propertyID}/sitemaps`);
    await page.getByRole('heading', { name: 'Sitemaps' }).waitFor({ timeout: 20000 });

    // Chips and cards.
    const chips = page.getByLabel('Summary');
    for (const t of ['3 sitemaps', '6 URLs referenced', '4 in both', '2 sitemap-only', '1 crawl-only'])
      await chips.getByText(t, { exact: true }).waitFor({ timeout: 20000 });
    const card = (path) => page.locator('.sitemap-card', { hasText: root + path });
    await card('/sitemap-pages.xml').getByText('URLs: 4').waitFor({ timeout: 5000 });
    await card('/sitemap-more.xml.gz').getByText('URLs: 2').waitFor({ timeout: 5000 });
    await card('/sitemap-index.xml').getByText('index', { exact: true }).waitFor({ timeout: 5000 });
    if (!(await card('/sitemap-pages.xml').getAttribute('class')).includes('edge-good')) fail('a fetched sitemap has no green edge');
    await shot(page, 'sitemaps.png');

    // One sitemap's entries, filtered.
    await card('/sitemap-pages.xml').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Modified: 2026-12-01').waitFor({ timeout: 5000 });
    await dialog.getByText('Priority: 0.3').waitFor({ timeout: 5000 });
    await dialog.getByText('4 URLs', { exact: true }).waitFor({ timeout: 5000 });
    await shot(page, 'sitemap-dialog.png');
    await dialog.getByPlaceholder('Filter URLs…').fill('ONLY-IN');
    await dialog.getByText('1 of 4 URLs').waitFor({ timeout: 5000 });
    if ((await dialog.locator('li').count()) !== 1) fail('the filter left more than one entry');
    await dialog.getByText(root + '/only-in-sitemap-1').waitFor({ timeout: 5000 });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: 5000 });

    // The crawl-only list.
    await chips.getByRole('button', { name: '1 crawl-only' }).click();
    await dialog.getByText('Crawl-only URLs').waitFor({ timeout: 5000 });
    await dialog.getByText(root + '/contact').waitFor({ timeout: 5000 });
    await dialog.getByText('1 URLs', { exact: true }).waitFor({ timeout: 5000 });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: 5000 });

    // Crawling the sitemap-only addresses leaves none.
    await crawled(base, async () => {
      const started = nextEvent(server, base, 'crawl:start');
      await started.open;
      await page.getByRole('button', { name: 'Crawl sitemap-only URLs' }).click();
      const data = await started.event;
      if (data?.scope !== 'sitemap-only' || data?.url !== root + '/') fail('crawl:start of the sitemap-only crawl: ' + JSON.stringify(data));
    });
    // The sidebar's crawl bar followed that crawl to its end.
    await page.getByRole('button', { name: 'Start crawl' }).waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Refresh' }).click();
    await chips.getByText('0 sitemap-only', { exact: true }).waitFor({ timeout: 20000 });
    await chips.getByText('6 in both', { exact: true }).waitFor({ timeout: 5000 });
    if (!(await page.getByRole('button', { name: 'Crawl sitemap-only URLs' }).isDisabled()))
      fail('"Crawl sitemap-only URLs" stays enabled with no sitemap-only address');

    // The redirect checker, with expected targets.
    await page.goto(`${base}/?token=${server.token}#/property/${propertyID}/reports`);
    await page.getByRole('tab', { name: 'Redirects' }).click();
    await page.getByLabel('URLs to check').fill(
      [root + '/old-page', '', root + '/chain-1', root + '/missing', 'example.invalid/bare', root + '/about'].join('\n'));
    await page.getByLabel('Expected redirect URL').fill([root + '/about/', root + '/wrong', '', '', root + '/about#top'].join('\n'));
    await page.getByRole('button', { name: 'Check redirects' }).click();
    await page.getByText('5 result(s)').waitFor({ timeout: 30000 });
    const rows = page.locator('.data-table tbody tr');
    const cellsOf = async (i) => (await rows.nth(i).locator('td').allTextContents()).map((t) => t.trim());
    const got = [];
    for (let i = 0; i < 5; i++) got.push((await cellsOf(i)).slice(0, 5));
    const wantRows = [
      [root + '/old-page', '200', root + '/about', root + '/about/', '✓'],
      [root + '/chain-1', '200', root + '/blog/', root + '/wrong', '✗'],
      [root + '/missing', '404', root + '/missing', '—', '—'],
      ['example.invalid/bare', 'Get "example.invalid/bare": unsupported protocol scheme ""', '—', '—', '—'],
      // The fifth address takes the fifth expected line: the blank address line shifts nothing.
      [root + '/about', '200', root + '/about', root + '/about#top', '✓'],
    ];
    if (JSON.stringify(got) !== JSON.stringify(wantRows)) fail('redirect rows:\n' + JSON.stringify(got, null, 1));
    await shot(page, 'redirects.png');
    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: sitemaps page and redirect checker over a crawled loopback site: ok');
  } finally {
    site.close();
  }
});
