// End-to-end: filing issues in Jira and Linear. The script serves a small
// site with no sitemap (every crawled page is crawl-only, and the pages have
// findings), plus loopback stand-ins of the Jira REST API and the Linear
// GraphQL API that check the credentials and record each request. The dev
// server runs with a real keyring, where the tokens are kept.
//
//   node tests/e2e/issue_trackers.mjs <path to quorvatel-devserver> [screenshot.png]
//
// Screenshots: issue-crawl-only.png, issue-crawl-only-created.png,
// issue-verifications.png, issue-verifications-created.png.
import { createServer } from 'node:http';
import { call, fail, launchBrowser, nextEvent, run, screenshotter, startServer } from './devbridge.mjs';

const shot = screenshotter();
const jiraEmail = 'dev@shop.example';
const jiraToken = 'jira-e2e-token';
const linearKey = 'lin_api_e2e_key';

// A tracker stand-in: answers with create(body) when the credential matches,
// else 401 without a body; every request is kept.
function tracker(path, authorization, create) {
  const seen = [];
  const srv = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      seen.push({ method: req.method, path: req.url, authorization: req.headers.authorization ?? '', body });
      if (req.headers.authorization !== authorization) {
        res.writeHead(401);
        return res.end();
      }
      if (req.method !== 'POST' || req.url !== path) {
        res.writeHead(404);
        return res.end();
      }
      const [status, answer] = create(JSON.parse(body), seen.length);
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(answer));
    });
  });
  return { srv, seen };
}

const jira = tracker('/rest/api/3/issue', 'Basic ' + Buffer.from(`${jiraEmail}:${jiraToken}`).toString('base64'), (b, n) => [
  201,
  { id: String(10000 + n), key: `${b.fields.project.key}-${n}`, self: `http://jira/rest/api/3/issue/${10000 + n}` },
]);
const linear = tracker('/graphql', linearKey, (b, n) => [
  200,
  { data: { issueCreate: { success: true, issue: { id: `i${n}`, identifier: `ENG-${n}`, url: `https://linear.app/acme/issue/ENG-${n}` } } } },
]);

// The audited site: no robots.txt and no sitemap; /no-title has no title.
const pages = {
  '/': ['/pricing', '/no-title', '/docs/start'],
  '/pricing': ['/'],
  '/no-title': ['/'],
  '/docs/start': ['/'],
};
const site = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  if (!pages[path]) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    return res.end('not found');
  }
  const links = pages[path].map((l) => `<a href="${l}">${l}</a>`).join(' ');
  const title = path === '/no-title' ? '' : `<title>Shop page ${path}</title>`;
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(`<!DOCTYPE html><html lang="en"><head>${title}</head><body><h1>Shop ${path}</h1><p>Words about ${path}.</p>${links}</body></html>`);
});

const listen = (srv) => new Promise((r) => srv.listen(0, '127.0.0.1', () => r(`http://127.0.0.1:${srv.address().port}`)));
const [siteRoot, jiraBase, linearBase] = await Promise.all([listen(site), listen(jira.srv), listen(linear.srv)]);
const server = startServer(process.argv[2], [], { keyring: true, env: { QUORVATEL_LINEAR_API_URL: linearBase + '/graphql' } });

// The text of a Jira request's description document.
const jiraText = (req) => JSON.parse(req.body).fields.description.content[0].content[0].text;

