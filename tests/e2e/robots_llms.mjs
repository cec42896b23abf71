// End-to-end: the robots.txt and llms.txt pages over a crawled loopback site.
//
//   node tests/e2e/robots_llms.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The site is served from this script: a robots.txt that disallows
// /private, an llms.txt with a table and a link to a Markdown guide that
// carries front matter, and three HTML pages, one of them disallowed. The
// property is created and crawled through the bridge; the crawl's end is
// awaited on the event stream. Screenshots go to $QV_TEST_OUTPUT (else next
// to the given screenshot).
import { browserPage, call, crawl, fail, listen, run, screenshotter, siteServer, startServer } from './devbridge.mjs';

const robots = 'User-agent: *\nDisallow: /private\n';
const llms = [
  '# Loopback Site',
  '',
  '> A small site for the end-to-end test.',
  '',
  '| Section | Notes |',
  '| --- | --- |',
  '| Docs | Guides and references |',
  '',
  '- [Getting started](/docs/getting-started.md): the first steps',
  '',
].join('\n');
const guide = '---\ntitle: "Getting Started Guide"\nauthor: Test\n---\n\n# Welcome\n\nFirst steps with the site.\n';
const html = (title, body) =>
  `<!doctype html><html lang="en"><head><title>${title}</title><meta name="description" content="${title} page">` +
  `</head><body><h1>${title}</h1>${body}</body></html>`;
const files = {
  '/robots.txt': ['text/plain', robots],
  '/llms.txt': ['text/plain; charset=utf-8', llms],
  '/docs/getting-started.md': ['text/markdown; charset=utf-8', guide],
  '/': ['text/html', html('Home', '<a href="/about">About</a> <a href="/private/secret">Secret</a>')],
  '/about': ['text/html', html('About', '<a href="/">Home</a>')],
  '/private/secret': ['text/html', html('Secret area', '<a href="/">Home</a>')],
};
const site = siteServer((path) => files[path]);
const siteBase = await listen(site);

const shot = screenshotter();

const server = startServer(process.argv[2]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Loopback Site', siteBase + '/');

    const done = await crawl(server, base, created.id, siteBase + '/');
    if (!done || done.total < 3) fail('crawl ended with ' + JSON.stringify(done));

    const { page, errors } = await browserPage(state, server);

    // robots.txt: the file, the disallowed page, and two verdicts.
    await page.goto(`${base}/?token=${server.token}#/property/${created.id}/robots`);
    await page.getByRole('heading', { name: 'robots.txt', level: 1 }).waitFor({ timeout: 20000 });
    const file = page.getByTestId('robots-file');
    await file.waitFor({ timeout: 20000 });
    if ((await file.textContent()) !== robots) fail('robots.txt shown as ' + JSON.stringify(await file.textContent()));
    await page.getByText('Showing 1 of 1 URLs').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: /^Secret area/ }).waitFor({ timeout: 5000 });
    await page.getByRole('button', { name: '/private/secret', exact: true }).waitFor({ timeout: 5000 });

    const url = page.getByLabel('URL or path');
    const verdict = page.getByRole('status').filter({ hasText: 'URL: ' });
    await url.fill('/about');
    await page.getByRole('button', { name: 'Test URL', exact: true }).click();
    await verdict.getByText('Allowed', { exact: true }).waitFor({ timeout: 10000 });
    await verdict.getByText(`URL: ${siteBase}/about`).waitFor({ timeout: 5000 });
    await verdict.getByText(/^Allowed for Mozilla\/5\.0 \(compatible; Googlebot/).waitFor({ timeout: 5000 });

    await page.getByLabel('User agent').selectOption('custom');
    await page.getByLabel('Custom user agent').fill('E2E-Bot/1.0');
    await url.fill('/private/secret?x=1');
    await url.press('Enter');
    await verdict.getByText('Disallowed', { exact: true }).waitFor({ timeout: 10000 });
    await verdict.getByText('Disallowed for E2E-Bot/1.0 — matched Disallow: /private').waitFor({ timeout: 5000 });
    await verdict.getByText('Rule: Disallow: /private').waitFor({ timeout: 5000 });
    await verdict.getByText('Path: /private/secret').waitFor({ timeout: 5000 });
    await shot(page, 'robots.png');

    // llms.txt: Preview with the table, Raw, the linked guide and back.
    await page.goto(`${base}/#/property/${created.id}/llm-txt`);
    await page.getByRole('heading', { name: 'llms.txt', level: 1 }).waitFor({ timeout: 20000 });
    const preview = page.getByTestId('llms-preview');
    await preview.getByRole('table').waitFor({ timeout: 20000 });
    await preview.getByRole('cell', { name: 'Guides and references' }).waitFor({ timeout: 5000 });
    await page.getByText("The llms.txt file discovered at the root of this property's domain.").waitFor({ timeout: 5000 });
    await shot(page, 'llms-preview.png');

    await page.getByRole('button', { name: 'Raw', exact: true }).click();
    const raw = page.getByTestId('llms-raw');
    await raw.waitFor({ timeout: 5000 });
    if ((await raw.textContent()) !== llms.trim()) fail('raw llms.txt shown as ' + JSON.stringify(await raw.textContent()));
    await shot(page, 'llms-raw.png');

    await page.getByRole('button', { name: 'Preview', exact: true }).click();
    await preview.getByRole('link', { name: 'Getting started' }).click();
    await page.getByRole('heading', { name: 'Getting Started Guide', level: 2 }).waitFor({ timeout: 10000 });
    await preview.getByText('First steps with the site.').waitFor({ timeout: 5000 });
    if (await preview.getByText('author: Test').count()) fail('the front matter is shown');
    await page.getByText(`${siteBase}/docs/getting-started.md`).waitFor({ timeout: 5000 });
    await page.locator('.llms-toolbar').getByRole('button', { name: 'Back', exact: true }).click();
    await page.getByRole('heading', { name: 'llms.txt', level: 2 }).waitFor({ timeout: 5000 });
    await preview.getByRole('table').waitFor({ timeout: 5000 });

    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: robots.txt and llms.txt pages over a crawled site: ok');
  });
} finally {
  site.close();
  site.closeAllConnections?.();
}
