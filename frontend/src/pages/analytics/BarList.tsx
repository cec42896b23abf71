// A breakdown as labelled horizontal bars: value, sessions and share.
import type { AnalyticsDimensionRow } from '../../bridge/analytics';
import { fmtInt } from '../searchconsole/scView';
import { shares } from './analyticsView';

export function BarList({ rows, label, empty = 'No data for these dates.', limit = 10 }: {
  rows: AnalyticsDimensionRow[];
  label: string;
  empty?: string;
  limit?: number;
}) {
  const list = shares(rows).slice(0, limit);
  if (list.length === 0) return <p className="muted">{empty}</p>;
  return (
    <ul className="bar-list" aria-label={label}>
      {list.map((r) => (
        <li key={r.value} className="bar-row" title={`${r.value}: ${fmtInt(r.sessions)} sessions`}>
          <span className="bar-label">{r.value}</span>
          <span className="bar-track"><span className="bar-fill" style={{ width: `${Math.max(2, r.share * 100)}%` }} /></span>
          <span className="bar-value">{fmtInt(r.sessions)}</span>
          <span className="bar-share muted">{(r.share * 100).toFixed(0)}%</span>
        </li>
      ))}
    </ul>
  );
}
