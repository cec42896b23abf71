// End-to-end: every export button through the dev bridge's save dialog.
//
//   node tests/e2e/exports.mjs <path to quorvatel-devserver> [screenshot.png]
//
// One loopback server plays the audited site (a page whose title starts a
// spreadsheet formula, a noindex page, a redirect, a broken link, two pages
// that read as copies, an alternate-language link to a page never crawled) and the
// vendor relay (Search Console and Analytics envelopes answered as Google
// would). The dev bridge is started with a save folder, so each save dialog
// answers a new file there; each file is read back: CSV by Python's csv
// module, JSON Lines and JSON by the JSON parser, the sitemap by xmllint
// against the protocol's schema. A second bridge without a save folder shows
// the error of a service without a window.
// Screenshots go to $QV_TEST_OUTPUT (else beside the given screenshot).
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { call, fail, launchBrowser, nextEvent, run, startServer } from './devbridge.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
if (outDir) mkdirSync(outDir, { recursive: true });
const shot = (page, name) => (outDir ? page.screenshot({ path: join(outDir, name), fullPage: true }) : null);

let root = '';
const formulaTitle = '=HYPERLINK("http://evil.test","x")';
const html = (title, body, head = '') =>
  `<!doctype html><html lang="en"><head><title>${title}</title>${head}<meta name="description" content="About ${title}"></head><body><h1>${title}</h1>${body}</body></html>`;
const bootsText = '<p>Warm lined winter boots with a waterproof leather upper, a grippy rubber sole, padded ankle support and laces that stay tied on icy mountain paths all season long.</p>';
const pages = {
  '/': html(
    'Trail Shop',
    '<a href="/shoes">Shoes</a> <a href="/formula">F</a> <a href="/hidden">H</a> <a href="/old">Old</a> <a href="/gone">Gone</a> <a href="/boots">B</a> <a href="/boots-sale">S</a>',
  ),
  '/shoes': html(
    'Running shoes',
    '<p>Our trail running shoes.</p><a href="/">Home</a>',
    '<link rel="alternate" hreflang="en" href="/shoes"><link rel="alternate" hreflang="de" href="/schuhe">',
  ),
  '/boots': html('Winter boots', bootsText),
  '/boots-sale': html('Winter boots on sale', bootsText),
  '/formula': html(formulaTitle.replaceAll('"', '&quot;'), '<p>A page whose title is a formula.</p>'),
  '/hidden': html('Hidden', '<p>Not for the index.</p>'),
};

const row = (dims, mets) => ({ dimensionValues: dims.map((value) => ({ value })), metricValues: mets.map((v) => ({ value: String(v) })) });
function ga4Answer(env) {
  const dim = (env.dimensions ?? [])[0]?.name ?? '';
  switch (dim) {
    case '':
      return { rows: [row([], [56, 120, 95.5, 0.42])] };
    case 'pagePath':
      return { rows: [row(['/'], [40, 100, 80, 0.5]), row(['/shoes'], [16, 20, 60, 0.25])] };
    case 'sessionSource':
      return { rows: [row(['google'], [42]), row(['(direct)'], [14])] };
    case 'country':
      return { rows: [row(['United Kingdom'], [49]), row(['Germany'], [7])] };
    case 'city':
      return { rows: [row(['London'], [30])] };
    case 'deviceCategory':
      return { rows: [row(['mobile'], [35]), row(['desktop'], [21])] };
    case 'newVsReturning':
      return { rows: [row(['new'], [40]), row(['returning'], [16])] };
    case 'userAgeBracket':
      return { rows: [row(['25-34'], [20])] };
    case 'userGender':
      return { rows: [row(['female'], [25])] };
    default:
      return { rows: [] };
  }
}
function gscAnswer(env) {
  const url = String(env.url ?? '');
  if (url.endsWith('/webmasters/v3/sites')) return { siteEntry: [{ siteUrl: root + '/' }] };
  const dims = (env.dimensions ?? []).join(',');
  const rows = {
    query: [
      { keys: ['trail shoes, cheap'], clicks: 1, impressions: 3, ctr: 0.3, position: 4.25 },
      { keys: ['-discount'], clicks: 3, impressions: 0, ctr: 0, position: 7 },
    ],
    page: [{ keys: [root + '/'], clicks: 10, impressions: 200, ctr: 0.05, position: 2.04 }],
    'query,page': [
      { keys: ['trail shoes', root + '/'], clicks: 1, impressions: 10, ctr: 0.1, position: 5 },
      { keys: ['trail shoes', root + '/shoes'], clicks: 2, impressions: 20, ctr: 0.1, position: 6 },
    ],
  };
  return { rows: rows[dims] ?? [] };
}

