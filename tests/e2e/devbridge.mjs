// Shared by the end-to-end scripts: a quorvatel-devserver of its own with a
// fresh HOME, calls over its bridge, Debian's chromium through
// playwright-core, and the clean-up.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const vocabularyFile = resolve(here, '../data/schemaorg/schemaorg-all-https.jsonld');
const frontend = resolve(here, '../../frontend');
const { chromium } = createRequire(join(frontend, 'package.json'))('playwright-core');

export function fail(msg) {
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

// Starts the dev server (extraArgs after its port and token); `ready`
// resolves to its base address. Options: `env`, more environment for the
// server; `keyring`, run it on a private session bus with an unlocked
// gnome-keyring, so that credentials can be stored.
export function startServer(devserverPath, extraArgs = [], { env: moreEnv = {}, keyring = false } = {}) {
  const devserver = resolve(devserverPath ?? 'build/asan/quorvatel-devserver');
  const home = mkdtempSync(join(tmpdir(), 'qv-e2e-'));
  const token = 'e2e-token-' + process.pid;
  // Nothing leaves the machine: the vendor's server (the update check) is a
  // loopback port where nothing listens unless the script serves one, and the
  // schema.org vocabulary is the repository's copy in the cache folder.
  const env = {
    ...process.env,
    QUORVATEL_SERVER_URL: process.env.QUORVATEL_SERVER_URL || 'http://127.0.0.1:9',
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    ...moreEnv,
  };
  mkdirSync(join(env.XDG_CACHE_HOME, 'quorvatel'), { recursive: true });
  copyFileSync(vocabularyFile, join(env.XDG_CACHE_HOME, 'quorvatel', 'schemaorg-all-https.jsonld'));
  const args = ['--port', '0', '--token', token, ...extraArgs];
  let child;
  if (keyring) {
    // The keyring's socket lives under XDG_RUNTIME_DIR: a short path in the
    // temporary home. The bus, the keyring and the server share one process
    // group, which stop() ends.
    Object.assign(env, { XDG_DATA_HOME: join(home, '.local/share'), XDG_RUNTIME_DIR: join(home, 'run') });
    for (const d of [env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR]) mkdirSync(d, { recursive: true, mode: 0o700 });
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const script = 'printf e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$0" "$@"';
    child = spawn('dbus-run-session', ['--', 'bash', '-c', script, devserver, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  } else {
    child = spawn(devserver, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  }
  const stop = () => {
    try {
      if (keyring) process.kill(-child.pid, 'SIGTERM');
      else child.kill('SIGTERM');
    } catch {
      // already gone
    }
  };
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
  return { child, ready, log: () => log, env, home, token, stop };
}

// Calls a bound method; a failed call throws with its error text.
// Each call on a connection of its own: a kept-alive connection that the
// server closes as idle just when the next call goes out would fail that call.
export async function call(server, base, name, ...args) {
  const payload = JSON.stringify({ id: id(name), args });
  const res = await new Promise((resolve, reject) => {
    const req = httpRequest(
      base + '/api/call',
      {
        method: 'POST',
        agent: false,
        headers: { Authorization: 'Bearer ' + server.token, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(payload) },
      },
      (r) => {
        let text = '';
        r.setEncoding('utf8');
        r.on('data', (d) => (text += d));
        r.on('end', () => resolve({ status: r.statusCode, text }));
        r.on('error', reject);
      },
    );
    req.on('error', reject);
    req.end(payload);
  });
  if (res.status !== 200) fail(`${name}: HTTP ${res.status}`);
  const body = JSON.parse(res.text);
  if (body.error) fail(`${name}: ${body.error}`);
  return body.result;
}

export function launchBrowser(server) {
  return chromium.launch({
    executablePath: '/usr/lib/chromium/chromium-headless-shell',
    // The browser's own traffic (component updates, sync, first-run fetches)
    // would leave the machine: tests stay on loopback.
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-default-apps', '--disable-extensions',
      // and a page's fonts or scripts from elsewhere are never looked up.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1'],
    env: server.env,
  });
}

// Runs the script body; reports a failure with the server's log, then closes
// the browser, stops the server and removes its HOME.
export async function run(server, body) {
  const state = { browser: null };
  try {
    await body(state);
  } catch (e) {
    console.error(String(e.stack ?? e));
    console.error('devserver log:\n' + server.log());
    process.exitCode = 1;
  } finally {
    if (state.browser) await state.browser.close();
    server.stop();
    await new Promise((r) => (server.child.exitCode !== null ? r() : server.child.on('exit', r)));
    rmSync(server.home, { recursive: true, force: true });
  }
}

// Resolves with the first event of that name on the bridge's stream, once
// the stream is live (`open` resolves then), so nothing sent after can be missed.
export function nextEvent(server, base, name) {
  const abort = new AbortController();
  let opened;
  const open = new Promise((r) => (opened = r));
  const event = (async () => {
    const res = await fetch(base + '/api/events', {
      headers: { Authorization: 'Bearer ' + server.token },
      signal: abort.signal,
    });
    if (res.status !== 200) fail(`event stream: HTTP ${res.status}`);
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let buf = '';
    for (;;) {
      const { value, done } = await reader.read();
      if (done) fail(`event stream ended before ${name}`);
      buf += decoder.decode(value, { stream: true });
      opened();
      let end;
      while ((end = buf.indexOf('\n\n')) >= 0) {
        const lines = buf.slice(0, end).split('\n');
        buf = buf.slice(end + 2);
        if (lines.includes('event: ' + name)) {
          reader.cancel().catch(() => {});
          const data = lines.find((l) => l.startsWith('data: '));
          return data ? JSON.parse(data.slice(6)) : null;
        }
      }
    }
  })();
  event.catch(() => {});
  return { open, event, close: () => abort.abort() };
}


// Crawls `url` for the property and resolves with the crawl:complete event.
// The stream is open before the crawl starts, so a quick crawl's end cannot
// be missed.
export async function crawl(server, base, propertyID, url) {
  const complete = nextEvent(server, base, 'crawl:complete');
  await complete.open;
  await call(server, base, 'StartCrawl', propertyID, url);
  return complete.event;
}

// A browser page of a new browser (kept in the run's state, so run() closes
// it) and the list its script errors go into.
export async function browserPage(state, server, viewport = { width: 1280, height: 900 }) {
  state.browser = await launchBrowser(server);
  const page = await state.browser.newPage({ viewport });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return { page, errors };
}

// Starts an HTTP server on a free loopback port; resolves with its address.
export async function listen(server) {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return `http://127.0.0.1:${server.address().port}`;
}

// The dev servers started after this talk to the loopback relay at `url`
// with the account token it expects, never to Gemini with a key of the
// environment's own.
export function useRelay(url, token) {
  process.env.QUORVATEL_SERVER_URL = url;
  process.env.QUORVATEL_ACCOUNT_TOKEN = token;
  delete process.env.GEMINI_API_KEY;
  delete process.env.GOOGLE_API_KEY;
}

// A loopback site: `lookup(path)` gives [content type, body] for a path
// (its query left off); any other path answers 404 "not found".
export function siteServer(lookup) {
  return createServer((req, res) => {
    const f = lookup(new URL(req.url, 'http://x').pathname);
    res.writeHead(f ? 200 : 404, { 'Content-Type': f ? f[0] : 'text/plain' });
    res.end(f ? f[1] : 'not found');
  });
}

// The vendor relay's Gemini road: POST /api/proxy/gemini with the account
// token. `reply(msg)` answers a request's JSON body: a string is the model's
// text, sent as Gemini's one candidate; an object (the embeddings of
// batchEmbedContents) is sent as it is. Another address answers 404 (the
// update check, Search Console), a wrong token 401; `seen` counts both.
export function geminiRelay(reply, token = 'relay-account') {
  const seen = { stray: 0, badToken: 0 };
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      if (req.url !== '/api/proxy/gemini') {
        seen.stray++;
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not here');
        return;
      }
      if (req.headers.authorization !== 'Bearer ' + token) {
        seen.badToken++;
        res.writeHead(401, { 'Content-Type': 'application/json' });
        res.end('{"error":{"code":401,"message":"bad token"}}');
        return;
      }
      const answer = reply(JSON.parse(body));
      const value = typeof answer === 'string' ? { candidates: [{ content: { role: 'model', parts: [{ text: answer }] } }] } : answer;
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    });
  });
  return { server, seen, token };
}

