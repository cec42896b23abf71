// End-to-end: the In Search page over loopback servers that answer like the
// search engines, its Refresh, and a search in which no engine answered; and
// the Reports page's unlinked mentions over the crawled site.
//
//   node tests/e2e/in_search.mjs <path to quorvatel-devserver> [screenshot.png]
//
// One server of this script plays every engine (the saved result pages of
// the back-end tests: DuckDuckGo's in Brotli with its redirect links, Bing's
// gzipped with its click links, Brave, Mojeek and, for the browser pass, a
// Google page) and the property's own site, a shop of four pages of which
// two mention winter boots without linking to the boots page. The dev bridge is started with
// --search-engines pointing at it. Screenshots go to $QV_TEST_OUTPUT (else
// next to the given screenshot).
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, gzipSync } from 'node:zlib';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

const fixtures = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/insearch');
const page = (name) => readFileSync(join(fixtures, name), 'utf8');
const mojeekLater = `<html><body><ul class="results-standard"><li><a class="ob" href="https://late.example.org/new">A new mention</a>
  <p class="s">Published after the first search.</p></li></ul></body></html>`;

const shopPage = (title, body) =>
  `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title} at the shop">` +
  `</head><body><h1>${title}</h1>${body}</body></html>`;
const shop = {
  '/site/': shopPage('Shop', '<a href="/site/boots">Winter boots</a> <a href="/site/guide">Guide</a> <a href="/site/faq">FAQ</a>'),
  '/site/boots': shopPage('Boots', '<p>Our winter boots keep you warm.</p><a href="/site/">Home</a>'),
  '/site/guide': shopPage('Buying guide', '<p>Choose winter boots a size larger.</p><a href="/site/faq">FAQ</a>'),
  '/site/faq': shopPage('FAQ', '<p>Are winter boots waterproof? Yes.</p><a href="/site/boots">See the boots</a>'),
};
let down = false; // the network "goes away": every connection is dropped
let mojeekPage = page('mojeek.html');
const asked = [];
const engines = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (down) {
    req.socket.destroy();
    return;
  }
  asked.push(url.pathname);
  const html = (body, coding) => {
    const headers = { 'Content-Type': 'text/html; charset=utf-8' };
    if (coding === 'br') body = brotliCompressSync(body);
    if (coding === 'gzip') body = gzipSync(body);
    if (coding) headers['Content-Encoding'] = coding;
    res.writeHead(200, headers);
    res.end(body);
  };
  const accepts = (c) => (req.headers['accept-encoding'] ?? '').includes(c);
  switch (url.pathname) {
    case '/duckduckgo/html/':
      // Only the first page has results; the later ones are rate limited.
      if (url.searchParams.get('s')) {
        res.writeHead(429, { 'Content-Type': 'text/plain' });
        res.end('slow down');
        return;
      }
      return html(page('duckduckgo.html'), accepts('br') ? 'br' : undefined);
    case '/bing/search':
      return html(page('bing.html'), accepts('gzip') ? 'gzip' : undefined);
    case '/brave/search':
      return html(page('brave.html'));
    case '/mojeek/search':
      return html(mojeekPage);
    case '/google/search':
      return html(page('google.html'));
    default:
      if (shop[url.pathname]) return html(shop[url.pathname]);
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
  }
});
await new Promise((r) => engines.listen(0, '127.0.0.1', r));
const enginesBase = `http://127.0.0.1:${engines.address().port}`;