const server = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const json = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    if (req.url === '/api/proxy/google-accounts' && req.method === 'GET') return json(200, [{ email: 'ann@example.test' }]);
    if (req.url === '/api/proxy/gsc' && req.method === 'POST') return json(200, gscAnswer(JSON.parse(body)));
    if (req.url === '/api/proxy/ga4' && req.method === 'POST') return json(200, ga4Answer(JSON.parse(body)));
    if (req.url === '/old') {
      res.writeHead(301, { Location: '/shoes' });
      return res.end();
    }
    if (req.url in pages) {
      const headers = { 'Content-Type': 'text/html' };
      if (req.url === '/hidden') headers['X-Robots-Tag'] = 'noindex, nofollow';
      res.writeHead(200, headers);
      return res.end(pages[req.url]);
    }
    res.writeHead(404);
    res.end();
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
root = `http://127.0.0.1:${server.address().port}`;
process.env.QUORVATEL_SERVER_URL = root;
process.env.QUORVATEL_ACCOUNT_TOKEN = 'e2e-account';

// CSV text -> rows, through Python's csv module.
const parseCSV = (path) =>
  JSON.parse(
    execFileSync('/usr/bin/python3', ['-c', 'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))))', path], {
      encoding: 'utf8',
    }),
  );
const bom = (path) => readFileSync(path).subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf]));
const eq = (got, want, what) => {
  if (JSON.stringify(got) !== JSON.stringify(want)) fail(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
};

const saveDir = mkdtempSync(join(tmpdir(), 'qv-e2e-saved-'));
const dev = startServer(process.argv[2], ['--save-dir', saveDir]);
const headless = startServer(process.argv[2]);
try {
  await run(dev, async (st) => {
    const base = await dev.ready;
    const created = await call(dev, base, 'CreateProperty', 'Trail Shop', root + '/');
    const id = created.id;
    const complete = nextEvent(dev, base, 'crawl:complete');
    await complete.open;
    await call(dev, base, 'StartCrawl', id, root + '/');
    const done = await complete.event;
    if (!done || done.total < 6) fail('crawl ended with ' + JSON.stringify(done));
    const [account] = await call(dev, base, 'ListGoogleIntegrationAccounts');
    await call(dev, base, 'SetPropertyGoogleConnection', id, account.ID);
    await call(dev, base, 'UpdatePropertyIntegrations', id, root + '/', 'properties/123');

    st.browser = await launchBrowser(dev);
    const page = await st.browser.newPage({ viewport: { width: 1400, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // Clicks an export button and returns the path its notice names.
    const exportVia = async (scope, label) => {
      const action = scope.locator('.export-action').filter({ has: page.getByRole('button', { name: label, exact: true }) });
      await action.getByRole('button', { name: label, exact: true }).click();
      const saved = action.getByRole('status').filter({ hasText: 'Saved to' });
      await saved.waitFor({ timeout: 30000 });
      const path = (await saved.locator('code').textContent()).trim();
      if (!path.startsWith(saveDir + '/')) fail(`${label}: saved outside the save folder: ${path}`);
      return path;
    };

    // Verifications: the table's columns, every matching page, the formula disarmed.
    await page.goto(`${base}/?token=${dev.token}#/property/${id}/verifications`);
    await page.getByRole('heading', { name: 'Verifications', level: 1 }).waitFor({ timeout: 20000 });
    await page.getByRole('group', { name: 'Severity' }).getByRole('button').last().click();
    await page.locator('.verification-table').waitFor({ timeout: 20000 });
    const vPath = await exportVia(page, 'Export CSV');
    if (!bom(vPath)) fail('verifications CSV without byte-order mark');
    const v = parseCSV(vPath);
    eq(v[0], ['Page', 'URL', 'Status', 'Findings'], 'verifications header');
    const formulaRow = v.find((r) => r[1] === root + '/formula');
    if (!formulaRow) fail('formula page missing from ' + JSON.stringify(v));
    eq(formulaRow[0], "'" + formulaTitle, 'formula title cell');
    await page.getByRole('button', { name: 'Open folder' }).click();
    await shot(page, 'export-verifications.png');

    // Reports: the broken pages list.
    await page.goto(`${base}/#/property/${id}/reports`);
    await page.getByRole('tab', { name: 'Broken links' }).click();
    const broken = page.locator('section.card').filter({ hasText: 'Broken pages' });
    const bPath = await exportVia(broken, 'Export CSV');
    const b = parseCSV(bPath);
    eq(b[0], ['Page', 'Title', 'Status'], 'broken header');
    eq(b.slice(1).map((r) => [r[0], r[2]]), [[root + '/gone', '404']], 'broken rows');

    // Reports: the unlinked mentions found, the near-duplicate groups and
    // the hreflang issues, each in its table's columns.
    await page.getByRole('tab', { name: 'Unlinked mentions' }).click();
    await page.getByLabel('Words on the page').fill('formula');
    await page.getByLabel('Page that should be linked').fill(root + '/shoes');
    await page.getByRole('button', { name: 'Find pages' }).click();
    const unlinked = page.locator('section.card').filter({ hasText: 'Pages without the link' });
    const uPath = await exportVia(unlinked, 'Export CSV');
    if (!/unlinked-mentions-trailshop-\d{4}-\d\d-\d\d\.csv$/.test(uPath)) fail('unlinked mentions name ' + uPath);
    eq(parseCSV(uPath), [
      ['Page', 'URL', 'Description', 'Status'],
      ["'" + formulaTitle, root + '/formula', 'About ' + formulaTitle, '200'],
    ], 'unlinked mentions CSV');

    await page.getByRole('tab', { name: 'Near-duplicates' }).click();
    const near = page.locator('section.card').filter({ has: page.getByRole('heading', { name: 'Near-duplicate groups' }) });
    const nPath = await exportVia(near, 'Export CSV');
    if (!/near-duplicates-jaccard-trailshop-\d{4}-\d\d-\d\d\.csv$/.test(nPath)) fail('near-duplicates name ' + nPath);
    const n = parseCSV(nPath);
    const groups = await call(dev, base, 'GetNearDuplicateGroups', id, 'jaccard');
    eq(n[0], ['Similarity', 'Pages', 'Pages in the group'], 'near-duplicates header');
    eq(
      n.slice(1),
      groups
        .slice()
        .sort((a, b) => b.similarity_score - a.similarity_score)
        .map((g) => [`${Math.round(g.similarity_score * 100)}%`, String(g.urls.length), g.urls.join('; ')]),
      'near-duplicate rows',
    );
    if (!n.some((r) => r[2].split('; ').sort().join(' ') === `${root}/boots ${root}/boots-sale`)) fail('boots pages not grouped: ' + JSON.stringify(n));

    await page.getByRole('tab', { name: 'Hreflang' }).click();
    const hreflang = page.locator('section.card').filter({ has: page.getByRole('heading', { name: 'Issues', exact: true }) });
    const hlPath = await exportVia(hreflang, 'Export CSV');
    if (!/hreflang-issues-trailshop-\d{4}-\d\d-\d\d\.csv$/.test(hlPath)) fail('hreflang name ' + hlPath);
    const hl = parseCSV(hlPath);
    const report = await call(dev, base, 'GetHreflangReport', id);
    const labels = { conflicting_lang: 'Conflicting languages', missing_return: 'Missing return link', uncrawlable_target: 'Broken target' };
    eq(hl, [
      ['Severity', 'Type', 'Source', 'Target', 'Language', 'Message'],
      ...report.issues.map((i) => [i.severity, labels[i.type] ?? i.type, i.source_url, i.target_url, i.lang, i.message]),
    ], 'hreflang CSV');
    if (!hl.some((r) => r[1] === 'Broken target' && r[2] === root + '/shoes' && r[3] === root + '/schuhe' && r[4] === 'de'))
      fail('hreflang link to the page never crawled missing: ' + JSON.stringify(hl));
    await shot(page, 'export-reports.png');

    // Webpages: JSON Lines, one stored page a line.
    await page.goto(`${base}/#/property/${id}/results`);
    await page.getByRole('heading', { name: 'Webpages', level: 1 }).waitFor({ timeout: 20000 });
    const jPath = await exportVia(page, 'Export JSONL');
    if (!/webpages-trailshop-\d{4}-\d\d-\d\d\.jsonl$/.test(jPath)) fail('JSONL name ' + jPath);
    const lines = readFileSync(jPath, 'utf8').split('\n');
    if (lines.pop() !== '') fail('JSONL does not end with a line feed');
    const records = lines.map((l) => JSON.parse(l));
    const stored = await call(dev, base, 'ListStoredResultsForProperty', id, 1, 100);
    eq(records.map((r) => r.URL).sort(), stored.results.map((r) => r.URL).sort(), 'JSONL addresses');
    if (!records.some((r) => r.Title === formulaTitle)) fail('JSONL title changed');
    await shot(page, 'export-webpages.png');

    // Dashboard: the summary document and the high-impact CSV.
    await page.goto(`${base}/#/property/${id}`);
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor({ timeout: 20000 });
    // The notice lies over the page under its button: the header keeps its
    // place and size, and "Saved to" stays on one line.
    const headerBox = () => page.locator('.page-header').first().boundingBox();
    const headerBefore = await headerBox();
    const dPath = await exportVia(page, 'Export summary');
    const headerAfter = await headerBox();
    if (Math.abs(headerAfter.height - headerBefore.height) > 1 || Math.abs(headerAfter.y - headerBefore.y) > 1)
      fail(`the export notice moved the header: ${JSON.stringify(headerBefore)} -> ${JSON.stringify(headerAfter)}`);
    const savedLabel = page.locator('.export-saved-label').first();
    const labelHeight = (await savedLabel.boundingBox()).height;
    const lineHeight = await savedLabel.evaluate((e) => parseFloat(getComputedStyle(e).lineHeight) || 1.45 * parseFloat(getComputedStyle(e).fontSize));
    if (labelHeight > 1.5 * lineHeight) fail(`"Saved to" broke over lines: ${labelHeight} px for a ${lineHeight} px line`);
    const summary = JSON.parse(readFileSync(dPath, 'utf8'));
    eq(Object.keys(summary).length, 21, 'summary members');
    eq(summary.property_name, 'Trail Shop', 'summary name');
    eq(summary.total_pages, stored.total, 'summary pages');
    const hPath = await exportVia(page, 'Export high-impact CSV');
    eq(parseCSV(hPath)[0], ['Page', 'URL', 'GA sessions', 'GSC clicks', 'Issues', 'Security grade'], 'high-impact header');
    await shot(page, 'export-dashboard.png');

    // Sitemaps: "Generate XML (N)" with the indexable pages only.
    await page.goto(`${base}/#/property/${id}/sitemaps`);
    const gen = page.getByRole('button', { name: /^Generate XML \(\d+\)$/ });
    await gen.waitFor({ timeout: 20000 });
    const count = Number((await gen.textContent()).match(/\((\d+)\)/)[1]);
    const sPath = await exportVia(page, `Generate XML (${count})`);
    execFileSync('xmllint', ['--noout', '--schema', resolve(here, '../fixtures/sitemap/sitemap.xsd'), sPath], { stdio: 'pipe' });
    const locs = [...readFileSync(sPath, 'utf8').matchAll(/<loc>([^<]*)<\/loc>/g)].map((m) => m[1]);
    // The stored pages answered 200 without a redirect and without noindex:
    // the noindex page, the broken one and a page reached through the
    // redirect are left out.
    const indexable = stored.results
      .filter((r) => r.status_code === 200 && !r.redirect_count && !/noindex|none/i.test(r.x_robots_tag ?? ''))
      .map((r) => r.URL)
      .sort();
    eq(locs, indexable, 'sitemap addresses');
    if (locs.some((l) => l.endsWith('/hidden') || l.endsWith('/gone'))) fail('non-indexable page in the sitemap');
    if (!locs.includes(root + '/formula')) fail('formula page missing from the sitemap');
    eq(count, locs.length, 'preview count');
    await shot(page, 'export-sitemap.png');

    // Search Console: the page's CSV and the cannibalisation CSV.
    await page.goto(`${base}/#/property/${id}/search-console`);
    await page.getByRole('heading', { name: 'Search Console', level: 1 }).waitFor({ timeout: 20000 });
    const scPath = await exportVia(page, 'Export CSV');
    eq(parseCSV(scPath), [
      ['Section', 'Query or URL', 'Clicks', 'Impressions', 'CTR %', 'Position'],
      ['Query', 'trail shoes, cheap', '1', '3', '33.33', '4.2'],
      ['Query', "'-discount", '3', '0', '0.00', '7.0'],
      ['Page', root + '/', '10', '200', '5.00', '2.0'],
    ], 'Search Console CSV');
    const cPath = await exportVia(page, 'Export cannibalisation CSV');
    eq(parseCSV(cPath), [
      ['Query', 'Pages', 'Total clicks', 'Total impressions', 'Page URLs'],
      ['trail shoes', '2', '3', '30', `${root}/; ${root}/shoes`],
    ], 'cannibalisation CSV');
    await shot(page, 'export-search-console.png');

    // Analytics: the GA4 breakdown.
    await page.goto(`${base}/#/property/${id}/analytics`);
    await page.getByRole('heading', { name: 'Analytics', exact: true }).waitFor({ timeout: 20000 });
    const gPath = await exportVia(page, 'Export CSV');
    const g = parseCSV(gPath);
    eq(g[0], ['Section', 'Name', 'Sessions', 'Page views', 'Pages/session', 'Bounce rate', 'Pct of sessions'], 'GA4 header');
    if (!g.every((r) => r.length === 7)) fail('GA4 rows of other widths');
    eq(g.find((r) => r[0] === 'Countries' && r[1] === 'Germany'), ['Countries', 'Germany', '7', '', '', '', '12.5%'], 'GA4 share');
    eq(g.find((r) => r[0] === 'Cities'), ['Cities', 'London', '30', '', '', '', ''], 'GA4 city without share');
    await shot(page, 'export-analytics.png');

    // Templates and topics.
    await page.goto(`${base}/#/property/${id}/templates`);
    const tCard = page.locator('section.card').filter({ hasText: 'Traffic and performance by template' });
    const tPath = await exportVia(tCard, 'Export CSV');
    eq(parseCSV(tPath)[0], ['Template', 'Pages', 'Sessions', 'Page views', 'Clicks', 'Impressions', 'Bounce rate', 'Avg session duration (s)'], 'templates header');
    await shot(page, 'export-templates.png');
    // The topics card shows once entities were extracted (no model here):
    // the same export through the bridge, the section as a user might type it.
    const topPath = await call(dev, base, 'ExportAnalyticsSectionCSV', id, ' Topics ', '', '');
    eq(parseCSV(topPath), [['Topic', 'Clicks', 'Impressions', 'Sessions', 'Page count', 'Pages']], 'topics CSV');

    const files = readdirSync(saveDir).sort();
    if (files.length !== 14) fail('expected 14 saved files, got ' + JSON.stringify(files));
    if (errors.length) fail('page errors: ' + errors.join('; '));

    // Without a save folder the bridge is a service without a window.
    const hb = await headless.ready;
    const hc = await call(headless, hb, 'CreateProperty', 'Headless', root + '/');
    const res = await fetch(hb + '/api/call', {
      method: 'POST',
      headers: { Authorization: 'Bearer ' + headless.token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ id: idOf('ExportWebpagesJSONL'), args: [hc.id] }),
    });
    eq((await res.json()).error, 'export requires desktop app (use API export endpoints for headless)', 'headless error');
    console.log('e2e: exports through the save dialog: ok');
  });
} finally {
  headless.stop?.();
  server.close();
  server.closeAllConnections?.();
  rmSync(saveDir, { recursive: true, force: true });
}

function idOf(name) {
  let h = 0x811c9dc5;
  for (const b of new TextEncoder().encode('morvenhallow/internal/app.AppService.' + name)) {
    h ^= b;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}
