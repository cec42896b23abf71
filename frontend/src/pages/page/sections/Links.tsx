import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { GetPageExternalLinks, GetPageLinksOut, GetPagesLinkingToURL, GetScrapeResultIDByPropertyAndURL } from '../../../bridge/api';
import type { PageExternalLinks, PageLinksOut } from '../../../bridge/types';
import { ErrorText } from '../../../components/ErrorText';
import { Pager } from '../../../components/Pager';
import { errorMessage } from '../../../components/errors';
import { pageViewerPath } from '../../../components/pageLinks';
import { usePaged } from '../../../components/usePaged';
import type { PageView } from '../sections';
import { numberOf } from '../fields';

// Links drawn at a time: a page can link to, or be linked from, a hundred
// thousand pages.
export const linksPerPage = 100;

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

// The pages linking here, one page of the list at a time.
function Inlinks({ propertyID, url }: { propertyID: number; url: string }) {
  const [inlinks, setInlinks] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [page, setPage] = useState(1);
  useEffect(() => {
    let live = true;
    setInlinks(null);
    setError(null);
    setPage(1);
    GetPagesLinkingToURL(propertyID, url)
      .then((l) => live && setInlinks([...l].sort()))
      .catch((e) => live && setError(errorMessage(e, 'Failed to load linking pages')));
    return () => {
      live = false;
    };
  }, [propertyID, url]);
  const shown = (inlinks ?? []).slice((page - 1) * linksPerPage, page * linksPerPage);
  return (
    <div>
      <h3 className="finding-group-title">Pages linking here ({inlinks ? inlinks.length.toLocaleString() : '…'})</h3>
      {error && <ErrorText>{error}</ErrorText>}
      {inlinks && inlinks.length === 0 && <p className="muted small">No stored page links to this page.</p>}
      <ul className="link-list">
        {shown.map((u, i) => (
          <li key={`${u} ${i}`}><StoredPageLink propertyID={propertyID} url={u} /></li>
        ))}
      </ul>
      {inlinks && inlinks.length > linksPerPage && (
        <Pager page={page} limit={linksPerPage} total={inlinks.length} shown={shown.length} onPage={setPage} noun="links" />
      )}
    </div>
  );
}

// The internal links out as the crawl stored them (each target once, with
// the text of its first link), read a page at a time: the stored HTML is not
// parsed here, so no page's markup can hold up the window.
function LinksOut({ view }: { view: PageView }) {
  const { page, propertyID } = view;
  const { page: at, setPage, data, error } = usePaged<PageLinksOut>(
    (p) => GetPageLinksOut(propertyID, page.URL, p, linksPerPage),
    `${propertyID} ${page.URL}`,
    'Failed to load the links out',
  );
  const counted = numberOf(page, 'internal_links_count');
  return (
    <div>
      <h3 className="finding-group-title">Internal links out ({data ? data.total.toLocaleString() : '…'})</h3>
      {error && <ErrorText>{error}</ErrorText>}
      {data && data.total === 0 && <p className="muted small">No internal links stored for this page.</p>}
      {data && data.total > 0 && counted !== data.total && (
        <p className="muted small">
          Each stored target once. The crawl counted {counted.toLocaleString()} internal{' '}
          {counted === 1 ? 'link' : 'links'} when it read the page.
        </p>
      )}
      <ul className="link-list">
        {(data?.links ?? []).map((l) => (
          <li key={l.url}>
            <StoredPageLink propertyID={propertyID} url={l.url} />
            {l.anchor_text && <span className="muted small"> “{l.anchor_text}”</span>}
          </li>
        ))}
      </ul>
      {data && data.total > data.limit && (
        <Pager page={at} limit={data.limit} total={data.total} shown={data.links.length} onPage={setPage} noun="links" />
      )}
      <ExternalLinks propertyID={propertyID} url={page.URL} counted={numberOf(page, 'external_links_count')} />
    </div>
  );
}

// The external links out, which the back end reads from the stored HTML a
// page at a time (each target once, with the text and rel of its first link).
function ExternalLinks({ propertyID, url, counted }: { propertyID: number; url: string; counted: number }) {
  const { page: at, setPage, data, error } = usePaged<PageExternalLinks>(
    (p) => GetPageExternalLinks(propertyID, url, p, linksPerPage),
    `${propertyID} ${url}`,
    'Failed to load the external links',
  );
  return (
    <>
      <h3 className="finding-group-title">External links ({data ? data.total.toLocaleString() : '…'})</h3>
      {error && <ErrorText>{error}</ErrorText>}
      {data && data.total === 0 && <p className="muted small">No external links.</p>}
      {data && data.total > 0 && counted !== data.total && (
        <p className="muted small">
          Each address once, as the stored HTML links to it. The crawl counted {counted.toLocaleString()} external{' '}
          {counted === 1 ? 'link' : 'links'} when it read the page.
        </p>
      )}
      <ul className="link-list">
        {(data?.links ?? []).map((l) => (
          <li key={l.url}>
            <span className="wrap">{l.url}</span>
            {l.anchor_text && <span className="muted small"> “{l.anchor_text}”</span>}
            {l.count > 1 && <span className="muted small"> ×{l.count.toLocaleString()}</span>}
            {l.nofollow && <span className="badge badge-warn">nofollow</span>}
            {l.sponsored && <span className="badge badge-warn">sponsored</span>}
            {l.ugc && <span className="badge badge-warn">ugc</span>}
          </li>
        ))}
      </ul>
      {data && data.total > data.limit && (
        <Pager page={at} limit={data.limit} total={data.total} shown={data.links.length} onPage={setPage} noun="links" />
      )}
    </>
  );
}

export function LinksSection({ view }: { view: PageView }) {
  return (
    <div className="links-grid">
      <Inlinks propertyID={view.propertyID} url={view.page.URL} />
      <LinksOut view={view} />
    </div>
  );
}
