// End-to-end: Google accounts and Search Console against the real back end.
//
//   node tests/e2e/search_console.mjs <path to quorvatel-devserver> [screenshot.png]
//
// One loopback server plays both the audited site (two pages, crawled first)
// and the vendor relay: its Google account list (empty until the "sign-in"
// happens), and the Search Console envelopes it answers as Google would.
// In the browser: connect an account in the settings, pick the site in the
// property's Integrations, read the Search Console page's trend and tables,
// a page's own figures in the page viewer, the decaying page on the
// Monitoring page and the dashboard, then see the reconnect notice once the
// relay asks for a new sign-in.
// Screenshots go to $QV_TEST_OUTPUT (else beside the given screenshot).
import { browserPage, call, crawl, fail, googleRelayAndSite, listen, run, screenshotter, startServer, useRelay } from './devbridge.mjs';

const shot = screenshotter();

const state = { connected: false, reauth: false, envelopes: [] };

const html = (title, body) =>
  `<!doctype html><html><head><title>${title}</title><meta name="description" content="${title} for trail runners"></head><body><h1>${title}</h1>${body}</body></html>`;

// A window that ends more than three weeks ago.
const priorWindow = (env) => new Date(String(env.endDate) + 'T12:00:00Z').getTime() < Date.now() - 21 * 86400000;

function gscAnswer(env) {
  const url = String(env.url ?? '');
  if (url.endsWith('/webmasters/v3/sites')) return { siteEntry: [{ siteUrl: root + '/' }, { siteUrl: 'sc-domain:other.example' }] };
  if (url.endsWith('/urlInspection/index:inspect'))
    return { inspectionResult: { indexStatusResult: { verdict: 'PASS', coverageState: 'Submitted and indexed', indexingState: 'INDEXING_ALLOWED', lastCrawlTime: '2026-12-01T08:00:00Z', pageFetchState: 'SUCCESSFUL' } } };
  const dims = (env.dimensions ?? []).join(',');
  const days = [];
  // 28 days from the window's first day, as Search Console answers them.
  const first = new Date(String(env.startDate ?? '2026-11-01') + 'T12:00:00Z');
  for (let d = 1; d <= 28; d++) {
    const date = new Date(first.getTime() + (d - 1) * 86400000).toISOString().slice(0, 10);
    days.push({ keys: [date], clicks: 20 + (d % 7) * 3, impressions: 400 + d * 12, ctr: 0.05, position: 6.5 });
  }
  const rows = {
    date: days,
    query: [
      { keys: ['running shoes'], clicks: 120, impressions: 2400, ctr: 0.05, position: 4.2 },
      { keys: ['trail running shoes'], clicks: 60, impressions: 900, ctr: 0.066, position: 3.1 },
      { keys: ['waterproof socks'], clicks: 4, impressions: 700, ctr: 0.0057, position: 18.4 },
    ],
    // The window before the latest one (content decay's prior window): the
    // shoes page had far more clicks then.
    page: priorWindow(env)
      ? [
          { keys: [root + '/'], clicks: 128, impressions: 2550, ctr: 0.05, position: 5 },
          { keys: [root + '/shoes'], clicks: 240, impressions: 3100, ctr: 0.077, position: 2.5 },
        ]
      : [
          { keys: [root + '/'], clicks: 130, impressions: 2600, ctr: 0.05, position: 5 },
          { keys: [root + '/shoes'], clicks: 54, impressions: 1400, ctr: 0.038, position: 4 },
        ],
    device: [
      { keys: ['MOBILE'], clicks: 110, impressions: 2500, ctr: 0.044, position: 5.1 },
      { keys: ['DESKTOP'], clicks: 74, impressions: 1500, ctr: 0.049, position: 4.4 },
    ],
    country: [{ keys: ['gbr'], clicks: 90, impressions: 2000, ctr: 0.045, position: 4.8 }],
    'query,page': [
      { keys: ['running shoes', root + '/'], clicks: 70, impressions: 1300, ctr: 0.05, position: 6 },
      { keys: ['running shoes', root + '/shoes'], clicks: 50, impressions: 1100, ctr: 0.045, position: 3.5 },
    ],
  };
  return { rows: rows[dims] ?? [] };
}

function relayAnswer(req, body) {
  if (req.url === '/api/proxy/google-accounts' && req.method === 'GET') {
    if (req.headers.authorization !== 'Bearer e2e-account') return [401, { code: 'unauthorized' }];
    return [200, state.connected ? [{ email: 'ann@example.test' }] : []];
  }
  if (req.url === '/api/proxy/gsc' && req.method === 'POST') {
    const env = JSON.parse(body);
    state.envelopes.push(env);
    if (req.headers.authorization !== 'Bearer e2e-account') return [401, { code: 'unauthorized' }];
    if (state.reauth) return [401, { code: 'google_reauth_required', message: 'sign in again' }];
    return [200, gscAnswer(env)];
  }
}
const server = googleRelayAndSite(relayAnswer, {
  '/': html('Trail Shop', '<a href="/shoes">Shoes</a>'),
  '/shoes': html('Running shoes', '<p>Our trail running shoes.</p>'),
});
const root = await listen(server);
useRelay(root, 'e2e-account');