await run(server, async (state) => {
  try {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Tracker Shop', siteRoot + '/');
    const id = created.id;
    await call(server, base, 'SetIntegrations', {
      jira: { enabled: 'true', cloud_base_url: jiraBase + '/', email: jiraEmail, api_token: jiraToken, project_key: 'SHOP', issue_type: '' },
      linear: { enabled: 'true', api_key: linearKey, team_id: 'team-e2e' },
    });
    const complete = nextEvent(server, base, 'crawl:complete');
    await complete.open;
    await call(server, base, 'StartCrawl', id, siteRoot + '/');
    await complete.event;

    state.browser = await launchBrowser(server);
    const page = await state.browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));

    // From the sitemaps page's crawl-only list, into Jira.
    await page.goto(`${base}/?token=${server.token}#/property/${id}/sitemaps`);
    await page.getByRole('heading', { name: 'Sitemaps' }).waitFor({ timeout: 20000 });
    const chip = page.getByRole('button', { name: '4 crawl-only' });
    await chip.waitFor({ timeout: 20000 });
    await chip.click();
    const list = page.getByRole('dialog', { name: 'Crawl-only URLs' });
    await list.getByText(siteRoot + '/pricing').waitFor({ timeout: 10000 });
    await list.getByRole('button', { name: 'Create issue' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create issue' });
    const title = dialog.getByRole('textbox', { name: 'Title' });
    if ((await title.inputValue()) !== 'Add 4 crawl-only URLs to sitemap for Tracker Shop') fail('crawl-only title: ' + (await title.inputValue()));
    if ((await dialog.getByRole('radio', { name: 'Jira' }).getAttribute('aria-checked')) !== 'true') fail('Jira is not the first choice');
    await shot(page, 'issue-crawl-only.png');
    await dialog.getByRole('button', { name: 'Create in Jira' }).click();
    const done = page.getByRole('dialog', { name: 'Issue created' });
    await done.getByText('Created SHOP-1 in Jira.').waitFor({ timeout: 10000 });
    await done.getByText(jiraBase + '/browse/SHOP-1').waitFor();
    await shot(page, 'issue-crawl-only-created.png');
    if (jira.seen.length !== 1) fail('Jira requests: ' + jira.seen.length);
    const sent = jiraText(jira.seen[0]);
    for (const p of ['', '/pricing', '/no-title', '/docs/start']) // the root is stored without its slash
      if (!sent.includes(`- <${siteRoot}${p}>`)) fail(`crawl-only issue lacks ${p}:\n${sent}`);
    if (!sent.endsWith(`\n\nProperty: Tracker Shop (${siteRoot}/)`)) fail('no property line:\n' + sent);
    await done.getByRole('button', { name: 'Done' }).click();
    await done.waitFor({ state: 'detached' });

    // From a Verifications row, into Linear, with an edited title.
    await page.goto(`${base}/?token=${server.token}#/property/${id}/verifications`);
    await page.getByRole('heading', { name: 'Verifications' }).waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: 'All', exact: true }).click();
    const row = page.getByRole('row').filter({ hasText: siteRoot + '/no-title' });
    await row.getByRole('button', { name: 'Create issue' }).click();
    const rowDialog = page.getByRole('dialog', { name: 'Create issue' });
    const drafted = await rowDialog.getByRole('textbox', { name: 'Title' }).inputValue();
    if (!drafted.endsWith(' on ' + siteRoot + '/no-title')) fail('finding title: ' + drafted);
    await rowDialog.getByRole('radio', { name: 'Linear' }).click();
    await rowDialog.getByRole('textbox', { name: 'Title' }).fill('  Give /no-title a title  ');
    await rowDialog.getByRole('button', { name: 'Preview' }).click();
    await shot(page, 'issue-verifications.png');
    await rowDialog.getByRole('button', { name: 'Create in Linear' }).click();
    const rowDone = page.getByRole('dialog', { name: 'Issue created' });
    await rowDone.getByText('Created ENG-1 in Linear.').waitFor({ timeout: 10000 });
    await shot(page, 'issue-verifications-created.png');
    if (linear.seen.length !== 1) fail('Linear requests: ' + linear.seen.length);
    const vars = JSON.parse(linear.seen[0].body).variables;
    if (vars.title !== 'Give /no-title a title' || vars.teamId !== 'team-e2e') fail('Linear variables: ' + JSON.stringify(vars));
    if (!vars.description.startsWith(`**Page:** <${siteRoot}/no-title>`) || !vars.description.includes('**SEO findings:**'))
      fail('Linear description:\n' + vars.description);
    if (jira.seen.length !== 1) fail('Linear issue went to Jira too');

    // The tokens the trackers got came from the keyring; the front end reads
    // them back masked only.
    const stored = await call(server, base, 'GetIntegrations');
    const masked = '\u2022'.repeat(8);
    if (stored.jira.api_token !== masked || stored.linear.api_key !== masked) fail('tokens not masked: ' + JSON.stringify(stored));
    if (JSON.stringify(stored).includes(jiraToken) || JSON.stringify(stored).includes(linearKey)) fail('a token crossed the bridge');
    if (errors.length) fail('page errors: ' + errors.join('\n'));
  } finally {
    for (const s of [site, jira.srv, linear.srv]) s.close();
  }
});
