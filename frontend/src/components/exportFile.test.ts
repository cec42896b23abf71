import { describe, expect, it } from 'vitest';
import { allPages, csvEscape, csvText, datedFileName } from './exportFile';
import { verificationsCSV } from '../pages/verifications/Verifications';
import type { Result } from '../bridge/types';

describe('csvEscape', () => {
  it.each([
    ['', ''],
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['a"b', '"a""b"'],
    ['end\n', '"end\n"'],
    [' spaced ; tab\t', ' spaced ; tab\t'],
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+1', `"'+1"`],
    ['-x', `"'-x"`],
    ['@home "x"', `"'@home ""x"""`],
    ['a=b', 'a=b'],
  ])('%j becomes %j', (field, want) => expect(csvEscape(field)).toBe(want));
});

describe('csvText', () => {
  it('writes a header and one line per row, numbers as they are, each line ended by a line feed', () => {
    expect(csvText(['A', 'B'], [['x, y', -3], [null, undefined]])).toBe('A,B\n"x, y",-3\n,\n');
    expect(csvText(['Only'], [])).toBe('Only\n');
  });
});

describe('datedFileName', () => {
  it('appends the local date', () => {
    expect(datedFileName('verifications-seo', 'csv', new Date(2026, 0, 5, 23, 30))).toBe('verifications-seo-2026-01-05.csv');
  });
});

describe('allPages', () => {
  it('reads until a short page or the total', async () => {
    const rows = Array.from({ length: 7 }, (_, i) => i);
    const asked: number[] = [];
    const read = async (page: number, limit: number) => {
      asked.push(page);
      return { rows: rows.slice((page - 1) * limit, page * limit), total: rows.length };
    };
    expect(await allPages(read, 3)).toEqual(rows);
    expect(asked).toEqual([1, 2, 3]);
    asked.length = 0;
    expect(await allPages(async (p, l) => read(p, l).then((r) => ({ ...r, total: 6 })), 3)).toEqual(rows.slice(0, 6));
    expect(asked).toEqual([1, 2]);
  });
});

describe('verificationsCSV', () => {
  it('writes the table columns with the findings of the shown kind', () => {
    const page = {
      ID: '1',
      URL: 'https://a.test/=x',
      Title: '=HYPERLINK("http://evil")',
      status_code: 200,
      seo_verification_errors: [
        { category: 'title', field: 'title', message: 'Title too long', severity: 'warning' },
        { category: 'meta', field: 'description', message: 'Missing, add one', severity: 'error' },
      ],
    } as unknown as Result;
    const untitled = { ID: '2', URL: 'https://a.test/b', Title: '', seo_verification_errors: [] } as unknown as Result;
    const csv = verificationsCSV([page, untitled], 'seo');
    const lines = csv.split('\n');
    expect(lines[0]).toBe('Page,URL,Status,Findings');
    expect(lines[1]).toMatch(/^"'=HYPERLINK\(""http:\/\/evil""\)",https:\/\/a\.test\/=x,200,"Warning: .*Title too long; Error: .*Missing, add one"$/);
    expect(lines[2]).toBe('https://a.test/b,https://a.test/b,,');
    expect(csv.endsWith('\n')).toBe(true);
  });
});
