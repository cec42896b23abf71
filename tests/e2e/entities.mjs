// End-to-end: a crawl whose pages get entities and embeddings through a
// loopback stand-in of the vendor relay's Gemini road, then the Entities page.
//
//   node tests/e2e/entities.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The relay answers entity requests from the words of the page text it is
// sent and embedding requests with fixed vectors by page title, close for
// the two coffee pages only; every request is checked for the account token.
// The list sorts in the back end and exports through the save dialog.
// Then a page's entities in the page viewer, and the near-duplicate groups
// by meaning built from the stored vectors. Screenshots go to
// $QV_TEST_OUTPUT (else next to the given screenshot).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { browserPage, call, crawl, fail, geminiRelay, listen, run, screenshotter, siteServer, startServer, useRelay } from './devbridge.mjs';

const story = (who, where, org, event) =>
  `<p>${who} travelled to ${where} in the spring to meet the people of ${org}, who had prepared the ${event} for ` +
  `months. The visit was long and the talks went on well into the night, and everyone agreed it was worth it.</p>` +
  `<p>Afterwards ${who} wrote a long account of the journey, the food, the weather and the conversations, ` +
  `and that account is still read today by anyone who wants to understand how the ${event} came about.</p>`;
const pages = {
  '/': ['Home', '<a href="/coffee">Coffee</a> <a href="/coffee-guide">Guide</a> <a href="/tea">Tea</a> <a href="/team">Team</a>',
    story('Ada Lovelace', 'Paris', 'Acme Roasters', 'Coffee Festival')],
  '/coffee': ['Brewing coffee', '<a href="/">Home</a>', story('Ada Lovelace', 'Paris', 'Acme Roasters', 'Coffee Festival')],
  '/coffee-guide': ['A coffee guide', '<a href="/">Home</a>', story('Grace Hopper', 'Paris', 'Acme Roasters', 'Coffee Festival')],
  '/tea': ['Tea at home', '<a href="/">Home</a>', story('Grace Hopper', 'Kyoto', 'Leaf Guild', 'Tea Week')],
  '/team': ['Our team', '<a href="/">Home</a>', story('Alan Turing', 'London', 'Leaf Guild', 'Tea Week')],
};
const html = ([title, nav, body]) =>
  `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title}">` +
  `</head><body><nav>${nav}</nav><main><article><h1>${title}</h1>${body}</article></main></body></html>`;
const site = siteServer((path) => pages[path] && ['text/html', html(pages[path])]);

// The relay's Gemini road: POST /api/proxy/gemini with "model" and "action".
const names = {
  people: ['Ada Lovelace', 'Grace Hopper', 'Alan Turing'],
  places: ['Paris', 'Kyoto', 'London'],
  organizations: ['Acme Roasters', 'Leaf Guild'],
  events: ['Coffee Festival', 'Tea Week'],
};
// Embedding vectors by the title the page's text starts with: the two coffee
// pages at a cosine of about 0.975 (shown as 98%), every other pair below 0.6.
const vectors = {
  'brewing coffee': [1, 0.1, 0],
  'a coffee guide': [0.9, 0.3, 0],
  'tea at home': [0, 1, 0],
  'our team': [0.5, 0, -0.8],
  home: [0, 0, 1],
};
const vectorOf = (text) => {
  const t = text.toLowerCase();
  const key = Object.keys(vectors).find((k) => t.startsWith(k));
  if (!key) relayed.unknownText.push(text.slice(0, 80));
  return vectors[key] ?? [1, 1, 1];
};
const relayed = { generate: 0, embed: 0, unknownText: [] };
const relay = geminiRelay((msg) => {
  if (msg.action === 'batchEmbedContents') {
    relayed.embed++;
    return { embeddings: msg.requests.map((r) => ({ values: vectorOf(r.content.parts[0].text) })) };
  }
  relayed.generate++;
  const prompt = msg.contents[0].parts[0].text;
  const text = prompt.slice(prompt.lastIndexOf('Text:\n') + 6);
  const found = Object.fromEntries(Object.entries(names).map(([k, list]) => [k, list.filter((n) => text.includes(n))]));
  found.summary = 'A page about ' + (found.people[0] ?? 'someone') + '.';
  return '```json\n' + JSON.stringify(found) + '\n```';
});
const siteBase = await listen(site);
useRelay(await listen(relay.server), relay.token);
const shot = screenshotter();

