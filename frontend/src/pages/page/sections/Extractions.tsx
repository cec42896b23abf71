import { recordOf } from '../fields';
import type { PageView } from '../sections';

const entries = (v: PageView) =>
  Object.entries(recordOf(v.page, 'custom_extractions')).filter(([k]) => !k.startsWith('__'));

export const hasExtractions = (v: PageView) => entries(v).length > 0;

export function ExtractionsSection({ view }: { view: PageView }) {
  return (
    <table className="kv-table">
      <thead><tr><th>Extractor</th><th>Value</th></tr></thead>
      <tbody>
        {entries(view).map(([k, v]) => (
          <tr key={k}><td>{k}</td><td className="wrap">{v || <span className="muted">(nothing found)</span>}</td></tr>
        ))}
      </tbody>
    </table>
  );
}
