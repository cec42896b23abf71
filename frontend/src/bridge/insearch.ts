// Mentions of the site in search engines: the answer of the mention search
// and the engines' own search addresses for the same query.
import { call } from './index';

export interface InSearchResult {
  title: string;
  url: string;
  display_url?: string;
  snippet?: string;
  source?: string;
}
export interface InSearchAnswer {
  query: string;
  results: InSearchResult[];
  // Set when no search engine answered at all (nothing was kept).
  search_failed?: boolean;
}

// The back end answers with the JSON text it keeps in its cache.
export function decodeInSearchAnswer(text: string): InSearchAnswer {
  const raw = JSON.parse(text) as { query?: string; results?: InSearchResult[] | null; search_failed?: boolean };
  return {
    query: raw.query ?? '',
    results: (raw.results ?? []).map((r) => ({ ...r, title: r.title ?? '', url: r.url ?? '' })),
    search_failed: raw.search_failed === true,
  };
}

export const GetInSearchResults = async (propertyID: number, forceRefresh: boolean): Promise<InSearchAnswer> =>
  decodeInSearchAnswer(await call<string>('GetInSearchResults', propertyID, forceRefresh));

// A query as a URL query component, byte for byte as the back end writes it:
// letters, digits and "-_.~" stay, a space becomes "+", every other byte %XX.
export function queryEscape(s: string): string {
  let out = '';
  for (const b of new TextEncoder().encode(s)) {
    const c = String.fromCharCode(b);
    if (/[A-Za-z0-9\-_.~]/.test(c)) out += c;
    else if (b === 0x20) out += '+';
    else out += '%' + b.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

// Where a user can run the same search by hand.
export function searchEngineLinks(query: string): { engine: string; url: string }[] {
  const q = queryEscape(query);
  return [
    { engine: 'Google', url: `https://www.google.com/search?q=${q}` },
    { engine: 'Bing', url: `https://www.bing.com/search?q=${q}` },
    { engine: 'DuckDuckGo', url: `https://html.duckduckgo.com/html/?q=${q}` },
  ];
}
