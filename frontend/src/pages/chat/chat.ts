// What the chat page reads from an answer: the property's own pages it
// cites, so they can open in the page viewer.

// The host a page address is on, lower-cased and without "www."; "" for
// anything that is not an http(s) address.
export function siteHost(address: string): string {
  try {
    const u = new URL(address.trim());
    if (u.protocol !== 'http:' && u.protocol !== 'https:') return '';
    return u.hostname.toLowerCase().replace(/^www\./, '');
  } catch {
    return '';
  }
}

// True when address is a page of the site at propertyURL.
export function onSite(address: string, propertyURL: string): boolean {
  const host = siteHost(address);
  return host !== '' && host === siteHost(propertyURL);
}

// The distinct addresses of the site an answer names, in order of first
// mention; trailing punctuation and Markdown brackets are not part of them.
export function citedPages(answer: string, propertyURL: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const m of answer.matchAll(/https?:\/\/[^\s<>"'`)\]]+/g)) {
    const url = m[0].replace(/[.,;:!?*_]+$/, '');
    if (!onSite(url, propertyURL) || seen.has(url)) continue;
    seen.add(url);
    out.push(url);
  }
  return out;
}

// The message the back end gives while no page of the property has an
// embedding.
export const isNoEmbeddings = (message: string) => message.startsWith('No page embeddings found.');