const dev = startServer(process.argv[2]);
try {
  await run(dev, async (st) => {
    const base = await dev.ready;
    const created = await call(dev, base, 'CreateProperty', 'Trail Shop', root + '/');
    await crawl(dev, base, created.id, root + '/');

    const { page, errors } = await browserPage(st, dev);

    // Connect: the sign-in "happens" at the vendor while the card polls.
    await page.goto(`${base}/?token=${dev.token}#/settings`);
    await page.getByRole('tab', { name: 'Integrations' }).click();
    await page.getByRole('tab', { name: 'Google Account Connection' }).click();
    await page.getByText('No Google connections stored yet.').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Connect with Google' }).click();
    state.connected = true;
    await page.getByText('ann@example.test').waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Connect another Google account' }).waitFor();
    await shot(page, 'sc-settings-google.png');

    // Pick the account and the site for the property.
    await page.goto(`${base}/#/property/${created.id}/settings`);
    await page.getByLabel('Google account').selectOption({ label: 'ann@example.test' });
    const siteBox = page.getByLabel('Search Console site');
    await siteBox.locator('option', { hasText: root + '/' }).waitFor({ state: 'attached', timeout: 15000 });
    await siteBox.selectOption(root + '/');
    await page.getByRole('button', { name: 'Save integrations' }).click();
    await page.getByText('Saved', { exact: true }).waitFor({ timeout: 10000 });
    await shot(page, 'sc-property-integrations.png');
    const stored = await call(dev, base, 'GetProperty', created.id);
    if (stored.gsc_site_url.String !== root + '/') fail('site not stored: ' + JSON.stringify(stored.gsc_site_url));
    const conn = await call(dev, base, 'GetPropertyGoogleConnection', created.id);
    if (!(conn > 0)) fail('no account chosen: ' + conn);

    // The Search Console page: totals, the trend chart and the tables.
    await page.goto(`${base}/#/property/${created.id}/search-console`);
    await page.reload();
    await page.getByRole('heading', { name: 'Search Console' }).waitFor({ timeout: 20000 });
    await page.locator('.recharts-line-curve').first().waitFor({ timeout: 20000 });
    await page.getByText('running shoes', { exact: true }).first().waitFor({ timeout: 10000 });
    const clicksStat = await page.locator('.stat-card', { hasText: 'Clicks' }).first().innerText();
    if (!clicksStat.includes('812')) fail('clicks total: ' + clicksStat); // the 28 days summed
    const sent = state.envelopes.find((e) => (e.dimensions ?? []).join() === 'query');
    if (!sent || sent.google_email !== 'ann@example.test') fail('envelope without the chosen account: ' + JSON.stringify(sent));
    await shot(page, 'sc-page-queries.png');

    await page.getByRole('tab', { name: 'Pages' }).click();
    await page.getByRole('button', { name: root + '/shoes', exact: true }).waitFor({ timeout: 10000 });
    await page.getByRole('tab', { name: /Cannibalisation/ }).click();
    await page.getByText('(2 pages)').waitFor({ timeout: 10000 });
    await page.getByRole('tab', { name: /Keyword coverage/ }).click();
    await page.getByText('waterproof socks').waitFor({ timeout: 10000 });
    await shot(page, 'sc-page-coverage.png');

    // The best page of a query opens in the page viewer.
    await page.getByRole('button', { name: root + '/shoes', exact: true }).first().click();
    await page.waitForURL(/#\/property\/\d+\/page\/[0-9a-f-]{36}$/, { timeout: 10000 });

    // The page viewer's Search Console section: the days, the page's queries
    // and Google's index inspection.
    const sc = page.getByRole('region', { name: 'Search Console' });
    await sc.getByText('PASS', { exact: true }).waitFor({ timeout: 20000 });
    await sc.getByText('trail running shoes', { exact: true }).waitFor({ timeout: 10000 });
    await sc.locator('.recharts-line-curve').first().waitFor({ timeout: 10000 });
    const inspected = state.envelopes.find((e) => String(e.url ?? '').endsWith('index:inspect'));
    if (!inspected || inspected.inspectionUrl !== root + '/shoes') fail('inspection envelope: ' + JSON.stringify(inspected));
    await sc.scrollIntoViewIfNeeded();
    await shot(page, 'sc-page-viewer.png');

    // Content decay: the shoes page lost most of its clicks between the two windows.
    await page.goto(`${base}/#/property/${created.id}/monitoring`);
    const decay = page.locator('.card', { hasText: 'Content decay' });
    await decay.getByRole('link', { name: 'Running shoes' }).waitFor({ timeout: 20000 });
    await decay.getByText('186', { exact: true }).waitFor(); // 240 - 54 clicks lost
    await shot(page, 'sc-monitoring-decay.png');
    await page.goto(`${base}/#/property/${created.id}`);
    await page.locator('.card', { hasText: 'Content decay' }).getByRole('link', { name: 'Running shoes' }).waitFor({ timeout: 20000 });
    await shot(page, 'sc-dashboard-decay.png');

    // The relay now asks for a new sign-in: the notice with its way back.
    state.reauth = true;
    await page.goto(`${base}/#/property/${created.id}/search-console`);
    await page.reload();
    await page.getByText('Google account needs to be reconnected').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'Reconnect Google' }).waitFor();
    if (await page.getByText('google_reauth_required').count()) fail('the raw re-authorisation text is shown');
    await shot(page, 'sc-reconnect.png');

    if (errors.length) fail('page errors: ' + errors.join('; '));
  });
} finally {
  server.close();
}
