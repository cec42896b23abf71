// The llms.txt viewer's rules for addresses, titles and front matter. Pure
// functions over text; none of them throws.

export interface Doc {
  title: string;
  address: string;
  text: string;
}

// The paths the back end tries, in its order (shown when none answered).
export const llmsPaths = ['/llms.txt', '/llms-full.txt', '/.well-known/llms.txt', '/llm.txt'];

function parse(address: string, base?: string): URL | null {
  try {
    return new URL(address, base);
  } catch {
    return null;
  }
}

// Scheme, host and port of a property's address ("https://" put in front
// when it has no "://"); null when it does not parse.
export function propertyOrigin(address: string): string | null {
  const u = parse(address.includes('://') ? address : 'https://' + address);
  return u && u.host ? `${u.protocol}//${u.host}` : null;
}

function lastSegment(u: URL): string {
  const parts = u.pathname.split('/');
  return parts[parts.length - 1];
}

// The root document: the answer's trimmed text, its address (else the
// property's origin with "/llms.txt") and the last path segment as title.
// null when the answer holds no text.
export function rootDoc(answer: { url: string; text: string }, propertyAddress: string): Doc | null {
  const text = answer.text.trim();
  if (text === '') return null;
  const origin = propertyOrigin(propertyAddress);
  const address = answer.url || (origin ? origin + '/llms.txt' : '/llms.txt');
  const u = parse(address);
  return { title: (u && lastSegment(u)) || 'llms.txt', address, text };
}

// A link of a document resolved against the document's address; a link
// that cannot be resolved stays as written.
export function resolveLink(href: string, base: string): string {
  return parse(href, base || undefined)?.href ?? href;
}

// Whether an address names a Markdown document: its path (not its query or
// fragment) ends in ".md", in any letter case.
export function isMarkdownAddress(address: string): boolean {
  const u = parse(address);
  if (u) return u.pathname.toLowerCase().endsWith('.md');
  return /\.md($|[?#])/i.test(address);
}

function unquote(value: string): string {
  let v = value.replace(/^[ \t]+/, '').replace(/[ \t\r]+$/, '');
  if (v.startsWith('"') || v.startsWith("'")) v = v.slice(1);
  if (v.endsWith('"') || v.endsWith("'")) v = v.slice(0, -1);
  return v.replace(/[ \t]+$/, '');
}

// The title an address gives a document without front matter: the last
// path segment without ".md", percent-decoded, "-" read as blanks.
export function titleFromAddress(address: string): string {
  const u = parse(address);
  const segment = u ? lastSegment(u).replace(/\.md$/i, '') : '';
  if (segment === '') return 'document';
  let decoded = segment;
  try {
    decoded = decodeURIComponent(segment);
  } catch {
    // a stray "%" stays as written
  }
  return decoded.replaceAll('-', ' ');
}

// A fetched document: a leading "---" block is front matter, not shown; its
// "title:" line names the document, else the address does.
export function fetchedDoc(address: string, text: string): Doc {
  let body = text;
  let title = '';
  if (text.startsWith('---')) {
    const end = text.indexOf('\n---', 3);
    if (end >= 0) {
      body = text.slice(end + 4).replace(/^\s+/, '');
      for (const line of text.slice(3, end).split('\n')) {
        if (line.startsWith('title:')) {
          title = unquote(line.slice('title:'.length));
          break;
        }
      }
    }
  }
  return { title: title || titleFromAddress(address), address, text: body };
}
