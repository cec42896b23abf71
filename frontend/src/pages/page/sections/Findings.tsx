import { Badge } from '../../../components/Badge';
import { categoryLabel, groupByCategory, severityTone, worstSeverity } from '../../../components/findings';
import type { PageView } from '../sections';
import { FindingList } from './FindingList';

// The page's on-page findings, one group per category, worst first.
export function FindingsSection({ view }: { view: PageView }) {
  const groups = groupByCategory(view.page.seo_verification_errors);
  if (groups.length === 0) return <p className="muted small">No on-page findings.</p>;
  const rank = (s: string) => (s === 'error' ? 0 : s === 'warning' ? 1 : 2);
  groups.sort((a, b) => rank(worstSeverity(a.issues)) - rank(worstSeverity(b.issues)));
  return (
    <div className="finding-groups">
      {groups.map((g) => (
        <div key={g.category} className="finding-group">
          <h3 className="finding-group-title">
            {categoryLabel(g.category)} <Badge tone={severityTone(worstSeverity(g.issues))}>{g.issues.length}</Badge>
          </h3>
          <FindingList issues={g.issues} empty="" />
        </div>
      ))}
    </div>
  );
}
