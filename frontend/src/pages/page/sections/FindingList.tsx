import { useState } from 'react';
import type { VerificationIssue } from '../../../bridge/types';
import { Badge } from '../../../components/Badge';
import { Pager } from '../../../components/Pager';
import { severityLabel, severityTone } from '../../../components/findings';

// Findings drawn at a time: a page's JSON-LD alone can bring a thousand.
export const findingsPerPage = 100;

// Findings as rows: severity, field, message. Empty: the given text.
export function FindingList({ issues, empty }: { issues: VerificationIssue[]; empty: string }) {
  const [page, setPage] = useState(1);
  if (issues.length === 0) return <p className="muted small">{empty}</p>;
  const from = (Math.min(page, Math.ceil(issues.length / findingsPerPage)) - 1) * findingsPerPage;
  const shown = issues.slice(from, from + findingsPerPage);
  return (
    <>
      <ul className="finding-list">
        {shown.map((i, n) => (
          <li key={from + n}>
            <Badge tone={severityTone(i.severity)}>{severityLabel(i.severity)}</Badge>
            {i.field && <code className="finding-field">{i.field}</code>}
            <span>{i.message}</span>
          </li>
        ))}
      </ul>
      {issues.length > findingsPerPage && (
        <Pager page={from / findingsPerPage + 1} limit={findingsPerPage} total={issues.length} shown={shown.length} onPage={setPage} noun="findings" />
      )}
    </>
  );
}

// Label and value rows; empty values show "—".
export function Facts({ rows }: { rows: [string, React.ReactNode][] }) {
  return (
    <dl className="facts">
      {rows.map(([k, v]) => (
        <div key={k} className="fact">
          <dt>{k}</dt>
          <dd>{v === '' || v === null || v === undefined ? <span className="muted">—</span> : v}</dd>
        </div>
      ))}
    </dl>
  );
}
