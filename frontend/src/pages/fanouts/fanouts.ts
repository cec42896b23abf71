// The fan-out table's order and the pages-to-fix grouping, apart from the view.
import type { FanOutQueryCoverage } from '../../bridge/fanouts';

const bandRank: Record<string, number> = { missing: 0, weak: 1, covered: 2 };

export function bandOf(q: FanOutQueryCoverage): string {
  return q.band || (q.covered ? 'covered' : 'missing');
}

// Missing first, then weak, then covered; each group by ascending coverage.
export function orderQueries(queries: FanOutQueryCoverage[]): FanOutQueryCoverage[] {
  return queries
    .map((q, i) => ({ q, i }))
    .sort(
      (a, b) =>
        (bandRank[bandOf(a.q)] ?? 0) - (bandRank[bandOf(b.q)] ?? 0) ||
        a.q.coverage_score - b.q.coverage_score ||
        a.i - b.i,
    )
    .map((x) => x.q);
}

// The page a query is meant for: its target, else the page that scored best.
export function targetOf(q: FanOutQueryCoverage): { url: string; pageID: string } {
  if (q.target_url) return { url: q.target_url, pageID: q.target_page_id ?? '' };
  return { url: q.best_page_url ?? '', pageID: q.best_page_id ?? '' };
}
