import { ExternalLink } from 'lucide-react';
import { openExternal } from '../bridge';

// A small button that opens an address in the system browser, without
// triggering the click of the row it sits in.
export function OpenInBrowser({ url }: { url: string }) {
  return (
    <button
      type="button"
      className="icon-button"
      aria-label={`Open ${url} in the browser`}
      onClick={(e) => {
        e.stopPropagation();
        openExternal(url).catch(() => {});
      }}
    >
      <ExternalLink size={12} />
    </button>
  );
}
