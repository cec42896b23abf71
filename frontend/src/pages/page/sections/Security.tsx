import { Badge } from '../../../components/Badge';
import { recordOf, textOf } from '../fields';
import type { PageView } from '../sections';
import { FindingList } from './FindingList';

function gradeTone(grade: string) {
  if (grade.startsWith('A')) return 'good' as const;
  if (grade.startsWith('B') || grade.startsWith('C')) return 'warn' as const;
  return grade ? ('bad' as const) : ('neutral' as const);
}

export function SecuritySection({ view }: { view: PageView }) {
  const grade = textOf(view.page, 'security_grade');
  const headers = Object.entries(recordOf(view.page, 'security_headers')).sort(([a], [b]) => a.localeCompare(b));
  return (
    <div className="stack">
      <p className="security-grade">
        Grade <Badge tone={gradeTone(grade)}>{grade || 'not graded'}</Badge>
      </p>
      {headers.length > 0 ? (
        <table className="kv-table">
          <thead>
            <tr><th>Header</th><th>Value</th></tr>
          </thead>
          <tbody>
            {headers.map(([k, v]) => (
              <tr key={k}><td><code>{k}</code></td><td className="wrap">{v || <span className="muted">(empty)</span>}</td></tr>
            ))}
          </tbody>
        </table>
      ) : (
        <p className="muted small">No security headers were recorded.</p>
      )}
      <FindingList issues={view.page.security_verification_errors} empty="No security findings." />
    </div>
  );
}
