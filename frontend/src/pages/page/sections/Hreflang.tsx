import { useState } from 'react';
import { Pager } from '../../../components/Pager';
import { issuesOf } from '../fields';
import type { PageView } from '../sections';
import { FindingList } from './FindingList';

interface Link {
  lang: string;
  href: string;
}

const linksOf = (v: PageView): Link[] =>
  v.page.hreflang_links.map((l) => {
    const o = (l ?? {}) as Record<string, unknown>;
    return { lang: String(o.lang ?? ''), href: String(o.href ?? '') };
  });

export const hasHreflang = (v: PageView) => linksOf(v).length > 0 || issuesOf(v.page, 'hreflang').length > 0;

// Alternates drawn at a time.
const alternatesPerPage = 100;

export function HreflangSection({ view }: { view: PageView }) {
  const links = linksOf(view);
  const [page, setPage] = useState(1);
  const shown = links.slice((page - 1) * alternatesPerPage, page * alternatesPerPage);
  return (
    <div className="stack">
      {links.length > 0 && (
        <table className="kv-table">
          <thead><tr><th>Language</th><th>Alternate</th></tr></thead>
          <tbody>
            {shown.map((l, i) => (
              <tr key={i}><td><code>{l.lang}</code></td><td className="wrap">{l.href}</td></tr>
            ))}
          </tbody>
        </table>
      )}
      {links.length > alternatesPerPage && (
        <Pager page={page} limit={alternatesPerPage} total={links.length} shown={shown.length} onPage={setPage} noun="alternates" />
      )}
      <FindingList issues={issuesOf(view.page, 'hreflang')} empty="No hreflang findings." />
    </div>
  );
}
