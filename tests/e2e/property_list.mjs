// End-to-end: the real back end behind quorvatel-devserver, the built front
// end, Debian's chromium driven by playwright-core.
//
//   node tests/e2e/property_list.mjs <path to quorvatel-devserver>
//
// A property is created through the bridge (its site is the dev server
// itself, so the icon fetch stays on loopback), then the property list page
// must show it, read from the database by the real ListProperties; a rename
// must reach the open property page as an event.
import { call, fail, launchBrowser, run, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const { token } = server;
await run(server, async (state) => {
  const base = await server.ready;

  const before = await call(server, base, 'ListProperties');
  if (before !== null) fail(`a fresh database lists ${JSON.stringify(before)}`);
  const created = await call(server, base, 'CreateProperty', 'Loopback Site', base + '/');
  if (!created || created.name !== 'Loopback Site') fail(`CreateProperty gave ${JSON.stringify(created)}`);

  state.browser = await launchBrowser(server);
  const page = await state.browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/?token=${token}`);
  await page.getByRole('heading', { name: 'Properties' }).waitFor({ timeout: 20000 });
  await page.getByText('Loopback Site').waitFor({ timeout: 20000 });
  await page.getByText(base + '/').first().waitFor({ timeout: 20000 });

  // The cookie set by the first request carries the session on: a reload
  // without the token in the address still reaches the back end.
  await page.goto(`${base}/`);
  await page.getByText('Loopback Site').waitFor({ timeout: 20000 });

  // Events: a rename made through the bridge reaches the open property page
  // as "property:updated" over the event stream, and the page shows it.
  await page.goto(`${base}/#/property/${created.id}`);
  await page.getByText('Loopback Site').first().waitFor({ timeout: 20000 });
  await call(server, base, 'UpdatePropertyName', created.id, 'Renamed Site');
  await page.getByText('Renamed Site').first().waitFor({ timeout: 20000 });
  if (errors.length) fail('page errors: ' + errors.join('; '));
  console.log('e2e: property list served by the real back end: ok');
});
