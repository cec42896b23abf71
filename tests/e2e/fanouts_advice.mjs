// End-to-end: the Query fan-outs page and the page viewer's on-page
// assistant over a crawled loopback site, with a loopback stand-in of the
// vendor relay's Gemini road.
//
//   node tests/e2e/fanouts_advice.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The relay suggests seed questions, fans the chosen seed out into four
// queries (one for each page of the site, one that no page covers) and
// writes on-page advice for a page from its context. No page embeddings are
// stored, so the coverage is lexical. Screenshots go to $QV_TEST_OUTPUT
// (else next to the given screenshot).
import { createServer } from 'node:http';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

const pages = {
  '/': ['Trail Running Shop', 'Shoes and gear for trail running.', '<a href="/shoes">Shoes</a> <a href="/socks">Socks</a>'],
  '/shoes': ['Trail running shoes', 'Grippy trail running shoes for muddy hills.', '<a href="/">Home</a>'],
  '/socks': ['Merino socks', 'Warm merino wool socks that keep feet dry.', '<a href="/">Home</a>'],
};
const site = createServer((req, res) => {
  const p = pages[new URL(req.url, 'http://x').pathname];
  if (!p) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html' });
  res.end(`<!doctype html><html lang="en"><head><title>${p[0]}</title><meta name="description" content="${p[1]}"></head>` +
    `<body><nav>${p[2]}</nav><main><article><h1>${p[0]}</h1><p>${p[1]} Our guides explain how to choose.</p></article></main></body></html>`);
});

const seen = { seeds: 0, fanouts: [], advice: [], badToken: 0 };
const answer = (res, text) => {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] }));
};
const relay = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    if (req.url !== '/api/proxy/gemini') {
      res.writeHead(404, { 'Content-Type': 'text/plain' }); // Search Console, the update check
      res.end('not here');
      return;
    }
    if (req.headers.authorization !== 'Bearer relay-account') {
      seen.badToken++;
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end('{"error":{"code":401,"message":"bad token"}}');
      return;
    }
    const msg = JSON.parse(body);
    const prompt = msg.contents?.[0]?.parts?.[0]?.text ?? '';
    if (prompt.includes('\n=== END SITE ===\n')) {
      seen.seeds++;
      answer(res, '```json\n' + JSON.stringify({ seeds: ['Which trail shoes grip in mud?', 'Are merino socks worth it?', 'which trail shoes grip in mud?'] }) + '\n```');
      return;
    }
    if (prompt.includes('\n=== END SITE CONTEXT ===\n')) {
      seen.fanouts.push(prompt);
      answer(res, JSON.stringify({ queries: [
        { query: 'trail running shoes mud grip', intent: 'commercial', target_url: '/shoes' },
        { query: 'merino wool socks', intent: 'spec', target_url: '/socks/' },
        { query: 'waterproof gaiters sizing', intent: 'howto', target_url: '' },
        { query: 'trail running shop', intent: 'other' },
      ] }));
      return;
    }
    if (prompt.includes('=== OTHER PAGES ON THIS SITE')) {
      seen.advice.push(prompt);
      const others = [...prompt.matchAll(/^- (\S+)/gm)].map((m) => m[1]);
      answer(res, JSON.stringify({
        primary_query: 'trail running shoes',
        secondary_queries: ['shoes for muddy trails', 'grippy running shoes'],
        title_candidates: ['Trail Running Shoes That Grip in Mud | Trail Running Shop'],
        description_candidates: ['Find grippy trail running shoes for muddy hills, with fit advice and the lugs that matter.'],
        internal_links: [{ anchor_text: 'merino socks', target_url: others.find((u) => u.endsWith('/socks')), reason: 'Dry feet complete the kit.' }],
      }));
      return;
    }
    answer(res, '{}'); // an entity extraction of a crawled page
  });
});
await new Promise((r) => site.listen(0, '127.0.0.1', r));
await new Promise((r) => relay.listen(0, '127.0.0.1', r));
const siteBase = `http://127.0.0.1:${site.address().port}`;
process.env.QUORVATEL_SERVER_URL = `http://127.0.0.1:${relay.address().port}`;
process.env.QUORVATEL_ACCOUNT_TOKEN = 'relay-account';
delete process.env.GEMINI_API_KEY;
delete process.env.GOOGLE_API_KEY;
const shot = screenshotter();

