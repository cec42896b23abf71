import { useState } from 'react';
import type { PageView } from '../sections';

export const hasSource = (v: PageView) => typeof v.page.HTML === 'string' && v.page.HTML !== '';

// The start of a page's stored HTML that the source view draws: the window
// lays out every character it is given, and a page can hold ten megabytes.
export const shownSourceChars = 256 * 1024;

export function SourceSection({ view }: { view: PageView }) {
  const html = String(view.page.HTML ?? '');
  // Drawn only while open.
  const [open, setOpen] = useState(false);
  const cut = html.length > shownSourceChars;
  return (
    <details className="source-block" onToggle={(e) => setOpen((e.currentTarget as HTMLDetailsElement).open)}>
      <summary>Stored HTML ({html.length.toLocaleString()} characters)</summary>
      {open && (
        <>
          {cut && (
            <p className="muted small source-cut">
              Showing the first {shownSourceChars.toLocaleString()} of {html.length.toLocaleString()} characters; the
              rest is cut here.
            </p>
          )}
          <pre className="code-block">{cut ? html.slice(0, shownSourceChars) : html}</pre>
        </>
      )}
    </details>
  );
}
