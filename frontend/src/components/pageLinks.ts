// Addresses of stored pages: the viewer's route for a page, and the key that
// joins a page with its inlink count (the back end's merge key: scheme made
// https, host lower-cased without port and "www.", fragment and one trailing
// "/" dropped).
export function pageViewerPath(propertyID: number, pageID: string): string {
  return `/property/${propertyID}/page/${encodeURIComponent(pageID)}`;
}

export function mergeKey(address: string): string {
  const s = address.trim();
  if (s === '') return '';
  // Split by hand: the path and query keep the spelling the back end stored.
  const m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^/?#]*)([^?#]*)(\?[^#]*)?/.exec(s);
  if (!m) {
    if (s.includes('://')) return s.replace(/\/+$/, '').toLowerCase();
    // A path: one leading "/", one trailing "/" dropped.
    let p = s.startsWith('/') ? s : `/${s}`;
    if (p !== '/' && p.endsWith('/')) p = p.slice(0, -1);
    return p.toLowerCase();
  }
  const scheme = m[1].toLowerCase();
  let host = m[2].replace(/^[^@]*@/, '').toLowerCase();
  if (host.startsWith('[')) host = host.replace(/\]:\d*$/, ']');
  else host = host.replace(/:\d*$/, '');
  if (host.startsWith('www.')) host = host.slice(4);
  let path = m[3];
  if (path === '/') path = '';
  else if (path.endsWith('/')) path = path.slice(0, -1);
  const out = scheme === 'http' || scheme === 'https' ? 'https' : scheme;
  return `${out}://${host}${path}${m[4] ?? ''}`;
}
