import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { DataTable, filterAndSort, rowCount, type Column } from './DataTable';

interface Row {
  url: string;
  status: number | null;
}
const rows: Row[] = [
  { url: 'https://e/b', status: 404 },
  { url: 'https://e/a', status: 200 },
  { url: 'https://e/c', status: null },
  { url: 'https://e/page10', status: 301 },
  { url: 'https://e/page9', status: 200 },
];
const columns: Column<Row>[] = [
  { key: 'url', header: 'URL' },
  { key: 'status', header: 'Status', align: 'right' },
];
const urls = (rs: Row[]) => rs.map((r) => r.url.slice(10));

describe('table rows', () => {
  it.each([
    ['status ascending, empty last', { key: 'status', dir: 'asc' as const }, ['a', 'page9', 'page10', 'b', 'c']],
    ['status descending, empty still last', { key: 'status', dir: 'desc' as const }, ['b', 'page10', 'a', 'page9', 'c']],
    ['addresses in natural order', { key: 'url', dir: 'asc' as const }, ['a', 'b', 'c', 'page9', 'page10']],
  ])('sorts %s', (_name, sort, want) => {
    expect(urls(filterAndSort(rows, columns, '', sort))).toEqual(want);
  });

  it('filters on any column, case-insensitively', () => {
    expect(urls(filterAndSort(rows, columns, ' PAGE ', null))).toEqual(['page10', 'page9']);
    expect(urls(filterAndSort(rows, columns, '404', null))).toEqual(['b']);
  });

  it('shows the count of shown rows and sorts on header clicks', () => {
    render(<DataTable rows={rows} columns={columns} rowKey={(r) => r.url} />);
    expect(screen.getByText('5 rows')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Filter rows'), { target: { value: 'page' } });
    expect(screen.getByText('2 of 5 rows')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Status' }));
    const cells = screen.getAllByRole('cell').filter((_, i) => i % 2 === 0).map((c) => c.textContent);
    expect(cells).toEqual(['https://e/page9', 'https://e/page10']);
    fireEvent.change(screen.getByLabelText('Filter rows'), { target: { value: 'zzz' } });
    expect(screen.getByText('No rows match the filter.')).toBeTruthy();
  });

  it.each([
    [1, 1, undefined, '1 row'],
    [1, 3, undefined, '1 of 3 rows'],
    [1200, 1200, undefined, '1,200 rows'],
    [5000, 5000, 2000, 'first 2,000 of 5,000 rows'],
    [3000, 5000, 2000, 'first 2,000 of 3,000 matching, 5,000 rows'],
    [10, 5000, 2000, '10 of 5,000 rows'],
  ])('counts %i shown of %i (draw limit %s) as %j', (shown, total, limit, want) => {
    expect(rowCount(shown, total, limit)).toBe(want);
  });

  it('sorts every row before drawing the first of a draw limit', () => {
    render(<DataTable rows={rows} columns={columns} rowKey={(r) => r.url} drawLimit={2} />);
    fireEvent.click(screen.getByRole('button', { name: 'URL' }));
    fireEvent.click(screen.getByRole('button', { name: 'URL' }));
    const cells = screen.getAllByRole('cell').filter((_, i) => i % 2 === 0).map((c) => c.textContent);
    // The last two of all five addresses, not of the first two given.
    expect(cells).toEqual(['https://e/page10', 'https://e/page9']);
    expect(screen.getByText('first 2 of 5 rows')).toBeTruthy();
  });
});
