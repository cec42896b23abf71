// End-to-end: the client report exported from the dashboard through the dev
// bridge's save dialog, opened in Chromium as a file and printed to PDF.
//
//   node tests/e2e/client_report.mjs <path to quorvatel-devserver> [screenshot.png]
//
// One loopback server plays the audited site (a home page, a product page
// with JSON-LD, a page without any, a broken link, a sitemap naming one
// address never crawled) and the vendor relay: Search Console pages whose
// clicks fell between the two decay windows, Analytics sessions, and the
// model writing one action plan (a page source, a source whose address is
// a script, which the plan leaves out, and an app screen). The plan is generated once before the export,
// so the report takes the cached one. The report is then read as a browser
// reads it, with scripts off and every request off the machine refused: its
// sections in order, the ring chart, its links, the print styles, and a PDF.
// Output in $QV_TEST_OUTPUT (else beside the given screenshot):
// client-report-dashboard.png, client-report.png, client-report-print.png,
// client-report.pdf and the exported client-report.html.
import { createServer } from 'node:http';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

const shot = screenshotter();
const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
let root = '';
const seen = { plans: 0 };

const html = (title, body, head = '') =>
  `<!doctype html><html lang="en"><head><title>${title}</title>${head}</head><body>${body}</body></html>`;
const product = JSON.stringify({ '@context': 'https://schema.org', '@type': 'Product', name: 'Trail shoes', image: 'https://e.test/s.jpg' });
const pages = {
  '/': html('Trail Shop', '<h1>Trail Shop</h1><p>Everything for the trail.</p><a href="/shoes">Shoes</a> <a href="/socks">Socks</a> <a href="/gone">Sale</a>'),
  '/shoes': html('Trail shoes', '<h1>Trail shoes</h1><p>Grippy soles for wet rock.</p><a href="/">Home</a>', `<script type="application/ld+json">${product}</script>`),
  '/socks': html('Wool socks', '<h1>Wool socks</h1><p>Warm feet.</p><a href="/">Home</a>'),
};

const row = (keys, clicks, impressions) => ({ keys, clicks, impressions, ctr: 0.05, position: 4 });
// The decay's earlier window ends four weeks ago; every other read ends
// today or yesterday.
const earlier = (env) => Date.parse(env.endDate ?? '') < Date.now() - 20 * 86400e3;
function gscAnswer(env) {
  const dims = (env.dimensions ?? []).join(',');
  if (dims === 'page')
    return { rows: [row([root + '/'], 300, 5000), row([root + '/shoes'], earlier(env) ? 400 : 120, 3000)] };
  if (dims === 'page,query') return { rows: [row([root + '/shoes', 'trail shoes'], 100, 2000)] };
  return { rows: [] };
}
const gaRow = (path, m) => ({ dimensionValues: [{ value: path }], metricValues: m.map((v) => ({ value: String(v) })) });
const ga4Answer = (env) =>
  (env.dimensions ?? [])[0]?.name === 'pagePath' ? { rows: [gaRow('/', [650, 900, 40, 0.4]), gaRow('/shoes', [90, 120, 30, 0.5])] } : { rows: [] };