const shot = screenshotter();
const server = startServer(process.argv[2], ['--search-engines', enginesBase]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const prop = await call(server, base, 'CreateProperty', 'Shop', enginesBase + '/site/');
    const host = '127.0.0.1';
    const query = `"${host}:${engines.address().port}/site" -site:${host}`;

    const complete = nextEvent(server, base, 'crawl:complete');
    await complete.open;
    await call(server, base, 'StartCrawl', prop.id, enginesBase + '/site/');
    const done = await complete.event;
    if (!done || done.total < 4) fail('crawl ended with ' + JSON.stringify(done));

    state.browser = await launchBrowser(server);
    const tab = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    tab.on('pageerror', (e) => errors.push(String(e)));

    // Opening the page runs the first search; the working notice shows meanwhile
    // (the search can also end while the start-up splash still covers the page).
    await tab.goto(`${base}/?token=${server.token}#/property/${prop.id}/in-search`);
    await tab.getByRole('heading', { name: 'In Search', level: 1 }).waitFor({ timeout: 20000 });
    await tab.getByRole('status').getByText('Looking for mentions…').or(tab.getByRole('heading', { name: 'Mentions', level: 2 })).first().waitFor({ timeout: 20000 });
    await tab.getByRole('heading', { name: 'Mentions', level: 2 }).waitFor({ timeout: 120000 });
    const shownQuery = await tab.getByTestId('insearch-query').textContent();
    if (shownQuery !== query) fail('query shown as ' + JSON.stringify(shownQuery));

    const table = tab.locator('section', { has: tab.getByRole('heading', { name: 'Mentions', level: 2 }) });
    const rows = table.locator('tbody tr');
    // DuckDuckGo 5, Bing 6, Brave 2, Mojeek 1 and Google 3 from the browser pass.
    await tab.waitForFunction(() => document.querySelectorAll('tbody tr').length === 17, null, { timeout: 10000 });
    const first = await rows.first().textContent();
    if (!first.includes('Blog post about the site') || !first.includes('blog.example.org/post') || !first.includes('DuckDuckGo'))
      fail('first row reads ' + JSON.stringify(first));
    await table.getByRole('link', { name: 'Forum thread' }).waitFor({ timeout: 5000 });
    await table.getByRole('link', { name: 'Redirect title' }).waitFor({ timeout: 5000 });
    for (const engine of ['DuckDuckGo', 'Bing', 'Brave', 'Mojeek', 'Google'])
      await table.getByRole('group', { name: 'Filter by source' }).getByRole('button', { name: new RegExp('^' + engine) }).waitFor({ timeout: 5000 });
    if (!asked.includes('/google/search')) fail('the browser pass did not load the Google page: ' + asked.join(' '));
    await shot(tab, 'in-search.png');

    // One engine at a time.
    await table.getByRole('group', { name: 'Filter by source' }).getByRole('button', { name: /^Google/ }).click();
    await tab.waitForFunction(() => document.querySelectorAll('tbody tr').length === 3, null, { timeout: 5000 });
    await table.getByRole('group', { name: 'Filter by source' }).getByRole('button', { name: /^All/ }).click();

    // A second visit is served from the day's answer: no engine is asked.
    const before = asked.length;
    await tab.reload();
    await tab.getByRole('heading', { name: 'Mentions', level: 2 }).waitFor({ timeout: 20000 });
    if (asked.length !== before) fail('the kept answer was not used: ' + asked.slice(before).join(' '));

    // Refresh asks every engine again and shows what is new.
    mojeekPage = mojeekLater;
    await tab.getByRole('button', { name: 'Refresh' }).click();
    await tab.getByRole('status').getByText('Asking every search engine again…').waitFor({ timeout: 10000 });
    await table.getByRole('link', { name: 'A new mention' }).waitFor({ timeout: 120000 });
    if (asked.length === before) fail('Refresh asked no engine');
    await shot(tab, 'in-search-refreshed.png');

    // The network goes away: the page says the search failed, and nothing is kept.
    down = true;
    await tab.getByRole('button', { name: 'Refresh' }).click();
    await tab.getByText('The search failed: no search engine answered.').waitFor({ timeout: 120000 });
    await shot(tab, 'in-search-failed.png');
    down = false;
    const again = JSON.parse(await call(server, base, 'GetInSearchResults', prop.id, false));
    if (again.search_failed || !again.results?.some((r) => r.url === 'https://late.example.org/new'))
      fail('the failed run replaced the kept answer: ' + JSON.stringify(again).slice(0, 300));

    // Reports: pages that mention winter boots but do not link to them.
    await tab.goto(`${base}/#/property/${prop.id}/reports`);
    await tab.getByRole('tab', { name: 'Unlinked mentions' }).click();
    const target = tab.getByLabel('Page that should be linked');
    if ((await target.inputValue()) !== enginesBase + '/site/') fail('target starts as ' + (await target.inputValue()));
    await target.fill(enginesBase + '/site/boots');
    await tab.getByLabel('Words on the page').fill('winter boots');
    await tab.getByRole('button', { name: 'Find pages' }).click();
    const found = tab.locator('section', { has: tab.getByRole('heading', { name: /^Pages without the link/ }) });
    await found.getByRole('link', { name: 'Buying guide' }).waitFor({ timeout: 20000 });
    // The boots page itself mentions them and has no link to itself; the FAQ and home link to it.
    await found.getByRole('link', { name: 'Boots' }).waitFor({ timeout: 5000 });
    const listed = await found.locator('tbody tr').count();
    if (listed !== 2) fail(`${listed} unlinked pages listed`);
    await shot(tab, 'unlinked-mentions.png');
    await found.getByRole('link', { name: 'Buying guide' }).click();
    await tab.getByText(enginesBase + '/site/guide').first().waitFor({ timeout: 20000 });

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: In Search page over loopback engines and unlinked mentions: ok');
  });
} finally {
  engines.close();
  engines.closeAllConnections?.();
}
