// End-to-end: Google Analytics and PageSpeed against the real back end.
//
//   node tests/e2e/analytics.mjs <path to quorvatel-devserver> [screenshot.png]
//
// One loopback server plays the audited site (three pages, crawled first)
// and the vendor relay: its Google account list, the Analytics Data and
// Admin envelopes answered as Google would (the property listing over two
// pages), and PageSpeed Insights answers. In the browser: pick the GA4
// property in the property's Integrations, read the Analytics page's charts
// and tables, order the Webpages list by views, open a page's Analytics and
// PageSpeed panels (both strategies, then a refresh) and the Templates
// page's traffic columns. Screenshots go to $QV_TEST_OUTPUT (else beside
// the given screenshot).
import { browserPage, call, crawl, fail, googleRelayAndSite, listen, run, screenshotter, startServer, useRelay } from './devbridge.mjs';

const shot = screenshotter();

const state = { ga4: [], pagespeed: [], pagespeedSeen: null };
// Resolves at the next PageSpeed request the relay receives.
const nextPageSpeed = () => new Promise((r) => (state.pagespeedSeen = r));

const html = (title, body) =>
  `<!doctype html><html><head><title>${title}</title><meta name="description" content="${title} for trail runners"></head><body><h1>${title}</h1>${body}</body></html>`;

const row = (dims, mets) => ({ dimensionValues: dims.map((value) => ({ value })), metricValues: mets.map((v) => ({ value: String(v) })) });

function ga4Answer(env) {
  const url = String(env.url ?? '');
  if (url.includes('/v1beta/accountSummaries')) {
    // Two pages of the listing; the second is asked for with its token.
    if (!url.endsWith('pageToken=next-1'))
      return { accountSummaries: [{ account: 'accounts/1', displayName: 'Trail', propertySummaries: [{ property: 'properties/123', displayName: 'Trail Shop web' }] }], nextPageToken: 'next-1' };
    return { accountSummaries: [{ account: 'accounts/2', propertySummaries: [{ property: 'properties/456', displayName: 'Old blog' }] }] };
  }
  const dim = (env.dimensions ?? [])[0]?.name ?? '';
  const filtered = env.dimensionFilter !== undefined;
  switch (dim) {
    case '':
      return { rows: [row([], [1234, 3456, 95.5, 0.42])] };
    case 'pagePath':
      return { rows: [row(['/'], [700, 1500, 80, 0.5]), row(['/shoes/'], [300, 1800, 120, 0.3]), row(['/shoes'], [34, 56, 0, 0.35]), row(['/blog/post'], [200, 100, 60, 0.6])] };
    case 'date': {
      const first = new Date(String(env.dateRanges?.[0]?.startDate ?? '2026-11-01') + 'T12:00:00Z');
      const rows = [];
      for (let d = 0; d < 28; d++) {
        const day = new Date(first.getTime() + d * 86400000).toISOString().slice(0, 10).replaceAll('-', '');
        rows.push(row([day], [30 + (d % 7) * 5, 90 + d * 2]));
      }
      return { rows };
    }
    case 'sessionDefaultChannelGroup':
      return { rows: [row(['Organic Search'], [640]), row(['Direct'], [380]), row(['Referral'], [214])] };
    case 'sessionSource':
      return filtered ? { rows: [row(['google'], [180]), row(['newsletter'], [40])] } : { rows: [row(['google'], [600]), row(['(direct)'], [380])] };
    case 'country':
      return { rows: [row(['United Kingdom'], filtered ? [150] : [700]), row(['Germany'], [200])] };
    case 'city':
      return { rows: [row(['London'], [300]), row(['Berlin'], [120])] };
    case 'deviceCategory':
      return { rows: [row(['mobile'], filtered ? [170] : [800]), row(['desktop'], [400]), row(['tablet'], [34])] };
    case 'browser':
      return { rows: [row(['Chrome'], [900]), row(['Safari'], [250])] };
    case 'operatingSystem':
      return { rows: [row(['Android'], [500]), row(['iOS'], [300]), row(['Windows'], [250])] };
    case 'newVsReturning':
      return { rows: [row(['new'], [800]), row(['returning'], [400])] };
    case 'userAgeBracket':
      return { rows: [row(['25-34'], [300]), row(['35-44'], [220])] };
    case 'userGender':
      return { rows: [row(['female'], [410]), row(['male'], [390])] };
    case 'landingPage':
      return { rows: [row(['/'], [500, 0.45]), row(['/shoes'], [260, 0.3])] };
    default:
      return { rows: [] };
  }
}

