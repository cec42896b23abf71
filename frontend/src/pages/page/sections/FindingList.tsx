import type { VerificationIssue } from '../../../bridge/types';
import { Badge } from '../../../components/Badge';
import { severityLabel, severityTone } from '../../../components/findings';

// Findings as rows: severity, field, message. Empty: the given text.
export function FindingList({ issues, empty }: { issues: VerificationIssue[]; empty: string }) {
  if (issues.length === 0) return <p className="muted small">{empty}</p>;
  return (
    <ul className="finding-list">
      {issues.map((i, n) => (
        <li key={n}>
          <Badge tone={severityTone(i.severity)}>{severityLabel(i.severity)}</Badge>
          {i.field && <code className="finding-field">{i.field}</code>}
          <span>{i.message}</span>
        </li>
      ))}
    </ul>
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
