import type { PageView } from '../sections';

export const hasSource = (v: PageView) => typeof v.page.HTML === 'string' && v.page.HTML !== '';

export function SourceSection({ view }: { view: PageView }) {
  const html = String(view.page.HTML ?? '');
  return (
    <details className="source-block">
      <summary>Stored HTML ({html.length.toLocaleString()} characters)</summary>
      <pre className="code-block">{html}</pre>
    </details>
  );
}
