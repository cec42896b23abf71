// The work of a rendered crawl done by a plain browser script, to set the
// program's rendered crawl beside: breadth-first from the start address over
// its own host, the given number of tabs at once, each page loaded at a
// phone viewport, given the same fixed wait after its load event, scanned by
// axe-core and read back as HTML. Prints one JSON line: pages, seconds.
//
//   node render_script.mjs <start address> <max pages> <tabs> <browser>
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../frontend/package.json'));
const { chromium } = require('playwright-core');
const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const [start, maxPages, tabs, executablePath] = process.argv.slice(2);
const limit = Number(maxPages);
const origin = new URL(start).origin;

const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
const browser = await chromium.launch({ executablePath, headless: true, args });
const context = await browser.newContext({ viewport: { width: 375, height: 812 }, deviceScaleFactor: 2, isMobile: true });

const queue = [start];
const seen = new Set([start]);
let taken = 0;
let done = 0;
const began = Date.now();

async function worker() {
  const page = await context.newPage();
  for (;;) {
    if (taken >= limit) break;
    const url = queue.shift();
    if (!url) {
      if (done >= taken) break;
      await new Promise((r) => setTimeout(r, 20));
      continue;
    }
    taken++;
    try {
      await page.goto(url, { waitUntil: 'load' });
      await page.waitForTimeout(1000);
      await page.addScriptTag({ content: axeSource });
      await page.evaluate(() => window.axe.run(document).then((r) => JSON.stringify(r)));
      await page.content();
      const links = await page.$$eval('a[href]', (as) => as.map((a) => a.href));
      for (const l of links) {
        const u = new URL(l);
        u.hash = '';
        if (u.origin === origin && !seen.has(u.href)) {
          seen.add(u.href);
          queue.push(u.href);
        }
      }
    } catch (e) {
      // a failed page counts as done
    }
    done++;
  }
  await page.close();
}

await Promise.all(Array.from({ length: Number(tabs) }, worker));
const seconds = (Date.now() - began) / 1000;
await browser.close();
console.log(JSON.stringify({ pages: done, seconds }));
