// CSV text composed in the browser for the tables the back end saves as
// they are shown: one header line, one line per row, each ended by a line
// feed.

// One field: quotes doubled, quoted when it holds a comma, a quote, a
// carriage return or a line feed. A field starting with "=", "+", "-" or "@"
// would run as a formula in a spreadsheet, and so would one starting with a
// tab or a carriage return, which spreadsheets drop before reading the rest:
// it gets a leading apostrophe and is quoted, as the back end's CSV does.
export function csvEscape(field: string): string {
  const formula = /^[=+\-@\t\r]/.test(field);
  const doubled = (formula ? "'" : '') + field.replace(/"/g, '""');
  return formula || /[",\r\n]/.test(field) ? `"${doubled}"` : doubled;
}

export type CsvCell = string | number | null | undefined;

export function csvText(header: string[], rows: CsvCell[][]): string {
  const cell = (c: CsvCell) => (typeof c === 'number' ? String(c) : csvEscape(c ?? ''));
  return [header, ...rows].map((r) => r.map(cell).join(',') + '\n').join('');
}

// "name-2026-12-15.csv" with today's local date.
export function datedFileName(stem: string, ext: string, now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${stem}-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.${ext}`;
}

// The property's part of an export's file name, as the back end writes it:
// the name's ASCII letters (lower case), digits, "-" and "_", or
// "property-<id>" when none is left.
export function propertyFileStem(p: { id: number; name: string }): string {
  const stem = p.name.toLowerCase().replace(/[^a-z0-9_-]/g, '');
  return stem || `property-${p.id}`;
}

// "entities-acme-2026-12-15.csv": what, whose, and today's local date.
export function propertyFileName(p: { id: number; name: string }, what: string, ext: string, now = new Date()): string {
  return datedFileName(`${what}-${propertyFileStem(p)}`, ext, now);
}

// Reads every page of a paged list, limit rows at a time. The lists are read
// from an offset, so each window walks the rows before it again: a few large
// windows cost far less than many small ones on a site of 100,000 pages.
export async function allPages<T>(read: (page: number, limit: number) => Promise<{ rows: T[]; total: number }>, limit = 5000): Promise<T[]> {
  const out: T[] = [];
  for (let page = 1; ; page++) {
    const { rows, total } = await read(page, limit);
    out.push(...rows);
    if (rows.length < limit || out.length >= total) return out;
  }
}
