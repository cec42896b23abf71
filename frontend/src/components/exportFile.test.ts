import { describe, expect, it } from 'vitest';
import { allPages, csvEscape, csvText, datedFileName, propertyFileName } from './exportFile';
import { verificationsCSV } from '../pages/verifications/Verifications';
import { hreflangIssuesCSV } from '../pages/reports/HreflangView';
import { nearDuplicatesCSV } from '../pages/reports/NearDuplicatesView';
import { unlinkedMentionsCSV } from '../pages/reports/UnlinkedMentions';
import type { HreflangIssue, NearDuplicateGroup, Result } from '../bridge/types';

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
    ['\t=1+1', `"'\t=1+1"`],
    ['\r=1+1', `"'\r=1+1"`],
    ['\tplain', `"'\tplain"`],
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
  it.each([
    ['Acme Shop', 'broken-pages-acmeshop-2026-01-05.csv'],
    ['Café_Été-2', 'broken-pages-caf_t-2-2026-01-05.csv'],
    ['★★★', 'broken-pages-property-7-2026-01-05.csv'],
  ])('names the property %s as the back end does', (name, want) => {
    expect(propertyFileName({ id: 7, name }, 'broken-pages', 'csv', new Date(2026, 0, 5))).toBe(want);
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

// The report lists of the Reports page that hold no stored-page rows: each
// CSV in the table's columns, quoted and with formulas disarmed.
describe('report list CSVs', () => {
  const issues: HreflangIssue[] = [
    { type: 'missing_return', source_url: 'https://a.test/', target_url: 'https://a.test/de', lang: 'de', message: 'No link back, "de" page', severity: 'warning' },
    { type: 'later_kind', source_url: 'https://a.test/x', target_url: '', lang: '', message: '-1 alternates', severity: 'error' },
  ];
  const groups: NearDuplicateGroup[] = [
    { urls: ['https://a.test/a', 'https://a.test/b'], similarity_score: 0.6 },
    { urls: ['=x', 'https://a.test/c', 'https://a.test/d'], similarity_score: 0.987 },
    { urls: ['https://a.test/e', 'https://a.test/f'], similarity_score: 0.6 },
  ];
  const mentions = [
    { ID: '1', URL: 'https://a.test/f', Title: '@risk, "quoted"', Description: 'Line one\nline two', status_code: 200 },
    { ID: '2', URL: 'https://a.test/g', Title: '', Description: '', status_code: 0 },
  ] as unknown as Result[];
  it.each([
    [
      'hreflang issues: severity word, type label (an unknown type as sent), addresses, language, message',
      hreflangIssuesCSV(issues),
      'Severity,Type,Source,Target,Language,Message\n' +
        'warning,Missing return link,https://a.test/,https://a.test/de,de,"No link back, ""de"" page"\n' +
        `error,later_kind,https://a.test/x,,,"'-1 alternates"\n`,
    ],
    [
      'near-duplicates: most similar first, equal scores in the order received, members in one field',
      nearDuplicatesCSV(groups),
      'Similarity,Pages,Pages in the group\n' +
        `99%,3,"'=x; https://a.test/c; https://a.test/d"\n` +
        '60%,2,https://a.test/a; https://a.test/b\n' +
        '60%,2,https://a.test/e; https://a.test/f\n',
    ],
    [
      'unlinked mentions: title else address, address, description, status else "no answer"',
      unlinkedMentionsCSV(mentions),
      'Page,URL,Description,Status\n' +
        `"'@risk, ""quoted""",https://a.test/f,"Line one\nline two",200\n` +
        'https://a.test/g,https://a.test/g,,no answer\n',
    ],
  ])('%s', (_, got, want) => expect(got).toBe(want));
});
