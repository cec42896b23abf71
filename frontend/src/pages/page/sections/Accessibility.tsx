import { Badge } from '../../../components/Badge';
import { issuesOf } from '../fields';
import type { PageView } from '../sections';
import { FindingList } from './FindingList';

interface Violation {
  id: string;
  impact: string;
  description: string;
  nodes_summary: string;
}

function violations(v: PageView): Violation[] {
  const r = v.page.accessibility_result as { violations?: unknown } | undefined;
  if (!r || !Array.isArray(r.violations)) return [];
  return r.violations.map((x) => {
    const o = (x ?? {}) as Record<string, unknown>;
    return { id: String(o.id ?? ''), impact: String(o.impact ?? ''), description: String(o.description ?? ''), nodes_summary: String(o.nodes_summary ?? '') };
  });
}

export const hasAccessibility = (v: PageView) =>
  v.page.accessibility_verification_errors.length > 0 || violations(v).length > 0 || issuesOf(v.page, 'mobile').length > 0;

const impactTone = (impact: string) => (impact === 'critical' || impact === 'serious' ? 'bad' : impact === 'moderate' ? 'warn' : 'info');

export function AccessibilitySection({ view }: { view: PageView }) {
  const list = violations(view);
  return (
    <div className="stack">
      <FindingList issues={view.page.accessibility_verification_errors} empty="No accessibility findings." />
      {list.length > 0 && (
        <table className="kv-table">
          <thead><tr><th>Rule</th><th>Impact</th><th>Description</th></tr></thead>
          <tbody>
            {list.map((x) => (
              <tr key={x.id}>
                <td><code>{x.id}</code></td>
                <td>{x.impact ? <Badge tone={impactTone(x.impact)}>{x.impact}</Badge> : '—'}</td>
                <td className="wrap">{x.description}{x.nodes_summary && <div className="muted small">{x.nodes_summary}</div>}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <h3 className="finding-group-title">Mobile usability</h3>
      <FindingList issues={issuesOf(view.page, 'mobile')} empty="No mobile usability findings." />
    </div>
  );
}
