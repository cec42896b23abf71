// End-to-end: the Site Graph page on a site too large to draw whole. 4,000
// generated pages plus one page nothing links to are written into the dev
// server's database; the page draws the home page and the 3,000 most linked
// pages, says so, and a page that is not drawn is added when it is found.
//
//   node tests/e2e/site_graph_large.mjs <path to quorvatel-devserver> [screenshot.png]
//
// Screenshots: graph-large.png, graph-large-found.png.
import { call, databaseOf, fail, generateLinkedSite, launchBrowser, run, screenshotter, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const shot = screenshotter();

await run(server, async (state) => {
  const base = await server.ready;
  const p = await call(server, base, 'CreateProperty', 'Large shop', 'https://large.example/');
  const sql = databaseOf(server);
  generateLinkedSite(sql, p.id, 4000);
  sql(`INSERT INTO scrape_results (id, property_id, url, title, status_code) VALUES ('lonely', ${p.id}, 'https://gen${p.id}.example/lonely', 'Lonely page', 200);
INSERT INTO page_links (property_id, from_url, to_url) VALUES (${p.id}, 'https://gen${p.id}.example/lonely', 'https://gen${p.id}.example');`);

  state.browser = await launchBrowser(server);
  const page = await state.browser.newPage({ viewport: { width: 1360, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/?token=${server.token}#/property/${p.id}/graph`);
  await page.getByRole('heading', { name: 'Site Graph' }).waitFor({ timeout: 20000 });
  await page.getByTestId('graph-canvas').locator('canvas').first().waitFor({ timeout: 60000 });
  const counts = page.locator('.graph-toolbar .table-count');
  const text = await counts.innerText();
  if (!/^3,000 of 4,001 pages · [\d,]+ of [\d,]+ links$/.test(text)) fail('graph counts: ' + text);
  await page.getByText('Find any page above to add it to the graph.').waitFor();
  await page.locator('[data-laid-out="yes"]').waitFor({ timeout: 60000 });
  await shot(page, 'graph-large.png');

  // Nothing links to the lonely page, so it is not drawn until it is found.
  await page.getByLabel('Find a page').fill('lonely');
  await page.getByRole('option', { name: /Lonely page/ }).click();
  const panel = page.getByLabel('Page details');
  await panel.getByText(`https://gen${p.id}.example/lonely`, { exact: true }).waitFor({ timeout: 5000 });
  await panel.getByText('No crawled page links here.').waitFor({ timeout: 5000 });
  if (!(await counts.innerText()).startsWith('3,001 of 4,001 pages')) fail('after finding: ' + (await counts.innerText()));
  await page.waitForTimeout(600); // the camera's move to the page ends
  await shot(page, 'graph-large-found.png');
  if (errors.length) fail('page errors: ' + errors.join('\n'));
  console.log('e2e: site graph of a large site drawn in part, a hidden page found: ok');
});
