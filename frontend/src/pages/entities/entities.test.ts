import { describe, expect, it } from 'vitest';
import { entitiesCSV, entitySortParam, nextEntitySort, typeLabel } from './entities';

describe('entities export', () => {
  it('quotes fields that need it and lists page addresses', () => {
    const csv = entitiesCSV([
      { name: 'Acme, Inc.', type: 'organizations', count: 3, page_count: 2, page_refs: [{ id: '1', url: 'https://e.test/a', title: '' }, { id: '2', url: 'https://e.test/b', title: '' }] },
      { name: 'The "Expo"', type: 'events', count: 1, page_count: 0, page_refs: [] },
      { name: '=SUM(A1)', type: 'events', count: 1, page_count: 1, page_refs: [] },
    ]);
    expect(csv).toBe(
      'name,type,count,page_count,pages\n"Acme, Inc.",Organization,3,2,https://e.test/a https://e.test/b\n' +
        '"The ""Expo""",Event,1,0,\n"\'=SUM(A1)",Event,1,1,\n',
    );
  });
  it('labels types in the singular', () => {
    expect(typeLabel('people')).toBe('Person');
    expect(typeLabel('other')).toBe('other');
  });
});

describe('entity header sorts', () => {
  it.each([
    [null, 'name', { key: 'name', dir: 'asc' }, 'name'],
    [{ key: 'name', dir: 'asc' }, 'name', { key: 'name', dir: 'desc' }, '-name'],
    [{ key: 'name', dir: 'desc' }, 'name', null, ''],
    [null, 'count', { key: 'count', dir: 'desc' }, '-count'],
    [{ key: 'count', dir: 'desc' }, 'count', { key: 'count', dir: 'asc' }, 'count'],
    [{ key: 'name', dir: 'asc' }, 'page_refs', { key: 'page_refs', dir: 'desc' }, '-pages'],
  ] as const)('from %j a click on %s gives %j, asked as %j', (from, key, want, param) => {
    const next = nextEntitySort(from as never, key);
    expect(next).toEqual(want);
    expect(entitySortParam(next)).toBe(param);
  });
});