// The dev bridge answers the save dialog with a file in this folder.
const saveDir = mkdtempSync(join(tmpdir(), 'qv-e2e-entities-saved-'));
const server = startServer(process.argv[2], ['--save-dir', saveDir]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Coffee Site', siteBase + '/');
    await call(server, base, 'SetIntegrations', { gemini: { extract_embeddings: 'true' } });

    const done = await crawl(server, base, created.id, siteBase + '/');
    if (!done || done.total < 5) fail('crawl ended with ' + JSON.stringify(done));

    // Entities and embeddings are background work after the pages are stored.
    let list;
    for (let i = 0; i < 200; i++) {
      list = await call(server, base, 'GetPropertyEntities', created.id, '', '', 1, 50, '');
      if (list.total >= 10 && server.log().includes('embeddings: stored batch 1-5 / 5')) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    if (!server.log().includes('embeddings: stored batch 1-5 / 5')) fail('the five pages were not embedded');
    const paris = list.entities.find((e) => e.name === 'Paris');
    if (!paris || paris.count !== 3 || paris.type !== 'places') fail('Paris: ' + JSON.stringify(paris));
    if (list.total !== 10) fail('entities: ' + JSON.stringify(list.entities.map((e) => e.name)));
    // Every request the crawl made went to the Gemini road, with the token.
    if (relayed.generate !== 5 || relay.seen.stray || relay.seen.badToken || relayed.unknownText.length) fail('relayed: ' + JSON.stringify({ ...relayed, ...relay.seen }));

    const { page, errors } = await browserPage(state, server);

    await page.goto(`${base}/?token=${server.token}#/property/${created.id}/entities`);
    await page.getByRole('heading', { name: 'Entities', level: 1 }).waitFor({ timeout: 20000 });
    const table = page.locator('.card').filter({ has: page.getByRole('heading', { name: 'Entities', level: 2 }) });
    await table.getByRole('cell', { name: 'Paris', exact: true }).waitFor({ timeout: 20000 });
    await page.getByText('1–10 of 10 entities').waitFor({ timeout: 5000 });
    await page.getByText('No topic has traffic yet.', { exact: false }).waitFor({ timeout: 10000 });
    await shot(page, 'entities.png');

    // A header sort orders every entity in the back end: by name, A first,
    // then Z first, whatever page the rows sit on.
    const firstCell = async () => (await table.locator('tbody tr').first().locator('td').first().textContent()).trim();
    await table.getByRole('button', { name: 'Entity', exact: true }).click();
    await table.getByRole('cell', { name: 'Acme Roasters', exact: true }).waitFor({ timeout: 10000 });
    if ((await firstCell()) !== 'Acme Roasters') fail('name sort starts with ' + (await firstCell()));
    await table.getByRole('button', { name: 'Entity', exact: true }).click();
    for (let i = 0; i < 100 && (await firstCell()) !== 'Tea Week'; i++) await new Promise((r) => setTimeout(r, 100));
    if ((await firstCell()) !== 'Tea Week') fail('reversed name sort starts with ' + (await firstCell()));

    // Export CSV goes through the window's save dialog and says where the
    // file went; the file is named after the property and holds every row.
    await table.getByRole('button', { name: 'Export CSV' }).click();
    const saved = table.getByRole('status').filter({ hasText: 'Saved to' });
    await saved.waitFor({ timeout: 20000 });
    const savedPath = (await saved.locator('code').textContent()).trim();
    if (!savedPath.startsWith(saveDir + '/') || !/entities-coffeesite-\d{4}-\d\d-\d\d\.csv$/.test(savedPath)) fail('entities saved as ' + savedPath);
    const lines = readFileSync(savedPath, 'utf8').replace(/^\uFEFF/, '').trim().split('\n');
    if (lines[0] !== 'name,type,count,page_count,pages' || lines.length !== 11 || !lines[1].startsWith('Tea Week,Event,'))
      fail('entities CSV: ' + JSON.stringify(lines));
    await table.getByRole('button', { name: 'Entity', exact: true }).click();

    // By type, then by search.
    await page.getByRole('group', { name: 'Entity type' }).getByRole('button', { name: 'Places' }).click();
    await page.getByText('1–3 of 3 entities').waitFor({ timeout: 10000 });
    if (await table.getByRole('cell', { name: 'Acme Roasters' }).count()) fail('the type filter kept an organisation');
    await page.getByRole('group', { name: 'Entity type' }).getByRole('button', { name: 'All' }).click();
    await page.getByLabel('Search entities').fill('tea');
    await page.getByText('1–1 of 1 entity').waitFor({ timeout: 10000 });
    await table.getByRole('cell', { name: 'Tea Week' }).waitFor({ timeout: 5000 });

    // A page link opens the page viewer, whose entities panel lists what the
    // crawl stored for that page, type by type.
    await table.getByRole('row', { name: /Tea Week/ }).getByRole('link', { name: 'Tea at home', exact: true }).click();
    await page.waitForURL(/#\/property\/\d+\/page\//, { timeout: 10000 });
    await page.getByRole('heading', { name: 'Tea at home', level: 1 }).waitFor({ timeout: 10000 });
    const panel = page.getByRole('region', { name: 'Entities' });
    const found = panel.getByTestId('page-entities');
    const listed = async () => {
      const rows = {};
      for (const r of await found.locator('.page-entities-row').all())
        rows[await r.locator('.page-entities-label').textContent()] = await r.locator('.page-entities-chips > *').allTextContents();
      return JSON.stringify(rows);
    };
    const teaPage = JSON.stringify({ People: ['Grace Hopper'], Places: ['Kyoto'], Organizations: ['Leaf Guild'], Events: ['Tea Week'] });
    await found.waitFor({ timeout: 10000 });
    if ((await listed()) !== teaPage) fail('viewer entities: ' + (await listed()));
    await found.getByText('A page about Grace Hopper.').waitFor({ timeout: 5000 });
    await panel.scrollIntoViewIfNeeded();
    await shot(page, 'entities-viewer.png');

    // Asked again on demand: one more request through the relay, the same answer shown.
    await panel.getByRole('button', { name: 'Extract again' }).click();
    for (let i = 0; i < 200 && relayed.generate < 6; i++) await new Promise((r) => setTimeout(r, 100));
    if (relayed.generate !== 6) fail('on-demand extraction: ' + JSON.stringify(relayed));
    await panel.getByRole('button', { name: 'Extract again' }).waitFor({ timeout: 20000 });
    if ((await listed()) !== teaPage) fail('viewer entities after extracting again: ' + (await listed()));

    // Near-duplicates by meaning: the stored vectors put the two coffee pages
    // together and nothing else; reading them sends no embedding request.
    await page.goto(`${base}/#/property/${created.id}/reports`);
    await page.getByRole('heading', { name: 'Reports', level: 1 }).waitFor({ timeout: 20000 });
    await page.getByRole('tab', { name: 'Near-duplicates' }).click();
    await page.getByRole('group', { name: 'Comparison' }).getByRole('button', { name: 'Meaning (embeddings)' }).click();
    const groups = page.locator('section', { has: page.getByRole('heading', { name: 'Near-duplicate groups' }) });
    await groups.getByText(/embeddings have a cosine similarity/).waitFor({ timeout: 20000 });
    const rows = groups.locator('tbody tr');
    if ((await rows.count()) !== 1) fail('semantic groups: ' + (await rows.allTextContents()).join(' | '));
    const members = await rows.first().getByTitle(/in the page viewer$/).allTextContents();
    const want = [siteBase + '/coffee', siteBase + '/coffee-guide'];
    if (JSON.stringify([...members].sort()) !== JSON.stringify(want)) fail('semantic group members: ' + members.join(', '));
    const similarity = (await rows.first().locator('td').first().textContent()).trim();
    if (similarity !== '98%') fail('semantic group similarity shown as ' + similarity);
    if (relayed.embed !== 1) fail('embedding requests: ' + relayed.embed);
    if (!server.log().includes(`semantic near-dupes: using 5 stored embeddings for property ${created.id}`)) fail('the stored embeddings were not used');
    await shot(page, 'near-duplicates-semantic-groups.png');

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: entities and embeddings from a crawl through the relay, the Entities page, the viewer\'s entities and groups by meaning: ok');
  });
} finally {
  site.close();
  relay.server.close();
  rmSync(saveDir, { recursive: true, force: true });
}