// One loopback server for both the audited site and the vendor relay's
// Google roads. `relay(req, body)` answers the relay's requests with
// [status, JSON value], or nothing for a request that is not its own;
// `pages` maps an exact request path to the HTML served for it; anything
// else answers an empty 404.
export function googleRelayAndSite(relay, pages) {
  return createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const answer = relay(req, body);
      if (answer) {
        res.writeHead(answer[0], { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(answer[1]));
        return;
      }
      if (Object.hasOwn(pages, req.url)) {
        res.writeHead(200, { 'Content-Type': 'text/html' });
        res.end(pages[req.url]);
        return;
      }
      res.writeHead(404);
      res.end();
    });
  });
}

// Full-page screenshots into $QV_TEST_OUTPUT, else beside the screenshot
// path given as the script's second argument, else nowhere.
export function screenshotter() {
  const outDir = process.env.QV_TEST_OUTPUT || (process.argv[3] ? dirname(process.argv[3]) : null);
  if (outDir) mkdirSync(outDir, { recursive: true });
  return (page, name) => (outDir ? page.screenshot({ path: join(outDir, name), fullPage: true }) : null);
}

// A generated site written straight into the service's database file with
// the sqlite3 tool: `pages` stored pages in sections of about 1,000, each
// linking home, to its section's first page and to eight others spread over
// the site, and the home page linking to every section. A third of the pages
// carry an error, a third a warning (the site graph's benchmark and tests).
// databaseOf(server) gives sql(text), which runs statements on the dev
// server's database file.
export function databaseOf(server) {
  const dbFile = join(server.env.XDG_CONFIG_HOME, 'quorvanel', 'quorvanel.db');
  return (text) => execFileSync('sqlite3', ['-bail', dbFile], { input: '.timeout 20000\n' + text });
}

