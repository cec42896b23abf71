// End-to-end: the Action plan page and the Chat page of a crawled loopback
// site, with a loopback stand-in of the vendor relay's Gemini road.
//
//   node tests/e2e/plan_chat.mjs <path to quorvatel-devserver> [screenshot.png]
//
// The relay writes each plan from the briefing it is sent (citing the first
// page address of the briefing, the Verifications screen and an address
// of its own invention), finds no entities, embeds texts
// by topic, and answers chat questions citing the page they are about.
// Screenshots go to $QV_TEST_OUTPUT (else next to the given screenshot).
import { browserPage, call, crawl, fail, geminiRelay, listen, run, screenshotter, siteServer, startServer, useRelay } from './devbridge.mjs';

const para = (topic) =>
  `<p>Everything about ${topic}: how to choose it, how to store it and how to prepare it at home, with the mistakes ` +
  `that beginners make and the small habits that make the difference between a good cup and a great one.</p>`;
const pages = {
  '/': ['Home', '<a href="/coffee">Coffee</a> <a href="/tea">Tea</a> <a href="/missing">Old page</a>', para('our shop')],
  '/coffee': ['Brewing coffee', '<a href="/tea">Tea</a>', para('coffee')],
  '/tea': ['Tea at home', '<a href="/coffee">Coffee</a>', para('tea')],
};
const site = siteServer((path) => {
  const p = pages[path];
  return p && ['text/html', `<!doctype html><html lang="en"><head><title>${p[0]}</title></head><body><nav>${p[1]}</nav>` +
    `<main><article><h1>${p[0]}</h1>${p[2]}</article></main></body></html>`];
});

