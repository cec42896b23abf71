// A stored page's address that opens the page in the page viewer (its id is
// looked up by address when clicked), with a button that opens the address
// in the browser.
import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { GetScrapeResultIDByPropertyAndURL } from '../bridge/api';
import { errorMessage } from './errors';
import { OpenInBrowser } from './OpenInBrowser';
import './pageLink.css';

export function PageLink({ propertyID, url, label }: { propertyID: number; url: string; label?: string }) {
  const navigate = useNavigate();
  const [failed, setFailed] = useState<string | null>(null);
  const open = async () => {
    setFailed(null);
    try {
      const id = await GetScrapeResultIDByPropertyAndURL(propertyID, url);
      navigate(`/property/${propertyID}/page/${encodeURIComponent(id)}`);
    } catch (e) {
      console.error('page lookup', e);
      setFailed(errorMessage(e, 'Could not open the page'));
    }
  };
  return (
    <span className="page-link">
      <button
        type="button"
        className="link-button page-link-text"
        title={`Open ${url} in the page viewer`}
        onClick={(e) => {
          e.stopPropagation();
          void open();
        }}
      >
        {label ?? url}
      </button>
      <OpenInBrowser url={url} />
      {failed && (
        <span className="page-link-error" role="alert">
          {failed === 'sql: no rows in result set' ? 'This page is no longer stored' : failed}
        </span>
      )}
    </span>
  );
}
