// End-to-end: the comparison tabs of the Competitors page over a property and
// two competitors, three loopback sites crawled for real. A loopback relay
// plays the vendor's Gemini road (plans, chat, no entities) and its PageSpeed
// road. Each tab is opened in turn: quality, linking, PageSpeed (run for all
// sites from the tab), monitoring (a baseline saved), the competitor plan
// (asked for by itself, then sent into the main action plan) and the chat.
// Last, "Export report" saves the HTML report into a temporary folder (the
// bridge's save dialog) and Chromium opens the saved file.
//
//   node tests/e2e/competitor_tabs.mjs <path to quorvatel-devserver> [screenshot.png]
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

// Each site: its pages, every one linking to the listed paths.
const sites = {
  mine: { '/': ['/a', '/b'], '/a': ['/'], '/b': ['/', '/missing'] },
  rivalA: { '/': ['/1', '/2', '/3', '/4', '/5'], '/1': ['/'], '/2': ['/'], '/3': ['/'], '/4': ['/'], '/5': ['/'] },
  rivalB: { '/': ['/x'], '/x': ['/'] },
};
function serve(pages) {
  return createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const links = pages[path];
    if (!links) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><html lang="en"><head><title>Page ${path}</title></head><body><main><h1>Page ${path}</h1>` +
      `<p>Plain words about page ${path}, long enough to read as a page of text for the crawler.</p>` +
      links.map((l) => `<a href="${l}">Read about ${l}</a>`).join(' ') + '</main></body></html>');
  });
}

const seen = { competitorPlans: 0, mainPlans: 0, chats: [], pagespeed: [] };
const competitorPlan = {
  summary: 'Rival roasters publish more pages; close the gap.',
  sections: [{ title: 'Quick Wins (Next 7 Days)', items: [{ title: 'Add a buying guide', details: 'Both rivals have one.' }] }],
};
const mainPlan = { summary: 'The site is small and healthy.', sections: [{ title: 'Fix errors', items: [{ title: 'Fix the broken link' }] }] };
const gemini = (res, text) => {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] }));
};
const relay = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    if (req.headers.authorization !== 'Bearer relay-account') {
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end('{"error":{"code":401,"message":"bad token"}}');
      return;
    }
    const msg = JSON.parse(body);
    if (req.url === '/api/proxy/pagespeed') {
      seen.pagespeed.push(`${msg.url} ${msg.strategy}`);
      const score = msg.url.includes(`:${servers.mine.address().port}/`) ? 0.5 : 0.9;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ id: msg.url, lighthouseResult: { fetchTime: '2026-12-15T10:00:00Z',
        categories: { performance: { score }, accessibility: { score: 0.8 }, seo: { score: 0.7 } } } }));
      return;
    }
    if (req.url !== '/api/proxy/gemini') {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not here');
      return;
    }
    const turns = msg.contents.map((c) => c.parts[0].text ?? '');
    if (turns[0].startsWith('You are a technical SEO strategist specialising in competitive')) {
      seen.competitorPlans++;
      return gemini(res, JSON.stringify(competitorPlan));
    }
    if (turns[0].startsWith('You are an experienced technical SEO and growth consultant')) {
      seen.mainPlans++;
      return gemini(res, JSON.stringify(mainPlan));
    }
    if (turns.some((t) => t.includes('competitor comparison briefing'))) {
      seen.chats.push(turns);
      return gemini(res, seen.chats.length === 1 ? 'Rival A has **more pages** than you.' : 'Start with the buying guide.');
    }
    gemini(res, JSON.stringify({ people: [], places: [], organizations: [], events: [] }));
  });
});

const servers = Object.fromEntries(Object.entries(sites).map(([k, pages]) => [k, serve(pages)]));
for (const s of [...Object.values(servers), relay]) await new Promise((r) => s.listen(0, '127.0.0.1', r));
const host = (k) => `127.0.0.1:${servers[k].address().port}`;
process.env.QUORVATEL_SERVER_URL = `http://127.0.0.1:${relay.address().port}`;
process.env.QUORVATEL_ACCOUNT_TOKEN = 'relay-account';
delete process.env.GEMINI_API_KEY;
delete process.env.GOOGLE_API_KEY;

const shot = screenshotter();
const saveDir = mkdtempSync(join(tmpdir(), 'qv-e2e-competitor-report-'));
const server = startServer(process.argv[2], ['--save-dir', saveDir]);
const waitUntil = async (what, test, ms = 30000) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 150))) if (await test()) return;
  fail('timed out waiting for ' + what);
};

