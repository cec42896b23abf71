// End-to-end: the hreflang report on the Reports page, computed by the real
// back end from pages stored in the real database file, shown by the built
// front end in Debian's chromium.
//
//   node tests/e2e/hreflang_report.mjs <path to quorvatel-devserver> [screenshot.png]
//
// No crawl is needed: the pages are written straight into the database file
// with the sqlite3 shell while the dev server runs.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { call, fail, launchBrowser, run, startServer } from './devbridge.mjs';

const server = startServer(process.argv[2]);
const shot = process.argv[3];
const dbFile = join(server.env.XDG_CONFIG_HOME, 'quorvanel', 'quorvanel.db');

function sql(text) {
  execFileSync('sqlite3', ['-bail', dbFile], { input: '.timeout 5000\n' + text });
}
const q = (s) => (s === null ? 'NULL' : "'" + String(s).replaceAll("'", "''") + "'");
const alternates = (links) =>
  links.map(([lang, href]) => `<link rel="alternate" hreflang="${lang}" href="${href}">`).join('');

await run(server, async (state) => {
  const base = await server.ready;
  const site = base + '/';
  const created = await call(server, base, 'CreateProperty', 'Multilingual Site', site);
  const en = site + 'en';
  const de = site + 'de';
  const fr = site + 'fr';
  const rows = [
    // en names all three; de answers from its stored list (its markup has none); fr is broken.
    [en, 200, null, alternates([['en', '/en'], ['de', '/de'], ['fr', '/fr']])],
    [de, 200, JSON.stringify([{ lang: 'de', href: de }, { lang: 'en', href: en }]), '<p>no links here</p>'],
    [fr, 404, null, null],
    // names a page that was never crawled
    [site + 'it', 200, null, alternates([['it', '/it'], ['es', 'https://es.example.org/']])],
  ];
  sql(
    rows
      .map(
        ([url, status, links, html], i) =>
          'INSERT INTO scrape_results (id, property_id, url, status_code, hreflang_links, html) VALUES ' +
          `(${q('p' + i)}, ${created.id}, ${q(url)}, ${status}, ${q(links)}, ${q(html)});`,
      )
      .join('\n'),
  );

  state.browser = await launchBrowser(server);
  const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/?token=${server.token}#/property/${created.id}/reports`);
  await page.getByRole('heading', { name: 'Reports' }).waitFor({ timeout: 20000 });
  await page.getByRole('tab', { name: 'Hreflang' }).click({ timeout: 20000 });

  const issues = page.locator('section', { has: page.getByRole('heading', { name: 'Issues' }) });
  await issues.getByText(`Hreflang target is not crawlable (HTTP 404): ${fr}`).waitFor({ timeout: 20000 });
  await issues.getByText('Hreflang target was not crawled: https://es.example.org').waitFor({ timeout: 20000 });
  await issues.getByRole('button', { name: 'Missing return links (0)' }).click();
  await issues.getByText('No issues of this type.').waitFor({ timeout: 5000 });
  await issues.getByRole('button', { name: 'Broken targets (2)' }).click();
  const shown = await issues.locator('tbody tr').count();
  if (shown !== 2) fail(`broken targets show ${shown} rows`);

  const clusters = page.locator('section', { has: page.getByRole('heading', { name: 'Clusters' }) });
  const largest = clusters.locator('tbody tr').first();
  for (const u of [de, en, fr]) await largest.getByText(u, { exact: true }).waitFor({ timeout: 5000 });
  if (shot) await page.screenshot({ path: shot, fullPage: true });
  if (errors.length) fail('page errors: ' + errors.join('; '));
  console.log('e2e: hreflang report from the stored pages: ok');
});
