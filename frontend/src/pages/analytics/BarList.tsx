// A breakdown as labelled horizontal bars: value, sessions and share.
import type { AnalyticsDimensionRow } from '../../bridge/analytics';
import { fmtInt } from '../searchconsole/scView';
import { shares } from './analyticsView';

// Shares are of total sessions when given (the period's), else of the
// sessions listed, which the list then says.
export function BarList({ rows, label, empty = 'No data for these dates.', limit = 10, total }: {
  rows: AnalyticsDimensionRow[];
  label: string;
  empty?: string;
  limit?: number;
  total?: number;
}) {
  const ofTotal = total !== undefined && total > 0;
  const list = shares(rows, ofTotal ? total : undefined).slice(0, limit);
  if (list.length === 0) return <p className="muted">{empty}</p>;
  const shareOf = ofTotal ? `of ${fmtInt(total!)} sessions` : 'of the sessions listed';
  return (
    <>
    {!ofTotal && <p className="muted small">Shares of the sessions listed.</p>}
    <ul className="bar-list" aria-label={label}>
      {list.map((r) => (
        <li key={r.value} className="bar-row" title={`${r.value}: ${fmtInt(r.sessions)} sessions`}>
          <span className="bar-label">{r.value}</span>
          <span className="bar-track"><span className="bar-fill" style={{ width: `${Math.max(2, r.share * 100)}%` }} /></span>
          <span className="bar-value">{fmtInt(r.sessions)}</span>
          <span className="bar-share muted" title={shareOf}>{(r.share * 100).toFixed(0)}%</span>
        </li>
      ))}
    </ul>
    </>
  );
}