// The plan cites a page of the site as the briefing names it.
function planAnswer(briefing) {
  seen.plans++;
  seen.cited = [...briefing.matchAll(/https?:\/\/[^\s\]"'<>]+/g)].map((m) => m[0].replace(/[.,);\]]+$/, '')).find((u) => u.startsWith(root));
  const plan = {
    summary: 'Repair the broken sale link & describe every page.',
    sections: [
      { title: 'Quick Win (Next 7 Days)', items: [
        { title: 'Fix the broken sale link', details: 'The home page links to an address that answers 404.',
          sources: [{ kind: 'page', url: seen.cited, label: 'Cited page' }, { kind: 'page', url: 'javascript:alert(1)', label: 'Script source' },
            { kind: 'app', route: 'verifications' }] },
      ] },
      { title: 'Later', items: [] },
      { title: 'Content & On-Page SEO', items: [{ title: 'Write meta descriptions', details: 'No page has one.' }] },
    ],
  };
  return { candidates: [{ content: { role: 'model', parts: [{ text: '```json\n' + JSON.stringify(plan) + '\n```' }] } }] };
}

const server = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const send = (status, type, text) => {
      res.writeHead(status, { 'Content-Type': type });
      res.end(text);
    };
    const json = (value) => send(200, 'application/json', JSON.stringify(value));
    if (req.method === 'POST' && req.url === '/api/proxy/gsc') return json(gscAnswer(JSON.parse(body)));
    if (req.method === 'POST' && req.url === '/api/proxy/ga4') return json(ga4Answer(JSON.parse(body)));
    if (req.method === 'POST' && req.url === '/api/proxy/gemini') {
      const msg = JSON.parse(body);
      const first = msg.contents?.[0]?.parts?.[0]?.text ?? '';
      if (first.includes('=== PROPERTY BRIEFING ===')) return json(planAnswer(first.slice(first.indexOf('=== PROPERTY BRIEFING ==='))));
      return json({ candidates: [{ content: { role: 'model', parts: [{ text: '{}' }] } }] });
    }
    if (req.url === '/robots.txt') return send(200, 'text/plain', `User-agent: *\nAllow: /\n\nSitemap: ${root}/sitemap.xml\n`);
    if (req.url === '/sitemap.xml')
      return send(200, 'application/xml',
        '<?xml version="1.0" encoding="UTF-8"?>\n<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">' +
        ['/', '/shoes', '/never'].map((p) => `<url><loc>${root}${p}</loc></url>`).join('') + '</urlset>');
    if (req.url in pages) return send(200, 'text/html', pages[req.url]);
    send(404, 'text/html', html('Not found', 'gone'));
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
root = `http://127.0.0.1:${server.address().port}`;
process.env.QUORVATEL_SERVER_URL = root;
process.env.QUORVATEL_ACCOUNT_TOKEN = 'e2e-account';
delete process.env.GEMINI_API_KEY;
delete process.env.GOOGLE_API_KEY;

const eq = (got, want, what) => {
  if (JSON.stringify(got) !== JSON.stringify(want)) fail(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
};
// Whether the sections named come in this order among those shown.
const inOrder = (shown, wanted) => {
  let at = -1;
  for (const w of wanted) {
    const i = shown.indexOf(w, at + 1);
    if (i < 0) return false;
    at = i;
  }
  return true;
};

const saveDir = mkdtempSync(join(tmpdir(), 'qv-e2e-report-'));
const dev = startServer(process.argv[2], ['--save-dir', saveDir]);
try {
  await run(dev, async (st) => {
    const base = await dev.ready;
    const created = await call(dev, base, 'CreateProperty', 'Trail & <Shop>', root + '/');
    const id = created.id;
    await call(dev, base, 'UpdatePropertyIntegrations', id, root + '/', 'properties/123');
    const complete = nextEvent(dev, base, 'crawl:complete');
    await complete.open;
    await call(dev, base, 'StartCrawl', id, root + '/');
    await complete.event;
    await call(dev, base, 'RefreshPropertySitemaps', id);
    const plan = await call(dev, base, 'GetPropertyActionPlan', id, true);
    if (!plan?.sections?.length || !seen.cited) fail('no action plan citing a page: ' + JSON.stringify(plan));
    const plansBefore = seen.plans;

    st.browser = await launchBrowser(dev);
    const page = await st.browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${base}/?token=${dev.token}#/property/${id}`);
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor({ timeout: 20000 });
    const label = 'Export client report';
    const action = page.locator('.export-action').filter({ has: page.getByRole('button', { name: label, exact: true }) });
    await action.getByRole('button', { name: label, exact: true }).click();
    const saved = action.getByRole('status').filter({ hasText: 'Saved to' });
    await saved.waitFor({ timeout: 120000 });
    const path = (await saved.locator('code').textContent()).trim();
    if (!/\/client-report-trailshop-\d{4}-\d\d-\d\d\.html$/.test(path) || !path.startsWith(saveDir + '/')) fail('report saved as ' + path);
    await action.getByRole('button', { name: 'Open folder' }).click();
    await shot(page, 'client-report-dashboard.png');
    if ((await action.getByRole('alert').count()) !== 0) fail('export notice: ' + (await action.getByRole('alert').textContent()));
    eq(seen.plans, plansBefore, 'plans written by the export (the cached one is used)');
    if (outDir) copyFileSync(path, join(outDir, 'client-report.html'));

    const source = readFileSync(path, 'utf8');
    if (/<script/i.test(source)) fail('the report holds a script');
    if (!source.includes('<title>SEO Audit Report – Trail &amp; &lt;Shop&gt;</title>')) fail('title not escaped');

    // The file as a browser opens it: no scripts, nothing from the network.
    const ctx = await st.browser.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 900 } });
    const offMachine = [];
    await ctx.route('**/*', (r) => {
      const u = r.request().url();
      if (u.startsWith('file:')) return r.continue();
      offMachine.push(u);
      return r.abort();
    });
    const report = await ctx.newPage();
    await report.goto('file://' + path, { waitUntil: 'load' });
    eq(await report.title(), 'SEO Audit Report – Trail & <Shop>', 'report title');
    const titles = (await report.locator('.section-title').allTextContents()).map((t) => t.replace(/^\P{L}+/u, '').trim());
    const wanted = ['Executive Summary', 'Site Health Overview', 'Key Metrics', 'Optimization Overview', 'AI-Generated Action Plan',
      'Fix This Week', 'Content Decay', 'High-Impact Pages', 'Schema & SERP Readiness', 'Indexation & Sitemap Coverage',
      'Issues by Category', 'HTTP Status Distribution', 'Broken Pages', 'Template Health', 'Recommendations'];
    if (!inOrder(titles, wanted)) fail('sections: ' + JSON.stringify(titles));
    const dividers = await report.locator('.page > div > p').allTextContents();
    if (!inOrder(dividers, ['Priority actions', 'Growth opportunities', 'Technical detail', 'Recommendations'])) fail('dividers: ' + JSON.stringify(dividers));
    const header = await report.locator('.header-content').textContent();
    for (const part of ['Generated on ', 'Powered by Quorvatel', 'Last crawl: ', 'Search Console connected', 'GA4 connected', 'Analytics window: '])
      if (!header.includes(part)) fail(`header without "${part}": ${header}`);
    const ring = report.locator('.ring-chart svg');
    if (!(await ring.isVisible()) || (await ring.locator('circle').count()) < 3) fail('no ring chart');
    eq(await report.locator('.ring-chart-label .caption').textContent(), 'healthy', 'ring caption');
    const bullets = await report.locator('.section li').allTextContents();
    if (!bullets.some((b) => /^Approximately 280 GSC clicks are at risk/.test(b))) fail('decay bullet: ' + JSON.stringify(bullets));
    if (!bullets.some((b) => /^Indexation review flagged 1 sitemap-only and \d+ crawl-only URLs/.test(b))) fail('indexation bullet: ' + JSON.stringify(bullets));
    const fixes = report.locator('.section').filter({ has: report.locator('.section-title', { hasText: 'Fix This Week' }) });
    if (!(await fixes.locator('tbody tr').allTextContents()).some((t) => t.includes(root + '/gone') && t.includes('Broken'))) fail('broken page not among the fixes');
    const ix = report.locator('.section').filter({ has: report.locator('.section-title', { hasText: 'Indexation & Sitemap Coverage' }) });
    // A sitemap-only row is named by its merge key (no scheme or port of its own).
    const notable = await ix.locator('tbody tr').allTextContents();
    if (!notable[0]?.includes('/never') || !notable[0].includes('Sitemap only')) fail('notable URLs: ' + JSON.stringify(notable));
    const plan1 = report.locator('.section').filter({ has: report.locator('.section-title', { hasText: 'AI-Generated Action Plan' }) });
    eq(await plan1.locator('h3').allTextContents(), ['1Quick Win (Next 7 Days)', '3Content & On-Page SEO'], 'plan sections');
    eq(await plan1.locator('h4 ~ div a').evaluateAll((as) => as.map((a) => a.getAttribute('href'))), [seen.cited], 'plan links');
    // The script address never reaches the plan; the app screen is a plain chip.
    eq(await plan1.locator('h4 ~ div > span').allTextContents(), ['Verifications'], 'plan chips without a link');
    const hrefs = await report.locator('a[href]').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
    const bad = hrefs.filter((h) => !/^https?:\/\//.test(h));
    if (bad.length) fail('links that are not web addresses: ' + JSON.stringify(bad));
    await shot(report, 'client-report.png');

    // Print: white page, cards without shadows that are never cut across pages.
    await report.emulateMedia({ media: 'print' });
    const printed = await report.evaluate(() => {
      const s = getComputedStyle(document.querySelector('.section'));
      return { shadow: s.boxShadow, inside: s.breakInside, body: getComputedStyle(document.body).backgroundColor };
    });
    eq(printed, { shadow: 'none', inside: 'avoid', body: 'rgb(255, 255, 255)' }, 'print styles');
    await shot(report, 'client-report-print.png');
    const pdfPath = outDir ? join(outDir, 'client-report.pdf') : join(saveDir, 'client-report.pdf');
    const pdf = await report.pdf({ path: pdfPath, format: 'A4', printBackground: true });
    const text = pdf.toString('latin1');
    if (!text.startsWith('%PDF-') || !text.trimEnd().endsWith('%%EOF')) fail('not a PDF');
    const pageCount = (text.match(/\/Type\s*\/Page(?!s)/g) ?? []).length;
    if (pageCount < 2) fail(`PDF of ${pageCount} pages`);
    if (offMachine.some((u) => !u.startsWith('https://fonts.googleapis.com/'))) fail('requests off the machine: ' + JSON.stringify(offMachine));
    await ctx.close();
    if (errors.length) fail('page errors: ' + errors.join('; '));

    // A format other than html fails before any dialog.
    const before = readdirSync(saveDir).length;
    let refused = '';
    try {
      await call(dev, base, 'ExportClientReport', id, 'pdf');
    } catch (e) {
      refused = e.message;
    }
    eq(refused, 'ExportClientReport: only html format is supported', 'pdf format');
    eq(readdirSync(saveDir).length, before, 'files after a refused format');
    console.log(`e2e: client report exported, opened and printed (${pageCount} PDF pages): ok`);
  });
} finally {
  server.close();
  server.closeAllConnections?.();
  rmSync(saveDir, { recursive: true, force: true });
}
