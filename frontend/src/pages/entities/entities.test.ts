import { describe, expect, it } from 'vitest';
import { entitiesCSV, typeLabel } from './entities';

describe('entities export', () => {
  it('quotes fields that need it and lists page addresses', () => {
    const csv = entitiesCSV([
      { name: 'Acme, Inc.', type: 'organizations', count: 3, page_refs: [{ id: '1', url: 'https://e.test/a', title: '' }, { id: '2', url: 'https://e.test/b', title: '' }] },
      { name: 'The "Expo"', type: 'events', count: 1, page_refs: [] },
    ]);
    expect(csv).toBe(
      '\uFEFFname,type,count,pages\r\n"Acme, Inc.",organizations,3,https://e.test/a https://e.test/b\r\n"The ""Expo""",events,1,\r\n',
    );
  });
  it('labels types in the singular', () => {
    expect(typeLabel('people')).toBe('Person');
    expect(typeLabel('other')).toBe('other');
  });
});
