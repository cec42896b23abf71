import type { VerificationIssue } from '../bridge/types';
import { countBySeverity } from './findings';

// Errors, warnings and infos of a finding list as three small counts; "—"
// when there is none.
export function FindingCounts({ issues }: { issues: VerificationIssue[] }) {
  const c = countBySeverity(issues);
  if (!c.error && !c.warning && !c.info) return <span className="muted">—</span>;
  return (
    <span className="finding-counts">
      {c.error > 0 && <span className="badge badge-bad" title={`${c.error} errors`}>{c.error}</span>}
      {c.warning > 0 && <span className="badge badge-warn" title={`${c.warning} warnings`}>{c.warning}</span>}
      {c.info > 0 && <span className="badge badge-info" title={`${c.info} infos`}>{c.info}</span>}
    </span>
  );
}
