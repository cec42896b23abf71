// End-to-end: a property and two competitors, three loopback sites, crawled
// for real; the Competitors page adds the competitors, crawls them all one
// after another to the end, then shows the summary and the entity, schema
// and template gaps; AI suggestions come through a loopback relay.
//
//   node tests/e2e/competitors.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The sites speak plain http on loopback, so the competitors' crawl
// properties are made beforehand at their http addresses and linked to the
// saved entries (a real competitor's crawl property is made at https://).
import { createServer } from 'node:http';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

// Each site: path -> [title, JSON-LD type or '', people named in the text].
const sites = {
  mine: {
    '/': ['Coffee at home', 'WebSite', ['Ada Lovelace']],
    '/blog/brewing': ['Brewing', 'Article', ['Ada Lovelace']],
    '/blog/grinding': ['Grinding', 'Article', ['Grace Hopper']],
  },
  rivalA: {
    '/': ['Rival roasters', 'WebSite', ['Ada Lovelace']],
    '/shop/101': ['Beans 101', 'Product', ['Alan Turing']],
    '/shop/102': ['Beans 102', 'Product', ['Alan Turing']],
    '/shop/103': ['Beans 103', 'Product', ['Alan Turing']],
    '/blog/roasting': ['Roasting', 'Article', ['Grace Hopper']],
  },
  rivalB: {
    '/': ['Cafe guide', '', ['Alan Turing']],
    '/shop/7': ['Mugs', 'Product', ['Alan Turing']],
    '/faq': ['Questions', 'FAQPage', ['Grace Hopper']],
  },
};
const story = (people) =>
  `<p>${people.join(' and ')} wrote about coffee, the long roasting of beans and the ways a cup is made, ` +
  'in notes that were read for years by everyone who wanted to learn the craft and do it well at home.</p>' +
  '<p>The notes went on to the grinding, the water and the patience it all takes, and they are still ' +
  'handed from one home brewer to the next by anyone who wants to understand how a good cup comes about.</p>';
function serve(pages) {
  const links = Object.keys(pages).map((p) => `<a href="${p}">${pages[p][0]}</a>`).join(' ');
  return createServer((req, res) => {
    const page = pages[new URL(req.url, 'http://x').pathname];
    if (!page) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const [title, type, people] = page;
    const jsonld = type ? `<script type="application/ld+json">{"@context":"https://schema.org","@type":"${type}","name":"${title}"}</script>` : '';
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title}">${jsonld}` +
      `</head><body><nav>${links}</nav><main><article><h1>${title}</h1>${story(people)}</article></main></body></html>`);
  });
}

// The relay's Gemini road: entity requests answered from the names in the
// page text, the discovery request with two suggestions.
const everyone = ['Ada Lovelace', 'Grace Hopper', 'Alan Turing'];
const relayed = { entities: 0, discover: 0 };
const relay = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    if (req.url !== '/api/proxy/gemini' || req.headers.authorization !== 'Bearer relay-account') {
      res.writeHead(401, { 'Content-Type': 'application/json' });
      res.end('{"error":{"code":401,"message":"bad token"}}');
      return;
    }
    const prompt = JSON.parse(body).contents[0].parts[0].text;
    let answer;
    if (prompt.includes('=== PROPERTY BRIEFING ===')) {
      relayed.discover++;
      answer = JSON.stringify({
        property_summary: 'A blog about making coffee at home.',
        suggestions: [
          { domain: 'www.BeanWorld.example', name: 'Bean World', reason: 'Sells beans and writes brewing guides.', content_type: 'ecommerce' },
          { domain: 'brewlab.example', name: 'Brew Lab', reason: 'Publishes coffee how-tos.', overlap: 'brewing, grinding' },
        ],
      });
    } else {
      relayed.entities++;
      const text = prompt.slice(prompt.lastIndexOf('Text:\n') + 6);
      answer = JSON.stringify({ people: everyone.filter((n) => text.includes(n)), places: [], organizations: [], events: [] });
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text: answer }] } }] }));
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
const server = startServer(process.argv[2]);
const waitUntil = async (what, test, ms = 30000) => {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) if (await test()) return;
  fail('timed out waiting for ' + what);
};

