// An address in a linking table: opens the page viewer when the page is a
// stored result, and the browser on request.
import { Link } from 'react-router-dom';
import { OpenInBrowser } from '../../components/OpenInBrowser';

export function PageAddress({ url, resultID, title }: { url: string; resultID?: string; title?: string }) {
  return (
    <span className="link-address">
      <span className="link-address-text">
        {resultID ? (
          <Link to={`../page/${encodeURIComponent(resultID)}`} relative="path" title="Open in the page viewer">
            {url}
          </Link>
        ) : (
          <span title="Not a crawled page">{url}</span>
        )}
        {title && <span className="link-address-title">{title}</span>}
      </span>
      <OpenInBrowser url={url} />
    </span>
  );
}
