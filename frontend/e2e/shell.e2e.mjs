// End-to-end path of the shell against the real back end: quorvatel-devserver
// on loopback with a temporary HOME, driven through Debian's chromium.
//
//   npm run e2e                  (uses ../build/asan/quorvatel-devserver)
//   QV_DEVSERVER=/path/to/quorvatel-devserver npm run e2e
//
// Screenshots go to QV_TEST_OUTPUT (default: frontend/test-results).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const devserver = process.env.QV_DEVSERVER || path.resolve(here, '../../build/asan/quorvatel-devserver');
const outDir = process.env.QV_TEST_OUTPUT || path.resolve(here, '../test-results');
const token = 'e2e-token';

let home;
let server;
let site;
let siteURL;
let base;
let browser;

// The site the new property points at: one page with an icon link, served on
// loopback so the icon lookup never leaves the machine.
function startSite() {
  return new Promise((resolve) => {
    const s = http.createServer((req, res) => {
      res.setHeader('Content-Type', 'text/html');
      res.end('<!doctype html><html><head><title>Loopback shop</title><link rel="icon" href="/favicon.ico"></head><body>Hello</body></html>');
    });
    s.listen(0, '127.0.0.1', () => resolve(s));
  });
}

// The back end and the browser both keep their files under the temporary HOME.
function testEnv() {
  return {
    ...process.env,
    // The update check goes to a loopback port where nothing listens.
    QUORVATEL_SERVER_URL: process.env.QUORVATEL_SERVER_URL || 'http://127.0.0.1:9',
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
  };
}

function startDevserver() {
  return new Promise((resolve, reject) => {
    const env = testEnv();
    const child = spawn(devserver, ['--port', '0', '--token', token], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) resolve({ child, url: m[1], log: () => err });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`devserver exited with ${code}: ${err}`)));
  });
}

before(async () => {
  assert.ok(fs.existsSync(devserver), `no dev bridge binary at ${devserver}`);
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-'));
  fs.mkdirSync(outDir, { recursive: true });
  site = await startSite();
  siteURL = `http://127.0.0.1:${site.address().port}/`;
  server = await startDevserver();
  base = server.url;
  browser = await chromium.launch({
    executablePath: '/usr/lib/chromium/chromium-headless-shell',
    // The browser's own traffic (component updates, sync, first-run fetches)
    // would leave the machine: tests stay on loopback.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-default-apps', '--disable-extensions',
      // and a page's fonts or scripts from elsewhere are never looked up.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1'],
    env: testEnv(),
  });
});

after(async () => {
  await browser?.close();
  server?.child.kill('SIGTERM');
  site?.close();
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

async function shot(page, name) {
  await page.screenshot({ path: path.join(outDir, `${name}.png`), fullPage: true });
}

async function setTheme(page, theme) {
  const dark = await page.evaluate(() => document.documentElement.classList.contains('dark'));
  if (dark !== (theme === 'dark')) await page.getByRole('button', { name: 'Toggle theme' }).first().click();
  await page.waitForFunction((t) => document.documentElement.classList.contains('dark') === (t === 'dark'), theme);
}

test('adds a property through the form and opens its dashboard', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: 'light' });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('pageerror', (e) => consoleErrors.push(String(e)));

  await page.goto(`${base}/?token=${token}`);
  // The splash leaves after 2.5 s; the list comes from the real back end.
  await page.getByText('Add your first property').waitFor({ timeout: 15000 });
  await shot(page, 'property-list-empty-light');

  await page.getByRole('button', { name: 'Add a new property' }).click();
  await page.getByText('Site details').waitFor();
  await page.getByRole('button', { name: 'Add property' }).click();
  await page.getByText('Name is required').waitFor();
  await page.getByPlaceholder('e.g. My Blog').fill('Loopback Shop');
  await page.getByPlaceholder('https://www.example.com').fill(siteURL);
  await shot(page, 'add-property-light');
  await setTheme(page, 'dark');
  await shot(page, 'add-property-dark');
  await setTheme(page, 'light');

  await page.getByRole('button', { name: 'Add property' }).click();
  await page.waitForURL(/#\/property\/\d+$/, { timeout: 20000 });
  const id = /#\/property\/(\d+)$/.exec(page.url())[1];

  const crumbs = page.getByRole('navigation', { name: 'Breadcrumb' });
  await crumbs.getByText('Loopback Shop').waitFor();
  await crumbs.getByText('Dashboard').waitFor();
  const switcher = page.getByRole('button', { name: 'Switch property' });
  await switcher.waitFor();
  assert.match(await switcher.innerText(), /Loopback Shop/);
  // The sidebar's crawl bar (an empty dashboard offers the same button).
  await page.getByTestId('sidebar').getByRole('button', { name: 'Start crawl' }).waitFor();
  await shot(page, 'property-layout-light');
  await setTheme(page, 'dark');
  await shot(page, 'property-layout-dark');

  await switcher.click();
  await page.getByRole('menuitem', { name: 'Loopback Shop' }).waitFor();
  await shot(page, 'property-switcher-dark');
  await page.keyboard.press('Escape');

  await crumbs.getByText('Properties').click();
  await page.getByText('Choose a property to open, or add a new one.').waitFor();
  const card = page.locator('.property-card', { hasText: 'Loopback Shop' });
  await card.waitFor();
  assert.match(await card.innerText(), new RegExp(siteURL.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')));
  await shot(page, 'property-list-dark');
  await setTheme(page, 'light');
  await shot(page, 'property-list-light');

  await card.click();
  await page.waitForURL(new RegExp(`#/property/${id}$`));
  assert.deepEqual(consoleErrors, []);
  await context.close();
});