try {
  await run(server, async (state) => {
    const base = await server.ready;
    const mine = await call(server, base, 'CreateProperty', 'Coffee at home', `http://${host('mine')}/`);
    const crawled = nextEvent(server, base, 'crawl:complete');
    await crawled.open;
    await call(server, base, 'StartCrawl', mine.id, `http://${host('mine')}/`);
    await crawled.event;
    const crawlIDs = {};
    for (const k of ['rivalA', 'rivalB'])
      crawlIDs[host(k)] = (await call(server, base, 'CreateProperty', `Competitor \u00b7 ${host(k)}`, `http://${host(k)}/`)).id;

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${base}/?token=${server.token}#/property/${mine.id}/competitors`);
    await page.getByRole('heading', { name: 'Competitors', level: 1 }).waitFor({ timeout: 20000 });
    await page.getByText('No competitors yet').waitFor({ timeout: 10000 });
    await shot(page, 'competitors-empty.png');

    // Add both competitors as a user types them.
    const list = page.locator('.card').filter({ has: page.getByRole('heading', { name: 'Competitor list' }) });
    for (const [k, name] of [['rivalA', 'Rival roasters'], ['rivalB', '']]) {
      await page.getByLabel('Competitor domain').fill(`https://www.${host(k)}`);
      if (name) await page.getByLabel('Display name').fill(name);
      await page.getByRole('button', { name: 'Add competitor' }).click();
      await list.getByText(host(k)).first().waitFor({ timeout: 10000 });
    }
    await page.getByLabel('Competitor domain').fill(host('rivalA'));
    await page.getByText(`${host('rivalA')} is already in the list`).waitFor({ timeout: 5000 });
    await page.getByLabel('Competitor domain').fill('');

    const saved = await call(server, base, 'GetPropertyCompetitors', mine.id);
    if (saved.map((c) => c.domain).join() !== `${host('rivalA')},${host('rivalB')}`) fail('saved: ' + JSON.stringify(saved));
    await call(server, base, 'SavePropertyCompetitors', mine.id, saved.map((c) => ({ ...c, crawl_property_id: crawlIDs[c.domain] })));
    await page.reload();
    await list.getByText('Not crawled').first().waitFor({ timeout: 10000 });

    // Crawl all: one after another, each to its end.
    await page.getByRole('button', { name: 'Crawl all' }).click();
    await waitUntil('both competitors crawled', async () => (await list.getByText('Crawled', { exact: true }).count()) === 2);
    const after = await call(server, base, 'GetPropertyCompetitors', mine.id);
    if (!after.every((c) => c.crawl_status === 'complete' && !c.last_crawl_error)) fail('states: ' + JSON.stringify(after));

    // The gaps, once the competitors' pages have their entities.
    await waitUntil('entities of every page', async () => {
      const r = await call(server, base, 'GetCompetitorEntityGapAnalysis', mine.id);
      return r.your_pages_with_entities === 3 && r.competitors.every((c) => c.pages_with_entities === c.total_pages && c.total_pages > 0);
    });
    await page.getByRole('button', { name: 'Refresh' }).click();
    const card = (title) => page.locator('.card').filter({ has: page.getByRole('heading', { name: title }) });
    const schema = card(/^Schema type gaps/);
    await schema.getByRole('row').filter({ hasText: 'Product' }).getByText('missing').waitFor({ timeout: 10000 });
    const entities = card(/^Entity gaps/);
    await entities.getByRole('row').filter({ hasText: 'Alan Turing' }).getByText('missing').waitFor({ timeout: 10000 });
    await entities.getByRole('row').filter({ hasText: 'Grace Hopper' }).getByText('tied').waitFor({ timeout: 10000 });
    await entities.getByRole('row').filter({ hasText: 'Ada Lovelace' }).getByText('leading').waitFor({ timeout: 10000 });
    const templates = card(/^URL template gaps/);
    await templates.getByRole('row').filter({ hasText: '/shop/:id' }).getByText('missing').waitFor({ timeout: 10000 });
    const summary = await call(server, base, 'GetCompetitorDashboardSummary', mine.id);
    if (!summary.ready || summary.crawled_count !== 2 || summary.schema_gaps < 2) fail('summary: ' + JSON.stringify(summary));
    await page.getByText(summary.summary_line).waitFor({ timeout: 5000 });
    await page.getByRole('button', { name: 'Start crawl' }).waitFor({ timeout: 10000 });  // the crawl bar has settled
    // The page scrolls inside its layout: a tall window shows every table.
    await page.setViewportSize({ width: 1280, height: 2300 });
    await shot(page, 'competitors.png');
    await page.setViewportSize({ width: 1280, height: 900 });

    // AI suggestions, accepted into the list.
    await page.getByRole('button', { name: 'Suggest with AI' }).click();
    await page.getByText('A blog about making coffee at home.').waitFor({ timeout: 15000 });
    await shot(page, 'competitors-suggestions.png');
    await page.getByRole('button', { name: 'Add selected (2)' }).click();
    await list.getByText('Bean World').waitFor({ timeout: 10000 });
    const withAI = await call(server, base, 'GetPropertyCompetitors', mine.id);
    const bean = withAI.find((c) => c.domain === 'beanworld.example');
    if (!bean || bean.source !== 'gemini' || withAI.length !== 4) fail('accepted: ' + JSON.stringify(withAI));
    if (withAI.find((c) => c.domain === host('rivalA')).crawl_status !== 'complete') fail('a save lost a crawl state');
    if (relayed.discover !== 1) fail('discovery requests: ' + relayed.discover);

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: competitors added, crawled one after another, gaps and AI suggestions: ok');
  });
} finally {
  for (const s of [...Object.values(servers), relay]) s.close();
}
