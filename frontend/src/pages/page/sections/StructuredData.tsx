import { useState } from 'react';
import { Pager } from '../../../components/Pager';
import { issuesOf } from '../fields';
import type { PageView } from '../sections';
import { FindingList } from './FindingList';
import { boundedJSON } from './boundedJSON';

function blocks(v: PageView): unknown[] {
  const j = v.page.JSONLD;
  if (j === null || j === undefined) return [];
  return Array.isArray(j) ? j : [j];
}

export const hasStructuredData = (v: PageView) => blocks(v).length > 0 || issuesOf(v.page, 'jsonld').length > 0;

// Blocks listed at a time, and the characters of one block's JSON drawn: a
// page can hold thousands of blocks, or one of millions of items.
export const blocksPerPage = 20;
export const shownBlockChars = 64 * 1024;

function Block({ block, n, open }: { block: unknown; n: number; open: boolean }) {
  // Written out only while open, and only its start.
  const [shown, setShown] = useState(open);
  const json = shown ? boundedJSON(block, shownBlockChars) : null;
  return (
    <details className="jsonld-block" open={open} onToggle={(e) => setShown((e.currentTarget as HTMLDetailsElement).open)}>
      <summary>Block {n}{typeLabel(block)}</summary>
      {json && (
        <>
          <pre className="code-block">{json.text}</pre>
          {json.cut && (
            <p className="muted small">Showing the first {shownBlockChars.toLocaleString()} characters of this block; the rest is cut here.</p>
          )}
        </>
      )}
    </details>
  );
}

// The page's JSON-LD blocks with the validator's findings.
export function StructuredDataSection({ view }: { view: PageView }) {
  const list = blocks(view);
  const [page, setPage] = useState(1);
  const shown = list.slice((page - 1) * blocksPerPage, page * blocksPerPage);
  return (
    <div className="stack">
      <FindingList issues={issuesOf(view.page, 'jsonld')} empty="The structured data validates without findings." />
      {shown.map((b, i) => (
        <Block key={(page - 1) * blocksPerPage + i} block={b} n={(page - 1) * blocksPerPage + i + 1} open={list.length === 1} />
      ))}
      {list.length > blocksPerPage && (
        <Pager page={page} limit={blocksPerPage} total={list.length} shown={shown.length} onPage={setPage} noun="blocks" />
      )}
    </div>
  );
}

function typeLabel(b: unknown): string {
  const t = b && typeof b === 'object' && !Array.isArray(b) ? (b as Record<string, unknown>)['@type'] : undefined;
  if (typeof t === 'string') return `: ${t}`;
  if (Array.isArray(t)) return `: ${t.slice(0, 10).join(', ')}${t.length > 10 ? ', …' : ''}`;
  return '';
}