try {
  await run(server, async (state) => {
    const base = await server.ready;
    const mine = await call(server, base, 'CreateProperty', 'Coffee at home', `http://${host('mine')}/`);
    const list = [];
    for (const [k, name] of [['rivalA', 'Rival roasters'], ['rivalB', '']]) {
      const p = await call(server, base, 'CreateProperty', `Competitor \u00b7 ${host(k)}`, `http://${host(k)}/`);
      list.push({ domain: host(k), name, source: 'manual', crawl_property_id: p.id });
    }
    await call(server, base, 'SavePropertyCompetitors', mine.id, list);
    // Your site first, then the competitors one after another.
    const crawled = nextEvent(server, base, 'crawl:complete');
    await crawled.open;
    await call(server, base, 'StartCrawl', mine.id, `http://${host('mine')}/`);
    await crawled.event;
    await call(server, base, 'PrepareCompetitorCrawls', mine.id);
    await waitUntil('both competitors crawled', async () =>
      (await call(server, base, 'GetPropertyCompetitors', mine.id)).every((c) => c.crawl_status === 'complete'), 60000);

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 1400 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${base}/?token=${server.token}#/property/${mine.id}/competitors`);
    await page.getByRole('heading', { name: 'Competitors', level: 1 }).waitFor({ timeout: 20000 });
    const tabs = page.locator('.card').filter({ has: page.getByRole('heading', { name: 'Comparisons' }) });
    const tab = async (name) => {
      await tabs.getByRole('tab', { name }).click();
      return tabs.getByRole('tabpanel');
    };
    const row = (panel, text) => panel.getByRole('row').filter({ hasText: text }).first();

    // Quality: 12 rows with the security grade first; 3 pages against 6 crawled.
    let panel = await tab('Quality');
    await row(panel, 'Pages crawled').getByText('trailing').waitFor({ timeout: 20000 });
    await row(panel, 'Security grade (score)').waitFor({ timeout: 5000 });
    const quality = await call(server, base, 'GetCompetitorQualityComparison', mine.id);
    if (quality.compare_rows.length !== 12 || quality.competitors.length !== 2) fail('quality: ' + JSON.stringify(quality.compare_rows));
    await tabs.scrollIntoViewIfNeeded();
    await shot(page, 'competitor-quality.png');

    // Linking: Rival A's home page has 5 inlinks, a hub page.
    panel = await tab('Linking');
    await row(panel, 'Hub pages (5+ inlinks)').getByText('trailing').waitFor({ timeout: 20000 });
    const linking = await call(server, base, 'GetCompetitorLinkingComparison', mine.id);
    if (linking.competitors[0].hub_page_count !== 1) fail('linking: ' + JSON.stringify(linking.competitors));
    await shot(page, 'competitor-linking.png');

    // PageSpeed: nothing cached, then one run per site and strategy from the tab.
    panel = await tab('PageSpeed');
    await panel.getByText(/^No cached PageSpeed yet\./).waitFor({ timeout: 20000 });
    await panel.getByRole('button', { name: 'Run PageSpeed (all sites)' }).click();
    await panel.getByText(/^Comparisons use cached PageSpeed runs/).waitFor({ timeout: 30000 });
    await row(panel, 'Performance (mobile)').getByText('trailing').waitFor({ timeout: 10000 });
    if (seen.pagespeed.length !== 6) fail('PageSpeed runs: ' + seen.pagespeed.join('; '));
    await shot(page, 'competitor-pagespeed.png');

    // Monitoring: no baseline, then one saved with nothing changed since.
    panel = await tab('Monitoring');
    await panel.getByText('No baseline yet').waitFor({ timeout: 20000 });
    await panel.getByRole('button', { name: 'Save baseline' }).click();
    await panel.getByText('Nothing changed since the baseline.').waitFor({ timeout: 20000 });
    const report = await call(server, base, 'GetCompetitorMonitoringReport', mine.id);
    if (!report.has_baseline || report.changes === null || report.changes.length !== 0) fail('monitoring: ' + JSON.stringify(report));
    await shot(page, 'competitor-monitoring.png');

    // Plan: asked for by itself when the tab opens, then sent to the main plan.
    panel = await tab('Plan');
    await panel.getByText('Rival roasters publish more pages; close the gap.').waitFor({ timeout: 30000 });
    if (seen.competitorPlans !== 1) fail('competitor plan requests: ' + seen.competitorPlans);
    await panel.getByRole('button', { name: 'Send to main action plan' }).click();
    await panel.getByText('Added to the').waitFor({ timeout: 30000 });
    await panel.getByRole('button', { name: 'Send to main action plan' }).click();  // a second merge replaces the first
    await panel.getByText('Sending to the main action plan…').waitFor({ state: 'detached', timeout: 30000 });
    const merged = await call(server, base, 'GetPropertyActionPlan', mine.id, false);
    const titles = merged.sections.map((s) => s.title);
    if (titles.join('|') !== 'Fix errors|Competitive: Quick Wins (Next 7 Days)') fail('merged plan: ' + titles.join('|'));
    if (seen.competitorPlans !== 1 || seen.mainPlans !== 1) fail(`plans asked: ${seen.competitorPlans} / ${seen.mainPlans}`);
    await shot(page, 'competitor-plan.png');
    await page.getByRole('link', { name: 'main action plan' }).click();
    await page.getByText('Competitive: Quick Wins (Next 7 Days)').waitFor({ timeout: 20000 });
    await shot(page, 'competitor-plan-merged.png');
    await page.goBack();
    await page.getByRole('heading', { name: 'Competitors', level: 1 }).waitFor({ timeout: 20000 });

    // Chat: two questions, the second sent with the first exchange.
    panel = await tab('Chat');
    const box = panel.getByLabel('Question about your competitors');
    await box.fill('Where do I trail?');
    await panel.getByRole('button', { name: 'Send' }).click();
    await panel.getByText('more pages').waitFor({ timeout: 30000 });
    await box.fill('What first?');
    await panel.getByRole('button', { name: 'Send' }).click();
    await panel.getByText('Start with the buying guide.').waitFor({ timeout: 30000 });
    const second = seen.chats[1] ?? [];
    if (!second.includes('Where do I trail?') || !second.some((t) => t.includes('more pages'))) fail('chat history not sent');
    await shot(page, 'competitor-chat.png');

    // The HTML report: saved through the dialog, then opened from disk.
    const exportAction = page.locator('.export-action').filter({ has: page.getByRole('button', { name: 'Export report' }) });
    await exportAction.getByRole('button', { name: 'Export report' }).click();
    const saved = exportAction.getByRole('status').filter({ hasText: 'Saved to' });
    await saved.waitFor({ timeout: 60000 });
    const reportPath = (await saved.locator('code').textContent()).trim();
    if (!/\/competitor-report-coffeeathome-\d{4}-\d{2}-\d{2}\.html$/.test(reportPath) || !reportPath.startsWith(saveDir + '/'))
      fail('report saved as ' + reportPath);
    await exportAction.getByRole('button', { name: 'Open folder' }).click();
    await page.locator('.page-header').scrollIntoViewIfNeeded();
    await shot(page, 'competitor-report-saved.png');
    const file = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    file.on('pageerror', (e) => errors.push(String(e)));
    await file.goto('file://' + reportPath);
    await file.getByRole('heading', { name: 'Competitor Analysis Report', level: 1 }).waitFor({ timeout: 10000 });
    if ((await file.title()) !== 'Competitor Report \u2013 Coffee at home') fail('report title: ' + (await file.title()));
    await file.getByText(`Compared against: ${host('rivalA')}, ${host('rivalB')}`).waitFor({ timeout: 5000 });
    const sectionTitles = (await file.locator('.section-title').allTextContents()).map((t) => t.replace(/^\W+/u, '').trim());
    for (const want of ['Summary', 'Site Quality Comparison', 'Internal Linking Comparison'])
      if (!sectionTitles.includes(want)) fail(`report sections ${JSON.stringify(sectionTitles)} lack ${want}`);
    if ((await file.locator('.metric-card').count()) !== 8) fail('report summary cards: ' + (await file.locator('.metric-card').count()));
    const qualityRow = file.locator('.section').filter({ hasText: 'Site Quality Comparison' }).getByRole('row').filter({ hasText: 'Pages crawled' });
    const cells = (await qualityRow.locator('td').allTextContents()).map((t) => t.trim());
    const pagesRow = quality.compare_rows.find((r) => r.metric_label === 'Pages crawled');
    const want = ['Pages crawled', pagesRow.your_value, pagesRow.best_competitor, pagesRow.gap, 'Trailing'].join('|');
    if (cells.join('|') !== want) fail(`report quality row: ${cells.join('|')}, want ${want}`);
    if ((await file.locator('script').count()) !== 0) fail('the saved report holds a script');
    await shot(file, 'competitor-report.png');

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: competitor quality, linking, PageSpeed, monitoring, plan with merge, chat and the saved report: ok');
  });
} finally {
  for (const s of [...Object.values(servers), relay]) s.close();
  rmSync(saveDir, { recursive: true, force: true });
}
