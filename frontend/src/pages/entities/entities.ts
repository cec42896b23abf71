// Pure helpers of the Entities page: type labels and the CSV export.
import type { EntitySummary, EntityType } from '../../bridge/types';
import { csvText } from '../../components/exportFile';

export const entityTypes: { key: EntityType; label: string; one: string }[] = [
  { key: 'people', label: 'People', one: 'Person' },
  { key: 'places', label: 'Places', one: 'Place' },
  { key: 'organizations', label: 'Organizations', one: 'Organization' },
  { key: 'events', label: 'Events', one: 'Event' },
];

export const typeLabel = (t: string) => entityTypes.find((e) => e.key === t)?.one ?? t;

// name, type (as the page shows it), mentions, pages naming it and the
// addresses listed (joined by spaces); the save adds the byte-order mark
// spreadsheet programs need.
export function entitiesCSV(rows: EntitySummary[]): string {
  return csvText(
    ['name', 'type', 'count', 'page_count', 'pages'],
    rows.map((r) => [r.name, typeLabel(r.type), r.count, r.page_count, r.page_refs.map((p) => p.url).join(' ')]),
  );
}

// The back end's sort for a header sort of the list; "" is its own order.
const sortFields: Record<string, string> = { name: 'name', type: 'type', count: 'count', page_refs: 'pages' };
export const entitySortKeys = Object.keys(sortFields);
export function entitySortParam(s: { key: string; dir: 'asc' | 'desc' } | null): string {
  const field = s ? sortFields[s.key] : undefined;
  return field ? (s!.dir === 'desc' ? '-' : '') + field : '';
}

// A header click: texts A to Z first, counts largest first; a second click
// turns the order round, a third goes back to most mentions first.
export function nextEntitySort(s: { key: string; dir: 'asc' | 'desc' } | null, key: string): { key: string; dir: 'asc' | 'desc' } | null {
  const first = key === 'name' || key === 'type' ? 'asc' : 'desc';
  if (s?.key !== key) return { key, dir: first };
  return s.dir === first ? { key, dir: first === 'asc' ? 'desc' : 'asc' } : null;
}
