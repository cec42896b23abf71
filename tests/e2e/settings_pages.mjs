// End-to-end: the settings pages against the real back end.
//
//   node tests/e2e/settings_pages.mjs <path to quorvatel-devserver>
//
// A loopback stand-in for the vendor's release feed announces a newer
// release: the update banner must show it and, once dismissed, stay away for
// that release across a reload. A property's crawl settings and extractors
// changed on its settings page must still be there after a reload.
import { createServer } from 'node:http';
import { call, fail, launchBrowser, run, startServer } from './devbridge.mjs';

const feed = createServer((req, res) => {
  if (req.method === 'GET' && req.url === '/api/app/version') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ version: '9.9.9', release_notes: 'Faster crawls.', download_url: 'https://example.test/dl' }));
    return;
  }
  res.writeHead(404);
  res.end();
});
await new Promise((r) => feed.listen(0, '127.0.0.1', r));
process.env.QUORVATEL_SERVER_URL = `http://127.0.0.1:${feed.address().port}/`;

const server = startServer(process.argv[2]);
const { token } = server;
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Settings Site', base + '/');

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    // The banner, and its dismissal remembered for this release.
    await page.goto(`${base}/?token=${token}`);
    const banner = page.getByRole('status').filter({ hasText: 'Quorvatel 9.9.9 is available (you have 0.1.0)' });
    await banner.waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Dismiss update notification' }).click();
    await banner.waitFor({ state: 'detached', timeout: 5000 });
    await page.reload();
    await page.getByRole('heading', { name: 'Properties' }).waitFor({ timeout: 20000 });
    // Give the start-up check time to answer before looking for the banner.
    await page.waitForResponse((r) => r.url().endsWith('/api/call') && r.status() === 200, { timeout: 5000 }).catch(() => {});
    await page.waitForTimeout(500);
    if (await banner.count()) fail('the dismissed update banner came back');

    // The application settings: the about card's own check.
    await page.goto(`${base}/#/settings`);
    await page.getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Quorvatel 9.9.9 is available.').waitFor({ timeout: 10000 });

    // Crawl settings and extractors.
    await page.goto(`${base}/#/property/${created.id}/settings`);
    await page.getByRole('heading', { name: 'Property settings' }).waitFor({ timeout: 20000 });
    await page.getByPlaceholder('Or enter a custom User-Agent string').fill('E2E-Bot/1.0');
    await page.getByPlaceholder('Header-Name: value').fill('# comment\nX-Test: one\nX-Test : two');
    await page.getByLabel('Crawl scope').selectOption('host');
    await page.getByText('Google-compatible JSON-LD').click();
    await page.getByText('Form-based login').click();
    await page.getByLabel('Login URL').fill(' https://example.test/login ');
    // The dev server runs without a desktop secret store, so no credential is
    // typed here (its save would be refused rather than stored in the clear).
    if ((await page.getByLabel('Password', { exact: true }).getAttribute('type')) !== 'password') fail('password shown in the clear');
    await page.getByRole('button', { name: 'Save crawl config' }).click();
    await page.getByText('Saved').first().waitFor({ timeout: 10000 });

    await page.getByRole('button', { name: 'Add extractor' }).click();
    await page.getByLabel('Name', { exact: true }).last().fill('Price');
    await page.getByLabel('Type').last().selectOption('xpath');
    await page.getByLabel('Selector / pattern').last().fill('//span[@class="price"]');
    await page.getByRole('button', { name: 'Add extractor' }).click(); // an unnamed row is not saved
    await page.getByRole('button', { name: 'Save extractors' }).click();
    await page.getByText('Saved').last().waitFor({ timeout: 10000 });

    await page.reload();
    await page.getByRole('heading', { name: 'Property settings' }).waitFor({ timeout: 20000 });
    const ua = page.getByPlaceholder('Or enter a custom User-Agent string');
    await ua.waitFor({ timeout: 20000 });
    const checks = [
      ['user agent', await ua.inputValue(), 'E2E-Bot/1.0'],
      ['headers', await page.getByPlaceholder('Header-Name: value').inputValue(), 'X-Test: two'],
      ['scope', await page.getByLabel('Crawl scope').inputValue(), 'host'],
      ['login url', await page.getByLabel('Login URL').inputValue(), 'https://example.test/login'],
      ['extractor name', await page.getByLabel('Name', { exact: true }).inputValue(), 'Price'],
      ['extractor type', await page.getByLabel('Type').inputValue(), 'xpath'],
      ['extractor selector', await page.getByLabel('Selector / pattern').inputValue(), '//span[@class="price"]'],
    ];
    for (const [what, got, want] of checks) if (got !== want) fail(`${what} after reload: ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
    if (!(await page.getByText('Google-compatible JSON-LD').locator('input').isChecked())) fail('JSON-LD mode not kept');

    const cfg = await call(server, base, 'GetPropertyCrawlConfig', created.id);
    if (cfg.jsonld_validation_mode !== 'google' || cfg.form_auth?.login_url !== 'https://example.test/login')
      fail('stored crawl config: ' + JSON.stringify(cfg));
    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: settings pages and update banner: ok');
  });
} finally {
  feed.close();
}