const server = startServer(process.argv[2]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Trail Shop', siteBase + '/');
    const complete = nextEvent(server, base, 'crawl:complete');
    await complete.open;
    await call(server, base, 'StartCrawl', created.id, siteBase + '/');
    await complete.event;

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    // No seeds stored: the page asks for them at once.
    await page.goto(`${base}/?token=${server.token}#/property/${created.id}/fanouts`);
    const seedButton = page.getByRole('button', { name: 'Which trail shoes grip in mud?', exact: true });
    await seedButton.waitFor({ timeout: 30000 });
    if ((await page.locator('.fanout-seed').count()) !== 2) fail('seeds shown: ' + (await page.locator('.fanout-seed').count()));
    if (seen.seeds !== 1) fail('seed calls: ' + seen.seeds);
    await page.getByRole('button', { name: 'Regenerate seeds' }).waitFor();

    await seedButton.click();
    await page.getByRole('button', { name: 'Run fan-out' }).click();
    const table = page.locator('.fanouts-page table');
    await table.getByText('waterproof gaiters sizing').waitFor({ timeout: 30000 });
    if (seen.fanouts.length !== 1) fail('fan-out calls: ' + seen.fanouts.length);
    if (!seen.fanouts[0].includes('Seed question: Which trail shoes grip in mud?'))
      fail('prompt: ' + seen.fanouts[0].slice(0, 300));
    // Missing first: the query no page covers leads the table.
    const firstQuery = await table.locator('tbody tr').first().locator('td').first().innerText();
    if (!firstQuery.includes('waterproof gaiters sizing')) fail('first row: ' + firstQuery);
    const shoesRow = table.locator('tbody tr', { hasText: 'trail running shoes mud grip' });
    await shoesRow.getByText('Covered', { exact: true }).waitFor();
    await shoesRow.getByText(siteBase + '/shoes', { exact: true }).waitFor();
    await page.getByText('Simulated AI retrieval fan-outs (Gemini). Hybrid lexical coverage.', { exact: false }).waitFor();
    await page.getByRole('heading', { name: 'Pages to fix' }).waitFor();
    await page.getByRole('button', { name: 'Regenerate with Gemini' }).waitFor();
    await shot(page, 'fanouts.png');

    // Running the same seed again is served from the store.
    await page.getByRole('button', { name: 'Run fan-out' }).click();
    await page.getByText('Stored report').waitFor({ timeout: 10000 });
    if (seen.fanouts.length !== 1) fail('the stored run was not used: ' + seen.fanouts.length);

    // The target page opens in the viewer, whose assistant writes its advice.
    await shoesRow.getByRole('link', { name: siteBase + '/shoes', exact: true }).click();
    await page.waitForURL(/#\/property\/\d+\/page\//, { timeout: 10000 });
    const card = page.getByRole('region', { name: 'On-page Assistant (AI)' });
    await card.getByRole('button', { name: 'Generate' }).click();
    await card.getByText('trail running shoes', { exact: true }).waitFor({ timeout: 30000 });
    await card.getByText('Trail Running Shoes That Grip in Mud | Trail Running Shop').waitFor();
    await card.getByRole('button', { name: 'Refresh' }).waitFor();
    if (seen.advice.length !== 1) fail('advice calls: ' + seen.advice.length);
    if (!seen.advice[0].includes('Page URL: ' + siteBase + '/shoes\nTitle: Trail running shoes\n'))
      fail('advice prompt: ' + seen.advice[0].slice(0, 400));
    if (seen.advice[0].includes('- ' + siteBase + '/shoes |')) fail('the page itself was among the other pages');
    await card.scrollIntoViewIfNeeded();
    await shot(page, 'onpage-assistant.png');

    // "Refresh" serves the kept advice; a suggested link opens its page.
    await card.getByRole('button', { name: 'Refresh' }).click();
    await card.getByRole('button', { name: 'Refresh' }).waitFor();
    if (seen.advice.length !== 1) fail('the kept advice was not used: ' + seen.advice.length);
    await card.getByRole('button', { name: siteBase + '/socks', exact: true }).click();
    await page.getByRole('heading', { name: 'Merino socks' }).first().waitFor({ timeout: 10000 });

    if (seen.badToken) fail('requests without the account token: ' + seen.badToken);
    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: seeds suggested, a fan-out run with its table, and on-page advice in the page viewer: ok');
  });
} finally {
  site.close();
  relay.close();
}
