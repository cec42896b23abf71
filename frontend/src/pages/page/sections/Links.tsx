import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { GetPagesLinkingToURL, GetScrapeResultIDByPropertyAndURL } from '../../../bridge/api';
import { ErrorText } from '../../../components/ErrorText';
import { errorMessage } from '../../../components/errors';
import { pageViewerPath } from '../../../components/pageLinks';
import type { PageView } from '../sections';
import { numberOf } from '../fields';

export interface OutLink {
  href: string;
  text: string;
  internal: boolean;
  nofollow: boolean;
}

// The links of the stored HTML, resolved against the page, each address once.
export function linksOut(html: string, pageURL: string): OutLink[] {
  if (!html) return [];
  const doc = new DOMParser().parseFromString(html, 'text/html');
  let base = pageURL;
  const baseHref = doc.querySelector('base[href]')?.getAttribute('href');
  try {
    if (baseHref) base = new URL(baseHref, pageURL).href;
  } catch {
    // keep the page's own address
  }
  let host = '';
  try {
    host = new URL(pageURL).hostname.replace(/^www\./, '');
  } catch {
    // no host: nothing counts as internal
  }
  const seen = new Set<string>();
  const out: OutLink[] = [];
  for (const a of Array.from(doc.querySelectorAll('a[href]'))) {
    let u: URL;
    try {
      u = new URL(a.getAttribute('href') ?? '', base);
    } catch {
      continue;
    }
    if (u.protocol !== 'http:' && u.protocol !== 'https:') continue;
    u.hash = '';
    if (seen.has(u.href)) continue;
    seen.add(u.href);
    out.push({
      href: u.href,
      text: (a.textContent ?? '').replace(/\s+/g, ' ').trim(),
      internal: host !== '' && u.hostname.replace(/^www\./, '') === host,
      nofollow: /\bnofollow\b/i.test(a.getAttribute('rel') ?? ''),
    });
  }
  return out;
}

function StoredPageLink({ propertyID, url, label }: { propertyID: number; url: string; label?: string }) {
  const navigate = useNavigate();
  const [missing, setMissing] = useState(false);
  return (
    <button
      type="button"
      className="link-button wrap"
      title={missing ? 'This page is not stored' : 'Open in the page viewer'}
      disabled={missing}
      onClick={() =>
        GetScrapeResultIDByPropertyAndURL(propertyID, url)
          .then((id) => navigate(pageViewerPath(propertyID, id)))
          .catch(() => setMissing(true))
      }
    >
      {label || url}
    </button>
  );
}

export function LinksSection({ view }: { view: PageView }) {
  const { page, propertyID } = view;
  const out = useMemo(() => linksOut(String(page.HTML ?? ''), page.URL), [page.HTML, page.URL]);
  const [inlinks, setInlinks] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setInlinks(null);
    setError(null);
    GetPagesLinkingToURL(propertyID, page.URL)
      .then((l) => live && setInlinks([...l].sort()))
      .catch((e) => live && setError(errorMessage(e, 'Failed to load linking pages')));
    return () => {
      live = false;
    };
  }, [propertyID, page.URL]);
  const internal = out.filter((l) => l.internal);
  const counted = typeof (page as { internal_links_count?: unknown }).internal_links_count === 'number' ? numberOf(page, 'internal_links_count') : internal.length;
  const external = out.filter((l) => !l.internal);
  return (
    <div className="links-grid">
      <div>
        <h3 className="finding-group-title">Pages linking here ({inlinks ? inlinks.length : '…'})</h3>
        {error && <ErrorText>{error}</ErrorText>}
        {inlinks && inlinks.length === 0 && <p className="muted small">No stored page links to this page.</p>}
        <ul className="link-list">
          {(inlinks ?? []).map((u) => (
            <li key={u}><StoredPageLink propertyID={propertyID} url={u} /></li>
          ))}
        </ul>
      </div>
      <div>
        <h3 className="finding-group-title">Internal links out ({internal.length.toLocaleString()})</h3>
        {internal.length === 0 && <p className="muted small">No internal links in the stored HTML.</p>}
        {counted !== internal.length && internal.length > 0 && (
          <p className="muted small">
            Every address as written in the HTML. The crawl counted {counted.toLocaleString()} internal{' '}
            {counted === 1 ? 'link' : 'links'}: addresses that differ only in form (a trailing slash, letter case, www) count once there.
          </p>
        )}
        <ul className="link-list">
          {internal.map((l) => (
            <li key={l.href}>
              <StoredPageLink propertyID={propertyID} url={l.href} />
              {l.text && <span className="muted small"> “{l.text}”</span>}
              {l.nofollow && <span className="badge badge-warn">nofollow</span>}
            </li>
          ))}
        </ul>
        <h3 className="finding-group-title">External links ({external.length})</h3>
        {external.length === 0 && <p className="muted small">No external links.</p>}
        <ul className="link-list">
          {external.map((l) => (
            <li key={l.href}>
              <span className="wrap">{l.href}</span>
              {l.nofollow && <span className="badge badge-warn">nofollow</span>}
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
