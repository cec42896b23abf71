// Pure helpers of the Entities page: type labels and the CSV export.
import type { EntitySummary, EntityType } from '../../bridge/types';

export const entityTypes: { key: EntityType; label: string; one: string }[] = [
  { key: 'people', label: 'People', one: 'Person' },
  { key: 'places', label: 'Places', one: 'Place' },
  { key: 'organizations', label: 'Organizations', one: 'Organization' },
  { key: 'events', label: 'Events', one: 'Event' },
];

export const typeLabel = (t: string) => entityTypes.find((e) => e.key === t)?.one ?? t;

// One CSV field: quoted when it holds a comma, a quote or a line break.
function field(s: string | number): string {
  const t = String(s);
  return /[",\r\n]/.test(t) ? `"${t.replace(/"/g, '""')}"` : t;
}

// name, type, count and the pages (addresses joined by spaces), with a
// byte-order mark so spreadsheet programs read it as UTF-8.
export function entitiesCSV(rows: EntitySummary[]): string {
  const lines = ['name,type,count,pages'];
  for (const r of rows) lines.push([r.name, r.type, r.count, r.page_refs.map((p) => p.url).join(' ')].map(field).join(','));
  return '\uFEFF' + lines.join('\r\n') + '\r\n';
}

export function downloadText(name: string, text: string, type = 'text/csv;charset=utf-8') {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
