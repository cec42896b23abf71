// End-to-end: the page viewer on stored pages of hostile shape. Five pages
// are written into the dev server's database as a crawl stores them: 3 MB of
// markup nesting MathML, SVG and HTML 60,000 units deep (which the browser's
// own parser takes minutes over) after one external link, a JSON-LD block of
// a million numbers, 20,000 JSON-LD blocks that are not JSON with their
// findings, 4 MB of 60,000 external links left open inside a table, and a
// page linking to 3,000 stored pages and linked from as many. Each page's
// viewer must show its Findings, its internal and its external links within
// seconds and the tab must go on answering; the time each took is printed.
//
//   node tests/e2e/page_viewer_hostile.mjs <path to quorvatel-devserver> [screenshot.png]
//
// Screenshots: viewer-hostile-<page>.png.
import { call, databaseOf, fail, launchBrowser, run, screenshotter, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const shot = screenshotter();

const q = (s) => `'${s.replaceAll("'", "''")}'`;
const page = (title, body) => `<!doctype html><html><head><title>${title}</title></head><body>${body}</body></html>`;
const findings = (n, message) =>
  JSON.stringify(Array.from({ length: n }, (_, i) => ({ category: 'jsonld', field: 'parse', message: message(i + 1), severity: 'error' })));

await run(server, async (state) => {
  const base = await server.ready;
  const p = await call(server, base, 'CreateProperty', 'Hostile pages', 'https://hostile.example/');
  const site = 'https://hostile.example';
  const sql = databaseOf(server);
  const rows = [
    {
      id: 'foreign',
      title: 'Foreign content',
      html: page(
        'Foreign content',
        '<a href="https://out.example/" rel="nofollow">Out</a>' + '<math><annotation-xml><svg><foreignObject><p><b>x'.repeat(60000),
      ),
    },
    {
      id: 'numbers',
      title: 'A million numbers',
      html: page('A million numbers', '<script type="application/ld+json">[…]</script>'),
      jsonld: JSON.stringify([Array.from({ length: 1_000_000 }, (_, i) => i)]),
    },
    {
      id: 'broken',
      title: 'Broken blocks',
      html: page('Broken blocks', '<script type="application/ld+json">{</script>'.repeat(20000)),
      errors: findings(1000, (n) => `JSON-LD script ${n} is not valid JSON: unexpected end of JSON input`),
    },
    {
      id: 'outlinks',
      title: 'Outlinks',
      html: page('Outlinks', '<table>' + Array.from({ length: 60000 }, (_, i) => `<a href="https://e${i}.example/p" rel="ugc nofollow">E${i} `).join('')),
    },
    { id: 'hub', title: 'Hub', html: page('Hub', '<p>A page linked both ways with every other page.</p>') },
  ];
  for (const r of rows)
    sql(`INSERT INTO scrape_results (id, property_id, url, title, status_code, html, jsonld_json, seo_verification_errors)
VALUES (${q(r.id)}, ${p.id}, ${q(`${site}/${r.id}`)}, ${q(r.title)}, 200, ${q(r.html)}, ${r.jsonld ? q(r.jsonld) : 'NULL'}, ${q(r.errors ?? '[]')});`);
  sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO scrape_results (id, property_id, url, title, status_code) SELECT 'g' || i, ${p.id}, '${site}/p/' || i, 'Page ' || i, 200 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO page_links (property_id, from_url, to_url) SELECT ${p.id}, '${site}/hub', '${site}/p/' || i FROM n
UNION ALL SELECT ${p.id}, '${site}/p/' || i, '${site}/hub' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO page_link_anchors (property_id, from_url, to_url, anchor_text) SELECT ${p.id}, '${site}/hub', '${site}/p/' || i, 'Page ' || i FROM n;`);

  state.browser = await launchBrowser(server);
  const tab = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  const times = [];
  for (const r of rows) {
    const started = Date.now();
    await tab.goto(`${base}/?token=${server.token}#/property/${p.id}/page/${r.id}`);
    try {
      await tab.getByRole('heading', { name: r.title, level: 1 }).waitFor({ timeout: 30000 });
      const findingsRegion = tab.getByRole('region', { name: 'Findings' });
      await findingsRegion.waitFor({ timeout: 30000 });
      await tab.getByRole('region', { name: 'Links' }).getByText(/^Internal links out \([\d,]+\)$/).waitFor({ timeout: 30000 });
      await tab.getByRole('region', { name: 'Links' }).getByText(/^External links \([\d,]+\)$/).waitFor({ timeout: 30000 });
      // The tab still answers.
      await Promise.race([
        tab.evaluate(() => 1),
        new Promise((_, no) => setTimeout(() => no(new Error('the tab does not answer')), 10000)),
      ]);
    } catch (e) {
      await shot(tab, `viewer-hostile-${r.id}-failed.png`).catch(() => {});
      fail(`${r.id}: ${e.message}`);
    }
    times.push(`${r.id} ${((Date.now() - started) / 1000).toFixed(1)} s`);
    await shot(tab, `viewer-hostile-${r.id}.png`);
  }

  // The hub's links, a page at a time both ways.
  const links = tab.getByRole('region', { name: 'Links' });
  await links.getByText('Internal links out (3,000)').waitFor();
  await links.getByText('Pages linking here (3,000)').waitFor();
  if ((await links.locator('.link-list li').count()) !== 200) fail('hub links drawn: ' + (await links.locator('.link-list li').count()));
  await links.getByText('Showing 1–100 of 3,000 links').first().waitFor();

  // The external links, read from the stored HTML by the back end: the one
  // before the foreign content with its badge, and 60,000 a hundred at a time.
  for (const [id, heading, first] of [
    ['foreign', 'External links (1)', 'https://out.example/'],
    ['outlinks', 'External links (60,000)', 'https://e0.example/p'],
  ]) {
    const started = Date.now();
    await tab.goto(`${base}/?token=${server.token}#/property/${p.id}/page/${id}`);
    const region = tab.getByRole('region', { name: 'Links' });
    await region.getByText(heading).waitFor({ timeout: 30000 });
    const item = region.locator('.link-list li', { hasText: first });
    await item.waitFor({ timeout: 30000 });
    if ((await item.locator('.badge', { hasText: 'nofollow' }).count()) !== 1) fail(`${id}: no nofollow badge on ${first}`);
    times.push(`${id} external ${((Date.now() - started) / 1000).toFixed(1)} s`);
  }
  await links.getByText('Showing 1–100 of 60,000 links').waitFor();
  if ((await links.locator('.link-list li').count()) !== 100) fail('external links drawn: ' + (await links.locator('.link-list li').count()));
  await links.getByRole('button', { name: 'Next page' }).last().click();
  await links.getByText('https://e100.example/p').waitFor({ timeout: 30000 });
  await shot(tab, 'viewer-hostile-outlinks-external.png');

  // The broken blocks' findings, a hundred at a time.
  await tab.goto(`${base}/?token=${server.token}#/property/${p.id}/page/broken`);
  const structured = tab.getByRole('region', { name: 'Structured data' });
  await structured.getByText('Showing 1–100 of 1,000 findings').waitFor({ timeout: 30000 });
  // The source view draws the start of the stored HTML, and says so.
  const source = tab.getByRole('region', { name: 'Source' });
  await source.locator('summary').click();
  await source.getByText(/^Showing the first 262,144 of [\d,]+ characters; the rest is cut here\.$/).waitFor({ timeout: 10000 });
  if (errors.length) fail('page errors: ' + errors.join('\n'));
  console.log('e2e: page viewer on hostile stored pages opened: ' + times.join(', ') + ': ok');
});
