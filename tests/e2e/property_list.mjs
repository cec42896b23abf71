// End-to-end: the real back end behind quorvatel-devserver, the built front
// end, Debian's chromium driven by playwright-core.
//
//   node tests/e2e/property_list.mjs <path to quorvatel-devserver>
//
// A property is created through the bridge (its site is the dev server
// itself, so the icon fetch stays on loopback), then the property list page
// must show it, read from the database by the real ListProperties.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, '../../frontend');
const { chromium } = createRequire(join(frontend, 'package.json'))('playwright-core');

const devserver = resolve(process.argv[2] ?? 'build/asan/quorvatel-devserver');
const home = mkdtempSync(join(tmpdir(), 'qv-e2e-'));
const token = 'e2e-token-' + process.pid;
const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') };

function fail(msg) {
  throw new Error(msg);
}

function fnv1a32(text) {
  let h = 0x811c9dc5;
  for (const b of new TextEncoder().encode(text)) {
    h ^= b;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}
const id = (name) => fnv1a32('morvenhallow/internal/app.AppService.' + name);

function startServer() {
  const child = spawn(devserver, ['--port', '0', '--token', token], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const ready = new Promise((res, rej) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)\n/);
      if (m) res(m[1]);
    });
    child.on('exit', (code) => rej(new Error(`devserver ended (${code}) before it was ready:\n${log}`)));
  });
  return { child, ready, log: () => log };
}

async function call(base, name, ...args) {
  const res = await fetch(base + '/api/call', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ id: id(name), args }),
  });
  if (res.status !== 200) fail(`${name}: HTTP ${res.status}`);
  const body = await res.json();
  if (body.error) fail(`${name}: ${body.error}`);
  return body.result;
}

const server = startServer();
let browser;
try {
  const base = await server.ready;

  const before = await call(base, 'ListProperties');
  if (before !== null) fail(`a fresh database lists ${JSON.stringify(before)}`);
  const created = await call(base, 'CreateProperty', 'Loopback Site', base + '/');
  if (!created || created.name !== 'Loopback Site') fail(`CreateProperty gave ${JSON.stringify(created)}`);

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    env,
  });
  const page = await browser.newPage();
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
  if (errors.length) fail('page errors: ' + errors.join('; '));
  console.log('e2e: property list served by the real back end: ok');
} catch (e) {
  console.error(String(e.stack ?? e));
  console.error('devserver log:\n' + server.log());
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  server.child.kill('SIGTERM');
  await new Promise((r) => (server.child.exitCode !== null ? r() : server.child.on('exit', r)));
  rmSync(home, { recursive: true, force: true });
}
