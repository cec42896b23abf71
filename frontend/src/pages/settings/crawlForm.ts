// The property crawl form's state and its conversion to and from the stored
// crawl configuration.
import type { PropertyCrawlConfig, PropertyExtractor } from '../../bridge/types';

export interface CrawlForm {
  userAgent: string;
  headersText: string;
  cookieHeader: string;
  formLogin: boolean;
  loginURL: string;
  username: string;
  password: string;
  usernameSelector: string;
  passwordSelector: string;
  submitSelector: string;
  scope: 'registrable' | 'host';
  jsRendering: boolean;
  browserPath: string;
  googleJsonld: boolean;
}

// "Header-Name: value" lines: blank lines, "#" comments and lines without a
// colon are skipped; a later line replaces an earlier one of the same name.
export function parseHeaders(text: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const name = line.slice(0, colon).trim();
    if (name === '') continue;
    out[name] = line.slice(colon + 1).trim();
  }
  return out;
}

export function formatHeaders(h: Record<string, string> | null | undefined): string {
  return Object.entries(h ?? {})
    .map(([k, v]) => `${k}: ${v}`)
    .join('\n');
}

export function formFromConfig(c: PropertyCrawlConfig): CrawlForm {
  const fa = c.form_auth ?? null;
  return {
    userAgent: c.user_agent ?? '',
    headersText: formatHeaders(c.headers),
    cookieHeader: c.cookie_header ?? '',
    formLogin: !!fa && (fa.login_url !== '' || fa.username_selector !== ''),
    loginURL: fa?.login_url ?? '',
    username: fa?.username ?? '',
    password: fa?.password ?? '',
    usernameSelector: fa?.username_selector ?? '',
    passwordSelector: fa?.password_selector ?? '',
    submitSelector: fa?.submit_selector ?? '',
    scope: c.scope === 'host' ? 'host' : 'registrable',
    jsRendering: !!c.js_rendering,
    browserPath: c.browser_path ?? '',
    googleJsonld: c.jsonld_validation_mode === 'google',
  };
}

export function configFromForm(f: CrawlForm): PropertyCrawlConfig {
  return {
    user_agent: f.userAgent,
    headers: parseHeaders(f.headersText),
    js_rendering: f.jsRendering,
    browser_path: f.browserPath.trim(),
    scope: f.scope,
    cookie_header: f.cookieHeader.trim(),
    form_auth: f.formLogin
      ? {
          login_url: f.loginURL.trim(),
          username: f.username,
          password: f.password,
          username_selector: f.usernameSelector.trim(),
          password_selector: f.passwordSelector.trim(),
          submit_selector: f.submitSelector.trim(),
        }
      : null,
    jsonld_validation_mode: f.googleJsonld ? 'google' : 'strict',
  };
}

// The rows worth saving: those with a name.
export const extractorsToSave = (rows: PropertyExtractor[]) => rows.filter((r) => r.name.trim() !== '');

export const userAgentPresets: { group: string; options: { label: string; value: string }[] }[] = [
  { group: '', options: [{ label: 'Default (Quorvatel)', value: '' }] },
  {
    group: 'Desktop',
    options: [
      { label: 'Chrome · Windows', value: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36' },
      { label: 'Chrome · macOS', value: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36' },
      { label: 'Chrome · Linux', value: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36' },
      { label: 'Firefox · Windows', value: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0' },
      { label: 'Firefox · macOS', value: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14.7; rv:133.0) Gecko/20100101 Firefox/133.0' },
      { label: 'Safari · macOS', value: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Safari/605.1.15' },
      { label: 'Edge · Windows', value: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0' },
    ],
  },
  {
    group: 'Mobile',
    options: [
      { label: 'Safari · iPhone', value: 'Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Mobile/15E148 Safari/604.1' },
      { label: 'Safari · iPad', value: 'Mozilla/5.0 (iPad; CPU OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.1 Mobile/15E148 Safari/604.1' },
      { label: 'Chrome · Android', value: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Mobile Safari/537.36' },
    ],
  },
  {
    group: 'Bots',
    options: [
      { label: 'Googlebot', value: 'Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)' },
      { label: 'Bingbot', value: 'Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)' },
      { label: 'DuckDuckBot', value: 'DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)' },
      { label: 'YandexBot', value: 'Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)' },
    ],
  },
  {
    group: 'AI crawlers',
    options: [
      { label: 'OpenAI GPTBot', value: 'Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.1; +https://openai.com/gptbot)' },
      { label: 'Anthropic ClaudeBot', value: 'Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; +claudebot@anthropic.com)' },
      { label: 'PerplexityBot', value: 'Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; +https://perplexity.ai/perplexitybot)' },
      { label: 'CommonCrawl CCBot', value: 'CCBot/2.0 (https://commoncrawl.org/faq/)' },
      { label: 'AI2Bot', value: 'Mozilla/5.0 (compatible) AI2Bot (+https://www.allenai.org/crawler)' },
      { label: 'Bytespider', value: 'Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; Bytespider; spider-feedback@bytedance.com)' },
    ],
  },
];
