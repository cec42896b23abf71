import { memo, useMemo, useState, type ReactNode } from 'react';
import { ArrowDown, ArrowUp, ArrowUpDown, Search } from 'lucide-react';

export interface Column<T> {
  key: string;
  header: string;
  // Cell content; the default shows the row's value under key.
  render?: (row: T) => ReactNode;
  // Value used for sorting and filtering; the default is the row's value under key.
  value?: (row: T) => string | number | boolean | null | undefined;
  align?: 'left' | 'right' | 'center';
  width?: string;
  sortable?: boolean; // default true
}

export type SortState = { key: string; dir: 'asc' | 'desc' } | null;

// For rows that are one page of a longer list: a header sort must order the
// whole list, so only the columns its source can sort by (keys) offer one, a
// click asks the source (onSort, with the column's key), and the rows on
// screen are shown in the order they came.
export interface SourceSort {
  keys: string[];
  sort: SortState;
  onSort: (key: string) => void;
}

function cellValue<T>(row: T, col: Column<T>) {
  if (col.value) return col.value(row);
  return (row as Record<string, unknown>)[col.key] as string | number | null | undefined;
}

function compare(a: unknown, b: unknown): number {
  if (a === b) return 0;
  if (a === null || a === undefined || a === '') return 1;
  if (b === null || b === undefined || b === '') return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { numeric: true, sensitivity: 'base' });
}

// Rows that contain the filter text in any column, sorted by one column.
// Empty values sort last in both directions.
export function filterAndSort<T>(rows: T[], columns: Column<T>[], filter: string, sort: SortState): T[] {
  const needle = filter.trim().toLowerCase();
  let out = needle
    ? rows.filter((r) => columns.some((c) => String(cellValue(r, c) ?? '').toLowerCase().includes(needle)))
    : rows.slice();
  if (sort) {
    const col = columns.find((c) => c.key === sort.key);
    if (col) {
      const sign = sort.dir === 'asc' ? 1 : -1;
      out = out
        .map((row, i) => ({ row, i, v: cellValue(row, col) }))
        .sort((x, y) => {
          const xe = x.v === null || x.v === undefined || x.v === '';
          const ye = y.v === null || y.v === undefined || y.v === '';
          if (xe !== ye) return xe ? 1 : -1;
          return sign * compare(x.v, y.v) || x.i - y.i;
        })
        .map((x) => x.row);
    }
  }
  return out;
}

const rowsText = (n: number) => `${n.toLocaleString()} ${n === 1 ? 'row' : 'rows'}`;

// "12 rows", "3 of 12 rows", or with a draw limit "first 2,000 of 5,000 rows".
export function rowCount(shown: number, total: number, drawLimit?: number): string {
  if (drawLimit !== undefined && shown > drawLimit)
    return `first ${drawLimit.toLocaleString()} of ${shown === total ? rowsText(total) : `${shown.toLocaleString()} matching, ${rowsText(total)}`}`;
  return shown === total ? rowsText(total) : `${shown.toLocaleString()} of ${rowsText(total)}`;
}

// A dense table with a filter box, a row count and sortable column headers.
// It renders again only when a prop changes, so a page whose counts move (a
// running crawl's) does not redraw rows that stayed the same.
export const DataTable = memo(Table) as typeof Table;

function Table<T>({ rows, columns, rowKey, filterPlaceholder = 'Filter…', empty, toolbar, onRowClick, initialSort, sourceSort, drawLimit }: {
  rows: T[];
  columns: Column<T>[];
  rowKey: (row: T, index: number) => string;
  filterPlaceholder?: string;
  empty?: ReactNode;
  toolbar?: ReactNode;
  onRowClick?: (row: T) => void;
  initialSort?: SortState;
  sourceSort?: SourceSort;
  // Rows drawn at most: the filter and the sort still take every row, so
  // the first drawn are the first of the whole sorted set.
  drawLimit?: number;
}) {
  const [filter, setFilter] = useState('');
  const [localSort, setSort] = useState<SortState>(initialSort ?? null);
  const sort = sourceSort ? sourceSort.sort : localSort;
  const shown = useMemo(() => filterAndSort(rows, columns, filter, sourceSort ? null : localSort), [rows, columns, filter, sourceSort, localSort]);

  const toggle = (key: string) =>
    sourceSort
      ? sourceSort.onSort(key)
      : setSort((s) => (s?.key !== key ? { key, dir: 'asc' } : s.dir === 'asc' ? { key, dir: 'desc' } : null));
  const sortable = (c: Column<T>) => c.sortable !== false && (!sourceSort || sourceSort.keys.includes(c.key));

  return (
    <div className="data-table">
      <div className="table-toolbar">
        <label className="filter-box">
          <Search size={14} aria-hidden />
          <input value={filter} onChange={(e) => setFilter(e.target.value)} placeholder={filterPlaceholder} aria-label="Filter rows" />
        </label>
        <span className="table-count">{rowCount(shown.length, rows.length, drawLimit)}</span>
        {toolbar && <div className="table-toolbar-extra">{toolbar}</div>}
      </div>
      <div className="table-scroll">
        <table>
          <thead>
            <tr>
              {columns.map((c) => {
                const active = sort?.key === c.key;
                const Icon = !active ? ArrowUpDown : sort!.dir === 'asc' ? ArrowUp : ArrowDown;
                return (
                  <th
                    key={c.key}
                    style={{ width: c.width, textAlign: c.align }}
                    aria-sort={active ? (sort!.dir === 'asc' ? 'ascending' : 'descending') : undefined}
                  >
                    {!sortable(c) ? (
                      c.header
                    ) : (
                      <button type="button" className="th-button" onClick={() => toggle(c.key)}>
                        {c.header}
                        <Icon size={12} className={active ? '' : 'dim'} aria-hidden />
                      </button>
                    )}
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {(drawLimit !== undefined && shown.length > drawLimit ? shown.slice(0, drawLimit) : shown).map((row, i) => (
              <tr key={rowKey(row, i)} onClick={onRowClick ? () => onRowClick(row) : undefined} className={onRowClick ? 'clickable' : ''}>
                {columns.map((c) => (
                  <td key={c.key} style={{ textAlign: c.align }}>
                    {c.render ? c.render(row) : String(cellValue(row, c) ?? '')}
                  </td>
                ))}
              </tr>
            ))}
            {shown.length === 0 && (
              <tr>
                <td colSpan={columns.length} className="table-empty">
                  {rows.length === 0 ? (empty ?? 'No rows.') : 'No rows match the filter.'}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
    </div>
  );
}