function pagespeedAnswer(url, strategy) {
  const mobile = strategy === 'mobile';
  return {
    id: url,
    loadingExperience: {
      id: url,
      overall_category: mobile ? 'AVERAGE' : 'FAST',
      metrics: {
        LARGEST_CONTENTFUL_PAINT_MS: { percentile: mobile ? 2630 : 1900, category: mobile ? 'AVERAGE' : 'FAST' },
        INTERACTION_TO_NEXT_PAINT: { percentile: 174, category: 'FAST' },
        CUMULATIVE_LAYOUT_SHIFT: { percentile: 31, category: 'SLOW' },
        FIRST_CONTENTFUL_PAINT_MS: { percentile: 1500, category: 'FAST' },
        EXPERIMENTAL_TIME_TO_FIRST_BYTE_MS: { percentile: 600, category: 'FAST' },
      },
      initial_url: url,
    },
    lighthouseResult: {
      requestedUrl: url,
      finalUrl: url,
      fetchTime: '2026-12-15T09:12:44.102Z',
      categories: { performance: { score: mobile ? 0.57 : 0.93 }, accessibility: { score: 0.91 }, 'best-practices': { score: 0.96 }, seo: { score: 1 } },
      audits: {
        'first-contentful-paint': { displayValue: mobile ? '2.8 s' : '0.9 s' },
        'largest-contentful-paint': { displayValue: mobile ? '4.9 s' : '1.4 s' },
        'speed-index': { displayValue: '4.4 s' },
        'total-blocking-time': { displayValue: '210 ms' },
        'cumulative-layout-shift': { displayValue: '0.31' },
      },
    },
  };
}

function relayAnswer(req, body) {
  if (req.headers.authorization?.startsWith('Bearer ') && req.url.startsWith('/api/') && req.headers.authorization !== 'Bearer e2e-account')
    return [401, { code: 'unauthorized' }];
  if (req.url === '/api/proxy/google-accounts' && req.method === 'GET') return [200, [{ email: 'ann@example.test' }]];
  // No Search Console site for this account.
  if (req.url === '/api/proxy/gsc' && req.method === 'POST') return [200, {}];
  if (req.url === '/api/proxy/ga4' && req.method === 'POST') {
    const env = JSON.parse(body);
    state.ga4.push(env);
    return [200, ga4Answer(env)];
  }
  if (req.url === '/api/proxy/pagespeed' && req.method === 'POST') {
    const env = JSON.parse(body);
    state.pagespeed.push(env);
    state.pagespeedSeen?.(env);
    return [200, pagespeedAnswer(env.url, env.strategy)];
  }
}
const server = googleRelayAndSite(relayAnswer, {
  '/': html('Trail Shop', '<a href="/shoes/">Shoes</a> <a href="/blog/post">Blog</a> <a href="/blog/trail-tips">Tips</a> <a href="/blog/race-day">Race day</a>'),
  '/blog/trail-tips': html('Trail tips', '<p>Tips.</p>'),
  '/blog/race-day': html('Race day', '<p>Race day.</p>'),
  '/shoes/': html('Running shoes', '<p>Our trail running shoes.</p>'),
  '/blog/post': html('Race report', '<p>A race report.</p><a href="/">Home</a>'),
});
const root = await listen(server);
useRelay(root, 'e2e-account');