export function generateLinkedSite(sql, id, pages) {
  const sections = Math.max(1, Math.round(pages / 1000));
  const per = Math.ceil(pages / sections);
  sql(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${pages - 1})
INSERT INTO scrape_results (id, property_id, url, title, status_code, seo_verification_errors)
SELECT 'g${id}-' || i, ${id}, 'https://gen${id}.example/s' || (i / ${per}) || '/page-' || i, 'Page ' || i, 200,
  CASE i % 3 WHEN 0 THEN '[{"category":"meta","field":"h1","message":"m","severity":"error"}]' WHEN 1 THEN '[]'
  ELSE '[{"category":"meta","field":"title","message":"m","severity":"warning"}]' END FROM n;
INSERT INTO scrape_results (id, property_id, url, title, status_code) VALUES ('g${id}-0', ${id}, 'https://gen${id}.example', 'Home', 200);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${pages - 1}),
k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 9)
INSERT OR IGNORE INTO page_links (property_id, from_url, to_url)
SELECT ${id}, 'https://gen${id}.example/s' || (i / ${per}) || '/page-' || i, CASE
  WHEN j = 0 THEN 'https://gen${id}.example'
  WHEN j = 1 THEN 'https://gen${id}.example/s' || (i / ${per}) || '/page-' || max(1, (i / ${per}) * ${per})
  ELSE 'https://gen${id}.example/s' || ((((i + j * 37) % ${pages - 1}) + 1) / ${per}) || '/page-' || (((i + j * 37) % ${pages - 1}) + 1) END
FROM n, k;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${sections - 1})
INSERT OR IGNORE INTO page_links (property_id, from_url, to_url)
SELECT ${id}, 'https://gen${id}.example', 'https://gen${id}.example/s' || i || '/page-' || max(1, i * ${per}) FROM n;`);
}