const seen = { plans: [], chats: [], embeds: 0 };
const relay = geminiRelay((msg) => {
  if (msg.action === 'batchEmbedContents') {
    seen.embeds++;
    const embeddings = msg.requests.map((r) => {
      const t = r.content.parts[0].text.toLowerCase();
      // A page by its title (every page names both drinks in its menu), a question by its words.
      const coffee = t.startsWith('brewing coffee') || t.includes('about coffee');
      const tea = t.startsWith('tea at home') || t === 'and tea?';
      return { values: coffee ? [1, 0.05, 0] : tea ? [0, 1, 0.05] : [0.3, 0.3, 0.9] };
    });
    return { embeddings };
  }
  const first = msg.contents[0].parts[0].text;
  if (first.includes('=== PROPERTY BRIEFING ===')) {
    seen.plans.push(first);
    const briefing = first.slice(first.indexOf('=== PROPERTY BRIEFING ==='));
    const urls = [...briefing.matchAll(/https?:\/\/[^\s\]"'<>]+/g)].map((m) => m[0].replace(/[.,);\]]+$/, ''));
    const plan = {
      summary: `Plan number ${seen.plans.length}: the site is small and mostly healthy.`,
      sections: [
        { title: 'Quick Win (Next 7 Days)', items: [
          { title: 'Fix the broken link on the home page', details: 'One page links to an address that answers 404.',
            sources: [{ kind: 'app', route: 'verifications', label: 'Verifications' }, { kind: 'page', url: urls[0], label: 'Home page' },
              { kind: 'page', url: 'https://invented.example/x', label: 'Invented' }] },
        ] },
        { title: 'Content & On-Page SEO', items: [
          { title: 'Write meta descriptions', details: 'No page has one.', sources: [{ kind: 'app', route: '/Results/' }] },
          { title: 'Link tea and coffee guides to each other' },
        ] },
      ],
    };
    return '```json\n' + JSON.stringify(plan) + '\n```';
  }
  if (msg.contents.length === 1) return '{}'; // an entity extraction of a crawled page
  // A chat: the last turn is the question; the pages come in the first.
  seen.chats.push(msg.contents);
  const question = msg.contents.at(-1).parts[0].text;
  const cited = [...first.matchAll(/--- Page: (\S+) /g)].map((m) => m[1]);
  return question.toLowerCase().includes('coffee')
    ? `**Coffee** is covered on [the brewing guide](${cited[0]}).\n\n- Choose beans\n- Store them well`
    : `Tea is on ${cited[0]}, and coffee was discussed before (${msg.contents.length} turns so far).`;
});
const siteBase = await listen(site);
useRelay(await listen(relay.server), relay.token);
const shot = screenshotter();

const server = startServer(process.argv[2]);
try {
  await run(server, async (state) => {
    const base = await server.ready;
    const created = await call(server, base, 'CreateProperty', 'Tea & Coffee', siteBase + '/');
    await call(server, base, 'SetIntegrations', { gemini: { extract_embeddings: 'true' } });
    await crawl(server, base, created.id, siteBase + '/');
    // The embeddings are stored after the crawl, in the background.
    for (let i = 0; ; i++) {
      try {
        await call(server, base, 'ChatWithPages', created.id, 'warm-up', []);
        break;
      } catch (e) {
        if (i > 200 || !String(e.message).includes('No page embeddings found')) throw e;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    seen.chats.length = 0;

    const { page, errors } = await browserPage(state, server);

    // The plan: generated on first opening, its sources checked and linked.
    await page.goto(`${base}/?token=${server.token}#/property/${created.id}/plan`);
    await page.getByText('Plan number 1:', { exact: false }).waitFor({ timeout: 30000 });
    await page.getByText('Fix the broken link on the home page').waitFor();
    if (await page.getByText('Invented', { exact: true }).count()) fail('an invented source was shown');
    await page.getByRole('link', { name: 'Pages', exact: true }).waitFor();
    await page.getByText(/^Generated /).waitFor();
    if (seen.plans.length !== 1) fail('plans asked: ' + seen.plans.length);
    if (!seen.plans[0].includes('=== Orphan Pages ===') || !seen.plans[0].includes('Non-200 responses: 1'))
      fail('briefing: ' + seen.plans[0]);
    await shot(page, 'plan.png');

    // A cited page opens in the page viewer; coming back serves the kept plan.
    await page.getByRole('link', { name: 'Home page' }).click();
    await page.waitForURL(/#\/property\/\d+\/page\//, { timeout: 10000 });
    await page.goBack();
    await page.getByText('Plan number 1:', { exact: false }).waitFor({ timeout: 10000 });
    if (seen.plans.length !== 1) fail('the kept plan was not used: ' + seen.plans.length);

    // Regenerate asks the model again.
    await page.getByRole('button', { name: 'Regenerate', exact: true }).click();
    await page.getByText('Plan number 2:', { exact: false }).waitFor({ timeout: 30000 });
    if (seen.plans.length !== 2) fail('plans asked after regenerate: ' + seen.plans.length);
    await shot(page, 'plan-refreshed.png');

    // The chat: two questions, the second sent with the first exchange.
    await page.getByRole('link', { name: 'Chat', exact: true }).click();
    await page.getByText('Ask about this site').waitFor({ timeout: 10000 });
    const box = page.getByLabel('Your question');
    await box.fill('Where do you write about coffee?');
    await box.press('Enter');
    await page.getByText('Coffee', { exact: true }).waitFor({ timeout: 20000 });
    await box.fill('And tea?');
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await page.getByText(/Tea is on .*\(5 turns so far\)/).waitFor({ timeout: 20000 });
    if (seen.chats.length !== 2) fail('chats: ' + seen.chats.length);
    const history = seen.chats[1].slice(2, 4).map((t) => `${t.role}:${t.parts[0].text.slice(0, 24)}`);
    if (history[0] !== 'user:Where do you write about' || history[1] !== 'model:**Coffee** is covered on')
      fail('history: ' + JSON.stringify(history));
    const sources = page.locator('.chat-sources');
    if ((await sources.count()) !== 2) fail('answers with sources: ' + (await sources.count()));
    await shot(page, 'chat.png');

    await sources.first().getByRole('button').first().click();
    await page.waitForURL(/#\/property\/\d+\/page\//, { timeout: 10000 });
    await page.getByText('Brewing coffee').first().waitFor({ timeout: 10000 });

    if (relay.seen.badToken) fail('requests without the account token: ' + relay.seen.badToken);
    if (errors.length) fail('page errors: ' + errors.join('; '));
    console.log('e2e: action plan generated and regenerated, and a two-question chat with sources: ok');
  });
} finally {
  site.close();
  relay.server.close();
}