const dev = startServer(process.argv[2]);
try {
  await run(dev, async (st) => {
    const base = await dev.ready;
    const created = await call(dev, base, 'CreateProperty', 'Trail Shop', root + '/');
    await crawl(dev, base, created.id, root + '/');
    await call(dev, base, 'ListGoogleIntegrationAccounts');

    const { page, errors } = await browserPage(st, dev);

    // Pick the account, then the GA4 property from the account's listing.
    await page.goto(`${base}/?token=${dev.token}#/property/${created.id}/settings`);
    await page.getByLabel('Google account').selectOption({ label: 'ann@example.test' });
    const gaBox = page.getByLabel('Analytics property');
    await gaBox.locator('option', { hasText: 'Old blog (456)' }).waitFor({ state: 'attached', timeout: 15000 });
    await gaBox.selectOption({ label: 'Trail Shop web (123)' });
    await page.getByRole('button', { name: 'Save integrations' }).click();
    await page.getByText('Saved', { exact: true }).waitFor({ timeout: 10000 });
    await shot(page, 'an-property-integrations.png');
    const stored = await call(dev, base, 'GetProperty', created.id);
    if (stored.ga_property_id.String !== 'properties/123') fail('GA4 property not stored: ' + JSON.stringify(stored.ga_property_id));
    const listing = state.ga4.filter((e) => String(e.url).includes('accountSummaries'));
    if (!listing.some((e) => e.google_email === 'ann@example.test')) fail('listing without the chosen account: ' + JSON.stringify(listing));

    // The Analytics page: every report asked for at once, charts and tables.
    await page.goto(`${base}/#/property/${created.id}/analytics`);
    await page.reload();
    await page.getByRole('heading', { name: 'Analytics', exact: true }).waitFor({ timeout: 20000 });
    await page.locator('.recharts-line-curve').first().waitFor({ timeout: 20000 });
    const sessions = await page.locator('.stat-card', { hasText: 'Sessions' }).first().innerText();
    if (!sessions.includes('1,234')) fail('sessions total: ' + sessions);
    const bounce = await page.locator('.stat-card', { hasText: 'Bounce rate' }).first().innerText();
    if (!bounce.includes('42.0%')) fail('bounce rate: ' + bounce);
    await page.getByRole('list', { name: 'Channels' }).getByText('Organic Search').waitFor({ timeout: 10000 });
    await page.getByRole('list', { name: 'Age brackets' }).getByText('25-34').waitFor();
    await page.getByRole('button', { name: '/shoes', exact: true }).first().waitFor();
    const kinds = new Set(state.ga4.map((e) => (e.dimensions ?? [])[0]?.name ?? 'totals'));
    for (const k of ['totals', 'date', 'pagePath', 'landingPage', 'userGender', 'operatingSystem'])
      if (!kinds.has(k)) fail(`the Analytics page did not ask for ${k}: ${[...kinds]}`);
    await shot(page, 'an-page.png');

    // The page report left "ga4" rows: the Webpages list ordered by views
    // puts the shoes page ("/shoes/" and "/shoes" merged: 1856 views) first.
    await page.goto(`${base}/#/property/${created.id}/results`);
    await page.getByLabel('Order pages by').selectOption({ label: 'Most views' });
    const firstRow = page.locator('table tbody tr').first();
    await firstRow.getByText('1,856').waitFor({ timeout: 15000 });
    if (!(await firstRow.innerText()).includes('/shoes')) fail('first by views: ' + (await firstRow.innerText()));
    await shot(page, 'an-webpages-views.png');

    // The shoes page: its Analytics and PageSpeed panels.
    const shoesID = await call(dev, base, 'GetScrapeResultIDByPropertyAndURL', created.id, root + '/shoes');
    await page.goto(`${base}/#/property/${created.id}/page/${shoesID}`);
    await page.getByRole('heading', { name: 'Analytics', exact: true }).waitFor({ timeout: 20000 });
    await page.getByRole('list', { name: 'Sources of this page' }).getByText('newsletter').waitFor({ timeout: 15000 });
    const filtered = state.ga4.find((e) => e.dimensionFilter && (e.dimensions ?? [])[0]?.name === 'sessionSource');
    const values = JSON.stringify(filtered?.dimensionFilter ?? {});
    if (!values.includes('"/shoes"') || !values.includes('"/shoes/"')) fail('page filter: ' + values);

    await page.getByRole('button', { name: 'Run PageSpeed' }).click();
    await page.getByLabel('Performance 57').waitFor({ timeout: 20000 });
    await page.getByLabel('Field data').getByText('2.6 s').waitFor();
    const lcp = page.getByLabel('Field data').locator('.ps-metric', { hasText: 'Largest Contentful Paint' });
    if (!(await lcp.getAttribute('class')).includes('rating-warn')) fail('LCP 2.6 s should need improvement');
    const cls = page.getByLabel('Field data').locator('.ps-metric', { hasText: 'Cumulative Layout Shift' });
    if (!(await cls.getAttribute('class')).includes('rating-bad')) fail('CLS 0.31 should be poor');
    await page.locator('#section-pagespeed').scrollIntoViewIfNeeded();
    await shot(page, 'an-page-viewer.png');

    await page.getByRole('button', { name: 'Desktop' }).click();
    await page.getByLabel('Performance 93').waitFor({ timeout: 20000 });
    const runs = state.pagespeed.length;
    await page.getByRole('button', { name: 'Mobile' }).click();
    await page.getByLabel('Performance 57').waitFor();
    const refreshed = nextPageSpeed();
    await page.getByRole('button', { name: 'Refresh' }).click();
    await refreshed;
    await page.getByRole('button', { name: 'Refresh' }).waitFor({ timeout: 20000 });
    if (state.pagespeed.length !== runs + 1) fail(`refresh should run once more: ${runs} then ${state.pagespeed.length}`);
    const strategies = state.pagespeed.map((e) => e.strategy).join(',');
    if (strategies !== 'mobile,desktop,mobile') fail('PageSpeed runs: ' + strategies);

    // The Templates page: the blog posts' template carries their traffic.
    await page.goto(`${base}/#/property/${created.id}/templates`);
    const traffic = page.locator('.card', { hasText: 'Traffic and performance by template' });
    const blogRow = traffic.locator('tbody tr', { hasText: '/blog/' });
    await blogRow.waitFor({ timeout: 20000 });
    const blogText = await blogRow.innerText();
    if (!blogText.includes('200') || !blogText.includes('60.0%')) fail('blog template traffic: ' + blogText);
    await traffic.scrollIntoViewIfNeeded();
    await shot(page, 'an-templates.png');

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: GA4 picker, Analytics page, pages by views, Analytics and PageSpeed panels: ok');
  });
} finally {
  server.close();
}
