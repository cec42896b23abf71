import { issuesOf } from '../fields';
import type { PageView } from '../sections';
import { FindingList } from './FindingList';

function blocks(v: PageView): unknown[] {
  const j = v.page.JSONLD;
  if (j === null || j === undefined) return [];
  return Array.isArray(j) ? j : [j];
}

export const hasStructuredData = (v: PageView) => blocks(v).length > 0 || issuesOf(v.page, 'jsonld').length > 0;

// The page's JSON-LD blocks with the validator's findings.
export function StructuredDataSection({ view }: { view: PageView }) {
  const list = blocks(view);
  return (
    <div className="stack">
      <FindingList issues={issuesOf(view.page, 'jsonld')} empty="The structured data validates without findings." />
      {list.map((b, i) => (
        <details key={i} className="jsonld-block" open={list.length === 1}>
          <summary>Block {i + 1}{typeLabel(b)}</summary>
          <pre className="code-block">{JSON.stringify(b, null, 2)}</pre>
        </details>
      ))}
    </div>
  );
}

function typeLabel(b: unknown): string {
  const t = b && typeof b === 'object' && !Array.isArray(b) ? (b as Record<string, unknown>)['@type'] : undefined;
  if (typeof t === 'string') return `: ${t}`;
  if (Array.isArray(t)) return `: ${t.join(', ')}`;
  return '';
}
